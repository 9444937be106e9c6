// Contributions of a prediction's rows through the C interface: each
// function is one call of the service its model twin calls
// (KRContributionServices: the slot and exchange vectors, the handle, the
// weight, the kind, the component and one contribution table over the
// prediction's own results).
#include "KRContributions.h"

#include "handles/KRContributionServices.h"
#include "handles/KRFrame.h"

// Forwards contribution requests on a prediction to three static service families: scores with one
// weight, scores with several weights, and the DModX and DModY calls. The functions come in pairs.
// The group form takes observation vectors and passes its own name, while the single form takes
// plain int indices and passes its own name followed by the group form's name. Overload resolution
// on those arguments picks the service variant. No argument is tested or changed here and no state
// is kept, so the service's return code reaches the caller as it is.
extern "C" KR_ErrorCode KR_GetContributionsScorePSSingleWeightGroup(KR_Prediction hPrediction, KR_IntVector* Obs1Ix,
                                                                    KR_IntVector* Obs2Ix, KR_WeightTypeEnum eWeightType,
                                                                    int iComponent, int iYVar,
                                                                    KR_TriStateReconstructState eReconstruct,
                                                                    KR_VectorData* pResult)
{
    // The component and the Y variable are neighbouring ints, as in the signature, so swapping
    // them here would still compile and quietly ask for something else.
    return KRContributionServices::CallScoresSingleWeight(KR_FN(KR_GetContributionsScorePSSingleWeightGroup),
                                                          hPrediction, Obs1Ix, Obs2Ix, eWeightType, iComponent, iYVar,
                                                          eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetContributionsScorePSSingleWeight(KR_Prediction hPrediction, int Obs1Ix, int Obs2Ix,
                                                               KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                               KR_TriStateReconstructState eReconstruct,
                                                               KR_VectorData* pResult)
{
    // Two names go in here, the function's own first and the group twin's second. The int indices
    // are passed on as they are, without being wrapped in a vector at this level.
    return KRContributionServices::CallScoresSingleWeight(
        KR_FN(KR_GetContributionsScorePSSingleWeight), KR_FN(KR_GetContributionsScorePSSingleWeightGroup), hPrediction,
        Obs1Ix, Obs2Ix, eWeightType, iComponent, iYVar, eReconstruct, pResult);
}

// Weights and components arrive as vectors here, and unlike the single-weight form there is no Y
// variable argument.
extern "C" KR_ErrorCode KR_GetContributionsScorePSMultiWeightGroup(KR_Prediction hPrediction, KR_IntVector* Obs1Ix,
                                                                   KR_IntVector* Obs2Ix, KR_IntVector* pWeightTypes,
                                                                   KR_IntVector* pComponents,
                                                                   KR_TriStateReconstructState eReconstruct,
                                                                   KR_VectorData* pResult)
{
    // Four KR_IntVector pointers stand side by side in this call, so the compiler cannot notice a
    // changed order: first observations, second observations, weight types, components.
    return KRContributionServices::CallScoresMultiWeight(KR_FN(KR_GetContributionsScorePSMultiWeightGroup), hPrediction,
                                                         Obs1Ix, Obs2Ix, pWeightTypes, pComponents, eReconstruct,
                                                         pResult);
}

extern "C" KR_ErrorCode KR_GetContributionsScorePSMultiWeight(KR_Prediction hPrediction, int Obs1Ix, int Obs2Ix,
                                                              KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                                              KR_TriStateReconstructState eReconstruct,
                                                              KR_VectorData* pResult)
{
    // Only the observations become plain ints in the single form; the weight types and components
    // stay vectors, so one pair of indices can still go with several weights.
    return KRContributionServices::CallScoresMultiWeight(
        KR_FN(KR_GetContributionsScorePSMultiWeight), KR_FN(KR_GetContributionsScorePSMultiWeightGroup), hPrediction,
        Obs1Ix, Obs2Ix, pWeightTypes, pComponents, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetContributionsDModXPSGroup(KR_Prediction hPrediction, KR_IntVector* ObsIx,
                                                        KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                        KR_TriStateReconstructState eReconstruct,
                                                        KR_VectorData* pResult)
{
    // There is one observation vector rather than two, since this request names no second set of
    // observations to compare with.
    return KRContributionServices::CallDModX(KR_FN(KR_GetContributionsDModXPSGroup), hPrediction, ObsIx, eWeightType,
                                             iComponent, iYVar, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetContributionsDModXPS(KR_Prediction hPrediction, int ObsIx, KR_WeightTypeEnum eWeightType,
                                                   int iComponent, int iYVar, KR_TriStateReconstructState eReconstruct,
                                                   KR_VectorData* pResult)
{
    // Keep the name pair in step with the function when copying this pattern: the first names this
    // entry point, the second its group form.
    return KRContributionServices::CallDModX(KR_FN(KR_GetContributionsDModXPS), KR_FN(KR_GetContributionsDModXPSGroup),
                                             hPrediction, ObsIx, eWeightType, iComponent, iYVar, eReconstruct, pResult);
}

// The DModY pair takes neither a Y variable nor a reconstruct state, so its argument list is
// shorter than that of the DModX pair.
extern "C" KR_ErrorCode KR_GetContributionsDModYPSGroup(KR_Prediction hPrediction, KR_IntVector* ObsIx,
                                                        KR_WeightTypeEnum eWeightType, int iComponent,
                                                        KR_VectorData* pResult)
{
    // Only the group name is passed, which together with the vector argument selects the group
    // overload.
    return KRContributionServices::CallDModY(KR_FN(KR_GetContributionsDModYPSGroup), hPrediction, ObsIx, eWeightType,
                                             iComponent, pResult);
}

extern "C" KR_ErrorCode KR_GetContributionsDModYPS(KR_Prediction hPrediction, int ObsIx, KR_WeightTypeEnum eWeightType,
                                                   int iComponent, KR_VectorData* pResult)
{
    // The own name comes before the group name, the same order as in the other single-observation
    // functions above.
    return KRContributionServices::CallDModY(KR_FN(KR_GetContributionsDModYPS), KR_FN(KR_GetContributionsDModYPSGroup),
                                             hPrediction, ObsIx, eWeightType, iComponent, pResult);
}
