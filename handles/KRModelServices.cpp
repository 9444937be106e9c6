#include "handles/KRModelServices.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "CInterface/KREnums.h"
#include "CInterface/KRErrorCodes.h"
#include "handles/KRCallerSizes.h"
#include "handles/KRConversions.h"
#include "handles/KRErrorException.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRProject.h"
#include "handles/KRSinkTap.h"
#include "handles/KRWorksetClass.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/OnionModel.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"
#include "utl/UserComm.h"

namespace
{
constexpr unsigned kWorksetTypeMask = 0xFF00u;
constexpr unsigned kClassWorkset = 0x400u;
constexpr unsigned kDAWorkset = 0x500u;

bool IsDA(unsigned uType)
{
    return (uType & kWorksetTypeMask) == kDAWorkset;
}

// Drops the workset observations that the plain lags of its terms cannot
// serve: the first ones before the largest lag, the last ones after the
// largest lead. Tells the user what went; never fails.
void ExcludeLaggedObservations(WorksetSpec& workset)
{
    int iMaxLag = INT_MIN + 1;
    int iMinLag = INT_MAX;
    for (int l = 1; l <= workset.SizeSimpleTermsLagged(); ++l) {
        const ModelTerm* pTerm = workset.GetModelTerm(workset.TranslateIndexSimpleTermLaggedToModelTerm(l));
        if (!pTerm)
            continue;
        const TermLagInfo lag = pTerm->GetLag(1);
        if (lag.IsZero() || lag.IsDynamic())
            continue;
        const int k = lag.GetSteps();
        iMaxLag = std::max(iMaxLag, k);
        iMinLag = std::min(iMinLag, k);
    }
    const NCIntVector& observations = workset.GetObservations();
    if (iMinLag == INT_MAX || observations.Size() == 0)
        return;
    // Wider than int: -iMinLag of the smallest lag and M - index stay exact.
    const long long M = workset.GetDataContainer()->SizeObservations();
    const long long lLead = -static_cast<long long>(iMinLag);
    if (observations[1] > iMaxLag && M - observations[observations.Size()] >= lLead)
        return;
    std::vector<int> kept(observations.begin(), observations.end());
    std::size_t iFront = 0;
    while (iFront < kept.size() && kept[iFront] <= iMaxLag)
        ++iFront;
    std::size_t iBack = kept.size();
    while (iBack > iFront && M - kept[iBack - 1] < lLead)
        --iBack;
    const bool bFront = iFront > 0;
    const bool bBack = iBack < kept.size();
    NCIntVector remaining(static_cast<int>(iBack - iFront));
    for (std::size_t i = iFront; i < iBack; ++i)
        remaining(static_cast<int>(i - iFront + 1)) = kept[i];
    workset.SetObservations(&remaining);

    ExceptionMessageList messages;
    if (bFront)
        messages.Add(ExceptionMessage("The first {1} (max. lag) observation has been excluded from the workset.\n") %
                     iMaxLag);
    if (bBack)
        messages.Add(ExceptionMessage("The last {1} (max.neg.lag) observation has been excluded from the workset.") %
                     -iMinLag);
    if (bFront || bBack)
        UserComm::GetUserComm()->InformUser(UserCommMessage(messages), UserCommMessage(), 0);
}

// Refuses, before the workset changes, a request that would store another
// kind of model than asked: a type with a Y side (PLS, OPLS, O2PLS of any
// workset type but discriminant analysis, PCA of Y or of X and Y) on a
// workset without Y terms, which the project would store as PCA of X; a
// mother workset whose classes only its terms name (terms that serve a
// class make no class model: the group's models are those of the
// observation classes). A mother without any classes, or for discriminant
// analysis, is stored alone.
void RefuseUnmakeable(const WorksetSpec& workset, bool bMother, int iType)
{
    const std::set<int> classes = workset.GetUsedClassNums();
    const std::set<std::int32_t>& observationClasses = workset.GetClassNums();
    const bool bClasses = std::any_of(classes.begin(), classes.end(), [](int c) { return c > 0; });
    const bool bObservationClasses =
        std::any_of(observationClasses.begin(), observationClasses.end(), [](std::int32_t c) { return c != 0; });
    const auto uType = static_cast<unsigned>(KRModelTypeToNCModelType(static_cast<KR_ModelTypeEnum>(iType)));
    const bool bYSide = iType != KR_ModelType_None && !IsDA(uType) &&
                        ((uType & (ModelTypeE::PLS | ModelTypeE::OPLS | ModelTypeE::O2PLS)) != 0 || iType == KR_PCA_Y ||
                         iType == KR_PCA_XY);
    if (bYSide && workset.SizeY(-1) <= 0)
        throw KRErrorException(KR_E_MODEL_TYPE_NOT_SETTABLE,
                               ExceptionMessage("The model type needs Y terms, and the workset has none."));
    if (bMother && !IsDA(uType) && bClasses && !bObservationClasses)
        throw KRErrorException(KR_E_MODEL_TYPE_NOT_SETTABLE,
                               ExceptionMessage("A mother workset makes one class model per class, and the "
                                                "workset's observations have no classes."));
}

// Fits a class model to p predictive components (negative: automatically);
// the O2PLS family also to x and y orthogonal ones. A model of the onion
// family that cannot reach p keeps the components it reached.
void FitClassModel(ModelBase& model, int p, int x, int y)
{
    if (p < 0) {
        model.AutoFit(nullptr);
        return;
    }
    if (auto* pOnion = dynamic_cast<OnionModel*>(&model)) {
        while (pOnion->GetComponents() < p)
            if (!pOnion->NextComponent(nullptr, false, false))
                break;
        pOnion->SetNumberOfComponents(std::min(p, pOnion->GetComponents()));
        return;
    }
    if (auto* pO2PLS = dynamic_cast<NCO2PLSModel*>(&model)) {
        pO2PLS->Fit(nullptr, p, x, y, -1, -1);
        return;
    }
    throw NCInternalError("KR_AutofitClassModels");
}
} // namespace

