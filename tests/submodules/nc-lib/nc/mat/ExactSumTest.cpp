// The exact fast column sums against the long double chain, bit for bit, on
// data chosen to break them; the column step and whole fits on every
// instruction path and thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "CvThreadsTestUtil.h"
#include "nc/mat/CVParallel.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"

namespace kr_test_ExactSumTest
{

using NCExactSum::Path;

namespace
{
constexpr float kMiss = -99.0f;
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Chooses an instruction path for the scope, then returns to the widest.
struct PathGuard
{
    explicit PathGuard(Path p) { ok = NCExactSum::ForcePath(p); }
    ~PathGuard() { NCExactSum::ResetPath(); }
    bool ok = false;
};

// The fast paths this processor runs.
std::vector<Path> FastPaths()
{
    std::vector<Path> paths;
    for (Path p : {Path::Avx2, Path::Avx512})
        if (NCExactSum::CpuRuns(p))
            paths.push_back(p);
    return paths;
}

std::string PathName(Path p)
{
    return p == Path::Avx512 ? "avx512" : p == Path::Avx2 ? "avx2" : "baseline";
}

// The sign, exponent and significand of a long double (its padding aside).
bool SameBits(long double a, long double b)
{
    return std::memcmp(&a, &b, 10) == 0;
}

// A block of rows for ColumnSums, 0-based.
struct Block
{
    std::vector<std::vector<float>> x;
    std::vector<float> w;
    std::vector<unsigned char> masked;
    int Rows() const { return static_cast<int>(x.size()); }
    int Cols() const { return x.empty() ? 0 : static_cast<int>(x[0].size()); }
};

struct Result
{
    std::vector<long double> num, den;
    NCExactSum::Counts counts;
};

Result FastSums(const Block& b, bool bDen, int nThreads = 1, int nBlocks = 0)
{
    std::vector<const float*> rows;
    for (const auto& row : b.x)
        rows.push_back(row.data());
    Result res;
    res.num.assign(static_cast<size_t>(b.Cols()), 7.0L);
    res.den.assign(static_cast<size_t>(b.Cols()), 7.0L);
    NCExactSum::ColumnSums(rows.data(), b.w.data(), b.masked.data(), b.Rows(), b.Cols(), res.num.data(),
                           bDen ? res.den.data() : nullptr, &res.counts, nThreads, nBlocks);
    return res;
}

// Every column's sums equal the chain's bits.
// Each column's chain, and with bDen its sum of squares' (empty without):
// formed once for a block that many calls are compared with.
struct Chains
{
    std::vector<long double> num, den;
};

// The long double chain of each column, as the kernels define it: the
// rows in order, a row that looks for missing values leaving out its -99
// entries; the terms x w and (for the second sum) w w. The rows are walked
// once for all the columns, each column's chain in a sum of its own.
Chains ChainsOf(const Block& b, bool bDen)
{
    const auto K = static_cast<size_t>(b.Cols());
    Chains c;
    c.num.assign(K, 0.0L);
    c.den.assign(bDen ? K : 0, 0.0L);
    long double* num = c.num.data();
    long double* den = c.den.data();
    for (size_t r = 0; r < b.x.size(); ++r) {
        const float* x = b.x[r].data();
        const float w = b.w[r];
        const bool bMasked = b.masked[r] != 0;
        const float square = w * w;
        for (size_t k = 0; k < K; ++k) {
            if (bMasked && x[k] == kMiss)
                continue;
            const float term = x[k] * w;
            num[k] += term;
            if (bDen)
                den[k] += square;
        }
    }
    return c;
}

::testing::AssertionResult EqualsChains(const Chains& want, const Result& res)
{
    for (size_t k = 0; k < want.num.size(); ++k) {
        if (!SameBits(res.num[k], want.num[k]))
            return ::testing::AssertionFailure() << "column " << k << " sum " << static_cast<double>(res.num[k])
                                                 << " chain " << static_cast<double>(want.num[k]);
        if (!want.den.empty() && !SameBits(res.den[k], want.den[k]))
            return ::testing::AssertionFailure() << "column " << k << " sum of squares";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EqualsChain(const Block& b, bool bDen, const Result& res)
{
    return EqualsChains(ChainsOf(b, bDen), res);
}

// x = m * 2^e, m uniform in [1, 2) with a random sign, e uniform in [lo, hi].
float Spread(std::mt19937& gen, int lo, int hi)
{
    std::uniform_real_distribution<float> m(1.0f, 2.0f);
    std::uniform_int_distribution<int> e(lo, hi);
    const float v = std::ldexp(m(gen), e(gen));
    return gen() % 2 == 0 ? v : -v;
}

enum class Kind
{
    Uniform,
    WideExponents,
    Subnormal,
    SignedZeros,
    Specials,
    Missing,
    Integers,
    Cancelling,
    Separated,
    FineFirst,
};

Block MakeBlock(Kind kind, int rows, int cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> p(0.0f, 1.0f);
    Block b;
    for (int r = 0; r < rows; ++r) {
        std::vector<float> row(static_cast<size_t>(cols));
        float w = u(gen);
        unsigned char masked = 0;
        for (auto& x : row) {
            switch (kind) {
            case Kind::Uniform:
                x = u(gen);
                break;
            case Kind::WideExponents:
                x = Spread(gen, -40, 40);
                break;
            case Kind::Subnormal:
                // Products below the smallest normal float, and some subnormal values.
                x = p(gen) < 0.3f ? std::ldexp(u(gen), -115) : p(gen) < 0.1f ? std::ldexp(u(gen), -140) : u(gen);
                break;
            case Kind::SignedZeros: {
                const float pick[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f};
                x = pick[gen() % 6];
                break;
            }
            case Kind::Specials: {
                const float q = p(gen);
                x = q < 0.01f ? kNaN : q < 0.02f ? kInf : q < 0.03f ? -kInf : q < 0.04f ? 3e38f : u(gen);
                break;
            }
            case Kind::Missing:
                x = p(gen) < 0.1f ? kMiss : u(gen);
                break;
            case Kind::Integers:
                x = static_cast<float>(static_cast<int>(gen() % 2001) - 1000);
                break;
            case Kind::Separated:
                // Large values in the first rows, small ones after them: each
                // batch alone is exact, their sum is not.
                x = r < rows / 2 ? Spread(gen, 30, 32) : u(gen);
                break;
            case Kind::Cancelling:
                x = (r % 3 == 2) ? std::ldexp(u(gen), -12) : (r % 3 == 0 ? 1.0f : -1.0f) * std::ldexp(1.5f, 40);
                break;
            case Kind::FineFirst:
                // A small value with a full significand among ones sets a
                // fine grid (2^-38); the values in [32, 64) after them make
                // the sum outgrow 53 bits of it (but not 63).
                x = r == 0 ? std::ldexp(1.0f + 0x1p-23f, -15) : r < 128 ? 1.0f : std::ldexp(1.0f + p(gen), 5);
                break;
            }
        }
        switch (kind) {
        case Kind::WideExponents:
            w = Spread(gen, -30, 30);
            break;
        case Kind::Subnormal:
            w = std::ldexp(u(gen), -20);
            break;
        case Kind::SignedZeros:
            w = r % 4 == 0 ? -0.0f : r % 4 == 1 ? 0.0f : (r % 2 == 0 ? 3.0f : -3.0f);
            break;
        case Kind::Specials:
            w = r == rows / 2 ? 10.0f : u(gen);
            break;
        case Kind::Missing:
            // Most rows look for missing values; a row that does not takes
            // -99 as a value.
            masked = r % 5 != 0;
            break;
        case Kind::Integers:
            w = static_cast<float>(static_cast<int>(gen() % 201) - 100);
            break;
        case Kind::Cancelling:
        case Kind::FineFirst:
            w = 1.0f;
            break;
        default:
            break;
        }
        b.x.push_back(std::move(row));
        b.w.push_back(w);
        b.masked.push_back(masked);
    }
    return b;
}

// Every kind of data, named (rows with missing values are masked in the
// column sums; the row sums take -99 as a value).
const struct
{
    Kind kind;
    const char* name;
} kKinds[] = {{Kind::Uniform, "uniform"},
              {Kind::WideExponents, "wide exponents"},
              {Kind::Subnormal, "subnormal"},
              {Kind::SignedZeros, "signed zeros"},
              {Kind::Specials, "NaN and infinity"},
              {Kind::Missing, "missing values"},
              {Kind::Integers, "integers"},
              {Kind::Cancelling, "cancelling"},
              {Kind::Separated, "separated orders"},
              {Kind::FineFirst, "a fine grid, then growing sums"}};

TEST(ExactSum, EqualsTheChainOnDataChosenToBreakIt)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    for (Path path : paths) {
        PathGuard guard(path);
        ASSERT_TRUE(guard.ok);
        for (const auto& c : kKinds)
            // (64 columns and more: the wide column pass takes strips of 64
            // side by side where no row looks for missing values.)
            for (const auto& [rows, cols] :
                 {std::pair{0, 5}, std::pair{1, 1}, std::pair{31, 7}, std::pair{32, 8}, std::pair{33, 9},
                  std::pair{100, 17}, std::pair{1000, 33}, std::pair{40, 64}, std::pair{97, 150}})
                for (bool bDen : {false, true}) {
                    const Block b = MakeBlock(c.kind, rows, cols, static_cast<unsigned>(rows * 131 + cols));
                    const Result res = FastSums(b, bDen);
                    EXPECT_TRUE(EqualsChain(b, bDen, res))
                        << PathName(path) << " " << c.name << " " << rows << "x" << cols << (bDen ? " den" : "");
                }
    }
}

TEST(ExactSum, ExactDataNeverFallsBackAndBrokenDataDoes)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    for (Path path : paths) {
        PathGuard guard(path);
        // Integer products: every batch by the vector sum.
        const Block ints = MakeBlock(Kind::Integers, 1000, 20, 3);
        const Result ri = FastSums(ints, true);
        EXPECT_TRUE(EqualsChain(ints, true, ri));
        EXPECT_EQ(ri.counts.pieces, 2 * 20 * 32);
        EXPECT_EQ(ri.counts.chained, 0);
        // Exponents 80 orders apart cannot share a 62-bit grid: most sums
        // go to the chain.
        const Block wide = MakeBlock(Kind::WideExponents, 1000, 20, 4);
        const Result rw = FastSums(wide, false);
        EXPECT_TRUE(EqualsChain(wide, false, rw));
        EXPECT_GT(rw.counts.chained, rw.counts.pieces / 2);
    }
}

// Products among values in [1, 2) that break the grid or the bound.
const struct
{
    float value;
    const char* what;
} kBreakers[] = {{std::ldexp(1.0f, -100), "off the grid"},
                 {std::ldexp(1.0f, 70), "beyond the bound"},
                 {kNaN, "NaN"},
                 {-kInf, "infinite"},
                 {std::ldexp(1.0f, -140), "subnormal"}};

// One product that breaks the grid or the bound, at the first, a middle or
// the last row: that column goes to the chain from the product's batch on,
// the other columns stay on the vector sum.
TEST(ExactSum, FallsBackFromTheBatchOfTheBreakingProduct)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    constexpr int kN = 1000, kCols = 3, kBatches = (kN + NCExactSum::kRows - 1) / NCExactSum::kRows;
    for (Path path : paths) {
        PathGuard guard(path);
        for (const auto& br : kBreakers)
            for (int at : {0, kN / 2, kN - 1}) {
                std::mt19937 gen(static_cast<unsigned>(at));
                std::uniform_real_distribution<float> m(1.0f, 2.0f);
                Block b;
                for (int r = 0; r < kN; ++r) {
                    b.x.push_back({m(gen), m(gen), -m(gen)});
                    b.w.push_back(1.0f);
                    b.masked.push_back(0);
                }
                b.x[static_cast<size_t>(at)][1] = br.value;
                const Result res = FastSums(b, false);
                EXPECT_TRUE(EqualsChain(b, false, res)) << PathName(path) << " " << br.what << " at " << at;
                EXPECT_EQ(res.counts.pieces, kCols * kBatches);
                EXPECT_EQ(res.counts.chained, kBatches - at / NCExactSum::kRows)
                    << PathName(path) << " " << br.what << " at " << at;
            }
        // A batch whose products span more than a double holds (2^20 and
        // 2^-6 in one batch) takes the chain for that batch only: the sum
        // stays exact, so the later batches go back to the vector sum.
        Block b;
        for (int r = 0; r < 100; ++r) {
            b.x.push_back({r == 40 ? std::ldexp(1.0f, 20) : r == 41 ? std::ldexp(1.0f, -6) : 1.0f});
            b.w.push_back(1.0f);
            b.masked.push_back(0);
        }
        const Result res = FastSums(b, false);
        EXPECT_TRUE(EqualsChain(b, false, res));
        EXPECT_EQ(res.counts.pieces, 4);
        EXPECT_EQ(res.counts.chained, 1);
    }
}

// Each row of a batch reaches the batch's sums (its largest, smallest and
// NaN products and its share of the sum), however the pass walks the rows
// and columns: a breaking product at every row of a batch (and of a short
// last batch), in a full vector of columns and in a short last one, with
// the rows looking for -99 or not, gives the chain's bits and sends its
// column to the chain from that batch on (on one thread, the chain of
// exactly those batches), on one thread and in blocks on 2 and 8 threads; a
// row left out of the batch's largest or smallest magnitude would leave the
// batch on the vector sum.
TEST(ExactSum, EveryRowOfABatchReachesItsSumsWhereverItBreaksThem)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    constexpr int kB = NCExactSum::kRows;
    constexpr int kCols = 11;
    for (Path path : paths) {
        PathGuard guard(path);
        for (const int n : {3 * kB, 2 * kB + 13})
            for (const auto& br : kBreakers)
                for (const int col : {2, 9})
                    for (const bool bMasked : {false, true})
                        for (int at = 0; at < n; ++at) {
                            std::mt19937 gen(static_cast<unsigned>(at * 31 + col));
                            std::uniform_real_distribution<float> m(1.0f, 2.0f);
                            Block b;
                            for (int r = 0; r < n; ++r) {
                                std::vector<float> row(kCols);
                                for (float& x : row)
                                    x = m(gen);
                                // A -99 in another column: no term where the
                                // row looks for it, a term where it does not.
                                row[static_cast<size_t>(r % kCols)] = kMiss;
                                b.x.push_back(row);
                                b.w.push_back(r % 2 == 0 ? 1.0f : -1.0f);
                                b.masked.push_back(bMasked ? 1 : 0);
                            }
                            b.x[static_cast<size_t>(at)][static_cast<size_t>(col)] = br.value;
                            const int batches = (n + kB - 1) / kB;
                            const Chains chains = ChainsOf(b, true);
                            for (const int nThreads : {1, 2, 8}) {
                                const Result res = FastSums(b, true, nThreads);
                                const std::string what = PathName(path) + " " + br.what + " at row " +
                                                         std::to_string(at) + " of " + std::to_string(n) + ", column " +
                                                         std::to_string(col) + ", " + std::to_string(nThreads) +
                                                         " threads" + (bMasked ? ", -99 missing" : "");
                                ASSERT_TRUE(EqualsChains(chains, res)) << what;
                                EXPECT_EQ(res.counts.pieces, 2 * kCols * batches) << what;
                                // (In blocks, the join counts the chain of
                                // each block after the breaking one again.)
                                if (nThreads == 1)
                                    EXPECT_EQ(res.counts.chained, batches - at / kB) << what;
                                else
                                    EXPECT_GE(res.counts.chained, batches - at / kB) << what;
                            }
                        }
    }
}

