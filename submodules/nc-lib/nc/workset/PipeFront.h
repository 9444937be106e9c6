// The first stage of a block pipe: it holds the column terms of its block and
// makes new block data with one column per term from a data matrix whose
// columns are variables: the plain value; a plain lag (the value a fixed
// number of observations earlier, never across a phase run of batch data); a
// dynamic lag (the value at an earlier point of a time variable, or of a
// distance travelled at a speed, found by interpolation); or the 0/1 indicator
// of one setting of a qualitative variable. The exclusion rules of the
// workset are applied last.
//
// Invariants and contracts:
//  1. The front's term list shares its body with the list it was built from:
//     the normal increments Load settles (at fitting) are written in place and
//     so stored with the pipe and the workset. Computing an increment while
//     predicting is an internal error: predictions use the stored ones.
//  2. Load keeps its working data on the stack; loads sharing a term-list body
//     must not run at once while an increment is still unset.
//  3. Load returns no block data when cancelled or when the result would have
//     no rows or no columns.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/IntegralVector.h"
#include "nc/workset/ColumnTerm.h"

class BlockData;
class DataAdapter;
class DatasetProjectServices;
class ExcludeStruct;
class NCProgress;
class NCVariables;
class PredictionData;
template <typename T>
class NCDataMatrix;

// Variable unique identifier to the 1-based matrix column holding it.
using NCLookupMap = std::map<unsigned int, int>;
// The exclusion rules of a workset grouped by variable.
using VariableExcludeStructVecMap = std::map<unsigned int, std::vector<ExcludeStruct>>;

class PipeFront : public UStreamBase
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    // A front without a term list (before reading from a stream).
    PipeFront();
    // A front with a copy of the list (the copy shares the list's body).
    explicit PipeFront(const ColumnTerms& terms);
    ~PipeFront() override;

    const ColumnTerms* GetColumnTerms() const { return mpColumnTerms.get(); }
    // The unique identifiers the front loads; the caller owns the list.
    std::unique_ptr<NCUIntVector> GetVariables(bool bSkipQualitative) const;
    void RemoveColumnTerms(const std::vector<std::shared_ptr<const ColumnTerm>>& terms);

    // Whether rows a and b lie in different phase runs of batch data. Empty
    // phase beginnings are filled from the observations and kept.
    bool CrossesPhaseBoundary(int a, int b, const ObservationInfoVector* pInfos, const DatasetProjectServices& project,
                              NCIntVector& rPhaseBeginnings) const;

    // Makes the block data. pPredData is null when fitting; pSelection (may be
    // null) lists the data rows of the block rows; pRules (may be null) are
    // applied last; with bNoPhase lags may cross phase runs. *pMinLag (when
    // given) receives the smallest plain lag over the terms, 0 when a term is
    // unlagged or dynamically lagged. Null when cancelled or empty.
    std::unique_ptr<BlockData> Load(const PredictionData* pPredData, const NCDataMatrix<float>* pMatrix,
                                    const NCLookupMap* pLookup, const NCVariables* pVariables,
                                    const ObservationInfoVector* pInfos, const NCIntVector* pSelection,
                                    std::shared_ptr<const DatasetProjectServices> pProject, NCProgress* pProgress,
                                    const VariableExcludeStructVecMap* pRules, bool bNoPhase, int* pMinLag) const;

private:
    std::unique_ptr<ColumnTerms> mpColumnTerms;
};

// The normal increment of a time column: median + 3 |Q3 - Q1| of the
// differences of consecutive present values, restarting one row after each
// phase beginning (the increments stored at fitting rely on that); -99 when
// fewer than two differences exist.
double GetColumnIncrement(const NCIntVector* pSelection, const DataAdapter& rAdapter, int iColumn,
                          const NCIntVector& phaseBeginnings);

// Applies the exclusion rules to freshly loaded block data (replacement of
// values, exclusion of whole rows, which become missing).
void ApplyQuickInfoTrimming(const VariableExcludeStructVecMap* pRules, ColumnTerms* pTerms,
                            const NCIntVector* pSelection, BlockData& rData, const PredictionData* pPredData,
                            const NCIntVector& phaseBeginnings, const ObservationInfoVector& infos,
                            const NCObservations& observations);
