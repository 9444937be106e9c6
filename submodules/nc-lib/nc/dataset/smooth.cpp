/*
 * Smooths a series, phase by phase, into values that move in one direction by a minimal step, and
 * separately fills a time variable that counts observations within each phase. SmoothVector copies
 * its input, cuts it at the phase beginnings and hands each piece to SmoothPhase, possibly on
 * several threads. SmoothPhase closes gaps with Interpolate, enforces the step and averages
 * through a hat matrix from GetHatMatrix. The raw float arrays are 1-based: a pointer is passed so
 * that element 1 is the first value, and element 0 is left alone.
 */
#include "nc/dataset/smooth.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;

bool Miss(float v)
{
    return v == kMis;
}

// The slope between two known positions, flat when it runs against the direction.
float Slope(const float* v, int a, int b, int direction)
{
    // Needs a < b. For direction 1, a fall from 5 to 3 over two positions gives -1 and is
    // flattened to 0.
    const float slope = (v[b] - v[a]) / static_cast<float>(b - a);
    return static_cast<float>(direction) * slope < 0.0f ? 0.0f : slope;
}

// s = hat * (window - mean) + mean over the w values starting at pWindow[1].
void ApplyHat(const NCDataMatrix<float>& hat, const float* pWindow, int w, std::vector<float>& s)
{
    // The hat matrices built here carry no constant term, so the mean is taken off before the
    // product and added back after it; otherwise the level of the window would be lost.
    double mean = 0.0;
    for (int j = 1; j <= w; ++j)
        mean += pWindow[j];
    mean /= w;
    s.assign(static_cast<size_t>(w) + 1, 0.0f);
    for (int i = 1; i <= w; ++i) {
        const NCDataVector<float>& row = hat[i];
        double sum = 0.0;
        for (int j = 1; j <= w; ++j)
            sum += static_cast<double>(row[j]) * (static_cast<double>(pWindow[j]) - mean);
        s[static_cast<size_t>(i)] = static_cast<float>(sum + mean);
    }
}
} // namespace

// Fills the missing values in v[1] to v[n] in place: first the leading gap, then the trailing one,
// then those inside. That order matters, because the last step needs both ends known. A single
// value is left as it is, even if missing.
void Interpolate(float* values, int n, float start, float end, int direction)
{
    if (n < 2)
        return;
    float* v = values;
    // Step used where fewer than two known values define a slope: start 0, end 8 and n 4 give 2.
    const float ramp = (end - start) / static_cast<float>(n);
    // Leading gap.
    int k = 1;
    while (k < n && Miss(v[k]))
        ++k;
    if (k > 1) {
        float slope = ramp;
        if (k < n) {
            // Looks for the second known value; the line through the first two is extended to the
            // left.
            int e = k + 1;
            while (e <= n && Miss(v[e]))
                ++e;
            // One known value inside the segment: the ramp through it.
            if (e <= n)
                slope = Slope(v, k, e, direction);
        } else if (Miss(v[n])) {
            // Nothing is known at all: the last value becomes end and the ramp runs back from it,
            // giving 2, 4, 6, 8 for the numbers above.
            v[n] = end;
        }
        for (int j = k - 1; j >= 1; --j)
            v[j] = v[j + 1] - slope;
    }
    // Trailing gap.
    int l = n;
    while (l > 1 && Miss(v[l]))
        --l;
    if (l < n) {
        float slope = ramp;
        if (l > 1) {
            // The search finds a known value at the latest at position 1, which the leading step
            // has filled if it was missing. When v[1] is the only known value, the ramp is used
            // instead: 3 with step 2 continues as 5, 7, 9.
            int p = l - 1;
            while (p > 1 && Miss(v[p]))
                --p;
            slope = Slope(v, p, l, direction);
        } else if (Miss(v[1])) {
            v[1] = start;
        }
        for (int j = l + 1; j <= n; ++j)
            v[j] = v[j - 1] + slope;
    }
    // Inner gaps, from the left: each filled value is the left neighbour of
    // the next, so a gap runs along the line between its known neighbours.
    for (int i = 2; i < n; ++i) {
        if (!Miss(v[i]))
            continue;
        int j = i + 1;
        while (j < n && Miss(v[j]))
            ++j;
        // For 1, ?, ?, 7 the first gap gets 1 + 6/3 = 3 and the next 3 + 4/2 = 5.
        v[i] = v[i - 1] + (v[j] - v[i - 1]) / static_cast<float>(j - i + 1);
    }
}

