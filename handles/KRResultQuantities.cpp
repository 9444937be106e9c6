/*
 * Builds the result tables of fitted models and predictions for the C interface and puts them into
 * the caller's result slot. A public method names its C function, enters KRFrame::Call and hands
 * over to a Store helper, which reads the ResultCatalogue row of the enum value; that row says
 * which model tests, component rule and term kind apply. After the checks a GetProjectData
 * accessor computes the table. Some helpers go through StoreKept with a RequestKey, so that a
 * table can be kept and found again, while others build it on each call. The checks report by
 * throwing, so their order decides which error a call with several bad arguments gets, and it
 * differs between helpers on purpose of the rows.
 */
#include "handles/KRResultQuantities.h"

#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRConversions.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRKeptTables.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRProject.h"
#include "handles/KRResultHandle.h"
#include "handles/KRResultSource.h"
#include "handles/KRVectorDataClass.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"

namespace
{
using ResultCatalogue::Count;
using IntegerList = std::list<int>;
using KRKeptTables::AddList;
using KRKeptTables::AddSelection;
using KRKeptTables::RequestKey;
using KRKeptTables::StoreKept;
using ResultCatalogue::Family;
using namespace KRKeptTables::Families;

// The family test of a row on the model's descriptor.
void CheckFamily(const FittedModel& m, Family eFamily)
{
    // A row of any other family passes without a test, so a helper that needs a Y block whatever
    // the row says calls Predictive18 itself.
    if (eFamily == Family::Predictive)
        m.Predictive18();
    else if (eFamily == Family::O2PLS)
        m.OPLS21();
}

// The count of the model's descriptor.
int DescriptorCount(const FittedModel& m, Count eCount)
{
    // Components leaves the switch and shares the return below it, which gives the function a
    // value on every path.
    switch (eCount) {
    case Count::Predictive:
        return m.Predictive();
    case Count::XOrthogonal:
        return m.XOrthogonal();
    case Count::YOrthogonal:
        return m.YOrthogonal();
    case Count::Components:
        break;
    }
    return m.Components();
}

// The side test of a row.
void SideTest(const FittedModel& m, ResultCatalogue::Side eSide)
{
    // Side::None accepts any model. The other sides refuse a model without the components the
    // row's table is made of, before a component number is compared with a count that could be 0.
    switch (eSide) {
    case ResultCatalogue::Side::X:
        m.XSide33();
        break;
    case ResultCatalogue::Side::Y:
        m.YSide34();
        break;
    case ResultCatalogue::Side::YWithXCode:
        // The count tested is that of the Y side while the code thrown names the X side. The
        // enumerator stands for just this pairing, so it cannot be replaced by Side::Y, which
        // leaves the code to YSide34.
        if (m.YOrthogonal() < 1)
            throw KRErrorException(KR_E_NO_X_SIDE_COMPONENTS,
                                   ExceptionMessage("This vector is only valid if the model has Y side components"));
        break;
    case ResultCatalogue::Side::None:
        break;
    }
}

// The model tests of a row and the caller's list against its count.
template <class Row>
std::shared_ptr<IntegerList> CheckedList(const FittedModel& m, const Row& row, KR_IntVector* pComponents)
{
    // The family is tested before the side, and both before the list, so a model of the wrong kind
    // is reported as such and not as a bad component number.
    CheckFamily(m, row.eFamily);
    SideTest(m, row.eSide);
    // The list is held against the count the row names, which need not be the model's
    // Components(): a row counting XOrthogonal on a model with 3 predictive and 1 X-orthogonal
    // component has an upper limit of 1. The false keeps component 0 out.
    return GetComponentList(pComponents, DescriptorCount(m, row.eListCount), false);
}

// Variable-wise table over a list of components, kept between calls. Both Variable methods end
// here; the one without a reconstruct argument passes TriState::No.
void StoreVariable(ResultCatalogue::Variable e, KR_Model hModel, KR_IntVector* pComponents,
                   TriState::State eReconstruct, KR_VectorData* pResult)
{
    const ResultCatalogue::VariableRow& row = ResultCatalogue::Row(e);
    const FittedModel m = Fitted(hModel);
    const auto pList = CheckedList(m, row, pComponents);
    // The family constant comes first because the enums of the catalogue are numbered
    // independently: without it, value 3 of Variable and value 3 of another enum could start the
    // same key.
    RequestKey key{kVariable, static_cast<int>(e), static_cast<int>(eReconstruct)};
    // The key takes the checked list, not the caller's vector, so it describes the components the
    // table is really computed from.
    AddList(key, pList.get());
    // The lambda refers to m, pList and the arguments of this call, so it can run only while
    // StoreKept is running and must not be stored for later.
    StoreKept(m, std::move(key), pResult,
              [&] { return m.Accessor().GetVariableQuantity(e, m.miModel, pList.get(), eReconstruct); });
}
// Table of one component, either the values or their errors. The two share the enum value and all
// checks and part only in the accessor call.
void StoreRound(ResultCatalogue::Round e, KR_Model hModel, int iComponent, TriState::State eReconstruct, bool bErrors,
                KR_VectorData* pResult)
{
    const ResultCatalogue::RoundRow& row = ResultCatalogue::Row(e);
    const FittedModel m = Fitted(hModel);
    CheckFamily(m, row.eFamily);
    SideTest(m, row.eSide);
    // One component number takes the place of a list here: with a count of 3 the numbers 1 to 3
    // pass, and 0 is refused because of the false.
    CheckComponentCount(DescriptorCount(m, row.eListCount), false, iComponent);
    // bErrors has to be in the key. The values and the errors of the same component agree in all
    // the other entries, so without it one table could be returned for the other.
    RequestKey key{kRound, static_cast<int>(e), iComponent, static_cast<int>(eReconstruct), bErrors ? 1 : 0};
    StoreKept(m, std::move(key), pResult, [&] {
        // Both branches use the same component and reconstruct state; the values call has one more
        // argument, which is passed as null here.
        return bErrors ? m.Accessor().GetRoundErrorQuantity(e, m.miModel, iComponent, eReconstruct)
                       : m.Accessor().GetRoundQuantity(e, m.miModel, iComponent, nullptr, eReconstruct);
    });
}

// Like StoreRound, but without a side test and without a key: the table is computed again on each
// call.
void StoreRoundJoin(ResultCatalogue::RoundJoin e, KR_Model hModel, int iComponent, TriState::State eReconstruct,
                    KR_VectorData* pResult)
{
    const ResultCatalogue::RoundJoinRow& row = ResultCatalogue::Row(e);
    const FittedModel m = Fitted(hModel);
    CheckFamily(m, row.eFamily);
    CheckComponentCount(DescriptorCount(m, row.eListCount), false, iComponent);
    auto pTable = m.Accessor().GetRoundJoinQuantity(e, m.miModel, iComponent, eReconstruct);
    // The slot is looked at after the table was built, so a failure of the computation is reported
    // ahead of a null slot. Moving this line up would change the code such a call returns.
    KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    StoreTable(std::move(pTable), pResult);
}

// Works for a model and for a prediction alike: the checks use the model behind the source, while
// the table comes from the accessor the source hands to the lambda.
void StoreObservation(const KRResultSource& s, ResultCatalogue::Observation e, KR_IntVector* pComponents,
                      KR_VectorData* pResult)
{
    const FittedModel& m = s.Model();
    const auto pList = CheckedList(m, ResultCatalogue::Row(e), pComponents);
    // The key does not say whether the source is a model or a prediction. Keeping the two apart is
    // left to the source's own StoreKept, which is why the free StoreKept is not used here.
    RequestKey key{kObservation, static_cast<int>(e)};
    AddList(key, pList.get());
    // The accessor parameter must be used inside the lambda. Calling m.Accessor() instead would
    // bypass the source and read the model even for a prediction.
    s.StoreKept(std::move(key), pResult, [&](const GetProjectData& accessor) {
        return accessor.GetObservationQuantity(e, m.miModel, pList.get(), -1);
    });
}

// The model's Y term iYTerm (1-based); 8 outside the terms.
const ColumnTerm& YTermOf(const FittedModel& m, int iYTerm)
{
    // A handle without a model and a model without Y terms both count as 0 terms, so the index
    // check refuses any iYTerm. That check is also what keeps the dereference below it from
    // meeting a null pointer.
    const ColumnTerms* pTerms = m.mpHandle->GetModel() ? m.mpHandle->GetModel()->GetYTerms() : nullptr;
    CheckColumnTermIndex(iYTerm, pTerms ? pTerms->Size() : 0);
    // The terms are indexed from 1, so iYTerm is used as it came in, without subtracting 1.
    return (*pTerms)[iYTerm];
}

// Tests whether the model may have a Y block for a by-list function. A value other than the two
// named here accepts both kinds of model.
void CheckListModels(const FittedModel& m, ResultCatalogue::ListModels eModels)
{
    if (eModels == ResultCatalogue::ListModels::WithY)
        m.Predictive18();
    else if (eModels == ResultCatalogue::ListModels::WithoutY)
        KRFrame::Require(!m.IsPredictive(), KR_E_NOT_PCA_MODEL);
}

// The component list by a list rule: 1..A, 0..A, or the last component
// alone on a model of the OPLS family.
std::shared_ptr<IntegerList> ListOf(const FittedModel& m, KR_IntVector* pComponents, ResultCatalogue::ListRule eRule)
{
    // LastOnOPLS has an effect on the OPLS family only; on other models it falls through to the
    // plain range 1..A.
    if (eRule == ResultCatalogue::ListRule::LastOnOPLS && m.IsOPLS())
        return GetOPLSComponentList(pComponents, m.Components(), false);
    // With A = 3, ZeroToA takes the numbers 0 to 3, and the other rules take 1 to 3. ZeroToA makes
    // no difference between an OPLS model and the rest.
    return GetComponentList(pComponents, m.Components(), eRule == ResultCatalogue::ListRule::ZeroToA);
}

// Observation statistic over a component list, with a Y term where the row asks for one. The table
// is not kept.
void StoreObservationStatistic(ResultCatalogue::ObservationStatistic e, KR_Model hModel, int iYTerm,
                               KR_IntVector* pComponents, KR_VectorData* pResult)
{
    const ResultCatalogue::ObservationStatisticRow& row = ResultCatalogue::Row(e);
    const FittedModel m = Fitted(hModel);
    CheckFamily(m, row.eFamily);
    const auto pList = ListOf(m, pComponents, ResultCatalogue::ListRule::LastOnOPLS);
    // iYTerm is looked at only when the row has szNotYTerm set. Other rows ignore it, which lets
    // the overload without a Y term pass 0 as a filler.
    const ColumnTerm* pTerm = row.szNotYTerm ? &YTermOf(m, iYTerm) : nullptr;
    // The slot is tested after the list and the Y term but before the table, so a null slot costs
    // no computation and a bad argument is still reported first.
    KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    StoreTable(m.Accessor().GetObservationStatisticQuantity(e, m.miModel, pList.get(), pTerm, nullptr), pResult);
}

// The same statistic over predictive and orthogonal components together, where a flag beside a
// component number tells which kind it is.
void StoreJointStatistic(ResultCatalogue::ObservationStatistic e, KR_Model hModel, KR_IntVector* pComponents,
                         KR_BoolVector* pPredictive, KR_VectorData* pResult)
{
    const FittedModel m = Fitted(hModel);
    CheckFamily(m, ResultCatalogue::Row(e).eFamily);
    IntegerList comps;
    std::vector<bool> flags;
    // The orthogonal components of both sides form one range: 1 predictive, 2 X-orthogonal and 1
    // Y-orthogonal component give the limits 1 and 3. The call fills comps and flags together, and
    // the two must stay in step because the accessor reads them as a pair.
    GetComponentList(pComponents, pPredictive, m.Predictive(), m.XOrthogonal() + m.YOrthogonal(), comps, flags);
    KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    // An empty selection of a model without predictive components.
    if (comps.empty())
        throw KRErrorException(KR_E_NO_VALID_COMPONENTS,
                               ExceptionMessage("The model doesn't have any valid components."));
    StoreTable(m.Accessor().GetObservationStatisticQuantity(e, m.miModel, &comps, nullptr, &flags), pResult);
}

// The component list of the distances: the OPLS family has the last
// predictive component only (its default), other models 0..A.
std::shared_ptr<IntegerList> DistanceList(bool bOPLS, int iComponents, KR_IntVector* pComponents)
{
    // ListOf has no rule for this pairing. Its LastOnOPLS rule gives 1..A on other models, and
    // ZeroToA does not treat the OPLS family apart.
    if (bOPLS)
        return GetOPLSComponentList(pComponents, iComponents, false);
    // The true lets component 0 in, so a model with A = 2 takes the numbers 0, 1 and 2 here.
    return GetComponentList(pComponents, iComponents, true);
}

// Takes the weighting before the normalising, both as TriState::State. The compiler cannot notice
// if a caller swaps them.
void StoreDistance(const KRResultSource& s, ResultCatalogue::Distance e, KR_IntVector* pComponents,
                   TriState::State eWeighted, TriState::State eNormalised, KR_VectorData* pResult)
{
    const FittedModel& m = s.Model();
    // A distance taken from the predictive source needs a model with a Y block; for the other
    // sources any fitted model will do.
    if (ResultCatalogue::Row(e).eSource == ResultCatalogue::DistanceSource::Predictive)
        m.Predictive18();
    const auto pList = DistanceList(m.IsOPLS(), m.Components(), pComponents);
    // The two switches keep their places in the key: weighted but not normalised and normalised
    // but not weighted are different tables and must give different keys.
    RequestKey key{kDistance, static_cast<int>(e), static_cast<int>(eWeighted), static_cast<int>(eNormalised)};
    AddList(key, pList.get());
    s.StoreKept(std::move(key), pResult, [&](const GetProjectData& accessor) {
        return accessor.GetDistanceQuantity(e, m.miModel, pList.get(), eWeighted, eNormalised, -1);
    });
}
// A term-wise table at fLevel (-1: none) of a confidence limit.
void StoreTerm(const KRResultSource& s, ResultCatalogue::Term e, int iComponent, TriState::State eUnscaled,
               TriState::State eBackTransformed, KR_IntVector* pYTerms, float fLevel, KR_VectorData* pResult)
{
    // bComponentZero of the row matters only outside the OPLS family: it decides whether the range
    // starts at 0 or at 1. The check for an OPLS model passes false whatever the row says.
    const ResultCatalogue::TermRow& row = ResultCatalogue::Row(e);
    const FittedModel& m = s.Model();
    m.Predictive18();
    if (m.IsOPLS())
        CheckO2PLSComponentCount(m.Components(), false, iComponent);
    else
        CheckComponentCount(m.Components(), row.bComponentZero, iComponent);
    // For such a row a null slot is reported ahead of a bad Y selection. For the other rows the
    // selection is resolved first.
    if (row.bSlotFirst)
        KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    // The last argument is the kind of terms: 1 for the model's Y terms, 0 for its X terms, as in
    // the other lookups of this code.
    const auto pTerms = GetColumnTerms(pYTerms, *m.mpHandle, 1);
    RequestKey key{kTerm, static_cast<int>(e), iComponent, static_cast<int>(eUnscaled),
                   static_cast<int>(eBackTransformed)};
    AddSelection(key, pYTerms);
    s.StoreKept(std::move(key), pResult, [&](const GetProjectData& accessor) {
        return accessor.GetTermQuantity(e, m.miModel, iComponent, eUnscaled, eBackTransformed, pTerms.get(), fLevel,
                                        -1);
    });
}
// The component check of a term-wise quantity: an OPLS-family model has its
// last predictive component only, others 1..A.
void CheckTermComponent(const FittedModel& m, int iComponent)
{
    // With Components() at 2, an OPLS-family model accepts component 2 alone, while another model
    // accepts 1 and 2. Component 0 is refused for both.
    if (m.IsOPLS())
        CheckO2PLSComponentCount(m.Components(), false, iComponent);
    else
        CheckComponentCount(m.Components(), false, iComponent);
}

// The Y terms are read by terms(model); the slot is checked where the row
// says.
template <class Terms>
void StoreRoundTerm(const KRResultSource& s, ResultCatalogue::RoundTerm e, int iComponent, TriState::State eUnscaled,
                    TriState::State eBackTransformed, TriState::State eReconstruct, Terms&& terms,
                    KR_VectorData* pResult)
{
    // The terms come in as a callable so that one helper serves both a caller's list of Y terms
    // and a single Y term index. It is called only after the model tests, as a lookup in a model
    // without a Y block would give a misleading error.
    const ResultCatalogue::RoundTermRow& row = ResultCatalogue::Row(e);
    const FittedModel& m = s.Model();
    m.Predictive18();
    // For a row without a component the number is not checked, though it is still passed on to the
    // accessor.
    if (row.bComponent)
        CheckTermComponent(m, iComponent);
    // The row chooses between three moments for the slot test: here, after the terms, or after the
    // table, which is left to StoreAfterTable. The moment decides whether a call with a null slot
    // and a bad term hears of the one or the other.
    if (row.eSlot == ResultCatalogue::SlotCheck::BeforeTerms)
        KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    // The list is owned here and lent to the accessor as a raw pointer, so it has to live until
    // StoreAfterTable returns.
    const std::unique_ptr<ColumnTerms> pTerms = terms(*m.mpHandle);
    if (row.eSlot == ResultCatalogue::SlotCheck::BeforeTable)
        KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    s.StoreAfterTable(pResult, [&](const GetProjectData& accessor) {
        return accessor.GetRoundTermQuantity(e, m.miModel, iComponent, pTerms.get(), nullptr, eUnscaled,
                                             eBackTransformed, eReconstruct);
    });
}
// The model tests of a coefficient row and its component: an OPLS-family
// model its last predictive one only (25, 28), others 1..A (25, 26).
void CheckedCoefficient(const FittedModel& m, int iComponent)
{
    // The Y block is tested first. On a model without one, a component number in range would
    // otherwise pass and the failure would come later and less clearly.
    m.Predictive18();
    CheckTermComponent(m, iComponent);
}

// Coefficients of one component for the selected Y terms, kept between calls. iType has no check
// of its own here and goes into both the key and the accessor call.
void StoreCoefficient(ResultCatalogue::Coefficient e, KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                      TriState::State eReconstruct, TriState::State eResolve, int iType, KR_VectorData* pResult)
{
    const FittedModel m = Fitted(hModel);
    CheckedCoefficient(m, iComponent);
    // A Y term listed twice gives its coefficients twice.
    const auto pTerms = GetColumnTerms(pYTerms, *m.mpHandle, 1, TermRepeats::Kept);
    // The test stands after the model, component and term checks and before the lookup of a kept
    // table, so a null slot gets the same code whether or not the table was computed before.
    KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    RequestKey key{
        kCoefficient, static_cast<int>(e), iComponent, static_cast<int>(eReconstruct), static_cast<int>(eResolve),
        iType};
    // The key is made from the caller's vector and not from pTerms. By this point GetColumnTerms
    // has resolved the same vector, so a selection it refuses never reaches a key.
    AddSelection(key, pYTerms);
    StoreKept(m, std::move(key), pResult, [&] {
        return m.Accessor().GetCoefficientQuantity(e, m.miModel, iComponent, pTerms.get(), eReconstruct, eResolve,
                                                   iType);
    });
}
// The model tests of a VIP row and its components: the list of a list row
// (null for the others).
std::shared_ptr<IntegerList> CheckedVIP(const FittedModel& m, ResultCatalogue::VIP e, KR_IntVector* pComponents,
                                        int iComponent)
{
    m.Predictive18();
    // The row and not the overload called decides which of the two component arguments counts; the
    // other one is left unread by the checks.
    switch (ResultCatalogue::Row(e).eComponents) {
    case ResultCatalogue::VIPComponents::List:
        return ListOf(m, pComponents, ResultCatalogue::ListRule::LastOnOPLS);
    case ResultCatalogue::VIPComponents::One:
        CheckTermComponent(m, iComponent);
        break;
    case ResultCatalogue::VIPComponents::None:
        break;
    }
    // Rows of one component and rows without components both end here with a null list. For the
    // former the checked number travels separately as iComponent.
    return nullptr;
}

// Serves both VIP methods: one fills pComponents and passes 0 as the component, the other fills
// iComponent and passes a null list.
void StoreVIP(ResultCatalogue::VIP e, KR_Model hModel, KR_IntVector* pComponents, int iComponent,
              TriState::State eReconstruct, KR_VectorData* pResult)
{
    const FittedModel m = Fitted(hModel);
    const auto pList = CheckedVIP(m, e, pComponents, iComponent);
    // iComponent enters the key even where the row does not check it. For a row without
    // components, calls with 1 and with 2 are therefore two requests, each with a key of its own.
    RequestKey key{kVIP, static_cast<int>(e), iComponent, static_cast<int>(eReconstruct)};
    // pList is null for the rows without a list, so AddList has to cope with a null pointer.
    AddList(key, pList.get());
    StoreKept(m, std::move(key), pResult,
              [&] { return m.Accessor().GetVIPQuantity(e, m.miModel, iComponent, pList.get(), eReconstruct); });
}

void StoreVIPLag(ResultCatalogue::VIP e, KR_Model hModel, int iComponent, int iXTerm, KR_VectorData* pResult)
{
    const FittedModel m = Fitted(hModel);
    // The lag profile of a row by components is that of one component,
    // checked before the X term; the rows without components check none.
    m.Predictive18();
    // A list row is checked here like a row of one component, since a lag profile shows a single
    // component. CheckedVIP would ask for a list instead and cannot be used.
    if (ResultCatalogue::Row(e).eComponents != ResultCatalogue::VIPComponents::None)
        CheckTermComponent(m, iComponent);
    // The lookup returns a list holding the one term, at index 1. The term is copied because that
    // list is a temporary which is gone at the end of this statement; a reference to its element
    // would be left dangling.
    const ColumnTerm xTerm = (*GetColumnTerm(iXTerm, *m.mpHandle, 0))[1];
    auto pTable = m.Accessor().GetVIPLagQuantity(e, m.miModel, iComponent, xTerm);
    KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    StoreTable(std::move(pTable), pResult);
}

// Lag profile of a variable quantity for one component and one X term. It makes the same family
// and side tests as StoreVariable, but holds a single number against the row's count.
void StoreVariableLag(ResultCatalogue::Variable e, KR_Model hModel, int iComponent, int iXTerm, KR_VectorData* pResult)
{
    const ResultCatalogue::VariableRow& row = ResultCatalogue::Row(e);
    const FittedModel m = Fitted(hModel);
    CheckFamily(m, row.eFamily);
    SideTest(m, row.eSide);
    CheckComponentCount(DescriptorCount(m, row.eListCount), false, iComponent);
    // The X term is looked up after the component check, so a wrong component is reported first.
    // The 0 selects the model's X terms.
    const ColumnTerm xTerm = (*GetColumnTerm(iXTerm, *m.mpHandle, 0))[1];
    auto pTable = m.Accessor().GetVariableLagQuantity(e, m.miModel, iComponent, xTerm);
    KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    StoreTable(std::move(pTable), pResult);
}

// Lag profile of the coefficients between one X and one Y term. eForm goes to the accessor
// untouched and does not influence the checks.
void StoreCoefficientLag(ResultCatalogue::Coefficient e, ResultCatalogue::CoefficientLag eForm, KR_Model hModel,
                         int iComponent, int iXTerm, int iYTerm, TriState::State eReconstruct, KR_VectorData* pResult)
{
    const FittedModel m = Fitted(hModel);
    CheckedCoefficient(m, iComponent);
    // The Y term is resolved before the X term although the arguments come in the other order:
    // when both indexes are wrong, the error is that of the Y term. The kinds 1 and 0 must not be
    // swapped, as an index may be valid in both lists.
    const ColumnTerm yTerm = (*GetColumnTerm(iYTerm, *m.mpHandle, 1))[1];
    const ColumnTerm xTerm = (*GetColumnTerm(iXTerm, *m.mpHandle, 0))[1];
    auto pTable = m.Accessor().GetCoefficientLagQuantity(e, eForm, m.miModel, iComponent, xTerm, yTerm, eReconstruct);
    KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    StoreTable(std::move(pTable), pResult);
}

// The X column of an impulse response, after the count of components: the
// coefficients exist for 1..A components only, and only a column of one
// variable has a lag axis (8 otherwise; 25 for the count).
std::unique_ptr<ColumnTerms> ImpulseTerm(const FittedModel& m, int iComponents, int iXTerm)
{
    // The column is looked up before the count is tested, so a wrong X index is reported ahead of
    // a wrong number of components.
    std::unique_ptr<ColumnTerms> pTerm = GetColumnTerm(iXTerm, *m.mpHandle, 0);
    // This is a number of components and not the number of one, so the OPLS family gets no rule of
    // its own: with A = 3 any model takes 1, 2 or 3, and 0 or 4 throws.
    if (iComponents < 1 || iComponents > m.Components())
        throw KRErrorException(KR_E_INVALID_COMPONENT,
                               ExceptionMessage("The model has {1} components; {2} were asked for.") % m.Components() %
                                   iComponents);
    // Lags belong to one variable: a square or cross term has no lag axis.
    if ((*pTerm)[1].GetTermOrder() != 1)
        throw KRErrorException(KR_E_INVALID_PARAMETER,
                               ExceptionMessage("X column {1} is a term of several variables; impulse "
                                                "responses need a column of one variable.") %
                                   iXTerm);
    // The caller becomes the owner of the list and reads the column at index 1.
    return pTerm;
}

void StoreCoefficientImpulse(ResultCatalogue::Coefficient e, KR_Model hModel, int iComponents, int iXTerm,
                             int iStartLag, int iEndLag, KR_VectorData* pResult)
{
    const FittedModel m = Fitted(hModel);
    // Here the slot comes right after the handle, ahead of the component count and the X column,
    // unlike in the lag helpers, which test it after the table.
    KRFrame::RequireOut(pResult);
    // The list stays in a local variable because the accessor is given an element of it; the two
    // lags are passed on as the caller gave them.
    const std::unique_ptr<ColumnTerms> pTerm = ImpulseTerm(m, iComponents, iXTerm);
    StoreTable(
        m.Accessor().GetCoefficientImpulseQuantity(e, m.miModel, iComponents, (*pTerm)[1], iStartLag, iEndLag, nullptr),
        pResult);
}

// Error table of a prediction. The checks run on the model information of the prediction call, so
// no FittedModel or KRResultSource is opened here.
void StorePredictionError(ResultCatalogue::Error e, KR_Prediction hPrediction, KR_IntVector* pComponents,
                          KR_VectorData* pTable)
{
    const KRPredictionCall call = CheckPredictionCall(hPrediction);
    RequirePredictiveModel(*call.mpInfo);
    // The same choice as the LastOnOPLS rule of ListOf, written out because ListOf needs a
    // FittedModel: the last component on the OPLS family, 1..A elsewhere.
    const auto pList = IsOPLS(*call.mpInfo) ? GetOPLSComponentList(pComponents, call.Components(), false)
                                            : GetComponentList(pComponents, call.Components(), false);
    auto pData = PredictionAccessor(call, pTable).GetErrorQuantity(e, call.Model(), pList.get());
    KRVectorDataClass::CreateVectorData(std::move(pData), pTable);
}
} // namespace

