// Contribution matrices: the model or prediction set of a request, the
// weights its kind supports, its sources and one algorithm; one row.
//
// 1. A weight the kind does not support is an internal error "Wrong weight
//    type." naming the operation. A multi-weight list is checked against
//    the table of its kind when it holds two or more weights; a list of one
//    weight goes on to the weights, which compute it (a single "Raw" is the
//    difference in data units, a single "Normalized" the weighted
//    difference) or refuse it with their own message. Only the batch
//    prediction-set form checks every list.
// 2. Components are the callers' to check against the model; the DModX and
//    DModY operations refuse component 0 for every weight but Normalized.
// 3. Batch points: the model is the batch evolution model of the number (a
//    batch prediction set's model for the PS forms); the multi-weight lists
//    of every kind meet the predictive table.
// 4. Wavelet-compressed models: a switch that asks for reconstruction
//    rebuilds the row on the spectral variables when the model's own
//    setting reconstructs (the columns follow the same rule).
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "nc/mat/DataMatrix.h"
#include "nc/model/BatchModel.h"
#include "nc/model/Contributions.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PCAPredictions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMis;

namespace
{
using Matrix = GetProjectDataMatrix::Matrix;
using MatrixPtr = GetProjectDataMatrix::MatrixPtr;
using IntegerList = GetProjectDataMatrix::IntegerList;
using Weight = WeightTypeE::WeightType;
using Weights = std::vector<Weight>;
namespace CD = Contributions::Detail;

// The tables for multi-weight lists. P stands in both; RXCum is for the projection kinds alone.
// Normalized and Raw are in neither table, so RequireWeights passes them in a list of one but
// refuses them in a longer list: {Raw} goes on to the contribution code, {P, Raw} throws.
constexpr Weight kProjectionWeights[] = {WeightTypeE::P, WeightTypeE::RXCum};
constexpr Weight kPredWeights[] = {WeightTypeE::P, WeightTypeE::WStar, WeightTypeE::Po, WeightTypeE::VIP};

// The table comes as pointer and length so that tables of different sizes share this test. An
// empty weight list passes, because all_of is true on an empty range.
bool IsAllowedWeights(const Weights& weights, const Weight* pTable, std::size_t n)
{
    return std::all_of(weights.begin(), weights.end(),
                       [&](Weight w) { return std::find(pTable, pTable + n, w) != pTable + n; });
}

bool IsOneOf(Weight w, std::initializer_list<Weight> list)
{
    return std::find(list.begin(), list.end(), w) != list.end();
}

// Marked noreturn because callers use it as the refusing branch of a check and then carry on as if
// the weight were valid. szWhere must name the public operation, not the helper that found the
// problem.
[[noreturn]] void WrongWeight(const char* szWhere)
{
    throw NCInternalError(szWhere, ExceptionMessage("Wrong weight type."));
}

// Rows are numbered from 1, so the vector becomes row 1 of a fresh matrix, which the caller then
// owns. Reconstruct may later replace the content of that matrix in place.
MatrixPtr OneRow(const NCDataVector<float>& v)
{
    auto p = std::make_unique<Matrix>();
    p->InsertRow(1, v);
    return p;
}

// The weights of a multi-weight request: one for each component.
void CheckWeightCount(const Weights& weights, const IntegerList& components, const char* szWhere)
{
    // Weights and components are paired by position, so the lists must have equal length. Two
    // empty lists pass this test.
    if (weights.size() != components.size())
        throw NCInternalError(szWhere,
                              ExceptionMessage("The number of weights must be the same as the number of components."));
}

// Every weight of a list, however long, from the table of its kind
// (bPredictive), else WrongWeight(szWhere).
void RequireEveryWeight(const Weights& weights, bool bPredictive, const char* szWhere)
{
    if (bPredictive ? !IsAllowedWeights(weights, kPredWeights, std::size(kPredWeights))
                    : !IsAllowedWeights(weights, kProjectionWeights, std::size(kProjectionWeights)))
        WrongWeight(szWhere);
}

// The weights of a multi-weight request of two or more weights, as
// RequireEveryWeight; a single weight is the weights' to judge.
void RequireWeights(const Weights& weights, bool bPredictive, const char* szWhere)
{
    // The limit of two makes the number of components matter. For a predictive model, {RXCum}
    // passes here and is left to the contribution code, while {RXCum, RXCum} is refused because
    // kPredWeights does not hold RXCum.
    if (weights.size() >= 2)
        RequireEveryWeight(weights, bPredictive, szWhere);
}

// The multi-weight score contributions of a model or prediction set of the
// kind (bPredictive) as one row, its weights checked first.
template <class Source>
MatrixPtr MultiWeightRow(const Source* pSource, bool bPredictive, const char* szWhere, const IntegerList* pReference,
                         const IntegerList* pComparison, const Weights& weights, const IntegerList& components)
{
    // Source is deduced as the concrete model or set type, so the matching
    // GetMultiWeightScoreContribution is chosen at compile time. bPredictive is not derived from
    // it: the caller must pass the flag that fits the type, or the list is checked against the
    // wrong table.
    RequireWeights(weights, bPredictive, szWhere);
    return OneRow(
        Contributions::GetMultiWeightScoreContribution(pSource, pReference, pComparison, weights, components));
}

// A contribution row over the model's terms, rebuilt on the spectral
// variables (as loadings) when the switch is not no and the model
// reconstructs by default: switches yes and default behave alike.
void Reconstruct(const ProjectionModel& rModel, TriState::State eReconstruct, MatrixPtr& rpResult)
{
    // The switch can turn reconstruction off but cannot force it on: with Yes and a model whose
    // own setting is off, the row stays on the model's terms. The matrix behind the pointer is
    // overwritten, so rpResult must already hold a row.
    if (eReconstruct != TriState::No && rModel.ReconstructWavelets(TriState::Default))
        *rpResult = rModel.ReconstructMatrix(*rpResult, 0, false, false);
}

// Negative components are refused along with 0. Component 0 with RXCum throws, while component 0
// with Normalized passes. The callers run this before their lookups, so a bad component is
// reported ahead of a bad model number.
void CheckDistanceComponent(int iComponent, Weight w, const char* szText)
{
    if (iComponent < 1 && w != WeightTypeE::Normalized)
        throw NCError(ExceptionMessage(szText));
}

// The components of a one-weight request. n is counted first, also when a
// list is given, so that its lookup refuses the request: for po the X-side
// orthogonal components of the model found by number (whatever model is
// given), else the components of the model given or found (a batch evolution
// model for the batch model's own points). Then the list given as it is,
// else 1..n.
IntegerList OneWeightComponents(const GetProjectDataMatrix& m, int iModel, Weight eWeight,
                                const IntegerList* pComponents, const std::shared_ptr<const ProjectionModel>& p,
                                bool bBatchModel = false)
{
    // Po is tested first, so it takes the O2PLS count even when bBatchModel is set. The model
    // pointer comes in by const reference and is handed on as a copy, which lets the caller still
    // move its own pointer into the next call.
    const int n = eWeight == WeightTypeE::Po ? m.GetO2PLSModel(iModel)->GetXSideOrthogonalComponents()
                  : bBatchModel              ? m.GetBatchModelOrDefault(iModel, p)->GetComponents()
                                             : m.GetProjectionModelOrDefault(iModel, p)->GetComponents();
    if (pComponents)
        return *pComponents;
    // Components are numbered from 1: n = 3 gives 1, 2, 3. With n = 0 the list is empty, and so is
    // the weight list that the callers size from it.
    IntegerList components;
    for (int a = 1; a <= n; ++a)
        components.push_back(a);
    return components;
}

// A prediction set without observations has nothing to contribute, so it is refused with a message
// before any source is built on it.
void CheckPredictionRows(const NCPredictions& rSet)
{
    if (rSet.GetObservationInfoVector().Size() == 0)
        throw NCError(ExceptionMessage("No common elements with predictionset to calculate."));
}

// The prediction set of a DModY request (of rows or of batch points) after
// its checks, in their order: the component, the set, its rows, the weight.
std::shared_ptr<const PredictivePredictions> DModYSet(const GetProjectDataMatrix& m, int iModel, Weight eWeight,
                                                      int iComponent, std::shared_ptr<const PredictivePredictions> pSet)
{
    // Shared by the row and batch point forms of DModY. The order decides which error a request
    // with several faults reports: component 0 with RYCum throws here, before the set is even
    // looked up.
    CheckDistanceComponent(iComponent, eWeight, "DModY contribution can not use component 0.");
    pSet = m.GetPredictivePredictionsOrDefault(iModel, std::move(pSet));
    CheckPredictionRows(*pSet);
    // RYCum is accepted here, whereas the score operations refuse it. The name in the error fits
    // both callers, since they are overloads of one method.
    if (!IsOneOf(eWeight, {WeightTypeE::Normalized, WeightTypeE::RYCum}))
        WrongWeight("GetProjectDataMatrix::GetContributionDModYPSMatrix");
    return pSet;
}
} // namespace

