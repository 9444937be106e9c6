// The limit descriptor framework: registry, forms, order, names and the
// compound summaries of the parameter records.
#include "nc/online/LimitDescriptor.h"

#include <algorithm>
#include <sstream>

#include "nc/online/LimitDescriptorKinds.h"
#include "nc/online/OnlineForms.h"
#include "utl/Precondition.h"

// The header declares this instantiation extern, so units that include it rely on the members
// emitted here; removing this line, or repeating it in a second source unit, breaks the link.
template class OnlineIdentity<LimitDescriptor>;

namespace
{
// Passed both to registration and to the name check, so violations from either carry the same
// source text. The header quotes this text, so the two change together.
constexpr const char* kSource = "submodules/nc-lib/nc/online/LimitDescriptor";

// The base covers the type key and the three records it is given; only the level, the fourth
// record, needs a method here.
class LimitJsonBuilder final
    : public OnlineForms::JsonBuilderOf<LimitDescriptorDecomposer, LimitDescriptorComponent,
                                        LimitDescriptorComponentRange, LimitDescriptorColumnTerm>
{
public:
    // Widening float to double is exact: 0.95f is stored as about 0.949999988, and narrowing it
    // again in FromJson gives back the same float. The key must stay the one FromJson looks up.
    void AddLevel(const LimitDescriptorLevel& r) override { mValue.put_child("level") = static_cast<double>(r.level); }
};

// Pieces are appended in the order they arrive, so the name is right only if Decompose gives the
// type key first and the level last.
class NameDecomposer final : public LimitDescriptorDecomposer
{
public:
    // The stream writes numbers as the process's global locale does.
    explicit NameDecomposer(const LimitDescriptorTranslator& translator) : mrTranslator(translator) {}
    void AddType(const std::string& strType) override
    {
        mStream << strType;
        // An empty type key does not count as a type, and a later empty one does not undo an
        // earlier valid one.
        mbHasType = mbHasType || !strType.empty();
    }
    void AddComponent(const LimitDescriptorComponent& r) override { mStream << '[' << r.component << ']'; }
    void AddComponentRange(const LimitDescriptorComponentRange& r) override
    {
        // A range from 1 to 3 gives "[1-3]".
        mStream << '[' << r.from << '-' << r.to << ']';
    }
    void AddColumnTerm(const LimitDescriptorColumnTerm& r) override
    {
        mStream << '(' << mrTranslator.Translate(r.term) << ')';
    }
    // The stream keeps its default six significant digits, so 0.95f shows as 0.95 and not
    // 0.949999988. Levels that differ only beyond those digits share a name while Compare still
    // tells them apart, so a name is for display and not for identity.
    void AddLevel(const LimitDescriptorLevel& r) override { mStream << '(' << static_cast<double>(r.level) << ')'; }
    std::string GetName() const
    {
        // Checked only here, because parameters are accepted even when no type key has been added
        // yet.
        DV_PRECONDITION_AT(mbHasType, "Invalid limit descriptor.", kSource);
        return mStream.str();
    }

private:
    // Not owned: the translator must outlive the decomposer. LimitDescriptor::GetName ensures this
    // by keeping the decomposer local to the call.
    const LimitDescriptorTranslator& mrTranslator;
    std::ostringstream mStream;
    bool mbHasType = false;
};

// The upper bound depends on the model, so it is written as a reference object, such as {"$ref":
// "#model.num_components"}, and is not resolved here.
json_value ComponentSummary(const char* szDescription, const char* szRef)
{
    json_value s;
    s.put_child("description") = szDescription;
    s.put_child("type") = "integer";
    s.put_child("minimum") = 1;
    s.put_child("maximum").put_child("$ref") = szRef;
    return s;
}

// The permitted strings are given as a reference to a list of the model, not as the list itself.
json_value TermSummary(const char* szDescription, const char* szRef)
{
    json_value s;
    s.put_child("description") = szDescription;
    s.put_child("type") = "string";
    s.put_child("enum").put_child("$ref") = szRef;
    return s;
}

json_value Ref(const char* szName)
{
    json_value r;
    r.put_child("$ref") = szName;
    return r;
}

// [left, {"$op": op}, right]
json_value Operation(json_value left, const char* szOp, json_value right)
{
    json_value a;
    a.put_child(0) = std::move(left);
    a.put_child(1).put_child("$op") = szOp;
    a.put_child(2) = std::move(right);
    return a;
}

// Both branches are built and stored; nothing is evaluated here, so the choice falls to whoever
// reads the summary with a model at hand.
json_value IfNoOrthogonal(json_value then, json_value otherwise)
{
    json_value e;
    e.put_child("$if") = Operation(Ref("#model.num_x_orthogonal_components"), "==", json_value(0));
    e.put_child("$then") = std::move(then);
    e.put_child("$else") = std::move(otherwise);
    return e;
}

// The elements of an initializer list are const, so each value is copied into the result, not
// moved.
json_value Properties(std::initializer_list<std::pair<const char*, json_value>> members)
{
    json_value s;
    json_value& properties = s.put_child("properties");
    properties.put_object();
    for (const auto& [szKey, value] : members)
        properties.put_child(szKey) = value;
    return s;
}
} // namespace

