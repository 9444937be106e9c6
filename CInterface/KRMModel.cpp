// The model functions of the C interface: storing a workset as a model and
// fitting models.
#include "KRMModel.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRConversions.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRModelServices.h"
#include "handles/KRProject.h"
#include "handles/KRWorksetClass.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OnionModel.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCModelSignals.h"
#include "nc/project/CVGroups.h"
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
using KRFrame::Check;
using KRFrame::Require;

// Callers use the result without a null test, so they rely on Check to leave by an exception when
// the handle does not fit. The same holds for CheckModel below, which reports its own code so that
// a bad model handle can be told from a bad workset handle.
KRWorksetClass* CheckWorksetHandle(KR_Workset hWorkset)
{
    return Check<KRWorksetClass>(hWorkset, KR_E_INVALID_HANDLE, "hWorkset");
}

KRModel* CheckModel(KR_Model hModel)
{
    return Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
}
} // namespace

// ---- creating and updating models ----

extern "C" KR_ErrorCode KR_CreateModel(KR_Workset hWorkset, int iMotherFlag, KR_ModelType eModelType,
                                       KR_IntVector* pModelNumbers)
{
    // The body returns nothing: failures leave it as exceptions, and the code the host sees is
    // what KRFrame::Call returns. The other functions here work the same way.
    return KRFrame::Call(KR_FN_BARE(KR_CreateModel), [&] {
        const KRWorksetClass* p = CheckWorksetHandle(hWorkset);
        // The slot is tested before any model is stored; found null only afterwards, it would
        // leave new models in the project whose numbers the caller never receives.
        Require(pModelNumbers != nullptr, KR_E_INVALID_PARAMETER);
        // The type is an argument: checked before the workset changes.
        int iType = CallerEnumValue(eModelType);
        // KR_ModelType_None is accepted here because the type may be left to the workset;
        // KR_ChangeModelType needs a definite type and starts its range at KR_PCA_X.
        if (iType < KR_ModelType_None || iType > KR_MOCA)
            throw NCError(ExceptionMessage("Unknown model type"));
        // Only the exact value 1 asks for a mother workset; 2 or -1 counts as no.
        const std::vector<int> numbers = KRModelServices::CreateModels(*p, iMotherFlag == 1, iType);
        // The unique_ptr owns the vector until it is filled, so an exception before the hand-over
        // frees it. The constructor must give mValues its full length, since std::copy overwrites
        // elements and adds none: numbers 4, 5, 6 need a vector made with size 3.
        auto pNumbers = std::make_unique<KRIntVector>(static_cast<int>(numbers.size()));
        std::copy(numbers.begin(), numbers.end(), pNumbers->mValues.begin());
        KRIntVector::ToHandle(pNumbers.release(), pModelNumbers);
    });
}

extern "C" KR_ErrorCode KR_UpdateModel(KR_Workset hWorkset)
{
    return KRFrame::Call(KR_FN_BARE(KR_UpdateModel), [&] {
        const KRWorksetClass* p = CheckWorksetHandle(hWorkset);
        // No model number is passed, because the workset object carries the one it was stored
        // under.
        KRModelServices::UpdateModel(*p);
    });
}

// ---- fitting ----

extern "C" KR_ErrorCode KR_AutofitModel(KR_Model hModel)
{
    return KRFrame::Call(KR_FN(KR_AutofitModel), [&] {
        KRModel* pModel = CheckModel(hModel);
        pModel->GetModel()->AutoFit(nullptr);
        // The refresh must follow the fit, so that the handle reflects the new components; an
        // exception from AutoFit skips it.
        KRModelServices::RefreshHandle(*pModel);
    });
}

