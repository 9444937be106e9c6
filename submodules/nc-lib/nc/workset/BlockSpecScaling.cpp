// Centring and weighting of a block's columns: one column alone, or many by
// rows.
#include "nc/workset/BlockSpecScaling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "nc/mat/CVParallel.h"
#include "nc/mat/DataMatrix.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ScaleStruct.h"

using NCMissing::kMisDouble;

namespace
{
bool CentresColumn(const ScaleStruct& s)
{
    return s.meCenter != CenterTypeE::None;
}

// Sets every value of the column missing (the counts follow).
void MakeColumnMissing(NCDataMatrix<float>& m, int ix)
{
    m.SetColumn(ix, NCDataMatrix<float>::MisVal);
}

// The weight of a column that s scales, from its offset c, its row count R,
// its missing count and SS, the sum of squares of its present values after
// the centring (the column all missing when it is centred on a missing
// offset). Unknown base scalings are refused by the caller.
long double ColumnWeight(const ScaleStruct& s, long double c, int R, int mis, long double SS)
{
    const bool bCentring = CentresColumn(s);
    auto deviationWeight = [&]() -> long double {
        const int n = bCentring ? R - mis - 1 : R - mis;
        if (n <= 0)
            return 1;
        if (SS == 0 || SS == kMisDouble)
            return 1;
        const long double sd = std::sqrt(static_cast<double>(SS / n));
        if (sd < std::fabs(c) * 1e-6L)
            return 1;
        if (s.meBaseScale == ScaleE::Pareto)
            return s.mfModifier / std::sqrt(static_cast<double>(sd));
        return s.mfModifier / sd;
    };
    switch (s.meBaseScale) {
    case ScaleE::None:
    case ScaleE::Frozen:
        return s.mfModifier;
    case ScaleE::PercentOfMean: {
        if (!bCentring || c == kMisDouble)
            return 1;
        const long double p = c * s.mfModifier / 100;
        long double w = p == 0 ? 1 : 1 / std::fabs(p);
        if (s.meCenter == CenterTypeE::Centered) {
            const int n = R - mis - 1;
            if (SS != 0 && SS != kMisDouble && n > 0)
                w = std::min<long double>(w, 1 / std::sqrt(static_cast<double>(SS / n)));
        }
        return w;
    }
    default:
        return deviationWeight();
    }
}

// Columns a thread sums down the rows at a time, and rows it weights.
constexpr int kScalingColumnsAPiece = 8;
constexpr int kScalingRowsAPiece = 2048;

// The centred value of a present x, never -99.
inline float Centred(float x, long double c)
{
    const float y = static_cast<float>(static_cast<long double>(x) - c);
    // A centred value of exactly -99 must not read as missing.
    return y == NCDataMatrix<float>::MisVal ? -99.00001f : y;
}

// A weighted value, never -99 (as MultiplyColumn stores it).
inline float NotMissingProduct(float y)
{
    return y == NCDataMatrix<float>::MisVal ? std::nextafter(y, -FLT_MAX) : y;
}

// Calls add(c, value) for every column c of cols and its value in each
// row, the rows in order for each column: pieces of the columns, each walked
// down the rows on one of nThreads threads.
template <typename Add>
void AddDownTheRows(int nThreads, const NCDataMatrix<float>& m, std::vector<BlockSpecScaling::ColumnScaling>& cols,
                    Add add)
{
    const int R = m.SizeRows();
    NCCVParallel::ForEachChunkOn(nThreads, static_cast<int>(cols.size()), kScalingColumnsAPiece, [&](auto next) {
        int first = 0, count = 0;
        while (next(first, count)) {
            BlockSpecScaling::ColumnScaling* piece = cols.data() + (first - 1);
            for (int r = 1; r <= R; ++r) {
                const float* x = m[r].GetBuffer();
                for (int k = 0; k < count; ++k)
                    add(piece[k], x[piece[k].ix]);
            }
        }
    });
}

} // namespace

