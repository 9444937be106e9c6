/*
 * Turns the phase beginnings a source reports into a table of segments, and keeps one flag per
 * target row telling whether a formula works on that row. Update fills both and has to run before
 * a selection means anything; SelectPhase then clears the flags of segments whose phase is not
 * listed. IsPhaseSelected answers from the list of phase numbers, IsObsSelected from the row
 * flags. Segment and row numbers count from 1 while the segment vectors count from 0, hence the
 * "segment - 1" in the lookups.
 */
#include "nc/genvar/GenVarPhaseInfo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nc/genvar/GenVarDetail.h"
#include "nc/genvar/VariableSource.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

void GenVarPhaseInfo::Clear()
{
    mpSegmentStarts.clear();
    mpSegmentPhases.clear();
    mpSelectedPhases.clear();
    mpBatchBeginnings.reset();
    miTargetRows = 0;
    miNumPhases = 0;
    miNumSelectedPhases = 0;
    miNumSegments = 0;
    mvecSelectedRows.clear();
    mbIsBatch = false;
    mbHasPhases = false;
    mbUsingPhase = false;
}

void GenVarPhaseInfo::Update(const VariableSource* pSource)
{
    // Old state goes first because a source without batch structure ends the update early:
    // miNumPhases then stays 0 and no segments of an earlier source remain.
    Clear();
    miTargetRows = std::max(0, pSource->SizeTargetValues());
    NCIntegralVector<int, kMisInt> batches;
    NCIntegralVector<int, kMisInt> phases;
    mbIsBatch = pSource->GetPhaseInfo(batches, phases, miNumPhases);
    if (!mbIsBatch)
        return;
    if (batches.Size() == 0)
        throw NCInternalError("submodules/nc-lib/nc/genvar/GenVarPhaseInfo !oBatchBeginnings.empty()");
    if (phases.Size() == 0)
        throw NCInternalError("submodules/nc-lib/nc/genvar/GenVarPhaseInfo !oPhaseBeginnings.empty()");
    // Beginnings that data could put out of order or out of range would make
    // segments of negative length: refused as a broken structure.
    for (int k = 1; k <= phases.Size(); ++k)
        if (phases[k] < 1 || phases[k] > std::max(1, miTargetRows) || (k > 1 && phases[k] <= phases[k - 1]))
            throw NCInternalError("GenVarPhaseInfo::Update phase beginnings");
    // The first beginning may lie above row 1. Rows before it belong to no segment, so SelectPhase
    // never clears their flags.
    miNumSegments = phases.Size();
    mbHasPhases = miNumPhases > 0;
    mpBatchBeginnings = std::make_unique<NCIntegralVector<int, kMisInt>>(batches);
    // One element more than there are rows, so that the 1-based row number is the index; element 0
    // stands for no row.
    mvecSelectedRows.assign(static_cast<std::size_t>(miTargetRows) + 1, false);
    // Has an effect only because mbIsBatch is already set and Clear has reset mbUsingPhase.
    SelectAllObservations();
    mpSegmentStarts.resize(static_cast<std::size_t>(miNumSegments));
    mpSegmentPhases.resize(static_cast<std::size_t>(miNumSegments));
    for (int k = 0; k < miNumSegments; ++k) {
        mpSegmentStarts[static_cast<std::size_t>(k)] = phases[k + 1];
        // The phase of a segment is read at its first row. Several segments can carry the same
        // phase number, for instance one in each batch.
        mpSegmentPhases[static_cast<std::size_t>(k)] = pSource->GetObservationPhase(phases[k + 1]);
    }
}

void GenVarPhaseInfo::SelectAllObservations()
{
    // Once UsingPhase has been applied the flags are no longer reset, so a later Phase call can
    // only narrow that selection, not bring its deselected rows back.
    if (mbIsBatch && !mbUsingPhase)
        std::fill(mvecSelectedRows.begin(), mvecSelectedRows.end(), true);
}

