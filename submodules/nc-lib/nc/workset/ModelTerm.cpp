/*
 * A term is built from mothers and lags, and SetMotherVariables fixes at that moment how many
 * columns it expands into. GetColumnTerm later decodes a column number into one setting per
 * qualitative mother, so it depends on the variables still having the setting counts used for that
 * number. Comparison works in layers: CompareWithoutClasses looks at mothers, lags and count, and
 * operator< adds the classes as the last key. The stream code reads two record layouts into the
 * same fields and checks the count and the number of lags on the way in.
 */
#include "nc/workset/ModelTerm.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(ModelTerm, 3, 4, "MT");

namespace
{
bool AnyNonZero(const TermLagInfoVector& lags)
{
    return std::any_of(lags.begin(), lags.end(), [](const TermLagInfo& r) { return !r.IsZero(); });
}

// Null stands for three cases alike: no variables given, an unknown identifier, or a variable that
// is not qualitative. Callers then treat the mother as contributing a single column.
const QualitativeVariableInfo* Qualitative(const NCVariables* pVariables, unsigned int uID)
{
    if (!pVariables)
        return nullptr;
    const VariableInfo* p = pVariables->GetVariableInfo(uID);
    return p ? p->AsQualitativeVariableInfo() : nullptr;
}
} // namespace

ModelTerm::ModelTerm() = default;
ModelTerm::~ModelTerm() = default;

ModelTerm::ModelTerm(const NCUIntVector* pMothers, const TermLagInfoVector& lags, const NCVariables* pVariables)
{
    // Lags that are all zero are stored as no lags, so such a term compares equal to one built
    // without lags. One nonzero lag keeps the whole vector, zeros included, because lags are
    // matched to mothers by position.
    if (AnyNonZero(lags))
        mLags = lags;
    DV_PRECONDITION_MSG(!pMothers || mLags.empty() || static_cast<int>(mLags.size()) == pMothers->Size(),
                        "!pMotherVariables || mLags.empty() || static_cast<int32>(mLags.size()) == "
                        "pMotherVariables->size()");
    // Setting the mothers leaves the lags alone, so the constructors may fill mLags first.
    SetMotherVariables(pMothers, pVariables);
}

ModelTerm::ModelTerm(const NCUIntVector* pMothers, const NCIntVector* pLags, const NCVariables* pVariables)
{
    DV_PRECONDITION_MSG(!pMothers || !pLags || pLags->Size() == pMothers->Size(),
                        "!pMotherVariables || pLags->size() == pMotherVariables->size()");
    mLags = ConvertLagVector(pLags);
    SetMotherVariables(pMothers, pVariables);
}

ModelTerm::ModelTerm(const ColumnTerm& term, const NCVariables* pVariables) : mLags(term.GetLags())
{
    DV_PRECONDITION_MSG(mLags.empty() || static_cast<int>(mLags.size()) == term.GetTermOrder(),
                        "mLags.empty() || static_cast<int32>(mLags.size()) == MotherVariables.size()");
    SetMotherVariables(term.GetMotherVariables(), pVariables);
}

// The expanded count is copied, not recounted, so no variables are needed here and the copy keeps
// the count of the source even if the settings have changed since. When lags are dropped, mLags
// simply stays empty.
ModelTerm::ModelTerm(const ModelTerm& other, bool bDropLags)
    : UStreamBase(other),
      mMotherVariables(other.mMotherVariables),
      miNumExpandedColumns(other.miNumExpandedColumns),
      mClasses(other.mClasses)
{
    if (!bDropLags)
        mLags = other.mLags;
}

ModelTerm& ModelTerm::operator=(const ModelTerm& other)
{
    if (this != &other) {
        mMotherVariables = other.mMotherVariables;
        mLags = other.mLags;
        miNumExpandedColumns = other.miNumExpandedColumns;
        mClasses = other.mClasses;
    }
    return *this;
}

