// The work behind the contribution functions: for a model, a prediction or
// an aligned batch point, the checks of the handle, the fit, the weight,
// the kind and the component in the interface's order, the lists or points
// of the request, then one contribution table of the project.
#include "handles/KRContributionServices.h"

#include <memory>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRContributionRequests.h"
#include "handles/KRConversions.h"
#include "handles/KRErrorException.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRProject.h"
#include "handles/KRVectorDataClass.h"
#include "nc/model/Contributions.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCPredictions.h"
#include "nc/results/GetProjectData.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelType.h"

namespace KRContributionServices
{
namespace
{
using W = WeightTypeE;

// ---- a model's observations ----

// A batch evolution model of a batch project takes its observations as
// points of its batches: each row's batch, phase iteration and maturity.
bool IsBatchPath(const FittedModel& m)
{
    return m.mrProject.IsBatch() && m.mpInfo && m.mpInfo->mbIsBatchModel;
}

struct ModelRows
{
    explicit ModelRows(const FittedModel& m) : mpModel(m.mpHandle->GetModel())
    {
        if (!mpModel)
            throw KRErrorException(KR_E_MODEL_NOT_FOUND, ExceptionMessage("Unable to get batch model."));
        mMaturity = mpModel->GetBatchYVarTreated();
    }
    const ObservationInfoVector& Infos() const { return mpModel->GetObservationInfoVector(); }

    std::shared_ptr<ModelBase> mpModel;
    NCDataVector<float> mMaturity;
};

void RowPoints(const FittedModel& m, const IntegerList& reference, const IntegerList& comparison,
               PointVector& rReference, PointVector& rComparison)
{
    const ModelRows rows(m);
    FillBatchContributionVectors(m.mrProject, &reference, &comparison, rows.mMaturity, rows.Infos(), &rReference,
                                 &rComparison);
}

PointVector RowPoints(const FittedModel& m, const IntegerList& group)
{
    const ModelRows rows(m);
    PointVector points;
    FillBatchContributionVectors(m.mrProject, &group, rows.mMaturity, rows.Infos(), &points);
    return points;
}

// The component of a single weight: none for Normalized and Raw; the last
// for CoeffCS and VIP on the OPLS family; 1..Ao for po; else 1..A.
void CheckScoreComponent(const FittedModel& m, W::WeightType w, int iComponent)
{
    if (w == W::Normalized || w == W::Raw)
        return;
    if (m.IsOPLS() && (w == W::CoeffCS || w == W::VIP))
        CheckO2PLSComponentCount(m.Components(), false, iComponent);
    else if (w == W::Po)
        CheckComponentCount(m.XOrthogonal(), false, iComponent);
    else
        CheckComponentCount(m.Components(), false, iComponent);
}

void CheckDModXComponent(const FittedModel& m, int iComponent)
{
    if (m.IsOPLS())
        CheckO2PLSComponentCount(m.Components(), false, iComponent);
    else
        CheckComponentCount(m.Components(), false, iComponent);
}

void CheckScoreWeight(int iKind, W::WeightType w)
{
    if (iKind == 1 && !IsWeightOneOf(w, {W::Normalized, W::Raw, W::P, W::RXCum}))
        RefuseRequest("For ScoresSingleWeight on a PCA model eWeightType must be Normalized, Raw, RX or P.");
}

void CheckDModXWeight(int iKind, bool bPLSFamily, W::WeightType w)
{
    if (iKind == 1 && !IsWeightOneOf(w, {W::Normalized, W::RXCum}))
        RefuseRequest("For DModX contributions on a PCA model eWeightType must be Normalized, RX.");
    if (bPLSFamily && !IsWeightOneOf(w, {W::Normalized, W::RXCum, W::CoeffCS, W::VIP}))
        RefuseRequest("For DModX contributions on a PLS model eWeightType must be Normalized, RX, CoeffCS or VIP.");
}

void CheckDModYWeight(W::WeightType w)
{
    if (!IsWeightOneOf(w, {W::Normalized, W::RYCum}))
        RefuseRequest("For DModY contributions eWeightType must be Normalized or RY.");
}

// ---- a prediction's rows ----

int Kind(const KRPredictionCall& call)
{
    return ModelTypeE::Kind(call.mpInfo->meModelType);
}

bool IsPLSFamily(int iKind)
{
    return (iKind & 0x1E) != 0;
}

// The accessor over the prediction's own results.
GetProjectData Accessor(const KRPredictionCall& call)
{
    return GetProjectData(call.Project(), call.Predictions());
}

// The rows of a batch evolution model's prediction set are points of its
// batch: their batch, phase iteration and maturity (the first Y column of
// the set's values, as the contribution sources read it).
bool IsBatchPath(const KRPredictionCall& call)
{
    return call.Project().IsBatch() && call.mpInfo->mbIsBatchModel;
}

struct SetRows
{
    explicit SetRows(const KRPredictionCall& call) : mpSet(call.Predictions())
    {
        if (!mpSet)
            throw KRErrorException(KR_E_DATASET_NOT_FOUND, ExceptionMessage("Unable to get the predictionset."));
        mMaturity = Contributions::Detail::TreatedMaturity(*mpSet);
    }

