// A class-model group as a whole: copying it into another group and applying
// a workset edit to every member.
//
// 1. Only worksets travel: every model made here is stored by SaveWorkSet
//    and is unfitted, with default cross-validation groups.
// 2. A copy never changes the source group; when it fails half-way, the
//    models it made (and a mother it made) are deleted again before the
//    error passes on.
// 3. An edit in place keeps every member's number and is all or nothing:
//    every member's new workset and pipe are made first, and when a member
//    cannot be replaced (a failed save, a refused delete) every member and
//    the models deleted with them are written back as they were stored. An
//    edit that changes the classes (or phases) themselves deletes the group
//    and makes it again.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/ProjectStreamNames.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/util/NCError.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"
#include "nc/workset/WSSpecDiff.h"
#include "utl/UserComm.h"

namespace
{
constexpr unsigned int kPCAClass = 0x401u;

bool IsClassType(unsigned int uType)
{
    return (uType & ~0xFFu) == 0x400u;
}

// PLS and the older OPLS, whose class models need Y terms.
bool NeedsY(unsigned int uType)
{
    const unsigned int uKind = uType & 0xFFu;
    return uKind == 2u || uKind == 4u;
}

// The positive model numbers of the group, ascending; bSkipTreeNodes leaves
// out the nodes of PLS trees. rLargest: the project's largest model number.
std::set<int> GroupMembers(const NCProject& project, unsigned int uGroup, bool bSkipTreeNodes, int& rLargest)
{
    std::set<int> members;
    rLargest = 0;
    for (int i = 1; i <= project.GetNumModels(); ++i) {
        const int m = project.GetModelNumber(i);
        rLargest = std::max(rLargest, m);
        const auto pInfo = project.GetModelInfo(m);
        if (m < 1 || !pInfo || pInfo->muWorksetID != uGroup)
            continue;
        if (bSkipTreeNodes && pInfo->mPLSTreeProperties.miParentModel >= 1)
            continue;
        members.insert(m);
    }
    return members;
}

// The type a member is stored with: the caller's, or its own; a phase model
// of a batch evolution model that is PCA-Class stays PCA-Class.
unsigned int MemberType(const ModelInfo& info, unsigned int uType)
{
    if (info.mbIsBatchModel && info.meModelType == kPCAClass)
        return kPCAClass;
    return uType != 0 ? uType : info.meModelType;
}

// Whether the edit renames, adds or removes classes, or reorders phases.
bool ChangesTheClasses(const WSSpecDiff& diff)
{
    return diff.mvecOldUsedClasses != diff.mvecNewUsedClasses || diff.GetIsPhaseOrderChanged();
}

// The type of a group made again: the caller's, else the last member's that
// is not PCA-Class (else the first member's). In batch projects each phase
// keeps its own type when the edit adds or removes no Y term and the members
// agree with that type.
unsigned int RebuildType(const NCProject& project, const std::set<int>& members, unsigned int uType,
                         const WSSpecDiff* pDiff, std::map<int, unsigned int>& rTypesPerClass)
{
    unsigned int uChosen = 0;
    unsigned int uFirst = 0;
    for (const int m : members) {
        const auto pInfo = project.GetModelInfo(m);
        if (!pInfo)
            continue;
        if (uFirst == 0)
            uFirst = pInfo->meModelType;
        if (pInfo->meModelType != kPCAClass)
            uChosen = pInfo->meModelType;
    }
    if (uChosen == 0)
        uChosen = uFirst;
    const unsigned int uResult = uType != 0 ? uType : uChosen;
    rTypesPerClass.clear();
    const bool bSameY = !pDiff || (pDiff->mlistAddedYTerms.empty() && pDiff->mlistRemovedYTerms.empty());
    if (project.HasPhases() && bSameY && uChosen == uResult)
        for (const int m : members)
            if (const auto pInfo = project.GetModelInfo(m))
                rTypesPerClass[pInfo->miClassNumber] = pInfo->meModelType;
    return uResult;
}

std::set<int> ModelNumbers(const NCProject& project)
{
    std::set<int> numbers;
    for (int i = 1; i <= project.GetNumModels(); ++i)
        numbers.insert(project.GetModelNumber(i));
    return numbers;
}

// The models of the project's list that are not among the earlier numbers,
// in the order of the list.
std::list<int> NewModels(const NCProject& project, const std::set<int>& before)
{
    std::list<int> added;
    for (int i = 1; i <= project.GetNumModels(); ++i)
        if (const int m = project.GetModelNumber(i); before.count(m) == 0)
            added.push_back(m);
    return added;
}

void RaiseWorksetChanged(NCProject& project, const std::list<int>& models)
{
    for (const int m : models)
        if (const auto pInfo = project.GetModelInfo(m))
            NCSignals::RaiseWorksetChanged(project, *pInfo);
}

// Deletes the models a failed copy made, without asking anybody.
void DeleteSilently(NCProject& project, const std::vector<int>& models)
{
    MuteUserComm mute;
    UserComm* pPrevious = UserComm::SetUserComm(&mute);
    for (auto it = models.rbegin(); it != models.rend(); ++it) {
        if (project.GetModelIndex(*it) < 1 && !project.GetModelInfo(*it))
            continue;
        bool bAsked = true;
        try {
            project.DeleteModel(*it, bAsked, true);
        } catch (const Exception&) {
            // The first error is the one the caller gets.
        }
    }
    UserComm::SetUserComm(pPrevious);
}

// One member of an edit in place: its new workset with the pipe it was
// checked with.
struct MemberEdit
{
    int miModel;
    int miClass;
    unsigned int muType;
    std::shared_ptr<WorksetSpec> mpWorkset;
    std::shared_ptr<const PSPipe> mpPipe;
    std::shared_ptr<PSData> mpData;
};

// The stored streams of models, read before an edit replaces them so that a
// failed edit can write them back byte for byte.
class KeptModels
{
public:
    explicit KeptModels(DvStreamSource& source) : mrSource(source) {}