KR_ErrorCode KRResultQuantities::PredictionError(const char* szName, ResultCatalogue::Error e,
                                                 KR_Prediction hPrediction, KR_IntVector* pComponents,
                                                 KR_VectorData* pTable)
{
    // All checks happen inside the lambda because they report by throwing. The frame is given the
    // name of the C function and returns the code.
    return KRFrame::Call(szName, [&] { StorePredictionError(e, hPrediction, pComponents, pTable); });
}

KR_ErrorCode KRResultQuantities::VIP(const char* szName, ResultCatalogue::VIP e, KR_Model hModel,
                                     KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                                     KR_VectorData* pResult)
{
    // The 0 is a filler for rows by list and rows without components. A row of one component would
    // refuse it, since component 0 is never accepted there.
    return KRFrame::Call(szName, [&] { StoreVIP(e, hModel, pComponents, 0, GetTriState(eReconstruct), pResult); });
}

KR_ErrorCode KRResultQuantities::VIP(const char* szName, ResultCatalogue::VIP e, KR_Model hModel, int iComponent,
                                     KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // The counterpart for one component: the list is null, and iComponent is what a row of one
    // component checks and computes with.
    return KRFrame::Call(szName, [&] { StoreVIP(e, hModel, nullptr, iComponent, GetTriState(eReconstruct), pResult); });
}

