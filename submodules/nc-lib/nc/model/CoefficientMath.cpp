/*
 * Converts regression coefficients between scaled spaces and computes quantities derived from
 * them, as free functions that share no state. The conversions rewrite B in place and put a
 * constant row in front, so each must start from a B that has no such row yet; ImpulseResponse, in
 * contrast, expects that row and reads term k at row k + 1. ToCentered, ToUnscaled and ToMLR work
 * on a Dense copy in double precision, with missing values carried as NaN, and write back to B
 * only in Dense::Finish. Rotate, VIPSums and CVMatrixPerCVGroup work on the float matrices
 * directly.
 */
#include "nc/model/CoefficientMath.h"

#include <cmath>
#include <limits>

#include "nc/mat/SVD.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/DvStdString.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A float value as a double, missing as NaN, so that missing values travel
// through the arithmetic without a test at every step.
double D(float f)
{
    return f == kMis ? kNaN : static_cast<double>(f);
}

float F(double d)
{
    // NaN compares unequal even to itself, so the test has to be isnan and not a comparison with
    // kNaN.
    return std::isnan(d) ? kMis : static_cast<float>(d);
}

// The element k of an optional scaling vector, or the default when absent.
double At(const NCDataVector<float>& v, int k, double dDefault)
{
    // The default stands in only for a vector that is empty as a whole; a missing element of a
    // present vector becomes NaN and makes the results that use it missing.
    return v.Size() ? D(v[k]) : dDefault;
}

// A coefficient matrix as doubles (NaN missing), row-major, 1-based rows.
class Dense
{
public:
    explicit Dense(const NCDataMatrix<float>& B) : K(B.SizeRows()), M(B.SizeColumns()), mValues(Size(K, M))
    {
        for (int k = 1; k <= K; ++k)
            for (int j = 1; j <= M; ++j)
                (*this)(k, j) = D(B[k][j]);
    }
    double& operator()(int k, int j) { return mValues[static_cast<size_t>((k - 1) * M + (j - 1))]; }

    // Divides column j by v_j, puts the constant row in front and writes the
    // result back into B.
    void Finish(NCDataMatrix<float>& B, const std::vector<double>& constant, const NCDataVector<float>& v)
    {
        // The length of v is checked only here, after callers have done their arithmetic; B is
        // still untouched at this point.
        DV_PRECONDITION(v.Size() == M);
        NCDataMatrix<float> R(K + 1, M, kMis);
        for (int j = 1; j <= M; ++j) {
            const double vj = D(v[j]);
            // The constant is not divided by v, so callers must pass it in its final units. Its
            // element 0 is unused, which keeps the index equal to the 1-based column.
            R(1, j, F(constant[static_cast<size_t>(j)]));
            for (int k = 1; k <= K; ++k)
                R(k + 1, j, F((*this)(k, j) / vj));
        }
        B = R;
    }

    // Must stay declared before mValues: members are initialised in declaration order, and the
    // size of mValues is computed from K and M.
    const int K, M;

private:
    static size_t Size(int k, int m) { return static_cast<size_t>(k) * static_cast<size_t>(m); }
    std::vector<double> mValues;
};

// Each scaler vector may be absent on its own, but one that is present needs exactly one value per
// row of B. A B that already carries the constant row fails the first check.
void CheckShapes(const NCDataMatrix<float>& B, const ColumnTerms& xTerms, const CoefficientMath::XScaling& s)
{
    const int K = B.SizeRows();
    DV_PRECONDITION(xTerms.Size() == K);
    DV_PRECONDITION((s.w.Size() == 0 || s.w.Size() == K) && (s.m.Size() == 0 || s.m.Size() == K));
    DV_PRECONDITION((s.h.Size() == 0 || s.h.Size() == K) && (s.g.Size() == 0 || s.g.Size() == K));
}

// Position of sub term i of term k in the X terms (an X term of the model by
// invariant).
int SubTermPosition(const ColumnTerms& xTerms, const ColumnTerm& term, int i)
{
    const int pos = xTerms.Find(term.GetSubTerm(i));
    DV_PRECONDITION_MSG(pos > 0, "every sub term of an expanded term is an X term");
    return pos;
}
} // namespace

