// RowIDs: construction, names made from patterns, decoding and appending.
#include "nc/results/RowIDs.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <boost/format.hpp>

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/results/ColumnIDsDetail.h"
#include "nc/project/TableProjectServices.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/DvStdString.h"
#include "utl/Precondition.h"

namespace
{
// The pattern applied to its one argument.
std::string Apply(const std::string& strFormat, const std::string& strArgument)
{
    // Sample: pattern "Row %1%" with argument "7" gives "Row 7". By default boost::format throws
    // when it is fed an argument the pattern has no place for, so an empty pattern has to be
    // handled before this call.
    return (boost::format(strFormat) % strArgument).str();
}

// A number in the process-wide locale (with its digit grouping).
std::string LocaleRowNumber(int i)
{
    // A new stream takes the global C++ locale, so 1234 may read "1,234"; std::to_string would
    // leave the grouping out.
    std::ostringstream os;
    os << i;
    return os.str();
}

// The source name the invariants of the row identifiers report.
constexpr const char* kInvariantSource = "submodules/nc-lib/nc/project/RowIDs";

// Checks only the upper bound, so it depends on TimeMaturity having the highest value among the
// accepted types.
void CheckType(RowIDs::Type eType)
{
    DV_PRECONDITION_AT(eType <= RowIDs::TimeMaturity, "Invalid RowID type.", kInvariantSource);
}
} // namespace

// ---- IDUnion ---------------------------------------------------------------------------------

RowIDs::IDUnion::IDUnion(Type eType, std::string strFormat, unsigned int uID, bool bDecodeTime)
    : meType(eType), mstrFormat(std::move(strFormat)), muID(uID), mbDecodeTime(bDecodeTime)
{}

RowIDs::IDUnion::~IDUnion() = default;

// An empty format is accepted and makes GetFloatFormat fall back to "%g". Any other text has to
// pass the format check first; on failure the exception leaves the earlier format in place.
void RowIDs::IDUnion::SetFloatFormat(const char* szFormat)
{
    DV_PRECONDITION(szFormat != nullptr);
    if (*szFormat && !ColumnIDsDetail::IsSafeFloatFormat(szFormat))
        throw NCError(ExceptionMessage("Not a float format: {1}") % szFormat, NCError::Level2);
    mpszFloatFormat = std::make_unique<std::string>(szFormat);
}

// ---- construction ----------------------------------------------------------------------------

RowIDs::RowIDs(Type eType, const TableProjectServices& project)
    : mpIDs(std::make_shared<std::vector<std::shared_ptr<IDUnion>>>()), meType(eType), mpProject(&project)
{}

// Builds one entry per numeric ID. The project is kept by address and asked again each time a name
// is needed, so it must outlive this object.
RowIDs::RowIDs(const NCIntegralVector<unsigned int, 0u>& rIDs, Type eType, const TableProjectServices& project,
               const std::vector<int>& rUsedAliases, const char* szFormat, const std::vector<bool>* pDecodeTimeVec)
    : RowIDs(eType, project)
{
    DV_PRECONDITION_AT(eType == ObsDS || eType == VarDS || eType == TimeMaturity,
                       "eType == ObsDS || eType == VarDS || eType == TimeMaturity", kInvariantSource);
    // Names of observations and variables are looked up through the alias list, so it may not be
    // empty for them. TimeMaturity rows use their pattern as the name and need no alias.
    DV_PRECONDITION_AT(!(eType == ObsDS || eType == VarDS) || rUsedAliases.size(),
                       "!(eType == ObsDS || eType == VarDS) || rUsedAliases.size()", kInvariantSource);
    // The decode flags are optional; given, they hold one flag per ID.
    DV_PRECONDITION_AT(!pDecodeTimeVec || static_cast<int>(pDecodeTimeVec->size()) == rIDs.Size(),
                       "static_cast<int>(pDecodeTimeVec->size()) == rIDs.Size()", kInvariantSource);
    // Must come before the loop, which turns szFormat into a std::string; doing that with a null
    // pointer is undefined.
    DV_PRECONDITION(szFormat != nullptr);
    mUsedAliases = rUsedAliases;
    mpIDs->reserve(static_cast<size_t>(rIDs.Size()));
    // The ID vector counts from 1 and the flag vector from 0, so ID k goes with flag k - 1.
    // Without flags each entry gets false.
    for (int k = 1; k <= rIDs.Size(); ++k)
        AddEntry(std::make_shared<IDUnion>(
            eType, szFormat, rIDs[k], pDecodeTimeVec ? bool((*pDecodeTimeVec)[static_cast<size_t>(k - 1)]) : false));
    if (eType == VarDS)
        MakeQualitativeFlags(rIDs);
}

