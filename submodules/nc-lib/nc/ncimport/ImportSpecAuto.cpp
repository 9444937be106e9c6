// The automatic proposal of an import specification from a grid alone: the
// variable-identifier rows, the observation-identifier and variable columns,
// date-time columns and the empty rows and columns.
#include <algorithm>
#include <cmath>
#include <exception>
#include <list>
#include <map>
#include <optional>
#include <set>

#include "nc/mat/matutilities.h"
#include "nc/ncimport/GenerateDatasetComponentsErrorHandler.h"
#include "nc/ncimport/ImportData.h"
#include "nc/ncimport/ImportSpec.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Wildcard.h"

using NCMissing::kMis;

namespace
{
using E = ImportSpecEnum;
using NoCaseOrderedSet = std::set<std::string, DvStdString::CompareLessNoCase>;

// Limits of the proposal.
constexpr int kRowGuessColumns = 50;
// Counted from the grid's first column, not from the start column handed to GetProbableRowType, so
// a row judged from column 3 onwards is not tested for a telling name.
constexpr int kNamedColumns = 2;
constexpr int kRowsClassified = 10;
constexpr int kColumnNames = 10;
// Counts texts and numbers but not missing cells, so a sparse column is read further down than a
// full one.
constexpr int kCellsPerColumn = 100;
constexpr int kQualitativeLimit = 20;
constexpr int kCornerRows = 20;
constexpr int kCornerColumns = 10;
constexpr int kDateRows = 20;
constexpr double kSecondSpan = 950400.0;
constexpr double kMinuteSpan = 61603200.0;
// The span of a difference with a special date-time value.
constexpr double kSpecialSpan = 9223372036854.775;

bool Matches(const char* szPattern, const std::string& strText)
{
    return DvString::WildCardCompare(szPattern, strText, false);
}

// Relies on the declaration order of the enum: a role inserted between these two would count as an
// identifier here and in the final test of AutoFormat.
bool IsIDRole(E::RowColType e)
{
    return e >= E::PrimaryObsID && e <= E::PhaseIterationID;
}

// Roles that the cell statistics must not overrule: ScanColumn gives such a column no counts, and
// ClassifyColumns passes over it.
bool IsFixedRole(E::RowColType e)
{
    return e == E::BatchID || e == E::PhaseID || e == E::UnitID || e == E::PhaseIterationID || e == E::Excluded;
}

// A cheap filter ahead of the costly format search. Texts such as "A-1" or "3.5" pass it too, so a
// hit still has to be confirmed by parsing.
bool HasDateCharacters(const std::string& s)
{
    return s.find_first_of("-:/.") != std::string::npos;
}

bool StartsWithSlash(const WriteSpreadSheetData& data, int c, int r)
{
    return data.IsString(c, r) && DvStdString::StartsWith(data.GetStringValue(c, r), "/");
}

bool Cancelled(const std::shared_ptr<NCProgress>& pProgress)
{
    return pProgress && pProgress->IsBreakPressed();
}

// The running value grows even without a reporter, because the caller goes on with it in the next
// step.
void Advance(const std::shared_ptr<NCProgress>& pProgress, float& rfValue, float fBy)
{
    rfValue += fBy;
    if (pProgress)
        pProgress->SetValueInternal(rfValue);
}

// A run of values that must keep one direction: the first is remembered,
// the second fixes the direction (increasing when larger), and a value
// against it breaks the run.
template <class T>
class Direction
{
public:
    // False once the run is broken.
    bool Take(T v)
    {
        // A broken run stays broken, whatever values follow. With 3, 5, 4 the 5 fixes the
        // increasing direction and the 4 breaks it; a value equal to its predecessor does not
        // break a run.
        if (!mbHolds)
            return false;
        if (mbHasPrevious) {
            if (mnDirection == 0)
                mnDirection = v > mPrevious ? 1 : -1;
            else if ((mnDirection > 0 && v < mPrevious) || (mnDirection < 0 && v > mPrevious))
                mbHolds = false;
        }
        mPrevious = v;
        mbHasPrevious = true;
        return mbHolds;
    }
    // Drops the remembered value alone: a direction already fixed and a broken run both stay as
    // they are.
    void ForgetPrevious() { mbHasPrevious = false; }
    bool Holds() const { return mbHolds; }

private:
    T mPrevious{};
    bool mbHasPrevious = false;
    int mnDirection = 0;
    bool mbHolds = true;
};

// Statistics of one column.
struct ColInfo
{
    int miTexts = 0;
    int miIntegers = 0;
    int miNonIntegers = 0;
    int miMissing = 0;
    // Size of the set of the prevailing kind, texts or integers. ScanColumn stops adding values at
    // the first duplicate, so for a column with repeats this is a lower bound.
    std::uint64_t muDistinct = 0;
    // Shared by texts and integers: a repeat in either kind clears it, and from then on cells are
    // counted but no longer compared.
    bool mbUnique = true;
    // True while the integers run in one direction. A non-integer or any repeat found clears it;
    // texts that differ leave it alone.
    bool mbOrdered = true;
    bool mbFixed = false;
    bool mbDateCharacters = false;
};

// The statistics of column c over the data rows, or none for a column that
// is not classified; bCancelled when a cancel ended the scan.
std::optional<ColInfo> ScanColumn(const ImportSpec& spec, const WriteSpreadSheetData& data, int c,
                                  const std::shared_ptr<NCProgress>& pProgress, bool& rbCancelled)
{
    ColInfo info;
    if (IsFixedRole(spec.GetCol(c))) {
        // The column is still reported, so that ClassifyColumns can take it as the left neighbour
        // and does not see a gap where it stands.
        info.mbFixed = true;
        return info;
    }
    // More non-integers than this settle the matter and end the scan: with 12 rows the limit is 6
    // and the seventh non-integer stops it, with 20 or more rows the eleventh does.
    const int iHalf = std::min(data.GetNumberOfRows(), 20) / 2;
    NoCaseOrderedSet texts;
    std::set<long double> integers;
    Direction<long double> direction;
    // The set is asked before the direction, so Direction receives distinct values only and a
    // repeat clears both flags without reaching it.
    const auto takeInteger = [&](long double v) {
        if (!info.mbUnique)
            return;
        if (!integers.insert(v).second) {
            info.mbUnique = false;
            info.mbOrdered = false;
        } else if (info.mbOrdered && !direction.Take(v)) {
            info.mbOrdered = false;
        }
    };
    int iExamined = 0;
    // Without a data row the first index is -1 and the loop does not run; the counts then stay
    // zero and a column up to the ninth is reported as empty.
    for (int r = spec.GetFirstRow(E::Quantitative); r > 0; r = spec.GetNextRow(E::Quantitative, r)) {
        if (Cancelled(pProgress)) {
            // The flag tells a cancel apart from a column that merely is not classified, since
            // both return no statistics.
            rbCancelled = true;
            return std::nullopt;
        }
        if (info.miNonIntegers > iHalf || iExamined >= kCellsPerColumn)
            break;
        if (data.IsString(c, r)) {
            ++info.miTexts;
            ++iExamined;
            // After a repeat the text still counts as a text, but neither its date characters nor
            // its distinctness are looked at any more.
            if (!info.mbUnique)
                continue;
            const std::string s = data.GetStringValue(c, r);
            if (!info.mbDateCharacters)
                info.mbDateCharacters = HasDateCharacters(s);
            if (!texts.insert(s).second) {
                info.mbUnique = false;
                info.mbOrdered = false;
            }
        } else if (data.IsInt64(c, r)) {
            ++info.miIntegers;
            ++iExamined;
            takeInteger(static_cast<long double>(data.GetInt64(c, r)));
        } else {
            const float v = data.GetFloatData(c, r);
            if (v == kMis) {
                ++info.miMissing;
                continue;
            }
            ++iExamined;
            // The fraction decides the kind: 2.5 leaves 0.5 and is a non-integer, 4.0 leaves 0 and
            // joins the integers as 4.
            const double whole = std::trunc(static_cast<double>(v));
            if (std::fabs(static_cast<double>(v) - whole) >= 1e-5) {
                ++info.miNonIntegers;
                info.mbOrdered = false;
            } else {
                ++info.miIntegers;
                takeInteger(static_cast<long double>(whole));
            }
        }
    }
    // The first nine columns and those with a text are always reported. Further right a column
    // without texts needs ordered integers to be reported; otherwise it keeps its role and shows
    // up in ClassifyColumns as a gap.
    if (c <= 9 || info.miTexts > 0) {
        // With 3 texts and 2 integers the set of texts is counted; on a tie it is the set of
        // integers.
        info.muDistinct = info.miIntegers < info.miTexts ? texts.size() : integers.size();
        return info;
    }
    if (info.miIntegers > 0 && info.mbOrdered) {
        info.muDistinct = integers.size();
        return info;
    }
    return std::nullopt;
}

// Whether column c reads as date-times; its settings go to rInfo.
bool ReadsAsDateTimes(const ImportSpec& spec, const WriteSpreadSheetData& data, int c,
                      const std::vector<std::wstring>& formats, ImportSpec::DateTimeInfo& rInfo)
{
    // A failure while the format is being found or the texts are parsed means "not a date-time
    // column" here, so that one odd column does not end the whole proposal.
    try {
        return spec.CreateDefaultDateTimeInfo(data, c, rInfo, formats);
    } catch (const std::exception&) {
        return false;
    } catch (const Exception&) {
        return false;
    }
}

// The columns with statistics, left to right: identifiers, data, date-time
// and qualitative columns.
void ClassifyColumns(ImportSpec& spec, const WriteSpreadSheetData& data, const std::map<int, ColInfo>& infos,
                     const std::vector<std::wstring>& formats)
{
    int iPrev = 1;
    // True once the walk has entered the data part of the grid; columns to its right are then
    // rather read as variables than as identifiers.
    bool bData = false;
    bool bAfterText = false;
    bool bAfterPrimary = false;
    // The integer column that was made PrimaryObsID. A later column of unique texts may take the
    // role from this holder, but not from another one.
    int iIntegerPrimary = -1;
    for (const auto& [c, info] : infos) {
        if (info.mbFixed) {
            iPrev = c;
            continue;
        }
        // Whether this column counts as part of the data: non-integers outnumber the texts or the
        // integers, or at least one column since the last one with statistics was left out (9
        // followed by 12), or the data part had already begun.
        const bool x =
            info.miNonIntegers > info.miTexts || info.miNonIntegers > info.miIntegers || c - iPrev >= 2 ? true : bData;
        // On a tie the numbers win, so a column without any values also takes this branch and
        // keeps its role.
        if (info.miTexts <= std::max(info.miIntegers, info.miNonIntegers)) {
            if (bAfterText && x) {
                bData = true;
            } else if (info.miIntegers > std::max(info.miNonIntegers, info.miTexts)) {
                if (!info.mbUnique) {
                    spec.SetCol(c, E::Quantitative, false, true);
                    bData = x || info.miTexts == 0;
                } else {
                    // A pure column of integers at the left edge leaves the identifier part open
                    // when it is ordered, as 1, 2, 3 are, and starts the data when it is not, as
                    // with 7, 3, 9. With texts among the integers, or inside the data part, the
                    // state is simply carried on.
                    bData = (x || info.miTexts > 0) ? x : !info.mbOrdered;
                    // A single value is trivially ordered, so at least two are asked for before
                    // the column may number the observations.
                    if (info.mbOrdered && info.muDistinct > 1) {
                        if (spec.GetFirstCol(E::PrimaryObsID) == -1) {
                            spec.SetCol(c, E::PrimaryObsID, false, true);
                            iIntegerPrimary = c;
                            bAfterPrimary = true;
                        } else {
                            spec.SetCol(c, E::SecondaryObsID, false, true);
                        }
                    } else {
                        spec.SetCol(c, E::Quantitative, false, true);
                    }
                }
            } else {
                bData = x;
            }
        } else {
            ImportSpec::DateTimeInfo date;
            if (info.mbDateCharacters && ReadsAsDateTimes(spec, data, c, formats, date)) {
                // The settings go in before the role, so that a callback run by SetCol already
                // finds them.
                spec.SetDateTimeInfo(c, date);
                spec.SetCol(c, E::DateTime, false, true);
                bData = true;
            } else if (bAfterPrimary && x) {
                // Right of the primary identifier and inside the data, up to 20 distinct texts
                // make a qualitative variable; more than that read as labels.
                spec.SetCol(c, info.muDistinct <= kQualitativeLimit ? E::Qualitative : E::SecondaryObsID, false, true);
                bData = true;
            } else {
                // Unique names beat running numbers: with 1, 2, 3 in column 1 and distinct names
                // in column 2, column 1 is made PrimaryObsID first, then column 2 takes the role
                // and SetCol demotes column 1 to SecondaryObsID.
                const int q = spec.GetFirstCol(E::PrimaryObsID);
                if (info.mbUnique && (q == iIntegerPrimary || q <= 0)) {
                    spec.SetCol(c, E::PrimaryObsID, false, true);
                    bAfterPrimary = true;
                } else {
                    spec.SetCol(c, info.muDistinct <= kQualitativeLimit && x ? E::Qualitative : E::SecondaryObsID,
                                false, true);
                }
                bAfterText = true;
                bData = x;
            }
        }
        iPrev = c;
    }
}

// Identifier columns without variables beside them become variables; the
// columns left of the last identifier column of the first ten become
// identifiers unless they hold mostly non-integers or no identifier stands
// there.
void CorrectColumns(ImportSpec& spec, const std::map<int, ColInfo>& infos, int iCols)
{
    const int y = std::min(iCols, kCornerColumns);
    bool bVariable = false;
    for (int c = 1; c <= y; ++c)
        bVariable = bVariable || E::IsVariable(spec.GetCol(c), false);
    // With no variable among the first ten columns, the secondary identifiers are turned into
    // variables across the whole grid, not just in those ten. PrimaryObsID and the fixed roles
    // stay.
    if (!bVariable)
        for (const auto& [c, info] : infos)
            if (spec.GetCol(c) == E::SecondaryObsID)
                spec.SetCol(c, info.miTexts == 0 ? E::Quantitative : E::Qualitative, false, true);
    bool bHasID = false;
    int iRightmostID = -1;
    for (int c = 1; c <= y; ++c) {
        const E::RowColType e = spec.GetCol(c);
        // A secondary identifier does not count here, because the loop below may itself turn it
        // into a variable.
        bHasID = bHasID || (IsIDRole(e) && e != E::SecondaryObsID);
        if (IsIDRole(e))
            iRightmostID = c;
    }
    // Does not run when no identifier was found, as the start is then -1. Primary, batch, phase,
    // date-time and excluded columns, and those without statistics, are passed over.
    for (int c = iRightmostID; c >= 1; --c) {
        const E::RowColType e = spec.GetCol(c);
        const auto it = infos.find(c);
        if (it == infos.end() ||
            !(e == E::SecondaryObsID || (E::IsVariable(e, false) && e != E::DateTimeY && e != E::DateTime)))
            continue;
        const ColInfo& info = it->second;
        // With PrimaryObsID in column 4, a column 2 of integers becomes SecondaryObsID. Without
        // such an identifier it becomes Quantitative, or Qualitative when texts outnumber the
        // integers.
        E::RowColType role = E::SecondaryObsID;
        if (info.miNonIntegers > info.miTexts)
            role = E::Quantitative;
        else if (!bHasID)
            role = info.miTexts > info.miIntegers ? E::Qualitative : E::Quantitative;
        spec.SetCol(c, role, false, true);
    }
}
} // namespace