bool KRModelServices::IsClassType(unsigned uType)
{
    return (uType & kWorksetTypeMask) == kClassWorkset;
}

void KRModelServices::CloseDeletedHandles(KRModel& model)
{
    KRProject& handle = model.GetProjectHandle();
    handle.CloseDeletedModels(model.GetModelNumber());
    handle.CloseStaleDatasets();
}

void KRModelServices::RefreshHandle(KRModel& model)
{
    model.GetProjectHandle().GetProject().SetActiveModel(model.GetModelNumber(), false);
    model.ClearCache();
    CloseDeletedHandles(model);
}

void KRModelServices::NextComponent(KRModel& model, OnionModel& onion)
{
    const int iBefore = onion.GetComponents();
    if (!onion.NextComponent(nullptr, false, false)) {
        if (onion.GetComponents() == iBefore)
            throw KRErrorException(KR_E_NO_MORE_COMPONENTS,
                                   ExceptionMessage("Unable to calculate any more components"));
        // Fitted, and its store failed: back to what the call began with
        // (the fitted component stays computed for a later call), stored
        // again where the disk takes it now.
        try {
            onion.PrivateSetNumberOfComponents(iBefore, false);
        } catch (const NCError&) {
            onion.PrivateSetNumberOfComponents(iBefore, true);
        }
        RefreshHandle(model);
        throw NCError(ExceptionMessage("Could not save the model."));
    }
    RefreshHandle(model);
}

std::shared_ptr<PSPipe> KRModelServices::RequirePipe(const std::function<std::shared_ptr<PSPipe>()>& build)
{
    std::string strReason;
    std::shared_ptr<PSPipe> pPipe;
    {
        const KRSinkTap tap;
        pPipe = build();
        strReason = tap.LastFatal();
    }
    if (!pPipe) {
        if (!strReason.empty())
            throw NCError(ExceptionMessage("Could not get the pipe. {1}") % strReason);
        throw NCError(ExceptionMessage("Could not get the pipe."));
    }
    return pPipe;
}