KR_ErrorCode KRResultQuantities::VIPLag(const char* szName, ResultCatalogue::VIP e, KR_Model hModel, int iComponent,
                                        int iXTerm, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] { StoreVIPLag(e, hModel, iComponent, iXTerm, pResult); });
}

KR_ErrorCode KRResultQuantities::RoundTerm(const char* szName, ResultCatalogue::RoundTerm e, KRResultHandle hSource,
                                           int iComponent, KR_IntVector* pYTerms, KR_VectorData* pResult)
{
    // The handle is opened inside the lambda, so that a bad handle also ends as an error code of
    // this call. The opened source is a temporary that lives until StoreRoundTerm returns.
    return KRFrame::Call(szName, [&] {
        StoreRoundTerm(
            hSource.Open(), e, iComponent, TriState::Default, TriState::Default, TriState::No,
            [&](const KRModel& model) { return GetColumnTerms(pYTerms, model, 1); }, pResult);
    });
}
// The form for a model and one Y term. The caller chooses the reconstruct state, while the unit
// switches stay at their default.
KR_ErrorCode KRResultQuantities::RoundTerm(const char* szName, ResultCatalogue::RoundTerm e, KR_Model hModel,
                                           int iComponent, int iYTerm, KR_TriStateReconstructState eReconstruct,
                                           KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        StoreRoundTerm(
            KRResultSource::Open(hModel), e, iComponent, TriState::Default, TriState::Default,
            GetTriState(eReconstruct), [&](const KRModel& model) { return GetColumnTerm(iYTerm, model, 1); }, pResult);
    });
}
// The form for a prediction and one Y term. Here the caller chooses the two unit switches and the
// reconstruct state is always No.
KR_ErrorCode KRResultQuantities::RoundTerm(const char* szName, ResultCatalogue::RoundTerm e, KR_Prediction hPrediction,
                                           int iComponent, KR_TriStateUnscaledState eUnscaled,
                                           KR_TriStateBacktransformedState eBacktransformed, int iYTerm,
                                           KR_VectorData* pTable)
{
    return KRFrame::Call(szName, [&] {
        StoreRoundTerm(
            KRResultSource::Open(hPrediction), e, iComponent, GetTriState(eUnscaled), GetTriState(eBacktransformed),
            TriState::No, [&](const KRModel& model) { return GetColumnTerm(iYTerm, model, 1); }, pTable);
    });
}
KR_ErrorCode KRResultQuantities::VariableLag(const char* szName, ResultCatalogue::Variable e, KR_Model hModel,
                                             int iComponent, int iXTerm, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] { StoreVariableLag(e, hModel, iComponent, iXTerm, pResult); });
}

