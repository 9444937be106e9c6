// A rank-one update of a matrix whose rows all share their storage with
// another matrix (a fit's residuals on their first update) gives the rows
// storage of their own side by side in one block. Every value and count must
// be the one of the road where each row takes an allocation of its own (a
// copy with one row made private first), on 1, 2 and 8 threads, on data
// with -99 missing values, NaN and sums of exactly -99; the matrix shared
// from must be left as it was, and a later update must agree as well, also
// where the rows' blocks run on a kept team of helper threads.
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/util/MissingValue.h"
#include "submodules/nc-lib/nc/mat/CvThreadsTestUtil.h"

namespace kr_test_SharedRowsUpdateTest
{
namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;
using NCMissing::kMis;

struct Case
{
    const char* name;
    int rows, cols;
    // About one value in fifty -99 and one in fifty NaN, in X.
    bool bMissingX;
    // Every seventh entry of the row factors -99 (those rows become missing).
    bool bMissingA;
    // Every eleventh entry of the column factors -99.
    bool bMissingB;
};

FMatrix MakeX(const Case& c, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 99);
    FMatrix X(c.rows, c.cols, 0.0f);
    for (int i = 1; i <= c.rows; ++i)
        for (int j = 1; j <= c.cols; ++j) {
            float x = u(gen);
            if (c.bMissingX) {
                const int p = pick(gen);
                x = p < 2 ? kMis : p < 4 ? std::numeric_limits<float>::quiet_NaN() : x;
            }
            X(i, j, x);
        }
    // 1 - 4 * 25 is exactly -99: stored as a value, not counted missing.
    if (c.rows >= 5 && c.cols >= 5)
        X(5, 5, 1.0f);
    return X;
}

FVector MakeFactors(int n, unsigned seed, int missingEvery)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    FVector v(n, 0.0f);
    for (int i = 1; i <= n; ++i)
        v(i, missingEvery > 0 && i % missingEvery == 0 ? kMis : u(gen));
    return v;
}

// The bits of every value and every count (a row's values copied at once).
std::vector<std::uint32_t> Bits(const FMatrix& M)
{
    const auto nCols = static_cast<size_t>(M.SizeColumns());
    std::vector<std::uint32_t> bits;
    bits.reserve(1 + nCols + static_cast<size_t>(M.SizeRows()) * (nCols + 1));
    bits.push_back(static_cast<std::uint32_t>(M.GetNumMisVal()));
    for (int j = 1; j <= M.SizeColumns(); ++j)
        bits.push_back(static_cast<std::uint32_t>(M.GetNumColMisVal(j)));
    for (int i = 1; i <= M.SizeRows(); ++i) {
        bits.push_back(static_cast<std::uint32_t>(M[i].GetNumMisVal()));
        const size_t at = bits.size();
        bits.resize(at + nCols);
        std::memcpy(bits.data() + at, M[i].GetBuffer() + 1, nCols * sizeof(float));
    }
    return bits;
}

// Whether the rows' buffers follow each other at one stride (one block).
bool RowsSideBySide(const FMatrix& M)
{
    const std::ptrdiff_t stride = M[2].GetBuffer() - M[1].GetBuffer();
    if (stride < M.SizeColumns() + 1)
        return false;
    for (int i = 2; i <= M.SizeRows(); ++i)
        if (M[i].GetBuffer() - M[i - 1].GetBuffer() != stride)
            return false;
    return true;
}

