// VIP of predictive models as result tables, read through the VIP rows of
// the result catalogue: per component, the orthogonal and predictive parts
// of models fitted by the O2PLS method, every cross-validation round, the
// jack-knife standard error and its interval.
//
// 1. Columns are the X terms (block 0).
// 2. A PLS-kind model gives the VIP over components 1..c; a model fitted by
//    the O2PLS method has one total VIP and accepts only its last
//    predictive component (the rows' full-model rule). Other components
//    are refused with an NCError instead of reaching the model's stored
//    rows. Its rounds, their error and interval are the total VIP of each
//    round, the same for every component.
// 3. The jack-knife error divides by the rounds of the model's
//    cross-validated loadings; the interval follows the coefficients' rule
//    (GetProjectDataDetail::JackKnifeInterval); without rounds or at level
//    0 there is no interval table.
#include <string>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using GetProjectDataDetail::FormatInts;
using GetProjectDataDetail::OneRow;

namespace
{
using NCMissing::kMis;

using Matrix = NCDataMatrix<float>;
using ResultCatalogue::VIPComponents;

// The name of every row on a model fitted by the O2PLS method: the model
// number, A and the orthogonal counts.
std::string O2PLSName(const char* szFormat, int iModel, const NCO2PLSModel& r)
{
    return FormatInts(szFormat,
                      {iModel, r.GetComponents(), r.GetXSideOrthogonalComponents(), r.GetYSideOrthogonalComponents()});
}

// The row names of a VIP row other than the rounds: one name for a row of
// one component or none; one per listed component, all of them the O2PLS
// name on a model fitted by the O2PLS method (every component checked by the
// full-model rule first).
NCStringVector VIPNames(ResultCatalogue::VIP e, const ResultCatalogue::Model& model,
                        const GetProjectData::IntegerList& comps, int iModel, int iComponent)
{
    const ResultCatalogue::VIPRow& row = ResultCatalogue::Row(e);
    if (row.eComponents != VIPComponents::List)
        return NCStringVector(std::vector<std::string>{FormatInts(row.szLabel, {iModel, iComponent})});
    NCStringVector names(static_cast<int>(comps.size()));
    const auto* pO2 = ResultCatalogue::O2PLSFit(model);
    if (!pO2 || !row.szO2PLSLabel) {
        GetProjectData::FillRows(&comps, names, row.szLabel, iModel,
                                 ResultCatalogue::CountOf(model, ResultCatalogue::Count::Components), -1);
        return names;
    }
    for (int c : comps)
        ResultCatalogue::CheckFullModel(e, model, c);
    for (int i = 1; i <= names.Size(); ++i)
        names(i, O2PLSName(row.szO2PLSLabel, iModel, *pO2));
    return names;
}

// The jack-knife error of a row's set of component c (no values with fewer
// than two rounds), or its interval.
GetProjectDataMatrix::MatrixPtr JackKnife(ResultCatalogue::VIP e, const ResultCatalogue::Model& model, int c,
                                          TriState::State eReconstruct)
{
    const ProjectionModel& rProjection = ResultCatalogue::ProjectionPart(model);
    // The rounds of the cross-validated loadings; none without sets.
    const float n = rProjection.GetCVStdDevDF(c) + 1.0f;
    auto pError = std::make_unique<Matrix>(0, 0);
    if (n >= 2.0f) {
        const Matrix M = ResultCatalogue::VIPSet(e, model, c, eReconstruct);
        pError = OneRow(PredictionModelCalculations::CalcColumnStdDev(&M, n / (n - 1.0f)));
    }
    if (!ResultCatalogue::Row(e).bInterval)
        return pError;
    const GetProjectDataDetail::JackKnifeInterval interval(rProjection, c);
    auto pResult = std::make_unique<Matrix>(pError->SizeRows() > 0 ? 1 : 0, pError->SizeColumns(), kMis);
    for (int j = 1; j <= pError->SizeColumns() && pError->SizeRows() > 0; ++j)
        (*pResult)(1, j, interval((*pError)[1][j]));
    return pResult;
}
} // namespace

