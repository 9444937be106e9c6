#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <omp.h>

#include "ContainerTestUtil.h"
#include "NumericsFixture.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/ThreadingControl.h"
#include "utl/Precondition.h"

using namespace numerics_test;
using NCMultiThreading::ThreadingControl;

namespace
{
// Sets the threading switch and its processor count, and puts both back at
// the end of the scope.
// The runtime's dynamic team sizing is switched off meanwhile, so that a
// busy machine cannot shrink the teams to one thread.
struct Threads
{
    bool savedOn = ThreadingControl::IsThreadingOn();
    int savedProcessors = ThreadingControl::GetNumberOfProcessors();
    int savedDynamic = omp_get_dynamic();
    void Use(int n)
    {
        ThreadingControl::SetNumberOfProcessors(n);
        ThreadingControl::SetThreadingIsOn(n > 1);
        omp_set_dynamic(0);
    }
    ~Threads()
    {
        ThreadingControl::SetNumberOfProcessors(savedProcessors);
        ThreadingControl::SetThreadingIsOn(savedOn);
        omp_set_dynamic(savedDynamic);
    }
};

bool SameBits(const NCDataVector<float>& a, const NCDataVector<float>& b)
{
    return a.Size() == b.Size() && a.GetNumMisVal() == b.GetNumMisVal() &&
           (a.Size() == 0 || std::memcmp(a.GetBuffer() + 1, b.GetBuffer() + 1, sizeof(float) * a.Size()) == 0);
}
} // namespace

TEST(Nipals, ColumnAndRowStepsAgainstReference)
{
    const auto ref = LoadReference("numerics_nipals.txt");
    const auto X = ToMatrix<float>(ref.at("X"));
    for (const char* name : {"v", "vfull"}) {
        const auto v = ToVector(ref.at(name));
        NCDataVector<float> r(X.SizeColumns(), 1.0f);
        X.SpecialNipalsRegressColumnsFixImpl(v, r);
        const RefBlock& want = ref.at(std::string("colfix_") + name);
        for (int j = 1; j <= X.SizeColumns(); ++j)
            EXPECT_NEAR(r[j], want[j], 1e-6 * std::max(1.0, std::abs(want[j]))) << name << " " << j;
        EXPECT_TRUE(CountsAgree(r));
        // The grouped form without groups gives the same coefficients.
        NCDataVector<float> r4(X.SizeColumns(), 1.0f);
        X.SpecialNipalsRegressColumnsFixImpl(v, nullptr, 0, r4);
        EXPECT_TRUE(SameBits(r, r4)) << name;
    }
    const auto w = ToVector(ref.at("w"));
    NCDataVector<float> t(X.SizeRows(), 0.0f);
    X.SpecialNipalsRegressRowsFixImpl(w, nullptr, 0, t);
    const RefBlock& want = ref.at("rowfix_w");
    for (int i = 1; i <= X.SizeRows(); ++i)
        EXPECT_NEAR(t[i], want[i], 1e-6 * std::max(1.0, std::abs(want[i]))) << i;
    EXPECT_TRUE(CountsAgree(t));
}

TEST(Nipals, StabilisedDivisorAndPlainKernel)
{
    // v = (1, 2, 2), column (4, -99, -99): 4 / max(1, 9 / 3).
    const auto X = Mat(3, 1, {4, -99, -99});
    const auto v = Vec({1, 2, 2});
    NCDataVector<float> r(1);
    X.SpecialNipalsRegressColumnsFixImpl(v, r);
    EXPECT_EQ(r[1], 1.3333334f);
    NCDataVector<float> r4(1);
    X.SpecialNipalsRegressColumnsFixImpl(v, nullptr, 0, r4);
    EXPECT_EQ(r4[1], 1.3333334f);

    NCDataVector<float> plain(1);
    plain.ForceUnlink();
    int count = 1;
    NCDataMatrix<float>::RegressOneColumn(plain.GetBuffer(), 1, X, v, 9.0L, 1, count);
    EXPECT_EQ(plain[1], 4.0f);
    EXPECT_EQ(count, 0);

    // The row kernel on the same numbers.
    const auto row = Mat(1, 3, {4, -99, -99});
    NCDataVector<float> t(1);
    row.SpecialNipalsRegressRowsFixImpl(v, nullptr, 0, t);
    EXPECT_EQ(t[1], 1.3333334f);

    EXPECT_THROW(NCDataMatrix<float>::SpecialNipalsRegressOneColumnFix(plain.GetBuffer(), 1, X, v, 9.0L, 0, count),
                 PreconditionViolation);
    EXPECT_THROW(NCDataMatrix<float>::RegressOneColumn(plain.GetBuffer(), 1, X, v, 9.0L, 4, count),
                 PreconditionViolation);
    EXPECT_THROW(X.SpecialNipalsRegressColumnsFixImpl(Vec({1, 2}), r), PreconditionViolation);
}

TEST(Nipals, MissingColumnsAndRegressors)
{
    // Case 1: an entirely missing column keeps -99.
    const auto X1 = Mat(3, 2, {1, -99, 2, -99, 3, -99});
    NCDataVector<float> r(2);
    X1.SpecialNipalsRegressColumnsFixImpl(Vec({1, 1, 1}), r);
    EXPECT_EQ(r[1], 2.0f);
    EXPECT_EQ(r[2], -99.0f);
    EXPECT_EQ(r.GetNumMisVal(), 1);

    // Cases 2 and 3: a column with no present value where v is present gets 0.
    const auto X2 = Mat(3, 2, {1, 5, 2, -99, 3, -99});
    X2.SpecialNipalsRegressColumnsFixImpl(Vec({-99, 1, 1}), r);
    EXPECT_EQ(r[2], 0.0f);
    EXPECT_EQ(r[1], 2.5f); // (2 + 3) / max(2, 2 / 3)
    EXPECT_EQ(r.GetNumMisVal(), 0);

    // An entirely missing regressor leaves every coefficient missing.
    X2.SpecialNipalsRegressColumnsFixImpl(Vec({-99, -99, -99}), r);
    EXPECT_EQ(r.GetNumMisVal(), 2);
    X2.SpecialNipalsRegressColumnsFixImpl(Vec({-99, -99, -99}), nullptr, 0, r);
    EXPECT_EQ(r.GetNumMisVal(), 2);

    // A zero regressor without missing values: no coefficient, no inf or NaN.
    const auto X3 = Mat(2, 2, {1, 2, 3, 4});
    X3.SpecialNipalsRegressColumnsFixImpl(Vec({0, 0}), r);
    EXPECT_EQ(r.GetNumMisVal(), 2);
    EXPECT_EQ(r[1], -99.0f);
}

