// Storing the creator's workset as a model, a class-model group or an edit
// of an existing model, and removing group mothers left without models.
#include <algorithm>
#include <list>
#include <map>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/ProjectStreamNames.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCModelSignals.h"
#include "nc/online/AlarmsAndLimits.h"
#include "nc/project/CVGroups.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/project/WorksetCreator.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpecDiff.h"
#include "utl/UserComm.h"

using NCMissing::kMisInt;

namespace
{
// PlanSave picks among the first four values when the caller leaves the model type at 0. The two
// class types lie in the range IsClassModelType accepts and the other two do not, so a derived
// type also settles whether the workset can become a group's mother.
constexpr unsigned int kPCAX = 0x101u;
constexpr unsigned int kCreatorPCAClass = 0x401u;
constexpr unsigned int kCreatorPLSClass = 0x402u;
constexpr unsigned int kPLS = 2u;
constexpr int kAlarmStream = 32;

bool IsClassModelType(unsigned int uType)
{
    // Both ends are included: 0x401 and 0x402 pass, 0x101 and 2 do not.
    return uType >= 0x400u && uType <= 0x4FFu;
}

bool IsDAModelType(unsigned int uType)
{
    // Types in this range do not count as class models, so PlanSave gives them the single path
    // even when the workset has classes. StoreSingle also uses the test to decide whether a PCA
    // may take the model's place.
    return uType >= 0x500u && uType <= 0x5FFu;
}

// Order counts and equal lists pass: {1, 2} is a prefix of {1, 2, 3} and of {1, 2}, but not of {2,
// 1, 3}. An empty list is a prefix of every list. The size test must come first, since std::equal
// would otherwise read past the end of b.
bool IsPrefixOf(const std::vector<int>& a, const std::vector<int>& b)
{
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::vector<int> Datasets(const WorksetSpec& ws)
{
    // A workset without data gives an empty list, which IsPrefixOf then accepts as a prefix of any
    // other.
    const auto pContainer = ws.GetDataContainer();
    return pContainer ? pContainer->GetDatasets() : std::vector<int>{};
}

// The user's caption and messages of an error of the save.
void Report(const Exception& e, const char* szCaption)
{
    // Without a registered UserComm the error is dropped here; the caller learns of it only
    // through its own return value.
    if (UserComm* p = UserComm::GetUserComm())
        p->InformUser(UserCommMessage(e.GetMessageList()), UserCommMessage(ExceptionMessage(szCaption)), 0);
}

} // namespace

bool WorksetCreator::Execute(bool bNoCheck, bool bKeepModelNumber, CheckMisValContext* pContext)
{
    // The local context stands in only when the caller gave none and wants no check. With bNoCheck
    // false a null context is passed on as it is. The local object must outlive ExecuteChecked,
    // which hands the pointer to the store steps.
    CheckMisValContext local{false, 4, 4, false};
    CheckMisValContext* pUsed = pContext == nullptr && bNoCheck ? &local : pContext;
    return ExecuteChecked(bNoCheck, bKeepModelNumber, pUsed);
}

// What an old model leaves to the model that replaces it.
struct WorksetCreator::OldModelData
{
    NCModelOptions mOptions;
    // A starting value only: CollectOldModels overwrites it with the project's CV groups for the
    // model.
    CVGroups mCVGroups{7, CVGroups::EveryNth, CVGroups::NoGrouping, -1, 0.0};
    // The old model's alarm limits; null when it has none or they could
    // not be read (then nothing is copied over them).
    std::shared_ptr<const AlarmsAndLimits::Limits> mpLimits;
    int miModel = 0;
};

// The type and the save path, settled before anything changes.
struct WorksetCreator::SavePlan
{
    // Single stores one model with its preprocessing pipe. Mother saves the mother and then
    // creates the models of its group. Diff carries the difference between old and new mother over
    // to an existing group or to a copy of it.
    enum class Path
    {
        Single,
        Mother,
        Diff,
    };

