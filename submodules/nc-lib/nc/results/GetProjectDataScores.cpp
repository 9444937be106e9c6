// Score tables of models (t, to, u, uo) and of prediction sets (tPS, toPS).
#include <utility>

#include "nc/mat/DataMatrix.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"

// Shared path of the score getters. The catalogue row decides between model and prediction set,
// and each branch collects values, columns, row count and predictive mark before ScoreTable joins
// them.
std::unique_ptr<ProjectData> GetProjectData::GetObservationQuantity(ResultCatalogue::Observation e, int iModel,
                                                                    const IntegerList* pComps, int iBatch) const
{
    const ResultCatalogue::ObservationRow& row = ResultCatalogue::Row(e);
    // A row without batch support drops the caller's batch and uses -1, the value that GetU and
    // GetUo also pass.
    const int iSelected = row.bBatch ? iBatch : -1;
    if (row.eSource == ResultCatalogue::Source::Model) {
        const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
        // A given list sets the number of rows, so a component listed twice counts twice; without
        // a list the count comes from the model.
        const int nRows = pComps ? static_cast<int>(pComps->size()) : ResultCatalogue::CountOf(model, row.eRows);
        ColumnIDs columns = ObservationColumns(e, iModel);
        const auto pValues = mMatrix.GetObservationMatrix(e, iModel, pComps, model, {});
        // -1 means that no predictive mark is passed on to ScoreTable for this row.
        const int iMark = row.bMarkPredictive ? ResultCatalogue::PredictiveMark(model) : -1;
        return ScoreTable(pComps, nRows, row.szLabel, iModel, iMark, std::move(columns), *pValues, iSelected);
    }
    const ResultCatalogue::PredictionSource source = mMatrix.GetCataloguePredictions(e, iModel, {});
    // The predictions found above are passed in, so the values are read from that same source.
    // This has to come before the row count, which is taken from the matrix when no list is given.
    const auto pValues = mMatrix.GetObservationMatrix(e, iModel, pComps, {}, source);
    // Without a list the values are every row of the predictions.
    const int nRows = pComps ? static_cast<int>(pComps->size()) : pValues->SizeRows();
    ColumnIDs columns = ObservationColumns(e, iModel);
    // The mark belongs to the model, not to the predictions, so the model is looked up only for
    // rows that use the mark.
    const int iMark =
        row.bMarkPredictive ? ResultCatalogue::PredictiveMark(mMatrix.GetCatalogueModel(row.eFamily, iModel, {})) : -1;
    return ScoreTable(pComps, nRows, row.szLabel, iModel, iMark, std::move(columns), *pValues, iSelected);
}

ColumnIDs GetProjectData::ObservationColumns(ResultCatalogue::Observation e, int iModel) const
{
    // Columns depend on the kind of item in the row and on the model number, not on the requested
    // components.
    return ItemColumns(ResultCatalogue::Row(e).eItems, iModel);
}

// Also used by the Y prediction and T2 range tables, so a change to this mapping alters their
// columns too.
ColumnIDs GetProjectData::ItemColumns(ResultCatalogue::Items eItems, int iModel) const
{
    switch (eItems) {
    case ResultCatalogue::Items::YObservations:
        return GetUColumnIDs(iModel);
    case ResultCatalogue::Items::PredictionSet:
        return GetTPSColumnIDs(iModel, -1);
    case ResultCatalogue::Items::ModelObservations:
        // Leaves the switch for the model's score columns below, which makes them the result for a
        // value without a case of its own as well.
        break;
    }
    return GetTColumnIDs(iModel, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetT(int iModel, const IntegerList* pComps, int iBatch) const
{
    return GetObservationQuantity(ResultCatalogue::Observation::T, iModel, pComps, iBatch);
}

std::unique_ptr<ProjectData> GetProjectData::GetTo(int iModel, const IntegerList* pComps, int iBatch) const
{
    return GetObservationQuantity(ResultCatalogue::Observation::To, iModel, pComps, iBatch);
}

// Takes no batch from the caller, as does GetUo, and passes -1 for it.
std::unique_ptr<ProjectData> GetProjectData::GetU(int iModel, const IntegerList* pComps) const
{
    return GetObservationQuantity(ResultCatalogue::Observation::U, iModel, pComps, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetUo(int iModel, const IntegerList* pComps) const
{
    return GetObservationQuantity(ResultCatalogue::Observation::Uo, iModel, pComps, -1);
}

// ---- prediction sets --------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetTPS(int iModel, const IntegerList* pComps, int iBatch) const
{
    // Differs from GetT just in the catalogue entry, whose source sends the request down the
    // prediction branch.
    return GetObservationQuantity(ResultCatalogue::Observation::TPS, iModel, pComps, iBatch);
}

std::unique_ptr<ProjectData> GetProjectData::GetToPS(int iModel, const IntegerList* pComps, int iBatch) const
{
    return GetObservationQuantity(ResultCatalogue::Observation::ToPS, iModel, pComps, iBatch);
}
