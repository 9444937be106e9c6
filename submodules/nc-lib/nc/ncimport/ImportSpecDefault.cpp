// The default specification from the variable names of a dataset of the
// project, and the generators of identifiers for grids that have none.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/ncimport/ImportData.h"
#include "nc/ncimport/ImportSpec.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"

using NCMissing::kMis;

namespace
{
using E = ImportSpecEnum;

// Rows and columns compared, and the shares that make a match.
constexpr int kCompared = 20;
// The share must be exceeded, not just reached: with 20 columns compared, 11 hits (0.55) make a
// match and 10 hits (0.5) do not.
constexpr double kRowShare = 0.5;
constexpr double kPhaseShare = 0.7;
// Bounds how much larger than the grid a dataset may be and still be tried: a grid of 10 columns
// admits datasets of up to 50 variables.
constexpr int kVariablesPerColumn = 5;

// One sorted list of names (letter case ignored) per identifier series.
std::vector<std::vector<std::string>> NameLists(const NCProject& project, const NCDataContainerBase& dataset)
{
    const NCVariables& variables = project.GetVariables();
    const AliasAccess aliases(variables, dataset.GetUsedVarAliases());
    std::vector<std::vector<std::string>> lists(static_cast<std::size_t>(aliases.SizeAliases()));
    // An ID without variable information is skipped for all series at once, so the lists stay
    // equally long and the size of the first one stands for the others. Repeated names are kept.
    for (const unsigned int uID : dataset.GetVarIDs()) {
        const VarObsInfo* pInfo = variables.GetInfo(uID);
        if (!pInfo)
            continue;
        // Series count from 1 and the vector from 0, so series 1 ends up in lists[0], the one
        // MatchRows treats as primary.
        for (int k = 1; k <= aliases.SizeAliases(); ++k)
            lists[static_cast<std::size_t>(k - 1)].push_back(aliases.GetAlias(k, *pInfo));
    }
    for (auto& list : lists)
        std::sort(list.begin(), list.end(), DvStdString::CompareLessNoCase());
    return lists;
}

// The list must be sorted with the same comparison that is used here, as NameLists does; a binary
// search over another order would miss names.
bool SortedContains(const std::vector<std::string>& sorted, const std::string& s)
{
    return std::binary_search(sorted.begin(), sorted.end(), s, DvStdString::CompareLessNoCase());
}

// Marks in work the rows of the grid that hold a list's names: the primary
// variable-identifier row for the first list, else a secondary one.
void MatchRows(const WriteSpreadSheetData& data, const std::vector<std::vector<std::string>>& lists, ImportSpec& work)
{
    if (lists.empty())
        return;
    const int iCols = std::min(data.GetNumberOfColumns(), kCompared);
    int iMatched = 0;
    // Scanning ends once as many rows are marked as there are series, or after the first 20 rows.
    for (int j = 1; j <= std::min(data.GetNumberOfRows(), kCompared) && iMatched < static_cast<int>(lists.size());
         ++j) {
        int iBest = -1;
        int iBestCount = -1;
        // Once a primary row is marked, the first list is left out, so a later row cannot become a
        // second primary row.
        for (std::size_t k = work.GetFirstRow(E::PrimaryVarID) != -1 ? 1 : 0; k < lists.size(); ++k) {
            int iCount = 0;
            for (int c = 1; c <= iCols; ++c) {
                // An empty cell names nothing, also where a series has empty names.
                const std::string s = data.GetStringValue(c, j);
                if (!s.empty() && SortedContains(lists[k], s))
                    ++iCount;
            }
            // The strict comparison lets the earlier list win a tie, so a row that fits the
            // primary and a secondary series equally well counts as primary.
            if (iCount > iBestCount) {
                iBest = static_cast<int>(k);
                iBestCount = iCount;
            }
        }
        // Rows without a hit must drop out here: for a dataset with no names, a count of 0 would
        // equal the list size in the next test and mark the row.
        if (iBest < 0 || iBestCount == 0 || iCols == 0)
            continue;
        // The second condition accepts a small dataset in a wide grid: 3 names found in 20 columns
        // are a share of only 0.15, but match if the dataset has just 3 variables.
        if (static_cast<double>(iBestCount) / iCols > kRowShare ||
            iBestCount == static_cast<int>(lists.front().size())) {
            work.SetRow(j, iBest == 0 ? E::PrimaryVarID : E::SecondaryVarID, true);
            ++iMatched;
        }
    }
}

void RequireColumns(bool bFits)
{
    if (!bFits)
        throw NCError(ExceptionMessage("The grid does not fit the import specification."));
}

std::string Numbered(const char* szPrefix, int n)
{
    return szPrefix + std::to_string(n);
}
} // namespace

