// The prediction engine's prediction sets of a project: new observations on
// which the models are applied (what holds: ProjectPredictionEngine.h).
#include <algorithm>
#include <string>
#include <system_error>

#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/ProjectStreamNames.h"
#include "nc/predict/NCPredsetInfo.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/predict/PredSet.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/predict/ProjectPredictionEngine.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectFileSession.h"
#include "nc/util/NCError.h"
#include "dvstream/TempFolderSource.h"
#include "utl/DvStreamSource.h"
#include "utl/scope_exit.h"

namespace
{
constexpr int kOldPredSetStream = 10;
constexpr int kPredSetStream = 11;

[[noreturn]] void ThrowUnreadable()
{
    throw NCError(ExceptionMessage("Could not read the predictionset."));
}

// With the reason the file or the temporary folder gave, as every other
// failed write of a project names it ("No space left on device").
[[noreturn]] void ThrowUnsaved(const NCProject& rProject)
{
    std::string strWhy = ProjectFileSession(rProject.GetDataSource()).GetCommitFailure();
    if (const int iError = CompoundFileStreamSource::GetThreadWriteFailure(); strWhy.empty() && iError != 0)
        strWhy = std::generic_category().message(iError);
    if (strWhy.empty())
        throw NCError(ExceptionMessage("Could not save the predictionset."));
    throw NCError(ExceptionMessage("Could not save the predictionset. The project's file could not be written: {1}") %
                  strWhy);
}

// The older layout's single set as set 1 of the current one.
std::shared_ptr<PredictionDataSource> AsSetOne(NCProject& rProject, const NCPredSet& rOld)
{
    auto pSet = std::make_shared<PredictionDataSource>(rOld.GetTitle(), rProject.GetSelf(),
                                                       rProject.GetObservations().GetInfoVector(rOld.GetObsIDs()),
                                                       PredictionDataSource::OwnedInfos{});
    pSet->SetNumber(1);
    return pSet;
}

// Blocks the prediction-set signal while alive.
struct PredsetSignalBlock
{
    PredsetSignalBlock() { NCSignals::DisablePredsetChanged(); }
    ~PredsetSignalBlock() { NCSignals::EnablePredsetChanged(); }
    PredsetSignalBlock(const PredsetSignalBlock&) = delete;
    PredsetSignalBlock& operator=(const PredsetSignalBlock&) = delete;
};
} // namespace

// ---- obtaining ------------------------------------------------------------------------------

std::shared_ptr<NCPredSet> ProjectPredictionEngine::GetOldPredSet(const NCProject& rProject) const
{
    const std::string strStream = rProject.GetStreamName(kOldPredSetStream, 0);
    if (!rProject.GetDataSource()->StreamExists(strStream))
        return nullptr;
    auto pSet = NCPredSet::Create(std::const_pointer_cast<NCProject>(rProject.GetSelf()));
    if (!ReadObject(rProject, *pSet, strStream))
        ThrowUnreadable();
    return pSet;
}

std::shared_ptr<PredictionDataSource> ProjectPredictionEngine::ObtainPredSet(NCProject& rProject, int iNumber) const
{
    const auto pSelf = rProject.GetSelf();
    DvStreamSource& source = *rProject.GetDataSource();
    const std::string strStream = rProject.GetStreamName(kPredSetStream, static_cast<unsigned int>(iNumber));
    if (source.StreamExists(strStream)) {
        auto pSet = std::make_shared<PredictionDataSource>(pSelf);
        if (!ReadObject(rProject, *pSet, strStream))
            ThrowUnreadable();
        pSet->SetNumber(iNumber);
        return pSet;
    }
    const bool bHasSetOne = source.StreamExists(rProject.GetStreamName(kPredSetStream, 1));
    if (iNumber == 1) {
        if (const auto pOld = GetOldPredSet(rProject)) {
            const auto pSet = AsSetOne(rProject, *pOld);
            SavePredSet(rProject, pSet, 1, true, true);
            return pSet;
        }
    }
    // A number without a stream while set 1 exists yields nothing: set 1 is
    // never replaced by the first dataset. Without any set, the first
    // dataset becomes set 1, whichever number was asked for: sets are
    // numbered from 1.
    if (!bHasSetOne && rProject.GetNumDataSets() >= 1) {
        PredsetSignalBlock block;
        return SetDatasetAsPredSet(rProject, rProject.GetDataSetNumber(1), 1);
    }
    return nullptr;
}

