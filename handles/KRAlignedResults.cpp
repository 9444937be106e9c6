/*
 * Fills result tables for batch evolution models from aligned data, either for the model itself or
 * for a prediction made with it. Each public function passes a body to AlignedTable, which opens
 * the source, checks the result slot, runs the body and stores the table it returns. The body
 * checks its arguments first and then calls the accessor, and where model and prediction need
 * different members, Road picks between a pair of member pointers. ModelTable is the shorter way
 * for functions that need only the fitted model. No state is kept between calls, and the order of
 * the checks decides which error the host gets when several arguments are wrong.
 */
#include "handles/KRAlignedResults.h"

#include <cmath>
#include <memory>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRFrame.h"
#include "handles/KRResultHandle.h"
#include "handles/KRResultSource.h"
#include "handles/KRVectorDataClass.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"

namespace
{
using KRFrame::Require;
using ResultCatalogue::AlignedDistance;
using ResultCatalogue::AlignedScore;
using ResultCatalogue::AlignedTerm;

// A score row of the O2PLS family reads the orthogonal scores.
bool IsOrthogonal(AlignedScore e)
{
    // Two lookups: the aligned row names its observation row, and that row holds the family.
    return ResultCatalogue::Row(ResultCatalogue::Row(e).eObservation).eFamily == ResultCatalogue::Family::O2PLS;
}

// The component of a score function: against 1..A, or, for a row of the
// O2PLS family, on the model's road the OPLS family (21) and X-side
// orthogonal components (33), then on either road 1..Ao (25, 26). A
// prediction of a model without X-side orthogonal components, of the OPLS
// family or not, therefore gives 25.
void CheckScoreComponent(AlignedScore e, const KRResultSource& source, int iComponent)
{
    const FittedModel& m = source.Model();
    if (!IsOrthogonal(e)) {
        CheckComponentCount(m.Components(), false, iComponent);
        return;
    }
    // On the model's road these checks come before the component number, so their codes win over
    // 25 and 26. With one X-side orthogonal component, only component 1 passes the check that
    // follows.
    if (!source.Prediction()) {
        m.OPLS21();
        m.XSide33();
    }
    CheckComponentCount(m.XOrthogonal(), false, iComponent);
}

// The T2 range pair: -1 as the last component stands for n; the OPLS
// family takes 1..n only, other models two components 1..A, the first
// checked first.
int CheckT2Pair(const ModelInfo& info, int iFirst, int iLast)
{
    const int n = GetNumT2RangeComponents(info);
    // The replacement happens in this local copy, so callers must pass on the returned number and
    // not their own iLast. For an OPLS model with n = 4, the pairs (1, -1) and (1, 4) both return
    // 4, while (2, 4) is refused.
    if (iLast == -1)
        iLast = n;
    if (IsOPLS(info)) {
        if (iFirst != 1 || iLast != n)
            throw KRErrorException(KR_E_INVALID_COMPONENT,
                                   ExceptionMessage("T2Range for an OPLS model is only valid for component 1 to last "
                                                    "(Predictive + X Side orthogonal)."));
        return iLast;
    }
    CheckComponentCount(info.SizeComponents(), false, iFirst);
    CheckComponentCount(info.SizeComponents(), false, iLast);
    return iLast;
}

// Predicted Y exists for models that predict Y.
void RequirePLSOrOPLS(const ModelInfo& info, int iModel)
{
    // One shared bit with the mask is enough: kind 4, for one, passes because 4 & 0x1E is 4.
    if ((ModelTypeE::Kind(info.meModelType) & 0x1E) == 0)
        throw NCError(ExceptionMessage("Model {1} is not a PLS or OPLS model.") % iModel);
}

// A multiplier as it comes: an infinite one puts its limit at infinity; one
// that is no number would judge every point inside and is refused.
double Multiplier(float f)
{
    // Refused up front because every ordered comparison with NaN is false, so no point could ever
    // be found outside such a limit.
    Require(!std::isnan(f), KR_E_INVALID_PARAMETER);
    return static_cast<double>(f);
}

// Takes a plain int so that callers can pass what CallerEnumValue read, without loading a host
// value through the enumeration type.
TriState::State Tri(int iValue)
{
    return GetTriStateValue(iValue);
}

// The X term at a 1-based index (8 outside), or the model's first Y term.
ColumnTerm XTerm(const KRModel& model, int iIndex)
{
    const auto pTerms = GetColumnTerm(iIndex, model, 0);
    // The term is returned by value because the list it came from is released when this function
    // ends. The last argument of GetColumnTerm chooses the side: 0 here for X, 1 in FirstYTerm for
    // Y.
    return (*pTerms)[1];
}

// The Y functions of this interface take no Y index, so they work on the first Y term alone.
ColumnTerm FirstYTerm(const KRModel& model)
{
    const auto pTerms = GetColumnTerm(1, model, 1);
    return (*pTerms)[1];
}

void RequireSlot(const KR_VectorData* pResult)
{
    Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
}

// The batches a function of the source lists (null: all; a prediction set
// takes all).
std::shared_ptr<IntegerList> Batches(const KRResultSource& source, KR_IntVector* pBatches)
{
    // Callers must keep the returned pointer in a local variable, since the accessor is given only
    // the raw list through get().
    return GetBatchIndexes(*source.Model().mpHandle, pBatches);
}

// An aligned function: the source by the checks of its road, the slot, the
// body's checks and table into the slot.
template <class Body>
KR_ErrorCode AlignedTable(const char* szName, KRResultHandle hSource, KR_VectorData* pResult, Body&& body)
{
    // The lambda holds references to the arguments of this call, so it must run before Call
    // returns. An invalid source is reported before a null slot, and a null slot before anything
    // the body checks. StoreTable is reached only when the body has returned a table.
    return KRFrame::Call(szName, [&] {
        const KRResultSource source = hSource.OpenBatchEvolution();
        RequireSlot(pResult);
        StoreTable(body(source), pResult);
    });
}

// A function of the model alone.
template <class Body>
KR_ErrorCode ModelTable(const char* szName, KR_Model hModel, KR_VectorData* pResult, Body&& body)
{
    // The model handle converts to a KRResultHandle, so the checks of OpenBatchEvolution and of
    // the slot apply here in the same order.
    return AlignedTable(szName, hModel, pResult, [&](const KRResultSource& source) { return body(source.Model()); });
}

// A variable of the source: the batches, the term of the model, the table
// of the road's member.
template <class TermOf, class Member>
KR_ErrorCode Variable(const char* szName, KRResultHandle hSource, KR_TriStateUnscaledState eUnscaled,
                      KR_TriStateBacktransformedState eBackTransformed, KR_IntVector* pBatches, KR_VectorData* pResult,
                      const TermOf& termOf, Member model, Member prediction)
{
    return AlignedTable(szName, hSource, pResult, [&](const KRResultSource& source) {
        const FittedModel& m = source.Model();
        const auto pList = Batches(source, pBatches);
        const ColumnTerm term = termOf(*m.mpHandle);
        // Road returns one of the two member pointers, and .* calls it on the accessor. Both have
        // the type Member, so a model function and its prediction counterpart must have the same
        // signature. The batch list and the term are made before this call, in that order, so a
        // wrong batch is reported before a wrong variable.
        return (source.TableAccessor(pResult).*source.Road(model, prediction))(
            m.miModel, GetBoolValue(eUnscaled), GetBoolValue(eBackTransformed), term, pList.get());
    });
}
} // namespace