KR_ErrorCode KRResultQuantities::CoefficientLag(const char* szName, ResultCatalogue::Coefficient e,
                                                ResultCatalogue::CoefficientLag eForm, KR_Model hModel, int iComponent,
                                                int iXTerm, int iYTerm, KR_TriStateReconstructState eReconstruct,
                                                KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        StoreCoefficientLag(e, eForm, hModel, iComponent, iXTerm, iYTerm, GetTriState(eReconstruct), pResult);
    });
}

KR_ErrorCode KRResultQuantities::CoefficientImpulse(const char* szName, ResultCatalogue::Coefficient e, KR_Model hModel,
                                                    int iComponents, int iXTerm, int iStartLag, int iEndLag,
                                                    KR_VectorData* pResult)
{
    // iComponents counts the components used, unlike iComponent in the neighbouring methods, which
    // names a single one.
    return KRFrame::Call(szName,
                         [&] { StoreCoefficientImpulse(e, hModel, iComponents, iXTerm, iStartLag, iEndLag, pResult); });
}

KR_ErrorCode KRResultQuantities::Coefficient(const char* szName, ResultCatalogue::Coefficient e, KR_Model hModel,
                                             int iComponent, KR_IntVector* pYTerms,
                                             KR_TriStateReconstructState eReconstruct,
                                             KR_TriStateResolveHierachicalState eResolve, int iType,
                                             KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        StoreCoefficient(e, hModel, iComponent, pYTerms, GetTriState(eReconstruct), GetTriState(eResolve), iType,
                         pResult);
    });
}

