// X statistics and limits of a projection model, from the members that
// PostComponent stored.
#include <algorithm>
#include <cmath>

#include "nc/model/ProjectionLimits.h"
#include "nc/model/VariableCVGroups.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;

// (before - after) / total, 0 for a zero total, -99 when any is missing.
float ExplainedShare(float total, float before, float after)
{
    // Zero is tested before missing, so a total of 0 gives 0 even when the other values are
    // missing. For a total of 200, falling from 80 to 50, the share is 30 / 200 = 0.15.
    if (total == 0)
        return 0.0f;
    if (total == kMis || before == kMis || after == kMis)
        return kMis;
    return (before - after) / total;
}

// Element by element: 1 - a / b, or (p - a) / b; missing stays missing.
NCDataVector<float> AdjustedShares(const NCDataVector<float>* pPrev, const NCDataVector<float>& cur,
                                   const NCDataVector<float>& first)
{
    NCDataVector<float> r(cur.Size(), kMis);
    for (int k = 1; k <= cur.Size(); ++k) {
        // Without pPrev the first value merely stands in for p so that the missing test below
        // passes; the formula then uses only c and f.
        const float p = pPrev ? (*pPrev)[k] : first[k], c = cur[k], f = first[k];
        // A zero initial variance leaves the element missing, whereas ExplainedShare returns 0 for
        // a zero total.
        if (p == kMis || c == kMis || f == kMis || f == 0)
            continue;
        // With f = 2, p = 1 and c = 0.5 the share of the single component is 0.25, and the
        // cumulative form without pPrev gives 0.75.
        r(k, pPrev ? (p - c) / f : 1.0f - c / f);
    }
    return r;
}
} // namespace

// mSSX[1] is the sum of squares before any component and mSSX[a + 1] the one after component a.
// Component 2 thus compares elements 2 and 3, and the strict upper bound on a keeps a + 1 inside
// the vector.
float ProjectionModel::GetR2X(int a) const
{
    DV_PRECONDITION(a >= 1 && a < mSSX.Size());
    return ExplainedShare(mSSX[1], mSSX[a], mSSX[a + 1]);
}

// Measures from the start instead of from the previous component, so a = 0 is allowed and gives 0
// for a nonzero, present total.
float ProjectionModel::GetR2XCum(int a) const
{
    DV_PRECONDITION(a >= 0 && a < mSSX.Size());
    return ExplainedShare(mSSX[1], mSSX[1], mSSX[a + 1]);
}

float ProjectionModel::GetXResidualVariance(int a, float* pDF) const
{
    // Out of range gives missing instead of a failed precondition, and pDF is then left unwritten.
    if (a < 0 || a > miNumComponents || a + 1 > mSSX.Size())
        return kMis;
    const int N = SizeObservations(), K = SizeXTerms();
    // Widened before multiplying, since N * K can exceed an int for large data. With 10
    // observations, 5 terms and 48 present values, 2 are missing.
    const long long nMissing = static_cast<long long>(N) * K - miNumPresentValues;
    return ProjectionLimits::XResidualVariance(mSSX[a + 1], N, K, mbCentered ? 1 : 0, GetDFDueToComp(a), nMissing, pDF);
}

// Adjusted R2X of component a (bCumulative: of components 1..a) from the
// residual variances; 0 for a = 0, -99 outside 0..A or without variances.
static float AdjustedR2X(const ProjectionModel& m, int a, bool bCumulative)
{
    if (a == 0)
        return 0.0f;
    if (a < 0 || a > m.GetComponents())
        return kMis;
    const float v0 = m.GetXResidualVariance(0), va = m.GetXResidualVariance(a);
    // A zero initial variance gives missing here, because both formulas below divide by it.
    if (v0 == kMis || va == kMis || v0 == 0)
        return kMis;
    // For the first component the previous variance is v0 itself, so both forms agree. With
    // variances 1.0, 0.6 and 0.45, component 2 alone gives 0.15 and the cumulative value is 0.55.
    if (bCumulative || a == 1)
        return 1.0f - va / v0;
    const float vp = m.GetXResidualVariance(a - 1);
    return vp == kMis ? kMis : (vp - va) / v0;
}