// ---- records -------------------------------------------------------------------------------

json_value LimitDescriptorComponent::GetCompoundSummary()
{
    return ComponentSummary("Component.", "#model.num_components");
}

// Without orthogonal components the maximum resolves to 0 while the minimum stays 1, so no
// component number fits.
json_value LimitDescriptorComponent::GetOrthogonalComponentCompoundSummary()
{
    return ComponentSummary("Orthogonal component.", "#model.num_x_orthogonal_components");
}

// The bounds depend on whether the model has orthogonal components. With 3 components and none
// orthogonal, both ends may run from 1 to 3. With 3 and 2 orthogonal, "from" is held at 1 and "to"
// at 3 + 2 = 5, which leaves only the full range.
json_value LimitDescriptorComponentRange::GetCompoundSummary()
{
    const json_value sum = Operation(Ref("#model.num_components"), "+", Ref("#model.num_x_orthogonal_components"));
    json_value from;
    from.put_child("description") = "From component.";
    from.put_child("type") = "integer";
    from.put_child("minimum") = 1;
    from.put_child("maximum") = IfNoOrthogonal(Ref("#model.num_components"), json_value(1));
    json_value to;
    to.put_child("description") = "To component.";
    to.put_child("type") = "integer";
    to.put_child("minimum") = IfNoOrthogonal(json_value(1), sum);
    to.put_child("maximum") = IfNoOrthogonal(Ref("#model.num_components"), sum);
    json_value s;
    s.put_child("description") = "Component range.";
    s.put_child("type") = "object";
    s.put_child("properties").put_child("from") = std::move(from);
    s.put_child("properties").put_child("to") = std::move(to);
    return s;
}

json_value LimitDescriptorColumnTerm::GetCompoundSummary()
{
    return TermSummary("Column term.", "#model.terms");
}

json_value LimitDescriptorColumnTerm::GetYColumnTermCompoundSummary()
{
    return TermSummary("Y column term.", "#model.y_terms");
}

json_value LimitDescriptorLevel::GetCompoundSummary()
{
    json_value s;
    s.put_child("description") = "Confidence level.";
    s.put_child("type") = "number";
    s.put_child("minimum") = 0.0;
    s.put_child("maximum") = 1.0;
    return s;
}