// Fills a local vector and stores it only after the last ID, so an early return leaves no
// half-filled flags behind for IsQualitative to read.
void RowIDs::MakeQualitativeFlags(const NCIntegralVector<unsigned int, 0u>& rIDs)
{
    auto pFlags = std::make_shared<BoolVector>(rIDs.Size(), false);
    const NCVariables& variables = mpProject->GetVariables();
    for (int k = 1; k <= rIDs.Size(); ++k) {
        const VariableInfo* pInfo = variables.GetVariableInfo(rIDs[k]);
        if (!pInfo)
            return; // an unknown variable drops all flags
        if (pInfo->AsQualitativeVariableInfo())
            (*pFlags)(k) = true;
    }
    mpQualitative = pFlags;
}

// Each entry gets its own copy of its term, so the caller's list need not live on. The numeric ID
// is 0 because Term rows are named and decoded through the term.
RowIDs::RowIDs(const ColumnTerms& rTerms, const TableProjectServices& project, const std::vector<int>& rUsedAliases,
               const char* szFormat, const std::vector<bool>* pDecodeTimeVec)
    : RowIDs(Term, project)
{
    DV_PRECONDITION_AT(!pDecodeTimeVec || rTerms.Size() == static_cast<int>(pDecodeTimeVec->size()),
                       "rTerms.Size() == static_cast<int>(pDecodeTimeVec->size())", kInvariantSource);
    DV_PRECONDITION(szFormat != nullptr);
    mUsedAliases = rUsedAliases;
    for (int k = 1; k <= rTerms.Size(); ++k) {
        auto p = std::make_shared<IDUnion>(
            Term, szFormat, 0u, pDecodeTimeVec ? bool((*pDecodeTimeVec)[static_cast<size_t>(k - 1)]) : false);
        p->mpColumnTerm = std::make_unique<ColumnTerm>(rTerms[k]);
        AddEntry(std::move(p));
    }
}

// Makes one row per pattern, all for the same term: patterns "%1% low" and "%1% high" give two
// rows that differ only in the text around the term name.
RowIDs::RowIDs(const ColumnTerm& rTerm, const NCStringVector& formats, const TableProjectServices& project,
               const std::vector<int>& rUsedAliases, bool bDecodeTime)
    : RowIDs(TermStr, project)
{
    mUsedAliases = rUsedAliases;
    for (int k = 1; k <= formats.Size(); ++k) {
        // The table is TermStr but its entries are Term. NameOf, Decode and GetVariableInfo switch
        // on the entry type and have no TermStr case, so an entry of that type would get an empty
        // name.
        auto p = std::make_shared<IDUnion>(Term, formats[k], 0u, bDecodeTime);
        p->mpColumnTerm = std::make_unique<ColumnTerm>(rTerm);
        AddEntry(std::move(p));
    }
}

// One-pattern form of the constructor above: a single Term entry in a TermStr table.
RowIDs::RowIDs(const ColumnTerm& rTerm, const char* szFormat, const TableProjectServices& project,
               const std::vector<int>& rUsedAliases, bool bDecodeTime)
    : RowIDs(TermStr, project)
{
    DV_PRECONDITION(szFormat != nullptr);
    mUsedAliases = rUsedAliases;
    auto p = std::make_shared<IDUnion>(Term, szFormat, 0u, bDecodeTime);
    p->mpColumnTerm = std::make_unique<ColumnTerm>(rTerm);
    AddEntry(std::move(p));
}

// Rows with literal names. The setting names are copied, keyed by row number from 1, while
// pDateTimeInfo is kept as a bare pointer and must outlive the table.
RowIDs::RowIDs(const NCStringVector& names, const TableProjectServices& project, const QualNames* pQualNames,
               const std::vector<bool>* pDecodeTimeVec, const DateTimeVariableInfo* pDateTimeInfo)
    : RowIDs(String, project)
{
    DV_PRECONDITION(!pDecodeTimeVec || static_cast<int>(pDecodeTimeVec->size()) == names.Size());
    for (int k = 1; k <= names.Size(); ++k) {
        auto p = std::make_shared<IDUnion>(
            String, std::string(), 0u, pDecodeTimeVec ? bool((*pDecodeTimeVec)[static_cast<size_t>(k - 1)]) : false);
        p->mpszName = std::make_unique<std::string>(names[k]);
        AddEntry(std::move(p));
    }
    if (pQualNames)
        mpQualNames = std::make_shared<QualNames>(*pQualNames);
    mpDateTimeInfo = pDateTimeInfo;
}