float ProjectionModel::GetR2XAdj(int a) const
{
    return AdjustedR2X(*this, a, false);
}

float ProjectionModel::GetR2XAdjCum(int a) const
{
    return AdjustedR2X(*this, a, true);
}

// Same indexing as GetR2X, but for one variable: row 1 of mSSVarX is the state before any
// component, row a + 1 the state after component a.
float ProjectionModel::GetR2VX(int a, int k) const
{
    DV_PRECONDITION(a >= 1 && a < mSSVarX.SizeRows());
    const float first = mSSVarX[1][k];
    if (first == 0)
        return 0.0f;
    return ExplainedShare(first, mSSVarX[a][k], mSSVarX[a + 1][k]);
}

float ProjectionModel::GetR2VXCum(int a, int k) const
{
    DV_PRECONDITION(a >= 0 && a < mSSVarX.SizeRows());
    const float first = mSSVarX[1][k];
    if (first == 0)
        return 0.0f;
    return ExplainedShare(first, first, mSSVarX[a + 1][k]);
}

// Divides each variable's residual sum of squares by its own degrees of freedom, so variables with
// more missing values get a smaller divisor.
NCDataVector<float> ProjectionModel::GetS2VarX(int a) const
{
    DV_PRECONDITION(a >= 0 && a + 1 <= mSSVarX.SizeRows());
    // X is needed only to count the missing values in each column.
    const NCDataMatrix<float> X = GetRawXResiduals(0);
    const int n = X.SizeRows(), f = GetDFDueToComp(a), c = mbCentered ? 1 : 0;
    NCDataVector<float> r = mSSVarX[a + 1];
    // The copy is detached before the loop overwrites it, so that mSSVarX keeps its sums of
    // squares.
    r.ForceUnlink();
    for (int k = 1; k <= r.Size(); ++k) {
        // With 20 observations, 2 of them missing, centring and 3 degrees of freedom for the
        // components, 20 - 2 - 1 - 3 = 14 remain. If nothing remains the variance is missing.
        const int d = n - X.GetNumColMisVal(k) - c - f;
        if (d <= 0 || r[k] == kMis)
            r(k, kMis);
        else
            r(k, r[k] / static_cast<float>(d));
    }
    return r;
}

// The range is checked before GetS2VarX is called, because that method has a precondition on a.
// Out of range therefore gives K missing values, and a = 0 gives K zeros.
NCDataVector<float> ProjectionModel::GetR2VXAdj(int a) const
{
    const int K = SizeXTerms();
    if (a == 0)
        return NCDataVector<float>(K, 0.0f);
    if (a < 0 || a > miNumComponents)
        return NCDataVector<float>(K, kMis);
    const NCDataVector<float> s0 = GetS2VarX(0), sa = GetS2VarX(a);
    // Component 1 is measured against the initial variance, so no previous vector is needed.
    if (a == 1)
        return AdjustedShares(nullptr, sa, s0);
    const NCDataVector<float> sp = GetS2VarX(a - 1);
    return AdjustedShares(&sp, sa, s0);
}

NCDataVector<float> ProjectionModel::GetR2VXAdjCum(int a) const
{
    const int K = SizeXTerms();
    if (a == 0)
        return NCDataVector<float>(K, 0.0f);
    if (a < 0 || a > miNumComponents)
        return NCDataVector<float>(K, kMis);
    return AdjustedShares(nullptr, GetS2VarX(a), GetS2VarX(0));
}