// The coefficient rows stay as they are; only the constant is new. With o = 5 and v = 0.2 it is 1,
// and a missing o or v makes the product NaN, which is stored as missing.
void CoefficientMath::ToCS(NCDataMatrix<float>& B, const NCDataVector<float>& o, const NCDataVector<float>& v)
{
    DV_PRECONDITION(o.Size() == B.SizeColumns() && v.Size() == B.SizeColumns());
    NCDataVector<float> row(B.SizeColumns(), kMis);
    for (int j = 1; j <= row.Size(); ++j)
        row(j, F(D(o[j]) * D(v[j])));
    B.InsertRow(1, row);
}

void CoefficientMath::ToCentered(NCDataMatrix<float>& B, const ColumnTerms& xTerms, const XScaling& s,
                                 const NCDataVector<float>& o, const NCDataVector<float>& v)
{
    CheckShapes(B, xTerms, s);
    Dense b(B);
    for (int k = 1; k <= b.K; ++k) {
        // For a product of p and q with b = 3, own w = 1, h = 4, mother weights 2 and 0.5, and v =
        // 2, f is 1 * 4 * 2 * 0.5 = 4 and the result 3 * 4 / 2 = 6. The offsets m and g play no
        // part, because X remains centred.
        double f = At(s.w, k, 1.0) * At(s.h, k, 1.0);
        const ColumnTerm& term = xTerms[k];
        // First-order terms skip this loop, so their weight enters only once, through the line
        // that initialises f.
        for (int i = 1; term.GetTermOrder() > 1 && i <= term.GetTermOrder(); ++i)
            f *= At(s.w, SubTermPosition(xTerms, term, i), 1.0);
        for (int j = 1; j <= b.M; ++j)
            b(k, j) *= f;
    }
    std::vector<double> constant(static_cast<size_t>(b.M) + 1, 0.0);
    for (int j = 1; j <= b.M; ++j)
        constant[static_cast<size_t>(j)] = D(o[j]);
    b.Finish(B, constant, v);
}

