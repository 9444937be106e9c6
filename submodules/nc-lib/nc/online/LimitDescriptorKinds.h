// The twenty limit descriptor kinds and the visitor over them.
//
// A kind holds its parameter records in a fixed order; its factory, a static
// object of the kind's own source unit, registers it while the library
// loads. A factory searches its argument list for each record by exact type
// (the first match wins, surplus and empty arguments are ignored) and
// creates nothing when a record is missing. Programs that link the module
// archives keep a kind only when they reference its GetClassFactory.
#pragma once

#include <tuple>
#include <typeinfo>
#include <utility>

#include "nc/online/LimitDescriptor.h"

// Turns each kind into an object built from typed parameter records, with the common behaviour
// written once in LimitDescriptorOf. The shape templates add a Create that wraps plain numbers or
// a column term into records, and a kind is just a name joined to a shape. Control then runs two
// ways: a factory picks records out of a loose argument list and calls CreateFrom, while a
// finished descriptor hands itself to a visitor, or its type and then its records to a decomposer.
// Decomposition, comparison and factory lookup all follow the one record tuple, so they stay in
// step when a shape changes.
class DCritLimitDescriptor;
class TMeanLimitDescriptor;
class TCritLimitDescriptor;
class TStdDevLimitDescriptor;
class ToMeanLimitDescriptor;
class ToCritLimitDescriptor;
class ToStdDevLimitDescriptor;
class T2RangeCritLimitDescriptor;
class VarMeanLimitDescriptor;
class VarStdDevLimitDescriptor;
class DModXAverageBatchLimitDescriptor;
class DModXStdDevBatchLimitDescriptor;
class TAverageBatchLimitDescriptor;
class TStdDevBatchLimitDescriptor;
class ToAverageBatchLimitDescriptor;
class ToStdDevBatchLimitDescriptor;
class T2RangeAverageBatchLimitDescriptor;
class T2RangeStdDevBatchLimitDescriptor;
class YPredAverageBatchLimitDescriptor;
class YPredStdDevBatchLimitDescriptor;

// Double dispatch: LimitDescriptorOf::Accept casts itself to its kind, and overload resolution
// picks the matching Visit. A new kind needs its own overload here, because the kinds are
// unrelated types and Accept would not compile without one. Since the overloads are pure, each
// concrete visitor must then handle the new kind too.
class LimitDescriptorVisitor
{
public:
    virtual ~LimitDescriptorVisitor() = default;
    virtual void Visit(const DCritLimitDescriptor& d) = 0;
    virtual void Visit(const TMeanLimitDescriptor& d) = 0;
    virtual void Visit(const TCritLimitDescriptor& d) = 0;
    virtual void Visit(const TStdDevLimitDescriptor& d) = 0;
    virtual void Visit(const ToMeanLimitDescriptor& d) = 0;
    virtual void Visit(const ToCritLimitDescriptor& d) = 0;
    virtual void Visit(const ToStdDevLimitDescriptor& d) = 0;
    virtual void Visit(const T2RangeCritLimitDescriptor& d) = 0;
    virtual void Visit(const VarMeanLimitDescriptor& d) = 0;
    virtual void Visit(const VarStdDevLimitDescriptor& d) = 0;
    virtual void Visit(const DModXAverageBatchLimitDescriptor& d) = 0;
    virtual void Visit(const DModXStdDevBatchLimitDescriptor& d) = 0;
    virtual void Visit(const TAverageBatchLimitDescriptor& d) = 0;
    virtual void Visit(const TStdDevBatchLimitDescriptor& d) = 0;
    virtual void Visit(const ToAverageBatchLimitDescriptor& d) = 0;
    virtual void Visit(const ToStdDevBatchLimitDescriptor& d) = 0;
    virtual void Visit(const T2RangeAverageBatchLimitDescriptor& d) = 0;
    virtual void Visit(const T2RangeStdDevBatchLimitDescriptor& d) = 0;
    virtual void Visit(const YPredAverageBatchLimitDescriptor& d) = 0;
    virtual void Visit(const YPredStdDevBatchLimitDescriptor& d) = 0;
};

