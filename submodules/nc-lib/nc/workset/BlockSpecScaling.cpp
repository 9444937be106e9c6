// Centring and weighting of a block's columns: one column alone, or many by
// rows.
#include "nc/workset/BlockSpecScaling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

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
// one at a time, in three passes over the rows, each column still taking
// its values in row order: the sums of the centred columns, the centring
// with the sums of squares, the weighting.
void ScaleColumnsByRows(NCDataMatrix<float>& m, std::vector<ColumnScaling>& cols)
{
    const int R = m.SizeRows();
    const auto missing = [](float x) { return NCDataMatrix<float>::IsMissing(x); };
    for (int r = 1; r <= R; ++r) {
        const float* x = m[r].GetBuffer();
        for (ColumnScaling& c : cols)
            if (c.s->meCenter == CenterTypeE::Centered && !missing(x[c.ix]))
                c.sum += x[c.ix];
    }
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
    for (int r = 1; r <= R; ++r) {
        const float* x = m[r].GetBuffer();
        for (ColumnScaling& c : cols) {
            const float v = x[c.ix];
            if (missing(v))
                continue;
            if (CentresColumn(*c.s)) {
                const float y = Centred(v, c.c);
                m(r, c.ix, y);
                const long double d = y;
                c.sum += d * d;
            } else {
                const long double d = v;
                c.sum += d * d;
            }
        }
    }
    for (ColumnScaling& c : cols) {
        const int mis = m.GetNumColMisVal(c.ix);
        c.w = ColumnWeight(*c.s, c.c, R, mis, mis >= R ? kMisDouble : c.sum);
        if (c.w == kMisDouble)
            MakeColumnMissing(m, c.ix);
    }
    for (int r = 1; r <= R; ++r) {
        const float* x = m[r].GetBuffer();
        for (const ColumnScaling& c : cols) {
            const float v = x[c.ix];
            if (c.w != kMisDouble && !missing(v))
                m(r, c.ix, NotMissingProduct(static_cast<float>(c.w * v)));
        }
    }
}
} // namespace BlockSpecScaling
