// Batches, phases and lags of prediction data, and the batch summary rows of
// batch prediction data.
#include <algorithm>
#include <map>
#include <stdexcept>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/Project.h"
#include "nc/spectral/CalibrationTransfer.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/DvStdString.h"
#include "utl/Precondition.h"

namespace
{
// Edits the rows batch by batch, reads lagged values, applies calibration transfers and builds
// batch summary rows. A row edit locks the project, takes the rows out with TakeRowsAndClear,
// which drops what was derived from them, and stores the edited rows in mObservationInfos. A lag
// read fetches the cached values and then asks CrossesPhaseBoundary whether the two rows belong
// together. Rows are told apart by the batch key defined here, which is empty for a null row or a
// table without a batch series, so such rows form one group.
std::string BatchKey(const ObservationInfo* p, int iBatchSeries)
{
    return p && iBatchSeries > 0 ? p->GetUserID(iBatchSeries) : std::string();
}

// Makes summary row names that differ only in case count as the same name in the set and map that
// DoCreateBatchSummaryPredictionData keeps.
struct NoCaseLess
{
    bool operator()(const std::string& a, const std::string& b) const { return DvStdString::CompareNoCase(a, b) < 0; }
};
} // namespace

// Ranks each batch by its first appearance, then sorts stably by rank. Rows of batches B, A, B get
// the ranks 0, 1, 0 and end as B, B, A, with the two B rows in their old order unless phase
// numbers decide otherwise.
void PredictionDataSource::EnsureConsecutiveBatches(ObservationInfoVector& rows, const NCObservations& observations)
{
    const int iBatchSeries = observations.GetRawBatchID();
    const bool bPhases = observations.GetRawPhaseID() > 0;
    std::map<std::string, int> ranks;
    // emplace leaves a known batch's rank alone and the map grows only with a new key, so the
    // ranks run 0, 1, 2 without gaps.
    for (const ObservationInfo* p : rows.Infos())
        ranks.emplace(BatchKey(p, iBatchSeries), static_cast<int>(ranks.size()));
    std::stable_sort(rows.mvecVarObsInfos.begin(), rows.mvecVarObsInfos.end(),
                     [&](const ObservationInfo* a, const ObservationInfo* b) {
                         // at() finds each key because the loop above ranked the same rows with
                         // the same key function.
                         const int ra = ranks.at(BatchKey(a, iBatchSeries));
                         const int rb = ranks.at(BatchKey(b, iBatchSeries));
                         if (ra != rb)
                             return ra < rb;
                         if (bPhases && a && b)
                             return a->GetObsInteger() < b->GetObsInteger();
                         return false;
                     });
}

// Locks the project before the rows are taken, so a closed project throws while the object is
// still unchanged.
void PredictionDataSource::AddBatches(const std::set<std::string>& batches)
{
    const auto pProject = LockProject();
    // The present rows go into the same vector as the new ones, so an observation that is already
    // there is not doubled. The rows are put in unique identifier order before the regrouping, so
    // their former order is not kept.
    ObservationInfoVector rows = TakeRowsAndClear();
    // Appends the batches' observations, keeps each unique identifier once
    // and regroups the rows by batch.
    GetObservationInfoVectorAsBatches(pProject, batches, rows);
    mObservationInfos = std::move(rows);
}