namespace KRAlignedResults
{
int DModXComponent(const ModelInfo& info, int iComponent)
{
    const int A = info.SizeComponents();
    // The kind bits of OPLS and O2PLS; an OPLS model of the earliest
    // releases (kind 4) is checked like any other.
    if ((info.meModelType & (ModelTypeE::OPLS | ModelTypeE::O2PLS)) != 0)
        return A;
    CheckComponentCount(A, true, iComponent);
    return iComponent;
}

// ---- scores, DModX and predicted Y of the catalogue --------------------------------------------------

KR_ErrorCode Score(const char* szName, AlignedScore e, KRResultHandle hSource, int iComponent, KR_IntVector* pBatches,
                   KR_VectorData* pResult)
{
    return AlignedTable(szName, hSource, pResult, [&](const KRResultSource& source) {
        // Checked before the batches, so a wrong component is the error reported when both are
        // wrong.
        CheckScoreComponent(e, source, iComponent);
        const auto pList = Batches(source, pBatches);
        return source.TableAccessor(pResult).GetAlignedScoreQuantity(e, source.Model().miModel, iComponent,
                                                                     pList.get());
    });
}

KR_ErrorCode ScoreStatistic(const char* szName, AlignedScore e, KR_Model hModel, int iComponent, bool bAverage,
                            KR_VectorData* pResult)
{
    // Uses AlignedTable and not ModelTable because CheckScoreComponent needs the source to tell a
    // model from a prediction.
    return AlignedTable(szName, hModel, pResult, [&](const KRResultSource& source) {
        const FittedModel& m = source.Model();
        CheckScoreComponent(e, source, iComponent);
        // The last two flags are always opposite, so a call asks for exactly one of the two
        // statistics. The other statistic functions use the same pair.
        return m.Accessor().GetAlignedScoreStatistics(e, m.miModel, iComponent, bAverage, !bAverage);
    });
}

KR_ErrorCode ScoreOOCSum(const char* szName, AlignedScore e, KRResultHandle hSource, int iComponent, float fK1,
                         float fK2, KR_VectorData* pResult)
{
    return AlignedTable(szName, hSource, pResult, [&](const KRResultSource& source) {
        CheckScoreComponent(e, source, iComponent);
        // Both multipliers are tested before any sums are computed, and after the component, whose
        // error therefore comes first.
        const double k1 = Multiplier(fK1), k2 = Multiplier(fK2);
        return source.TableAccessor(pResult).GetAlignedScoreOOCBatchSums(e, source.Model().miModel, iComponent, k1, k2);
    });
}

KR_ErrorCode Distance(const char* szName, AlignedDistance e, KRResultHandle hSource, int iComponent,
                      KR_TriStateNormalizedState eNormalized, KR_TriStateModelingPowerWeightedState eWeighted,
                      KR_IntVector* pBatches, KR_VectorData* pResult)
{
    return AlignedTable(szName, hSource, pResult, [&](const KRResultSource& source) {
        const FittedModel& m = source.Model();
        // From here on c must be used and not iComponent, because the component may have been
        // replaced by the model's last one.
        const int c = DModXComponent(*m.mpInfo, iComponent);
        const auto pList = Batches(source, pBatches);
        return source.TableAccessor(pResult).GetAlignedDistanceQuantity(
            e, m.miModel, c, Tri(CallerEnumValue(eNormalized)), Tri(CallerEnumValue(eWeighted)), pList.get());
    });
}

KR_ErrorCode DistanceStatistic(const char* szName, AlignedDistance e, KR_Model hModel, int iComponent,
                               KR_TriStateNormalizedState eNormalized, KR_TriStateModelingPowerWeightedState eWeighted,
                               bool bAverage, KR_VectorData* pResult)
{
    // The host's values are read as ints before the frame is entered, but Tri interprets them
    // inside the body, so anything it throws stays within the frame.
    const int iNormalized = CallerEnumValue(eNormalized), iWeighted = CallerEnumValue(eWeighted);
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        // Unlike Distance, this checks and uses the component as given for every kind of model: 0
        // to A, with no replacement by the last one.
        CheckComponentCount(m.Components(), true, iComponent);
        return m.Accessor().GetAlignedDistanceStatistics(e, m.miModel, iComponent, Tri(iNormalized), Tri(iWeighted),
                                                         bAverage, !bAverage);
    });
}

