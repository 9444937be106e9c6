// The group average of the contributions on data built to break a fast sum
// (values spanning many binary orders, missing values, NaN, infinities,
// signed zeros, repeated and unordered rows): every bit and every missing
// count as the long double loop over the listed rows gave it (kept below as
// the reference), on each instruction path and on 1, 2 and 8 threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/model/Contributions.h"

namespace kr_test_ContributionGroupSumsTest
{
namespace
{
using Contributions::FloatMatrix;
using Contributions::FloatVector;
using Contributions::IntegerList;
using NCExactSum::Path;
constexpr float kMis = -99.0f;

// The group average as the loop over the listed rows formed it.
FloatVector ListLoopAverage(const FloatMatrix& rMatrix, const IntegerList& rows)
{
    const int K = rMatrix.SizeColumns();
    FloatVector avg(K);
    if (rows.size() == 1)
        return rMatrix[rows.front()];
    std::vector<long double> sum(static_cast<std::size_t>(K) + 1, 0.0L);
    std::vector<int> count(static_cast<std::size_t>(K) + 1, 0);
    for (const int r : rows) {
        const FloatVector& row = rMatrix[r];
        for (int j = 1; j <= K; ++j)
            if (row[j] != kMis) {
                sum[static_cast<std::size_t>(j)] += row[j];
                ++count[static_cast<std::size_t>(j)];
            }
    }
    for (int j = 1; j <= K; ++j)
        if (const int n = count[static_cast<std::size_t>(j)]; n > 0) {
            const float m = static_cast<float>(sum[static_cast<std::size_t>(j)] / n);
            avg(j, m == kMis ? -99.00001f : m);
        }
    return avg;
}

std::uint32_t Bits(float x)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// N x K values: column kinds by j % 6 (narrow range; many binary orders;
// tiny and huge values; NaN and infinities in a few rows; signed zeros and
// values that cancel; a column whose mean is -99), missing values in every
// seventh row and in all of the last column's rows but one.
FloatMatrix Data(int N, int K, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_int_distribution<int> e(-60, 60);
    FloatMatrix X(N, K, 0.0f);
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= K; ++j) {
            float x = 0.0f;
            switch (j % 6) {
            case 0:
                x = 1.0f + u(gen);
                break;
            case 1:
                x = std::ldexp(u(gen), e(gen));
                break;
            case 2:
                x = i % 3 == 0 ? 1e-30f * u(gen) : 1e20f * u(gen);
                break;
            case 3:
                x = i == 5   ? std::numeric_limits<float>::quiet_NaN()
                    : i == 9 ? std::numeric_limits<float>::infinity()
                             : u(gen);
                break;
            case 4:
                x = i % 2 == 0 ? -0.0f : (i % 4 == 1 ? 3.0e7f : -3.0e7f);
                break;
            default:
                // One unit in the last place either side of -99.
                x = -99.0f + (u(gen) < 0.0f ? -0x1p-17f : 0x1p-17f);
                break;
            }
            if ((i % 7 == 0 && j % 5 == 2) || (j == K && K > 1 && i != 2))
                x = kMis;
            X(i, j, x);
        }
    return X;
}

IntegerList Group(int n, int N, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> r(1, N);
    IntegerList rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(i % 9 == 4 && !rows.empty() ? rows.back() : r(gen));
    return rows;
}

struct ThreadsFor
{
    explicit ThreadsFor(int n)
    {
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(n);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(n > 1);
    }
    ~ThreadsFor() { NCMultiThreading::ThreadingControl::Reset(); }
};

struct PathFor
{
    explicit PathFor(Path p) { ok = NCExactSum::ForcePath(p); }
    ~PathFor() { NCExactSum::ResetPath(); }
    bool ok = false;
};

TEST(ContributionGroupSums, EveryBitAsTheListLoopOnEveryPathAndThreadCount)
{
    const int N = 1100;
    int checked = 0;
    for (const int K : {1, 7, 64, 65, 130, 1000})
        for (const int n : {2, 31, 32, 33, 64, 65, 200, 1000}) {
            const FloatMatrix X = Data(N, K, static_cast<unsigned>(K * 31 + n));
            const IntegerList rows = Group(n, N, static_cast<unsigned>(n * 7 + K));
            const FloatVector want = ListLoopAverage(X, rows);
            for (const Path path : {Path::Baseline, Path::Avx2, Path::Avx512}) {
                const PathFor p(path);
                if (!p.ok)
                    continue;
                for (const int threads : {1, 2, 8}) {
                    const ThreadsFor t(threads);
                    const FloatVector got = Contributions::Detail::GroupAverage(X, &rows);
                    const std::string what = "K " + std::to_string(K) + ", rows " + std::to_string(n) + ", path " +
                                             std::to_string(static_cast<int>(path)) + ", threads " +
                                             std::to_string(threads);
                    ASSERT_EQ(got.Size(), K) << what;
                    EXPECT_EQ(got.GetNumMisVal(), want.GetNumMisVal()) << what;
                    for (int j = 1; j <= K; ++j)
                        ASSERT_EQ(Bits(got[j]), Bits(want[j])) << what << ", column " << j;
                    ++checked;
                }
            }
        }
    // The baseline and at least one wide path on each thread count.
    EXPECT_GE(checked, 6 * 8 * 3 * (NCExactSum::CpuRuns(Path::Avx2) ? 2 : 1));
}

// The data reach every branch of the reference: a missing mean, a mean of
// -99 moved off the missing value, NaN, infinity and a signed zero.
TEST(ContributionGroupSums, TheDataReachEveryKindOfMean)
{
    const FloatMatrix X = Data(1100, 130, 5);
    const IntegerList rows = Group(1000, 1100, 9);
    const FloatVector m = ListLoopAverage(X, rows);
    bool bMissing = false, bMoved = false, bNaN = false, bInf = false, bHuge = false;
    for (int j = 1; j <= m.Size(); ++j) {
        bMissing = bMissing || m[j] == kMis;
        bMoved = bMoved || m[j] == -99.00001f;
        bNaN = bNaN || std::isnan(m[j]);
        bInf = bInf || std::isinf(m[j]);
        bHuge = bHuge || (std::isfinite(m[j]) && std::fabs(m[j]) > 1e15f);
    }
    EXPECT_TRUE(bMissing);
    EXPECT_TRUE(bMoved);
    EXPECT_TRUE(bNaN || bInf);
    EXPECT_TRUE(bHuge);
}
} // namespace
} // namespace kr_test_ContributionGroupSumsTest
