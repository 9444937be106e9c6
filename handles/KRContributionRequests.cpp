// Arguments of the contribution functions turned into requests.
#include "handles/KRContributionRequests.h"

#include <string>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRConversions.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRProject.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/varobs.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/NCPredictions.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelType.h"

namespace
{
// Being noreturn, it lets a check stand as a plain guard: PointOf dereferences pInfo right after
// its null test, with no else branch and no compiler warning about a missing return.
[[noreturn]] void FailRequest(int iCode, const char* szText)
{
    throw KRErrorException(iCode, ExceptionMessage(szText));
}

// The vector of a given slot (a non-null address holding a non-null
// handle), else null. A handle that is not a live vector of its kind is
// refused (8, naming the argument) where the vector is read, never
// followed; a vector the request does not read is not looked at.
template <class Handle, class Vector>
const Handle* Live(Vector* pSlot, const char* szArgument)
{
    // A null address and a null handle mean the same thing, "not given". Whether that is allowed
    // is left to the calling function: Maturities refuses it, the index and name vectors may be
    // absent.
    if (!pSlot || !*pSlot)
        return nullptr;
    const Handle* p = KRHandleBase::Find<Handle>(*pSlot);
    // A non-null handle that is not found has to end here. Falling through would return null,
    // which the callers read as a vector that was not given, and the request would run on
    // defaults.
    if (!p)
        KRFrame::ThrowHandleError(*pSlot, KR_E_INVALID_PARAMETER, szArgument);
    return p;
}

// The result points into the handle's own vector, nothing is copied, so it is good only while that
// handle lives. Null means not given and differs from a pointer to an empty vector;
// GetScoreMultiWeightType treats the two differently.
const std::vector<int>* Values(KR_IntVector* pSlot, const char* szArgument)
{
    const KRIntVector* p = Live<KRIntVector>(pSlot, szArgument);
    return p ? &p->mValues : nullptr;
}

// Either list may be null: a request over one group passes null for the second. Both are emptied
// first, so a list used before keeps no old rows. A value that fails leaves the values before it
// in the list.
void FillLists(int N, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix, IntegerList* pList1, IntegerList* pList2)
{
    if (pList1)
        pList1->clear();
    if (pList2)
        pList2->clear();
    // With both lists the result is an empty reference and the comparison {1}; with the first list
    // alone it is {1}. The return stands before any vector is read, so an index of 7 or a dead
    // handle goes unreported when there is one row.
    if (N == 1) {
        if (pList2)
            pList2->push_back(1);
        else if (pList1)
            pList1->push_back(1);
        return;
    }
    // The handle is checked in the initializer, thus even when pList1 is null. Zero is looked for
    // at the front only: {0, 3} leaves the reference empty, while {3, 0} takes 3 and then fails on
    // the 0.
    if (const auto* p = Values(Obs1Ix, "Obs1Ix"); p && pList1 && !p->empty() && p->front() != 0)
        for (const int v : *p) {
            if (v < 1 || v > N)
                FailRequest(KR_E_INVALID_PARAMETER, "Invalid value in Obs1Ix.");
            pList1->push_back(v);
        }
    // Here 0 has no special meaning, so {0} is refused. Order and duplicates are kept, and a
    // vector that is not given leaves the list empty without an error.
    if (const auto* p = Values(Obs2Ix, "Obs2Ix"); p && pList2)
        for (const int v : *p) {
            if (v < 1 || v > N)
                FailRequest(KR_E_INVALID_PARAMETER, "Invalid value in Obs2Ix.");
            pList2->push_back(v);
        }
}

// v counts from 1 and indexes both the maturities and the observations. Its range is tested
// against the maturities alone, so CheckRowCount must have found both equally long before this is
// called.
ContributionPoint PointOf(const NCProject& project, int v, const NCDataVector<float>& maturity,
                          const VarObsInfoVector<ObservationInfo>& observations)
{
    if (v < 1 || v > maturity.Size())
        FailRequest(KR_E_INVALID_PARAMETER, "Observation index out of range");
    const ObservationInfo* pInfo = observations[v];
    if (!pInfo)
        FailRequest(KR_E_INVALID_PARAMETER, "Unknown observation.");
    // The project tells which identifier of a row is its batch and which its phase iteration; the
    // row's own info then gives the two texts.
    const NCObservations& obs = project.GetObservations();
    return ContributionPoint(pInfo->GetUserID(obs.GetRawBatchID()), pInfo->GetUserID(obs.GetRawPhaseIterationID()),
                             maturity[v]);
}

// One row number reads both vectors, so a difference in length would pair a maturity with the
// wrong row or read past the shorter one.
void CheckRowCount(const NCDataVector<float>& maturity, const VarObsInfoVector<ObservationInfo>& observations)
{
    if (maturity.Size() != observations.Size())
        FailRequest(KR_E_INVALID_PARAMETER, "ObsID vector not the same size as YVar vector");
}

// Returns the handle's own values by reference. Only a vector that is not given is refused; an
// empty one passes and leads to an empty set of points.
const std::vector<float>& Maturities(KR_FloatVector* pMaturity)
{
    const auto* p = Live<KRFloatVector>(pMaturity, "pMaturity");
    if (!p)
        FailRequest(KR_E_INVALID_PARAMETER, "Invalid parameter: pMaturity is nullptr.");
    return p->mValues;
}
} // namespace

