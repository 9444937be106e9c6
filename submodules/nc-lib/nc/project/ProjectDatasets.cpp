// The project's registry of datasets and the creation and saving of datasets.
//
// Invariants:
//  1. The file is the authority: the count (-1 = not counted), the ascending
//     number list (empty = not read) and the name list are caches of the
//     stream names, rebuilt whenever they are unknown.
//  2. Dataset n lives in "ncdataset" + n, its summary in "ncdsinfo" + n; a
//     dataset created without saving counts, but has no stream yet.
//  3. The dataset cache holds weak references only; the summary cache owns
//     its summaries (an empty entry marks an unreadable summary).
//  4. A stream that cannot be read is reported and never deleted.
//  5. A failed creation leaves the project's variables, observations,
//     class names, batch-name map and lists as they were before the call.
#include <algorithm>
#include <sstream>

#include "dvstream/DvStreamError.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/dataset.h"
#include "nc/project/CompoundDatasetFactory.h"
#include "nc/project/CreateDataset.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectDatasetsDetail.h"
#include "nc/util/NCError.h"

namespace
{
std::vector<int> StreamNumbers(const DvStreamSource* pSource, int iKind)
{
    std::vector<int> numbers;
    const auto pNames = pSource ? pSource->GetFileNames() : nullptr;
    if (pNames)
        for (const std::string& strName : *pNames)
            if (const long long n = ProjectStreams::StreamNumber(iKind, strName); n > 0)
                numbers.push_back(static_cast<int>(n));
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

NCError WriteFailed(int iNumber)
{
    return NCError(ExceptionMessage("The dataset {1} could not be saved.") % iNumber);
}
} // namespace

// ---- counting and numbering -----------------------------------------------------------------

int NCProject::SearchNumDataSets() const
{
    const int n = static_cast<int>(StreamNumbers(mpDataSource.get(), 2).size());
    return n > 0 ? n : static_cast<int>(StreamNumbers(mpDataSource.get(), 3).size());
}

int NCProject::GetNumDataSets() const
{
    if (miNumDataSets == -1)
        miNumDataSets = SearchNumDataSets();
    return miNumDataSets;
}

void NCProject::ReadDatasetNumbers() const
{
    std::vector<int> numbers = StreamNumbers(mpDataSource.get(), IsReducedProject() ? 3 : 2);
    std::lock_guard lock(mDataSetMutex);
    // Datasets created without saving have no stream yet: those held in
    // memory, ascending, as many as the count has more; else one after the
    // largest.
    if (miNumDataSets >= 0 && miNumDataSets > static_cast<int>(numbers.size())) {
        const size_t nStored = numbers.size();
        for (const auto& [n, weak] : mDataSetMap)
            if (static_cast<int>(numbers.size()) < miNumDataSets && !weak.expired() &&
                !std::binary_search(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(nStored), n))
                numbers.push_back(n);
        if (numbers.size() == nStored)
            numbers.push_back(numbers.empty() ? 1 : numbers.back() + 1);
    }
    std::sort(numbers.begin(), numbers.end());
    mDataSetNumbers = std::move(numbers);
}

int NCProject::GetDataSetNumber(int iIndex) const
{
    DV_PRECONDITION(iIndex >= 1);
    bool bEmpty = false;
    {
        std::lock_guard lock(mDataSetMutex);
        bEmpty = mDataSetNumbers.empty();
    }
    if (bEmpty)
        ReadDatasetNumbers();
    std::lock_guard lock(mDataSetMutex);
    if (iIndex > static_cast<int>(mDataSetNumbers.size()))
        return -1;
    return mDataSetNumbers[static_cast<std::size_t>(iIndex - 1)];
}

int NCProject::GetDataSetNumberNoTemps(int iIndex) const
{
    DV_PRECONDITION(iIndex >= 1);
    const std::vector<int> numbers = StreamNumbers(mpDataSource.get(), 2);
    if (iIndex > static_cast<int>(numbers.size()))
        return -1;
    return numbers[static_cast<size_t>(iIndex - 1)];
}

std::vector<int> NCProject::GetDataSets() const
{
    std::vector<int> numbers;
    const int n = GetNumDataSets();
    for (int k = 1; k <= n; ++k)
        numbers.push_back(GetDataSetNumber(k));
    return numbers;
}

std::vector<std::shared_ptr<const NCDataSetInfo>> NCProject::GetDataSetInfos(int iInclude, int iExclude) const
{
    std::vector<std::shared_ptr<const NCDataSetInfo>> infos;
    for (const int n : GetDataSets())
        if (auto pInfo = GetDataSetSummary(n))
            if ((pInfo->GetDataType() & iInclude) != 0 && (pInfo->GetDataType() & iExclude) == 0)
                infos.push_back(std::move(pInfo));
    return infos;
}

int NCProject::GetDatasetNum(int iTypeMask, unsigned int uSourceID) const
{
    for (const int n : GetDataSets())
        if (const auto pInfo = GetDataSetSummary(n))
            if ((pInfo->GetDataType() & iTypeMask) != 0 && pInfo->GetSourceID() == uSourceID)
                return n;
    return -1;
}

std::string NCProject::GetFirstFreeDataSetStreamName() const
{
    return GetStreamName(2, static_cast<unsigned int>(GetNextFreeDataSetNumber()));
}

int NCProject::GetNextFreeDataSetNumber() const
{
    int iLargest = 0;
    const std::string strBase = ProjectStreams::kStreamNames[2];
    if (const auto pNames = mpDataSource ? mpDataSource->GetFileNames() : nullptr)
        for (const std::string& strName : *pNames)
            if (strName.rfind(strBase, 0) == 0)
                iLargest =
                    std::max(iLargest, static_cast<int>(std::max(0LL, ProjectStreams::StreamNumber(2, strName))));
    return iLargest + 1;
}

void NCProject::InitDatasets() const
{
    mDataSetNames.clear();
    for (const int n : StreamNumbers(mpDataSource.get(), 2))
        if (const auto pInfo = GetDataSetSummary(n))
            ProjectDatasetNames::Set(mDataSetNames, n, pInfo->GetName());
    ReadDatasetNumbers();
}

// ---- finding datasets and summaries ---------------------------------------------------------

std::shared_ptr<const NCDataSet> NCProject::GetDataSet(int iNumber) const
{
    return const_cast<NCProject*>(this)->GetDataSet(iNumber);
}

std::shared_ptr<NCDataSet> NCProject::GetDataSet(int iNumber)
{
    {
        std::lock_guard lock(mDataSetMutex);
        if (const auto it = mDataSetMap.find(iNumber); it != mDataSetMap.end()) {
            if (auto pDataSet = it->second.lock())
                return pDataSet;
            mDataSetMap.erase(it);
        }
    }
    const std::string strStream = GetStreamName(2, static_cast<unsigned int>(std::max(iNumber, 0)));
    if (iNumber < 1 || !mpDataSource || !mpDataSource->StreamExists(strStream))
        return nullptr;
    auto pDataSet = NCDataSet::Create(GetSelf(), iNumber);
    bool bRead = false;
    try {
        bRead = ReadObject(*pDataSet, strStream);
    } catch (const NCInternalError&) {
        bRead = false;
    }
    // A damaged stream is reported and kept: the user may still recover it.
    if (!bRead)
        throw NCError(ExceptionMessage("The dataset {1} could not be read. The project file seems to be corrupt.") %
                      iNumber);
    {
        std::lock_guard lock(mDataSetMutex);
        auto& slot = mDataSetMap[iNumber];
        if (auto pOther = slot.lock())
            pDataSet = pOther;
        else
            slot = pDataSet;
    }
    if (GetCacheState() && iNumber == GetDataSetNumber(1))
        mpLastDataSet = pDataSet;
    std::lock_guard lock(mHolderMutex);
    if (miCacheNesting > 0)
        mCachedDataSets.insert(pDataSet);
    return pDataSet;
}

std::shared_ptr<const NCDataContainerBase> NCProject::GetDataSetInfo(int iNumber) const
{
    return GetDataSetSummary(iNumber);
}

std::shared_ptr<const NCDataSetInfo> NCProject::GetDataSetSummary(int iNumber) const
{
    if (iNumber < 1)
        return nullptr;
    std::lock_guard lock(mDataSetInfoMutex);
    if (const auto it = mDataSetInfos.find(iNumber); it != mDataSetInfos.end() && it->second)
        return it->second;
    auto pSelf = std::const_pointer_cast<NCProject>(GetSelf());
    if (!pSelf || !mpDataSource)
        return nullptr;
    const std::string strStream = NCDataSetInfo::GetStreamName(iNumber);
    if (!mpDataSource->StreamExists(strStream))
        return nullptr;
    // Reported once: the empty entry answers later requests.
    if (const auto it = mDataSetInfos.find(iNumber); it != mDataSetInfos.end())
        return nullptr;
    std::shared_ptr<NCDataSetInfo> pInfo;
    try {
        pInfo = NCDataSetInfo::Load(pSelf, iNumber);
    } catch (const NCInternalError&) {
        pInfo = nullptr;
    } catch (const DvStreamError&) {
        pInfo = nullptr;
    }
    mDataSetInfos[iNumber] = pInfo;
    if (!pInfo)
        UserComm::GetUserComm()->FatalError(
            ExceptionMessage("The summary of dataset {1} could not be read. The project file seems to be corrupt.") %
                iNumber,
            ExceptionMessage("Dialog caption", "Reading Dataset"));
    return pInfo;
}

// ---- writing --------------------------------------------------------------------------------

void NCProject::SaveDataSetInfo(const NCDataSetInfo& info)
{
    auto pCopy = std::make_shared<NCDataSetInfo>(info);
    if (!NCDataSetInfo::Store(*this, *pCopy))
        throw WriteFailed(info.GetNumber());
    std::lock_guard lock(mDataSetInfoMutex);
    mDataSetInfos[info.GetNumber()] = std::move(pCopy);
}

void NCProject::ClearDatasetInfo(int iNumber)
{
    std::lock_guard lock(mDataSetInfoMutex);
    mDataSetInfos.erase(iNumber);
}

void NCProject::SaveDataSetInfo()
{
    std::map<int, std::weak_ptr<NCDataSet>> copy;
    {
        std::lock_guard lock(mDataSetMutex);
        copy = mDataSetMap;
    }
    for (const auto& [number, weak] : copy) {
        const auto pDataSet = weak.lock();
        if (!pDataSet || !pDataSet->IsDirty())
            continue;
        const NCDataSetInfo info{std::shared_ptr<const NCDataSet>(pDataSet)};
        if (!mpDataSource || !WriteObject(*pDataSet, GetStreamName(2, static_cast<unsigned int>(number))))
            throw WriteFailed(number);
        SaveDataSetInfo(info);
        if (number <= static_cast<int>(mDataSetNames.size()))
            mDataSetNames[static_cast<size_t>(number - 1)] = pDataSet->GetName();
    }
}

void NCProject::SaveDataSet(const std::shared_ptr<const NCDataSet>& pDataSet)
{
    if (!pDataSet || pDataSet->GetNumber() < 1)
        throw NCInternalError("NCProject::SaveDataSet");
    const int iNumber = pDataSet->GetNumber();
    if (!mpDataSource ||
        !WriteObject(const_cast<NCDataSet&>(*pDataSet), GetStreamName(2, static_cast<unsigned int>(iNumber))))
        throw WriteFailed(iNumber);
    SaveDataSetInfo(NCDataSetInfo(pDataSet));
    if (mpLastDataSet && mpLastDataSet->GetNumber() == iNumber)
        mpLastDataSet.reset();
    if (mpNewDataSet && mpNewDataSet->GetNumber() == iNumber)
        mpNewDataSet.reset();
    ProjectDatasetNames::Set(mDataSetNames, iNumber, pDataSet->GetName());
    {
        std::lock_guard lock(mDataSetMutex);
        mDataSetMap[iNumber] = std::const_pointer_cast<NCDataSet>(pDataSet);
    }
    bool bListed = false;
    {
        std::lock_guard lock(mDataSetMutex);
        bListed = std::binary_search(mDataSetNumbers.begin(), mDataSetNumbers.end(), iNumber);
    }
    if (!bListed) {
        miNumDataSets = SearchNumDataSets();
        ReadDatasetNumbers();
    }
    if (IsDirty() && !Save())
        throw WriteFailed(iNumber);
}

void NCProject::SaveCompoundDataSet(const CompoundDataset& view) const
{
    std::lock_guard lock(mContainerMutex);
    mpCompoundDatasetFactory->SaveDataSet(view);
    // The tables held for models may be the one just replaced: the next
    // request reads what is stored now.
    mpActiveFullDataContainer.reset();
    mCompoundDataSetMap.clear();
}

// ---- creating -------------------------------------------------------------------------------

namespace
{
// What a failed creation puts back: the dataset names and the project's
// variables. The variables are kept in memory, not read back from the file:
// a dataset created without saving uses variables the file does not hold
// yet. The observations the creation added stay in the project's list.
class CreationSnapshot
{
public:
    CreationSnapshot(NCProject& project, const std::vector<std::string>& names)
        : mrProject(project), mDataSetNames(names)
    {
        std::ostringstream vars;
        vars << project.GetVariables();
        mVariables = vars.str();
    }