// Splits on whether the model has a predictive side. If so, the X source is its projection part
// and the Y source the predictive model itself, and both go to the contribution code; otherwise
// the model serves as the X source alone. The reference and comparison lists are passed on
// untouched.
MatrixPtr GetProjectDataMatrix::GetContributionScoresSingleWeightMatrix(int iModel, const IntegerList* pReference,
                                                                        const IntegerList* pComparison,
                                                                        WeightTypeE::WeightType eWeight, int iComponent,
                                                                        int iYVar, TriState::State eReconstruct,
                                                                        std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    MatrixPtr pResult;
    if (const auto pPred = p->GetPredictiveModel()) {
        // Predictive models work by exclusion: RYCum is refused here and any other weight is left
        // to the contribution code to accept or reject. The branch below works the other way
        // round, with a list of accepted weights.
        if (eWeight == WeightTypeE::RYCum)
            WrongWeight("GetProjectDataMatrix::GetContributionScoresSingleWeightMatrix");
        const CD::DerivedDataSource<const ProjectionModel> x(pPred->GetProjectionPart());
        const CD::DerivedPredictiveSource<const PredictiveModel> y(*pPred);
        pResult =
            OneRow(CD::GetSingleWeightScoreContribution(x, y, pReference, pComparison, eWeight, iComponent, iYVar));
    } else {
        if (!IsOneOf(eWeight, {WeightTypeE::Normalized, WeightTypeE::P, WeightTypeE::RXCum, WeightTypeE::Raw}))
            WrongWeight("GetProjectDataMatrix::GetContributionScoresSingleWeightMatrix");
        const CD::DerivedDataSource<const ProjectionModel> x(*p);
        // iYVar has no meaning without a Y side and is dropped here, so its value does not matter
        // for such a model.
        pResult = OneRow(CD::GetSingleWeightScoreContribution(x, pReference, pComparison, eWeight, iComponent));
    }
    // The setting and the rebuilding come from the model that was looked up, not from the
    // projection part used as the X source above.
    Reconstruct(*p, eReconstruct, pResult);
    return pResult;
}