void FillBatchContributionVectors(const NCProject& project, const IntegerList* pList,
                                  const NCDataVector<float>& maturity,
                                  const VarObsInfoVector<ObservationInfo>& observations, PointVector* pPoints)
{
    if (!pList)
        return;
    // This leaves before CheckRowCount, so an empty list succeeds even where the maturities and
    // the observations differ in length.
    if (pList->empty()) {
        pPoints->emplace_back(std::string(), std::string(), 1.0f);
        return;
    }
    CheckRowCount(maturity, observations);
    // The points are appended to whatever pPoints already holds, hence the sum of both sizes.
    pPoints->reserve(pPoints->size() + pList->size());
    for (const int v : *pList)
        pPoints->push_back(PointOf(project, v, maturity, observations));
}

void FillBatchContributionVectors(const NCProject& project, const IntegerList* pList1, const IntegerList* pList2,
                                  const NCDataVector<float>& maturity,
                                  const VarObsInfoVector<ObservationInfo>& observations, PointVector* pPoints1,
                                  PointVector* pPoints2)
{
    if (!pList2)
        FailRequest(KR_E_INVALID_PARAMETER, "No observations given for the contributions.");
    // The comparison points are made before the reference on purpose of order: PointOf has then
    // range-checked every value of pList2, and the reference branches below can read maturity[v]
    // and maturity[pList2->back()] without a check of their own. A bad comparison index is also
    // reported ahead of a bad reference index.
    CheckRowCount(maturity, observations);
    pPoints2->reserve(pPoints2->size() + pList2->size());
    for (const int v : *pList2)
        pPoints2->push_back(PointOf(project, v, maturity, observations));
    // With comparison rows 2 and 5 at maturities 0.5 and 3.0, this gives two unnamed reference
    // points, at 0.5 and at 3.0, paired with the comparison by position.
    if (!pList1) {
        // Each comparison point against the model's average batch at its
        // own maturity.
        for (const int v : *pList2)
            pPoints1->emplace_back(std::string(), std::string(), maturity[v]);
        return;
    }
    // For the same rows 2 and 5 an empty list gives a single point at 3.0, the maturity of row 5.
    // The emptiness test guards back(), which is undefined on an empty list.
    if (pList1->empty()) {
        // The model's average batch at the last comparison maturity.
        pPoints1->emplace_back(std::string(), std::string(), pList2->empty() ? 1.0f : maturity[pList2->back()]);
        return;
    }
    for (const int v : *pList1)
        pPoints1->push_back(PointOf(project, v, maturity, observations));
}

PointVector GetNCBatchContributionVector(const KRModel& model, KR_FloatVector* pMaturity, KR_IntVector* pBatchIndex,
                                         KR_StringVector* pPhaseIterationNames)
{
    // The vectors are checked before the model, so a wrong length is reported ahead of a model
    // that is no batch model. Entry k of each given vector describes point k, which is why the
    // lengths must agree.
    const std::vector<float>& maturities = Maturities(pMaturity);
    const auto* pIndexes = Live<KRIntVector>(pBatchIndex, "pBatchIndex");
    if (pIndexes && pIndexes->mValues.size() != maturities.size())
        FailRequest(KR_E_INVALID_PARAMETER, "The maturity vector and batch index vector must be the same size.");
    const auto* pNames = Live<KRStringVector>(pPhaseIterationNames, "pPhaseIterationNames");
    if (pNames && pNames->mStrings.size() != maturities.size())
        FailRequest(KR_E_INVALID_PARAMETER, "The maturity vector and phase iterationnames must be the same size.");
    // A model handle without a core object ends here as well, since a dynamic_cast of null yields
    // null.
    const auto* pBatchModel = dynamic_cast<const NCBatchModel*>(model.GetModel().get());
    if (!pBatchModel)
        FailRequest(KR_E_MODEL_NOT_FOUND, "Unable to get batch model.");
    const int nBatches = pBatchModel->GetBatchIndexes().Size();
    PointVector points;
    points.reserve(maturities.size());
    for (std::size_t k = 0; k < maturities.size(); ++k) {
        // A point starts without names and gets each one only if its vector was given; a missing
        // vector leaves that part empty.
        ContributionPoint p(std::string(), std::string(), maturities[k]);
        if (pIndexes) {
            // k counts from 0 through the caller's vectors, but the value found there is a batch
            // number from 1 to nBatches.
            const int v = pIndexes->mValues[k];
            if (v < 1 || v > nBatches)
                FailRequest(KR_E_INVALID_PARAMETER, "Invalid batch index.");
            p.mstrBatch = pBatchModel->GetBatchName(v);
        }
        if (pNames)
            p.mstrPhaseIteration = pNames->mStrings[k];
        points.push_back(std::move(p));
    }
    return points;
}