KR_ErrorCode DModXOOCSum(const char* szName, KRResultHandle hSource, int iComponent, float fK1, KR_VectorData* pResult)
{
    return AlignedTable(szName, hSource, pResult, [&](const KRResultSource& source) {
        // Component 0 is allowed for DModX, while the score and term functions start at 1. The
        // number is passed on as given, for OPLS models too.
        CheckComponentCount(source.Model().Components(), true, iComponent);
        const double k1 = Multiplier(fK1);
        // Both addresses are given to Road, which chooses by the source, so the call below is
        // written once for model and prediction.
        const auto sums =
            source.Road(&GetProjectData::GetDModXAlignedOOCBatchSums, &GetProjectData::GetDModXPSAlignedOOCBatchSums);
        return (source.TableAccessor(pResult).*sums)(source.Model().miModel, iComponent, k1);
    });
}

KR_ErrorCode Term(const char* szName, AlignedTerm e, KRResultHandle hSource, int iComponent,
                  KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed,
                  KR_IntVector* pBatches, KR_VectorData* pResult)
{
    return AlignedTable(szName, hSource, pResult, [&](const KRResultSource& source) {
        const FittedModel& m = source.Model();
        // The order of the errors is component, then batches, then the model's Y term.
        CheckComponentCount(m.Components(), false, iComponent);
        const auto pList = Batches(source, pBatches);
        const ColumnTerm term = FirstYTerm(*m.mpHandle);
        return source.TableAccessor(pResult).GetAlignedTermQuantity(e, m.miModel, iComponent, GetBoolValue(eUnscaled),
                                                                    GetBoolValue(eBackTransformed), term, pList.get());
    });
}

