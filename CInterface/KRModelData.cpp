// The data blocks of a model handle: its X and Y data, X and Y as the model
// reproduces them and the residuals, by observation and by term, through
// the result accessors. Each function runs its checks in the documented
// order (handle, fitted, model kind, components, lists, result slot), then
// asks one accessor member for the table.
#include "KRModel.h"

#include "handles/InternalHelpFunctions.h"
#include "handles/KRConversions.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRResultQuantities.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using KRFrame::Require;

// A unit switch passed on as a yes/no flag: 2 takes the function's default,
// any other nonzero value means yes.
template <class E>
bool Flag(const E& e, bool bDefault)
{
    // The switch is read as a plain int because the host can pass a number outside the
    // enumeration. With bDefault true, 0 gives false, while 1, 2 and 7 give true. With bDefault
    // false, just the answer for 2 changes.
    const int iValue = CallerEnumValue(e);
    return iValue == 2 ? bDefault : iValue != 0;
}

// The trailing 0 asks for the X side; SelectedYTerms passes 1 for Y. The list comes back owned by
// the unique_ptr, so the caller has to keep it alive while the accessor works with the raw pointer
// from get().
std::unique_ptr<ColumnTerms> XTerms(const FittedModel& m, KR_IntVector* pXTerms)
{
    return GetColumnTerms(pXTerms, *m.mpHandle, 0);
}
} // namespace

// ---- X by observation ---------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetXObs(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                   KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                                   KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // The lambda captures by reference and runs inside KRFrame::Call, so a check that fails leaves
    // it by exception, and the frame supplies the error code returned to the host.
    return KRFrame::Call(KR_FN(KR_GetXObs), [&] {
        // Has to come first: the accessor, the observation list and the model number are all taken
        // from m.
        const FittedModel m = Fitted(hModel);
        const GetProjectData accessor = m.Accessor();
        // Resolved before the result slot is looked at, so a bad list is reported ahead of a null
        // pResult. The local keeps ownership until the table is stored.
        const auto pObs = GetObservationList(pObservations, *m.mpHandle);
        // Both switches default to yes in this function: a host that passes 2 gets the same table
        // as one that passes 1.
        const bool bUnscaled = Flag(eUnscaled, true);
        const bool bBack = Flag(eBacktransformed, true);
        Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        // The reconstruct switch goes through GetTriState and not through Flag, so no default is
        // chosen for it here. The slot is handed to StoreTable after the checks above have passed.
        StoreTable(accessor.GetXObs(m.miModel, bUnscaled, bBack, pObs.get(), GetTriState(eReconstruct)), pResult);
    });
}

// No check is made here; the shared ObservationReproduced routine receives the arguments, and the
// catalogue entry tells it which quantity is wanted. The observation list moves ahead of the
// unscaled and backtransformed switches in that call.
extern "C" KR_ErrorCode KR_GetXObsPred(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                       KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                                       KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRResultQuantities::ObservationReproduced(
        KR_FN(KR_GetXObsPred), ResultCatalogue::ObservationReproduced::XObsPred, hModel, iComponent, pObservations,
        eUnscaled, eBacktransformed, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetXObsRes(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                      KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                                      KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // The same routine serves KR_GetYObsRes. The X form passes the host's reconstruct switch on,
    // whereas the Y form has none to pass.
    return KRResultQuantities::ObservationResidual(KR_FN(KR_GetXObsRes), ResultCatalogue::ObservationResidual::XObsRes,
                                                   hModel, iComponent, pObservations, eUnscaled, eBacktransformed,
                                                   eReconstruct, pResult);
}

// ---- X by term ------------------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetXVar(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                   KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pXTerms,
                                   KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetXVar), [&] {
        const FittedModel m = Fitted(hModel);
        const GetProjectData accessor = m.Accessor();
        // pTerms owns the selection until the end of the lambda; the accessor call below borrows
        // it.
        const auto pTerms = XTerms(m, pXTerms);
        const bool bUnscaled = Flag(eUnscaled, true);
        const bool bBack = Flag(eBacktransformed, true);
        Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        // The last argument is fixed at -1, here as in KR_GetYVar, and the host has no parameter
        // that reaches it.
        StoreTable(accessor.GetXVar(m.miModel, bUnscaled, bBack, pTerms.get(), -1), pResult);
    });
}

extern "C" KR_ErrorCode KR_GetXVarPred(KR_Model hModel, int iComponent, KR_IntVector* pXTerms,
                                       KR_TriStateUnscaledState eUnscaled,
                                       KR_TriStateBacktransformedState eBacktransformed, KR_VectorData* pResult)
{
    // Reproduced takes the term list before the two switches, in the order of this function's own
    // parameters. There is no standardized switch, unlike for the residuals below.
    return KRResultQuantities::Reproduced(KR_FN(KR_GetXVarPred), ResultCatalogue::Reproduced::XVarPred, hModel,
                                          iComponent, pXTerms, eUnscaled, eBacktransformed, pResult);
}

extern "C" KR_ErrorCode KR_GetXVarRes(KR_Model hModel, int iComponent, KR_IntVector* pXTerms,
                                      KR_TriStateUnscaledState eUnscaled,
                                      KR_TriStateBacktransformedState eBacktransformed,
                                      KR_TriStateStandardizedState eStandardized, KR_VectorData* pResult)
{
    // Residual is shared with KR_GetYVarRes; the catalogue entry alone tells the two sides apart,
    // and the list is read as X terms or Y terms accordingly.
    return KRResultQuantities::Residual(KR_FN(KR_GetXVarRes), ResultCatalogue::Residual::XVarRes, hModel, iComponent,
                                        pXTerms, eUnscaled, eBacktransformed, eStandardized, pResult);
}

