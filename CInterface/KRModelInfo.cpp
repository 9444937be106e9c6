// What a model handle tells about its model: kind and cross-validation,
// component counts, option defaults and cross-validation groups, impulse
// responses, its X and Y columns, its observations and its probability
// levels. Every function only reads; the caller's out-argument is written
// once the checks have passed (a count or position is preset to -1, a level
// to NaN, before them).
#include "KRModel.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRCallerText.h"
#include "handles/KRConversions.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRModelServices.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRProject.h"
#include "handles/KRResultQuantities.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/mat/matutilities.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/util/MissingValue.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;
using KRFrame::RequireOut;

// The pointer from Check is dereferenced at once, so this relies on Check leaving by exception for
// a handle it rejects. Call it inside KRFrame::Call, as the functions here do.
const KRModel& ModelRef(KR_Model hModel)
{
    return *Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
}

// The descriptor; 14 when the project no longer holds one for the number.
std::shared_ptr<const ModelInfo> ModelDescriptor(const KRModel& model)
{
    // Handing back a shared_ptr keeps the descriptor alive while the caller reads it. In a
    // statement such as get(*ModelDescriptor(model)) the temporary lasts to the end of the full
    // expression, long enough to copy an int out.
    std::shared_ptr<const ModelInfo> pInfo = model.GetNCModelInfo();
    Require(pInfo != nullptr, KR_E_MODEL_NOT_FOUND);
    return pInfo;
}

// The core model behind the handle.
const ModelBase& Core(const KRModel& model)
{
    // Tested before each use because the handle can exist while its project has no model object to
    // give.
    if (!model.GetModel())
        throw NCError(ExceptionMessage("Model {1} does not exist.") % model.GetModelNumber());
    // The reference carries no ownership. Code that needs the model held for longer takes its own
    // shared_ptr, as KR_IsModelCrossValidated does.
    return *model.GetModel();
}

// The workset part of the combined type (0x400 class, 0x500 DA).
int WorksetCode(const ModelInfo& info)
{
    // The mask keeps bits 8 to 15 and drops the low byte: 0x402 becomes 0x400 and 0x502 becomes
    // 0x500. Callers compare the whole code for equality, since 0x500 also contains the 0x400 bit.
    return static_cast<int>(static_cast<unsigned int>(info.meModelType) & 0xFF00u);
}

// One int of the descriptor after the handle check.
template <class Get>
KR_ErrorCode DescriptorInt(const char* szName, KR_Model hModel, int* piResult, Get&& get)
{
    // There is no preset here, unlike in Count: after a failure the caller's int holds what it
    // held before.
    return KRFrame::Call(szName, [&] {
        // The order fixes which error wins: a bad handle first, then a null piResult, then a
        // missing descriptor.
        const KRModel& model = ModelRef(hModel);
        RequireOut(piResult);
        *piResult = get(*ModelDescriptor(model));
    });
}

// A component count of a fitted model; -1 until it is known.
template <class Get>
KR_ErrorCode Count(const char* szName, KR_Model hModel, int* piCount, Get&& get)
{
    // Done outside the frame and before the handle is judged, so even a bad handle leaves -1. The
    // null test is needed because RequireOut has not run yet.
    if (piCount)
        *piCount = -1;
    return KRFrame::Call(szName, [&] {
        // Fitted, and not ModelRef, is what refuses an unfitted model; the -1 set above then stays
        // in place.
        const FittedModel m = Fitted(hModel);
        RequireOut(piCount);
        *piCount = get(*ModelDescriptor(*m.mpHandle));
    });
}

// A level of the model's options; NaN until it is known.
template <class Get>
KR_ErrorCode Level(const char* szName, KR_Model hModel, float* pLevel, Get&& get)
{
    // Same pattern as in Count. A host must test for this value with an is-NaN check, because a
    // comparison with NaN for equality is false.
    if (pLevel)
        *pLevel = NCMatUtilities::NCGetQuietNaN();
    return KRFrame::Call(szName, [&] {
        // Fitting is not asked for: the options are read from the core model as soon as there is
        // one.
        const KRModel& model = ModelRef(hModel);
        RequireOut(pLevel);
        *pLevel = get(Core(model).GetModelOptions());
    });
}

// ---- columns ----------------------------------------------------------------------------------------------