void CoefficientMath::ToUnscaled(NCDataMatrix<float>& B, const ColumnTerms& xTerms, const XScaling& s,
                                 const NCDataVector<float>& o, const NCDataVector<float>& v)
{
    CheckShapes(B, xTerms, s);
    Dense b(B);
    // Until the last loop c collects the constant in scaled Y units, the same units as b; only
    // then is it divided by v and shifted by o.
    std::vector<double> c(static_cast<size_t>(b.M) + 1, 0.0);
    // Single terms: z = ((x - m) w - g) h, so b z = (b h w) x - b h (w m + g).
    // Expanded terms take only their own single-term scaling here; their
    // post-expand scaling is undone with the expansion below.
    for (int k = 1; k <= b.K; ++k) {
        const bool bExpanded = xTerms[k].GetTermOrder() > 1;
        const double w = At(s.w, k, 1.0), m = At(s.m, k, 0.0);
        const double h = bExpanded ? 1.0 : At(s.h, k, 1.0), g = bExpanded ? 0.0 : At(s.g, k, 0.0);
        for (int j = 1; j <= b.M; ++j) {
            // Has to run before b(k, j) is rescaled, since it needs the original coefficient. With
            // b = 2, w = 0.5, m = 10, h = 1 and g = 0, the constant changes by -10 and the slope
            // becomes 1, matching 2 * (x - 10) * 0.5 = x - 10.
            c[static_cast<size_t>(j)] -= b(k, j) * h * (w * m + g);
            b(k, j) *= h * w;
        }
    }
    // Products of centred variables expanded into monomials of the raw ones,
    // the post-expand offset moved into the constant.
    for (int k = 1; k <= b.K; ++k) {
        const ColumnTerm& term = xTerms[k];
        const int order = term.GetTermOrder();
        if (order != 2 && order != 3)
            continue;
        const double h = At(s.h, k, 1.0), g = At(s.g, k, 0.0);
        int p = 0, q = 0, r = 0, pq = 0, pr = 0, qr = 0;
        // The pair positions pq, pr and qr are requested only for order 3, where the expansion
        // also yields second-order monomials that need rows of their own.
        xTerms.GetSubTermIndexes(term, &p, &q, order == 3 ? &r : nullptr, order == 3 ? &pq : nullptr,
                                 order == 3 ? &pr : nullptr, order == 3 ? &qr : nullptr);
        DV_PRECONDITION_MSG(p > 0 && q > 0 && (order == 2 || (r > 0 && pq > 0 && pr > 0 && qr > 0)),
                            "every sub term of an expanded term is an X term");
        const double wp = At(s.w, p, 1.0), wq = At(s.w, q, 1.0), mp = At(s.m, p, 0.0), mq = At(s.m, q, 0.0);
        for (int j = 1; j <= b.M; ++j) {
            const double beta = b(k, j) * h;
            double& cj = c[static_cast<size_t>(j)];
            if (order == 2) {
                const double cc = beta * wp * wq;
                // With beta and both weights 1, mp = 2, mq = 3 and g = 0, (xp - 2)(xq - 3) = xp xq
                // - 3 xp - 2 xq + 6: the constant gains 6, row p loses 3 and row q loses 2. For a
                // square p equals q, and the two updates of the same row add up to the required
                // -2m.
                cj += cc * mp * mq - beta * g;
                b(p, j) -= cc * mq;
                b(q, j) -= cc * mp;
                b(k, j) = cc;
            } else {
                const double wr = At(s.w, r, 1.0), mr = At(s.m, r, 0.0);
                const double cc = beta * wp * wq * wr;
                // The signs follow (xp - mp)(xq - mq)(xr - mr): minus for the constant, plus for
                // the single terms, minus for the pairs. Repeated variables need no special case,
                // because updates to a shared row accumulate.
                cj -= cc * mp * mq * mr + beta * g;
                b(p, j) += cc * mq * mr;
                b(q, j) += cc * mp * mr;
                b(r, j) += cc * mp * mq;
                // The pair rows must already have been through this outer loop, that is, precede
                // row k. A pair row visited later would have its own h and weights applied to this
                // contribution as well.
                b(pq, j) -= cc * mr;
                b(pr, j) -= cc * mq;
                b(qr, j) -= cc * mp;
                b(k, j) = cc;
            }
        }
    }
    for (int j = 1; j <= b.M; ++j)
        c[static_cast<size_t>(j)] = c[static_cast<size_t>(j)] / D(v[j]) + D(o[j]);
    b.Finish(B, c, v);
}

void CoefficientMath::ToMLR(NCDataMatrix<float>& B, const ColumnTerms& xTerms, const XScaling& s,
                            NCDataVector<float>& rOffsets, const NCDataVector<float>& v)
{
    CheckShapes(B, xTerms, s);
    Dense b(B);
    std::vector<double> o(static_cast<size_t>(b.M) + 1, 0.0);
    for (int j = 1; j <= b.M; ++j)
        o[static_cast<size_t>(j)] = D(rOffsets[j]);
    // An empty h means there is no post-expand scaler, so g is not consulted and only the division
    // by v in Finish remains.
    if (s.h.Size()) {
        for (int k = 1; k <= b.K; ++k) {
            const double h = At(s.h, k, 1.0), g = At(s.g, k, 0.0);
            for (int j = 1; j <= b.M; ++j) {
                // Uses b before it is multiplied by h, and divides by v here because Finish leaves
                // the constant alone. With o = 10, b = 4, h = 0.5, g = 3 and v = 2 the offset
                // becomes 10 - 3 = 7 and the coefficient 4 * 0.5 / 2 = 1.
                o[static_cast<size_t>(j)] -= b(k, j) * h * g / D(v[j]);
                b(k, j) *= h;
            }
        }
    }
    // The caller's offsets are updated too, so they agree with row 1 of B afterwards and must not
    // be corrected for g again.
    for (int j = 1; j <= b.M; ++j)
        rOffsets(j, F(o[static_cast<size_t>(j)]));
    b.Finish(B, o, v);
}

