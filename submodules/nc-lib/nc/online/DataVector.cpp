// The data vector framework: registry, forms, order, names and summaries.
#include "nc/online/DataVector.h"

#include <algorithm>
#include <limits>

#include "nc/online/DataVectorKinds.h"
#include "nc/online/LimitDescriptor.h"
#include "nc/online/OnlineForms.h"
#include "utl/Precondition.h"

// Compiles the template's members for DataVector in this unit, where other units can link to them.
template class OnlineIdentity<DataVector>;

namespace
{
using JsonBuilder = OnlineForms::JsonBuilderOf<DataVectorDecomposer, DataVectorComponent, DataVectorComponentRange,
                                               DataVectorColumnTerm>;

// Picks the column term out of a decomposition and ignores the rest; mpTerm stays null when no
// term is reported. It holds the address of the record it was handed, not a copy, so it is usable
// only while that record lives.
class ColumnTermDecomposer final : public DataVectorDecomposer
{
public:
    void AddType(const std::string&) override {}
    void AddComponent(const DataVectorComponent&) override {}
    void AddComponentRange(const DataVectorComponentRange&) override {}
    void AddColumnTerm(const DataVectorColumnTerm& r) override { mpTerm = &r; }
    const DataVectorColumnTerm* mpTerm = nullptr;
};

json_value Described(const char* szDescription)
{
    json_value summary;
    summary.put_child("description") = szDescription;
    return summary;
}

// Builds an object with "description" and, under "properties", the one given key; the nested
// put_child calls create the missing levels.
json_value WithProperty(const char* szDescription, const char* szKey, json_value property)
{
    json_value summary = Described(szDescription);
    summary.put_child("properties").put_child(szKey) = std::move(property);
    return summary;
}

// The "enum" member holds a "$ref" to a list of terms in place of the terms themselves, so the
// summary does not depend on any one model.
json_value TermSummary(const char* szRef)
{
    json_value term;
    term.put_child("description") = "Column Term.";
    term.put_child("type") = "string";
    term.put_child("enum").put_child("$ref") = szRef;
    return term;
}
} // namespace

// ---- records -------------------------------------------------------------------------------

namespace DataVectorRecords
{
// Lets a kind without arguments go through the same call as the others while reporting nothing.
void Add(DataVectorDecomposer&, const NoDataVectorRecord&) {}
void Add(DataVectorDecomposer& d, const DataVectorComponent& r)
{
    d.AddComponent(r);
}
void Add(DataVectorDecomposer& d, const DataVectorComponentRange& r)
{
    d.AddComponentRange(r);
}
void Add(DataVectorDecomposer& d, const DataVectorColumnTerm& r)
{
    d.AddColumnTerm(r);
}
// Such records carry no data, so any two are equal.
int Compare(const NoDataVectorRecord&, const NoDataVectorRecord&)
{
    return 0;
}
int Compare(const DataVectorComponent& a, const DataVectorComponent& b)
{
    return OnlineForms::CompareInts(a.component, b.component);
}
// The start of the range decides and the end only breaks ties: 1-5 against 2-3 is settled by 1 and
// 2, while 1-3 against 1-5 is settled by 3 and 5.
int Compare(const DataVectorComponentRange& a, const DataVectorComponentRange& b)
{
    const int c = OnlineForms::CompareInts(a.from, b.from);
    return c != 0 ? c : OnlineForms::CompareInts(a.to, b.to);
}
// Needs only operator< of the terms; two terms of which neither is less count as equal.
int Compare(const DataVectorColumnTerm& a, const DataVectorColumnTerm& b)
{
    return a.term < b.term ? -1 : (b.term < a.term ? 1 : 0);
}
} // namespace DataVectorRecords

// ---- factories -----------------------------------------------------------------------------

DataVectorFactory::DataVectorFactory(const std::string& strType) : mstrType(strType)
{
    // The object's own address is registered under its type name, which is the key Create looks
    // up. mstrType is already set here, since members are initialised before the constructor body
    // runs.
    OnlineForms::Register<DataVectorFactory>(mstrType, this, "submodules/nc-lib/nc/online/DataVector");
}

DataVectorPtr DataVectorFactory::Create(const std::string& strType, const std::vector<boost::any>& args)
{
    return OnlineForms::CreateByKey<DataVectorFactory>(strType, args);
}

json_value DataVectorFactory::GetFactorySummary() const
{
    return OnlineForms::FactorySummary(DoGetFactorySummary(), mstrType);
}

// Built at the first call and kept for the rest of the process; a kind registered after that does
// not appear in it. Other threads wait while the first one builds it.
json_value DataVectorFactory::GetFactorySummaries()
{
    // Never destroyed: calls made while the process exits use it.
    static const json_value& oSummary = *new json_value([] {
        // Must run before the summaries are collected: the kinds live in source files of their
        // own, and a linker may drop those from a static library when nothing refers to them,
        // leaving their factories unregistered.
        ReferenceAllDataVectorKinds();
        return OnlineForms::AllSummaries<DataVectorFactory>();
    }());
    return oSummary;
}

// ---- forms ---------------------------------------------------------------------------------

json_value DataVector::ToJson(const DataVectorPtr& p)
{
    // An empty pointer becomes a JSON null.
    if (!p)
        return json_value();
    JsonBuilder builder;
    p->Decompose(builder);
    // The explicit move is needed because a member of a local object would otherwise be copied on
    // return.
    return std::move(builder.mValue);
}