struct Side
{
    // True makes Terms read the core's Y list, false its X list.
    bool mbY;
    // Thrown by Terms when the core model has no list at all for this side.
    const char* szMissing;
    // Thrown by ColumnName for an index outside 1..Size(); the text names the parameter of the
    // exported function.
    const char* szBadIndex;
};
// The column helpers take one of these two constants, so X and Y share a single body and differ in
// the list read and the texts shown.
constexpr Side kX{false, "NULL-pointer from GetXTerms.", "Invalid value in iColumnXIndex."};
constexpr Side kY{true, "NULL-pointer from GetYTerms.", "Invalid value in iColumnYIndex."};

// Returns a reference to the core model's own list, so it is good only while that model lives.
const ColumnTerms& Terms(const KRModel& model, const Side& side)
{
    const ModelBase& core = Core(model);
    const ColumnTerms* pTerms = side.mbY ? core.GetYTerms() : core.GetXTerms();
    // A missing list is an error, but an empty one is not: it passes, and ColumnSize then reports
    // 0.
    if (!pTerms)
        throw NCError(ExceptionMessage(side.szMissing));
    return *pTerms;
}

// The project's variable table and its series, iVarID checked (8).
const NCVariables& VariableSeries(const KRModel& model, int iVarID)
{
    // std::as_const keeps the lookup on the const side of the project, as suits functions that
    // only read.
    const NCVariables& variables = std::as_const(model.GetProjectHandle().GetProject()).GetVariables();
    // Series count from 1. With three series in the table, 1 to 3 pass, while 0 and 4 are refused.
    if (iVarID < 1 || iVarID > AliasAccess(variables).SizeAliases())
        throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage("Invalid value in iVarID."));
    return variables;
}

KR_ErrorCode ColumnSize(const char* szName, KR_Model hModel, int* piCount, const Side& side)
{
    // Preset ahead of the frame, so the host finds -1 after any failure, a bad handle included.
    if (piCount)
        *piCount = -1;
    return KRFrame::Call(szName, [&] {
        const KRModel& model = ModelRef(hModel);
        // Resolved before the out-pointer is tested: a model lacking this list is reported even
        // when piCount is null.
        const ColumnTerms& terms = Terms(model, side);
        RequireOut(piCount);
        *piCount = terms.Size();
    });
}

KR_ErrorCode ColumnName(const char* szName, KR_Model hModel, int iColumn, int iVarID, char* szBuffer, int iLength,
                        const Side& side)
{
    return KRFrame::Call(szName, [&] {
        const KRModel& model = ModelRef(hModel);
        const ColumnTerms& terms = Terms(model, side);
        // Column positions are 1-based: with 5 terms, 1 and 5 are accepted, 0 and 6 are not. This
        // test precedes the one for iVarID, so a wrong column is the error reported when both are
        // wrong.
        if (iColumn < 1 || iColumn > terms.Size())
            throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage(side.szBadIndex));
        const NCVariables& variables = VariableSeries(model, iVarID);
        // The buffer and its length go to KRCallerText::Copy as the host gave them, and last of
        // all, so a bad column or series is reported before the buffer is touched.
        KRCallerText::Copy(KRModelServices::ColumnName(terms, iColumn, variables, iVarID), szBuffer, iLength);
    });
}

// The reverse of ColumnName, working on the same term list and the same checked series. szName is
// the exported function's name for the frame; the text searched for is szColumn.
KR_ErrorCode ColumnIndex(const char* szName, KR_Model hModel, const char* szColumn, int iVarID, int* piIndex,
                         const Side& side)
{
    // Since valid columns start at 1, -1 cannot be mistaken for a position if a check below fails.
    if (piIndex)
        *piIndex = -1;
    return KRFrame::Call(szName, [&] {
        const KRModel& model = ModelRef(hModel);
        const ColumnTerms& terms = Terms(model, side);
        const NCVariables& variables = VariableSeries(model, iVarID);
        RequireOut(piIndex);
        // An input, but its null test is the same one: without a text there is nothing to look up.
        RequireOut(szColumn);
        *piIndex = KRModelServices::ColumnIndex(terms, variables, iVarID, szColumn);
    });
}

// ---- observations -----------------------------------------------------------------------------------------

