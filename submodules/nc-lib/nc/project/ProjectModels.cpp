// The models of a project: descriptors, numbering, the active model and the
// model objects (whose classes are not built yet).
#include <algorithm>
#include <set>
#include <exception>
#include <new>

#include <boost/format.hpp>

#include "dvstream/TempFolderSource.h"
#include "nc/project/ProjectFileSession.h"
#include "utl/UserComm.h"

#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/ProjectStreamNames.h"
#include "nc/dataset/dataset.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelBase.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/CompoundDatasetFactory.h"
#include "nc/project/ModelClassRegistry.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/Project.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "nc/spectral/WCTSModel.h"
#include "nc/spectral/WDSModel.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

using NCMissing::kMisInt;

namespace
{
// Class models (one model per class or phase of a workset) have the
// workset-type byte 0x04 of the combined type code.
bool IsClassModel(const ModelInfo& info)
{
    // The mask drops the low byte, so only the workset byte counts. Code 1026 (0x402) gives 0x400
    // and is a class model, while 1282 (0x502) gives 0x500 and code 2 gives 0, so neither of those
    // is.
    return (info.meModelType & 0xFF00u) == 0x400u;
}

// The mother number may be stored with either sign, so -3 and 3 both give 3. Callers negate the
// result where they need the mother's own key, because mothers are held under negative numbers in
// mModelInfos.
int AbsMother(const ModelInfo& info)
{
    return info.miMotherModel < 0 ? -info.miMotherModel : info.miMotherModel;
}
} // namespace

// ---- descriptors ----------------------------------------------------------------------------

void NCProject::InitModels() const
{
    // Both lists are built anew from the stored streams, but mModelInfos is not emptied: entries
    // read again are replaced and others stay. Whoever deletes a model must therefore erase its
    // map entry too, as UnconditionallyDeleteModel does just before it calls this.
    mpGroupModelNumbers.reset();
    mModelNumbers.clear();
    std::set<int> mothers;
    const auto pNames = mpDataSource ? mpDataSource->GetFileNames() : nullptr;
    // The old descriptor of a model being replaced is kept stored, not listed.
    const int iReplaced = miReplacedModel;
    // While a model is being replaced, UnconditionallyDeleteModel leaves its streams in place.
    // Without this test the next pass here would list the old descriptor again. Both spellings of
    // the stream name are compared, as in the number check further down.
    const auto isReplaced = [&](const std::string& strName) {
        return iReplaced != 0 && (strName == GetStreamName(5, static_cast<unsigned int>(iReplaced)) ||
                                  strName == ProjectStreams::kStreamNames[5] + std::to_string(iReplaced));
    };
    if (pNames) {
        for (const std::string& strName : *pNames) {
            // A search with rfind from position 0 can match only at the start of the name, so this
            // is a prefix test.
            if (strName.rfind(ProjectStreams::kStreamNames[5], 0) != 0 || isReplaced(strName))
                continue;
            auto pInfo = std::make_shared<ModelInfo>();
            // A half-read descriptor would stand for the model with the
            // reader's defaults, and the next edit of it would write it over
            // its stream: the open fails instead, and nothing is written.
            if (!ReadObject(*pInfo, strName))
                throw NCError(ExceptionMessage("The description of a model ({1}) could not be read. The project file "
                                               "seems to be corrupt.") %
                              strName);
            const int iNumber = pInfo->miModelNumber;
            // A descriptor stored under another number than its own is damaged.
            // (a mother's number is written unsigned; older files wrote it signed).
            if (strName != GetStreamName(5, static_cast<unsigned int>(iNumber)) &&
                strName != ProjectStreams::kStreamNames[5] + std::to_string(iNumber))
                throw NCError(ExceptionMessage("The description of a model ({1}) could not be read. The project file "
                                               "seems to be corrupt.") %
                              strName);
            // The sign decides the list: positive numbers are models, negative ones are mothers.
            // Mothers stay out of mModelNumbers, so GetModelIndex answers -1 for them.
            if (iNumber > 0)
                mModelNumbers.push_back(iNumber);
            else if (iNumber < 0)
                mothers.insert(iNumber);
            // The lock covers just the exchange of the pointer, not the reading of the stream.
            // Whoever already holds the earlier descriptor keeps a valid object, because the entry
            // is replaced and not changed.
            std::lock_guard lock(mModelMutex);
            mModelInfos[iNumber] = std::move(pInfo);
        }
    }
    // With nothing stored, mpGroupModelNumbers stays null. GetGroupModelIndex answers -1 in that
    // state and GetGroupModelNumber throws.
    if (mModelNumbers.empty() && mothers.empty())
        return;
    // Ascending order is a rule of this list: GetNextFreeModelNumber takes the last entry as the
    // largest, and GroupedModels places a group where its lowest member stands. The grouping below
    // looks descriptors up by number, so it has to follow both the reading and the sorting.
    std::sort(mModelNumbers.begin(), mModelNumbers.end());
    std::vector<int> groups = GroupedModels(true);
    const std::set<int> placed(groups.begin(), groups.end());
    // A mother that no listed class model refers to is still shown, at the end. With mothers -2
    // and -1, where only -1 has members 4 and 5, the list becomes -1, 4, 5, -2.
    for (const int iMother : mothers)
        if (!placed.count(iMother))
            groups.push_back(iMother);
    mpGroupModelNumbers = std::make_unique<NCIntegralVector<int, kMisInt>>(static_cast<int>(groups.size()));
    for (std::size_t i = 0; i < groups.size(); ++i)
        (*mpGroupModelNumbers)(static_cast<int>(i) + 1) = groups[i];
    // Each run of this method reads the descriptors from their streams again, so an expansion made
    // in memory earlier is lost and has to be repeated here. Version 0 is left out of the upgrade.
    if (miFileVersion != 0 && miFileVersion <= 8)
        UpgradeOldRecipeRecords();
}

// Flattens the models into one list in which each mother, as a negative number, comes before its
// members. Take plain models 1 and 3, and class models 2 and 4 of mother 1: with bOthers the
// result is 1, -1, 2, 4, 3, and without it -1, 2, 4. A listed number without a descriptor raises
// NCInternalError.
std::vector<int> NCProject::GroupedModels(bool bOthers) const
{
    std::vector<int> groups;
    std::set<int> placed;
    for (const int iNumber : mModelNumbers) {
        // Members further down the list were already placed together with the first member of
        // their group, so they are passed over here.
        if (placed.count(iNumber))
            continue;
        const auto pInfo = GetModelInfo(iNumber);
        if (!pInfo)
            throw NCInternalError("NCProject::InitModels",
                                  ExceptionMessage("Initialization of model {1} failed.") % iNumber);
        if (IsClassModel(*pInfo)) {
            // A group once, where its first member stands, whether or not
            // its members stand together in the list.
            if (placed.insert(-AbsMother(*pInfo)).second)
                groups.push_back(-AbsMother(*pInfo));
            const auto members =
                ModelUtilities::FindMatchingModels(*this, iNumber, true, ModelUtilities::ClassModelsToo);
            // The result of insert both tests and records a number, so a member that is returned
            // more than once still appears once.
            for (int m = 1; m <= members.Size(); ++m)
                if (placed.insert(members[m]).second)
                    groups.push_back(members[m]);
        } else if (bOthers) {
            groups.push_back(iNumber);
            placed.insert(iNumber);
        }
    }
    return groups;
}

// Gives the grouped list without the models that belong to no class group; it is an empty vector
// when there are no class models. The target vector counts from 1, hence the shifted index.
NCIntegralVector<int, kMisInt> NCProject::GetGroupedClassModels() const
{
    const std::vector<int> groups = GroupedModels(false);
    NCIntegralVector<int, kMisInt> list(static_cast<int>(groups.size()));
    for (std::size_t i = 0; i < groups.size(); ++i)
        list(static_cast<int>(i) + 1) = groups[i];
    return list;
}