TEST(Nipals, GroupExclusion)
{
    const auto X = Mat(2, 3, {1, 2, 3, 4, 5, 6});
    const NCIntVector groups{1, 2, 1};
    NCDataVector<float> r(3, 0.0f);
    X.SpecialNipalsRegressColumnsFixImpl(Vec({1, 1}), &groups, 1, r);
    EXPECT_EQ(r[1], -99.0f);
    EXPECT_EQ(r[2], 3.5f);
    EXPECT_EQ(r[3], -99.0f);
    EXPECT_EQ(r.GetNumMisVal(), 2);

    // Row kernel: only column 2 enters the sums.
    NCDataVector<float> t(2, 0.0f);
    X.SpecialNipalsRegressRowsFixImpl(Vec({1, 2, 1}), &groups, 1, t);
    EXPECT_EQ(t[1], 1.0f);
    EXPECT_EQ(t[2], 2.5f);

    // Missing values on both sides take the same exclusion.
    auto Xm = X;
    Xm(1, 1, -99.0f);
    Xm.SpecialNipalsRegressColumnsFixImpl(Vec({1, -99}), &groups, 2, r);
    EXPECT_EQ(r[1], 0.0f); // no row with both values present
    EXPECT_EQ(r[2], -99.0f);
    EXPECT_EQ(r[3], 3.0f);
    EXPECT_TRUE(CountsAgree(r));
}

TEST(Nipals, RowKernels)
{
    // A row with no column where both are present gets -99 from both kernels.
    const auto X = Mat(2, 2, {-99, 1, 2, 3});
    const auto v = Vec({1, -99});
    NCDataVector<float> t(2, 0.0f);
    X.SpecialNipalsRegressRowsFixImpl(v, nullptr, 0, t);
    EXPECT_EQ(t[1], -99.0f);
    EXPECT_EQ(t[2], 2.0f);
    EXPECT_EQ(t.GetNumMisVal(), 1);
    const NCDataVector<float> p = X.RegressRows(v);
    EXPECT_EQ(p[1], -99.0f);
    EXPECT_EQ(p[2], 2.0f);
    EXPECT_EQ(p.GetNumMisVal(), 1);

    // No rows: the result is untouched and its count still matches its
    // values; places past the rows keep theirs in both kernels.
    NCDataMatrix<float> none(0, 2, 0.0f);
    NCDataVector<float> keep(3, -99.0f);
    none.SpecialNipalsRegressRowsFixImpl(Vec({1, 2}), nullptr, 0, keep);
    EXPECT_EQ(keep.GetNumMisVal(), 3);
    EXPECT_TRUE(CountsAgree(keep));
    NCDataVector<float> longer = Vec({7, -99, -99, 5});
    X.SpecialNipalsRegressRowsFixImpl(v, nullptr, 0, longer);
    EXPECT_EQ(longer[2], 2.0f);
    EXPECT_EQ(longer[3], -99.0f);
    EXPECT_EQ(longer[4], 5.0f);
    EXPECT_TRUE(CountsAgree(longer));
    X.RegressRowsImpl(v, longer);
    EXPECT_TRUE(CountsAgree(longer));
    EXPECT_EQ(longer.GetNumMisVal(), 2);

    // A zero regressor: missing, never inf or NaN.
    const auto Y = Mat(2, 2, {1, 2, 3, 4});
    const NCDataVector<float> z = Y.RegressRows(Vec({0, 0}));
    EXPECT_EQ(z[1], -99.0f);
    EXPECT_EQ(z.GetNumMisVal(), 2);
    NCDataVector<float> zf(2, 0.0f);
    Y.SpecialNipalsRegressRowsFixImpl(Vec({0, 0}), nullptr, 0, zf);
    EXPECT_EQ(zf[2], -99.0f);
    EXPECT_EQ(zf.GetNumMisVal(), 2);
    NCDataVector<float> zm(2, 0.0f);
    Y.SpecialNipalsRegressRowsFixImpl(Vec({0, -99}), nullptr, 0, zm);
    EXPECT_EQ(zm.GetNumMisVal(), 2);
}