// A column on the chain (its grid broken by a product of 2^-100 in its
// first batch) takes a later batch in one addition only where the chain
// adds each of its terms exactly: the chain's bits and its count of chained
// batches for terms on the sum's last place (taken whole), finer than it,
// sums that cross a power of two, fall to zero or are negative, batches of
// zeros of both signs, a NaN in a late batch, on 1, 2 and 8 threads, with
// and without the sums of squares. Taken whole where the chain rounds (terms
// finer than the last place, a sum past 2^(e + 1)), the sums differ from the
// chain's.
TEST(ExactSum, ChainedColumnsTakeWholeBatchesOnlyWhereTheChainIsExact)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    constexpr int kB = NCExactSum::kRows, kN = 10 * kB + 7, kCols = 9;
    constexpr int kBatches = (kN + kB - 1) / kB;
    struct Case
    {
        const char* what;
        float base, more; // rows 5 and 6 (their sum sets the sum's order)
        float lo, hi;     // the later rows' magnitudes, uniform in [lo, hi)
        int sign;         // +1, -1, or 0 for both signs
    } const kCases[] = {
        {"terms on the last place", std::ldexp(1.0f, 40), 0.0f, 1.0f, 2.0f, 1},
        {"terms finer than the last place", std::ldexp(1.0f, 40), 0.0f, 0.5f, 1.0f, 1},
        // (2^41 - 2 after the first batch, whose other 29 rows hold 1)
        {"sums crossing 2^41", std::ldexp(1.0f, 41) - std::ldexp(1.0f, 18), std::ldexp(1.0f, 18) - 31.0f, 1.0f, 2.0f,
         1},
        {"sums of both signs", std::ldexp(1.0f, 40), 0.0f, 1.0f, 2.0f, 0},
        {"negative sums", -std::ldexp(1.0f, 40), 0.0f, 1.0f, 2.0f, -1},
        {"sums from near zero", 0.0f, -30.0f, 1.0f, 2.0f, 0},
        {"small sums, fine terms", 3.0f, 0.0f, std::ldexp(1.0f, -20), std::ldexp(1.0f, -19), 0},
        {"zeros of both signs", std::ldexp(1.0f, 40), 0.0f, 0.0f, 0.0f, 0},
    };
    for (Path path : paths) {
        PathGuard guard(path);
        for (const Case& c : kCases)
            for (const bool bNaN : {false, true}) {
                std::mt19937 gen(7);
                std::uniform_real_distribution<float> m(c.lo, c.hi);
                Block b;
                for (int r = 0; r < kN; ++r) {
                    std::vector<float> row(kCols);
                    for (int k = 0; k < kCols; ++k) {
                        const float v = c.lo == 0.0f ? (gen() % 2 == 0 ? 0.0f : -0.0f) : m(gen);
                        const int sign = c.sign != 0 ? c.sign : (gen() % 2 == 0 ? 1 : -1);
                        row[static_cast<size_t>(k)] = r == 3   ? std::ldexp(1.0f, -100)
                                                      : r == 5 ? c.base * (k % 2 == 0 ? 1.0f : 1.5f)
                                                      : r == 6 ? c.more
                                                      : r < kB ? 1.0f
                                                               : static_cast<float>(sign) * v;
                    }
                    if (bNaN && r == 8 * kB + 1)
                        row[2] = kNaN;
                    b.x.push_back(row);
                    b.w.push_back(1.0f);
                    b.masked.push_back(0);
                }
                for (const bool bDen : {false, true}) {
                    const Chains chains = ChainsOf(b, bDen);
                    for (const int nThreads : {1, 2, 8}) {
                        const Result res = FastSums(b, bDen, nThreads);
                        const std::string what = PathName(path) + " " + c.what + (bNaN ? ", NaN" : "") + ", " +
                                                 std::to_string(nThreads) + " threads";
                        EXPECT_TRUE(EqualsChains(chains, res)) << what;
                        if (nThreads == 1) {
                            EXPECT_EQ(res.counts.chained, kCols * kBatches) << what;
                        }
                    }
                }
            }
    }
}

// The rows split into blocks of batches summed on several threads and
// joined: every kind of data, block counts from two to more than the
// batches, as many as the threads or more or fewer (taken as threads come
// free), over fewer and more columns than a group of the join: each column
// the chain's bits, every piece counted once.
TEST(ExactSum, BlocksOfRowsOnSeveralThreadsEqualTheChain)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    for (Path path : paths) {
        PathGuard guard(path);
        for (const auto& c : kKinds)
            for (const auto& [rows, cols] :
                 {std::pair{33, 9}, std::pair{100, 17}, std::pair{1000, 33}, std::pair{300, 150}, std::pair{1000, 129}})
                for (bool bDen : {false, true}) {
                    const Block b = MakeBlock(c.kind, rows, cols, static_cast<unsigned>(rows * 131 + cols));
                    const Result serial = FastSums(b, bDen);
                    const Chains chains = ChainsOf(b, bDen);
                    // Threads and blocks (0: a block a thread; 40 blocks are
                    // more than the batches of some shapes).
                    for (const auto& [nThreads, nBlocks] :
                         {std::pair{2, 0}, std::pair{3, 0}, std::pair{8, 0}, std::pair{8, 40}, std::pair{1, 7},
                          std::pair{2, 9}, std::pair{3, 40}, std::pair{8, 32}}) {
                        const Result res = FastSums(b, bDen, nThreads, nBlocks);
                        EXPECT_TRUE(EqualsChains(chains, res))
                            << PathName(path) << " " << c.name << " " << rows << "x" << cols << " " << nThreads << "/"
                            << nBlocks << (bDen ? " den" : "");
                        EXPECT_EQ(res.counts.pieces, serial.counts.pieces);
                    }
                }
    }
}

// Narrow rows wherever they lie: the pass fetches each row's next batch
// counterpart while it reads the row (all through the batch where the rows
// are narrow, over the row's last columns where they are wider), so the sums
// of rows of about 200 columns (and of 8 to 257), laid out as heap vectors of their own, in one block at
// a stride, in one block with every seventh row left out (the training rows
// of a cross-validation round), in one block from the last row back, and
// in one block with no gap between the rows, each equal the chain: with
// NaN, infinities and -99 values, rows that look for missing values, a
// short last batch and batches of one row, on one thread and in blocks on
// teams of 2 and 8.
TEST(ExactSum, NarrowRowsInEveryLayoutEqualTheChain)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    enum class Layout
    {
        OwnVectors,
        OneBlock,
        EverySeventhLeftOut,
        LastRowFirst,
        NoGap,
    };
    const struct
    {
        Layout layout;
        const char* name;
    } layouts[] = {{Layout::OwnVectors, "own vectors"},
                   {Layout::OneBlock, "one block"},
                   {Layout::EverySeventhLeftOut, "every seventh row left out"},
                   {Layout::LastRowFirst, "last row first"},
                   {Layout::NoGap, "no gap"}};
    // The rows' pointers into storage of the given layout (filled from b).
    const auto place = [](const Block& b, Layout layout, std::vector<float>& storage) {
        const int n = b.Rows(), K = b.Cols();
        std::vector<const float*> rows;
        if (layout == Layout::OwnVectors) {
            for (const auto& row : b.x)
                rows.push_back(row.data());
            return rows;
        }
        const size_t stride = layout == Layout::NoGap ? static_cast<size_t>(K) : (static_cast<size_t>(K) + 4) / 4 * 4;
        const int slots = layout == Layout::EverySeventhLeftOut ? n + n / 6 + 1 : n;
        storage.assign(static_cast<size_t>(slots) * stride + 1, kNaN);
        int slot = 0;
        for (int r = 0; r < n; ++r, ++slot) {
            if (layout == Layout::EverySeventhLeftOut && slot % 7 == 6)
                ++slot;
            const int at = layout == Layout::LastRowFirst ? n - 1 - r : slot;
            float* x = storage.data() + static_cast<size_t>(at) * stride;
            std::copy(b.x[static_cast<size_t>(r)].begin(), b.x[static_cast<size_t>(r)].end(), x);
            rows.push_back(x);
        }
        return rows;
    };
    for (Path path : paths) {
        PathGuard guard(path);
        ASSERT_TRUE(guard.ok);
        for (const Kind kind : {Kind::Uniform, Kind::Specials, Kind::Missing, Kind::FineFirst})
            // (and widths about the narrow rows' fetching of the next batch:
            // narrower than its lead, on the widest such row and past it)
            for (const auto& [rows, cols] :
                 {std::pair{999, 200}, std::pair{70, 199}, std::pair{97, 201}, std::pair{64, 255}, std::pair{33, 193},
                  std::pair{1, 200}, std::pair{75, 8}, std::pair{40, 31}, std::pair{97, 256}, std::pair{66, 257}})
                for (bool bDen : {false, true}) {
                    const Block b = MakeBlock(kind, rows, cols, static_cast<unsigned>(rows * 29 + cols));
                    const Chains chains = ChainsOf(b, bDen);
                    for (const auto& l : layouts) {
                        std::vector<float> storage;
                        const std::vector<const float*> x = place(b, l.layout, storage);
                        for (int nThreads : {1, 2, 8}) {
                            Result res;
                            res.num.assign(static_cast<size_t>(cols), 7.0L);
                            res.den.assign(static_cast<size_t>(cols), 7.0L);
                            NCExactSum::ColumnSums(x.data(), b.w.data(), b.masked.data(), rows, cols, res.num.data(),
                                                   bDen ? res.den.data() : nullptr, &res.counts, nThreads);
                            EXPECT_TRUE(EqualsChains(chains, res))
                                << PathName(path) << " kind " << static_cast<int>(kind) << " " << rows << "x" << cols
                                << " " << l.name << " on " << nThreads << " threads" << (bDen ? ", den" : "");
                            EXPECT_EQ(res.counts.pieces, static_cast<long long>(bDen ? 2 : 1) * cols *
                                                             ((rows + NCExactSum::kRows - 1) / NCExactSum::kRows));
                        }
                    }
                }
    }
}

// The passes keep their column state from one call to the next on each
// thread: calls in turn of other shapes, with and without the second sum,
// on one thread and on teams, data that break the sums after data that do
// not and the other way round, and a pass too wide to keep its state, each
// equal the chain.
TEST(ExactSum, PassesInTurnOfOtherShapesEqualTheChain)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    struct Call
    {
        Kind kind;
        int rows, cols;
        bool bDen;
        int nThreads, nBlocks;
    };
    const std::vector<Call> calls = {
        {Kind::WideExponents, 1000, 129, true, 8, 0}, {Kind::Uniform, 300, 17, false, 8, 0},
        {Kind::Specials, 640, 150, true, 3, 40},      {Kind::Uniform, 1000, 150, true, 8, 32},
        {Kind::Missing, 200, 33, false, 1, 0},        {Kind::Separated, 100, 9, true, 2, 9},
        {Kind::Uniform, 64, 20000, true, 8, 0},       {Kind::Cancelling, 1000, 129, false, 8, 0},
        {Kind::FineFirst, 1000, 129, true, 1, 0},     {Kind::Uniform, 1000, 129, true, 8, 0},
    };
    // Each call's block and chains formed once (they took most of the time).
    std::vector<Block> blocks;
    std::vector<Chains> chains;
    for (const Call& c : calls) {
        blocks.push_back(MakeBlock(c.kind, c.rows, c.cols, static_cast<unsigned>(c.rows * 7 + c.cols)));
        chains.push_back(ChainsOf(blocks.back(), c.bDen));
    }
    for (Path path : paths) {
        PathGuard guard(path);
        for (int round = 0; round < 2; ++round)
            for (size_t i = 0; i < calls.size(); ++i) {
                const size_t at = round == 0 ? i : calls.size() - 1 - i;
                const Call& c = calls[at];
                const Result res = FastSums(blocks[at], c.bDen, c.nThreads, c.nBlocks);
                EXPECT_TRUE(EqualsChains(chains[at], res))
                    << PathName(path) << " call " << i << " of round " << round << ": " << c.rows << "x" << c.cols
                    << " on " << c.nThreads << " threads" << (c.bDen ? ", den" : "");
            }
    }
}

// Which rows look for missing values decides, batch by batch, whether the
// pass masks its products: values of -99 in rows that do not look are
// terms like any other, in rows that do they have none, on data with NaN,
// infinities and -99 values in every batch, with no row looking, every
// row, one row in each batch, or the rows of the first batch alone; each
// sum equals the chain, on one thread and in blocks on teams.
TEST(ExactSum, BatchesWithAndWithoutMaskedRowsEqualTheChain)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    struct Case
    {
        const char* name;
        bool (*masked)(int r);
    };
    const Case cases[] = {
        {"no row looks", [](int) { return false; }},
        {"every row looks", [](int) { return true; }},
        {"one row a batch looks", [](int r) { return r % NCExactSum::kRows == 7; }},
        {"the first batch looks", [](int r) { return r < NCExactSum::kRows; }},
    };
    const int rows = 200, cols = 37;
    std::mt19937 gen(41);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 99);
    Block b;
    for (int r = 0; r < rows; ++r) {
        std::vector<float> row(static_cast<size_t>(cols));
        for (float& x : row) {
            const int q = pick(gen);
            x = q < 5 ? kMiss : q == 5 ? kNaN : q == 6 ? -kInf : u(gen);
        }
        b.x.push_back(row);
        b.w.push_back(r % 9 == 0 ? kMiss : u(gen));
    }
    for (Path path : paths) {
        PathGuard guard(path);
        for (const Case& c : cases) {
            b.masked.clear();
            for (int r = 0; r < rows; ++r)
                b.masked.push_back(c.masked(r) ? 1 : 0);
            for (bool bDen : {false, true})
                for (const auto& [nThreads, nBlocks] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{8, 0}}) {
                    const Result res = FastSums(b, bDen, nThreads, nBlocks);
                    EXPECT_TRUE(EqualsChain(b, bDen, res))
                        << PathName(path) << ", " << c.name << ", " << nThreads << " threads" << (bDen ? ", den" : "");
                }
        }
    }
}