// Writes the smoothed segment to out and also alters values on the way, so the caller passes a
// working copy. The result moves in the direction from start to end by at least d at each step,
// except for leading missing values, which stay missing.
void SmoothPhase(float* values, float* out, int n, float start, float end, const NCDataMatrix<float>* pHat,
                 bool bCoarse)
{
    if (n <= 0)
        return;
    // Equal limits would give no direction; this choice makes the segment rise with a ramp of 1
    // per value.
    if (end == start)
        end = start + static_cast<float>(n);
    const int direction = end > start ? 1 : -1;
    const float dir = static_cast<float>(direction);
    // Counted before Interpolate fills them, since afterwards the leading missing values could not
    // be told apart.
    int m0 = 0;
    while (m0 < n && Miss(values[m0 + 1]))
        ++m0;
    Interpolate(values, n, start, end, direction);
    // The minimal step comes from the range of the values themselves, or from start and end when
    // the values run against the direction.
    const float d = (values[n] - values[1]) * dir >= 0.0f
                        ? Smooth::GetAbsMinMaturityIncrement(values[1], values[n], n, bCoarse)
                        : Smooth::GetAbsMinMaturityIncrement(start, end, n, bCoarse);
    if (n == 1) {
        out[1] = values[1];
    } else {
        const int w = pHat ? pHat->SizeRows() : 0;
        bool bShort = false;
        // Works from left to right on values already corrected: with d = 0.5 and a rising
        // direction, 1, 3, 2.8, 2.9 becomes 1, 3, 3.5, 4. If no value needed this, the segment is
        // passed on without smoothing.
        for (int i = 2; i <= n; ++i) {
            if (dir * (values[i] - values[i - 1]) < d) {
                bShort = true;
                values[i] = values[i - 1] + dir * d;
            }
        }
        if (!bShort || w < 3) {
            std::copy(values + 1, values + 1 + n, out + 1);
        } else if (n < w) {
            // The segment is shorter than the window, so a straight-line matrix of its own length
            // smooths it in one go, and the minimal step is enforced again afterwards.
            const auto pLine = Smooth::GetHatMatrix(n, false);
            std::vector<float> s;
            ApplyHat(*pLine, values, n, s);
            out[1] = s[1];
            for (int i = 2; i <= n; ++i) {
                out[i] = s[static_cast<size_t>(i)];
                if (dir * s[static_cast<size_t>(i)] < dir * out[i - 1] + d)
                    out[i] = out[i - 1] + dir * d;
            }
        } else {
            // Number of window positions, with h as the middle of a window: n = 7 and w = 5 give
            // last = 3 and h = 3.
            const int last = n - w + 1;
            const int h = static_cast<int>(std::ceil(static_cast<double>(w) / 2.0 - 0.01));
            std::vector<float> s;
            // Fills out[from] down to out[1], holding each value at least d before its right
            // neighbour.
            auto backward = [&](int from) {
                out[from] = s[static_cast<size_t>(from)];
                for (int i = from - 1; i >= 1; --i) {
                    out[i] = s[static_cast<size_t>(i)];
                    if (dir * out[i + 1] - d < dir * s[static_cast<size_t>(i)])
                        out[i] = out[i + 1] - dir * d;
                }
            };
            // Holds a value at least d beyond its left neighbour, so out[pos - 1] must already be
            // written; the windows are therefore taken in rising order.
            auto forward = [&](int pos, float value) {
                out[pos] = value;
                if (dir * value < dir * out[pos - 1] + d)
                    out[pos] = out[pos - 1] + dir * d;
            };
            // The first window supplies the positions up to its middle, inner ones only their
            // middle, the last one its middle and the rest. For n = 7 and w = 5 these are 1 to 3,
            // then 4, then 5 to 7, so each position is written once. If window and segment are
            // equally long, the single window supplies everything.
            for (int p = 1; p <= last; ++p) {
                ApplyHat(*pHat, values + (p - 1), w, s);
                if (p == 1 && last == 1) {
                    backward(w);
                } else if (p == 1) {
                    backward(h);
                } else if (p < last) {
                    forward(p + h - 1, s[static_cast<size_t>(h)]);
                } else {
                    for (int i = h; i <= w; ++i)
                        forward(last - 1 + i, s[static_cast<size_t>(i)]);
                }
            }
        }
    }
    // Puts the leading gap back to missing; a segment without known values thus comes out entirely
    // missing.
    for (int i = 1; i <= m0; ++i)
        out[i] = kMis;
}