std::shared_ptr<PredictionDataSource> ProjectPredictionEngine::GetPredSetManipulator(NCProject& rProject, bool bCopy,
                                                                                     int iNumber) const
{
    const int iActive = ActivePredSetNumber(rProject);
    if (iNumber < 1)
        iNumber = iActive >= 1 ? iActive : 1;
    std::shared_ptr<PredictionDataSource>& rHeld = HeldPredSet(rProject);
    if (!rHeld || rHeld->GetNumber() != iNumber) {
        rHeld.reset();
        try {
            // Read into a local first: reading may replace the held set.
            auto pObtained = ObtainPredSet(rProject, iNumber);
            HeldPredSet(rProject) = std::move(pObtained);
        } catch (const NCInternalError&) {
            // Observations the project does not hold: a set read in part is
            // never handed out.
            HeldPredSet(rProject).reset();
        }
    }
    const std::shared_ptr<PredictionDataSource>& pHeld = HeldPredSet(rProject);
    if (!bCopy || !pHeld)
        return pHeld;
    return std::make_shared<PredictionDataSource>(*pHeld);
}

std::shared_ptr<NCPredsetInfo> ProjectPredictionEngine::GetModelPredSet(NCProject& rProject, int iModel) const
{
    const auto pSet = GetPredSetManipulator(rProject, false, -1);
    const auto pData = std::dynamic_pointer_cast<const CompoundDataset>(rProject.GetModelDataContainer(iModel));
    if (!pSet || !pData)
        return nullptr;
    return std::make_shared<NCPredsetInfo>(pSet, pData);
}

std::string ProjectPredictionEngine::GetPredSetName(NCProject& rProject, int iNumber) const
{
    if (iNumber <= 0)
        iNumber = ActivePredSetNumber(rProject);
    if (iNumber <= 0)
        return {};
    try {
        const auto pSet = GetPredSetManipulator(rProject, false, iNumber);
        return pSet ? pSet->GetName() : std::string();
    } catch (const NCError&) {
        return {};
    }
}

// ---- saving, activating ---------------------------------------------------------------------

void ProjectPredictionEngine::SavePredSet(NCProject& rProject, std::shared_ptr<const PredictionDataSource> pGiven,
                                          int iNumber, bool bWrite, bool bNotify) const
{
    HeldPredSet(rProject).reset();
    StoredPredSetCount(rProject) = -1;
    if (iNumber == -1)
        iNumber = rProject.GetNextFreePredsetNumber();
    DvStreamSource& source = *rProject.GetDataSource();
    const std::string strStream = rProject.GetStreamName(kPredSetStream, static_cast<unsigned int>(iNumber));
    const std::string strOld = rProject.GetStreamName(kOldPredSetStream, 0);
    if (!pGiven) {
        rProject.ClearPredictionCache();
        source.DeleteSource(strStream);
        // The older layout's set is set 1: deleting set 1 deletes it too.
        if (iNumber == 1)
            source.DeleteSource(strOld);
        NCSignals::RaisePredsetChanged(rProject, true, iNumber);
        return;
    }
    // The caller's set becomes the project's: it takes the number.
    auto pSet = std::const_pointer_cast<PredictionDataSource>(pGiven);
    pSet->SetNumber(iNumber);
    if (pSet->IsModified() || bWrite) {
        rProject.ClearPredictionCache();
        if (!WriteObject(rProject, *pSet, strStream))
            ThrowUnsaved(rProject);
    }
    // The older layout's set is the project's set 1: it goes once a set 1 of
    // the current layout is stored. A set stored under another number first
    // stores it as set 1; when it cannot be read or written it stays as it is.
    if (source.StreamExists(strOld) && source.StreamExists(strStream)) {
        const std::string strOne = rProject.GetStreamName(kPredSetStream, 1);
        bool bOne = source.StreamExists(strOne);
        if (!bOne) {
            try {
                if (const auto pOld = GetOldPredSet(rProject))
                    bOne = WriteObject(rProject, *AsSetOne(rProject, *pOld), strOne);
            } catch (const NCError&) {
                bOne = false;
            }
            if (!bOne)
                source.DeleteSource(strOne);
        }
        if (bOne)
            source.DeleteSource(strOld);
    }
    HeldPredSet(rProject) = pSet;
    SetActivePredictionset(rProject, iNumber, bNotify);
    if (rProject.IsDirty() && !rProject.Save())
        ThrowUnsaved(rProject);
}