KR_ErrorCode KRResultQuantities::Term(const char* szName, ResultCatalogue::Term e, KRResultHandle hSource,
                                      int iComponent, KR_TriStateUnscaledState eUnscaled,
                                      KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                      float fLevel, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        StoreTerm(hSource.Open(), e, iComponent, GetTriState(eUnscaled), GetTriState(eBacktransformed), pYTerms, fLevel,
                  pResult);
    });
}
KR_ErrorCode KRResultQuantities::Distance(const char* szName, ResultCatalogue::Distance e, KRResultHandle hSource,
                                          KR_IntVector* pComponents, KR_TriStateNormalizedState eNormalized,
                                          KR_TriStateModelingPowerWeightedState eWeighted, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        // The two switches change places between this method and the helper. Their enum types
        // differ out here, but after GetTriState both are TriState::State, so a wrong order would
        // compile and give the wrong table.
        StoreDistance(hSource.Open(), e, pComponents, GetTriState(eWeighted), GetTriState(eNormalized), pResult);
    });
}
KR_ErrorCode KRResultQuantities::Variable(const char* szName, ResultCatalogue::Variable e, KR_Model hModel,
                                          KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // A call with reconstruct state No through the other overload builds the same key, so both can
    // share one kept table.
    return KRFrame::Call(szName, [&] { StoreVariable(e, hModel, pComponents, TriState::No, pResult); });
}

KR_ErrorCode KRResultQuantities::Variable(const char* szName, ResultCatalogue::Variable e, KR_Model hModel,
                                          KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
                                          KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] { StoreVariable(e, hModel, pComponents, GetTriState(eReconstruct), pResult); });
}

KR_ErrorCode KRResultQuantities::Observation(const char* szName, ResultCatalogue::Observation e, KRResultHandle hSource,
                                             KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] { StoreObservation(hSource.Open(), e, pComponents, pResult); });
}
KR_ErrorCode KRResultQuantities::Round(const char* szName, ResultCatalogue::Round e, KR_Model hModel, int iComponent,
                                       KR_VectorData* pResult)
{
    // The flag before pResult picks the table: false for the values here, true for the errors in
    // RoundError.
    return KRFrame::Call(szName, [&] { StoreRound(e, hModel, iComponent, TriState::No, false, pResult); });
}

KR_ErrorCode KRResultQuantities::Round(const char* szName, ResultCatalogue::Round e, KR_Model hModel, int iComponent,
                                       KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] { StoreRound(e, hModel, iComponent, GetTriState(eReconstruct), false, pResult); });
}

KR_ErrorCode KRResultQuantities::RoundError(const char* szName, ResultCatalogue::Round e, KR_Model hModel,
                                            int iComponent, KR_VectorData* pResult)
{
    // Shares all checks with Round, so a component accepted for the values is accepted for their
    // errors as well.
    return KRFrame::Call(szName, [&] { StoreRound(e, hModel, iComponent, TriState::No, true, pResult); });
}

KR_ErrorCode KRResultQuantities::RoundError(const char* szName, ResultCatalogue::Round e, KR_Model hModel,
                                            int iComponent, KR_TriStateReconstructState eReconstruct,
                                            KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] { StoreRound(e, hModel, iComponent, GetTriState(eReconstruct), true, pResult); });
}

KR_ErrorCode KRResultQuantities::RoundJoin(const char* szName, ResultCatalogue::RoundJoin e, KR_Model hModel,
                                           int iComponent, KR_TriStateReconstructState eReconstruct,
                                           KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] { StoreRoundJoin(e, hModel, iComponent, GetTriState(eReconstruct), pResult); });
}

KR_ErrorCode KRResultQuantities::ModelVector(const char* szName, ResultCatalogue::ModelVector e, KR_Model hModel,
                                             KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        const ResultCatalogue::ModelVectorRow& row = ResultCatalogue::Row(e);
        const FittedModel m = Fitted(hModel);
        CheckFamily(m, row.eFamily);
        // For a row that cannot be reconstructed the caller's state is replaced by No and not even
        // converted, so whatever was passed there has no influence on the call.
        auto pTable = m.Accessor().GetModelVectorQuantity(e, m.miModel,
                                                          row.bReconstruct ? GetTriState(eReconstruct) : TriState::No);
        KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        StoreTable(std::move(pTable), pResult);
    });
}

KR_ErrorCode KRResultQuantities::ModelVector(const char* szName, ResultCatalogue::ModelVector e, KR_Model hModel,
                                             KR_VectorData* pResult)
{
    // No frame is opened here because the overload called opens its own under the same name.
    return ModelVector(szName, e, hModel, KR_Reconstruct_No, pResult);
}

KR_ErrorCode KRResultQuantities::ObservationStatistic(const char* szName, ResultCatalogue::ObservationStatistic e,
                                                      KR_Model hModel, int iYTerm, KR_IntVector* pComponents,
                                                      KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] { StoreObservationStatistic(e, hModel, iYTerm, pComponents, pResult); });
}

KR_ErrorCode KRResultQuantities::ObservationStatistic(const char* szName, ResultCatalogue::ObservationStatistic e,
                                                      KR_Model hModel, KR_IntVector* pComponents,
                                                      KR_BoolVector* pPredictive, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] { StoreJointStatistic(e, hModel, pComponents, pPredictive, pResult); });
}

KR_ErrorCode KRResultQuantities::ObservationStatistic(const char* szName, ResultCatalogue::ObservationStatistic e,
                                                      KR_Model hModel, KR_IntVector* pComponents,
                                                      KR_VectorData* pResult)
{
    // 0 is not a valid index of a Y term, so a row that needs one refuses this form, and the other
    // rows never look at it.
    return ObservationStatistic(szName, e, hModel, 0, pComponents, pResult);
}

// ---- per-round observation-wise scores ----

