// Binning, rounding, missing-value flags, missing and random columns.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <random>
#include <tuple>

#include <boost/format.hpp>

#include "nc/genvar/GenVarDetail.h"

using NCMissing::kMis;

using namespace GenVarDetail;

namespace
{
// True (after reporting) when a phase selection names some but not all phases.
bool PerPhase(void* scanner, const char* szText)
{
    const GenVarPhaseInfo* p = PhaseInfo(scanner);
    // With three phases, selecting two is refused, while selecting none or all three passes. Data
    // that is not batch data passes as well.
    if (p && p->mbIsBatch && p->miNumSelectedPhases != 0 && p->miNumSelectedPhases != p->miNumPhases) {
        yyerror(scanner, Text(ExceptionMessage(szText)));
        return true;
    }
    return false;
}

// The bin range of column k: lo, and the width divisor top - lo; false
// (after reporting) for a column with too little variance.
bool BinRange(void* scanner, GenVarMatrix* x, int k, const char* szText, float& lo, float& span)
{
    // The limits start out reversed, so a column without present values leaves lo above hi and is
    // refused by the variance test below.
    lo = 2147483648.0f;
    float hi = -2147483648.0f;
    for (int r = 1; r <= x->miNumRows; ++r)
        if (const float v = At(x, r, k); v != kMis) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    // Also keeps span from being zero for BinOf, which divides by it: a column where every value
    // is 5 has lo equal to hi and stops here.
    if (lo >= hi || hi - lo < 1.1754943508e-36f) {
        yyerror(scanner, (boost::format(Text(ExceptionMessage(szText))) % Name(x, k)).str());
        return false;
    }
    // The small margin keeps the largest value inside the last bin. For values from 0 to 10 the
    // span is 10.0001, so with 4 bins the value 10 gives trunc(3.99996) + 1 = 4 and not 5.
    const float top = hi + 0.00001f * (hi - lo);
    span = top - lo;
    return true;
}

// The bin of v: trunc(n (v - lo) / span) + 1. The largest value belongs to
// bin n; where top - lo rounds to hi - lo (a spread far below the values'
// magnitude) the formula gives it n + 1, which would be no bin of Bin's and
// a column beyond its block in Bins: it is held at n. A count below 1 puts
// every value in bin 1 or below, as the formula says.
int BinOf(float v, float lo, float span, int n)
{
    // With lo 0, span 10.0001 and n 4, the value 5 gives trunc(1.99998) + 1 = 2.
    const int b = static_cast<int>(std::trunc(static_cast<float>(n) * (v - lo) / span)) + 1;
    return std::min(b, std::max(n, 1));
}

// Uniform double in [0, 1) from two 32-bit outputs (53 random bits).
double Uniform(std::mt19937& g)
{
    // a keeps 27 bits and b 26. The factor 67108864 is 2^26, so a is shifted above b, and dividing
    // by 2^53 keeps the double below 1. The two draws are separate statements because their order
    // decides the result.
    const std::uint32_t a = g() >> 5;
    const std::uint32_t b = g() >> 6;
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

// Guards gNextSeed, which SeedRandomColumns sets and NewGenerator reads and advances.
std::mutex gSeedMutex;
// Empty means that generators are seeded from the random device.
std::optional<std::uint32_t> gNextSeed;

std::mt19937 NewGenerator()
{
    {
        const std::lock_guard<std::mutex> lock(gSeedMutex);
        // Each generator takes the current seed and leaves the next one behind: after seeding with
        // 7, the first column uses 7 and the second 8. The columns differ, yet the sequence can be
        // repeated.
        if (gNextSeed)
            return std::mt19937((*gNextSeed)++);
    }
    std::random_device device;
    return std::mt19937(device());
}

// Fills one column with uniform or standard normal values. The normal ones come from the polar
// method, which yields two values per round; the second is kept for the next row.
GenVarMatrix* RandomColumn(void* scanner, const char* szName, bool bNormal)
{
    GenVarMatrix* m = nullptr;
    if (!Reporting(scanner, [&] {
            std::mt19937 g = NewGenerator();
            m = NewGenVarMatrix(TargetRows(scanner), 1);
            Name(m, 1) = szName;
            bool bKept = false;
            double kept = 0;
            for (int r = 1; r <= m->miNumRows; ++r) {
                if (!bNormal) {
                    At(m, r, 1) = static_cast<float>(Uniform(g));
                    continue;
                }
                if (bKept) {
                    At(m, r, 1) = static_cast<float>(kept);
                    bKept = false;
                    continue;
                }
                double p = 0;
                double q = 0;
                double s = 0;
                // Draws points in the square from -1 to 1 until one falls within the unit circle.
                // The centre is rejected too, because s = 0 would break the logarithm and the
                // division.
                do {
                    p = 2 * Uniform(g) - 1;
                    q = 2 * Uniform(g) - 1;
                    s = p * p + q * q;
                } while (s > 1 || s == 0);
                const double f = std::sqrt(-2 * std::log(s) / s);
                // q is used first and p kept for the next row. Swapping them would change the
                // columns that a given seed produces. With an odd number of rows the last kept
                // value is dropped.
                At(m, r, 1) = static_cast<float>(q * f);
                kept = p * f;
                bKept = true;
            }
        })) {
        DeleteGenVarMatrix(m);
        return nullptr;
    }
    return m;
}

} // namespace

// Takes effect for generators made afterwards; an empty seed goes back to the random device.
void SeedRandomColumns(std::optional<std::uint32_t> seed)
{
    const std::lock_guard<std::mutex> lock(gSeedMutex);
    gNextSeed = seed;
}

namespace
{
// Frees the argument, and the result unless ok; the result or null.
GenVarMatrix* Finish(GenVarMatrix* x, GenVarMatrix* m, bool ok)
{
    DeleteGenVarMatrix(x);
    if (!ok) {
        DeleteGenVarMatrix(m);
        return nullptr;
    }
    return m;
}

// Builds a new matrix and only reads x. Unlike OneBin and Bins, it does not free x on any path.
template <class F>
GenVarMatrix* Cellwise(GenVarMatrix* x, void* scanner, const char* szFormat, F&& f)
{
    GenVarMatrix* m = nullptr;
    if (!Reporting(scanner, [&] {
            m = NewGenVarMatrix(x->miNumRows, x->miNumColumns);
            for (int k = 1; k <= x->miNumColumns; ++k) {
                ParsSprintf(Name(m, k), szFormat, std::make_tuple(Name(x, k)));
                for (int r = 1; r <= x->miNumRows; ++r)
                    At(m, r, k) = f(At(x, r, k));
            }
        })) {
        DeleteGenVarMatrix(m);
        return nullptr;
    }
    return m;
}
} // namespace

GenVarMatrix* OneBin(GenVarMatrix* x, int bin, int count, void* scanner)
{
    GenVarMatrix* m = nullptr;
    bool ok = false;
    Reporting(scanner, [&] {
        if (PerPhase(scanner, "The function Bin cannot be applied per phase."))
            return;
        m = NewGenVarMatrix(x->miNumRows, x->miNumColumns);
        for (int k = 1; k <= x->miNumColumns; ++k) {
            float lo = 0;
            float span = 0;
            if (!BinRange(scanner, x, k, "Bin: Too little variance in %1%", lo, span))
                return;
            ParsSprintf(Name(m, k), "bin(%s,%i,%i)", std::make_tuple(Name(x, k), bin, count));
            for (int r = 1; r <= x->miNumRows; ++r) {
                const float v = At(x, r, k);
                // Missing values stay missing instead of counting as outside the bin. A bin number
                // that BinOf does not return simply gives zeros.
                At(m, r, k) = v == kMis ? kMis : (BinOf(v, lo, span, count) == bin ? 1.0f : 0.0f);
            }
        }
        ok = true;
    });
    return Finish(x, m, ok);
}

GenVarMatrix* Bins(GenVarMatrix* x, int count, void* scanner)
{
    GenVarMatrix* m = nullptr;
    bool ok = false;
    Reporting(scanner, [&] {
        if (PerPhase(scanner, "The function Bins cannot be applied per phase."))
            return;
        if (count < 1) {
            yyerror(scanner, std::string("Bins: the number of bins must be at least 1."));
            return;
        }
        // The product is formed in 64 bits and checked before the int multiplication for the
        // column count in the next statement.
        if (!GenVarCheckSize(scanner, x->miNumRows, static_cast<std::int64_t>(count) * x->miNumColumns))
            return;
        m = NewGenVarMatrix(x->miNumRows, count * x->miNumColumns);
        for (int k = 1; k <= x->miNumColumns; ++k) {
            float lo = 0;
            float span = 0;
            if (!BinRange(scanner, x, k, "Bins: Too little variance in %1%", lo, span))
                return;
            // Each source column owns a block of count columns: with 4 bins, source column 2 has
            // base 4 and fills columns 5 to 8.
            const int base = (k - 1) * count;
            for (int j = 1; j <= count; ++j)
                ParsSprintf(Name(m, base + j), "bin(%s,%i,%i)", std::make_tuple(Name(x, k), j, count));
            for (int r = 1; r <= x->miNumRows; ++r) {
                const float v = At(x, r, k);
                // A missing value makes its whole row of the block missing, so it cannot be taken
                // for a value that is in none of the bins.
                if (v == kMis) {
                    for (int j = 1; j <= count; ++j)
                        At(m, r, base + j) = kMis;
                    continue;
                }
                // Only the 1 is written, so the other cells of the block depend on the new matrix
                // starting out as zeros. v is at least lo and BinOf stops at count, which keeps
                // the index inside the block.
                At(m, r, base + BinOf(v, lo, span, count)) = 1.0f;
            }
        }
        ok = true;
    });
    return Finish(x, m, ok);
}

GenVarMatrix* Round(GenVarMatrix* x, void* scanner)
{
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. The missing code is a whole
    // number, so missing cells pass through unchanged.
    return Cellwise(x, scanner, "Round(%s)", [](float v) { return std::round(v); });
}

GenVarMatrix* IsNA(GenVarMatrix* x, void* scanner)
{
    return Cellwise(x, scanner, "ISNAN(%s)", [](float v) { return v == kMis ? 1.0f : 0.0f; });
}

GenVarMatrix* GetNan(void* scanner)
{
    return ConstantColumn(scanner, "NaN", kMis);
}

GenVarMatrix* Rando(void* scanner)
{
    return RandomColumn(scanner, "Rand()", false);
}

GenVarMatrix* RandoN(void* scanner)
{
    return RandomColumn(scanner, "RandN()", true);
}
