// Contributions of a prediction's rows through the C interface: the checks
// of the handle, the weight, the kind and the component, then one
// contribution table over the prediction's own results.
#include "KRContributions.h"

#include <memory>

#include "handles/InternalHelpFunctions.h"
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
#include "nc/model/ModelInfo.h"
#include "nc/model/NCPredictions.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectData.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelType.h"

namespace
{
using W = WeightTypeE;

int Kind(const KRPredictionCall& call)
{
    return ModelTypeE::Kind(call.mpInfo->meModelType);
}

bool IsPLSFamily(const KRPredictionCall& call)
{
    return (Kind(call) & 0x1E) != 0;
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

void BatchPoints(const KRPredictionCall& call, const IntegerList& reference, const IntegerList& comparison,
                 PointVector& rReference, PointVector& rComparison)
{
    const SetRows rows(call);
    FillBatchContributionVectors(call.Project(), &reference, &comparison, rows.mMaturity,
                                 rows.mpSet->GetObservationInfoVector(), &rReference, &rComparison);
}

PointVector BatchPoints(const KRPredictionCall& call, const IntegerList& group)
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
} // namespace

extern "C" KR_ErrorCode KR_GetContributionsScorePSSingleWeightGroup(KR_Prediction hPrediction, KR_IntVector* Obs1Ix,
                                                                    KR_IntVector* Obs2Ix, KR_WeightTypeEnum eWeightType,
                                                                    int iComponent, int iYVar,
                                                                    KR_TriStateReconstructState eReconstruct,
                                                                    KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsScorePSSingleWeightGroup), [&] {
        CheckContributionArguments(pResult, {{Obs1Ix, "Obs1Ix"}, {Obs2Ix, "Obs2Ix"}});
        const KRPredictionCall call = CheckPredictionCall(hPrediction);
        const W::WeightType w = GetWeightType(eWeightType);
        if (Kind(call) == 1 && !IsWeightOneOf(w, {W::Normalized, W::Raw, W::P, W::RXCum}))
            RefuseRequest("For ScoresSingleWeight on a PCA model eWeightType must be Normalized, Raw, RX or P.");
        if (w != W::Normalized && w != W::Raw) {
            if (IsOPLS(*call.mpInfo) && (w == W::CoeffCS || w == W::VIP))
                CheckO2PLSComponentCount(call.Components(), false, iComponent);
            else if (w == W::Po)
                CheckComponentCount(call.mpInfo->SizeXSideOrthogonalComponents(), false, iComponent);
            else
                CheckComponentCount(call.Components(), false, iComponent);
        }
        IntegerList reference, comparison;
        GetContributionPSObservationList(*call.mpPrediction, Obs1Ix, Obs2Ix, &reference, &comparison);
        if (IsBatchPath(call)) {
            PointVector r, c;
            BatchPoints(call, reference, comparison, r, c);
            StoreTable(Accessor(call).GetContributionScoresPSSingleWeight(call.Model(), r, c, w, iComponent, iYVar,
                                                                          GetTriState(eReconstruct), false),
                       pResult);
            return;
        }
        StoreTable(Accessor(call).GetContributionScoresPSSingleWeight(call.Model(), reference, comparison, w,
                                                                      iComponent, iYVar, GetTriState(eReconstruct)),
                   pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsScorePSSingleWeight(KR_Prediction hPrediction, int Obs1Ix, int Obs2Ix,
                                                               KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                               KR_TriStateReconstructState eReconstruct,
                                                               KR_VectorData* pResult)
{
    return CallWithOneValues(
        KR_FN(KR_GetContributionsScorePSSingleWeight), Obs1Ix, Obs2Ix, [&](KR_IntVector& first, KR_IntVector& second) {
            (void)second;
            return KR_GetContributionsScorePSSingleWeightGroup(hPrediction, Obs1Ix == 0 ? nullptr : &first, &second,
                                                               eWeightType, iComponent, iYVar, eReconstruct, pResult);
        });
}

extern "C" KR_ErrorCode KR_GetContributionsScorePSMultiWeightGroup(KR_Prediction hPrediction, KR_IntVector* Obs1Ix,
                                                                   KR_IntVector* Obs2Ix, KR_IntVector* pWeightTypes,
                                                                   KR_IntVector* pComponents,
                                                                   KR_TriStateReconstructState eReconstruct,
                                                                   KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsScorePSMultiWeightGroup), [&] {
        CheckContributionArguments(
            pResult,
            {{Obs1Ix, "Obs1Ix"}, {Obs2Ix, "Obs2Ix"}, {pWeightTypes, "pWeightTypes"}, {pComponents, "pComponents"}});
        const KRPredictionCall call = CheckPredictionCall(hPrediction);
        KRFrame::Check<KRModel>(ToOpaque<KR_Model>(call.mpModel), KR_E_INVALID_HANDLE, "hPrediction");
        IntegerList components;
        const auto weights = GetScoreMultiWeightType(pWeightTypes, *call.mpInfo, pComponents, components);
        IntegerList reference, comparison;
        GetContributionPSObservationList(*call.mpPrediction, Obs1Ix, Obs2Ix, &reference, &comparison);
        if (IsBatchPath(call)) {
            PointVector r, c;
            BatchPoints(call, reference, comparison, r, c);
            StoreTable(Accessor(call).GetContributionScoresPSMultiWeight(call.Model(), r, c, weights, components,
                                                                         GetTriState(eReconstruct), false),
                       pResult);
            return;
        }
        StoreTable(Accessor(call).GetContributionScoresPSMultiWeight(call.Model(), reference, comparison, weights,
                                                                     components, GetTriState(eReconstruct)),
                   pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsScorePSMultiWeight(KR_Prediction hPrediction, int Obs1Ix, int Obs2Ix,
                                                              KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                                              KR_TriStateReconstructState eReconstruct,
                                                              KR_VectorData* pResult)
{
    return CallWithOneValues(
        KR_FN(KR_GetContributionsScorePSMultiWeight), Obs1Ix, Obs2Ix, [&](KR_IntVector& first, KR_IntVector& second) {
            (void)second;
            return KR_GetContributionsScorePSMultiWeightGroup(hPrediction, Obs1Ix == 0 ? nullptr : &first, &second,
                                                              pWeightTypes, pComponents, eReconstruct, pResult);
        });
}

extern "C" KR_ErrorCode KR_GetContributionsDModXPSGroup(KR_Prediction hPrediction, KR_IntVector* ObsIx,
                                                        KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                        KR_TriStateReconstructState eReconstruct,
                                                        KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsDModXPSGroup), [&] {
        CheckContributionArguments(pResult, {{ObsIx, "ObsIx"}});
        const KRPredictionCall call = CheckPredictionCall(hPrediction);
        const W::WeightType w = GetWeightType(eWeightType);
        if (Kind(call) == 1 && !IsWeightOneOf(w, {W::Normalized, W::RXCum}))
            RefuseRequest("For DModX contributions on a PCA model eWeightType must be Normalized, RX.");
        if (IsPLSFamily(call) && !IsWeightOneOf(w, {W::Normalized, W::RXCum, W::CoeffCS, W::VIP}))
            RefuseRequest("For DModX contributions on a PLS model eWeightType must be Normalized, RX, CoeffCS or VIP.");
        CheckDModXComponent(call, iComponent);
        IntegerList group;
        GetContributionPSObservationList(*call.mpPrediction, ObsIx, nullptr, &group, nullptr);
        if (IsBatchPath(call))
            StoreTable(Accessor(call).GetContributionDModXPS(call.Model(), BatchPoints(call, group), w, iComponent,
                                                             iYVar, GetTriState(eReconstruct)),
                       pResult);
        else
            StoreTable(Accessor(call).GetContributionDModXPS(call.Model(), group, w, iComponent, iYVar,
                                                             GetTriState(eReconstruct)),
                       pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsDModXPS(KR_Prediction hPrediction, int ObsIx, KR_WeightTypeEnum eWeightType,
                                                   int iComponent, int iYVar, KR_TriStateReconstructState eReconstruct,
                                                   KR_VectorData* pResult)
{
    return CallWithOneValues(KR_FN(KR_GetContributionsDModXPS), ObsIx, 0,
                             [&](KR_IntVector& first, KR_IntVector& second) {
                                 (void)second;
                                 return KR_GetContributionsDModXPSGroup(hPrediction, &first, eWeightType, iComponent,
                                                                        iYVar, eReconstruct, pResult);
                             });
}

extern "C" KR_ErrorCode KR_GetContributionsDModYPSGroup(KR_Prediction hPrediction, KR_IntVector* ObsIx,
                                                        KR_WeightTypeEnum eWeightType, int iComponent,
                                                        KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsDModYPSGroup), [&] {
        CheckContributionArguments(pResult, {{ObsIx, "ObsIx"}});
        const KRPredictionCall call = CheckPredictionCall(hPrediction);
        const W::WeightType w = GetWeightType(eWeightType);
        if (!IsPLSFamily(call))
            RefuseRequest("The model is not PLS.");
        if (!IsWeightOneOf(w, {W::Normalized, W::RYCum}))
            RefuseRequest("For DModY contributions eWeightType must be Normalized or RY.");
        CheckDModXComponent(call, iComponent);
        IntegerList group;
        GetContributionPSObservationList(*call.mpPrediction, ObsIx, nullptr, &group, nullptr);
        if (IsBatchPath(call))
            StoreTable(Accessor(call).GetContributionDModYPS(call.Model(), BatchPoints(call, group), w, iComponent),
                       pResult);
        else
            StoreTable(Accessor(call).GetContributionDModYPS(call.Model(), group, w, iComponent), pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsDModYPS(KR_Prediction hPrediction, int ObsIx, KR_WeightTypeEnum eWeightType,
                                                   int iComponent, KR_VectorData* pResult)
{
    return CallWithOneValues(
        KR_FN(KR_GetContributionsDModYPS), ObsIx, 0, [&](KR_IntVector& first, KR_IntVector& second) {
            (void)second;
            return KR_GetContributionsDModYPSGroup(hPrediction, &first, eWeightType, iComponent, pResult);
        });
}