namespace LimitDescriptorRecords
{
// LimitDescriptorOf picks the Add and Compare overloads by record type. Its calls are qualified,
// so they find only overloads declared above the template; a new record type needs both of them
// here first.
void Add(LimitDescriptorDecomposer& d, const LimitDescriptorComponent& r);
void Add(LimitDescriptorDecomposer& d, const LimitDescriptorComponentRange& r);
void Add(LimitDescriptorDecomposer& d, const LimitDescriptorColumnTerm& r);
void Add(LimitDescriptorDecomposer& d, const LimitDescriptorLevel& r);
// -1, 0 or 1.
int Compare(const LimitDescriptorComponent& a, const LimitDescriptorComponent& b);
int Compare(const LimitDescriptorComponentRange& a, const LimitDescriptorComponentRange& b);
int Compare(const LimitDescriptorColumnTerm& a, const LimitDescriptorColumnTerm& b);
int Compare(const LimitDescriptorLevel& a, const LimitDescriptorLevel& b);

// The first argument that holds exactly an R, or null.
template <class R>
const R* Find(const std::vector<boost::any>& args)
{
    // An argument must hold the record type itself: a bare int does not match
    // LimitDescriptorComponent. With components 3 and 5 in the list, the result points at 3. The
    // pointer leads into args, so it is valid only while that vector is alive and unchanged.
    for (const boost::any& a : args)
        if (!a.empty() && a.type() == typeid(R))
            return boost::any_cast<R>(&a);
    return nullptr;
}
} // namespace LimitDescriptorRecords

// What every kind does, given its records.
template <class Kind, class... Records>
class LimitDescriptorOf : public LimitDescriptor
{
public:
    using RecordTuple = std::tuple<Records...>;

    // With an empty record pack this is the default constructor, which the parameterless kinds
    // rely on.
    explicit LimitDescriptorOf(Records... records) : mRecords(std::move(records)...) {}
    // Takes finished records in tuple order, whereas the shapes' Create takes the plain values.
    // The factory uses this one because it already holds records.
    static std::shared_ptr<const Kind> CreateFrom(const Records&... records)
    {
        return std::make_shared<const Kind>(records...);
    }
    // Lookup is by type, so R must occur exactly once among Records; a shape with two records of
    // one type would not compile here.
    template <class R>
    const R& Get() const noexcept
    {
        return std::get<R>(mRecords);
    }

    // The cast is valid because Kind derives from this very instantiation; without it no Visit
    // overload would accept the object.
    void Accept(LimitDescriptorVisitor& visitor) const override { visitor.Visit(static_cast<const Kind&>(*this)); }
    void Decompose(LimitDescriptorDecomposer& decomposer) const override
    {
        // The type goes first, then the records in tuple order, so two kinds with equal records
        // still decompose differently. Changing the order of Records changes the decomposed form.
        decomposer.AddType(GetFactory().GetType());
        std::apply([&](const auto&... r) { (LimitDescriptorRecords::Add(decomposer, r), ...); }, mRecords);
    }
    // Goes through the kind's static function, so an object and its class always answer with the
    // same factory and type key.
    const LimitDescriptorFactory& GetFactory() const override { return Kind::GetClassFactory(); }
    // The caller must make sure that other is of the same kind: the static_cast does not check,
    // and another kind would be undefined behaviour.
    int Compare(const LimitDescriptor& other) const override
    {
        const RecordTuple& o = static_cast<const LimitDescriptorOf&>(other).mRecords;
        return CompareFrom(o, std::index_sequence_for<Records...>{});
    }

private:
    template <std::size_t... I>
    int CompareFrom(const RecordTuple& o, std::index_sequence<I...>) const
    {
        // Compares lexicographically: the first record that differs decides, and once c is nonzero
        // the later records are skipped. Component 2 with level 0.95 against component 2 with
        // level 0.99 gives 0 for the component, so the level decides. Without records c stays 0,
        // so two descriptors of a parameterless kind always compare equal. The namespace prefix is
        // needed because the member Compare hides the free functions.
        int c = 0;
        ((c = c != 0 ? c : LimitDescriptorRecords::Compare(std::get<I>(mRecords), std::get<I>(o))), ...);
        return c;
    }

    // The order of the elements is fixed by the shape and serves as both decomposition order and
    // comparison priority.
    RecordTuple mRecords;
};

// For kinds that are told apart by type alone. Inherited constructors leave out the default one,
// so Create uses the implicit default constructor of Kind.
template <class Kind>
class PlainLimitDescriptor : public LimitDescriptorOf<Kind>
{
public:
    using LimitDescriptorOf<Kind>::LimitDescriptorOf;
    static std::shared_ptr<const Kind> Create() { return std::make_shared<const Kind>(); }
};

// The single level is the whole identity of such a descriptor within its kind.
template <class Kind>
class LevelLimitDescriptor : public LimitDescriptorOf<Kind, LimitDescriptorLevel>
{
public:
    using LimitDescriptorOf<Kind, LimitDescriptorLevel>::LimitDescriptorOf;
    static std::shared_ptr<const Kind> Create(float fLevel)
    {
        return std::make_shared<const Kind>(LimitDescriptorLevel{fLevel});
    }
};

