// A data container that combines datasets of a project into one table. The
// first dataset is the base: its variables and observations come first, in
// its own order; each further dataset adds the variables and observations
// the table does not have yet, matched by unique identifier. The values are
// assembled on the first request and kept.
//
// Only the plain row layout is offered: the phase-iteration selection must
// hold -1 (the rows are the datasets' own observations).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/DataContainerBase.h"

class FullCompoundDataset : public NCDataContainer
{
public:
    // Throws NCError when a listed dataset does not exist, when the list is
    // empty, or when the selection asks for a phase-iteration row layout.
    FullCompoundDataset(const std::shared_ptr<DatasetProjectServices>& project, const std::vector<int>& datasets,
                        const std::set<int>& phaseIterations);

    int GetNumber() const override { return mDatasets.size() == 1 ? mDatasets.front() : -1; }
    int GetDataType() const override { return mDataType; }
    std::string GetName() const override;
    const ObservationInfoVector& GetObservationInfoVector() const override { return mObsInfos; }
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override { return mVarIDs; }
    int SizeObservations() const override { return mObsInfos.Size(); }
    int SizeVariables() const override { return mVarIDs.Size(); }
    const std::vector<int>& GetUsedObsAliases() const override { return mUsedObsAliases; }
    const std::vector<int>& GetUsedVarAliases() const override { return mUsedVarAliases; }
    const std::string& GetVariableID(int ix, int alias) const override;
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return mBatchInfo; }
    std::shared_ptr<const ClassInfoVector> GetPhaseInfoVector() const override { return mPhaseInfo; }
    NCDataMatrix<float> DoGetData(bool bLocalCentering,
                                  std::shared_ptr<const DefaultCenterValues> pDefaults) const override;

    const std::vector<int>& GetDatasets() const noexcept { return mDatasets; }
    const std::set<int>& GetPhaseIterations() const noexcept { return mPhaseIterations; }

    // Copies the values of dataset n into the table's matrix, by observation
    // and variable unique identifiers; cells the dataset does not have keep
    // their value.
    static void AddDataFromDS(int n, const ObservationInfoVector& rows, const NCIntegralVector<unsigned int, 0u>& cols,
                              const DatasetProjectServices& project, NCDataMatrix<float>& rData);

private:
    void SetupDatasets(const DatasetProjectServices& project);
    NCDataMatrix<float> SetupDataMatrix() const;

    std::vector<int> mDatasets;
    std::set<int> mPhaseIterations;
    NCIntegralVector<unsigned int, 0u> mVarIDs;
    ObservationInfoVector mObsInfos;
    std::shared_ptr<BatchInfoVector> mBatchInfo;
    std::shared_ptr<ClassInfoVector> mPhaseInfo;
    int mDataType = 0;
    std::vector<int> mUsedObsAliases;
    std::vector<int> mUsedVarAliases;
    mutable std::unique_ptr<NCDataMatrix<float>> mpData;
};
