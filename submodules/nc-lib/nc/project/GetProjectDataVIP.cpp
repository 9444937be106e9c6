// VIP of predictive models as result tables: per component, the orthogonal
// and predictive parts of models fitted by the O2PLS method, every
// cross-validation round, the jack-knife standard error and its interval.
//
// 1. Columns are the X terms (block 0).
// 2. A PLS-kind model gives the VIP over components 1..c; a model fitted by
//    the O2PLS method has one total VIP and accepts only its last
//    predictive component. Other components are refused with an NCError
//    instead of reaching the model's stored rows.
// 3. The jack-knife error divides by the rounds of the model's
//    cross-validated loadings; an interval cell is -99 where the error is
//    missing or no t value exists (fewer than two rounds, a level outside
//    (0, 1)); without rounds or at level 0 there is no interval table.
#include <string>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/mat/statistics.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PLSModel.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/ColumnIDs.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectData.h"
#include "nc/project/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using GetProjectDataDetail::FormatInts;
using GetProjectDataDetail::OneRow;
using GetProjectDataDetail::VIPOf;

namespace
{
using NCMissing::kMis;

using Matrix = NCDataMatrix<float>;

// The PLS-kind model behind a VIP of component c: NCError for a component
// outside 1..A, which the model's stored rows do not hold.
const NCPLSModel& PLSPart(const PredictiveModel& r, int c)
{
    // The range check comes before the cast, so a component outside the model is reported as such
    // whatever the kind of the model. Both callers ask O2PLSPart first and come here only when it
    // returns null.
    const int A = r.GetComponents();
    const std::string strModel = std::to_string(r.GetProjectionPart().GetModelNumber());
    GetProjectDataDetail::CheckComponentInRange(c, A, r.GetProjectionPart().GetModelNumber());
    const auto* pPLS = dynamic_cast<const NCPLSModel*>(&r);
    if (!pPLS)
        throw NCError(ExceptionMessage("Model {1} is not a PLS model.") % strModel);
    return *pPLS;
}

// A model fitted by the O2PLS method has one VIP, that of component A.
const NCO2PLSModel* O2PLSPart(const PredictiveModel& r, int c)
{
    // For a model of another kind this returns null without looking at c, which sends the caller
    // on to PLSPart. With A = 2, component 2 gives the model and component 1 throws.
    const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(&r);
    if (pO2 && c != r.GetComponents())
        throw NCError(ExceptionMessage("OPLS models have a VIP for the full model only (component {1}).") %
                      std::to_string(r.GetComponents()));
    return pO2;
}

// Supplies the matrix from which GetVIPcvMatrix picks rounds as rows and GetVIPcvSEMatrix takes
// the spread of each column. It chooses the model kind and refuses components just as VIPOf does,
// so a change to one of these rules belongs in both.
Matrix VIPCVSetOf(const PredictiveModel& r, int c, TriState::State eReconstruct)
{
    if (const auto* pO2 = O2PLSPart(r, c))
        return pO2->GetVIPCVSet(c, eReconstruct);
    return PLSPart(r, c).GetVIPCVSet(c, eReconstruct);
}
} // namespace

// GetVIPMatrix calls this once per listed component and appends the result as a row. The O2PLS
// test has to come first, because its null result is what leads to the PLS branch and its range
// check.
NCDataVector<float> GetProjectDataDetail::VIPOf(const PredictiveModel& r, int c, TriState::State eReconstruct)
{
    if (const auto* pO2 = O2PLSPart(r, c))
        return pO2->GetVIP(c, eReconstruct);
    return PLSPart(r, c).GetVIP(c, eReconstruct);
}

// ---- table layer ------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetVIP(int iModel, const IntegerList* pComps,
                                                    TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const int A = pModel->GetComponents();
    // The full list is spelled out because the checks, the row names and the values below all walk
    // the same comps, whether the caller gave a list or null.
    IntegerList all;
    for (int a = 1; a <= A; ++a)
        all.push_back(a);
    const IntegerList& comps = pComps ? *pComps : all;
    const ColumnIDs columns = GetWColumnIDs(iModel, eReconstruct);
    NCStringVector names(static_cast<int>(comps.size()));
    if (const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(pModel.get())) {
        // Called for its exception; the returned pointer is dropped. With A = 2 the list {2}
        // passes, while {1, 2} is refused before a name or value is made.
        for (int c : comps)
            O2PLSPart(*pModel, c);
        // The rows share one name, since no component but A gets this far. Model 3 with one
        // predictive, two X-side and no Y-side orthogonal components gives "M3.VIP[1+2+0]".
        const std::string strName = FormatInts(
            "M%i.VIP[%i+%i+%i]", {iModel, A, pO2->GetXSideOrthogonalComponents(), pO2->GetYSideOrthogonalComponents()});
        for (int i = 1; i <= names.Size(); ++i)
            names(i, strName);
    } else {
        FillRows(&comps, names, "M%i.VIP[%i]", iModel, A, -1);
    }
    const auto pValues = mMatrix.GetVIPMatrix(iModel, &comps, eReconstruct, pModel);
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    // An empty list leaves no rows. The table then gets an empty matrix as wide as the column
    // identifiers, so that both agree on the columns.
    if (pValues->SizeRows() == 0)
        return std::make_unique<ProjectData>(rows, columns, Matrix(0, columns.Size()));
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}