void KRModelServices::Store(KRXProject& project, const KRWorksetClass& workset, const std::shared_ptr<PSPipe>& pPipe,
                            const std::shared_ptr<PSData>& pData, unsigned uType, bool bBatchYCheck)
{
    if (!project.SaveWorkSet(workset.GetSharedWorkset(), pPipe, pData.get(), 0, nullptr,
                             workset.GetDescription().c_str(), uType, bBatchYCheck, 0))
        throw NCError(ExceptionMessage("Could not save the workset."));
}

std::vector<int> KRModelServices::CreateModels(const KRWorksetClass& workset, bool bMother, int iType)
{
    const KRWorksetClass* p = &workset;
    const std::shared_ptr<WorksetSpec> pWorkset = p->GetSharedWorkset();
    const std::shared_ptr<KRXProject> pProject = p->GetCoreProject();
    RefuseUnmakeable(*pWorkset, bMother, iType);

    pWorkset->SetModelNumber(bMother ? pProject->GetNextFreeMotherModelNumber() : pProject->GetNextFreeModelNumber());
    if (bMother)
        pWorkset->SetMotherWorkset(true);
    const int iChosen = pWorkset->GetModelNumber();
    ExcludeLaggedObservations(*pWorkset);

    const std::set<int> classes = pWorkset->GetUsedClassNums();
    if (iType == KR_ModelType_None) {
        if (pWorkset->SizeY(-1) <= 0)
            iType = classes.empty() ? KR_PCA_X : KR_PCA_Class;
        else
            iType = classes.empty() ? KR_PLS : KR_PLS_Class;
    }
    const auto uType = static_cast<unsigned>(KRModelTypeToNCModelType(static_cast<KR_ModelTypeEnum>(iType)));
    const bool bDA = IsDA(uType);
    // Classes make a group of one model per class of any type but
    // discriminant analysis (which models the classes together): the
    // stored model takes the first class, and the project's group builder
    // makes the others. Only a class type lists its group's models.
    const bool bGroup = !bDA;

    // The pipe of the first class (all workset observations without
    // classes, for discriminant analysis or when some have no class).
    int iClass = 0;
    if (!classes.empty() && bGroup && classes.count(0) == 0)
        iClass = *classes.begin();
    std::shared_ptr<PSData> pData;
    CheckMisValContext context;
    const std::shared_ptr<PSPipe> pPipe = RequirePipe([&] {
        return pWorkset->GetPipeAndCheckMisVal(&pData, &context, iClass, static_cast<int>(uType), true, true, true,
                                               false, nullptr);
    });
    // The group's models are those of the observation classes: classes that
    // only class-specific terms serve make none here (the stored model is
    // already that of the first of them).
    const std::set<std::int32_t>& observationClasses = pWorkset->GetClassNums();
    const bool bObservationClasses =
        std::any_of(observationClasses.begin(), observationClasses.end(), [](std::int32_t c) { return c != 0; });
    Store(*pProject, *p, pPipe, pData, uType, bMother);

    const int iStored = pWorkset->GetModelNumber();
    const std::shared_ptr<const ModelInfo> pInfo = pProject->GetModelInfo(iStored);
    std::vector<int> numbers;
    bool bMotherAlone = false;
    if (pInfo && bObservationClasses && bGroup) {
        if (!ProjectUtilities::CreateRemainingGroupModels(pWorkset, pInfo.get(), *pProject, uType))
            throw KRErrorException(KR_E_MODEL_TYPE_NOT_SETTABLE);
        const auto group = ModelUtilities::FindMatchingModels(*pProject, iStored, true, ModelUtilities::ClassModelsToo);
        numbers.assign(group.begin(), group.end());
    } else {
        numbers.push_back(iChosen);
        bMotherAlone = bMother;
    }
    if (numbers.empty())
        throw KRErrorException(KR_E_MODEL_TYPE_NOT_SETTABLE,
                               ExceptionMessage("Could not create model. Maybe incorrect model type?"));
    // A mother stored alone reports its own number, under which the project
    // lists no model of the group (an ordinary model of that number is
    // another one and stays as active as it was). Every other number
    // handed out is a model the project lists.
    if (bMotherAlone)
        return numbers;
    for (const int n : numbers)
        if (pProject->GetModelIndex(n) < 0)
            throw KRErrorException(KR_E_MODEL_TYPE_NOT_SETTABLE,
                                   ExceptionMessage("No class model was made from the mother workset {1}: its "
                                                    "observations have no classes.") %
                                       n);
    pProject->SetActiveModel(numbers.front(), false);
    return numbers;
}