// Walks the rows once and jumps over the removed batches. With 6 rows, batches starting at rows 1
// and 4, and position 0 to remove, starts becomes 1, 4, 7; row 1 jumps to row 4, and rows 4 to 6
// are kept.
void PredictionDataSource::RemoveBatches(const std::vector<int>& positions)
{
    const auto pProject = LockProject();
    const auto pBeginnings = BatchUtilities::GetBatchBeginnings(pProject->GetObservations(), mObservationInfos);
    std::vector<int> starts(pBeginnings->begin(), pBeginnings->end());
    const int nBatches = static_cast<int>(starts.size());
    // Checked before anything changes. Positions must rise strictly, which also refuses repeats,
    // because the walk below moves a single cursor through them and would miss one that came out
    // of order.
    for (size_t k = 0; k < positions.size(); ++k)
        if (positions[k] < 0 || positions[k] >= nBatches || (k > 0 && positions[k] <= positions[k - 1]))
            throw NCError(
                ExceptionMessage("The batch position {1} is not one of the {2} batches of the prediction data.") %
                positions[k] % nBatches);
    ObservationInfoVector rows = TakeRowsAndClear();
    // An end mark one past the last row gives the last batch a following start to jump to.
    starts.push_back(rows.Size() + 1);
    std::vector<const ObservationInfo*> kept;
    size_t next = 0;
    for (int r = 1; r <= rows.Size();) {
        // After a jump the loop tests the new row again, so neighbouring batches that are both
        // listed are skipped one after the other.
        if (next < positions.size() && r == starts[static_cast<size_t>(positions[next])]) {
            r = starts[static_cast<size_t>(positions[next]) + 1];
            ++next;
            continue;
        }
        kept.push_back(rows[r]);
        ++r;
    }
    mObservationInfos = ObservationInfoVector(std::move(kept));
}

std::shared_ptr<const BatchInfoVector> PredictionDataSource::GetBatchInfoVector() const
{
    // Set-up comes first because the data type tested next is derived state. The result stays null
    // for data without the batch flag or a table without a batch series.
    SetupIfNeeded();
    if (!mpBatchInfos && (miDataType & eBatch) != 0) {
        const auto pProject = LockProject();
        const NCObservations& observations = pProject->GetObservations();
        if (observations.GetRawBatchID() > 0)
            mpBatchInfos = BatchUtilities::CreateBatchInfoVector(observations, mObservationInfos);
    }
    return mpBatchInfos;
}

// The order of the two rows does not matter. The what-if test comes first and applies to data of
// any type; batch and phase are compared only for batch data.
bool PredictionDataSource::CrossesPhaseBoundary(int iRowA, int iRowB) const
{
    if (iRowA == iRowB)
        return false;
    // With the what-if start at row 5, rows 4 and 5 lie on different sides, while 5 and 7 do not.
    // A start of -1 switches the test off.
    const int w = miWhatIfStartRow;
    if (w > 0 && ((iRowA < w && w <= iRowB) || (iRowB < w && w <= iRowA)))
        return true;
    if ((miDataType & eBatch) == 0)
        return false;
    const auto pProject = LockProject();
    const NCObservations& observations = pProject->GetObservations();
    if (observations.GetBatchID(mUsedObsAliases) <= 0)
        return false;
    const ObservationInfo* pA = GetObservationInfo(iRowA);
    const ObservationInfo* pB = GetObservationInfo(iRowB);
    const int iBatchSeries = observations.GetRawBatchID();
    const bool bOtherBatch = BatchKey(pA, iBatchSeries) != BatchKey(pB, iBatchSeries);
    if (observations.GetPhaseID(mUsedObsAliases) > 0) {
        // A change of phase number counts even within one batch. If either row is null, only the
        // batch keys decide.
        const bool bOtherPhase = pA && pB && pA->GetObsInteger() != pB->GetObsInteger();
        return bOtherPhase || bOtherBatch;
    }
    return bOtherBatch;
}

float PredictionDataSource::GetLaggedValue(int iCol, int iRead, int iCurrent) const
{
    const NCDataMatrix<float>& values = CachedValues();
    // A lag that reaches before the first row is a normal case and gives a missing value. A column
    // out of range breaks a precondition instead, but is tested only once the row has passed.
    if (iRead < 1 || iRead > values.SizeRows())
        return NCDataMatrix<float>::MisVal;
    if (CrossesPhaseBoundary(iRead, iCurrent))
        return NCDataMatrix<float>::MisVal;
    DV_PRECONDITION_MSG(iCol > 0 && iCol <= values.SizeColumns(), "ix > 0 && ix <= miNumValues");
    return values[iRead][iCol];
}

