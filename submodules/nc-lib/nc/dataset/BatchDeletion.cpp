/*
 * Edits a DatasetComponents bundle in place, in a fixed order run by
 * UpdateDataAccordingToBatchAndPhaseInfo: rows first, then phase names, then the batch and phase
 * records. A row lives both in the data matrix and in the observation infos, so every removal cuts
 * the two by the same row numbers. Those numbers are 1-based, while the info list is indexed from
 * zero. With a batch series, rows go run by run through RemoveBatch and RemovePhase; without one,
 * DeleteSelectedPhases filters them in a single pass.
 */
#include "nc/dataset/BatchDeletion.h"

#include <algorithm>
#include <locale>
#include <set>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/util/ncprogr.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

namespace
{
void AppendLog(std::string* pLog, const ExceptionMessage& message)
{
    // The null log is handled here, so callers pass pLog on unchecked; the text is formatted only
    // when there is a log.
    if (pLog)
        *pLog += message.ToString(std::locale());
}

const BatchImportSettings& SettingsOf(const DatasetComponents& components)
{
    DV_PRECONDITION_MSG(components.mpBatchImportSettings != nullptr, "the bundle has batch import settings");
    return *components.mpBatchImportSettings;
}
} // namespace

int ConditionalDeleteBatchAndPhase::SizeRows() const
{
    // The infos decide the row count. A null list counts as 0, so a matrix that still has rows
    // then breaks the precondition.
    const auto& pInfos = mrComponents.mpObservationInfos;
    const int n = pInfos ? static_cast<int>(pInfos->size()) : 0;
    DV_PRECONDITION_MSG(!mrComponents.mpDataMatrix || mrComponents.mpDataMatrix->SizeRows() == n,
                        "the matrix has one row per observation info");
    return n;
}

void ConditionalDeleteBatchAndPhase::RemoveRows(int first, int count)
{
    const int n = SizeRows();
    // Rows first to n number n - first + 1: with n = 10, first = 8 and count = 5, three rows go.
    // Without infos n is 0, and for first >= 1 the return below comes before the list is
    // dereferenced.
    count = std::min(count, n - first + 1);
    if (count <= 0)
        return;
    if (mrComponents.mpDataMatrix)
        mrComponents.mpDataMatrix->RemoveRows(first, count);
    auto& infos = *mrComponents.mpObservationInfos;
    infos.erase(infos.begin() + (first - 1), infos.begin() + (first - 1 + count));
}

void ConditionalDeleteBatchAndPhase::UpdateDataAccordingToBatchAndPhaseInfo(std::string* pLog)
{
    const BatchImportSettings& settings = SettingsOf(mrComponents);
    if (settings.miBatchSeries > 0)
        DeleteSelectedPhasesAndBatches(pLog);
    else if (settings.miPhaseSeries != 0)
        DeleteSelectedPhases(pLog);
    // Deletion has to come first because it finds rows by the old phase names, which renaming
    // overwrites. Duplicates are excluded last because that clears used flags, and
    // DeleteSelectedPhases would take the rows of a merged phase for deselected ones.
    MergeAndRenamePhases(pLog);
    RemoveDeletedBatchesAndPhasesFromBatchInfoVector();
    ExcludeDuplicateMergedPhaseInfos();
}