// ---- roles by name ---------------------------------------------------------------------------

std::pair<bool, ImportSpec::RowColType> ImportSpec::GetProbableRowTypeByItsName(const std::string& strText) const
{
    // Tested first, so a text holding both "primary" and "wave" names the variable identifiers and
    // not the spectral row.
    if (DvStdString::ContainsNoCase(strText, "primary"))
        return {true, PrimaryVarID};
    if (Matches("*wave*", strText) || Matches("*raman*", strText))
        return {true, SpectralID};
    // The role is a mere filler when the flag is false; callers must test the flag first.
    return {false, SpectralID};
}

std::pair<bool, ImportSpec::RowColType> ImportSpec::GetProbableColTypeByItsName(const WriteSpreadSheetData& data,
                                                                                int iRow, int iCol) const
{
    if (!data.IsString(iCol, iRow))
        return {false, Quantitative};
    const std::string h = data.GetStringValue(iCol, iRow);
    // Must come before the phase patterns, since "phaseiteration" also matches "*phase*" and would
    // be taken as the phase itself.
    if (DvStdString::ContainsNoCase(h, "phaseiter"))
        return {true, PhaseIterationID};
    if (DvStdString::ContainsNoCase(h, "unitid"))
        return {true, UnitID};
    if (Matches("*phase*", h) || Matches("*class*", h) || Matches("*group*", h) || Matches("*step*", h)) {
        const int p = GetFirstCol(PhaseID);
        if (p == -1)
            return {true, PhaseID};
        // The role is already held, so the new column gets it only with a more telling name:
        // "phase id" takes it from "phase", and "phase" takes it from "step". SetCol then demotes
        // the former holder.
        const std::string held = data.GetStringValue(p, iRow);
        if (Matches("*phase*id*", h) && !Matches("*phase*id*", held))
            return {true, PhaseID};
        if (DvStdString::ContainsNoCase(h, "phase") && !DvStdString::ContainsNoCase(held, "phase"))
            return {true, PhaseID};
        return {false, Quantitative};
    }
    if (Matches("*batch*", h) || Matches("*wafer*", h)) {
        const int b = GetFirstCol(BatchID);
        if (b == -1)
            return {true, BatchID};
        // There is one step of preference here: "batch id" takes the role from "batch" or "wafer",
        // while a plain "batch" does not take it from "wafer".
        if (Matches("*batch*id*", h) && !Matches("*batch*id*", data.GetStringValue(b, iRow)))
            return {true, BatchID};
        return {false, Quantitative};
    }
    return {false, Quantitative};
}

