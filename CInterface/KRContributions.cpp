// Contributions of a model's observations through the C interface: each
// function is one call of its service (KRContributionServices: the slot and
// exchange vectors, the handle, the weight, the kind, the component and one
// contribution table of the model's project); each plain function wraps its
// indexes into one-value vectors and returns its Group twin's code.
#include "KRContributions.h"

#include "handles/KRContributionServices.h"
#include "handles/KRFrame.h"

// Obs1Ix is subtracted from Obs2Ix, so swapping the groups flips the sign: with values 1 and 3 and
// weight 0.5, a term gives (3 - 1) * 0.5 = 1, and swapped -1.
extern "C" KR_ErrorCode KR_GetContributionsScoresSingleWeightGroup(KR_Model hModel, KR_IntVector* Obs1Ix,
                                                                   KR_IntVector* Obs2Ix, KR_WeightTypeEnum eWeightType,
                                                                   int iComponent, int iYVar,
                                                                   KR_TriStateReconstructState eReconstruct,
                                                                   KR_VectorData* pResult)
{
    // Nothing is caught or checked at this level. The function name goes along and the service's
    // code is returned as it is, so turning failures into codes is the service's task.
    return KRContributionServices::CallScoresSingleWeight(KR_FN(KR_GetContributionsScoresSingleWeightGroup), hModel,
                                                          Obs1Ix, Obs2Ix, eWeightType, iComponent, iYVar, eReconstruct,
                                                          pResult);
}

// An Obs1Ix of 0 asks for the average observation as reference: 0 and 5 compare observation 5 with
// the average, while 4 and 5 compare two single rows.
extern "C" KR_ErrorCode KR_GetContributionsScoresSingleWeight(KR_Model hModel, int Obs1Ix, int Obs2Ix,
                                                              KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                              KR_TriStateReconstructState eReconstruct,
                                                              KR_VectorData* pResult)
{
    // The int indexes and the second name select the service overload for single observations. The
    // second name must be that of the Group twin with the same arguments.
    return KRContributionServices::CallScoresSingleWeight(
        KR_FN(KR_GetContributionsScoresSingleWeight), KR_FN(KR_GetContributionsScoresSingleWeightGroup), hModel, Obs1Ix,
        Obs2Ix, eWeightType, iComponent, iYVar, eReconstruct, pResult);
}

// Weights and components are paired by position, so both vectors need the same length. With
// distances 3 and 4 along two components and term weights 1 and 2, the combined weight is sqrt((3²
// + 8²) / (3² + 4²)) = sqrt(73 / 25), about 1.71.
extern "C" KR_ErrorCode KR_GetContributionsScoresMultiWeightGroup(KR_Model hModel, KR_IntVector* Obs1Ix,
                                                                  KR_IntVector* Obs2Ix, KR_IntVector* pWeightTypes,
                                                                  KR_IntVector* pComponents,
                                                                  KR_TriStateReconstructState eReconstruct,
                                                                  KR_VectorData* pResult)
{
    return KRContributionServices::CallScoresMultiWeight(KR_FN(KR_GetContributionsScoresMultiWeightGroup), hModel,
                                                         Obs1Ix, Obs2Ix, pWeightTypes, pComponents, eReconstruct,
                                                         pResult);
}

extern "C" KR_ErrorCode KR_GetContributionsScoresMultiWeight(KR_Model hModel, int Obs1Ix, int Obs2Ix,
                                                             KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                                             KR_TriStateReconstructState eReconstruct,
                                                             KR_VectorData* pResult)
{
    // Only the observations are single values here; the weights and components remain the caller's
    // vectors, passed on as they came.
    return KRContributionServices::CallScoresMultiWeight(
        KR_FN(KR_GetContributionsScoresMultiWeight), KR_FN(KR_GetContributionsScoresMultiWeightGroup), hModel, Obs1Ix,
        Obs2Ix, pWeightTypes, pComponents, eReconstruct, pResult);
}

// There is one group and no reference, because the residual already measures the distance from the
// model. The Y term matters only for a weight that belongs to one, such as CoeffCS.
extern "C" KR_ErrorCode KR_GetContributionsDModXGroup(KR_Model hModel, KR_IntVector* ObsIx,
                                                      KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                      KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRContributionServices::CallDModX(KR_FN(KR_GetContributionsDModXGroup), hModel, ObsIx, eWeightType,
                                             iComponent, iYVar, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetContributionsDModX(KR_Model hModel, int ObsIx, KR_WeightTypeEnum eWeightType,
                                                 int iComponent, int iYVar, KR_TriStateReconstructState eReconstruct,
                                                 KR_VectorData* pResult)
{
    // The first name is a literal and not KR_FN of this function, so it differs from the exported
    // name. The second follows the pattern of the other single-observation calls.
    return KRContributionServices::CallDModX("GetModelContributionsDModX()", KR_FN(KR_GetContributionsDModXGroup),
                                             hModel, ObsIx, eWeightType, iComponent, iYVar, eReconstruct, pResult);
}

// Neither a Y term nor a reconstruct state is taken, unlike DModX: the result has a row for each Y
// term, so there is none to choose.
extern "C" KR_ErrorCode KR_GetContributionsDModYGroup(KR_Model hModel, KR_IntVector* ObsIx,
                                                      KR_WeightTypeEnum eWeightType, int iComponent,
                                                      KR_VectorData* pResult)
{
    return KRContributionServices::CallDModY(KR_FN(KR_GetContributionsDModYGroup), hModel, ObsIx, eWeightType,
                                             iComponent, pResult);
}

extern "C" KR_ErrorCode KR_GetContributionsDModY(KR_Model hModel, int ObsIx, KR_WeightTypeEnum eWeightType,
                                                 int iComponent, KR_VectorData* pResult)
{
    // As in KR_GetContributionsDModX, the first name is a literal that differs from the exported
    // one, and the Group twin's name comes second. ObsIx is a 1-based row of the workset.
    return KRContributionServices::CallDModY("GetModelContributionsDModY()", KR_FN(KR_GetContributionsDModYGroup),
                                             hModel, ObsIx, eWeightType, iComponent, pResult);
}
