/*
 * Builds the data that a batch prediction runs on: identifiers for the caller's rows,
 * local-centering values joined with the project's, and batch-level rows made from the caller's
 * conditions. The factory names the observations of one phase, while KRBatchPredictionData keeps
 * the batch record and the condition values. When batch summary data are asked for, it splits its
 * observations into phase segments and takes one of two paths, depending on whether
 * phase-iteration rows are wanted. Rows, variable identifiers and value columns are built in step,
 * since they are matched by position.
 */
#include "handles/KRBatchPredictionData.h"

#include <algorithm>
#include <atomic>

#include "handles/KRProject.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

// ---- KRBatchInfo --------------------------------------------------------------------------------

KRBatchInfo::KRBatchInfo(const BatchInfo& info, std::shared_ptr<ObservationInfo> pBatchLevelObs)
    : BatchInfo(info), mpBatchLevelObs(std::move(pBatchLevelObs))
{}

KRBatchInfo::~KRBatchInfo() = default;

// The BatchInfo part is copied, but the clone shares the same batch-level observation, so row
// pointers taken from either record name one object.
std::shared_ptr<BatchInfo> KRBatchInfo::Clone() const
{
    return std::make_shared<KRBatchInfo>(*this, mpBatchLevelObs);
}

// ---- components and factory ---------------------------------------------------------------------

KRBatchDatasetComponents::KRBatchDatasetComponents(const NCIntegralVector<unsigned int, 0u>& varIDs)
    : KRDatasetComponents(varIDs)
{}

BatchObservationInfoFactory::BatchObservationInfoFactory(int iBatchSeries, std::string strBatchName, int iPhaseSeries,
                                                         std::string strPhaseName, int iPhaseNumber)
    : miBatchSeries(iBatchSeries),
      mstrBatchName(std::move(strBatchName)),
      miPhaseSeries(iPhaseSeries),
      mstrPhaseName(std::move(strPhaseName)),
      miPhaseNumber(iPhaseNumber)
{}

BatchObservationInfoFactory::~BatchObservationInfoFactory() = default;

std::unique_ptr<ObservationInfo> BatchObservationInfoFactory::CreateObservationInfo(KRProject& rProject, int iRow,
                                                                                    int iSeriesCount)
{
    // Row 3 of batch "KRBatch7" in phase "Mix" is named "Obs3_KRBatch7_Mix".
    auto pInfo =
        GetObservationInfoTemplate(rProject, "Obs" + std::to_string(iRow) + "_" + mstrBatchName + "_" + mstrPhaseName);
    // Starts at 2 because the name above fills series 1. With four series, the batch in 2 and the
    // phase in 3, the added identifiers are the batch name, the phase name and "A", in that order.
    for (int s = 2; s <= iSeriesCount; ++s) {
        if (s == miBatchSeries)
            pInfo->AddID(mstrBatchName);
        else if (s == miPhaseSeries)
            pInfo->AddID(mstrPhaseName);
        else
            pInfo->AddID("A");
    }
    pInfo->SetObsInteger(miPhaseNumber);
    ++miCreated;
    return pInfo;
}

int PhaseIterationOfRow(const std::vector<int>& iterations, int iRow)
{
    constexpr int kMissingIteration = NCMissing::kMisInt;
    // The test for iRow >= 1 must come before the cast, or a zero or negative row would turn into
    // a huge index. For {1, missing, 3}, row 1 gives 1, while row 2 (missing) and row 9 (past the
    // end) both fall through to the last element, 3. For {1, missing}, row 2 gives 1 through the
    // final default, as does any row of an empty list.
    if (iRow >= 1 && static_cast<std::size_t>(iRow) <= iterations.size() &&
        iterations[static_cast<std::size_t>(iRow - 1)] != kMissingIteration)
        return iterations[static_cast<std::size_t>(iRow - 1)];
    if (!iterations.empty() && iterations.back() != kMissingIteration)
        return iterations.back();
    return 1;
}

// ---- KRBatchPredictionData ----------------------------------------------------------------------

KRBatchPredictionData::KRBatchPredictionData(const std::shared_ptr<KRXProject>& pProject,
                                             KRBatchDatasetComponents& components, ConditionValues conditionValues,
                                             NCIntegralVector<unsigned int, 0u> conditionVarIDs,
                                             KRProject* pProjectHandle, std::vector<std::uint32_t>* pTempObsIDs)
    : KRPredictionData(pProject, components),
      mpBatchInfoVector(components.mpBatchInfoVector),
      mPhaseIterationConditionValues(std::move(conditionValues)),
      mPhaseIterationConditionVarIDs(std::move(conditionVarIDs)),
      mLocalCentering(components.mLocalCentering),
      mpProjectHandle(pProjectHandle),
      mpTempObsIDs(pTempObsIDs)
{}

