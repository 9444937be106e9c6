// Parameter vectors of a model handle: loadings, weights, Y weights, the
// orthogonal and joined vectors and the regression coefficients, through
// the variable-wise result accessors.
#include "KRModelParameters.h"

#include <memory>
#include <utility>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRConversions.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRKeptTables.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRProject.h"
#include "handles/KRResultQuantities.h"
#include "handles/KRVectorDataClass.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/PredictiveModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"

namespace
{
using V = ResultCatalogue::Variable;
using Coeff = ResultCatalogue::Coefficient;
using MV = ResultCatalogue::ModelVector;
using CoeffLag = ResultCatalogue::CoefficientLag;
using KRFrame::Check;
using KRFrame::Require;
using ResultCatalogue::VIP;

// The degrees of freedom of the jack-knife errors, written on success only.
void PutDF(const FittedModel& m, int iComponent, float* pResult)
{
    // Callers run their model and component checks first, so a null pResult is the last thing
    // reported. There is no preset: on failure the host's float keeps its value. All five
    // degrees-of-freedom functions end here and read the same GetcvSEDF figure; they differ in the
    // checks before it.
    Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    *pResult = m.Accessor().GetMatrix().GetcvSEDF(m.miModel, iComponent);
}

// The component rule of coefficients: the last component of
// OPLS-family models (25, 28), else 1..A (25, 26).
void CheckLastOrAny(const FittedModel& m, int iComponent)
{
    // The family decides which rule applies. With three components, an OPLS-family model accepts
    // just 3, while another model accepts 1, 2 or 3. Both helpers receive the same flag, false.
    if (m.IsOPLS())
        CheckO2PLSComponentCount(m.Components(), false, iComponent);
    else
        CheckComponentCount(m.Components(), false, iComponent);
}

} // namespace