// The general form, with a weight for each component. The counts are compared before the model
// lookup, so lists of unequal length are reported even when the model number is bad too. The
// model's kind then picks both the contribution overload and the weight table.
MatrixPtr GetProjectDataMatrix::GetContributionScoresMultiWeightMatrix(
    int iModel, const IntegerList* pReference, const IntegerList* pComparison,
    const std::vector<WeightTypeE::WeightType>& weights, const IntegerList& components, TriState::State eReconstruct,
    std::shared_ptr<const ProjectionModel> p) const
{
    const char* szWhere = "GetProjectDataMatrix::GetContributionScoresMultiWeightMatrix";
    CheckWeightCount(weights, components, szWhere);
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    MatrixPtr pResult;
    // The predictive side is asked for first and decides the table. A model without one must be an
    // NCPCModel; any other kind ends in the internal error.
    if (const auto pPred = p->GetPredictiveModel())
        pResult = MultiWeightRow(pPred.get(), true, szWhere, pReference, pComparison, weights, components);
    else if (const auto* pPCA = dynamic_cast<const NCPCModel*>(p.get()))
        pResult = MultiWeightRow(pPCA, false, szWhere, pReference, pComparison, weights, components);
    else
        throw NCInternalError("GetProjectDataMatrix::GetContributionScoresMultiWeightMatrix");
    Reconstruct(*p, eReconstruct, pResult);
    return pResult;
}

// Turns one weight into the list form by repeating it. Weight P on a model with three components
// becomes weights {P, P, P} with components {1, 2, 3}. The repeated list meets the same table
// check, so Normalized is refused with two or more components but passes on with one.
MatrixPtr GetProjectDataMatrix::GetContributionScoresMultiWeightMatrix(
    int iModel, const IntegerList* pReference, const IntegerList* pComparison, WeightTypeE::WeightType eWeight,
    const IntegerList* pComponents, TriState::State eReconstruct, std::shared_ptr<const ProjectionModel> p) const
{
    // p is needed twice: here to count the components and below for the contribution. It may be
    // moved away only in the final call.
    const IntegerList components = OneWeightComponents(*this, iModel, eWeight, pComponents, p);
    const Weights weights(components.size(), eWeight);
    return GetContributionScoresMultiWeightMatrix(iModel, pReference, pComparison, weights, components, eReconstruct,
                                                  std::move(p));
}

// Follows the same split as the single-weight scores, but with one group of observations instead
// of a reference and a comparison. The component is checked before the lookup, the weight after
// it, because the accepted weights depend on the kind of model.
MatrixPtr GetProjectDataMatrix::GetContributionDModXMatrix(int iModel, const IntegerList* pGroup,
                                                           WeightTypeE::WeightType eWeight, int iComponent, int iYVar,
                                                           TriState::State eReconstruct,
                                                           std::shared_ptr<const ProjectionModel> p) const
{
    CheckDistanceComponent(iComponent, eWeight, "DModX contribution can not use component 0.");
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    MatrixPtr pResult;
    if (const auto pPred = p->GetPredictiveModel()) {
        // CoeffCS and VIP are accepted in this branch but not in the other, where there is no Y
        // source to hand on. Adding a weight to one list does not add it to the other, nor to the
        // separate lists of the prediction set and batch forms.
        if (!IsOneOf(eWeight, {WeightTypeE::Normalized, WeightTypeE::RXCum, WeightTypeE::CoeffCS, WeightTypeE::VIP}))
            WrongWeight("GetProjectDataMatrix::GetContributionDModXMatrix");
        const CD::DerivedDataSource<const ProjectionModel> x(pPred->GetProjectionPart());
        const CD::DerivedPredictiveSource<const PredictiveModel> y(*pPred);
        pResult = OneRow(CD::GetDModXContribution(x, y, pGroup, eWeight, iComponent, iYVar));
    } else {
        if (!IsOneOf(eWeight, {WeightTypeE::Normalized, WeightTypeE::RXCum}))
            WrongWeight("GetProjectDataMatrix::GetContributionDModXMatrix");
        const CD::DerivedDataSource<const ProjectionModel> x(*p);
        pResult = OneRow(CD::GetDModXContribution(x, pGroup, eWeight, iComponent));
    }
    Reconstruct(*p, eReconstruct, pResult);
    return pResult;
}

// Needs a predictive model, so there is no branch on kind and both sources are always built. It
// has no reconstruction switch: the row is returned as computed.
MatrixPtr GetProjectDataMatrix::GetContributionDModYMatrix(int iModel, const IntegerList* pGroup,
                                                           WeightTypeE::WeightType eWeight, int iComponent,
                                                           std::shared_ptr<const PredictiveModel> p) const
{
    CheckDistanceComponent(iComponent, eWeight, "DModY contribution can not use component 0.");
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    if (!IsOneOf(eWeight, {WeightTypeE::Normalized, WeightTypeE::RYCum}))
        WrongWeight("GetProjectDataMatrix::GetContributionDModYMatrix");
    const CD::DerivedDataSource<const ProjectionModel> x(p->GetProjectionPart());
    const CD::DerivedPredictiveSource<const PredictiveModel> y(*p);
    return OneRow(CD::GetDModYContribution(x, y, pGroup, eWeight, iComponent));
}