// One row for the whole model, so there is no component to choose or to check.
std::unique_ptr<ProjectData> GetProjectData::GetOPLSOrthVIP(int iModel, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetWColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetOPLSOrthVIPMatrix(iModel, eReconstruct, pModel);
    const NCStringVector names(std::vector<std::string>{FormatInts("M%i.VIPorth", {iModel})});
    return std::make_unique<ProjectData>(RowIDs(names, mrProject, nullptr, nullptr, nullptr), columns, *pValues);
}

// Differs from GetOPLSOrthVIP in the part of the VIP it asks for and in the row name. The columns
// are the same X terms, so the two rows can be compared term by term.
std::unique_ptr<ProjectData> GetProjectData::GetOPLSPredVIP(int iModel, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetWColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetOPLSPredVIPMatrix(iModel, eReconstruct, pModel);
    const NCStringVector names(std::vector<std::string>{FormatInts("M%i.VIPpred", {iModel})});
    return std::make_unique<ProjectData>(RowIDs(names, mrProject, nullptr, nullptr, nullptr), columns, *pValues);
}

// Rows are cross-validation rounds of one fixed component, so pRounds holds round numbers and not
// components. With null there are as many names as GetCVNumVectors reports.
std::unique_ptr<ProjectData> GetProjectData::GetVIPcv(int iModel, int iComponent, const IntegerList* pRounds,
                                                      TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const int nRows = pRounds ? static_cast<int>(pRounds->size()) : mMatrix.GetCVNumVectors(iModel);
    const ColumnIDs columns = GetWColumnIDs(iModel, eReconstruct);
    // The doubled percent signs survive this first formatting. Component 2 gives
    // "M%i.VIP[2]cv[%i]", which the row naming then fills: model 3 and round 4 become
    // "M3.VIP[2]cv[4]".
    std::string strFormat = FormatInts("M%%i.VIP[%i]cv[%%i]", {iComponent});
    if (const auto* pOPLS = dynamic_cast<const NCOPLSModel*>(pModel.get())) {
        // With one predictive component, component 1 gets "P" and component 2 gets "O".
        // VectorTable is given -1 below, because its row numbers are rounds and must not be judged
        // as components.
        const int p = pOPLS->SizePredictiveComponents();
        if (p > 0)
            strFormat += iComponent > p ? "O" : "P";
    }
    const auto pValues = mMatrix.GetVIPcvMatrix(iModel, iComponent, pRounds, eReconstruct, pModel);
    return VectorTable(pRounds, nRows, strFormat.c_str(), iModel, -1, columns, *pValues);
}