KR_ErrorCode TermStatistic(const char* szName, AlignedTerm e, KR_Model hModel, int iComponent,
                           KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed,
                           bool bAverage, KR_VectorData* pResult)
{
    const bool bUnscaled = GetBoolValue(eUnscaled), bBack = GetBoolValue(eBackTransformed);
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        CheckComponentCount(m.Components(), false, iComponent);
        // Has to stand before FirstYTerm is called below, so that a model of another kind is
        // refused with a message that carries its number and not with an error from the term
        // lookup.
        RequirePLSOrOPLS(*m.mpInfo, m.miModel);
        return m.Accessor().GetAlignedTermStatistics(e, m.miModel, iComponent, bUnscaled, bBack,
                                                     FirstYTerm(*m.mpHandle), bAverage, !bAverage);
    });
}

KR_ErrorCode TermOOCSum(const char* szName, AlignedTerm e, KRResultHandle hSource, int iComponent,
                        KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBackTransformed, float fK1,
                        float fK2, KR_VectorData* pResult)
{
    return AlignedTable(szName, hSource, pResult, [&](const KRResultSource& source) {
        const FittedModel& m = source.Model();
        CheckComponentCount(m.Components(), false, iComponent);
        // The Y term is fetched before the multipliers are tested, so a failing lookup is reported
        // ahead of a NaN multiplier.
        const ColumnTerm term = FirstYTerm(*m.mpHandle);
        const double k1 = Multiplier(fK1), k2 = Multiplier(fK2);
        return source.TableAccessor(pResult).GetAlignedTermOOCBatchSums(
            e, m.miModel, iComponent, GetBoolValue(eUnscaled), GetBoolValue(eBackTransformed), term, k1, k2);
    });
}

// ---- maturity and variables ----------------------------------------------------------------------

KR_ErrorCode Maturity(const char* szName, KRResultHandle hSource, KR_VectorData* pResult)
{
    // Takes neither a component nor a batch selection, so beyond the source and the slot nothing
    // is checked here.
    return AlignedTable(szName, hSource, pResult, [&](const KRResultSource& source) {
        const auto maturity =
            source.Road(&GetProjectData::GetAlignedTimeMaturity, &GetProjectData::GetAlignedTimeMaturityPS);
        return (source.TableAccessor(pResult).*maturity)(source.Model().miModel);
    });
}

KR_ErrorCode XVariable(const char* szName, KRResultHandle hSource, KR_TriStateUnscaledState eUnscaled,
                       KR_TriStateBacktransformedState eBackTransformed, int iXVariable, KR_IntVector* pBatches,
                       KR_VectorData* pResult)
{
    return Variable(
        szName, hSource, eUnscaled, eBackTransformed, pBatches, pResult,
        [&](const KRModel& model) { return XTerm(model, iXVariable); }, &GetProjectData::GetAlignedXVar,
        &GetProjectData::GetAlignedXVarPS);
}

KR_ErrorCode YVariable(const char* szName, KRResultHandle hSource, KR_TriStateUnscaledState eUnscaled,
                       KR_TriStateBacktransformedState eBackTransformed, KR_IntVector* pBatches, KR_VectorData* pResult)
{
    // FirstYTerm fits the TermOf parameter directly, since it needs nothing from the caller but
    // the model.
    return Variable(szName, hSource, eUnscaled, eBackTransformed, pBatches, pResult, FirstYTerm,
                    &GetProjectData::GetAlignedYVar, &GetProjectData::GetAlignedYVarPS);
}

KR_ErrorCode XVariableStatistic(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                KR_TriStateBacktransformedState eBackTransformed, int iXVariable, bool bAverage,
                                KR_VectorData* pResult)
{
    const bool bUnscaled = GetBoolValue(eUnscaled), bBack = GetBoolValue(eBackTransformed);
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        // The index is resolved while the arguments are evaluated, so a bad one throws before the
        // accessor's function runs.
        return m.Accessor().GetAlignedXVarStdDevAndAverage(m.miModel, bUnscaled, bBack, XTerm(*m.mpHandle, iXVariable),
                                                           bAverage, !bAverage);
    });
}

KR_ErrorCode YVariableStatistic(const char* szName, KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                KR_TriStateBacktransformedState eBackTransformed, bool bAverage, KR_VectorData* pResult)
{
    const bool bUnscaled = GetBoolValue(eUnscaled), bBack = GetBoolValue(eBackTransformed);
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        return m.Accessor().GetAlignedYVarStdDevAndAverage(m.miModel, bUnscaled, bBack, FirstYTerm(*m.mpHandle),
                                                           bAverage, !bAverage);
    });
}