TEST(Nipals, RowRegressionSums)
{
    long double a = 1, b = 1, c = 1;
    Vec({0, 0}).Calculate_V1txV2_and_V1txV1(a, b, c, Vec({1, 2}), nullptr, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    Vec({3, -99}).Calculate_V1txV2_and_V1txV1(a, b, c, Vec({-99, 2}), nullptr, 0);
    EXPECT_EQ(a, -99);
    EXPECT_EQ(b, -99);
    EXPECT_EQ(c, 9);
    NCDataVector<float> e1, e2;
    e1.Calculate_V1txV2_and_V1txV1(a, b, c, e2, nullptr, 0);
    EXPECT_EQ(a, 0);
    Vec({1, 2, 3}).Calculate_V1txV2_and_V1txV1(a, b, c, Vec({4, 5, 6}), nullptr, 0);
    EXPECT_EQ(a, 32);
    EXPECT_EQ(b, 14);
    EXPECT_EQ(c, 14);
    EXPECT_THROW(Vec({1}).Calculate_V1txV2_and_V1txV1(a, b, c, Vec({1, 2}), nullptr, 0), PreconditionViolation);
}

TEST(Nipals, StartColumn)
{
    auto pick = [](float second) {
        const auto X = Mat(1, 2, {std::sqrt(10.0f), second});
        NCDataVector<float> r(1);
        X.GetNIPALSStartColumnImpl(r);
        return r[1];
    };
    // 1.000001 is the margin a later column needs to be chosen.
    NCDataMatrix<float> m(1, 2, 0.0f);
    m(1, 1, 1.0f);
    m(1, 2, 1.0000004f);
    NCDataVector<float> r(1);
    m.GetNIPALSStartColumnImpl(r);
    EXPECT_EQ(r[1], 1.0f);
    m(1, 2, 1.00001f);
    m.GetNIPALSStartColumnImpl(r);
    EXPECT_EQ(r[1], 1.00001f);
    EXPECT_EQ(pick(1.0f), std::sqrt(10.0f));

    const auto X = Mat(5, 2, {3, 1, -99, 1, -5, 1, -99, 1, -99, 1});
    NCDataVector<float> s(5);
    X.GetNIPALSStartColumnImpl(s);
    EXPECT_EQ(s[1], 3.0f);
    EXPECT_EQ(s[2], 0.05f);
    EXPECT_EQ(s[3], -5.0f);
    EXPECT_EQ(s[4], -0.05f);
    EXPECT_EQ(s[5], 0.05f);
    EXPECT_EQ(s.GetNumMisVal(), 0);

    const auto one = Mat(2, 1, {-99, 4});
    NCDataVector<float> o(2);
    one.GetNIPALSStartColumnImpl(o);
    EXPECT_EQ(o[1], -99.0f);
    EXPECT_EQ(o[2], 4.0f);
}

TEST(Nipals, ColumnKernelIsBitIdenticalForAnyTeamSize)
{
    Threads guard;
    constexpr int kRows = 1000;
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (const double missFrac : {0.0, 0.05})
        for (const int cols : {3, 301, 700}) {
            // Enough rows that the wider matrices are split over up to 8 threads.
            NCDataMatrix<float> X(kRows, cols, 0.0f);
            for (int i = 1; i <= X.SizeRows(); ++i)
                for (int j = 1; j <= cols; ++j)
                    X(i, j, u(gen) < missFrac ? -99.0f : value(gen));
            NCDataVector<float> v(kRows, 0.0f);
            for (int i = 1; i <= kRows; ++i)
                v(i, value(gen));
            NCDataVector<float> vm = v;
            vm(7, -99.0f);
            for (const NCDataVector<float>* pv : {&v, &vm}) {
                std::vector<NCDataVector<float>> results;
                for (int threads : {1, 2, 3, 8}) {
                    guard.Use(threads);
                    NCDataVector<float> r(cols);
                    X.SpecialNipalsRegressColumnsFixImpl(*pv, r);
                    results.push_back(r);
                }
                for (size_t k = 1; k < results.size(); ++k)
                    EXPECT_TRUE(SameBits(results[0], results[k])) << cols << " " << k;
                // Equal to the one-column kernel, column by column.
                if (X.GetNumMisVal() > 0 || pv->GetNumMisVal() > 0) {
                    NCDataVector<float> single(cols);
                    single.ForceUnlink();
                    int count = cols;
                    long double vv = 0;
                    for (int i = 1; i <= kRows; ++i)
                        if ((*pv)[i] != -99.0f) {
                            const float sq = (*pv)[i] * (*pv)[i];
                            vv += sq;
                        }
                    const int iCase = (X.GetNumMisVal() > 0 ? 1 : 0) + (pv->GetNumMisVal() > 0 ? 2 : 0);
                    for (int j = 1; j <= cols; ++j)
                        NCDataMatrix<float>::SpecialNipalsRegressOneColumnFix(single.GetBuffer(), j, X, *pv, vv, iCase,
                                                                              count);
                    single.SetNumMisVal(count);
                    EXPECT_TRUE(SameBits(results[0], single)) << cols;
                }
            }
        }
}

namespace
{
// A coefficient that comes out as exactly -99 is stored one step below it,
// so that it does not read as missing.
float Stored(long double q)
{
    const float f = static_cast<float>(q);
    return f == -99.0f ? std::nextafter(-99.0f, -1000.0f) : f;
}

// Plain serial forms of the column and row steps: one long double sum per
// coefficient, float products, ascending index order, missing terms skipped.
NCDataVector<float> PlainColumnStep(const NCDataMatrix<float>& X, const NCDataVector<float>& v, bool bFix)
{
    const int n = X.SizeRows(), K = X.SizeColumns();
    NCDataVector<float> r(K, -99.0f);
    long double vv = 0;
    int present = 0;
    for (int i = 1; i <= n; ++i)
        if (v[i] != -99.0f) {
            const float sq = v[i] * v[i];
            vv += sq;
            ++present;
        }
    if (n > 0 && present == 0)
        vv = -99;
    const int iCase = (X.GetNumMisVal() > 0 ? 1 : 0) + (v.GetNumMisVal() > 0 ? 2 : 0);
    for (int j = 1; j <= K; ++j) {
        long double num = 0, den = 0;
        int used = 0;
        for (int i = 1; i <= n; ++i) {
            if (v[i] == -99.0f || X[i][j] == -99.0f)
                continue;
            const float p = X[i][j] * v[i];
            const float sq = v[i] * v[i];
            num += p;
            den += sq;
            ++used;
        }
        long double div = den;
        if (iCase == 0 || (iCase == 1 && X.GetNumColMisVal(j) == 0))
            div = vv;
        else if (iCase == 1 && used == 0)
            continue;
        else if (bFix && vv / 3 > den)
            div = vv / 3;
        if (std::fabs(static_cast<double>(div)) > 1e-30)
            r(j, Stored(num / div));
    }
    return r;
}

NCDataVector<float> PlainRowStep(const NCDataMatrix<float>& X, const NCDataVector<float>& w, const NCIntVector* pGroups,
                                 int iGroup, bool bFix = true)
{
    const int n = X.SizeRows(), K = X.SizeColumns();
    NCDataVector<float> t(n, -99.0f);
    for (int i = 1; i <= n; ++i) {
        const bool bMissing = w.GetNumMisVal() > 0 || X[i].GetNumMisVal() > 0;
        long double s12 = 0, s11 = 0, all = 0;
        int used = 0;
        for (int k = 1; k <= K; ++k) {
            if ((pGroups && (*pGroups)[k] == iGroup) || w[k] == -99.0f)
                continue;
            const float sq = w[k] * w[k];
            all += sq;
            if (X[i][k] == -99.0f)
                continue;
            const float p = w[k] * X[i][k];
            s12 += p;
            s11 += sq;
            ++used;
        }
        if (bMissing && used == 0)
            continue;
        if (s11 < 1e-30)
            s12 = s11 = 0;
        long double d = s11;
        const long double third = all * 0.3333333333333333;
        if (bFix && third > d)
            d = third;
        if (d != 0)
            t(i, Stored(s12 / d));
    }
    return t;
}

// Values of mixed magnitude (some tiny, some exactly 0) with a given
// fraction of missing values.
NCDataMatrix<float> MixedMatrix(int rows, int cols, unsigned seed, double missFrac)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f), u(0.0f, 1.0f);
    NCDataMatrix<float> X(rows, cols, 0.0f);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            const float r = u(gen);
            X(i, j, r < missFrac ? -99.0f : r < missFrac + 0.01f ? 0.0f : r > 0.99f ? value(gen) * 1e-12f : value(gen));
        }
    return X;
}
} // namespace