void CoefficientMath::Rotate(NCDataMatrix<float>& B)
{
    const NCDataMatrix<float> S = B.MatrixMultiply(B, true, false, false);
    std::unique_ptr<NCDataMatrix<float>> pInverse;
    // An empty or incomplete B'B skips the decomposition and ends in the same error as a failed
    // one.
    if (S.SizeRows() > 0 && S.GetNumMisVal() == 0) {
        // The decomposition gets its own heap copy; if it does not succeed, pWork still owns that
        // copy and frees it.
        auto pWork = std::make_unique<NCDataMatrix<float>>(S);
        const std::unique_ptr<NCSVD<float>> pSVD = NCDataMatrix<float>::SVD(pWork.get());
        if (pSVD && pSVD->GetStatus() == NCSVD<float>::Success) {
            pWork.release(); // a successful decomposition owns the matrix it decomposed
            pInverse = pSVD->GetInverse(300.0f);
        }
    }
    if (!pInverse)
        throw NCError(ExceptionMessage(
            "The coefficient matrix could not be inverted.\nRotated coefficients can not be calculated."));
    B = B.MatrixMultiply(*pInverse, false, false, false);
}

NCDataVector<float> CoefficientMath::VIPSums(const NCDataMatrix<float>& W, const NCDataVector<float>& SS, int a,
                                             float total)
{
    // SS needs one element more than there are components, since component c contributes the drop
    // from SS[c] to SS[c + 1].
    DV_PRECONDITION(SS.Size() >= a + 1 && W.SizeRows() >= a);
    const int K = W.SizeColumns();
    NCDataVector<float> result(K, kMis);
    const float factor = static_cast<float>(K) / total;
    for (int k = 1; k <= K; ++k) {
        long double s = 0;
        bool bMissing = false;
        for (int c = 1; c <= a && !bMissing; ++c) {
            const float w = W[c][k], s0 = SS[c], s1 = SS[c + 1];
            // One missing weight or sum of squares makes the whole result for term k missing; a
            // partial sum would be too small without showing it.
            if (w == kMis || s0 == kMis || s1 == kMis)
                bMissing = true;
            else
                s += static_cast<long double>(w) * w * (static_cast<long double>(s0) - s1);
        }
        if (bMissing)
            continue;
        // With K = 2, total = 10, a single component, w = 0.5 and SS falling from 10 to 6, the
        // result is 0.2 * 0.25 * 4 = 0.2.
        s *= factor;
        if (s < 0)
            s = 0;
        const double d = static_cast<double>(s);
        const float f = static_cast<float>(d);
        // Both widths are tested because a finite double can still overflow as a float. An exact
        // zero is kept, while a nonzero value below the smallest normal double stays missing.
        if (!std::isfinite(d) || !std::isfinite(f) || (d != 0 && std::fabs(d) < std::numeric_limits<double>::min()))
            continue;
        result(k, f);
    }
    return result;
}

NCDataMatrix<float> CoefficientMath::CVMatrixPerCVGroup(int g, int a,
                                                        const std::vector<std::shared_ptr<NCDataMatrix<float>>>* pSets)
{
    // Comes before the preconditions, so a null set or a non-positive a is a valid request with an
    // empty result.
    if (!pSets || a <= 0)
        return {};
    DV_PRECONDITION(a <= static_cast<int>(pSets->size()));
    NCDataMatrix<float> R;
    for (int i = 1; i <= a; ++i) {
        const auto& pSet = (*pSets)[static_cast<size_t>(i - 1)];
        DV_PRECONDITION(pSet && g >= 1 && g <= pSet->SizeRows());
        // The first matrix fixes the column count of the result, and row g of the others is copied
        // into that shape.
        if (i == 1)
            R = NCDataMatrix<float>(a, pSet->SizeColumns(), kMis);
        R.SetRow(i, (*pSet)[g]);
    }
    return R;
}

