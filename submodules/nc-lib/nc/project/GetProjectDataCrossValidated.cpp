// Cross-validated scores of models: the score sets of every round, the score
// of each observation from the round that left it out, and the jack-knife
// standard errors of t and to.
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/ColumnIDs.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectData.h"
#include "nc/project/RowIDs.h"
#include "nc/util/NCError.h"

using GetProjectDataDetail::FormatInts;

namespace
{
// Builds the one-row matrix that a standard error table needs, with one column per value of v. An
// empty v still gives one row, only without columns, so the row count stays 1 and matches the
// single row name that GetTcvSE and GetTocvSE ask for.
std::unique_ptr<NCDataMatrix<float>> RowOfVector(const NCDataVector<float>& v)
{
    // The matrix starts with no rows but already as wide as v, so that the row inserted at
    // position 1 fits; rows are counted from 1.
    auto p = std::make_unique<NCDataMatrix<float>>(0, v.Size());
    if (v.Size() > 0)
        p->InsertRow(1, v);
    else
        p->InsertRows(1, 1);
    return p;
}
} // namespace

// ---- matrix layer ---------------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTcvMatrix(int iModel, int iComponent,
                                                                   const IntegerList* pRounds,
                                                                   std::shared_ptr<const ProjectionModel> p) const
{
    // The parameter is handed to the lookup and takes its result, so only the resolved model is
    // used below. GetTcv passes the model it already holds.
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    // A component below 1 is not passed to the model. It counts as a missing set and ends in the
    // same error as a model that keeps no cross-validated scores.
    const auto pSet = iComponent >= 1 ? p->GetTCVSet(iComponent) : nullptr;
    if (!pSet)
        throw NCError(ExceptionMessage("No set of crossvalidated T's are available for model {1}.") % iModel);
    // The set holds the rounds of one component, so the list picks rounds here, whereas in the
    // Excluded methods below it picks components.
    return std::make_unique<Matrix>(FillMatrix(*pSet, pRounds));
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetTcvExcludedmatrix(int iModel, const IntegerList* pComps,
                                           std::shared_ptr<const PredictiveModel> p) const
{
    // Unlike GetTcvMatrix there is no test for a missing set here: the model's result goes
    // straight to FillMatrix with the component list.
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    return std::make_unique<Matrix>(FillMatrix(p->GetTcvExcluded(), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTocvExcludedmatrix(int iModel, const IntegerList* pComps,
                                                                            std::shared_ptr<const NCO2PLSModel> p) const
{
    // The lookup asks for an O2PLS model, as the orthogonal scores to and uo are read through that
    // class.
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    return std::make_unique<Matrix>(FillMatrix(p->GetTocvExcluded(), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetUocvExcludedmatrix(int iModel, const IntegerList* pComps,
                                                                            std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    return std::make_unique<Matrix>(FillMatrix(p->GetUocvExcluded(), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetUcvMatrix(int iModel, const IntegerList* pComps,
                                                                   std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    return std::make_unique<Matrix>(FillMatrix(p->GetUcvRotatedExcluded(), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTcvSEMatrix(int iModel, int iComponent,
                                                                     std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    // A component below 1 gives an empty vector and so a row without columns, where GetTcvMatrix
    // throws for the same input.
    return RowOfVector(iComponent >= 1 ? p->GetTCVStdDev(iComponent) : NCDataVector<float>());
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTocvSEMatrix(int iModel, int iComponent,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    return RowOfVector(iComponent >= 1 ? p->GetToCVStdDev(iComponent) : NCDataVector<float>());
}

// ---- table layer ----------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetTcv(int iModel, int iComponent, const IntegerList* pRounds) const
{
    // The model is fetched once and handed on to GetTcvMatrix, so this pointer also keeps it alive
    // until the table is built.
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    // A list gives one row per entry, repeats included: {2, 2} makes two rows. An empty list makes
    // none, and only a null pointer stands for every round.
    const int nRows = pRounds ? static_cast<int>(pRounds->size()) : mMatrix.GetCVNumVectors(iModel);
    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    // For component 2 the format below becomes "M%i.t[2]cv[%i]", because FormatInts reads "%%" as
    // "%". Model 1 and round 3 then give "M1.t[2]cv[3]".
    const auto pValues = mMatrix.GetTcvMatrix(iModel, iComponent, pRounds, pModel);
    // The component is fixed in the text first; model and round fill the rest.
    return ScoreTable(pRounds, nRows, FormatInts("M%%i.t[%i]cv[%%i]", {iComponent}), iModel, -1, std::move(columns),
                      *pValues, -1);
}

// One row per component, each observation scored by the round that left it out. Of the tables in
// this group, this one alone hands a batch on to ScoreTable; the others pass -1.
std::unique_ptr<ProjectData> GetProjectData::GetTcvExcluded(int iModel, const IntegerList* pComps, int iBatch) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const int nRows = pComps ? static_cast<int>(pComps->size()) : pModel->GetComponents();
    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetTcvExcludedmatrix(iModel, pComps, pModel);
    // The cast gives null for a model that is not OPLS, and ScoreTable then receives -1 in place
    // of the number of predictive components.
    const auto* pOPLS = dynamic_cast<const NCOPLSModel*>(pModel.get());
    return ScoreTable(pComps, nRows, "M%i.tcv[%i]", iModel, pOPLS ? pOPLS->SizePredictiveComponents() : -1,
                      std::move(columns), *pValues, iBatch);
}

std::unique_ptr<ProjectData> GetProjectData::GetTocvExcluded(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    // Without a list the rows run over the orthogonal components of the X side, not over
    // GetComponents(), so the count must stay in step with the matrix from GetTocvExcluded.
    const int nRows = pComps ? static_cast<int>(pComps->size()) : pModel->GetXSideOrthogonalComponents();
    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetTocvExcludedmatrix(iModel, pComps, pModel);
    return ScoreTable(pComps, nRows, "M%i.tocv[%i]", iModel, -1, std::move(columns), *pValues, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetUocvExcluded(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    // The Y side has its own number of orthogonal components, which can differ from that of the X
    // side used for to. The columns are those of u for the same reason.
    const int nRows = pComps ? static_cast<int>(pComps->size()) : pModel->GetYSideOrthogonalComponents();
    ColumnIDs columns = GetUColumnIDs(iModel);
    const auto pValues = mMatrix.GetUocvExcludedmatrix(iModel, pComps, pModel);
    return ScoreTable(pComps, nRows, "M%i.uocv[%i]", iModel, -1, std::move(columns), *pValues, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetUcv(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const int nRows = pComps ? static_cast<int>(pComps->size()) : pModel->GetComponents();
    // These are scores of the Y side, so the columns come from GetUColumnIDs and not from
    // GetTColumnIDs as in GetTcvExcluded.
    ColumnIDs columns = GetUColumnIDs(iModel);
    const auto pValues = mMatrix.GetUcvMatrix(iModel, pComps, pModel);
    return ScoreTable(pComps, nRows, "M%i.ucv[%i]", iModel, -1, std::move(columns), *pValues, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetTcvSE(int iModel, int iComponent) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetTcvSEMatrix(iModel, iComponent, pModel);
    // ScoreTable numbers its rows from a list, so the single component is wrapped in one. Without
    // it the row could not carry its own number: model 1 and component 2 give "M1.t[2]cvSE".
    const IntegerList one{iComponent};
    return ScoreTable(&one, 1, "M%i.t[%i]cvSE", iModel, -1, std::move(columns), *pValues, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetTocvSE(int iModel, int iComponent) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetTocvSEMatrix(iModel, iComponent, pModel);
    // As in GetTcvSE, the one-entry list supplies the number in the name, here "M1.to[2]cvSE" for
    // model 1 and component 2.
    const IntegerList one{iComponent};
    return ScoreTable(&one, 1, "M%i.to[%i]cvSE", iModel, -1, std::move(columns), *pValues, -1);
}