// The blocked, batched and threaded kernels give exactly the plain serial
// sums for every missing-value case, with and without left-out groups.
TEST(Nipals, KernelsEqualPlainSerialSums)
{
    Threads guard;
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (const double missFrac : {0.0, 0.05})
        for (const auto& [rows, cols] : {std::pair{37, 5}, std::pair{70, 301}, std::pair{1100, 613}, std::pair{64, 1},
                                         std::pair{301, 3}, std::pair{95, 4}}) {
            const NCDataMatrix<float> X = MixedMatrix(rows, cols, static_cast<unsigned>(rows + cols), missFrac);
            NCDataVector<float> v(rows, 0.0f), w(cols, 0.0f);
            for (int i = 1; i <= rows; ++i)
                v(i, value(gen));
            for (int k = 1; k <= cols; ++k)
                w(k, value(gen));
            NCDataVector<float> vm = v, wm = w;
            vm(rows / 2, -99.0f);
            wm(cols / 2 + 1, -99.0f);
            NCIntVector groups(cols);
            for (int k = 1; k <= cols; ++k)
                groups(k) = k % 3;
            // The plain sums once for each vector (they do not depend on the
            // thread count), the kernels' on 1, 2 and 8 threads against them.
            const NCDataVector<float>* columnVectors[] = {&v, &vm};
            const NCDataVector<float>* rowVectors[] = {&w, &wm};
            std::vector<NCDataVector<float>> columnFix, columnPlain, columnGroup, rowFix, rowGroup, rowPlain;
            for (const NCDataVector<float>* pv : columnVectors) {
                const bool bFix = X.GetNumMisVal() > 0 || pv->GetNumMisVal() > 0;
                columnFix.push_back(PlainColumnStep(X, *pv, bFix));
                columnPlain.push_back(PlainColumnStep(X, *pv, false));
                // Left-out group: the stabilised coefficients, the group's columns missing.
                NCDataVector<float> want = PlainColumnStep(X, *pv, true);
                for (int j = 1; j <= cols; ++j)
                    if (groups[j] == 2)
                        want(j, -99.0f);
                columnGroup.push_back(want);
            }
            for (const NCDataVector<float>* pw : rowVectors) {
                rowFix.push_back(PlainRowStep(X, *pw, nullptr, 0));
                rowGroup.push_back(PlainRowStep(X, *pw, &groups, 1));
                rowPlain.push_back(PlainRowStep(X, *pw, nullptr, 0, false));
            }
            for (int threads : {1, 2, 8}) {
                guard.Use(threads);
                for (size_t k = 0; k < 2; ++k) {
                    const NCDataVector<float>& rv = *columnVectors[k];
                    NCDataVector<float> r(cols, 5.0f);
                    X.SpecialNipalsRegressColumnsFixImpl(rv, r);
                    EXPECT_TRUE(SameBits(r, columnFix[k])) << rows << "x" << cols << " " << threads;
                    X.RegressColumnsImpl(rv, r);
                    EXPECT_TRUE(SameBits(r, columnPlain[k])) << rows << "x" << cols << " " << threads;
                    X.SpecialNipalsRegressColumnsFixImpl(rv, &groups, 2, r);
                    EXPECT_TRUE(SameBits(r, columnGroup[k])) << rows << "x" << cols << " " << threads;
                }
                for (size_t k = 0; k < 2; ++k) {
                    const NCDataVector<float>& rw = *rowVectors[k];
                    NCDataVector<float> t(rows, 5.0f);
                    X.SpecialNipalsRegressRowsFixImpl(rw, nullptr, 0, t);
                    EXPECT_TRUE(SameBits(t, rowFix[k])) << rows << "x" << cols << " " << threads;
                    X.SpecialNipalsRegressRowsFixImpl(rw, &groups, 1, t);
                    EXPECT_TRUE(SameBits(t, rowGroup[k])) << rows << "x" << cols << " " << threads;
                    X.RegressRowsImpl(rw, t);
                    EXPECT_TRUE(SameBits(t, rowPlain[k])) << rows << "x" << cols << " " << threads;
                }
            }
        }
}

namespace
{
// Row i, column j of a complete test matrix of one of three kinds: 0 mixed
// finite values; 1 the same with NaN, both infinities, -0, subnormals and
// values whose products leave the float range; 2 terms of 1e20 that cancel
// with small ones between them, whose long double chain rounds and so
// depends on the order of its terms.
float NarrowValue(int kind, int i, int j, std::mt19937& gen)
{
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    const float x = value(gen);
    if (kind == 1 && (i * 7 + j * 3) % 11 == 0) {
        constexpr float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      -0.0f,
                                      1e-45f,
                                      3e38f,
                                      -3e38f,
                                      1e-39f};
        return kSpecial[static_cast<size_t>(i + j) % std::size(kSpecial)];
    }
    if (kind == 2 && i % 3 != 2)
        return (i + j) % 2 == 0 ? 1e20f : -1e20f;
    return x;
}
} // namespace