// The row is named "M3.VIP[2]cvSE" for component 2 of model 3. The component is used as given,
// unlike in GetVIPCI, where a number below 1 stands for the last one.
std::unique_ptr<ProjectData> GetProjectData::GetVIPcvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetVIPcvSEMatrix(iModel, iComponent, eReconstruct, pModel);
    const NCStringVector names(std::vector<std::string>{FormatInts("M%i.VIP[%i]cvSE", {iModel, iComponent})});
    return std::make_unique<ProjectData>(RowIDs(names, mrProject, nullptr, nullptr, nullptr), columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetVIPCI(int iModel, int iComponent, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    // The matrix layer resolves the same default, but the row name needs the real number too: 0 on
    // model 3 with two components gives "M3.VIPCI[2]".
    if (iComponent < 1)
        iComponent = pModel->GetComponents();
    const ColumnIDs columns = GetWColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetVIPCIMatrix(iModel, iComponent, eReconstruct, pModel);
    // Null means a confidence level of 0 or no cross-validation rounds, and both end in this
    // error. Single missing values do not; they stay in the table as -99.
    if (!pValues)
        throw NCError(ExceptionMessage("Can not calculate VIP (cross-validation) for model {1}.\nNo cross-validation "
                                       "parameters are available.") %
                      iModel);
    const NCStringVector names(std::vector<std::string>{FormatInts("M%i.VIPCI[%i]", {iModel, iComponent})});
    return std::make_unique<ProjectData>(RowIDs(names, mrProject, nullptr, nullptr, nullptr), columns, *pValues);
}

// ---- matrix layer -----------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPMatrix(int iModel, const IntegerList* pComps,
                                                                   TriState::State eReconstruct,
                                                                   std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    IntegerList all;
    for (int a = 1; a <= p->GetComponents(); ++a)
        all.push_back(a);
    // Starting with the full width and no rows lets an empty list return a matrix that still has
    // its columns. Rows follow the list order, a repeated component gives a repeated row, and
    // VIPOf throws for a bad component where FillMatrix would give -99.
    auto pResult = std::make_unique<Matrix>(0, p->GetProjectionPart().SizeXTerms());
    for (int c : pComps ? *pComps : all)
        pResult->InsertRow(pResult->SizeRows() + 1, VIPOf(*p, c, eReconstruct));
    return pResult;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetOPLSOrthVIPMatrix(int iModel, TriState::State eReconstruct,
                                                                           std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    return OneRow(p->GetVIPOrth(eReconstruct));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetOPLSPredVIPMatrix(int iModel, TriState::State eReconstruct,
                                                                           std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    return OneRow(p->GetVIPPred(eReconstruct));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPcvMatrix(int iModel, int iComponent,
                                                                     const IntegerList* pRounds,
                                                                     TriState::State eReconstruct,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    // FillMatrix picks rounds from the full set, so an unknown round becomes a row of -99, while
    // an unknown component has already been refused by VIPCVSetOf.
    return std::make_unique<Matrix>(FillMatrix(VIPCVSetOf(*p, iComponent, eReconstruct), pRounds));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPcvSEMatrix(int iModel, int iComponent,
                                                                       TriState::State eReconstruct,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    // The rounds of the cross-validated loadings; none without sets.
    const float n = p->GetProjectionPart().GetCVStdDevDF(iComponent) + 1.0f;
    // The factor below divides by n - 1, so a single round would divide by zero. Seven rounds have
    // 6 degrees of freedom, which gives n = 7 and a factor of 7/6.
    if (n < 2.0f)
        return std::make_unique<Matrix>(0, 0);
    const Matrix M = VIPCVSetOf(*p, iComponent, eReconstruct);
    return OneRow(PredictionModelCalculations::CalcColumnStdDev(&M, n / (n - 1.0f)));
}

// Each cell is the t value times the standard error of that X term, the half-width of the
// interval. Callers must keep three results apart: null when there is no interval at all, a row
// that may hold -99 cells, and a matrix without rows when the standard error has none.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPCIMatrix(int iModel, int iComponent,
                                                                     TriState::State eReconstruct,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    const ProjectionModel& rProjection = p->GetProjectionPart();
    const float fLevel = rProjection.GetModelOptions().mfConfidenceLevel;
    // Just a level of exactly 0 counts as switched off. Another level outside (0, 1) passes here
    // and ends as -99 cells through bT.
    if (fLevel == 0.0f || rProjection.GetCVRounds() < 1)
        return nullptr;
    if (iComponent < 1)
        iComponent = p->GetComponents();
    const float df = rProjection.GetCVStdDevDF(iComponent);
    // One degree of freedom means two rounds, the fewest that show a spread. The test also keeps
    // GetStudentsT from being called with fewer degrees or with a level outside the open interval.
    const bool bT = df >= 1.0f && fLevel > 0.0f && fLevel < 1.0f;
    const float t = bT ? static_cast<float>(Sta::GetStudentsT(fLevel, df, false)) : kMis;
    const auto pSE = GetVIPcvSEMatrix(iModel, iComponent, eReconstruct, p);
    const int k = pSE->SizeColumns();
    // Filled with -99 from the start, so the loop has to write just the cells that have a value.
    auto pResult = std::make_unique<Matrix>(pSE->SizeRows() > 0 ? 1 : 0, k, kMis);
    for (int j = 1; j <= k && pSE->SizeRows() > 0; ++j) {
        const float s = (*pSE)[1][j];
        // Both tests keep the marker out of the product. With t = 2.5 a standard error of 0.1
        // gives 0.25, but a missing one would give -247.5, which no longer reads as missing.
        if (bT && s != kMis)
            (*pResult)(1, j, t * s);
    }
    return pResult;
}
