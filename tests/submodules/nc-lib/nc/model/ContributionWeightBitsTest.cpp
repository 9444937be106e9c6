// The weights and score contributions on sources built to break the
// arithmetic (missing values, NaN, infinities, signed zeros, huge and tiny
// values, all-zero loadings and a square that overflows, columns without
// present values, a score
// factor of exactly -99): every bit and every missing count as the element
// loops gave them before their values were written through the buffer
// (kept below as the reference), on 1, 2 and 8 threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "nc/mat/ThreadingControl.h"
#include "nc/model/Contributions.h"

namespace kr_test_ContributionWeightBitsTest
{
namespace
{
using Contributions::FloatMatrix;
using Contributions::FloatVector;
using Contributions::IntegerList;
using Contributions::Detail::DataSource;
using Contributions::Detail::PredictiveSource;
using W = WeightTypeE;
using Types = std::vector<W::WeightType>;
constexpr float kMis = -99.0f;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kComponents = 3;

// Ends the overrides that the calculations under test are not expected to call. Being noreturn, it
// lets overrides that return a reference do without a return statement, and a call to one fails
// the test by its exception.
[[noreturn]] void Unused()
{
    throw std::logic_error("not read by the weights");
}

// A value of the kind c % 10 from gen: plain, missing, NaN, infinities,
// signed zeros, large, tiny (subnormal), exactly -99's neighbour.
float Value(std::mt19937& gen, int c)
{
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    // Kinds 0, 8 and 9 fall to the plain value. Some kinds draw from gen and others do not, so the
    // values that follow depend on the kinds before them, though a given seed repeats the same
    // sequence.
    switch (c % 10) {
    case 1:
        return kMis;
    case 2:
        return std::numeric_limits<float>::quiet_NaN();
    case 3:
        return u(gen) < 0 ? -kInf : kInf;
    case 4:
        return u(gen) < 0 ? -0.0f : 0.0f;
    case 5:
        return 1.0e18f * u(gen);
    case 6:
        return 1e-41f * u(gen);
    case 7:
        // The float next to -99 on the side of zero, since floats of this size lie 2^-17 apart. It
        // must count as a present value, so a comparison with a tolerance would give a different
        // result.
        return -99.0f + 0x1p-17f;
    default:
        return u(gen);
    }
}

// Positions divisible by iEvery get a random kind and the others a plain value. With 1 each
// position is random; with an interval longer than the vector the whole of it is plain.
FloatVector Values(std::mt19937& gen, int K, int iEvery)
{
    std::uniform_int_distribution<int> kind(0, 9);
    FloatVector v(K);
    for (int k = 1; k <= K; ++k)
        v(k, k % iEvery == 0 ? Value(gen, kind(gen)) : Value(gen, 0));
    return v;
}

FloatMatrix Rows(std::mt19937& gen, int n, int K, int iEvery)
{
    FloatMatrix M(n, K, 0.0f);
    for (int a = 1; a <= n; ++a)
        M.SetRow(a, Values(gen, K, iEvery));
    return M;
}

// The model side of the weights: loadings of every kind of value (row 2 all
// zero: no normalisation), sums of squares with missing, zero, negative and
// NaN entries (term 5 missing), a data matrix whose column 3 has no present
// value and column 4 one.
class Source final : public DataSource
{
public:
    // All matrices come from one generator, so the order of these statements is part of the data:
    // moving one changes the values of those after it.
    Source(unsigned seed, int K) : mGen(seed), mK(K)
    {
        mX = Rows(mGen, 9, K, 3);
        // Narrow sources lack columns 3 and 4 and skip this. Column 4 keeps row 2, which is a
        // plain value because 4 is not divisible by 3.
        for (int i = 1; i <= mX.SizeRows() && K >= 4; ++i) {
            mX(i, 3, kMis);
            if (i != 2)
                mX(i, 4, kMis);
        }
        mP = Rows(mGen, kComponents, K, 2);
        for (int k = 1; k <= K; ++k)
            mP(2, k, 0.0f);
        mPo = Rows(mGen, 2, K, 4);
        // A square that overflows: no normalisation.
        mPo(2, 1, 3.0e38f);
        mT = Rows(mGen, kComponents, 9, 100);
        mR2 = Rows(mGen, kComponents, K, 3);
        mSS = Values(mGen, K, 2);
        // Terms 1, 6, 11 and so on get a sum of squares that is not negative, so that OldScale
        // takes a root there and does not clamp to 0. A NaN stays NaN.
        for (int k = 1; k <= K; k += 5)
            mSS(k, std::fabs(mSS[k]) * 9.0f);
        // A missing sum of squares: a missing scale, so that every weight
        // has a missing value (term 3, without a present value, divides its
        // sum by 1).
        if (K >= 5)
            mSS(5, kMis);
        mAverage = Values(mGen, K, 4);
    }

