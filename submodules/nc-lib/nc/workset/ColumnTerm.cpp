/*
 * Describes a model column as a product of mother variables, with optional qualitative settings
 * and lags, and keeps lists of such columns. A term reduces all-zero lags and settings to none
 * when it is constructed, and its order compares mothers, then settings, then lags. A list owns
 * its terms in list order and has an index from term to 1-based position, which the lookups and
 * the walks over lagged versions use. Lists can share one data block, so the methods that add,
 * remove or reorder terms call Unlink first and then keep terms and index in step. Terms and lists
 * are stored as numbered stream entries, and lags also as configuration text.
 */
#include "nc/workset/ColumnTerm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/util/NCError.h"
#include "utl/ConfigurationSection.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(ColumnTerm, 2, 3, "CT");
DV_USTREAMABLE_DEFINE_DATA(ColumnTerms, 2, "ColumnTerms");

// ---- lag records ---------------------------------------------------------------------------

bool IsValidStoredLag(double dLag)
{
    // Refuses NaN and the infinities. A NaN compares false both ways, so operator< would take it
    // as equal to any other value and the order of terms would break down.
    return std::isfinite(dLag);
}

// Gives the whole steps of a lag that hangs on no variable. Adding 0.1 before the floor absorbs
// small errors below a whole number: 2.95 gives floor(3.05) = 3, 2.8 gives 2 and -1 gives
// floor(-0.9) = -1.
int TermLagInfo::GetSteps() const
{
    DV_PRECONDITION_MSG(!IsDynamic(), "muiTimeDistanceVariable == UNIQUEID_UNKNOWN && muiSpeedVariable == "
                                      "UNIQUEID_UNKNOWN");
    const double d = std::floor(mdLag + 0.1);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // Casting a double outside the range of int would be undefined.
    if (!(d >= static_cast<double>(std::numeric_limits<int>::min()) &&
          d <= static_cast<double>(std::numeric_limits<int>::max())))
        throw NCError(ExceptionMessage("The lag {1} is not a valid number of steps.") % FormatDoubleG(mdLag));
    return static_cast<int>(d);
}

// Zero lags go first, then the time distance variable, the speed variable and the lag value
// decide. The normal increment is not compared here, which is why ColumnTerms::SetNormalIncrement
// can change it without touching the index.
bool TermLagInfo::operator<(const TermLagInfo& o) const
{
    const bool bZero = IsZero();
    if (bZero != o.IsZero())
        return bZero;
    // Three-way comparison of identifiers that puts UNIQUEID_UNKNOWN first, whatever its numeric
    // value.
    auto idLess = [](unsigned int a, unsigned int b) -> int {
        if (a == b)
            return 0;
        if (a == UNIQUEID_UNKNOWN)
            return -1;
        if (b == UNIQUEID_UNKNOWN)
            return 1;
        return a < b ? -1 : 1;
    };
    if (const int c = idLess(muiTimeDistanceVariable, o.muiTimeDistanceVariable))
        return c < 0;
    if (const int c = idLess(muiSpeedVariable, o.muiSpeedVariable))
        return c < 0;
    return mdLag < o.mdLag;
}

// The entry numbers 0 to 3 are the stored format and must match those in ReLoad.
bool TermLagInfo::UnLoad(std::ostream& os) const
{
    OutputStreamDirectory dir(os, 4);
    WriteToStreamDir(muiTimeDistanceVariable, dir, 0);
    WriteToStreamDir(mdLag, dir, 1);
    WriteToStreamDir(mdNormalIncrement, dir, 2);
    WriteToStreamDir(muiSpeedVariable, dir, 3);
    dir.Close();
    return os.good();
}

// Reads into a local record and assigns the members only at the end, so a failed read leaves this
// record as it was. An entry that is absent keeps its default, while one that is present but
// unreadable fails the read.
bool TermLagInfo::ReLoad(std::istream& is)
{
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    if (!dir.IsOpen())
        return false;
    TermLagInfo r;
    auto readOptional = [&dir](auto& value, std::uint16_t id) {
        return !dir.GetInput(id) || ReadFromStreamDir(value, dir, id, false);
    };
    if (!readOptional(r.muiTimeDistanceVariable, 0) || !readOptional(r.mdLag, 1) ||
        !readOptional(r.mdNormalIncrement, 2) || !readOptional(r.muiSpeedVariable, 3))
        return false;
    if (!IsValidStoredLag(r.mdLag))
        throw NCError(ExceptionMessage("A stored lag ({1}) is not a finite lag.") % FormatDoubleG(r.mdLag));
    // Closed here so that the stream state returned is the one after closing. The guard above
    // serves the early returns and calls Close once more on this path.
    dir.Close();
    muiTimeDistanceVariable = r.muiTimeDistanceVariable;
    muiSpeedVariable = r.muiSpeedVariable;
    mdLag = r.mdLag;
    mdNormalIncrement = r.mdNormalIncrement;
    return is.good();
}

// Turns integer lags into lag records. A null, empty or all-zero vector gives no records, which is
// how an unlagged term is held; {0, 2} gives two records, the zero included, since records are
// matched to mothers by position.
TermLagInfoVector ConvertLagVector(const NCIntVector* pLags)
{
    TermLagInfoVector out;
    if (!pLags || pLags->Size() == 0)
        return out;
    if (std::all_of(pLags->begin(), pLags->end(), [](int v) { return v == 0; }))
        return out;
    out.reserve(static_cast<size_t>(pLags->Size()));
    for (const int v : *pLags)
        out.emplace_back(static_cast<double>(v));
    return out;
}