// Expands the batch level records of projects stored with file version 8 or lower. Mothers and
// models without such records are left alone, and a project that has no records needs no upgrade
// service at all.
void NCProject::UpgradeOldRecipeRecords() const
{
    std::vector<int> numbers;
    {
        // The numbers are collected first and the lock is given up again, because GetModelInfoCopy
        // takes the same mutex and Expand is handed the whole project.
        std::lock_guard lock(mModelMutex);
        for (const auto& [iNumber, pInfo] : mModelInfos)
            if (iNumber > 0 && pInfo && !pInfo->mBatchLevelInfos.empty())
                numbers.push_back(iNumber);
    }
    if (numbers.empty())
        return;
    const OldRecipeUpgrade* pUpgrade = mServices.mpOldRecipeUpgrade.get();
    if (!pUpgrade)
        throw NCError(ExceptionMessage("Projects of file version 8 or lower cannot be read by this program."));
    // Ascending model numbers; the descriptors change in memory only.
    for (const int iNumber : numbers) {
        auto pCopy = GetModelInfoCopy(iNumber);
        if (!pCopy)
            continue;
        for (auto& pRecord : pCopy->mBatchLevelInfos) {
            if (!pRecord)
                continue;
            // The record is exchanged for an expanded copy instead of being edited, since the old
            // one may still be shared with the descriptor that others are reading.
            auto pNew = std::make_shared<CreateBatchLevelInfo>(*pRecord);
            pUpgrade->Expand(pNew->mvComponents, *pCopy, *this);
            pRecord = pNew;
        }
        // The finished descriptor replaces the old one in a single step, so a reader gets either
        // the old or the fully expanded state.
        std::lock_guard lock(mModelMutex);
        mModelInfos[iNumber] = std::shared_ptr<const ModelInfo>(std::move(pCopy));
    }
}

// Looks a descriptor up in steps: 0 has none, then the map is asked, then two special cases
// follow, a vanished active model and a mother without a stored descriptor. Callers must expect
// null. The call can change the active model and raise its signal, so it should not be made while
// holding mHolderMutex or mContainerMutex, which SetActiveModel locks.
std::shared_ptr<const ModelInfo> NCProject::GetModelInfo(int iModel) const
{
    if (iModel == 0)
        return nullptr;
    {
        std::lock_guard lock(mModelMutex);
        if (const auto it = mModelInfos.find(iModel); it != mModelInfos.end())
            return it->second;
    }
    // The map lock is already released at this point, so SetActiveModel and the receivers of its
    // signal can read descriptors themselves.
    if (iModel == miActiveModel) {
        // The active model has vanished.
        const_cast<NCProject*>(this)->SetActiveModel(0, false);
        return nullptr;
    }
    if (iModel > 0)
        return nullptr;
    // A mother without a stored descriptor: made from its first member.
    for (const int iMember : mModelNumbers) {
        // This inner call gets a positive number and so never comes back to this loop. The lowest
        // numbered member with that mother supplies the content.
        const auto pMember = GetModelInfo(iMember);
        if (pMember && AbsMother(*pMember) == -iModel) {
            auto pMother = std::make_shared<ModelInfo>(*pMember);
            // The made descriptor takes over everything from the member except its number, its
            // mother and its name; for -3 the name is "BM3". It is not put into the map, so each
            // call builds another object and two results must not be compared by address.
            pMother->miModelNumber = iModel;
            pMother->miMotherModel = 0;
            pMother->mstrName = (boost::format("BM%1%") % -iModel).str();
            return pMother;
        }
    }
    return nullptr;
}

// Stored descriptors are const and shared, so an edit starts from this private copy and ends with
// SaveModelInfo. Null means that there is no such model.
std::unique_ptr<ModelInfo> NCProject::GetModelInfoCopy(int iModel) const
{
    const auto pInfo = GetModelInfo(iModel);
    return pInfo ? std::make_unique<ModelInfo>(*pInfo) : nullptr;
}

// Writes the descriptor to its stream first and updates the map afterwards, so a failed write
// leaves the descriptor in memory as it was. A number that is new to the project does not appear
// in mModelNumbers until InitModels runs.
void NCProject::SaveModelInfo(const ModelInfo* pInfo, int iChanged)
{
    if (!pInfo)
        throw NCInternalError("NCProject::SaveModelInfo");
    // The map gets an object of its own, so later changes to the caller's descriptor do not reach
    // readers of the project.
    auto pCopy = std::make_shared<ModelInfo>(*pInfo);
    if (!WriteObject(*pCopy, GetStreamName(5, static_cast<unsigned int>(pInfo->miModelNumber))))
        throw NCError(ExceptionMessage("The description of model {1} could not be saved.") % pInfo->miModelNumber);
    {
        std::lock_guard lock(mModelMutex);
        mModelInfos[pInfo->miModelNumber] = std::move(pCopy);
    }
    // The signal goes out after the lock is released, so receivers can ask for descriptors. It
    // carries the caller's pointer, not the stored copy, so a receiver should not keep it beyond
    // the call.
    if ((iChanged & ModelChangeInfo::Silent) == 0) {
        ModelChangeInfo change;
        change.mpModelInfo = pInfo;
        change.miChanged = iChanged;
        NCSignals::RaiseModelChanged(*this, change);
    }
}

// The result runs parallel to mModelNumbers: ascending, without mothers. An entry can be null when
// a listed number has no descriptor, so users of the list test each pointer.
std::vector<std::shared_ptr<const ModelInfo>> NCProject::GetAllModelInfos() const
{
    std::vector<std::shared_ptr<const ModelInfo>> infos;
    for (const int iNumber : mModelNumbers)
        infos.push_back(GetModelInfo(iNumber));
    return infos;
}

// Goes by the presence of the kind 9 stream alone, the one GetModel reads a fitted model from.
// IsModelFitted asks the descriptor instead.
bool NCProject::ReadIsModelFitted(int iModel) const
{
    return mpDataSource && mpDataSource->StreamExists(GetStreamName(9, static_cast<unsigned int>(iModel)));
}

bool NCProject::IsModelFitted(int iModel) const
{
    const auto pInfo = GetModelInfo(iModel);
    return pInfo && pInfo->IsModelFitted(*this);
}

// ---- numbering ------------------------------------------------------------------------------

int NCProject::GetModelNumber(int iIndex) const
{
    // Indices count from 1. With models 2, 5 and 9, index 2 gives 5, while 0 and 4 give -1.
    if (iIndex < 1 || iIndex > static_cast<int>(mModelNumbers.size()))
        return -1;
    return mModelNumbers[static_cast<std::size_t>(iIndex - 1)];
}

// The inverse of GetModelNumber: with models 2, 5 and 9, model 5 gives 2 and model 4 gives -1.
// Other methods use a result below 1 as the test that a model is not listed; it also holds for 0
// and for mothers.
int NCProject::GetModelIndex(int iModel) const
{
    const auto it = std::find(mModelNumbers.begin(), mModelNumbers.end(), iModel);
    return it == mModelNumbers.end() ? -1 : static_cast<int>(it - mModelNumbers.begin()) + 1;
}

// Gaps are not filled: after 1, 2 and 5 comes 6. Once the last model is deleted its number is
// given out again, so nothing kept under a number may outlive the model.
int NCProject::GetNextFreeModelNumber() const
{
    return mModelNumbers.empty() ? 1 : mModelNumbers.back() + 1;
}

// Mothers are numbered in a series of their own, apart from the models. The number returned is
// positive: with class models of mothers 1 and 3 it is 4, and without class models it is 1.
int NCProject::GetNextFreeMotherModelNumber() const
{
    int iMax = 0;
    for (const auto& pInfo : GetAllModelInfos())
        if (pInfo && IsClassModel(*pInfo))
            iMax = std::max(iMax, AbsMother(*pInfo));
    return iMax + 1;
}

int NCProject::GetNextFreeSessionNumber() const
{
    int iMax = 0;
    for (const auto& pInfo : GetAllModelInfos())
        if (pInfo)
            iMax = std::max(iMax, pInfo->GetSessionNumber());
    return std::max(iMax + 1, 1);
}

