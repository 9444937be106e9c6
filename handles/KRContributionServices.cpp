// The work behind the contribution functions: for a model, a prediction or
// an aligned batch point, the checks of the handle, the fit, the weight,
// the kind and the component in the interface's order, the lists or points
// of the request, then one contribution table of the project.
#include "handles/KRContributionServices.h"

#include <memory>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRContributionRequests.h"
#include "handles/KRConversions.h"
#include "handles/KRErrorException.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRProject.h"
#include "handles/KRResultHandle.h"
#include "handles/KRResultSource.h"
#include "handles/KRVectorDataClass.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCPredictions.h"
#include "nc/results/GetProjectData.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelType.h"

namespace KRContributionServices
{
namespace
{
using W = WeightTypeE;

// ---- the rows of a source ----

// A batch evolution model of a batch project takes its rows (the model's
// observations, a prediction set's rows) as points of its batches: each
// row's batch, phase iteration and maturity.
bool IsBatchPath(const KRResultSource& s)
{
    // Both the project and the model must be of the batch kind. mpInfo is tested before it is
    // read; a model without it takes the plain list path.
    const FittedModel& m = s.Model();
    return m.mrProject.IsBatch() && m.mpInfo && m.mpInfo->mbIsBatchModel;
}

// The rows of a source and their maturity: the model's observations (the
// model's treated batch Y), or a prediction set's rows (the set's treated
// batch Y, as the contribution sources read it).
struct SourceRows
{
    // Once construction succeeds, exactly one of mpSet and mpModel is set, and Infos() depends on
    // that. A source without rows to offer throws here instead of leaving both null.
    explicit SourceRows(const KRResultSource& s)
    {
        // The prediction is asked first because a prediction source has a model too; testing the
        // model first would read the model's rows in place of the set's.
        if (const KRPredictionCall* pCall = s.Prediction()) {
            mpSet = pCall->Predictions();
            if (!mpSet)
                throw KRErrorException(KR_E_DATASET_NOT_FOUND, ExceptionMessage("Unable to get the predictionset."));
            mMaturity = mpSet->GetBatchYVarTreated();
            return;
        }
        mpModel = s.Model().mpHandle->GetModel();
        if (!mpModel)
            throw KRErrorException(KR_E_MODEL_NOT_FOUND, ExceptionMessage("Unable to get batch model."));
        mMaturity = mpModel->GetBatchYVarTreated();
    }
    const ObservationInfoVector& Infos() const
    {
        // The reference belongs to the set or model held below, so it must not outlive this
        // object. RowPoints keeps its SourceRows in a local for the whole call.
        return mpSet ? mpSet->GetObservationInfoVector() : mpModel->GetObservationInfoVector();
    }