bool GenVarPhaseInfo::SelectPhase(const IntegerSet* pPhases, void* scanner, bool bUsingPhase)
{
    if (!mbIsBatch)
        return true;
    if (bUsingPhase) {
        if (mbUsingPhase) {
            yyerror(scanner, std::string("The 'UsingPhase' expression can only be used once in an expression."));
            return false;
        }
        // Set before the call to SelectAllObservations below, which therefore leaves the flags
        // alone for this call too.
        mbUsingPhase = true;
    }
    // With batches but no phases the list is not looked at: even an empty one succeeds.
    if (!mbHasPhases) {
        SelectAllObservations();
        return true;
    }
    // A phase number no int holds is refused, naming it, before the
    // selection changes: its low 32 bits would select another phase.
    if (pPhases && !GenVarDetail::Reporting(scanner, [pPhases] {
            GenVarDetail::RequireInts(*pPhases,
                                      ExceptionMessage("The phase {1} is out of range; phases must fit in 32 bits."));
        }))
        return false;
    miNumSelectedPhases = 0;
    mpSelectedPhases.clear();
    if (!pPhases || pPhases->empty()) {
        yyerror(scanner, std::string("Function Phase(...) was called with no phases specified."));
        return false;
    }
    for (const std::int64_t p : *pPhases)
        mpSelectedPhases.push_back(static_cast<int>(p));
    // The binary searches need ascending order, and repeats must not count twice: 3, 1, 3 becomes
    // 1, 3 with a count of 2.
    std::sort(mpSelectedPhases.begin(), mpSelectedPhases.end());
    mpSelectedPhases.erase(std::unique(mpSelectedPhases.begin(), mpSelectedPhases.end()), mpSelectedPhases.end());
    miNumSelectedPhases = static_cast<int>(mpSelectedPhases.size());
    SelectAllObservations();
    // Flags are only ever cleared here; rows of listed phases keep what they had.
    for (int s = 1; s <= miNumSegments; ++s) {
        const int phase = mpSegmentPhases[static_cast<std::size_t>(s - 1)];
        if (std::binary_search(mpSelectedPhases.begin(), mpSelectedPhases.end(), phase))
            continue;
        int start = 0;
        int length = 0;
        GetPhaseOffsetAndLength(s, start, length);
        for (int r = start; r < start + length; ++r)
            mvecSelectedRows[static_cast<std::size_t>(r)] = false;
    }
    return true;
}

void GenVarPhaseInfo::CheckSegment(int segment) const
{
    if (segment < 1 || segment > miNumSegments)
        throw NCInternalError("submodules/nc-lib/nc/genvar/GenVarPhaseInfo segment number");
}

bool GenVarPhaseInfo::GetPhaseOffsetAndLength(int segment, int& start, int& length) const
{
    CheckSegment(segment);
    start = mpSegmentStarts[static_cast<std::size_t>(segment - 1)];
    // A segment ends just before the next one starts, the last one at the final target row. With
    // starts 1, 5, 8 and 10 rows, segment 2 has length 8 - 5 = 3 and segment 3 has length 11 - 8 =
    // 3.
    const int next = segment < miNumSegments ? mpSegmentStarts[static_cast<std::size_t>(segment)] : miTargetRows + 1;
    length = std::max(0, next - start);
    return true;
}

bool GenVarPhaseInfo::IsPhaseSelected(int segment) const
{
    // Tested before the segment number, since without phases any number counts as selected.
    if (!mbHasPhases)
        return true;
    if (segment < 1 || segment > miNumSegments)
        return false;
    // No phase numbers are listed until SelectPhase has stored some, and until then every segment
    // counts as selected.
    if (miNumSelectedPhases == 0)
        return true;
    if (miNumSelectedPhases < 0)
        return false;
    // All phases are chosen only when every existing phase number is. As
    // many numbers as there are phases do not make every phase chosen: with
    // phases 1, 2 and 3, Phase(x, [1, 2, 4]) would then run the column
    // functions (Lag, Delta, CumSum, the EWMA ...) over the rows of phase 3
    // too, which Phase(x, [1, 2]) leaves as they are, and Phase(x, [7, 8])
    // on two phases would run them over every row it deselects.
    const int phase = mpSegmentPhases[static_cast<std::size_t>(segment - 1)];
    return std::binary_search(mpSelectedPhases.begin(), mpSelectedPhases.end(), phase);
}