// Counts only the mothers in the grouped list: -1 asks for the first, -2 for the second. In the
// list 1, -1, 2, 4, -3, 5 the index -2 gives -3. When there are fewer mothers the answer is 0; an
// index of 0 or above is a caller's error.
int NCProject::GetGroupModelNumber(int iNegativeIndex) const
{
    if (iNegativeIndex >= 0 || !mpGroupModelNumbers)
        throw NCInternalError("NCProject::GetGroupModelNumber");
    int iSeen = 0;
    for (int i = 1; i <= mpGroupModelNumbers->Size(); ++i)
        if ((*mpGroupModelNumbers)[i] < 1 && ++iSeen == -iNegativeIndex)
            return (*mpGroupModelNumbers)[i];
    return 0;
}

// Gives the position in the grouped list, counted from 1. In the list -1, 2, 4, model 4 is at 3,
// but with bViaMother the position of its mother is returned, which is 1. A model without a class
// mother has no such position and gives -1.
int NCProject::GetGroupModelIndex(int iModel, bool bViaMother) const
{
    if (!mpGroupModelNumbers)
        return -1;
    int iWanted = iModel;
    if (bViaMother) {
        const auto pInfo = GetModelInfo(iModel);
        if (!pInfo || !pInfo->HasClassMother())
            return -1;
        iWanted = -AbsMother(*pInfo);
    }
    for (int i = 1; i <= mpGroupModelNumbers->Size(); ++i)
        if ((*mpGroupModelNumbers)[i] == iWanted)
            return i;
    return -1;
}

// The entry found first may be the mother or one of its members; a mother answers with its own
// number and a member with the one it refers to. The result carries no minus sign, so it must be
// negated to address the mother. 0 means that no model has this workset group.
int NCProject::GetMotherWorksetNumber(std::uint32_t uWorksetGroup) const
{
    std::lock_guard lock(mModelMutex);
    for (const auto& [number, pInfo] : mModelInfos)
        if (pInfo->muWorksetID == uWorksetGroup)
            return number < 0 ? -number : AbsMother(*pInfo);
    return 0;
}

// A model without a class mother stands for itself. Its descriptor is looked up by number, so the
// caller gets the stored state and not the object passed in.
std::shared_ptr<const ModelInfo> NCProject::GetMotherModelInfo(const ModelInfo* pInfo) const
{
    if (!pInfo)
        return nullptr;
    return pInfo->HasClassMother() ? GetModelInfo(-AbsMother(*pInfo)) : GetModelInfo(pInfo->miModelNumber);
}

// -1 keeps a missing model apart from a model that has 0 components.
int NCProject::GetNumComponents(int iModel) const
{
    const auto pInfo = GetModelInfo(iModel);
    return pInfo ? pInfo->SizeComponents() : -1;
}

// ---- the active model -----------------------------------------------------------------------

bool NCProject::SetActiveModel(int iModel, bool bGroup)
{
    // When no positive member is found the number stays negative, and the index test below refuses
    // it.
    if (iModel < 0) {
        // A mother stands for the lowest model of its group.
        const auto members = ModelUtilities::FindMatchingModels(*this, iModel, true, ModelUtilities::AllGroupModels);
        for (int m = 1; m <= members.Size(); ++m)
            if (members[m] > 0) {
                iModel = members[m];
                break;
            }
    }
    // 0 is accepted and means that no model is active. For a number that is not listed, nothing
    // has been changed yet when false is returned.
    if (iModel != 0 && GetModelIndex(iModel) < 1)
        return false;
    if (iModel == miActiveModel && bGroup == mbActiveModelFlag)
        return true;
    UserComm* pSink = UserComm::GetUserComm();
    if (pSink)
        pSink->HourGlassOn();
    if (iModel != miActiveModel) {
        // Declared before the lock on purpose of order: locals are destroyed in reverse, so the
        // mutex is released first and a model that dies here runs its destructor outside it.
        std::shared_ptr<ModelBase> pReleased;
        std::lock_guard lock(mHolderMutex);
        pReleased.swap(mpActiveModel);
    }
    mbActiveModelFlag = bGroup;
    // The container slot has to be empty before the new one is asked for.
    // GetFullModelDataContainer returns whatever the slot holds for the active model, so a
    // container left here would be handed out for the wrong model.
    std::shared_ptr<const FullCompoundDataset> pPrevious;
    {
        std::lock_guard lock(mContainerMutex);
        pPrevious.swap(mpActiveFullDataContainer);
    }
    // Set before the container is fetched, because GetFullModelDataContainer recognises the active
    // model by this number.
    miActiveModel = iModel;
    std::shared_ptr<const FullCompoundDataset> pContainer;
    try {
        pContainer = GetFullModelDataContainer(iModel);
    } catch (const NCError&) {
        // A model whose datasets are gone has no container; it stays active.
    }
    {
        std::lock_guard lock(mContainerMutex);
        mpActiveFullDataContainer = pContainer;
    }
    // Raised after the number, the flag and the container agree, so receivers see the new state as
    // a whole.
    NCSignals::RaiseActiveModelChanged(*this, iModel, bGroup);
    if (pSink)
        pSink->HourGlassOff();
    // False does not always mean a refusal: a model without a container has become active all the
    // same, and so has the choice of 0.
    return pContainer != nullptr;
}

// ---- model edits ----------------------------------------------------------------------------

void NCProject::SetModelName(const std::string& strTitle, int iModel)
{
    // The copy is edited and then saved. If saving fails, the stored descriptor in memory still
    // has the old name, and the first error travels inside the new one.
    auto pCopy = GetModelInfoCopy(iModel);
    if (!pCopy)
        throw NCError(ExceptionMessage("Could not read the model description for model {1}.") % iModel);
    pCopy->mstrName = strTitle;
    try {
        SaveModelInfo(pCopy.get(), ModelChangeInfo::NameOrDescription);
    } catch (const NCError& e) {
        throw NCError(ExceptionMessage("The model name for model {1} could not be changed.\nThe information could "
                                       "not be saved.") %
                          iModel,
                      e);
    }
}

void NCProject::SetModelDescription(const std::string& strText, int iModel)
{
    const auto pInfo = GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Could not read the model description for model {1}.") % iModel);
    // An unchanged text ends the call before any dependant is looked for, so no question is asked
    // for nothing.
    if (pInfo->mstrDescription == strText)
        return;
    try {
        // The exported names carry the description: a base model's dependants
        // go first (after one question), then its export ends.
        if (GetHierarchicalParts(iModel) != 0) {
            std::set<int> dependants;
            ModelUtilities::GetModelDependencies(*this, iModel, dependants, false);
            // The model itself is taken out if it is among its own dependants; otherwise the loop
            // below would delete the model that is to be renamed.
            dependants.erase(iModel);
            if (!dependants.empty() &&
                UserComm::GetUserComm()->AskUserYesNo(
                    ExceptionMessage("Do you want to continue?"),
                    ExceptionMessage("All hierarchical top models depending on this model will be removed\nif you "
                                     "change the description."),
                    ExceptionMessage("Dialog caption. Description of dataset", "Change Description"), 1) != 1)
                return;
            // The highest numbers go first. Deleting one dependant can take others with it, hence
            // the test that the model still exists before each deletion.
            for (auto it = dependants.rbegin(); it != dependants.rend(); ++it) {
                bool bAsked = false;
                if (GetModelInfo(*it) && !DeleteModel(*it, bAsked, true))
                    return;
            }
            // Kept silent because the save below raises the signal for the whole change.
            SetHierarchicalBaseModel(iModel, 0, ModelChangeInfo::Silent);
        }
        // The copy is taken after SetHierarchicalBaseModel. One taken before it could write an
        // outdated descriptor back over what that call changed.
        auto pCopy = GetModelInfoCopy(iModel);
        if (!pCopy)
            throw NCError(ExceptionMessage("Could not read the model description for model {1}.") % iModel);
        pCopy->mstrDescription = strText;
        SaveModelInfo(pCopy.get(), ModelChangeInfo::NameOrDescription);
    } catch (const NCError& e) {
        throw NCError(ExceptionMessage("The model description for model {1} could not be changed.\nThe information "
                                       "could not be saved.") %
                          iModel,
                      e);
    }
}

