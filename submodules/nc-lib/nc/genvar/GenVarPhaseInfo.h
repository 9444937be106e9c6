// The batch and phase structure of one formula evaluation's target rows and
// its current selection of phases and rows.
//
// 1. Segments are runs of consecutive target rows from one phase beginning
//    to the row before the next; 1..miNumSegments in row order.
// 2. Without batch structure there are no segments and every row counts as
//    selected.
// 3. Segment numbers outside 1..miNumSegments and a source that answers
//    batch structure without beginnings are NCInternalError, never an abort.
// One object per evaluation, on one thread; neither copied nor shared.
#pragma once

#include <memory>
#include <vector>

#include "nc/genvar/parstr.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class VariableSource;

class GenVarPhaseInfo
{
public:
    GenVarPhaseInfo() = default;
    ~GenVarPhaseInfo() { Clear(); }
    GenVarPhaseInfo(const GenVarPhaseInfo&) = delete;
    GenVarPhaseInfo& operator=(const GenVarPhaseInfo&) = delete;

    void Clear();
    void Update(const VariableSource* pSource);
    void SelectAllObservations();
    // Selects the rows of the phases; false after a reported error.
    bool SelectPhase(const IntegerSet* pPhases, void* scanner, bool bUsingPhase);
    bool GetPhaseOffsetAndLength(int segment, int& start, int& length) const;
    bool IsPhaseSelected(int segment) const;
    bool IsObsSelected(int row) const;
    // A new vector owned by the caller, or null.
    NCIntegralVector<int, NCMissing::kMisInt>* GetBatchBeginnings() const;
    bool GetAveragePhaseLenghtAndMaturity(const GenVarMatrix* pMatrix, int column, int segment, float& startAverage,
                                          float& endAverage, int& length) const;

    std::vector<int> mpSegmentStarts;
    std::vector<int> mpSegmentPhases;
    std::unique_ptr<NCIntegralVector<int, NCMissing::kMisInt>> mpBatchBeginnings;
    int miTargetRows = 0;
    std::vector<bool> mvecSelectedRows;
    int miNumPhases = 0;
    int miNumSelectedPhases = 0;
    std::vector<int> mpSelectedPhases;
    int miNumSegments = 0;
    bool mbIsBatch = false;
    bool mbHasPhases = false;
    bool mbUsingPhase = false;

private:
    void CheckSegment(int segment) const;
};
