// An in-memory project for the dataset tests: it owns the variables and
// observations, hands out unique identifiers and records model deletions.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"

// The data members are public on purpose of use: a test sets switches such as mbAllowModelDeletion
// or mbPurgeBlocked before a call and reads the counters and lists after it. The overrides do no
// work beyond returning or recording these members.
class TestProject : public DatasetProjectServices
{
public:
    static std::shared_ptr<TestProject> Make() { return std::make_shared<TestProject>(); }

    NCVariables& GetVariables() override { return mVariables; }
    const NCVariables& GetVariables() const override { return mVariables; }
    NCObservations& GetObservations() override { return mObservations; }
    const NCObservations& GetObservations() const override { return mObservations; }
    // The first identifier handed out is 1001, since the counter starts at 1000 and is raised
    // before use. That keeps clear of AddNumberedVariables, which uses 101 to 100 + n, as long as
    // n is at most 900.
    unsigned int GenerateUniqueID() override { return ++muNextID; }
    bool DeleteAllModels(int iDatasetNumber, const NCIntegralVector<unsigned int, 0u>* pVarIDs) override
    {
        // A null list is recorded as -1, to tell it from an empty list, which is recorded as 0.
        mDeleteCalls.push_back({iDatasetNumber, pVarIDs ? pVarIDs->Size() : -1});
        return mbAllowModelDeletion;
    }
    void TryToRemoveUnusedModelDataset(int iDatasetNumber, int iModelNumber) override
    {
        mRemovedModelDatasets.emplace_back(iDatasetNumber, iModelNumber);
    }
    std::unique_ptr<PurgeVarObsBlocker> GetPurgeVarObsBlocker() override
    {
        return std::make_unique<PurgeVarObsBlocker>(mbPurgeBlocked);
    }
    void SetIsDirty(bool bDirty) override { mbDirty = bDirty; }
    // The number is ignored: there is one summary, null until a test sets it.
    std::shared_ptr<const NCDataContainerBase> GetDataSetInfo(int) const override { return mpSummary; }
    std::shared_ptr<const NCDataSet> GetDataSet(int iNumber) const override
    {
        const auto it = mDataSets.find(iNumber);
        // An unknown number gives a null pointer and leaves the map as it was, which operator[]
        // would not.
        return it == mDataSets.end() ? nullptr : it->second;
    }
    // The project keeps ownership; the result is null until a test supplies a source.
    DvStreamSource* GetDataSource() const override { return mpSource.get(); }
    void SaveDataSet(const std::shared_ptr<const NCDataSet>&) override { ++miSavedDataSets; }
    void SaveDataSetInfo() override { ++miSavedSummaries; }
    int GetNumModels() const override { return miNumModels; }
    // Points at the member itself, so settings stored later are seen through a pointer obtained
    // earlier.
    const BatchImportSettings* GetBatchImportSettings() const override { return &mBatchSettings; }
    void SetBatchImportSettings(const BatchImportSettings* pSettings) override
    {
        // Null is not accepted here, as the pointer is dereferenced at once. The caller keeps its
        // own object.
        mBatchSettings = BatchImportSettings(*pSettings);
        ++miBatchSettingsStored;
    }
    std::shared_ptr<const LocalCenteringData> GetLocalCenteringData() const override { return mpLocalCentering; }

    // Adds an observation with the given identifiers and returns its info.
    const ObservationInfo* AddObservation(std::vector<std::string> ids)
    {
        // The container owns the info, so the returned pointer must not be deleted. No index is
        // passed, so the identifiers are not checked against one.
        return mObservations.Add(std::make_unique<ObservationInfo>(std::move(ids), GenerateUniqueID()), nullptr);
    }

    // Quantitative variables "v1".."vn" with the unique identifiers 101..100+n.
    NCIntegralVector<unsigned int, 0u> AddNumberedVariables(int n)
    {
        NCIntegralVector<unsigned int, 0u> ids(n);
        for (int c = 1; c <= n; ++c) {
            // Fixed numbers let a test name a variable without looking it up, for example 101 for
            // the first. A second call on the same project would start from 101 again.
            ids(c) = static_cast<unsigned int>(100 + c);
            mVariables.AddVariable(std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(c), ids[c], "", -1,
                                                                              -1, VariableInfo::REGULAR_VARIABLE),
                                   nullptr);
        }
        return ids;
    }

    // Observations "o1".."on".
    ObservationInfoVector AddNumberedObservations(int n)
    {
        ObservationInfoVector rows;
        for (int r = 1; r <= n; ++r)
            rows.push_back(AddObservation({'o' + std::to_string(r)}));
        return rows;
    }

    NCVariables mVariables;
    NCObservations mObservations;
    unsigned int muNextID = 1000;
    bool mbAllowModelDeletion = true;
    bool mbPurgeBlocked = false;
    bool mbDirty = false;
    std::map<int, std::shared_ptr<const NCDataSet>> mDataSets;
    std::unique_ptr<DvStreamSource> mpSource;
    int miSavedDataSets = 0;
    int miSavedSummaries = 0;
    std::shared_ptr<const NCDataContainerBase> mpSummary;
    std::vector<std::pair<int, int>> mDeleteCalls;
    std::vector<std::pair<int, int>> mRemovedModelDatasets;
    int miNumModels = 0;
    BatchImportSettings mBatchSettings;
    int miBatchSettingsStored = 0;
    std::shared_ptr<const LocalCenteringData> mpLocalCentering;
};