    // The model and every model that uses its results. NCError when a stream
    // cannot be read (before anything has changed).
    void KeepWithDependants(const NCProject& project, int iModel)
    {
        std::set<int> models{iModel};
        ModelUtilities::GetModelDependencies(project, iModel, models, true);
        ModelUtilities::GetModelDatasetDependencies(project, iModel, models);
        for (const int m : models)
            Keep(m);
    }
    const std::set<int>& Models() const { return mModels; }
    // Writes every kept stream back; false when one cannot be written.
    bool Restore()
    {
        bool bAll = true;
        for (const auto& [strName, strBytes] : mStreams) {
            mrSource.DeleteSource(strName);
            const auto pOut = mrSource.GetOStream(strName);
            if (pOut) {
                pOut->write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
                pOut->flush();
            }
            bAll = bAll && pOut && pOut->good();
        }
        return bAll;
    }

private:
    // The kinds of stream a model number names (descriptor, workset, pipe,
    // workset data, fitted model, adaptive options, X averages, adaptive
    // pipe, cross-validation groups, alarms).
    static constexpr std::array<int, 10> kModelKinds = {5, 6, 7, 8, 9, 25, 27, 28, 29, 32};

    void Keep(int iModel)
    {
        if (iModel < 1 || !mModels.insert(iModel).second)
            return;
        for (const int iKind : kModelKinds) {
            const std::string strName = ProjectStreams::StreamName(iKind, static_cast<unsigned int>(iModel));
            if (!mrSource.StreamExists(strName))
                continue;
            const auto pIn = mrSource.GetIStream(strName);
            std::string strBytes;
            if (pIn)
                strBytes.assign(std::istreambuf_iterator<char>(*pIn), std::istreambuf_iterator<char>());
            if (!pIn || pIn->bad())
                throw NCError(ExceptionMessage("The stream '{1}' could not be read.") % strName);
            mStreams.emplace_back(strName, std::move(strBytes));
        }
    }