KRBatchPredictionData::~KRBatchPredictionData() = default;

std::string KRBatchDatasetComponents::NewBatchName()
{
    // Relaxed order is enough: fetch_add alone makes each number unique, and no other data are
    // published through the counter.
    static std::atomic<std::uint64_t> s_uBatchNames{1};
    return "KRBatch" + std::to_string(s_uBatchNames.fetch_add(1, std::memory_order_relaxed));
}

std::string KRBatchPredictionData::CreateName()
{
    static std::atomic<std::uint64_t> s_uBatchData{1};
    return "KRBatchPredictionData_" + std::to_string(s_uBatchData.fetch_add(1, std::memory_order_relaxed));
}

std::shared_ptr<const LocalCenteringData> KRBatchPredictionData::GetLocalCentering() const
{
    // The flag, not the pointer, tells whether the work is done, because the result may be null
    // when neither the project nor the caller has values. After the first call the same object is
    // returned, so later changes to the project's centering data are not joined in.
    if (mbCenteringMade)
        return mpCentering;
    std::shared_ptr<const LocalCenteringData> pProjectData = PredictionDataSource::GetLocalCentering();
    bool bAny = false;
    for (const KRLocalCenteringInfo& record : mLocalCentering)
        bAny = bAny || !record.mpValues->empty();
    if (bAny) {
        // A new object is filled rather than the project's own, which is const here and must not
        // pick up values meant for this prediction alone. Without caller values the project's
        // pointer is passed on as it is.
        auto pJoined = std::make_shared<LocalCenteringData>();
        if (pProjectData)
            pJoined->Add(*pProjectData);
        // Each phase's values apply to its own phase's observations: the key
        // is the phase series and the phase name (the default key, with no
        // phase series, applies to any observation).
        for (const KRLocalCenteringInfo& record : mLocalCentering)
            for (const auto& [uVar, entry] : *record.mpValues) {
                // A key needs both parts. Series 3 with "Mix" limits the value to that phase;
                // series 3 with an empty name, or key -1 with any name, falls back to (-1, "").
                const bool bKeyed = record.miKey >= 1 && !entry.first.empty();
                pJoined->AddInfo(entry.second, uVar, bKeyed ? record.miKey : -1, bKeyed ? entry.first.c_str() : "", -1,
                                 "");
            }
        pProjectData = std::move(pJoined);
    }
    mpCentering = pProjectData;
    mbCenteringMade = true;
    return mpCentering;
}

namespace
{
// The phase name of a row: its identifier in the phase series, or "".
std::string BatchRowPhase(const ObservationInfo& info, int iPhaseSeries)
{
    // Without a phase series each row gives "", so all segments count as one phase.
    return iPhaseSeries > 0 ? info.GetUserID(iPhaseSeries) : std::string();
}

// A batch-level row: its name, and the batch, phase and phase-iteration
// identifiers in the table's series (the other series empty).
std::unique_ptr<ObservationInfo> BatchLevelRow(const std::string& strName, unsigned int uID,
                                               const NCObservations& observations, const std::string& strBatch,
                                               const std::string& strPhase, const std::string& strIteration)
{
    // At least one slot is made, so that ids[0] exists even when the table reports no aliases.
    std::vector<std::string> ids(static_cast<std::size_t>(std::max(1, AliasAccess(observations).SizeAliases())));
    ids[0] = strName;
    // Series are 1-based and slots 0-based: series 2 writes ids[1]. Series 1 is refused because it
    // holds the row name, and a series that is undefined or beyond the table's count is skipped
    // without an error.
    const auto put = [&](int iSeries, const std::string& strText) {
        if (iSeries >= 2 && static_cast<std::size_t>(iSeries) <= ids.size())
            ids[static_cast<std::size_t>(iSeries - 1)] = strText;
    };
    put(observations.GetRawBatchID(), strBatch);
    put(observations.GetRawPhaseID(), strPhase);
    put(observations.GetRawPhaseIterationID(), strIteration);
    return std::make_unique<ObservationInfo>(std::move(ids), uID);
}

// Appends the columns of a matrix with as many rows.
void AppendBatchColumns(NCDataMatrix<float>& rTarget, const NCDataMatrix<float>& columns)
{
    // The first matrix is taken whole and so fixes the row count that later ones must match.
    if (rTarget.SizeColumns() == 0) {
        rTarget = columns;
        return;
    }
    for (int c = 1; c <= columns.SizeColumns(); ++c)
        rTarget.InsertColumn(rTarget.SizeColumns() + 1, columns.GetColumn(c));
}
} // namespace