// Builds the n by n matrix that projects a window onto a straight line, or with bQuadratic also
// onto a parabola, without the constant part that ApplyHat handles. For n = 5 the positions are -2
// to 2 with square sum 10, so the linear entry (1, 1) is 4/10 and (1, 5) is -4/10. Below 1 the
// matrix is empty.
std::unique_ptr<NCDataMatrix<float>> Smooth::GetHatMatrix(int n, bool bQuadratic)
{
    auto pHat = std::make_unique<NCDataMatrix<float>>(std::max(n, 0), std::max(n, 0), 0.0f);
    if (n < 1)
        return pHat;
    const int c = (n + 1) / 2;
    std::vector<double> x(static_cast<size_t>(n));
    double norm = 0.0;
    for (int i = 1; i <= n; ++i) {
        x[static_cast<size_t>(i - 1)] = static_cast<double>(i - c);
        norm += x[static_cast<size_t>(i - 1)] * x[static_cast<size_t>(i - 1)];
    }
    norm = std::sqrt(norm);
    // One position alone has norm 0; it gets a zero row, so ApplyHat returns the mean.
    for (double& xi : x)
        xi = norm > 0.0 ? xi / norm : 0.0;
    std::vector<double> q(static_cast<size_t>(n), 0.0);
    double ss = 0.0;
    if (bQuadratic) {
        double meanSquare = 0.0;
        for (double xi : x)
            meanSquare += xi * xi;
        meanSquare /= n;
        for (int i = 0; i < n; ++i) {
            // Squares less their mean, so the column sums to zero; for n = 5 it is proportional to
            // 2, -1, -2, -1, 2.
            q[static_cast<size_t>(i)] = x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)] - meanSquare;
            ss += q[static_cast<size_t>(i)] * q[static_cast<size_t>(i)];
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double h = x[static_cast<size_t>(i)] * x[static_cast<size_t>(j)];
            if (bQuadratic && ss > 0.0)
                h += q[static_cast<size_t>(i)] * q[static_cast<size_t>(j)] / ss;
            (*pHat)(i + 1, j + 1, static_cast<float>(h));
        }
    return pHat;
}

// Chooses the window for n values. Above 30 it is the rounded square root, made odd so that it has
// a middle: 100 gives 10 and then 11, with a quadratic fit. Up to 30 it is at most 5, with a
// linear fit.
std::unique_ptr<NCDataMatrix<float>> Smooth::GetHatMatrix(int n)
{
    if (n > 30) {
        int w = static_cast<int>(std::sqrt(static_cast<double>(static_cast<float>(n))) + 0.49999);
        if (w % 2 == 0)
            ++w;
        return GetHatMatrix(w, true);
    }
    return GetHatMatrix(std::min(n, 5), false);
}

// Smallest step allowed between neighbours, as a fraction of the average step. A range of 10 over
// 10 values gives 0.001, or 0.02 when coarse. n must be at least 1.
float Smooth::GetAbsMinMaturityIncrement(float start, float end, int n, bool bCoarse)
{
    const int divisor = n * (bCoarse ? 50 : 1000);
    return std::fabs((end - start) / static_cast<float>(divisor));
}

// Smooths a copy of pValues and returns a new vector of the same length; null or empty input gives
// an empty one. start and end apply to each segment alike.
std::unique_ptr<NCDataVector<float>> Smooth::SmoothVector(const NCDataVector<float>* pValues,
                                                          const NCIntVector* pBeginnings, float start, float end,
                                                          const NCDataMatrix<float>* pHat, bool bCoarse)
{
    const int n = pValues ? pValues->Size() : 0;
    auto pResult = std::make_unique<NCDataVector<float>>(n);
    if (n == 0)
        return pResult;
    // Copies n + 1 elements, including the unused element 0, so that value k stays at index k.
    std::vector<float> work(pValues->GetBuffer(), pValues->GetBuffer() + n + 1);
    std::vector<float> out(static_cast<size_t>(n) + 1, kMis);
    if (!pBeginnings || pBeginnings->Size() == 0) {
        SmoothPhase(work.data(), out.data(), n, start, end, pHat, bCoarse);
    } else {
        const int m = pBeginnings->Size();
        std::vector<int> begin(static_cast<size_t>(m) + 1);
        for (int k = 1; k <= m; ++k) {
            begin[static_cast<size_t>(k - 1)] = (*pBeginnings)[k];
            // The beginnings must rise strictly within 1 to n. This is checked before the parallel
            // loop, because an exception must not leave an OpenMP region. The first beginning may
            // lie above 1; the values before it come out missing.
            if (begin[static_cast<size_t>(k - 1)] < 1 || begin[static_cast<size_t>(k - 1)] > n ||
                (k > 1 && begin[static_cast<size_t>(k - 1)] <= begin[static_cast<size_t>(k - 2)]))
                throw NCInternalError("Smooth::SmoothVector",
                                      ExceptionMessage("The segment beginnings must rise within the {1} values.") % n);
        }
        // A closing mark that gives the last segment its length: beginnings 1 and 4 with n = 6
        // give lengths 3 and 3.
        begin[static_cast<size_t>(m)] = n + 1;
        // Segments do not overlap, so the threads write to separate ranges of both arrays and
        // share the hat matrix for reading only.
        const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
        float* pWork = work.data();
        float* pOut = out.data();
#pragma omp parallel for schedule(static) num_threads(nThreads) if (nThreads > 1)
        for (int k = 0; k < m; ++k) {
            const int first = begin[static_cast<size_t>(k)];
            const int length = begin[static_cast<size_t>(k) + 1] - first;
            // Shifted by first - 1 so that element 1 of the passed pointer is the segment's first
            // value.
            SmoothPhase(pWork + first - 1, pOut + first - 1, length, start, end, pHat, bCoarse);
        }
    }
    pResult->SetRange(1, out.data() + 1, n);
    // The values arrived as a block, missing ones included, so the count is brought up to date
    // afterwards.
    pResult->RecountMisVal();
    return pResult;
}

