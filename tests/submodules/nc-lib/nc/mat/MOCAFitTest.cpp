// Whole multiblock fits on blocks built from known latent factors: the joint
// and unique components found, their R2 against a numpy reference, block
// order and component order.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "MOCATestUtil.h"
#include "nc/mat/MOCA.h"
#include "nc/mat/ThreadingControl.h"
#include "utl/scope_exit.h"
#include "nc/util/ncprogr.h"

namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;

struct Factor
{
    std::vector<int> blocks;
    std::vector<double> score;
    std::vector<double> r2;               // per member block
    std::vector<std::vector<double>> r2v; // per member block, per variable
};

struct FitCase
{
    std::vector<FMatrix> blocks;
    std::vector<Factor> factors;
};

FitCase ReadCase(const std::string& name)
{
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "moca" / ("fit_" + name + ".txt"));
    EXPECT_TRUE(in.good()) << name;
    FitCase c;
    int N = 0, nB = 0, nF = 0;
    in >> N >> nB >> nF;
    for (int b = 0; b < nB; ++b) {
        c.blocks.push_back(moca_test::ReadBlock(in, N));
    }
    for (int f = 0; f < nF; ++f) {
        Factor fac;
        int m = 0;
        in >> m;
        fac.blocks.resize(static_cast<std::size_t>(m));
        for (int& b : fac.blocks)
            in >> b;
        fac.score.resize(static_cast<std::size_t>(N));
        for (double& v : fac.score)
            in >> v;
        for (const int b : fac.blocks) {
            double r2 = 0;
            in >> r2;
            fac.r2.push_back(r2);
            std::vector<double> r2v(static_cast<std::size_t>(c.blocks[static_cast<std::size_t>(b)].SizeColumns()));
            for (double& v : r2v)
                in >> v;
            fac.r2v.push_back(r2v);
        }
        c.factors.push_back(fac);
    }
    EXPECT_FALSE(in.fail()) << name;
    return c;
}

double AbsCorrelation(const FVector& t, const std::vector<double>& s)
{
    long double mt = 0, ms = 0;
    const int n = t.Size();
    for (int i = 1; i <= n; ++i) {
        mt += t[i];
        ms += s[static_cast<std::size_t>(i - 1)];
    }
    mt /= n;
    ms /= n;
    long double st = 0, ss = 0, sts = 0;
    for (int i = 1; i <= n; ++i) {
        const long double a = t[i] - mt, b = s[static_cast<std::size_t>(i - 1)] - ms;
        st += a * a;
        ss += b * b;
        sts += a * b;
    }
    return std::fabs(static_cast<double>(sts / std::sqrt(st * ss)));
}

MOCA Fit(const FitCase& c, MOCAOptions options = {})
{
    return MOCA(c.blocks, nullptr, {}, 0.05, options, {}, {}, nullptr);
}

// Share of the sum of squares of s that the columns of T explain (least
// squares by Gram-Schmidt on the columns).
double ExplainedBySpan(const FMatrix& T, const std::vector<double>& s)
{
    const int n = T.SizeRows();
    std::vector<std::vector<long double>> basis;
    for (int k = 1; k <= T.SizeColumns(); ++k) {
        std::vector<long double> v(static_cast<std::size_t>(n));
        for (int i = 1; i <= n; ++i)
            v[static_cast<std::size_t>(i - 1)] = T[i][k];
        for (const auto& q : basis) {
            long double d = 0;
            for (int i = 0; i < n; ++i)
                d += v[static_cast<std::size_t>(i)] * q[static_cast<std::size_t>(i)];
            for (int i = 0; i < n; ++i)
                v[static_cast<std::size_t>(i)] -= d * q[static_cast<std::size_t>(i)];
        }
        long double len = 0;
        for (const long double x : v)
            len += x * x;
        len = std::sqrt(len);
        if (len < 1e-12L)
            continue;
        for (long double& x : v)
            x /= len;
        basis.push_back(v);
    }
    long double total = 0, explained = 0;
    for (const double x : s)
        total += x * x;
    for (const auto& q : basis) {
        long double d = 0;
        for (int i = 0; i < n; ++i)
            d += s[static_cast<std::size_t>(i)] * q[static_cast<std::size_t>(i)];
        explained += d * d;
    }
    return static_cast<double>(explained / total);
}