// ---- model objects --------------------------------------------------------------------------

namespace
{
// The first live filter of the list with that identifier; expired entries
// are skipped and stay.
std::shared_ptr<const SpectralModel>
AcquireFilter(std::mutex& rMutex, const std::vector<std::weak_ptr<const SpectralModel>>& list, unsigned int uID)
{
    // The lists hold weak pointers, so the cache alone does not keep a filter alive. The strong
    // pointer obtained here is the one that is returned, so the filter cannot vanish between the
    // test and the return.
    std::lock_guard lock(rMutex);
    for (const auto& weak : list)
        if (auto p = weak.lock(); p && p->GetFilterID() == uID)
            return p;
    return nullptr;
}

// Drops the expired entries and appends the filter (nothing for none).
void CacheFilter(std::mutex& rMutex, std::vector<std::weak_ptr<const SpectralModel>>& list,
                 const std::shared_ptr<const SpectralModel>& pFilter)
{
    // A failed read is not remembered, so the next request tries the stream again.
    if (!pFilter)
        return;
    std::lock_guard lock(rMutex);
    std::erase_if(list, [](const auto& weak) { return weak.expired(); });
    list.push_back(pFilter);
}

// The stream kind of a stored filter type, 0 for a type the project does not store.
int FilterStreamKind(SpectralModel::EFilterType eType)
{
    // These kinds must agree with the ones used for reading: GetTimeSeriesFilter looks in 21 and
    // 22, GetSpectralFilter in 23. The result 0 makes SaveSpectralModel report a failure.
    switch (eType) {
    case SpectralModel::eWCTS:
        return 21;
    case SpectralModel::eWDTS:
        return 22;
    case SpectralModel::eChained:
        return 23;
    default:
        return 0;
    }
}

// The failure of the filter stored in strStream, with the reason.
NCError UnreadableFilter(const std::string& strStream, const std::string& strWhy)
{
    return NCError(ExceptionMessage("The filter stored in \"{1}\" cannot be read: {2}") % strStream % strWhy);
}

// The frame every reader of a stored filter runs in: read() reads the filter
// from the stream strStream. A failure of another type than the library's
// own (a text conversion, a failed precondition such as "The dkp should have
// been converted", an index out of range) comes out as NCError naming the
// stream and the reason, so that every caller, up to the C interface, can
// tell why; a lack of memory passes as it is.
template <class Read>
auto ReadStoredFilter(const std::string& strStream, Read&& read) -> decltype(read())
{
    const auto failed = [&strStream](const std::string& strWhy) { return UnreadableFilter(strStream, strWhy); };
    // The order of the handlers matters: std::bad_alloc is itself a std::exception, so the last
    // handler would turn it into an NCError if it came first.
    try {
        return read();
    } catch (const Exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const PreconditionViolation& e) {
        throw failed(e.Condition());
    } catch (const std::exception& e) {
        throw failed(e.what());
    }
}

// A time-series filter of the class read from its stream; null when the
// stream is absent or cannot be read (a damaged filter is not handed out).
template <class Filter>
std::shared_ptr<const SpectralModel> ReadTimeSeriesFilter(DvStreamSource* pSource, const std::string& strStream,
                                                          const SpectralProjectPtr& pProject)
{
    if (!pSource || !pSource->StreamExists(strStream))
        return nullptr;
    const std::unique_ptr<std::istream> pIn = pSource->GetIStream(strStream);
    if (!pIn)
        return nullptr;
    // An object alone is not enough: if the stream has failed by the end of the reading, the
    // filter counts as damaged. Lack of memory is not caught here and reaches the caller.
    try {
        std::shared_ptr<Filter> p = ReadStoredFilter(strStream, [&] { return Filter::Create(pProject, *pIn); });
        return (p && !pIn->fail()) ? p : nullptr;
    } catch (const Exception&) {
        return nullptr;
    }
}
} // namespace

// A missing stream gives null in both modes. A stream that is there but unreadable gives null when
// bQuiet is set; otherwise the user is told and the error is thrown on.
std::shared_ptr<SpectralModel> NCProject::ReadChainedFilter(const std::string& strStream, bool bQuiet) const
{
    if (!mpDataSource || !mpDataSource->StreamExists(strStream))
        return nullptr;
    const auto pStream = mpDataSource->GetIStream(strStream);
    if (!pStream)
        return nullptr;
    std::shared_ptr<ChainedSModel> pFilter;
    try {
        pFilter = ReadStoredFilter(strStream, [&] {
            auto p = ChainedSModel::Create(GetSelf(), *pStream);
            // A chain whose reader answers no (a class tag or a version it
            // does not take, data that end early) is not there for the
            // caller either: quietly no filter, else a failure that says so,
            // so that no prediction runs without the filter its model was
            // fitted behind.
            if (!p || pStream->fail())
                throw UnreadableFilter(strStream, "The stored data are damaged or incomplete.");
            return p;
        });
    } catch (const Exception& e) {
        if (bQuiet)
            return nullptr;
        if (UserComm* pSink = UserComm::GetUserComm())
            pSink->InformUser(UserCommMessage(e.GetMessageList()),
                              UserCommMessage(ExceptionMessage("Dialog caption", "Preprocessing")), 0);
        throw;
    }
    return pFilter;
}

// Asks the list of live filters first and reads the stream only when nobody holds the filter any
// more. With bQuiet unset, a damaged chain ends the call by an exception and nothing is cached.
std::shared_ptr<const SpectralModel> NCProject::GetSpectralFilter(unsigned int uID, bool bQuiet) const
{
    if (auto pLive = AcquireFilter(mFilterMutex, mSpectralFilters, uID))
        return pLive;
    const auto pFilter = ReadChainedFilter(GetStreamName(23, uID), bQuiet);
    // A chain whose members were given its source datasets on reading is
    // written back where the project is unpacked into a folder; a failed
    // write leaves the stream as it was read.
    if (const auto pChain = std::dynamic_pointer_cast<ChainedSModel>(pFilter);
        pChain && pChain->WasRepairedOnReading() &&
        ProjectFileSession::KindOf(mpDataSource.get()) == ProjectFileSession::EKind::eTempFolder)
        (void)WriteObject(*pChain, GetStreamName(23, pChain->GetFilterID()));
    CacheFilter(mFilterMutex, mSpectralFilters, pFilter);
    return pFilter;
}

bool NCProject::SaveSpectralModel(const std::shared_ptr<const SpectralModel>& pFilter,
                                  const std::shared_ptr<const NCDataSet>& pDataSet)
{
    // A null filter gives kind 0, and the condition below stops at that, so the filter is not
    // dereferenced.
    const int iKind = pFilter ? FilterStreamKind(pFilter->GetFilterType()) : 0;
    const bool bStorable = iKind != 0 && pDataSet && mpDataSource && !pFilter->GetDatasetNumbers().empty() &&
                           pFilter->GetFilterID() != UNIQUEID_UNKNOWN;
    const std::string strStream = bStorable ? GetStreamName(iKind, pFilter->GetFilterID()) : std::string();
    bool bWritten = false;
    // A stream already present under this identifier is not overwritten; the call then ends in the
    // failure message, like a filter that cannot be stored.
    if (bStorable && !mpDataSource->StreamExists(strStream)) {
        bWritten = WriteObject(const_cast<SpectralModel&>(*pFilter), strStream);
        // What a failed write left behind is removed, because the test above would take it for a
        // stored filter at the next attempt.
        if (!bWritten && mpDataSource->StreamExists(strStream))
            mpDataSource->DeleteSource(strStream);
    }
    if (!bWritten) {
        if (UserComm* pSink = UserComm::GetUserComm())
            pSink->FatalError(UserCommMessage(ExceptionMessage("Could not save the preprocessed dataset.")),
                              UserCommMessage(ExceptionMessage("Dialog caption", "Saving Spectral Model")));
        return false;
    }
    NCSignals::RaisePreprocessingCreated(*this, *pDataSet, *pFilter);
    return true;
}