NCDataVector<float> CoefficientMath::ImpulseResponse(const NCDataMatrix<float>& B, int y, const ColumnTerms& xTerms,
                                                     const ColumnTerm& rTerm, double dFrom, double dTo,
                                                     const NCVariables* pVariables)
{
    DV_PRECONDITION_MSG(rTerm.GetTermOrder() == 1, "rXTerm.GetTermOrder() == 1");
    std::vector<double> lags;
    std::vector<float> coeffs;
    bool bAnyInInterval = false;
    unsigned int uTime = 0, uDistance = 0;
    for (int k = 1; k <= xTerms.Size(); ++k) {
        const ColumnTerm& t = xTerms[k];
        if (!t.HasSameMothers(rTerm) || !t.HasSameQualSettings(rTerm))
            continue;
        const TermLagInfo& lag = t.GetLag(1);
        const double L = lag.mdLag;
        // Lag 0 does not count as lying in the interval, so an unlagged term alone leads to the
        // error below; it still joins the sorted list and the integral.
        if (L != 0 && dFrom <= L && L <= dTo) {
            if (!bAnyInInterval) {
                uTime = lag.muiTimeDistanceVariable;
                uDistance = lag.muiSpeedVariable;
                bAnyInInterval = true;
            } else if (lag.muiTimeDistanceVariable != uTime || lag.muiSpeedVariable != uDistance) {
                throw NCError(ExceptionMessage("The impulse-response function is not available for lags from "
                                               "different time or distance variables."));
            }
        }
        // Insertion keeps lags ascending and coeffs in step with it, whatever the order of the X
        // terms.
        size_t pos = 0;
        while (pos < lags.size() && lags[pos] < L)
            ++pos;
        lags.insert(lags.begin() + static_cast<std::ptrdiff_t>(pos), L);
        coeffs.insert(coeffs.begin() + static_cast<std::ptrdiff_t>(pos), B[k + 1][y]);
    }
    if (!bAnyInInterval) {
        std::vector<std::string> texts;
        for (double L : lags)
            texts.push_back(L == kMisDouble ? std::string() : FormatDoubleG(L));
        throw NCError(ExceptionMessage("The impulse-response function for the variable '{1}' can not be obtained "
                                       "in the lag interval {2} to {3}.\nThe variable has only been lagged {4} "
                                       "steps.\nThe lag interval can only start and end at one of these values.") %
                      (pVariables ? rTerm.GetPrimaryName(pVariables) : std::string()) % FormatDoubleG(dFrom) %
                      FormatDoubleG(dTo) % DvStdString::StringVectorFormatter(texts));
    }
    // Running trapezoidal integral over the segments that end above dFrom,
    // up to dTo.
    std::vector<float> out = coeffs;
    size_t n = out.size();
    double S = 0;
    if (n < 2) {
        // At least one element exists here, because a lag was found in the interval; a single
        // point spans no area.
        out[0] = 0;
    } else {
        // Starting at 1 is enough: some lag lies in the interval, so the smallest cannot exceed
        // dTo. With lags 0, 1, 2, 3, coefficients 0, 2, 4, 2 and the interval 1 to 2, the output
        // is 0, 0, 3: the segment from 1 to 2 adds 3, and lag 3 is cut off.
        for (size_t i = 1; i < n; ++i) {
            if (lags[i] > dTo) {
                n = i;
                break;
            }
            const float prev = coeffs[i - 1], cur = coeffs[i];
            // Stores the integral up to the previous lag before this segment is added, so lags
            // below dFrom remain in the result as zeros.
            out[i - 1] = static_cast<float>(S);
            if (lags[i] > dFrom)
                S += (lags[i] - lags[i - 1]) * static_cast<double>((cur + prev) * 0.5f);
        }
        out.resize(n);
        out[n - 1] = static_cast<float>(S);
    }
    NCDataVector<float> result(static_cast<int>(out.size()));
    for (size_t i = 0; i < out.size(); ++i)
        result(static_cast<int>(i) + 1, out[i]);
    return result;
}
