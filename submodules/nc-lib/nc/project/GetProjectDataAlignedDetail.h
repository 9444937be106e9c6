// Helpers shared by the batch-aligned result accessors
// (GetProjectDataAligned*.cpp): batches and phase segments of an observation
// list, batch names, the aligned column objects and the " (Aligned)" mark.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "nc/project/ColumnIDs.h"

class DateTimeVariableInfo;
class NCObservations;
class NCProject;
class ObservationInfo;
template <class Info>
class VarObsInfoVector;
template <typename FloatType>
class NCDataVector;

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

// The observation's identifier in the batch series ("" without one).
std::string BatchName(const NCObservations& rObservations, const ObservationInfo* pObs);
// The translated " (Aligned)" of batch-aligned result names.
std::string Aligned();
// NCError "Batch index not found." for an entry outside -1..nBatches.
void CheckBatchList(const std::list<int>* pBatches, int nBatches);
// Whether the model's kind is PCA (the low byte of its type).
bool IsPCAKind(const NCProject& rProject, int iModel);
// The column objects: every grid point once per phase iteration, with the
// selected batches (null: all) that reach that iteration.
ColumnIDs::AlignmentVector GetAlignedIDs(int iPhase, const NCObservations& rObservations,
                                         const NCDataVector<float>& grid, const ObservationInfoVector& rObs,
                                         const std::list<int>* pBatches);
// The variable's date-time description; null for any other variable.
const DateTimeVariableInfo* DateTimeOf(const NCProject& rProject, unsigned int uVariable);
// The class (phase) number of the first observation (0 without one).
int PhaseOf(const ObservationInfoVector& rObs);
} // namespace GetProjectDataAlignedDetail
