#include "nc/results/GetProjectDataMatrix.h"

#include <cmath>
#include <utility>
#include <vector>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/statistics.h"
#include "nc/model/BatchModel.h"
#include "nc/model/MOCAModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/Project.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using NCMissing::kMis;

[[noreturn]] void Fail(const char* szText, int iNumber)
{
    throw NCError(ExceptionMessage(szText) % iNumber);
}

[[noreturn]] void ThrowComponentOutOfRange(int iModel, int iComponent, int iCount)
{
    throw NCError(ExceptionMessage("Component out of range ({1}).\nModel {2} has {3} components.") % iComponent %
                  iModel % iCount);
}

// The given list, or (owned) first..last; the given list is not copied.
std::shared_ptr<const std::list<int>> GetComponentsOrDefault(int iFirst, int iLast, const std::list<int>* pGiven)
{
    if (pGiven)
        return std::shared_ptr<const std::list<int>>(std::shared_ptr<const std::list<int>>(), pGiven);
    auto p = std::make_shared<std::list<int>>();
    for (int a = iFirst; a <= iLast; ++a)
        p->push_back(a);
    return p;
}

// One row per listed component from a source that yields a vector per
// component; the matrix starts with iColumns columns (the first row sets them
// when there are none).
template <class Row>
std::unique_ptr<NCDataMatrix<float>> RowsOf(const std::list<int>& comps, int iColumns, Row row)
{
    auto p = std::make_unique<NCDataMatrix<float>>(0, iColumns);
    p->ReserveRows(static_cast<int>(comps.size()));
    for (int a : comps)
        p->InsertRow(p->SizeRows() + 1, row(a));
    return p;
}

std::unique_ptr<NCDataMatrix<float>> VectorAsRow(const NCDataVector<float>& v)
{
    auto p = std::make_unique<NCDataMatrix<float>>(0, v.Size());
    p->InsertRow(1, v);
    return p;
}

// 1-based position of the term among the Y terms; 0 when absent.
int YPosition(const ColumnTerms* pYTerms, const ColumnTerm& term)
{
    if (!pYTerms)
        return 0;
    const int ix = pYTerms->Find(term);
    return ix < 1 ? 0 : ix;
}

// Rows of a full matrix (observations by Y terms) for the listed terms: the
// whole matrix turned round without a list; NCError for a term that is not
// a Y term.
std::unique_ptr<NCDataMatrix<float>> SelectYTerms(NCDataMatrix<float> full, const ColumnTerms* pYTerms,
                                                  const ColumnTerms* pTerms, const NCProject& project, int iModel)
{
    if (!pTerms) {
        full.Transpose();
        return std::make_unique<NCDataMatrix<float>>(std::move(full));
    }
    auto p = std::make_unique<NCDataMatrix<float>>(pTerms->Size(), full.SizeRows(), kMis);
    for (int i = 1; i <= pTerms->Size(); ++i) {
        const int j = YPosition(pYTerms, (*pTerms)[i]);
        if (j == 0)
            throw NCError(ExceptionMessage("Can not get predicted values for variable {1}, model {2}.\nThe variable "
                                           "is not a Y-variable in the model.") %
                          (*pTerms)[i].GetPrimaryName(&project.GetVariables()) % iModel);
        if (j <= full.SizeColumns())
            p->SetRow(i, full.GetColumn(j));
    }
    return p;
}

// The position of every listed term (all Y terms without a list); NCError
// for a term that is not a Y term, so that no position 0 reaches a model.
std::vector<int> YPositions(const ColumnTerms* pYTerms, const ColumnTerms* pTerms, const NCProject& project, int iModel)
{
    std::vector<int> positions;
    const ColumnTerms* pList = pTerms ? pTerms : pYTerms;
    if (!pList)
        return positions;
    for (int i = 1; i <= pList->Size(); ++i) {
        const int j = YPosition(pYTerms, (*pList)[i]);
        if (j == 0)
            throw NCError(ExceptionMessage("Cannot get standard errors for variable {1}, model {2}. The variable is "
                                           "not a Y-variable in the model.") %
                          (*pList)[i].GetPrimaryName(&project.GetVariables()) % iModel);
        positions.push_back(j);
    }
    return positions;
}

