/*
 * Treats a single Y column, one run of rows at a time: smooths it or forces it to be monotonic,
 * then optionally shifts each run to start at zero and scales it to a target range. The matrix and
 * vector entry points both end in PreProcessSteps, which reaches the values through a small column
 * adapter, so the steps exist once. Their order matters, because the treatment's limits are
 * initialised from the column as it stands at that moment. The segment's own treatment is handed
 * over by reference, so a Forward call can initialise it.
 */
#include "nc/workset/BatchPreProcessSegment.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <vector>

#include <boost/any.hpp>

#include "dvstream/DvStreamError.h"
#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/PredictionData.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/smooth.h"
#include "nc/mat/DataVectorUtilities.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"

DV_USTREAMABLE_DEFINE_RECORD(BatchPreProcessSegment, 1, 1, "BPPS");

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;

UStreamBase* CreateBatchPreProcessSegment(const boost::any&)
{
    return new BatchPreProcessSegment;
}
const FactoryRepository<UStreamBase*> gBatchSegmentRegistration(FactoryTypeName<BatchPreProcessSegment>(),
                                                                "BatchPreProcessSegment",
                                                                &CreateBatchPreProcessSegment);

bool Near(float a, float b)
{
    // Exact equality is tested first, so identical values match whatever the tolerance does.
    return a == b || DvMath::NearlyEqual(a, b);
}

// Sorted along the values' trend, distinct present values only; null when
// fewer than two remain.
std::unique_ptr<NCDataVector<float>> PrepareAlignValues(const NCDataVector<float>& values, int iTreatment)
{
    // Sums for a least-squares line of value against position, over present values only. For 5, 3,
    // 3, 1 the slope is (24 - 10 * 12 / 4) / (30 - 10 * 10 / 4) = -1.2, so the values count as
    // falling.
    long double sx = 0, sy = 0, sxy = 0, sxx = 0;
    int m = 0;
    bool bAllFirst = true;
    for (int i = 1; i <= values.Size(); ++i) {
        const float y = values[i];
        if (y == kMis)
            continue;
        ++m;
        sx += i;
        sy += y;
        sxy += static_cast<long double>(i) * y;
        sxx += static_cast<long double>(i) * i;
        bAllFirst = bAllFirst && y == values[1];
    }
    bool bFalling = false;
    if (m >= 2) {
        const long double denominator = sxx - sx * sx / m;
        if (denominator != 0) {
            const long double slope = (sxy - sx * sy / m) / denominator;
            // A flat column has no trend of its own and is put with the falling ones; the separate
            // flag catches it even if rounding leaves a tiny positive slope.
            bFalling = slope <= 0 || bAllFirst;
        }
    }
    // The vector is indexed from 1, so its values start one past the buffer's beginning.
    std::vector<float> v(values.GetBuffer() + 1, values.GetBuffer() + 1 + values.Size());
    if (bFalling)
        std::stable_sort(v.begin(), v.end(), [](float a, float b) { return a > b; });
    else
        std::stable_sort(v.begin(), v.end());
    std::vector<float> kept;
    // Equal values are neighbours after sorting, so comparing with the previous one removes
    // duplicates. Missing values were sorted along with the rest and drop out only here: 5, 3, 3,
    // 1 becomes 5, 3, 1.
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != kMis && (i == 0 || v[i] != v[i - 1]))
            kept.push_back(v[i]);
    if (kept.size() < 2)
        return nullptr;
    if (iTreatment & BatchYVarTreatment::SHIFTED) {
        // The first value is copied before the loop, which overwrites it with zero. With the
        // falling example, 5, 3, 1 becomes 0, -2, -4, matching columns whose runs are shifted to
        // start at zero.
        const float first = kept.front();
        for (float& f : kept)
            f -= first;
    }
    auto p = std::make_unique<NCDataVector<float>>(static_cast<int>(kept.size()));
    p->SetRange(1, kept.data(), p->Size());
    return p;
}