RowIDs::RowIDs(const char* szName, const TableProjectServices& project) : RowIDs(String, project)
{
    DV_PRECONDITION(szName != nullptr);
    auto p = std::make_shared<IDUnion>(String, std::string(), 0u, false);
    p->mpszName = std::make_unique<std::string>(szName);
    AddEntry(std::move(p));
}

// Makes a one-row table from row ix, counted from 1, with the same type, project, aliases and
// date-time info.
RowIDs::RowIDs(const RowIDs& other, int ix)
    : mpIDs(std::make_shared<std::vector<std::shared_ptr<IDUnion>>>()),
      meType(other.meType),
      mpProject(other.mpProject),
      mUsedAliases(other.mUsedAliases),
      mpDateTimeInfo(other.mpDateTimeInfo)
{
    DV_PRECONDITION(ix > 0 && ix <= other.Size());
    // Hands on the same entry pointer instead of a copy, so the entry is shared with the source
    // table.
    AddEntry((*other.mpIDs)[static_cast<size_t>(ix - 1)]);
    // The one row is row 1 here: it takes the qualitative flag and the
    // setting names of row ix, so that it reads and decodes as it did there.
    if (other.mpQualitative)
        mpQualitative = std::make_shared<BoolVector>(1, ix <= other.mpQualitative->Size() &&
                                                            static_cast<bool>((*other.mpQualitative)[ix]));
    // The map is created even if row ix has no setting names. Decode then still takes the
    // setting-name branch and returns an empty text, as it does for that row in the source.
    if (other.mpQualNames) {
        mpQualNames = std::make_shared<QualNames>();
        if (const auto it = other.mpQualNames->find(ix); it != other.mpQualNames->end())
            (*mpQualNames)[1] = it->second;
    }
}

RowIDs::~RowIDs() = default;

// ---- queries ---------------------------------------------------------------------------------

int RowIDs::SizeAliases() const
{
    // String and TimeMaturity names do not depend on an alias, so they count as having one even
    // when the alias list is empty.
    CheckType(meType);
    if (meType == String || meType == TimeMaturity)
        return 1;
    return static_cast<int>(mUsedAliases.size());
}

// Turns the row number, counted from 1, into a vector index. The result can be modified although
// the method is const, and SetName and SetFormatString rely on that.
RowIDs::IDUnion& RowIDs::GetEntry(int ix) const
{
    DV_PRECONDITION(ix > 0 && ix <= Size());
    return *(*mpIDs)[static_cast<size_t>(ix - 1)];
}

// Switches on the type of the entry, not of the table, because Append can mix types in one table.
// A null pFormat asks for the bare name.
std::string RowIDs::NameOf(const IDUnion& entry, int ix, int iAlias, const std::string* pFormat) const
{
    CheckType(entry.meType);
    switch (entry.meType) {
    case ObsDS: {
        const NCObservations& observations = mpProject->GetObservations();
        // If no info is found, the row number stands in under alias 1 and the number 1 under other
        // aliases; the pattern is not applied. Row 12 reads "12" for alias 1 and "1" for alias 2.
        const auto pInfo = observations.FindInfoForNames(entry.muID);
        if (!pInfo)
            return LocaleRowNumber(iAlias == 1 ? ix : 1);
        const std::string base = AliasAccess(observations, mUsedAliases).GetAlias(iAlias, *pInfo);
        return pFormat ? Apply(*pFormat, base) : base;
    }
    case VarDS: {
        // A variable the project no longer holds is named by an empty text.
        const NCVariables& variables = mpProject->GetVariables();
        const VariableInfo* pInfo = variables.GetVariableInfo(entry.muID);
        const std::string base = pInfo ? AliasAccess(variables, mUsedAliases).GetAlias(iAlias, *pInfo) : std::string();
        return pFormat ? Apply(*pFormat, base) : base;
    }
    // The constructors give String rows an empty pattern, so an empty one means the stored name as
    // it is and must not reach Apply.
    case String: {
        const std::string base = entry.mpszName ? *entry.mpszName : std::string();
        return pFormat && !pFormat->empty() ? Apply(*pFormat, base) : base;
    }
    case Term: {
        DV_PRECONDITION(entry.mpColumnTerm != nullptr);
        const std::string base =
            ColumnIDsDetail::TermName(*entry.mpColumnTerm, mpProject->GetVariables(), iAlias, mUsedAliases);
        return pFormat ? Apply(*pFormat, base) : base;
    }
    // The pattern itself is the name here; nothing is inserted into it.
    case TimeMaturity:
        return pFormat ? *pFormat : entry.mstrFormat;
    default:
        return {};
    }
}

