// Contributions of a model's observations through the C interface: each
// Group function checks its slot and exchange vectors and calls its service
// (KRContributionServices: the handle, the weight, the kind, the component
// and one contribution table of the model's project); each plain function
// wraps its indexes into one-value vectors and returns its Group twin's code.
#include "KRContributions.h"

#include "handles/InternalHelpFunctions.h"
#include "handles/KRContributionRequests.h"
#include "handles/KRContributionServices.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"

extern "C" KR_ErrorCode KR_GetContributionsScoresSingleWeightGroup(KR_Model hModel, KR_IntVector* Obs1Ix,
                                                                   KR_IntVector* Obs2Ix, KR_WeightTypeEnum eWeightType,
                                                                   int iComponent, int iYVar,
                                                                   KR_TriStateReconstructState eReconstruct,
                                                                   KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsScoresSingleWeightGroup), [&] {
        CheckContributionArguments(pResult, {{Obs1Ix, "Obs1Ix"}, {Obs2Ix, "Obs2Ix"}});
        KRContributionServices::ScoresSingleWeight(hModel, Obs1Ix, Obs2Ix, eWeightType, iComponent, iYVar, eReconstruct,
                                                   pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsScoresSingleWeight(KR_Model hModel, int Obs1Ix, int Obs2Ix,
                                                              KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                              KR_TriStateReconstructState eReconstruct,
                                                              KR_VectorData* pResult)
{
    return CallWithOneValues(
        KR_FN(KR_GetContributionsScoresSingleWeight), Obs1Ix, Obs2Ix, [&](KR_IntVector& first, KR_IntVector& second) {
            (void)second;
            return KR_GetContributionsScoresSingleWeightGroup(hModel, Obs1Ix == 0 ? nullptr : &first, &second,
                                                              eWeightType, iComponent, iYVar, eReconstruct, pResult);
        });
}

extern "C" KR_ErrorCode KR_GetContributionsScoresMultiWeightGroup(KR_Model hModel, KR_IntVector* Obs1Ix,
                                                                  KR_IntVector* Obs2Ix, KR_IntVector* pWeightTypes,
                                                                  KR_IntVector* pComponents,
                                                                  KR_TriStateReconstructState eReconstruct,
                                                                  KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsScoresMultiWeightGroup), [&] {
        CheckContributionArguments(
            pResult,
            {{Obs1Ix, "Obs1Ix"}, {Obs2Ix, "Obs2Ix"}, {pWeightTypes, "pWeightTypes"}, {pComponents, "pComponents"}});
        KRContributionServices::ScoresMultiWeight(hModel, Obs1Ix, Obs2Ix, pWeightTypes, pComponents, eReconstruct,
                                                  pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsScoresMultiWeight(KR_Model hModel, int Obs1Ix, int Obs2Ix,
                                                             KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                                             KR_TriStateReconstructState eReconstruct,
                                                             KR_VectorData* pResult)
{
    return CallWithOneValues(
        KR_FN(KR_GetContributionsScoresMultiWeight), Obs1Ix, Obs2Ix, [&](KR_IntVector& first, KR_IntVector& second) {
            (void)second;
            return KR_GetContributionsScoresMultiWeightGroup(hModel, Obs1Ix == 0 ? nullptr : &first, &second,
                                                             pWeightTypes, pComponents, eReconstruct, pResult);
        });
}

extern "C" KR_ErrorCode KR_GetContributionsDModXGroup(KR_Model hModel, KR_IntVector* ObsIx,
                                                      KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                      KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsDModXGroup), [&] {
        CheckContributionArguments(pResult, {{ObsIx, "ObsIx"}});
        KRContributionServices::DModX(hModel, ObsIx, eWeightType, iComponent, iYVar, eReconstruct, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsDModX(KR_Model hModel, int ObsIx, KR_WeightTypeEnum eWeightType,
                                                 int iComponent, int iYVar, KR_TriStateReconstructState eReconstruct,
                                                 KR_VectorData* pResult)
{
    return CallWithOneValues("GetModelContributionsDModX()", ObsIx, 0, [&](KR_IntVector& first, KR_IntVector& second) {
        (void)second;
        return KR_GetContributionsDModXGroup(hModel, &first, eWeightType, iComponent, iYVar, eReconstruct, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsDModYGroup(KR_Model hModel, KR_IntVector* ObsIx,
                                                      KR_WeightTypeEnum eWeightType, int iComponent,
                                                      KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsDModYGroup), [&] {
        CheckContributionArguments(pResult, {{ObsIx, "ObsIx"}});
        KRContributionServices::DModY(hModel, ObsIx, eWeightType, iComponent, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsDModY(KR_Model hModel, int ObsIx, KR_WeightTypeEnum eWeightType,
                                                 int iComponent, KR_VectorData* pResult)
{
    return CallWithOneValues("GetModelContributionsDModY()", ObsIx, 0, [&](KR_IntVector& first, KR_IntVector& second) {
        (void)second;
        return KR_GetContributionsDModYGroup(hModel, &first, eWeightType, iComponent, pResult);
    });
}
