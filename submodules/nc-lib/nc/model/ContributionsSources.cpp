// The contribution sources over fitted models and over prediction sets: the
// plain operations read the wrapped object's own observations, the GetModel
// operations the model behind it.
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "nc/dataset/VarObsInfo.h"
#include "nc/model/Contributions.h"
#include "nc/model/ModelProject.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PCAPredictions.h"
#include "nc/model/PLSModel.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/WSSpec.h"

namespace Contributions::Detail
{
namespace
{
using NCMissing::kMis;

// Picks the branch at compile time, which the code needs because sets and models are called with
// different argument lists, as in GetXResiduals.
template <class T>
constexpr bool IsSet = std::is_base_of_v<NCPredictions, std::remove_const_t<T>>;

[[noreturn]] void NotOPLS()
{
    throw NCError(ExceptionMessage("The model is not an OPLS model."));
}

// Views the same object under its O2PLS type and takes no ownership. The pointer form of the cast
// gives null on a mismatch, so the caller gets an NCError rather than std::bad_cast.
const NCO2PLSModel& O2PLSOf(const ProjectionModel& rModel)
{
    const auto* p = dynamic_cast<const NCO2PLSModel*>(&rModel);
    if (!p)
        NotOPLS();
    return *p;
}

// The X-side model behind a prediction set: the projection part of the
// predictive model that made a predictive set, else the set's model.
const ProjectionModel& ModelBehind(const NCPredictions& rSet)
{
    // A predictive set whose contribution model is null falls through to the set's own model, just
    // as a non-predictive set does. The reference outlives the local pModel, so it relies on the
    // set holding on to that model.
    if (const auto* pPred = dynamic_cast<const PredictivePredictions*>(&rSet))
        if (const auto pModel = pPred->GetContributionModel())
            return pModel->GetProjectionPart();
    return rSet.GetModel();
}

// Per row of M, the sum of squares about 0 over N - 1 (N: the columns).
FloatVector RowVariancesAboutZero(const FloatMatrix& M)
{
    FloatVector v;
    // The divisor comes from the column count, so missing values do not lower it: a row 1, -1,
    // missing, 2 gives 6 / 3 = 2. With more than one column a row of only missing values gives 0,
    // while with a single column the result is missing.
    const int N = M.SizeColumns();
    for (int r = 1; r <= M.SizeRows(); ++r) {
        long double ss = 0;
        const FloatVector& row = M[r];
        for (int j = 1; j <= row.Size(); ++j) {
            const float x = row[j];
            if (x != kMis) {
                // Each square is rounded to float before it joins the long double sum; squaring in
                // a wider type would change the last digits of the result.
                const float sq = x * x;
                ss += sq;
            }
        }
        v.push_back(N > 1 ? static_cast<float>(ss / (N - 1)) : kMis);
    }
    return v;
}
} // namespace

template <class T>
const ProjectionModel& DerivedDataSource<T>::Model() const
{
    if constexpr (IsSet<T>)
        return ModelBehind(*mpObject);
    else
        return *mpObject;
}

template <class T>
const FloatVector& DerivedDataSource<T>::GetModelAverage() const
{
    // An empty vector stands for "not read yet", so a model that returns no averages is asked
    // again on the next call.
    if (mModelAverage.Size() == 0) {
        // The column means of the model's preprocessed X, which the model
        // keeps once read (the averages kept with the model when the data
        // are gone).
        mModelAverage = Model().GetXVarAverage();
    }
    return mModelAverage;
}

template <class T>
const FloatMatrix& DerivedDataSource<T>::ModelX() const
{
    // A prediction set needs a second matrix, since its own X differs from the model's. For a
    // model the two are the same, so the one kept by GetXMatrix serves both and no copy is made.
    if constexpr (IsSet<T>) {
        if (mModelX.SizeColumns() == 0)
            mModelX = Model().GetXResiduals(0, false, false, TriState::No, TriState::No);
        return mModelX;
    } else {
        return GetXMatrix();
    }
}

template <class T>
const FloatVector& DerivedDataSource<T>::GetScale() const
{
    if (!mbScale) {
        // GetScaleVector calls back into this object for the model's X, its sums of squares and
        // its observation count. The flag is set only after it returns, so an exception leaves the
        // scale unread, and even an empty result is kept.
        mScale = GetScaleVector(*this);
        mbScale = true;
    }
    return mScale;
}

template <class T>
const DataSource::Segments& DerivedDataSource<T>::GetModelSegments() const
{
    if (!mbSegments) {
        // The observation information comes from the model even when a prediction set is wrapped,
        // so the segments describe the model's observations and not those of the set.
        mSegments = FindSegments(*this, GetModelObservationInfoVector());
        mbSegments = true;
    }
    return mSegments;
}

template <class T>
const FloatMatrix& DerivedDataSource<T>::GetXMatrix() const
{
    if (mXMatrix.SizeColumns() == 0)
        mXMatrix = GetXResiduals(0);
    return mXMatrix;
}

template <class T>
int DerivedDataSource<T>::SizeXTerms() const
{
    return mpObject->SizeXTerms();
}

template <class T>
FloatMatrix DerivedDataSource<T>::GetP() const
{
    // Loadings belong to the model, while GetT below asks the wrapped object, since the scores
    // follow its own observations.
    return Model().GetP(TriState::No);
}

template <class T>
FloatMatrix DerivedDataSource<T>::GetT() const
{
    return mpObject->GetT();
}

template <class T>
float DerivedDataSource<T>::GetR2VXCum(int a, int k) const
{
    return Model().GetR2VXCum(a, k);
}

template <class T>
int DerivedDataSource<T>::SizeObservations() const
{
    return mpObject->SizeObservations();
}

template <class T>
int DerivedDataSource<T>::SizeModelObservations() const
{
    return Model().SizeObservations();
}

template <class T>
FloatVector DerivedDataSource<T>::GetModelSSVarX(int a) const
{
    const FloatMatrix& ss = Model().GetSSVarX();
    // Row 1 holds component 0, so component a is in row a + 1. With three rows, a = 0 to 2 are
    // served and a = 3 is refused because 4 > 3. GetScaleVector depends on the row for component
    // 0.
    if (a < 0 || a + 1 > ss.SizeRows())
        throw NCError(ExceptionMessage("The model holds no sums of squares for component {1}.") % std::to_string(a));
    return ss[a + 1];
}

template <class T>
FloatMatrix DerivedDataSource<T>::GetXResiduals(int a) const
{
    if constexpr (IsSet<T>)
        return mpObject->GetXResiduals(a, false, false, TriState::No);
    else
        return mpObject->GetXResiduals(a, false, false, TriState::No, TriState::No);
}

template <class T>
FloatMatrix DerivedDataSource<T>::GetModelXResiduals(int a) const
{
    // Component 0 is served from the kept matrix, though still returned as a copy; any other
    // component is asked of the model on every call.
    if (a == 0)
        return ModelX();
    return Model().GetXResiduals(a, false, false, TriState::No, TriState::No);
}

template <class T>
const NCObservations& DerivedDataSource<T>::GetObservations() const
{
    // The returned reference points into the project and not into this object, so the project must
    // stay alive while the caller uses it.
    const auto pProject = mpObject->GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the prediction set is closed."));
    return static_cast<const ModelProject&>(*pProject).GetObservations();
}

template <class T>
const VarObsInfoVector<ObservationInfo>& DerivedDataSource<T>::GetObservationInfoVector() const
{
    return mpObject->GetObservationInfoVector();
}

template <class T>
const VarObsInfoVector<ObservationInfo>& DerivedDataSource<T>::GetModelObservationInfoVector() const
{
    return Model().GetObservationInfoVector();
}

template <class T>
void DerivedDataSource<T>::GetModelTVariance(FloatVector& rVariance) const
{
    rVariance.Clear();
    Model().GetTVariance(rVariance, nullptr, nullptr);
}

template <class T>
FloatVector DerivedDataSource<T>::GetModelTMean() const
{
    // The model may return more means than it has components; the surplus at the end is cut. With
    // five means and A = 3, two values are removed from position 4 on. A shorter vector is left as
    // it is.
    FloatVector mean = Model().GetTMean();
    const int A = Model().GetComponents();
    if (mean.Size() > A)
        mean.RemoveValues(A + 1, mean.Size() - A);
    return mean;
}

template <class T>
int DerivedDataSource<T>::GetComponents() const
{
    return mpObject->GetComponents();
}

template <class T>
void DerivedDataSource<T>::BackPipe(FloatVector& rVector) const
{
    // The pipe works on matrices, so the vector travels as a single row and is copied back
    // afterwards. It needs one value per X term, in the order of GetXTerms. When the project is
    // closed the exception comes before rVector is changed.
    FloatMatrix M;
    M.InsertRow(1, rVector);
    const auto pProject = mpObject->GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the prediction set is closed."));
    PredictionModelCalculations::BackPipeVariables(M, pProject, BlockE::X, mpObject->GetModelNumber(),
                                                   mpObject->GetXTerms(), true, true);
    rVector = M[1];
}

template <class T>
FloatMatrix DerivedDataSource<T>::GetPo() const
{
    return O2PLSOf(Model()).GetPo(TriState::No);
}

template <class T>
FloatMatrix DerivedDataSource<T>::GetTo() const
{
    // T may be the general prediction type while the object is an O2PLS set, so the kind is tested
    // at run time. Sets and models go through separate casts, and both end in the same error when
    // the kind is wrong.
    if constexpr (IsSet<T>) {
        const auto* p = dynamic_cast<const NCO2PLSPredictions*>(mpObject);
        if (!p)
            NotOPLS();
        return p->GetTo();
    } else {
        return O2PLSOf(*mpObject).GetTo();
    }
}

template <class T>
FloatMatrix DerivedDataSource<T>::GetModelT() const
{
    return Model().GetT();
}

template <class T>
FloatMatrix DerivedDataSource<T>::GetModelTo() const
{
    return O2PLSOf(Model()).GetTo();
}

template <class T>
void DerivedDataSource<T>::GetModelToVariance(FloatVector& rVariance) const
{
    // The variances are worked out once and then copied to the caller. A model without orthogonal
    // score rows gives an empty vector, which also reads as "not done yet" and is formed again on
    // each call.
    if (mToVariance.Size() == 0)
        mToVariance = RowVariancesAboutZero(GetModelTo());
    rVariance = mToVariance;
}

template <class T>
FloatVector DerivedDataSource<T>::GetModelToMean() const
{
    // One mean per row of To, in the same order as the variances of GetModelToVariance. Those
    // variances are taken about 0 and not about these means.
    const FloatMatrix To = GetModelTo();
    FloatVector mean;
    mean.Reserve(To.SizeRows());
    for (int r = 1; r <= To.SizeRows(); ++r)
        mean.push_back(static_cast<float>(To[r].GetMean()));
    return mean;
}

// The member bodies are defined in this source file, so a type not instantiated here fails at link
// time when other sources use it.
template class DerivedDataSource<const ProjectionModel>;
template class DerivedDataSource<const NCPCModel>;
template class DerivedDataSource<const NCPredictions>;
template class DerivedDataSource<const NCPCPredictions>;
template class DerivedDataSource<const PredictivePredictions>;
template class DerivedDataSource<const NCO2PLSPredictions>;

// ---- predictive sources ----

namespace
{
template <class T>
constexpr bool IsPredictiveSet = std::is_base_of_v<PredictivePredictions, std::remove_const_t<T>>;

// The VIP of the model kinds that hold one: the PLS kinds over components
// 1..a, the models fitted by the O2PLS method their total VIP.
FloatVector VIPOf(const PredictiveModel& rModel, int a)
{
    // The O2PLS cast is tried first, so a model that passes both casts answers with its total VIP.
    if (const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(&rModel))
        return pO2->GetVIP(a, TriState::No);
    if (const auto* pPLS = dynamic_cast<const NCPLSModel*>(&rModel))
        return pPLS->GetVIP(a, TriState::No);
    throw NCError(ExceptionMessage("{1} can not be used as a contribution weight for non-predictive models.") % "VIP");
}
} // namespace

template <class T>
const PredictiveModel& DerivedPredictiveSource<T>::Model() const
{
    // Unlike ModelBehind there is no fallback here: the callers need the predictive interface,
    // which the set's plain model does not offer, so a null model is an error.
    if constexpr (IsPredictiveSet<T>) {
        const auto pModel = mpObject->GetContributionModel();
        if (!pModel)
            throw NCError(ExceptionMessage("The model of the prediction set is gone."));
        // The prediction set keeps its model alive.
        return *pModel;
    } else {
        return *mpObject;
    }
}

template <class T>
FloatMatrix DerivedPredictiveSource<T>::GetYResiduals(int a) const
{
    // The Y residuals follow the wrapped object's observations; the weights, coefficients and sums
    // of squares below come from the model.
    return mpObject->GetYResiduals(a, false, false, TriState::No);
}

template <class T>
FloatMatrix DerivedPredictiveSource<T>::GetWStar() const
{
    return Model().GetWStar(TriState::No);
}

template <class T>
FloatMatrix DerivedPredictiveSource<T>::GetRegressionCoefficients(int a) const
{
    // The weight types CoeffCS and CoeffCSRaw both read this matrix. They part only in
    // GetWeightVector, where CoeffCS drops the sign after normalising.
    return Model().GetRegressionCoefficients(a, PredictiveModel::CoeffCS, TriState::No, TriState::No);
}

template <class T>
FloatVector DerivedPredictiveSource<T>::GetVIP(int a) const
{
    return VIPOf(Model(), a);
}

template <class T>
FloatVector DerivedPredictiveSource<T>::GetModelSSVarY(int a) const
{
    return Model().GetSSVarY(a);
}

template <class T>
int DerivedPredictiveSource<T>::SizeYTerms() const
{
    return Model().SizeYTerms();
}

template <class T>
float DerivedPredictiveSource<T>::GetModelR2VYCum(int a, int m) const
{
    return Model().GetR2VYCum(a, m);
}

template class DerivedPredictiveSource<const PredictiveModel>;
template class DerivedPredictiveSource<const PredictivePredictions>;
template class DerivedPredictiveSource<const NCO2PLSPredictions>;

// ---- batch sources ----

template <class T>
FloatVector DerivedBatchSource<T>::GetBatchYVarTreated() const
{
    // A flag marks the value as read, not the size, so an empty maturity is asked for only once.
    if (!mbMaturity) {
        // A prediction set's maturity comes through the model's Y pipe, whose
        // batch preprocessing treated it as the model's own on the way in.
        mMaturity = mpObject->GetBatchYVarTreated();
        mbMaturity = true;
    }
    return mMaturity;
}

template <class T>
FloatVector DerivedBatchSource<T>::GetModelBatchYVarTreated() const
{
    if (!mbModelMaturity) {
        // For a set, ModelBehind leads to the projection part of the predictive model where there
        // is one. For a model this gives the same values as GetBatchYVarTreated, kept a second
        // time.
        if constexpr (IsSet<T>)
            mModelMaturity = ModelBehind(*mpObject).GetBatchYVarTreated();
        else
            mModelMaturity = mpObject->GetBatchYVarTreated();
        mbModelMaturity = true;
    }
    return mModelMaturity;
}

template class DerivedBatchSource<const ProjectionModel>;
template class DerivedBatchSource<const NCPredictions>;
template class DerivedBatchSource<const PredictivePredictions>;
template class DerivedBatchSource<const NCO2PLSPredictions>;
} // namespace Contributions::Detail