// Positive steps look back: from row 5 a lag of 2 reads row 3, and from row 2 a lag of 3 asks for
// row -1 and gives a missing value. Dynamic lags have no fixed step count and are refused.
float PredictionDataSource::GetLaggedValue(int iCol, const TermLagInfo& lag, int iCurrent, int* pSteps) const
{
    DV_PRECONDITION_MSG(!lag.IsDynamic(), lag.IsZero() ? "muiTimeDistanceVariable == UNIQUEID_UNKNOWN && "
                                                         "muiSpeedVariable == UNIQUEID_UNKNOWN"
                                                       : "false");
    const int n = lag.GetSteps();
    if (pSteps)
        *pSteps = n;
    return GetLaggedValue(iCol, iCurrent - n, iCurrent);
}

void PredictionDataSource::AddCalibrationTransfer(const std::vector<unsigned int>& transfers)
{
    const std::set<unsigned int> applied = mCalibrationTransfers;
    if (transfers.empty())
        return;
    // Transfers work on the cached values. Values given at construction
    // cannot be fetched again: the untransferred ones are kept for
    // ClearCalibrationTransfer.
    (void)CachedValues();
    // Only data without datasets needs the copy, and only before its first transfer; other data
    // can be fetched again. The column identifiers are saved along with the values so that both
    // can be restored together.
    if (mCalibrationTransfers.empty() && mUsedDatasets.empty() && !mpUntransferred) {
        mpUntransferred = std::make_shared<const NCDataMatrix<float>>(*mpData);
        mUntransferredIDs = mVarIDs;
    }
    const auto pProject = LockProject();
    const auto* pOwner = dynamic_cast<const NCProject*>(pProject.get());
    for (const unsigned int id : transfers) {
        if (applied.count(id) != 0)
            continue;
        // Transfers are looked up through NCProject, so a project of another kind is treated as
        // lacking the identifier.
        if (pOwner == nullptr)
            throw std::out_of_range("map::at");
        pOwner->GetCalibrationTransfer(id).Transform(*this);
        // Recorded only after Transform returns, so a transfer that throws is not marked as
        // applied, while those before it in the list stay applied.
        mCalibrationTransfers.insert(id);
    }
}

void PredictionDataSource::ClearCalibrationTransfer()
{
    if (mCalibrationTransfers.empty())
        return;
    mCalibrationTransfers.clear();
    // Given values come back from the saved copy, which is then released so that a later first
    // transfer saves a new one. Otherwise the cache is dropped and the next read fetches the
    // values again.
    if (mpUntransferred) {
        mpData = std::make_shared<NCDataMatrix<float>>(*mpUntransferred);
        mVarIDs = mUntransferredIDs;
        mpUntransferred.reset();
    } else {
        mpData.reset();
    }
}

std::set<std::string> PredictionDataSource::BatchLevelPhases(const ModelProject& project, int iModel)
{
    std::set<std::string> phases;
    const auto pContainer = project.GetModelDataContainer(iModel);
    const auto* pCompound = dynamic_cast<const CompoundDataset*>(pContainer.get());
    if (!pCompound)
        return phases;
    const int iVarPhaseSeries = project.GetVariables().GetRawPhaseID();
    for (const int d : pCompound->GetDatasets()) {
        const auto pInfo = project.GetDataSetInfo(d);
        if (!pInfo || (pInfo->GetDataType() & (eBatchLevel | eBatchCondition)) == 0 || pInfo->SizeVariables() < 1)
            continue;
        // The first column stands for the whole dataset: its variable alone decides which phase
        // the dataset adds.
        const VariableInfo* pVar = project.GetVariables().GetVariableInfo(pInfo->GetVarID(1));
        if (!pVar)
            continue;
        const int t = pVar->GetVariableType();
        if (t == 1 || (t >= 14 && t <= 20) || t == 23)
            continue;
        phases.insert(iVarPhaseSeries > 0 ? pVar->GetUserID(iVarPhaseSeries) : std::string());
    }
    // An empty name comes from a variable without a phase. Left in, it would make the set
    // non-empty and so filter out the rows of named phases.
    phases.erase(std::string());
    return phases;
}

