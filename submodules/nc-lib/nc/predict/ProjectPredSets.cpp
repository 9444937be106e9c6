// The prediction sets of a project: new observations on which the models are
// applied, each stored as its own stream "ncpredsetdata" + number.
//
// What holds here:
//  1. The held set (mpActivePredSet) is the set last handed out or saved;
//     requests for its number share it. Every save, activation and deletion
//     releases or replaces it, and the stored count with it.
//  2. A set is held only when it was read whole: a record that fails is an
//     NCError, a record naming observations the project lacks gives nothing.
//  3. The single set of older files ("ncpredset0") is turned into set 1 the
//     first time set 1 is asked for; it is removed only after set 1 was written.
//  4. A project with datasets and no set makes its first dataset into set 1
//     on demand, without announcing the change while it does so.
#include <algorithm>

#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/ProjectStreamNames.h"
#include "nc/predict/NCPredsetInfo.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/predict/PredSet.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"
#include "utl/scope_exit.h"

namespace
{
constexpr int kOldPredSetStream = 10;
constexpr int kPredSetStream = 11;

[[noreturn]] void ThrowUnreadable()
{
    throw NCError(ExceptionMessage("Could not read the predictionset."));
}

[[noreturn]] void ThrowUnsaved()
{
    throw NCError(ExceptionMessage("Could not save the predictionset."));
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

// ---- numbering --------------------------------------------------------------------------------

std::vector<int> NCProject::StoredPredSetNumbers() const
{
    std::vector<int> numbers;
    const std::string strBase = ProjectStreams::kStreamNames[kPredSetStream];
    if (const auto pNames = mpDataSource->GetFileNames())
        for (const std::string& strName : *pNames)
            if (strName.compare(0, strBase.size(), strBase) == 0) {
                // A rest that is no number counts as 0.
                const long long n = ProjectStreams::StreamNumber(kPredSetStream, strName);
                numbers.push_back(n < 0 ? 0 : static_cast<int>(n));
            }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

int NCProject::GetNumPredsets()
{
    if (miNumPredsets == -1) {
        const int n = static_cast<int>(StoredPredSetNumbers().size());
        miNumPredsets = n > 0 ? n : (GetOldPredSet() ? 1 : 0);
    }
    return miNumPredsets;
}

int NCProject::GetNextFreePredsetNumber() const
{
    const std::vector<int> numbers = StoredPredSetNumbers();
    return numbers.empty() ? 1 : numbers.back() + 1;
}

int NCProject::GetPredictionsetNumber(int iPosition)
{
    const std::vector<int> numbers = StoredPredSetNumbers();
    if (iPosition < 1 || iPosition > static_cast<int>(numbers.size()))
        return -1;
    return numbers[static_cast<size_t>(iPosition - 1)];
}

int NCProject::GetPredictionsetNumber(const std::string& strName)
{
    const int n = GetNumPredsets();
    for (int i = 1; i <= n; ++i) {
        const int iNumber = GetPredictionsetNumber(i);
        if (iNumber >= 1 && GetPredSetName(iNumber) == strName)
            return iNumber;
    }
    return -1;
}

std::string NCProject::GetPredSetName(int iNumber)
{
    if (iNumber <= 0)
        iNumber = miActivePredictionset;
    if (iNumber <= 0)
        return {};
    try {
        const auto pSet = GetPredSetManipulator(false, iNumber);
        return pSet ? pSet->GetName() : std::string();
    } catch (const NCError&) {
        return {};
    }
}

// ---- obtaining ------------------------------------------------------------------------------

std::shared_ptr<NCPredSet> NCProject::GetOldPredSet() const
{
    const std::string strStream = GetStreamName(kOldPredSetStream, 0);
    if (!mpDataSource->StreamExists(strStream))
        return nullptr;
    auto pSet = NCPredSet::Create(std::const_pointer_cast<NCProject>(GetSelf()));
    if (!ReadObject(*pSet, strStream))
        ThrowUnreadable();
    return pSet;
}

std::shared_ptr<PredictionDataSource> NCProject::ObtainPredSet(int iNumber)
{
    const auto pSelf = GetSelf();
    const std::string strStream = GetStreamName(kPredSetStream, static_cast<unsigned int>(iNumber));
    if (mpDataSource->StreamExists(strStream)) {
        auto pSet = std::make_shared<PredictionDataSource>(pSelf);
        if (!ReadObject(*pSet, strStream))
            ThrowUnreadable();
        pSet->SetNumber(iNumber);
        return pSet;
    }
    const bool bHasSetOne = mpDataSource->StreamExists(GetStreamName(kPredSetStream, 1));
    if (iNumber == 1) {
        if (const auto pOld = GetOldPredSet()) {
            auto pSet = std::make_shared<PredictionDataSource>(pOld->GetTitle(), pSelf,
                                                               GetObservations().GetInfoVector(pOld->GetObsIDs()),
                                                               PredictionDataSource::OwnedInfos{});
            pSet->SetNumber(1);
            SavePredSet(pSet, 1, true, true);
            return pSet;
        }
    }
    // A number without a stream while set 1 exists yields nothing: set 1 is
    // never replaced by the first dataset.
    if (!bHasSetOne && GetNumDataSets() >= 1) {
        PredsetSignalBlock block;
        return SetDatasetAsPredSet(GetDataSetNumber(1), iNumber);
    }
    return nullptr;
}

std::shared_ptr<PredictionDataSource> NCProject::GetPredSetManipulator(bool bCopy, int iNumber)
{
    if (iNumber < 1)
        iNumber = miActivePredictionset >= 1 ? miActivePredictionset : 1;
    if (!mpActivePredSet || mpActivePredSet->GetNumber() != iNumber) {
        mpActivePredSet.reset();
        try {
            mpActivePredSet = ObtainPredSet(iNumber);
        } catch (const NCInternalError&) {
            // Observations the project does not hold: a set read in part is
            // never handed out.
            mpActivePredSet.reset();
        }
    }
    if (!bCopy || !mpActivePredSet)
        return mpActivePredSet;
    return std::make_shared<PredictionDataSource>(*mpActivePredSet);
}

std::shared_ptr<NCPredsetInfo> NCProject::GetModelPredSet(int iModel)
{
    const auto pSet = GetPredSet(-1);
    const auto pData = std::dynamic_pointer_cast<const CompoundDataset>(GetModelDataContainer(iModel));
    if (!pSet || !pData)
        return nullptr;
    return std::make_shared<NCPredsetInfo>(pSet, pData);
}

// ---- saving, activating, deleting -------------------------------------------------------------

void NCProject::SavePredSet(std::shared_ptr<const PredictionDataSource> pGiven, int iNumber, bool bWrite, bool bNotify)
{
    mpActivePredSet.reset();
    miNumPredsets = -1;
    if (iNumber == -1)
        iNumber = GetNextFreePredsetNumber();
    const std::string strStream = GetStreamName(kPredSetStream, static_cast<unsigned int>(iNumber));
    const std::string strOld = GetStreamName(kOldPredSetStream, 0);
    if (!pGiven) {
        ClearPredictionCache();
        mpDataSource->DeleteSource(strStream);
        NCSignals::RaisePredsetChanged(*this, true, iNumber);
        return;
    }
    // The caller's set becomes the project's: it takes the number.
    auto pSet = std::const_pointer_cast<PredictionDataSource>(pGiven);
    pSet->SetNumber(iNumber);
    if (pSet->IsModified() || bWrite) {
        ClearPredictionCache();
        if (!WriteObject(*pSet, strStream))
            ThrowUnsaved();
    }
    // The older layout's set is dropped once a set of the current one is stored.
    if (mpDataSource->StreamExists(strOld) && mpDataSource->StreamExists(strStream))
        mpDataSource->DeleteSource(strOld);
    mpActivePredSet = pSet;
    SetActivePredictionset(iNumber, bNotify);
    if (IsDirty() && !Save())
        ThrowUnsaved();
}

void NCProject::SetActivePredictionset(int iNumber, bool bNotify)
{
    // The held set stays when it is the one activated (a set saved without
    // writing has no stream to be read back from).
    if (!mpActivePredSet || mpActivePredSet->GetNumber() != iNumber)
        GetPredSetManipulator(false, iNumber);
    miActivePredictionset = iNumber;
    SetIsDirty(true);
    ClearPredictionCache();
    NCSignals::RaisePredsetChanged(*this, bNotify, iNumber);
}

std::shared_ptr<PredictionDataSource> NCProject::SetDatasetAsPredSet(int iDataSet, int iNumber)
{
    if (iNumber < 1)
        iNumber = miActivePredictionset >= 1 ? miActivePredictionset : 1;
    const auto pInfo = GetDataSetInfo(iDataSet);
    if (!pInfo)
        throw NCError(ExceptionMessage("The dataset {1} does not exist.") % iDataSet);
    auto pSet = std::make_shared<PredictionDataSource>(
        pInfo->GetName() + " PS", GetSelf(), pInfo->GetObservationInfoVector(), PredictionDataSource::OwnedInfos{});
    pSet->SetNumber(iNumber);
    SavePredSet(pSet, iNumber, true, true);
    return pSet;
}

void NCProject::DeletePredictionset(int iNumber)
{
    if (iNumber < 1)
        return;
    mpDataSource->DeleteSource(GetStreamName(kPredSetStream, static_cast<unsigned int>(iNumber)));
    miNumPredsets = -1;
    mpActivePredSet.reset();
    NCSignals::RaisePredsetChanged(*this, true, iNumber);
}

// ---- purging ----------------------------------------------------------------------------------

void NCProject::PurgePredSets(const std::vector<unsigned int>& sortedUsedObs)
{
    std::vector<int> all;
    std::vector<int> dangling;
    const int n = GetNumPredsets();
    for (int i = 1; i <= n; ++i) {
        const int iNumber = GetPredictionsetNumber(i);
        if (iNumber < 1)
            continue;
        all.push_back(iNumber);
        // A set that cannot be read is left as it is.
        std::shared_ptr<PredictionDataSource> pSet;
        try {
            pSet = GetPredSetManipulator(false, iNumber);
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
        if (*it == miActivePredictionset) {
            const auto keep = std::find_if(all.begin(), all.end(), [&](int k) {
                return std::find(dangling.begin(), dangling.end(), k) == dangling.end();
            });
            if (keep != all.end()) {
                SetActivePredictionset(*keep, true);
            } else if (GetNumDataSets() >= 1) {
                const auto pFirst = GetDataSetInfo(GetDataSetNumber(1));
                const auto pSet = GetPredSetManipulator(false, -1);
                if (pFirst && pSet) {
                    pSet->SetObservationInfos(pFirst->GetObservationInfoVector(), pFirst.get());
                    pSet->SetTitle((pFirst->GetName() + " PS").c_str());
                    SavePredSet(pSet, -1, false, true);
                }
            }
        }
        DeletePredictionset(*it);
    }
}
