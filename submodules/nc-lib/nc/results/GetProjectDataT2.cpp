// Hotelling's T2 and T2 ranges of models and prediction sets.
#include <string>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"

namespace
{
// "M<m>.<name>[<lower> - <upper>]" escaped as a format without conversions.
std::string RangeFormat(const char* szName, int iModel, int iLower, int iUpper)
{
    // The first to_string makes a std::string, so every plus joins text. Model 2 with bounds 1 and
    // 3 gives "M2.", the name and then "[1 - 3]".
    return 'M' + std::to_string(iModel) + "." + szName + "[" + std::to_string(iLower) + " - " + std::to_string(iUpper) +
           "]";
}
} // namespace

// The distance path is shared with quantities that take unit switches; T2 offers none and passes
// Default for both.
std::unique_ptr<ProjectData> GetProjectData::GetT2(int iModel, const IntegerList* pComps, int iBatch) const
{
    return GetDistanceQuantity(ResultCatalogue::Distance::T2, iModel, pComps, TriState::Default, TriState::Default,
                               iBatch);
}

std::unique_ptr<ProjectData> GetProjectData::GetT2PS(int iModel, const IntegerList* pComps, int iBatch) const
{
    return GetDistanceQuantity(ResultCatalogue::Distance::T2PS, iModel, pComps, TriState::Default, TriState::Default,
                               iBatch);
}

// Gives one row of T2 over a span of components. The source and the columns come from the distance
// row that the range row refers to, so a range has the same observations as its plain T2.
std::unique_ptr<ProjectData> GetProjectData::GetObservationRangeQuantity(ResultCatalogue::ObservationRange e,
                                                                         int iModel, int iFirst, int iLast,
                                                                         int iBatch) const
{
    const ResultCatalogue::ObservationRangeRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::DistanceRow& t2 = ResultCatalogue::Row(row.eDistance);
    const ResultCatalogue::DistanceFrom from = mMatrix.GetSourceFrom(t2.eSource, iModel, {});
    ColumnIDs columns = ItemColumns(t2.eItems, iModel);
    // Must come before the values and the name are made, since both use the bounds as this call
    // leaves them; otherwise the label could show a different order from the one used in the
    // calculation.
    ModelUtilities::SortT2Components(iFirst, iLast);
    // Uses the source found above, so no second lookup is needed for the values.
    const auto pValues = mMatrix.GetObservationRangeMatrix(e, iModel, iFirst, iLast, from);
    // One row: the name has no conversions left for the model and component.
    const IntegerList one{iFirst};
    // The label is finished text, yet ScoreTable takes a format; escaping makes a percent sign in
    // the name print as itself. The list of one component matches the single row, and -1 passes no
    // predictive mark.
    return ScoreTable(&one, 1, GetProjectDataDetail::EscapePercent(RangeFormat(row.szName, iModel, iFirst, iLast)),
                      iModel, -1, std::move(columns), *pValues, iBatch);
}

std::unique_ptr<ProjectData> GetProjectData::GetT2Range(int iModel, int iFirst, int iLast, int iBatch) const
{
    return GetObservationRangeQuantity(ResultCatalogue::ObservationRange::T2Range, iModel, iFirst, iLast, iBatch);
}

// The prediction set version changes only the catalogue entry; sorting, naming and batch selection
// are shared with GetT2Range.
std::unique_ptr<ProjectData> GetProjectData::GetT2RangePS(int iModel, int iFirst, int iLast, int iBatch) const
{
    return GetObservationRangeQuantity(ResultCatalogue::ObservationRange::T2RangePS, iModel, iFirst, iLast, iBatch);
}
