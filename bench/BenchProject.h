// The least project the dataset benchmarks need: variable and observation
// tables and unique identifiers; no models, no stored datasets.
#pragma once

#include <memory>

#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/dataset.h"

// Stands in for a full project: the variable and observation tables and the id counter hold real
// state, while the other overrides do nothing or return a fixed answer.
class BenchProject : public DatasetProjectServices
{
public:
    // lastID counts as already taken: after BenchProject(10) the first GenerateUniqueID gives 11,
    // so pass the highest id in use.
    explicit BenchProject(unsigned int lastID) : muNext(lastID) {}

    NCVariables& GetVariables() override { return mVariables; }
    const NCVariables& GetVariables() const override { return mVariables; }
    NCObservations& GetObservations() override { return mObservations; }
    const NCObservations& GetObservations() const override { return mObservations; }
    unsigned int GenerateUniqueID() override { return ++muNext; }
    bool DeleteAllModels(int, const NCIntegralVector<unsigned int, 0u>*) override { return true; }
    void TryToRemoveUnusedModelDataset(int, int) override {}
    std::unique_ptr<PurgeVarObsBlocker> GetPurgeVarObsBlocker() override
    {
        return std::make_unique<PurgeVarObsBlocker>(mbPurge);
    }
    void SetIsDirty(bool) override {}
    // The lookups return null for every number, so code run on this project must hold its datasets
    // itself.
    std::shared_ptr<const NCDataContainerBase> GetDataSetInfo(int) const override { return nullptr; }
    std::shared_ptr<const NCDataSet> GetDataSet(int) const override { return nullptr; }
    DvStreamSource* GetDataSource() const override { return nullptr; }
    void SaveDataSet(const std::shared_ptr<const NCDataSet>&) override {}
    void SaveDataSetInfo() override {}

    // Public, so a benchmark can reach the same tables that the getters return by reference.
    NCVariables mVariables;
    NCObservations mObservations;

private:
    unsigned int muNext;
    bool mbPurge = false;
};