// The update of the rows the pass makes (a deflation) gives the rows and
// the sums of the rows updated first by the float expression x + p f (a
// result of -99 replaced), then summed: on data with NaN, infinities and
// sums of exactly -99, widths with and without a last short vector, with
// and without the second sum, on one thread and in blocks on teams.
TEST(ExactSum, RowsUpdatedByThePassEqualRowsUpdatedFirst)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    const float missResult = std::nextafter(kMiss, 0.0f);
    for (Path path : paths) {
        PathGuard guard(path);
        for (const int cols : {37, 64, 1001})
            for (bool bDen : {false, true})
                for (const auto& [nThreads, nBlocks] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{8, 0}}) {
                    const int rows = 200;
                    std::mt19937 gen(static_cast<unsigned>(cols * 3 + nThreads));
                    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
                    std::uniform_int_distribution<int> pick(0, 199);
                    Block b = MakeBlock(Kind::Uniform, rows, cols, static_cast<unsigned>(cols));
                    std::vector<float> p(static_cast<size_t>(cols)), f(static_cast<size_t>(rows));
                    for (float& v : p)
                        v = u(gen);
                    for (int r = 0; r < rows; ++r) {
                        f[static_cast<size_t>(r)] = r % 50 == 3 ? kNaN : u(gen);
                        for (int k = 0; k < cols; ++k) {
                            float& x = b.x[static_cast<size_t>(r)][static_cast<size_t>(k)];
                            const int q = pick(gen);
                            if (q == 0)
                                x = kInf;
                            else if (q == 1) {
                                // x + p f is exactly -99.
                                x = -98.0f;
                                f[static_cast<size_t>(r)] = 1.0f;
                                p[static_cast<size_t>(k)] = -1.0f;
                            }
                        }
                    }
                    Block want = b;
                    for (int r = 0; r < rows; ++r)
                        for (int k = 0; k < cols; ++k) {
                            float& x = want.x[static_cast<size_t>(r)][static_cast<size_t>(k)];
                            const float q = p[static_cast<size_t>(k)] * f[static_cast<size_t>(r)];
                            const float v = x + q;
                            x = v == kMiss ? missResult : v;
                        }
                    std::vector<const float*> ptrs;
                    for (auto& row : b.x)
                        ptrs.push_back(row.data());
                    Result res;
                    res.num.assign(static_cast<size_t>(cols), 7.0L);
                    res.den.assign(static_cast<size_t>(cols), 7.0L);
                    const NCExactSum::RowUpdate update{p.data(), f.data(), missResult};
                    NCExactSum::ColumnSums(ptrs.data(), b.w.data(), b.masked.data(), rows, cols, res.num.data(),
                                           bDen ? res.den.data() : nullptr, &res.counts, nThreads, nBlocks, nullptr,
                                           nullptr, nullptr, &update);
                    const std::string what = std::string(PathName(path)) + ", " + std::to_string(cols) + " columns, " +
                                             std::to_string(nThreads) + " threads" + (bDen ? ", den" : "");
                    EXPECT_TRUE(EqualsChain(want, bDen, res)) << what;
                    int bad = 0;
                    for (int r = 0; r < rows; ++r)
                        bad += std::memcmp(b.x[static_cast<size_t>(r)].data(), want.x[static_cast<size_t>(r)].data(),
                                           sizeof(float) * static_cast<size_t>(cols)) != 0;
                    EXPECT_EQ(bad, 0) << what << ": rows updated otherwise";
                }
    }
}

// The chained batches of a block's column sums on one thread, column by
// column, by the rule of the batches: a batch of a column not on the chain
// with a nonzero product, no NaN sum and a largest magnitude of exponent
// below 255 whose grid (of its smallest nonzero magnitude) and bound (the
// float sums of magnitudes) keep the chain exact goes by its double sum
// where its products span at most 24 orders, else it is chained; a batch
// that breaks the grid or the bound sends the column to the chain for good.
std::vector<long long> BatchRuleChains(const Block& b)
{
    const int n = b.Rows(), K = b.Cols();
    std::vector<long long> chained(static_cast<size_t>(K), 0);
    for (int k = 0; k < K; ++k) {
        bool bChain = false;
        int grid = INT_MAX;
        double bound = 0;
        for (int r0 = 0; r0 < n; r0 += NCExactSum::kRows) {
            double sum = 0;
            float abs = 0;
            uint32_t largest = 0, low = ~0u;
            for (int r = r0; r < std::min(n, r0 + NCExactSum::kRows); ++r) {
                const float x = b.x[static_cast<size_t>(r)][static_cast<size_t>(k)];
                const float p =
                    b.masked[static_cast<size_t>(r)] != 0 && x == kMiss ? 0.0f : x * b.w[static_cast<size_t>(r)];
                const uint32_t mag = std::bit_cast<uint32_t>(p) & 0x7fffffffu;
                sum += static_cast<double>(p);
                abs += std::bit_cast<float>(mag);
                largest = std::max(largest, mag);
                low = std::min(low, mag - 1u);
            }
            if (bChain) {
                ++chained[static_cast<size_t>(k)];
                continue;
            }
            const uint32_t high = largest;
            const bool bNaN = std::isnan(sum);
            if (high == 0 && !bNaN)
                continue;
            const int emax = static_cast<int>(high >> 23);
            const int emin = std::max(static_cast<int>((low + 1u) >> 23), 1);
            if (emax < 255 && !bNaN) {
                const int g = std::min(grid, emin - 150);
                const double bd = bound + static_cast<double>(abs) * (1 + 0x1p-16);
                if (bd < std::ldexp(1.0, g + 63)) {
                    grid = g;
                    bound = bd;
                    if (emax - emin > 24)
                        ++chained[static_cast<size_t>(k)];
                    continue;
                }
            }
            bChain = true;
            ++chained[static_cast<size_t>(k)];
        }
    }
    return chained;
}

// Complete rows whose products are zero beside nonzero ones in some batches
// (zero values, zero weights, both signs), whose spans sit at the edge of a
// double's (24 orders, and 25, also with the largest just below a power of
// two), with NaN, infinities, -99 taken as a value and subnormal products:
// every column's sums equal the chain's bits on 1, 2 and 8 threads, with
// and without the pass's update of the rows (which makes zeros of its own),
// the rows updated as the update says, and on one thread the chain takes
// exactly the batches of the rule. A batch whose zero products went into
// its grid would be chained (the grid of the smallest subnormal) where the
// rule keeps it on the vector sum; one whose largest magnitude were
// overstated would be chained at a span of 24.
TEST(ExactSum, ZeroProductsAndSpansAtTheEdgeFollowTheBatchRule)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    enum class Form
    {
        Zeros,
        ZeroWeights,
        Span24,
        Span25,
        BelowAPowerOfTwo,
        Specials,
    };
    struct Case
    {
        Form form;
        const char* name;
        bool bChain; // the rule chains some batch (else none)
    };
    const Case cases[] = {{Form::Zeros, "zeros beside nonzero products", false},
                          {Form::ZeroWeights, "zero weights", false},
                          {Form::Span24, "spans of 24 orders", false},
                          {Form::Span25, "spans of 25 orders", true},
                          {Form::BelowAPowerOfTwo, "spans of 24 and 25 from just below a power of two", true},
                          {Form::Specials, "NaN, infinities, -99 and subnormal products", true}};
    constexpr int kN = 200, kK = 37;
    const float missResult = std::nextafter(kMiss, 0.0f);
    for (Path path : paths) {
        PathGuard guard(path);
        for (const Case& c : cases)
            for (const bool bUpdate : {false, true}) {
                std::mt19937 gen(static_cast<unsigned>(c.form) * 7 + (bUpdate ? 1 : 0));
                std::uniform_real_distribution<float> m(1.0f, 2.0f);
                std::uniform_int_distribution<int> pick(0, 99);
                Block b;
                for (int r = 0; r < kN; ++r) {
                    std::vector<float> row(kK);
                    for (int k = 0; k < kK; ++k) {
                        float& x = row[static_cast<size_t>(k)];
                        x = (gen() % 2 == 0 ? 1.0f : -1.0f) * m(gen);
                        const int q = pick(gen);
                        switch (c.form) {
                        case Form::Zeros:
                            x = q < 4 ? 0.0f : q < 8 ? -0.0f : x;
                            break;
                        case Form::ZeroWeights:
                            break;
                        case Form::Span24:
                        case Form::Span25:
                            // A product 2^24 (2^25) times the smallest in some
                            // batches; the span's edge by the largest alone.
                            if (r % NCExactSum::kRows == (k % 3) * 5)
                                x = c.form == Form::Span24 ? std::ldexp(1.875f, 24) : std::ldexp(1.0f, 25);
                            else if (r % NCExactSum::kRows == 1 + (k % 3) * 5 && k % 2 == 0)
                                x = 1.0f;
                            else
                                x = std::ldexp(x, 22) * 0.5f;
                            break;
                        case Form::BelowAPowerOfTwo:
                            // Values just below 2 (exponent 0, their sum's 5),
                            // and in one batch of each column a smallest one of
                            // exponent -24 (a span of 24) or one just below
                            // 2^-24 (25).
                            x = std::nextafter(2.0f, 0.0f) * (x < 0 ? -1.0f : 1.0f);
                            if (r == (k % 6) * NCExactSum::kRows + k % NCExactSum::kRows)
                                x = k % 2 == 0 ? std::ldexp(1.0f, -24) : std::nextafter(std::ldexp(1.0f, -24), 0.0f);
                            break;
                        case Form::Specials:
                            x = q == 0   ? kNaN
                                : q == 1 ? kInf
                                : q == 2 ? -kInf
                                : q == 3 ? kMiss
                                : q == 4 ? std::ldexp(1.0f, -140)
                                : q == 5 ? 0.0f
                                         : x;
                            break;
                        }
                    }
                    b.x.push_back(std::move(row));
                    float w = (gen() % 2 == 0 ? 1.0f : -1.0f) * m(gen);
                    if (c.form == Form::ZeroWeights && r % 7 == 3)
                        w = r % 2 == 0 ? 0.0f : -0.0f;
                    // (the products are the values themselves, the spans as set)
                    if (c.form == Form::Span24 || c.form == Form::Span25 || c.form == Form::BelowAPowerOfTwo)
                        w = w < 0 ? -1.0f : 1.0f;
                    b.w.push_back(w);
                    b.masked.push_back(0);
                }
                // The update: x + p f with p = 1 and f = -x of a chosen row's
                // values (exactly 0) in some columns, p = 0 elsewhere.
                std::vector<float> p(kK, 0.0f), f(kN, 0.0f);
                if (bUpdate) {
                    for (int k = 0; k < kK; k += 3)
                        p[static_cast<size_t>(k)] = 1.0f;
                    for (int r = 0; r < kN; r += 9) {
                        // (f finite: 0 times an infinite f is a NaN, and the
                        // sum x + NaN may keep the sign of either operand's
                        // NaN, as the compiler orders the addition)
                        float& x0 = b.x[static_cast<size_t>(r)][0];
                        if (!std::isfinite(x0))
                            x0 = 1.5f;
                        f[static_cast<size_t>(r)] = -x0;
                        for (int k = 0; k < kK; k += 3)
                            b.x[static_cast<size_t>(r)][static_cast<size_t>(k)] = b.x[static_cast<size_t>(r)][0];
                    }
                }
                Block want = b;
                if (bUpdate) {
                    for (int r = 0; r < kN; ++r)
                        for (int k = 0; k < kK; ++k) {
                            float& x = want.x[static_cast<size_t>(r)][static_cast<size_t>(k)];
                            const float v = x + p[static_cast<size_t>(k)] * f[static_cast<size_t>(r)];
                            x = v == kMiss ? missResult : v;
                        }
                }
                const Chains chains = ChainsOf(want, false);
                long long ruleTotal = 0;
                for (const long long n : BatchRuleChains(want))
                    ruleTotal += n;
                EXPECT_EQ(ruleTotal > 0, c.bChain) << c.name << (bUpdate ? ", updated" : "");
                for (const int nThreads : {1, 2, 8}) {
                    const std::string what = std::string(PathName(path)) + " " + c.name + (bUpdate ? ", updated" : "") +
                                             ", " + std::to_string(nThreads) + " threads";
                    Block in = b;
                    std::vector<const float*> rows;
                    for (const auto& row : in.x)
                        rows.push_back(row.data());
                    Result res;
                    res.num.assign(kK, 7.0L);
                    const NCExactSum::RowUpdate update{p.data(), f.data(), missResult};
                    NCExactSum::ColumnSums(rows.data(), in.w.data(), in.masked.data(), kN, kK, res.num.data(), nullptr,
                                           &res.counts, nThreads, 0, nullptr, nullptr, nullptr,
                                           bUpdate ? &update : nullptr);
                    ASSERT_TRUE(EqualsChains(chains, res)) << what;
                    for (int r = 0; r < kN; ++r)
                        ASSERT_EQ(std::memcmp(in.x[static_cast<size_t>(r)].data(),
                                              want.x[static_cast<size_t>(r)].data(), sizeof(float) * kK),
                                  0)
                            << what << ", row " << r;
                    if (nThreads == 1) {
                        EXPECT_EQ(res.counts.chained, ruleTotal) << what;
                    }
                }
            }
    }
}