void ProjectPredictionEngine::SetActivePredictionset(NCProject& rProject, int iNumber, bool bNotify) const
{
    // The held set stays when it is the one activated (a set saved without
    // writing has no stream to be read back from).
    const auto& pHeld = HeldPredSet(rProject);
    if (!pHeld || pHeld->GetNumber() != iNumber)
        GetPredSetManipulator(rProject, false, iNumber);
    ActivePredSetNumber(rProject) = iNumber;
    rProject.SetIsDirty(true);
    rProject.ClearPredictionCache();
    NCSignals::RaisePredsetChanged(rProject, bNotify, iNumber);
}

std::shared_ptr<PredictionDataSource> ProjectPredictionEngine::SetDatasetAsPredSet(NCProject& rProject, int iDataSet,
                                                                                   int iNumber) const
{
    const int iActive = ActivePredSetNumber(rProject);
    if (iNumber < 1)
        iNumber = iActive >= 1 ? iActive : 1;
    const auto pInfo = rProject.GetDataSetInfo(iDataSet);
    if (!pInfo)
        throw NCError(ExceptionMessage("The dataset {1} does not exist.") % iDataSet);
    auto pSet =
        std::make_shared<PredictionDataSource>(pInfo->GetName() + " PS", rProject.GetSelf(),
                                               pInfo->GetObservationInfoVector(), PredictionDataSource::OwnedInfos{});
    pSet->SetNumber(iNumber);
    SavePredSet(rProject, pSet, iNumber, true, true);
    return pSet;
}

// ---- purging ----------------------------------------------------------------------------------

void ProjectPredictionEngine::PurgePredSets(NCProject& rProject, const std::vector<unsigned int>& sortedUsedObs) const
{
    std::vector<int> all;
    std::vector<int> dangling;
    const int n = rProject.GetNumPredsets();
    for (int i = 1; i <= n; ++i) {
        const int iNumber = rProject.GetPredictionsetNumber(i);
        if (iNumber < 1)
            continue;
        all.push_back(iNumber);
        // A set that cannot be read is left as it is.
        std::shared_ptr<PredictionDataSource> pSet;
        try {
            pSet = GetPredSetManipulator(rProject, false, iNumber);
        } catch (const NCError&) {
            continue;
        }
        if (!pSet)
            continue;
        for (const ObservationInfo* pRow : pSet->GetObservationInfoVector().Infos())
            if (pRow && !std::binary_search(sortedUsedObs.begin(), sortedUsedObs.end(), pRow->GetUniqueID())) {
                dangling.push_back(iNumber);
                break;
            }
    }
    for (auto it = dangling.rbegin(); it != dangling.rend(); ++it) {
        if (*it == ActivePredSetNumber(rProject)) {
            const auto keep = std::find_if(all.begin(), all.end(), [&](int k) {
                return std::find(dangling.begin(), dangling.end(), k) == dangling.end();
            });
            if (keep != all.end()) {
                SetActivePredictionset(rProject, *keep, true);
            } else if (rProject.GetNumDataSets() >= 1) {
                const auto pFirst = rProject.GetDataSetInfo(rProject.GetDataSetNumber(1));
                const auto pSet = GetPredSetManipulator(rProject, false, -1);
                if (pFirst && pSet) {
                    pSet->SetObservationInfos(pFirst->GetObservationInfoVector(), pFirst.get());
                    pSet->SetTitle((pFirst->GetName() + " PS").c_str());
                    SavePredSet(rProject, pSet, -1, false, true);
                }
            }
        }
        rProject.DeletePredictionset(*it);
    }
}