// The run beginnings of the observations with the end marker rows + 1.
NCIntegralVector<int, kMisInt> RunsWithEnd(const NCIntVector& beginnings, int rows)
{
    // Beginnings 1 and 5 with 8 rows give 1, 5, 9. Run k then covers runs[k] to runs[k + 1] - 1,
    // here rows 1 to 4 and 5 to 8, and the last run needs no special case.
    NCIntegralVector<int, kMisInt> runs(beginnings.Size() + 1, 0);
    for (int k = 1; k <= beginnings.Size(); ++k)
        runs(k) = beginnings[k];
    runs(beginnings.Size() + 1) = rows + 1;
    return runs;
}
} // namespace

BatchPreProcessSegment::BatchPreProcessSegment() = default;

BatchPreProcessSegment::BatchPreProcessSegment(const std::shared_ptr<const DatasetProjectServices>& pProject,
                                               const NCIntegralVector<int, kMisInt>*, int iTreatment,
                                               const NCDataVector<float>* pAlignValues)
    : PipeSegment(pProject), mTreatment(iTreatment)
{
    // The pointer stays null when no values are given or when fewer than two distinct ones remain.
    if (pAlignValues)
        mpAlignValues = PrepareAlignValues(*pAlignValues, iTreatment);
}

// The alignment values are cloned, so the two segments share no vector; a null pointer stays null.
BatchPreProcessSegment::BatchPreProcessSegment(const BatchPreProcessSegment& other)
    : PipeSegment(other),
      mTreatment(other.mTreatment),
      mbCoarseIncrement(other.mbCoarseIncrement),
      mpAlignValues(other.mpAlignValues ? std::make_unique<NCDataVector<float>>(*other.mpAlignValues) : nullptr)
{}

BatchPreProcessSegment::~BatchPreProcessSegment() = default;

bool BatchPreProcessSegment::Forward(NCPipeSegmentMessageList&, BlockData& rData,
                                     const ObservationInfoVector* pObsInfos, const PredictionData* pPredData,
                                     int iValue) const
{
    return Forward(rData.mMatrix, pObsInfos, pPredData, iValue);
}

template <class Values>
bool BatchPreProcessSegment::ForwardValues(Values& rValues, const ObservationInfoVector* pObsInfos,
                                           const PredictionData* pPredData, int iValue) const
{
    const auto pProject = GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The batch preprocessing of the Y variable needs its project."));
    // mTreatment goes in as a modifiable reference although this method is const: with a negative
    // miLength it is initialised from the values of this call, and the segment keeps the result.
    return PreProcess(*pProject, mTreatment, rValues, pObsInfos, pPredData, iValue, mbCoarseIncrement,
                      mpAlignValues.get());
}

bool BatchPreProcessSegment::Forward(NCDataMatrix<float>& rMatrix, const ObservationInfoVector* pObsInfos,
                                     const PredictionData* pPredData, int iValue) const
{
    return ForwardValues(rMatrix, pObsInfos, pPredData, iValue);
}

bool BatchPreProcessSegment::Forward(NCDataVector<float>& rValues, const ObservationInfoVector* pObsInfos,
                                     const PredictionData* pPredData, int iValue) const
{
    return ForwardValues(rValues, pObsInfos, pPredData, iValue);
}

bool BatchPreProcessSegment::Back(NCPipeSegmentMessageList&, NCDataMatrix<float>*, const ColumnTerms*,
                                  NCProgress*) const
{
    // The treatment is not undone: the matrix stays as it is and the call reports success.
    return true;
}

void BatchPreProcessSegment::RemoveColumnTerms(const ColumnTermList&)
{
    throw NCError(ExceptionMessage("Terms cannot be removed from the batch preprocessing of a Y variable."));
}