TEST(SharedRowsUpdate, RowsMadePrivateInOneBlockGiveTheRowByRowBits)
{
    const Case cases[] = {
        {"complete", 300, 701, false, false, false},
        {"complete, past 2 MiB", 1000, 600, false, false, false},
        {"missing and NaN in X", 300, 701, true, false, false},
        {"missing row factors", 257, 130, true, true, false},
        {"missing column factors", 257, 130, true, false, true},
        {"every kind of missing, past 2 MiB", 1100, 520, true, true, true},
    };
    for (const Case& c : cases) {
        const FMatrix source = MakeX(c, 17u + static_cast<unsigned>(c.rows));
        const std::vector<std::uint32_t> sourceBits = Bits(source);
        FVector a = MakeFactors(c.rows, 3, c.bMissingA ? 7 : 0);
        FVector b = MakeFactors(c.cols, 5, c.bMissingB ? 11 : 0);
        a(5, 4.0f);
        b(5, 25.0f);
        const FVector a2 = MakeFactors(c.rows, 9, 0), b2 = MakeFactors(c.cols, 13, 0);
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int nThreads) {
            const std::string what = std::string(c.name) + ", " + std::to_string(nThreads) + " threads";
            // The road of one allocation a row: one row private before.
            FMatrix expected(source);
            expected(1, 1, source[1][1]);
            expected.AddVprimV(a, b, -1.0f);
            FMatrix got(source);
            got.AddVprimV(a, b, -1.0f);
            EXPECT_TRUE(Bits(got) == Bits(expected)) << what;
            EXPECT_TRUE(RowsSideBySide(got)) << what;
            EXPECT_FALSE(got[6].IsShared()) << what;
            EXPECT_TRUE(Bits(source) == sourceBits) << what << ": the matrix shared from changed";
            // 1 - 4 * 25 at row 5, column 5: exactly -99, kept as a value.
            EXPECT_NE(got[5][5], kMis) << what;
            EXPECT_LT(got[5][5], kMis) << what;
            // A second update of the rows now private, and of a copy of them.
            const FMatrix gotCopy(got);
            expected.AddVprimV(a2, b2, 0.5f);
            got.AddVprimV(a2, b2, 0.5f);
            const std::vector<std::uint32_t> expectedBits = Bits(expected), gotBits = Bits(got);
            EXPECT_TRUE(gotBits == expectedBits) << what << ", second update";
            EXPECT_TRUE(RowsSideBySide(got)) << what << ", second update";
            FMatrix again(gotCopy);
            again.AddVprimV(a2, b2, 0.5f);
            EXPECT_TRUE(Bits(again) == gotBits) << what << ", second update of a copy";
            // Both updates on a kept team of helper threads (a fit's team).
            const NCBlockThreads::TeamScope team(nThreads);
            EXPECT_EQ(NCBlockThreads::CurrentTeam() != nullptr, nThreads > 1) << what;
            FMatrix onTeam(source);
            onTeam.AddVprimV(a, b, -1.0f);
            onTeam.AddVprimV(a2, b2, 0.5f);
            EXPECT_TRUE(Bits(onTeam) == expectedBits) << what << ", on a kept team";
            EXPECT_TRUE(Bits(source) == sourceBits) << what << ": the matrix shared from changed on a kept team";
        });
    }
}

// Rows made private in one block before their first update (a fit's first
// component on a large X) keep every value and count; the update after it
// gives the bits of the update alone (the road before), the matrix shared from
// is left as it was, and where one row is private already nothing moves.
TEST(SharedRowsUpdate, RowsUnlinkedIntoOneBlockBeforeTheUpdateGiveItsBits)
{
    const Case cases[] = {
        {"complete", 300, 701, false, false, false},
        {"missing and NaN in X, past 2 MiB", 1100, 520, true, false, false},
        {"every kind of missing", 257, 130, true, true, true},
        {"five rows", 5, 40, true, false, false},
    };
    for (const Case& c : cases) {
        const FMatrix source = MakeX(c, 29u + static_cast<unsigned>(c.rows));
        const std::vector<std::uint32_t> sourceBits = Bits(source);
        const FVector a = MakeFactors(c.rows, 3, c.bMissingA ? 7 : 0), b = MakeFactors(c.cols, 5, c.bMissingB ? 11 : 0);
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int nThreads) {
            for (const bool bTeam : {false, true}) {
                const std::string what =
                    std::string(c.name) + ", " + std::to_string(nThreads) + " threads" + (bTeam ? ", kept team" : "");
                std::optional<NCBlockThreads::TeamScope> team;
                if (bTeam)
                    team.emplace(nThreads);
                FMatrix expected(source);
                expected.AddVprimV(a, b, -1.0f);
                FMatrix got(source);
                got.UnlinkRowsIntoBlock();
                EXPECT_TRUE(Bits(got) == sourceBits) << what;
                EXPECT_TRUE(RowsSideBySide(got)) << what;
                EXPECT_FALSE(got[2].IsShared()) << what;
                got.AddVprimV(a, b, -1.0f);
                const std::vector<std::uint32_t> expectedBits = Bits(expected);
                EXPECT_TRUE(Bits(got) == expectedBits) << what;
                EXPECT_TRUE(Bits(source) == sourceBits) << what << ": the matrix shared from changed";
                // One row private already: the rows stay where they are.
                FMatrix partly(source);
                partly(1, 1, source[1][1]);
                const float* pSecond = partly[2].GetBuffer();
                partly.UnlinkRowsIntoBlock();
                EXPECT_EQ(partly[2].GetBuffer(), pSecond) << what;
                EXPECT_TRUE(Bits(partly) == sourceBits) << what;
                partly.AddVprimV(a, b, -1.0f);
                EXPECT_TRUE(Bits(partly) == expectedBits) << what << ", one row private before";
                EXPECT_TRUE(Bits(source) == sourceBits) << what << ": the matrix shared from changed";
            }
        });
    }
}

