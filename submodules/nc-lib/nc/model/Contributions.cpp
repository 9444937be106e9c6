// Score, DModX and DModY contributions of groups of observations.
//
// A group average reads only the listed rows (in list order, present values
// only), so the cost of a request is linear in the group size beyond what
// the source computes once (X, residuals). The rows' column sums are the
// long double chain in list order, formed by the exact fast sum (the same
// bits) on the threads of the switch where the processor runs it.
#include "nc/model/Contributions.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PCAPredictions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

namespace Contributions
{
namespace Detail
{
namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;

// op(a, b) by element (a, b of one length), missing where either is missing.
template <class Op>
FloatVector Elementwise(const FloatVector& a, const FloatVector& b, Op op)
{
    // The buffers are indexed from 1 to match the k that RewriteValues passes; the old content of
    // r is ignored. op also runs on missing elements, and Choose then discards its result, which
    // keeps the loop free of branches.
    FloatVector r(a.Size());
    const float* pa = a.GetBuffer();
    const float* pb = b.GetBuffer();
    RewriteValues(r, [pa, pb, op](float, int k) {
        const float x = pa[k], y = pb[k];
        return Choose(AnyMissingBits(x, y), kMis, op(x, y));
    });
    return r;
}

// a - b by element, missing where either is missing.
FloatVector Minus(const FloatVector& a, const FloatVector& b)
{
    // Elementwise walks the length of a and reads b at the same positions, so a shorter b would be
    // read past its end without this test.
    if (a.Size() != b.Size())
        throw NCError(ExceptionMessage("The group averages differ in length."));
    return Elementwise(a, b, [](float x, float y) { return x - y; });
}

// Callers use this to treat a null and an empty reference alike. GroupAverage does distinguish the
// two, so the test has to come before a reference list is handed to it.
bool IsEmpty(const IntegerList* p)
{
    return p == nullptr || p->empty();
}

// Rows are 1-based, so 0 is refused as well as n + 1. The whole list is checked before anything is
// read, and a bad entry late in it leaves no partial result.
void CheckRows(const IntegerList& rows, int n)
{
    for (const int r : rows)
        if (r < 1 || r > n)
            throw NCError(ExceptionMessage("Observation index out of range."));
}

// The mean of the present listed elements of v (null or empty list: all).
float ElementAverage(const FloatVector& v, const IntegerList* pRows)
{
    if (IsEmpty(pRows))
        return static_cast<float>(v.GetMean());
    CheckRows(*pRows, v.Size());
    if (pRows->size() == 1)
        return v[pRows->front()];
    // Duplicates in the list count each time they appear: values 1 and 4 at rows 2 and 5 with the
    // list {2, 2, 5} give 6 / 3 = 2. Missing values enter neither the sum nor n.
    long double sum = 0;
    int n = 0;
    for (const int r : *pRows)
        if (v[r] != kMis) {
            sum += v[r];
            ++n;
        }
    if (n == 0)
        return kMis;
    const float m = static_cast<float>(sum / n);
    // A true mean can land on the missing mark, for example (-98 + -100) / 2 = -99. It is moved to
    // the nearby -99.00001 so that later tests do not take it for missing.
    return m == kMis ? -99.00001f : m;
}

// The columns of a piece of the group sums taken by one thread at a time.
constexpr int kPieceColumns = 64;

// The column sums of the listed rows (sum[j], j = 1..K, zero on entry):
// 0 + x(r1, j) + x(r2, j) + ... in list order in long double over the
// present values, and their count[j]. The exact fast sum gives the chain's
// bits for any thread count; the baseline path is the chain itself.
void ListSums(const FloatMatrix& rMatrix, const IntegerList& rows, std::vector<long double>& sum,
              std::vector<int>& count)
{
    const int K = rMatrix.SizeColumns();
    if (K <= 0)
        return;
    if (NCExactSum::ActivePath() == NCExactSum::Path::Baseline) {
        // This path goes row by row and adds to every column in turn, so each column still
        // receives its values in list order.
        for (const int r : rows) {
            const FloatVector& row = rMatrix[r];
            for (int j = 1; j <= K; ++j)
                if (row[j] != kMis) {
                    sum[static_cast<std::size_t>(j)] += row[j];
                    ++count[static_cast<std::size_t>(j)];
                }
        }
        return;
    }
    const int n = static_cast<int>(rows.size());
    std::vector<const float*> pointers;
    std::vector<unsigned char> masked;
    pointers.reserve(rows.size());
    masked.reserve(rows.size());
    for (const int r : rows) {
        const FloatVector& row = rMatrix[r];
        // Slot 0 of a vector's buffer is unused, so the pointer is moved to the first column and
        // counts from 0 from here on. It points into the matrix's own row, which must stay
        // unchanged until the counts below are done.
        pointers.push_back(row.GetBuffer() + 1);
        // The flag comes from the row's stored count of missing values, not from a scan. The
        // correction of count below looks only at flagged rows, so it relies on that stored count
        // being up to date.
        masked.push_back(row.GetNumMisVal() != 0 ? 1 : 0);
    }
    const std::vector<float> ones(rows.size(), 1.0f);
    // Columns in pieces over the team (a column's sum wholly on one thread);
    // a short list on one thread.
    const int nThreads = n >= 2 * NCExactSum::kRows ? NCMultiThreading::ThreadingControl::GetNumberOfThreads() : 1;
    // Pieces hold about 64 columns, but there are at most four per thread. With 8 threads, 1000
    // columns give min(16, 32) = 16 pieces, and 10000 columns give min(157, 32) = 32. With 64
    // columns or fewer there is one piece and the loop stays on one thread.
    const int nPieces = nThreads > 1 ? std::min((K + kPieceColumns - 1) / kPieceColumns, 4 * nThreads) : 1;
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(nPieces));
#pragma omp parallel for schedule(dynamic, 1) num_threads(nThreads) if (nPieces > 1)
    for (int p = 0; p < nPieces; ++p) {
        // The end of one piece is computed like the start of the next, so the pieces cover 0..K
        // without gap or overlap and the threads write to separate elements of sum. 1000 columns
        // in 16 pieces start 0..62, 62..125. The product is taken in long long because K * p could
        // exceed an int.
        const int j0 = static_cast<int>(static_cast<long long>(K) * p / nPieces);
        const int j1 = static_cast<int>(static_cast<long long>(K) * (p + 1) / nPieces);
        // An exception must not leave an OpenMP loop body, which would end the program. Each piece
        // stores its own in its own slot, and the first in piece order is thrown again after the
        // loop.
        try {
            // Each piece shifts its own copy of the row pointers to its first column; the shared
            // list is read by the other threads and by the count below.
            std::vector<const float*> piece(pointers);
            for (const float*& q : piece)
                q += j0;
            NCExactSum::ColumnSums(piece.data(), ones.data(), masked.data(), n, j1 - j0, sum.data() + 1 + j0, nullptr);
        } catch (...) {
            errors[static_cast<std::size_t>(p)] = std::current_exception();
        }
    }
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
    // Every column starts with the full list length, and the missing values are then taken off: 5
    // listed rows of which 2 are missing in column 3 leave count[3] = 3. A row listed twice is
    // taken off twice, in step with the n it was counted in.
    std::fill(count.begin() + 1, count.end(), n);
    for (std::size_t i = 0; i < pointers.size(); ++i)
        if (masked[i] != 0)
            for (int j = 1; j <= K; ++j)
                if (pointers[i][j - 1] == kMis)
                    --count[static_cast<std::size_t>(j)];
}

// In place: v times f by element as FloatVector::Multiply(v, v, f) gives it
// (missing stays missing; all missing when f is -99). The product of two
// floats is exact in double as in long double, so its one rounding to float
// is the same.
void ScaleBy(FloatVector& v, float f)
{
    if (f == kMis) {
        v = FloatVector(v.Size(), kMis);
        return;
    }
    const double d = f;
    RewriteValues(v, [d](float x, int) {
        const float y = static_cast<float>(d * x);
        return Choose(IsMissingBits(x), x, y);
    });
}

FloatVector ScoreRow(const FloatMatrix& T, int a)
{
    // Scores have one row per component, counted from 1. Component 0 is therefore refused for
    // every weight type in a multi-weight request, Raw and Normalized included.
    if (a < 1 || a > T.SizeRows())
        throw NCError(ExceptionMessage("Invalid component for contribution"));
    return T[a];
}

// Unlike ScoreRow, an index outside the vector gives a missing value instead of an error. A model
// mean or variance that is absent for a component then simply leaves that component without
// weight.
float Element(const FloatVector& v, int a)
{
    return a >= 1 && a <= v.Size() ? v[a] : kMis;
}
} // namespace

