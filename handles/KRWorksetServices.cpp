/*
 * Translates between the numbers a C caller uses, which are 1-based positions in a dataset or a
 * block, and the variable identifiers and container rows a workset stores. TermOf builds a
 * ModelTerm from dataset positions, and VariablesOf goes the other way after choosing a dataset
 * through CommonDataset. TermAt looks up a term already in the workset, which can then be passed
 * to VariablesOf or AutogenerateClasses. AddObservations and AutogenerateClasses change the
 * workset; both prepare the observation list in local containers and store it as their last step.
 * The NC vectors count from 1 and the std vectors from 0, hence the k + 1 shifts between them.
 */
#include "handles/KRWorksetServices.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRProject.h"
#include "handles/KRWorksetClass.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/WSSpec.h"

namespace
{
using NCMissing::kMis;

// The 1-based position of the identifier in the list; -1 when absent (as
// for UNIQUEID_UNKNOWN).
int PositionIn(const NCUIntVector& ids, unsigned uID)
{
    for (int i = 1; i <= ids.Size(); ++i)
        if (ids[i] == uID)
            return i;
    return -1;
}

// The lowest-numbered dataset that holds every variable of the list.
int CommonDataset(const WorksetSpec& workset, const NCUIntVector& ids)
{
    // Intersects the dataset sets of the variables one after the other. With variables held by
    // {1,3,4} and {3,4}, the candidates shrink to {3,4} and the answer is 3.
    const auto& varToDatasets = workset.GetDataContainer()->GetVarToDSMap();
    std::set<int> candidates;
    for (int k = 1; k <= ids.Size(); ++k) {
        const auto it = varToDatasets.find(ids[k]);
        if (it == varToDatasets.end())
            throw NCError(ExceptionMessage("Inconsistency in workset"));
        // The first variable seeds the candidates; intersecting with the initially empty set would
        // leave nothing.
        if (k == 1) {
            candidates = it->second;
            continue;
        }
        std::set<int> both;
        std::set_intersection(candidates.begin(), candidates.end(), it->second.begin(), it->second.end(),
                              std::inserter(both, both.end()));
        candidates = std::move(both);
    }
    // Also reached for an empty identifier list, since the loop then never fills the set.
    if (candidates.empty())
        throw KRErrorException(KR_E_INVALID_INDEX, ExceptionMessage("Could not get a valid variable"));
    return *candidates.begin();
}

// An optional vector of a term description: present when the pointer and
// the handle are not null and the vector has entries. A handle that is not
// a live vector of the type is refused rather than read.
template <class Vector, class Handle>
const Vector* Optional(Handle* pSlot)
{
    if (!pSlot || !*pSlot)
        return nullptr;
    const Vector* p = KRFrame::Check<Vector>(*pSlot, KR_E_INVALID_HANDLE, "pSlot");
    return p->mValues.empty() ? nullptr : p;
}

// The identifier of the dataset variable at a 1-based index of a lag-variable
// vector entry; UNIQUEID_UNKNOWN for none (an entry below 1).
unsigned LagVariable(const KRIntVector* pVector, std::size_t k, const NCDataContainerBase& dataset)
{
    if (!pVector)
        return UNIQUEID_UNKNOWN;
    // k counts from 0 as in mValues, while the entry found there is a 1-based variable position.
    const int iIndex = pVector->mValues[k];
    if (iIndex < 1)
        return UNIQUEID_UNKNOWN;
    if (iIndex > dataset.SizeVariables())
        throw NCError(ExceptionMessage("Illegal lag variable index."));
    return dataset.GetVarID(iIndex);
}
} // namespace