    const FloatVector& GetModelAverage() const override { return mAverage; }
    const FloatMatrix& GetXMatrix() const override { return mX; }
    int SizeXTerms() const override { return mK; }
    FloatMatrix GetP() const override { return mP; }
    FloatMatrix GetT() const override { return mT; }
    float GetR2VXCum(int a, int k) const override { return mR2[a][k]; }
    int SizeObservations() const override { return mX.SizeRows(); }
    int SizeModelObservations() const override { return mX.SizeRows(); }
    FloatVector GetModelSSVarX(int) const override { return mSS; }
    FloatMatrix GetXResiduals(int) const override { return mX; }
    FloatMatrix GetModelXResiduals(int) const override { return mX; }
    const NCObservations& GetObservations() const override { Unused(); }
    const VarObsInfoVector<ObservationInfo>& GetObservationInfoVector() const override { Unused(); }
    const VarObsInfoVector<ObservationInfo>& GetModelObservationInfoVector() const override { Unused(); }
    void GetModelTVariance(FloatVector&) const override { Unused(); }
    FloatVector GetModelTMean() const override { Unused(); }
    int GetComponents() const override { return kComponents; }
    // Back to "data units": 2x + 1 on the present values.
    void BackPipe(FloatVector& v) const override
    {
        // A missing value has to be skipped: 2 * -99 + 1 is -197, which would then pass for a
        // present value.
        for (int k = 1; k <= v.Size(); ++k)
            if (v[k] != kMis)
                v(k, 2.0f * v[k] + 1.0f);
    }
    FloatMatrix GetPo() const override { return mPo; }
    FloatMatrix GetTo() const override { return mT; }
    FloatMatrix GetModelT() const override { return mT; }
    FloatMatrix GetModelTo() const override { return mT; }
    void GetModelToVariance(FloatVector&) const override { Unused(); }
    FloatVector GetModelToMean() const override { Unused(); }