// The identifier does not tell the class of the filter, so stream kind 21 is tried first and 22
// after it. An unreadable stream of the first kind also leads on to the second. Null means that
// neither gave a filter.
std::shared_ptr<const SpectralModel> NCProject::GetTimeSeriesFilter(unsigned int uID) const
{
    if (auto pLive = AcquireFilter(mTimeSeriesFilterMutex, mTimeSeriesFilters, uID))
        return pLive;
    const SpectralProjectPtr pSelf = GetSelf();
    std::shared_ptr<const SpectralModel> p =
        ReadTimeSeriesFilter<WCTSModel>(mpDataSource.get(), GetStreamName(21, uID), pSelf);
    if (!p)
        p = ReadTimeSeriesFilter<WDTSModel>(mpDataSource.get(), GetStreamName(22, uID), pSelf);
    CacheFilter(mTimeSeriesFilterMutex, mTimeSeriesFilters, p);
    return p;
}

std::shared_ptr<const FullCompoundDataset> NCProject::GetFullModelDataContainer(int iModel) const
{
    // The descriptor is fetched before the container lock is taken, since GetModelInfo may switch
    // the active model and SetActiveModel needs that lock.
    const auto pInfo = GetModelInfo(iModel);
    if (!pInfo)
        return nullptr;
    std::lock_guard lock(mContainerMutex);
    if (iModel == miActiveModel && mpActiveFullDataContainer)
        return mpActiveFullDataContainer;
    // The stored table's full container is shared by every holder of that
    // table; a table that cannot be had leaves the model without one.
    std::shared_ptr<const FullCompoundDataset> pContainer;
    try {
        const auto& id = pInfo->mDataContainerID;
        if (id == CompoundDatasetFactory::ReservedID() ||
            (mpDataSource && mpDataSource->StreamExists(CompoundDatasetFactory::StreamName(id))))
            pContainer = mpCompoundDatasetFactory->GetFullDataSet(id);
        else if (auto pTable = ModelTable(*pInfo))
            pContainer = std::make_shared<const FullCompoundDataset>(pTable);
    } catch (const NCError&) {
        return nullptr;
    }
    if (!pContainer)
        return nullptr;
    // Only the active model's container is kept by the project itself. For other models it lives
    // as long as somebody else holds it.
    if (iModel == miActiveModel)
        mpActiveFullDataContainer = pContainer;
    return pContainer;
}

void NCProject::DropKeptData() const
{
    // Takes the data out under the lock and destroys them after it, because the local declared
    // first is destroyed last.
    std::unique_ptr<PSData> pDropped;
    std::lock_guard lock(mKeptDataMutex);
    pDropped = std::move(mpKeptData);
}

// The caller owns the result. Null means that the stream is missing or could not be read; the
// stream is tested first, so kept data are not given out for a model without one.
std::unique_ptr<PSData> NCProject::GetPSData(int iModel) const
{
    const std::string strStream = GetStreamName(8, static_cast<unsigned int>(iModel));
    if (!mpDataSource || !mpDataSource->StreamExists(strStream))
        return nullptr;
    {
        // Kept data are moved out and so serve a single request; the next one reads the stream.
        // The model number is compared because there is one slot for the whole project.
        std::lock_guard lock(mKeptDataMutex);
        if (mpKeptData && miKeptDataModel == iModel)
            return std::move(mpKeptData);
    }
    auto pData = std::make_unique<PSData>(GetSelf());
    if (!ReadObject(*pData, strStream))
        return nullptr;
    return pData;
}

std::shared_ptr<const PSPipe> NCProject::GetPSPipe(int iModel) const
{
    {
        // A pipe that somebody still holds is shared, without a look at the stream. That is why
        // deleting a model must also erase its entry: a later model with the same number would
        // otherwise get the old pipe.
        std::lock_guard lock(mPipeMutex);
        if (const auto it = mPipeMap.find(iModel); it != mPipeMap.end()) {
            if (auto pLive = it->second.lock())
                return pLive;
            mPipeMap.erase(it);
        }
    }
    const std::string strStream = GetStreamName(7, static_cast<unsigned int>(iModel));
    if (!mpDataSource || !mpDataSource->StreamExists(strStream))
        return nullptr;
    std::shared_ptr<PSPipe> pPipe = PSPipe::Create(*this);
    if (ReadObject(*pPipe, strStream))
        pPipe->SetModelNumber(iModel);
    else
        pPipe.reset();
    // The reading ran without the lock. After a failed read the entry is an empty weak pointer,
    // which the next call finds expired, erases and reads again.
    std::lock_guard lock(mPipeMutex);
    mPipeMap[iModel] = pPipe;
    return pPipe;
}

// Gives the shared workset of a model or a mother. It is const because all holders see the same
// object; an edit works on a copy. A missing stream or container gives null, but a stream that
// cannot be read raises an NCError, unlike in GetPSPipe.
std::shared_ptr<const WorksetSpec> NCProject::GetWSSpec(int iModel) const
{
    {
        std::lock_guard lock(mWorksetMutex);
        if (const auto it = mWorksetMap.find(iModel); it != mWorksetMap.end()) {
            if (auto pLive = it->second.lock())
                return pLive;
            mWorksetMap.erase(it);
        }
    }
    // Stored under the unsigned form of the number; a mother's workset may
    // also carry the signed number of older files.
    std::string strStream = GetStreamName(6, static_cast<unsigned int>(iModel));
    // As a 32-bit unsigned value, -3 becomes 4294967293, and that form is looked for first. Only
    // negative numbers have a second spelling, so a positive one ends here.
    if (!mpDataSource || !mpDataSource->StreamExists(strStream)) {
        if (iModel >= 0)
            return nullptr;
        strStream = ProjectStreams::kStreamNames[6] + std::to_string(iModel);
        if (!mpDataSource || !mpDataSource->StreamExists(strStream))
            return nullptr;
    }
    const auto pInfo = GetModelInfo(iModel);
    // The workset is created on the model's container before its stream is read, so without a
    // container there is nothing to read it into.
    const auto pContainer = GetFullModelDataContainer(iModel);
    if (!pContainer)
        return nullptr;
    auto pWorkset = WorksetSpec::Create(pContainer, &mProjectOptions);
    if (!ReadObject(*pWorkset, strStream))
        throw NCError(ExceptionMessage("Failed to read workset from file."), NCError::Level4);
    std::lock_guard lock(mWorksetMutex);
    mWorksetMap[iModel] = pWorkset;
    return pWorkset;
}

namespace
{
// Models of these codes with the batch flag are batch evolution models.
bool BatchFlagSelectsBatchModel(unsigned uType)
{
    // Known codes that are absent here, such as 4, 1028, 16 and 32, are built through
    // ModelClassRegistry even when the batch flag is set.
    switch (uType) {
    case 257:
    case 513:
    case 769:
    case 1025:
    case 2:
    case 1026:
    case 1282:
    case 8:
    case 1032:
    case 1288:
        return true;
    default:
        return false;
    }
}

bool IsKnownModelType(unsigned uType)
{
    // The low byte is the kind and the high byte the workset type: 1032 is 0x408, kind 8 with the
    // class byte 0x04. GetModel refuses a code outside this list before it makes any object, so a
    // new type has to be entered here as well.
    switch (uType) {
    case 257:
    case 513:
    case 769:
    case 1025: // PCA
    case 2:
    case 1026:
    case 1282: // PLS
    case 4:
    case 1028: // OPLS of older releases
    case 8:
    case 1032:
    case 1288: // OPLS
    case 16:
    case 1040:
    case 1296: // O2PLS
    case 32:   // MOCA
        return true;
    default:
        return false;
    }
}
} // namespace