// ---- one row -----------------------------------------------------------------------------------

std::pair<std::string, ImportSpec::RowColType>
ImportSpec::GetProbableRowType(const WriteSpreadSheetData& data, ProjectType eType, int iRow, int iStartCol) const
{
    const int iLast = std::min(data.GetNumberOfColumns(), iStartCol + kRowGuessColumns - 1);
    // The primary identifier row found so far. The result therefore depends on the roles already
    // set, and rows must be judged from top to bottom with their roles stored in between.
    const int p = GetFirstRow(PrimaryVarID);
    if (iStartCol > iLast)
        return {std::string(), Excluded};
    std::vector<float> numbers;
    int t = 0;
    int iMissing = 0;
    NoCaseOrderedSet texts;
    bool bUnique = true;
    Direction<float> direction;
    std::string strName;
    bool bNamed = false;
    for (int c = iStartCol; c <= iLast; ++c) {
        if (data.IsString(c, iRow)) {
            const std::string s = data.GetStringValue(c, iRow);
            if (bUnique && !texts.insert(s).second)
                bUnique = false;
            if (c <= kNamedColumns) {
                const auto named = GetProbableRowTypeByItsName(s);
                if (named.first && named.second == PrimaryVarID)
                    return {std::string(), PrimaryVarID};
                if (named.first) {
                    // Numbers to the left of the name belong to the label part and not to the
                    // scale, so they and the remembered value are dropped.
                    strName = s;
                    numbers.clear();
                    direction.ForgetPrevious();
                    bNamed = true;
                }
            }
            ++t;
            continue;
        }
        const float v = data.GetFloatData(c, iRow);
        if (v == kMis) {
            ++iMissing;
            continue;
        }
        // A number in a column that has no name in the primary identifier row is ignored
        // altogether; it counts neither as a number nor as missing.
        if (p != -1 && data.IsMisVal(c, p))
            continue;
        numbers.push_back(v);
        direction.Take(v);
    }
    const int n = static_cast<int>(numbers.size());
    // Missing cells do not count, so an empty row and a row with a lone title text are both
    // excluded.
    if (n + t < 2)
        return {std::string(), Excluded};
    // A scale needs at least 11 numbers, more numbers than texts, and one direction throughout.
    if (direction.Holds() && n > std::max(10, t)) {
        if (bNamed && bUnique)
            return {strName, SpectralID};
        // Evenly spaced numbers without a usable name are a spectral scale only in a spectral
        // project that has none yet; otherwise they are taken as numbered variable identifiers.
        if (NCMatUtilities::HasVectorConstantSlope(numbers)) {
            if (eType == Spectral && GetFirstRow(SpectralID) == -1)
                return {strName, SpectralID};
            return {std::string(), p == -1 ? PrimaryVarID : SecondaryVarID};
        }
    }
    // Missing cells side with the numbers, and a tie goes to data: 3 texts against 2 numbers and 1
    // missing cell make a data row.
    if (n + iMissing >= t)
        return {std::string(), Quantitative};
    if (p == -1 && bUnique)
        return {std::string(), PrimaryVarID};
    return {std::string(), SecondaryVarID};
}