// A long narrow matrix (a fit's Y: many rows of few values) updated on the
// caller's kept team, whose members take its rows in blocks where one thread
// took them all before: every value and count of the one-thread update, for
// the first update (the rows made private in one block) and the next, on a
// team kept between calls and on one of the caller's own.
TEST(SharedRowsUpdate, LongNarrowRowsUpdatedOnAKeptTeamGiveTheOneThreadBits)
{
    const Case cases[] = {
        {"complete", 10000, 3, false, false, false},
        {"missing and NaN in X", 9001, 3, true, false, false},
        {"every kind of missing", 12007, 2, true, true, true},
    };
    for (const Case& c : cases) {
        const FMatrix source = MakeX(c, 41u + static_cast<unsigned>(c.rows));
        const std::vector<std::uint32_t> sourceBits = Bits(source);
        const FVector a = MakeFactors(c.rows, 3, c.bMissingA ? 7 : 0), b = MakeFactors(c.cols, 5, c.bMissingB ? 2 : 0);
        const FVector a2 = MakeFactors(c.rows, 9, 0), b2 = MakeFactors(c.cols, 13, 0);
        std::vector<std::uint32_t> first, second;
        cv_test::ForEachThreadCount({1}, [&](int) {
            FMatrix expected(source);
            expected.AddVprimV(a, b, -1.0f);
            first = Bits(expected);
            expected.AddVprimV(a2, b2, 0.5f);
            second = Bits(expected);
        });
        cv_test::ForEachThreadCount({2, 8}, [&](int nThreads) {
            for (const bool bKept : {true, false}) {
                const std::string what = std::string(c.name) + ", " + std::to_string(nThreads) + " threads" +
                                         (bKept ? ", kept team" : ", the caller's team");
                const auto updates = [&] {
                    ASSERT_NE(NCBlockThreads::CurrentTeam(), nullptr) << what;
                    FMatrix got(source);
                    got.AddVprimV(a, b, -1.0f);
                    EXPECT_TRUE(Bits(got) == first) << what;
                    EXPECT_TRUE(RowsSideBySide(got)) << what;
                    got.AddVprimV(a2, b2, 0.5f);
                    EXPECT_TRUE(Bits(got) == second) << what << ", second update";
                };
                if (bKept)
                    NCBlockThreads::RunWithKeptTeam(nThreads, updates);
                else {
                    const NCBlockThreads::TeamScope team(nThreads);
                    updates();
                }
                EXPECT_TRUE(Bits(source) == sourceBits) << what << ": the matrix shared from changed";
            }
        });
    }
}

// Rows made private in one block whose storage may be that of a block freed
// just before (a fit after a fit on data of one shape), holding other bytes:
// every value and count of the source, and cell 0 and the cells past the last
// column of each row zero, as a fresh block has them; then the update's bits.
TEST(SharedRowsUpdate, RowsUnlinkedIntoTheStorageOfAFreedBlockHaveItsZeroCells)
{
    // Rows of 603 and of 600 values take blocks of the same length (the
    // cells of a row rounded up to 16 bytes): 1000 rows past 2 MiB (a
    // mapping of its own), 100 rows below it (the allocator's storage, which
    // may hand the freed block's bytes to the next).
    for (const int rows : {1000, 100}) {
        const Case c{"complete", rows, 600, false, false, false};
        const Case wider{"complete, 603 columns", rows, 603, false, false, false};
        const FMatrix source = MakeX(c, 53u), other = MakeX(wider, 59u);
        const std::vector<std::uint32_t> sourceBits = Bits(source);
        const FVector a = MakeFactors(c.rows, 3, 0), b = MakeFactors(c.cols, 5, 0);
        FMatrix expected(source);
        expected.AddVprimV(a, b, -1.0f);
        const std::vector<std::uint32_t> expectedBits = Bits(expected);
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int nThreads) {
            const std::string what = std::to_string(rows) + " rows, " + std::to_string(nThreads) + " threads";
            {
                // The block before, every cell of its rows' buffers set.
                FMatrix dirty(other);
                dirty.UnlinkRowsIntoBlock();
                ASSERT_TRUE(RowsSideBySide(dirty)) << what;
                const std::unique_ptr<float*[]> pRows(FMatrix::GetMatrixAsPointerPointer(dirty));
                const std::ptrdiff_t stride = dirty[2].GetBuffer() - dirty[1].GetBuffer();
                for (int i = 1; i <= dirty.SizeRows(); ++i)
                    std::memset(pRows[static_cast<size_t>(i)], 0x7f, sizeof(float) * static_cast<size_t>(stride));
            }
            FMatrix got(source);
            got.UnlinkRowsIntoBlock();
            ASSERT_TRUE(RowsSideBySide(got)) << what;
            EXPECT_TRUE(Bits(got) == sourceBits) << what;
            const std::ptrdiff_t stride = got[2].GetBuffer() - got[1].GetBuffer();
            int nonzero = 0;
            for (int i = 1; i <= got.SizeRows(); ++i) {
                const float* p = got[i].GetBuffer();
                nonzero += p[0] != 0.0f ? 1 : 0;
                for (std::ptrdiff_t k = got.SizeColumns() + 1; k < stride; ++k)
                    nonzero += p[k] != 0.0f ? 1 : 0;
            }
            EXPECT_EQ(nonzero, 0) << what;
            got.AddVprimV(a, b, -1.0f);
            EXPECT_TRUE(Bits(got) == expectedBits) << what;
            EXPECT_TRUE(Bits(source) == sourceBits) << what << ": the matrix shared from changed";
        });
    }
}
} // namespace
} // namespace kr_test_SharedRowsUpdateTest