    std::shared_ptr<ModelBase> mpModel;
    std::shared_ptr<const NCPredictions> mpSet;
    // Entry v belongs to row v of Infos(). The lengths are not compared here but in
    // FillBatchContributionVectors, and there only when it has rows to read.
    NCDataVector<float> mMaturity;
};

// Both lists are passed by address and so are never null for FillBatchContributionVectors. A
// reference the caller did not give therefore arrives as an empty list and becomes one unnamed
// point at the maturity of the last comparison row, not one point per comparison row.
void RowPoints(const KRResultSource& s, const IntegerList& reference, const IntegerList& comparison,
               PointVector& rReference, PointVector& rComparison)
{
    const SourceRows rows(s);
    FillBatchContributionVectors(s.Model().mrProject, &reference, &comparison, rows.mMaturity, rows.Infos(),
                                 &rReference, &rComparison);
}

// An empty group is valid and comes back as one unnamed point at maturity 1, so the result holds
// at least one point.
PointVector RowPoints(const KRResultSource& s, const IntegerList& group)
{
    const SourceRows rows(s);
    PointVector points;
    FillBatchContributionVectors(s.Model().mrProject, &group, rows.mMaturity, rows.Infos(), &points);
    return points;
}

// The caller's lists of the source's rows (pComparison null: one group).
void RowLists(const KRResultSource& s, KR_IntVector* pFirst, KR_IntVector* pSecond, IntegerList* pReference,
              IntegerList* pComparison)
{
    // A prediction's indexes count the rows of its set, a model's the rows of its workset. The
    // range 1..N thus depends on the source, and the same index can be valid for one and refused
    // for the other.
    if (const KRPredictionCall* pCall = s.Prediction())
        GetContributionPSObservationList(*pCall->mpPrediction, pFirst, pSecond, pReference, pComparison);
    else
        GetContributionObservationList(*s.Model().mpHandle, pFirst, pSecond, pReference, pComparison);
}

// The component of a single weight: none for Normalized and Raw; the last
// for CoeffCS and VIP on the OPLS family; else 1..A, the model's components
// (po too: an orthogonal component beyond the model's orthogonal ones is
// refused where its loadings are read).
void CheckScoreComponent(const FittedModel& m, W::WeightType w, int iComponent)
{
    // These weights leave before any check, so any iComponent, even a negative one, passes here
    // and goes on to the table request.
    if (w == W::Normalized || w == W::Raw)
        return;
    if (m.IsOPLS() && (w == W::CoeffCS || w == W::VIP))
        CheckO2PLSComponentCount(m.Components(), false, iComponent);
    else
        CheckComponentCount(m.Components(), false, iComponent);
}

// The weight plays no part here: Normalized needs a valid component as well, unlike in the aligned
// functions, where CheckAlignedDistanceComponent lets it use 0.
void CheckDModXComponent(const FittedModel& m, int iComponent)
{
    if (m.IsOPLS())
        CheckO2PLSComponentCount(m.Components(), false, iComponent);
    else
        CheckComponentCount(m.Components(), false, iComponent);
}

// Only kind 1 is restricted. VIP, for example, is refused there, while for every other kind this
// check passes any weight on.
void CheckScoreWeight(int iKind, W::WeightType w)
{
    if (iKind == 1 && !IsWeightOneOf(w, {W::Normalized, W::Raw, W::P, W::RXCum}))
        RefuseRequest("For ScoresSingleWeight on a PCA model eWeightType must be Normalized, Raw, RX or P.");
}

// The two tests are separate, and a model that is neither kind 1 nor flagged as PLS family passes
// with any weight. The caller decides the flag: DModX passes IsPredictive(), the aligned form the
// result of IsPLSFamily.
void CheckDModXWeight(int iKind, bool bPLSFamily, W::WeightType w)
{
    if (iKind == 1 && !IsWeightOneOf(w, {W::Normalized, W::RXCum}))
        RefuseRequest("For DModX contributions on a PCA model eWeightType must be Normalized, RX.");
    if (bPLSFamily && !IsWeightOneOf(w, {W::Normalized, W::RXCum, W::CoeffCS, W::VIP}))
        RefuseRequest("For DModX contributions on a PLS model eWeightType must be Normalized, RX, CoeffCS or VIP.");
}

// Applies to every kind of model; whether the model has a Y at all is not tested here.
void CheckDModYWeight(W::WeightType w)
{
    if (!IsWeightOneOf(w, {W::Normalized, W::RYCum}))
        RefuseRequest("For DModY contributions eWeightType must be Normalized or RY.");
}

bool IsPLSFamily(int iKind)
{
    // The kind is tested by its bits. 0x1E is 2 + 4 + 8 + 16, so kind 1 gives 0 and false, while
    // kind 2 gives 2 and true.
    return (iKind & 0x1E) != 0;
}

// The contribution tables of a source (the prediction set's forms on a
// prediction set), over lists of its rows or points of its batches.
enum class TableForm
{
    ScoresSingleWeight,
    ScoresMultiWeight,
    DModX,
    DModY
};

// The table is chosen when compiling, the set or model form when running. Just the chosen branch
// is instantiated, so the arguments a... need to fit that table alone; but both sides of its ?:
// are compiled, so they must fit the prediction form and the model form alike. An argument added
// to one accessor has to be added to its twin.
template <TableForm eTable, class... A>
std::unique_ptr<ProjectData> ContributionTable(const KRResultSource& s, const A&... a)
{
    const GetProjectData accessor = s.Accessor();
    const int iModel = s.Model().miModel;
    // The set forms get the model's number too; what differs is the accessor method called, not
    // the leading argument.
    const bool bSet = s.Prediction() != nullptr;
    if constexpr (eTable == TableForm::ScoresSingleWeight)
        return bSet ? accessor.GetContributionScoresPSSingleWeight(iModel, a...)
                    : accessor.GetContributionScoresSingleWeight(iModel, a...);
    else if constexpr (eTable == TableForm::ScoresMultiWeight)
        return bSet ? accessor.GetContributionScoresPSMultiWeight(iModel, a...)
                    : accessor.GetContributionScoresMultiWeight(iModel, a...);
    else if constexpr (eTable == TableForm::DModX)
        return bSet ? accessor.GetContributionDModXPS(iModel, a...) : accessor.GetContributionDModX(iModel, a...);
    else
        return bSet ? accessor.GetContributionDModYPS(iModel, a...) : accessor.GetContributionDModY(iModel, a...);
}

// The table eTable of the caller's two lists of the source's rows (the
// reference, the comparison) into the slot, a... the request's arguments
// after the rows: on the batch path the rows become points of their batches
// (with the combined flag, false), else the lists themselves.
template <TableForm eTable, class... A>
void StoreOverLists(const KRResultSource& s, KR_IntVector* pReference, KR_IntVector* pComparison,
                    KR_VectorData* pResult, const A&... a)
{
    // The indexes are checked before the path is chosen, so an index out of range gives the same
    // error on a batch model as on any other. StoreTable comes last: a request that fails earlier
    // does not reach the slot through it.
    IntegerList reference, comparison;
    RowLists(s, pReference, pComparison, &reference, &comparison);
    if (IsBatchPath(s)) {
        PointVector r, c;
        RowPoints(s, reference, comparison, r, c);
        // The type of r and c selects the accessor's overload for points, which takes the combined
        // flag as one more argument at the end. The list overload below has no such argument, so
        // the two calls cannot be merged.
        StoreTable(ContributionTable<eTable>(s, r, c, a..., false), pResult);
    } else {
        StoreTable(ContributionTable<eTable>(s, reference, comparison, a...), pResult);
    }
}

// The same of the caller's one group of the source's rows.
template <TableForm eTable, class... A>
void StoreOverGroup(const KRResultSource& s, KR_IntVector* pGroup, KR_VectorData* pResult, const A&... a)
{
    // The group travels as the first list with no second one. It thus follows the rules of a
    // reference: not given, empty or starting with 0 all leave it empty instead of failing.
    IntegerList group;
    RowLists(s, pGroup, nullptr, &group, nullptr);
    // Unlike the form with two lists, the points here are not followed by a combined flag.
    if (IsBatchPath(s))
        StoreTable(ContributionTable<eTable>(s, RowPoints(s, group), a...), pResult);
    else
        StoreTable(ContributionTable<eTable>(s, group, a...), pResult);
}

// ---- aligned batch points ----

// The fitted batch evolution model of a handle: 38, then 17.
KRResultSource BatchEvolution(KR_Model hModel)
{
    // The kind of model is checked before the opening, so a model that is both of the wrong kind
    // and not fitted reports the wrong kind.
    CheckBatchEvolutionModel(hModel);
    return KRResultSource::Open(hModel);
}

// The prediction of a batch evolution model: 15, the weight (8) unless
// skipped, then 42.
KRResultSource BatchPrediction(KR_Prediction hPrediction, const KR_WeightTypeEnum* pWeight, W::WeightType* pConverted)
{
    // The order of the three steps decides which error a caller sees when several apply: an
    // invalid weight on a prediction of another kind of model is reported as the weight.
    KRResultSource s = KRResultSource::Open(hPrediction);
    // pWeight and pConverted go together: with a null pWeight the second is not written and may be
    // null as well. The multi-weight function uses that, since its weights come in a vector.
    if (pWeight)
        *pConverted = GetWeightType(*pWeight);
    KRFrame::Require(dynamic_cast<const KRBEModel*>(s.Prediction()->mpModel) != nullptr,
                     KR_E_NOT_BATCH_EVOLUTION_MODEL);
    return s;
}

PointVector Points(const KRResultSource& s, const BatchPoints& p)
{
    return GetNCBatchContributionVector(*s.Model().mpHandle, p.pMaturity, p.pBatchIndex, p.pPhaseIterationNames);
}

// bAverage asks for unnamed points. pPhaseIterations is then not read, but pMaturity is still
// required, as it sets the number of points.
PointVector Points(const KRResultSource& s, KR_FloatVector* pMaturity, KR_IntVector* pPhaseIterations, bool bAverage)
{
    return GetNCBatchContributionPSVector(*s.Prediction()->mpPrediction, pMaturity, pPhaseIterations, bAverage);
}

// Normalized: 0..A; the other weights 1..A.
void CheckAlignedDistanceComponent(int A, W::WeightType w, int iComponent)
{
    // The second argument tells whether 0 is accepted. With A = 3, Normalized may use 0 to 3 and
    // RXCum 1 to 3.
    CheckComponentCount(A, w == W::Normalized, iComponent);
}

// Normalized and Raw name no component; every other weight, po included,
// 1..A, the model's components.
void CheckAlignedScoreComponent(int A, W::WeightType w, int iComponent)
{
    if (w != W::Normalized && w != W::Raw)
        CheckComponentCount(A, false, iComponent);
}

// The contributions of the points points() (or reference() and
// comparison()) of a source, after the checks of the weight and the
// component.
template <class PointsOf>
void StoreAlignedDModX(const KRResultSource& s, W::WeightType w, int iComponent,
                       KR_TriStateReconstructState eReconstruct, const PointsOf& points, KR_VectorData* pResult)
{
    // The points come as a callable so that they are built after the weight and component checks.
    // Passing finished points would report a bad maturity vector ahead of a bad weight.
    const FittedModel& m = s.Model();
    CheckDModXWeight(m.Kind(), IsPLSFamily(m.Kind()), w);
    CheckAlignedDistanceComponent(m.Components(), w, iComponent);
    // The 1 stands where the row functions pass iYVar; the aligned functions take no such argument
    // from the caller.
    StoreTable(ContributionTable<TableForm::DModX>(s, points(), w, iComponent, 1, GetTriState(eReconstruct)), pResult);
}

template <class PointsOf>
void StoreAlignedDModY(const KRResultSource& s, W::WeightType w, int iComponent, const PointsOf& points,
                       KR_VectorData* pResult)
{
    // Here too points() runs last, after both checks. This table takes neither a Y number nor a
    // reconstruct state.
    CheckDModYWeight(w);
    CheckAlignedDistanceComponent(s.Model().Components(), w, iComponent);
    StoreTable(ContributionTable<TableForm::DModY>(s, points(), w, iComponent), pResult);
}

template <class Reference, class Comparison>
void StoreAlignedScoresSingleWeight(const KRResultSource& s, W::WeightType w, int iComponent,
                                    KR_TriStateReconstructState eReconstruct, bool bCombined,
                                    const Reference& reference, const Comparison& comparison, KR_VectorData* pResult)
{
    const FittedModel& m = s.Model();
    CheckScoreWeight(m.Kind(), w);
    CheckAlignedScoreComponent(m.Components(), w, iComponent);
    // Reference and comparison are built in statements of their own because the order in which
    // function arguments are evaluated is not fixed. This way a fault in the reference is always
    // the one reported first.
    const PointVector r = reference();
    const PointVector c = comparison();
    // bCombined is passed on as the last argument; the other callers of this table with points,
    // such as StoreOverLists, pass false there.
    StoreTable(ContributionTable<TableForm::ScoresSingleWeight>(s, r, c, w, iComponent, 1, GetTriState(eReconstruct),
                                                                bCombined),
               pResult);
}

template <class Reference, class Comparison>
void StoreAlignedScoresMultiWeight(const KRResultSource& s, KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                   KR_TriStateReconstructState eReconstruct, const Reference& reference,
                                   const Comparison& comparison, KR_VectorData* pResult)
{
    // Filled by the next call as its second result, so that call must run before components is
    // used. It also puts errors in weights and components ahead of errors in the points.
    IntegerList components;
    const auto weights = GetScoreMultiWeightType(pWeightTypes, *s.Model().mpInfo, pComponents, components);
    // Named locals again fix the order: reference first, then comparison.
    const PointVector r = reference();
    const PointVector c = comparison();
    StoreTable(
        ContributionTable<TableForm::ScoresMultiWeight>(s, r, c, weights, components, GetTriState(eReconstruct), false),
        pResult);
}
} // namespace

// ---- the rows of a model or of a prediction set ----

void ScoresSingleWeight(KRResultHandle hSource, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix,
                        KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                        KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // The source stays open in this local until the table is stored; m is a reference into it and
    // must not outlive it.
    const KRResultSource s = hSource.Open();
    const FittedModel& m = s.Model();
    const W::WeightType w = GetWeightType(eWeightType);
    // The checks run from general to specific: the weight must exist, then suit the kind of model,
    // then have a valid component. The caller's observation vectors are read after all of these,
    // inside StoreOverLists, so their errors come last.
    CheckScoreWeight(m.Kind(), w);
    CheckScoreComponent(m, w, iComponent);
    StoreOverLists<TableForm::ScoresSingleWeight>(s, Obs1Ix, Obs2Ix, pResult, w, iComponent, iYVar,
                                                  GetTriState(eReconstruct));
}

void ScoresMultiWeight(KRResultHandle hSource, KR_IntVector* Obs1Ix, KR_IntVector* Obs2Ix, KR_IntVector* pWeightTypes,
                       KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    const KRResultSource s = hSource.Open();
    // A prediction set's model handle is checked again (a model's was, by
    // the opening).
    if (const KRPredictionCall* pCall = s.Prediction())
        KRFrame::Check<KRModel>(ToOpaque<KR_Model>(pCall->mpModel), KR_E_INVALID_HANDLE, "hPrediction");
    IntegerList components;
    // Checks the weights against the model and fills components in the same pass. It runs before
    // the observation lists are read, so a refused weight is reported ahead of an invalid index.
    const auto weights = GetScoreMultiWeightType(pWeightTypes, *s.Model().mpInfo, pComponents, components);
    StoreOverLists<TableForm::ScoresMultiWeight>(s, Obs1Ix, Obs2Ix, pResult, weights, components,
                                                 GetTriState(eReconstruct));
}

void DModX(KRResultHandle hSource, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
           KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    const KRResultSource s = hSource.Open();
    const FittedModel& m = s.Model();
    const W::WeightType w = GetWeightType(eWeightType);
    // The PLS rule is applied by IsPredictive() here, whereas the aligned form derives it from the
    // bits of the kind.
    CheckDModXWeight(m.Kind(), m.IsPredictive(), w);
    CheckDModXComponent(m, iComponent);
    // The group is read last, after the weight and the component have passed. iYVar is handed on
    // without a check in this function.
    StoreOverGroup<TableForm::DModX>(s, ObsIx, pResult, w, iComponent, iYVar, GetTriState(eReconstruct));
}

void DModY(KRResultHandle hSource, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType, int iComponent,
           KR_VectorData* pResult)
{
    const KRResultSource s = hSource.Open();
    const FittedModel& m = s.Model();
    // The two roads check in orders of their own: a model without Y is
    // refused (18) before the weight, and a model takes component 0 (the
    // OPLS family's RY its last predictive component only); a prediction
    // set's model is refused after the weight ("The model is not PLS."),
    // and its component is read by the DModX rule.
    const bool bPrediction = s.Prediction() != nullptr;
    if (!bPrediction)
        m.Predictive18();
    const W::WeightType w = GetWeightType(eWeightType);
    if (bPrediction && !m.IsPredictive())
        RefuseRequest("The model is not PLS.");
    // Reached on both roads after their own tests for a Y, so a model without one is told so
    // before its weight is judged as Normalized or RY.
    CheckDModYWeight(w);
    if (bPrediction)
        CheckDModXComponent(m, iComponent);
    else if (w == W::RYCum && m.IsOPLS())
        CheckO2PLSComponentCount(m.Components(), false, iComponent);
    else
        CheckComponentCount(m.Components(), true, iComponent);
    // From here both roads are the same; the source itself decides between the set's table and the
    // model's.
    StoreOverGroup<TableForm::DModY>(s, ObsIx, pResult, w, iComponent);
}

KR_ErrorCode CallScoresSingleWeight(const char* szName, KRResultHandle hSource, KR_IntVector* Obs1Ix,
                                    KR_IntVector* Obs2Ix, KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                    KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // Every check runs inside the frame, so that what it throws comes back as a code. The result
    // slot is checked before the source is opened: a bad slot is reported even when the handle is
    // bad too.
    return KRFrame::Call(szName, [&] {
        CheckContributionResult(pResult);
        ScoresSingleWeight(hSource, Obs1Ix, Obs2Ix, eWeightType, iComponent, iYVar, eReconstruct, pResult);
    });
}

KR_ErrorCode CallScoresSingleWeight(const char* szName, const char* szGroup, KRResultHandle hSource, int Obs1Ix,
                                    int Obs2Ix, KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                    KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // The one-value form wraps its integers and calls the vector form, so the rules live in one
    // place. szName is used if making the two vectors fails; everything after that is reported
    // under szGroup. The vectors belong to CallWithOneValues and live until the inner call has
    // returned.
    return CallWithOneValues(szName, Obs1Ix, Obs2Ix, [&](KR_IntVector& first, KR_IntVector& second) {
        // A first index of 0 is passed as a vector that was not given, so 0 and 4 mean an empty
        // reference and the comparison {4}. The second index has no such rule: a 0 there is
        // refused as out of range, unless there is just one row.
        return CallScoresSingleWeight(szGroup, hSource, Obs1Ix == 0 ? nullptr : &first, &second, eWeightType,
                                      iComponent, iYVar, eReconstruct, pResult);
    });
}

KR_ErrorCode CallScoresMultiWeight(const char* szName, KRResultHandle hSource, KR_IntVector* Obs1Ix,
                                   KR_IntVector* Obs2Ix, KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                   KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // The same order as in the single-weight form: slot, then source, then the request.
    return KRFrame::Call(szName, [&] {
        CheckContributionResult(pResult);
        ScoresMultiWeight(hSource, Obs1Ix, Obs2Ix, pWeightTypes, pComponents, eReconstruct, pResult);
    });
}

KR_ErrorCode CallScoresMultiWeight(const char* szName, const char* szGroup, KRResultHandle hSource, int Obs1Ix,
                                   int Obs2Ix, KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                   KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // Only the two observations are single values here. Weights and components remain the caller's
    // own vectors and are passed through untouched, to be read inside the inner call.
    return CallWithOneValues(szName, Obs1Ix, Obs2Ix, [&](KR_IntVector& first, KR_IntVector& second) {
        return CallScoresMultiWeight(szGroup, hSource, Obs1Ix == 0 ? nullptr : &first, &second, pWeightTypes,
                                     pComponents, eReconstruct, pResult);
    });
}

KR_ErrorCode CallDModX(const char* szName, KRResultHandle hSource, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType,
                       int iComponent, int iYVar, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // The slot is checked ahead of the work because DModX itself does not test pResult before it
    // builds the table.
    return KRFrame::Call(szName, [&] {
        CheckContributionResult(pResult);
        DModX(hSource, ObsIx, eWeightType, iComponent, iYVar, eReconstruct, pResult);
    });
}

KR_ErrorCode CallDModX(const char* szName, const char* szGroup, KRResultHandle hSource, int ObsIx,
                       KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                       KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // The 0 only fills the second place of the pair, and the callable ignores that vector. Unlike
    // the first index of the score forms, ObsIx is passed on even when it is 0: the vector {0}
    // then starts with 0, which leaves the group empty rather than failing. On the batch path that
    // becomes one unnamed point at maturity 1.
    return CallWithOneValues(szName, ObsIx, 0, [&](KR_IntVector& first, KR_IntVector&) {
        return CallDModX(szGroup, hSource, &first, eWeightType, iComponent, iYVar, eReconstruct, pResult);
    });
}

KR_ErrorCode CallDModY(const char* szName, KRResultHandle hSource, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType,
                       int iComponent, KR_VectorData* pResult)
{
    // DModY has two orders of checks, for models and for predictions, but the slot comes first on
    // both.
    return KRFrame::Call(szName, [&] {
        CheckContributionResult(pResult);
        DModY(hSource, ObsIx, eWeightType, iComponent, pResult);
    });
}

KR_ErrorCode CallDModY(const char* szName, const char* szGroup, KRResultHandle hSource, int ObsIx,
                       KR_WeightTypeEnum eWeightType, int iComponent, KR_VectorData* pResult)
{
    // Works as the one-value DModX does, with an unused second vector; an ObsIx of 0 again means
    // an empty group.
    return CallWithOneValues(szName, ObsIx, 0, [&](KR_IntVector& first, KR_IntVector&) {
        return CallDModY(szGroup, hSource, &first, eWeightType, iComponent, pResult);
    });
}

// ---- aligned batch points of a batch evolution model ----

void AlignedDModX(KR_Model hModel, BatchPoints points, KR_WeightTypeEnum eWeightType, int iComponent,
                  KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // Opened in a statement of its own, so a bad handle or model is reported before GetWeightType
    // looks at the weight in the call below.
    const KRResultSource s = BatchEvolution(hModel);
    // The callable captures s and points by reference. That holds because it is run inside this
    // call, while both are still alive.
    StoreAlignedDModX(
        s, GetWeightType(eWeightType), iComponent, eReconstruct, [&] { return Points(s, points); }, pResult);
}

void AlignedDModY(KR_Model hModel, BatchPoints points, KR_WeightTypeEnum eWeightType, int iComponent,
                  KR_VectorData* pResult)
{
    const KRResultSource s = BatchEvolution(hModel);
    // Placed before the weight is converted, so a model without Y is refused first, as DModY does
    // for a model source.
    s.Model().Predictive18();
    StoreAlignedDModY(
        s, GetWeightType(eWeightType), iComponent, [&] { return Points(s, points); }, pResult);
}

void AlignedScoresSingleWeight(KR_Model hModel, BatchPoints reference, BatchPoints comparison,
                               KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct,
                               bool bCombined, KR_VectorData* pResult)
{
    const KRResultSource s = BatchEvolution(hModel);
    // With bCombined the reference vectors are not read at all and an empty set of points goes to
    // the table, so the caller may leave them out. Otherwise both sets are built from the caller's
    // vectors, the reference first.
    StoreAlignedScoresSingleWeight(
        s, GetWeightType(eWeightType), iComponent, eReconstruct, bCombined,
        [&] { return bCombined ? PointVector() : Points(s, reference); }, [&] { return Points(s, comparison); },
        pResult);
}

void AlignedScoresMultiWeight(KR_Model hModel, BatchPoints reference, BatchPoints comparison,
                              KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                              KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    const KRResultSource s = BatchEvolution(hModel);
    // Takes no weight of its own to convert: the weights are read from pWeightTypes inside, after
    // the model has been accepted. The combined flag is fixed to false there, so the reference is
    // always built from the caller's vectors and its pMaturity is required.
    StoreAlignedScoresMultiWeight(
        s, pWeightTypes, pComponents, eReconstruct, [&] { return Points(s, reference); },
        [&] { return Points(s, comparison); }, pResult);
}

// ---- aligned batch points of a batch prediction ----

void AlignedPredictionDModX(KR_Prediction hPrediction, KR_FloatVector* pMaturity, KR_IntVector* pPhaseIterations,
                            KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct,
                            KR_VectorData* pResult)
{
    // The starting value is a placeholder. BatchPrediction writes the converted weight or throws,
    // so Normalized is not used by accident.
    W::WeightType w = W::Normalized;
    const KRResultSource s = BatchPrediction(hPrediction, &eWeightType, &w);
    // The false asks for points named by the set's batch. That requires a prediction with results
    // and at least one observation.
    StoreAlignedDModX(
        s, w, iComponent, eReconstruct, [&] { return Points(s, pMaturity, pPhaseIterations, false); }, pResult);
}

void AlignedPredictionDModY(KR_Prediction hPrediction, KR_FloatVector* pMaturity, KR_IntVector* pPhaseIterations,
                            KR_WeightTypeEnum eWeightType, int iComponent, KR_VectorData* pResult)
{
    W::WeightType w = W::Normalized;
    // The weight is converted inside BatchPrediction, between the opening and the test of the
    // model's kind, and comes back through w.
    const KRResultSource s = BatchPrediction(hPrediction, &eWeightType, &w);
    StoreAlignedDModY(
        s, w, iComponent, [&] { return Points(s, pMaturity, pPhaseIterations, false); }, pResult);
}

void AlignedPredictionScoresSingleWeight(KR_Prediction hPrediction, KR_FloatVector* pMaturity1,
                                         KR_IntVector* pPhaseIterations1, bool bAverageReference,
                                         KR_FloatVector* pMaturity2, KR_IntVector* pPhaseIterations2,
                                         KR_WeightTypeEnum eWeightType, int iComponent,
                                         KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    W::WeightType w = W::Normalized;
    const KRResultSource s = BatchPrediction(hPrediction, &eWeightType, &w);
    // bAverageReference affects the reference alone: its points are then unnamed and
    // pPhaseIterations1 is not read, though pMaturity1 still gives their number and maturities.
    // The comparison is always named by the set's batch. The false before the callables is the
    // combined flag, so a reference is always built.
    StoreAlignedScoresSingleWeight(
        s, w, iComponent, eReconstruct, false,
        [&] { return Points(s, pMaturity1, pPhaseIterations1, bAverageReference); },
        [&] { return Points(s, pMaturity2, pPhaseIterations2, false); }, pResult);
}

void AlignedPredictionScoresMultiWeight(KR_Prediction hPrediction, KR_FloatVector* pMaturity1,
                                        KR_IntVector* pPhaseIterations1, bool bAverageReference,
                                        KR_FloatVector* pMaturity2, KR_IntVector* pPhaseIterations2,
                                        KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                        KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    // Both pointers are null because there is no single weight to convert; the weights in
    // pWeightTypes are checked later, after the kind of model, so here a wrong model is reported
    // before a wrong weight.
    const KRResultSource s = BatchPrediction(hPrediction, nullptr, nullptr);
    // The callables run after the weights and components have been checked, reference before
    // comparison, so a missing pMaturity1 is reported ahead of a missing pMaturity2.
    StoreAlignedScoresMultiWeight(
        s, pWeightTypes, pComponents, eReconstruct,
        [&] { return Points(s, pMaturity1, pPhaseIterations1, bAverageReference); },
        [&] { return Points(s, pMaturity2, pPhaseIterations2, false); }, pResult);
}
} // namespace KRContributionServices