// A row out of range gives an empty text instead of failing the precondition in GetEntry. A null
// szFormat selects the entry's own pattern, while any other replaces it for this call only.
std::string RowIDs::GetName(int ix, int iAlias, const char* szFormat) const
{
    if (ix > Size() || ix < 1)
        return {};
    const IDUnion& entry = GetEntry(ix);
    const std::string format = szFormat ? std::string(szFormat) : entry.mstrFormat;
    return NameOf(entry, ix, iAlias, &format);
}

std::shared_ptr<std::vector<std::string>> RowIDs::GetNames(int iAlias) const
{
    auto p = std::make_shared<std::vector<std::string>>();
    p->reserve(mpIDs->size());
    for (int k = 1; k <= Size(); ++k) {
        const IDUnion& entry = GetEntry(k);
        p->push_back(NameOf(entry, k, iAlias, &entry.mstrFormat));
    }
    return p;
}

// Gives the name without the pattern around it, except for TimeMaturity, whose pattern is its
// name.
std::string RowIDs::GetOriginalName(int ix, int iAlias) const
{
    if (ix > Size() || ix < 1)
        return {};
    const IDUnion& entry = GetEntry(ix);
    if (entry.meType == TimeMaturity)
        return entry.mstrFormat;
    return NameOf(entry, ix, iAlias, nullptr);
}

std::string RowIDs::GetIDName(int iAlias, bool bWithDescription) const
{
    CheckType(meType);
    if (meType == String || meType == TimeMaturity)
        return "ID";
    // Term and TermStr tables take the variables as container too, since their terms are named
    // from variables.
    const VarObs& container = meType == ObsDS ? static_cast<const VarObs&>(mpProject->GetObservations())
                                              : static_cast<const VarObs&>(mpProject->GetVariables());
    const AliasAccess access(container, mUsedAliases);
    return bWithDescription ? access.GetAliasNameWithDescription(iAlias) : access.GetRawAliasName(iAlias);
}

// The term stays owned by the entry. Rows of a TermStr table also return theirs, because the
// entries are of type Term.
const ColumnTerm* RowIDs::GetColumnTerm(int ix) const
{
    const IDUnion& entry = GetEntry(ix);
    return entry.meType == Term ? entry.mpColumnTerm.get() : nullptr;
}

// Gives null if the entry has no term, if the term does not lead to a single variable, or if the
// project does not know that variable. Callers test for null.
const VariableInfo* RowIDs::SingleMotherInfo(const IDUnion& entry) const
{
    if (!entry.mpColumnTerm)
        return nullptr;
    unsigned int uVariable = 0;
    if (!ColumnIDsDetail::SingleMother(*entry.mpColumnTerm, uVariable))
        return nullptr;
    return mpProject->GetVariables().GetVariableInfo(uVariable);
}

const VariableInfo* RowIDs::GetVariableInfo(int ix) const
{
    const IDUnion& entry = GetEntry(ix);
    switch (entry.meType) {
    case VarDS:
    case TimeMaturity:
        return mpProject->GetVariables().GetVariableInfo(entry.muID);
    case Term:
        return SingleMotherInfo(entry);
    // The table-wide date-time info applies only to the String rows that carry the decode flag.
    case String:
        return entry.mbDecodeTime ? mpDateTimeInfo : nullptr;
    default:
        return nullptr;
    }
}

// If the flag vector exists it decides alone; the setting names are consulted only without it.
// Rows outside the vector count as not qualitative.
bool RowIDs::IsQualitative(int ix) const
{
    if (mpQualitative)
        return ix > 0 && ix <= mpQualitative->Size() && (*mpQualitative)[ix];
    return mpQualNames && mpQualNames->count(ix) > 0;
}