namespace
{
// One column of values the treatment steps read and write: a column of a
// matrix (the pipe's block) or a vector (a model's maturity alone, without a
// matrix of one row per observation).
struct MatrixColumn
{
    // Held by reference, so the adapter can be passed by value and its writes still reach the
    // caller's matrix.
    NCDataMatrix<float>& m;
    int c;
    int Size() const { return m.SizeRows(); }
    float Get(int r) const { return m[r][c]; }
    void Set(int r, float v) { m(r, c, v); }
    // Returns a copy, which later calls to Set do not change.
    NCDataVector<float> Values() const { return m.GetColumn(c); }
};

struct VectorColumn
{
    NCDataVector<float>& v;
    int Size() const { return v.Size(); }
    float Get(int r) const { return v[r]; }
    void Set(int r, float x) { v(r, x); }
    NCDataVector<float> Values() const { return v; }
};

// Makes each run move in the given direction by at least a minimum increment per present value.
// The first present value is the anchor and never changes; values that already move far enough are
// kept.
template <class Column>
void MonotonicSteps(const BatchYVarTreatment& treatment, const NCIntegralVector<int, kMisInt>& runs, Column col,
                    int iDirection, bool bCoarseIncrement)
{
    const float d = static_cast<float>(iDirection);
    for (int k = 1; k < runs.Size(); ++k) {
        const int first = runs[k];
        const int last = runs[k + 1] - 1;
        if (last - first + 1 <= 1)
            continue;
        int w = first;
        while (w < last && col.Get(w) == kMis)
            ++w;
        // The search stops at the last row without testing it, so this test finds runs with no
        // present value.
        if (col.Get(w) == kMis)
            continue;
        int l = last;
        while (l > w && col.Get(l) == kMis)
            --l;
        // One present value has no neighbour to be ordered against.
        if (l == w)
            continue;
        const float e = col.Get(w);
        const float f = col.Get(l);
        // Counts rows, including missing ones between the two ends.
        const int n = l - w + 1;
        // A run whose ends move against the wanted direction cannot supply a useful span, so the
        // treatment's start and end points give the increment; otherwise the run's own end values
        // do.
        const float inc =
            (f - e) * d < 0.0f
                ? Smooth::GetAbsMinMaturityIncrement(treatment.mfStartPoint, treatment.mfEndPoint, n, bCoarseIncrement)
                : Smooth::GetAbsMinMaturityIncrement(e, f, n, bCoarseIncrement);
        float previous = e;
        for (int r = w + 1; r <= l; ++r) {
            const float v = col.Get(r);
            if (v == kMis)
                continue;
            // With direction 1 and increment 0.5, the values 1, 3, 2, 4 become 1, 3, 3.5, 4: the 2
            // is lifted to 3 + 0.5, and the 4 stays because it is exactly 0.5 above that.
            if (inc > (v - previous) * d)
                col.Set(r, previous + d * inc);
            // Read back after the possible correction, so the next value is compared with the
            // corrected one and the order holds across the whole run.
            previous = col.Get(r);
        }
    }
}

// Subtracts each run's first present value from the run, so 4, 6, 9 becomes 0, 2, 5. Missing
// values stay missing.
template <class Column>
void ShiftSteps(const NCIntegralVector<int, kMisInt>& runs, Column col)
{
    for (int k = 1; k < runs.Size(); ++k) {
        const int first = runs[k];
        const int last = runs[k + 1] - 1;
        int a = first;
        while (a <= last && col.Get(a) == kMis)
            ++a;
        if (a > last)
            continue;
        int l = last;
        while (l > a && col.Get(l) == kMis)
            --l;
        // Must be read before the loop, whose first step sets this very row to zero.
        const float f = col.Get(a);
        if (Near(f, 0.0f))
            continue;
        for (int r = a; r <= l; ++r)
            if (col.Get(r) != kMis)
                col.Set(r, col.Get(r) - f);
    }
}

template <class Column>
void NormalizeSteps(const BatchYVarTreatment& treatment, const PredictionData* pPredData,
                    const NCIntegralVector<int, kMisInt>& runs, const ObservationInfoVector* pObsInfos, int iValue,
                    Column col, int iDirection)
{
    // Scales each run on its own from its smallest and largest present values, so runs of
    // different spans all fill the same target range.
    for (int k = 1; k < runs.Size(); ++k) {
        const int first = runs[k];
        const int last = runs[k + 1] - 1;
        // The run's first observation decides for the whole run. Without prediction data,
        // observations or an entry for that row, the run is normalised.
        if (pPredData && pObsInfos && first >= 1 && first <= pObsInfos->Size()) {
            const ObservationInfo* pInfo = (*pObsInfos)[first];
            if (pInfo && !pPredData->GetBatchProcessing(pInfo, iValue))
                continue;
        }
        float lo = kMis;
        float hi = kMis;
        for (int r = first; r <= last; ++r) {
            const float v = col.Get(r);
            if (v == kMis)
                continue;
            lo = lo == kMis ? v : std::min(lo, v);
            hi = hi == kMis ? v : std::max(hi, v);
        }
        // No present value was found, so there are no limits to scale by.
        if (lo == kMis)
            continue;
        // The start of the target range goes to the lowest value when rising and to the highest
        // when falling. With target start 0 and range 100, the values 2, 4, 6 become 0, 50, 100
        // when rising and 100, 50, 0 when falling.
        const float from = iDirection >= 0 ? lo : hi;
        const float to = iDirection >= 0 ? hi : lo;
        // A constant run would divide by zero; with scale 1 its values land at the target start,
        // since v - from is about zero.
        const float scale = Near(from, to) ? 1.0f : 1.0f / (to - from);
        for (int r = first; r <= last; ++r) {
            const float v = col.Get(r);
            if (v != kMis)
                col.Set(r, (v - from) * treatment.mfTargetRange * scale + treatment.mfTargetStart);
        }
    }
}

// Runs the whole treatment on one column and returns true; failures found here are thrown. The
// column is changed in place.
template <class Column>
bool PreProcessSteps(const DatasetProjectServices& project, BatchYVarTreatment& rTreatment, Column col,
                     const ObservationInfoVector* pObsInfos, const PredictionData* pPredData, int iValue,
                     bool bCoarseIncrement, const NCDataVector<float>* pAlignValues)
{
    // The caller hands over the observations of exactly the column's rows.
    if (!pObsInfos)
        throw NCInternalError("BatchPreProcessSegment::PreProcess", ExceptionMessage("pObsInfos"));
    // Run beginnings are used directly as row numbers of the column, so both must describe the
    // same rows.
    if (pObsInfos->Size() != col.Size())
        throw NCInternalError("BatchPreProcessSegment::PreProcess",
                              ExceptionMessage("pObsInfos->Size() == rMatrix.SizeRows()"));
    const auto pBeginnings = BatchUtilities::GetPhaseBeginnings(project.GetObservations(), *pObsInfos);
    // Having no beginnings is accepted only for a column without rows.
    if (!pBeginnings || (pBeginnings->Size() == 0 && col.Size() > 0))
        throw NCError(ExceptionMessage("The batch preprocessing needs observations of batches."));
    const NCIntegralVector<int, kMisInt> runs = RunsWithEnd(*pBeginnings, col.Size());

    bool bInitialised = true;
    // A negative miLength marks a treatment not yet initialised. This must come first, because the
    // direction, the increments and the hat matrix below read its fields.
    if (rTreatment.miLength < 0) {
        rTreatment.Initialize(col.Values(), *pBeginnings, pAlignValues);
        // False here means that this call did the initialising, which matters again after the
        // shift.
        bInitialised = false;
    }
    // Fixed before the shift and not recomputed if the treatment is initialised again. Equal start
    // and end points count as falling.
    const int direction = rTreatment.mfEndPoint > rTreatment.mfStartPoint ? 1 : -1;
    if (rTreatment.miTreatment & BatchYVarTreatment::SMOOTHED) {
        const auto pHat = Smooth::GetHatMatrix(rTreatment.miLength);
        // Smoothing reads from this copy, and the results are written back afterwards.
        const NCDataVector<float> column = col.Values();
        const auto pSmoothed = Smooth::SmoothVector(&column, pBeginnings.get(), rTreatment.mfStartPoint,
                                                    rTreatment.mfEndPoint, pHat.get(), bCoarseIncrement);
        for (int r = 1; r <= col.Size(); ++r)
            col.Set(r, (*pSmoothed)[r]);
    } else {
        // Only unsmoothed columns get the monotonic correction; the two are alternatives.
        MonotonicSteps(rTreatment, runs, col, direction, bCoarseIncrement);
    }
    if (rTreatment.miTreatment & BatchYVarTreatment::SHIFTED) {
        ShiftSteps(runs, col);
        // The first initialisation saw unshifted values, so normalising gets one based on the
        // shifted column. A treatment that arrived initialised keeps its limits, so new data are
        // treated on the same terms as before.
        if ((rTreatment.miTreatment & BatchYVarTreatment::NORMALIZED) && !bInitialised)
            rTreatment.Initialize(col.Values(), *pBeginnings, pAlignValues);
    }
    if (rTreatment.miTreatment & BatchYVarTreatment::NORMALIZED)
        NormalizeSteps(rTreatment, pPredData, runs, pObsInfos, iValue, col, direction);
    return true;
}
} // namespace