extern "C" KR_ErrorCode KR_GetXVarResYRelated(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                              KR_TriStateBacktransformedState eBacktransformed,
                                              KR_TriStateStandardizedState eStandardized, KR_IntVector* pXTerms,
                                              KR_VectorData* pResult)
{
    // This form of O2PLSResidual carries no component counts; KR_GetXVarResO2PLS uses the one that
    // takes three.
    return KRResultQuantities::O2PLSResidual(KR_FN(KR_GetXVarResYRelated),
                                             ResultCatalogue::O2PLSResidual::XVarResYRelated, hModel, eUnscaled,
                                             eBacktransformed, eStandardized, pXTerms, pResult);
}

extern "C" KR_ErrorCode KR_GetXVarResO2PLS(KR_Model hModel, int iPredictive, int iXOrthogonal, int iYOrthogonal,
                                           KR_TriStateUnscaledState eUnscaled,
                                           KR_TriStateBacktransformedState eBacktransformed,
                                           KR_TriStateStandardizedState eStandardized, KR_IntVector* pXTerms,
                                           KR_VectorData* pResult)
{
    // The three counts are plain ints in the order predictive, X-orthogonal, Y-orthogonal. A swap
    // would still compile, so the order must follow the parameter list above.
    return KRResultQuantities::O2PLSResidual(KR_FN(KR_GetXVarResO2PLS), ResultCatalogue::O2PLSResidual::XVarResO2PLS,
                                             hModel, iPredictive, iXOrthogonal, iYOrthogonal, eUnscaled,
                                             eBacktransformed, eStandardized, pXTerms, pResult);
}

// ---- Y by observation and by term ------------------------------------------------------------------------

namespace
{
// The checks of the Y functions before their lists: a predictive model
// (18) and, with a component, 0..A (26).
FittedModel YModel(KR_Model hModel)
{
    // Fitted runs before the kind check because that check is a member of what it returns. No
    // component is looked at here; both callers, KR_GetYObs and KR_GetYVar, take none.
    const FittedModel m = Fitted(hModel);
    m.Predictive18();
    return m;
}

// Counterpart of XTerms: the 1 selects the Y side, and ownership passes to the caller in the same
// way.
std::unique_ptr<ColumnTerms> SelectedYTerms(const FittedModel& m, KR_IntVector* pYTerms)
{
    return GetColumnTerms(pYTerms, *m.mpHandle, 1);
}
} // namespace

extern "C" KR_ErrorCode KR_GetYObs(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                   KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                                   KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetYObs), [&] {
        // A model without a Y side to report is turned away here, before the host's observation
        // list is read.
        const FittedModel m = YModel(hModel);
        const GetProjectData accessor = m.Accessor();
        const auto pObs = GetObservationList(pObservations, *m.mpHandle);
        const bool bUnscaled = Flag(eUnscaled, true);
        const bool bBack = Flag(eBacktransformed, true);
        Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        // Unlike the X accessor, this one gets no reconstruct argument.
        StoreTable(accessor.GetYObs(m.miModel, bUnscaled, bBack, pObs.get()), pResult);
    });
}

extern "C" KR_ErrorCode KR_GetYObsRes(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                      KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                                      KR_VectorData* pResult)
{
    // Reconstruction is fixed to No because this entry point has no such switch, yet the shared
    // routine expects a value.
    return KRResultQuantities::ObservationResidual(KR_FN(KR_GetYObsRes), ResultCatalogue::ObservationResidual::YObsRes,
                                                   hModel, iComponent, pObservations, eUnscaled, eBacktransformed,
                                                   KR_Reconstruct_No, pResult);
}

extern "C" KR_ErrorCode KR_GetYVar(KR_Model hModel, KR_IntVector* pYTerms, KR_TriStateUnscaledState eUnscaled,
                                   KR_TriStateBacktransformedState eBacktransformed, KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetYVar), [&] {
        const FittedModel m = YModel(hModel);
        const GetProjectData accessor = m.Accessor();
        // Follows the model check, so the Y list is resolved for predictive models only.
        const auto pTerms = SelectedYTerms(m, pYTerms);
        const bool bUnscaled = Flag(eUnscaled, true);
        const bool bBack = Flag(eBacktransformed, true);
        Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        // Same shape as the X call, with -1 again as the fixed last argument.
        StoreTable(accessor.GetYVar(m.miModel, bUnscaled, bBack, pTerms.get(), -1), pResult);
    });
}

extern "C" KR_ErrorCode KR_GetYVarRes(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                      KR_TriStateUnscaledState eUnscaled,
                                      KR_TriStateBacktransformedState eBacktransformed,
                                      KR_TriStateStandardizedState eStandardized, KR_VectorData* pResult)
{
    // Checks and table building are left to the routine behind KR_GetXVarRes, so a change there
    // reaches both functions.
    return KRResultQuantities::Residual(KR_FN(KR_GetYVarRes), ResultCatalogue::Residual::YVarRes, hModel, iComponent,
                                        pYTerms, eUnscaled, eBacktransformed, eStandardized, pResult);
}