extern "C" KR_ErrorCode KR_CalculateNextComponent(KR_Model hModel)
{
    return KRFrame::Call(KR_FN(KR_CalculateNextComponent), [&] {
        KRModel* pModel = CheckModel(hModel);
        // The class of the model object decides, not its type number: only an OnionModel can be
        // extended one component at a time. The raw pointer is borrowed, and the model handle goes
        // on owning the model.
        auto* pOnion = dynamic_cast<OnionModel*>(pModel->GetModel().get());
        if (!pOnion)
            throw KRErrorException(KR_E_NOT_VALID_FOR_OPLS,
                                   ExceptionMessage("Calculate next component is not valid for OPLS models"));
        // The service receives the handle as well as the model; unlike the other fitting calls on
        // a single model, this function does not call RefreshHandle itself.
        KRModelServices::NextComponent(*pModel, *pOnion);
    });
}

extern "C" KR_ErrorCode KR_RemoveComponent(KR_Model hModel)
{
    return KRFrame::Call(KR_FN(KR_RemoveComponent), [&] {
        KRModel* pModel = CheckModel(hModel);
        const int n = pModel->GetModel()->GetComponents();
        // The count is tested before the kind of model, so an OPLS model without components gives
        // KR_E_NO_COMPONENTS, and one that has some gives KR_E_NOT_VALID_FOR_OPLS.
        if (n == 0)
            throw KRErrorException(KR_E_NO_COMPONENTS, ExceptionMessage("There are no components to remove"));
        auto* pOnion = dynamic_cast<OnionModel*>(pModel->GetModel().get());
        if (!pOnion)
            throw KRErrorException(KR_E_NOT_VALID_FOR_OPLS,
                                   ExceptionMessage("Remove component is not valid for OPLS models"));
        // With 3 components the first 2 are kept; with 1 the model goes down to 0, and a further
        // call then stops at the count test above.
        pOnion->SetNumberOfComponents(n - 1);
        KRModelServices::RefreshHandle(*pModel);
    });
}

extern "C" KR_ErrorCode KR_CalculateOPLSComponents(KR_Model hModel, KR_ComponentVector hComponents)
{
    return KRFrame::Call(KR_FN(KR_CalculateOPLSComponents), [&] {
        KRModel* pModel = CheckModel(hModel);
        auto* pO2PLS = dynamic_cast<NCO2PLSModel*>(pModel->GetModel().get());
        // A model that is also an OnionModel is turned away here because KR_CalculateNextComponent
        // takes it. The two tests are opposites on that point, so no model is accepted by both
        // functions.
        if (!pO2PLS || dynamic_cast<OnionModel*>(pModel->GetModel().get()))
            throw KRErrorException(KR_E_ONLY_VALID_FOR_OPLS,
                                   ExceptionMessage("Calculate next component is only valid for OPLS models"));
        const auto* pVector = Check<KRComponentVector>(hComponents, KR_E_INVALID_MODEL_HANDLE, "hComponents");
        // front() below is undefined on an empty vector, so this test has to come first.
        Require(!pVector->mComponents.empty(), KR_E_INVALID_ARRAY_SIZE);
        const auto& [iPredictive, iXOrthogonal, iYOrthogonal] = pVector->mComponents.front();
        // A predictive count of -1 makes the other two counts of the entry irrelevant: -1 is
        // passed for all of them. An entry of 1, 2, 0 gives Fit(nullptr, 1, 2, 0, 0, 0).
        if (iPredictive == -1)
            pO2PLS->Fit(nullptr, -1, -1, -1, -1, -1);
        else
            pO2PLS->Fit(nullptr, iPredictive, iXOrthogonal, iYOrthogonal, 0, 0);
        KRModelServices::RefreshHandle(*pModel);
    });
}