bool BatchPreProcessSegment::PreProcess(const DatasetProjectServices& project, BatchYVarTreatment& rTreatment,
                                        NCDataMatrix<float>& rMatrix, const ObservationInfoVector* pObsInfos,
                                        const PredictionData* pPredData, int iValue, bool bCoarseIncrement,
                                        const NCDataVector<float>* pAlignValues)
{
    // The steps work on column 1 only, so a wider matrix is refused rather than partly treated.
    if (rMatrix.SizeColumns() != 1)
        throw NCInternalError("BatchPreProcessSegment::PreProcess", ExceptionMessage("rMatrix.SizeColumns() == 1"));
    return PreProcessSteps(project, rTreatment, MatrixColumn{rMatrix, 1}, pObsInfos, pPredData, iValue,
                           bCoarseIncrement, pAlignValues);
}

bool BatchPreProcessSegment::PreProcess(const DatasetProjectServices& project, BatchYVarTreatment& rTreatment,
                                        NCDataVector<float>& rValues, const ObservationInfoVector* pObsInfos,
                                        const PredictionData* pPredData, int iValue, bool bCoarseIncrement,
                                        const NCDataVector<float>* pAlignValues)
{
    return PreProcessSteps(project, rTreatment, VectorColumn{rValues}, pObsInfos, pPredData, iValue, bCoarseIncrement,
                           pAlignValues);
}