namespace BlockSpecScaling
{
void ScaleColumnAlone(const ScaleStruct& s, int ix, NCDataMatrix<float>& m, long double* pOffset, long double* pWeight)
{
    DV_PRECONDITION(pOffset && pWeight);
    DV_PRECONDITION(ix >= 1 && ix <= m.SizeColumns());
    if (s.meBaseScale > ScaleE::PercentOfMean || s.meBaseScale < ScaleE::None)
        throw NCInternalError("BlockSpec::CaclulateWeightAndOffset", ExceptionMessage("Unknown base scaling."));
    const int R = m.SizeRows();
    const bool bCentring = CentresColumn(s);
    long double c = 0;
    if (s.meCenter == CenterTypeE::Centered)
        c = m.GetColumnMean(ix);
    else if (s.meCenter == CenterTypeE::Frozen)
        c = s.mfOffset;
    if (bCentring && c == kMisDouble) {
        MakeColumnMissing(m, ix);
    } else if (bCentring) {
        for (int r = 1; r <= R; ++r) {
            const float x = m[r][ix];
            if (!NCDataMatrix<float>::IsMissing(x))
                m(r, ix, Centred(x, c));
        }
    }
    const long double w = ColumnWeight(s, c, R, m.GetNumColMisVal(ix), m.GetColumnSS(ix, 0));
    if (s.meBaseScale != ScaleE::Lagged) {
        if (w == kMisDouble)
            MakeColumnMissing(m, ix);
        else
            m.MultiplyColumn(ix, w, ix);
    }
    *pOffset = c;
    *pWeight = w;
}

// Centres and weights the columns of cols as CaclulateWeightAndOffset does
// one at a time, each column still taking its values in row order: the sums
// of the columns to centre and the sums of squares of the centred values
// are formed by columns (a piece of the columns down all rows on each
// thread: every column's long double sum is one chain in row order, on
// whichever thread, so the bits do not depend on the thread count), then
// the centring and the weighting are written in one pass, by rows. The
// centred value a row receives is the one the sum of squares took, and its
// weighting is of that float, as when the centred values are stored first.
void ScaleColumnsByRows(NCDataMatrix<float>& m, std::vector<ColumnScaling>& cols)
{
    const int R = m.SizeRows();
    const int nCols = static_cast<int>(cols.size());
    const auto missing = [](float x) { return NCDataMatrix<float>::IsMissing(x); };
    const long long llElements = static_cast<long long>(R) * nCols;
    const int nByColumns = NCCVParallel::TeamSize(llElements, nCols);
    const int nByRows = NCCVParallel::TeamSize(llElements, R);
    // The sums of the columns to centre, a piece of the columns at a time.
    AddDownTheRows(nByColumns, m, cols, [&](ColumnScaling& c, float v) {
        if (c.s->meCenter == CenterTypeE::Centered && !missing(v))
            c.sum += v;
    });
    for (ColumnScaling& c : cols) {
        const int mis = m.GetNumColMisVal(c.ix);
        if (c.s->meCenter == CenterTypeE::Centered)
            // The column mean as GetColumnMean forms it.
            c.c = mis >= R ? kMisDouble : c.sum / (R - mis);
        else if (c.s->meCenter == CenterTypeE::Frozen)
            c.c = c.s->mfOffset;
        if (c.c == kMisDouble && c.s->meCenter == CenterTypeE::Centered && mis < R)
            c.c = -99.00001L;
        c.sum = 0;
        if (CentresColumn(*c.s) && c.c == kMisDouble)
            MakeColumnMissing(m, c.ix);
    }
    // The sums of squares of the centred (or the given) values.
    AddDownTheRows(nByColumns, m, cols, [&](ColumnScaling& c, float v) {
        if (missing(v))
            return;
        const long double d = CentresColumn(*c.s) ? Centred(v, c.c) : v;
        c.sum += d * d;
    });
    bool bWrites = false;
    for (ColumnScaling& c : cols) {
        const int mis = m.GetNumColMisVal(c.ix);
        c.w = ColumnWeight(*c.s, c.c, R, mis, mis >= R ? kMisDouble : c.sum);
        if (c.w == kMisDouble)
            MakeColumnMissing(m, c.ix);
        else
            bWrites = bWrites || mis < R;
    }
    if (!bWrites)
        return;
    // The rows' writes below run on several threads: the row array is made
    // private here, where the first write would make it so. Each value
    // written is present over a present one, so no missing count changes.
    m.UnlinkMe();
    NCCVParallel::ForEachChunkOn(nByRows, R, kScalingRowsAPiece, [&](auto next) {
        int first = 0, count = 0;
        while (next(first, count))
            for (int r = first; r < first + count; ++r) {
                const float* x = m[r].GetBuffer();
                for (const ColumnScaling& c : cols) {
                    const float v = x[c.ix];
                    if (c.w == kMisDouble || missing(v))
                        continue;
                    const float y = CentresColumn(*c.s) ? Centred(v, c.c) : v;
                    // The row's buffer may change at its first write (a
                    // shared row is copied): x is read again after it.
                    m(r, c.ix, NotMissingProduct(static_cast<float>(c.w * y)));
                    x = m[r].GetBuffer();
                }
            }
    });
}
} // namespace BlockSpecScaling