std::shared_ptr<PredictionData>
KRBatchPredictionData::DoCreateBatchSummaryPredictionData(int iModel, const std::set<int>& phaseIterations) const
{
    DV_PRECONDITION(mpBatchInfoVector && mpBatchInfoVector->mvecBatches.size() == 1);
    const auto pProject = LockProject();
    NCObservations& observations = pProject->GetObservations();
    // Null when the record is a plain BatchInfo. The first path below is then skipped, and the
    // second goes on without a batch name or batch conditions.
    const auto* pBatch = dynamic_cast<const KRBatchInfo*>(mpBatchInfoVector->mvecBatches.front().get());
    const NCIntegralVector<unsigned int, 0u>& bcIDs = mpBatchInfoVector->GetBatchConditionIDs();
    const int nBC = bcIDs.Size();
    const int nPIC = mPhaseIterationConditionVarIDs.Size();
    const int iPhaseSeries = observations.GetRawPhaseID();
    // Both are needed: a phase-iteration series in the table and the kUseAllRows mark in the
    // requested set.
    const bool bIterationRows =
        observations.GetRawPhaseIterationID() > 0 && phaseIterations.count(PredictionDataSource::kUseAllRows) > 0;
    const ObservationInfoVector& own = GetObservationInfoVector();

    NCIntegralVector<unsigned int, 0u> ids;
    NCDataMatrix<float> values;
    ObservationInfoVector rows;
    // Reads through pBatch, so callers check it first. Identifiers beyond the given values get the
    // missing value: with three identifiers and two values, column 3 is missing.
    const auto conditionValue = [&](int c) {
        const NCDataVector<float>& v = pBatch->GetBatchConditionValues();
        return c <= v.Size() ? v[c] : NCDataMatrix<float>::MisVal;
    };
    if (!bIterationRows && pBatch) {
        // The list holds a bare pointer; the batch record keeps the observation alive.
        rows.push_back(pBatch->GetBatchLevelObservation().get());
        ids = bcIDs;
        values = NCDataMatrix<float>(1, nBC);
        for (int c = 1; c <= nBC; ++c)
            values(1, c, conditionValue(c));
        // Phase-iteration conditions become batch-level variables of the
        // project's phase-iteration series: a project whose variables have
        // none fails the prediction rather than drop the caller's values.
        const auto pStarts = nPIC > 0 ? BatchUtilities::GetPhaseBeginnings(observations, own) : nullptr;
        if (pStarts && pStarts->Size() > 0) {
            // Runs of segments of one phase form a group; each group's
            // phase-iteration conditions become batch-level variables.
            std::vector<std::unique_ptr<ObservationInfo>> groupRows;
            std::string strCurrent;
            const auto closeGroup = [&] {
                // A phase for which the caller gave no conditions adds no columns.
                const auto it = mPhaseIterationConditionValues.find(strCurrent);
                if (it == mPhaseIterationConditionValues.end() || groupRows.empty())
                    return;
                ObservationInfoVector group;
                for (const auto& p : groupRows)
                    group.push_back(p.get());
                NCIntegralVector<unsigned int, 0u> blIDs;
                CompoundDataset::GetPhaseIterationBLVarIDs(blIDs, *pProject, mPhaseIterationConditionVarIDs, group,
                                                           phaseIterations, false);
                const NCDataMatrix<float>& given = it->second;
                NCDataMatrix<float> source(group.Size(), nPIC);
                // Only the overlap is copied. With three segments and two given rows, the third
                // source row keeps its initial content; given rows beyond the segment count are
                // ignored.
                for (int r = 1; r <= std::min(group.Size(), given.SizeRows()); ++r)
                    for (int c = 1; c <= std::min(given.SizeColumns(), nPIC); ++c)
                        source(r, c, given[r][c]);
                NCDataMatrix<float> filled;
                CompoundDataset::AddDataFromDSByPhaseIteration(*pProject, source, mPhaseIterationConditionVarIDs, group,
                                                               rows, blIDs, filled);
                // Identifiers are appended in the same order as the columns below, which keeps
                // ids[c] the variable of column c.
                for (int k = 1; k <= blIDs.Size(); ++k)
                    ids.InsertValues(ids.Size() + 1, 1, blIDs[k]);
                AppendBatchColumns(values, filled);
            };
            // The iteration text i counts segments over the whole batch, while the given rows
            // count within a group. Segments Mix, Mix, Dry are named with 1, 2 and 3, but Dry
            // reads its first given row.
            for (int i = 1; i <= pStarts->Size(); ++i) {
                const ObservationInfo* pFirst = own[(*pStarts)[i]];
                const std::string strPhase = BatchRowPhase(*pFirst, iPhaseSeries);
                // The group is closed while strCurrent still names the finished phase, since
                // closeGroup looks up the conditions by it. A phase that returns later, as in Mix,
                // Dry, Mix, starts a new group.
                if (i > 1 && strPhase != strCurrent) {
                    closeGroup();
                    groupRows.clear();
                }
                strCurrent = strPhase;
                // These rows only describe the group to the lookup and are destroyed with it, so
                // they get no identifier of their own and never enter the observation table.
                groupRows.push_back(
                    BatchLevelRow(ObservationInfo::FormatBatchLevelName(pBatch->GetName(), strPhase, std::to_string(i)),
                                  UNIQUEID_UNKNOWN, observations, pBatch->GetName(), strPhase, std::to_string(i)));
            }
            // The last group has no phase change after it to close it.
            closeGroup();
        }
    } else if (bIterationRows) {
        const auto pStarts = BatchUtilities::GetPhaseBeginnings(observations, own);
        KRXObservations& table = dynamic_cast<KRXObservations&>(observations);
        // Only the phases the model's batch-level data use (the run count
        // goes on over the others).
        const std::set<std::string> phases = BatchLevelPhases(*pProject, iModel);
        std::string strPrevious;
        int k = 0;
        for (int i = 1; pStarts && i <= pStarts->Size(); ++i) {
            const ObservationInfo* pFirst = own[(*pStarts)[i]];
            const std::string strPhase = BatchRowPhase(*pFirst, iPhaseSeries);
            // k counts segments within one unbroken stretch of a phase and picks the caller's
            // condition row: Mix, Mix, Dry gives 1, 2, 1. It is updated before the filter below,
            // so in Mix, Dry, Mix the second Mix starts again at 1 even when Dry is left out.
            k = (i == 1 || strPhase != strPrevious) ? 1 : k + 1;
            strPrevious = strPhase;
            // An empty set means no restriction, so every phase passes.
            if (!phases.empty() && phases.count(strPhase) == 0)
                continue;
            std::shared_ptr<ObservationInfo> pRow =
                BatchLevelRow(ObservationInfo::FormatBatchLevelName(true, observations, *pFirst),
                              mpProjectHandle->GetNewTempObservationID(), observations,
                              pBatch ? pBatch->GetName() : std::string(), strPhase, std::to_string(i));
            // The row list below keeps only a bare pointer and pRow ends with this pass, so the
            // table has to hold the observation.
            table.AddTemporary(pRow);
            mpProjectHandle->AddTempObservationID(pRow->GetUniqueID());
            if (mpTempObsIDs)
                mpTempObsIDs->push_back(pRow->GetUniqueID());
            rows.push_back(pRow.get());
            // Identifiers and columns are set up with the first accepted row: batch conditions
            // first, then phase-iteration conditions. If no row passes, both stay empty.
            if (rows.Size() == 1) {
                ids = bcIDs;
                for (int c = 1; c <= nPIC; ++c)
                    ids.InsertValues(ids.Size() + 1, 1, mPhaseIterationConditionVarIDs[c]);
                values = NCDataMatrix<float>(0, nBC + nPIC);
            }
            NCDataVector<float> row(nBC + nPIC);
            for (int c = 1; c <= nBC && pBatch; ++c)
                row(c, conditionValue(c));
            // Condition c goes to column nBC + c, so with two batch conditions the first
            // phase-iteration condition is column 3. Columns without a given value keep what the
            // new row vector holds.
            const auto it = mPhaseIterationConditionValues.find(strPhase);
            if (it != mPhaseIterationConditionValues.end())
                for (int c = 1; c <= nPIC && k <= it->second.SizeRows() && c <= it->second.SizeColumns(); ++c)
                    row(nBC + c, it->second[k][c]);
            values.InsertRow(values.SizeRows() + 1, row);
        }
    }
    auto pResult = std::make_shared<KRBatchLevelPredictionData>(std::string(), pProject, values, ids, rows,
                                                                std::vector<int>{1}, std::vector<int>{1});
    pResult->SetDataType(0x50);
    pResult->SetPhaseIterations(phaseIterations);
    return pResult;
}

KRBatchLevelPredictionData::~KRBatchLevelPredictionData() = default;
