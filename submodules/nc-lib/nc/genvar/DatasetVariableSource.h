// The variable source over one stored dataset: its observations are the
// target rows and its variables are addressed by position. Keeps the
// dataset alive and never changes it; every answer is read afresh.
#pragma once

#include <memory>

#include "nc/genvar/VariableSource.h"
#include "nc/util/MissingValue.h"

class NCDataSet;

class DatasetVariableSource : public VariableSource
{
public:
    explicit DatasetVariableSource(std::shared_ptr<const NCDataSet> pDataSet);

    int GetObservationPhase(int row) const override;
    bool GetPhaseInfo(NCIntegralVector<int, NCMissing::kMisInt>& batchBeginnings,
                      NCIntegralVector<int, NCMissing::kMisInt>& phaseBeginnings, int& numPhases) const override;
    GenVarMatrix* GetIDVar(const std::vector<unsigned int>& ids, int dataset) const override;
    unsigned int GetVariableID(int position, int dataset) const override;
    const ObservationInfoVector* GetObservationInfoVector() const override;
    std::shared_ptr<const NCProjectBase> GetProject() const override;
    bool IsQualitative(int position, int dataset) const override;
    int SizeSettings(int position) const override;
    int SizeTargetValues() const override;
    int SizeVariables() const override;

    // The stored values of the variables ids of the dataset as a new matrix,
    // columns named "vid<id>" (own dataset: dataset < 1) or "D<n>:vid<id>";
    // null when an identifier is not a variable of the dataset.
    static GenVarMatrix* ReadColumns(const NCDataSet& data, const std::vector<unsigned int>& ids, int dataset);

private:
    std::shared_ptr<const NCDataSet> mpDataSet;
};