// Checks every joint and unique factor of the case against the fit.
void ExpectFactorsFound(const FitCase& c, const MOCA& m)
{
    const std::size_t nB = c.blocks.size();
    ASSERT_EQ(m.mvecBlockData.size(), nB);
    const std::size_t Aj = m.mvecBlockData.front().mTj.size();
    for (const auto& r : m.mvecBlockData) {
        ASSERT_EQ(r.mTj.size(), Aj);
        ASSERT_EQ(r.mWj.size(), Aj);
        ASSERT_EQ(r.mPj.size(), Aj);
        ASSERT_EQ(r.mvecExplainedJ.size(), Aj);
        ASSERT_EQ(r.mR2Xj.Size(), static_cast<int>(Aj));
        ASSERT_EQ(r.mR2VXj.SizeRows(), static_cast<int>(Aj));
    }
    std::size_t nJointFactors = 0;
    std::vector<std::vector<const Factor*>> unique(nB);
    for (const Factor& f : c.factors) {
        if (f.blocks.size() == 1) {
            unique[static_cast<std::size_t>(f.blocks.front())].push_back(&f);
            continue;
        }
        ++nJointFactors;
        // The component whose scores follow the factor in its first block.
        const auto& first = m.mvecBlockData[static_cast<std::size_t>(f.blocks.front())];
        std::size_t k = Aj;
        for (std::size_t a = 0; a < Aj; ++a)
            if (first.mTj[a] && AbsCorrelation(*first.mTj[a], f.score) > 0.99)
                k = a;
        ASSERT_LT(k, Aj) << "no joint component follows a shared factor";
        for (std::size_t b = 0; b < nB; ++b) {
            const auto& r = m.mvecBlockData[b];
            const int row = static_cast<int>(k) + 1;
            const auto pos = std::find(f.blocks.begin(), f.blocks.end(), static_cast<int>(b));
            if (pos == f.blocks.end()) {
                EXPECT_FALSE(r.mTj[k]) << "block " << b;
                EXPECT_FALSE(r.mPj[k]);
                EXPECT_EQ(r.mR2Xj[row], 0.0F);
                EXPECT_EQ(r.mvecExplainedJ[k], 0.0);
                for (int j = 1; j <= r.mR2VXj.SizeColumns(); ++j)
                    EXPECT_EQ(r.mR2VXj[row][j], 0.0F);
                continue;
            }
            const std::size_t m_ = static_cast<std::size_t>(pos - f.blocks.begin());
            ASSERT_TRUE(r.mTj[k] && r.mWj[k] && r.mPj[k]);
            EXPECT_GT(AbsCorrelation(*r.mTj[k], f.score), 0.99);
            EXPECT_EQ(r.mPj[k]->Size(), c.blocks[b].SizeColumns());
            EXPECT_NEAR(r.mR2Xj[row], f.r2[m_], 2e-3) << "block " << b;
            EXPECT_NEAR(r.mvecExplainedJ[k], f.r2[m_], 1e-2) << "block " << b;
            for (int j = 1; j <= r.mR2VXj.SizeColumns(); ++j)
                EXPECT_NEAR(r.mR2VXj[row][j], f.r2v[m_][static_cast<std::size_t>(j - 1)], 2e-2) << b << "," << j;
        }
    }
    EXPECT_EQ(Aj, nJointFactors);

    // Unique factors: as many components as factors, spanning the factors'
    // scores; orthogonal components, so their R2 add up to the factors'.
    for (std::size_t b = 0; b < nB; ++b) {
        const auto& r = m.mvecBlockData[b];
        ASSERT_EQ(r.mTu.SizeColumns(), static_cast<int>(unique[b].size())) << "block " << b;
        ASSERT_EQ(r.mR2Xu.Size(), r.mTu.SizeColumns());
        double fitted = 0, expected = 0;
        std::vector<double> fittedV(static_cast<std::size_t>(c.blocks[b].SizeColumns()), 0.0), expectedV = fittedV;
        for (int l = 1; l <= r.mR2Xu.Size(); ++l) {
            fitted += r.mR2Xu[l];
            for (int j = 1; j <= r.mR2VXu.SizeColumns(); ++j)
                fittedV[static_cast<std::size_t>(j - 1)] += r.mR2VXu[l][j];
        }
        for (const Factor* f : unique[b]) {
            EXPECT_GT(ExplainedBySpan(r.mTu, f->score), 0.999) << "block " << b;
            expected += f->r2.front();
            for (std::size_t j = 0; j < expectedV.size(); ++j)
                expectedV[j] += f->r2v.front()[j];
        }
        EXPECT_NEAR(fitted, expected, 2e-3) << "block " << b;
        for (std::size_t j = 0; j < expectedV.size(); ++j)
            EXPECT_NEAR(fittedV[j], expectedV[j], 2e-2) << b << "," << j;
    }
}
} // namespace