// The identifiers of the model's observations in the series iObsID, counted
// among the series the model's data uses (8 "Invalid observation id.").
class ObservationNames
{
public:
    // UsedAliases is evaluated while the initialiser list runs, so a model without a data
    // container fails before the object exists. The range of iObsID is tested in the body because
    // the number of series is known only once mAliases is built.
    ObservationNames(const KRModel& model, int iObsID)
        : mrModel(model),
          mrObservations(std::as_const(model.GetProjectHandle().GetProject()).GetObservations()),
          mAliases(mrObservations, UsedAliases(model)),
          miSeries(iObsID)
    {
        // The upper limit is the count of used series, not that of the project. If the model's
        // data uses 2 of 5 series, 1 and 2 are accepted and 3 is refused.
        if (iObsID < 1 || iObsID > mAliases.SizeAliases())
            throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage("Invalid observation id."));
    }
    // Observation i (1-based) of the model.
    std::string Name(int i) const
    {
        // No range check is made on i: KR_GetObservationName tests it first, and
        // KR_GetObservationNames loops from 1 to the size. A null entry yields an empty string,
        // which keeps the later names at their own positions.
        const ObservationInfo* pInfo = Core(mrModel).GetObservationInfoVector()[i];
        return pInfo ? mAliases.GetAlias(miSeries, *pInfo) : std::string();
    }

private:
    // Static, as it is called from the initialiser list before the members are all set.
    static std::vector<int> UsedAliases(const KRModel& model)
    {
        // The container is held locally and the aliases are returned by value, so the result does
        // not depend on the container staying alive.
        const auto pContainer = model.GetProjectHandle().GetProject().GetModelDataContainer(model.GetModelNumber());
        if (!pContainer)
            throw NCError(ExceptionMessage("Model {1} does not exist.") % model.GetModelNumber());
        return pContainer->GetUsedObsAliases();
    }

    // The two references own nothing; the class is meant for a local variable inside one call,
    // while model and project both exist.
    const KRModel& mrModel;
    const NCObservations& mrObservations;
    // Must stay declared below mrObservations: members are initialised in declaration order, and
    // this one is built from that reference.
    AliasAccess mAliases;
    // A position among the used series, counted from 1 and checked by the constructor.
    int miSeries;
};
} // namespace

// ---- kind and cross-validation --------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_IsModelPCA(KR_Model hModel, int* piResult)
{
    // An exact comparison, since one value of the kind means PCA; the PLS test below accepts
    // several.
    return DescriptorInt(KR_FN(KR_IsModelPCA), hModel, piResult,
                         [](const ModelInfo& info) { return ModelTypeE::Kind(info.meModelType) == 1 ? 1 : 0; });
}

extern "C" KR_ErrorCode KR_IsModelPLS(KR_Model hModel, int* piResult)
{
    // 0x1E covers the bits 2, 4, 8 and 16. A kind of 2 or 16 therefore answers 1, whereas kind 1,
    // the PCA case, answers 0.
    return DescriptorInt(KR_FN(KR_IsModelPLS), hModel, piResult, [](const ModelInfo& info) {
        return (ModelTypeE::Kind(info.meModelType) & 0x1E) != 0 ? 1 : 0;
    });
}

extern "C" KR_ErrorCode KR_IsModelClass(KR_Model hModel, int* piResult)
{
    // The workset code has to equal 0x400. A DA model with 0x500 answers 0, although it shares
    // that bit.
    return DescriptorInt(KR_FN(KR_IsModelClass), hModel, piResult,
                         [](const ModelInfo& info) { return WorksetCode(info) == 0x400 ? 1 : 0; });
}

extern "C" KR_ErrorCode KR_GetModelClass(KR_Model hModel, int* piResult)
{
    // For a model that is not a class model the call still succeeds, and the result is -1.
    return DescriptorInt(KR_FN(KR_GetModelClass), hModel, piResult,
                         [](const ModelInfo& info) { return WorksetCode(info) == 0x400 ? info.miClassNumber : -1; });
}

extern "C" KR_ErrorCode KR_IsModelCrossValidated(KR_Model hModel, int* piResult)
{
    return KRFrame::Call(KR_FN(KR_IsModelCrossValidated), [&] {
        const KRModel& model = ModelRef(hModel);
        RequireOut(piResult);
        // A shared reference keeps the model for the call.
        const std::shared_ptr<ModelBase> pModel = model.GetModel();
        // Core repeats the null test, so a handle without a model throws here even though pModel
        // was taken first. Both conditions must hold: 7 rounds with a level of 0.95 give 1, 7
        // rounds with a level of 0 give 0, and no rounds give 0 whatever the level.
        const ModelBase& core = Core(model);
        // A NaN level counts as different from 0.
        const float fLevel = core.GetModelOptions().mfSecondConfidenceLevel;
        *piResult = core.GetCVRounds() > 0 && fLevel != 0.0f ? 1 : 0;
    });
}