// One minus the ratio of residual to initial standard deviation: variances of 4 before and 1 after
// give 1 - sqrt(0.25) = 0.5.
NCDataVector<float> ProjectionModel::GetModelingPower(int a) const
{
    const NCDataVector<float> s0 = GetS2VarX(0), sa = GetS2VarX(a);
    NCDataVector<float> r(sa.Size(), kMis);
    for (int k = 1; k <= sa.Size(); ++k) {
        if (sa[k] == kMis || s0[k] == kMis)
            continue;
        // A variable without initial variance has nothing to be modelled.
        if (!(s0[k] > 0)) {
            r(k, 0.0f);
            continue;
        }
        const float v = 1.0f - std::sqrt(sa[k] / s0[k]);
        // The variance can grow when a component uses up degrees of freedom but explains little;
        // the negative result is then cut to 0.
        r(k, v > 0 ? v : 0.0f);
    }
    return r;
}

// Pools the squared residuals after weighting each by the modelling power of its variable and a
// weight for its row. Null pointers are filled in from this model; a caller that passes its own
// values must supply preprocessed residuals with columns matching the powers.
float ProjectionModel::GetMpowWeightedXResidualVariance(int a, const NCDataVector<float>* pMpow,
                                                        const NCDataMatrix<float>* pE) const
{
    if (a < 0 || a > miNumComponents)
        return kMis;
    NCDataVector<float> mpow;
    NCDataMatrix<float> E;
    // The locals live outside the branches so that the pointers stay valid for the rest of the
    // method.
    if (!pMpow) {
        mpow = GetModelingPower(a);
        pMpow = &mpow;
    }
    if (!pE) {
        E = GetXResiduals(a, false, false, TriState::No, TriState::No);
        pE = &E;
    }
    // W is the sum of squared powers: 0.5 and 0.2 give 0.29. It stays missing when there are
    // powers but none is present, and is 0 for an empty vector.
    double W = pMpow->Size() == 0 ? 0.0 : kMis;
    if (pMpow->GetNumMisVal() < pMpow->Size()) {
        W = 0;
        for (int k = 1; k <= pMpow->Size(); ++k)
            if ((*pMpow)[k] != kMis)
                W += static_cast<double>((*pMpow)[k]) * (*pMpow)[k];
    }
    double sum = 0;
    for (int i = 1; i <= pE->SizeRows(); ++i) {
        const NCDataVector<float>& row = (*pE)[i];
        // The weight is worked out per row from its own values, and a row without a weight adds
        // nothing to the sum.
        const float wi = GetMPowNormalisationWeight(W, *pMpow, row);
        if (wi == kMis)
            continue;
        for (int k = 1; k <= row.Size(); ++k) {
            if (row[k] == kMis || (*pMpow)[k] == kMis)
                continue;
            const double v = static_cast<double>(row[k]) * (*pMpow)[k] * wi;
            sum += v * v;
        }
    }
    const int N = SizeObservations(), K = SizeXTerms(), f = GetDFDueToComp(a);
    // Present minus N * K subtracts the number of missing values. With K = 5, N = 10, centring, f
    // = 2 and 48 present values this is 3 * 7 - 2 = 19.
    const long long d = static_cast<long long>(K - f) * (N - (mbCentered ? 1 : 0) - f) + miNumPresentValues -
                        static_cast<long long>(N) * K;
    // At least 1 is used as divisor, so a model without degrees of freedom left does not divide by
    // zero or a negative number.
    return static_cast<float>(sum / static_cast<double>(std::max(1LL, d)));
}

// The component's share of the centred sum of squares times the smaller of observations and terms.
// With 10 observations, 5 terms and a fall from a total of 50 to 20, the result is 5 * 30 / 50 =
// 3.
float ProjectionModel::CalculateEigenValue(int a)
{
    DV_PRECONDITION(a >= 1 && a < mSSXCentered.Size());
    const float total = mSSXCentered[1];
    if (total == kMis || mSSXCentered[a] == kMis || mSSXCentered[a + 1] == kMis || total == 0)
        return kMis;
    const int n = std::min(SizeObservations(), SizeXTerms());
    return static_cast<float>(n) * (mSSXCentered[a] - mSSXCentered[a + 1]) / total;
}