std::unique_ptr<ModelTerm> KRWorksetServices::TermOf(const KRWorksetClass& workset, int iDataset,
                                                     KR_IntVector hVariables, KR_FloatVector* pLags,
                                                     KR_IntVector* pTimeDistance, KR_IntVector* pSpeed)
{
    const auto* pIndexes = KRHandleBase::Find<KRIntVector>(hVariables);
    if (!pIndexes)
        throw KRErrorException(KR_E_INVALID_HANDLE, ExceptionMessage("Indices vector has an invalid handle"));
    const std::size_t n = pIndexes->mValues.size();
    if (n > 3)
        throw NCError(ExceptionMessage("Interaction terms can only be the product of a maximum of three variables."));
    if (n < 1)
        throw NCError(ExceptionMessage("The number of variables in a modelterm must be 1, 2 or 3."));
    const auto* pLagValues = Optional<KRFloatVector>(pLags);
    const auto* pTimes = Optional<KRIntVector>(pTimeDistance);
    const auto* pSpeeds = Optional<KRIntVector>(pSpeed);
    // Every vector that is present must have exactly n entries, because the loops below index them
    // all with the same k.
    if (pLagValues && pLagValues->mValues.size() != n)
        throw NCError(ExceptionMessage("The number of lags must be the same as number of variables"));
    if ((pTimes && pTimes->mValues.size() != n) || (pSpeeds && pSpeeds->mValues.size() != n))
        throw NCError(ExceptionMessage("The number of lag vars must be the same as number of variables"));

    const std::vector<int> datasets = workset.GetWorkset().GetDataContainer()->GetCompoundDataset()->GetDatasets();
    KRFrame::Require(std::find(datasets.begin(), datasets.end(), iDataset) != datasets.end(),
                     KR_E_INVALID_DATASET_NUMBER);
    const KRXProject& project = *workset.GetCoreProject();
    const auto pDataset = project.GetDataSetInfo(iDataset);
    KRFrame::Require(pDataset != nullptr, KR_E_INVALID_DATASET_NUMBER);

    TermLagInfoVector lags;
    // The time-distance and speed entries are looked up only along with lag values. Without those,
    // the two vectors have their handles and sizes checked but do not enter the term.
    if (pLagValues) {
        bool bAnyLag = false;
        for (std::size_t k = 0; k < n; ++k) {
            const unsigned uTime = LagVariable(pTimes, k, *pDataset);
            const unsigned uSpeed = LagVariable(pSpeeds, k, *pDataset);
            lags.emplace_back(uTime, uSpeed, static_cast<double>(pLagValues->mValues[k]));
            bAnyLag = bAnyLag || pLagValues->mValues[k] != 0.0f;
        }
        // One non-zero lag keeps the entries of all variables, so that lags stays parallel to the
        // variables: 0 and 2 keep both entries, 0 and 0 leave the vector empty.
        if (!bAnyLag)
            lags.clear();
    }
    NCUIntVector ids(static_cast<int>(n));
    for (std::size_t k = 0; k < n; ++k) {
        const int iIndex = pIndexes->mValues[k];
        if (iIndex < 1 || iIndex > pDataset->SizeVariables())
            throw NCError(ExceptionMessage("Illegal variable index."));
        ids(static_cast<int>(k + 1)) = pDataset->GetVarID(iIndex);
    }
    return std::make_unique<ModelTerm>(&ids, lags, &project.GetVariables());
}

// Terms have one running index, X terms first. With 4 X terms, block 1 index 2 becomes workset
// index 6.
const ModelTerm& KRWorksetServices::TermAt(const WorksetSpec& workset, int iBlock, int iIndex)
{
    const int nX = workset.SizeX(-1);
    int ix = iIndex;
    if (iBlock == 0)
        KRFrame::Require(iIndex >= 1 && iIndex <= nX, KR_E_INVALID_INDEX);
    else {
        KRFrame::Require(iIndex >= 1 && (iBlock != 1 || iIndex <= workset.SizeY(-1)), KR_E_INVALID_INDEX);
        ix = nX + iIndex;
    }
    // Blocks other than 0 and 1 had no upper bound checked, so an index too large for them shows
    // up here as a null term.
    const ModelTerm* pTerm = workset.GetModelTerm(ix);
    if (!pTerm)
        throw KRErrorException(KR_E_INVALID_INDEX, ExceptionMessage("Could not get a valid model term"));
    return *pTerm;
}