// ---- default specification ---------------------------------------------------------------------

void ImportSpec::CreateDefaultSpec(const NCProject& project, const WriteSpreadSheetData& data, bool bType,
                                   const std::vector<std::wstring>& formats)
{
    CreateDefaultSpec(project, data, bType ? Batch : Regular, formats);
}

void ImportSpec::CreateDefaultSpec(const NCProject& project, const WriteSpreadSheetData& data, ProjectType eType,
                                   const std::vector<std::wstring>& formats)
{
    // Thrown before SetDefaults, so the specification is still unchanged when the project has no
    // dataset.
    if (project.GetNumDataSets() < 1)
        throw NCError(ExceptionMessage("The project has no dataset."));
    SetDefaults(nullptr);
    const int iRows = data.GetNumberOfRows();
    const int iCols = data.GetNumberOfColumns();
    // Matches are collected in a scratch specification of the grid's size; this object receives
    // them only after a primary row has been found.
    ImportSpec work(iRows, iCols);
    int iMatchedDataset = -1;
    // Datasets are tried in project order and the first one that yields a primary row ends the
    // search, so a later, better match is not considered.
    for (int i = 1; i <= project.GetNumDataSets() && work.GetFirstRow(PrimaryVarID) == -1; ++i) {
        const int iNumber = project.GetDataSetNumber(i);
        const auto pInfo = project.GetDataSetInfo(iNumber);
        if (!pInfo || pInfo->SizeVariables() > kVariablesPerColumn * iCols)
            continue;
        MatchRows(data, NameLists(project, *pInfo), work);
        if (work.GetFirstRow(PrimaryVarID) != -1)
            iMatchedDataset = iNumber;
    }
    // Without a match the specification stays as the first SetDefaults call left it, and no
    // automatic formatting takes place.
    if (iMatchedDataset == -1)
        return;

    AutoFormat(data, eType, nullptr, formats, 1, 1);
    for (int r = 1; r <= iRows; ++r)
        if (work.GetRow(r) == SecondaryVarID)
            SetRow(r, SecondaryVarID, true);
    const int p = work.GetFirstRow(PrimaryVarID);
    SetRow(p, PrimaryVarID, true);

    // The kinds of the project's variables named in the primary row.
    const NCVariables& variables = project.GetVariables();
    const auto pByName = variables.GetInfosByUserID(1);
    for (int c = 1; c <= iCols && pByName; ++c) {
        const std::string strName = data.GetStringValue(c, p);
        // The cast gives null for a name the project does not know, and such a column keeps the
        // kind it already has.
        if (const auto* pVariable = dynamic_cast<const VariableInfo*>(pByName->GetInfo(strName.c_str())))
            SetColumnOfVariable(c, *pVariable);
    }

    // A phase column: the first whose data rows hold the matched dataset's
    // phase identifiers in more than 70 % of the rows compared.
    const NCObservations& observations = project.GetObservations();
    if (observations.GetRawPhaseID() > 0) {
        std::unordered_set<std::string> phases;
        if (const auto pDataSet = project.GetDataSet(iMatchedDataset)) {
            const ObservationInfoVector& infos = pDataSet->GetObservationInfoVector();
            for (int k = 1; k <= infos.Size(); ++k)
                phases.insert(infos[k] ? infos[k]->GetUserID(observations.GetRawPhaseID()) : std::string());
        }
        for (int c = 1; c <= std::min(iCols, kCompared); ++c) {
            int iDataRows = 0;
            int iHits = 0;
            for (int r = 1; r <= std::min(iRows, kCompared); ++r) {
                // Identifier and excluded rows count neither as hits nor in the total. With 19
                // data rows among those compared, 14 hits (0.74) are enough and 13 (0.68) are not.
                if (GetRow(r) != Quantitative)
                    continue;
                ++iDataRows;
                iHits += phases.count(data.GetStringValue(c, r)) > 0 ? 1 : 0;
            }
            if (iDataRows > 0 && static_cast<double>(iHits) / iDataRows > kPhaseShare) {
                SetCol(c, PhaseID, false, true);
                break;
            }
        }
    }
    SetDefaults(this);
}

// ---- generated identifiers ---------------------------------------------------------------------