extern "C" KR_ErrorCode KR_AutofitClassModels(KR_Model hModel, KR_IntVector hClasses, KR_ComponentVector hComponents)
{
    return KRFrame::Call(KR_FN(KR_AutofitClassModels), [&] {
        KRModel* pModel = CheckModel(hModel);
        // This and the class list below are references into the objects behind the caller's
        // handles, not copies, so both vectors must stay alive until the fitting ends.
        const auto& components =
            Check<KRComponentVector>(hComponents, KR_E_INVALID_MODEL_HANDLE, "hComponents")->mComponents;
        const auto& classes = Check<KRIntVector>(hClasses, KR_E_INVALID_MODEL_HANDLE, "hClasses")->mValues;
        // Holding the shared_ptr keeps the info valid for the whole call, even if the fitting
        // makes the model handle drop or replace its own.
        const std::shared_ptr<const ModelInfo> pInfo = pModel->GetNCModelInfo();
        if (!pInfo)
            throw NCError(ExceptionMessage("GetModelInfo failed"));
        if (!KRModelServices::IsClassType(pInfo->meModelType))
            throw KRErrorException(KR_E_NOT_CLASS_MODEL, ExceptionMessage("The model is not a class model."));
        KRModelServices::AutofitClassModels(*pModel, *pInfo, classes, components);
    });
}

// ---- cross-validation groups ----

namespace
{
// The caller's grouping rule; any value beyond the two named ones groups
// equal values.
CVGroups::GroupBy GroupRule(KR_CVGroupByEnum eGroupBy)
{
    // The argument is a plain int, so any number can arrive: 0 gives Similar, 1 Dissimilar, and 2,
    // 7 or -1 all give SameValues.
    return eGroupBy == KR_CVGroupBy_Similar      ? CVGroups::Similar
           : eGroupBy == KR_CVGroupBy_Dissimilar ? CVGroups::Dissimilar
                                                 : CVGroups::SameValues;
}
} // namespace

extern "C" KR_ErrorCode KR_SetCVGroupAsEveryNthObservation(KR_Model hModel, int iGroups)
{
    return KRFrame::Call(KR_FN(KR_SetCVGroupAsEveryNthObservation), [&] {
        const KRModel* pModel = CheckModel(hModel);
        // The cross-validation setters address the model by project and number instead of through
        // its model object, and leave the check of the count to the service. With 7 groups,
        // observation 6 goes to group 7, observation 7 to group 1 and observation 8 to group 2.
        KRModelServices::SetCVGroups(pModel->GetProjectHandle().GetProject(), pModel->GetModelNumber(), iGroups,
                                     CVGroups::EveryNth, CVGroups::Similar, -1);
    });
}

extern "C" KR_ErrorCode KR_SetCVGroupObservationBasedOnScores(KR_Model hModel, int iGroups, int iScoreModel,
                                                              KR_CVGroupByEnum eGroupBy)
{
    return KRFrame::Call(KR_FN(KR_SetCVGroupObservationBasedOnScores), [&] {
        const KRModel* pModel = CheckModel(hModel);
        // iScoreModel is a model number, not a handle, and is looked up in the project of hModel,
        // the only project passed on.
        KRModelServices::SetCVGroupsByScores(pModel->GetProjectHandle().GetProject(), pModel->GetModelNumber(), iGroups,
                                             iScoreModel, GroupRule(eGroupBy));
    });
}

extern "C" KR_ErrorCode KR_SetCVGroupObservationBasedOnVariable(KR_Model hModel, int iGroups, int iDataset,
                                                                int iVariable, KR_CVGroupByEnum eGroupBy)
{
    return KRFrame::Call(KR_FN(KR_SetCVGroupObservationBasedOnVariable), [&] {
        const KRModel* pModel = CheckModel(hModel);
        KRModelServices::SetCVGroupsByVariable(pModel->GetProjectHandle().GetProject(), pModel->GetModelNumber(),
                                               iGroups, iDataset, iVariable, GroupRule(eGroupBy));
    });
}