void KRModelServices::AutofitClassModels(KRModel& model, const ModelInfo& info, const std::vector<int>& classes,
                                         const std::vector<std::array<int, 3>>& components)
{
    const ModelInfo* pInfo = &info;
    NCProject& project = model.GetProjectHandle().GetProject();
    const int iModel = model.GetModelNumber();

    // The group's class models by class; the lowest number serves a class.
    std::map<int, int> classModels;
    const auto group = ModelUtilities::FindMatchingModels(project, iModel, true, ModelUtilities::ClassModels);
    for (const int m : group) {
        const std::shared_ptr<const ModelInfo> pMember = project.GetModelInfo(m);
        if (!pMember)
            throw NCError(ExceptionMessage("Could not get model info."));
        classModels.emplace(pMember->miClassNumber, m);
    }
    if (classes.empty())
        throw KRErrorException(KR_E_NO_CLASSES);
    // One entry of counts for every class, checked before anything is fitted.
    KRFrame::Require(components.size() >= classes.size(), KR_E_INVALID_ARRAY_SIZE);

    const std::shared_ptr<const WorksetSpec> pTemplate = project.GetWSSpec(iModel);
    const unsigned uGroupType = pInfo->meModelType;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const int c = classes[i];
        const auto& [p, x, y] = components[i];
        std::shared_ptr<ModelBase> pClassModel;
        if (const auto it = classModels.find(c); it != classModels.end()) {
            const int m = it->second;
            const std::shared_ptr<const ModelInfo> pMember = project.GetModelInfo(m);
            if (!pMember)
                throw NCError(ExceptionMessage("Could not get model info."));
            const bool bCounts = (pMember->meModelType & 0x18u) != 0
                                     ? p == pMember->SizePredictiveComponents() &&
                                           x == pMember->SizeXSideOrthogonalComponents() &&
                                           y == pMember->SizeYSideOrthogonalComponents()
                                     : p == pMember->SizePredictiveComponents();
            if (bCounts && project.IsModelFitted(m))
                continue;
            pClassModel = project.GetModel(m);
        } else {
            // A new class model of the group's type, its pipe built for
            // that type and class. A class model made from a mother
            // workset holds only its own class's rows: the class is then
            // taken from the group's mother, as the group's models were.
            std::shared_ptr<const WorksetSpec> pSource = pTemplate;
            bool bFromMother = false;
            if (pSource && pSource->SizeObservations() > 0 && pSource->GetObsToUse(c, false).Size() == 0 &&
                pInfo->HasClassMother()) {
                pSource = project.GetMotherWSSpec(*pInfo);
                bFromMother = true;
            }
            if (!pSource)
                throw NCError(ExceptionMessage("Could not get PSPipe"));
            const std::shared_ptr<WorksetSpec> pCopy = WorksetSpec::Create(*pSource);
            if (bFromMother) {
                pCopy->SetMotherWorkset(false);
                if (!pCopy->SetClass(c))
                    throw NCError(ExceptionMessage("Could not get PSPipe"));
            }
            const int n = project.GetNextFreeModelNumber();
            pCopy->SetModelNumber(n);
            std::shared_ptr<PSData> pData;
            const std::shared_ptr<PSPipe> pPipe = pCopy->GetPipeAndCheckMisVal(
                &pData, nullptr, c, static_cast<int>(uGroupType), true, true, true, false, nullptr);
            if (!pPipe)
                throw NCError(ExceptionMessage("Could not get PSPipe"));
            if (!project.SaveWorkSet(pCopy, pPipe, pData.get(), 0, nullptr, nullptr, uGroupType, true, 0))
                throw NCError(ExceptionMessage("Could not save workset."));
            project.SetActiveModel(n, false);
            pClassModel = project.GetModel(n);
        }
        if (!pClassModel)
            throw NCError(ExceptionMessage("GetModel failed"));
        FitClassModel(*pClassModel, p, x, y);
    }
    RefreshHandle(model);
}