// ---- variable-identifier rows ------------------------------------------------------------------

std::pair<int, int> ImportSpec::AutoFormatRowIDs(const WriteSpreadSheetData& data, ProjectType eType,
                                                 const std::shared_ptr<NCProgress>& pProgress, float& rfValue)
{
    const int iRows = data.GetNumberOfRows();
    const int iCols = data.GetNumberOfColumns();
    if (iRows < 2)
        return {-1, -1};
    const int m = std::min(iRows, kRowsClassified);
    int iSpectral = -1;
    int iPrimary = -1;
    int iLastRow = -1;
    int k = 0;
    for (int r = 1; r <= iRows && k <= m; ++r) {
        if (Cancelled(pProgress))
            return {-1, -1};
        // Excluded rows, such as those marked with '/', are not counted against the limit, so the
        // loop can reach further down than row 10.
        if (GetRow(r) == Excluded)
            continue;
        const auto guess = GetProbableRowType(data, eType, r, 1);
        if (guess.second == PrimaryVarID)
            iPrimary = r;
        if (guess.second == SpectralID) {
            iSpectral = r;
            mstrSpectralIDName = guess.first;
        }
        // Stored at once, because the judgement of the next row asks which rows already hold
        // PrimaryVarID and SpectralID.
        SetRow(r, guess.second, true);
        ++k;
        Advance(pProgress, rfValue, 1.0f);
        iLastRow = r;
    }

    // No data row among the first rows: the secondary identifier rows that
    // hold numbers where the last classified row does are data after all.
    bool bDataRow = false;
    for (int r = 1; r <= m; ++r)
        bDataRow = bDataRow || GetRow(r) == Quantitative;
    if (!bDataRow && iLastRow != -1) {
        const int iTested = std::min(iCols, 20) - 1;
        const auto numeric = [&](int r) {
            for (int c = 1; c <= iTested; ++c)
                if (!data.IsString(c, r) && !data.IsMisVal(c, r))
                    return true;
            return false;
        };
        // When the last classified row has no number either, numbers cannot tell the rows apart
        // and all the secondary rows up to it become data.
        const bool bLastNumeric = numeric(iLastRow);
        for (int r = iLastRow; r >= 1; --r)
            if (GetRow(r) == SecondaryVarID && (!bLastNumeric || numeric(r)))
                SetRow(r, Quantitative, true);
    }

    // The first secondary row stands in for a missing primary one, both for the '/' marks below
    // and as the name row returned to AutoFormat.
    if (iPrimary < 1)
        iPrimary = GetFirstRow(SecondaryVarID);
    // Row 1 is left out because AutoFormat has already read its marks.
    if (iPrimary > 1) {
        for (int c = 1; c <= iCols; ++c) {
            if (StartsWithSlash(data, c, iPrimary))
                SetCol(c, Excluded, false, true);
            if (Cancelled(pProgress))
                return {-1, -1};
        }
    }

    int iLastID = -1;
    for (int r = 1; r <= m; ++r) {
        const RowColType e = GetRow(r);
        if (e == PrimaryVarID || e == SecondaryVarID || e == SpectralID)
            iLastID = r;
    }
    // Identifier rows stand above the data: with names in row 1, numbers in row 2 and secondary
    // texts in row 3, row 2 becomes SecondaryVarID as well.
    for (int r = 1; r < iLastID; ++r)
        if (GetRow(r) == Quantitative)
            SetRow(r, SecondaryVarID, true);
    return {iSpectral, iPrimary};
}