// A pass's column state and batch storage are kept for the thread's next
// pass and started again column by column with each block's first batch:
// nothing of a pass that broke its sums (chained columns, coarse grids,
// NaN and infinite sums, missing values) reaches the next one. Integer
// data after each: every sum equals the chain and none is chained (a
// chain flag left over would still give the chain's value, but not its
// counts); the widths span several steps of the merge, and one that is no
// multiple of four; also a pass without rows after each, whose sums are
// the empty sums (+0).
TEST(ExactSum, NothingOfABrokenPassReachesTheNext)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    struct Case
    {
        Kind broken;
        int rows, cols;
        bool bDen;
    };
    const Case cases[] = {
        {Kind::Specials, 300, 1001, true}, {Kind::WideExponents, 640, 777, false},
        {Kind::Missing, 200, 1031, true},  {Kind::Cancelling, 100, 513, false},
        {Kind::Specials, 33, 2000, false}, {Kind::WideExponents, 1000, 259, true},
    };
    for (Path path : paths) {
        PathGuard guard(path);
        for (const Case& c : cases)
            for (const auto& [nThreads, nBlocks] :
                 {std::pair{1, 0}, std::pair{2, 0}, std::pair{8, 0}, std::pair{8, 7}}) {
                const std::string what = std::string(PathName(path)) + " " + std::to_string(c.rows) + "x" +
                                         std::to_string(c.cols) + " on " + std::to_string(nThreads) + "/" +
                                         std::to_string(nBlocks) + (c.bDen ? ", den" : "");
                const Block broken = MakeBlock(c.broken, c.rows, c.cols, static_cast<unsigned>(c.rows + c.cols));
                const Result rb = FastSums(broken, c.bDen, nThreads, nBlocks);
                EXPECT_TRUE(EqualsChain(broken, c.bDen, rb)) << what << ", broken";
                EXPECT_GT(rb.counts.chained, 0) << what << ", broken";
                const Block ints = MakeBlock(Kind::Integers, c.rows, c.cols, static_cast<unsigned>(c.cols));
                const Result ri = FastSums(ints, c.bDen, nThreads, nBlocks);
                EXPECT_TRUE(EqualsChain(ints, c.bDen, ri)) << what << ", after";
                EXPECT_EQ(ri.counts.chained, 0) << what << ", after";
                const int nBatches = (c.rows + NCExactSum::kRows - 1) / NCExactSum::kRows;
                EXPECT_EQ(ri.counts.pieces, static_cast<long long>(c.bDen ? 2 : 1) * c.cols * nBatches) << what;
                FastSums(broken, c.bDen, nThreads, nBlocks);
                std::vector<long double> num(static_cast<size_t>(c.cols), 7.0L), den(num);
                NCExactSum::ColumnSums(nullptr, nullptr, nullptr, 0, c.cols, num.data(), c.bDen ? den.data() : nullptr,
                                       nullptr, nThreads, nBlocks);
                const long double zero = 0.0L;
                for (int k = 0; k < c.cols; ++k) {
                    EXPECT_EQ(std::memcmp(&num[static_cast<size_t>(k)], &zero, 10), 0) << what << ", no rows, " << k;
                    if (c.bDen) {
                        EXPECT_EQ(std::memcmp(&den[static_cast<size_t>(k)], &zero, 10), 0)
                            << what << ", no rows, den " << k;
                    }
                }
            }
    }
}

// Blocks that are each exact but whose joined grid and bound are not (large
// values in the first half of the rows, a fine grid in the second), and a
// breaking product in one block: those columns are chained on from the
// first block that breaks the join, the others joined from their blocks
// with no chain at all.
// 640 rows of three columns, each half exact on its own: column 0 plain;
// column 1 multiples of 2^17 below 2^41 in the first half, ones and a last
// value on the grid 2^-46 in the second (their join is not exact); column 2
// NaN in the first row of the second half.
Block HalvesExactApart(unsigned seed)
{
    constexpr int kN = 640;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> m(1.0f, 2.0f);
    Block b;
    for (int r = 0; r < kN; ++r) {
        const float c1 = r < kN / 2 ? std::ldexp(m(gen), 40) : r == kN - 1 ? std::ldexp(1.0f + 0x1p-23f, -23) : 1.0f;
        b.x.push_back({m(gen), c1, r == kN / 2 ? kNaN : m(gen)});
        b.w.push_back(1.0f);
        b.masked.push_back(0);
    }
    return b;
}

// Also with more blocks than threads (and fewer), taken by the threads as
// they come free: the joins and chains follow the blocks, whatever the team.
TEST(ExactSum, BlocksJoinOnlyWhereTheWholeChainIsExact)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    constexpr int kBatches = 640 / NCExactSum::kRows;
    for (Path path : paths) {
        PathGuard guard(path);
        for (unsigned seed : {5u, 11u}) {
            const Block b = HalvesExactApart(seed);
            // One thread: columns 1 and 2 on the chain from the middle batch on.
            const Result serial = FastSums(b, true, 1);
            const Chains chains = ChainsOf(b, true);
            EXPECT_TRUE(EqualsChains(chains, serial));
            EXPECT_EQ(serial.counts.chained, kBatches);
            // Threads and blocks (0: a block a thread), the block counts
            // putting a boundary between the halves.
            for (const auto& [nThreads, nBlocks] :
                 {std::pair{2, 0}, std::pair{4, 0}, std::pair{20, 0}, std::pair{1, 4}, std::pair{2, 4},
                  std::pair{3, 20}, std::pair{8, 2}, std::pair{8, 10}}) {
                const Result res = FastSums(b, true, nThreads, nBlocks);
                const int blocks = nBlocks > 0 ? nBlocks : nThreads;
                EXPECT_TRUE(EqualsChains(chains, res)) << PathName(path) << " " << nThreads << "/" << nBlocks;
                EXPECT_EQ(res.counts.pieces, 2 * 3 * kBatches);
                // Columns 1 and 2 chained from the first block of the second
                // half on, and the NaN's block on its own chain from the NaN's
                // batch to its end; column 0 and the squares of the weights
                // joined.
                EXPECT_EQ(res.counts.chained, kBatches + kBatches / blocks)
                    << PathName(path) << " " << nThreads << "/" << nBlocks;
            }
        }
    }
}

// Columns whose blocks' sums, each exact, reach the join in every form it
// takes them (2,000 rows of eleven columns: two groups of four and three
// columns short of a group), by column % 6:
//  0: values near 2^14 and one at 2^-12 in the first rows (a grid of 2^-35):
//     the first block's own pending sum joins its long double sum, and the
//     joined double sum outgrows 2^(grid + 53) and joins the long double one;
//  1: the same with the fine value in the last rows (the joined double sum
//     joins the long double one at the last block);
//  2: a NaN in the middle rows;
//  3: -99 in the rows marked as having missing values (no term there);
//  4: values near 2^14 and one at 2^-20 in the middle rows: the joined bound
//     is beyond the grid's (the join breaks there);
//  5: signed zeros, and one value (blocks of no term before it).
// The weights are 1 and -1, so the squares of the weights join exactly.
Block JoinForms(unsigned seed)
{
    constexpr int kN = 2000, kK = 11;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> m(1.0f, 2.0f);
    Block b;
    for (int r = 0; r < kN; ++r) {
        std::vector<float> row(kK);
        const bool bMarked = r % 7 == 3;
        for (int k = 0; k < kK; ++k) {
            const float big = std::ldexp(m(gen), 14) * (r % 2 == 0 ? 1.0f : -1.0f);
            switch (k % 6) {
            case 0:
                row[static_cast<size_t>(k)] = r == 5 ? std::ldexp(1.0f, -12) : big;
                break;
            case 1:
                row[static_cast<size_t>(k)] = r == kN - 3 ? std::ldexp(1.0f, -12) : big;
                break;
            case 2:
                row[static_cast<size_t>(k)] = r == kN / 2 + 17 ? kNaN : big;
                break;
            case 3:
                row[static_cast<size_t>(k)] = bMarked && r % 2 == 1 ? kMiss : big;
                break;
            case 4:
                row[static_cast<size_t>(k)] = r == kN / 2 - 40 ? std::ldexp(1.0f, -20) : big;
                break;
            default:
                row[static_cast<size_t>(k)] = r == 1500 ? 3.0f : r % 3 == 0 ? -0.0f : 0.0f;
                break;
            }
        }
        b.x.push_back(row);
        b.w.push_back(r % 3 == 0 ? -1.0f : 1.0f);
        b.masked.push_back(bMarked ? 1 : 0);
    }
    return b;
}

// Each form of the join on one, two and eight threads, with a block a
// thread, the blocks the column step takes and more: each column the
// chain's bits, every piece counted once.
TEST(ExactSum, JoinsOfEveryFormEqualTheChain)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    for (Path path : paths) {
        PathGuard guard(path);
        for (unsigned seed : {1u, 2u}) {
            const Block b = JoinForms(seed);
            for (bool bDen : {false, true}) {
                const Result serial = FastSums(b, bDen);
                const Chains chains = ChainsOf(b, bDen);
                EXPECT_TRUE(EqualsChains(chains, serial)) << PathName(path);
                for (const auto& [nThreads, nBlocks] :
                     {std::pair{1, 8}, std::pair{2, 0}, std::pair{2, NCExactSum::ColumnBlocks(b.Rows(), 2)},
                      std::pair{8, 0}, std::pair{8, NCExactSum::ColumnBlocks(b.Rows(), 8)}, std::pair{8, 32},
                      std::pair{3, 63}}) {
                    const Result res = FastSums(b, bDen, nThreads, nBlocks);
                    EXPECT_TRUE(EqualsChains(chains, res))
                        << PathName(path) << " " << nThreads << "/" << nBlocks << (bDen ? " den" : "");
                    EXPECT_EQ(res.counts.pieces, serial.counts.pieces);
                }
            }
        }
    }
}

// The draws of a value of the joins' fixtures: its sign, a value in [-1, 1]
// and one in [1, 2).
struct JoinDraws
{
    explicit JoinDraws(unsigned seed) : gen(seed) {}
    std::mt19937 gen;
    std::uniform_real_distribution<float> u{-1.0f, 1.0f};
    std::uniform_real_distribution<float> m{1.0f, 2.0f};
    float sign = 1.0f;
    // A value of a full significand at 2^-40.
    static constexpr float kFine = 0x1.000002p-40f;
    // A value in [2^-12, 2^-11) of the value's sign.
    float Mid() { return sign * std::ldexp(m(gen), -12); }
};

// nRows rows of nCols columns for the joins' tests, w -1 in every third row
// and 1 elsewhere, nothing masked. Each value is a draw in [-1, 1] times
// 2^exponent(k); column 5 then one value of a full significand at 2^-40 in
// row 3, zeros in the other rows before 64 and values in [2^-12, 2^-11)
// after them; any other column's value cell(r, k, x, draws) may replace.
Block JoinRows(int nRows, int nCols, unsigned seed, int (*exponent)(int),
               const std::function<void(int, int, float&, JoinDraws&)>& cell)
{
    JoinDraws d(seed);
    Block b;
    for (int r = 0; r < nRows; ++r) {
        std::vector<float> row(static_cast<size_t>(nCols));
        for (int k = 0; k < nCols; ++k) {
            float& x = row[static_cast<size_t>(k)];
            d.sign = d.gen() % 2 == 0 ? 1.0f : -1.0f;
            x = std::ldexp(d.u(d.gen), exponent(k));
            if (k == 5)
                x = r == 3 ? JoinDraws::kFine : r < 64 ? 0.0f : d.Mid();
            else
                cell(r, k, x, d);
        }
        b.x.push_back(row);
        b.w.push_back(r % 3 == 0 ? -1.0f : 1.0f);
        b.masked.push_back(0);
    }
    return b;
}

// 512 rows of 165 columns whose groups of 64 columns the join takes in
// each way: by the blocks' summaries of a group, or column by column where
// those do not show the group exact. w is 1 or -1. Columns in [-1, 1]
// (every group's summaries show it exact) but:
//  0 to 63: values in [-2^-12, 2^-12], the group's summed largest bounds
//     about 2^-3, and in column 5 one value of a full significand at
//     2^-40 in row 3 (a grid of 2^-63), zeros in the other rows before 64
//     and values in [2^-12, 2^-11) after them: each block's sum is exact in
//     double, the joined one outgrows 2^(grid + 53) (but not 2^(grid + 63))
//     and joins the long double sum, where the other blocks' finest grids
//     are near 2^-47;
// and, with bLongDouble:
//  70: a NaN in row 200 (a block with a column on the chain, and its long
//     double sums in use: that group joins column by column);
//  140: a value of a full significand at 2^-40 in row 330 among values in
//     [2^-12, 2^-11): that block's batch goes to its long double sums,
//     which then hold a value for every group of the block.
Block JoinGroups(unsigned seed, bool bLongDouble)
{
    return JoinRows(
        512, 165, seed, [](int k) { return k < 64 ? -12 : 0; },
        [bLongDouble](int r, int k, float& x, JoinDraws& d) {
            if (k == 70 && bLongDouble && r == 200)
                x = kNaN;
            else if (k == 140 && bLongDouble && r >= 320 && r < 352)
                x = r == 330 ? JoinDraws::kFine : d.Mid();
        });
}

// Passes in turn on the same kept block state, each on the same 2,000 x 11
// shape: passes whose columns' long double sums take spilled double sums
// or chains (JoinForms, Specials) before and after passes where no column
// needs them (Integers). Each pass gives the chain's bits: nothing a pass
// left in the state reaches a later one, on one, two and eight threads.
TEST(ExactSum, LongDoubleSumsOfAPassNeverReachALaterOne)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    enum class Pass
    {
        Joins,
        Integers,
        Specials,
    };
    const auto make = [](Pass pass, unsigned seed) {
        return pass == Pass::Joins      ? JoinForms(seed)
               : pass == Pass::Integers ? MakeBlock(Kind::Integers, 2000, 11, seed)
                                        : MakeBlock(Kind::Specials, 2000, 11, seed);
    };
    const std::vector<std::vector<Pass>> sequences = {
        {Pass::Specials, Pass::Integers, Pass::Joins, Pass::Integers, Pass::Specials},
        {Pass::Joins, Pass::Joins, Pass::Integers, Pass::Specials, Pass::Joins},
        {Pass::Specials, Pass::Joins, Pass::Specials, Pass::Integers, Pass::Integers},
    };
    for (Path path : paths) {
        PathGuard guard(path);
        for (const auto& [nThreads, nBlocks] :
             {std::pair{1, 0}, std::pair{1, 8}, std::pair{2, 0}, std::pair{8, 0}, std::pair{8, 32}})
            for (size_t q = 0; q < sequences.size(); ++q)
                for (bool bDen : {false, true})
                    for (size_t i = 0; i < sequences[q].size(); ++i) {
                        const Pass pass = sequences[q][i];
                        const Block b = make(pass, static_cast<unsigned>(3 + i));
                        const Result res = FastSums(b, bDen, nThreads, nBlocks);
                        EXPECT_TRUE(EqualsChain(b, bDen, res))
                            << PathName(path) << " " << nThreads << "/" << nBlocks << ", sequence " << q << ", pass "
                            << i << (bDen ? ", den" : "");
                        if (pass == Pass::Integers) {
                            EXPECT_EQ(res.counts.chained, 0) << "sequence " << q << ", pass " << i;
                        } else {
                            EXPECT_GT(res.counts.chained, 0) << "sequence " << q << ", pass " << i;
                        }
                    }
    }
}

TEST(ExactSum, PathChoice)
{
    EXPECT_TRUE(NCExactSum::CpuRuns(Path::Baseline));
    const Path widest = NCExactSum::ActivePath();
    EXPECT_TRUE(NCExactSum::CpuRuns(widest));
    {
        PathGuard guard(Path::Baseline);
        EXPECT_TRUE(guard.ok);
        EXPECT_EQ(NCExactSum::ActivePath(), Path::Baseline);
    }
    EXPECT_EQ(NCExactSum::ActivePath(), widest);
    // A path the processor lacks is refused and changes nothing.
    {
        PathGuard guard(Path::Avx512);
        EXPECT_EQ(guard.ok, NCExactSum::CpuRuns(Path::Avx512));
        EXPECT_EQ(NCExactSum::ActivePath(), guard.ok ? Path::Avx512 : widest);
    }
}

// ---------------------------------------------------------------------------
// Row sums