    std::shared_ptr<const NCPredictions> mpSet;
    NCDataVector<float> mMaturity;
};

void RowPoints(const KRPredictionCall& call, const IntegerList& reference, const IntegerList& comparison,
               PointVector& rReference, PointVector& rComparison)
{
    const SetRows rows(call);
    FillBatchContributionVectors(call.Project(), &reference, &comparison, rows.mMaturity,
                                 rows.mpSet->GetObservationInfoVector(), &rReference, &rComparison);
}

PointVector RowPoints(const KRPredictionCall& call, const IntegerList& group)
{
    const SetRows rows(call);
    PointVector points;
    FillBatchContributionVectors(call.Project(), &group, rows.mMaturity, rows.mpSet->GetObservationInfoVector(),
                                 &points);
    return points;
}

void CheckDModXComponent(const KRPredictionCall& call, int iComponent)
{
    if (IsOPLS(*call.mpInfo))
        CheckO2PLSComponentCount(call.Components(), false, iComponent);
    else
        CheckComponentCount(call.Components(), false, iComponent);
}

void CheckScoreComponent(const KRPredictionCall& call, W::WeightType w, int iComponent)
{
    if (w == W::Normalized || w == W::Raw)
        return;
    if (IsOPLS(*call.mpInfo) && (w == W::CoeffCS || w == W::VIP))
        CheckO2PLSComponentCount(call.Components(), false, iComponent);
    else if (w == W::Po)
        CheckComponentCount(call.mpInfo->SizeXSideOrthogonalComponents(), false, iComponent);
    else
        CheckComponentCount(call.Components(), false, iComponent);
}

// The table of a request over the rows of two lists (or of one group) into
// the slot: on the batch path the rows become points of their batches (the
// point forms take the combined flag, false), else the lists themselves.
template <class Call, class Table>
void StoreOverRows(const Call& call, const IntegerList& reference, const IntegerList& comparison, const Table& table,
                   KR_VectorData* pResult)
{
    if (IsBatchPath(call)) {
        PointVector r, c;
        RowPoints(call, reference, comparison, r, c);
        StoreTable(table(r, c, false), pResult);
    } else {
        StoreTable(table(reference, comparison), pResult);
    }
}

template <class Call, class Table>
void StoreOverRows(const Call& call, const IntegerList& group, const Table& table, KR_VectorData* pResult)
{
    if (IsBatchPath(call))
        StoreTable(table(RowPoints(call, group)), pResult);
    else
        StoreTable(table(group), pResult);
}

// ---- aligned batch points ----

// The fitted batch evolution model of a handle: 38, then 17.
FittedModel BatchEvolution(KR_Model hModel)
{
    CheckBatchEvolutionModel(hModel);
    return Fitted(hModel);
}

PointVector Points(const FittedModel& m, const BatchPoints& p)
{
    return GetNCBatchContributionVector(*m.mpHandle, p.pMaturity, p.pBatchIndex, p.pPhaseIterationNames);
}

// Normalized: 0..A; the other weights 1..A.
void CheckAlignedDistanceComponent(int A, W::WeightType w, int iComponent)
{
    CheckComponentCount(A, w == W::Normalized, iComponent);
}

// Normalized and Raw name no component; A: the count of the weight's kind
// (the X-side orthogonal components for po).
void CheckAlignedScoreComponent(int A, W::WeightType w, int iComponent)
{
    if (w != W::Normalized && w != W::Raw)
        CheckComponentCount(A, false, iComponent);
}

// The prediction of a batch evolution model: 15, the weight (8) unless
// skipped, then 42.
struct BatchPrediction
{
    KRPredictionCall call;
    int Kind() const { return ModelTypeE::Kind(call.mpInfo->meModelType); }
    int Components() const { return call.Components(); }
    GetProjectData Accessor() const { return GetProjectData(call.Project(), call.Predictions()); }
    PointVector Points(KR_FloatVector* pMaturity, KR_IntVector* pPhaseIterations, bool bAverage) const
    {
        return GetNCBatchContributionPSVector(*call.mpPrediction, pMaturity, pPhaseIterations, bAverage);
    }
};

BatchPrediction CheckBatchPrediction(KR_Prediction hPrediction, const KR_WeightTypeEnum* pWeight,
                                     W::WeightType* pConverted)
{
    const KRPredictionCall call = CheckPredictionCall(hPrediction);
    if (pWeight)
        *pConverted = GetWeightType(*pWeight);
    KRFrame::Require(dynamic_cast<const KRBEModel*>(call.mpModel) != nullptr, KR_E_NOT_BATCH_EVOLUTION_MODEL);
    return BatchPrediction{call};
}
} // namespace

// ---- a model's observations ----

void ModelScoresSingleWeight(KR_Model hModel, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix, KR_WeightTypeEnum eWeightType,
                             int iComponent, int iYVar, KR_TriStateReconstructState eReconstruct,
                             KR_VectorData* pResult)
{
    const FittedModel m = Fitted(hModel);
    const W::WeightType w = GetWeightType(eWeightType);
    CheckScoreWeight(m.Kind(), w);
    CheckScoreComponent(m, w, iComponent);
    IntegerList reference, comparison;
    GetContributionObservationList(*m.mpHandle, Obs1Ix, Obs2Ix, &reference, &comparison);
    const TriState::State eState = GetTriState(eReconstruct);
    StoreOverRows(
        m, reference, comparison,
        [&](const auto& r, const auto& c, auto... combined) {
            return m.Accessor().GetContributionScoresSingleWeight(m.miModel, r, c, w, iComponent, iYVar, eState,
                                                                  combined...);
        },
        pResult);
}

void ModelScoresMultiWeight(KR_Model hModel, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix, KR_IntVector* pWeightTypes,
                            KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    const FittedModel m = Fitted(hModel);
    IntegerList components;
    const auto weights = GetScoreMultiWeightType(pWeightTypes, *m.mpInfo, pComponents, components);
    IntegerList reference, comparison;
    GetContributionObservationList(*m.mpHandle, Obs1Ix, Obs2Ix, &reference, &comparison);
    const TriState::State eState = GetTriState(eReconstruct);
    StoreOverRows(
        m, reference, comparison,
        [&](const auto& r, const auto& c, auto... combined) {
            return m.Accessor().GetContributionScoresMultiWeight(m.miModel, r, c, weights, components, eState,
                                                                 combined...);
        },
        pResult);
}

void ModelDModX(KR_Model hModel, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    const FittedModel m = Fitted(hModel);
    const W::WeightType w = GetWeightType(eWeightType);
    CheckDModXWeight(m.Kind(), m.IsPredictive(), w);
    CheckDModXComponent(m, iComponent);
    IntegerList group;
    GetContributionObservationList(*m.mpHandle, ObsIx, nullptr, &group, nullptr);
    const TriState::State eState = GetTriState(eReconstruct);
    StoreOverRows(
        m, group,
        [&](const auto& g) { return m.Accessor().GetContributionDModX(m.miModel, g, w, iComponent, iYVar, eState); },
        pResult);
}

void ModelDModY(KR_Model hModel, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType, int iComponent,
                KR_VectorData* pResult)
{
    const FittedModel m = Fitted(hModel);
    m.Predictive18();
    const W::WeightType w = GetWeightType(eWeightType);
    CheckDModYWeight(w);
    if (w == W::RYCum && m.IsOPLS())
        CheckO2PLSComponentCount(m.Components(), false, iComponent);
    else
        CheckComponentCount(m.Components(), true, iComponent);
    IntegerList group;
    GetContributionObservationList(*m.mpHandle, ObsIx, nullptr, &group, nullptr);
    StoreOverRows(
        m, group, [&](const auto& g) { return m.Accessor().GetContributionDModY(m.miModel, g, w, iComponent); },
        pResult);
}

// ---- a prediction's rows ----

void PredictionScoresSingleWeight(KR_Prediction hPrediction, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix,
                                  KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                  KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    const KRPredictionCall call = CheckPredictionCall(hPrediction);
    const W::WeightType w = GetWeightType(eWeightType);
    CheckScoreWeight(Kind(call), w);
    CheckScoreComponent(call, w, iComponent);
    IntegerList reference, comparison;
    GetContributionPSObservationList(*call.mpPrediction, Obs1Ix, Obs2Ix, &reference, &comparison);
    const TriState::State eState = GetTriState(eReconstruct);
    StoreOverRows(
        call, reference, comparison,
        [&](const auto& r, const auto& c, auto... combined) {
            return Accessor(call).GetContributionScoresPSSingleWeight(call.Model(), r, c, w, iComponent, iYVar, eState,
                                                                      combined...);
        },
        pResult);
}

void PredictionScoresMultiWeight(KR_Prediction hPrediction, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix,
                                 KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                 KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    const KRPredictionCall call = CheckPredictionCall(hPrediction);
    KRFrame::Check<KRModel>(ToOpaque<KR_Model>(call.mpModel), KR_E_INVALID_HANDLE, "hPrediction");
    IntegerList components;
    const auto weights = GetScoreMultiWeightType(pWeightTypes, *call.mpInfo, pComponents, components);
    IntegerList reference, comparison;
    GetContributionPSObservationList(*call.mpPrediction, Obs1Ix, Obs2Ix, &reference, &comparison);
    const TriState::State eState = GetTriState(eReconstruct);
    StoreOverRows(
        call, reference, comparison,
        [&](const auto& r, const auto& c, auto... combined) {
            return Accessor(call).GetContributionScoresPSMultiWeight(call.Model(), r, c, weights, components, eState,
                                                                     combined...);
        },
        pResult);
}

void PredictionDModX(KR_Prediction hPrediction, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType, int iComponent,
                     int iYVar, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    const KRPredictionCall call = CheckPredictionCall(hPrediction);
    const W::WeightType w = GetWeightType(eWeightType);
    CheckDModXWeight(Kind(call), IsPLSFamily(Kind(call)), w);
    CheckDModXComponent(call, iComponent);
    IntegerList group;
    GetContributionPSObservationList(*call.mpPrediction, ObsIx, nullptr, &group, nullptr);
    const TriState::State eState = GetTriState(eReconstruct);
    StoreOverRows(
        call, group,
        [&](const auto& g) {
            return Accessor(call).GetContributionDModXPS(call.Model(), g, w, iComponent, iYVar, eState);
        },
        pResult);
}

void PredictionDModY(KR_Prediction hPrediction, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType, int iComponent,
                     KR_VectorData* pResult)
{
    const KRPredictionCall call = CheckPredictionCall(hPrediction);
    const W::WeightType w = GetWeightType(eWeightType);
    if (!IsPLSFamily(Kind(call)))
        RefuseRequest("The model is not PLS.");
    CheckDModYWeight(w);
    CheckDModXComponent(call, iComponent);
    IntegerList group;
    GetContributionPSObservationList(*call.mpPrediction, ObsIx, nullptr, &group, nullptr);
    StoreOverRows(
        call, group,
        [&](const auto& g) { return Accessor(call).GetContributionDModYPS(call.Model(), g, w, iComponent); }, pResult);
}

// ---- aligned batch points of a batch evolution model ----

void AlignedDModX(KR_Model hModel, BatchPoints points, KR_WeightTypeEnum eWeightType, int iComponent,
                  KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    const FittedModel m = BatchEvolution(hModel);
    const W::WeightType w = GetWeightType(eWeightType);
    CheckDModXWeight(m.Kind(), IsPLSFamily(m.Kind()), w);
    CheckAlignedDistanceComponent(m.Components(), w, iComponent);
    StoreTable(
        m.Accessor().GetContributionDModX(m.miModel, Points(m, points), w, iComponent, 1, GetTriState(eReconstruct)),
        pResult);
}

void AlignedDModY(KR_Model hModel, BatchPoints points, KR_WeightTypeEnum eWeightType, int iComponent,
                  KR_VectorData* pResult)
{
    const FittedModel m = BatchEvolution(hModel);
    m.Predictive18();
    const W::WeightType w = GetWeightType(eWeightType);
    CheckDModYWeight(w);
    CheckAlignedDistanceComponent(m.Components(), w, iComponent);
    StoreTable(m.Accessor().GetContributionDModY(m.miModel, Points(m, points), w, iComponent), pResult);
}

void AlignedScoresSingleWeight(KR_Model hModel, BatchPoints reference, BatchPoints comparison,
                               KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct,
                               bool bCombined, KR_VectorData* pResult)
{
    const FittedModel m = BatchEvolution(hModel);
    const W::WeightType w = GetWeightType(eWeightType);
    CheckScoreWeight(m.Kind(), w);
    CheckAlignedScoreComponent(w == W::Po ? m.XOrthogonal() : m.Components(), w, iComponent);
    const PointVector r = bCombined ? PointVector() : Points(m, reference);
    const PointVector c = Points(m, comparison);
    StoreTable(m.Accessor().GetContributionScoresSingleWeight(m.miModel, r, c, w, iComponent, 1,
                                                              GetTriState(eReconstruct), bCombined),
               pResult);
}

void AlignedScoresMultiWeight(KR_Model hModel, BatchPoints reference, BatchPoints comparison,
                              KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                              KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    const FittedModel m = BatchEvolution(hModel);
    IntegerList components;
    const auto weights = GetScoreMultiWeightType(pWeightTypes, *m.mpInfo, pComponents, components);
    const PointVector r = Points(m, reference);
    const PointVector c = Points(m, comparison);
    StoreTable(m.Accessor().GetContributionScoresMultiWeight(m.miModel, r, c, weights, components,
                                                             GetTriState(eReconstruct), false),
               pResult);
}

// ---- aligned batch points of a batch prediction ----

void AlignedPredictionDModX(KR_Prediction hPrediction, KR_FloatVector* pMaturity, KR_IntVector* pPhaseIterations,
                            KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct,
                            KR_VectorData* pResult)
{
    W::WeightType w = W::Normalized;
    const BatchPrediction p = CheckBatchPrediction(hPrediction, &eWeightType, &w);
    CheckDModXWeight(p.Kind(), IsPLSFamily(p.Kind()), w);
    CheckAlignedDistanceComponent(p.Components(), w, iComponent);
    const PointVector points = p.Points(pMaturity, pPhaseIterations, false);
    StoreTable(p.Accessor().GetContributionDModXPS(p.call.Model(), points, w, iComponent, 1, GetTriState(eReconstruct)),
               pResult);
}

void AlignedPredictionDModY(KR_Prediction hPrediction, KR_FloatVector* pMaturity, KR_IntVector* pPhaseIterations,
                            KR_WeightTypeEnum eWeightType, int iComponent, KR_VectorData* pResult)
{
    W::WeightType w = W::Normalized;
    const BatchPrediction p = CheckBatchPrediction(hPrediction, &eWeightType, &w);
    CheckDModYWeight(w);
    CheckAlignedDistanceComponent(p.Components(), w, iComponent);
    const PointVector points = p.Points(pMaturity, pPhaseIterations, false);
    StoreTable(p.Accessor().GetContributionDModYPS(p.call.Model(), points, w, iComponent), pResult);
}

void AlignedPredictionScoresSingleWeight(KR_Prediction hPrediction, KR_FloatVector* pMaturity1,
                                         KR_IntVector* pPhaseIterations1, bool bAverageReference,
                                         KR_FloatVector* pMaturity2, KR_IntVector* pPhaseIterations2,
                                         KR_WeightTypeEnum eWeightType, int iComponent,
                                         KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    W::WeightType w = W::Normalized;
    const BatchPrediction p = CheckBatchPrediction(hPrediction, &eWeightType, &w);
    CheckScoreWeight(p.Kind(), w);
    CheckAlignedScoreComponent(w == W::Po ? p.call.mpInfo->SizeXSideOrthogonalComponents() : p.Components(), w,
                               iComponent);
    const PointVector reference = p.Points(pMaturity1, pPhaseIterations1, bAverageReference);
    const PointVector comparison = p.Points(pMaturity2, pPhaseIterations2, false);
    StoreTable(p.Accessor().GetContributionScoresPSSingleWeight(p.call.Model(), reference, comparison, w, iComponent, 1,
                                                                GetTriState(eReconstruct), false),
               pResult);
}

void AlignedPredictionScoresMultiWeight(KR_Prediction hPrediction, KR_FloatVector* pMaturity1,
                                        KR_IntVector* pPhaseIterations1, bool bAverageReference,
                                        KR_FloatVector* pMaturity2, KR_IntVector* pPhaseIterations2,
                                        KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                        KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    const BatchPrediction p = CheckBatchPrediction(hPrediction, nullptr, nullptr);
    IntegerList components;
    const auto weights = GetScoreMultiWeightType(pWeightTypes, *p.call.mpInfo, pComponents, components);
    const PointVector reference = p.Points(pMaturity1, pPhaseIterations1, bAverageReference);
    const PointVector comparison = p.Points(pMaturity2, pPhaseIterations2, false);
    StoreTable(p.Accessor().GetContributionScoresPSMultiWeight(p.call.Model(), reference, comparison, weights,
                                                               components, GetTriState(eReconstruct), false),
               pResult);
}
} // namespace KRContributionServices