float ProjectionModel::GetEigenValue(int a) const
{
    if (a < 1)
        return kMis;
    return mEigenValues[a];
}

float ProjectionModel::GetTStandardDeviation(int a, float* pDF) const
{
    // Kept at 1 or more, so a single observation still gives a finite value here, while
    // GetTVariance reports missing for it.
    const float d = static_cast<float>(std::max(1, SizeObservations() - 1));
    if (pDF)
        *pDF = d;
    const float tss = mTSS[a];
    return tss == kMis ? kMis : std::sqrt(tss / d);
}

void ProjectionModel::GetTVariance(NCDataVector<float>& rVar, NCDataVector<float>* pDF,
                                   NCDataVector<float>* pMean) const
{
    const int n = mTSS.Size(), N = SizeObservations();
    rVar = NCDataVector<float>(n, kMis);
    // One observation has no score variance: -99, never a division by zero.
    for (int a = 1; a <= n && N > 1; ++a)
        if (mTSS[a] != kMis)
            rVar(a, mTSS[a] / static_cast<float>(N - 1));
    // Reported without a lower limit, so it is 0 for a single observation.
    if (pDF)
        *pDF = NCDataVector<float>(n, static_cast<float>(N - 1));
    if (pMean) {
        *pMean = NCDataVector<float>(n, 0.0f);
        // Means are computed only for an uncentred model; otherwise they stay 0. The bound on mT
        // covers the case where mTSS has more entries than there are score rows.
        for (int a = 1; a <= n && !mbCentered && a <= mT.SizeRows(); ++a)
            (*pMean)(a, static_cast<float>(mT[a].GetMean()));
    }
}

NCDataMatrix<float> ProjectionModel::GetOLevX() const
{
    const MatrixID id(0, 0, MatrixID::OLevX);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return *p;
    const NCDataMatrix<float> lev = GetOLev(GetT());
    mMatrixCache.CacheMatrix(id, lev);
    return lev;
}

// No stored sets is a normal state and gives null, so callers must test the result. Only when sets
// exist is a checked; components count from 1 and the vector from 0.
std::shared_ptr<const NCDataMatrix<float>> ProjectionModel::GetTCVSet(int a) const
{
    if (!mpTCVSets || mpTCVSets->empty())
        return nullptr;
    DV_PRECONDITION(a >= 1 && a <= static_cast<int>(mpTCVSets->size()));
    return (*mpTCVSets)[static_cast<size_t>(a - 1)];
}

int ProjectionModel::SizeTCVSets() const
{
    return mpTCVSets ? static_cast<int>(mpTCVSets->size()) : 0;
}

NCDataMatrix<float> ProjectionModel::GetPCVSet(int a, TriState::State eReconstruct) const
{
    if (!mpPCVSets)
        return {};
    DV_PRECONDITION(a >= 1 && a <= static_cast<int>(mpPCVSets->size()));
    // A component whose set a file left out has none.
    const auto& pSet = (*mpPCVSets)[static_cast<size_t>(a - 1)];
    if (!pSet)
        return {};
    // Works on a local matrix that is replaced if reconstruction applies; the stored set is only
    // read.
    NCDataMatrix<float> M = *pSet;
    if (ReconstructWavelets(eReconstruct))
        M = ReconstructMatrix(M, 0, false, false);
    return M;
}

NCDataVector<float> ProjectionModel::GetPCVStdDev(int a, TriState::State eReconstruct) const
{
    if (!mpPCVSets)
        return {};
    const NCDataMatrix<float> M = GetPCVSet(a, eReconstruct);
    // Each row of the set is one cross-validation round, and the factor passed on is G / (G - 1),
    // for example 7 / 6 for seven rounds.
    const float G = static_cast<float>(M.SizeRows());
    return CalcColumnStdDev(&M, G / (G - 1.0f));
}