// The four vectors of the result are filled in step: entry k of each describes the same variable.
KRWorksetServices::TermVariables KRWorksetServices::VariablesOf(const KRWorksetClass& handle,
                                                                const WorksetSpec& workset, const ModelTerm& term)
{
    const NCUIntVector& ids = term.GetMotherVariables();
    TermVariables out;
    out.iDataset = CommonDataset(workset, ids);
    const auto pDataset = handle.GetCoreProject()->GetDataSetInfo(out.iDataset);
    if (!pDataset)
        throw NCError(ExceptionMessage("Inconsistency in workset"));
    const NCUIntVector datasetIDs = pDataset->GetVarIDs();
    for (int k = 1; k <= ids.Size(); ++k) {
        const TermLagInfo lag = term.GetLag(k);
        out.variables.push_back(PositionIn(datasetIDs, ids[k]));
        out.lags.push_back(static_cast<float>(lag.mdLag));
        // CommonDataset looked at the term's own variables alone, so -1 results for a lag variable
        // outside the chosen dataset as well as for none.
        out.timeDistance.push_back(PositionIn(datasetIDs, lag.muiTimeDistanceVariable));
        out.speed.push_back(PositionIn(datasetIDs, lag.muiSpeedVariable));
    }
    return out;
}

void KRWorksetServices::AddObservations(const KRWorksetClass& handle, int iDataset, const std::vector<int>& positions,
                                        KR_IntVector* pSlot)
{
    const std::shared_ptr<WorksetSpec> pWorkset = handle.GetSharedWorkset();
    const auto pOld = pWorkset->GetDataContainer();
    std::vector<int> datasets = pOld->GetCompoundDataset()->GetDatasets();
    const auto pDataset = handle.GetCoreProject()->GetDataSetInfo(iDataset);
    KRFrame::Require(pDataset != nullptr, KR_E_INVALID_INDEX);
    // The local list is extended together with the container, because the tests of datasets.size()
    // below must see the widened state.
    if (std::find(datasets.begin(), datasets.end(), iDataset) == datasets.end()) {
        datasets.push_back(iDataset);
        pWorkset->UpdateDataConteinerWithoutReset(
            std::make_shared<const FullCompoundDataset>(handle.GetCoreProject(), datasets, pOld->GetPhaseIterations()));
    }
    // Read after the container may have been exchanged, so the list starts from what the workset
    // holds at that point.
    const NCIntVector& current = pWorkset->GetObservations();
    std::vector<int> list(current.begin(), current.end());
    // The binary search below needs ascending order, and the returned positions refer to this
    // order.
    std::sort(list.begin(), list.end());

    // The vector is put in the slot while still empty and filled through pAnswer afterwards. That
    // is why a position refused midway leaves the earlier answers with the caller.
    auto* pAnswer = new KRIntVector(0);
    KRIntVector::ToHandle(pAnswer, pSlot);
    // The container row of an observation of the dataset: the first row of
    // its unique identifier when the data join several datasets.
    std::map<unsigned, int> rowOfID;
    // With a single dataset, the position in the dataset is used directly as the container row and
    // no map is needed.
    if (datasets.size() > 1) {
        const auto& infos = pWorkset->GetDataContainer()->GetObservationInfoVector().Infos();
        // Runs from the last row to the first, so lower rows overwrite higher ones: an identifier
        // in rows 5 and 2 is stored as 5, then as 2. The test comes before the decrement, which
        // keeps the unsigned counter from wrapping and skips an empty vector.
        for (std::size_t k = infos.size(); k-- > 0;)
            if (infos[k])
                rowOfID[infos[k]->GetUniqueID()] = static_cast<int>(k) + 1; // the first wins
    }
    const int nDataset = pDataset->SizeObservations();
    for (const int iPosition : positions) {
        KRFrame::Require(iPosition >= 1 && iPosition <= nDataset, KR_E_INVALID_INDEX);
        int iRow = iPosition;
        if (datasets.size() > 1) {
            const ObservationInfo* pInfo = pDataset->GetObservationInfo(iPosition);
            // A missing info is mapped to end(), so it fails the same check as an identifier
            // without a row.
            const auto it = pInfo ? rowOfID.find(pInfo->GetUniqueID()) : rowOfID.end();
            KRFrame::Require(it != rowOfID.end(), KR_E_INVALID_INDEX);
            iRow = it->second;
        }
        // In {2,5,9}, row 7 gets answer 3 and the list becomes {2,5,7,9}; row 5 would get 2
        // without an insertion. A smaller row inserted later does not correct answers already
        // given: adding row 3 next moves 7 to fourth place, but its answer stays 3.
        const auto it = std::lower_bound(list.begin(), list.end(), iRow);
        // Must precede the insertion, which invalidates the iterator.
        pAnswer->mValues.push_back(static_cast<int>(it - list.begin()) + 1);
        if (it == list.end() || *it != iRow)
            list.insert(it, iRow);
    }
    NCIntVector extended(static_cast<int>(list.size()), 0);
    for (std::size_t i = 0; i < list.size(); ++i)
        extended(static_cast<int>(i + 1)) = list[i];
    // Reached only when every position was accepted, so a failure in the loop leaves the stored
    // observation list alone.
    pWorkset->SetObservations(&extended);
}