// ---- observation-identifier and variable columns -------------------------------------------------

void ImportSpec::AutoFormatColumnIDs(const WriteSpreadSheetData& data, int iNameRow,
                                     const std::vector<std::wstring>& formats, int iStartCol,
                                     const std::shared_ptr<NCProgress>& pProgress, float& rfValue)
{
    const int iRows = data.GetNumberOfRows();
    const int iCols = data.GetNumberOfColumns();
    const float fStep = static_cast<float>(std::min(iRows, kCornerRows));
    if (iNameRow > 0) {
        for (int c = iStartCol; c <= std::min(kColumnNames, iCols); ++c) {
            if (Cancelled(pProgress))
                return;
            if (GetCol(c) == Excluded)
                continue;
            // The answer depends on the columns already named, because a phase or batch name is
            // compared with that of the current holder; hence the role is set before the next
            // column is asked.
            const auto named = GetProbableColTypeByItsName(data, iNameRow, c);
            if (named.first)
                SetCol(c, named.second, false, true);
        }
        // An iteration needs a phase, so without one it becomes the phase. This has to come before
        // the unit test, which then finds a phase and leaves UnitID alone.
        if (GetFirstCol(PhaseID) == -1 && GetFirstCol(PhaseIterationID) != -1)
            SetCol(GetFirstCol(PhaseIterationID), PhaseID, false, true);
        if (GetFirstCol(PhaseID) == -1 && GetFirstCol(UnitID) != -1)
            SetCol(GetFirstCol(UnitID), Quantitative, false, true);
        Advance(pProgress, rfValue, fStep);
    }
    // Two rows or columns are too few for statistics; the roles given by name stay, and progress
    // moves on as if the step had run.
    if (iCols <= 2 || iRows <= 2) {
        Advance(pProgress, rfValue, fStep);
        return;
    }

    // The map keeps the columns in ascending order, which the left-to-right walk of
    // ClassifyColumns depends on.
    std::map<int, ColInfo> infos;
    for (int c = iStartCol; c <= iCols; ++c) {
        bool bCancelled = false;
        if (auto info = ScanColumn(*this, data, c, pProgress, bCancelled))
            infos.emplace(c, *info);
        // Leaves before any role is changed, so no column is classified from half-read statistics.
        if (bCancelled)
            return;
    }
    ClassifyColumns(*this, data, infos, formats);
    if (Cancelled(pProgress))
        return;
    CorrectColumns(*this, infos, iCols);
    Advance(pProgress, rfValue, fStep);
}