void KRModelServices::UpdateModel(const KRWorksetClass& workset)
{
    const KRWorksetClass* p = &workset;
    const std::shared_ptr<WorksetSpec> pWorkset = p->GetSharedWorkset();
    const std::shared_ptr<KRXProject> pProject = p->GetCoreProject();
    const int n = pWorkset->GetModelNumber();
    if (pProject->GetModelIndex(n) < 0)
        throw NCError(ExceptionMessage("The model number is no longer valid"));
    const std::shared_ptr<const ModelInfo> pInfo = pProject->GetModelInfo(n);
    if (!pInfo)
        throw NCError(ExceptionMessage("The model number is no longer valid"));
    std::shared_ptr<PSData> pData;
    if (pInfo->mbIsBatchModel && pWorkset->SizeY(-1) == 1) {
        // The maturity is the one Y: the pipe of a PLS model with its batch
        // preprocessing, checked as a batch Y when stored.
        const std::shared_ptr<PSPipe> pPipe = RequirePipe(
            [&] { return pWorkset->GetPipe(&pData, pInfo->miClassNumber, ModelTypeE::PLS, true, true, false); });
        Store(*pProject, *p, pPipe, pData, pInfo->meModelType, true);
    } else if (pInfo->meModelType == ModelTypeE::PLS_DA) {
        bool bAsked = false;
        pProject->DeleteModel(n, bAsked, false);
        const std::shared_ptr<PSPipe> pPipe = RequirePipe([&] {
            return pWorkset->GetPipeAndCheckMisVal(&pData, nullptr, 0, ModelTypeE::PLS_DA, true, true, true, false,
                                                   nullptr);
        });
        Store(*pProject, *p, pPipe, pData, pInfo->meModelType, false);
        pProject->SetActiveModel(n, false);
    } else {
        const std::shared_ptr<PSPipe> pPipe =
            RequirePipe([&] { return pWorkset->GetDefaultPipe(&pData, nullptr, pInfo->miClassNumber); });
        Store(*pProject, *p, pPipe, pData, pInfo->meModelType, false);
    }

    // The model handle of the number now stands for the stored model.
    KRModel* pModel = nullptr;
    if (const int iCode = p->GetProjectHandle()->GetModel(n, &pModel); iCode != KR_OK)
        throw KRErrorException(iCode);
    pModel->ResetModel(n);
}