// b is the weight, and the message names its length first. A missing weight makes the contribution
// of that variable missing, not zero.
FloatVector Times(const FloatVector& a, const FloatVector& b)
{
    if (a.Size() != b.Size())
        throw NCError(ExceptionMessage("The contribution weight does not match the variables ({1} against {2}).") %
                      std::to_string(b.Size()) % std::to_string(a.Size()));
    return Elementwise(a, b, [](float x, float y) { return x * y; });
}

std::vector<long double> ColumnMeans(const FloatMatrix& X)
{
    const int N = X.SizeRows(), K = X.SizeColumns();
    // One element more than there are columns, so that j is the column number directly and slot 0
    // stays unused.
    std::vector<long double> sum(static_cast<std::size_t>(K) + 1, 0.0L);
    std::vector<int> present(static_cast<std::size_t>(K) + 1, 0);
    for (int i = 1; i <= N; ++i) {
        const FloatVector& row = X[i];
        for (int j = 1; j <= K; ++j)
            if (const float x = row[j]; x != kMis) {
                sum[static_cast<std::size_t>(j)] += x;
                ++present[static_cast<std::size_t>(j)];
            }
    }
    std::vector<long double> means(static_cast<std::size_t>(K) + 1, kMis);
    for (std::size_t j = 1; j < means.size(); ++j)
        if (present[j] > 0) {
            const long double mean = sum[j] / present[j];
            // The move off the missing mark is made here in long double. GroupAverage has to
            // repeat it after rounding to float, since rounding can bring a mean back to -99.
            means[j] = mean == kMisDouble ? -99.00001L : mean;
        }
    return means;
}