// The caller must hold mModelMutex, since the map is read and an expired entry is erased.
// GetLoadedModel and GetDescribedModel both lock it around the call.
std::shared_ptr<ModelBase> NCProject::FindMappedModel(int iModel)
{
    // The map holds every model handed out while anybody holds it (the
    // active model included, unless it was taken out of the map).
    const auto it = mModelMap.find(iModel);
    if (it == mModelMap.end())
        return nullptr;
    auto pModel = it->second.lock();
    if (!pModel)
        mModelMap.erase(it);
    return pModel;
}

// Finishes a lookup after mModelMutex has been released, because KeepHandedOut may take that mutex
// itself. An active model found only in its holder is entered in the map again on the way out.
std::shared_ptr<ModelBase> NCProject::HandOutLoaded(int iModel, std::shared_ptr<ModelBase> pMapped)
{
    const bool bInMap = pMapped != nullptr;
    if (!pMapped && iModel == miActiveModel) {
        std::lock_guard lock(mHolderMutex);
        pMapped = mpActiveModel;
    }
    if (pMapped)
        KeepHandedOut(pMapped, bInMap);
    return pMapped;
}

// Answers from memory only: null means that the model is not loaded or not listed, and nothing is
// read from the project's streams. GetModel is the call that loads.
std::shared_ptr<ModelBase> NCProject::GetLoadedModel(int iModel)
{
    if (GetModelIndex(iModel) < 1)
        return nullptr;
    std::shared_ptr<ModelBase> pModel;
    {
        std::lock_guard lock(mModelMutex);
        pModel = FindMappedModel(iModel);
    }
    return HandOutLoaded(iModel, std::move(pModel));
}

NCProject::DescribedModel NCProject::GetDescribedModel(int iModel)
{
    DescribedModel described;
    const bool bListed = GetModelIndex(iModel) >= 1;
    std::shared_ptr<ModelBase> pMapped;
    if (iModel != 0) {
        // Descriptor and model object are looked up under one lock, so both come from the same
        // moment.
        std::lock_guard lock(mModelMutex);
        if (const auto it = mModelInfos.find(iModel); it != mModelInfos.end())
            described.mpInfo = it->second;
        if (bListed)
            pMapped = FindMappedModel(iModel);
    }
    // A descriptor not stored (the vanished active model, a mother) is
    // GetModelInfo's to answer.
    if (!described.mpInfo)
        described.mpInfo = GetModelInfo(iModel);
    if (bListed)
        described.mpLoaded = HandOutLoaded(iModel, std::move(pMapped));
    return described;
}

void NCProject::KeepHandedOut(const std::shared_ptr<ModelBase>& pModel, bool bInMap)
{
    // The nesting is read first without the lock: outside a caching
    // section a model handed out takes no lock here.
    if (miCacheNesting.load(std::memory_order_acquire) > 0) {
        // The count is read again under the lock because CacheOff may have ended the section in
        // between. A model inserted after that would be held with no matching call left to release
        // it.
        std::lock_guard lock(mHolderMutex);
        if (miCacheNesting > 0)
            mCachedModels.insert(pModel);
    }
    // The map entry is a weak pointer, so it lets later callers share the model without prolonging
    // its life.
    if (!bInMap) {
        std::lock_guard lock(mModelMutex);
        mModelMap[pModel->GetModelNumber()] = pModel;
    }
}

// Hands out the loaded model or builds it: the object is made for its type, its state is read, the
// stored cross-validation groups are applied, and only then is it entered in the map. An NCError
// on the way is shown to the user and turned into null, so callers must test the result.
std::shared_ptr<ModelBase> NCProject::GetModel(int iModel)
{
    if (auto pLoaded = GetLoadedModel(iModel))
        return pLoaded;
    const ExceptionMessage caption("Dialog caption", "Loading Model");
    try {
        if (GetModelIndex(iModel) < 1)
            throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
        std::shared_ptr<ModelBase> pModel;
        const auto pInfo = GetModelInfo(iModel);
        if (!pInfo)
            throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
        const unsigned uType = pInfo->meModelType;
        if (!IsKnownModelType(uType))
            throw NCError(ExceptionMessage("Internal error in NCProject::GetModel."));
        if (pInfo->mbIsBatchModel && BatchFlagSelectsBatchModel(uType)) {
            // A batch evolution model starts from the project's model options,
            // as every other model does; one of the OPLS family fits no PCA
            // on its residuals unless its stored state says so.
            auto pBatch = NCBatchModel::Create(iModel, uType, GetSelf(), &mProjectOptions);
            // Set before the stream is read, so that a stored state can still override it.
            if (const auto pOPLS = std::dynamic_pointer_cast<NCO2PLSModel>(pBatch))
                pOPLS->CalculatePCAOnResiduals(false);
            pModel = std::move(pBatch);
        } else {
            const auto factory = ModelClassRegistry::Find(static_cast<std::uint16_t>(uType));
            if (!factory)
                throw NCError(ExceptionMessage("Internal error in NCProject::GetModel."));
            pModel = factory(iModel, GetSelf());
        }
        if (!pModel)
            throw NCError(ExceptionMessage("Internal error in NCProject::GetModel."));
        const std::string strModel = GetStreamName(9, static_cast<unsigned int>(iModel));
        // A fitted model is read whole. Without that stream the workset data are enough to give an
        // unfitted model, and with neither of them the model counts as missing.
        if (mpDataSource->StreamExists(strModel)) {
            if (!ReadObject(pModel->GetUstream(), strModel))
                throw NCError(ExceptionMessage("Could not read the model. The project file seems to be corrupt."));
        } else if (mpDataSource->StreamExists(GetStreamName(8, static_cast<unsigned int>(iModel)))) {
            pModel->LoadWSData();
        } else {
            throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
        }
        // Groups that cannot be applied are reported; the model is
        // handed out with the groups of its own default, and stays.
        try {
            ApplyStoredCVGroups(pModel);
        } catch (const NCError& e) {
            if (!e.GetMessageList().empty())
                UserComm::GetUserComm()->FatalError(e.GetMessageList(), caption);
        }
        // From here the project itself holds the active model; any other model lives only as long
        // as its callers or a caching section keep it.
        if (iModel == miActiveModel) {
            std::lock_guard lock(mHolderMutex);
            mpActiveModel = pModel;
        }
        KeepHandedOut(pModel, false);
        return pModel;
    } catch (const NCError& e) {
        // Reported, and the model stays in the project: a model that cannot
        // be read now may be readable by a later release or after a repair.
        if (!e.GetMessageList().empty())
            UserComm::GetUserComm()->FatalError(e.GetMessageList(), caption);
        return nullptr;
    }
}

void NCProject::CacheClear()
{
    // The strong pointers keep the models alive while their caches are cleared, even if their last
    // other holder lets go meanwhile.
    std::vector<std::shared_ptr<ModelBase>> models;
    {
        std::lock_guard lock(mModelMutex);
        for (const auto& [number, weak] : mModelMap)
            if (auto pModel = weak.lock())
                models.push_back(std::move(pModel));
    }
    // Called outside the lock: a model may ask the project back.
    for (const auto& pModel : models)
        pModel->ClearCache();
    ClearPredictionCache();
    mpLastDataSet.reset();
    mpNewDataSet.reset();
    mpActivePredSet.reset();
}

// Opens a section in which models that are handed out stay in memory. Sections nest: after two
// calls here the first CacheOff releases nothing and the second releases everything. Each call
// needs its CacheOff, or the models stay held.
void NCProject::CacheOn()
{
    std::lock_guard lock(mHolderMutex);
    ++miCacheNesting;
}

void NCProject::CacheOff()
{
    std::set<std::shared_ptr<const ModelBase>> models;
    std::set<std::shared_ptr<const NCDataSet>> datasets;
    {
        std::lock_guard lock(mHolderMutex);
        // A CacheOff without a matching CacheOn finds the count at 0 and does nothing, so the
        // count cannot become negative.
        if (miCacheNesting > 0 && --miCacheNesting == 0) {
            models.swap(mCachedModels);
            datasets.swap(mCachedDataSets);
        }
    }
    // Released outside the lock: a model's destructor may call back.
}