// ---- X loadings -------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetP(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                                KR_VectorData* pResult)
{
    // Variable comes in two forms, with and without the reconstruct switch. The X-side vectors
    // pass the switch; the correlation forms and the Y-side vectors have no such parameter. The V
    // entry selects the table, so it must match the name given to KR_FN.
    return KRResultQuantities::Variable(KR_FN(KR_GetP), V::P, hModel, pComponents, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetPCorrelation(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // The shorter form of Variable: a correlation vector has no reconstruct switch for the host to
    // set.
    return KRResultQuantities::Variable(KR_FN(KR_GetPCorrelation), V::PCorr, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetPc(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                                 KR_VectorData* pResult)
{
    // Joined vector under its own catalogue entry, PC; it is requested in a single call and not
    // put together here from P and C.
    return KRResultQuantities::Variable(KR_FN(KR_GetPc), V::PC, hModel, pComponents, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetPcCorr(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // Companion of KR_GetPc with the correlation entry, and so without the reconstruct switch.
    return KRResultQuantities::Variable(KR_FN(KR_GetPcCorr), V::PCCorr, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetPcvSEDF(KR_Model hModel, int iComponent, float* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetPcvSEDF), [&] {
        // No predictive-model check follows, unlike in KR_GetWcvSEDF, so a fitted model of another
        // kind gets as far as the component check.
        const FittedModel m = Fitted(hModel);
        // With false as the flag, component 0 is outside the range: a model with three components
        // takes 1 to 3.
        CheckComponentCount(m.Components(), false, iComponent);
        PutDF(m, iComponent, pResult);
    });
}

// ---- regression coefficients ------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetCoefficients(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                           KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // One component number and a list of Y terms go in. The two values before pResult are fixed,
    // No for resolving and 0 for the rotated type, because this entry point offers neither choice.
    return KRResultQuantities::Coefficient(KR_FN(KR_GetCoefficients), Coeff::Raw, hModel, iComponent, pYTerms,
                                           eReconstruct, KR_ResolveHierachical_No, 0, pResult);
}

extern "C" KR_ErrorCode KR_GetCoefficientsCenterd(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                                  KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // Differs from KR_GetCoefficients in the catalogue entry alone; the fixed arguments are the
    // same.
    return KRResultQuantities::Coefficient(KR_FN(KR_GetCoefficientsCenterd), Coeff::Centred, hModel, iComponent,
                                           pYTerms, eReconstruct, KR_ResolveHierachical_No, 0, pResult);
}

extern "C" KR_ErrorCode KR_GetCoefficientsMLR(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                              KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // Takes a component number like its neighbours and passes it on unchanged; whether it is
    // accepted is decided in the shared routine.
    return KRResultQuantities::Coefficient(KR_FN(KR_GetCoefficientsMLR), Coeff::MLR, hModel, iComponent, pYTerms,
                                           eReconstruct, KR_ResolveHierachical_No, 0, pResult);
}

extern "C" KR_ErrorCode KR_GetCoefficientsCS(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                             KR_TriStateReconstructState eReconstruct,
                                             KR_TriStateResolveHierachicalState eResolve, KR_VectorData* pResult)
{
    // The one coefficient function that lets the host choose eResolve; the others fix it to No.
    return KRResultQuantities::Coefficient(KR_FN(KR_GetCoefficientsCS), Coeff::CentredScaled, hModel, iComponent,
                                           pYTerms, eReconstruct, eResolve, 0, pResult);
}

extern "C" KR_ErrorCode KR_GetCoefficientsCSCI(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                               KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // Interval is an entry of the same Coefficient catalogue, so the interval table follows the
    // same path as the coefficients it belongs to.
    return KRResultQuantities::Coefficient(KR_FN(KR_GetCoefficientsCSCI), Coeff::Interval, hModel, iComponent, pYTerms,
                                           eReconstruct, KR_ResolveHierachical_No, 0, pResult);
}

extern "C" KR_ErrorCode KR_GetCoefficientsRotated(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                                  KR_TriStateReconstructState eReconstruct,
                                                  KR_CoefficientsRotatedTypeEnum eType, KR_VectorData* pResult)
{
    // The one place where the argument before pResult is not 0. It travels as a plain int, which
    // lets a host value outside the enumeration reach the shared routine and be judged there.
    return KRResultQuantities::Coefficient(KR_FN(KR_GetCoefficientsRotated), Coeff::Rotated, hModel, iComponent,
                                           pYTerms, eReconstruct, KR_ResolveHierachical_No, CallerEnumValue(eType),
                                           pResult);
}

extern "C" KR_ErrorCode KR_GetCoefficientsCScv(KR_Model hModel, int iComponent, int iYTerm,
                                               KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // A single Y term by number and not a list, which is why this goes to RoundTerm and not to
    // Coefficient.
    return KRResultQuantities::RoundTerm(KR_FN(KR_GetCoefficientsCScv), ResultCatalogue::RoundTerm::CoeffCScv, hModel,
                                         iComponent, iYTerm, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetCoefficientsCScvSE(KR_Model hModel, int iComponent, int iYTerm,
                                                 KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // Same route and same arguments as KR_GetCoefficientsCScv; the catalogue entry turns the
    // request from the values into their errors.
    return KRResultQuantities::RoundTerm(KR_FN(KR_GetCoefficientsCScvSE), ResultCatalogue::RoundTerm::CoeffCScvSE,
                                         hModel, iComponent, iYTerm, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetCoefficientsCScvSEDF(KR_Model hModel, int iComponent, float* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetCoefficientsCScvSEDF), [&] {
        const FittedModel m = Fitted(hModel);
        // The model kind is judged before the component, so a model that is not predictive is
        // refused for its kind whatever iComponent is.
        m.Predictive18();
        // The stricter rule for OPLS-family models applies here alone; the other
        // degrees-of-freedom functions call CheckComponentCount directly.
        CheckLastOrAny(m, iComponent);
        PutDF(m, iComponent, pResult);
    });
}

// ---- Y weights --------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetC(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // Y weights are a Variable request like the X loadings, with the list naming components and
    // not Y terms.
    return KRResultQuantities::Variable(KR_FN(KR_GetC), V::C, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetCCorrelation(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // Same call shape as KR_GetC; the CCorr entry is the whole difference.
    return KRResultQuantities::Variable(KR_FN(KR_GetCCorrelation), V::CCorr, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetCcvStdDevDF(KR_Model hModel, int iComponent, float* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetCcvStdDevDF), [&] {
        // The steps equal those of KR_GetPcvSEDF, so both return the same number for the same
        // model and component; only the name given to the frame differs.
        const FittedModel m = Fitted(hModel);
        CheckComponentCount(m.Components(), false, iComponent);
        PutDF(m, iComponent, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetCo(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // Uses the component list in the same way as KR_GetC, but under the Co entry; nothing here
    // tests that the model has such components.
    return KRResultQuantities::Variable(KR_FN(KR_GetCo), V::Co, hModel, pComponents, pResult);
}

// ---- orthogonal X loadings --------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetPo(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                                 KR_VectorData* pResult)
{
    // An X-side vector, hence the form with the reconstruct switch, which is passed on undecoded.
    return KRResultQuantities::Variable(KR_FN(KR_GetPo), V::Po, hModel, pComponents, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetPoCorrelation(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // No reconstruct switch here, as with the other correlation entries.
    return KRResultQuantities::Variable(KR_FN(KR_GetPoCorrelation), V::PoCorr, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetPoSo(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                                   KR_VectorData* pResult)
{
    // The exported name says So and the catalogue entry PoS; the entry is what decides which table
    // comes back.
    return KRResultQuantities::Variable(KR_FN(KR_GetPoSo), V::PoS, hModel, pComponents, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetPoSoCorr(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // Correlation entry of the same joined vector; keep it in step with the one used by
    // KR_GetPoSo.
    return KRResultQuantities::Variable(KR_FN(KR_GetPoSoCorr), V::PoSCorr, hModel, pComponents, pResult);
}

// ---- joined X and Y loadings ------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetPq(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                                 KR_VectorData* pResult)
{
    // Joined entry that still takes the reconstruct switch, just as KR_GetPc does.
    return KRResultQuantities::Variable(KR_FN(KR_GetPq), V::PQ, hModel, pComponents, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetPqCorr(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // Shares the component list rules of KR_GetPq, as both go through Variable.
    return KRResultQuantities::Variable(KR_FN(KR_GetPqCorr), V::PQCorr, hModel, pComponents, pResult);
}

// ---- Y loadings -------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetQ(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // Y loadings are asked for without a reconstruct switch, in the same form as the Y weights.
    return KRResultQuantities::Variable(KR_FN(KR_GetQ), V::Q, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetQCorrelation(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // Changes the entry to QCorr and nothing else against KR_GetQ.
    return KRResultQuantities::Variable(KR_FN(KR_GetQCorrelation), V::QCorr, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetQo(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // A null or wrong component list is not examined here; Variable receives the pointer as the
    // host passed it.
    return KRResultQuantities::Variable(KR_FN(KR_GetQo), V::Qo, hModel, pComponents, pResult);
}

// ---- X weights --------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetW(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                                KR_VectorData* pResult)
{
    // Weights take the longer form, with the reconstruct switch next to the result slot.
    return KRResultQuantities::Variable(KR_FN(KR_GetW), V::W, hModel, pComponents, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetWcvSEDF(KR_Model hModel, int iComponent, float* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetWcvSEDF), [&] {
        const FittedModel m = Fitted(hModel);
        // Needed before the component check: a model that is not predictive is to be refused for
        // its kind, not for its component number.
        m.Predictive18();
        // The plain range rule applies for each model kind that gets here, so an OPLS-family model
        // may name a component other than the last.
        CheckComponentCount(m.Components(), false, iComponent);
        PutDF(m, iComponent, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetWo(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                                 KR_VectorData* pResult)
{
    // Passes the switch on as KR_GetW does, with Wo as the entry.
    return KRResultQuantities::Variable(KR_FN(KR_GetWo), V::Wo, hModel, pComponents, eReconstruct, pResult);
}

// ---- W* weights -------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetWStar(KR_Model hModel, KR_IntVector* pComponents,
                                    KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // WStar is an entry of its own in the catalogue, so no weights or loadings are combined in
    // this function.
    return KRResultQuantities::Variable(KR_FN(KR_GetWStar), V::WStar, hModel, pComponents, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetWStarC(KR_Model hModel, KR_IntVector* pComponents,
                                     KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // The joined form is one request too, and it keeps the reconstruct switch.
    return KRResultQuantities::Variable(KR_FN(KR_GetWStarC), V::WStarC, hModel, pComponents, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetWStarcvSEDF(KR_Model hModel, int iComponent, float* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetWStarcvSEDF), [&] {
        const FittedModel m = Fitted(hModel);
        // Same sequence as in KR_GetWcvSEDF, and therefore the same figure for the same model and
        // component. A change to the checks of one belongs in the other as well.
        m.Predictive18();
        CheckComponentCount(m.Components(), false, iComponent);
        PutDF(m, iComponent, pResult);
    });
}

// ---- cross-validation rounds ------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetPcv(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                  KR_VectorData* pResult)
{
    // The cross-validation functions take one component number, where the functions above take a
    // list. Round delivers the values of the rounds, and the Round entry names the vector.
    return KRResultQuantities::Round(KR_FN(KR_GetPcv), ResultCatalogue::Round::P, hModel, iComponent, eReconstruct,
                                     pResult);
}

extern "C" KR_ErrorCode KR_GetPcvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                    KR_VectorData* pResult)
{
    // RoundError uses the same entry as KR_GetPcv: the routine chosen makes the difference between
    // values and errors, not the catalogue key.
    return KRResultQuantities::RoundError(KR_FN(KR_GetPcvSE), ResultCatalogue::Round::P, hModel, iComponent,
                                          eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetPccvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                     KR_VectorData* pResult)
{
    // Joined vectors have a routine and a catalogue of their own, RoundJoin. This section offers
    // errors for them and no round values.
    return KRResultQuantities::RoundJoin(KR_FN(KR_GetPccvSE), ResultCatalogue::RoundJoin::PC, hModel, iComponent,
                                         eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetPocv(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                   KR_VectorData* pResult)
{
    // Follows KR_GetPcv with the Po entry; the component number is passed on without a test here.
    return KRResultQuantities::Round(KR_FN(KR_GetPocv), ResultCatalogue::Round::Po, hModel, iComponent, eReconstruct,
                                     pResult);
}

extern "C" KR_ErrorCode KR_GetPocvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                     KR_VectorData* pResult)
{
    // Pairs with KR_GetPocv through the shared Po entry, so the two have to keep the same key.
    return KRResultQuantities::RoundError(KR_FN(KR_GetPocvSE), ResultCatalogue::Round::Po, hModel, iComponent,
                                          eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetPqcvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                     KR_VectorData* pResult)
{
    // The PQ entry belongs to RoundJoin and is not the PQ of the Variable catalogue, although the
    // names agree.
    return KRResultQuantities::RoundJoin(KR_FN(KR_GetPqcvSE), ResultCatalogue::RoundJoin::PQ, hModel, iComponent,
                                         eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetCcv(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    // Round also has a form without the reconstruct switch, used here and by the other Y-side
    // vectors.
    return KRResultQuantities::Round(KR_FN(KR_GetCcv), ResultCatalogue::Round::C, hModel, iComponent, pResult);
}

extern "C" KR_ErrorCode KR_GetCcvSE(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    // The error routine has the matching short form, and the key C is shared with KR_GetCcv.
    return KRResultQuantities::RoundError(KR_FN(KR_GetCcvSE), ResultCatalogue::Round::C, hModel, iComponent, pResult);
}

extern "C" KR_ErrorCode KR_GetCocv(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    // Here iComponent is handed over as it is; how it is counted for this vector is settled by
    // Round.
    return KRResultQuantities::Round(KR_FN(KR_GetCocv), ResultCatalogue::Round::Co, hModel, iComponent, pResult);
}

extern "C" KR_ErrorCode KR_GetCocvSE(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    // Values and errors of Co differ in the routine called, as for the other vectors of this
    // section.
    return KRResultQuantities::RoundError(KR_FN(KR_GetCocvSE), ResultCatalogue::Round::Co, hModel, iComponent, pResult);
}

extern "C" KR_ErrorCode KR_GetQcv(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    // Short form again, since there is no reconstruct parameter on the Y side.
    return KRResultQuantities::Round(KR_FN(KR_GetQcv), ResultCatalogue::Round::Q, hModel, iComponent, pResult);
}

extern "C" KR_ErrorCode KR_GetQcvSE(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    // Takes the Q key that KR_GetQcv uses, which keeps the errors tied to the same vector.
    return KRResultQuantities::RoundError(KR_FN(KR_GetQcvSE), ResultCatalogue::Round::Q, hModel, iComponent, pResult);
}

extern "C" KR_ErrorCode KR_GetQocv(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    // The slot is passed on untouched; this function neither presets nor clears it.
    return KRResultQuantities::Round(KR_FN(KR_GetQocv), ResultCatalogue::Round::Qo, hModel, iComponent, pResult);
}

extern "C" KR_ErrorCode KR_GetQocvSE(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    // Last of the Y-side pairs; it ends with the result slot directly after the component.
    return KRResultQuantities::RoundError(KR_FN(KR_GetQocvSE), ResultCatalogue::Round::Qo, hModel, iComponent, pResult);
}

extern "C" KR_ErrorCode KR_GetWcv(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                  KR_VectorData* pResult)
{
    // From here on the vectors are X-side again, so the longer form with the reconstruct switch
    // returns.
    return KRResultQuantities::Round(KR_FN(KR_GetWcv), ResultCatalogue::Round::W, hModel, iComponent, eReconstruct,
                                     pResult);
}

extern "C" KR_ErrorCode KR_GetWcvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                    KR_VectorData* pResult)
{
    // Gives the table of errors, while KR_GetWcvSEDF gives the single degrees-of-freedom number
    // that goes with a component.
    return KRResultQuantities::RoundError(KR_FN(KR_GetWcvSE), ResultCatalogue::Round::W, hModel, iComponent,
                                          eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetWocv(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                   KR_VectorData* pResult)
{
    // Wo is requested by the same routine as W; this function adds no check on orthogonal
    // components.
    return KRResultQuantities::Round(KR_FN(KR_GetWocv), ResultCatalogue::Round::Wo, hModel, iComponent, eReconstruct,
                                     pResult);
}

extern "C" KR_ErrorCode KR_GetWocvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                     KR_VectorData* pResult)
{
    // Keep the key equal to that of KR_GetWocv, or errors and values would describe different
    // vectors.
    return KRResultQuantities::RoundError(KR_FN(KR_GetWocvSE), ResultCatalogue::Round::Wo, hModel, iComponent,
                                          eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetWStarcv(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                      KR_VectorData* pResult)
{
    // Argument order is component, switch, slot, the same in all X-side functions of this section.
    return KRResultQuantities::Round(KR_FN(KR_GetWStarcv), ResultCatalogue::Round::WStar, hModel, iComponent,
                                     eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetWStarcvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                        KR_VectorData* pResult)
{
    // Reads the errors under the WStar key; the joined W* and C errors are a separate request
    // below.
    return KRResultQuantities::RoundError(KR_FN(KR_GetWStarcvSE), ResultCatalogue::Round::WStar, hModel, iComponent,
                                          eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetWStarCcvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                         KR_VectorData* pResult)
{
    // Third and last use of RoundJoin, after PC and PQ.
    return KRResultQuantities::RoundJoin(KR_FN(KR_GetWStarCcvSE), ResultCatalogue::RoundJoin::WStarC, hModel,
                                         iComponent, eReconstruct, pResult);
}

// ---- VIP --------------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetVIP(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                                  KR_VectorData* pResult)
{
    // The VIP routine is overloaded on its fourth argument: a pointer to a component list, as
    // here, or one component number, as in the functions that follow.
    return KRResultQuantities::VIP(KR_FN(KR_GetVIP), VIP::Total, hModel, pComponents, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetVIPCI(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                    KR_VectorData* pResult)
{
    // iComponent is an int, so the one-component form is taken. Interval picks the table, much as
    // Coeff::Interval does for the coefficients.
    return KRResultQuantities::VIP(KR_FN(KR_GetVIPCI), VIP::Interval, hModel, iComponent, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetVIPcv(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                    KR_VectorData* pResult)
{
    // Round values of VIP do not go through Round: VIP has its own catalogue, in which rounds and
    // errors are entries.
    return KRResultQuantities::VIP(KR_FN(KR_GetVIPcv), VIP::Rounds, hModel, iComponent, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetVIPcvSE(KR_Model hModel, int iComponent, KR_TriStateReconstructState eReconstruct,
                                      KR_VectorData* pResult)
{
    // Unlike the vectors above, values and errors are told apart by the entry here, since both use
    // the same routine.
    return KRResultQuantities::VIP(KR_FN(KR_GetVIPcvSE), VIP::RoundError, hModel, iComponent, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetVIPPredictive(KR_Model hModel, KR_TriStateReconstructState eReconstruct,
                                            KR_VectorData* pResult)
{
    // The host gives no component, so 0 fills the place. A literal 0 is an int and selects the
    // one-component form; nullptr would select the list form instead.
    return KRResultQuantities::VIP(KR_FN(KR_GetVIPPredictive), VIP::Predictive, hModel, 0, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetVIPOrthogonal(KR_Model hModel, KR_TriStateReconstructState eReconstruct,
                                            KR_VectorData* pResult)
{
    // Same filler 0 as in KR_GetVIPPredictive, with the same effect on the overload chosen.
    return KRResultQuantities::VIP(KR_FN(KR_GetVIPOrthogonal), VIP::Orthogonal, hModel, 0, eReconstruct, pResult);
}

// ---- lag profiles -----------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetPLag(KR_Model hModel, int iComponent, int iXTerm, KR_VectorData* pResult)
{
    // The lag functions reuse the V keys of the vector functions, but ask for one component and
    // one X term by number. Both are ints, component first, so a swap would go unnoticed by the
    // compiler.
    return KRResultQuantities::VariableLag(KR_FN(KR_GetPLag), V::P, hModel, iComponent, iXTerm, pResult);
}

extern "C" KR_ErrorCode KR_GetWLag(KR_Model hModel, int iComponent, int iXTerm, KR_VectorData* pResult)
{
    // No reconstruct switch is offered for this profile, although KR_GetW has one for the full
    // vector.
    return KRResultQuantities::VariableLag(KR_FN(KR_GetWLag), V::W, hModel, iComponent, iXTerm, pResult);
}

extern "C" KR_ErrorCode KR_GetWStarLag(KR_Model hModel, int iComponent, int iXTerm, KR_VectorData* pResult)
{
    // The same V::WStar key serves KR_GetWStar, so profile and vector refer to the same weights.
    return KRResultQuantities::VariableLag(KR_FN(KR_GetWStarLag), V::WStar, hModel, iComponent, iXTerm, pResult);
}

extern "C" KR_ErrorCode KR_GetVIPLag(KR_Model hModel, int iComponent, int iXTerm, KR_VectorData* pResult)
{
    // VIP has a lag routine of its own because its keys come from the VIP catalogue and not from
    // V.
    return KRResultQuantities::VIPLag(KR_FN(KR_GetVIPLag), VIP::Total, hModel, iComponent, iXTerm, pResult);
}

extern "C" KR_ErrorCode KR_GetVIPPredictiveLag(KR_Model hModel, int iXTerm, KR_VectorData* pResult)
{
    // The 0 stands in the component place, as in KR_GetVIPPredictive; iXTerm is the next argument
    // and must not slide into it.
    return KRResultQuantities::VIPLag(KR_FN(KR_GetVIPPredictiveLag), VIP::Predictive, hModel, 0, iXTerm, pResult);
}

extern "C" KR_ErrorCode KR_GetVIPOrthogonalLag(KR_Model hModel, int iXTerm, KR_VectorData* pResult)
{
    // Component place filled with 0 once more; the host chooses just the X term.
    return KRResultQuantities::VIPLag(KR_FN(KR_GetVIPOrthogonalLag), VIP::Orthogonal, hModel, 0, iXTerm, pResult);
}

extern "C" KR_ErrorCode KR_GetCoefficientsCSLag(KR_Model hModel, int iComponent, int iXTerm, int iYTerm,
                                                KR_VectorData* pResult)
{
    // Two keys are needed: the kind of coefficient and, through CoeffLag, whether values or errors
    // are wanted. Reconstruction is fixed to No, as this entry point has no switch for it. X term
    // comes before Y term, both as ints.
    return KRResultQuantities::CoefficientLag(KR_FN(KR_GetCoefficientsCSLag), Coeff::CentredScaled, CoeffLag::Values,
                                              hModel, iComponent, iXTerm, iYTerm, KR_Reconstruct_No, pResult);
}

extern "C" KR_ErrorCode KR_GetCoefficientsCScvSELag(KR_Model hModel, int iComponent, int iXTerm, int iYTerm,
                                                    KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // Same coefficient kind as KR_GetCoefficientsCSLag, but with the Errors key, and here the
    // host's reconstruct switch is passed through.
    return KRResultQuantities::CoefficientLag(KR_FN(KR_GetCoefficientsCScvSELag), Coeff::CentredScaled,
                                              CoeffLag::Errors, hModel, iComponent, iXTerm, iYTerm, eReconstruct,
                                              pResult);
}

// ---- preprocessing parameters -----------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetXWeights(KR_Model hModel, KR_TriStateReconstructState eReconstruct,
                                       KR_VectorData* pResult)
{
    // These parameters belong to the whole model, so neither a component nor a term list is
    // passed.
    return KRResultQuantities::ModelVector(KR_FN(KR_GetXWeights), MV::XWeights, hModel, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetXOffsets(KR_Model hModel, KR_TriStateReconstructState eReconstruct,
                                       KR_VectorData* pResult)
{
    // Goes with KR_GetXWeights: the same form of ModelVector, which carries the reconstruct
    // switch.
    return KRResultQuantities::ModelVector(KR_FN(KR_GetXOffsets), MV::XOffsets, hModel, eReconstruct, pResult);
}

extern "C" KR_ErrorCode KR_GetYWeights(KR_Model hModel, KR_VectorData* pResult)
{
    // The Y side uses the form without the switch, the same split as for the loadings and weights.
    return KRResultQuantities::ModelVector(KR_FN(KR_GetYWeights), MV::YWeights, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetYOffsets(KR_Model hModel, KR_VectorData* pResult)
{
    // Handle and slot are passed straight on, so a fault in either is reported by ModelVector
    // under this function's name.
    return KRResultQuantities::ModelVector(KR_FN(KR_GetYOffsets), MV::YOffsets, hModel, pResult);
}

extern "C" KR_ErrorCode KR_GetYRelatedProfile(KR_Model hModel, KR_IntVector* pYTerms, KR_VectorData* pResult)
{
    // The list here names Y terms, unlike the component lists of the vector functions.
    // O2PLSProfile receives it unresolved, so the checks on model kind and terms are made there.
    return KRResultQuantities::O2PLSProfile(KR_FN(KR_GetYRelatedProfile),
                                            ResultCatalogue::O2PLSProfile::YRelatedProfiles, hModel, pYTerms, pResult);
}