extern "C" KR_ErrorCode KR_SetCVGroupObservationBasedOnObservationID(KR_Model hModel, int iGroups, int iSeries,
                                                                     KR_CVGroupByEnum eGroupBy)
{
    return KRFrame::Call(KR_FN(KR_SetCVGroupObservationBasedOnObservationID), [&] {
        const KRModel* pModel = CheckModel(hModel);
        KRModelServices::SetCVGroupsByObservationID(pModel->GetProjectHandle().GetProject(), pModel->GetModelNumber(),
                                                    iGroups, iSeries, GroupRule(eGroupBy));
    });
}

// ---- model settings ----

namespace
{
// Copies the model's options, changes one field and gives the copy back to
// the model; the handle then drops what it made from the old options.
template <class Change>
void ChangeModelOptions(KRModel& model, Change change)
{
    const std::shared_ptr<ModelBase>& pModel = model.GetModel();
    if (!pModel)
        throw KRErrorException(KR_E_INVALID_MODEL_HANDLE);
    // The change is made on a copy, so the model keeps its old options if the change throws.
    NCModelOptions options(pModel->GetModelOptions());
    change(options);
    pModel->SetModelOptions(&options);
    // The cache is cleared only after the new options are in place; cleared earlier, it could be
    // filled again from the old ones.
    model.ClearCache();
}
} // namespace

extern "C" KR_ErrorCode KR_SetModelTitle(KR_Model hModel, const char* szTitle)
{
    return KRFrame::Call(KR_FN(KR_SetModelTitle), [&] {
        const KRModel* pModel = CheckModel(hModel);
        // A null text must be stopped here, since the title is both stored and compared below.
        Require(szTitle != nullptr, KR_E_INVALID_PARAMETER);
        KRXProject& project = pModel->GetProjectHandle().GetProject();
        const int iModel = pModel->GetModelNumber();
        project.SetModelDescription(szTitle, iModel);
        // The project keeps the old title when the models that use the
        // model's hierarchical data may not go: that is no success.
        const auto pInfo = project.GetModelInfo(iModel);
        // SetModelDescription gives no verdict that is used here, so success is judged by reading
        // the description back. Asking for the title the model already has therefore succeeds,
        // while a model whose info cannot be found counts as a failure.
        if (!pInfo || pInfo->mstrDescription != szTitle)
            throw NCError(ExceptionMessage("The title of model {1} was not changed: the models that depend on its "
                                           "hierarchical data were kept.") %
                          iModel);
    });
}

extern "C" KR_ErrorCode KR_SetModelConfidenceLevel(KR_Model hModel, float fLevel)
{
    return KRFrame::Call(KR_FN(KR_SetModelConfidenceLevel), [&] {
        // The level is stored as given, in the second confidence field; mfConfidenceLevel belongs
        // to the significance setter below. The two setters do not overwrite each other.
        ChangeModelOptions(*CheckModel(hModel), [&](NCModelOptions& o) { o.mfSecondConfidenceLevel = fLevel; });
    });
}

extern "C" KR_ErrorCode KR_SetModelSignificanceLevel(KR_Model hModel, float fLevel)
{
    return KRFrame::Call(KR_FN(KR_SetModelSignificanceLevel), [&] {
        // A significance level of 0.05 is stored as a confidence of 0.95.
        ChangeModelOptions(*CheckModel(hModel), [&](NCModelOptions& o) { o.mfConfidenceLevel = 1.0f - fLevel; });
    });
}

extern "C" KR_ErrorCode KR_SetCenterOfScores(KR_Model hModel, float fCenter)
{
    return KRFrame::Call(KR_FN(KR_SetCenterOfScores), [&] {
        // Passing -99 puts the centre back to its unset value.
        ChangeModelOptions(*CheckModel(hModel), [&](NCModelOptions& o) { o.mfT2ScoreCentre = fCenter; });
    });
}