FloatVector GroupAverage(const FloatMatrix& rMatrix, const IntegerList* pRows)
{
    const int K = rMatrix.SizeColumns();
    FloatVector avg(K);
    // Null means every row of the matrix, which is not the same as an empty list: that one returns
    // further down with no column set.
    if (pRows == nullptr) {
        const std::vector<long double> means = ColumnMeans(rMatrix);
        for (int j = 1; j <= K; ++j) {
            const long double m = rMatrix.SizeRows() > 0 ? means[static_cast<std::size_t>(j)] : kMis;
            // Two tests are needed: a mean of -99.000001 differs from the mark in long double but
            // becomes exactly -99 as a float, and would then read as missing.
            if (m != kMis)
                avg(j, static_cast<float>(m) == kMis ? -99.00001f : static_cast<float>(m));
        }
        return avg;
    }
    // Neither the single-row return nor ListSums checks an index, so this has to come before both.
    CheckRows(*pRows, rMatrix.SizeRows());
    if (pRows->empty())
        return avg;
    // A single row is returned as it stands, with its missing values in place.
    if (pRows->size() == 1)
        return rMatrix[pRows->front()];
    std::vector<long double> sum(static_cast<std::size_t>(K) + 1, 0.0L);
    std::vector<int> count(static_cast<std::size_t>(K) + 1, 0);
    ListSums(rMatrix, *pRows, sum, count);
    // A column without a present value in the listed rows is skipped, which also avoids a division
    // by zero. The others are divided in long double and rounded to float once.
    for (int j = 1; j <= K; ++j)
        if (const int n = count[static_cast<std::size_t>(j)]; n > 0) {
            const float m = static_cast<float>(sum[static_cast<std::size_t>(j)] / n);
            avg(j, m == kMis ? -99.00001f : m);
        }
    return avg;
}