std::string FormatDoubleG(double d)
{
    char buf[64];
    // printf's %g with 6 significant digits; the library never changes the
    // C locale, so the decimal separator is '.'.
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

// Writes three fields per record: time distance variable, speed variable and lag, so variables 12
// and 7 with lag 1.5 give 12;7;1.5. The normal increment is not written, and the lag keeps six
// significant digits: 1.2345678 becomes 1.23457.
std::string FormatLagVector(const TermLagInfoVector& lags)
{
    std::string s;
    for (const TermLagInfo& r : lags) {
        if (!s.empty())
            s += ';';
        s += std::to_string(r.muiTimeDistanceVariable);
        s += ';';
        s += std::to_string(r.muiSpeedVariable);
        s += ';';
        s += FormatDoubleG(r.mdLag);
    }
    return s;
}

namespace
{
// Reads digits at p and moves p behind them. On failure, including a number too large for unsigned
// int, p stays where it was.
bool ParseUnsigned(const char*& p, const char* e, unsigned int& v)
{
    if (p == e || *p < '0' || *p > '9')
        return false;
    const auto r = std::from_chars(p, e, v);
    if (r.ec != std::errc())
        return false;
    p = r.ptr;
    return true;
}

bool ParseDouble(const char*& p, const char* e, double& v)
{
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (p != e && *p == '+')
        ++p;
    const auto r = std::from_chars(p, e, v);
    if (r.ec != std::errc())
        return false;
    p = r.ptr;
    return true;
}
} // namespace

// Reads the text of FormatLagVector back. Empty text is valid and gives no lags. On false, rLags
// still holds the records read before the fault, so callers must look at the result first.
bool ParseLagVector(const std::string& strText, TermLagInfoVector& rLags)
{
    rLags.clear();
    const char* p = strText.data();
    const char* e = p + strText.size();
    while (p != e) {
        TermLagInfo r;
        // Reaching the end here is a failure, because a speed variable and a lag must still
        // follow.
        if (!ParseUnsigned(p, e, r.muiTimeDistanceVariable) || p == e)
            return false;
        ++p; // any one separator
        if (!ParseUnsigned(p, e, r.muiSpeedVariable) || p == e)
            return false;
        ++p;
        // from_chars also reads inf and nan, hence the extra test for a finite lag.
        if (!ParseDouble(p, e, r.mdLag) || !IsValidStoredLag(r.mdLag))
            return false;
        rLags.push_back(r);
        if (p == e)
            break;
        // Inside a record any one character separates the fields, but between records it must be a
        // semicolon.
        if (*p != ';')
            return false;
        ++p; // a separator at the very end closes the text
    }
    return true;
}

// An unlagged term is stored as the absence of the key. Deleting it also removes lags written
// earlier, and ReadLagVector takes the missing key as no lags.
void WriteLagVector(const char* szKey, const TermLagInfoVector& lags, ConfigurationSection* pSection)
{
    DV_PRECONDITION(pSection);
    if (lags.empty()) {
        pSection->DeleteKey(szKey);
        return;
    }
    pSection->WriteKey(szKey, FormatLagVector(lags).c_str());
}

// A missing key or an empty value counts as success with no lags; false means text that could not
// be parsed.
bool ReadLagVector(const char* szKey, TermLagInfoVector& rLags, const ConfigurationSection* pSection)
{
    DV_PRECONDITION(pSection);
    rLags.clear();
    std::string text;
    if (!pSection->ReadKey(szKey, text) || text.empty())
        return true;
    return ParseLagVector(text, rLags);
}

// ---- column terms: construction ------------------------------------------------------

ColumnTerm::ColumnTerm() = default;
ColumnTerm::~ColumnTerm() = default;

// Makes a term of the given order with mothers 0 and settings 1 as placeholders and no lags.
// GetSubTerm and GetInteractionSubTerm build on it and write the mothers in afterwards.
ColumnTerm::ColumnTerm(int iTermOrder)
{
    DV_PRECONDITION(iTermOrder > 0);
    mpMotherVariables = std::make_unique<NCUIntVector>(iTermOrder, 0u);
    mpQualSettings = std::make_unique<NCUIntVector>(iTermOrder, 1u);
    mbHasMothers = true;
}

// Copies the mothers. The lags must hold one record per mother in the same order, or be empty,
// because GetLag(i) takes the record by the mother's position.
ColumnTerm::ColumnTerm(const NCUIntVector& mothers, const TermLagInfoVector& lags, const NCUIntVector* pSettings)
    : mpMotherVariables(std::make_unique<NCUIntVector>(mothers)), mbHasMothers(true)
{
    TakeLags(lags);
    TakeSettings(pSettings);
}

ColumnTerm::ColumnTerm(const NCUIntVector& mothers, const NCIntVector* pLags, const NCUIntVector* pSettings)
    : ColumnTerm(mothers, ConvertLagVector(pLags), pSettings)
{}

// Copies the vectors themselves, so the two terms share nothing. A flag is taken over only if the
// vector it speaks of exists.
ColumnTerm::ColumnTerm(const ColumnTerm& other)
    : UStreamBase(other),
      mbHasMothers(other.mpMotherVariables && other.mbHasMothers),
      mbQualitative(other.mpQualSettings && other.mbQualitative),
      mLags(other.mLags)
{
    if (other.mpMotherVariables)
        mpMotherVariables = std::make_unique<NCUIntVector>(*other.mpMotherVariables);
    if (other.mpQualSettings)
        mpQualSettings = std::make_unique<NCUIntVector>(*other.mpQualSettings);
}

// Keeps mothers and settings and drops the lags. An empty lag list sorts before any other, so such
// a copy is the lowest key among the lagged versions of a term, as WalkVersions needs.
ColumnTerm::ColumnTerm(const ColumnTerm& other, UnlaggedCopyTag) : ColumnTerm(other)
{
    mLags.clear();
}

ColumnTerm& ColumnTerm::operator=(const ColumnTerm& other)
{
    if (this != &other) {
        // The copy is made before anything changes here, so if an allocation throws, this term
        // stays as it was.
        ColumnTerm tmp(other);
        swap(tmp);
    }
    return *this;
}

void ColumnTerm::swap(ColumnTerm& other) noexcept
{
    mpMotherVariables.swap(other.mpMotherVariables);
    mpQualSettings.swap(other.mpQualSettings);
    std::swap(mbHasMothers, other.mbHasMothers);
    std::swap(mbQualitative, other.mbQualitative);
    mLags.swap(other.mLags);
}

void ColumnTerm::Clear()
{
    mpMotherVariables.reset();
    mpQualSettings.reset();
    mbHasMothers = false;
    mbQualitative = false;
    mLags.clear();
}

// Stores the lags only if at least one is not zero, so that {0, 0} and no lags at all give equal
// terms. With {0, 2} the whole vector is kept, to stay aligned with the mothers.
void ColumnTerm::TakeLags(const TermLagInfoVector& lags)
{
    if (std::any_of(lags.begin(), lags.end(), [](const TermLagInfo& r) { return !r.IsZero(); }))
        mLags = lags;
    else
        mLags.clear();
}

// Settings that are null, empty or all zero are held as no settings, and the term is then not
// qualitative. In a mixed vector such as {0, 2} the zero marks a mother without a setting.
void ColumnTerm::TakeSettings(const NCUIntVector* pSettings)
{
    mpQualSettings.reset();
    mbQualitative = false;
    if (!pSettings || pSettings->Size() == 0)
        return;
    if (std::none_of(pSettings->begin(), pSettings->end(), [](unsigned int v) { return v != 0; }))
        return;
    mpQualSettings = std::make_unique<NCUIntVector>(*pSettings);
    mbQualitative = true;
}

unsigned int ColumnTerm::GetMother(int i) const
{
    DV_PRECONDITION(mpMotherVariables && i >= 1 && i <= mpMotherVariables->Size());
    return (*mpMotherVariables)[i];
}

const TermLagInfo& ColumnTerm::DefaultLag()
{
    // Never destroyed: calls made while the process exits use it.
    static const TermLagInfo& sTermLagInfo = *new TermLagInfo();
    return sTermLagInfo;
}

// An unlagged term answers with the default record for any i, without a range check, so callers
// need not ask HasLags first. Otherwise i is 1-based like the mothers, while mLags counts from 0.
const TermLagInfo& ColumnTerm::GetLag(int i) const
{
    if (mLags.empty())
        return DefaultLag();
    DV_PRECONDITION(i >= 1 && i <= static_cast<int>(mLags.size()));
    return mLags[static_cast<size_t>(i - 1)];
}

// ---- comparisons ---------------------------------------------------------------------

bool ColumnTerm::HasSameMothers(const ColumnTerm& o) const
{
    return CompPointers(mpMotherVariables.get(), o.mpMotherVariables.get()) == Relation::Equal;
}

// Two terms without settings agree; one with and one without differ. The vectors are compared only
// when both terms have them.
bool ColumnTerm::HasSameQualSettings(const ColumnTerm& o) const
{
    const bool a = HasPresentSettings();
    const bool b = o.HasPresentSettings();
    if (!a && !b)
        return true;
    if (a != b)
        return false;
    return CompPointers(mpQualSettings.get(), o.mpQualSettings.get()) == Relation::Equal;
}

bool ColumnTerm::HasSameLags(const ColumnTerm& o) const
{
    return mLags == o.mLags;
}

namespace
{
// Null and empty mother vectors both mean "no mothers" in the term order.
Relation CompareMothers(const NCUIntVector* a, const NCUIntVector* b)
{
    const bool bA = a && a->Size() > 0;
    const bool bB = b && b->Size() > 0;
    // A term without mothers goes before one that has some, and two without are equal.
    if (!bA || !bB)
        return bA == bB ? Relation::Equal : (bA ? Relation::Greater : Relation::Less);
    return CompPointers(a, b);
}

// Puts a term without settings before one with settings on the same mothers.
Relation CompareSettings(const ColumnTerm& x, const ColumnTerm& y)
{
    const bool a = x.HasPresentSettings();
    const bool b = y.HasPresentSettings();
    if (!a || !b)
        return a == b ? Relation::Equal : (a ? Relation::Greater : Relation::Less);
    return CompPointers(x.GetQualSettings(), y.GetQualSettings());
}
} // namespace

// Lags are compared last, so in a sorted sequence the versions of a term that differ only in lags
// lie side by side, the unlagged one first. WalkVersions relies on this; a different sequence of
// comparisons would break it.
bool ColumnTerm::operator<(const ColumnTerm& o) const
{
    if (const Relation r = CompareMothers(mpMotherVariables.get(), o.mpMotherVariables.get()); r != Relation::Equal)
        return r == Relation::Less;
    if (const Relation r = CompareSettings(*this, o); r != Relation::Equal)
        return r == Relation::Less;
    return std::lexicographical_compare(mLags.begin(), mLags.end(), o.mLags.begin(), o.mLags.end());
}

bool ColumnTerm::operator==(const ColumnTerm& o) const
{
    return CompareMothers(mpMotherVariables.get(), o.mpMotherVariables.get()) == Relation::Equal && HasSameLags(o) &&
           CompareSettings(*this, o) == Relation::Equal;
}

// ---- lookups -------------------------------------------------------------------------

const VariableInfo* ColumnTerm::GetVariableFromObsLevelInBatchLevel(const NCVariables* pVariables) const
{
    // Only a term with a single mother can stand for one variable, and the test also comes before
    // the mothers are read below.
    if (!pVariables || GetTermOrder() != 1)
        return nullptr;
    const VariableInfo* p = pVariables->GetVariableInfo((*mpMotherVariables)[1]);
    if (!p)
        return nullptr;
    switch (p->GetVariableType()) {
    case VariableInfo::OBSERVATION_LEVEL_SCORES:
    case VariableInfo::OBSERVATION_LEVEL_RAWDATA:
    case VariableInfo::PHASE_ITERATION_VARIABLE:
        return p;
    default:
        return nullptr;
    }
}

// Replaces the mothers in place. If one is not in the map the result is false, with those before
// it already replaced: mothers 5 and 6 with a map of 5 to 8 are left as 8 and 6. New mothers
// change the term's place in the order, so a list holding the term would need its index rebuilt.
bool ColumnTerm::UpdateIDs(const std::map<unsigned int, unsigned int>& idMap)
{
    if (!mpMotherVariables)
        return true;
    for (int k = 1; k <= mpMotherVariables->Size(); ++k) {
        const auto it = idMap.find((*mpMotherVariables)[k]);
        if (it == idMap.end())
            return false;
        (*mpMotherVariables)(k) = it->second;
    }
    return true;
}

namespace
{
[[noreturn]] void ThrowTermText(const char* szText)
{
    // The text is passed as an argument, not as the message pattern, so braces in it have no
    // effect.
    throw Exception(ExceptionMessage("{1}") % szText);
}
} // namespace

// Gives mother i as a term of its own, with its own lag and setting: from A*B.L2, sub term 2 is
// B.L2 and sub term 1 is plain A. A term with one mother returns a copy of itself, lag included.
ColumnTerm ColumnTerm::GetSubTerm(int i) const
{
    if (!mpMotherVariables)
        ThrowTermText("ColumnTerm has no mother variables.");
    const int n = GetTermOrder();
    if (n == 1) {
        if (i != 1)
            ThrowTermText("Invalid sub term.");
        return *this;
    }
    DV_PRECONDITION(i >= 1 && i <= n);
    ColumnTerm sub(1);
    (*sub.mpMotherVariables)(1) = (*mpMotherVariables)[i];
    // A zero lag is left out, so the sub term equals an unlagged term made in the usual way and
    // can be found in a list.
    if (HasLags() && !GetLag(i).IsZero())
        sub.mLags.push_back(GetLag(i));
    const unsigned int s = mpQualSettings ? (*mpQualSettings)[i] : 0u;
    if (mbQualitative && mpQualSettings && s != 0) {
        (*sub.mpQualSettings)(1) = s;
        sub.mbQualitative = true;
    }
    return sub;
}

// Gives the product of mothers i and j as a term. The two are put in ascending order, so (3, 1)
// and (1, 3) give the same result; a term of two mothers returns a copy of itself.
ColumnTerm ColumnTerm::GetInteractionSubTerm(int i, int j) const
{
    const int lo = std::min(i, j);
    const int hi = std::max(i, j);
    if (!mpMotherVariables)
        ThrowTermText("ColumnTerm has no mother variables.");
    const int n = GetTermOrder();
    if (n == 1)
        ThrowTermText("Invalid number of mother variables.");
    if (n == 2) {
        if (lo != 1 || hi != 2)
            ThrowTermText("Invalid interaction sub term.");
        return *this;
    }
    DV_PRECONDITION(lo >= 1 && hi <= n);
    ColumnTerm sub(2);
    (*sub.mpMotherVariables)(1) = (*mpMotherVariables)[lo];
    (*sub.mpMotherVariables)(2) = (*mpMotherVariables)[hi];
    // If either mother is lagged, both records go in, the zero one too, since a term holds one
    // record per mother or none.
    if (HasLags() && (!GetLag(lo).IsZero() || !GetLag(hi).IsZero())) {
        sub.mLags.push_back(GetLag(lo));
        sub.mLags.push_back(GetLag(hi));
    }
    // The settings follow the same rule: both are copied when either is nonzero.
    if (mbQualitative && mpQualSettings && ((*mpQualSettings)[lo] != 0 || (*mpQualSettings)[hi] != 0)) {
        (*sub.mpQualSettings)(1) = (*mpQualSettings)[lo];
        (*sub.mpQualSettings)(2) = (*mpQualSettings)[hi];
        sub.mbQualitative = true;
    }
    return sub;
}

// ---- names ---------------------------------------------------------------------------

std::string LagSuffix(const TermLagInfo& lag, const NCVariables& variables)
{
    // A lag that hangs on no variable is named by its whole steps, as in .L2. One that does shows
    // the variables in brackets and the value behind, as in .L[Time*Speed]1.5; an unknown variable
    // contributes an empty name.
    if (!lag.IsDynamic())
        return ".L" + std::to_string(lag.GetSteps());
    auto primary = [&variables](unsigned int uID) -> std::string {
        const VariableInfo* p = variables.GetVariableInfo(uID);
        return p ? p->GetUserID(1) : std::string();
    };
    std::string d;
    if (lag.muiTimeDistanceVariable != UNIQUEID_UNKNOWN)
        d = primary(lag.muiTimeDistanceVariable);
    if (lag.muiSpeedVariable != UNIQUEID_UNKNOWN) {
        if (!d.empty())
            d += '*';
        d += primary(lag.muiSpeedVariable);
    }
    return ".L[" + d + "]" + FormatDoubleG(lag.mdLag);
}

// Joins the names of the mothers with an asterisk, each followed by its setting in parentheses and
// then its lag, as in Temp.L2*Mat(Steel). iSeries selects which of a variable's names is used. A
// term without mothers gives an empty name, and only then may pVariables be null.
std::string ColumnTerm::GetAliasName(const NCVariables* pVariables, int iSeries) const
{
    std::string name;
    const int n = GetTermOrder();
    if (n == 0)
        return name;
    DV_PRECONDITION(pVariables);
    for (int k = 1; k <= n; ++k) {
        if (k > 1)
            name += '*';
        const VariableInfo* pVariableInfo = pVariables->GetVariableInfo((*mpMotherVariables)[k]);
        DV_PRECONDITION(pVariableInfo);
        name += pVariableInfo->GetUserID(iSeries);
        if (mpQualSettings && (*mpQualSettings)[k] != 0) {
            const QualitativeVariableInfo* pQualitativeVariableInfo = pVariableInfo->AsQualitativeVariableInfo();
            DV_PRECONDITION(pQualitativeVariableInfo);
            name += '(';
            name += pQualitativeVariableInfo->GetSettingName(static_cast<int>((*mpQualSettings)[k]));
            name += ')';
        }
        if (HasLags() && !GetLag(k).IsZero())
            name += LagSuffix(GetLag(k), *pVariables);
    }
    return name;
}

std::string ColumnTerm::GetPhaseName(const NCVariables* pVariables) const
{
    DV_PRECONDITION(pVariables);
    return GetAliasName(pVariables, pVariables->GetRawPhaseID());
}

// iAlias is a 1-based place in rUsedAliases, and the entry there is the name series: with {3, 1},
// alias 2 uses series 1.
std::string ColumnTerm::GetName(const NCVariables* pVariables, int iAlias, const std::vector<int>& rUsedAliases) const
{
    DV_PRECONDITION_MSG(iAlias >= 1 && iAlias <= static_cast<int>(rUsedAliases.size()),
                        "iAlias >= 1 && iAlias <= static_cast<int>(rUsedAliases.size())");
    return GetAliasName(pVariables, rUsedAliases[static_cast<size_t>(iAlias - 1)]);
}

// ---- stream --------------------------------------------------------------------------

bool ColumnTerm::UStreamableWrite(std::ostream& os)
{
    // Entry 1 is not written: it is the place of integer lags, which UStreamableRead still
    // accepts.
    OutputStreamDirectory dir(os, 3);
    if (mpMotherVariables)
        WriteToStreamDir(*mpMotherVariables, dir, 0);
    if (mpQualSettings)
        WriteToStreamDir(*mpQualSettings, dir, 2);
    WriteToStreamDir(mLags, dir, 3);
    dir.Close();
    return os.good();
}

// Clears the term before reading, so a failed read can leave it empty or partly filled, and the
// result must be checked.
bool ColumnTerm::UStreamableRead(std::istream& is, unsigned short)
{
    Clear();
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    if (!dir.IsOpen())
        return false;
    if (dir.GetInput(0)) {
        auto p = std::make_unique<NCUIntVector>();
        if (!ReadFromStreamDir(*p, dir, 0, false))
            return false;
        mpMotherVariables = std::move(p);
        mbHasMothers = true;
    }
    if (dir.GetInput(2)) {
        NCUIntVector settings;
        if (!ReadFromStreamDir(settings, dir, 2, false))
            return false;
        // TakeSettings reduces stored all-zero settings to none, as the constructors do.
        TakeSettings(&settings);
    }
    bool bHaveLags = false;
    const bool bLagEntry = dir.GetInput(3) != nullptr;
    if (bLagEntry) {
        TermLagInfoVector lags;
        bHaveLags = ReadFromStreamDir(lags, dir, 3, false);
        if (bHaveLags)
            mLags = std::move(lags);
        else
            is.clear(); // an unreadable entry 3 falls back to the integer lags
    }
    // Integer lags are used when entry 3 is absent or unreadable. With neither entry present the
    // term is unlagged.
    if (!bHaveLags) {
        if (dir.GetInput(1)) {
            NCIntVector lags;
            if (!ReadFromStreamDir(lags, dir, 1, false))
                return false;
            mLags = ConvertLagVector(&lags);
        } else if (bLagEntry) {
            return false; // lag records present but unreadable, and nothing to fall back on
        }
    }
    // GetLag indexes the records by mother, so a differing count would pair lags with the wrong
    // mothers or run past the end. No lags at all is a valid state.
    if (mpMotherVariables && !mLags.empty() && static_cast<int>(mLags.size()) != mpMotherVariables->Size())
        throw NCError(ExceptionMessage("A stored column term has {1} lags for {2} mother variables.") %
                      static_cast<int>(mLags.size()) % mpMotherVariables->Size());
    dir.Close();
    return is.good();
}

// ---- term lists ----------------------------------------------------------------------

void ColumnTerms::SharedData::RebuildIndex()
{
    // The keys are pointers to the terms owned by mTerms and are compared by the terms' contents.
    // The index must therefore be renewed or adjusted whenever a position changes, and no key may
    // outlive its term.
    mTermIndex.clear();
    for (size_t k = 0; k < mTerms.size(); ++k)
        mTermIndex.emplace(mTerms[k].get(), static_cast<int>(k + 1)); // the first of equal terms wins
}

ColumnTerms::ColumnTerms() : mpSharedData(std::make_shared<SharedData>()) {}
ColumnTerms::~ColumnTerms() = default;

const ColumnTerm& ColumnTerms::operator[](int ix) const
{
    // The cast turns ix = 0 into a huge number, so one comparison refuses both ends of the range.
    DV_PRECONDITION_MSG((size_t)(ix - 1) < mpSharedData->mTerms.size(),
                        "(size_t)(ix - 1) < mpSharedData->mTerms.size()");
    return *mpSharedData->mTerms[static_cast<size_t>(ix - 1)];
}

// Searches by content, not by address. The position is 1-based, and -1 means no equal term.
int ColumnTerms::Find(const ColumnTerm& term) const
{
    const auto it = mpSharedData->mTermIndex.find(&term);
    return it == mpSharedData->mTermIndex.end() ? -1 : it->second;
}

// Gives this list its own deep copy if the data is shared, so that a change does not show in other
// lists. It replaces mpSharedData, so references to the data must be taken after the call.
void ColumnTerms::Unlink()
{
    if (mpSharedData.use_count() == 1)
        return;
    auto p = std::make_shared<SharedData>();
    p->mTerms.reserve(mpSharedData->mTerms.size());
    for (const auto& t : mpSharedData->mTerms)
        p->mTerms.push_back(std::make_unique<ColumnTerm>(*t));
    p->RebuildIndex();
    mpSharedData = std::move(p);
}

// Expects Unlink to have been called. The index stores the term's address, which stays valid when
// the vector grows, because only the owning pointers move.
void ColumnTerms::Push(std::unique_ptr<ColumnTerm> pTerm)
{
    SharedData& d = *mpSharedData;
    d.mTerms.push_back(std::move(pTerm));
    d.mTermIndex.emplace(d.mTerms.back().get(), static_cast<int>(d.mTerms.size())); // the first of equal terms wins
}

// Refuses a term equal to one in the list. In that case rpTerm keeps its object; it is emptied
// only when the term is taken.
bool ColumnTerms::AppendTerm(std::unique_ptr<ColumnTerm>& rpTerm)
{
    DV_PRECONDITION(rpTerm);
    Unlink();
    if (mpSharedData->mTermIndex.count(rpTerm.get()))
        return false;
    Push(std::move(rpTerm));
    return true;
}

bool ColumnTerms::AppendTerm(const ColumnTerm& term)
{
    auto p = std::make_unique<ColumnTerm>(term);
    return AppendTerm(p);
}

// Appends even if an equal term is present. Find goes on returning the position of the earlier
// one.
void ColumnTerms::AppendRepeatedTerm(const ColumnTerm& term)
{
    auto p = std::make_unique<ColumnTerm>(term);
    Unlink();
    Push(std::move(p));
}

// The list must already be in term order, since the place is found by binary search. Inserting B
// into A, C gives position 2 and moves C from 2 to 3 in the index. The result tells whether the
// index had no equal term.
bool ColumnTerms::SortedInsert(std::unique_ptr<ColumnTerm>& rpTerm)
{
    DV_PRECONDITION(rpTerm);
    Unlink();
    SharedData& d = *mpSharedData;
    const auto at = std::lower_bound(d.mTerms.begin(), d.mTerms.end(), rpTerm, ColumnTermLess());
    const int p = static_cast<int>(at - d.mTerms.begin()) + 1;
    for (auto& e : d.mTermIndex)
        if (e.second >= p)
            ++e.second;
    // The address is noted first, because rpTerm is null after the move.
    const ColumnTerm* pTerm = rpTerm.get();
    d.mTerms.insert(at, std::move(rpTerm));
    return d.mTermIndex.emplace(pTerm, p).second;
}

void ColumnTerms::RemoveTerm(int ix)
{
    Unlink();
    SharedData& d = *mpSharedData;
    DV_PRECONDITION(ix >= 1 && ix <= static_cast<int>(d.mTerms.size()));
    const ColumnTerm* pTerm = d.mTerms[static_cast<size_t>(ix - 1)].get();
    // The index entry must go before the term is destroyed, as its key points to the term. The
    // address test leaves the entry alone if it belongs to an equal term elsewhere in the list.
    const auto it = d.mTermIndex.find(pTerm);
    if (it != d.mTermIndex.end() && it->first == pTerm)
        d.mTermIndex.erase(it);
    // Later terms move up by one: after removing position 2 of 4, the indexed positions 3 and 4
    // become 2 and 3.
    for (auto& e : d.mTermIndex)
        if (e.second > ix)
            --e.second;
    d.mTerms.erase(d.mTerms.begin() + (ix - 1));
}

// Looks each term up afresh, because a removal shifts the positions behind it. Null pointers and
// terms that are not in the list are skipped.
void ColumnTerms::RemoveColumnTerms(const std::vector<std::shared_ptr<const ColumnTerm>>& terms)
{
    Unlink();
    for (const auto& t : terms) {
        if (!t)
            continue;
        const int ix = Find(*t);
        if (ix > 0)
            RemoveTerm(ix);
    }
}

// Appends the terms of the other list that have no equal here, and returns false if any was left
// out: A, B with B, C becomes A, B, C and gives false.
bool ColumnTerms::Concat(const ColumnTerms& other)
{
    const ColumnTerms keep(other); // the other list may be this one
    Unlink();
    SharedData& d = *mpSharedData;
    d.mTerms.reserve(d.mTerms.size() + keep.mpSharedData->mTerms.size());
    bool bAll = true;
    // One search of the index per term: where an equal term sits, or where
    // the new one goes; a term is copied only when it is taken.
    for (const auto& pTerm : keep.mpSharedData->mTerms) {
        const auto at = d.mTermIndex.lower_bound(pTerm.get());
        // lower_bound returns the first key not less than the term, so the term is a duplicate
        // exactly when it is not less than that key either.
        if (at != d.mTermIndex.end() && !(*pTerm < *at->first)) {
            bAll = false;
            continue;
        }
        d.mTerms.push_back(std::make_unique<ColumnTerm>(*pTerm));
        d.mTermIndex.emplace_hint(at, d.mTerms.back().get(), static_cast<int>(d.mTerms.size()));
    }
    return bAll;
}

void ColumnTerms::Sort()
{
    std::vector<int> ignored;
    SortWithOriginalIndex(ignored);
}

// Sorts and appends to rOriginal, without clearing it, the former position of each term in the new
// order: C, A, B becomes A, B, C and adds 2, 3, 1.
void ColumnTerms::SortWithOriginalIndex(std::vector<int>& rOriginal)
{
    Unlink();
    SharedData& d = *mpSharedData;
    std::vector<std::pair<ColumnTerm*, int>> order;
    order.reserve(d.mTerms.size());
    for (size_t k = 0; k < d.mTerms.size(); ++k)
        order.emplace_back(d.mTerms[k].get(), static_cast<int>(k + 1));
    // Being stable, the sort leaves repeated equal terms in their former sequence.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    std::vector<std::unique_ptr<ColumnTerm>> sorted(d.mTerms.size());
    for (size_t k = 0; k < order.size(); ++k)
        sorted[k] = std::move(d.mTerms[static_cast<size_t>(order[k].second - 1)]);
    d.mTerms.swap(sorted);
    rOriginal.reserve(std::max(rOriginal.capacity(), d.mTerms.size()));
    for (const auto& o : order)
        rOriginal.push_back(o.second);
    // The terms have not moved in memory, but their positions have, so the index values must be
    // made anew.
    d.RebuildIndex();
}

// Takes a new data block instead of emptying the old one, so lists that share the old one keep
// their terms.
void ColumnTerms::Clear()
{
    mpSharedData = std::make_shared<SharedData>();
}

void ColumnTerms::swap(ColumnTerms& other) noexcept
{
    mpSharedData.swap(other.mpSharedData);
}

const ColumnTerms& ColumnTerms::GetEmptyTerms()
{
    // Never destroyed: calls made while the process exits use it.
    static const ColumnTerms& sEmptyTerms = *new ColumnTerms();
    return sEmptyTerms;
}

// Scans in list order for the first term with the variable among its mothers, lagged or not; -1 if
// there is none.
int ColumnTerms::FindFirst(unsigned int uID) const
{
    const auto& terms = mpSharedData->mTerms;
    for (size_t k = 0; k < terms.size(); ++k) {
        const NCUIntVector* m = terms[k]->GetMotherVariables();
        if (m && m->Find(uID) > 0)
            return static_cast<int>(k + 1);
    }
    return -1;
}

// Gives the ascending positions of terms that use the variable, apart from its simple unlagged
// term: for A, A.L1, A*B, B and variable A, the result is 2 and 3.
std::unique_ptr<std::vector<int>> ColumnTerms::GetLaggedExpandedTerms(unsigned int uID) const
{
    auto out = std::make_unique<std::vector<int>>();
    const auto& terms = mpSharedData->mTerms;
    for (size_t k = 0; k < terms.size(); ++k) {
        const ColumnTerm& t = *terms[k];
        const NCUIntVector* m = t.GetMotherVariables();
        if (m && m->Find(uID) > 0 && (t.GetTermOrder() > 1 || t.HasLags()))
            out->push_back(static_cast<int>(k + 1));
    }
    return out;
}

// Visits the indexed terms with the mothers and settings of term, whatever their lags. It starts
// at the unlagged key, or at the first lagged version if there is no unlagged one, and stops at
// the first term that differs. The visitor must not change the list, as that could invalidate the
// iterator.
template <class Visit>
void ColumnTerms::WalkVersions(const ColumnTerm& term, Visit visit) const
{
    const ColumnTerm unlagged(term, ColumnTerm::UnlaggedCopyTag{});
    const auto& index = mpSharedData->mTermIndex;
    for (auto it = index.lower_bound(&unlagged); it != index.end(); ++it) {
        const ColumnTerm& t = *it->first;
        if (!t.HasSameMothers(term) || !t.HasSameQualSettings(term))
            break;
        visit(t, it->second);
    }
}

// The unlagged version is included if present, and positions come in order of the lags, not
// ascending. For A, A.L1, A.L2 this gives three positions, where SizeLaggedTerms counts 2.
std::unique_ptr<std::vector<int>> ColumnTerms::GetLaggedTerms(const ColumnTerm& term) const
{
    auto out = std::make_unique<std::vector<int>>();
    WalkVersions(term, [&out](const ColumnTerm&, int ix) { out->push_back(ix); });
    return out;
}

int ColumnTerms::SizeLaggedTerms(const ColumnTerm& term) const
{
    int n = 0;
    WalkVersions(term, [&n](const ColumnTerm& t, int) { n += t.HasLags() ? 1 : 0; });
    return n;
}

// Collects the unlagged form of each simple lagged term. A.L1 and A.L2 yield a single A, because
// AppendTerm refuses the second.
std::unique_ptr<ColumnTerms> ColumnTerms::GetLaggedColumnTermMothers() const
{
    auto out = std::make_unique<ColumnTerms>();
    for (const auto& e : mpSharedData->mTermIndex) {
        const ColumnTerm& t = *e.first;
        if (t.GetTermOrder() == 1 && t.HasLags())
            out->AppendTerm(ColumnTerm(t, ColumnTerm::UnlaggedCopyTag{}));
    }
    return out;
}

namespace
{
bool IsSimpleUnlagged(const ColumnTerm& t, bool bSkipQualitative)
{
    return t.GetTermOrder() == 1 && !t.HasLags() && !(bSkipQualitative && t.IsQualitative());
}
} // namespace

// Keeps the sequence of the list, and AppendTerm drops repeated terms.
std::unique_ptr<ColumnTerms> ColumnTerms::GetSimpleNonLaggedTerms(bool bSkipQualitative) const
{
    auto out = std::make_unique<ColumnTerms>();
    for (const auto& t : mpSharedData->mTerms)
        if (IsSimpleUnlagged(*t, bSkipQualitative))
            out->AppendTerm(ColumnTerm(*t, ColumnTerm::UnlaggedCopyTag{}));
    return out;
}

// Picks the same terms as GetSimpleNonLaggedTerms but walks the index, so they come out in term
// order instead of list order.
std::unique_ptr<ColumnTerms> ColumnTerms::GetSimpleNonLaggedTerms_IncorerctlySorted(bool bSkipQualitative) const
{
    auto out = std::make_unique<ColumnTerms>();
    for (const auto& e : mpSharedData->mTermIndex)
        if (IsSimpleUnlagged(*e.first, bSkipQualitative))
            out->AppendTerm(ColumnTerm(*e.first, ColumnTerm::UnlaggedCopyTag{}));
    return out;
}

// Finds the list positions of the first three mothers and their pairs. A result is 0 if the list
// lacks the sub term or the term has too few mothers, and null pointers are skipped. With the list
// A, B, A*B and the term A*B, p1, p2 and p12 receive 1, 2 and 3, the others 0.
void ColumnTerms::GetSubTermIndexes(const ColumnTerm& term, int* p1, int* p2, int* p3, int* p12, int* p13,
                                    int* p23) const
{
    // A term without mothers counts as order 0, because GetSubTerm would throw for it.
    const int n = term.GetMotherVariables() ? term.GetTermOrder() : 0;
    auto pos = [this](const ColumnTerm& t) { return std::max(Find(t), 0); };
    if (p1)
        *p1 = n >= 1 ? pos(term.GetSubTerm(1)) : 0;
    if (p2)
        *p2 = n >= 2 ? pos(term.GetSubTerm(2)) : 0;
    if (p3)
        *p3 = n >= 3 ? pos(term.GetSubTerm(3)) : 0;
    if (p12)
        *p12 = n >= 2 ? pos(term.GetInteractionSubTerm(1, 2)) : 0;
    if (p13)
        *p13 = n >= 3 ? pos(term.GetInteractionSubTerm(1, 3)) : 0;
    if (p23)
        *p23 = n >= 3 ? pos(term.GetInteractionSubTerm(2, 3)) : 0;
}

// The term must be in the list and have one mother. There is no Unlink here, so lists that share
// the data get the new increment as well.
void ColumnTerms::SetNormalIncrement(const ColumnTerm& term, double dIncrement)
{
    const int iTermIx = Find(term);
    DV_PRECONDITION_MSG(iTermIx > 0 && mpSharedData->mTerms[static_cast<size_t>(iTermIx - 1)]->GetTermOrder() == 1,
                        "iTermIx > 0 && mpSharedData->mTerms[iTermIx - 1]->GetTermOrder() == 1");
    // In place, on purpose: readers holding a reference to the term see it.
    mpSharedData->mTerms[static_cast<size_t>(iTermIx - 1)]->SetFirstNormalIncrement(dIncrement);
}

std::unique_ptr<NCUIntVector> ColumnTerms::GetVariables(bool bSkipQualitative) const
{
    // Every unlagged mother of every term contributes its own ID, so a cross
    // term brings its mothers also when the list holds no one-mother term of them.
    std::vector<unsigned int> ids;
    for (const auto& t : mpSharedData->mTerms) {
        if (!t->HasMothers())
            continue;
        // A qualitative term is skipped whole, including those of its mothers that have no
        // setting.
        if (bSkipQualitative && t->IsQualitative())
            continue;
        for (int m = 1; m <= t->GetTermOrder(); ++m)
            if (t->GetLag(m).IsZero())
                ids.push_back(t->GetMother(m));
    }
    // Sorting brings equal identifiers together for unique, so the result is ascending without
    // repeats: terms 7, 3.L1 and 7*5 give 5 and 7.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    auto out = std::make_unique<NCUIntVector>(static_cast<int>(ids.size()), 0u);
    for (size_t k = 0; k < ids.size(); ++k)
        (*out)(static_cast<int>(k + 1)) = ids[k];
    return out;
}

// Compares position by position, so the same terms in another sequence make a different list.
bool ColumnTerms::operator==(const ColumnTerms& o) const
{
    if (Size() != o.Size())
        return false;
    for (int k = 1; k <= Size(); ++k)
        if (!((*this)[k] == o[k]))
            return false;
    return true;
}

bool ColumnTerms::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 1);
    // Only the terms are stored; UStreamableRead rebuilds the index from them.
    WriteToStreamDir(mpSharedData->mTerms, dir, 0);
    dir.Close();
    return os.good();
}

// Clear gives the list a data block of its own, so lists that shared the old one are untouched.
// The terms are read into a local vector and handed over only once complete, so a failure before
// that leaves the list empty.
bool ColumnTerms::UStreamableRead(std::istream& is, unsigned short nStoredVersion)
{
    Clear();
    if (nStoredVersion != 2)
        return false;
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    std::vector<std::unique_ptr<ColumnTerm>> terms;
    if (!ReadFromStreamDir(terms, dir, 0, false))
        return false;
    // RebuildIndex compares the terms through their pointers, so a null has to be caught before
    // it.
    if (std::any_of(terms.begin(), terms.end(), [](const auto& p) { return !p; }))
        return false; // a null element cannot stand for a column
    mpSharedData->mTerms = std::move(terms);
    mpSharedData->RebuildIndex();
    dir.Close();
    return is.good();
}