// The largest component count a source's T2 is defined for.
int T2Components(const ProjectionModel& model)
{
    const auto* pO2PLS = dynamic_cast<const NCO2PLSModel*>(&model);
    return model.GetComponents() + (pO2PLS ? pO2PLS->GetXSideOrthogonalComponents() : 0);
}

int T2Components(const NCPredictions& predictions)
{
    const auto* pO2PLS = dynamic_cast<const NCO2PLSPredictions*>(&predictions);
    return predictions.GetComponents() + (pO2PLS ? pO2PLS->GetTo().SizeRows() : 0);
}

// The phase segments among a batch evolution model's observations.
int PhaseSegments(const NCProject& project, const ProjectionModel& model)
{
    const auto pLengths = BatchUtilities::GetPhaseLength(project.GetObservations(), model.GetObservationInfoVector());
    return pLengths ? pLengths->Size() : 0;
}

// The score limit sqrt(2 F(2, N - 2; 1 - p) v (N - 1) / (N - 2)); -99 when
// the model has two observations or fewer, the variance is missing or the
// level gives no quantile.
float ScoreLimit(float fVariance, int N, float fLevel)
{
    if (N <= 2 || fVariance == kMis)
        return kMis;
    const double F = Sta::FFTest(2.0, N - 2.0, 1.0 - static_cast<double>(fLevel));
    if (!(F >= 0.0) || !std::isfinite(F))
        return kMis;
    return static_cast<float>(std::sqrt(2.0 * F * fVariance * (N - 1.0) / (N - 2.0)));
}
} // namespace

GetProjectDataMatrix::GetProjectDataMatrix(const NCProject& project, std::shared_ptr<const NCPredictions> pPredictions,
                                           bool bYFromPrediction)
    : mbYFromPrediction(bYFromPrediction), mrProject(project), mpPredictions(std::move(pPredictions))
{}

// ---- lookups ------------------------------------------------------------------------------------------

std::shared_ptr<const ProjectionModel> GetProjectDataMatrix::GetProjectionModel(int iModel) const
{
    return ModelUtilities::GetProjectionModel(mrProject, iModel);
}

std::shared_ptr<const ModelBase> GetProjectDataMatrix::GetModel(int iModel) const
{
    auto p = mrProject.GetModel(iModel);
    if (!p)
        Fail("Model {1} does not exist.", iModel);
    return p;
}

std::shared_ptr<const ProjectionModel> GetProjectDataMatrix::GetBatchModel(int iModel) const
{
    // The lookup has found a projection model first, so the batch evolution
    // model is always one.
    return std::dynamic_pointer_cast<const ProjectionModel>(ModelUtilities::GetBatchModel(mrProject, iModel));
}

std::shared_ptr<const MOCAModel> GetProjectDataMatrix::GetMOCAModel(int iModel) const
{
    auto p = std::dynamic_pointer_cast<const MOCAModel>(GetModel(iModel));
    if (!p)
        Fail("Model {1} is not a MOCA model.", iModel);
    return p;
}

std::shared_ptr<const NCPCModel> GetProjectDataMatrix::GetPCModel(int iModel) const
{
    auto p = std::dynamic_pointer_cast<const NCPCModel>(GetProjectionModel(iModel));
    if (!p)
        Fail("Model {1} is not a PC model.", iModel);
    return p;
}

std::shared_ptr<const PredictiveModel> GetProjectDataMatrix::GetPredictiveModel(int iModel) const
{
    auto p = GetProjectionModel(iModel)->GetPredictiveModel();
    if (!p)
        Fail("Model {1} is not a PLS model.", iModel);
    return p;
}

std::shared_ptr<const NCPLSModel> GetProjectDataMatrix::GetPLSModel(int iModel) const
{
    auto p = std::dynamic_pointer_cast<const NCPLSModel>(GetProjectionModel(iModel));
    if (!p)
        Fail("Model {1} is not a PLS or OPLS model", iModel);
    return p;
}

std::shared_ptr<const NCO2PLSModel> GetProjectDataMatrix::GetO2PLSModel(int iModel) const
{
    auto p = std::dynamic_pointer_cast<const NCO2PLSModel>(GetProjectionModel(iModel));
    if (!p)
        Fail("Model {1} is not an OPLS model", iModel);
    return p;
}