// The rows of a block's transpose: row k holds column k of the block, so that
// the kinds of data above (orders apart by row, missing by row) run along
// the rows; the columns' weights w become the regressor a.
struct RowBlock
{
    std::vector<std::vector<float>> x;
    std::vector<float> a;
    std::vector<unsigned> use; // empty: every term taken
    int Rows() const { return static_cast<int>(x.size()); }
    int Len() const { return static_cast<int>(a.size()); }
};

RowBlock Transposed(const Block& b, bool bUse)
{
    RowBlock t;
    t.a = b.w;
    for (int k = 0; k < b.Cols(); ++k) {
        std::vector<float> row;
        for (int r = 0; r < b.Rows(); ++r)
            row.push_back(b.x[static_cast<size_t>(r)][static_cast<size_t>(k)]);
        t.x.push_back(std::move(row));
    }
    if (bUse)
        for (int r = 0; r < b.Rows(); ++r)
            t.use.push_back(b.masked[static_cast<size_t>(r)] != 0 || r % 7 == 3 ? 0u : ~0u);
    return t;
}

// The long double chain of one row, as the row kernels define it.
long double RowChain(const RowBlock& t, int r)
{
    long double s = 0;
    for (int k = 0; k < t.Len(); ++k) {
        if (!t.use.empty() && t.use[static_cast<size_t>(k)] == 0)
            continue;
        const float term = t.x[static_cast<size_t>(r)][static_cast<size_t>(k)] * t.a[static_cast<size_t>(k)];
        s += term;
    }
    return s;
}

struct RowResult
{
    std::vector<long double> sums;
    NCExactSum::Counts counts;
};

// The row sums of t; with nNext, that many rows (t's own, last first, of
// the same width) given as the ones to fetch next, which must change nothing.
RowResult FastRowSums(const RowBlock& t, int nNext = 0)
{
    std::vector<const float*> rows, next;
    for (const auto& row : t.x)
        rows.push_back(row.data());
    for (int j = 0; j < nNext; ++j)
        next.push_back(rows[static_cast<size_t>((t.Rows() - 1 - j % t.Rows()))]);
    RowResult res;
    res.sums.assign(static_cast<size_t>(t.Rows()), 7.0L);
    NCExactSum::RowSums(rows.data(), t.a.data(), t.use.empty() ? nullptr : t.use.data(), t.Rows(), t.Len(),
                        res.sums.data(), &res.counts, nNext > 0 ? next.data() : nullptr, nNext);
    return res;
}

::testing::AssertionResult RowsEqualChain(const RowBlock& t, const RowResult& res)
{
    for (int r = 0; r < t.Rows(); ++r) {
        const long double want = RowChain(t, r);
        if (!SameBits(res.sums[static_cast<size_t>(r)], want))
            return ::testing::AssertionFailure() << "row " << r << " sum " << static_cast<double>(res.sums[r])
                                                 << " chain " << static_cast<double>(want);
    }
    return ::testing::AssertionSuccess();
}

TEST(ExactSum, RowSumsEqualTheChainOnDataChosenToBreakThem)
{
    constexpr int kEdge = NCExactSum::kCols;
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    for (Path path : paths) {
        PathGuard guard(path);
        ASSERT_TRUE(guard.ok);
        for (const auto& c : kKinds)
            // (row length, rows): empty rows, the piece's edges, several
            // pieces with a short last one.
            for (const auto& [len, rows] : {std::pair{0, 3}, std::pair{1, 2}, std::pair{7, 5}, std::pair{63, 4},
                                            std::pair{kEdge - 1, 4}, std::pair{kEdge, 4}, std::pair{kEdge + 1, 4},
                                            std::pair{200, 9}, std::pair{1000, 17}, std::pair{4099, 3}})
                for (bool bUse : {false, true}) {
                    const RowBlock t =
                        Transposed(MakeBlock(c.kind, len, rows, static_cast<unsigned>(len * 71 + rows)), bUse);
                    const RowResult res = FastRowSums(t);
                    EXPECT_TRUE(RowsEqualChain(t, res))
                        << PathName(path) << " " << c.name << " " << rows << "x" << len << (bUse ? " use" : "");
                }
    }
}

// Exact data never falls back; one product that breaks the grid or the
// bound, at the first, a middle or the last column, sends that row to the
// chain from the product's piece on while the other rows stay on the vector
// sum; a piece that spans more orders than a double holds is chained alone.
TEST(ExactSum, RowSumsFallBackFromThePieceOfTheBreakingProduct)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    constexpr int kLen = 1000, kPieces = (kLen + NCExactSum::kCols - 1) / NCExactSum::kCols;
    for (Path path : paths) {
        PathGuard guard(path);
        const RowBlock ints = Transposed(MakeBlock(Kind::Integers, kLen, 6, 3), false);
        const RowResult ri = FastRowSums(ints);
        EXPECT_TRUE(RowsEqualChain(ints, ri));
        EXPECT_EQ(ri.counts.pieces, 6 * kPieces);
        EXPECT_EQ(ri.counts.chained, 0);
        const RowBlock wide = Transposed(MakeBlock(Kind::WideExponents, kLen, 6, 4), false);
        const RowResult rw = FastRowSums(wide);
        EXPECT_TRUE(RowsEqualChain(wide, rw));
        EXPECT_GT(rw.counts.chained, rw.counts.pieces / 2);
        for (const auto& br : kBreakers)
            for (int at : {0, kLen / 2, kLen - 1})
                for (bool bUse : {false, true}) {
                    std::mt19937 gen(static_cast<unsigned>(at));
                    std::uniform_real_distribution<float> m(1.0f, 2.0f);
                    RowBlock t;
                    for (int r = 0; r < 3; ++r) {
                        t.x.emplace_back();
                        for (int k = 0; k < kLen; ++k)
                            t.x.back().push_back(r == 2 ? -m(gen) : m(gen));
                    }
                    t.a.assign(kLen, 1.0f);
                    t.x[1][static_cast<size_t>(at)] = br.value;
                    // A column the regressor leaves out takes no part, whatever its value.
                    if (bUse) {
                        t.use.assign(kLen, ~0u);
                        t.use[static_cast<size_t>(at)] = 0;
                    }
                    const RowResult res = FastRowSums(t);
                    EXPECT_TRUE(RowsEqualChain(t, res)) << PathName(path) << " " << br.what << " at " << at;
                    EXPECT_EQ(res.counts.pieces, 3 * kPieces);
                    EXPECT_EQ(res.counts.chained, bUse ? 0 : kPieces - at / NCExactSum::kCols)
                        << PathName(path) << " " << br.what << " at " << at << (bUse ? " left out" : "");
                }
        // 2^20 and 2^-6 in the second of four pieces.
        constexpr int kWideLen = 3 * NCExactSum::kCols + 5, kAt = NCExactSum::kCols + 6;
        RowBlock t;
        t.x.emplace_back();
        for (int k = 0; k < kWideLen; ++k)
            t.x[0].push_back(k == kAt ? std::ldexp(1.0f, 20) : k == kAt + 1 ? std::ldexp(1.0f, -6) : 1.0f);
        t.a.assign(kWideLen, 1.0f);
        const RowResult res = FastRowSums(t);
        EXPECT_TRUE(RowsEqualChain(t, res));
        EXPECT_EQ(res.counts.pieces, 4);
        EXPECT_EQ(res.counts.chained, 1);
    }
}

// A piece whose only nonzero products are NaN has no other magnitude that
// shows the NaN: the row still goes to the chain from that piece on (and
// its sum is the chain's NaN), alone in a group of rows or beside others,
// a whole piece of NaN or NaN among zeros, in a full or a short last piece.
TEST(ExactSum, RowPieceOfNaNAndZerosOnlyTakesTheChain)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    constexpr int kLen = 2 * NCExactSum::kCols + 9, kPieces = 3;
    for (Path path : paths) {
        PathGuard guard(path);
        for (int piece : {1, 2})
            for (int rows : {1, 3}) {
                RowBlock t;
                t.a.assign(kLen, 1.0f);
                for (int r = 0; r < rows; ++r) {
                    std::vector<float> row(kLen, 1.5f);
                    if (r != 2)
                        for (int k = piece * NCExactSum::kCols; k < std::min(kLen, (piece + 1) * NCExactSum::kCols);
                             ++k)
                            row[static_cast<size_t>(k)] = r == 0 || k % 3 == 0 ? kNaN : 0.0f;
                    t.x.push_back(std::move(row));
                }
                const RowResult res = FastRowSums(t);
                const int broken = std::min(rows, 2);
                EXPECT_TRUE(RowsEqualChain(t, res)) << PathName(path) << " piece " << piece << " rows " << rows;
                EXPECT_TRUE(std::isnan(static_cast<double>(res.sums[0])));
                EXPECT_EQ(res.counts.pieces, rows * kPieces);
                EXPECT_EQ(res.counts.chained, broken * (kPieces - piece))
                    << PathName(path) << " piece " << piece << " rows " << rows;
            }
    }
}

// The long double chain of the squares of row r, each square rounded to
// float, as the sums of squares define it.
long double SquaresChain(const std::vector<float>& x)
{
    long double s = 0;
    for (const float v : x) {
        const float q = v * v;
        s += q;
    }
    return s;
}

// The rows' sums of squares side by side against each row's own chain, and
// their counts against each row summed alone with itself as the regressor.
::testing::AssertionResult SquaresEqualEachRowAlone(const std::vector<std::vector<float>>& x)
{
    const int n = static_cast<int>(x.size());
    const int len = n > 0 ? static_cast<int>(x[0].size()) : 0;
    std::vector<const float*> rows;
    for (const auto& row : x)
        rows.push_back(row.data());
    std::vector<long double> got(x.size(), 7.0L);
    NCExactSum::Counts counts;
    NCExactSum::RowSumsOfSquares(rows.data(), n, len, got.data(), &counts);
    NCExactSum::Counts alone;
    for (int r = 0; r < n; ++r) {
        const long double want = SquaresChain(x[static_cast<size_t>(r)]);
        if (!SameBits(got[static_cast<size_t>(r)], want))
            return ::testing::AssertionFailure() << "row " << r << " of " << n << ": " << static_cast<double>(got[r])
                                                 << " chain " << static_cast<double>(want);
        long double one = 7.0L;
        NCExactSum::Counts c;
        NCExactSum::RowSums(&rows[static_cast<size_t>(r)], rows[static_cast<size_t>(r)], nullptr, 1, len, &one, &c);
        if (!SameBits(one, want))
            return ::testing::AssertionFailure() << "row " << r << " alone differs from its chain";
        alone.pieces += c.pieces;
        alone.chained += c.chained;
    }
    if (counts.pieces != alone.pieces || counts.chained != alone.chained)
        return ::testing::AssertionFailure() << "counts " << counts.pieces << "/" << counts.chained << ", alone "
                                             << alone.pieces << "/" << alone.chained;
    return ::testing::AssertionSuccess();
}

// Sums of squares of rows summed six at a time: every kind of data, groups
// that end short, and groups whose rows go to the chain at different pieces
// (or not at all), so that rows on the chain run beside rows still on the
// vector sum and beside each other.
TEST(ExactSum, RowSumsOfSquaresSideBySideEqualEachRowsChain)
{
    constexpr int kEdge = NCExactSum::kCols;
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    for (Path path : paths) {
        PathGuard guard(path);
        ASSERT_TRUE(guard.ok);
        for (const auto& c : kKinds)
            for (const auto& [len, rows] :
                 {std::pair{0, 3}, std::pair{1, 2}, std::pair{7, 5}, std::pair{kEdge, 6}, std::pair{kEdge + 1, 7},
                  std::pair{200, 13}, std::pair{1000, 17}, std::pair{4099, 3}}) {
                const RowBlock t =
                    Transposed(MakeBlock(c.kind, len, rows, static_cast<unsigned>(len * 31 + rows)), false);
                EXPECT_TRUE(SquaresEqualEachRowAlone(t.x))
                    << PathName(path) << " " << c.name << " " << rows << "x" << len;
            }
        // Rows of squares exact on their own (values in [1, 2) on a coarse
        // grid), with a breaker in row r at column at[r]: -1 none, else a
        // piece's first, middle or last column, or a value whose square is
        // 2^40 times the others in one piece only (that piece alone chained).
        constexpr int kLen = 5 * kEdge + 9;
        const int at[] = {-1, 0, kEdge + 5, -1, 3 * kEdge - 1, kLen - 1, 2 * kEdge, -1, kEdge, 4 * kEdge + 3, 7, -1, 1};
        unsigned seed = 5;
        for (const auto& br : kBreakers)
            for (bool bWideOnly : {false, true}) {
                std::mt19937 gen(++seed);
                std::uniform_int_distribution<int> m(64, 127);
                std::vector<std::vector<float>> x;
                for (size_t r = 0; r < std::size(at); ++r) {
                    x.emplace_back();
                    for (int k = 0; k < kLen; ++k)
                        x.back().push_back(static_cast<float>(m(gen)) / 64.0f * (k % 3 == 0 ? -1.0f : 1.0f));
                    if (at[r] >= 0)
                        x.back()[static_cast<size_t>(at[r])] = bWideOnly ? std::ldexp(1.0f, 20) : br.value;
                }
                EXPECT_TRUE(SquaresEqualEachRowAlone(x))
                    << PathName(path) << " " << br.what << (bWideOnly ? " (one wide piece)" : "");
                // Every group of six and its short last group.
                for (int n : {1, 2, 5, 6, 7, 12})
                    EXPECT_TRUE(SquaresEqualEachRowAlone(std::vector<std::vector<float>>(x.begin(), x.begin() + n)))
                        << PathName(path) << " " << br.what << " first " << n;
            }
    }
}

// The counts of a row's pieces by the rule the row sums state: a piece whose
// products are all zero is exact; one with a NaN or infinite product, or
// whose grid and bound (a piece's bound: its width times its largest
// magnitude) with those of the pieces before it reach 2^63 grid units, sends
// the row to the chain from that piece on; one that spans more binary orders
// than its double sum holds exactly is chained alone. p(k) is the row's
// product at column k (+0 where the regressor leaves the column out).
NCExactSum::Counts PieceRule(const std::function<float(int)>& p, int len)
{
    constexpr int kCols = NCExactSum::kCols;
    constexpr int kLogCols = std::bit_width(static_cast<unsigned>(kCols)) - 1;
    NCExactSum::Counts c;
    int grid = std::numeric_limits<int>::max();
    double bound = 0;
    const int pieces = (len + kCols - 1) / kCols;
    for (int i = 0; i < pieces; ++i) {
        const int k0 = i * kCols, m = std::min(kCols, len - k0);
        uint32_t high = 0, least = std::numeric_limits<uint32_t>::max();
        bool bSpecial = false;
        for (int k = k0; k < k0 + m; ++k) {
            const float v = p(k);
            bSpecial = bSpecial || !std::isfinite(v);
            const uint32_t mag = std::bit_cast<uint32_t>(v) & 0x7fffffffu;
            high = std::max(high, mag);
            if (mag != 0)
                least = std::min(least, mag);
        }
        ++c.pieces;
        if (high == 0)
            continue;
        if (!bSpecial) {
            const int emax = static_cast<int>(high >> 23);
            const int emin = std::max(static_cast<int>(least >> 23), 1);
            const double magnitudes = static_cast<double>(m) * static_cast<double>(std::bit_cast<float>(high));
            const int g = std::min(grid, emin - 150);
            if (bound + magnitudes < std::ldexp(1.0, g + 63)) {
                grid = g;
                bound += magnitudes;
                if (emax - emin > 53 - 24 - kLogCols)
                    ++c.chained;
                continue;
            }
        }
        c.chained += pieces - i;
        c.pieces += pieces - i - 1;
        break;
    }
    return c;
}