    DvStreamSource& mrSource;
    std::set<int> mModels;
    std::vector<std::pair<std::string, std::string>> mStreams;
};

// The new workset and pipe of every member of an edit in place; rEmptied
// gets the members whose class the edit took every observation from. A
// member whose pipe cannot be made otherwise stays as it is.
std::vector<MemberEdit> PrepareMemberEdits(NCProject& project, const std::set<int>& members, const WSSpecDiff& diff,
                                           unsigned int uType, const std::map<int, BatchAligner>* pAligners,
                                           CheckMisValContext& context, std::vector<int>& rEmptied)
{
    std::vector<MemberEdit> edits;
    for (const int m : members) {
        const auto pInfo = project.GetModelInfo(m);
        const auto pStored = project.GetWSSpec(m);
        if (!pInfo || !pStored)
            continue;
        auto pCopy = WorksetSpec::Create(*pStored);
        const int c = pInfo->miClassNumber;
        diff.Apply(pCopy, c);
        const unsigned int uMemberType = MemberType(*pInfo, uType);
        pCopy->SetClass(c);
        if (pAligners)
            if (const auto it = pAligners->find(c); it != pAligners->end())
                pCopy->SetBatchAlignerOverride(it->second);
        std::shared_ptr<PSData> pData;
        const auto pPipe = pCopy->GetPipeAndCheckMisVal(&pData, &context, c, static_cast<int>(uMemberType), true, true,
                                                        true, false, nullptr);
        if (pPipe) {
            edits.push_back({m, c, uMemberType, pCopy, pPipe, pData});
        } else if (c > 0) {
            const NCIntVector* pClasses = pCopy->GetObsClasses();
            if (!pClasses || pClasses->Find(c, NCIntVector::Unsorted, 1, -1) < 1)
                rEmptied.push_back(m);
        }
    }
    return edits;
}

std::shared_ptr<WorksetSpec> StoredMother(NCProject& project, unsigned int uGroup)
{
    const int m = std::abs(project.GetMotherWorksetNumber(uGroup));
    const auto pStored = m != 0 ? project.GetWSSpec(-m) : nullptr;
    if (!pStored)
        throw NCError(ExceptionMessage("Unable to create models."));
    return WorksetSpec::Create(*pStored);
}
} // namespace