KR_ErrorCode XVariableOOCSum(const char* szName, KRResultHandle hSource, KR_TriStateUnscaledState eUnscaled,
                             KR_TriStateBacktransformedState eBackTransformed, int iXVariable, float fK1, float fK2,
                             KR_VectorData* pResult)
{
    return AlignedTable(szName, hSource, pResult, [&](const KRResultSource& source) {
        const FittedModel& m = source.Model();
        // Copied into a local and so independent of the list it was read from. The index is
        // checked before the two multipliers.
        const ColumnTerm term = XTerm(*m.mpHandle, iXVariable);
        const double k1 = Multiplier(fK1), k2 = Multiplier(fK2);
        const auto sums =
            source.Road(&GetProjectData::GetXVarAlignedOOCBatchSums, &GetProjectData::GetXVarPSAlignedOOCBatchSums);
        return (source.TableAccessor(pResult).*sums)(m.miModel, GetBoolValue(eUnscaled), GetBoolValue(eBackTransformed),
                                                     term, k1, k2);
    });
}

// ---- limits and T2 ranges ------------------------------------------------------------------------

KR_ErrorCode Limits(const char* szName, KR_Model hModel, int iType, int iComponent, int iLastComponent,
                    KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        // The chain both checks the components and admits the type. Any other value ends in the
        // exception, so the cast below only sees the three limit types named here. iLastComponent
        // is checked only for the T2 range; for scores and DModX it is passed on as it came.
        if (iType == GetProjectDataMatrix::eLimitScore) {
            CheckComponentCount(m.Components(), false, iComponent);
        } else if (iType == GetProjectDataMatrix::eLimitDModX) {
            CheckComponentCount(m.Components(), true, iComponent);
        } else if (iType == GetProjectDataMatrix::eLimitT2Range) {
            // Both numbers as given, each 1..A whatever the model's kind,
            // the last checked first.
            CheckComponentCount(m.Components(), false, iLastComponent);
            // The -1 shorthand of CheckT2Pair does not apply here: with A = 3, the pair (1, 3)
            // passes and (1, -1) is refused as an invalid component.
            CheckComponentCount(m.Components(), false, iComponent);
        } else {
            throw KRErrorException(KR_E_INVALID_PARAMETER);
        }
        return m.Accessor().GetLLLimits(static_cast<GetProjectDataMatrix::ELimitType>(iType), m.miModel, iComponent,
                                        iLastComponent);
    });
}

KR_ErrorCode T2Range(const char* szName, KRResultHandle hSource, int iFirst, int iLast, KR_IntVector* pBatches,
                     KR_VectorData* pResult)
{
    return AlignedTable(szName, hSource, pResult, [&](const KRResultSource& source) {
        const FittedModel& m = source.Model();
        // iTo replaces iLast from here on, because iLast may still be -1. For an OPLS model whose
        // range has 4 components, iFirst 1 and iLast -1 ask the accessor for 1 to 4.
        const int iTo = CheckT2Pair(*m.mpInfo, iFirst, iLast);
        const auto pList = Batches(source, pBatches);
        const auto range = source.Road(&GetProjectData::GetAlignedT2Range, &GetProjectData::GetAlignedT2RangePS);
        return (source.TableAccessor(pResult).*range)(m.miModel, iFirst, iTo, pList.get());
    });
}

KR_ErrorCode T2RangeStatistic(const char* szName, KR_Model hModel, int iFirst, int iLast, bool bAverage,
                              KR_VectorData* pResult)
{
    return ModelTable(szName, hModel, pResult, [&](const FittedModel& m) {
        // Applies the same pair rule as T2Range, so a range accepted there is also accepted for
        // its statistics.
        const int iTo = CheckT2Pair(*m.mpInfo, iFirst, iLast);
        return m.Accessor().GetAlignedT2RangeStdDevAndAverage(m.miModel, iFirst, iTo, bAverage, !bAverage);
    });
}

KR_ErrorCode T2RangeOOCSum(const char* szName, KRResultHandle hSource, int iFirst, int iLast, KR_VectorData* pResult)
{
    return AlignedTable(szName, hSource, pResult, [&](const KRResultSource& source) {
        const FittedModel& m = source.Model();
        const int iTo = CheckT2Pair(*m.mpInfo, iFirst, iLast);
        // Takes no multipliers, unlike the score, term and variable sums, and no batch selection
        // either; the checked range is its only input besides the model number.
        const auto sums = source.Road(&GetProjectData::GetT2RangeAlignedOOCBatchSums,
                                      &GetProjectData::GetT2RangePSAlignedOOCBatchSums);
        return (source.TableAccessor(pResult).*sums)(m.miModel, iFirst, iTo);
    });
}

} // namespace KRAlignedResults