// ---- table layer ------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetVIPQuantity(ResultCatalogue::VIP e, int iModel, int iComponent,
                                                            const IntegerList* pList,
                                                            TriState::State eReconstruct) const
{
    const ResultCatalogue::VIPRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
    const int A = ResultCatalogue::CountOf(model, ResultCatalogue::Count::Components);
    if (row.bLastByDefault && iComponent < 1)
        iComponent = A;
    const ColumnIDs columns = GetWColumnIDs(iModel, eReconstruct);
    if (row.getSet && !row.bJackKnife) {
        std::string strFormat = FormatInts(row.szLabel, {iComponent});
        const int iMark = row.bMarkPredictive ? ResultCatalogue::PredictiveMark(model) : -1;
        if (iMark > 0)
            strFormat += iComponent > iMark ? "O" : "P";
        const auto pValues = mMatrix.GetVIPQuantityMatrix(e, iModel, iComponent, pList, eReconstruct, model);
        return VectorTable(pList, mMatrix.GetCVNumVectors(iModel), strFormat.c_str(), iModel, -1, columns, *pValues);
    }
    const IntegerList comps = GetProjectDataDetail::ComponentsOrDefault(pList, 1, A);
    const NCStringVector names = VIPNames(e, model, comps, iModel, iComponent);
    const auto pValues = mMatrix.GetVIPQuantityMatrix(e, iModel, iComponent, &comps, eReconstruct, model);
    if (!pValues)
        throw NCError(ExceptionMessage(row.szNone) % iModel);
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    // An empty list's matrix keeps the model's X-term count: reconstructed
    // columns of a wavelet-compressed model do not match it and the table
    // is refused.
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetVIP(int iModel, const IntegerList* pComps,
                                                    TriState::State eReconstruct) const
{
    return GetVIPQuantity(ResultCatalogue::VIP::Total, iModel, 0, pComps, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetOPLSOrthVIP(int iModel, TriState::State eReconstruct) const
{
    return GetVIPQuantity(ResultCatalogue::VIP::Orthogonal, iModel, 0, nullptr, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetOPLSPredVIP(int iModel, TriState::State eReconstruct) const
{
    return GetVIPQuantity(ResultCatalogue::VIP::Predictive, iModel, 0, nullptr, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetVIPcv(int iModel, int iComponent, const IntegerList* pRounds,
                                                      TriState::State eReconstruct) const
{
    return GetVIPQuantity(ResultCatalogue::VIP::Rounds, iModel, iComponent, pRounds, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetVIPcvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    return GetVIPQuantity(ResultCatalogue::VIP::RoundError, iModel, iComponent, nullptr, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetVIPCI(int iModel, int iComponent, TriState::State eReconstruct) const
{
    return GetVIPQuantity(ResultCatalogue::VIP::Interval, iModel, iComponent, nullptr, eReconstruct);
}

// ---- matrix layer -----------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPQuantityMatrix(ResultCatalogue::VIP e, int iModel,
                                                                           int iComponent, const IntegerList* pList,
                                                                           TriState::State eReconstruct,
                                                                           const ResultCatalogue::Model& given) const
{
    const ResultCatalogue::VIPRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = GetCatalogueModel(row.eFamily, iModel, given);
    const ProjectionModel& rProjection = ResultCatalogue::ProjectionPart(model);
    if (row.bInterval) {
        if (!GetProjectDataDetail::JackKnifeInterval::Exists(rProjection))
            return nullptr;
        if (row.bLastByDefault && iComponent < 1)
            iComponent = ResultCatalogue::CountOf(model, ResultCatalogue::Count::Components);
    }
    if (row.bJackKnife)
        return JackKnife(e, model, iComponent, eReconstruct);
    if (row.getSet)
        return std::make_unique<Matrix>(FillMatrix(ResultCatalogue::VIPSet(e, model, iComponent, eReconstruct), pList));
    if (row.eComponents != VIPComponents::List)
        return OneRow(ResultCatalogue::VIPVector(e, model, iComponent, eReconstruct));
    auto pResult = std::make_unique<Matrix>(0, rProjection.SizeXTerms());
    const int A = ResultCatalogue::CountOf(model, ResultCatalogue::Count::Components);
    for (int c : GetProjectDataDetail::ComponentsOrDefault(pList, 1, A))
        pResult->InsertRow(pResult->SizeRows() + 1, ResultCatalogue::VIPVector(e, model, c, eReconstruct));
    return pResult;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPMatrix(int iModel, const IntegerList* pComps,
                                                                   TriState::State eReconstruct,
                                                                   std::shared_ptr<const PredictiveModel> p) const
{
    return GetVIPQuantityMatrix(ResultCatalogue::VIP::Total, iModel, 0, pComps, eReconstruct, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetOPLSOrthVIPMatrix(int iModel, TriState::State eReconstruct,
                                                                           std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVIPQuantityMatrix(ResultCatalogue::VIP::Orthogonal, iModel, 0, nullptr, eReconstruct,
                                {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetOPLSPredVIPMatrix(int iModel, TriState::State eReconstruct,
                                                                           std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVIPQuantityMatrix(ResultCatalogue::VIP::Predictive, iModel, 0, nullptr, eReconstruct,
                                {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPcvMatrix(int iModel, int iComponent,
                                                                     const IntegerList* pRounds,
                                                                     TriState::State eReconstruct,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetVIPQuantityMatrix(ResultCatalogue::VIP::Rounds, iModel, iComponent, pRounds, eReconstruct,
                                {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPcvSEMatrix(int iModel, int iComponent,
                                                                       TriState::State eReconstruct,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    return GetVIPQuantityMatrix(ResultCatalogue::VIP::RoundError, iModel, iComponent, nullptr, eReconstruct,
                                {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPCIMatrix(int iModel, int iComponent,
                                                                     TriState::State eReconstruct,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetVIPQuantityMatrix(ResultCatalogue::VIP::Interval, iModel, iComponent, nullptr, eReconstruct,
                                {{}, std::move(p), {}});
}