// The int is wrapped in its own record type, so a factory can tell it from other arguments.
template <class Kind>
class ComponentLimitDescriptor : public LimitDescriptorOf<Kind, LimitDescriptorComponent>
{
public:
    using LimitDescriptorOf<Kind, LimitDescriptorComponent>::LimitDescriptorOf;
    static std::shared_ptr<const Kind> Create(int iComponent)
    {
        return std::make_shared<const Kind>(LimitDescriptorComponent{iComponent});
    }
};

// Component comes before level in the tuple, so descriptors of one kind order by component first:
// component 1 with level 0.99 and component 2 with level 0.95 are decided by the components.
template <class Kind>
class ComponentLevelLimitDescriptor : public LimitDescriptorOf<Kind, LimitDescriptorComponent, LimitDescriptorLevel>
{
public:
    using LimitDescriptorOf<Kind, LimitDescriptorComponent, LimitDescriptorLevel>::LimitDescriptorOf;
    static std::shared_ptr<const Kind> Create(int iComponent, float fLevel)
    {
        return std::make_shared<const Kind>(LimitDescriptorComponent{iComponent}, LimitDescriptorLevel{fLevel});
    }
};

// Both ends travel in one record. Two separate component records would make Get and the factory's
// search by type ambiguous.
template <class Kind>
class RangeLimitDescriptor : public LimitDescriptorOf<Kind, LimitDescriptorComponentRange>
{
public:
    using LimitDescriptorOf<Kind, LimitDescriptorComponentRange>::LimitDescriptorOf;
    static std::shared_ptr<const Kind> Create(int iFrom, int iTo)
    {
        return std::make_shared<const Kind>(LimitDescriptorComponentRange{iFrom, iTo});
    }
};

// The range is compared before the level, and a factory needs both records, in either order, to
// create such a kind.
template <class Kind>
class RangeLevelLimitDescriptor : public LimitDescriptorOf<Kind, LimitDescriptorComponentRange, LimitDescriptorLevel>
{
public:
    using LimitDescriptorOf<Kind, LimitDescriptorComponentRange, LimitDescriptorLevel>::LimitDescriptorOf;
    static std::shared_ptr<const Kind> Create(int iFrom, int iTo, float fLevel)
    {
        return std::make_shared<const Kind>(LimitDescriptorComponentRange{iFrom, iTo}, LimitDescriptorLevel{fLevel});
    }
};

// The record is built from the column term itself, not from a position in some model's list.
template <class Kind>
class TermLimitDescriptor : public LimitDescriptorOf<Kind, LimitDescriptorColumnTerm>
{
public:
    using LimitDescriptorOf<Kind, LimitDescriptorColumnTerm>::LimitDescriptorOf;
    static std::shared_ptr<const Kind> Create(const ColumnTerm& term)
    {
        return std::make_shared<const Kind>(LimitDescriptorColumnTerm{term});
    }
};

// The factory of a kind: records searched by type; the summary is the
// kind's "properties" (none for the parameterless kinds).
template <class Kind>
class LimitDescriptorFactoryOf : public LimitDescriptorFactory
{
public:
    using Summary = json_value (*)();
    // The base constructor runs first, so mSummary has no value yet while that constructor is
    // running.
    LimitDescriptorFactoryOf(const char* szType, Summary summary) : LimitDescriptorFactory(szType), mSummary(summary) {}

protected:
    LimitDescriptorPtr DoCreate(const std::vector<boost::any>& args) const override
    {
        // The null pointer is only a tag: its type lets CreateFound deduce the record types R from
        // the kind's tuple. It is never dereferenced.
        return CreateFound(args, static_cast<typename Kind::RecordTuple*>(nullptr));
    }
    json_value DoGetFactorySummary() const override { return mSummary(); }

private:
    template <class... R>
    static LimitDescriptorPtr CreateFound(const std::vector<boost::any>& args, std::tuple<R...>*)
    {
        // One pointer per record type, in tuple order whatever the order of args. For a component
        // and level kind, the arguments {level, component} still yield {component, level}.
        const std::tuple<const R*...> found{LimitDescriptorRecords::Find<R>(args)...};
        return std::apply(
            [](const auto*... p) -> LimitDescriptorPtr {
                // Tested before the pointers are dereferenced below. For an empty pack the fold
                // over || is false, so parameterless kinds are created from any argument list,
                // even an empty one.
                if ((!p || ...))
                    return nullptr;
                // The records are copied into the new descriptor, so it does not depend on args
                // afterwards.
                return Kind::CreateFrom(*p...);
            },
            found);
    }