bool RowIDs::IsDecodeTime(int ix) const
{
    // An empty table answers false for whatever ix is passed, before GetEntry would reject it.
    if (Size() == 0)
        return false;
    const IDUnion& entry = GetEntry(ix);
    if (!entry.mbDecodeTime)
        return false;
    // For observations and literal names the flag is enough. Variables and terms must also lead to
    // a date-time variable, so a flag set on another kind of variable has no effect.
    switch (entry.meType) {
    case ObsDS:
    case String:
        return true;
    case VarDS:
    case TimeMaturity: {
        const VariableInfo* pInfo = mpProject->GetVariables().GetVariableInfo(entry.muID);
        return pInfo && pInfo->AsDateTimeVariableInfo();
    }
    case Term: {
        const VariableInfo* pInfo = SingleMotherInfo(entry);
        return pInfo && pInfo->AsDateTimeVariableInfo();
    }
    default:
        return false;
    }
}

std::string RowIDs::Decode(int ix, float fValue) const
{
    const IDUnion& entry = GetEntry(ix);
    switch (entry.meType) {
    case VarDS:
    case TimeMaturity: {
        const VariableInfo* pInfo = mpProject->GetVariables().GetVariableInfo(entry.muID);
        return pInfo ? pInfo->Decode(fValue) : std::string();
    }
    case Term: {
        const VariableInfo* pInfo = SingleMotherInfo(entry);
        return pInfo ? pInfo->Decode(fValue) : std::string();
    }
    case String:
        // Setting names take precedence over date-time decoding: once the map exists, a row
        // missing from it decodes to an empty text.
        if (mpQualNames) {
            const auto it = mpQualNames->find(ix);
            if (it == mpQualNames->end())
                return {};
            // The small addition absorbs float error just below a whole number: 1.999995 becomes
            // 2.000005, is cut to 2 and picks the second name, at index 1. A value of 2.7 also
            // gives 2, and 0.5 gives 0 and so an empty text. The range test comes before the cast
            // to size_t, and NaN fails it.
            const double d = std::trunc(static_cast<double>(fValue) + 0.00001);
            if (d >= 1.0 && d <= static_cast<double>(it->second.size()))
                return it->second[static_cast<size_t>(d) - 1];
            return {};
        }
        if (entry.mbDecodeTime && mpDateTimeInfo)
            return mpDateTimeInfo->Decode(fValue);
        return {};
    default:
        return {};
    }
}

// The pointer refers to text owned by the entry and is valid only until SetFloatFormat replaces
// it.
const char* RowIDs::GetFloatFormat(int ix) const
{
    const IDUnion& entry = GetEntry(ix);
    if (!entry.mpszFloatFormat || entry.mpszFloatFormat->empty())
        return "%g";
    return entry.mpszFloatFormat->c_str();
}

// For TimeMaturity the stored pattern is really the name, so it is not reported as a pattern.
// SetFormatString likewise ignores such rows.
const char* RowIDs::GetFormatString(int ix) const
{
    const IDUnion& entry = GetEntry(ix);
    return entry.meType == TimeMaturity ? "" : entry.mstrFormat.c_str();
}

void RowIDs::SetFormatString(int ix, const char* szFormat)
{
    DV_PRECONDITION(szFormat != nullptr);
    // The entry may be shared with other tables through Append or the one-row constructor, and
    // they see the new pattern too.
    IDUnion& entry = GetEntry(ix);
    if (entry.meType != TimeMaturity)
        entry.mstrFormat = szFormat;
}

void RowIDs::SetName(int ix, const char* szName)
{
    DV_PRECONDITION(szName != nullptr);
    IDUnion& entry = GetEntry(ix);
    // Other types take their names from the project, the term or the pattern, so the call leaves
    // them unchanged.
    if (entry.meType == String)
        entry.mpszName = std::make_unique<std::string>(szName);
}