namespace
{
using ResultCatalogue::RoundScoreRows;

// The one component of a row of components is read as a list of one.
void StoreRoundScore(const KRResultSource& s, ResultCatalogue::RoundScore e, ResultCatalogue::RoundScore eWithY,
                     int iComponent, KR_VectorData* pResult)
{
    const FittedModel& m = s.Model();
    // End stands for no alternative. The exchange must come before the row is read: family, side,
    // count and layout all have to be those of the quantity that is computed in the end.
    if (eWithY != ResultCatalogue::RoundScore::End && m.IsPredictive())
        e = eWithY;
    const ResultCatalogue::RoundScoreRow& row = ResultCatalogue::Row(e);
    CheckFamily(m, row.eFamily);
    SideTest(m, row.eSide);
    CheckComponentCount(DescriptorCount(m, row.eListCount), false, iComponent);
    // The list has to outlive the lambda below, which passes its address to the accessor.
    const IntegerList one{iComponent};
    const bool bList = row.eRows == RoundScoreRows::Components;
    s.Store(pResult, [&](const GetProjectData& accessor) {
        // The component takes one of two ways: for component 2, a row of components passes 0 and
        // the list {2}, another row passes 2 and a null list. The accessor never gets both.
        return accessor.GetRoundScoreQuantity(e, m.miModel, bList ? 0 : iComponent, bList ? &one : nullptr, -1);
    });
}

// Several components of a model in one table. The component argument of the accessor stays 0 as
// the list carries the selection, whatever layout the row has.
void StoreRoundScoreList(ResultCatalogue::RoundScore e, KR_Model hModel, KR_IntVector* pComponents,
                         KR_VectorData* pResult)
{
    const FittedModel m = Fitted(hModel);
    const auto pList = CheckedList(m, ResultCatalogue::Row(e), pComponents);
    KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    StoreTable(m.Accessor().GetRoundScoreQuantity(e, m.miModel, 0, pList.get(), -1), pResult);
}

} // namespace

KR_ErrorCode KRResultQuantities::RoundScore(const char* szName, ResultCatalogue::RoundScore e,
                                            ResultCatalogue::RoundScore eWithY, KR_Model hModel, int iComponent,
                                            KR_VectorData* pResult)
{
    // This form takes a model handle only. With it comes eWithY, the quantity that replaces e when
    // the model has a Y block.
    return KRFrame::Call(szName,
                         [&] { StoreRoundScore(KRResultSource::Open(hModel), e, eWithY, iComponent, pResult); });
}
KR_ErrorCode KRResultQuantities::RoundScore(const char* szName, ResultCatalogue::RoundScore e, KRResultHandle hSource,
                                            int iComponent, KR_VectorData* pResult)
{
    // End as the alternative means that e is computed as given, on models with and without a Y
    // block.
    return KRFrame::Call(
        szName, [&] { StoreRoundScore(hSource.Open(), e, ResultCatalogue::RoundScore::End, iComponent, pResult); });
}
KR_ErrorCode KRResultQuantities::RoundScore(const char* szName, ResultCatalogue::RoundScore e, KR_Model hModel,
                                            KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] { StoreRoundScoreList(e, hModel, pComponents, pResult); });
}

// ---- observation-wise T2 ranges ----

namespace
{
void StoreObservationRange(const KRResultSource& s, ResultCatalogue::ObservationRange e, int iFirst, int iLast,
                           KR_VectorData* pResult)
{
    const FittedModel& m = s.Model();
    // Both limits are checked by one call, since the allowed range depends on the model family.
    // The lambda below copies them by name because C++17 does not let a lambda capture structured
    // bindings directly.
    const auto [first, last] = CheckedT2Range(m.IsOPLS(), m.T2RangeComponents(), m.Components(), iFirst, iLast,
                                              ResultCatalogue::Row(e).szOPLSRange);
    // The accessor puts the two in order.
    s.Store(pResult, [&, first = first, last = last](const GetProjectData& accessor) {
        return accessor.GetObservationRangeQuantity(e, m.miModel, first, last, -1);
    });
}
} // namespace

KR_ErrorCode KRResultQuantities::ObservationRange(const char* szName, ResultCatalogue::ObservationRange e,
                                                  KRResultHandle hSource, int iFirst, int iLast, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] { StoreObservationRange(hSource.Open(), e, iFirst, iLast, pResult); });
}
// ---- residuals by term ----

namespace
{
// A unit switch of a residual table: set unless it is 0.
template <class E>
bool Switch(const E& e)
{
    // 0 gives false, 1 and 2 both give true. O2PLSUnitSwitch treats 2 differently, so the two
    // helpers are not interchangeable.
    return CallerEnumValue(e) != 0;
}

// The component of a residual row against the model's components: on a
// model of the OPLS family by that family's rule where the row says so.
void CheckResidualComponent(bool bZero, bool bOPLSRule, bool bOPLS, int iComponents, int iComponent)
{
    // Both conditions are needed: an OPLS-family model under a row without the rule is checked
    // like any other model. bZero applies in either case.
    if (bOPLSRule && bOPLS)
        CheckO2PLSComponentCount(iComponents, bZero, iComponent);
    else
        CheckComponentCount(iComponents, bZero, iComponent);
}

int TermKind(const ResultCatalogue::ResidualRow& row)
{
    // Gives the kind GetColumnTerms expects: 1 for Y terms, and 0, the X terms, for whatever else
    // the row names.
    return row.eTerms == ResultCatalogue::Columns::YTerms ? 1 : 0;
}

bool YSource(const ResultCatalogue::ResidualRow& row)
{
    // True for the two sources that read the Y side, of the model or of its predictions.
    // StoreResidual then asks for a model with a Y block.
    return row.eSource == ResultCatalogue::DistanceSource::Predictive ||
           row.eSource == ResultCatalogue::DistanceSource::PredictivePredictions;
}

// The caller's selection of a residual table: of the model's terms of a
// kind (8 outside them), or of the source's observations.
struct TermSelection
{
    // Borrowed from the caller of the C function and read only when the selection is applied,
    // inside the frame.
    KR_IntVector* pSlot;
    // 1 for the Y terms and 0 for the X terms, as TermKind returns it.
    int iKind;
    // Takes the source, as ObservationSelection does, so that StoreResidual can apply either one
    // without knowing which it holds.
    std::unique_ptr<ColumnTerms> operator()(const KRResultSource& s) const
    {
        return GetColumnTerms(pSlot, *s.Model().mpHandle, iKind);
    }
};
struct ObservationSelection
{
    KR_IntVector* pSlot;
    // The observations are asked of the source and not of the model, because a prediction has a
    // set of its own.
    std::unique_ptr<ObservationInfoVector> operator()(const KRResultSource& s) const { return s.Observations(pSlot); }
};

// A residual table in the checks' order: the source, the Y side's
// predictive model, the component, the caller's selection, then
// table(accessor, model, selection) into the slot.
template <class Selection, class Table>
void StoreResidual(const KRResultSource& s, const ResultCatalogue::ResidualRow& row, bool bZero, bool bOPLSRule,
                   int iComponent, const Selection& selection, const Table& table, KR_VectorData* pResult)
{
    const FittedModel& m = s.Model();
    if (YSource(row))
        m.Predictive18();
    // The component is checked before the selection is resolved, so a call with both wrong reports
    // the component.
    CheckResidualComponent(bZero, bOPLSRule, m.IsOPLS(), m.Components(), iComponent);
    // The resolved selection is owned here until the table is stored; the table callback sees it
    // as a raw pointer only.
    const auto pSelection = selection(s);
    s.Store(pResult, [&](const GetProjectData& accessor) { return table(accessor, m.miModel, pSelection.get()); });
}
} // namespace

KR_ErrorCode KRResultQuantities::Residual(const char* szName, ResultCatalogue::Residual e, KRResultHandle hSource,
                                          int iComponent, KR_IntVector* pTerms, KR_TriStateUnscaledState eUnscaled,
                                          KR_TriStateBacktransformedState eBacktransformed,
                                          KR_TriStateStandardizedState eStandardized, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        const ResultCatalogue::ResidualRow& row = ResultCatalogue::Row(e);
        // The true admits component 0 for all residual rows. Whether the OPLS family has its own
        // rule is left to the row.
        StoreResidual(
            hSource.Open(), row, true, row.bOPLSComponents, iComponent, TermSelection{pTerms, TermKind(row)},
            [&](const GetProjectData& accessor, int iModel, const ColumnTerms* pColumnTerms) {
                // The unit switches are reduced to on or off, while the standardised state keeps
                // its three values for the accessor to decide on.
                return accessor.GetResidualQuantity(e, iModel, iComponent, Switch(eUnscaled), Switch(eBacktransformed),
                                                    pColumnTerms, GetTriState(eStandardized));
            },
            pResult);
    });
}

