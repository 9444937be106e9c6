// Where a formula's values come from: the target rows, the variables that a
// formula addresses by position, values by unique identifier, qualitative
// settings, batch and phase structure and the project.
//
// Answers for what is not available: 0xFFFFFFFF (no such variable), false,
// or null. Positions and rows are 1-based; a dataset number below 1 means
// the source's own dataset.
#pragma once

#include <memory>
#include <vector>

#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

struct GenVarMatrix;
class NCProjectBase;
class ObservationInfo;
template <class Info>
class VarObsInfoVector;
using ObservationInfoVector = VarObsInfoVector<ObservationInfo>;

class VariableSource
{
public:
    static constexpr unsigned int kNoVariable = 0xFFFFFFFFu;

    virtual ~VariableSource() = default;
    // The phase number of a target row.
    virtual int GetObservationPhase(int row) const = 0;
    // False without batch structure (the arguments keep their contents);
    // else the first rows of the batches and of the phase segments, and the
    // number of phases (0: no phases).
    virtual bool GetPhaseInfo(NCIntegralVector<int, NCMissing::kMisInt>& batchBeginnings,
                              NCIntegralVector<int, NCMissing::kMisInt>& phaseBeginnings, int& numPhases) const = 0;
    // A new matrix, one column per identifier in list order; null when the
    // values are not available.
    virtual GenVarMatrix* GetIDVar(const std::vector<unsigned int>& ids, int dataset) const = 0;
    virtual unsigned int GetVariableID(int position, int dataset) const = 0;
    virtual const ObservationInfoVector* GetObservationInfoVector() const = 0;
    virtual std::shared_ptr<const NCProjectBase> GetProject() const = 0;
    virtual bool IsQualitative(int position, int dataset) const = 0;
    virtual int SizeSettings(int position) const = 0;
    virtual int SizeTargetValues() const = 0;
    virtual int SizeVariables() const = 0;
};