void KRModelServices::ChangeModelType(KRModel& model, unsigned uType, int iClass)
{
    KRXProject& project = model.GetProjectHandle().GetProject();
    const int iModel = model.GetModelNumber();
    KRFrame::Require(project.CanSetModelType(iModel, uType, iClass), KR_E_MODEL_TYPE_NOT_SETTABLE);
    const auto pInfo = project.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Could not get model info"));
    if (pInfo->meModelType == uType)
        return;
    if (project.IsModelFitted(pInfo->miModelNumber))
        throw KRErrorException(KR_E_MODEL_IS_FITTED, ExceptionMessage("Can not change model type for a fitted model."));
    const auto pStored = project.GetWSSpec(iModel);
    if (!pStored)
        throw NCError(ExceptionMessage("Could not get model info"));
    std::shared_ptr<WorksetSpec> pCopy = WorksetSpec::Create(*pStored);
    // The new preprocessing first: when it cannot be built, the old
    // model stays.
    std::shared_ptr<PSData> pData;
    const std::shared_ptr<PSPipe> pPipe = pCopy->GetPipeAndCheckMisVal(&pData, nullptr, iClass, static_cast<int>(uType),
                                                                       true, true, true, false, nullptr);
    if (!pPipe)
        throw NCError(ExceptionMessage("The preprocessing of the new model type could not be built."));
    const std::string strDescription = pInfo->GetDescription();
    int iDelete = pCopy->GetModelNumber();
    if (IsClassType(pInfo->meModelType)) {
        const auto pMother = project.GetMotherModelInfo(pInfo.get());
        if (!pMother)
            throw NCError(ExceptionMessage("Could not delete the old model."));
        iDelete = pMother->miModelNumber;
    }
    bool bAsked = false;
    if (!project.DeleteModel(iDelete, bAsked, true))
        throw NCError(ExceptionMessage("Could not delete the old model."));
    if (!project.SaveWorkSet(pCopy, pPipe, pData.get(), 0, nullptr, strDescription.c_str(), uType, true, 0))
        throw NCError(ExceptionMessage("Could not save workset."));
    project.SetActiveModel(pCopy->GetModelNumber(), false);
    model.ResetModel(pCopy->GetModelNumber());
}

std::unique_ptr<NCDataMatrix<float>> KRModelServices::PermutationTable(int iPermutations)
{
    if (iPermutations < 0)
        throw KRErrorException(KR_E_INVALID_PARAMETER,
                               ExceptionMessage("Invalid number of permutations {1}: the count cannot be negative.") %
                                   iPermutations);
    if (iPermutations == INT_MAX)
        throw KRErrorException(KR_E_INVALID_PARAMETER,
                               ExceptionMessage("Invalid number of permutations {1}: its {2} rows of results cannot "
                                                "be counted.") %
                                   iPermutations % std::to_string(static_cast<std::int64_t>(iPermutations) + 1));
    const int nRows = iPermutations + 1;
    return KRCallerSizes::AllocateFloatTable("A permutation table", nRows, 3,
                                             [nRows] { return std::make_unique<NCDataMatrix<float>>(nRows, 3); });
}

void KRModelServices::PermutationTest(const FittedModel& m, const ColumnTerm& term, int iYTerm, int iPermutations,
                                      KR_FloatMatrix* pResult)
{
    const NCUIntVector* pMothers = term.GetMotherVariables();
    if (!pMothers || pMothers->Size() < 1)
        throw KRErrorException(KR_E_INVALID_PARAMETER,
                               ExceptionMessage("Y column {1} names no variable to permute.") % iYTerm);
    // The table is had before the refits: a count it cannot hold costs no work.
    auto pMatrix = PermutationTable(iPermutations);
    const auto pModel = m.mpHandle->GetModel()->GetPredictiveModel();
    if (!pModel)
        throw NCError(ExceptionMessage("Model {1} is not a PLS model.") % m.miModel);
    NCIntegralVector<unsigned int, 0u> ids(1);
    ids(1) = (*pMothers)[1];
    NCDataMatrix<float> corr, r2, q2;
    NCDataVector<float> r2Intercepts, q2Intercepts;
    if (!pModel->ValidateModel(corr, r2, q2, r2Intercepts, q2Intercepts, iPermutations, &ids, true))
        throw NCError(ExceptionMessage("The permutation test of model {1} failed.") % m.miModel);
    const int nRows = pMatrix->SizeRows();
    if (corr.SizeRows() < 1 || corr.SizeColumns() != nRows || r2.SizeColumns() != nRows || q2.SizeColumns() != nRows)
        throw NCError(ExceptionMessage("The permutation test of model {1} gave no results for Y column {2}.") %
                      m.miModel % iYTerm);
    for (int r = 1; r <= nRows; ++r) {
        (*pMatrix)(r, 1, corr[1][r]);
        (*pMatrix)(r, 2, r2[1][r]);
        (*pMatrix)(r, 3, q2[1][r]);
    }
    auto pHandle = std::make_unique<KRFloatMatrix>(pMatrix.get(), true);
    pMatrix.release();
    KRFloatMatrix::ToHandle(pHandle.release(), pResult);
}