// Rows of every kind the row pieces must tell apart.
enum class RowKind
{
    Exact,      // values in [1, 2) on a coarse grid, both signs
    NaN,        // exact values and a NaN
    Infinities, // exact values, +inf and -inf
    Zeros,      // +0 and -0 among exact values, a piece of zeros only
    Huge,       // magnitudes up to the largest float (products overflow)
    Tiny,       // subnormal values and products that underflow
    ZerosOnly,  // +0 and -0 only
    Wide,       // orders 2^-40 to 2^40: pieces chained alone or the bound broken
    FineLater,  // exact values, then one far below their grid
};
constexpr int kRowKinds = 9;

std::vector<float> KindRow(RowKind kind, int len, std::mt19937& gen)
{
    std::uniform_int_distribution<int> coarse(64, 127), col(0, std::max(len - 1, 0));
    std::vector<float> x(static_cast<size_t>(len));
    for (auto& v : x)
        v = static_cast<float>(coarse(gen)) / 64.0f * (gen() % 2 == 0 ? 1.0f : -1.0f);
    const auto At = [&](float v) {
        if (len > 0)
            x[static_cast<size_t>(col(gen))] = v;
    };
    switch (kind) {
    case RowKind::Exact:
        break;
    case RowKind::NaN:
        At(kNaN);
        break;
    case RowKind::Infinities:
        At(kInf);
        At(-kInf);
        break;
    case RowKind::Zeros:
        for (int k = 0; k < len; ++k)
            if (k % 3 == 0 || (k >= NCExactSum::kCols && k < 2 * NCExactSum::kCols))
                x[static_cast<size_t>(k)] = k % 2 == 0 ? 0.0f : -0.0f;
        break;
    case RowKind::Huge:
        for (auto& v : x)
            if (gen() % 4 == 0)
                v = std::ldexp(v, 60 + static_cast<int>(gen() % 67)) * 1.3f;
        At(std::numeric_limits<float>::max());
        break;
    case RowKind::Tiny:
        for (auto& v : x)
            v = std::ldexp(v, gen() % 2 == 0 ? -140 : -75);
        break;
    case RowKind::ZerosOnly:
        for (auto& v : x)
            v = gen() % 2 == 0 ? 0.0f : -0.0f;
        break;
    case RowKind::Wide:
        for (auto& v : x)
            v = Spread(gen, -40, 40);
        break;
    case RowKind::FineLater:
        if (len > 1)
            x[static_cast<size_t>(len - 1 - static_cast<int>(gen() % static_cast<unsigned>(len / 2 + 1)))] =
                std::ldexp(1.0f + 0x1p-23f, -60);
        break;
    }
    return x;
}

// Groups of every number of rows side by side (1 to 6, and more than one
// group), rows of every kind in every place of a group, over widths of one
// step, of odd tails and of several pieces, with and without columns left
// out, as products with a regressor and as squares: each row's sum is its
// chain's bits, and the counts are those the rule gives row by row (the
// pieces' grids, bounds, breaks and chains each as stated).
TEST(ExactSum, RowPiecesOfEveryGroupSizeFollowTheRule)
{
    constexpr int kEdge = NCExactSum::kCols;
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    for (Path path : paths) {
        PathGuard guard(path);
        ASSERT_TRUE(guard.ok);
        for (int rows : {1, 2, 3, 4, 5, 6, 7, 11})
            for (int len : {1, 5, 8, 13, kEdge - 1, kEdge, kEdge + 1, kEdge + 3, 200, 2 * kEdge - 1, 2 * kEdge,
                            2 * kEdge + 1, 2 * kEdge + 7, 300, 1003})
                for (int shift = 0; shift < kRowKinds; ++shift) {
                    std::mt19937 gen(static_cast<unsigned>(rows * 1000003 + len * 31 + shift));
                    RowBlock t;
                    for (int r = 0; r < rows; ++r)
                        t.x.push_back(KindRow(static_cast<RowKind>((r + shift) % kRowKinds), len, gen));
                    // A regressor on a coarse grid with zeros of both signs.
                    for (int k = 0; k < len; ++k)
                        t.a.push_back(k % 11 == 4   ? 0.0f
                                      : k % 11 == 9 ? -0.0f
                                                    : static_cast<float>(64 + static_cast<int>(gen() % 64)) / 32.0f);
                    const std::vector<float> a = t.a;
                    for (bool bUse : {false, true}) {
                        // Columns left out take no part even where the
                        // regressor is NaN or infinite there (the last
                        // column too, in the short last step).
                        t.use.clear();
                        if (bUse)
                            for (int k = 0; k < len; ++k) {
                                const bool bOut = k % 5 == 2 || k == len - 1;
                                t.use.push_back(bOut ? 0u : ~0u);
                                if (bOut)
                                    t.a[static_cast<size_t>(k)] = k % 3 == 0 ? kNaN : k % 3 == 1 ? kInf : -kInf;
                            }
                        const RowResult res = FastRowSums(t);
                        // With rows to fetch next (as many as a group has,
                        // or fewer) the sums and counts are the same.
                        for (int nNext : {1, 6}) {
                            const RowResult ahead = FastRowSums(t, nNext);
                            for (int r = 0; r < rows; ++r)
                                EXPECT_TRUE(
                                    SameBits(ahead.sums[static_cast<size_t>(r)], res.sums[static_cast<size_t>(r)]))
                                    << PathName(path) << " " << rows << "x" << len << " next " << nNext << " row " << r;
                            EXPECT_EQ(ahead.counts.pieces, res.counts.pieces);
                            EXPECT_EQ(ahead.counts.chained, res.counts.chained);
                        }
                        NCExactSum::Counts want;
                        for (int r = 0; r < rows; ++r) {
                            const auto& xr = t.x[static_cast<size_t>(r)];
                            const NCExactSum::Counts c = PieceRule(
                                [&](int k) {
                                    const size_t i = static_cast<size_t>(k);
                                    return bUse && t.use[i] == 0 ? 0.0f : xr[i] * t.a[i];
                                },
                                len);
                            want.pieces += c.pieces;
                            want.chained += c.chained;
                        }
                        EXPECT_TRUE(RowsEqualChain(t, res)) << PathName(path) << " " << rows << "x" << len << " shift "
                                                            << shift << (bUse ? " use" : "");
                        EXPECT_EQ(res.counts.pieces, want.pieces) << PathName(path) << " " << rows << "x" << len;
                        EXPECT_EQ(res.counts.chained, want.chained) << PathName(path) << " " << rows << "x" << len
                                                                    << " shift " << shift << (bUse ? " use" : "");
                        t.a = a;
                    }
                    std::vector<const float*> ptrs;
                    for (const auto& row : t.x)
                        ptrs.push_back(row.data());
                    std::vector<long double> sq(static_cast<size_t>(rows), 7.0L);
                    NCExactSum::Counts counts, want;
                    NCExactSum::RowSumsOfSquares(ptrs.data(), rows, len, sq.data(), &counts);
                    for (int r = 0; r < rows; ++r) {
                        const auto& xr = t.x[static_cast<size_t>(r)];
                        EXPECT_TRUE(SameBits(sq[static_cast<size_t>(r)], SquaresChain(xr)))
                            << PathName(path) << " squares row " << r << " of " << rows << "x" << len;
                        const NCExactSum::Counts c = PieceRule(
                            [&](int k) { return xr[static_cast<size_t>(k)] * xr[static_cast<size_t>(k)]; }, len);
                        want.pieces += c.pieces;
                        want.chained += c.chained;
                    }
                    EXPECT_EQ(counts.pieces, want.pieces) << PathName(path) << " squares " << rows << "x" << len;
                    EXPECT_EQ(counts.chained, want.chained)
                        << PathName(path) << " squares " << rows << "x" << len << " shift " << shift;
                }
    }
}

// The matrix's sum of squares: rows with missing values (the chain) between
// runs of complete rows longer than one hand-over to the exact sums, on one
// thread and on all, equals the rows' chains added in row order.
TEST(ExactSum, MatrixSumOfSquaresEqualsTheRowsChainsOnEveryPathAndThreadCount)
{
    constexpr int kN = 1000, kK = 301;
    std::mt19937 gen(17);
    NCDataMatrix<float> X(kN, kK, 0.0f);
    long double want = 0;
    for (int i = 1; i <= kN; ++i) {
        std::vector<float> row;
        for (int k = 1; k <= kK; ++k) {
            float v = Spread(gen, i % 5 == 0 ? -60 : -8, i % 7 == 0 ? 30 : 4);
            if (i % 97 == 0 && k % 13 == 0)
                v = kMiss;
            if (i == 500 && k == 3)
                v = std::ldexp(1.0f, -140);
            row.push_back(v);
            X(i, k, v);
        }
        long double s = 0;
        for (const float v : row) {
            const float q = v == kMiss ? 0.0f : v * v;
            s += q;
        }
        want += s;
    }
    std::vector<Path> paths = FastPaths();
    paths.push_back(Path::Baseline);
    for (Path path : paths) {
        PathGuard guard(path);
        ASSERT_TRUE(guard.ok);
        cv_test::ForEachThreadCount(cv_test::ThreadCounts(), [&](int n) {
            EXPECT_TRUE(SameBits(X.GetSS(), want)) << PathName(path) << " " << n << " threads";
        });
    }
}

// The rows' sums of squares asked of the column sums (formed batch by batch
// in the same pass): every kind of data (rows with missing values take -99
// as a value there, as RowSumsOfSquares does, while the column sums skip
// it), batch and block edges, no rows and no columns, one thread and teams
// with a block a thread or more blocks than threads: each row's sum is its
// own chain of squares bit for bit, the column sums are the chain's and
// their counts those of the call without the rows' sums.
TEST(ExactSum, ColumnSumsGiveEachRowsSumOfSquaresFromTheSamePass)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    // Each kind's blocks made once (their making took as long as the sums).
    const std::pair<int, int> shapes[] = {{0, 5}, {7, 0}, {1, 1}, {31, 9}, {33, 130}, {300, 150}, {1000, 129}};
    std::vector<Block> blocks;
    for (const auto& c : kKinds)
        for (const auto& [rows, cols] : shapes)
            blocks.push_back(MakeBlock(c.kind, rows, cols, static_cast<unsigned>(rows * 7 + cols)));
    for (Path path : paths) {
        PathGuard guard(path);
        ASSERT_TRUE(guard.ok);
        const Block* pBlock = blocks.data();
        for (const auto& c : kKinds)
            for (const auto& [rows, cols] : shapes) {
                const Block& b = *pBlock++;
                for (bool bDen : {false, true}) {
                    const Chains want = ChainsOf(b, bDen);
                    for (const auto& [nThreads, nBlocks] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{3, 0},
                                                            std::pair{8, 0}, std::pair{1, 7}, std::pair{8, 40}}) {
                        const std::string what = PathName(path) + " " + c.name + " " + std::to_string(rows) + "x" +
                                                 std::to_string(cols) + " " + std::to_string(nThreads) + "/" +
                                                 std::to_string(nBlocks) + (bDen ? " den" : "");
                        std::vector<const float*> ptrs;
                        for (const auto& row : b.x)
                            ptrs.push_back(row.data());
                        Result res;
                        res.num.assign(static_cast<size_t>(cols), 7.0L);
                        res.den.assign(static_cast<size_t>(cols), 7.0L);
                        std::vector<long double> squares(static_cast<size_t>(rows), 7.0L);
                        NCExactSum::ColumnSums(ptrs.data(), b.w.data(), b.masked.data(), rows, cols, res.num.data(),
                                               bDen ? res.den.data() : nullptr, &res.counts, nThreads, nBlocks,
                                               squares.data());
                        const Result plain = FastSums(b, bDen, nThreads, nBlocks);
                        // (Without rows every sum is the empty chain, +0.)
                        EXPECT_TRUE(EqualsChains(want, res)) << what;
                        for (int k = b.Cols(); k < cols; ++k)
                            EXPECT_TRUE(SameBits(res.num[static_cast<size_t>(k)], 0.0L)) << what << " column " << k;
                        EXPECT_EQ(res.counts.pieces, plain.counts.pieces) << what;
                        EXPECT_EQ(res.counts.chained, plain.counts.chained) << what;
                        for (int r = 0; r < rows; ++r)
                            EXPECT_TRUE(
                                SameBits(squares[static_cast<size_t>(r)], SquaresChain(b.x[static_cast<size_t>(r)])))
                                << what << " row " << r;
                    }
                }
            }
    }
}

// One call of the column sums on a team kept by the caller, or (no team)
// on the call's own: the rows are copied into the pass by prepare batch by
// batch (from b.x, each value scaled by 1 so that it is the same value but
// written by the thread that sums the batch), each row's sum of squares
// asked as well.
struct TeamCall
{
    Result res;
    std::vector<long double> squares;
};

TeamCall SumsOnTeam(const Block& b, bool bDen, int nThreads, int nBlocks, NCBlockThreads::HelperTeam* pTeam)
{
    const int rows = b.Rows(), cols = b.Cols();
    std::vector<std::vector<float>> copy(static_cast<size_t>(rows), std::vector<float>(static_cast<size_t>(cols)));
    std::vector<const float*> ptrs(static_cast<size_t>(rows), nullptr);
    const std::function<void(int, int)> prepare = [&](int first, int count) {
        for (int r = first; r < first + count; ++r) {
            for (int k = 0; k < cols; ++k)
                copy[static_cast<size_t>(r)][static_cast<size_t>(k)] =
                    b.x[static_cast<size_t>(r)][static_cast<size_t>(k)] * 1.0f;
            ptrs[static_cast<size_t>(r)] = copy[static_cast<size_t>(r)].data();
        }
    };
    TeamCall call;
    call.res.num.assign(static_cast<size_t>(cols), 7.0L);
    call.res.den.assign(static_cast<size_t>(cols), 7.0L);
    call.squares.assign(static_cast<size_t>(rows), 7.0L);
    NCExactSum::ColumnSums(ptrs.data(), b.w.data(), b.masked.data(), rows, cols, call.res.num.data(),
                           bDen ? call.res.den.data() : nullptr, &call.res.counts, nThreads, nBlocks,
                           call.squares.data(), &prepare, pTeam);
    return call;
}