// Here the prediction set supplies the data and its type selects the branch, while the model is
// used just for the final reconstruction. Both are looked up before the rows are checked, so a bad
// model number is reported ahead of an empty set.
MatrixPtr GetProjectDataMatrix::GetContributionScoresPSSingleWeightMatrix(
    int iModel, const IntegerList* pReference, const IntegerList* pComparison, WeightTypeE::WeightType eWeight,
    int iComponent, int iYVar, TriState::State eReconstruct, std::shared_ptr<const ProjectionModel> pModel,
    std::shared_ptr<const NCPredictions> pSet) const
{
    pSet = GetPredictionsOrDefault(iModel, std::move(pSet));
    pModel = GetProjectionModelOrDefault(iModel, std::move(pModel));
    CheckPredictionRows(*pSet);
    MatrixPtr pResult;
    // The weight lists are those of the model form: four accepted weights for a PCA set, anything
    // but RYCum for a predictive set. Keep the two forms in step when a weight is added.
    if (const auto* pPCA = dynamic_cast<const NCPCPredictions*>(pSet.get())) {
        if (!IsOneOf(eWeight, {WeightTypeE::Normalized, WeightTypeE::P, WeightTypeE::RXCum, WeightTypeE::Raw}))
            WrongWeight("GetProjectDataMatrix::GetContributionScoresPSSingleWeightMatrix");
        const CD::DerivedDataSource<const NCPCPredictions> x(*pPCA);
        pResult = OneRow(CD::GetSingleWeightScoreContribution(x, pReference, pComparison, eWeight, iComponent));
    } else if (const auto* pPred = dynamic_cast<const PredictivePredictions*>(pSet.get())) {
        if (eWeight == WeightTypeE::RYCum)
            WrongWeight("GetProjectDataMatrix::GetContributionScoresPSSingleWeightMatrix");
        const CD::DerivedDataSource<const PredictivePredictions> x(*pPred);
        const CD::DerivedPredictiveSource<const PredictivePredictions> y(*pPred);
        pResult =
            OneRow(CD::GetSingleWeightScoreContribution(x, y, pReference, pComparison, eWeight, iComponent, iYVar));
    } else {
        // Reached by a set that is neither a PCA nor a predictive set, since both casts then give
        // null.
        throw NCInternalError("GetProjectData::GetContributionScoresPSSingleWeight");
    }
    Reconstruct(*pModel, eReconstruct, pResult);
    return pResult;
}

// The set's type picks the overload and the table, as the model's kind does in the model form. The
// flag passed to MultiWeightRow is false for the PCA set and true for the predictive one.
MatrixPtr GetProjectDataMatrix::GetContributionScoresPSMultiWeightMatrix(
    int iModel, const IntegerList* pReference, const IntegerList* pComparison,
    const std::vector<WeightTypeE::WeightType>& weights, const IntegerList& components, TriState::State eReconstruct,
    std::shared_ptr<const ProjectionModel> pModel, std::shared_ptr<const NCPredictions> pSet) const
{
    const char* szWhere = "GetProjectDataMatrix::GetContributionScoresPSMultiWeightMatrix";
    // Equal counts are the callers' to give: the contribution itself refuses
    // others, after the lookups.
    pSet = GetPredictionsOrDefault(iModel, std::move(pSet));
    pModel = GetProjectionModelOrDefault(iModel, std::move(pModel));
    CheckPredictionRows(*pSet);
    MatrixPtr pResult;
    if (const auto* pPCA = dynamic_cast<const NCPCPredictions*>(pSet.get()))
        pResult = MultiWeightRow(pPCA, false, szWhere, pReference, pComparison, weights, components);
    else if (const auto* pPred = dynamic_cast<const PredictivePredictions*>(pSet.get()))
        pResult = MultiWeightRow(pPred, true, szWhere, pReference, pComparison, weights, components);
    else
        throw NCInternalError("GetProjectData::GetContributionScoresPSMultiWeight");
    Reconstruct(*pModel, eReconstruct, pResult);
    return pResult;
}

// The components are counted from the model, not from the prediction set. The model is therefore
// looked up before the set, the reverse of the order in the list form called below, and a request
// with both wrong reports the model first.
MatrixPtr GetProjectDataMatrix::GetContributionScoresPSMultiWeightMatrix(
    int iModel, const IntegerList* pReference, const IntegerList* pComparison, WeightTypeE::WeightType eWeight,
    const IntegerList* pComponents, TriState::State eReconstruct, std::shared_ptr<const ProjectionModel> pModel,
    std::shared_ptr<const NCPredictions> pSet) const
{
    const IntegerList components = OneWeightComponents(*this, iModel, eWeight, pComponents, pModel);
    const Weights weights(components.size(), eWeight);
    return GetContributionScoresPSMultiWeightMatrix(iModel, pReference, pComparison, weights, components, eReconstruct,
                                                    std::move(pModel), std::move(pSet));
}