// Gives up the hold of a caching section on one model before the section ends. Others who hold the
// model keep it, and if this was the last pointer, the destructor runs after the lock is released.
void NCProject::UnCacheModel(int iModel)
{
    std::shared_ptr<const ModelBase> pReleased;
    std::lock_guard lock(mHolderMutex);
    for (auto it = mCachedModels.begin(); it != mCachedModels.end(); ++it)
        if ((*it)->GetModelNumber() == iModel) {
            pReleased = *it;
            mCachedModels.erase(it);
            break;
        }
}

void NCProject::UnCacheDS(int iDataSet)
{
    std::shared_ptr<const NCDataSet> pReleased;
    std::lock_guard lock(mHolderMutex);
    for (auto it = mCachedDataSets.begin(); it != mCachedDataSets.end(); ++it)
        if ((*it)->GetNumber() == iDataSet) {
            pReleased = *it;
            mCachedDataSets.erase(it);
            break;
        }
}

// ---- deleting models ------------------------------------------------------------------------

bool NCProject::DeleteModel(int iModel, bool& bAsked, bool bWithDependants)
{
    // The map is asked directly because GetModelInfo would make up a descriptor for a mother that
    // has none stored. Such a mother counts as unknown here.
    bool bKnown = false;
    {
        std::lock_guard lock(mModelMutex);
        bKnown = mModelInfos.count(iModel) != 0;
    }
    if (!bKnown) {
        UserComm::GetUserComm()->FatalError(ExceptionMessage("Model {1} does not exist.") % iModel,
                                            ExceptionMessage("Delete Model"));
        return false;
    }
    // A mother stands for its whole group, and there the dependants are always included. bAsked is
    // passed along, so a question already answered is not put again for each member.
    if (iModel < 0)
        return DeleteModelGroup(iModel, bAsked);
    return PrivateDeleteModel(iModel, ExceptionMessage("Dialog caption", "Deleting Workset {1}") % iModel, bAsked,
                              bWithDependants, true);
}

// An empty result tells UnconditionallyDeleteModel that the model is the last of its group and
// that the mother has to go with it.
std::vector<int> NCProject::OtherClassModelsOfGroup(int iModel) const
{
    std::vector<int> members;
    const auto found = ModelUtilities::FindMatchingModels(*this, iModel, false, ModelUtilities::ClassModels);
    for (int m = 1; m <= found.Size(); ++m)
        if (found[m] > 0 && found[m] != iModel)
            members.push_back(found[m]);
    return members;
}

bool NCProject::DeleteModelGroup(int iModel, bool& bAsked)
{
    // The members are copied into a list of their own first, because each deletion rebuilds the
    // project's model lists.
    std::vector<int> members;
    const auto found = ModelUtilities::FindMatchingModels(*this, iModel, true, ModelUtilities::ClassModelsToo);
    for (int m = 1; m <= found.Size(); ++m)
        if (found[m] > 0)
            members.push_back(found[m]);
    // A refusal stops the loop at once; members deleted before it stay deleted.
    for (const int iMember : members)
        if (!DeleteModel(iMember, bAsked, true))
            return false;
    // The mother normally goes with its last member. Only one that has no members left must be
    // deleted here directly.
    if (members.empty() && iModel < 0)
        UnconditionallyDeleteModel(iModel, true, true);
    return true;
}

namespace
{
// "1", "1 and 2", "1, 2 and 3".
std::string JoinNumbers(const std::set<int>& numbers)
{
    std::string strText;
    std::size_t i = 0;
    for (const int n : numbers) {
        if (i > 0)
            strText += i + 1 == numbers.size() ? " and " : ", ";
        strText += std::to_string(n);
        ++i;
    }
    return strText;
}
} // namespace

// Collects the dependants, asks, and deletes them before the model whose results they use. Both
// questions come before the first deletion, so an answer of no leaves the project unchanged.
bool NCProject::PrivateDeleteModel(int iModel, const ExceptionMessage& caption, bool& bAsked, bool bWithDependants,
                                   bool bWithAlarms)
{
    std::set<int> dependants;
    if (bWithDependants) {
        ModelUtilities::GetModelDependencies(*this, iModel, dependants, true);
        ModelUtilities::GetModelDatasetDependencies(*this, iModel, dependants);
        // The model may be in its own set of dependants; left there it would be named in the
        // question and deleted twice.
        dependants.erase(iModel);
    }
    std::vector<int> list{iModel};
    list.insert(list.end(), dependants.begin(), dependants.end());
    if (!CheckDeleteModel(list, bAsked))
        return false;
    if (!dependants.empty()) {
        const int n = static_cast<int>(dependants.size());
        const ExceptionMessage uses =
            ExceptionMessage("Model {2} directly or indirectly use results from model {1}.",
                             "The following models directly or indirectly use results from model {1}: {2}.", n) %
            iModel % JoinNumbers(dependants);
        const ExceptionMessage question =
            ExceptionMessage("It will also be deleted if you delete model {1}.\n\nDo you want to continue?",
                             "These models will also be deleted if you delete model {1}.\n\nDo you want to continue?",
                             n) %
            iModel;
        if (UserComm::GetUserComm()->AskUserYesNo(uses, question, caption, 1) != 1)
            return false;
        // The dependants lose their alarms in any case; bWithAlarms applies to the model itself.
        // Each deletion is framed by two signals, the first while the model can still be read and
        // the second when it is gone.
        for (const int iDependant : dependants) {
            NCSignals::RaiseModelDestroying(*this, iDependant);
            UnconditionallyDeleteModel(iDependant, bWithDependants, true);
            NCSignals::RaiseModelDeleted(*this, iDependant);
        }
    }
    NCSignals::RaiseModelDestroying(*this, iModel);
    UnconditionallyDeleteModel(iModel, bWithDependants, bWithAlarms);
    NCSignals::RaiseModelDeleted(*this, iModel);
    return true;
}

// Finds one dataset at a time; the caller adds each hit to skipped to get the next. One common bit
// with the mask is enough for a match, and the source must be the model's number. -1 ends the
// search.
int NCProject::FindDataSetOfModel(int iTypeMask, int iModel, const std::set<int>& skipped) const
{
    const int n = GetNumDataSets();
    for (int k = 1; k <= n; ++k) {
        const int iDataSet = GetDataSetNumber(k);
        if (skipped.count(iDataSet))
            continue;
        const auto pSummary = std::dynamic_pointer_cast<const NCDataSetInfo>(GetDataSetInfo(iDataSet));
        if (pSummary && (pSummary->GetDataType() & iTypeMask) != 0 &&
            pSummary->GetSourceID() == static_cast<unsigned int>(iModel))
            return iDataSet;
    }
    return -1;
}

bool NCProject::CheckDeleteModel(const std::vector<int>& models, bool& bAsked)
{
    // The question is put once for a whole run of deletions. An earlier yes covers the later
    // models, as a no has already stopped the run.
    if (bAsked)
        return true;
    for (const int iModel : models) {
        const auto pInfo = GetModelInfo(iModel);
        if (pInfo && !pInfo->mBatchLevelInfos.empty()) {
            // Marked before the answer is known, so the flag is also set when the user says no.
            // The first model with batch level records decides, and the rest of the list is not
            // looked at.
            bAsked = true;
            return UserComm::GetUserComm()->AskUserYesNo(
                       ExceptionMessage("Dependent batch level datasets and models will be deleted if you delete the "
                                        "source model, do you want to continue?"),
                       ExceptionMessage("Dialog caption", "Delete Model"), 1) == 1;
        }
    }
    return true;
}