extern "C" KR_ErrorCode KR_GetCrossValidationRounds(KR_Model hModel, int* piResult)
{
    // Reads the descriptor's own field. KR_IsModelCrossValidated asks the core model, and
    // KR_GetCVGroups looks at the options, so the three do not share one source.
    return DescriptorInt(KR_FN(KR_GetCrossValidationRounds), hModel, piResult,
                         [](const ModelInfo& info) { return info.miCVRounds; });
}

// ---- components, options and groups ---------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetNumberOfComponents(KR_Model hModel, int* piCount)
{
    // The four count functions differ only in the descriptor member they ask; fitting, the preset
    // and the out-pointer are handled in Count.
    return Count(KR_FN(KR_GetNumberOfComponents), hModel, piCount,
                 [](const ModelInfo& info) { return info.SizeComponents(); });
}

extern "C" KR_ErrorCode KR_GetNumberOfPredictiveComponents(KR_Model hModel, int* piCount)
{
    return Count(KR_FN(KR_GetNumberOfPredictiveComponents), hModel, piCount,
                 [](const ModelInfo& info) { return info.SizePredictiveComponents(); });
}

extern "C" KR_ErrorCode KR_GetNumberOfXOrthogonalComponents(KR_Model hModel, int* piCount)
{
    // The model kind is not tested here: the host gets whatever count the descriptor gives for
    // this side.
    return Count(KR_FN(KR_GetNumberOfXOrthogonalComponents), hModel, piCount,
                 [](const ModelInfo& info) { return info.SizeXSideOrthogonalComponents(); });
}

extern "C" KR_ErrorCode KR_GetNumberOfYOrthogonalComponents(KR_Model hModel, int* piCount)
{
    return Count(KR_FN(KR_GetNumberOfYOrthogonalComponents), hModel, piCount,
                 [](const ModelInfo& info) { return info.SizeYSideOrthogonalComponents(); });
}

extern "C" KR_ErrorCode KR_GetIterations(KR_Model hModel, KR_VectorData* pResult)
{
    // Fit and slot checks are left to Summary, which KR_GetEigenValues uses as well with another
    // catalogue entry.
    return KRResultQuantities::Summary(KR_FN(KR_GetIterations), ResultCatalogue::Summary::Iterations, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetEigenValues(KR_Model hModel, KR_VectorData* pResult)
{
    return KRResultQuantities::Summary(KR_FN(KR_GetEigenValues), ResultCatalogue::Summary::EigenValues, hModel,
                                       pResult);
}

extern "C" KR_ErrorCode KR_GetModelOptions(KR_Model hModel, KR_ModelOptionsStruct* pOptions)
{
    return KRFrame::Call(KR_FN(KR_GetModelOptions), [&] {
        const KRModel& model = ModelRef(hModel);
        RequireOut(pOptions);
        // A reference into the core model's options, read field by field below; nothing is written
        // back.
        const NCModelOptions& options = Core(model).GetModelOptions();
        // The four flags are written before the coefficient type is judged:
        // a stored type outside the enumeration fails with them in place and
        // leaves only CoefficientType as it was.
        pOptions->StandardizedResiduals = options.mbRawResiduals ? 0 : 1;
        // Copied as it is, whereas the residual flag above and the DModX flag below are turned
        // round.
        pOptions->AdjustedR2 = options.mbSecondResidualFlag ? 1 : 0;
        // Inverted: the option stores "normalized" and the host's field says "absolute", so a
        // stored true is handed out as 0.
        pOptions->AbsoluteDModX = options.mbNormalizedDModX ? 0 : 1;
        pOptions->ModelingPowerWeightedDModX = options.mbDModXWeighted ? 1 : 0;
        // Taken as an int so that a stored value outside the enumeration can be compared with the
        // limits 0 and 3.
        const int iType = static_cast<int>(options.meCoefficientType);
        if (iType < 0 || iType > 3)
            throw Exception(ExceptionMessage("Unknown coefficient model option"));
        pOptions->CoefficientType = iType;
    });
}

extern "C" KR_ErrorCode KR_GetCVGroups(KR_Model hModel, KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetCVGroups), [&] {
        const KRModel& model = ModelRef(hModel);
        RequireOut(pResult);
        // The project is asked directly, because whether the model is fitted decides if the group
        // count is tested.
        const KRXProject& project = model.GetProjectHandle().GetProject();
        // Every observation falls into one of G groups: G below 1 has none
        // to give it.
        if (project.IsModelFitted(model.GetModelNumber()) && Core(model).GetModelOptions().miCVRounds < 1)
            throw NCError(ExceptionMessage("Model {1} asks for {2} cross-validation groups; at least one is "
                                           "needed.") %
                          model.GetModelNumber() % Core(model).GetModelOptions().miCVRounds);
        // Built on the project and not through a FittedModel: this function also lets an unfitted
        // model through to the accessor, without the group test above.
        const GetProjectData accessor(project);
        StoreTable(accessor.GetCVGroups(model.GetModelNumber()), pResult);
    });
}