namespace LimitDescriptorRecords
{
// The overloads let code written once for any record type reach the matching decomposer method;
// the record's static type selects it at compile time.
void Add(LimitDescriptorDecomposer& d, const LimitDescriptorComponent& r)
{
    d.AddComponent(r);
}
void Add(LimitDescriptorDecomposer& d, const LimitDescriptorComponentRange& r)
{
    d.AddComponentRange(r);
}
void Add(LimitDescriptorDecomposer& d, const LimitDescriptorColumnTerm& r)
{
    d.AddColumnTerm(r);
}
void Add(LimitDescriptorDecomposer& d, const LimitDescriptorLevel& r)
{
    d.AddLevel(r);
}
int Compare(const LimitDescriptorComponent& a, const LimitDescriptorComponent& b)
{
    return OnlineForms::CompareInts(a.component, b.component);
}
// The start decides and the end only breaks a tie: 1-3 against 1-5 is settled by the end, 1-5
// against 2-2 by the start.
int Compare(const LimitDescriptorComponentRange& a, const LimitDescriptorComponentRange& b)
{
    const int c = OnlineForms::CompareInts(a.from, b.from);
    return c != 0 ? c : OnlineForms::CompareInts(a.to, b.to);
}
// Needs only operator< of the term; two terms are equal when neither is less than the other.
int Compare(const LimitDescriptorColumnTerm& a, const LimitDescriptorColumnTerm& b)
{
    return a.term < b.term ? -1 : (b.term < a.term ? 1 : 0);
}
// An exact comparison without tolerance: 0.95f and the next representable float are different
// levels, and so different descriptors.
int Compare(const LimitDescriptorLevel& a, const LimitDescriptorLevel& b)
{
    return a.level < b.level ? -1 : (b.level < a.level ? 1 : 0);
}
} // namespace LimitDescriptorRecords

namespace LimitDescriptorSummaries
{
// An explicit empty object, unlike the default-constructed value that ToJson returns for an empty
// pointer.
json_value None()
{
    json_value s;
    s.put_object();
    return s;
}
json_value Level()
{
    return Properties({{"level", LimitDescriptorLevel::GetCompoundSummary()}});
}
json_value Component()
{
    return Properties({{"comp", LimitDescriptorComponent::GetCompoundSummary()}});
}
json_value OrthogonalComponent()
{
    return Properties({{"comp", LimitDescriptorComponent::GetOrthogonalComponentCompoundSummary()}});
}
json_value ComponentLevel()
{
    // Members are listed in the order of the decomposition, with the level last.
    return Properties({{"comp", LimitDescriptorComponent::GetCompoundSummary()},
                       {"level", LimitDescriptorLevel::GetCompoundSummary()}});
}
json_value OrthogonalComponentLevel()
{
    return Properties({{"comp", LimitDescriptorComponent::GetOrthogonalComponentCompoundSummary()},
                       {"level", LimitDescriptorLevel::GetCompoundSummary()}});
}
// Uses the same "comp" key as a single component, but its value describes an object with "from"
// and "to" instead of an integer.
json_value Range()
{
    return Properties({{"comp", LimitDescriptorComponentRange::GetCompoundSummary()}});
}
json_value RangeLevel()
{
    return Properties({{"comp", LimitDescriptorComponentRange::GetCompoundSummary()},
                       {"level", LimitDescriptorLevel::GetCompoundSummary()}});
}
json_value Term()
{
    return Properties({{"term", LimitDescriptorColumnTerm::GetCompoundSummary()}});
}
json_value YTerm()
{
    return Properties({{"term", LimitDescriptorColumnTerm::GetYColumnTermCompoundSummary()}});
}
} // namespace LimitDescriptorSummaries

// ---- factories -----------------------------------------------------------------------------

LimitDescriptorFactory::LimitDescriptorFactory(const std::string& strType) : mstrType(strType)
{
    // The derived factory is not yet constructed at this point, so registration may store the
    // pointer but must not call the kind's virtual methods through it. The object must also stay
    // alive for as long as the registry is consulted.
    OnlineForms::Register<LimitDescriptorFactory>(mstrType, this, kSource);
}

LimitDescriptorPtr LimitDescriptorFactory::Create(const std::string& strType, const std::vector<boost::any>& args)
{
    return OnlineForms::CreateByKey<LimitDescriptorFactory>(strType, args);
}

json_value LimitDescriptorFactory::GetFactorySummary() const
{
    // The kind supplies only its own part of the summary; the type key is added from the base, so
    // the two cannot drift apart.
    return OnlineForms::FactorySummary(DoGetFactorySummary(), mstrType);
}