void KRModelServices::SetCVGroups(KRXProject& project, int iModel, int iGroups, CVGroups::CVGroupType eType,
                                  CVGroups::GroupBy eRule, int iIndex)
{
    if (project.IsModelFitted(iModel))
        throw KRErrorException(KR_E_MODEL_IS_FITTED,
                               ExceptionMessage("CV groups can only be set for unfitted models."));
    if (eRule != CVGroups::SameValues) {
        const int iMax = CVGroups::GetMaxCVGroups(project, iModel);
        if (iGroups < 2)
            throw NCError(ExceptionMessage("The number of cross validation groups must be greater than 1."));
        if (iGroups > iMax)
            throw NCError(ExceptionMessage("Cannot set the number of cross validation groups. The maximum "
                                           "number allowed for this model is {1}.") %
                          iMax);
    }
    project.SetCVGroups(iModel, CVGroups(iGroups, eType, eRule, iIndex, 0.0));
}

void KRModelServices::SetCVGroupsByScores(KRXProject& project, int iModel, int iGroups, int iScoreModel,
                                          CVGroups::GroupBy eRule)
{
    KRFrame::Require(project.GetModelIndex(iScoreModel) != -1, KR_E_MODEL_NOT_FOUND);
    if (!project.IsModelFitted(iScoreModel))
        throw KRErrorException(KR_E_MODEL_NOT_FITTED, ExceptionMessage("Can not set CVGroupObservation based on "
                                                                       "scores from an unfitted model."));
    SetCVGroups(project, iModel, iGroups, CVGroups::Scores, eRule, iScoreModel);
}

void KRModelServices::SetCVGroupsByVariable(KRXProject& project, int iModel, int iGroups, int iDataset, int iVariable,
                                            CVGroups::GroupBy eRule)
{
    const int iNumber = iDataset >= 1 ? project.GetDataSetNumber(iDataset) : -1;
    if (iNumber < 0 || !std::as_const(project).GetDataSet(iNumber))
        throw KRErrorException(KR_E_DATASET_NOT_FOUND, ExceptionMessage("Could not find the dataset"));
    // The index must lie in the project's variable table; the grouping
    // refuses a column the model's data do not have.
    if (iVariable < 1 || iVariable > std::as_const(project).GetVariables().SizeInfos())
        throw KRErrorException(KR_E_INVALID_INDEX, ExceptionMessage("Invalid variable index."));
    SetCVGroups(project, iModel, iGroups, CVGroups::Variable, eRule, iVariable);
}

void KRModelServices::SetCVGroupsByObservationID(KRXProject& project, int iModel, int iGroups, int iSeries,
                                                 CVGroups::GroupBy eRule)
{
    const int nSeries = AliasAccess(std::as_const(project).GetObservations()).SizeAliases();
    if (iSeries < 2 || iSeries > nSeries)
        throw KRErrorException(KR_E_INVALID_ID_INDEX,
                               ExceptionMessage("Invalid observation id ({1}), the project contains {2} "
                                                "observation ids. Primary ID is also not allowed.") %
                                   iSeries % nSeries);
    SetCVGroups(project, iModel, iGroups, CVGroups::ObservationID, eRule, iSeries);
}

