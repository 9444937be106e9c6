// Observation queries of the C interface.
#include "KRObservationQueries.h"

#include <utility>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRProject.h"
#include "handles/KRResultQuantities.h"
#include "handles/KRTableObservations.h"
#include "handles/KRVectorDataClass.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/GetProjectData.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/results/ProjectData.h"
#include "nc/project/TableProjectServices.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;

// The items of a table and the project's observations, after the checks
// in their order (15, then 8 for each other case).
struct Items
{
    // Shared ownership keeps the project services alive until the lookup that reads them has
    // finished.
    std::shared_ptr<const TableProjectServices> mpProject;
    std::unique_ptr<NCIntegralVector<unsigned int, 0u>> mpIDs;
};

// Walks from the table handle to its column identifiers and the project they belong to, failing at
// the first condition that does not hold. The order decides which code the caller sees: a bad
// table together with a null slot reports the table. Both fields of the returned Items are
// non-null, so callers dereference them without a test.
Items CheckItems(KR_VectorData hTable, KR_IntVector* pSlot)
{
    const KRVectorDataClass* p = Check<KRVectorDataClass>(hTable, KR_E_INVALID_HANDLE, "hTable");
    Require(pSlot != nullptr, KR_E_INVALID_PARAMETER);
    const ColumnIDs& columns = p->GetProjectData().mColumnIDs;
    Items items;
    items.mpProject = columns.GetProject();
    Require(items.mpProject != nullptr, KR_E_INVALID_PARAMETER);
    items.mpIDs = columns.GetColumnIDs();
    // The null test must come first, since it guards the Size() call. A table without items is
    // refused here, so the lookups get at least one identifier.
    Require(items.mpIDs != nullptr && items.mpIDs->Size() > 0, KR_E_INVALID_PARAMETER);
    return items;
}

// Callers compute the whole vector before this runs, so a failure during the lookup leaves the
// slot as it was.
void Store(std::vector<int> values, KR_IntVector* pSlot)
{
    // Starts with no elements; the values are then moved in, and ToHandle puts the finished vector
    // in the slot.
    auto* pVector = new KRIntVector(0);
    pVector->mValues = std::move(values);
    KRIntVector::ToHandle(pVector, pSlot);
}
} // namespace

extern "C" KR_ErrorCode KR_GetObsClasses(KR_VectorData hTable, KR_IntVector* pClasses)
{
    return KRFrame::Call(KR_FN(KR_GetObsClasses), [&] {
        const Items items = CheckItems(hTable, pClasses);
        Store(KRTableObservations::Classes(*items.mpProject, *items.mpIDs), pClasses);
    });
}

extern "C" KR_ErrorCode KR_GetObsPhaseIterationsIx(KR_VectorData hTable, KR_IntVector* pRuns)
{
    return KRFrame::Call(KR_FN(KR_GetObsPhaseIterationsIx), [&] {
        const Items items = CheckItems(hTable, pRuns);
        Store(KRTableObservations::PhaseIterationRuns(*items.mpProject, *items.mpIDs), pRuns);
    });
}

extern "C" KR_ErrorCode KR_SetObservationIDStart(KR_Project hProject, int iStart)
{
    return KRFrame::Call(KR_FN(KR_SetObservationIDStart), [&] {
        // The cast wraps negative input modulo 2^32, so -1 becomes 4294967295. An identifier read
        // through KR_GetObservationIDs can therefore be passed back here with its bits unchanged.
        Check<KRProject>(hProject, KR_E_INVALID_PROJECT_HANDLE, "hProject")
            ->SetMinTempObservationID(static_cast<std::uint32_t>(iStart));
    });
}

extern "C" KR_ErrorCode KR_GetObservationIDs(KR_Prediction hPrediction, KR_IntVector* pIDs)
{
    return KRFrame::Call(KR_FN(KR_GetObservationIDs), [&] {
        const KRPredictionBase* p = Check<KRPredictionBase>(hPrediction, KR_E_INVALID_HANDLE, "hPrediction");
        Require(pIDs != nullptr, KR_E_INVALID_PARAMETER);
        std::vector<int> ids;
        ids.reserve(p->GetTempObsIDs().size());
        // The bits of each identifier, read back as unsigned by the caller.
        for (std::uint32_t u : p->GetTempObsIDs())
            ids.push_back(static_cast<int>(u));
        // A prediction without temporary identifiers still succeeds and yields an empty vector.
        Store(std::move(ids), pIDs);
    });
}

extern "C" KR_ErrorCode KR_GetTcvAll(KR_Model hModel, int iComponent, KR_VectorData* pTable)
{
    // Nothing is checked here; the handle, component and slot go on as received, so RoundScore has
    // to do the validation.
    return KRResultQuantities::RoundScore(KR_FN(KR_GetTcvAll), ResultCatalogue::RoundScore::Tcv, hModel, iComponent,
                                          pTable);
}

extern "C" KR_ErrorCode KR_GetVarPSFromActivePredictionset(KR_Project hProject, int iBatch, int iPhase,
                                                           KR_VectorData* pTable)
{
    return KRFrame::Call(KR_FN(KR_GetVarPSFromActivePredictionset), [&] {
        KRXProject& project = Check<KRProject>(hProject, KR_E_INVALID_PROJECT_HANDLE, "hProject")->GetProject();
        Require(pTable != nullptr, KR_E_INVALID_PARAMETER);
        // The set is fetched only to prove that it exists and to read its batches; GetVarPS is
        // given a null first argument, not this pointer.
        const auto pSet = project.GetPredSet(-1);
        Require(pSet != nullptr, KR_E_EMPTY_DATASET);
        // Zero means no restriction to a batch, so it skips the range check. iPhase is handed on
        // unchecked.
        if (iBatch != 0) {
            // The index is judged before the set's list of batches is read.
            const auto pBatches = pSet->GetBatchInfoVector();
            // A missing batch list counts as zero batches, which makes every nonzero index fail.
            // With three batches, 1 to 3 pass, while 4 and -1 are refused.
            const int nBatches = pBatches ? static_cast<int>(pBatches->mvecBatches.size()) : 0;
            Require(iBatch >= 1 && iBatch <= nBatches, KR_E_INVALID_BATCH_INDEX);
        }
        KRVectorDataClass::CreateVectorData(GetProjectData(project).GetVarPS(nullptr, iBatch, iPhase), pTable);
    });
}

extern "C" KR_ErrorCode KR_GetBatchConditionsActivePredictionset(KR_Project hProject, int iModel, KR_VectorData* pTable)
{
    return KRFrame::Call(KR_FN(KR_GetBatchConditionsActivePredictionset), [&] {
        KRXProject& project = Check<KRProject>(hProject, KR_E_INVALID_PROJECT_HANDLE, "hProject")->GetProject();
        Require(pTable != nullptr, KR_E_INVALID_PARAMETER);
        // A project without an active set has no batch summary either.
        const auto pSet = project.GetPredSet(-1);
        // A missing active set gives a different code here than in
        // KR_GetVarPSFromActivePredictionset, so callers cannot share one test for both.
        Require(pSet != nullptr, KR_E_DATASET_NOT_FOUND);
        auto pData = GetProjectData(project).GetBCVarPS(iModel);
        // iModel is not range-checked in this function; a null summary is caught here, before
        // CreateVectorData can touch the slot.
        Require(pData != nullptr, KR_E_DATASET_NOT_FOUND);
        KRVectorDataClass::CreateVectorData(std::move(pData), pTable);
    });
}