// The prediction set counterpart of the DModX form above: the set is the source of the data, and
// the model rebuilds the row at the end. The component check comes before both lookups, the empty
// set check after them.
MatrixPtr GetProjectDataMatrix::GetContributionDModXPSMatrix(int iModel, const IntegerList* pGroup,
                                                             WeightTypeE::WeightType eWeight, int iComponent, int iYVar,
                                                             TriState::State eReconstruct,
                                                             std::shared_ptr<const ProjectionModel> pModel,
                                                             std::shared_ptr<const NCPredictions> pSet) const
{
    CheckDistanceComponent(iComponent, eWeight, "DModX contribution can not use component 0.");
    pSet = GetPredictionsOrDefault(iModel, std::move(pSet));
    pModel = GetProjectionModelOrDefault(iModel, std::move(pModel));
    CheckPredictionRows(*pSet);
    MatrixPtr pResult;
    if (const auto* pPCA = dynamic_cast<const NCPCPredictions*>(pSet.get())) {
        // The accepted weights depend on the set's type. VIP, for example, passes for a predictive
        // set and is an internal error for a PCA set.
        if (!IsOneOf(eWeight, {WeightTypeE::Normalized, WeightTypeE::RXCum}))
            WrongWeight("GetProjectDataMatrix::GetContributionDModXPSMatrix");
        const CD::DerivedDataSource<const NCPCPredictions> x(*pPCA);
        pResult = OneRow(CD::GetDModXContribution(x, pGroup, eWeight, iComponent));
    } else if (const auto* pPred = dynamic_cast<const PredictivePredictions*>(pSet.get())) {
        if (!IsOneOf(eWeight, {WeightTypeE::Normalized, WeightTypeE::RXCum, WeightTypeE::CoeffCS, WeightTypeE::VIP}))
            WrongWeight("GetProjectDataMatrix::GetContributionDModXPSMatrix");
        const CD::DerivedDataSource<const PredictivePredictions> x(*pPred);
        const CD::DerivedPredictiveSource<const PredictivePredictions> y(*pPred);
        pResult = OneRow(CD::GetDModXContribution(x, y, pGroup, eWeight, iComponent, iYVar));
    } else {
        throw NCInternalError("GetProjectData::GetContributionDModXPS");
    }
    Reconstruct(*pModel, eReconstruct, pResult);
    return pResult;
}

// DModYSet does all the checking and returns the set to use. Its result must replace pSet, since
// the sources below dereference it and the pointer passed in may have been null.
MatrixPtr GetProjectDataMatrix::GetContributionDModYPSMatrix(int iModel, const IntegerList* pGroup,
                                                             WeightTypeE::WeightType eWeight, int iComponent,
                                                             std::shared_ptr<const PredictivePredictions> pSet) const
{
    pSet = DModYSet(*this, iModel, eWeight, iComponent, std::move(pSet));
    const CD::DerivedDataSource<const PredictivePredictions> x(*pSet);
    const CD::DerivedPredictiveSource<const PredictivePredictions> y(*pSet);
    return OneRow(CD::GetDModYContribution(x, y, pGroup, eWeight, iComponent));
}

// ---- batch points -------------------------------------------------------------------------------

namespace
{
using Points = GetProjectDataMatrix::Points;
using PointsFn = std::function<NCDataVector<float>(const Points&, const Points&)>;

// The root mean square over the points of each one's contribution against
// the model's average batch at its maturity: sqrt(sum of present squares /
// number of rows), -99 for a column without a present value.
MatrixPtr CombineContribution(const Points& points, const PointsFn& fContribution)
{
    // Rows that come back empty are not stored, so they do not count in the divisor below either.
    std::vector<NCDataVector<float>> rows;
    rows.reserve(points.size());
    for (const ContributionPoint& p : points) {
        // The reference is a copy of the point with batch and phase iteration blanked. What is
        // left, including the maturity, is what makes it the average batch at the same place. The
        // point itself is the comparison.
        ContributionPoint average = p;
        average.mstrBatch.clear();
        average.mstrPhaseIteration.clear();
        NCDataVector<float> v = fContribution({average}, {p});
        if (v.Size() > 0)
            rows.push_back(std::move(v));
    }
    // The first stored row sets the number of columns. A shorter row later on adds nothing to the
    // columns it lacks, and columns beyond K in a longer row are ignored. Without any rows the
    // result is an empty vector.
    const int K = rows.empty() ? 0 : rows.front().Size();
    NCDataVector<float> combined(K);
    // Columns are numbered from 1: row[j] reads one and combined(j, value) writes one. A column
    // without a present value is never written and keeps what the vector was constructed with.
    for (int j = 1; j <= K; ++j) {
        long double S = 0;
        bool bAny = false;
        for (const auto& row : rows)
            if (j <= row.Size() && row[j] != kMis) {
                const long double x = row[j];
                S += x * x;
                bAny = true;
            }
        // The divisor is the number of stored rows, not of present values. Values 3 and 4 give
        // sqrt(25 / 2), about 3.54; a 3 and a missing value give sqrt(9 / 2), about 2.12, not 3.
        if (bAny)
            combined(j, static_cast<float>(std::sqrt(static_cast<double>(S / static_cast<long double>(rows.size())))));
    }
    return OneRow(combined);
}

// The sources of a batch evolution model: the model's X side and maturity,
// its Y side when it predicts one.
struct BatchModelSources
{
    // The X source is built on the projection part when there is a predictive side, else on the
    // model itself. The batch source is built on the model passed in, whichever the case.
    explicit BatchModelSources(const ProjectionModel& rModel)
        : pPredictive(rModel.GetPredictiveModel()),
          x(pPredictive ? pPredictive->GetProjectionPart() : rModel),
          batch(rModel)
    {
        if (pPredictive)
            y.emplace(*pPredictive);
    }