// ---- date-time columns -------------------------------------------------------------------------

bool ImportSpec::CreateDefaultDateTimeInfo(const WriteSpreadSheetData& data, int iCol, DateTimeInfo& info,
                                           const std::vector<std::wstring>& formats) const
{
    DvTimeUtl::DateTimeFormatter formatter(DvTimeUtl::LocaleFormat, std::string());
    DvTimeUtl::EParseType eMethod = DvTimeUtl::NoFormat;
    std::string strFormat;
    std::string strFirst;
    int iRead = 0;
    // Looks at no more than 20 data rows, blank ones included, and stops at the first text for
    // which a parse method is found.
    for (int r = GetFirstRow(Quantitative); r > 0 && iRead < kDateRows && eMethod == DvTimeUtl::NoFormat;
         r = GetNextRow(Quantitative, r), ++iRead) {
        const std::string s = data.GetStringValue(iCol, r);
        if (s.empty() || !HasDateCharacters(s))
            continue;
        eMethod = formatter.GetDefaultDateTimeParseMethod(s, strFormat, formats);
        if (eMethod == DvTimeUtl::ExactFormat && strFormat.empty())
            return false;
        if (eMethod != DvTimeUtl::NoFormat)
            strFirst = s;
    }
    if (eMethod == DvTimeUtl::NoFormat)
        return false;
    // One method and format serve both ends of the column; texts in between are not parsed here.
    formatter.SetFormatMethod(eMethod, strFormat);
    std::string strLast;
    // Runs to the end of the data rows, because the last filled cell gives the far end of the time
    // span.
    for (int r = GetFirstRow(Quantitative); r > 0; r = GetNextRow(Quantitative, r)) {
        std::string s = data.GetStringValue(iCol, r);
        if (!s.empty())
            strLast = std::move(s);
    }
    boost::posix_time::ptime first;
    boost::posix_time::ptime last;
    if (!formatter.Parse(strFirst, first) || !formatter.Parse(strLast, last))
        return false;
    const boost::posix_time::time_duration diff = last - first;
    double dSpan = 0;
    // A special difference has no usable count of milliseconds, so a fixed huge span stands in for
    // it; one that is not a date-time counts as positive.
    if (diff.is_special())
        dSpan = diff.is_neg_infinity() ? -kSpecialSpan : kSpecialSpan;
    else
        dSpan = static_cast<double>(diff.total_milliseconds()) / 1000.0;
    // The record is filled only after both ends have parsed, so a false return leaves the caller's
    // settings as they were.
    info.meParseType = eMethod;
    info.mstrImportFormat = strFormat;
    info.mstrDisplayFormat = strFormat;
    info.mOffset = DvTimeUtl::SimpDateTime(first);
    // Five times the span in seconds is compared: one day gives 432000 and Second, 30 days give
    // 12960000 and Minute, 365 days give 157680000 and Hour.
    info.meAccuracy = 5.0 * dSpan < kSecondSpan   ? DvTimeUtl::Second
                      : 5.0 * dSpan < kMinuteSpan ? DvTimeUtl::Minute
                                                  : DvTimeUtl::Hour;
    return true;
}

// ---- empty rows and columns --------------------------------------------------------------------

