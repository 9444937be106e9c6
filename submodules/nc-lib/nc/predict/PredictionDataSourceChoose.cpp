// Choosing the observations of a prediction set from what the project holds:
// a model's workset, one class, named batches, or the complement of a model.
#include <algorithm>
#include <cstdlib>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/util/NCError.h"
#include "nc/workset/WSSpec.h"

namespace
{
// Fills the caller's vector with pointers to existing observations; none is cloned. A choice by
// batch name scans the project's datasets and then removes the observations found more than once.
// For a batch-level model the batch names of its rows are collected first and lead back to the
// observations of those batches. The class and workset choices clear the output, while the batch
// and complement choices append to it. Absent models, data or worksets throw NCError; rows that
// contradict a workset throw NCInternalError with one of these names as the place.
constexpr const char* kAsClass = "PredictionDataSource::GetObservationInfoVectorAsClass";
constexpr const char* kAsComplement = "PredictionDataSource::GetObservationInfoVectorAsComplement";

// Ordinary, batch, what-if and filtered datasets; not those of mask 0x15c,
// and not the outputs of time-series filters other than wavelets.
bool IsCollectable(const ModelProject& project, const NCDataContainerBase& info)
{
    // One shared bit is enough to refuse a dataset. The mask is 256 + 64 + 16 + 8 + 4, so a type
    // with just bit 16 set is already out.
    const int t = info.GetDataType();
    if (t & 0x15c)
        return false;
    if (t & NCDataContainerBase::eSpectral) {
        // A time-series filter other than the two wavelet ones makes data
        // that cannot be collected.
        const auto* pSummary = dynamic_cast<const NCDataSetInfo*>(&info);
        // Spectral data whose source is not a time-series filter falls through and is accepted.
        if (pSummary && project.GetTimeSeriesFilter(pSummary->GetSourceID()))
            return PredictionDataSource::IsWaveletTimeSeriesOutput(project, info);
    }
    return true;
}

// Leaves the rows in ascending unique identifier order, one per identifier: 7, 3, null, 7 becomes
// 3, 7.
void SortUniqueByID(ObservationInfoVector& rows)
{
    auto& v = rows.mvecVarObsInfos;
    // Nulls go first because the comparisons below dereference both rows.
    v.erase(std::remove(v.begin(), v.end(), nullptr), v.end());
    // unique drops only neighbours, so equal identifiers must be brought together. The stable sort
    // makes the row that was added first the one that is kept.
    std::stable_sort(v.begin(), v.end(), [](const ObservationInfo* a, const ObservationInfo* b) {
        return a->GetUniqueID() < b->GetUniqueID();
    });
    v.erase(std::unique(v.begin(), v.end(),
                        [](const ObservationInfo* a, const ObservationInfo* b) {
                            return a->GetUniqueID() == b->GetUniqueID();
                        }),
            v.end());
}

// Appends every observation of the collectable datasets whose batch is named.
void AppendBatchObservations(const ModelProject& project, const std::set<std::string>& batches,
                             ObservationInfoVector& rOut)
{
    const NCObservations& observations = project.GetObservations();
    const int iBatchSeries = observations.GetRawBatchID();
    // i is a position from 1 and has to be turned into a dataset number before the lookup.
    for (int i = 1; i <= project.GetNumDataSets(); ++i) {
        const auto pInfo = project.GetDataSetInfo(project.GetDataSetNumber(i));
        if (!pInfo || !IsCollectable(project, *pInfo))
            continue;
        // Without a batch series the key is empty, so a row is taken only if the empty name was
        // asked for. An observation held by several datasets is appended once for each; the
        // callers remove the repeats.
        for (const ObservationInfo* p : pInfo->GetObservationInfoVector().Infos())
            if (p && batches.count(iBatchSeries > 0 ? p->GetUserID(iBatchSeries) : std::string()))
                rOut.push_back(p);
    }
}

// Gives each batch name once, however many rows or runs it has, ready for the lookups by name.
std::set<std::string> BatchNamesOf(const NCObservations& observations, const ObservationInfoVector& rows)
{
    std::set<std::string> names;
    const auto pBatches = BatchUtilities::CreateBatchInfoVector(observations, rows);
    const NCStringVector batchNames = pBatches->GetBatchNames();
    for (int k = 1; k <= batchNames.Size(); ++k)
        names.insert(batchNames[k]);
    return names;
}

// Turns an absent model into an NCError, so callers may use the result without a null test.
// RequireModelInfo and RequireContainer do the same for the descriptor and the data.
std::shared_ptr<ModelBase> RequireModel(ModelProject& project, int iModel)
{
    auto pModel = project.GetModel(iModel);
    if (!pModel)
        throw NCError(ExceptionMessage("The model {1} could not be loaded.") % iModel);
    return pModel;
}

std::shared_ptr<const ModelInfo> RequireModelInfo(const ModelProject& project, int iModel)
{
    auto pInfo = project.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("The model {1} does not exist.") % iModel);
    return pInfo;
}

