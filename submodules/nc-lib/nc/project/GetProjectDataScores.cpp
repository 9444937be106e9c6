// Score tables of models (t, to, u, uo) and of prediction sets (tPS, toPS,
// the cross-validated tPS of each round and their jack-knife error).
#include <string>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/ColumnIDs.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectData.h"
#include "nc/project/RowIDs.h"

namespace
{
// The predictive component count of an OPLS model of the older kind, whose
// components are numbered predictive first; -1 for every other model.
int PredictiveCount(const NCOPLSModel* pOPLS)
{
    // Callers hand in the result of a dynamic_cast, so null means a model of another kind and is
    // no error.
    return pOPLS ? pOPLS->SizePredictiveComponents() : -1;
}
} // namespace

// A list sets the row count by its length, so {3, 1} gives two rows even for a model with five
// components; null gives one row per component. The model fetched first is passed on to the matrix
// layer, so that count, values and predictive count rest on one model object.
std::unique_ptr<ProjectData> GetProjectData::GetT(int iModel, const IntegerList* pComps, int iBatch) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const int nRows = pComps ? static_cast<int>(pComps->size()) : pModel->GetComponents();
    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetTMatrix(iModel, pComps, pModel);
    return ScoreTable(pComps, nRows, "M%i.t[%i]", iModel,
                      PredictiveCount(dynamic_cast<const NCOPLSModel*>(pModel.get())), std::move(columns), *pValues,
                      iBatch);
}

// The rows are X-side orthogonal components, so the default count comes from these and not from
// GetComponents as in GetT. No predictive count applies to them, hence the -1.
std::unique_ptr<ProjectData> GetProjectData::GetTo(int iModel, const IntegerList* pComps, int iBatch) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const int nRows = pComps ? static_cast<int>(pComps->size()) : pModel->GetXSideOrthogonalComponents();
    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetToMatrix(iModel, pComps, pModel);
    return ScoreTable(pComps, nRows, "M%i.to[%i]", iModel, -1, std::move(columns), *pValues, iBatch);
}

// The model must be a predictive one here, where GetT takes any projection model. The closing -1
// stands where GetT passes its batch, since this table has no batch argument.
std::unique_ptr<ProjectData> GetProjectData::GetU(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const int nRows = pComps ? static_cast<int>(pComps->size()) : pModel->GetComponents();
    ColumnIDs columns = GetUColumnIDs(iModel);
    const auto pValues = mMatrix.GetUMatrix(iModel, pComps, pModel);
    return ScoreTable(pComps, nRows, "M%i.u[%i]", iModel,
                      PredictiveCount(dynamic_cast<const NCOPLSModel*>(pModel.get())), std::move(columns), *pValues,
                      -1);
}

// Counterpart of GetTo for the Y side: the default count is that of the Y-side orthogonal
// components, which can differ from the X-side count of the same model.
std::unique_ptr<ProjectData> GetProjectData::GetUo(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const int nRows = pComps ? static_cast<int>(pComps->size()) : pModel->GetYSideOrthogonalComponents();
    ColumnIDs columns = GetUColumnIDs(iModel);
    const auto pValues = mMatrix.GetUoMatrix(iModel, pComps, pModel);
    return ScoreTable(pComps, nRows, "M%i.uo[%i]", iModel, -1, std::move(columns), *pValues, -1);
}

// ---- prediction sets --------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetTPS(int iModel, const IntegerList* pComps, int iBatch) const
{
    const auto pPredictions = mMatrix.GetPredictions(iModel, false);
    const auto pValues = mMatrix.GetTPSMatrix(iModel, pComps, pPredictions);
    // Without a list the count is the number of rows the prediction scores really hold, not the
    // component count of the model.
    const int nRows = pComps ? static_cast<int>(pComps->size()) : pPredictions->GetT().SizeRows();
    ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    // The model is needed just for its predictive count; the scores come from the prediction set.
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    return ScoreTable(pComps, nRows, "M%i.tPS[%i]", iModel,
                      PredictiveCount(dynamic_cast<const NCOPLSModel*>(pModel.get())), std::move(columns), *pValues,
                      iBatch);
}

std::unique_ptr<ProjectData> GetProjectData::GetToPS(int iModel, const IntegerList* pComps, int iBatch) const
{
    const auto pPredictions = mMatrix.GetO2PLSPredictions(iModel);
    // As in GetTPS, the stored prediction scores decide the default count, here those of the
    // orthogonal components.
    const int nRows = pComps ? static_cast<int>(pComps->size()) : pPredictions->GetTo().SizeRows();
    ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetToPSMatrix(iModel, pComps, pPredictions);
    return ScoreTable(pComps, nRows, "M%i.toPS[%i]", iModel, -1, std::move(columns), *pValues, iBatch);
}

// Rows are cross-validation rounds of one fixed component, so pRounds holds round numbers.
// Component 2 first turns the format into "M%i.tPS[2]cv[%i]"; model 3 and round 4 then make it
// "M3.tPS[2]cv[4]".
std::unique_ptr<ProjectData> GetProjectData::GetTcvPS(int iModel, int iComponent, const IntegerList* pRounds) const
{
    const auto pPredictions = mMatrix.GetPredictions(iModel, false);
    const int nRows = pRounds ? static_cast<int>(pRounds->size()) : mMatrix.GetCVNumVectors(iModel);
    ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    // The component is fixed in the text first; model and round fill the rest.
    std::string strFormat = GetProjectDataDetail::FormatInts("M%%i.tPS[%i]cv[%%i]", {iComponent});
    // With one predictive component, component 1 gets "P" and component 2 gets "O". The letter
    // goes into the format because it is the same for every row, and ScoreTable is given -1
    // because its row numbers are rounds, not components.
    const int p = PredictiveCount(dynamic_cast<const NCOPLSModel*>(&pPredictions->GetModel()));
    if (p > 0)
        strFormat += iComponent > p ? "O" : "P";
    const auto pValues = mMatrix.GetTcvPSMatrix(iModel, iComponent, pRounds, pPredictions);
    return ScoreTable(pRounds, nRows, strFormat, iModel, -1, std::move(columns), *pValues, -1);
}

// The table has a single row name, "M3.tPS[2]cvSE" for component 2 of model 3, so it is built here
// directly and not through ScoreTable.
std::unique_ptr<ProjectData> GetProjectData::GetTcvSEPS(int iModel, int iComponent) const
{
    const auto pPredictions = mMatrix.GetPredictions(iModel, false);
    ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetTcvSEPSMatrix(iModel, iComponent, pPredictions);
    const NCStringVector names(
        std::vector<std::string>{GetProjectDataDetail::FormatInts("M%i.tPS[%i]cvSE", {iModel, iComponent})});
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}