void ImportSpec::ExcludeEmptyRowsAndColumns(const WriteSpreadSheetData& data,
                                            const std::shared_ptr<NCProgress>& pProgress, float& rfValue,
                                            GenerateDatasetComponentsErrorHandler* pHandler, int iFirstCol,
                                            int iFirstRow)
{
    const int iRows = data.GetNumberOfRows();
    const int iCols = data.GetNumberOfColumns();
    // Spaces out the progress updates and cancel tests: 950 columns and 50 rows give a step of 10,
    // so they happen at every tenth column.
    const int iStep = iCols + iRows > 199 ? (iCols + iRows) / 100 : 1;
    std::list<int> emptyRows, emptyCols, secondaryRows, singleText;
    std::vector<int> dataCols;
    for (int c = iFirstCol, iPos = 0; c <= iCols; ++c, ++iPos) {
        if (pProgress && iPos % iStep == 0) {
            Advance(pProgress, rfValue, static_cast<float>(iStep));
            // Roles are changed only after all the columns and rows are examined, so a cancel here
            // leaves them untouched.
            if (pProgress->IsBreakPressed())
                return;
        }
        if (GetCol(c) == Excluded)
            continue;
        bool bText = false;
        bool bData = false;
        for (int r = GetFirstRow(Quantitative); r > 0 && !bData; r = GetNextRow(Quantitative, r)) {
            if (data.IsMisVal(c, r))
                continue;
            // The first text sets bText; a number or a second text means data and ends the scan. A
            // column with exactly one text and nothing else thus ends up in singleText.
            if (data.IsString(c, r) && !bText)
                bText = true;
            else
                bData = true;
        }
        if (bData)
            dataCols.push_back(c);
        else if (bText)
            singleText.push_back(c);
        else
            emptyCols.push_back(c);
    }
    // The loop above saw the columns from iFirstCol on. To judge appended rows, the quantitative
    // columns of the whole grid are needed instead.
    if (iFirstRow > 1) {
        dataCols.clear();
        for (int c = 1; c <= iCols; ++c)
            if (GetCol(c) == Quantitative)
                dataCols.push_back(c);
    }
    // A row is empty when it is missing in the data columns alone; texts in identifier columns do
    // not save it if those are not among them. With no data column at all, each data row examined
    // counts as empty.
    for (int r = std::max(iFirstRow, 1); r <= iRows; ++r)
        if (GetRow(r) == Quantitative &&
            std::all_of(dataCols.begin(), dataCols.end(), [&](int c) { return data.IsMisVal(c, r); }))
            emptyRows.push_back(r);

    // With a handler the findings are only passed on, and no role is set here; without one they
    // are applied below.
    if (pHandler) {
        if (!emptyRows.empty() || !emptyCols.empty() || !secondaryRows.empty() || !singleText.empty())
            pHandler->MissingRowsAndColumns(this, emptyRows, emptyCols, secondaryRows, singleText);
        return;
    }
    for (const int r : emptyRows)
        SetRow(r, Excluded, true);
    for (const int c : emptyCols)
        SetCol(c, Excluded, false, true);
    for (const int c : singleText) {
        if (GetCol(c) != Quantitative)
            continue;
        // The list ascends, so a column just made SecondaryObsID makes a single-text column
        // directly to its right an identifier too.
        const RowColType before = c > 1 ? GetCol(c - 1) : Quantitative;
        const bool bIdentifier =
            c == 1 || before == PrimaryObsID || before == SecondaryObsID || before == BatchID || before == PhaseID;
        SetCol(c, bIdentifier ? SecondaryObsID : Qualitative, false, true);
    }
}

void ImportSpec::ExcludeEmptyRowsAndColumns(const WriteSpreadSheetData& data)
{
    const int iRows = data.GetNumberOfRows();
    const int iCols = data.GetNumberOfColumns();
    const int iCornerRows = std::min(iRows, kCornerRows);
    const int iCornerCols = std::min(iCols, kCornerColumns);
    std::vector<int> rows, cols;
    for (int c = 1; c <= iCols; ++c) {
        // Rows of any role are tested here, not just data rows, so a name among the first 20 rows
        // is enough to keep a column.
        bool bEmpty = GetCol(c) == Quantitative;
        for (int r = 1; r <= iCornerRows && bEmpty; ++r)
            bEmpty = data.IsMisVal(c, r);
        if (bEmpty)
            cols.push_back(c);
    }
    for (int r = 1; r <= iRows; ++r) {
        bool bEmpty = GetRow(r) == Quantitative;
        for (int c = 1; c <= iCornerCols && bEmpty; ++c)
            bEmpty = data.IsMisVal(c, r);
        if (bEmpty)
            rows.push_back(r);
    }
    // Both lists are complete before the first change; otherwise excluding a row or column could
    // influence the tests that follow.
    for (const int r : rows)
        SetRow(r, Excluded, true);
    for (const int c : cols)
        SetCol(c, Excluded, false, true);
}

// ---- the whole proposal ------------------------------------------------------------------------