    void Restore(std::vector<std::string>& names)
    {
        // Nothing outside holds the variables' infos across this call, so
        // the table is read back from its state before the call.
        std::istringstream vars(mVariables);
        NCVariables& variables = mrProject.GetVariables();
        variables.DeleteContainer();
        vars >> variables;
        names = mDataSetNames;
    }

private:
    NCProject& mrProject;
    std::string mVariables;
    std::vector<std::string> mDataSetNames;
};
} // namespace

std::shared_ptr<NCDataSet> NCProject::CreateDataset(DatasetComponents* pComponents, bool bSave, int iNumber)
{
    if (!pComponents)
        throw NCInternalError("NCProject::CreateDataset");
    const std::string strStream =
        iNumber < 1 ? GetFirstFreeDataSetStreamName() : GetStreamName(2, static_cast<unsigned int>(iNumber));
    int iNew = static_cast<int>(ProjectStreams::StreamNumber(2, strStream));
    const bool bHadDatasets = GetNumDataSets() > 0;
    const bool bHadModels = GetNumModels() > 0;
    if (bHadModels && !bHadDatasets && iNew == 1)
        iNew = 2;
    // Nothing to create: nothing changes, whatever the number asked for.
    const auto& vars = pComponents->mpVariableInfos;
    const auto& obs = pComponents->mpObservationInfos;
    if (!vars || vars->empty() || !obs || obs->empty())
        return nullptr;
    const auto isLoaded = [this](int n) {
        std::lock_guard lock(mDataSetMutex);
        const auto it = mDataSetMap.find(n);
        return it != mDataSetMap.end() && !it->second.expired();
    };
    if (iNumber < 1) {
        // A dataset created without saving holds its number until it is
        // written: the next one takes the number after it.
        while (isLoaded(iNew))
            ++iNew;
    } else if (isLoaded(iNew) ||
               (mpDataSource && (mpDataSource->StreamExists(GetStreamName(2, static_cast<unsigned int>(iNew))) ||
                                 mpDataSource->StreamExists(GetStreamName(3, static_cast<unsigned int>(iNew)))))) {
        // Never over another dataset: its values would be lost.
        throw NCError(ExceptionMessage("The dataset {1} exists already.") % iNew);
    }
    // The bundle is read, not taken over: the creation consumes a copy.
    DatasetComponents work(*pComponents);
    if (work.mpPhaseInfoVector)
        for (auto& pPhase : *work.mpPhaseInfoVector)
            if (pPhase)
                pPhase = pPhase->Clone();
    mpNewDataSet.reset();
    CreationSnapshot snapshot(*this, mDataSetNames);
    std::shared_ptr<NCDataSet> pDataSet;
    const auto rollBack = [&] {
        if (pDataSet) {
            std::lock_guard lock(mDataSetMutex);
            mDataSetMap.erase(iNew);
        }
        pDataSet.reset();
        snapshot.Restore(mDataSetNames);
    };
    try {
        std::vector<std::string> classNames = mClassNames;
        std::map<std::uint32_t, std::string> idNames = mIDNames;
        pDataSet = NCCreateDataset(&work, classNames, idNames, iNew, *this);
        mClassNames = std::move(classNames);
        mIDNames = std::move(idNames);
        if (!bHadDatasets && !bHadModels && pComponents->mpBatchImportSettings)
            SetBatchImportSettings(pComponents->mpBatchImportSettings.get());
        ProjectDatasetNames::Set(mDataSetNames, iNew, pDataSet->GetName());
        if (AliasAccess(*mpVariables, pDataSet->GetUsedVarAliases()).HasSpectralID())
            pDataSet->SetSpectralIDName(pComponents->mstrSpectralIDName);
        {
            std::lock_guard lock(mDataSetMutex);
            mDataSetMap[iNew] = pDataSet;
        }
        mbIsDirty = true;
        if (bSave && !Save()) {
            UserComm::GetUserComm()->FatalError(ExceptionMessage("Could not save the new dataset."),
                                                ExceptionMessage("Dialog caption", "Creating Dataset"));
            rollBack();
            return nullptr;
        }
    } catch (int) {
        // A type clash, already reported to the user.
        rollBack();
        return nullptr;
    } catch (...) {
        rollBack();
        throw;
    }
    if (miNumDataSets >= 0)
        ++miNumDataSets;
    {
        std::lock_guard lock(mDataSetMutex);
        if (!mDataSetNumbers.empty() && !std::binary_search(mDataSetNumbers.begin(), mDataSetNumbers.end(), iNew)) {
            mDataSetNumbers.push_back(iNew);
            std::sort(mDataSetNumbers.begin(), mDataSetNumbers.end());
        }
    }
    // The first dataset of a new project is its first prediction set (in a
    // project with a prediction engine, which alone makes sets). A set
    // is made from a dataset's stored summary: an unsaved dataset becomes set 1
    // when the set is first asked for after it was saved.
    // Stored as it is in memory: the next reader takes it from here.
    if (bSave)
        mpNewDataSet = pDataSet;
    if (bSave && !bHadDatasets && !bHadModels && mServices.mpPredictionEngine)
        GetPredSetManipulator(false, -1);
    NCSignals::RaiseDatasetCreated(*this, *pDataSet);
    return pDataSet;
}