void ModelTerm::SetMotherVariables(const NCUIntVector* pMothers, const NCVariables* pVariables)
{
    // Start value of the product, and also the final count when there are no mothers or no
    // qualitative ones. Qualitative mothers with 2 and 3 settings give 6, and a mother with 3
    // settings listed twice gives 9.
    miNumExpandedColumns = 1;
    if (!pMothers) {
        mMotherVariables = NCUIntVector();
        return;
    }
    mMotherVariables = *pMothers;
    for (const unsigned int uID : mMotherVariables)
        if (const QualitativeVariableInfo* q = Qualitative(pVariables, uID))
            miNumExpandedColumns *= q->SizeSettings(); // no settings: no column
}

TermLagInfo ModelTerm::GetLag(int i) const
{
    // An empty lag vector means that no mother is lagged, so the index is not checked in that
    // case.
    if (mLags.empty())
        return ColumnTerm::DefaultLag();
    DV_PRECONDITION(i >= 1 && i <= static_cast<int>(mLags.size()));
    return mLags[static_cast<size_t>(i - 1)];
}

// Mothers are compared position by position, so the same two mothers in the other order do not
// match. The settings of the column term are not looked at, so the expanded columns of one term
// can all match it.
bool ModelTerm::HasSameMothersAndLags(const ColumnTerm& term) const
{
    if (HasLags() != term.HasLags())
        return false;
    if (GetTermOrder() != term.GetTermOrder())
        return false;
    // A column term without mothers matches nothing, not even a model term of order 0. The test
    // also has to come before the loop reads the mothers.
    if (!term.HasMothers())
        return false;
    for (int k = 1; k <= GetTermOrder(); ++k)
        if (mMotherVariables[k] != term.GetMother(k))
            return false;
    if (!HasLags())
        return true;
    return mLags == term.GetLags();
}

bool ModelTerm::operator==(const ModelTerm& o) const
{
    return CompPointers(&mMotherVariables, &o.mMotherVariables) == Relation::Equal && mLags == o.mLags;
}

int ModelTerm::CompareWithoutClasses(const ModelTerm& o) const
{
    const Relation r = CompPointers(&mMotherVariables, &o.mMotherVariables);
    if (r != Relation::Equal)
        return r == Relation::Less ? -1 : 1;
    // Each call can only tell whether its first range is less, so it takes both directions to
    // establish equality. An empty range is less than a filled one, which puts an unlagged term
    // before a lagged one with the same mothers.
    if (std::lexicographical_compare(mLags.begin(), mLags.end(), o.mLags.begin(), o.mLags.end()))
        return -1;
    if (std::lexicographical_compare(o.mLags.begin(), o.mLags.end(), mLags.begin(), mLags.end()))
        return 1;
    if (miNumExpandedColumns != o.miNumExpandedColumns)
        return miNumExpandedColumns < o.miNumExpandedColumns ? -1 : 1;
    return 0;
}

bool ModelTerm::CompLessWithoutClasses(const ModelTerm& o) const
{
    return CompareWithoutClasses(o) < 0;
}

bool ModelTerm::operator<(const ModelTerm& o) const
{
    // A nonzero result settles the order; the classes decide only between terms that agree in
    // everything else. An empty class set sorts before any other.
    if (const int c = CompareWithoutClasses(o))
        return c < 0;
    return std::lexicographical_compare(mClasses.begin(), mClasses.end(), o.mClasses.begin(), o.mClasses.end());
}

// An empty set and a set holding 0 both mean every class. With {2, 3}, class 2 belongs and class 4
// does not.
bool ModelTerm::BelongsToClass(int iClass) const
{
    return mClasses.empty() || mClasses.count(0) || mClasses.count(iClass);
}

// Here membership of every class does not count as membership of a particular one: a term with an
// empty set answers true for 0 but false for 2.
bool ModelTerm::ExplicitelyBelongsToClass(int iClass) const
{
    return (iClass == 0 && mClasses.empty()) || mClasses.count(iClass);
}