    // A function rather than a finished value: the JSON is made when a summary is asked for, not
    // during static initialisation.
    Summary mSummary;
};

// The "properties" parts of the kinds' summaries.
namespace LimitDescriptorSummaries
{
// Functions of the Summary signature; KR_DEFINE_LIMIT_DESCRIPTOR_KIND takes the bare name and adds
// this namespace itself.
json_value None();
json_value Level();
json_value Component();
json_value OrthogonalComponent();
json_value ComponentLevel();
json_value OrthogonalComponentLevel();
json_value Range();
json_value RangeLevel();
json_value Term();
json_value YTerm();
} // namespace LimitDescriptorSummaries

// Name is still incomplete when Shape<Name> is instantiated as its base. That works because the
// templates use members of Kind only inside function bodies, which are instantiated later.
// GetClassFactory is only declared here; a kind whose source unit does not define it fails at link
// time.
#define KR_LIMIT_DESCRIPTOR_KIND(Name, Shape)                                                                          \
    class Name final : public Shape<Name>                                                                              \
    {                                                                                                                  \
    public:                                                                                                            \
        using Shape<Name>::Shape;                                                                                      \
        static const LimitDescriptorFactory& GetClassFactory();                                                        \
    }

// The shape fixes the arguments of Create; here it is a level alone, as in Create(0.95f).
KR_LIMIT_DESCRIPTOR_KIND(DCritLimitDescriptor, LevelLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(TMeanLimitDescriptor, ComponentLimitDescriptor);
// Takes both values, as in Create(2, 0.95f) for component 2.
KR_LIMIT_DESCRIPTOR_KIND(TCritLimitDescriptor, ComponentLevelLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(TStdDevLimitDescriptor, ComponentLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(ToMeanLimitDescriptor, ComponentLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(ToCritLimitDescriptor, ComponentLevelLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(ToStdDevLimitDescriptor, ComponentLimitDescriptor);
// Takes the range ends before the level: Create(1, 3, 0.95f) holds the range 1 to 3.
KR_LIMIT_DESCRIPTOR_KIND(T2RangeCritLimitDescriptor, RangeLevelLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(VarMeanLimitDescriptor, TermLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(VarStdDevLimitDescriptor, TermLimitDescriptor);
// No parameters, so Create() takes nothing and the type key alone is decomposed.
KR_LIMIT_DESCRIPTOR_KIND(DModXAverageBatchLimitDescriptor, PlainLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(DModXStdDevBatchLimitDescriptor, PlainLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(TAverageBatchLimitDescriptor, ComponentLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(TStdDevBatchLimitDescriptor, ComponentLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(ToAverageBatchLimitDescriptor, ComponentLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(ToStdDevBatchLimitDescriptor, ComponentLimitDescriptor);
// Same range record as T2RangeCritLimitDescriptor but without a level, as in Create(1, 3).
KR_LIMIT_DESCRIPTOR_KIND(T2RangeAverageBatchLimitDescriptor, RangeLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(T2RangeStdDevBatchLimitDescriptor, RangeLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(YPredAverageBatchLimitDescriptor, TermLimitDescriptor);
KR_LIMIT_DESCRIPTOR_KIND(YPredStdDevBatchLimitDescriptor, TermLimitDescriptor);

#undef KR_LIMIT_DESCRIPTOR_KIND

// References every kind's factory; returns the number of kinds.
int ReferenceAllLimitDescriptorKinds();

// Defines a kind's factory class, its static factory object (which
// registers the kind while the library loads) and GetClassFactory; used once
// per kind in the kind's source unit.
#define KR_DEFINE_LIMIT_DESCRIPTOR_KIND(Kind, szType, Summary)                                                         \
    namespace                                                                                                          \
    {                                                                                                                  \
    class Kind##Factory final : public LimitDescriptorFactoryOf<Kind>                                                  \
    {                                                                                                                  \
    public:                                                                                                            \
        using LimitDescriptorFactoryOf<Kind>::LimitDescriptorFactoryOf;                                                \
    };                                                                                                                 \
    const Kind##Factory s##Kind##Factory(szType, LimitDescriptorSummaries::Summary);                                   \
    }                                                                                                                  \
    const LimitDescriptorFactory& Kind::GetClassFactory()                                                              \
    {                                                                                                                  \
        return s##Kind##Factory;                                                                                       \
    }