// Complete rows of fewer than 16 columns take the chain where the step runs
// on one thread, the exact fast sum where it is split over a team, and wider
// rows the fast sum always. Each column's coefficient equals that column's in
// a matrix of 16 columns or more made of copies of the columns (the fast sum,
// the road narrow rows took before) and the plain serial sum, on 1, 2 and 8
// threads, plain and stabilised, with the regressor complete or not.
TEST(Nipals, NarrowColumnStepsEqualTheFastSumOfWideRows)
{
    Threads guard;
    struct Shape
    {
        int rows, cols;
    };
    // (50,000 x 3 is split over the team on more than one thread; up to four
    // columns, the chains side by side without a table, 5 the table's)
    const Shape shapes[] = {{1, 1},     {5, 3},     {33, 1}, {100, 7}, {700, 15},
                            {10000, 3}, {50000, 3}, {64, 2}, {97, 4},  {45, 5}};
    for (const Shape& shape : shapes)
        for (const int kind : {0, 1, 2}) {
            std::mt19937 gen(static_cast<unsigned>(shape.rows * 31 + shape.cols * 7 + kind));
            const int wide = shape.cols * ((16 + shape.cols - 1) / shape.cols);
            NCDataMatrix<float> X(shape.rows, shape.cols, 0.0f), W(shape.rows, wide, 0.0f);
            for (int i = 1; i <= shape.rows; ++i)
                for (int j = 1; j <= shape.cols; ++j) {
                    const float x = NarrowValue(kind, i, j, gen);
                    X(i, j, x);
                    for (int c = j; c <= wide; c += shape.cols)
                        W(i, c, x);
                }
            std::uniform_real_distribution<float> value(-2.0f, 2.0f);
            NCDataVector<float> v(shape.rows, 0.0f);
            for (int i = 1; i <= shape.rows; ++i)
                v(i, kind == 2 && i % 5 == 0 ? 1e-3f : value(gen));
            NCDataVector<float> vm = v;
            vm((shape.rows + 1) / 2, -99.0f);
            for (const NCDataVector<float>* pv : {&v, &vm}) {
                guard.Use(1);
                NCDataVector<float> wideFix(wide), widePlain(wide);
                W.SpecialNipalsRegressColumnsFixImpl(*pv, wideFix);
                W.RegressColumnsImpl(*pv, widePlain);
                NCDataVector<float> wantFix(shape.cols), wantPlain(shape.cols);
                for (int j = 1; j <= shape.cols; ++j) {
                    wantFix(j, wideFix[j]);
                    wantPlain(j, widePlain[j]);
                }
                wantFix.RecountMisVal();
                wantPlain.RecountMisVal();
                const bool bFix = pv->GetNumMisVal() > 0;
                EXPECT_TRUE(SameBits(wantPlain, PlainColumnStep(X, *pv, false))) << shape.rows << "x" << shape.cols;
                EXPECT_TRUE(SameBits(wantFix, PlainColumnStep(X, *pv, bFix))) << shape.rows << "x" << shape.cols;
                for (const int threads : {1, 2, 8}) {
                    guard.Use(threads);
                    NCDataVector<float> r(shape.cols, 5.0f);
                    X.SpecialNipalsRegressColumnsFixImpl(*pv, r);
                    EXPECT_TRUE(SameBits(r, wantFix))
                        << shape.rows << "x" << shape.cols << " kind " << kind << ", " << threads << " threads";
                    X.RegressColumnsImpl(*pv, r);
                    EXPECT_TRUE(SameBits(r, wantPlain))
                        << shape.rows << "x" << shape.cols << " kind " << kind << ", " << threads << " threads";
                }
            }
        }
}

// A one-column matrix (a response) takes its complete rows without the
// row loop's groups and lane sums, and the loop from its first row with a
// missing value on: the plain serial row step's bits and missing count, plain
// and stabilised, for regressors that divide, one whose square is below
// 1e-30, 0 and a missing one, on rows with NaN, infinities, -0, subnormals,
// products beyond the float range and missing values first, between and
// last, on 1, 2 and 8 threads.
TEST(Nipals, OneColumnRowStepEqualsThePlainSerialSums)
{
    Threads guard;
    std::mt19937 gen(5);
    const float kRegressors[] = {1.5f, -0.25f, 1e-16f, 0.0f, -0.0f, 3e38f, -99.0f};
    // (rows, rows given a missing value)
    const std::pair<int, std::vector<int>> kShapes[] = {
        {1, {}}, {7, {}}, {500, {}}, {500, {1}}, {500, {250, 251, 400}}, {500, {500}}, {3, {1, 2, 3}}};
    for (const auto& [rows, missing] : kShapes)
        for (const int kind : {0, 1}) {
            NCDataMatrix<float> X(rows, 1, 0.0f);
            for (int i = 1; i <= rows; ++i)
                X(i, 1, NarrowValue(kind, i, 1, gen));
            for (const int i : missing)
                X(i, 1, -99.0f);
            for (const float c : kRegressors) {
                const NCDataVector<float> v = Vec({c});
                const NCDataVector<float> wantFix = PlainRowStep(X, v, nullptr, 0);
                const NCDataVector<float> wantPlain = PlainRowStep(X, v, nullptr, 0, false);
                for (const int threads : {1, 2, 8}) {
                    guard.Use(threads);
                    NCDataVector<float> t(rows, 5.0f);
                    X.SpecialNipalsRegressRowsFixImpl(v, nullptr, 0, t);
                    EXPECT_TRUE(SameBits(t, wantFix))
                        << rows << " rows, kind " << kind << ", c " << c << ", " << threads << " threads";
                    X.RegressRowsImpl(v, t);
                    EXPECT_TRUE(SameBits(t, wantPlain))
                        << rows << " rows, kind " << kind << ", c " << c << ", " << threads << " threads";
                }
            }
        }
}

namespace
{
// A complete row for the regressor a whose terms (the products a x in
// float) sum to about d m, d being the sum of a's float squares: the first
// term about d m, the second the rest, the others 2^-25 to 2^-28 of d m with
// random signs, the last moved to the neighbour of its value that takes
// best what is left (all within 27 orders of the first, or 28 at most); its
// quotient on d then lies within a few units of a double's last place of m.
std::vector<float> NearQuotientRow(const std::vector<float>& a, long double m, std::mt19937& gen)
{
    const size_t K = a.size();
    long double d = 0;
    for (const float v : a) {
        const float sq = v * v;
        d += sq;
    }
    const long double target = d * m;
    std::vector<float> x(K, 0.0f);
    long double rest = target;
    for (size_t k = 2; k < K; ++k) {
        const int order = -22 - static_cast<int>(k) - (k + 1 == K ? 2 : 0);
        const long double share = std::ldexp(target, order) * (gen() % 2 == 0 ? 1 : -1);
        x[k] = static_cast<float>(share / a[k]);
        const float t = a[k] * x[k];
        rest -= t;
    }
    for (size_t k = 0; k < std::min<size_t>(K, 2); ++k) {
        x[k] = static_cast<float>(rest / a[k]);
        const float t = a[k] * x[k];
        rest -= t;
    }
    const size_t last = K - 1;
    const float t = a[last] * x[last];
    float y = static_cast<float>((t + rest) / a[last]);
    for (int step = 0; step < 8; ++step)
        y = std::nextafter(y, -std::numeric_limits<float>::infinity());
    long double best = -1;
    for (int step = 0; step < 17; ++step, y = std::nextafter(y, std::numeric_limits<float>::infinity())) {
        const float ty = a[last] * y;
        const long double left = std::fabs(rest + t - ty);
        if (best < 0 || left < best) {
            best = left;
            x[last] = y;
        }
    }
    return x;
}
} // namespace