    bool bOld = false;       // an old workset exists
    bool bOldMother = false; // and it is a group's mother
    int iOld = 0;            // its model number
    unsigned int uType = 0;
    bool bMother = false; // the new workset becomes a group's mother
    Path ePath = Path::Single;
    // Set only for an edit whose result is a mother that cannot be reached by a diff. An edit that
    // turns a mother into a single model is not flagged here; MakeRoomForNew recognises it from
    // bOldMother and bMother.
    bool bDeleteOld = false;
    // Read only together with bDeleteOld. It is false when an old mother is replaced by a new one,
    // which then keeps its number.
    bool bNewMotherNumber = false;
};

bool WorksetCreator::ExecuteChecked(bool bNoCheck, bool bKeepModelNumber, CheckMisValContext* pContext)
{
    // The checks and the plan come first because the steps below alter the workset and delete
    // models. The plan is not recalculated later, so it describes the state before those changes.
    const auto pContainer = CheckExecutable();
    const SavePlan plan = PlanSave();
    ExcludeValuesContainer rules(*mpExcludeValuesContainer);
    mpNewSpec->SetExcludeValuesContainer(&rules);
    // A lone aligner is set on the workset itself. The group paths instead receive the whole map
    // when they make or update the class models.
    if (mBatchAligners.size() == 1 && !plan.bOldMother)
        mpNewSpec->SetBatchAlignerOverride(mBatchAligners.begin()->second);

    // This must run before any deletion: options, CV groups and alarm limits are read from the old
    // models, which the steps below may remove.
    const OldModels oldModels = CollectOldModels(plan);
    if (meAction == EditWorkset && !DeleteDependantModels(plan))
        return false;
    if (meAction == NewWorkset)
        DeleteUnfittedModels();
    // Numbering also writes the settled type to meModelType, which the store steps read.
    NumberNewWorkset(plan, bKeepModelNumber);
    SeparateNewData(*pContainer);
    if (!MakeRoomForNew(plan, bKeepModelNumber))
        return false;

    std::optional<bool> stopped;
    switch (plan.ePath) {
    case SavePlan::Path::Single:
        stopped = StoreSingle(bNoCheck, bKeepModelNumber, pContext);
        break;
    case SavePlan::Path::Diff:
        stopped = StoreDiff(pContext);
        break;
    case SavePlan::Path::Mother:
        stopped = StoreMother(pContext);
        break;
    }
    // An engaged optional is the final result, true or false; an empty one means the workset was
    // stored and its settings still have to follow.
    if (stopped)
        return *stopped;

    // The number is read only now, because MakeRoomForNew may have replaced the one given earlier.
    const int iNew = mpNewSpec->GetModelNumber();
    CarryOverSettings(plan, iNew, oldModels);
    // False here means that the new workset was itself a mother without models and has been
    // deleted, so it must not be made active.
    if (!CleanupWorksets(iNew))
        return false;
    // The mother is activated under its negative number; -std::abs gives that whichever sign iNew
    // has.
    if (plan.bMother)
        mrProject.SetActiveModel(-std::abs(iNew), true);
    else
        mrProject.SetActiveModel(iNew, false);
    return true;
}

std::shared_ptr<const FullCompoundDataset> WorksetCreator::CheckExecutable() const
{
    // Throws when just one side holds: a new workset that has an old one, or an edit or copy that
    // has none. Later steps rely on this when they use mpOldSpec without a test of their own.
    if (!mpOldSpec != (meAction == NewWorkset))
        throw NCInternalError("WorksetCreator::Execute", ExceptionMessage("!mpOldSpec == (meAction == NewWorkset)"));
    auto pContainer = mpNewSpec->GetDataContainer();
    if (!pContainer)
        throw NCError(ExceptionMessage("The workset has no data."));
    // Partial models are made only from batch-level data.
    if (miNumPartialModels != 0 && (pContainer->GetDataType() & NCDataContainerBase::eBatchLevel) == 0)
        throw NCInternalError("WorksetCreator::Execute",
                              ExceptionMessage("(mpNewSpec->GetDataContainer()->GetDataType() & "
                                               "NCDataContainerBase::eBatchLevel) != 0 || miNumPartialModels == 0"));
    return pContainer;
}

WorksetCreator::SavePlan WorksetCreator::PlanSave() const
{
    SavePlan plan;
    plan.bOld = static_cast<bool>(mpOldSpec);
    plan.bOldMother = plan.bOld && mpOldSpec->IsMotherWorkset();
    plan.iOld = plan.bOld ? mpOldSpec->GetModelNumber() : 0;
    const bool O = plan.bOld;
    const bool Om = plan.bOldMother;

    unsigned int uType = meModelType;
    // A type set by the caller wins. Otherwise classes and Y variables decide: with both the type
    // is 0x402, with classes only 0x401, with Y only 2, and with neither 0x101.
    if (uType == 0) {
        const bool bClasses = mpNewSpec->GetMaxClassNum() > 0;
        const bool bY = mpNewSpec->SizeY(-1) > 0;
        uType = bClasses ? (bY ? kCreatorPLSClass : kCreatorPCAClass) : (bY ? kPLS : kPCAX);
    }
    plan.uType = uType;
    // All three conditions are needed for a mother. A positive miClassOnly means a single class is
    // being edited, so even a class type is then stored as one model.
    const bool Nm = mpNewSpec->GetMaxClassNum() > 0 && IsClassModelType(uType) && miClassOnly <= 0;
    plan.bMother = Nm;
    if (Nm && !O) {
        plan.ePath = SavePlan::Path::Mother;
    } else if (Nm && O) {
        // Whether the old group can be kept depends on the data. Old datasets {1, 2} and new {1,
        // 2, 3} with the same variable IDs count as an extension; {1, 3}, or an extension that
        // brings other variables, does not.
        const std::vector<int> oldSets = Datasets(*mpOldSpec);
        const std::vector<int> newSets = Datasets(*mpNewSpec);
        const bool bSame = oldSets == newSets;
        const bool bPrefix = IsPrefixOf(oldSets, newSets);
        const auto oldIDs = mpOldSpec->GetDataContainer()->GetVarIDs();
        const auto newIDs = mpNewSpec->GetDataContainer()->GetVarIDs();
        const bool bVariablesDiffer = !std::equal(oldIDs.begin(), oldIDs.end(), newIDs.begin(), newIDs.end());
        if (meAction == EditWorkset) {
            if (bSame || (bPrefix && !bVariablesDiffer)) {
                if (Om) {
                    // The mother already has its class models, so they are updated rather than
                    // built again.
                    plan.ePath = SavePlan::Path::Diff;
                } else {
                    // The old workset was a single model. It has to go, and the new mother needs a
                    // number from the mothers' own series.
                    plan.bDeleteOld = true;
                    plan.bNewMotherNumber = true;
                    plan.ePath = SavePlan::Path::Mother;
                }
            } else {
                plan.bDeleteOld = true;
                // An old mother hands its number on to its replacement; a single model's number
                // cannot serve for a mother.
                plan.bNewMotherNumber = !Om;
                plan.ePath = SavePlan::Path::Mother;
            }
        } else {
            // The negation of the test used for an edit above. A copy never sets bDeleteOld, so
            // the old model or group stays in the project.
            const bool bStructural = !bSame && (!bPrefix || bVariablesDiffer);
            plan.ePath = Om && !bStructural ? SavePlan::Path::Diff : SavePlan::Path::Mother;
        }
    }
    return plan;
}

// The result is keyed by class number because the new models have other model numbers; the class
// is what links a new model to its predecessor. Should two old models share a class, the later one
// overwrites the entry.
WorksetCreator::OldModels WorksetCreator::CollectOldModels(const SavePlan& plan) const
{
    OldModels oldModels;
    if (!plan.bOld)
        return oldModels;
    const int iOld = plan.iOld;
    std::vector<int> models;
    if (plan.bOldMother) {
        const auto group =
            ModelUtilities::FindMatchingModels(mrProject, -std::abs(iOld), false, ModelUtilities::ClassModelsToo);
        models.assign(group.begin(), group.end());
    } else if (mrProject.GetModelIndex(iOld) >= 1) {
        models.push_back(iOld);
    }
    for (const int m : models) {
        const auto pInfo = mrProject.GetModelInfo(m);
        const auto pModel = pInfo ? mrProject.GetModel(m) : nullptr;
        if (!pModel)
            continue;
        OldModelData& entry = oldModels[pInfo->miClassNumber];
        entry.mOptions = pModel->GetModelOptions();
        entry.mCVGroups = mrProject.GetCVGroups(m);
        entry.miModel = m;
        // The entry may already hold the limits of an earlier model of the same class, and these
        // must not be mixed with this model's options.
        entry.mpLimits.reset();
        if (auto* pSource = mrProject.GetDataSource();
            pSource && pSource->StreamExists(ProjectStreams::StreamName(kAlarmStream, static_cast<unsigned>(m)))) {
            bool bReadable = true;
            std::shared_ptr<const AlarmsAndLimits::Limits> pLimits =
                AlarmsAndLimits::GetLimits(m, *pSource, mrProject, bReadable);
            // Limits that could not be read stay null, which makes CarryOverLimits skip the class.
            if (bReadable)
                entry.mpLimits = std::move(pLimits);
        }
    }
    return oldModels;
}

namespace
{
// "Model 3, 4 and 5 are dependent on ...": the question before the deletion.
ExceptionMessageList DependantsQuestion(const std::vector<int>& dependants)
{
    // Expects at least one number. The first branch wins for k == 0, so one model gives "Model 3"
    // without an "and", and two give "Model 3 and 4" without a comma.
    ExceptionMessageList messages;
    const std::size_t n = dependants.size();
    for (std::size_t k = 0; k < n; ++k) {
        if (k == 0)
            messages.Add(ExceptionMessage("Start of enumeration of model numbers", "Model {1}") % dependants[k]);
        else if (k + 1 < n)
            messages.Add(ExceptionMessage("Don't translate", ", {1}") % dependants[k]);
        else
            messages.Add(ExceptionMessage("End enumeration of model numbers", " and {1}") % dependants[k]);
    }
    messages.Add(
        n == 1
            ? ExceptionMessage("Preceded by a list of model numbers", " is dependent on the model you are editing.\n"
                                                                      "If you continue it will be deleted.")
            : ExceptionMessage("Preceded by a list of model numbers", " are dependent on the model you are editing.\n"
                                                                      "If you continue they will be deleted."));
    return messages;
}
} // namespace

bool WorksetCreator::DeleteDependantModels(const SavePlan& plan)
{
    const int iOld = plan.iOld;
    std::vector<int> edited;
    // Editing a mother touches its class models too, so a model built on any of them counts as
    // dependent.
    if (plan.bOldMother) {
        const auto group = ModelUtilities::FindMatchingModels(mrProject, iOld, true, ModelUtilities::ClassModelsToo);
        edited.assign(group.begin(), group.end());
    } else {
        edited.push_back(iOld);
    }
    // std::set_intersection needs both ranges sorted, hence this sort and the one of each model's
    // sources. With edited {2, 3}, a model whose sources are {3, 5} shares 3 and is listed.
    std::sort(edited.begin(), edited.end());
    std::vector<int> dependants;
    for (int i = 1; i <= mrProject.GetNumModels(); ++i) {
        const int m = mrProject.GetModelNumber(i);
        const auto pInfo = mrProject.GetModelInfo(m);
        if (!pInfo)
            continue;
        std::vector<int> sources(pInfo->mSourceModels.begin(), pInfo->mSourceModels.end());
        std::sort(sources.begin(), sources.end());
        std::vector<int> shared;
        std::set_intersection(sources.begin(), sources.end(), edited.begin(), edited.end(), std::back_inserter(shared));
        if (!shared.empty())
            dependants.push_back(m);
    }
    if (dependants.empty())
        return true;
    const ExceptionMessageList question = DependantsQuestion(dependants);
    // Without a user to ask, the answer counts as yes and the dependants are deleted.
    UserComm* pUser = UserComm::GetUserComm();
    const int iAnswer =
        pUser ? pUser->AskUserYesNo(UserCommMessage(question),
                                    UserCommMessage(ExceptionMessage("Do you want to continue?")),
                                    UserCommMessage(ExceptionMessage("Dialog caption", "Save Workset")), UserComm::Yes)
              : UserComm::Yes;
    if (iAnswer != UserComm::Yes)
        return false;
    // The first failed deletion ends the save with false; models deleted before it stay deleted.
    for (const int m : dependants) {
        bool bAsked = true;
        if (!mrProject.DeleteModel(m, bAsked, true))
            return false;
    }
    return true;
}

void WorksetCreator::DeleteUnfittedModels()
{
    // The numbers are gathered before anything is deleted, since a deletion shifts the positions
    // that GetModelNumber(i) counts by.
    std::vector<int> unfitted;
    for (int i = 1; i <= mrProject.GetNumModels(); ++i) {
        const int m = mrProject.GetModelNumber(i);
        if (!mrProject.IsModelFitted(m))
            unfitted.push_back(m);
    }
    for (const int m : unfitted) {
        if (mrProject.GetModelIndex(m) < 1)
            continue; // gone with an earlier one
        bool bAsked = false;
        mrProject.DeleteModel(m, bAsked, true);
    }
}

int WorksetCreator::SingleModelNumber(bool bKeepModelNumber) const
{
    const int n = mpNewSpec->GetModelNumber();
    // The wanted number must be positive and not in use: 5 is kept when no model is numbered 5,
    // otherwise the next free number is taken. A mother's negative number is never kept.
    if (bKeepModelNumber && n > 0 && mrProject.GetModelIndex(n) < 1)
        return n;
    return mrProject.GetNextFreeModelNumber();
}

// The type, the mother flag and (but for an edit) the number.
void WorksetCreator::NumberNewWorkset(const SavePlan& plan, bool bKeepModelNumber)
{
    meModelType = plan.uType;
    mpNewSpec->SetMotherWorkset(plan.bMother);
    // An edit keeps the number it has, unless MakeRoomForNew assigns another after deleting the
    // old model.
    if (meAction != EditWorkset)
        mpNewSpec->SetModelNumber(plan.bMother ? mrProject.GetNextFreeMotherModelNumber()
                                               : SingleModelNumber(bKeepModelNumber));
}

// Data made for one model only, and a data identifier of its own.
void WorksetCreator::SeparateNewData(const FullCompoundDataset& container)
{
    const int c = GetClassOnly(true);
    // An edit normally keeps its identifier, by which the project finds the group. The exception
    // is an edit restricted to one phase of batch data with more than one Y variable there, which
    // is treated like a new workset.
    if (meAction != EditWorkset || (c != 0 && mpNewSpec->SizeY(c) > 1)) {
        if ((container.GetDataType() & (NCDataContainerBase::eForOneModelOnly)) != 0)
            mpNewSpec->RemoveModelSpecificDatasets();
        // StoreDiff copies a group from the old identifier to the new one, so a copy must have its
        // own by then.
        mpNewSpec->NewUniqueID();
    }
}

bool WorksetCreator::MakeRoomForNew(const SavePlan& plan, bool bKeepModelNumber)
{
    if (meAction == EditWorkset && plan.bOldMother && !plan.bMother) {
        // From here on the save has no old workset: CarryOverSettings then passes on only what was
        // set on the creator.
        mpOldSpec.reset();
        bool bAsked = false;
        if (!mrProject.DeleteModelGroup(plan.iOld, bAsked))
            return false;
        // Chosen after the deletion, because the choice depends on which numbers the project still
        // uses.
        mpNewSpec->SetModelNumber(SingleModelNumber(bKeepModelNumber));
    } else if (plan.bDeleteOld) {
        bool bAsked = false;
        if (!mrProject.DeleteModel(plan.iOld, bAsked, false))
            return false;
        if (plan.bNewMotherNumber)
            mpNewSpec->SetModelNumber(mrProject.GetNextFreeMotherModelNumber());
    }
    return true;
}

std::optional<bool> WorksetCreator::StoreSingle(bool bNoCheck, bool bKeepModelNumber, CheckMisValContext* pContext)
{
    try {
        // Taken before the pipe is built, so that the fallback below starts from the workset as it
        // was at this point.
        const auto pCopy = WorksetSpec::Create(*mpNewSpec);
        std::shared_ptr<PSData> pData;
        const auto pPipe =
            bNoCheck ? mpNewSpec->GetPipe(&pData, miClassOnly, static_cast<int>(meModelType), true, true, false)
                     : mpNewSpec->GetPipeAndCheckMisVal(&pData, pContext, miClassOnly, static_cast<int>(meModelType),
                                                        true, true, true, false, nullptr);
        if (pPipe) {
            // With the default of 0 partial models the argument is -1.
            if (!mrProject.SaveWorkSet(mpNewSpec, pPipe, pData.get(), miNumPartialModels - 1, nullptr, nullptr,
                                       meModelType, true, 0))
                return false;
        } else if (IsDAModelType(meModelType)) {
            // Discriminant analysis that cannot be built becomes a PCA.
            WorksetCreator fallback(WorksetSpec::Create(*pCopy), pCopy, mrProject, CopyWorkset, 0,
                                    miClassOnly == 0 ? kPCAX : kCreatorPCAClass);
            const bool bStored = fallback.Execute(bNoCheck, bKeepModelNumber, pContext);
            // Taking over the fallback's workset lets GetNewSpec report the number that was really
            // stored.
            if (bStored)
                mpNewSpec = fallback.GetNewSpec();
            // Returned even on success, since the fallback's own Execute has already carried over
            // settings, cleaned up and set the active model.
            return bStored;
        } else {
            return false;
        }
    } catch (const Exception& e) {
        Report(e, "Create Workset");
        return false;
    }
    return std::nullopt;
}

namespace
{
// Runs one save of a group path: a cancel ends the save quietly, another
// error is shown to the user; both end it with false.
template <class Save>
std::optional<bool> SaveGroupPath(const Save& save)
{
    try {
        return save();
    } catch (const CancelException&) {
        return false;
    } catch (const Exception& e) {
        Report(e, "Create Workset");
        return false;
    }
}
} // namespace

// The edit of the group's mother reaches every class model.
std::optional<bool> WorksetCreator::StoreDiff(CheckMisValContext* pContext)
{
    return SaveGroupPath([&]() -> std::optional<bool> {
        // The difference runs from old to new, and both group calls below find the existing group
        // by the old workset's identifier.
        const WSSpecDiff diff(mpOldSpec, mpNewSpec);
        std::list<int> models;
        if (meAction == EditWorkset) {
            // For an edit the class models are changed first, then the mother is saved, and last
            // the updater is applied to it. The updater is handed to the group call, so it must
            // live through all three steps.
            ProjectUtilities::MotherWSUpdater updater(mpNewSpec);
            mrProject.ApplyDiffToModelGroup(mpOldSpec->GetUniqueID(), diff, updater, &models, meModelType,
                                            &mBatchAligners, pContext);
            if (!mrProject.SaveWorkSet(mpNewSpec, nullptr, nullptr, 0, nullptr, nullptr, meModelType, true, 0))
                return false;
            updater.UpdateMotherWS(mpNewSpec, meModelType);
        } else {
            // For a copy the mother is saved first, and the group's models are then copied under
            // its new identifier.
            if (!mrProject.SaveWorkSet(mpNewSpec, nullptr, nullptr, 0, nullptr, nullptr, meModelType, true, 0))
                return false;
            mrProject.CopyModelGroup(mpOldSpec->GetUniqueID(), mpNewSpec->GetUniqueID(), &models, &diff, meModelType,
                                     &mBatchAligners, pContext);
        }
        // A group in which no model was updated or copied counts as a failed save.
        if (models.empty())
            return false;
        return std::nullopt;
    });
}

std::optional<bool> WorksetCreator::StoreMother(CheckMisValContext* pContext)
{
    return SaveGroupPath([&]() -> std::optional<bool> {
        // A failed save of the mother leaves nothing to make the group from.
        if (!mrProject.SaveWorkSet(mpNewSpec, nullptr, nullptr, 0, nullptr, nullptr, meModelType, true, 0))
            return false;
        // The info is looked up after the save, which is what enters the mother into the project
        // under this number.
        const auto pInfo = mrProject.GetModelInfo(mpNewSpec->GetModelNumber());
        ProjectUtilities::CreateRemainingGroupModels(mpNewSpec, pInfo.get(), mrProject, meModelType, &mBatchAligners,
                                                     pContext, nullptr);
        return std::nullopt;
    });
}

// The options and CV groups set on the creator, else (when the data only
// grew) those of the old models, go to the new model or every model of the
// new group.
void WorksetCreator::CarryOverSettings(const SavePlan& plan, int iNew, const OldModels& oldModels)
{
    // Data that only grew count as unchanged: {1, 2} to {1, 2, 3} keeps the old settings, {1, 2}
    // to {1, 3} does not. Without an old workset the flag stays true, so the old models are not
    // consulted.
    bool bDataChanged = true;
    if ((meAction == EditWorkset || meAction == CopyWorkset) && mpOldSpec)
        bDataChanged = !IsPrefixOf(Datasets(*mpOldSpec), Datasets(*mpNewSpec));
    if (mpModelOptions == nullptr && (meAction == NewWorkset || !mpOldSpec))
        return;
    std::vector<int> models;
    if (plan.bMother) {
        const auto group =
            ModelUtilities::FindMatchingModels(mrProject, -std::abs(iNew), false, ModelUtilities::ClassModelsToo);
        models.assign(group.begin(), group.end());
    } else {
        models.push_back(iNew);
    }
    for (const int m : models) {
        const auto pModel = mrProject.GetModel(m);
        if (!pModel)
            continue;
        try {
            // Options set on the creator take precedence over the old model's. CV groups set
            // without options are not used.
            if (mpModelOptions) {
                if (mpCVGroups) {
                    // The blocker covers the first of the two calls only and is gone before
                    // SetModelOptions runs. The branch for the old settings does the same with the
                    // calls in the other order.
                    NCSignals::ModelChangedBlocker blocker;
                    mrProject.SetCVGroups(m, *mpCVGroups);
                }
                pModel->SetModelOptions(mpModelOptions.get());
            } else if (!bDataChanged) {
                const auto pInfo = mrProject.GetModelInfo(m);
                const auto it = pInfo ? oldModels.find(pInfo->miClassNumber) : oldModels.end();
                // A class that had no model before keeps the settings its new model was created
                // with.
                if (it == oldModels.end())
                    continue;
                {
                    NCSignals::ModelChangedBlocker blocker;
                    pModel->SetModelOptions(&it->second.mOptions);
                }
                mrProject.SetCVGroups(m, it->second.mCVGroups);
            }
        } catch (const Exception& e) {
            // An error without messages is passed over in silence. Either way the loop goes on,
            // since the workset is already stored and the other models still need their settings.
            if (!e.GetMessageList().GetMessages().empty())
                Report(e, "Copy CV groups");
        }
        // This does not depend on where the options came from: limits are carried over even when
        // the creator supplied its own options.
        if (!bDataChanged)
            CarryOverLimits(m, oldModels);
    }
}

// The alarm limits of the old model of the same class go to the new model.
void WorksetCreator::CarryOverLimits(int iModel, const OldModels& oldModels)
{
    const auto pInfo = mrProject.GetModelInfo(iModel);
    const auto it = pInfo ? oldModels.find(pInfo->miClassNumber) : oldModels.end();
    DvStreamSource* pSource = mrProject.GetDataSource();
    if (it == oldModels.end() || !it->second.mpLimits || !pSource)
        return;
    // A failure is reported but does not undo the save or change the result of Execute.
    try {
        AlarmsAndLimits::SaveLimits(iModel, *pSource, *it->second.mpLimits, mrProject);
    } catch (const Exception& e) {
        Report(e, "Copy alarm limits");
    }
}

bool WorksetCreator::CleanupWorksets(int iModel)
{
    const NCIntegralVector<int, kMisInt>* pList = mrProject.GetGroupModelNumbers();
    if (!pList)
        return true;
    // Works on a copy, because the deletions below change the project's list.
    const std::vector<int> list(pList->begin(), pList->end());
    bool bResult = true;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int m = list[i];
        // Mothers have negative numbers, and one followed by a number of 0 or more has models. In
        // {-1, 2, 3, -4} the -1 is skipped because 2 follows, while -4 stands last and is examined
        // further.
        if (m >= 0 || (i + 1 < list.size() && list[i + 1] >= 0))
            continue;
        const auto pInfo = mrProject.GetModelInfo(m);
        if (!pInfo)
            continue;
        std::vector<int> group;
        ProjectUtilities::GetModelGroupNumbers(mrProject, pInfo->muWorksetID, group);
        // The mother may be listed in its own group, so it is taken out before the test for
        // emptiness.
        group.erase(std::remove(group.begin(), group.end(), m), group.end());
        if (!group.empty())
            continue;
        bool bAsked = true;
        mrProject.DeleteModel(m, bAsked, true);
        // The loop continues after this, so other empty mothers are removed as well. A positive
        // iModel can never match here, since m is negative.
        if (m == iModel)
            bResult = false;
    }
    return bResult;
}