void ImportSpec::AutoFormat(const WriteSpreadSheetData& data, bool bType,
                            GenerateDatasetComponentsErrorHandler* pHandler, const std::vector<std::wstring>& formats,
                            int iFirstCol, int iFirstRow)
{
    AutoFormat(data, bType ? Batch : Regular, pHandler, formats, iFirstCol, iFirstRow);
}

void ImportSpec::AutoFormat(const WriteSpreadSheetData& data, ProjectType eType,
                            GenerateDatasetComponentsErrorHandler* pHandler, const std::vector<std::wstring>& formats,
                            int iFirstCol, int iFirstRow)
{
    const int iRows = data.GetNumberOfRows();
    const int iCols = data.GetNumberOfColumns();
    // Defaults that cover the specification replace the proposal altogether. Smaller ones limit it
    // to what lies beyond them: defaults of 5 columns move the first examined column to at least
    // 6.
    if (mpDefaults) {
        ApplyDefaults();
        if (mpDefaults->miNumCols >= miNumCols && mpDefaults->miNumRows >= miNumRows)
            return;
        iFirstCol = std::max(iFirstCol, mpDefaults->miNumCols + 1);
        iFirstRow = std::max(iFirstRow, mpDefaults->miNumRows + 1);
    }
    const float fRange = static_cast<float>(2 * (std::min(iRows, kCornerRows) + std::min(iCols, kCornerColumns)) + 4);
    const auto pProgress = std::make_shared<NCProgress>(
        dv3::gettext<char>("Examining data..."), 0.0f, fRange, false, true, true,
        dv3::gettext<char>("Do you really want to stop? Empty rows/columns might still be included."));
    float fValue = 0;
    const bool bNewGrid = iFirstCol == 1 && iFirstRow == 1;
    if (bNewGrid) {
        // Must come before the reset, since it reads the old roles to tell the host which columns
        // and rows are about to change.
        AnnounceNonDefaultRoles();
        ResetKeepingMarks(iRows, iCols);
    }
    if (iRows < 1 || iCols < 1)
        return;

    // The '/' marks of excluded rows and columns.
    if (data.IsString(1, 1) && data.GetStringValue(1, 1) == "//")
        SetCol(1, Excluded, false, true);
    // Column 1 is left out because its top cell also marks row 1: a single "/" there excludes the
    // row, and it takes "//" to exclude the column as well.
    for (int c = std::max(2, iFirstCol); c <= iCols; ++c) {
        if (StartsWithSlash(data, c, 1))
            SetCol(c, Excluded, false, true);
        if (pProgress->IsBreakPressed())
            return;
    }
    Advance(pProgress, fValue, 1.0f);
    for (int r = iFirstRow; r <= iRows; ++r) {
        if (StartsWithSlash(data, 1, r))
            SetRow(r, Excluded, true);
        if (pProgress->IsBreakPressed())
            return;
    }
    Advance(pProgress, fValue, 1.0f);
    // With no data row or no quantitative column left there is nothing to classify, and the test
    // for empty rows and columns is passed over too.
    if (GetFirstRow(Quantitative) == -1 || GetFirstCol(Quantitative) == -1)
        return;

    if (bNewGrid) {
        // Rows come first: the column statistics read data rows only, and the names of the columns
        // stand in the row returned here.
        const auto [iSpectral, iPrimary] = AutoFormatRowIDs(data, eType, pProgress, fValue);
        AutoFormatColumnIDs(data, iPrimary, formats, 1, pProgress, fValue);
        const int iSecondary = GetFirstRow(SecondaryVarID);
        // The first secondary row gets a second chance, judged from the first variable column on,
        // so that repeated labels above the identifier columns no longer keep it from being the
        // primary one.
        if (GetFirstRow(PrimaryVarID) == -1 && iSecondary != -1) {
            const auto it = std::find_if(mCols.begin(), mCols.end(), [](RowColType e) { return IsVariable(e, false); });
            if (it != mCols.end())
                SetRow(iSecondary,
                       GetProbableRowType(data, eType, iSecondary, static_cast<int>(it - mCols.begin()) + 1).second,
                       true);
        }
        // A scale recognised by its even spacing alone has no name yet. The text where its row
        // crosses the primary identifier column is tried first, then those in the secondary ones
        // until one is not empty.
        if (iSpectral > 0 && mstrSpectralIDName.empty()) {
            if (const int q = GetFirstCol(PrimaryObsID); q > 0)
                mstrSpectralIDName = data.GetStringValue(q, iSpectral);
            for (int c = 1; c <= iCols && mstrSpectralIDName.empty(); ++c)
                if (GetCol(c) == SecondaryObsID)
                    mstrSpectralIDName = data.GetStringValue(c, iSpectral);
        }
    }
    ExcludeEmptyRowsAndColumns(data, pProgress, fValue, pHandler, iFirstCol, iFirstRow);

    // Identifiers and excluded columns only: no proposal but the corner test.
    if (std::all_of(mCols.begin(), mCols.end(), [](RowColType e) { return e == Excluded || IsIDRole(e); })) {
        // Row roles are dropped along with the column roles, and the corner test relies on this:
        // it considers only rows and columns that are Quantitative.
        ResetKeepingMarks(iRows, iCols);
        ExcludeEmptyRowsAndColumns(data);
    }
}