json_value LimitDescriptorFactory::GetFactorySummaries()
{
    // Never destroyed: calls made while the process exits use it.
    static const json_value& oSummary = *new json_value([] {
        // Must come before the summaries are collected: when linking archives, a kind's source
        // unit, and with it the static factory that registers the kind, is kept only if something
        // references it. The result is built on the first call, so a kind registered later would
        // not appear.
        ReferenceAllLimitDescriptorKinds();
        return OnlineForms::AllSummaries<LimitDescriptorFactory>();
    }());
    return oSummary;
}

// ---- forms ---------------------------------------------------------------------------------

json_value LimitDescriptor::ToJson(const LimitDescriptorPtr& p)
{
    if (!p)
        return json_value();
    LimitJsonBuilder builder;
    p->Decompose(builder);
    // A member of a local is not moved implicitly on return; without std::move the whole value
    // would be copied.
    return std::move(builder.mValue);
}

// Rebuilds the factory's argument list in decomposition order. For the descriptor named
// "TCrit[2](0.95)" it holds a component record with 2, then a level record with 0.95f.
LimitDescriptorPtr LimitDescriptor::FromJson(const json_value& value)
{
    std::vector<boost::any> args;
    // Given only three record types, so the level is read separately below. A null result means
    // there is no type key to create from.
    const std::string* pType =
        OnlineForms::ReadArguments<LimitDescriptorComponent, LimitDescriptorComponentRange, LimitDescriptorColumnTerm>(
            value, args);
    if (!pType)
        return nullptr;
    // JSON may carry a whole level as an integer, 1 instead of 1.0, so both number forms are
    // accepted and become the same float record. Any other value adds no argument, and the factory
    // then receives a list without a level.
    if (const json_value& level = value.get_child("level"); level.is_float())
        args.emplace_back(LimitDescriptorLevel{static_cast<float>(level.get_float())});
    else if (level.is_integer())
        args.emplace_back(LimitDescriptorLevel{static_cast<float>(level.get_integer())});
    return LimitDescriptorFactory::Create(*pType, args);
}

std::string LimitDescriptor::GetName(const LimitDescriptorTranslator& translator) const
{
    // A fresh decomposer for each call, since its text and type flag are never reset.
    NameDecomposer decomposer(translator);
    Decompose(decomposer);
    return decomposer.GetName();
}

// Calling each GetClassFactory makes the linker keep that kind's source unit. A new kind has to be
// added to this list, or programs linking the archives may lose it.
int ReferenceAllLimitDescriptorKinds()
{
    const LimitDescriptorFactory* kinds[] = {&DCritLimitDescriptor::GetClassFactory(),
                                             &TMeanLimitDescriptor::GetClassFactory(),
                                             &TCritLimitDescriptor::GetClassFactory(),
                                             &TStdDevLimitDescriptor::GetClassFactory(),
                                             &ToMeanLimitDescriptor::GetClassFactory(),
                                             &ToCritLimitDescriptor::GetClassFactory(),
                                             &ToStdDevLimitDescriptor::GetClassFactory(),
                                             &T2RangeCritLimitDescriptor::GetClassFactory(),
                                             &VarMeanLimitDescriptor::GetClassFactory(),
                                             &VarStdDevLimitDescriptor::GetClassFactory(),
                                             &DModXAverageBatchLimitDescriptor::GetClassFactory(),
                                             &DModXStdDevBatchLimitDescriptor::GetClassFactory(),
                                             &TAverageBatchLimitDescriptor::GetClassFactory(),
                                             &TStdDevBatchLimitDescriptor::GetClassFactory(),
                                             &ToAverageBatchLimitDescriptor::GetClassFactory(),
                                             &ToStdDevBatchLimitDescriptor::GetClassFactory(),
                                             &T2RangeAverageBatchLimitDescriptor::GetClassFactory(),
                                             &T2RangeStdDevBatchLimitDescriptor::GetClassFactory(),
                                             &YPredAverageBatchLimitDescriptor::GetClassFactory(),
                                             &YPredStdDevBatchLimitDescriptor::GetClassFactory()};
    // The address of a returned reference is not null, so this counts every entry and gives 20.
    return static_cast<int>(std::count_if(std::begin(kinds), std::end(kinds), [](auto* p) { return p != nullptr; }));
}