    // Draws from the source's generator (the groups' averages).
    FloatVector Draw(int iEvery) { return Values(mGen, mK, iEvery); }

private:
    std::mt19937 mGen;
    int mK;
    FloatMatrix mX, mP, mPo, mT, mR2;
    FloatVector mSS, mAverage;
};

class Predictive final : public PredictiveSource
{
public:
    // The same rules as for Source, on a generator of its own. With an interval of 1 each entry of
    // mB, the constant included, is of a random kind.
    Predictive(unsigned seed, int K) : mGen(seed)
    {
        mWStar = Rows(mGen, kComponents, K, 3);
        mVIP = Rows(mGen, kComponents, K, 2);
        // A constant row, then one row per X term; one Y term.
        mB = Rows(mGen, K + 1, 1, 1);
    }
    FloatMatrix GetYResiduals(int) const override { Unused(); }
    FloatMatrix GetWStar() const override { return mWStar; }
    // The same matrix for each component, so the component number makes no difference to the
    // coefficient weights.
    FloatMatrix GetRegressionCoefficients(int) const override { return mB; }
    FloatVector GetVIP(int a) const override { return mVIP[a]; }
    FloatVector GetModelSSVarY(int) const override { Unused(); }
    int SizeYTerms() const override { return 1; }
    float GetModelR2VYCum(int, int) const override { Unused(); }

private:
    std::mt19937 mGen;
    FloatMatrix mWStar, mVIP, mB;
};

// ---- the element loops as they were ----

float Finite(float x)
{
    // The missing value is itself finite and passes unchanged, so it must be told apart by the
    // caller where that matters.
    return std::isfinite(x) ? x : 0.0f;
}

// Scales v so that its squares add up to its length: (3, 4) has S = 25 and f = sqrt(2 / 25),
// giving about 0.849 and 1.131, whose squares sum to 2. Missing values add nothing to S but do
// count in n.
void OldNormalise(FloatVector& v)
{
    const int n = v.Size();
    if (n == 0)
        return;
    long double S = 0;
    for (int k = 1; k <= n; ++k)
        if (v[k] != kMis) {
            // The square is rounded to float before it is added. This decides the last bits, and
            // makes 3e38 overflow to infinity even though the sum is a long double.
            const float sq = v[k] * v[k];
            S += sq;
        }
    // A sum of zero, infinity or NaN gives no usable factor, and the whole vector becomes missing.
    if (S != 0 && std::isfinite(static_cast<double>(S))) {
        const double f = std::sqrt(static_cast<double>(n) / static_cast<double>(S));
        for (int k = 1; k <= n; ++k)
            if (v[k] != kMis)
                v(k, static_cast<float>(v[k] * f));
    } else {
        v = FloatVector(n, kMis);
    }
}

FloatVector OldRow(const FloatVector& row)
{
    FloatVector v = row;
    for (int k = 1; k <= v.Size(); ++k)
        if (v[k] != kMis)
            v(k, Finite(v[k]));
    return v;
}

// Three outcomes in a fixed order: a missing weight stays, a missing scale makes the weight
// missing, and otherwise the quotient is taken. The scale has to be tested first, since -99 would
// divide like any number.
void OldDivideByScale(FloatVector& w, const FloatVector& s)
{
    for (int k = 1; k <= w.Size(); ++k) {
        if (w[k] == kMis)
            continue;
        if (s[k] == kMis) {
            w(k, kMis);
            continue;
        }
        const float q = w[k] / s[k];
        // A scale of 0 gives infinity or NaN, and a NaN scale gives NaN; each ends as a weight of
        // 0 and not as a missing one.
        w(k, std::isfinite(q) ? q : 0.0f);
    }
}

// The standard deviation of each term from its sum of squares, with the present values less one as
// degrees of freedom. A missing sum of squares is left missing.
FloatVector OldScale(const DataSource& rSource)
{
    const FloatMatrix& R = rSource.GetModelXMatrix();
    FloatVector s = rSource.GetModelSSVarX(0);
    const int N = rSource.SizeModelObservations();
    const int K = std::min(R.SizeColumns(), s.Size());
    for (int k = 1; k <= K; ++k) {
        if (s[k] == kMis)
            continue;
        // A column without a present value divides by 1 as well.
        const int d = N - 1 - R.GetNumColMisVal(k);
        // With 9 rows, a full column divides by 8. Column 4 of Source has one present value, so d
        // is 0 and the divisor becomes 1; column 3 has none, so d is -1 and the same holds.
        const float f = s[k] / static_cast<float>(d < 1 ? 1 : d);
        // A negative quotient is clamped to 0. A NaN fails the comparison and goes through the
        // root, to become a weight of 0 in OldDivideByScale.
        s(k, std::sqrt(f < 0.0f ? 0.0f : f));
    }
    return s;
}

// Builds the weight of one type in fixed steps: fetch the row, replace values that are not finite
// by 0, normalise, drop the sign for some types, then divide by the scale. Normalising has to come
// before the division, as both change the numbers and the result is compared bit by bit.
FloatVector OldWeight(const DataSource& x, const PredictiveSource& y, W::WeightType e, int a)
{
    const int K = x.SizeXTerms();
    FloatVector w;
    switch (e) {
    // Raw leaves at once with ones, without normalising or dividing by the scale.
    case W::Raw:
        return FloatVector(K, 1.0f);
    case W::Normalized:
        w = FloatVector(K, 1.0f);
        break;
    case W::RXCum:
        w = FloatVector(K, kMis);
        for (int k = 1; k <= K; ++k) {
            const float r2 = x.GetR2VXCum(a, k);
            // A missing R2 stays missing, while zero, negative and NaN values give 0 because they
            // fail r2 > 0. An infinite one has an infinite root, which Finite turns to 0.
            if (r2 != kMis)
                w(k, r2 > 0.0f ? Finite(std::sqrt(r2)) : 0.0f);
        }
        OldNormalise(w);
        break;
    case W::VIP:
        w = OldRow(y.GetVIP(a));
        OldNormalise(w);
        break;
    case W::CoeffCS:
    case W::CoeffCSRaw: {
        const FloatMatrix B = y.GetRegressionCoefficients(a);
        w = FloatVector(K, kMis);
        // Row 1 of B is the constant, so term k is read from row k + 1. The single Y term is
        // column 1.
        for (int k = 1; k <= K; ++k)
            if (const float b = B[k + 1][1]; b != kMis)
                w(k, Finite(b));
        OldNormalise(w);
        // This is the one difference between the two types: CoeffCSRaw keeps the sign of the
        // coefficient.
        if (e == W::CoeffCS)
            w.Abs();
        break;
    }
    default:
        w = OldRow(e == W::P ? x.GetP()[a] : e == W::Po ? x.GetPo()[a] : y.GetWStar()[a]);
        OldNormalise(w);
        w.Abs();
        break;
    }
    OldDivideByScale(w, OldScale(x));
    return w;
}

// A position missing in either operand is not written and keeps what the new vector starts with.
// Results that are not finite are kept as they are.
FloatVector OldElementwise(const FloatVector& a, const FloatVector& b, bool bMinus)
{
    FloatVector r(a.Size());
    for (int k = 1; k <= a.Size(); ++k)
        if (a[k] != kMis && b[k] != kMis)
            r(k, bMinus ? a[k] - b[k] : a[k] * b[k]);
    return r;
}

FloatVector OldSingle(const DataSource& x, const PredictiveSource& y, const FloatVector* pReference, FloatVector c,
                      W::WeightType e, int a)
{
    // Without a reference the observation is compared with the model average.
    FloatVector r = pReference ? *pReference : x.GetModelAverage();
    // For raw weights both sides go to data units before the subtraction, and no weight is
    // applied.
    if (e == W::Raw) {
        x.BackPipe(r);
        x.BackPipe(c);
        return OldElementwise(c, r, true);
    }
    // The difference is stored before it is multiplied, so a difference of exactly -99 is read as
    // missing in the product.
    return OldElementwise(OldElementwise(c, r, true), OldWeight(x, y, e, a), false);
}

// Joins several weights into one: each is multiplied by its score difference over the spread,
// squared and added, and the root is taken after dividing by the sum F of the squared factors.
// Weights 2 and 1 with factors 3 and 4 give sqrt((36 + 16) / 25), about 1.44. X1 is the reference
// that is subtracted from X2.
FloatVector OldMulti(const DataSource& x, const PredictiveSource& y, FloatVector X1, FloatVector X2,
                     const FloatVector& T1, const FloatVector& T2, const Types& types, const IntegerList& components,
                     const FloatVector& scale)
{
    const int K = x.SizeXTerms();
    const std::size_t n = types.size();
    // Without weight types the combined weight stays 1; otherwise it starts at 0 as a running sum.
    FloatVector Wt(K, n == 0 ? 1.0f : 0.0f);
    float F = 0.0f;
    // The component list is walked in step with the types and must be at least as long.
    auto it = components.begin();
    for (std::size_t k = 0; k < n; ++k, ++it) {
        FloatVector v = OldWeight(x, y, types[k], *it);
        float f = 0.0f;
        if (types[k] != W::Normalized && types[k] != W::Raw) {
            // The scores and the spread are indexed by the position in the type list, not by the
            // component number, so a repeated component can have different values.
            const int i = static_cast<int>(k) + 1;
            const float t1 = T1[i], t2 = T2[i], s = scale[i];
            if (t1 != kMis && t2 != kMis && s != kMis) {
                const float q = (t1 - t2) / s;
                // A spread of 0 gives a factor of 0, as does a missing score or spread; the weight
                // then adds nothing to the present terms.
                f = std::isfinite(q) ? q : 0.0f;
            }
            FloatVector::Multiply(v, v, f);
        }
        for (int j = 1; j <= K; ++j) {
            // Missing is final: once one weight lacks a value for a term, later weights cannot
            // bring it back.
            if (Wt[j] == kMis)
                continue;
            if (v[j] == kMis) {
                Wt(j, kMis);
                continue;
            }
            const float sq = v[j] * v[j];
            Wt(j, Wt[j] + sq);
        }
        const float f2 = f * f;
        // Normalized and Raw weights keep f at 0, so they add to Wt unmultiplied but not to F.
        F += f2;
    }
    // F is 0 when no factor counted, and the sum is then left undivided.
    if (F != 0.0f)
        FloatVector::Multiply(Wt, Wt, 1.0L / F);
    for (int j = 1; j <= K; ++j)
        if (Wt[j] != kMis)
            Wt(j, std::sqrt(Wt[j]));
    // Data units apply when there is no weight at all or a single raw one; a mixture stays in
    // scaled units.
    if (n == 0 || (n == 1 && types[0] == W::Raw)) {
        x.BackPipe(X1);
        x.BackPipe(X2);
    }
    return OldElementwise(OldElementwise(X2, X1, true), Wt, false);
}

// ---- comparison ----

std::string Fingerprint(const FloatVector& v)
{
    // Comparing the bits as integers tells 0.0 (0) from -0.0 (2147483648) and lets equal NaNs
    // match, which a comparison of floats would not do. The stored missing count is part of the
    // text, so a wrong count fails even with the right values.
    std::string out = std::to_string(v.Size()) + " missing " + std::to_string(v.GetNumMisVal()) + ":";
    for (int k = 1; k <= v.Size(); ++k) {
        const float x = v[k];
        std::uint32_t u = 0;
        std::memcpy(&u, &x, sizeof u);
        out += ' ' + std::to_string(u);
    }
    return out;
}

// Whether v holds every kind the test is after.
bool HasEveryKind(const FloatVector& v)
{
    bool bMissing = false, bZero = false, bPlain = false;
    for (int k = 1; k <= v.Size(); ++k) {
        bMissing |= v[k] == kMis;
        bZero |= v[k] == 0.0f;
        bPlain |= v[k] != kMis && v[k] != 0.0f && std::isfinite(v[k]);
    }
    return bMissing && bZero && bPlain;
}

// The first n values of each vector.
std::vector<FloatVector> Shortened(std::vector<FloatVector> v, int n)
{
    // Removes from position n + 1 to the end, so n must not exceed the length. Vectors of 4 cut to
    // 1 lose three values.
    for (FloatVector& u : v)
        u.RemoveValues(n + 1, u.Size() - n);
    return v;
}

// Sets the thread count for a scope. The destructor resets it however the scope is left, so the
// setting does not reach other tests.
struct ThreadsFor
{
    explicit ThreadsFor(int n)
    {
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(n);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(n > 1);
    }
    ~ThreadsFor() { NCMultiThreading::ThreadingControl::Reset(); }
};

constexpr unsigned kSeeds[] = {1u, 7u, 2024u};
// Width 1 skips the special columns of Source, 8 has them all, and 37 is wide enough for the
// checks on the kinds of values.
constexpr int kWidths[] = {1, 8, 37};

TEST(ContributionWeightBits, WeightsAsTheElementLoops)
{
    const Types types = {W::Normalized, W::P, W::RXCum, W::VIP, W::Po, W::WStar, W::CoeffCS, W::CoeffCSRaw};
    for (const int threads : {1, 2, 8}) {
        const ThreadsFor t(threads);
        for (const unsigned seed : kSeeds)
            for (const int K : kWidths) {
                const Source x(seed, K);
                const Predictive y(seed + 1, K);
                for (const W::WeightType e : types)
                    for (int a = 1; a <= (e == W::Po ? 2 : kComponents); ++a) {
                        // This weight does not depend on the component, so one round is enough.
                        if (e == W::Normalized && a > 1)
                            break;
                        const FloatVector w = Contributions::Detail::GetWeightVector(x, &y, e, a, 1);
                        EXPECT_EQ(Fingerprint(w), Fingerprint(OldWeight(x, y, e, a)))
                            << "seed " << seed << ", K " << K << ", weight " << e << ", component " << a << ", threads "
                            << threads;
                    }
            }
    }
    // The data reach the kinds above: a weight with missing, zero and plain
    // values, and an all-zero loading row that normalises to all missing.
    const Source x(kSeeds[0], 37);
    const Predictive y(kSeeds[0] + 1, 37);
    EXPECT_TRUE(HasEveryKind(OldWeight(x, y, W::P, 1)));
    // Row 2 of P is all zero, so its sum of squares is 0; in row 2 of Po one square overflows.
    // Both end in the branch that makes the whole weight missing.
    EXPECT_EQ(OldWeight(x, y, W::P, 2).GetNumMisVal(), 37);
    EXPECT_EQ(OldWeight(x, y, W::Po, 2).GetNumMisVal(), 37);
    for (const W::WeightType e : {W::P, W::Po, W::WStar, W::VIP, W::RXCum, W::CoeffCS})
        EXPECT_TRUE(HasEveryKind(OldWeight(x, y, e, 1))) << e;
}

TEST(ContributionWeightBits, SingleWeightContributionsAsTheElementLoops)
{
    const Types types = {W::Normalized, W::P, W::RXCum, W::Raw, W::Po, W::WStar, W::VIP};
    for (const int threads : {1, 2, 8}) {
        const ThreadsFor t(threads);
        for (const unsigned seed : kSeeds)
            for (const int K : kWidths) {
                Source x(seed, K);
                const Predictive y(seed + 1, K);
                // The two draws happen in the order written and advance the source's generator, so
                // swapping them would change the data.
                const FloatVector reference = x.Draw(3), comparison = x.Draw(2);
                for (const W::WeightType e : types)
                    for (const FloatVector* pReference : {static_cast<const FloatVector*>(nullptr), &reference}) {
                        // The call writes its result over the comparison values, so each round
                        // needs a fresh copy.
                        FloatVector c = comparison;
                        Contributions::Detail::CalculateSingleWeightScoreContribution(x, &y, pReference, &c, e, 1, 0);
                        EXPECT_EQ(Fingerprint(c), Fingerprint(OldSingle(x, y, pReference, comparison, e, 1)))
                            << "seed " << seed << ", K " << K << ", weight " << e << ", reference "
                            << (pReference != nullptr) << ", threads " << threads;
                    }
            }
    }
}

TEST(ContributionWeightBits, MultiWeightContributionsAsTheElementLoops)
{
    // Score differences over spreads: plain, not finite (a zero spread),
    // plain or exactly -99 ((0 - 99) / 1, which turns its weight all
    // missing), a missing spread.
    const auto scores = [](bool bMinus99) {
        // The factors by position are 0.25 / 0.75 = 1/3, then 0 from the zero spread, then 0.625 /
        // 1 or -99, and last 0 from the missing spread.
        FloatVector t1(4, 0.5f), t2(4, 0.25f), s(4, 0.75f);
        t1(3, bMinus99 ? 0.0f : 0.5f);
        t2(3, bMinus99 ? 99.0f : -0.125f);
        s(2, 0.0f);
        s(3, 1.0f);
        s(4, kMis);
        return std::vector<FloatVector>{t1, t2, s};
    };
    struct Case
    {
        Types types;
        IntegerList components;
        bool bMinus99;
    };
    // The list covers no weight, Raw alone and Normalized alone, which take different routes
    // through the units and the division by F, then repeated components and mixed types. Types and
    // components must have equal lengths in each case.
    const std::vector<Case> cases = {
        {{}, {}, false},
        {{W::Raw}, {1}, false},
        {{W::Normalized}, {1}, false},
        {{W::P, W::P, W::P}, {1, 3, 1}, false},
        {{W::P, W::P, W::P}, {1, 3, 1}, true},
        {{W::P, W::P}, {1, 2}, false},
        {{W::P, W::RXCum, W::P, W::Normalized}, {3, 1, 1, 1}, true},
        {{W::Po, W::P, W::WStar, W::VIP}, {1, 1, 3, 2}, false},
    };
    for (const int threads : {1, 2, 8}) {
        const ThreadsFor t(threads);
        for (const unsigned seed : kSeeds)
            for (const int K : kWidths) {
                Source x(seed, K);
                const Predictive y(seed + 1, K);
                const FloatVector X1 = x.Draw(3), X2 = x.Draw(2);
                for (std::size_t c = 0; c < cases.size(); ++c) {
                    const Case& k = cases[c];
                    const int n = static_cast<int>(k.types.size());
                    // The scores are cut to one entry per weight, so a case with one type uses the
                    // first position alone.
                    const std::vector<FloatVector> v = Shortened(scores(k.bMinus99), n);
                    const FloatVector &t1 = v[0], &t2 = v[1], &s = v[2];
                    // The result comes back in x2, so both vectors are copied to keep X1 and X2
                    // for the reference and the next case.
                    FloatVector x1 = X1, x2 = X2;
                    Contributions::Detail::CalculateMultiWeightScoreContribution(x, &y, &x1, &x2, &t1, &t2, &k.types,
                                                                                 &k.components, s);
                    EXPECT_EQ(Fingerprint(x2), Fingerprint(OldMulti(x, y, X1, X2, t1, t2, k.types, k.components, s)))
                        << "seed " << seed << ", K " << K << ", case " << c << ", threads " << threads;
                }
            }
    }
    // The cases reach what they are after: three weights mix to missing,
    // zero and plain values; a factor of -99 leaves no value; the all-zero
    // loading row normalises to all missing.
    Source x(kSeeds[0], 37);
    const Predictive y(kSeeds[0] + 1, 37);
    const FloatVector X1 = x.Draw(3), X2 = x.Draw(2);
    for (const bool bMinus99 : {false, true}) {
        const std::vector<FloatVector> v = Shortened(scores(bMinus99), 3);
        const FloatVector r = OldMulti(x, y, X1, X2, v[0], v[1], {W::P, W::P, W::P}, {1, 3, 1}, v[2]);
        EXPECT_EQ(bMinus99 ? r.GetNumMisVal() == 37 : HasEveryKind(r), true) << bMinus99;
    }
    const std::vector<FloatVector> v = Shortened(scores(false), 2);
    // The second weight has a factor of 0 but comes from the all-zero row, so its values are
    // missing, and multiplying by 0 does not make them present. The result therefore has 37
    // missing values.
    EXPECT_EQ(OldMulti(x, y, X1, X2, v[0], v[1], {W::P, W::P}, {1, 2}, v[2]).GetNumMisVal(), 37);
}
} // namespace
} // namespace kr_test_ContributionWeightBitsTest