void KRWorksetServices::AutogenerateClasses(WorksetSpec& workset, const ModelTerm& term)
{
    const auto pContainer = workset.GetDataContainer();
    const NCUIntVector ids = pContainer->GetVarIDs();
    // The position in the container's variable list doubles as the column number in the data
    // matrix below.
    const int p = PositionIn(ids, term.GetMotherVariables()[1]);
    if (p < 1)
        throw NCError(ExceptionMessage("Variable index out of range."));
    const VariableInfo* pInfo = pContainer->GetVariableInfo(p);
    // A variable without info ends in the same error as one that is not qualitative.
    const QualitativeVariableInfo* pQualitative = pInfo ? pInfo->AsQualitativeVariableInfo() : nullptr;
    if (!pQualitative)
        throw NCError(ExceptionMessage("The variable is not qualitative therefore no classes can be auto generated."));
    std::vector<std::string> names;
    for (int k = 1; k <= pQualitative->SizeSettings(); ++k)
        names.push_back(pQualitative->GetSettingName(k));
    const NCDataMatrix<float> values = pContainer->GetData(false, nullptr);
    const int m = pContainer->SizeObservations();
    // Holds one entry per container row, not per workset observation, and starts at class 0. Rows
    // beyond the matrix keep that 0.
    NCIntVector classes(m, 0);
    for (int k = 1; k <= m && k <= values.SizeRows(); ++k) {
        const float v = values[k][p];
        // Rounds halves up: 2.4 gives class 2, 2.5 gives 3, and 0.4 gives 0, which is no class.
        // The range is tested on the double before the cast, as converting an out-of-range value
        // to int is undefined; NaN fails both comparisons.
        const double dClass = std::floor(static_cast<double>(v) + 0.5);
        // Missing, NaN and values no class number can hold stay 0.
        if (v != kMis && dClass >= 1.0 && dClass <= static_cast<double>(INT_MAX))
            classes(k) = static_cast<int>(dClass);
    }
    const NCIntVector& current = workset.GetObservations();
    std::vector<int> kept;
    // The range test guards the lookup in classes. Survivors keep their order: observations
    // {4,1,2} with row 2 unclassed become {4,1}.
    for (const int d : current)
        if (d >= 1 && d <= m && classes[d] > 0)
            kept.push_back(d);
    NCIntVector list(static_cast<int>(kept.size()), 0);
    for (std::size_t i = 0; i < kept.size(); ++i)
        list(static_cast<int>(i + 1)) = kept[i];
    // The workset is first modified here, so the errors thrown above leave its names, classes and
    // observations as they were.
    workset.SetClassNames(std::move(names));
    workset.SetClasses(&classes);
    workset.SetObservations(&list);
}
