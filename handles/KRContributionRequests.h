// The arguments of the contribution functions of the C interface turned
// into requests of the result tables: weights, observation lists and the
// per-component weight lists of multi-weight requests. Checks throw
// KRErrorException with the interface's code and a text, or NCError (code
// 1 at the boundary); what a function appended before it failed is left to
// the caller to drop.
#pragma once

#include <initializer_list>
#include <list>
#include <utility>
#include <memory>
#include <vector>

#include "CInterface/KREnums.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "nc/mat/DataVector.h"
#include "nc/model/ContributionPoint.h"
#include "nc/model/WeightTypeE.h"

class KRModel;
class NCProject;
class ObservationInfo;
template <class Info>
class VarObsInfoVector;
class KRPrediction;
class ModelInfo;

using IntegerList = std::list<int>;

// The weight of an API value 0..11 (9 as 3, 10 as 2, 11 po); 8 "Invalid
// value in eWeightType." for any other value.
WeightTypeE::WeightType GetWeightType(const KR_WeightTypeEnum& eWeightType);
WeightTypeE::WeightType GetWeightTypeValue(int iValue);

// Code 8 for a null result slot or one holding a handle that is not a live
// vector-data handle: the first check of every function. The exchange
// vectors are checked where they are read, after the handle and the model
// (8, naming the argument, for one that is not a live vector of its kind).
void CheckContributionResult(KR_VectorData* pResult);
// A request the model cannot serve: NCError (code 1) with the text.
[[noreturn]] void RefuseRequest(const char* szText);
bool IsWeightOneOf(WeightTypeE::WeightType w, std::initializer_list<WeightTypeE::WeightType> list);

// The reference (Obs1Ix) and comparison (Obs2Ix) lists of a model's workset
// rows. N = 1: the comparison (else the first list) is {1}, the vectors are
// not read. A reference that is not given, is empty or starts with 0 stays
// empty. 8 "The model doesn't have any observations.", "Invalid value in
// Obs1Ix." / "... Obs2Ix." for a value outside 1..N.
void GetContributionObservationList(const KRModel& model, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix,
                                    IntegerList* pList1, IntegerList* pList2);
// The same over the prediction's rows: 22 "Unable to get the
// predictionset." without results, 44 "The predictionset doesn't have any
// observations." for none.
void GetContributionPSObservationList(const KRPrediction& prediction, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix,
                                      IntegerList* pList1, IntegerList* pList2);

// ---- batch points ----------------------------------------------------------------------------
using PointVector = std::vector<ContributionPoint>;

// The points of observation rows of a batch model or batch prediction set:
// each row's batch and phase-iteration identifiers and its maturity.
// One-list form: no list, no point; an empty list one unnamed point at
// maturity 1. 8 "ObsID vector not the same size as YVar vector", "Observation
// index out of range", "Unknown observation.".
void FillBatchContributionVectors(const NCProject& project, const IntegerList* pList,
                                  const NCDataVector<float>& maturity,
                                  const VarObsInfoVector<ObservationInfo>& observations, PointVector* pPoints);
// Two-list form: the comparison list (pList2) must be given (8 "No
// observations given for the contributions."); a reference that is not
// given is one unnamed point (the model's average batch) at the maturity of
// each comparison point, an empty one a single unnamed point at the maturity
// of the last comparison point (1.0 without comparison points).
void FillBatchContributionVectors(const NCProject& project, const IntegerList* pList1, const IntegerList* pList2,
                                  const NCDataVector<float>& maturity,
                                  const VarObsInfoVector<ObservationInfo>& observations, PointVector* pPoints1,
                                  PointVector* pPoints2);
// The points of a batch evolution model: one per maturity value, named by
// the model's batch of each index and the phase-iteration names when given.
// 8 "Invalid parameter: pMaturity is nullptr.", "The maturity vector and
// batch index vector must be the same size.", "The maturity vector and phase
// iterationnames must be the same size.", "Invalid batch index."; 14 "Unable
// to get batch model.".
PointVector GetNCBatchContributionVector(const KRModel& model, KR_FloatVector* pMaturity, KR_IntVector* pBatchIndex,
                                         KR_StringVector* pPhaseIterationNames);
// The points of a batch prediction set: on the set's batch (that of its
// first observation) with phase iterations "1" where none is given, or
// unnamed (the model's average batch) with bUnnamed. 8 for no maturity
// vector; 22 without results, 44 for a set without observations.
PointVector GetNCBatchContributionPSVector(const KRPrediction& prediction, KR_FloatVector* pMaturity,
                                           KR_IntVector* pPhaseIterations, bool bUnnamed);

// The weights of a multi-weight request, one per component it appends to
// components: 43 for a model without components, 8 for a value outside
// 0..11 and for 1 (Raw has no weight per component); 0 and 7 (Normalized,
// CoeffCSRaw) add a weight without a component, which the result table then
// refuses ("The number of weights and components must be the same."); 9 and
// 10 take every remaining component (10 on an OPLS-family model: p for 1..A,
// then po for 1..Ao); 11 needs the OPLS family and a component in 1..Ao.
std::vector<WeightTypeE::WeightType> GetScoreMultiWeightType(KR_IntVector* pWeightTypes, const ModelInfo& info,
                                                             KR_IntVector* pComponents, IntegerList& components);

// The integers of a one-value function as live one-value vectors.
struct OneValues
{
    explicit OneValues(int iFirst, int iSecond) : mVector1(1), mVector2(1)
    {
        mVector1.mValues[0] = iFirst;
        mVector2.mValues[0] = iSecond;
    }
    KRIntVector mVector1, mVector2;
};

// A one-value function: makes the vectors of iFirst and iSecond (a failure
// there is reported under szName) and returns group(first, second), the
// code of its Group twin, which is called outside this frame so that its
// code and last error reach the caller unchanged.
template <class Group>
KR_ErrorCode CallWithOneValues(const char* szName, int iFirst, int iSecond, Group&& group)
{
    std::unique_ptr<OneValues> p;
    const KR_ErrorCode eMade = KRFrame::Call(szName, [&] { p = std::make_unique<OneValues>(iFirst, iSecond); });
    if (eMade != KR_OK)
        return eMade;
    KR_IntVector first = ToOpaque<KR_IntVector>(&p->mVector1), second = ToOpaque<KR_IntVector>(&p->mVector2);
    return group(first, second);
}