KR_ErrorCode KRResultQuantities::ObservationResidual(const char* szName, ResultCatalogue::ObservationResidual e,
                                                     KRResultHandle hSource, int iComponent,
                                                     KR_IntVector* pObservations, KR_TriStateUnscaledState eUnscaled,
                                                     KR_TriStateBacktransformedState eBacktransformed,
                                                     KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        const ResultCatalogue::ObservationResidualRow& row = ResultCatalogue::Row(e);
        // Two rows work together: the linked residual row tells whether the Y side is read, and
        // the observation row itself says whether component 0 and the OPLS rule apply.
        StoreResidual(
            hSource.Open(), ResultCatalogue::Row(row.eResidual), row.bComponentZero, row.bOPLSComponents, iComponent,
            ObservationSelection{pObservations},
            [&](const GetProjectData& accessor, int iModel, const ObservationInfoVector* pObs) {
                return accessor.GetObservationResidualQuantity(e, iModel, iComponent, Switch(eUnscaled),
                                                               Switch(eBacktransformed), pObs,
                                                               GetTriState(eReconstruct));
            },
            pResult);
    });
}

// ---- X reproduced from the scores ----

KR_ErrorCode KRResultQuantities::Reproduced(const char* szName, ResultCatalogue::Reproduced e, KRResultHandle hSource,
                                            int iComponent, KR_IntVector* pTerms, KR_TriStateUnscaledState eUnscaled,
                                            KR_TriStateBacktransformedState eBacktransformed, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        const ResultCatalogue::ReproducedRow& row = ResultCatalogue::Row(e);
        // The row has no source or term kind of its own. Both are taken from the residual row it
        // links to.
        const ResultCatalogue::ResidualRow& residual = ResultCatalogue::Row(row.eResidual);
        StoreResidual(
            hSource.Open(), residual, row.bComponentZero, true, iComponent, TermSelection{pTerms, TermKind(residual)},
            [&](const GetProjectData& accessor, int iModel, const ColumnTerms* pColumnTerms) {
                // The unit states are passed on as three-valued here, not reduced by Switch as for
                // the residuals, so a default reaches the accessor as a default.
                return accessor.GetReproducedQuantity(e, iModel, iComponent, GetTriState(eUnscaled),
                                                      GetTriState(eBacktransformed), pColumnTerms);
            },
            pResult);
    });
}

KR_ErrorCode KRResultQuantities::ObservationReproduced(const char* szName, ResultCatalogue::ObservationReproduced e,
                                                       KRResultHandle hSource, int iComponent,
                                                       KR_IntVector* pObservations, KR_TriStateUnscaledState eUnscaled,
                                                       KR_TriStateBacktransformedState eBacktransformed,
                                                       KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        const ResultCatalogue::ObservationReproducedRow& row = ResultCatalogue::Row(e);
        // The residual row is two links away: from this row to its Reproduced row and from there
        // to the Residual row. Component 0 is still decided by this row, and the OPLS rule always
        // applies.
        StoreResidual(
            hSource.Open(), ResultCatalogue::Row(ResultCatalogue::Row(row.eReproduced).eResidual), row.bComponentZero,
            true, iComponent, ObservationSelection{pObservations},
            [&](const GetProjectData& accessor, int iModel, const ObservationInfoVector* pObs) {
                return accessor.GetObservationReproducedQuantity(e, iModel, iComponent, GetTriState(eUnscaled),
                                                                 GetTriState(eBacktransformed), pObs,
                                                                 GetTriState(eReconstruct));
            },
            pResult);
    });
}

// ---- O2PLS residuals after three counts of components ----

namespace
{
// A unit switch of an O2PLS residual table: set unless it is 0 or 2 (the
// default, no).
template <class E>
bool O2PLSUnitSwitch(const E& e)
{
    const int iValue = CallerEnumValue(e);
    // 0 and 2 give false, and 1 gives true, as does any other number.
    return iValue != 0 && iValue != 2;
}

// One count of an O2PLS residual row: a given one checked against the
// model's count of its kind.
int CheckedCount(ResultCatalogue::CountRule eRule, int iModelCount, int iGiven)
{
    // Only a count the row takes from the caller is checked, and 0 is allowed for it. For the
    // other rules the number passes through unchecked, since the rule and not the caller settles
    // the count.
    if (eRule == ResultCatalogue::CountRule::Given)
        CheckComponentCount(iModelCount, true, iGiven);
    return iGiven;
}

int O2PLSTermKind(ResultCatalogue::Columns eTerms)
{
    // The same mapping as TermKind, but from the column kind itself, because the O2PLS rows are of
    // other types than ResidualRow.
    return eTerms == ResultCatalogue::Columns::YTerms ? 1 : 0;
}
} // namespace

KR_ErrorCode KRResultQuantities::O2PLSResidual(const char* szName, ResultCatalogue::O2PLSResidual e, KR_Model hModel,
                                               int iPredictive, int iXOrthogonal, int iYOrthogonal,
                                               KR_TriStateUnscaledState eUnscaled,
                                               KR_TriStateBacktransformedState eBacktransformed,
                                               KR_TriStateStandardizedState eStandardized, KR_IntVector* pTerms,
                                               KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        const ResultCatalogue::O2PLSResidualRow& row = ResultCatalogue::Row(e);
        const FittedModel m = Fitted(hModel);
        CheckFamily(m, row.eFamily);
        // In braces: the checks run in the triple's order.
        const ResultCatalogue::ComponentTriple given{
            CheckedCount(row.counts.ePredictive, DescriptorCount(m, Count::Predictive), iPredictive),
            CheckedCount(row.counts.eXOrthogonal, DescriptorCount(m, Count::XOrthogonal), iXOrthogonal),
            CheckedCount(row.counts.eYOrthogonal, DescriptorCount(m, Count::YOrthogonal), iYOrthogonal)};
        // Joins the row's rules, the caller's counts and the model's own counts into the triple
        // the table is computed with. All of them go in the order predictive, X-orthogonal,
        // Y-orthogonal.
        const ResultCatalogue::ComponentTriple counts =
            ResultCatalogue::CountsOf(row.counts, given,
                                      {DescriptorCount(m, Count::Predictive), DescriptorCount(m, Count::XOrthogonal),
                                       DescriptorCount(m, Count::YOrthogonal)});
        // The terms are resolved after the three counts, so a wrong count is reported ahead of a
        // wrong term.
        const auto pColumnTerms = GetColumnTerms(pTerms, *m.mpHandle, O2PLSTermKind(row.eTerms));
        KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        StoreTable(m.Accessor().GetO2PLSResidualQuantity(e, m.miModel, counts, O2PLSUnitSwitch(eUnscaled),
                                                         O2PLSUnitSwitch(eBacktransformed), pColumnTerms.get(),
                                                         GetTriState(eStandardized)),
                   pResult);
    });
}

KR_ErrorCode KRResultQuantities::O2PLSResidual(const char* szName, ResultCatalogue::O2PLSResidual e, KR_Model hModel,
                                               KR_TriStateUnscaledState eUnscaled,
                                               KR_TriStateBacktransformedState eBacktransformed,
                                               KR_TriStateStandardizedState eStandardized, KR_IntVector* pTerms,
                                               KR_VectorData* pResult)
{
    // The zeros are fillers for rows that do not take their counts from the caller. For a row that
    // does, 0 passes the check and would be used as a real count.
    return O2PLSResidual(szName, e, hModel, 0, 0, 0, eUnscaled, eBacktransformed, eStandardized, pTerms, pResult);
}

// ---- O2PLS profiles ----