void ModelTerm::SetClass(int iClass)
{
    mClasses.clear();
    // Class 0 is stored as the empty set, whereas AddClass stores it as {0}. Both belong to every
    // class, yet operator< tells them apart.
    if (iClass != 0)
        mClasses.insert(iClass);
}

void ModelTerm::AddClass(int iClass)
{
    // The one state refused is a set holding just 0: a term already in every class cannot be given
    // a further one. Use SetClass to narrow it.
    DV_PRECONDITION_MSG(mClasses.size() == 0 || (mClasses.size() > 1 || mClasses.find(0) == mClasses.end()),
                        "mClasses.size() == 0 || (mClasses.size() > 1 || mClasses.find(0) == mClasses.end())");
    // Adding 0 replaces the classes collected so far, so {2, 3} becomes {0}, while adding 4 gives
    // {2, 3, 4}.
    if (iClass == 0)
        mClasses = {0};
    else
        mClasses.insert(iClass);
}

void ModelTerm::SetClasses(const std::set<std::int32_t>* pClasses)
{
    DV_PRECONDITION(pClasses);
    mClasses = *pClasses;
}

ColumnTerm ModelTerm::GetUnexpandedColumnTerm() const
{
    return ColumnTerm(mMotherVariables, mLags, nullptr);
}

std::unique_ptr<ColumnTerm> ModelTerm::GetColumnTerm(int iIndex, const NCVariables* pVariables) const
{
    DV_PRECONDITION_MSG(iIndex <= miNumExpandedColumns, "iIndex <= miNumExpandedColumns");
    // A single column needs no settings to tell it apart, so none are attached, even if a
    // qualitative mother has exactly one setting.
    if (miNumExpandedColumns == 1)
        return std::make_unique<ColumnTerm>(mMotherVariables, mLags, nullptr);
    // Below 1 the settings formed here would be 0 or wrap around.
    DV_PRECONDITION(iIndex >= 1);
    NCUIntVector settings(GetTermOrder(), 0u);
    long long m = 1;
    // The column number less one is read as a mixed-radix number, with the last mother as the
    // lowest digit and m as the weight of the current digit. For mothers with 2 and 3 settings,
    // column 5 gives 4 % 3 + 1 = 2 for the second and (4 / 3) % 2 + 1 = 2 for the first. Mothers
    // that are not qualitative keep 0.
    for (int k = GetTermOrder(); k >= 1; --k) {
        const QualitativeVariableInfo* q = Qualitative(pVariables, mMotherVariables[k]);
        // A qualitative mother without settings here (the count was fixed,
        // or read, while it had settings) is not expanded: it keeps the
        // setting 0, and no remainder by zero settings is taken.
        if (!q || q->SizeSettings() < 1)
            continue;
        const int h = q->SizeSettings();
        settings(k) = static_cast<unsigned int>(((iIndex - 1) / m) % h + 1);
        m *= h;
    }
    return std::make_unique<ColumnTerm>(mMotherVariables, mLags, &settings);
}

std::string ModelTerm::Name(const NCVariables& variables, int iSeries) const
{
    std::string name;
    for (int k = 1; k <= GetTermOrder(); ++k) {
        if (k > 1)
            name += '*';
        const VariableInfo* p = variables.GetVariableInfo(mMotherVariables[k]);
        DV_PRECONDITION_MSG(p, "pVariableInfo");
        name += p->GetUserID(iSeries);
        // A zero lag adds no suffix, so in a partly lagged term only the lagged mothers show one.
        if (HasLags() && !mLags[static_cast<size_t>(k - 1)].IsZero())
            name += LagSuffix(mLags[static_cast<size_t>(k - 1)], variables);
    }
    return name;
}

// iAlias is a position counted from 1, and the value stored there selects the identifier series.
// With {3, 1}, position 2 names the mothers by series 1.
std::string ModelTerm::GetUserID(const NCVariables* pVariables, const std::vector<int>& rUsedAliases, int iAlias) const
{
    DV_PRECONDITION(pVariables);
    const bool bIn = iAlias >= 1 && iAlias <= static_cast<int>(rUsedAliases.size());
    // A position outside the list names every mother by an empty text.
    return Name(*pVariables, bIn ? rUsedAliases[static_cast<size_t>(iAlias - 1)] : 0);
}