PointVector GetNCBatchContributionPSVector(const KRPrediction& prediction, KR_FloatVector* pMaturity,
                                           KR_IntVector* pPhaseIterations, bool bUnnamed)
{
    const std::shared_ptr<const NCPredictions> pSet = prediction.GetPredictions();
    const std::vector<float>& maturities = Maturities(pMaturity);
    PointVector points;
    points.reserve(maturities.size());
    // Unnamed points need neither the results nor the phase iterations, so this comes before both:
    // a prediction without results still gets its points, and pPhaseIterations is not looked at.
    if (bUnnamed) {
        for (const float m : maturities)
            points.emplace_back(std::string(), std::string(), m);
        return points;
    }
    if (!pSet)
        FailRequest(KR_E_DATASET_NOT_FOUND, "Unable to get the predictionset.");
    const auto& infos = pSet->GetObservationInfoVector();
    // The observations count from 1. The size must be tested first, because infos[1] does not
    // exist in an empty set.
    if (infos.Size() == 0 || !infos[1])
        FailRequest(KR_E_EMPTY_DATASET, "The predictionset doesn't have any observations.");
    const NCProject& project = prediction.GetModelHandle().GetProjectHandle().GetProject();
    // The batch of the first row is used for every point; the other rows are not asked.
    const std::string strBatch = infos[1]->GetUserID(project.GetObservations().GetRawBatchID());
    const auto* pIterations = Live<KRIntVector>(pPhaseIterations, "pPhaseIterations");
    for (std::size_t k = 0; k < maturities.size(); ++k) {
        // The lengths need not agree here. Three maturities with iterations {2} give the names
        // "2", "1", "1", and values beyond the last maturity are ignored.
        const int it = pIterations && pIterations->mValues.size() > k ? pIterations->mValues[k] : 1;
        points.emplace_back(strBatch, std::to_string(it), maturities[k]);
    }
    return points;
}

WeightTypeE::WeightType GetWeightTypeValue(int iValue)
{
    // The position in the table is the API value, so the order of the entries must not change.
    // Values 9 and 10 map to the same weights as 3 and 2; after the conversion they can no longer
    // be told apart.
    static constexpr WeightTypeE::WeightType kTable[] = {
        WeightTypeE::Normalized, WeightTypeE::Raw,   WeightTypeE::P,       WeightTypeE::WStar,
        WeightTypeE::RXCum,      WeightTypeE::RYCum, WeightTypeE::CoeffCS, WeightTypeE::CoeffCSRaw,
        WeightTypeE::VIP,        WeightTypeE::WStar, WeightTypeE::P,       WeightTypeE::Po};
    // 11 is the last position of the twelve entries. The test must come before the lookup and has
    // to follow any change in the table's length.
    if (iValue < 0 || iValue > 11)
        FailRequest(KR_E_INVALID_PARAMETER, "Invalid value in eWeightType.");
    return kTable[iValue];
}

WeightTypeE::WeightType GetWeightType(const KR_WeightTypeEnum& eWeightType)
{
    return GetWeightTypeValue(CallerEnumValue(eWeightType));
}

void CheckContributionResult(KR_VectorData* pResult)
{
    KRFrame::RequireSlot(pResult, KR_E_INVALID_PARAMETER, "pResult");
}

void RefuseRequest(const char* szText)
{
    throw NCError(ExceptionMessage(szText));
}

bool IsWeightOneOf(WeightTypeE::WeightType w, std::initializer_list<WeightTypeE::WeightType> list)
{
    for (const WeightTypeE::WeightType v : list)
        if (v == w)
            return true;
    return false;
}

void GetContributionObservationList(const KRModel& model, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix,
                                    IntegerList* pList1, IntegerList* pList2)
{
    const auto& pCore = model.GetModel();
    // A handle without a core model counts as one without observations and gets the same error.
    // The test for 0 must precede FillLists, which with absent vectors would return empty lists
    // and no error.
    const int N = pCore ? pCore->GetObservationInfoVector().Size() : 0;
    if (N == 0)
        FailRequest(KR_E_INVALID_PARAMETER, "The model doesn't have any observations.");
    FillLists(N, Obs1Ix, Obs2Ix, pList1, pList2);
}

