// Helpers shared by the batch-aligned result accessors
// (GetProjectDataAligned*.cpp): batches and phase segments of an observation
// list, batch names, the aligned column objects and the " (Aligned)" mark.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "nc/model/TriState.h"
#include "nc/results/ColumnIDs.h"
#include "nc/util/MissingValue.h"

class DateTimeVariableInfo;
class NCObservations;
class NCProject;
class ObservationInfo;
template <class Info>
class VarObsInfoVector;
template <typename FloatType>
class NCDataVector;
template <typename FloatType>
class NCDataMatrix;
template <typename T, T Missing>
class NCIntegralVector;

namespace GetProjectDataAlignedDetail
{
using ObservationInfoVector = VarObsInfoVector<ObservationInfo>;

// The batches of an observation list (1-based positions of their first
// observations), its phase segments (runs of one batch, phase and phase
// iteration), each batch's first segment (1-based) and segment count, and
// the largest segment count (1 without batches). NCError for observations
// without a batch series.
struct Segments
{
    std::vector<int> batchBeg;
    std::vector<int> segBeg;
    std::vector<int> firstSeg;
    std::vector<int> segCount;
    int maxIter = 1;
};
Segments FindSegments(const NCObservations& rObservations, const ObservationInfoVector& rObs);
// The same from the runs' and the batches' beginnings already found.
Segments SegmentsOf(const NCIntegralVector<int, NCMissing::kMisInt>& runs,
                    const NCIntegralVector<int, NCMissing::kMisInt>& batches);

// The grid written once per phase iteration, as one row.
NCDataMatrix<float> RepeatedGrid(const NCDataVector<float>& grid, int iIterations);
// The observation's identifier in the batch series ("" without one).
std::string BatchName(const NCObservations& rObservations, const ObservationInfo* pObs);
// The translated " (Aligned)" of batch-aligned result names.
std::string Aligned();
// NCError "Batch index not found." for an entry outside -1..nBatches.
void CheckBatchList(const std::list<int>* pBatches, int nBatches);
// Whether the model's kind is PCA (the low byte of its type).
bool IsPCAKind(const NCProject& rProject, int iModel);
// The column objects: every grid point once per phase iteration, with the
// selected batches (null: all) that reach that iteration; the segments of
// rObs when found already.
ColumnIDs::AlignmentVector GetAlignedIDs(int iPhase, const NCObservations& rObservations,
                                         const NCDataVector<float>& grid, const ObservationInfoVector& rObs,
                                         const std::list<int>* pBatches, const Segments* pSegments = nullptr);
// The variable's date-time description; null for any other variable.
const DateTimeVariableInfo* DateTimeOf(const NCProject& rProject, unsigned int uVariable);
// The class (phase) number of the first observation (0 without one).
int PhaseOf(const ObservationInfoVector& rObs);
// The 99% limit of the T2 of A components over N batches:
// float(A(N - 1)) / float(N - A) times the F quantile of upper tail 0.01f;
// NCError "T2Crit can not be calculated." unless 1 <= A < N.
double T2CritOfBatches(int A, int N);
// The variable aliases the model's data use (none without data).
std::vector<int> UsedVarAliases(const NCProject& rProject, int iModel);
// The statistic rows asked for: -1 (average) first, then 0 (deviation).
inline std::list<int> StatisticList(bool bAverage, bool bStdDev)
{
    std::list<int> list;
    if (bAverage)
        list.push_back(-1);
    if (bStdDev)
        list.push_back(0);
    return list;
}
// A switch as the tri-state no or yes.
inline TriState::State Tri(bool b)
{
    return b ? TriState::Yes : TriState::No;
}
} // namespace GetProjectDataAlignedDetail