// Complete rows of up to four columns (Y's in a PLS fit), taken four at a
// time by a double sum and quotient where these give the long double chain's
// float: the plain serial row step's bits and missing count, plain and
// stabilised, on every instruction path and on 1, 2 and 8 threads, for rows
// whose quotients lie at and about midpoints between two floats (as near
// as the terms reach, at orders from the smallest normal floats to 2^120),
// whose terms span 27 and 28 orders, with NaN, infinities, -0, subnormals,
// products beyond the float range, cancelling terms, rows of zeros, rows
// with missing values breaking the groups of four anywhere, and regressors
// with a 0, with a missing value and with squares below 1e-30.
TEST(Nipals, NarrowRowStepsEqualThePlainSerialSumsAboutRoundingMidpoints)
{
    Threads guard;
    for (int K = 1; K <= 4; ++K) {
        std::mt19937 gen(static_cast<unsigned>(100 + K));
        std::uniform_real_distribution<float> mag(0.5f, 2.0f), unit(1.0f, 2.0f);
        // The regressor's values 2^-12 to 2^-14 apart after the first: a
        // divisor of many bits, whose quotients reach within a fraction of a
        // double's last place of a midpoint without lying on it (where a double
        // quotient, rounded to the midpoint, rounds to the even float, and the
        // long double one to the float on its own side).
        std::vector<float> a(static_cast<size_t>(K));
        for (int k = 0; k < K; ++k) {
            const float v = std::ldexp(mag(gen), k == 0 ? 0 : -11 - k);
            a[static_cast<size_t>(k)] = gen() % 2 == 0 ? v : -v;
        }
        std::vector<std::vector<float>> rows;
        for (const int order : {0, -60, 60, -126, -120, 120})
            for (int j = -2; j <= 2; ++j)
                for (int rep = 0; rep < 6; ++rep) {
                    // m: a midpoint between two floats of 2^order, moved j units
                    // of a double's last place
                    const float f = std::ldexp(unit(gen), order);
                    const long double m = static_cast<long double>(f) + std::ldexp(1.0L, std::ilogb(f) - 24) +
                                          std::ldexp(1.0L, std::ilogb(f) - 52) * j;
                    rows.push_back(NearQuotientRow(a, m, gen));
                }
        for (const int kind : {0, 1, 2})
            for (int i = 1; i <= 40; ++i) {
                std::vector<float> row(static_cast<size_t>(K));
                for (int k = 0; k < K; ++k)
                    row[static_cast<size_t>(k)] = NarrowValue(kind, i, k + 1, gen);
                rows.push_back(row);
            }
        for (const int span : {27, 28}) {
            std::vector<float> row(static_cast<size_t>(K), 1.0f);
            row[static_cast<size_t>(K - 1)] = std::ldexp(1.0f, -span) * std::fabs(a[0] / a[static_cast<size_t>(K - 1)]);
            rows.push_back(row);
        }
        // Terms that cancel across 60 orders: exact as a long double chain, not
        // as a double sum.
        if (K >= 3)
            for (const float big : {std::ldexp(1.0f, 30), std::ldexp(-1.0f, 20)}) {
                std::vector<float> row = {big, std::ldexp(1.5f, -30), -big, std::ldexp(1.25f, -31)};
                row.resize(static_cast<size_t>(K));
                rows.push_back(row);
            }
        rows.push_back(std::vector<float>(static_cast<size_t>(K), 0.0f));
        rows.push_back(std::vector<float>(static_cast<size_t>(K), -0.0f));
        // Missing values at rows 5, 12, 13, 27 and every 17th from 40 on.
        for (size_t i = 0; i < rows.size(); ++i)
            if (i == 4 || i == 11 || i == 12 || i == 26 || (i >= 39 && i % 17 == 5))
                rows[i][i % static_cast<size_t>(K)] = -99.0f;
        const int n = static_cast<int>(rows.size());
        NCDataMatrix<float> X(n, K, 0.0f);
        for (int i = 1; i <= n; ++i)
            for (int k = 1; k <= K; ++k)
                X(i, k, rows[static_cast<size_t>(i - 1)][static_cast<size_t>(k - 1)]);
        std::vector<NCDataVector<float>> regressors(5, NCDataVector<float>(K, 0.0f));
        for (int k = 1; k <= K; ++k) {
            regressors[0](k, a[static_cast<size_t>(k - 1)]);
            regressors[1](k, k == 1 ? 0.0f : a[static_cast<size_t>(k - 1)]);
            regressors[2](k, k == K ? -99.0f : a[static_cast<size_t>(k - 1)]);
            regressors[3](k, 1e-16f);
            regressors[4](k, 1.0f);
        }
        for (const NCDataVector<float>& v : regressors) {
            const NCDataVector<float> wantFix = PlainRowStep(X, v, nullptr, 0);
            const NCDataVector<float> wantPlain = PlainRowStep(X, v, nullptr, 0, false);
            for (const NCExactSum::Path path : {NCExactSum::Path::Avx2, NCExactSum::Path::Baseline}) {
                if (!NCExactSum::ForcePath(path))
                    continue;
                for (const int threads : {1, 2, 8}) {
                    guard.Use(threads);
                    NCDataVector<float> t(n, 5.0f);
                    X.SpecialNipalsRegressRowsFixImpl(v, nullptr, 0, t);
                    EXPECT_TRUE(SameBits(t, wantFix)) << K << " columns, regressor " << &v - regressors.data()
                                                      << ", path " << static_cast<int>(path) << ", " << threads;
                    X.RegressRowsImpl(v, t);
                    EXPECT_TRUE(SameBits(t, wantPlain)) << K << " columns, regressor " << &v - regressors.data()
                                                        << ", path " << static_cast<int>(path) << ", " << threads;
                }
            }
            NCExactSum::ResetPath();
        }
    }
}