// The runs must already end with the marker rows + 1, because each run's last row is taken from
// the next entry. Shift and Normalize need the same.
void BatchPreProcessSegment::MakeItMonotonic(const BatchYVarTreatment& treatment,
                                             const NCIntegralVector<int, kMisInt>& runs, NCDataMatrix<float>& rMatrix,
                                             int iColumn, int iDirection, bool bCoarseIncrement)
{
    MonotonicSteps(treatment, runs, MatrixColumn{rMatrix, iColumn}, iDirection, bCoarseIncrement);
}

void BatchPreProcessSegment::Shift(const NCIntegralVector<int, kMisInt>& runs, NCDataMatrix<float>& rMatrix,
                                   int iColumn)
{
    ShiftSteps(runs, MatrixColumn{rMatrix, iColumn});
}

void BatchPreProcessSegment::Normalize(const BatchYVarTreatment& treatment, const PredictionData* pPredData,
                                       const NCIntegralVector<int, kMisInt>& runs,
                                       const ObservationInfoVector* pObsInfos, int iValue, NCDataMatrix<float>& rMatrix,
                                       int iColumn, int iDirection)
{
    NormalizeSteps(treatment, pPredData, runs, pObsInfos, iValue, MatrixColumn{rMatrix, iColumn}, iDirection);
}

bool BatchPreProcessSegment::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 3, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mTreatment, dir, 0);
        WriteToStreamDir(mbCoarseIncrement, dir, 1);
        // Entry 2 is left out when there are no alignment values, and reading takes its absence as
        // null.
        if (mpAlignValues)
            WriteToStreamDir(*mpAlignValues, dir, 2);
    });
}

bool BatchPreProcessSegment::UStreamableRead(std::istream& is, unsigned short)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        // Everything is read into locals and assigned at the end, so an exception during reading
        // leaves the segment as it was.
        BatchYVarTreatment treatment;
        ReadFromStreamDir(treatment, dir, 0, true);
        // Segments stored without the flag used the coarser increment.
        bool bCoarse = true;
        ReadFromStreamDir(bCoarse, dir, 1, false);
        std::unique_ptr<NCDataVector<float>> pAlign;
        if (dir.GetInput(2)) {
            pAlign = std::make_unique<NCDataVector<float>>();
            // An entry that is present but cannot be read counts as no alignment values.
            if (!ReadFromStreamDir(*pAlign, dir, 2, false))
                pAlign.reset();
        }
        mTreatment = treatment;
        mbCoarseIncrement = bCoarse;
        mpAlignValues = std::move(pAlign);
        return true;
    });
}