KR_ErrorCode KRResultQuantities::O2PLSProfile(const char* szName, ResultCatalogue::O2PLSProfile e, KR_Model hModel,
                                              KR_IntVector* pTerms, KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        const ResultCatalogue::O2PLSProfileRow& row = ResultCatalogue::Row(e);
        const FittedModel m = Fitted(hModel);
        CheckFamily(m, row.eFamily);
        // The row decides whether pTerms is read against the X or the Y terms; the caller cannot
        // choose.
        const auto pColumnTerms = GetColumnTerms(pTerms, *m.mpHandle, O2PLSTermKind(row.eTerms));
        KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        StoreTable(m.Accessor().GetO2PLSProfileQuantity(e, m.miModel, pColumnTerms.get()), pResult);
    });
}

// ---- model summary statistics ----

namespace
{
// The summary table of model iModel through the project's accessor into
// the slot, after the slot check.
void StoreSummaryTable(const KRXProject& project, ResultCatalogue::Summary e, int iModel, KR_VectorData* pResult)
{
    // Tested before the accessor is made, so a null slot is refused without any computation on
    // both ways through Summary.
    KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    StoreTable(GetProjectData(project).GetSummaryQuantity(e, iModel), pResult);
}
} // namespace

KR_ErrorCode KRResultQuantities::Summary(const char* szName, ResultCatalogue::Summary e, KR_Model hModel,
                                         KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        const ResultCatalogue::SummaryRow& row = ResultCatalogue::Row(e);
        // These rows need no more than a valid handle: the project and the model number come from
        // it, and the model may still be unfitted.
        if (!row.bFitted) {
            // A row without the fitted check is of the projection family:
            // no descriptor is read for a family test.
            const KRModel* pHandle = KRFrame::Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
            StoreSummaryTable(pHandle->GetProjectHandle().GetProject(), e, pHandle->GetModelNumber(), pResult);
            // Leaves the lambda only; the frame around it still returns the code of the call.
            return;
        }
        const FittedModel m = Fitted(hModel);
        CheckFamily(m, row.eFamily);
        StoreSummaryTable(m.mrProject, e, m.miModel, pResult);
    });
}

// ---- batch-level variable importance ----

KR_ErrorCode KRResultQuantities::BatchImportance(const char* szName, ResultCatalogue::BatchImportance e,
                                                 KR_Model hModel, int iComponent, int iYVariable, int iPhase,
                                                 KR_VectorData* pResult)
{
    return KRFrame::Call(szName, [&] {
        KRBLModel& model = CheckBatchLevelModel(hModel);
        KRXProject& project = model.GetProjectHandle().GetProject();
        // The order matters: the component count further down comes from the model information, so
        // the model has to be fitted and its information present before a component can be judged.
        KRFrame::Require(project.IsModelFitted(model.GetModelNumber()), KR_E_MODEL_NOT_FITTED);
        const auto pInfo = model.GetNCModelInfo();
        KRFrame::Require(pInfo != nullptr, KR_E_MODEL_NOT_FOUND);
        CheckComponentCount(pInfo->SizeComponents(), false, iComponent);
        // Only models with a Y block name a Y variable.
        std::unique_ptr<ColumnTerms> pYTerm;
        // The mask covers the bits 1 to 4: a kind of 2 gives 2 & 0x1E = 2 and the Y term is looked
        // up, a kind of 1 gives 0 and iYVariable is ignored without a check.
        if ((ModelTypeE::Kind(pInfo->meModelType) & 0x1E) != 0)
            pYTerm = GetColumnTerm(iYVariable, model, 1);
        // The phases belong to the dataset the batch level model was made from, so that dataset is
        // found first. A number below 1 means there is none.
        const int iDataset = ModelUtilities::GetBatchLevelSourceDS(project, model.GetModelNumber());
        if (iDataset < 1)
            throw NCError(ExceptionMessage("The model is not a batch level model"));
        const auto pDataset = project.GetDataSetInfo(iDataset);
        const auto* pDatasetInfo = dynamic_cast<const NCDataSetInfo*>(pDataset.get());
        const auto pPhases = pDatasetInfo ? pDatasetInfo->GetPhaseInfoVector() : nullptr;
        // A dataset that is absent, of another type or without phase information counts as 0
        // phases. The range test below then refuses any phase, so no separate null tests are
        // needed.
        const int nPhases = pPhases ? static_cast<int>(pPhases->size()) : 0;
        // Phases are numbered from 1: with 3 phases 1 to 3 pass, and with 0 phases even 1 is
        // refused.
        if (iPhase < 1 || iPhase > nPhases)
            throw NCError(ExceptionMessage("The phase index {1} is outside the {2} phases of the batch level model") %
                          iPhase % nPhases);
        KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        GetProjectData accessor(project);
        // Without a Y block a null pointer tells the accessor that there is no Y variable.
        // Otherwise the address points into pYTerm, which lives until the end of the lambda.
        auto pTable = accessor.GetBatchImportanceQuantity(e, model.GetModelNumber(), iComponent,
                                                          pYTerm ? &(*pYTerm)[1] : nullptr, iPhase);
        *pResult = KRVectorDataClass::CreateVectorData(std::move(pTable), pResult);
    });
}

// ---- tables by component list ----

namespace
{
// The row's models, its list, the slot, then the table get(accessor, model,
// list) into the slot.
template <class Get>
KR_ErrorCode StoreListTable(const char* szName, const ResultCatalogue::ListCall* pCall, KR_Model hModel,
                            KR_IntVector* pComponents, KR_VectorData* pResult, Get get)
{
    return KRFrame::Call(szName, [&] {
        // Not all rows can be asked for by list. The test is inside the frame so that it ends as
        // an error code, and it precedes all use of pCall.
        if (pCall == nullptr)
            throw NCInternalError("KRResultQuantities::ListTable",
                                  ExceptionMessage("The row has no C function by component list."));
        const FittedModel m = Fitted(hModel);
        // The list call brings its own model test and list rule, which take the place of the
        // family, side and count used by the other helpers.
        CheckListModels(m, pCall->eModels);
        const GetProjectData accessor = m.Accessor();
        // The rule works on the model's Components(), so a list accepted here may differ from what
        // CheckedList accepts for the same quantity.
        const auto pList = ListOf(m, pComponents, pCall->eRule);
        KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        // The list is lent to the callback as a raw pointer and is released once the table is
        // stored.
        StoreTable(get(accessor, m.miModel, pList.get()), pResult);
    });
}
} // namespace

KR_ErrorCode KRResultQuantities::ListTable(const char* szName, ResultCatalogue::Explained e, KR_Model hModel,
                                           KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return StoreListTable(szName, ResultCatalogue::Row(e).pListCall, hModel, pComponents, pResult,
                          [e](const GetProjectData& accessor, int iModel, const IntegerList* pList) {
                              // The lambda holds a copy of the enum value; the model number and
                              // the checked list come from StoreListTable.
                              return accessor.GetExplainedQuantity(e, iModel, pList);
                          });
}

KR_ErrorCode KRResultQuantities::ListTable(const char* szName, ResultCatalogue::Error e, KR_Model hModel,
                                           KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return StoreListTable(szName, ResultCatalogue::Row(e).pListCall, hModel, pComponents, pResult,
                          [e](const GetProjectData& accessor, int iModel, const IntegerList* pList) {
                              // The same accessor call as in PredictionError, but on the model's
                              // own accessor and under the list rule of the row.
                              return accessor.GetErrorQuantity(e, iModel, pList);
                          });
}

KR_ErrorCode KRResultQuantities::ListTable(const char* szName, ResultCatalogue::Variable e, KR_Model hModel,
                                           KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return StoreListTable(szName, ResultCatalogue::Row(e).pListCall, hModel, pComponents, pResult,
                          [e](const GetProjectData& accessor, int iModel, const IntegerList* pList) {
                              // Unlike the Variable methods this one computes the table on each
                              // call, with the reconstruct state always No.
                              return accessor.GetVariableQuantity(e, iModel, pList, TriState::No);
                          });
}