bool GenVarPhaseInfo::IsObsSelected(int row) const
{
    if (!mbIsBatch)
        return true;
    if (row < 1 || row > miTargetRows)
        return false;
    return mvecSelectedRows[static_cast<std::size_t>(row)];
}

NCIntegralVector<int, kMisInt>* GenVarPhaseInfo::GetBatchBeginnings() const
{
    if (!mbIsBatch || !mpBatchBeginnings)
        return nullptr;
    return new NCIntegralVector<int, kMisInt>(*mpBatchBeginnings);
}

// Averages over all segments with the same phase as the given one, whatever rows are selected: the
// first value found near the start, the last found near the end, and a typical length.
bool GenVarPhaseInfo::GetAveragePhaseLenghtAndMaturity(const GenVarMatrix* pMatrix, int column, int segment,
                                                       float& startAverage, float& endAverage, int& length) const
{
    CheckSegment(segment);
    if (!pMatrix || column < 1 || column > pMatrix->miNumColumns)
        throw NCInternalError("submodules/nc-lib/nc/genvar/GenVarPhaseInfo column number");
    const int phase = mpSegmentPhases[static_cast<std::size_t>(segment - 1)];
    const float* v = pMatrix->mppColumns[static_cast<std::size_t>(column)];
    std::vector<int> lengths;
    double startSum = 0.0;
    double endSum = 0.0;
    int startCount = 0;
    int endCount = 0;
    for (int s = 1; s <= miNumSegments; ++s) {
        if (mpSegmentPhases[static_cast<std::size_t>(s - 1)] != phase)
            continue;
        int first = 0;
        int n = 0;
        GetPhaseOffsetAndLength(s, first, n);
        lengths.push_back(n);
        // The column may have fewer rows than the segment reaches; the cap keeps the reads inside
        // it.
        const int last = std::min(first + n - 1, pMatrix->miNumRows);
        // Looks for a start value only in the first half, so a late value is not taken for one.
        // With rows 1 to 5 it tries 1 to 3, and the end search tries 5 down to 3; a segment
        // without a value there adds nothing to the sum or the count.
        for (int r = first; r <= last - n / 2; ++r)
            if (v[r] != kMis) {
                startSum += v[r];
                ++startCount;
                break;
            }
        for (int r = last; r >= first + n / 2; --r)
            if (v[r] != kMis) {
                endSum += v[r];
                ++endCount;
                break;
            }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    startAverage = startCount ? static_cast<float>(startSum / startCount) : nan;
    // If neither end had a value in any segment, the start is NaN and the end 1; if only the end
    // values are lacking, the end is NaN.
    endAverage = endCount ? static_cast<float>(endSum / endCount) : (startCount == 0 ? 1.0f : nan);
    std::sort(lengths.begin(), lengths.end());
    const std::size_t n = lengths.size();
    // The given segment matches its own phase, so there is at least one length and neither this
    // nor the mean divides by zero.
    const int median = n % 2 ? lengths[n / 2] : (lengths[n / 2 - 1] + lengths[n / 2]) / 2;
    long long sum = 0;
    for (const int l : lengths)
        sum += l;
    const int mean = static_cast<int>(sum / static_cast<long long>(n));
    // The smaller of the two limits the pull of unusual batches: lengths 4, 6, 11 have median 6
    // and mean 7 and give 6; lengths 2, 8, 9 have median 8 and mean 6 (19 / 3 cut down) and also
    // give 6.
    length = std::min(median, mean);
    return true;
}