void CalculateSingleWeightScoreContribution(const DataSource& rSource, const PredictiveSource* pPredictive,
                                            const FloatVector* pReference, FloatVector* pComparison,
                                            WeightTypeE::WeightType eType, int a, int yIndex)
{
    // r is a separate vector because BackPipe rewrites its argument in place, and neither the
    // caller's reference nor the average held by the source may change.
    FloatVector r = pReference ? *pReference : rSource.GetModelAverage();
    if (eType == WeightTypeE::Raw) {
        // Both averages go back to dataset units before the subtraction. Sending only the
        // difference through would give another result wherever the way back adds an offset or is
        // not linear. Raw applies no weight, so a and yIndex play no part here.
        rSource.BackPipe(r);
        rSource.BackPipe(*pComparison);
        *pComparison = Minus(*pComparison, r);
        return;
    }
    const FloatVector w = GetWeightVector(rSource, pPredictive, eType, a, yIndex);
    // A contribution has one value per X term, so a weight of another length is refused: 3 values
    // against 20 X terms raise this error.
    if (w.Size() != rSource.SizeXTerms())
        throw NCError(ExceptionMessage("Wrong weight type."));
    *pComparison = Times(Minus(*pComparison, r), w);
}

FloatVector GetSingleWeightScoreContribution(const DataSource& rSource, const IntegerList* pReference,
                                             const IntegerList* pComparison, WeightTypeE::WeightType eType, int a)
{
    // The calls below pass no predictive source, so types that need one are turned away before X
    // is read.
    if (WeightTypeE::NeedsPredictive(eType))
        throw NCError(ExceptionMessage("{1} can not be used as a contribution weight for non-predictive models.") %
                      WeightTypeE::GetWeightName(eType));
    const FloatMatrix& X = rSource.GetXMatrix();
    FloatVector c = GroupAverage(X, pComparison);
    // Without a reference the null pointer selects the average of the fitted model. GroupAverage
    // with a null list would instead average the source's own rows, which for a prediction set are
    // other observations.
    if (IsEmpty(pReference)) {
        CalculateSingleWeightScoreContribution(rSource, nullptr, nullptr, &c, eType, a, 0);
    } else {
        const FloatVector r = GroupAverage(X, pReference);
        CalculateSingleWeightScoreContribution(rSource, nullptr, &r, &c, eType, a, 0);
    }
    return c;
}

FloatVector GetSingleWeightScoreContribution(const DataSource& rSource, const PredictiveSource& rPredictive,
                                             const IntegerList* pReference, const IntegerList* pComparison,
                                             WeightTypeE::WeightType eType, int a, int yIndex)
{
    const FloatMatrix& X = rSource.GetXMatrix();
    FloatVector c = GroupAverage(X, pComparison);
    // The empty reference means the model average here too. The only differences from the overload
    // above are that the predictive source and the Y term reach the weight.
    if (IsEmpty(pReference)) {
        CalculateSingleWeightScoreContribution(rSource, &rPredictive, nullptr, &c, eType, a, yIndex);
    } else {
        const FloatVector r = GroupAverage(X, pReference);
        CalculateSingleWeightScoreContribution(rSource, &rPredictive, &r, &c, eType, a, yIndex);
    }
    return c;
}