void GetContributionPSObservationList(const KRPrediction& prediction, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix,
                                      IntegerList* pList1, IntegerList* pList2)
{
    // The local shared pointer keeps the set alive while its rows are counted.
    const std::shared_ptr<const NCPredictions> pSet = prediction.GetPredictions();
    if (!pSet)
        FailRequest(KR_E_DATASET_NOT_FOUND, "Unable to get the predictionset.");
    const int N = pSet->SizeObservations();
    if (N == 0)
        FailRequest(KR_E_EMPTY_DATASET, "The predictionset doesn't have any observations.");
    FillLists(N, Obs1Ix, Obs2Ix, pList1, pList2);
}

std::vector<WeightTypeE::WeightType> GetScoreMultiWeightType(KR_IntVector* pWeightTypes, const ModelInfo& info,
                                                             KR_IntVector* pComponents, IntegerList& components)
{
    // Weights are returned and components filled side by side: entry k of one belongs to entry k
    // of the other, except for the values 0 and 7.
    components.clear();
    if (info.SizeComponents() <= 0)
        FailRequest(KR_E_NO_VALID_COMPONENTS, "The model doesn't have any valid components.");
    const bool bOPLS = IsOPLSType(info.meModelType);
    const bool bPCA = ModelTypeE::Kind(info.meModelType) == 1;
    // A bounds the components of every weight but Po, Ao those of Po.
    const int A = info.SizePredictiveComponents(), Ao = info.SizeXSideOrthogonalComponents();
    std::vector<WeightTypeE::WeightType> weights;
    const std::vector<int>* pWeights = Values(pWeightTypes, "pWeightTypes");
    // Without weights both results are empty, and pComponents is not read, so a bad handle there
    // is not reported.
    if (!pWeights)
        return weights;
    const std::vector<int>* pComps = Values(pComponents, "pComponents");
    // One cursor serves all weights, so components are used up from left to right. Weights {2, 4}
    // with components {1, 3} give P on 1 and RXCum on 3.
    std::size_t cursor = 0;
    const std::size_t nComps = pComps ? pComps->size() : 0;
    auto take = [&](int iLimit) {
        if (cursor >= nComps)
            RefuseRequest("Not all components are specified for the weights");
        const int c = (*pComps)[cursor++];
        if (c < 1 || c > iLimit)
            RefuseRequest("Invalid component for contribution");
        return c;
    };
    // Appending to both lists in one place keeps them the same length. In add(w, take(A)) the
    // component is checked before anything is appended.
    auto add = [&](WeightTypeE::WeightType w, int c) {
        weights.push_back(w);
        components.push_back(c);
    };
    for (const int v : *pWeights) {
        // The switch works on the API value, not on the converted weight: 3 and 9 both become
        // WStar, but 3 takes one component and 9 all that remain.
        switch (v) {
        case 0:
        case 7:
            // Normalized and CoeffCSRaw name no component: the weight goes in
            // alone, and the table refuses the request, whose weights then
            // outnumber its components.
            weights.push_back(GetWeightTypeValue(v));
            break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8: {
            const WeightTypeE::WeightType w = GetWeightTypeValue(v);
            add(w, take(A));
            break;
        }
        case 9:
            if (bPCA)
                RefuseRequest("For ScoresMultiWeight on a PCA model eWeightType must be P.");
            // With components {1, 2} left this adds WStar twice, on 1 and on 2. A later weight
            // that needs a component then fails in take; with none left, nothing is added.
            while (cursor < nComps)
                add(WeightTypeE::WStar, take(A));
            break;
        case 10:
            // On the OPLS family the caller's components are neither read nor used up here. With A
            // = 2 and Ao = 1 the result is P on 1, P on 2 and Po on 1.
            if (bOPLS) {
                for (int k = 1; k <= A; ++k)
                    add(WeightTypeE::P, k);
                for (int k = 1; k <= Ao; ++k)
                    add(WeightTypeE::Po, k);
            } else if (!pComps) {
                // A components vector that is not given means all of 1..A. One that is given but
                // empty goes to the branch below and adds nothing.
                for (int k = 1; k <= A; ++k)
                    add(WeightTypeE::P, k);
            } else {
                while (cursor < nComps)
                    add(WeightTypeE::P, take(A));
            }
            break;
        case 11:
            // The family is tested before take, so a wrong model type is reported rather than a
            // missing or invalid component.
            if (!bOPLS)
                RefuseRequest("Po weights are only allowed on OPLS models.");
            add(WeightTypeE::Po, take(Ao));
            break;
        default:
            // Raw has no weight per component; other values are no weight.
            FailRequest(KR_E_INVALID_PARAMETER, "Invalid value in eWeightType.");
        }
    }
    return weights;
}