// Fills the generated time variable with the position inside each phase, counted from 0, and adds
// the variable if the dataset lacks it. Problems are thrown, not returned as false.
bool Smooth::CreateAndInsert_DollarTime(std::shared_ptr<NCDataSet> pDataSet, BatchImportSettings* pSettings)
{
    if (!pDataSet)
        throw NCError(ExceptionMessage("The time variable needs a dataset."));
    const auto pProject = pDataSet->GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The dataset {1} no longer belongs to a project.") % pDataSet->GetName());
    const auto pBeginnings =
        BatchUtilities::GetPhaseBeginnings(pProject->GetObservations(), pDataSet->GetObservationInfoVector());
    if (!pBeginnings)
        throw NCError(ExceptionMessage("The dataset {1} holds no batch data.") % pDataSet->GetName());
    const int n = pDataSet->SizeObservations();
    NCIntegralVector<int, kMisInt> values(n, kMisInt);
    for (int k = 1; k <= pBeginnings->Size(); ++k) {
        const int first = (*pBeginnings)[k];
        // A phase ends before the next beginning, the last one at n: beginnings 1 and 4 with n = 6
        // give 0, 1, 2, 0, 1, 2. Observations before the first beginning stay missing.
        const int next = k < pBeginnings->Size() ? (*pBeginnings)[k + 1] : n + 1;
        for (int i = first; i < next && i <= n; ++i)
            values(i) = i - first;
    }

    const std::string strName = BatchInfo::GetGeneratedTimeVariableName();
    int column = 0;
    // Searches by primary name, so a repeated call refills the existing column.
    for (int k = 1; k <= pDataSet->SizeVariables() && column == 0; ++k) {
        const VariableInfo* pInfo = pDataSet->GetVariableInfo(k);
        if (pInfo && pInfo->SizeUserIDs() >= 1 && pInfo->GetUserID(1) == strName)
            column = k;
    }
    NCVariables& variables = pProject->GetVariables();
    if (column == 0) {
        pDataSet->AddVariables(1, strName.c_str(), false, false);
        // The new variable was appended, so it is the last column.
        column = pDataSet->SizeVariables();
        pDataSet->Save();
        if (auto* pNew = dynamic_cast<VariableInfo*>(variables.GetInfo(pDataSet->GetVarIDs()[column])))
            pNew->SetSecondText("IndexByPhase(0)");
    }
    pDataSet->SetColValues(values, column);
    const unsigned int uID = pDataSet->GetVarIDs()[column];
    if (pSettings)
        pSettings->IncludeNewVar(uID, variables);

    auto* pInfo = dynamic_cast<VariableInfo*>(variables.GetInfo(uID));
    if (!pInfo)
        return true;
    // Blocks 2 and 3 stay, 0 becomes 2 and other values become 3. The included lambda below undoes
    // this, turning 2 into 0 and 3 into 1.
    int block = pInfo->GetBlock();
    if (block != 2 && block != 3)
        block = block != 0 ? 3 : 2;
    // Out of the included blocks while the other Y variables are counted.
    pInfo->SetBlock(static_cast<VariableInfo::EVariableBlock>(block));
    auto included = [](int b) { return b == 2 ? 0 : 1; };
    std::set<int> yClasses;
    if (!variables.IncludedYExsists(yClasses)) {
        block = included(block);
    } else if (yClasses.count(0) == 0) {
        const int nClasses = static_cast<int>(pProject->GetClassNames().size());
        std::set<std::int32_t> missing;
        // Collects the classes that no included Y variable covers: of three classes with only 2
        // covered, 1 and 3. The variable is then included for those alone, and if none is missing
        // it stays out. When all are missing, an empty set is passed instead of the full list.
        for (int c = 1; c <= nClasses; ++c)
            if (yClasses.count(c) == 0)
                missing.insert(c);
        if (!missing.empty()) {
            block = included(block);
            pInfo->SetClasses(static_cast<int>(missing.size()) == nClasses ? std::set<std::int32_t>() : missing);
        }
    }
    // Replaces the provisional block set before the count.
    pInfo->SetBlock(static_cast<VariableInfo::EVariableBlock>(block));
    variables.SetIsDirty(true);
    return true;
}