bool ConditionalDeleteBatchAndPhase::DeleteSelectedPhasesAndBatches(std::string* pLog)
{
    if (SettingsOf(mrComponents).miBatchSeries <= 0)
        return true;
    DV_PRECONDITION_MSG(mrComponents.mpBatchInfoVector != nullptr, "the bundle has batch information");
    const auto& batches = mrComponents.mpBatchInfoVector->mvecBatches;
    NCProgress progress(dv3::gettext<char>("Deleting selected batches and phases..."), 1.0f,
                        static_cast<float>(batches.size()), false, false, true, std::string());
    // Row where the next search begins. A removal returns the row it began at, which now holds
    // what followed the gap: once rows 4 to 6 are gone, old row 7 is row 4. Rows before p are not
    // searched again, so batches, and the deselected phases within each, must be listed in row
    // order.
    int p = 1;
    for (size_t k = 0; k < batches.size(); ++k) {
        const BatchInfo* pBatch = batches[k].get();
        if (!pBatch)
            continue;
        const std::string& batch = pBatch->GetName();
        // A used batch with no observations by this count is treated as deselected. The rebuild of
        // the batch information makes the same test, so rows and records are dropped for the same
        // batches.
        if (pBatch->IsUsed() && pBatch->GetNumObs(nullptr, false) > 0) {
            if (const ClassInfoVector* pPhases = pBatch->GetClassVectorPtr()) {
                for (const auto& pPhase : *pPhases) {
                    if (!pPhase || pPhase->IsUsed())
                        continue;
                    // The rows carry the phase's name in the data; the user
                    // may have given a deselected phase a new name as well.
                    p = RemovePhase(batch.c_str(), pPhase->GetName().c_str(), p, pPhase->GetNumObs());
                    AppendLog(pLog, ExceptionMessage("Phase {1} in batch {2} was deleted.\n") %
                                        pPhase->GetSourceName() % batch);
                }
            }
        } else {
            p = RemoveBatch(batch.c_str(), p, pBatch->GetNumObs(nullptr, true));
            AppendLog(pLog, ExceptionMessage("Batch {1} was deleted.\n") % batch);
        }
        progress.SetValueInternal(static_cast<float>(k));
    }
    return true;
}

int ConditionalDeleteBatchAndPhase::RemoveBatch(const char* szBatchName, int start, int count)
{
    const BatchImportSettings& settings = SettingsOf(mrComponents);
    const std::string batch = szBatchName ? szBatchName : "";
    const int n = SizeRows();
    for (int r = std::max(start, 1); r <= n; ++r) {
        const ObservationInfo* pInfo = (*mrComponents.mpObservationInfos)[static_cast<size_t>(r - 1)].get();
        if (pInfo && pInfo->GetBatchName(settings) == batch) {
            // Only the first row is matched by name; the rest go by count, which must therefore be
            // the length of the whole run. Returning at once also keeps n from being used after
            // the rows have shifted.
            RemoveRows(r, count);
            return r;
        }
    }
    return start;
}

int ConditionalDeleteBatchAndPhase::RemovePhase(const char* szBatchName, const char* szPhaseName, int start, int count)
{
    const BatchImportSettings& settings = SettingsOf(mrComponents);
    const std::string batch = szBatchName ? szBatchName : "";
    const std::string phase = szPhaseName ? szPhaseName : "";
    const int n = SizeRows();
    for (int r = std::max(start, 1); r <= n; ++r) {
        const ObservationInfo* pInfo = (*mrComponents.mpObservationInfos)[static_cast<size_t>(r - 1)].get();
        // Both names must match, as several batches can have a phase of the same name.
        if (pInfo && pInfo->GetBatchName(settings) == batch && pInfo->GetPhaseName(settings) == phase) {
            RemoveRows(r, count);
            return r;
        }
    }
    return start;
}

void ConditionalDeleteBatchAndPhase::DeleteSelectedPhases(std::string* pLog)
{
    if (!mrComponents.mpPhaseInfoVector)
        return;
    std::set<std::string> deleted;
    for (const auto& pPhase : *mrComponents.mpPhaseInfoVector) {
        if (!pPhase || pPhase->IsUsed())
            continue;
        deleted.insert(pPhase->GetName());
        AppendLog(pLog, ExceptionMessage("Class {1} was deleted.\n") % pPhase->GetName());
    }
    if (deleted.empty())
        return;
    const BatchImportSettings& settings = SettingsOf(mrComponents);
    const int n = SizeRows();
    auto& infos = *mrComponents.mpObservationInfos;
    std::vector<int> kept;
    DatasetComponents::ObservationInfoList keptInfos;
    for (int r = 1; r <= n; ++r) {
        auto& pInfo = infos[static_cast<size_t>(r - 1)];
        // A row without an info has no phase to compare and is kept.
        if (pInfo && deleted.count(pInfo->GetPhaseName(settings)) != 0)
            continue;
        kept.push_back(r);
        // Row numbers and infos are collected in step, so they still match after the matrix is
        // reduced. The move leaves a null in the old list, which is unusable until it is replaced
        // below.
        keptInfos.push_back(std::move(pInfo));
    }
    if (mrComponents.mpDataMatrix)
        mrComponents.mpDataMatrix->ReduceRows(kept.begin(), kept.end());
    infos = std::move(keptInfos); // the infos of removed rows are deleted here
}