// The sums on a team of threads kept by the caller (as an OSC component
// keeps one for its passes) against the same call on a team of its own:
// every kind of data (NaN and infinity, -99 in masked rows, magnitudes far
// apart that break the joins of the blocks), batch and block edges, a block
// a thread and more blocks than threads, teams of 2, 3 and 8 threads (and
// a team of 8 for a call of 2 threads): the column sums, their counts and
// the rows' sums of squares bit for bit, and each column the chain's.
TEST(ExactSum, ColumnSumsOnAKeptThreadTeamEqualTheCallsOwnTeam)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    // Each kind's blocks made once (their making took as long as the sums).
    const std::pair<int, int> shapes[] = {{33, 9}, {100, 130}, {640, 3}, {1000, 129}, {300, 150}};
    std::vector<Block> blocks;
    for (const auto& c : kKinds)
        for (const auto& [rows, cols] : shapes)
            blocks.push_back(MakeBlock(c.kind, rows, cols, static_cast<unsigned>(rows * 13 + cols)));
    for (int nTeam : {2, 3, 8}) {
        NCBlockThreads::HelperTeam team(nTeam - 1);
        for (Path path : paths) {
            PathGuard guard(path);
            ASSERT_TRUE(guard.ok);
            const Block* pBlock = blocks.data();
            for (const auto& c : kKinds)
                for (const auto& [rows, cols] : shapes) {
                    const Block& b = *pBlock++;
                    for (bool bDen : {false, true}) {
                        const Chains want = ChainsOf(b, bDen);
                        for (const auto& [nThreads, nBlocks] :
                             {std::pair{nTeam, 0}, std::pair{nTeam, 40}, std::pair{2, 9}, std::pair{nTeam, 2}}) {
                            const std::string what = PathName(path) + " " + c.name + " " + std::to_string(rows) + "x" +
                                                     std::to_string(cols) + " " + std::to_string(nThreads) + "/" +
                                                     std::to_string(nBlocks) + " on a team of " +
                                                     std::to_string(nTeam) + (bDen ? " den" : "");
                            const TeamCall own = SumsOnTeam(b, bDen, nThreads, nBlocks, nullptr);
                            const TeamCall kept = SumsOnTeam(b, bDen, nThreads, nBlocks, &team);
                            EXPECT_TRUE(EqualsChains(want, kept.res)) << what;
                            int bad = 0;
                            for (int k = 0; k < cols; ++k) {
                                bad += !SameBits(kept.res.num[static_cast<size_t>(k)],
                                                 own.res.num[static_cast<size_t>(k)]);
                                bad += bDen && !SameBits(kept.res.den[static_cast<size_t>(k)],
                                                         own.res.den[static_cast<size_t>(k)]);
                            }
                            for (int r = 0; r < rows; ++r)
                                bad += !SameBits(kept.squares[static_cast<size_t>(r)],
                                                 own.squares[static_cast<size_t>(r)]);
                            EXPECT_EQ(bad, 0) << what;
                            EXPECT_EQ(kept.res.counts.pieces, own.res.counts.pieces) << what;
                            EXPECT_EQ(kept.res.counts.chained, own.res.counts.chained) << what;
                        }
                    }
                }
        }
    }
}

// The sums of b on each (threads, blocks) of splits, on the call's own team
// and on the kept team: each column the chain's bits, the pieces one
// thread counts, the same chained pieces on both teams.
void ExpectJoinsGiveTheChains(const Block& b, bool bDen, const Chains& chains, const Result& serial,
                              NCBlockThreads::HelperTeam& team, std::initializer_list<std::pair<int, int>> splits,
                              const std::string& name)
{
    for (const auto& [nThreads, nBlocks] : splits) {
        const std::string what =
            name + " " + std::to_string(nThreads) + "/" + std::to_string(nBlocks) + (bDen ? " den" : "");
        const Result own = FastSums(b, bDen, nThreads, nBlocks);
        const TeamCall kept = SumsOnTeam(b, bDen, nThreads, nBlocks, &team);
        EXPECT_TRUE(EqualsChains(chains, own)) << what;
        EXPECT_TRUE(EqualsChains(chains, kept.res)) << what << " on a kept team";
        EXPECT_EQ(own.counts.pieces, serial.counts.pieces) << what;
        EXPECT_EQ(kept.res.counts.pieces, serial.counts.pieces) << what;
        EXPECT_EQ(kept.res.counts.chained, own.counts.chained) << what;
    }
}

// The joins of JoinGroups' groups of columns on two, three and eight
// threads, a block a thread and more, on the call's own team and on a kept
// one: each column the chain's bits, the counts of one thread. (A join of
// a group by its summaries that adds the blocks' pending sums in double
// where they do not show that exact, as by 2^(G + 63) or by the blocks'
// coarsest grid, takes the double sum of column 5, which is not the
// chain's; one that takes the group of column 70 misses its chain, one that
// leaves out the blocks' long double sums those of column 140.)
TEST(ExactSum, JoinsOfGroupsOfColumnsEqualTheChain)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    NCBlockThreads::HelperTeam team(7);
    for (Path path : paths) {
        PathGuard guard(path);
        ASSERT_TRUE(guard.ok);
        for (bool bLongDouble : {false, true})
            for (bool bDen : {false, true}) {
                const Block b = JoinGroups(bLongDouble ? 7u : 3u, bLongDouble);
                const Chains chains = ChainsOf(b, bDen);
                const Result serial = FastSums(b, bDen);
                EXPECT_TRUE(EqualsChains(chains, serial)) << PathName(path);
                ExpectJoinsGiveTheChains(b, bDen, chains, serial, team, {{2, 0}, {3, 0}, {8, 0}, {8, 16}, {3, 16}},
                                         PathName(path) + (bLongDouble ? " long double sums in use" : ""));
            }
    }
}

// 517 rows (the last batch ragged) of 203 columns (the last group of 11)
// whose groups of 64 columns the join takes by the blocks' summaries while
// some blocks' long double sums are in use, w 1 or -1:
//  0 to 63: values in [-2^-12, 2^-12]; column 5 a value of a full
//     significand at 2^-40 in row 3, zeros in the other rows before 64 and
//     values in [2^-12, 2^-11) after them (the blocks' pending sums, added
//     in double, would outgrow 2^(grid + 53): they are added in long
//     double); column 9 the same fine value in row 330 among values in
//     [2^-12, 2^-11) in rows 320 to 351 (that batch on its block's long
//     double sum);
//  64 to 127: values in [-1, 1], a NaN in column 70, row 200 (a column on
//     the chain: the group joins column by column);
//  128 to 191: products near 2^-120, subnormal ones in column 140 (every
//     fifth row below 2^-130);
//  192 to 202: values in [-1, 1]; column 200 values in [1, 2) in rows 100
//     to 131 and one of a full significand at 2^-26 in row 110 (that batch
//     on its block's long double sum, in a group of coarse grids).
Block JoinsWithLongDoubleSums(unsigned seed)
{
    return JoinRows(
        517, 203, seed, [](int k) { return k < 64                ? -12
                                           : k >= 128 && k < 192 ? -120
                                                                 : 0; },
        [](int r, int k, float& x, JoinDraws& d) {
            if (k == 9 && r >= 320 && r < 352)
                x = r == 330 ? JoinDraws::kFine : d.Mid();
            else if (k == 70 && r == 200)
                x = kNaN;
            else if (k == 140 && r % 5 == 0)
                x = std::ldexp(d.u(d.gen), -135);
            else if (k == 200 && r >= 100 && r < 132)
                x = r == 110 ? std::ldexp(1.0f + 0x1p-23f, -26) : d.sign * d.m(d.gen);
        });
}

// JoinsWithLongDoubleSums on two, three and eight threads, a block a thread,
// 8 and 16 blocks, on the call's own team and on a kept one: each column the
// chain's bits, the counts of one thread. (A join of a group by its
// summaries that left out a block's long double sums, or added the blocks'
// pending sums of column 5 in double, or took the group of column 70, is not
// the chain's.)
TEST(ExactSum, JoinsOfGroupsWithLongDoubleSumsEqualTheChain)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    NCBlockThreads::HelperTeam team(7);
    for (Path path : paths) {
        PathGuard guard(path);
        ASSERT_TRUE(guard.ok);
        for (unsigned seed : {4u, 9u})
            for (bool bDen : {false, true}) {
                const Block b = JoinsWithLongDoubleSums(seed);
                const Chains chains = ChainsOf(b, bDen);
                const Result serial = FastSums(b, bDen);
                EXPECT_TRUE(EqualsChains(chains, serial)) << PathName(path);
                EXPECT_GT(serial.counts.chained, 0);
                ExpectJoinsGiveTheChains(b, bDen, chains, serial, team,
                                         {{2, 0}, {3, 0}, {8, 0}, {2, 8}, {3, 16}, {8, 16}},
                                         PathName(path) + " seed " + std::to_string(seed));
            }
    }
}

// A batch's preparation that fails on a kept team: the exception of the
// lowest failing block reaches the caller, as on the call's own team, and
// the team sums the next call.
TEST(ExactSum, AFailureInAKeptThreadTeamsBlockReachesTheCaller)
{
    const std::vector<Path> paths = FastPaths();
    if (paths.empty())
        GTEST_SKIP() << "no vector path on this processor";
    const Block b = MakeBlock(Kind::Uniform, 1000, 64, 3u);
    std::vector<const float*> ptrs;
    for (const auto& row : b.x)
        ptrs.push_back(row.data());
    // Batches 9 and 25 fail (in different blocks of 8 or 32).
    const std::function<void(int, int)> failing = [](int first, int) {
        if (first == 9 * NCExactSum::kRows || first == 25 * NCExactSum::kRows)
            throw std::runtime_error("batch " + std::to_string(first / NCExactSum::kRows));
    };
    NCBlockThreads::HelperTeam team(7);
    for (NCBlockThreads::HelperTeam* pTeam : {static_cast<NCBlockThreads::HelperTeam*>(nullptr), &team})
        for (int nBlocks : {8, 32}) {
            std::vector<long double> num(64, 7.0L);
            try {
                NCExactSum::ColumnSums(ptrs.data(), b.w.data(), b.masked.data(), b.Rows(), b.Cols(), num.data(),
                                       nullptr, nullptr, 8, nBlocks, nullptr, &failing, pTeam);
                ADD_FAILURE() << "no exception, " << nBlocks << " blocks" << (pTeam ? " on a kept team" : "");
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "batch 9") << nBlocks << " blocks" << (pTeam ? " on a kept team" : "");
            }
            const TeamCall next = SumsOnTeam(b, true, 8, nBlocks, pTeam);
            EXPECT_TRUE(EqualsChain(b, true, next.res)) << nBlocks << " blocks";
        }
}

// ---------------------------------------------------------------------------
// The column step and whole fits

// ---------------------------------------------------------------------------
// Deflation

// x - t p as the long double expression forms it.
float DeflatedOne(float x, float p, float t)
{
    return static_cast<float>(static_cast<long double>(x) - static_cast<long double>(t) * p);
}

uint32_t Bits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

::testing::AssertionResult DeflatesLikeTheExpression(const std::vector<float>& x, const std::vector<float>& p, float t)
{
    // In place, and from x into other storage (x left as it was).
    std::vector<float> got = x;
    const bool bMissing = NCExactSum::Deflate(got.data(), p.data(), t, static_cast<int>(x.size()));
    std::vector<float> into(x.size(), 7.0f);
    const std::vector<float> source = x;
    const bool bIntoMissing = NCExactSum::Deflate(into.data(), source.data(), p.data(), t, static_cast<int>(x.size()));
    bool bWantMissing = false;
    for (size_t k = 0; k < x.size(); ++k) {
        const float want = DeflatedOne(x[k], p[k], t);
        bWantMissing |= want == kMiss;
        if (Bits(got[k]) != Bits(want))
            return ::testing::AssertionFailure() << "element " << k << " of " << x.size() << ": " << got[k] << " vs "
                                                 << want << " (x " << x[k] << ", p " << p[k] << ", t " << t << ")";
        if (Bits(into[k]) != Bits(want) || Bits(source[k]) != Bits(x[k]))
            return ::testing::AssertionFailure()
                   << "element " << k << " of " << x.size() << " into other storage: " << into[k] << " vs " << want;
    }
    if (bMissing != bWantMissing || bIntoMissing != bWantMissing)
        return ::testing::AssertionFailure() << "reports " << (bMissing ? "a" : "no") << " -99";
    return ::testing::AssertionSuccess();
}

// Every element of a deflation equals the long double expression on every
// path: rows of every kind of data above, lengths around the vector width,
// scores of every size and sign.
TEST(ExactSum, DeflationEqualsTheLongDoubleExpression)
{
    std::vector<Path> paths = FastPaths();
    paths.insert(paths.begin(), Path::Baseline);
    for (Path path : paths) {
        PathGuard guard(path);
        ASSERT_TRUE(guard.ok);
        for (const auto& c : kKinds)
            for (int len : {0, 1, 3, 4, 5, 8, 16, 24, 37, 1000}) {
                const Block b = MakeBlock(c.kind, 2, len, static_cast<unsigned>(len * 13 + 5));
                for (float t : {b.w[0], 0.0f, -0.0f, 1.0f, -3.75f, 1e-40f, 3e38f, -1e20f})
                    EXPECT_TRUE(DeflatesLikeTheExpression(b.x[0], b.x[1], t))
                        << PathName(path) << " " << c.name << " length " << len << " t " << t;
            }
        // A result of exactly -99 at the first, a middle or the last place,
        // in a full vector and in the tail, is reported.
        for (int len : {1, 4, 9, 11, 16, 17, 35})
            for (int at : {0, len / 2, len - 1}) {
                std::vector<float> x(static_cast<size_t>(len), 0.5f), p(static_cast<size_t>(len), 0.25f);
                x[static_cast<size_t>(at)] = -97.0f;
                p[static_cast<size_t>(at)] = 0.5f;
                EXPECT_TRUE(DeflatesLikeTheExpression(x, p, 4.0f))
                    << PathName(path) << " length " << len << " at " << at;
            }
    }
}

