// The work behind the contribution functions of the C interface: the
// handle, fit, weight, kind and component checks in their order, the
// observation lists or batch points, and one contribution table of the
// project stored into the result slot. The C functions check their
// arguments (null slots, exchange vectors that are not live vectors: 8)
// and call one of these inside the frame, or call one of the whole C calls
// (Call...) that do both.
//
// Errors: KRErrorException where the interface names a code, NCError (code
// 1 at the boundary) with a text for the user; the slot is only written on
// success.
#pragma once

#include "CInterface/KREnums.h"
#include "CInterface/KRErrorCodes.h"
#include "CInterface/KRTypes.h"
#include "handles/KRResultHandle.h"

namespace KRContributionServices
{
// ---- the rows of a model or of a prediction set (a batch evolution model's
// rows as points of its batches): the source's checks (a model: 9, 17; a
// prediction set: 15, 14), then those of the request ----
void ScoresSingleWeight(KRResultHandle hSource, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix,
                        KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                        KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
void ScoresMultiWeight(KRResultHandle hSource, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix, KR_IntVector* pWeightTypes,
                       KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
void DModX(KRResultHandle hSource, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
           KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
void DModY(KRResultHandle hSource, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType, int iComponent,
           KR_VectorData* pResult);

// The C functions of those whole, for a model and a prediction set alike:
// in the frame of szName the slot and exchange vectors (8), then the
// service. A form with single indexes wraps them into one-value vectors (a
// reference index 0: no reference) and answers the code of its Group
// function, named szGroup, which is called outside its own frame.
KR_ErrorCode CallScoresSingleWeight(const char* szName, KRResultHandle hSource, KR_IntVector* Obs1Ix,
                                    KR_IntVector* Obs2Ix, KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                    KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_ErrorCode CallScoresSingleWeight(const char* szName, const char* szGroup, KRResultHandle hSource, int Obs1Ix,
                                    int Obs2Ix, KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                    KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_ErrorCode CallScoresMultiWeight(const char* szName, KRResultHandle hSource, KR_IntVector* Obs1Ix,
                                   KR_IntVector* Obs2Ix, KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                   KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_ErrorCode CallScoresMultiWeight(const char* szName, const char* szGroup, KRResultHandle hSource, int Obs1Ix,
                                   int Obs2Ix, KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                   KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_ErrorCode CallDModX(const char* szName, KRResultHandle hSource, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType,
                       int iComponent, int iYVar, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_ErrorCode CallDModX(const char* szName, const char* szGroup, KRResultHandle hSource, int ObsIx,
                       KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                       KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_ErrorCode CallDModY(const char* szName, KRResultHandle hSource, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType,
                       int iComponent, KR_VectorData* pResult);
KR_ErrorCode CallDModY(const char* szName, const char* szGroup, KRResultHandle hSource, int ObsIx,
                       KR_WeightTypeEnum eWeightType, int iComponent, KR_VectorData* pResult);

// ---- points of a batch evolution model's aligned batches (38, then 17) ----
// The points of one group: its maturities, batch indexes and phase-iteration
// names.
struct BatchPoints
{
    KR_FloatVector* pMaturity;
    KR_IntVector* pBatchIndex;
    KR_StringVector* pPhaseIterationNames;
};
void AlignedDModX(KR_Model hModel, BatchPoints points, KR_WeightTypeEnum eWeightType, int iComponent,
                  KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
void AlignedDModY(KR_Model hModel, BatchPoints points, KR_WeightTypeEnum eWeightType, int iComponent,
                  KR_VectorData* pResult);
// bCombined: each comparison point against the model's average batch at its
// maturity, the root mean square over the points (the reference unused).
void AlignedScoresSingleWeight(KR_Model hModel, BatchPoints reference, BatchPoints comparison,
                               KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct,
                               bool bCombined, KR_VectorData* pResult);
void AlignedScoresMultiWeight(KR_Model hModel, BatchPoints reference, BatchPoints comparison,
                              KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                              KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);

// ---- points of a batch prediction's own batch (15, the weight, then 42) ----
void AlignedPredictionDModX(KR_Prediction hPrediction, KR_FloatVector* pMaturity, KR_IntVector* pPhaseIterations,
                            KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct,
                            KR_VectorData* pResult);
void AlignedPredictionDModY(KR_Prediction hPrediction, KR_FloatVector* pMaturity, KR_IntVector* pPhaseIterations,
                            KR_WeightTypeEnum eWeightType, int iComponent, KR_VectorData* pResult);
// bAverageReference: the reference points are the model's average batch.
void AlignedPredictionScoresSingleWeight(KR_Prediction hPrediction, KR_FloatVector* pMaturity1,
                                         KR_IntVector* pPhaseIterations1, bool bAverageReference,
                                         KR_FloatVector* pMaturity2, KR_IntVector* pPhaseIterations2,
                                         KR_WeightTypeEnum eWeightType, int iComponent,
                                         KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
void AlignedPredictionScoresMultiWeight(KR_Prediction hPrediction, KR_FloatVector* pMaturity1,
                                        KR_IntVector* pPhaseIterations1, bool bAverageReference,
                                        KR_FloatVector* pMaturity2, KR_IntVector* pPhaseIterations2,
                                        KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                        KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
} // namespace KRContributionServices