void ConditionalDeleteBatchAndPhase::MergeAndRenamePhases(std::string* pLog)
{
    const ClassInfoVector* pPhases = mrComponents.mpPhaseInfoVector.get();
    if (!pPhases)
        return;
    bool bRenamed = false;
    for (const auto& pPhase : *pPhases) {
        // A new name that differs only in case does not count as a rename by itself.
        if (!pPhase || DvStdString::CompareNoCase(pPhase->GetName(), pPhase->GetSourceName()) == 0)
            continue;
        AppendLog(pLog, ExceptionMessage("Phase {1} was renamed {2}.\n") % pPhase->GetName() % pPhase->GetSourceName());
        bRenamed = true;
    }
    if (!bRenamed || !mrComponents.mpObservationInfos)
        return;
    const BatchImportSettings& settings = SettingsOf(mrComponents);
    if (settings.miPhaseSeries < 1)
        return;
    for (auto& pInfo : *mrComponents.mpObservationInfos) {
        if (!pInfo)
            continue;
        // Phases merge simply by sharing a new name: if "Heat1" and "Heat2" both become "Heat",
        // their rows carry one name afterwards. A row whose phase is not found keeps its name.
        if (const auto pPhase = BatchUtilities::FindPhase(pPhases, pInfo->GetPhaseName(settings).c_str(), true))
            pInfo->SetUserID(pPhase->GetSourceName(), settings.miPhaseSeries, nullptr);
    }
}

void ConditionalDeleteBatchAndPhase::RemoveDeletedBatchesAndPhasesFromBatchInfoVector()
{
    const auto& pOld = mrComponents.mpBatchInfoVector;
    if (!pOld || !mrComponents.mpBatchImportSettings || mrComponents.mpBatchImportSettings->miBatchSeries <= 0)
        return;
    auto pNew = std::make_unique<BatchInfoVector>();
    pNew->SetBatchConditionIDs(pOld->GetBatchConditionIDs());
    for (const auto& pBatch : pOld->mvecBatches) {
        if (!pBatch || !pBatch->IsUsed() || pBatch->GetNumObs(nullptr, false) <= 0)
            continue;
        auto pClone = pBatch->Clone();
        if (const ClassInfoVector* pPhases = pBatch->GetClassVectorPtr()) {
            auto pUsed = std::make_unique<ClassInfoVector>();
            for (const auto& pPhase : *pPhases)
                if (pPhase && pPhase->IsUsed())
                    pUsed->push_back(pPhase->Clone());
            pClone->SetClassVector(std::move(pUsed));
        }
        pNew->mvecBatches.push_back(std::move(pClone));
    }
    // pOld is a reference to this same member, so from here on it means the new list; everything
    // needed from the old one must be taken before.
    mrComponents.mpBatchInfoVector = std::move(pNew);
}

void ConditionalDeleteBatchAndPhase::ExcludeDuplicateMergedPhaseInfos()
{
    if (!mrComponents.mpPhaseInfoVector)
        return;
    auto& phases = *mrComponents.mpPhaseInfoVector;
    for (size_t q = 0; q < phases.size(); ++q) {
        // An unused record is passed over, so it cannot switch off a later used one of the same
        // new name.
        if (!phases[q] || !phases[q]->IsUsed())
            continue;
        for (size_t later = q + 1; later < phases.size(); ++later)
            if (phases[later] &&
                DvStdString::CompareNoCase(phases[later]->GetSourceName(), phases[q]->GetSourceName()) == 0)
                phases[later]->SetUsed(false);
    }
}