// Gathers, per listed component, the mean score of both groups and the model's score variance,
// then leaves the arithmetic to CalculateMultiWeightScoreContribution, which turns X2 into the
// result in place. T1, T2 and V grow by one element per pass, so the entry for type k sits at
// position k + 1.
FloatVector GetMultiWeightScoreContribution(const DataSource& rSource, const PredictiveSource* pPredictive,
                                            const IntegerList* pReference, const IntegerList* pComparison,
                                            const std::vector<WeightTypeE::WeightType>* pTypes,
                                            const IntegerList* pComponents)
{
    const std::size_t n = pTypes ? pTypes->size() : 0;
    // A null list counts as length 0 here, so two null lists pass this test; the calculation
    // further on still refuses a null component list, while an empty one is accepted.
    if ((pComponents ? pComponents->size() : 0) != n)
        throw NCError(ExceptionMessage("The number of weights must be the same as the number of components."));
    const FloatMatrix& X = rSource.GetXMatrix();
    FloatVector X2 = GroupAverage(X, pComparison);
    FloatVector X1 = IsEmpty(pReference) ? rSource.GetModelAverage() : GroupAverage(X, pReference);
    FloatVector T1, T2, V;
    // Each score matrix and statistic is read once, whatever the list.
    FloatMatrix T, To;
    FloatVector tMean, toMean, tVar, toVar;
    bool bT = false, bTo = false;
    // The components are in a linked list, so an iterator moves along with k. With a null list n
    // is 0 and the empty iterator is never used.
    auto it = pComponents ? pComponents->begin() : IntegerList::const_iterator{};
    for (std::size_t k = 0; k < n; ++k, ++it) {
        const int a = *it;
        const bool bPo = (*pTypes)[k] == WeightTypeE::Po;
        // Po weights are judged by the orthogonal scores, all other types by the ordinary ones.
        // Each set is fetched when the first type that needs it turns up, so a request without Po
        // never asks for orthogonal scores. The means are needed only when there is no reference
        // group.
        if (bPo && !bTo) {
            To = rSource.GetTo();
            if (IsEmpty(pReference))
                toMean = rSource.GetModelToMean();
            // The spread is the model's even if the scores come from a prediction set, so score
            // differences are measured on the scale of the fitted model.
            rSource.GetModelToVariance(toVar);
            bTo = true;
        } else if (!bPo && !bT) {
            T = rSource.GetT();
            if (IsEmpty(pReference))
                tMean = rSource.GetModelTMean();
            rSource.GetModelTVariance(tVar);
            bT = true;
        }
        const FloatVector t = ScoreRow(bPo ? To : T, a);
        // A null or empty comparison list averages the scores of all observations of the source.
        T2.push_back(ElementAverage(t, pComparison));
        T1.push_back(IsEmpty(pReference) ? Element(bPo ? toMean : tMean, a) : ElementAverage(t, pReference));
        V.push_back(Element(bPo ? toVar : tVar, a));
    }
    FloatVector scale(V.Size());
    // The missing mark is itself negative, so it is tested before the clamp. A negative variance
    // becomes a scale of 0, and the division by it later yields a value that is not finite and so
    // a factor of 0.
    for (int k = 1; k <= V.Size(); ++k)
        if (V[k] != kMis)
            scale(k, std::sqrt(V[k] < 0.0f ? 0.0f : V[k]));
    CalculateMultiWeightScoreContribution(rSource, pPredictive, &X1, &X2, &T1, &T2, pTypes, pComponents, scale);
    return X2;
}

