// Contributions of a prediction's rows through the C interface: each Group
// function checks its slot and exchange vectors and calls its service
// (KRContributionServices: the handle, the weight, the kind, the component
// and one contribution table over the prediction's own results).
#include "KRContributions.h"

#include "handles/InternalHelpFunctions.h"
#include "handles/KRContributionRequests.h"
#include "handles/KRContributionServices.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"

extern "C" KR_ErrorCode KR_GetContributionsScorePSSingleWeightGroup(KR_Prediction hPrediction, KR_IntVector* Obs1Ix,
                                                                    KR_IntVector* Obs2Ix, KR_WeightTypeEnum eWeightType,
                                                                    int iComponent, int iYVar,
                                                                    KR_TriStateReconstructState eReconstruct,
                                                                    KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsScorePSSingleWeightGroup), [&] {
        CheckContributionArguments(pResult, {{Obs1Ix, "Obs1Ix"}, {Obs2Ix, "Obs2Ix"}});
        KRContributionServices::ScoresSingleWeight(hPrediction, Obs1Ix, Obs2Ix, eWeightType, iComponent, iYVar,
                                                   eReconstruct, pResult);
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
        KRContributionServices::ScoresMultiWeight(hPrediction, Obs1Ix, Obs2Ix, pWeightTypes, pComponents, eReconstruct,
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
        KRContributionServices::DModX(hPrediction, ObsIx, eWeightType, iComponent, iYVar, eReconstruct, pResult);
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
        KRContributionServices::DModY(hPrediction, ObsIx, eWeightType, iComponent, pResult);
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