// ---- impulse responses ----------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_IsImpulseResponseModel(KR_Model hModel, int* piResult)
{
    return KRFrame::Call(KR_FN(KR_IsImpulseResponseModel), [&] {
        // An unfitted model is an error here and not a 0. KR_IsModelPCA and its neighbours answer
        // from the descriptor without that demand.
        const FittedModel m = Fitted(hModel);
        RequireOut(piResult);
        *piResult = ModelDescriptor(*m.mpHandle)->IsImpulseResponseModel() ? 1 : 0;
    });
}

extern "C" KR_ErrorCode KR_GetImpulseResponse(KR_Model hModel, int iComponents, int iXTerm, int iStartLag, int iEndLag,
                                              KR_VectorData* pResult)
{
    // The coefficient kind is fixed to CentredScaled. Term, start lag and end lag are all plain
    // ints, so their order has to be kept with care.
    return KRResultQuantities::CoefficientImpulse(KR_FN(KR_GetImpulseResponse),
                                                  ResultCatalogue::Coefficient::CentredScaled, hModel, iComponents,
                                                  iXTerm, iStartLag, iEndLag, pResult);
}

// ---- columns --------------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetColumnXSize(KR_Model hModel, int* piCount)
{
    return ColumnSize(KR_FN(KR_GetColumnXSize), hModel, piCount, kX);
}

extern "C" KR_ErrorCode KR_GetColumnYSize(KR_Model hModel, int* piCount)
{
    return ColumnSize(KR_FN(KR_GetColumnYSize), hModel, piCount, kY);
}

extern "C" KR_ErrorCode KR_GetColumnXNameByIndex(KR_Model hModel, int iColumnXIndex, int iVarID, char* szBuffer,
                                                 int iLength)
{
    // The host's index and series pass through unchanged; kX supplies the X list and the message
    // that names iColumnXIndex.
    return ColumnName(KR_FN(KR_GetColumnXNameByIndex), hModel, iColumnXIndex, iVarID, szBuffer, iLength, kX);
}

extern "C" KR_ErrorCode KR_GetColumnYNameByIndex(KR_Model hModel, int iColumnYIndex, int iVarID, char* szBuffer,
                                                 int iLength)
{
    return ColumnName(KR_FN(KR_GetColumnYNameByIndex), hModel, iColumnYIndex, iVarID, szBuffer, iLength, kY);
}

extern "C" KR_ErrorCode KR_GetColumnXIndexByName(KR_Model hModel, const char* szName, int iVarID, int* piIndex)
{
    // The host's szName is the column text and arrives as szColumn; the helper's own szName is
    // filled by KR_FN.
    return ColumnIndex(KR_FN(KR_GetColumnXIndexByName), hModel, szName, iVarID, piIndex, kX);
}

extern "C" KR_ErrorCode KR_GetColumnYIndexByName(KR_Model hModel, const char* szName, int iVarID, int* piIndex)
{
    return ColumnIndex(KR_FN(KR_GetColumnYIndexByName), hModel, szName, iVarID, piIndex, kY);
}