bool NCProject::CopyModelGroup(unsigned int uSource, unsigned int uTarget, std::list<int>* pNewModels,
                               const WSSpecDiff* pDiff, unsigned int uType,
                               const std::map<int, BatchAligner>* pAligners, CheckMisValContext* pContext)
{
    std::list<int> own;
    std::list<int>& list = pNewModels ? *pNewModels : own;
    int iLargest = 0;
    const std::set<int> members = GroupMembers(*this, uSource, true, iLargest);
    if (members.empty())
        return false;
    const auto pFirstInfo = GetModelInfo(*members.begin());
    const bool bRebuild = pDiff && ChangesTheClasses(*pDiff);

    std::vector<int> made; // what a failure takes back
    try {
        std::shared_ptr<WorksetSpec> pMother;
        if (uTarget == UNIQUEID_UNKNOWN) {
            const auto pSourceMother = GetMotherWSSpec(*pFirstInfo);
            if (!pSourceMother)
                throw NCError(ExceptionMessage("Unable to create models."));
            pMother = WorksetSpec::Create(*pSourceMother);
            pMother->NewUniqueID();
            pMother->SetMotherWorkset(true);
            pMother->SetModelNumber(GetNextFreeMotherModelNumber());
            if (pDiff)
                pDiff->Apply(pMother, -1);
            if (!SaveWorkSet(pMother, nullptr, nullptr, 0, nullptr, nullptr, 0, true, 0))
                throw NCError(ExceptionMessage("Unable to create models."));
            made.push_back(pMother->GetModelNumber());
            uTarget = pMother->GetUniqueID();
        } else {
            pMother = StoredMother(*this, uTarget);
        }

        if (bRebuild) {
            std::map<int, unsigned int> typesPerClass;
            const unsigned int uGroupType = RebuildType(*this, members, uType, pDiff, typesPerClass);
            const std::set<int> before = ModelNumbers(*this);
            const auto pMotherInfo = GetModelInfo(pMother->GetModelNumber());
            ProjectUtilities::CreateRemainingGroupModels(pMother, pMotherInfo.get(), *this, uGroupType, pAligners,
                                                         nullptr, typesPerClass.empty() ? nullptr : &typesPerClass);
            list = NewModels(*this, before);
        } else {
            list.clear();
            CheckMisValContext fresh;
            CheckMisValContext& context = pContext ? *pContext : fresh;
            std::unique_ptr<ProjectUtilities::MotherWSUpdater> pUpdater;
            int iNext = iLargest;
            for (const int m : members) {
                ++iNext; // a skipped member leaves its number unused
                const auto pInfo = GetModelInfo(m);
                const auto pStored = GetWSSpec(m);
                if (!pInfo || !pStored)
                    continue;
                auto pCopy = WorksetSpec::Create(*pStored);
                pCopy->SetModelNumber(iNext);
                pCopy->SetID(uTarget, pMother->GetDataContainer());
                const int c = pInfo->miClassNumber;
                if (pDiff)
                    pDiff->Apply(pCopy, c);
                unsigned int uMemberType = MemberType(*pInfo, uType);
                if (c > 0 && IsClassType(uMemberType)) {
                    if (pCopy->SizeX(c) < 1) {
                        if (UserComm* pUser = UserComm::GetUserComm())
                            pUser->FatalError(
                                UserCommMessage(
                                    ExceptionMessage("The model for class {1} doesn't contain any X-variables.") %
                                    pCopy->GetClassPhaseName(c)),
                                UserCommMessage(ExceptionMessage("Dialog caption", "Creating Model Group")));
                        continue;
                    }
                    if (NeedsY(uMemberType) && pCopy->SizeY(c) < 1)
                        uMemberType = kPCAClass;
                }
                if (pAligners)
                    if (const auto it = pAligners->find(c); it != pAligners->end())
                        pCopy->SetBatchAlignerOverride(it->second);
                std::shared_ptr<PSData> pData;
                const auto pPipe = pCopy->GetPipeAndCheckMisVal(&pData, &context, c, static_cast<int>(uMemberType),
                                                                true, true, true, false, nullptr);
                if (!pPipe)
                    continue;
                if (!SaveWorkSet(pCopy, pPipe, pData.get(), 0, nullptr, nullptr, uMemberType, true, 0))
                    continue;
                made.push_back(iNext);
                list.push_back(iNext);
                if (!pUpdater)
                    pUpdater = std::make_unique<ProjectUtilities::MotherWSUpdater>(pMother);
                if (context.mbChanged)
                    pUpdater->mbUpdateNeeded = true;
                pUpdater->AddChild(pCopy, c, uMemberType);
            }
            if (pUpdater) {
                const auto pMotherInfo = GetModelInfo(pMother->GetModelNumber());
                pUpdater->UpdateMotherWS(pMother, pMotherInfo ? pMotherInfo->meModelType : 0u);
            }
            InitModels();
        }
    } catch (...) {
        DeleteSilently(*this, made);
        list.clear();
        throw;
    }
    RaiseWorksetChanged(*this, list);
    return !list.empty();
}