    // Null tells the contribution code that there is no Y side. The pointer leads into this
    // object, so it must not be kept after the object is gone.
    const CD::PredictiveSource* Y() const { return y ? &*y : nullptr; }

    // Must stay declared before x: members are initialised in the order of declaration, and the
    // initialiser of x reads this pointer. Holding it shared also keeps the predictive model alive
    // as long as the sources.
    std::shared_ptr<const PredictiveModel> pPredictive;
    CD::DerivedDataSource<const ProjectionModel> x;
    CD::DerivedBatchSource<const ProjectionModel> batch;
    std::optional<CD::DerivedPredictiveSource<const PredictiveModel>> y;
};

// The sources of a batch prediction set: a predictive set with its Y side,
// any other with its X side alone (it must then come from a batch model).
struct BatchSetSources
{
    // Fills one of two groups, px, y and pb or sx and sb, according to the set's type. With a null
    // szWhere the batch aligner test is left out; otherwise szWhere names the operation in the
    // error for a set that is not predictive and has no aligner.
    BatchSetSources(const NCPredictions& rSet, const char* szWhere)
        : pPredictive(dynamic_cast<const PredictivePredictions*>(&rSet))
    {
        if (pPredictive) {
            px.emplace(*pPredictive);
            y.emplace(*pPredictive);
            pb.emplace(*pPredictive);
        } else {
            if (szWhere && !rSet.GetBatchAligner())
                throw NCInternalError(szWhere);
            sx.emplace(rSet);
            sb.emplace(rSet);
        }
    }

    const CD::DataSource& X() const
    {
        // The casts give both arms of the conditional the common base type, which the compiler
        // would not find for two unrelated template instances. If px is empty, sx must be filled;
        // the constructor sees to that.
        return px ? static_cast<const CD::DataSource&>(*px) : static_cast<const CD::DataSource&>(*sx);
    }
    const CD::BatchSource& Batch() const
    {
        return pb ? static_cast<const CD::BatchSource&>(*pb) : static_cast<const CD::BatchSource&>(*sb);
    }
    const CD::PredictiveSource* Y() const { return y ? &*y : nullptr; }

    // A plain pointer into the set passed to the constructor. It owns nothing, so the caller must
    // hold the set for as long as this object is used.
    const PredictivePredictions* pPredictive;
    std::optional<CD::DerivedDataSource<const PredictivePredictions>> px;
    std::optional<CD::DerivedPredictiveSource<const PredictivePredictions>> y;
    std::optional<CD::DerivedBatchSource<const PredictivePredictions>> pb;
    std::optional<CD::DerivedDataSource<const NCPredictions>> sx;
    std::optional<CD::DerivedBatchSource<const NCPredictions>> sb;
};

// The kind test of a batch model found or given: one of the batch
// evolution kinds ("Model {1} is not a batch model.").
void RequireBatchKind(const ProjectionModel& rModel, int iModel)
{
    if (!dynamic_cast<const NCBatchModel*>(&rModel))
        throw NCError(ExceptionMessage("Model {1} is not a batch model.") % std::to_string(iModel));
}

// The batch evolution model itself: the explicit one, else the one of that
// number (which the lookup refuses when it is no batch evolution model),
// then its kind.
std::shared_ptr<const ProjectionModel> BatchModelOf(const GetProjectDataMatrix& m, int iModel,
                                                    std::shared_ptr<const ProjectionModel> p)
{
    p = m.GetBatchModelOrDefault(iModel, std::move(p));
    RequireBatchKind(*p, iModel);
    return p;
}

// The combined form leaves the reference list unused, because it makes a reference of its own for
// every comparison point. Otherwise f runs once on the two lists. Either way f has finished on
// return, so the callers' lambdas may capture locals by reference.
MatrixPtr Scored(const Points& reference, const Points& comparison, bool bCombined, const PointsFn& f)
{
    return bCombined ? CombineContribution(comparison, f) : OneRow(f(reference, comparison));
}
} // namespace

// The batch point form. The model must be a batch evolution model, and that is settled before the
// weight is looked at. A PCA kind gets no weight list of its own here: anything but RYCum goes on
// to the contribution code, with a null Y source.
MatrixPtr GetProjectDataMatrix::GetContributionScoresSingleWeightMatrix(
    int iModel, const Points& reference, const Points& comparison, WeightTypeE::WeightType eWeight, int iComponent,
    int iYVar, TriState::State eReconstruct, std::shared_ptr<const ProjectionModel> p, bool bCombined) const
{
    p = BatchModelOf(*this, iModel, std::move(p));
    if (eWeight == WeightTypeE::RYCum)
        WrongWeight("GetProjectDataMatrix::GetContributionScoresSingleWeightMatrix");
    // Built once outside the lambda, which in the combined form runs again for each comparison
    // point.
    const BatchModelSources s(*p);
    MatrixPtr pResult = Scored(reference, comparison, bCombined, [&](const Points& r, const Points& c) {
        return CD::GetBatchSingleWeightScoreContribution(s.x, s.Y(), s.batch, r, c, eWeight, iComponent, iYVar);
    });
    // Reconstruction comes after combining. The root mean square is taken on the model's terms and
    // its result is rebuilt; since squaring is not linear, rebuilding the separate rows first
    // would give other numbers.
    Reconstruct(*p, eReconstruct, pResult);
    return pResult;
}