// Each weight vector v is multiplied by its component's score difference f in units of the spread;
// W is the root of the sum of (f * v) squared over the sum F of f squared. With f = 3 and 4 and
// weights 0.5 and 1 for a variable, W = sqrt((2.25 + 16) / 25), about 0.85. The result, (X2 - X1)
// * W, replaces *pX2; *pX1 may be changed as well.
void CalculateMultiWeightScoreContribution(const DataSource& rSource, const PredictiveSource* pPredictive,
                                           FloatVector* pX1, FloatVector* pX2, const FloatVector* pT1,
                                           const FloatVector* pT2, const std::vector<WeightTypeE::WeightType>* pTypes,
                                           const IntegerList* pComponents, const FloatVector& scale)
{
    const int K = rSource.SizeXTerms();
    const std::size_t n = pTypes ? pTypes->size() : 0;
    if (!pComponents || pComponents->size() != n || pT1->Size() != static_cast<int>(n) ||
        pT2->Size() != static_cast<int>(n) || scale.Size() != static_cast<int>(n))
        throw NCError(ExceptionMessage("The number of weights must be the same as the number of components."));
    // With no weights W is 1 throughout and the result is the plain difference. Otherwise it
    // starts at 0 as a sum of squares.
    FloatVector W(K, n == 0 ? 1.0f : 0.0f);
    float F = 0.0f;
    auto it = pComponents->begin();
    for (std::size_t k = 0; k < n; ++k, ++it) {
        const WeightTypeE::WeightType eType = (*pTypes)[k];
        // RYCum weighs Y terms: over X terms it is no weight, even where the
        // two blocks have as many terms.
        if (eType == WeightTypeE::RYCum)
            throw NCError(ExceptionMessage("Wrong weight type."));
        FloatVector v = GetWeightVector(rSource, pPredictive, eType, *it, 0);
        if (v.Size() != K)
            throw NCError(ExceptionMessage("Wrong weight type."));
        float f = 0.0f;
        // Normalized and Raw do not depend on a component's scores: their vector enters W
        // unscaled, and f stays 0, so they add nothing to F.
        if (eType != WeightTypeE::Normalized && eType != WeightTypeE::Raw) {
            const int i = static_cast<int>(k) + 1;
            const float t1 = (*pT1)[i], t2 = (*pT2)[i], s = scale[i];
            // A component whose score difference or spread is unknown carries
            // no weight.
            if (t1 != kMis && t2 != kMis && s != kMis) {
                // The sign is lost in the squares, so the order of the groups does not matter
                // here: t1 = 1, t2 = 4 and s = 1.5 give q = -2, which adds 4 to F. A scale of 0
                // gives an infinity or NaN, replaced by 0 on the next line.
                const float q = (t1 - t2) / s;
                f = std::isfinite(q) ? q : 0.0f;
            }
            ScaleBy(v, f);
        }
        const float* pv = v.GetBuffer();
        // Once a variable is missing in one weight it stays missing in W, whatever the other
        // components hold. A present W is a sum of squares and never negative, so it cannot be
        // confused with the missing mark.
        RewriteValues(W, [pv](float w, int j) {
            const float x = pv[j];
            const float sq = x * x;
            return Choose(AnyMissingBits(w, x), kMis, w + sq);
        });
        const float f2 = f * f;
        F += f2;
    }
    // F is 0 when no component had a usable score difference or when only Normalized or Raw were
    // given. W is then left as summed, so factors that are all 0 give weights of 0 instead of 0 /
    // 0.
    if (F != 0.0f)
        FloatVector::Multiply(W, W, 1.0L / F);
    // SqrtPresent writes through the raw buffer, so W must first own its storage; otherwise a
    // vector sharing it could change too. The + 1 skips the unused slot 0. The stored missing
    // count stays right, as a root neither creates nor removes a missing value.
    W.ForceUnlink();
    SqrtPresent(W.GetBuffer() + 1, W.Size());
    // Only a request without weights, or with Raw alone, is given in dataset units. Raw next to
    // other types stays in the preprocessed space. This must happen before the subtraction below,
    // as in the single-weight case.
    if (n == 0 || (n == 1 && (*pTypes)[0] == WeightTypeE::Raw)) {
        rSource.BackPipe(*pX1);
        rSource.BackPipe(*pX2);
    }
    *pX2 = Times(Minus(*pX2, *pX1), W);
}

FloatVector GetDModXContribution(const DataSource& rSource, const IntegerList* pGroup, WeightTypeE::WeightType eType,
                                 int a)
{
    // The residuals are averaged with their signs, so observations that deviate in opposite
    // directions cancel: +2 and -2 give 0. A null group takes every observation of the source.
    const FloatVector g = GroupAverage(rSource.GetXResiduals(a), pGroup);
    return Times(g, GetWeightVector(rSource, eType, a));
}