// Both searches recover the shared and the unique factors of two and of
// three blocks; the three-block case is processed in another block order
// (5, 6, 7 variables) and must come back in the caller's order.
TEST(MOCAFit, KnownFactorsAreFoundWithTheirR2)
{
    for (const char* name : {"two_blocks", "three_blocks"})
        for (const bool bFast : {true, false}) {
            SCOPED_TRACE(std::string(name) + (bFast ? " fast" : " full"));
            const FitCase c = ReadCase(name);
            MOCAOptions options;
            options.mbFastSearch = bFast;
            const MOCA m = Fit(c, options);
            ExpectFactorsFound(c, m);
            for (std::size_t b = 0; b < c.blocks.size(); ++b) {
                EXPECT_EQ(m.mrData[b].SizeColumns(), c.blocks[b].SizeColumns());
                EXPECT_EQ(m.mvecInterimData[b].mX.SizeColumns(), c.blocks[b].SizeColumns());
                EXPECT_EQ(m.mvecBlockData[b].mdTotalSS, static_cast<double>(c.blocks[b].GetSS()));
            }
        }
}

// Missing values are predicted before the fit: with a few cells missing the
// same factors come out (looser tolerances) and the working copy of the
// blocks holds no missing value. Without sorting the component order stays
// empty; with it, the three-block component comes first.
TEST(MOCAFit, MissingValuesAndComponentOrder)
{
    FitCase c = ReadCase("three_blocks");
    int k = 0;
    for (FMatrix& X : c.blocks)
        for (int i = 3; i <= X.SizeRows(); i += 7)
            X(i, 1 + (k++ % X.SizeColumns()), -99.0F);
    ASSERT_GT(c.blocks[0].GetNumMisVal(), 0);
    MOCAOptions unsorted;
    unsorted.mbSortComponents = false;
    const MOCA m = MOCA(c.blocks, nullptr, {}, 0.05, unsorted, {}, {}, nullptr);
    EXPECT_TRUE(m.mvecComponentOrder.empty());
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
        EXPECT_EQ(m.mrData[b].GetNumMisVal(), 0);
        // Present values are kept as they are.
        for (int i = 1; i <= c.blocks[b].SizeRows(); ++i)
            for (int j = 1; j <= c.blocks[b].SizeColumns(); ++j)
                if (c.blocks[b][i][j] != -99.0F) {
                    EXPECT_EQ(m.mrData[b][i][j], c.blocks[b][i][j]);
                }
    }
    ASSERT_EQ(m.mvecBlockData[2].mTj.size(), 2U);
    const Factor& all = c.factors[0];
    for (int b = 0; b < 3; ++b) {
        const auto& r = m.mvecBlockData[static_cast<std::size_t>(b)];
        ASSERT_TRUE(r.mTj[0]);
        EXPECT_GT(AbsCorrelation(*r.mTj[0], all.score), 0.99);
        EXPECT_NEAR(r.mR2Xj[1], all.r2[static_cast<std::size_t>(b)], 0.01);
    }

    // The components were found in the order {0, 1, 2}, {0, 1}; swapped, the
    // sort puts the three-block one first again.
    MOCA swapped = m;
    for (auto& r : swapped.mvecBlockData) {
        std::swap(r.mTj[0], r.mTj[1]);
        std::swap(r.mPj[0], r.mPj[1]);
    }
    swapped.SortComponents();
    EXPECT_EQ(swapped.mvecComponentOrder, (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(swapped.mvecBlockData[2].mTj[0], m.mvecBlockData[2].mTj[0]);
}

// The fit's results do not depend on the number of threads: one thread and
// four give bit-identical records. The blocks are large enough (over 65536
// elements) for the container products to split their work, and the
// runtime's dynamic team sizing is off meanwhile.
TEST(MOCAFit, SameResultForAnyThreadCount)
{
    using NCMultiThreading::ThreadingControl;
    std::mt19937 rng(61);
    const int N = 300;
    const auto f = moca_test::Factors(N, {5.0, 3.0, 2.0}, rng);
    FitCase c;
    c.blocks = {moca_test::Block({f[0], f[1]}, 240, rng), moca_test::Block({f[0], f[2]}, 230, rng)};
    MOCAOptions full;
    full.mbFastSearch = false;
    const bool savedOn = ThreadingControl::IsThreadingOn();
    const int savedProcessors = ThreadingControl::GetNumberOfProcessors();
    const int savedDynamic = omp_get_dynamic();
    const auto restore = scope_exit([&] {
        ThreadingControl::SetNumberOfProcessors(savedProcessors);
        ThreadingControl::SetThreadingIsOn(savedOn);
        omp_set_dynamic(savedDynamic);
    });
    omp_set_dynamic(0);
    ThreadingControl::SetThreadingIsOn(false);
    const MOCA one = Fit(c, full);
    ThreadingControl::SetNumberOfProcessors(4);
    ThreadingControl::SetThreadingIsOn(true);
    ASSERT_EQ(ThreadingControl::GetNumberOfThreads(), 4);
    const MOCA four = Fit(c, full);
    ASSERT_FALSE(one.mvecBlockData.front().mTj.empty());
    ASSERT_EQ(one.mvecBlockData.size(), four.mvecBlockData.size());
    for (std::size_t b = 0; b < one.mvecBlockData.size(); ++b) {
        const auto& r1 = one.mvecBlockData[b];
        const auto& r4 = four.mvecBlockData[b];
        ASSERT_EQ(r1.mTj.size(), r4.mTj.size());
        for (std::size_t k = 0; k < r1.mTj.size(); ++k) {
            ASSERT_EQ(static_cast<bool>(r1.mTj[k]), static_cast<bool>(r4.mTj[k]));
            if (r1.mTj[k]) {
                for (int i = 1; i <= r1.mTj[k]->Size(); ++i)
                    ASSERT_EQ((*r1.mTj[k])[i], (*r4.mTj[k])[i]);
                for (int j = 1; j <= r1.mPj[k]->Size(); ++j)
                    ASSERT_EQ((*r1.mPj[k])[j], (*r4.mPj[k])[j]);
            }
        }
        EXPECT_EQ(r1.mvecExplainedJ, r4.mvecExplainedJ);
        ASSERT_EQ(r1.mTu.SizeColumns(), r4.mTu.SizeColumns());
        for (int i = 1; i <= r1.mTu.SizeRows(); ++i)
            for (int l = 1; l <= r1.mTu.SizeColumns(); ++l)
                ASSERT_EQ(r1.mTu[i][l], r4.mTu[i][l]);
    }
}