// A coefficient equal to the missing value by arithmetic stays a value.
TEST(Nipals, CoefficientOfMinus99IsNotMissing)
{
    const float below = std::nextafter(-99.0f, -1000.0f);
    const auto X = Mat(1, 1, {-198});
    NCDataVector<float> r(1);
    X.SpecialNipalsRegressColumnsFixImpl(Vec({2}), r);
    EXPECT_EQ(r[1], below);
    EXPECT_EQ(r.GetNumMisVal(), 0);
    NCDataVector<float> t(1);
    X.SpecialNipalsRegressRowsFixImpl(Vec({2}), nullptr, 0, t);
    EXPECT_EQ(t[1], below);
    EXPECT_EQ(t.GetNumMisVal(), 0);
    // The same through the missing-value paths.
    const auto Xm = Mat(1, 2, {-198, -99});
    NCDataVector<float> tm(1);
    Xm.SpecialNipalsRegressRowsFixImpl(Vec({2, 1}), nullptr, 0, tm);
    EXPECT_EQ(tm[1], below);
    EXPECT_EQ(tm.GetNumMisVal(), 0);
    const auto Xc = Mat(2, 1, {-198, -99});
    NCDataVector<float> rc(1);
    Xc.SpecialNipalsRegressColumnsFixImpl(Vec({2, 0}), rc);
    EXPECT_EQ(rc[1], below);
    EXPECT_EQ(rc.GetNumMisVal(), 0);
}

// The start column is the first column whose sum of squares exceeds the best
// so far by the relative margin, with the sums exactly as GetColumnSS forms
// them (here over columns of mixed magnitude, some entirely missing).
TEST(Nipals, StartColumnMatchesColumnSumsOfSquares)
{
    for (const auto& [rows, cols] : {std::pair{3, 2}, std::pair{50, 7}, std::pair{70, 301}})
        for (const double missFrac : {0.0, 0.05}) {
            NCDataMatrix<float> X = MixedMatrix(rows, cols, static_cast<unsigned>(rows * cols), missFrac);
            for (int i = 1; i <= rows; ++i)
                X(i, cols, -99.0f);
            int best = 1;
            long double bestSS = 0;
            for (int j = 1; j <= cols; ++j) {
                const long double ss = X.GetColumnSS(j, 0);
                if (ss > bestSS * 1.000001) {
                    best = j;
                    bestSS = ss;
                }
            }
            NCDataVector<float> want(rows);
            X.GetColumnImpl(best, want);
            NCDataVector<float> got(rows);
            X.GetNIPALSStartColumnImpl(got);
            // Missing places of the chosen column get small start values.
            for (int i = 1; i <= rows; ++i) {
                if (want[i] != -99.0f) {
                    EXPECT_EQ(got[i], want[i]) << rows << "x" << cols << " " << i;
                }
            }
        }
}

// The row step divides by the regressor's sum of float squares, a long
// double chain in column order that skips left-out and missing columns (in
// full for a complete row, a third of it as the stabilised divisor's floor).
// Regressors whose chain rounds and so depends on the order of its terms
// (squares near 1e20 among small ones), with NaN, infinities, -0,
// subnormals, squares that overflow or underflow the float range, -99 and a
// left-out group, give the bits of the plain serial loop on 1, 2 and 8
// threads, on complete rows and rows with missing values (300 x 450,
// complete, is split over the team on more than one thread).
TEST(Nipals, RowStepRegressorSumEqualsTheChainOnAnyThreadCount)
{
    Threads guard;
    std::mt19937 gen(23);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (const auto& [rows, cols] : {std::pair{1, 1}, std::pair{9, 5}, std::pair{40, 130}, std::pair{300, 450}})
        for (const int kind : {0, 1, 2, 3}) {
            // 0 mixed values; 1 squares of 1e20 and more between small ones;
            // 2 the special values; 3 as 1 with -99 in every seventh place.
            NCDataVector<float> w(cols, 0.0f);
            for (int k = 1; k <= cols; ++k) {
                float x = value(gen);
                if ((kind == 1 || kind == 3) && k % 4 == 1)
                    x = (k % 8 == 1 ? 1.1e10f : -3.3e10f) * (1.0f + static_cast<float>(k) / 1024);
                if (kind == 2 && k % 3 == 0)
                    x = ctest::kSquareSpecials[static_cast<size_t>(k / 3) % std::size(ctest::kSquareSpecials)];
                if (kind == 3 && k % 7 == 3)
                    x = -99.0f;
                w(k, x);
            }
            w.RecountMisVal();
            NCIntVector groups(cols);
            for (int k = 1; k <= cols; ++k)
                groups(k) = k % 3;
            for (const double missFrac : {0.0, 0.1}) {
                // (the team's split once, on the rounding chain)
                if (rows == 300 && (kind != 1 || missFrac > 0))
                    continue;
                const NCDataMatrix<float> X =
                    MixedMatrix(rows, cols, static_cast<unsigned>(rows * 7 + cols + kind), missFrac);
                const NCDataVector<float> wantFix = PlainRowStep(X, w, nullptr, 0);
                const NCDataVector<float> wantGroup = PlainRowStep(X, w, &groups, 1);
                const NCDataVector<float> wantPlain = PlainRowStep(X, w, nullptr, 0, false);
                for (const int threads : {1, 2, 8}) {
                    guard.Use(threads);
                    NCDataVector<float> t(rows, 5.0f);
                    X.SpecialNipalsRegressRowsFixImpl(w, nullptr, 0, t);
                    EXPECT_TRUE(SameBits(t, wantFix)) << rows << "x" << cols << " kind " << kind << " " << threads;
                    X.SpecialNipalsRegressRowsFixImpl(w, &groups, 1, t);
                    EXPECT_TRUE(SameBits(t, wantGroup)) << rows << "x" << cols << " kind " << kind << " " << threads;
                    X.RegressRowsImpl(w, t);
                    EXPECT_TRUE(SameBits(t, wantPlain)) << rows << "x" << cols << " kind " << kind << " " << threads;
                }
            }
        }
}