FloatVector GetDModXContribution(const DataSource& rSource, const PredictiveSource& rPredictive,
                                 const IntegerList* pGroup, WeightTypeE::WeightType eType, int a, int yIndex)
{
    const FloatVector g = GroupAverage(rSource.GetXResiduals(a), pGroup);
    return Times(g, GetWeightVector(rSource, &rPredictive, eType, a, yIndex));
}

FloatVector GetDModYContribution(const DataSource& rSource, const PredictiveSource& rPredictive,
                                 const IntegerList* pGroup, WeightTypeE::WeightType eType, int a)
{
    const FloatVector g = GroupAverage(rPredictive.GetYResiduals(a), pGroup);
    // For these two types the averaged residuals are returned without any weight.
    if (eType == WeightTypeE::Normalized || eType == WeightTypeE::Raw)
        return g;
    // The residuals here have one column per Y term, and RYCum is the one remaining type that
    // weighs Y terms; the others are refused whatever their length.
    if (eType != WeightTypeE::RYCum)
        throw NCError(ExceptionMessage("Wrong weight type."));
    return Times(g, GetWeightVector(rSource, &rPredictive, eType, a, 0));
}
} // namespace Detail

FloatVector GetMultiWeightScoreContribution(const PredictiveModel* pModel, const IntegerList* pReference,
                                            const IntegerList* pComparison,
                                            const std::vector<WeightTypeE::WeightType>& types,
                                            const IntegerList& components)
{
    // The sources are local and keep only a pointer to the model, so it must not be null and must
    // outlive the call. The X side comes from the model's projection part, the Y side from the
    // model itself.
    const Detail::DerivedDataSource<const ProjectionModel> x(pModel->GetProjectionPart());
    const Detail::DerivedPredictiveSource<const PredictiveModel> y(*pModel);
    return Detail::GetMultiWeightScoreContribution(x, &y, pReference, pComparison, &types, &components);
}

FloatVector GetMultiWeightScoreContribution(const PredictivePredictions* pSet, const IntegerList* pReference,
                                            const IntegerList* pComparison,
                                            const std::vector<WeightTypeE::WeightType>& types,
                                            const IntegerList& components)
{
    // One prediction set serves as both the X and the Y side: its own observations form the
    // groups, while the averages and variances come from the model behind it.
    const Detail::DerivedDataSource<const PredictivePredictions> x(*pSet);
    const Detail::DerivedPredictiveSource<const PredictivePredictions> y(*pSet);
    return Detail::GetMultiWeightScoreContribution(x, &y, pReference, pComparison, &types, &components);
}

FloatVector GetMultiWeightScoreContribution(const NCPCModel* pModel, const IntegerList* pReference,
                                            const IntegerList* pComparison,
                                            const std::vector<WeightTypeE::WeightType>& types,
                                            const IntegerList& components)
{
    const Detail::DerivedDataSource<const NCPCModel> x(*pModel);
    // There is no Y side, so the null source makes a type that needs one fail with an NCError when
    // its weight is fetched.
    return Detail::GetMultiWeightScoreContribution(x, nullptr, pReference, pComparison, &types, &components);
}

FloatVector GetMultiWeightScoreContribution(const NCPCPredictions* pSet, const IntegerList* pReference,
                                            const IntegerList* pComparison,
                                            const std::vector<WeightTypeE::WeightType>& types,
                                            const IntegerList& components)
{
    // Row numbers in both lists refer to the prediction set's observations, not to those the model
    // was fitted on.
    const Detail::DerivedDataSource<const NCPCPredictions> x(*pSet);
    return Detail::GetMultiWeightScoreContribution(x, nullptr, pReference, pComparison, &types, &components);
}
} // namespace Contributions