std::shared_ptr<const NCPredictions> GetProjectDataMatrix::GetPredictions(int iModel, bool bAllPhases) const
{
    if (mpPredictions && mpPredictions->GetModelNumber() == iModel)
        return mpPredictions;
    // The project's predictions of the model for its active prediction set:
    // those it keeps for the model, or computed now (and kept).
    std::shared_ptr<const NCPredictions> p = mrProject.GetPredictions(iModel, bAllPhases);
    if (!p)
        Fail("The predictionset was not/could not be calculated for model {1}.", iModel);
    return p;
}

std::shared_ptr<const NCPredictions>
GetProjectDataMatrix::GetBatchPredictions(int iModel, std::shared_ptr<const NCPredictions> pGiven) const
{
    auto p = GetPredictionsOrDefault(iModel, std::move(pGiven));
    if (!p->GetBatchAligner())
        Fail("Model {1} is not a batch model.", iModel);
    return p;
}

std::shared_ptr<const PredictivePredictions> GetProjectDataMatrix::GetPredictivePredictions(int iModel) const
{
    auto p = std::dynamic_pointer_cast<const PredictivePredictions>(GetPredictions(iModel, false));
    if (!p)
        Fail("Model {1} is not a PLS or OPLS model.", iModel);
    return p;
}

std::shared_ptr<const NCO2PLSPredictions> GetProjectDataMatrix::GetO2PLSPredictions(int iModel) const
{
    auto p = std::dynamic_pointer_cast<const NCO2PLSPredictions>(GetPredictions(iModel, false));
    if (!p)
        Fail("Could not get predicted values for model {1}. Model {1} is not an O2PLS model.", iModel);
    return p;
}

std::shared_ptr<const NCDataSet> GetProjectDataMatrix::GetDataSet(int iDataSet) const
{
    auto p = mrProject.GetDataSet(iDataSet);
    if (!p) {
        if (iDataSet == 1)
            throw NCError(ExceptionMessage("The primary dataset could not be loaded."));
        Fail("Dataset {1} could not be loaded.", iDataSet);
    }
    return p;
}

std::shared_ptr<const SpectralModel> GetProjectDataMatrix::GetSpectralModel(int iDataSet) const
{
    const auto pInfo = mrProject.GetDataSetInfo(iDataSet);
    const auto pSummary = std::dynamic_pointer_cast<const NCDataSetInfo>(pInfo);
    if (!pSummary || (pSummary->GetDataType() & 2) == 0)
        return nullptr;
    return mrProject.GetSpectralFilter(pSummary->GetSourceID(), true);
}

std::shared_ptr<NCProject> GetProjectDataMatrix::GetProject() const
{
    auto pSelf = const_cast<NCProject&>(mrProject).weak_from_this().lock();
    return std::dynamic_pointer_cast<NCProject>(pSelf);
}

#define KR_OR_DEFAULT(Name, Type, Lookup)                                                                              \
    std::shared_ptr<const Type> GetProjectDataMatrix::Name(int iNumber, std::shared_ptr<const Type> p) const           \
    {                                                                                                                  \
        return p ? p : Lookup;                                                                                         \
    }
KR_OR_DEFAULT(GetProjectionModelOrDefault, ProjectionModel, GetProjectionModel(iNumber))
KR_OR_DEFAULT(GetBatchModelOrDefault, ProjectionModel, GetBatchModel(iNumber))
KR_OR_DEFAULT(GetPCModelOrDefault, NCPCModel, GetPCModel(iNumber))
KR_OR_DEFAULT(GetPredictiveModelOrDefault, PredictiveModel, GetPredictiveModel(iNumber))
KR_OR_DEFAULT(GetPLSModelOrDefault, NCPLSModel, GetPLSModel(iNumber))
KR_OR_DEFAULT(GetO2PLSModelOrDefault, NCO2PLSModel, GetO2PLSModel(iNumber))
KR_OR_DEFAULT(GetPredictionsOrDefault, NCPredictions, GetPredictions(iNumber, false))
KR_OR_DEFAULT(GetPredictivePredictionsOrDefault, PredictivePredictions, GetPredictivePredictions(iNumber))
KR_OR_DEFAULT(GetO2PLSPredictionsOrDefault, NCO2PLSPredictions, GetO2PLSPredictions(iNumber))
KR_OR_DEFAULT(GetDataSetOrDefault, NCDataSet, GetDataSet(iNumber))
KR_OR_DEFAULT(GetSpectralModelOrDefault, SpectralModel, GetSpectralModel(iNumber))
#undef KR_OR_DEFAULT

// ---- framework ----------------------------------------------------------------------------------------