std::shared_ptr<const NCDataContainerBase> RequireContainer(const ModelProject& project, int iModel)
{
    auto pContainer = project.GetModelDataContainer(iModel);
    if (!pContainer)
        throw NCError(ExceptionMessage("The data of the model {1} could not be found.") % iModel);
    return pContainer;
}

// The container observation at a workset row. A workset refers to rows of
// its own data container: a row outside it is a broken invariant.
const ObservationInfo* RowOf(const ObservationInfoVector& rows, int r, const char* szWhere)
{
    if (r < 1 || r > rows.Size())
        throw NCInternalError(szWhere, ExceptionMessage("The workset row {1} is outside the model's data.") % r);
    return rows[r];
}
} // namespace

// Returns false with an empty output when the workset has no classes. A class without members
// gives true and an empty output, so the two cases can be told apart.
bool PredictionDataSource::GetObservationInfoVectorAsClass(const std::shared_ptr<ModelProject>& pProject, int iModel,
                                                           int iClass, ObservationInfoVector& rOut)
{
    rOut.clear();
    auto pInfo = RequireModelInfo(*pProject, iModel);
    if (pInfo->HasClassMother()) {
        // A class model always has its mother's descriptor.
        const int iMother = -std::abs(pInfo->miMotherModel);
        pInfo = pProject->GetModelInfo(iMother);
        if (!pInfo)
            throw NCInternalError(kAsClass, ExceptionMessage("The model {1} does not exist.") % iMother);
    }
    // From here on the number comes from the descriptor, which for a class model is the mother's.
    // Using iModel would read the class model's own workset instead.
    const auto pWorkset = pProject->GetWSSpec(pInfo->miModelNumber);
    if (!pWorkset)
        throw NCError(ExceptionMessage("The workset of the model {1} could not be found.") % pInfo->miModelNumber);
    const auto pContainer = RequireContainer(*pProject, pInfo->miModelNumber);
    const ObservationInfoVector& rows = pContainer->GetObservationInfoVector();
    const NCIntVector* pClasses = pWorkset->GetObsClasses();
    if (!pClasses)
        return false;
    for (const int r : pWorkset->GetObservations()) {
        // Classes are indexed by container row, not by place in the workset: workset rows 2 and 5
        // read classes 2 and 5, then container rows 2 and 5.
        if (r < 1 || r > pClasses->Size())
            throw NCInternalError(kAsClass, ExceptionMessage("The workset row {1} has no class.") % r);
        if ((*pClasses)[r] == iClass)
            rOut.push_back(RowOf(rows, r, kAsClass));
    }
    return true;
}

bool PredictionDataSource::GetObservationInfoVectorAsWorkset(const std::shared_ptr<ModelProject>& pProject, int iModel,
                                                             ObservationInfoVector& rOut)
{
    const auto pModel = RequireModel(*pProject, iModel);
    const ObservationInfoVector& modelRows = pModel->GetObservationInfoVector();
    const auto pInfo = RequireModelInfo(*pProject, iModel);
    // Cleared only after both lookups, so a model that cannot be found leaves the caller's rows as
    // they were.
    rOut.clear();
    if (!pInfo->IsBatchLevelModel(*pProject)) {
        rOut = modelRows;
        return true;
    }
    // The rows of a batch-level model stand for batches, so their names are expanded to the
    // observations behind them. The result is in unique identifier order and, unlike the choice by
    // batches, is not regrouped.
    AppendBatchObservations(*pProject, BatchNamesOf(pProject->GetObservations(), modelRows), rOut);
    SortUniqueByID(rOut);
    return true;
}