void NCProject::ApplyDiffToModelGroup(unsigned int uGroup, const WSSpecDiff& diff,
                                      ProjectUtilities::MotherWSUpdater& rUpdater, std::list<int>* pModels,
                                      unsigned int uType, const std::map<int, BatchAligner>* pAligners,
                                      CheckMisValContext* pContext)
{
    std::list<int> own;
    std::list<int>& list = pModels ? *pModels : own;
    list.clear();
    int iLargest = 0;
    const std::set<int> members = GroupMembers(*this, uGroup, false, iLargest);
    if (members.empty())
        return;
    const auto pFirstInfo = GetModelInfo(*members.begin());
    const auto pStoredMother = GetMotherWSSpec(*pFirstInfo);
    if (!pStoredMother)
        throw NCError(ExceptionMessage("The model group has no mother workset."));
    std::set<int> classes(pStoredMother->GetClassNums().begin(), pStoredMother->GetClassNums().end());
    classes.erase(0);

    const bool bInPlace = diff.mvecOldUsedClasses.size() == diff.mvecNewUsedClasses.size() &&
                          diff.mvecNewUsedClasses.size() == classes.size() && !ChangesTheClasses(diff);
    bool bAsked = false;
    if (bInPlace) {
        CheckMisValContext fresh;
        CheckMisValContext& context = pContext ? *pContext : fresh;
        const bool bBatchModel = pFirstInfo->mbIsBatchModel;
        // First every member's new workset and pipe: nothing changes yet.
        std::vector<int> emptied; // classes the edit took every observation from
        const std::vector<MemberEdit> edits =
            PrepareMemberEdits(*this, members, diff, uType, pAligners, context, emptied);
        // Then the members are replaced, all or none: the stored models (and
        // the models deleted with them) are kept until every member is saved,
        // and written back as they were when one is not.
        KeptModels kept(*mpDataSource);
        for (const MemberEdit& e : edits)
            kept.KeepWithDependants(*this, e.miModel);
        for (const int m : emptied)
            kept.KeepWithDependants(*this, m);
        try {
            for (const MemberEdit& e : edits) {
                if (!DeleteModel(e.miModel, bAsked, true))
                    throw CancelException();
                if (!SaveWorkSet(e.mpWorkset, e.mpPipe, e.mpData.get(), 0, nullptr, nullptr, e.muType, bBatchModel, 0))
                    throw NCError(ExceptionMessage("Model {1} could not be saved; the model group is left as it was.") %
                                  e.miModel);
            }
            for (const int m : emptied)
                DeleteModel(m, bAsked, true);
        } catch (...) {
            for (const int m : kept.Models())
                UnconditionallyDeleteModel(m, false, false);
            const bool bRestored = kept.Restore();
            InitModels();
            if (!bRestored)
                throw NCError(ExceptionMessage("The models of the group could not be written back."));
            throw;
        }
        for (const MemberEdit& e : edits) {
            list.push_back(e.miModel);
            rUpdater.AddChild(e.mpWorkset, e.miClass, e.muType);
        }
        if (!edits.empty() && context.mbChanged)
            rUpdater.mbUpdateNeeded = true;
        InitModels();
        for (const int m : members)
            if (const auto pInfo = GetModelInfo(m))
                NCSignals::RaiseWorksetChanged(*this, *pInfo);
        return;
    }

    std::map<int, unsigned int> typesPerClass;
    const unsigned int uGroupType = RebuildType(*this, members, uType, &diff, typesPerClass);
    auto pMother = WorksetSpec::Create(*pStoredMother);
    diff.Apply(pMother, -1);
    if (!DeleteModelGroup(*members.begin(), bAsked))
        return;
    const std::set<int> before = ModelNumbers(*this);
    if (!SaveWorkSet(pMother, nullptr, nullptr, 0, nullptr, nullptr, uGroupType, true, 0))
        throw NCError(ExceptionMessage("Unable to create models."));
    const auto pMotherInfo = GetModelInfo(pMother->GetModelNumber());
    ProjectUtilities::CreateRemainingGroupModels(pMother, pMotherInfo.get(), *this, uGroupType, nullptr, nullptr,
                                                 typesPerClass.empty() ? nullptr : &typesPerClass);
    std::list<int> added = NewModels(*this, before);
    added.sort();
    list = std::move(added);
    RaiseWorksetChanged(*this, list);
}