void KRModelServices::SetHierarchicalParts(KRModel& model, int iParts)
{
    KRXProject& project = model.GetProjectHandle().GetProject();
    const int iModel = model.GetModelNumber();
    NCProject::HierarchicalRefusal eRefusal = NCProject::HierarchicalRefusal::None;
    try {
        project.SetHierarchicalBaseModel(iModel, iParts, ModelChangeInfo::Silent, &eRefusal);
    } catch (...) {
        CloseDeletedHandles(model);
        throw;
    }
    CloseDeletedHandles(model);
    model.ClearCache();
    switch (eRefusal) {
    case NCProject::HierarchicalRefusal::None:
        return;
    case NCProject::HierarchicalRefusal::NoModel:
        throw NCError(ExceptionMessage("The hierarchical base model setting of model {1} was not changed: the model "
                                       "could not be loaded.") %
                      iModel);
    case NCProject::HierarchicalRefusal::DependantsKept:
        throw NCError(ExceptionMessage("The hierarchical base model setting of model {1} was not changed: models that "
                                       "depend on its hierarchical data may not be deleted.") %
                      iModel);
    case NCProject::HierarchicalRefusal::Declined:
        throw NCError(ExceptionMessage("The hierarchical base model setting of model {1} was not changed: the deletion "
                                       "of the models that depend on its hierarchical data was declined.") %
                      iModel);
    }
}

void KRModelServices::DeleteModel(KRProject& handle, int iModel)
{
    const std::shared_ptr<KRXProject> pProject = handle.GetSharedProject();
    KRFrame::Require(pProject != nullptr, KR_E_MODEL_NOT_FOUND);
    // A number the project no longer lists is told to the message sink, and
    // its handle goes as that of a deleted model.
    bool bAsked = false;
    pProject->DeleteModel(iModel, bAsked, true);
    if (pProject->GetModelIndex(iModel) != -1)
        throw NCError(ExceptionMessage("Model {1} was not deleted.") % iModel);
    // The handles of every model that went, the named one included.
    handle.CloseDeletedModels();
}

void KRModelServices::RequirePredictableProject(const KRXProject& project)
{
    if (project.IsOldSpectraProject())
        throw KRErrorException(KR_E_OLD_SPECTRAL_PROJECT,
                               ExceptionMessage("Spectral projects created in previous versions of KALTRA are not "
                                                "supported for prediction."));
}

int KRModelServices::PreparePrediction(KRModel& model, KR_PreparePrediction& rSlot)
{
    const KRXProject& project = model.GetProjectHandle().GetProject();
    KRFrame::Require(project.IsModelFitted(model.GetModelNumber()), KR_E_MODEL_NOT_FITTED);
    RequirePredictableProject(project);
    KRPreparePrediction* pNew = nullptr;
    // A failure was reported under the handle class's own name; its code goes
    // back without a second report, and the caller's slot is set to null. A
    // prepare-prediction it held is not released: it stays its model's,
    // which deletes it with the model handle.
    if (const int iCode = model.GetPreparePrediction(&pNew); iCode != KR_OK) {
        rSlot = nullptr;
        return iCode;
    }
    rSlot = ToOpaque<KR_PreparePrediction>(
        KRPreparePrediction::ToHandle(pNew, reinterpret_cast<KRPreparePrediction**>(&rSlot)));
    return KR_OK;
}

std::string KRModelServices::ColumnName(const ColumnTerms& terms, int iColumn, const NCVariables& variables, int iVarID)
{
    return terms[iColumn].GetAliasName(&variables, iVarID);
}

int KRModelServices::ColumnIndex(const ColumnTerms& terms, const NCVariables& variables, int iVarID,
                                 const std::string& strName)
{
    for (int i = 1; i <= terms.Size(); ++i)
        if (ColumnName(terms, i, variables, iVarID) == strName)
            return i;
    return -1;
}