void RowIDs::RemoveSubstringFromNames(const std::string& strSubstring)
{
    if (strSubstring.empty())
        return;
    // The pattern is tried first, and if it contains the substring the name is left alone:
    // removing " (mean)" from "%1% (mean)" leaves "%1%". Otherwise the name under alias 1 is
    // tried, but SetName keeps the result only for String rows.
    for (int k = 1; k <= Size(); ++k) {
        std::string format = GetFormatString(k);
        if (DvStdString::Replace(format, strSubstring.c_str(), "") > 0) {
            SetFormatString(k, format.c_str());
            continue;
        }
        std::string name = GetName(k, 1);
        if (DvStdString::Replace(name, strSubstring.c_str(), "") > 0)
            SetName(k, name.c_str());
    }
}

void RowIDs::Append(const RowIDs& other)
{
    // Observation rows and variable or term rows are not joined as they are. The rows of other are
    // first turned into literal names under alias 1, which drops their link to the project and
    // their decoding.
    const bool bToNames = (meType == ObsDS && (other.meType == VarDS || other.meType == Term)) ||
                          (other.meType == ObsDS && (meType == VarDS || meType == Term));
    if (bToNames) {
        NCStringVector names(other.Size());
        for (int k = 1; k <= other.Size(); ++k)
            names(k, other.GetName(k, 1));
        // Recurses only once, since a String table does not meet the condition above. The table
        // keeps its own type and aliases.
        Append(RowIDs(names, *mpProject, nullptr, nullptr, nullptr));
        return;
    }
    // Taken before any member changes, as the old row count is the offset for the appended flags
    // and setting names.
    const int iOldRows = Size();
    const int iNewRows = iOldRows + other.Size();
    // New list, flags and setting names first: other tables keep theirs.
    auto pIDs = std::make_shared<std::vector<std::shared_ptr<IDUnion>>>();
    pIDs->reserve(static_cast<size_t>(iNewRows));
    pIDs->insert(pIDs->end(), mpIDs->begin(), mpIDs->end());
    // Copies pointers, not entries, so a later SetName or SetFormatString on such a row shows in
    // both tables.
    pIDs->insert(pIDs->end(), other.mpIDs->begin(), other.mpIDs->end());

    std::shared_ptr<QualNames> pNames = mpQualNames ? std::make_shared<QualNames>(*mpQualNames) : nullptr;
    if (other.mpQualNames) {
        if (!pNames)
            pNames = std::make_shared<QualNames>();
        // Row keys move by the old row count: with 5 rows here, row 2 of other becomes row 7.
        for (const auto& [row, names] : *other.mpQualNames)
            (*pNames)[row + iOldRows] = names;
    }

    std::shared_ptr<BoolVector> pFlags;
    // If only one side has flags, the rows of the other side stay false. The std::min bounds keep
    // the copy inside both the flag vector and the row count.
    if (mpQualitative || other.mpQualitative) {
        pFlags = std::make_shared<BoolVector>(iNewRows, false);
        if (mpQualitative)
            for (int k = 1; k <= std::min(mpQualitative->Size(), iOldRows); ++k)
                (*pFlags)(k) = (*mpQualitative)[k];
        if (other.mpQualitative)
            for (int k = 1; k <= std::min(other.mpQualitative->Size(), other.Size()); ++k)
                (*pFlags)(iOldRows + k) = (*other.mpQualitative)[k];
    }

    // std::set_union needs both lists in ascending order; {0, 2} and {0, 3} give {0, 2, 3}, with
    // the shared alias once.
    std::vector<int> aliases;
    std::set_union(mUsedAliases.begin(), mUsedAliases.end(), other.mUsedAliases.begin(), other.mUsedAliases.end(),
                   std::back_inserter(aliases));

    // The members change only after all new containers are built, so an allocation failure above
    // leaves the table as it was. It also lets a table be appended to itself.
    mpIDs = pIDs;
    mpQualNames = pNames;
    mpQualitative = pFlags;
    mUsedAliases.swap(aliases);
    // Appended variable or term rows set the table type, which SizeAliases and GetIDName use.
    // Appending other types leaves it, and the entries keep their own types either way.
    if (other.meType == VarDS || other.meType == Term || other.meType == TermStr)
        meType = other.meType;
}

void RowIDs::Reserve(int n)
{
    // Cast to size_t, a negative count would turn into a huge one, so it is rejected first with
    // the exception type that std::vector uses for excessive sizes.
    if (n < 0)
        throw std::length_error("vector::reserve");
    // Changes capacity only; no rows or flags are added.
    mpIDs->reserve(static_cast<size_t>(n));
    if (mpQualitative)
        mpQualitative->reserve(n);
}