std::vector<int> NCProject::OwnBatchLevelDatasets(const ModelInfo& info) const
{
    // A listed number that now names another kind of dataset, or one made
    // from another group, is not this model's.
    std::vector<int> own;
    // Batch level datasets name the workset group as their source, whereas FindDataSetOfModel
    // compares with a model number. The two identifiers must not be mixed up.
    for (int i = 1; i <= info.mBatchLevelDatasets.Size(); ++i) {
        const int iDataSet = static_cast<int>(info.mBatchLevelDatasets[i]);
        const auto pSummary = GetDataSetSummary(iDataSet);
        if (pSummary && (pSummary->GetDataType() & NCDataContainerBase::eBatchLevel) != 0 &&
            pSummary->GetSourceID() == info.muWorksetID)
            own.push_back(iDataSet);
    }
    return own;
}

void NCProject::UnconditionallyDeleteModel(int iModel, bool bWithDatasets, bool bWithAlarms)
{
    // The kept data go whichever model they belong to, so that GetPSData cannot serve them later
    // for a new model with a reused number.
    DropKeptData();
    // The active number is set to 0 for the time of the deletion. Otherwise a lookup after the
    // descriptor is gone would make GetModelInfo switch the active model in the middle of the
    // work.
    const bool bWasActive = iModel != 0 && iModel == miActiveModel;
    if (bWasActive)
        miActiveModel = 0;
    // A model being replaced keeps its own streams until the new ones are
    // written (SaveWorkSet deletes or restores them).
    const bool bKeepStreams = iModel != 0 && iModel == miReplacedModel;
    const auto deleteOwn = [&](int iKind) {
        if (!bKeepStreams)
            mpDataSource->DeleteSource(GetStreamName(iKind, static_cast<unsigned int>(iModel)));
    };
    if (iModel > 0) {
        // This pointer keeps the descriptor alive to the end of the method, after its map entry
        // has been erased.
        const auto pInfo = GetModelInfo(iModel);
        // The last class model of a group takes the mother with it. The inner call has a negative
        // number and skips this whole block, so the recursion ends after one step.
        if (bWithDatasets && pInfo && pInfo->HasClassMother() && OtherClassModelsOfGroup(iModel).empty())
            UnconditionallyDeleteModel(-AbsMother(*pInfo), true, true);
        if (bWithDatasets) {
            // Hierarchical and what-if datasets of the model. A dataset that
            // DeleteDataSet leaves in place is not taken up again.
            std::set<int> handled;
            for (int iDataSet = FindDataSetOfModel(0x84, iModel, handled); iDataSet > 0;
                 iDataSet = FindDataSetOfModel(0x84, iModel, handled)) {
                handled.insert(iDataSet);
                const auto pSummary = GetDataSetInfo(iDataSet);
                DeleteDataSet(iDataSet, pSummary && (pSummary->GetDataType() & 0x4) != 0, true);
            }
        }
        if (bWithDatasets && pInfo)
            for (const int iDataSet : OwnBatchLevelDatasets(*pInfo))
                DeleteDataSet(iDataSet, true, true);
        DumpCachedPredictions(iModel);
        {
            std::lock_guard lock(mContainerMutex);
            mCompoundDataSetMap.erase(iModel);
        }
        deleteOwn(29);
        deleteOwn(7);
        {
            std::lock_guard lock(mPipeMutex);
            mPipeMap.erase(iModel);
        }
        deleteOwn(9);
        {
            // Besides the stream, the map entry has to go: GetLoadedModel would otherwise hand the
            // deleted model out while anybody still holds it.
            std::lock_guard lock(mModelMutex);
            mModelMap.erase(iModel);
        }
        UnCacheModel(iModel);
        deleteOwn(8);
        // Alarms are deleted directly and not through deleteOwn, so bWithAlarms alone decides
        // about them, also while the model is being replaced.
        if (bWithAlarms)
            mpDataSource->DeleteSource(GetStreamName(32, static_cast<unsigned int>(iModel)));
        // The PLS-DA and dynamic-lag datasets made for the model (listed in
        // its workset, or made by its pipe with the model as their source) go
        // when no other model uses them. The model's own objects are released
        // above; a dataset still open elsewhere goes when it is closed.
        std::set<int> oneModelDataSets;
        if (bWithDatasets && pInfo) {
            oneModelDataSets.insert(pInfo->mDatasets.begin(), pInfo->mDatasets.end());
            std::set<int> found;
            // Nothing is deleted during this search, so each dataset found must be added to the
            // skipped set or the loop would find it again without end.
            for (int iDataSet = FindDataSetOfModel(NCDataContainerBase::eForOneModelOnly, iModel, found); iDataSet > 0;
                 iDataSet = FindDataSetOfModel(NCDataContainerBase::eForOneModelOnly, iModel, found))
                found.insert(iDataSet);
            oneModelDataSets.insert(found.begin(), found.end());
        }
        for (const int iDataSet : oneModelDataSets) {
            const auto pSummary = GetDataSetInfo(iDataSet);
            // The list in the descriptor can also name ordinary datasets. Only those marked as
            // made for one model go on to removal.
            if (!pSummary || (pSummary->GetDataType() & NCDataContainerBase::eForOneModelOnly) == 0)
                continue;
            NCSignals::RaiseDatasetDestroying(*this, iDataSet);
            UnCacheDS(iDataSet);
            {
                std::shared_ptr<const FullCompoundDataset> pReleased;
                std::lock_guard lock(mContainerMutex);
                // The active container is let go if it contains the dataset, since it would
                // otherwise keep the dataset open. It is released after the lock ends, as the
                // pointer was declared first.
                if (mpActiveFullDataContainer) {
                    const std::vector<int>& members = mpActiveFullDataContainer->GetDatasets();
                    if (std::find(members.begin(), members.end(), iDataSet) != members.end())
                        pReleased.swap(mpActiveFullDataContainer);
                }
            }
            TryToRemoveUnusedModelDataset(iDataSet, iModel);
        }
    }
    // From here on the steps apply to mothers as well as to models.
    deleteOwn(5);
    deleteOwn(6);
    {
        std::lock_guard lock(mWorksetMutex);
        mWorksetMap.erase(iModel);
    }
    if (iModel < 0 && !bKeepStreams) {
        // The signed names of older files.
        mpDataSource->DeleteSource(ProjectStreams::kStreamNames[5] + std::to_string(iModel));
        mpDataSource->DeleteSource(ProjectStreams::kStreamNames[6] + std::to_string(iModel));
    }
    {
        // Erased by hand because InitModels below only adds and replaces entries. Left in the map,
        // the deleted model would still be found by GetModelInfo.
        std::lock_guard lock(mModelMutex);
        mModelInfos.erase(iModel);
    }
    {
        std::shared_ptr<ModelBase> pReleased;
        std::lock_guard lock(mHolderMutex);
        if (bWasActive)
            pReleased.swap(mpActiveModel);
    }
    // Builds the number lists again from the remaining descriptor streams, so it must follow the
    // deletion of the streams.
    InitModels();
    PruneCalibrationTransfers();
    if (bWasActive) {
        // The old number is put back for a moment so that SetActiveModel sees a change from it to
        // 0. With 0 already in place it could return early, and the signal that no model is active
        // would be missing.
        miActiveModel = iModel;
        SetActiveModel(0, false);
    }
}

const NCModelOptions& NCProject::GetModelOptions() const
{
    return mProjectOptions;
}

void NCProject::GetModelOptions(NCModelOptions* pOptions) const
{
    if (!pOptions)
        throw NCInternalError("NCProject::GetModelOptions");
    *pOptions = mProjectOptions;
}

// Class numbers are positions in mClassNames, counted from 1: in the list A, B, C the name B gives
// 2. The comparison is exact, including case; of equal names the first counts, and an unknown name
// gives -1.
int NCProject::GetClassPhaseNumber(const std::string& strName) const
{
    const auto it = std::find(mClassNames.begin(), mClassNames.end(), strName);
    return it == mClassNames.end() ? -1 : static_cast<int>(it - mClassNames.begin()) + 1;
}

std::shared_ptr<const TableProjectServices> NCProject::GetSharedTableProject() const
{
    return GetSelf();
}