extern "C" KR_ErrorCode KR_GetCenterOfScores(KR_Model hModel, float* pfCenter)
{
    return KRFrame::Call(KR_FN(KR_GetCenterOfScores), [&] {
        const KRModel* pModel = CheckModel(hModel);
        Require(pfCenter != nullptr, KR_E_INVALID_PARAMETER);
        // A handle without a model gives the same code as a bad handle, as in ChangeModelOptions.
        // The caller's variable is written last, so it keeps its value on every failure.
        if (!pModel->GetModel())
            throw KRErrorException(KR_E_INVALID_MODEL_HANDLE);
        *pfCenter = pModel->GetModel()->GetModelOptions().mfT2ScoreCentre;
    });
}

// ---- model type and hierarchical base models ----

extern "C" KR_ErrorCode KR_ChangeModelType(KR_Model hModel, KR_ModelType eType, int iClass)
{
    return KRFrame::Call(KR_FN(KR_ChangeModelType), [&] {
        KRModel* pModel = CheckModel(hModel);
        int iType = 0;
        // Copying the bytes lets a number outside the enumeration be tested as a plain int,
        // without first being read as an enumeration value, which C++ leaves undefined for values
        // out of range.
        std::memcpy(&iType, &eType, sizeof iType);
        // The range is tested before the cast, and 0 stands for no type. So 0 and 15 end in the
        // same error as a number within the range that the conversion maps to 0.
        const unsigned uType =
            iType >= KR_PCA_X && iType <= KR_MOCA
                ? static_cast<unsigned>(KRModelTypeToNCModelType(static_cast<KR_ModelTypeEnum>(iType)))
                : 0u;
        if (uType == 0)
            throw NCError(ExceptionMessage("Unknown model type"));
        // A class number given with a type that has no classes is dropped, not refused: a plain
        // PLS with iClass 3 is handed on with class 0.
        if (!KRModelServices::IsClassType(uType))
            iClass = 0;
        KRModelServices::ChangeModelType(*pModel, uType, iClass);
    });
}

namespace
{
// The checks both base-model functions share: a fitted model that is not a
// batch evolution model of a project with batches.
KRModel* CheckBaseModel(KR_Model hModel)
{
    KRModel* pModel = CheckModel(hModel);
    KRXProject& project = pModel->GetProjectHandle().GetProject();
    // Fitting is tested before the batch rule, so an unfitted batch evolution model is reported as
    // not fitted.
    Require(project.IsModelFitted(pModel->GetModelNumber()), KR_E_MODEL_NOT_FITTED);
    const auto pInfo = pModel->GetNCModelInfo();
    // Both conditions must hold for a refusal: a batch model in a project without batches passes,
    // and so does a model without info.
    if (pInfo && pInfo->mbIsBatchModel && pModel->GetProjectHandle().IsBatchProject())
        throw NCError(ExceptionMessage("Not allowed to set a batch evolution model as hierarchical base model."));
    return pModel;
}
} // namespace

extern "C" KR_ErrorCode KR_SetHierarchicalBaseModel(KR_Model hModel, int eIncludeVar)
{
    return KRFrame::Call(KR_FN(KR_SetHierarchicalBaseModel), [&] {
        KRModel* pModel = CheckBaseModel(hModel);
        // The cast folds both bounds into one comparison: -1 becomes the largest unsigned value
        // and fails just as 3 does.
        if (static_cast<unsigned>(eIncludeVar) > 2u)
            throw NCError(ExceptionMessage("Not a valid setting in eIncludeVar."));
        // The shift by one turns settings 0, 1, 2 into 1, 2, 3 and keeps 0 free to mean no export,
        // which KR_SetNonHierarchicalBaseModel passes.
        KRModelServices::SetHierarchicalParts(*pModel, eIncludeVar + 1);
    });
}

extern "C" KR_ErrorCode KR_SetNonHierarchicalBaseModel(KR_Model hModel)
{
    // Stopping the export goes through the same checks as starting it, so it too needs a fitted
    // model.
    return KRFrame::Call(KR_FN(KR_SetNonHierarchicalBaseModel),
                         [&] { KRModelServices::SetHierarchicalParts(*CheckBaseModel(hModel), 0); });
}