// ---- observations ---------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetNumberOfObservations(KR_Model hModel, int* piCount)
{
    // Set before the handle check, so a host that ignores the return code does not read a stale
    // count.
    if (piCount)
        *piCount = -1;
    return KRFrame::Call(KR_FN(KR_GetNumberOfObservations), [&] {
        // A fitted model is not required: the observations are counted on the core model.
        const KRModel& model = ModelRef(hModel);
        RequireOut(piCount);
        *piCount = Core(model).GetObservationInfoVector().Size();
    });
}

extern "C" KR_ErrorCode KR_GetObservationClasses(KR_Model hModel, KR_IntVector* pClasses)
{
    return KRFrame::Call(KR_FN(KR_GetObservationClasses), [&] {
        const KRModel& model = ModelRef(hModel);
        RequireOut(pClasses);
        // The cast gives null for a model that is not a ProjectionModel; such a model is then
        // treated like one without classes.
        const auto* pModel = dynamic_cast<const ProjectionModel*>(&Core(model));
        const NCIntegralVector<int, NCMissing::kMisInt>* pValues = pModel ? pModel->GetClasses() : nullptr;
        // No classes: the slot is cleared as KR_ClearIntVector clears it.
        if (!pValues) {
            KRSlot::Clear<KRIntVector>(pClasses);
            // Leaves the lambda only, and without an exception: having no classes is a normal
            // outcome, not an error.
            return;
        }
        // The classes go into the vector the slot holds: it must be a live one.
        Require(*pClasses != nullptr, KR_E_INVALID_HANDLE);
        // The slot is not empty at this point, but its content still has to be a KRIntVector
        // before SetKRIntVector fills it.
        Check<KRIntVector>(*pClasses, KR_E_INVALID_HANDLE, "pClasses");
        SetKRIntVector(pClasses, pValues);
    });
}

extern "C" KR_ErrorCode KR_GetObservationName(KR_Model hModel, int iObservation, int iObsID, char* szBuffer,
                                              int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetObservationName), [&] {
        const KRModel& model = ModelRef(hModel);
        // Tested before the names are set up, because Name does not check its index. A wrong
        // observation is thus reported ahead of a wrong iObsID.
        if (iObservation < 1 || iObservation > Core(model).GetObservationInfoVector().Size())
            throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage("Not a valid observation index."));
        const ObservationNames names(model, iObsID);
        KRCallerText::Copy(names.Name(iObservation), szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_GetObservationNames(KR_Model hModel, int iObsID, KR_StringVector* pNames)
{
    return KRFrame::Call(KR_FN(KR_GetObservationNames), [&] {
        const KRModel& model = ModelRef(hModel);
        // Built once for the whole list, so the used series are looked up a single time. Its check
        // of iObsID comes before the null test of pNames.
        const ObservationNames names(model, iObsID);
        if (!pNames)
            throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage("Null value"));
        const int n = Core(model).GetObservationInfoVector().Size();
        std::vector<std::string> strings;
        strings.reserve(static_cast<std::size_t>(n));
        // Runs from 1 because the observation vector is 1-based; the result has one entry per
        // observation, empty strings included.
        for (int i = 1; i <= n; ++i)
            strings.push_back(names.Name(i));
        // The handle is made after all names have been read, so an exception in the loop leaves
        // the host's slot as it was.
        KRStringVector::ToHandle(new KRStringVector(std::move(strings), true), pNames);
    });
}

extern "C" KR_ErrorCode KR_GetDefaultProbabilityLevel(KR_Model hModel, float* pLevel)
{
    return Level(KR_FN(KR_GetDefaultProbabilityLevel), hModel, pLevel,
                 [](const NCModelOptions& o) { return o.mfConfidenceLevel; });
}

extern "C" KR_ErrorCode KR_GetConfidenceLevel(KR_Model hModel, float* pLevel)
{
    // This is the second level of the options, the same field that KR_IsModelCrossValidated
    // compares with 0.
    return Level(KR_FN(KR_GetConfidenceLevel), hModel, pLevel,
                 [](const NCModelOptions& o) { return o.mfSecondConfidenceLevel; });
}

extern "C" KR_ErrorCode KR_GetSignificanceLevel(KR_Model hModel, float* pLevel)
{
    // Derived from the default probability level and not from KR_GetConfidenceLevel: a stored 0.95
    // gives about 0.05 in float arithmetic, and a NaN stays NaN.
    return Level(KR_FN(KR_GetSignificanceLevel), hModel, pLevel,
                 [](const NCModelOptions& o) { return 1.0f - o.mfConfidenceLevel; });
}