// Makes one row per batch, or one per phase beginning when all iterations are asked for and the
// table has an iteration series. An observation that already bears the summary name is reused;
// otherwise a clone of the run's first row is added to the project's table. Returns null when
// there are no batches.
std::shared_ptr<PredictionData>
PredictionDataSource::DoCreateBatchSummaryPredictionData(int iModel, const std::set<int>& phaseIterations) const
{
    const auto pBatches = GetBatchInfoVector();
    if (!pBatches || pBatches->mvecBatches.empty())
        return nullptr;
    const auto pProject = LockProject();
    NCObservations& observations = pProject->GetObservations();
    const int iBatchSeries = observations.GetRawBatchID();
    const int iPhaseSeries = observations.GetRawPhaseID();
    const int iIterationSeries = observations.GetRawPhaseIterationID();
    const bool bIterationRows = iIterationSeries > 0 && phaseIterations.count(kUseAllRows) > 0;
    const auto pIndex = observations.GetInfosByUserID(1);
    const auto pStarts = bIterationRows ? BatchUtilities::GetPhaseBeginnings(observations, mObservationInfos)
                                        : BatchUtilities::GetBatchBeginnings(observations, mObservationInfos);
    (void)iBatchSeries;

    // The phases that the model's batch-level data use; empty filters nothing.
    const std::set<std::string> phases = bIterationRows ? BatchLevelPhases(*pProject, iModel) : std::set<std::string>();
    const auto phaseOf = [&](const ObservationInfo& info) {
        return iPhaseSeries > 0 ? info.GetUserID(iPhaseSeries) : std::string();
    };

    ObservationInfoVector rows;
    std::set<std::string, NoCaseLess> produced;
    std::map<std::string, const ObservationInfo*, NoCaseLess> added;
    for (const int p : *pStarts) {
        const ObservationInfo* pSource = GetObservationInfo(p);
        DV_PRECONDITION(pSource != nullptr);
        const std::string strName = ObservationInfo::FormatBatchLevelName(bIterationRows, observations, *pSource);
        // Phase rows are limited to one per name. In batch mode a name that returns adds its
        // observation again.
        if (bIterationRows && !produced.insert(strName).second)
            continue;
        const VarObsInfo* pFound = pIndex->GetInfo(strName.c_str());
        const ObservationInfo* pExisting = pFound ? pFound->AsObservationInfo() : nullptr;
        if (!pExisting) {
            // Finds names added earlier in this loop, which the index fetched before it need not
            // show.
            const auto it = added.find(strName);
            pExisting = it == added.end() ? nullptr : it->second;
        }
        if (pExisting) {
            if (!phases.empty() && phases.count(phaseOf(*pExisting)) == 0)
                continue;
            rows.push_back(pExisting);
            continue;
        }
        std::unique_ptr<ObservationInfo> pNew(pSource->Clone());
        pNew->SetUserID(strName, 1, nullptr);
        // The clone starts with its source's identity, so it needs its own name and unique
        // identifier before it enters the table.
        pNew->SetUniqueID(pProject->GenerateUniqueID());
        // Tested before Add, so a row of an unwanted phase never reaches the project's table and
        // its clone is freed here.
        if (!phases.empty() && phases.count(phaseOf(*pNew)) == 0)
            continue;
        const ObservationInfo* pAdded = observations.Add(std::move(pNew), nullptr);
        added.emplace(strName, pAdded);
        rows.push_back(pAdded);
    }
    // The table took ownership of the new infos, so the result is given no owned ones.
    auto pResult = std::make_shared<PredictionDataSource>(GetName(), pProject, std::move(rows), OwnedInfos());
    pResult->SetDataType(eBatchLevel);
    pResult->SetPhaseIterations(phaseIterations);
    return pResult;
}