void ImportSpec::GeneratePrimaryVarIDs(SpreadsheetData& data, int iRow, bool bNumeric) const
{
    // The kinds are read by column number from this specification, so the grid must have exactly
    // as many columns.
    RequireColumns(data.GetNumberOfColumns() == miNumCols);
    const int iSpectral = GetFirstRow(SpectralID);
    int iVariable = 1;
    int iTime = 1;
    int iMaturity = 1;
    for (int c = 1; c <= miNumCols; ++c) {
        std::string strText;
        switch (GetCol(c)) {
        case Quantitative:
        case Qualitative:
        case QualitativeY:
        case QuantitativeY:
            // Plain numbers take precedence over a spectral row; the names in that row are used
            // only when bNumeric is false.
            if (bNumeric)
                strText = std::to_string(iVariable);
            else if (iSpectral == -1)
                strText = Numbered("Var_", iVariable);
            else
                strText = data.GetStringValue(c, iSpectral);
            // Counts variable columns, not grid positions: the kinds Quantitative, Time,
            // Quantitative give Var_1, Time_1, Var_2.
            ++iVariable;
            break;
        case DateTimeY:
        case DateTime:
        case Time:
            strText = Numbered("Time_", iTime++);
            break;
        case Maturity:
            strText = Numbered("Maturity_", iMaturity++);
            break;
        default:
            break;
        }
        // Columns of other kinds, and those whose spectral cell is empty, keep what the target row
        // already holds.
        if (!strText.empty())
            data.Set(c, iRow, strText.c_str());
    }
}

void ImportSpec::GenerateNumericalVarID(SpreadsheetData& data, int iRow, float fStart, float fStep) const
{
    // A grid narrower than the specification is accepted here, because the loop runs over the
    // grid's own columns.
    RequireColumns(data.GetNumberOfColumns() <= miNumCols);
    float v = fStart;
    int iTime = 1;
    int iMaturity = 1;
    for (int c = 1; c <= data.GetNumberOfColumns(); ++c) {
        switch (GetCol(c)) {
        case Quantitative:
        case Qualitative:
        case QualitativeY:
        case QuantitativeY: {
            char sz[64] = "";
            // A value equal to the missing-value code is written as an empty text, and the series
            // still moves on by one step.
            if (v != kMis)
                std::snprintf(sz, sizeof sz, "%g", static_cast<double>(v));
            data.Set(c, iRow, sz);
            // Only variable columns advance the value: start 400 and step 2.5 give 400, 402.5,
            // 405, even with a time column in between.
            v += fStep;
            break;
        }
        case DateTimeY:
        case DateTime:
        case Time:
            data.Set(c, iRow, Numbered("Time_", iTime++).c_str());
            break;
        case Maturity:
            data.Set(c, iRow, Numbered("Maturity_", iMaturity++).c_str());
            break;
        default:
            break;
        }
    }
}

void ImportSpec::GeneratePrimaryObsIDs(SpreadsheetData& data, int iCol,
                                       const std::shared_ptr<const NCProject>& pProject, int& rCounter) const
{
    RequireColumns(data.GetNumberOfRows() == miNumRows);
    // All row kinds are checked before the first cell is written, so a specification that does not
    // fit leaves the grid untouched.
    for (const RowColType e : mRows)
        if (e != Quantitative && e != Excluded && e != PrimaryVarID && e != SecondaryVarID && e != SpectralID)
            throw NCError(ExceptionMessage("The grid does not fit the import specification."));
    // Without a project the lookup is null and no number counts as taken.
    const auto pTaken = pProject ? pProject->GetObservations().GetInfosByUserID(1) : nullptr;
    // rCounter holds the last number used, on entry and on return, so successive calls with the
    // same variable continue one series.
    int n = rCounter + 1;
    int iLast = rCounter;
    for (int r = 1; r <= miNumRows; ++r) {
        if (mRows[static_cast<std::size_t>(r - 1)] != Quantitative)
            continue;
        // Numbers already used as identifiers in the project are passed over. With rCounter 4 and
        // 5 and 7 taken, three data rows get 6, 8 and 9, and rCounter becomes 9.
        while (pTaken && pTaken->GetInfo(std::to_string(n).c_str()))
            ++n;
        data.Set(iCol, r, std::to_string(n).c_str());
        iLast = n++;
    }
    // With no quantitative row nothing was assigned, and the counter returns unchanged.
    rCounter = iLast;
}