// Where the difference rounded to double lies half-way between two floats
// but the exact one does not, the double route rounds the wrong way; the
// deflation takes the long double route there. With x = 1, t = 1 + 2^-20
// and p = (1.5 - 1.5 2^-20) 2^-24, t p = 1.5 2^-24 - 1.5 2^-64 exactly, so
// x - t p lies 1.5 2^-64 above the half-way point 1 - 1.5 2^-24.
TEST(ExactSum, DeflationRoundsHalfWayDoublesAsTheLongDoubleExpression)
{
    const float t = 1.0f + 0x1p-20f;
    const float p = (1.5f - 1.5f * 0x1p-20f) * 0x1p-24f;
    for (float scale : {1.0f, -1.0f, 0x1p40f, 0x1p-60f}) {
        const float xs = scale, ps = p * scale;
        const double naive = static_cast<double>(xs) - static_cast<double>(t) * static_cast<double>(ps);
        ASSERT_NE(Bits(static_cast<float>(naive)), Bits(DeflatedOne(xs, ps, t))) << "the fixture misses the case";
        std::vector<Path> paths = FastPaths();
        paths.insert(paths.begin(), Path::Baseline);
        for (Path path : paths) {
            PathGuard guard(path);
            // At the first, a middle and the last place, in a full vector and in the tail.
            for (int len : {1, 4, 9, 11, 16, 17, 35})
                for (int at : {0, len / 2, len - 1}) {
                    std::vector<float> x(static_cast<size_t>(len), 0.5f * scale), pv(static_cast<size_t>(len), 0.25f);
                    x[static_cast<size_t>(at)] = xs;
                    pv[static_cast<size_t>(at)] = ps;
                    EXPECT_TRUE(DeflatesLikeTheExpression(x, pv, t))
                        << PathName(path) << " scale " << scale << " length " << len << " at " << at;
                }
        }
    }
}

NCDataMatrix<float> ToMatrix(const Block& b)
{
    NCDataMatrix<float> m(b.Rows(), b.Cols(), 0.0f);
    for (int i = 1; i <= b.Rows(); ++i)
        for (int j = 1; j <= b.Cols(); ++j)
            m(i, j, b.x[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)]);
    return m;
}

NCDataVector<float> ToVector(const std::vector<float>& w)
{
    NCDataVector<float> v(static_cast<int>(w.size()), 0.0f);
    for (size_t i = 0; i < w.size(); ++i)
        v(static_cast<int>(i) + 1, w[i]);
    return v;
}

// FNV-1a over n bytes.
uint64_t HashBytes(uint64_t h, const void* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ULL;
    return h;
}

// FNV-1a over the float bits of a matrix and its missing count.
uint64_t Hash(uint64_t h, const NCDataMatrix<float>& m)
{
    const int dims[] = {m.SizeRows(), m.SizeColumns(), m.GetNumMisVal()};
    h = HashBytes(h, dims, sizeof(dims));
    for (int i = 1; i <= m.SizeRows(); ++i)
        h = HashBytes(h, m[i].GetBuffer() + 1, sizeof(float) * static_cast<size_t>(m.SizeColumns()));
    return h;
}

// FNV-1a over the float bits of a vector and its missing count.
uint64_t VectorHash(const NCDataVector<float>& v)
{
    const int dims[] = {v.Size(), v.GetNumMisVal()};
    return HashBytes(HashBytes(14695981039346656037ULL, dims, sizeof(dims)), v.GetBuffer() + 1,
                     sizeof(float) * static_cast<size_t>(v.Size()));
}

// The column steps (stabilised, plain, one column at a time) and the vector
// times matrix product of the same matrix and vector give the same bits on
// every path and thread count.
TEST(ExactSum, ColumnStepAndProductEqualOnEveryPathAndThreadCount)
{
    std::vector<Path> paths = FastPaths();
    paths.insert(paths.begin(), Path::Baseline);
    for (Kind kind :
         {Kind::Uniform, Kind::WideExponents, Kind::Missing, Kind::Specials, Kind::SignedZeros, Kind::Separated})
        // (5000 x 3: a long regressor, whose sum of squares the step forms
        // by the exact sum where it has no missing value)
        for (const auto& shape : {std::pair{40, 9}, std::pair{700, 301}, std::pair{5000, 3}}) {
            const int rows = shape.first;
            const int cols = shape.second;
            Block b = MakeBlock(kind, rows, cols, static_cast<unsigned>(rows + cols));
            const NCDataMatrix<float> X = ToMatrix(b);
            NCDataVector<float> v = ToVector(b.w), vm = v;
            vm(rows / 2, kMiss);
            for (const NCDataVector<float>* pv : {&v, &vm}) {
                std::vector<uint64_t> hashes;
                for (Path path : paths)
                    cv_test::ForEachThreadCount({1, 2, 8}, [&](int) {
                        PathGuard guard(path);
                        NCDataMatrix<float> out(4, cols, 0.0f);
                        NCDataVector<float> r(cols, 5.0f);
                        X.SpecialNipalsRegressColumnsFixImpl(*pv, r);
                        out.SetRow(1, r);
                        X.RegressColumnsImpl(*pv, r);
                        out.SetRow(2, r);
                        long double vv = 0;
                        for (int i = 1; i <= rows; ++i)
                            if ((*pv)[i] != kMiss) {
                                const float sq = (*pv)[i] * (*pv)[i];
                                vv += sq;
                            }
                        NCDataVector<float> single(cols, kMiss);
                        single.ForceUnlink();
                        int count = cols;
                        const int iCase = (X.GetNumMisVal() > 0 ? 1 : 0) + (pv->GetNumMisVal() > 0 ? 2 : 0);
                        for (int j = 1; j <= cols; ++j)
                            if (iCase == 0)
                                NCDataMatrix<float>::RegressOneColumn(single.GetBuffer(), j, X, *pv, vv, 0, count);
                            else
                                NCDataMatrix<float>::SpecialNipalsRegressOneColumnFix(single.GetBuffer(), j, X, *pv, vv,
                                                                                      iCase, count);
                        single.SetNumMisVal(count);
                        out.SetRow(3, single);
                        out.SetRow(4, X.PreMultiply(*pv));
                        hashes.push_back(Hash(14695981039346656037ULL, out));
                    });
                for (size_t k = 1; k < hashes.size(); ++k)
                    EXPECT_EQ(hashes[k], hashes[0]) << rows << "x" << cols << " run " << k;
            }
        }
}

// The column step asked for X's sum of squares as well (which it forms from
// its own pass over the rows on complete data with the exact sums, and by
// GetSS elsewhere): on every path and thread count, complete data and data
// with missing values, a regressor with and without missing values, and a
// left-out group of variables, the coefficients are those of the step alone
// and the sum is GetSS's bit for bit.
TEST(ExactSum, ColumnStepWithTheSumOfSquaresEqualsTheStepAndGetSS)
{
    std::vector<Path> paths = FastPaths();
    paths.insert(paths.begin(), Path::Baseline);
    for (Kind kind : {Kind::Uniform, Kind::WideExponents, Kind::Subnormal, Kind::Missing, Kind::Specials,
                      Kind::SignedZeros, Kind::Separated, Kind::Cancelling})
        // (440 x 301: just enough values for the step's team; 97 x 1000 wide
        // rows on the calling thread.)
        for (const auto& shape : {std::pair{1, 1}, std::pair{40, 9}, std::pair{440, 301}, std::pair{97, 1000}}) {
            // (Plain names, which the lambda below may capture.)
            const int rows = shape.first;
            const int cols = shape.second;
            ASSERT_EQ(static_cast<long long>(rows) * cols >= 2 * NCCVParallel::kTeamElements, rows == 440);
            const Block b = MakeBlock(kind, rows, cols, static_cast<unsigned>(rows * 3 + cols));
            const NCDataMatrix<float> X = ToMatrix(b);
            NCDataVector<float> v = ToVector(b.w), vm = v;
            vm(std::max(1, rows / 2), kMiss);
            NCIntVector groups(cols);
            for (int j = 1; j <= cols; ++j)
                groups(j) = j % 3;
            const long double want = X.GetSS();
            for (const NCDataVector<float>* pv : {&v, &vm})
                for (Path path : paths)
                    cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
                        PathGuard guard(path);
                        const std::string what = PathName(path) + " kind " + std::to_string(static_cast<int>(kind)) +
                                                 " " + std::to_string(rows) + "x" + std::to_string(cols) + " " +
                                                 std::to_string(n) + " threads" + (pv == &vm ? " gap in v" : "");
                        NCDataVector<float> alone(cols, 5.0f), with(cols, 3.0f);
                        long double ss = 7.0L;
                        X.SpecialNipalsRegressColumnsFixImpl(*pv, alone);
                        X.SpecialNipalsRegressColumnsFixImpl(*pv, with, &ss);
                        EXPECT_EQ(VectorHash(alone), VectorHash(with)) << what;
                        EXPECT_EQ(with.GetNumMisVal(), alone.GetNumMisVal()) << what;
                        EXPECT_TRUE(SameBits(ss, want))
                            << what << ": " << static_cast<double>(ss) << " against " << static_cast<double>(want);
                        for (const NCIntVector* pGroups :
                             {static_cast<const NCIntVector*>(nullptr), static_cast<const NCIntVector*>(&groups)}) {
                            NCDataVector<float> r1(cols, 5.0f), r2(cols, 3.0f);
                            long double ss2 = 7.0L;
                            NCPCADetail::RegressColumns(X, *pv, pGroups, 1, r1);
                            NCPCADetail::RegressColumns(X, *pv, pGroups, 1, r2, &ss2);
                            EXPECT_EQ(VectorHash(r1), VectorHash(r2)) << what << (pGroups ? " groups" : "");
                            EXPECT_TRUE(SameBits(ss2, want)) << what << (pGroups ? " groups" : "");
                        }
                    });
        }
}

// The row steps (stabilised with and without a left-out group, plain), the
// matrix times vector product and the sums of one row regression give the
// same bits on every path and thread count.
TEST(ExactSum, RowStepAndProductEqualOnEveryPathAndThreadCount)
{
    std::vector<Path> paths = FastPaths();
    paths.insert(paths.begin(), Path::Baseline);
    for (Kind kind :
         {Kind::Uniform, Kind::WideExponents, Kind::Missing, Kind::Specials, Kind::SignedZeros, Kind::Separated})
        // (5000 x 3: the narrow rows of a Y block, enough for a team.)
        for (const auto& shape : {std::pair{40, 9}, std::pair{301, 700}, std::pair{5000, 3}}) {
            const int rows = shape.first;
            const int cols = shape.second;
            // Rows of the transpose: the orders and missing values run along the rows.
            const Block b = MakeBlock(kind, cols, rows, static_cast<unsigned>(rows + cols));
            const RowBlock t = Transposed(b, false);
            NCDataMatrix<float> X(rows, cols, 0.0f);
            for (int i = 1; i <= rows; ++i)
                for (int j = 1; j <= cols; ++j)
                    X(i, j, t.x[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)]);
            NCDataVector<float> v = ToVector(t.a), vm = v;
            vm(cols / 2, kMiss);
            NCIntVector groups(cols);
            for (int j = 1; j <= cols; ++j)
                groups(j) = j % 3;
            for (const NCDataVector<float>* pv : {&v, &vm}) {
                std::vector<uint64_t> hashes;
                for (Path path : paths)
                    cv_test::ForEachThreadCount({1, 2, 8}, [&](int) {
                        PathGuard guard(path);
                        NCDataMatrix<float> out(4, rows, 0.0f);
                        NCDataVector<float> r(rows, 5.0f);
                        X.SpecialNipalsRegressRowsFixImpl(*pv, nullptr, 0, r);
                        out.SetRow(1, r);
                        X.SpecialNipalsRegressRowsFixImpl(*pv, &groups, 1, r);
                        out.SetRow(2, r);
                        X.RegressRowsImpl(*pv, r);
                        out.SetRow(3, r);
                        X.MulMat(*pv, r);
                        out.SetRow(4, r);
                        uint64_t h = Hash(14695981039346656037ULL, out);
                        for (int i = 1; i <= rows; ++i) {
                            long double sums[3] = {};
                            pv->Calculate_V1txV2_and_V1txV1(sums[0], sums[1], sums[2], X[i], nullptr, -99);
                            for (const long double& s : sums)
                                h = HashBytes(h, &s, 10);
                        }
                        hashes.push_back(h);
                    });
                for (size_t k = 1; k < hashes.size(); ++k)
                    EXPECT_EQ(hashes[k], hashes[0]) << rows << "x" << cols << " run " << k;
            }
        }
}

// Whole PCA and PLS fits give the same bits on every path and thread count.
// The PCA components of these nearly structureless data converge after 23
// to 372 iterations: a cap of 64 on every run lets some of them converge
// and stops the others at the cap (both ends of the loop, asserted), each
// iteration a pass of the sums.
TEST(ExactSum, FitsEqualOnEveryPathAndThreadCount)
{
    constexpr int kPCAIterations = 64;
    std::vector<Path> paths = FastPaths();
    paths.insert(paths.begin(), Path::Baseline);
    bool bConverged = false, bCapped = false;
    for (Kind kind : {Kind::Uniform, Kind::WideExponents, Kind::Missing}) {
        Block b = MakeBlock(kind, 600, 120, 17);
        // Columns of different scales, and a response built from them.
        for (auto& row : b.x)
            for (size_t j = 0; j < row.size(); ++j)
                if (row[j] != kMiss)
                    row[j] = std::ldexp(row[j], static_cast<int>(j % 9) - 4);
        const NCDataMatrix<float> X = ToMatrix(b);
        NCDataMatrix<float> Y(600, 3, 0.0f);
        for (int i = 1; i <= 600; ++i)
            for (int c = 1; c <= 3; ++c)
                Y(i, c, X[i][c] == kMiss ? 0.5f : X[i][c] + 0.25f * X[i][c + 3] + b.w[static_cast<size_t>(i - 1)]);
        std::vector<uint64_t> hashes;
        for (Path path : paths)
            cv_test::ForEachThreadCount({1, 8}, [&](int) {
                PathGuard guard(path);
                uint64_t h = 14695981039346656037ULL;
                NCPLS pls(&X, &Y, 1000);
                NCPCA pca(&X, kPCAIterations);
                for (int a = 1; a <= 3; ++a) {
                    pls.NextComponent(nullptr, nullptr, true, true);
                    h = Hash(h, pls.CalculateResiduals());
                    ASSERT_TRUE(pca.NextComponent(nullptr));
                    (pca.GetIterations() < kPCAIterations ? bConverged : bCapped) = true;
                    h = Hash(h, pca.CalculateResiduals());
                }
                for (const NCDataMatrix<float>* m : {pls.mpWeights.get(), pls.mpLoadings.get(), pls.mpYWeights.get(),
                                                     pls.mpScores.get(), pca.mpLoadings.get(), pca.mpScores.get()})
                    h = Hash(h, *m);
                h = Hash(h, pls.GetRegressionCoefficients(-1));
                hashes.push_back(h);
            });
        for (size_t k = 1; k < hashes.size(); ++k)
            EXPECT_EQ(hashes[k], hashes[0]) << static_cast<int>(kind) << " run " << k;
    }
    EXPECT_TRUE(bConverged);
    EXPECT_TRUE(bCapped);
}
} // namespace
} // namespace kr_test_ExactSumTest