NCDataMatrix<float> GetProjectDataMatrix::FillMatrix(const Matrix& rSource, const IntegerList* pList) const
{
    if (!pList)
        return rSource;
    Matrix result(0, rSource.SizeColumns());
    result.ReserveRows(static_cast<int>(pList->size()));
    int i = 0;
    for (int v : *pList) {
        ++i;
        if (v >= 1 && v <= rSource.SizeRows()) {
            result.InsertRow(i, rSource[v]);
        } else {
            result.InsertRows(i, 1);
            result.SetRow(i, kMis);
        }
    }
    return result;
}

void GetProjectDataMatrix::CheckScoreComponents(int iModel, int iComponent, int iCount)
{
    if (iComponent < 0 || iComponent > iCount)
        ThrowComponentOutOfRange(iModel, iComponent, iCount);
}

float GetProjectDataMatrix::GetcvSEDF(int iModel, int iComponent) const
{
    return GetProjectionModel(iModel)->GetCVStdDevDF(iComponent);
}

int GetProjectDataMatrix::GetCVNumVectors(int iModel) const
{
    const auto pInfo = mrProject.GetModelInfo(iModel);
    return pInfo ? pInfo->miCVRounds : 0;
}

float GetProjectDataMatrix::GetDefaultProbabilityLevel(int iModel) const
{
    return GetProjectionModel(iModel)->GetModelOptions().mfConfidenceLevel;
}