// The column step with group labels reads each column's label before it
// computes the column: labels for fewer columns than X has give the columns
// that have one (their group's left missing) and fail at the first column
// without one, which stays missing with every column after it. Complete
// data with a regressor whose sum of squares is no divisor read no label.
TEST(Nipals, GroupLabelsShorterThanTheColumns)
{
    const std::string kLabel = "ix > 0 && ix <= miNumValues @ IntegralVector";
    const auto complete = Mat(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const auto withMissing = Mat(3, 4, {1, -99, 3, 4, 5, 6, -99, 8, -99, 10, 11, 12});
    const auto v = Vec({1, 2, 3}), vMissing = Vec({1, -99, 3});
    const NCIntVector two{2, 1}, none;
    struct Case
    {
        const char* what;
        const NCDataMatrix<float>* pX;
        const NCDataVector<float>* pV;
        const NCIntVector* pLabels;
        std::string failure;
        std::vector<int> computed; // the columns that get their coefficient
    };
    const NCDataVector<float> zero = Vec({0, 0, 0});
    const Case cases[] = {
        {"complete data", &complete, &v, &two, kLabel, {1}},
        {"missing values in X", &withMissing, &v, &two, kLabel, {1}},
        {"missing values in v", &complete, &vMissing, &two, kLabel, {1}},
        {"missing values in both", &withMissing, &vMissing, &two, kLabel, {1}},
        {"no label at all", &withMissing, &vMissing, &none, kLabel, {}},
        {"complete data, a zero regressor", &complete, &zero, &two, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NCDataVector<float> full(4, 5.0f);
        c.pX->SpecialNipalsRegressColumnsFixImpl(*c.pV, full);
        NCDataVector<float> r(4, 5.0f);
        EXPECT_EQ(ctest::FailedCheck([&] { c.pX->SpecialNipalsRegressColumnsFixImpl(*c.pV, c.pLabels, 1, r); }),
                  c.failure);
        for (int j = 1; j <= 4; ++j) {
            const bool bComputed = std::find(c.computed.begin(), c.computed.end(), j) != c.computed.end();
            const float want = bComputed ? full[j] : -99.0f;
            EXPECT_EQ(std::memcmp(&r.GetBuffer()[j], &want, sizeof(float)), 0) << j << ": " << r[j];
        }
        EXPECT_TRUE(CountsAgree(r));
    }

    // Labels for every column (or more) give the two-argument step's bits
    // with the group's columns missing, on any thread count.
    Threads guard;
    for (const double missFrac : {0.0, 0.05})
        for (const int cols : {7, 301}) {
            const NCDataMatrix<float> X = MixedMatrix(900, cols, 77, missFrac);
            const NCDataMatrix<float> V = MixedMatrix(1, 900, 78, missFrac);
            NCDataVector<float> reg(900, 0.0f);
            for (int i = 1; i <= 900; ++i)
                reg(i, V[1][i]);
            for (const int extra : {0, 3}) {
                NCIntVector labels(cols + extra, 0);
                for (int j = 1; j <= labels.Size(); ++j)
                    labels(j) = j % 3;
                for (const int threads : {1, 4}) {
                    SCOPED_TRACE(testing::Message() << cols << " columns, " << extra << " labels more, " << threads
                                                    << " threads" << (missFrac > 0 ? ", missing values" : ""));
                    guard.Use(threads);
                    NCDataVector<float> want(cols);
                    X.SpecialNipalsRegressColumnsFixImpl(reg, want);
                    for (int j = 1; j <= cols; ++j)
                        if (labels[j] == 2)
                            want(j, -99.0f);
                    NCDataVector<float> r(cols, 1.0f);
                    X.SpecialNipalsRegressColumnsFixImpl(reg, &labels, 2, r);
                    EXPECT_TRUE(SameBits(r, want));
                }
            }
        }
}

// The result sizes and the lengths of group labels that the kernels read:
// a shorter result would be written past its end, shorter labels read past
// theirs; each is refused, with the result's counts still its values.
TEST(Nipals, ResultAndLabelSizesAreChecked)
{
    const auto X = Mat(3, 2, {1, 2, -99, 4, 5, 6});
    const auto v = Vec({1, 2, 3}), p = Vec({1, 1});
    const NCIntVector oneLabel{1};
    const std::string kColumns = "rResult.Size() >= miNumColumns @ DataMatrix";
    const std::string kRows = "rResult.Size() >= miNumRows @ DataMatrix";
    struct Case
    {
        const char* what;
        int resultSize;
        std::function<void(NCDataVector<float>&)> run;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"column step", 1, [&](auto& r) { X.SpecialNipalsRegressColumnsFixImpl(v, r); }, kColumns},
        {"column step, complete data", 1,
         [&](auto& r) {
             Mat(3, 2, {1, 2, 3, 4, 5, 6}).SpecialNipalsRegressColumnsFixImpl(v, r);
         },
         kColumns},
        {"column step with labels", 0, [&](auto& r) { X.SpecialNipalsRegressColumnsFixImpl(v, nullptr, 0, r); },
         kColumns},
        {"plain column step", 1,
         [&](auto& r) {
             Mat(3, 2, {1, 2, 3, 4, 5, 6}).RegressColumnsImpl(v, r);
         },
         kColumns},
        {"row step", 2, [&](auto& r) { X.SpecialNipalsRegressRowsFixImpl(p, nullptr, 0, r); }, kRows},
        {"plain row step", 2, [&](auto& r) { X.RegressRowsImpl(p, r); }, kRows},
        {"row step, labels shorter than the columns", 3,
         [&](auto& r) { X.SpecialNipalsRegressRowsFixImpl(p, &oneLabel, 1, r); }, "pGroups->Size() >= K @ DataVector"},
        {"row sums, labels shorter than the vectors", 3,
         [&](auto&) {
             long double a, b, c;
             v.Calculate_V1txV2_and_V1txV1(a, b, c, Vec({1, 1, 1}), &oneLabel, 1);
         },
         "pGroups->Size() >= miNumValues @ DataVector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NCDataVector<float> r(c.resultSize, 5.0f);
        EXPECT_EQ(ctest::FailedCheck([&] { c.run(r); }), c.failure);
        EXPECT_EQ(r.Size(), c.resultSize);
        EXPECT_TRUE(CountsAgree(r));
    }
    // Labels of exactly the length read are enough.
    long double a, b, c;
    const NCIntVector labels{1, 2, 2};
    v.Calculate_V1txV2_and_V1txV1(a, b, c, Vec({1, 1, 1}), &labels, 2);
    EXPECT_EQ(a, 1);
    NCDataVector<float> t(3, 0.0f);
    X.SpecialNipalsRegressRowsFixImpl(p, &labels, 2, t);
    EXPECT_EQ(t[1], 1.0f);
}