DataVectorPtr DataVector::FromJson(const json_value& value)
{
    std::vector<boost::any> args;
    // The record types listed are the ones JsonBuilder writes. A new record type has to be added
    // in both places, or ToJson could write vectors that cannot be read back here.
    const std::string* pType =
        OnlineForms::ReadArguments<DataVectorComponent, DataVectorComponentRange, DataVectorColumnTerm>(value, args);
    // Without a type in the JSON there is nothing to look up, and the result is an empty pointer.
    return pType ? DataVectorFactory::Create(*pType, args) : nullptr;
}

// Null means either no vector or a vector without a column term. Otherwise the pointer refers to
// the record reported by Decompose, so keep p alive while using it.
const DataVectorColumnTerm* DataVector::GetColumnTermCompound(const DataVectorPtr& p)
{
    if (!p)
        return nullptr;
    ColumnTermDecomposer decomposer;
    p->Decompose(decomposer);
    return decomposer.mpTerm;
}

// ---- names and order -----------------------------------------------------------------------

std::string DataVector::GetName(const DataVectorTranslator& translator) const
{
    // Decompose feeds the type and the records into the decomposer, and the name is their text in
    // the order of those calls.
    DefaultDataVectorNameDecomposer decomposer(translator);
    Decompose(decomposer);
    return decomposer.GetName();
}

void DefaultDataVectorNameDecomposer::AddType(const std::string& strType)
{
    mstrName += strType;
    // One non-empty type is enough for the rest of the decomposition; an empty one adds no text
    // and does not count, so GetName would still refuse the name.
    mbHasType = mbHasType || !strType.empty();
}

void DefaultDataVectorNameDecomposer::AddComponent(const DataVectorComponent& r)
{
    // Component 2 after the type T gives "T[2]".
    mstrName += '[' + std::to_string(r.component) + "]";
}

void DefaultDataVectorNameDecomposer::AddComponentRange(const DataVectorComponentRange& r)
{
    // The range 1 to 3 after the type T gives "T[1-3]".
    mstrName += '[' + std::to_string(r.from) + "-" + std::to_string(r.to) + "]";
}

void DefaultDataVectorNameDecomposer::AddColumnTerm(const DataVectorColumnTerm& r)
{
    // The text of the term comes from the translator, so the same vector can have different names
    // under different translators.
    mstrName += '(' + mrTranslator.Translate(r.term) + ")";
}

std::string DefaultDataVectorNameDecomposer::GetName() const
{
    // Checked only when the name is fetched, so the records may arrive before or after the type; a
    // name made of records alone breaks the precondition.
    DV_PRECONDITION_AT(mbHasType, "Invalid data vector.", "submodules/nc-lib/nc/online/DataVectorDecomposer");
    return mstrName;
}

// ---- summaries -----------------------------------------------------------------------------

namespace DataVectorSummaries
{
json_value Plain(const char* szDescription)
{
    return Described(szDescription);
}
json_value Component(const char* szDescription)
{
    // The component's description comes from the limit descriptors, so vectors and descriptors
    // describe "comp" in the same way.
    return WithProperty(szDescription, "comp", LimitDescriptorComponent::GetCompoundSummary());
}
json_value OrthogonalComponent(const char* szDescription)
{
    return WithProperty(szDescription, "comp", LimitDescriptorComponent::GetOrthogonalComponentCompoundSummary());
}
json_value ComponentRange(const char* szDescription)
{
    return WithProperty(szDescription, "comp", LimitDescriptorComponentRange::GetCompoundSummary());
}
json_value Term(const char* szDescription)
{
    // Differs from YTerm only in the list referred to; the member is called "term" in both.
    return WithProperty(szDescription, "term", TermSummary("#model.terms"));
}
json_value YTerm(const char* szDescription)
{
    return WithProperty(szDescription, "term", TermSummary("#model.y_terms"));
}
} // namespace DataVectorSummaries

int ReferenceAllDataVectorKinds()
{
    // Asking each kind for its factory makes this unit refer to the kind's source file, which
    // keeps that file in the link. A new kind belongs in this list, or it may be absent from the
    // summaries.
    const DataVectorFactory* kinds[] = {&DModXDataVector::GetClassFactory(),
                                        &DModXPlusDataVector::GetClassFactory(),
                                        &PModXDataVector::GetClassFactory(),
                                        &PModXPlusDataVector::GetClassFactory(),
                                        &ScoreDataVector::GetClassFactory(),
                                        &OrthogonalScoreDataVector::GetClassFactory(),
                                        &T2RangeDataVector::GetClassFactory(),
                                        &XVarDataVector::GetClassFactory(),
                                        &YVarDataVector::GetClassFactory(),
                                        &YPredDataVector::GetClassFactory(),
                                        &YPredConfIntPlusDataVector::GetClassFactory(),
                                        &YPredConfIntMinusDataVector::GetClassFactory(),
                                        &MaturityDataVector::GetClassFactory(),
                                        &ObsNumDataVector::GetClassFactory()};
    // Counting reads each pointer, so the array is really used; for the list above the result is
    // 14.
    return static_cast<int>(std::count_if(std::begin(kinds), std::end(kinds), [](auto* p) { return p != nullptr; }));
}