// The model lookup and kind test come first, then the weight table, then the sources. The lists go
// to the contribution code by address, so they must outlive the call to Scored, which as
// parameters they do.
MatrixPtr GetProjectDataMatrix::GetContributionScoresMultiWeightMatrix(
    int iModel, const Points& reference, const Points& comparison, const std::vector<WeightTypeE::WeightType>& weights,
    const IntegerList& components, TriState::State eReconstruct, std::shared_ptr<const ProjectionModel> p,
    bool bCombined) const
{
    p = BatchModelOf(*this, iModel, std::move(p));
    // Every kind of batch model meets the predictive table: a weight that
    // needs a Y side is refused for a PCA kind by the weights themselves.
    RequireWeights(weights, true, "GetProjectDataMatrix::GetContributionScoresMultiWeightMatrix");
    const BatchModelSources s(*p);
    MatrixPtr pResult = Scored(reference, comparison, bCombined, [&](const Points& r, const Points& c) {
        return CD::GetBatchMultiWeightScoreContribution(s.x, s.Y(), s.batch, r, c, &weights, &components);
    });
    Reconstruct(*p, eReconstruct, pResult);
    return pResult;
}

// The last argument, true, makes the component count come from the batch model lookup, the same
// one the list form uses, so both work on one model. For Po the O2PLS count still applies.
MatrixPtr GetProjectDataMatrix::GetContributionScoresMultiWeightMatrix(
    int iModel, const Points& reference, const Points& comparison, WeightTypeE::WeightType eWeight,
    const IntegerList* pComponents, TriState::State eReconstruct, std::shared_ptr<const ProjectionModel> p,
    bool bCombined) const
{
    const IntegerList components = OneWeightComponents(*this, iModel, eWeight, pComponents, p, true);
    const Weights weights(components.size(), eWeight);
    return GetContributionScoresMultiWeightMatrix(iModel, reference, comparison, weights, components, eReconstruct,
                                                  std::move(p), bCombined);
}

// One weight list serves every kind of batch model, so CoeffCS and VIP pass this test for a PCA
// kind as well and reach the contribution code with a null Y source. There is no combined form for
// distances.
MatrixPtr GetProjectDataMatrix::GetContributionDModXMatrix(int iModel, const Points& points,
                                                           WeightTypeE::WeightType eWeight, int iComponent, int iYVar,
                                                           TriState::State eReconstruct,
                                                           std::shared_ptr<const ProjectionModel> p) const
{
    CheckDistanceComponent(iComponent, eWeight, "DModX contribution can not use component 0.");
    // The lookup first, as in the other batch model operations; the weight
    // is tested before the kind of the model found or given.
    p = GetBatchModelOrDefault(iModel, std::move(p));
    if (!IsOneOf(eWeight, {WeightTypeE::Normalized, WeightTypeE::RXCum, WeightTypeE::CoeffCS, WeightTypeE::VIP}))
        WrongWeight("GetProjectDataMatrix::GetContributionDModXMatrix");
    RequireBatchKind(*p, iModel);
    const BatchModelSources s(*p);
    MatrixPtr pResult = OneRow(CD::GetBatchDModXContribution(s.x, s.Y(), s.batch, points, eWeight, iComponent, iYVar));
    Reconstruct(*p, eReconstruct, pResult);
    return pResult;
}

MatrixPtr GetProjectDataMatrix::GetContributionDModYMatrix(int iModel, const Points& points,
                                                           WeightTypeE::WeightType eWeight, int iComponent,
                                                           std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    if (!IsOneOf(eWeight, {WeightTypeE::Normalized, WeightTypeE::RYCum}))
        WrongWeight("GetProjectDataMatrix::GetContributionDModYMatrix");
    // The batch kind is tested on the projection part, not on the predictive model. The cast is
    // made on the address so that a mismatch gives null, and with it the readable message, instead
    // of a bad_cast exception.
    if (!dynamic_cast<const NCBatchModel*>(&p->GetProjectionPart()))
        throw NCError(ExceptionMessage("Model {1} is not a batch model.") % std::to_string(iModel));
    const BatchModelSources s(p->GetProjectionPart());
    // Y() is dereferenced without a test. This relies on the projection part giving back its
    // predictive model through GetPredictiveModel, from which BatchModelSources fills the Y
    // source.
    return OneRow(CD::GetBatchDModYContribution(s.x, *s.Y(), s.batch, points, eWeight, iComponent));
}