std::string ModelTerm::GetPrimaryUserID(const NCVariables* pVariables) const
{
    DV_PRECONDITION(pVariables);
    return Name(*pVariables, 1);
}

// ---- stream --------------------------------------------------------------------------

bool ModelTerm::UStreamableWrite(std::ostream& os)
{
    // The four items keep the numbers 0, 3, 4 and 5. Numbers 1 and 2 belong to the version 3
    // layout, where 2 holds the lags as plain integers, so they are not reused here.
    OutputStreamDirectory dir(os, 4);
    WriteToStreamDir(mMotherVariables, dir, 0);
    WriteToStreamDir(miNumExpandedColumns, dir, 3);
    WriteToStreamDir(mClasses, dir, 4);
    WriteToStreamDir(mLags, dir, 5);
    dir.Close();
    return os.good();
}

namespace
{
// Zero is accepted because a qualitative mother without settings yields no columns; only a
// negative count is refused.
void CheckStoredExpandedCount(std::int32_t n)
{
    if (n < 0)
        throw NCError(ExceptionMessage("A stored model term expands into {1} columns.") % n);
}
} // namespace

bool ModelTerm::ReadStreamDirectory4(InputStreamDirectory& dir)
{
    ReadFromStreamDir(mMotherVariables, dir, 0, true);
    ReadFromStreamDir(miNumExpandedColumns, dir, 3, false);
    CheckStoredExpandedCount(miNumExpandedColumns);
    ReadFromStreamDir(mClasses, dir, 4, true);
    // A record may lack the lag item, and mLags then stays empty as UStreamableRead left it. Lags
    // that are present must match the mothers in number, since Name indexes them by mother.
    if (dir.GetInput(5)) {
        ReadFromStreamDir(mLags, dir, 5, true);
        if (!mLags.empty() && static_cast<int>(mLags.size()) != mMotherVariables.Size())
            throw NCError(ExceptionMessage("A stored model term has {1} lags for {2} mother variables.") %
                          static_cast<int>(mLags.size()) % mMotherVariables.Size());
    }
    return true;
}

bool ModelTerm::ReadStreamDirectory3(InputStreamDirectory& dir)
{
    ReadFromStreamDir(mMotherVariables, dir, 0, true);
    std::uint8_t nFlag = 0;
    ReadFromStreamDir(nFlag, dir, 1, true);
    if (dir.GetInput(2)) {
        NCIntVector lags;
        ReadFromStreamDir(lags, dir, 2, true);
        // The count is checked on the stored integers, before they are converted to the lag type
        // the term keeps.
        if (lags.Size() != 0 && lags.Size() != mMotherVariables.Size())
            throw NCError(ExceptionMessage("A stored model term has {1} lags for {2} mother variables.") % lags.Size() %
                          mMotherVariables.Size());
        mLags = ConvertLagVector(&lags);
    }
    ReadFromStreamDir(miNumExpandedColumns, dir, 3, false);
    CheckStoredExpandedCount(miNumExpandedColumns);
    ReadFromStreamDir(mClasses, dir, 4, true);
    return true;
}

bool ModelTerm::UStreamableRead(std::istream& is, unsigned short nStoredVersion)
{
    // Both readers may skip the lags, so old ones must be cleared first or they would survive in a
    // reused object.
    mLags.clear();
    mClasses.clear();
    try {
        InputStreamDirectory dir(is);
        // The guard lives inside the try block, so the directory is closed on every way out and
        // before the final test of the stream.
        scope_exit close([&dir] { dir.Close(); });
        if (!dir.IsOpen())
            return false;
        if (!(nStoredVersion == 4 ? ReadStreamDirectory4(dir) : ReadStreamDirectory3(dir)))
            return false;
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}
