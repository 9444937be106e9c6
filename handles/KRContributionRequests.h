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
#include "nc/model/WeightTypeE.h"

class KRModel;
class KRPrediction;
class ModelInfo;

using IntegerList = std::list<int>;

// The weight of an API value 0..11 (9 as 3, 10 as 2, 11 po); 8 "Invalid
// value in eWeightType." for any other value.
WeightTypeE::WeightType GetWeightType(const KR_WeightTypeEnum& eWeightType);
WeightTypeE::WeightType GetWeightTypeValue(int iValue);

// Code 8 for a null result slot or an argument that is not a null address,
// null or a live integer vector: the first check of every function.
void CheckContributionArguments(KR_VectorData* pResult,
                                std::initializer_list<std::pair<KR_IntVector*, const char*>> vectors);
// A request the model cannot serve: NCError (code 1) with the text.
[[noreturn]] void RefuseRequest(const char* szText);
bool IsWeightOneOf(WeightTypeE::WeightType w, std::initializer_list<WeightTypeE::WeightType> list);

// Code 8 unless the slot is a null address or holds null or a live integer
// vector; szArgument names it in the last error.
void CheckIntVectorArgument(KR_IntVector* pSlot, const char* szArgument);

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

// The weights of a multi-weight request, one per component it appends to
// components: 43 for a model without components, 8 for a value outside
// 2..6, 8..11 (Normalized, Raw and CoeffCSRaw name no component); 9 and 10
// take every remaining component (10 on an OPLS-family model: p for 1..A,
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