// The points are taken from the prediction set, and the model is fetched for the reconstruction.
// It is looked up as a projection model, without the batch kind test that the model form makes.
MatrixPtr GetProjectDataMatrix::GetContributionScoresPSSingleWeightMatrix(
    int iModel, const Points& reference, const Points& comparison, WeightTypeE::WeightType eWeight, int iComponent,
    int iYVar, TriState::State eReconstruct, std::shared_ptr<const ProjectionModel> pModel,
    std::shared_ptr<const NCPredictions> pSet, bool bCombined) const
{
    pSet = GetPredictionsOrDefault(iModel, std::move(pSet));
    pModel = GetProjectionModelOrDefault(iModel, std::move(pModel));
    CheckPredictionRows(*pSet);
    if (eWeight == WeightTypeE::RYCum)
        WrongWeight("GetProjectDataMatrix::GetContributionScoresPSSingleWeightMatrix");
    const BatchSetSources s(*pSet, nullptr);
    MatrixPtr pResult = Scored(reference, comparison, bCombined, [&](const Points& r, const Points& c) {
        return CD::GetBatchSingleWeightScoreContribution(s.X(), s.Y(), s.Batch(), r, c, eWeight, iComponent, iYVar);
    });
    Reconstruct(*pModel, eReconstruct, pResult);
    return pResult;
}

MatrixPtr GetProjectDataMatrix::GetContributionScoresPSMultiWeightMatrix(
    int iModel, const Points& reference, const Points& comparison, const std::vector<WeightTypeE::WeightType>& weights,
    const IntegerList& components, TriState::State eReconstruct, std::shared_ptr<const ProjectionModel> pModel,
    std::shared_ptr<const NCPredictions> pSet, bool bCombined) const
{
    pSet = GetPredictionsOrDefault(iModel, std::move(pSet));
    pModel = GetProjectionModelOrDefault(iModel, std::move(pModel));
    CheckPredictionRows(*pSet);
    // Stricter than the model form: a list of one is checked too. {Raw} and {Normalized} are
    // refused here, though the model form lets them through to the contribution code; {P} passes
    // in both.
    RequireEveryWeight(weights, true, "GetProjectDataMatrix::GetContributionScoresPSMultiWeightMatrix");
    const BatchSetSources s(*pSet, "GetProjectData::GetContributionScoresPSMultiWeight");
    MatrixPtr pResult = Scored(reference, comparison, bCombined, [&](const Points& r, const Points& c) {
        return CD::GetBatchMultiWeightScoreContribution(s.X(), s.Y(), s.Batch(), r, c, &weights, &components);
    });
    Reconstruct(*pModel, eReconstruct, pResult);
    return pResult;
}

// Components are counted with the projection model lookup, matching the lookup in the list form.
// Since that form checks lists of any length, a weight outside the predictive table is refused
// here even for a single component.
MatrixPtr GetProjectDataMatrix::GetContributionScoresPSMultiWeightMatrix(
    int iModel, const Points& reference, const Points& comparison, WeightTypeE::WeightType eWeight,
    const IntegerList* pComponents, TriState::State eReconstruct, std::shared_ptr<const ProjectionModel> pModel,
    std::shared_ptr<const NCPredictions> pSet, bool bCombined) const
{
    const IntegerList components = OneWeightComponents(*this, iModel, eWeight, pComponents, pModel);
    const Weights weights(components.size(), eWeight);
    return GetContributionScoresPSMultiWeightMatrix(iModel, reference, comparison, weights, components, eReconstruct,
                                                    std::move(pModel), std::move(pSet), bCombined);
}

MatrixPtr GetProjectDataMatrix::GetContributionDModXPSMatrix(int iModel, const Points& points,
                                                             WeightTypeE::WeightType eWeight, int iComponent, int iYVar,
                                                             TriState::State eReconstruct,
                                                             std::shared_ptr<const ProjectionModel> pModel,
                                                             std::shared_ptr<const NCPredictions> pSet) const
{
    CheckDistanceComponent(iComponent, eWeight, "DModX contribution can not use component 0.");
    pSet = GetPredictionsOrDefault(iModel, std::move(pSet));
    pModel = GetProjectionModelOrDefault(iModel, std::move(pModel));
    CheckPredictionRows(*pSet);
    // The weight is tested before the sources are built, so a wrong weight is reported ahead of a
    // set that lacks its batch aligner.
    if (!IsOneOf(eWeight, {WeightTypeE::Normalized, WeightTypeE::RXCum, WeightTypeE::CoeffCS, WeightTypeE::VIP}))
        WrongWeight("GetProjectDataMatrix::GetContributionDModXPSMatrix");
    const BatchSetSources s(*pSet, "GetProjectData::GetContributionDModXPS");
    MatrixPtr pResult =
        OneRow(CD::GetBatchDModXContribution(s.X(), s.Y(), s.Batch(), points, eWeight, iComponent, iYVar));
    Reconstruct(*pModel, eReconstruct, pResult);
    return pResult;
}

// The set is known to be predictive, so the three sources are built on it directly, without the
// choice that BatchSetSources makes. DModYSet has already checked component, rows and weight, and
// its result keeps the set alive while the sources are in use.
MatrixPtr GetProjectDataMatrix::GetContributionDModYPSMatrix(int iModel, const Points& points,
                                                             WeightTypeE::WeightType eWeight, int iComponent,
                                                             std::shared_ptr<const PredictivePredictions> pSet) const
{
    pSet = DModYSet(*this, iModel, eWeight, iComponent, std::move(pSet));
    const CD::DerivedDataSource<const PredictivePredictions> x(*pSet);
    const CD::DerivedPredictiveSource<const PredictivePredictions> y(*pSet);
    const CD::DerivedBatchSource<const PredictivePredictions> b(*pSet);
    return OneRow(CD::GetBatchDModYContribution(x, y, b, points, eWeight, iComponent));
}