// ---- scores -------------------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetObservationMatrix(ResultCatalogue::Observation e, int iModel,
                                                                           const IntegerList* pComps) const
{
    return GetObservationMatrix(e, iModel, pComps, {}, {});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetObservationMatrix(ResultCatalogue::Observation e, int iModel, const IntegerList* pComps,
                                           const ResultCatalogue::Model& given,
                                           const ResultCatalogue::PredictionSource& givenSource) const
{
    const ResultCatalogue::ObservationRow& row = ResultCatalogue::Row(e);
    if (row.eSource == ResultCatalogue::Source::Model)
        return std::make_unique<Matrix>(
            FillMatrix(row.get(GetCatalogueModel(row.eFamily, iModel, given), TriState::No), pComps));
    return std::make_unique<Matrix>(
        FillMatrix(row.getPredictions(GetCataloguePredictions(e, iModel, givenSource)), pComps));
}

ResultCatalogue::PredictionSource
GetProjectDataMatrix::GetCataloguePredictions(ResultCatalogue::Observation e, int iModel,
                                              const ResultCatalogue::PredictionSource& given) const
{
    ResultCatalogue::PredictionSource source = given;
    if (ResultCatalogue::Row(e).eSource == ResultCatalogue::Source::O2PLSPredictions) {
        if (!source.pO2PLS)
            source.pO2PLS = GetO2PLSPredictions(iModel);
    } else if (!source.pAll) {
        source.pAll = GetPredictions(iModel, false);
    }
    return source;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTMatrix(int iModel, const IntegerList* pComps,
                                                                 std::shared_ptr<const ProjectionModel> p) const
{
    return GetObservationMatrix(ResultCatalogue::Observation::T, iModel, pComps, {std::move(p), {}, {}}, {});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetToMatrix(int iModel, const IntegerList* pComps,
                                                                  std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetObservationMatrix(ResultCatalogue::Observation::To, iModel, pComps, {{}, {}, std::move(p)}, {});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetUMatrix(int iModel, const IntegerList* pComps,
                                                                 std::shared_ptr<const PredictiveModel> p) const
{
    return GetObservationMatrix(ResultCatalogue::Observation::U, iModel, pComps, {{}, std::move(p), {}}, {});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetUoMatrix(int iModel, const IntegerList* pComps,
                                                                  std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetObservationMatrix(ResultCatalogue::Observation::Uo, iModel, pComps, {{}, {}, std::move(p)}, {});
}

// ---- prediction-set scores ----------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTPSMatrix(int iModel, const IntegerList* pComps,
                                                                   std::shared_ptr<const NCPredictions> p) const
{
    return GetObservationMatrix(ResultCatalogue::Observation::TPS, iModel, pComps, {}, {std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetToPSMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const NCO2PLSPredictions> p) const
{
    return GetObservationMatrix(ResultCatalogue::Observation::ToPS, iModel, pComps, {}, {{}, std::move(p)});
}

// ---- T2, T2 ranges and limits -------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetT2Matrix(int iModel, const IntegerList* pComps) const
{
    return GetDistanceMatrix(ResultCatalogue::Distance::T2, iModel, pComps, TriState::Default, TriState::Default, {});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetT2PSMatrix(int iModel, const IntegerList* pComps) const
{
    return GetDistanceMatrix(ResultCatalogue::Distance::T2PS, iModel, pComps, TriState::Default, TriState::Default, {});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetObservationRangeMatrix(ResultCatalogue::ObservationRange e, int iModel, int iFirst, int iLast,
                                                const ResultCatalogue::DistanceFrom& given) const
{
    const ResultCatalogue::ObservationRangeRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::DistanceSource eSource = ResultCatalogue::Row(row.eDistance).eSource;
    const ResultCatalogue::DistanceFrom from = GetSourceFrom(eSource, iModel, given);
    ModelUtilities::SortT2Components(iFirst, iLast);
    const auto pInfo = mrProject.GetModelInfo(ResultCatalogue::ModelNumberOf(from, eSource));
    if (pInfo && pInfo->mbIsBatchModel)
        return row.getBatch(mrProject, from, iModel, iFirst, iLast);
    if (row.szNoComponents && ResultCatalogue::ComponentsOf(from, eSource) < 1)
        throw NCError(ExceptionMessage(row.szNoComponents));
    // A range beyond the scores the source holds has no T2: -99 throughout.
    if (row.bMissingBeyond) {
        const int nT2 = from.pPredictions ? T2Components(*from.pPredictions) : T2Components(*from.pProjection);
        if (iFirst < 1 || iLast > nT2)
            return VectorAsRow(NCDataVector<float>(ResultCatalogue::ObservationsOf(from, eSource), kMis));
    }
    return VectorAsRow(row.get(from, iFirst, iLast));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetT2RangeMatrix(int iModel, int iFirst, int iLast,
                                                                       std::shared_ptr<const ProjectionModel> p) const
{
    return GetObservationRangeMatrix(ResultCatalogue::ObservationRange::T2Range, iModel, iFirst, iLast,
                                     {std::move(p), {}, {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetT2RangePSMatrix(int iModel, int iFirst, int iLast,
                                                                         std::shared_ptr<const NCPredictions> p) const
{
    return GetObservationRangeMatrix(ResultCatalogue::ObservationRange::T2RangePS, iModel, iFirst, iLast,
                                     {{}, {}, std::move(p), {}});
}

float GetProjectDataMatrix::GetTCrit(int iModel, int iComponent, float fLevel,
                                     std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    if (fLevel == kMis)
        fLevel = p->GetModelOptions().mfConfidenceLevel;
    NCDataVector<float> variances;
    p->GetTVariance(variances, nullptr, nullptr);
    if (iComponent < 1 || iComponent > variances.Size())
        ThrowComponentOutOfRange(iModel, iComponent, variances.Size());
    return ScoreLimit(variances[iComponent], p->SizeObservations(), fLevel);
}

float GetProjectDataMatrix::GetToCrit(int iModel, int iComponent, float fLevel,
                                      std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    const auto* pO2PLS = dynamic_cast<const NCO2PLSModel*>(p.get());
    if (!pO2PLS)
        return kMis;
    if (fLevel == kMis)
        fLevel = p->GetModelOptions().mfConfidenceLevel;
    if (iComponent == -1)
        iComponent = pO2PLS->GetXSideOrthogonalComponents();
    NCDataVector<float> variances;
    pO2PLS->GetToVariance(variances, nullptr, nullptr);
    if (iComponent < 1 || iComponent > variances.Size())
        ThrowComponentOutOfRange(iModel, iComponent, variances.Size());
    return ScoreLimit(variances[iComponent], p->SizeObservations(), fLevel);
}

float GetProjectDataMatrix::GetT2Crit(int iModel, int iComponent, float fAlpha,
                                      std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        pInfo = mrProject.GetModelInfo(p->GetModelNumber());
    const int nMax = pInfo ? pInfo->SizeComponents() + pInfo->SizeXSideOrthogonalComponents() : T2Components(*p);
    CheckScoreComponents(iModel, iComponent, nMax);
    if (fAlpha == kMis)
        fAlpha = 1.0f - p->GetModelOptions().mfConfidenceLevel;
    // No component: the limit of a T2 that is 0 for every observation; a
    // batch evolution model has none with fewer than two phase segments.
    if (iComponent == 0)
        return dynamic_cast<const NCBatchModel*>(p.get()) && PhaseSegments(mrProject, *p) < 2 ? kMis : 0.0f;
    return p->GetT2Crit(iComponent, fAlpha);
}

float GetProjectDataMatrix::GetT2RangeCrit(int iModel, int iFirst, int iLast, float fAlpha,
                                           std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    ModelUtilities::SortT2Components(iFirst, iLast);
    // A batch evolution model counts its phase segments.
    const int N = dynamic_cast<const NCBatchModel*>(p.get()) ? PhaseSegments(mrProject, *p) : p->SizeObservations();
    if (fAlpha == kMis)
        fAlpha = 1.0f - p->GetModelOptions().mfConfidenceLevel;
    const int R = iLast - iFirst + 1;
    if (R < 1 || R >= N)
        return kMis;
    const float factor = static_cast<float>(R * (N - 1)) / static_cast<float>(N - R);
    const double F = Sta::FFTest(R, N - R, fAlpha);
    if (!(F >= 0.0) || !std::isfinite(F))
        return kMis;
    return static_cast<float>(F * factor);
}

float GetProjectDataMatrix::GetTStandardDeviation(int iModel, int iComponent, float* pDF) const
{
    const auto p = GetProjectionModel(iModel);
    const int n = p->GetTSS().Size();
    if (iComponent < 1 || iComponent > n)
        ThrowComponentOutOfRange(iModel, iComponent, n);
    return p->GetTStandardDeviation(iComponent, pDF);
}

// ---- distances to the model ---------------------------------------------------------------------------

ResultCatalogue::DistanceFrom GetProjectDataMatrix::GetDistanceFrom(ResultCatalogue::Distance e, int iModel,
                                                                    ResultCatalogue::DistanceFrom from) const
{
    return GetSourceFrom(ResultCatalogue::Row(e).eSource, iModel, std::move(from));
}

ResultCatalogue::DistanceFrom GetProjectDataMatrix::GetSourceFrom(ResultCatalogue::DistanceSource eSource, int iModel,
                                                                  ResultCatalogue::DistanceFrom from) const
{
    switch (eSource) {
    case ResultCatalogue::DistanceSource::Predictive:
        from.pPredictive = GetPredictiveModelOrDefault(iModel, std::move(from.pPredictive));
        break;
    case ResultCatalogue::DistanceSource::Predictions:
        from.pPredictions = GetPredictionsOrDefault(iModel, std::move(from.pPredictions));
        break;
    case ResultCatalogue::DistanceSource::PredictivePredictions:
        from.pPredictivePredictions = GetPredictivePredictionsOrDefault(iModel, std::move(from.pPredictivePredictions));
        break;
    case ResultCatalogue::DistanceSource::Projection:
        from.pProjection = GetProjectionModelOrDefault(iModel, std::move(from.pProjection));
        break;
    }
    return from;
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetDistanceMatrix(ResultCatalogue::Distance e, int iModel, const IntegerList* pComps,
                                        TriState::State eWeighted, TriState::State eNormalised,
                                        const ResultCatalogue::DistanceFrom& given) const
{
    const ResultCatalogue::DistanceRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::DistanceFrom from = GetDistanceFrom(e, iModel, given);
    const auto comps = GetComponentsOrDefault(row.iFirst, ResultCatalogue::ComponentsOf(from, row.eSource), pComps);
    const int nColumns = row.bSpanObservations ? ResultCatalogue::ObservationsOf(from, row.eSource) : 0;
    // A row with a limit has a row of -99 outside 0..limit.
    const int nLimit = row.getLimit ? row.getLimit(from) : 0;
    return RowsOf(*comps, nColumns, [&](int a) {
        if (row.getLimit && (a < 0 || a > nLimit))
            return NCDataVector<float>(nColumns, kMis);
        return row.get(from, a, eWeighted, eNormalised);
    });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetDModXMatrix(int iModel, const IntegerList* pComps,
                                                                     TriState::State eNormalised,
                                                                     TriState::State eWeighted,
                                                                     std::shared_ptr<const ProjectionModel> p) const
{
    return GetDistanceMatrix(ResultCatalogue::Distance::DModX, iModel, pComps, eWeighted, eNormalised,
                             {std::move(p), {}, {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPModXMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const ProjectionModel> p) const
{
    return GetDistanceMatrix(ResultCatalogue::Distance::PModX, iModel, pComps, TriState::Default, TriState::Default,
                             {std::move(p), {}, {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetDModYMatrix(int iModel, const IntegerList* pComps,
                                                                     TriState::State eNormalised,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetDistanceMatrix(ResultCatalogue::Distance::DModY, iModel, pComps, TriState::Default, eNormalised,
                             {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPModYMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetDistanceMatrix(ResultCatalogue::Distance::PModY, iModel, pComps, TriState::Default, TriState::Default,
                             {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetDModXPSMatrix(int iModel, const IntegerList* pComps,
                                                                       TriState::State eNormalised,
                                                                       TriState::State eWeighted,
                                                                       std::shared_ptr<const NCPredictions> p) const
{
    return GetDistanceMatrix(ResultCatalogue::Distance::DModXPS, iModel, pComps, eWeighted, eNormalised,
                             {{}, {}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetDModXPSCombinedMatrix(int iModel, const IntegerList* pComps, TriState::State eWeighted,
                                               TriState::State eNormalised,
                                               std::shared_ptr<const NCPredictions> p) const
{
    return GetDistanceMatrix(ResultCatalogue::Distance::DModXPSCombined, iModel, pComps, eWeighted, eNormalised,
                             {{}, {}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPModXPSMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const NCPredictions> p) const
{
    return GetDistanceMatrix(ResultCatalogue::Distance::PModXPS, iModel, pComps, TriState::Default, TriState::Default,
                             {{}, {}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetPModXPSCombinedMatrix(int iModel, const IntegerList* pComps,
                                               std::shared_ptr<const NCPredictions> p) const
{
    return GetDistanceMatrix(ResultCatalogue::Distance::PModXPSCombined, iModel, pComps, TriState::Default,
                             TriState::Default, {{}, {}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetDModYPSMatrix(int iModel, const IntegerList* pComps, TriState::State eNormalised,
                                       std::shared_ptr<const PredictivePredictions> p) const
{
    return GetDistanceMatrix(ResultCatalogue::Distance::DModYPS, iModel, pComps, TriState::Default, eNormalised,
                             {{}, {}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetPModYPSMatrix(int iModel, const IntegerList* pComps,
                                       std::shared_ptr<const PredictivePredictions> p) const
{
    return GetDistanceMatrix(ResultCatalogue::Distance::PModYPS, iModel, pComps, TriState::Default, TriState::Default,
                             {{}, {}, {}, std::move(p)});
}

float GetProjectDataMatrix::GetDModXCrit(int iModel, int iComponent, float fLevel, TriState::State eNormalised,
                                         std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    if (fLevel == kMis)
        fLevel = p->GetModelOptions().mfConfidenceLevel;
    return p->GetDModXCrit(iComponent, fLevel, eNormalised);
}

// ---- predicted Y, standard errors and confidence limits -----------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTermMatrix(ResultCatalogue::Term e, int iModel, int iComponent,
                                                                    TriState::State eUnscaled,
                                                                    TriState::State eBackTransformed,
                                                                    const ColumnTerms* pTerms, float fP,
                                                                    const ResultCatalogue::DistanceFrom& given) const
{
    const ResultCatalogue::TermRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::DistanceFrom from = GetSourceFrom(row.eSource, iModel, given);
    const bool bSet = row.eSource == ResultCatalogue::DistanceSource::PredictivePredictions;
    const ColumnTerms* pYTerms = bSet ? from.pPredictivePredictions->GetYTerms() : from.pPredictive->GetYTerms();
    MatrixPtr pTable;
    if (row.getTable) {
        pTable = SelectYTerms(row.getTable(from, iComponent, eUnscaled, eBackTransformed), pYTerms, pTerms, mrProject,
                              iModel);
        if (!row.getTerm)
            return pTable;
    }
    const std::vector<int> positions = YPositions(pYTerms, pTerms, mrProject, iModel);
    const auto term = [&](int y) { return row.getTerm(from, iComponent, y, eUnscaled, eBackTransformed, fP); };
    if (!pTable)
        return RowsOf(std::list<int>(positions.begin(), positions.end()), 0, term);
    // The table's rows plus the terms' rows.
    const int nObservations = bSet ? from.pPredictivePredictions->SizeObservations()
                                   : from.pPredictive->GetProjectionPart().SizeObservations();
    auto pResult = std::make_unique<Matrix>(0, nObservations);
    pResult->ReserveRows(static_cast<int>(positions.size()));
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const NCDataVector<float> h = term(positions[i]);
        const NCDataVector<float>& y = (*pTable)[static_cast<int>(i) + 1];
        NCDataVector<float> sum(y.Size());
        NCDataVector<float>::Add(sum, y, h);
        pResult->InsertRow(pResult->SizeRows() + 1, sum);
    }
    return pResult;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetYPredMatrix(int iModel, int iComponent,
                                                                     TriState::State eUnscaled,
                                                                     TriState::State eBackTransformed,
                                                                     const ColumnTerms* pTerms,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetTermMatrix(ResultCatalogue::Term::YPred, iModel, iComponent, eUnscaled, eBackTransformed, pTerms, -1.0f,
                         {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYPredPSMatrix(int iModel, int iComponent, TriState::State eUnscaled,
                                       TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                       std::shared_ptr<const PredictivePredictions> p) const
{
    return GetTermMatrix(ResultCatalogue::Term::YPredPS, iModel, iComponent, eUnscaled, eBackTransformed, pTerms, -1.0f,
                         {{}, {}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSerrUMatrix(int iModel, int iComponent,
                                                                     const ColumnTerms* pTerms,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetTermMatrix(ResultCatalogue::Term::SerrU, iModel, iComponent, TriState::Default, TriState::Default, pTerms,
                         -1.0f, {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSerrLMatrix(int iModel, int iComponent,
                                                                     const ColumnTerms* pTerms,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetTermMatrix(ResultCatalogue::Term::SerrL, iModel, iComponent, TriState::Default, TriState::Default, pTerms,
                         -1.0f, {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSerrUPSMatrix(int iModel, int iComponent,
                                                                       const ColumnTerms* pTerms,
                                                                       std::shared_ptr<const PredictivePredictions> p,
                                                                       TriState::State eUnscaled,
                                                                       TriState::State eBackTransformed) const
{
    return GetTermMatrix(ResultCatalogue::Term::SerrUPS, iModel, iComponent, eUnscaled, eBackTransformed, pTerms, -1.0f,
                         {{}, {}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSerrLPSMatrix(int iModel, int iComponent,
                                                                       const ColumnTerms* pTerms,
                                                                       std::shared_ptr<const PredictivePredictions> p,
                                                                       TriState::State eUnscaled,
                                                                       TriState::State eBackTransformed) const
{
    return GetTermMatrix(ResultCatalogue::Term::SerrLPS, iModel, iComponent, eUnscaled, eBackTransformed, pTerms, -1.0f,
                         {{}, {}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYPredPSCVConfIntMatrixPlus(int iModel, int iComponent, TriState::State eUnscaled,
                                                    TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                                    std::shared_ptr<const PredictivePredictions> p, float fP) const
{
    return GetTermMatrix(ResultCatalogue::Term::YPredPSConfIntPlus, iModel, iComponent, eUnscaled, eBackTransformed,
                         pTerms, fP, {{}, {}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYPredPSCVConfIntMatrixMinus(int iModel, int iComponent, TriState::State eUnscaled,
                                                     TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                                     std::shared_ptr<const PredictivePredictions> p, float fP) const
{
    return GetTermMatrix(ResultCatalogue::Term::YPredPSConfIntMinus, iModel, iComponent, eUnscaled, eBackTransformed,
                         pTerms, fP, {{}, {}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYPredPSCVConfIntMatrix(int iModel, int iComponent, TriState::State eUnscaled,
                                                TriState::State eBackTransformed, const ColumnTerms* pTerms,
                                                std::shared_ptr<const PredictivePredictions> p) const
{
    p = GetPredictivePredictionsOrDefault(iModel, std::move(p));
    const std::vector<int> positions = YPositions(p->GetYTerms(), pTerms, mrProject, iModel);
    auto pResult = std::make_unique<Matrix>(0, p->SizeObservations());
    for (int y : positions) {
        const Matrix H = p->GetYPredCVStdDevConfInt(iComponent, y, eUnscaled, eBackTransformed, -1.0f);
        pResult->InsertRow(pResult->SizeRows() + 1, H[1]);
        pResult->InsertRow(pResult->SizeRows() + 1, H[2]);
    }
    return pResult;
}