void PredictionDataSource::GetObservationInfoVectorAsBatches(const std::shared_ptr<ModelProject>& pProject,
                                                             const std::set<std::string>& batches,
                                                             ObservationInfoVector& rOut)
{
    // Rows already in the output stay and are merged with the new ones; AddBatches relies on this.
    // Removing repeats must come before the regrouping, because its sort by identifier would pull
    // the batches apart again.
    AppendBatchObservations(*pProject, batches, rOut);
    SortUniqueByID(rOut);
    EnsureConsecutiveBatches(rOut, pProject->GetObservations());
}

// Works by whole batches for batch models and batch-level models, and by single observations for
// the rest. Only the batch model case returns false when the output is empty; the other two return
// true even if nothing is left over.
bool PredictionDataSource::GetObservationInfoVectorAsComplement(const std::shared_ptr<ModelProject>& pProject,
                                                                int iModel, ObservationInfoVector& rOut)
{
    const auto pContainer = RequireContainer(*pProject, iModel);
    const ObservationInfoVector& rows = pContainer->GetObservationInfoVector();
    const auto pInfo = RequireModelInfo(*pProject, iModel);
    const NCObservations& observations = pProject->GetObservations();

    if (pInfo->mbIsBatchModel) {
        const auto pWorkset = pProject->GetWSSpec(iModel);
        if (!pWorkset)
            throw NCError(ExceptionMessage("The workset of the model {1} could not be found.") % iModel);
        // One workset row is enough to make its whole batch count as used. With batches A, B, C
        // and workset rows only in B, the used index is 2 and all rows of A and C are collected.
        ObservationInfoVector used;
        for (const int r : pWorkset->GetObservations())
            used.push_back(RowOf(rows, r, kAsComplement));
        const auto pBatches = pContainer->GetBatchInfoVector();
        if (!pBatches)
            return !rOut.empty();
        NCIntVector usedBatches = BatchUtilities::GetBatchIndexes(observations, used, *pBatches);
        std::vector<int> usedSorted(usedBatches.begin(), usedBatches.end());
        // Sorted for the binary search below. k counts from 1 and must number the batches in the
        // same order as pBatches, from which the used indexes come.
        std::sort(usedSorted.begin(), usedSorted.end());
        const NCStringVector names = pContainer->GetBatchNames();
        std::vector<int> collected;
        for (int k = 1; k <= names.Size(); ++k) {
            if (std::binary_search(usedSorted.begin(), usedSorted.end(), k))
                continue;
            const auto pRows = BatchUtilities::FindBatchPhaseIndexes(observations, rows, names[k].c_str(), 0);
            if (pRows)
                collected.insert(collected.end(), pRows->begin(), pRows->end());
        }
        // Rows were gathered batch by batch; sorting the row numbers restores the container's
        // order.
        std::sort(collected.begin(), collected.end());
        for (const int r : collected)
            rOut.push_back(RowOf(rows, r, kAsComplement));
        return !rOut.empty();
    }
    if (pInfo->IsBatchLevelModel(*pProject)) {
        const auto pModel = RequireModel(*pProject, iModel);
        const std::set<std::string> modelBatches = BatchNamesOf(observations, pModel->GetObservationInfoVector());
        std::set<std::string> others;
        if (const auto pBatches = pContainer->GetBatchInfoVector()) {
            const NCStringVector batchNames = pBatches->GetBatchNames();
            for (int k = 1; k <= batchNames.Size(); ++k)
                if (modelBatches.count(batchNames[k]) == 0)
                    others.insert(batchNames[k]);
        }
        // The container supplies only the names of the unused batches; the observations come from
        // all collectable datasets of the project.
        GetObservationInfoVectorAsBatches(pProject, others, rOut);
        return true;
    }
    const auto pModel = RequireModel(*pProject, iModel);
    // Rows are matched by unique identifier rather than by pointer, so an observation counts as
    // used even if the model holds another info object for it.
    std::vector<unsigned int> modelIDs;
    for (const ObservationInfo* p : pModel->GetObservationInfoVector().Infos())
        if (p)
            modelIDs.push_back(p->GetUniqueID());
    std::sort(modelIDs.begin(), modelIDs.end());
    // Keeps the container's row order, and appends a repeated row as often as it occurs there.
    for (const ObservationInfo* p : rows.Infos())
        if (p && !std::binary_search(modelIDs.begin(), modelIDs.end(), p->GetUniqueID()))
            rOut.push_back(p);
    return true;
}