NCDataVector<float> ProjectionModel::GetTCVStdDev(int a) const
{
    const auto pSet = GetTCVSet(a);
    if (!pSet)
        return {};
    // The rounds of the score set itself, whatever the loading sets hold.
    const float G = static_cast<float>(pSet->SizeRows());
    return CalcColumnStdDev(pSet.get(), G / (G - 1.0f));
}

// The component argument is ignored: the first loading set answers for all components. Seven
// rounds give 6, and without a first set the result is 0.
float ProjectionModel::GetCVStdDevDF(int) const
{
    if (!mpPCVSets || mpPCVSets->empty() || !mpPCVSets->front())
        return 0.0f;
    return static_cast<float>(mpPCVSets->front()->SizeRows() - 1);
}

NCDataVector<float> ProjectionModel::GetT2(int a) const
{
    NCDataVector<float> r(SizeObservations());
    CalculateT2(r, a, GetT(), mTMean, mTSS, SizeObservations() - 1, mModelOptions.mfT2ScoreCentre);
    return r;
}

// T2 adds up over components, so the range is a difference of two cumulative values: components 2
// to 4 are T2(4) - T2(1). A start of 1 or less needs no subtraction.
NCDataVector<float> ProjectionModel::GetT2Range(int a1, int a2) const
{
    NCDataVector<float> r = GetT2(a2);
    if (a1 > 1) {
        const NCDataVector<float> before = GetT2(a1 - 1);
        NCDataVector<float> diff(r.Size());
        NCDataVector<float>::Subtract(diff, r, before);
        return diff;
    }
    return r;
}

float ProjectionModel::GetT2Crit(int a, float p) const
{
    return ProjectionLimits::T2Crit(a, SizeObservations(), p);
}

float ProjectionModel::GetDModModelDF(int a) const
{
    return ProjectionLimits::DModModelDF(miNumPresentValues, SizeObservations(), SizeXTerms(), mbCentered ? 1 : 0, a);
}

float ProjectionModel::GetDModXCrit(int a, float fLevel, TriState::State eNormalised) const
{
    // Unlike the variance getters, which return missing, an invalid component raises an error with
    // a message for the user.
    if (a > miNumComponents || a < 0)
        throw NCError(ExceptionMessage("Component out of range ({1}).\nModel {2} has {3} components.") % a %
                      miModelNumber % miNumComponents);
    const int f = GetDFDueToComp(a);
    // Takes the degrees of freedom f and not the component number a.
    const float v = GetDModModelDF(f);
    // A missing level is the caller's way to ask for the model's own confidence level.
    if (fLevel == kMis)
        fLevel = mModelOptions.mfConfidenceLevel;
    const bool bNormalised = TriState::Resolve(eNormalised, mModelOptions.mbNormalizedDModX);
    // The residual variance is looked up only when the limit is wanted in absolute units; the
    // normalised case passes 0 in its place.
    const float s0 = bNormalised ? 0.0f : GetXResidualVariance(a);
    return ProjectionLimits::DModXCrit(SizeObservations(), SizeXTerms(), mbCentered ? 1 : 0, f, v, fLevel, bNormalised,
                                       s0);
}

// ---- helpers on the X terms ----------------------------------------------------------------------

void ProjectionModel::GetDefaultVarCVGroups(NCIntegralVector<int, kMisInt>& rGroups, int& rNumGroups,
                                            const ColumnTerms& terms, const NCVariables* pVariables, int iMaxGroups)
{
    VariableCVGroups::GetDefaultVarCVGroups(rGroups, rNumGroups, terms, pVariables, iMaxGroups);
}

// A model without X terms counts as having no quantitative variables.
int ProjectionModel::NumberOfQuantitativeVars(const NCVariables* pVariables) const
{
    return mpXTerms ? VariableCVGroups::NumberOfQuantitativeVars(*mpXTerms, pVariables) : 0;
}
