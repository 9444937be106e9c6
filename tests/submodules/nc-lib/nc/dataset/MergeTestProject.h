// A test project that keeps its datasets in a listing order, stores saved
// datasets, records deletions and builds variables, observations and
// datasets for the merge tests.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TestProject.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"

// The inherited mDataSets finds a dataset by number, while mOrder gives the listing order. Adding,
// saving and deleting update both; a change to one alone would let GetNumDataSets disagree with
// what GetDataSetInfo finds.
class MergeTestProject : public TestProject
{
public:
    // The project must be owned by a shared_ptr, since AddDataSet calls shared_from_this().
    static std::shared_ptr<MergeTestProject> Make() { return std::make_shared<MergeTestProject>(); }

    std::shared_ptr<const NCDataContainerBase> GetDataSetInfo(int n) const override
    {
        const auto it = mDataSets.find(n);
        return it == mDataSets.end() ? nullptr : it->second;
    }
    int GetNumDataSets() const override { return static_cast<int>(mOrder.size()); }
    // The index counts from one: with mOrder {1, 3}, index 2 gives 3, while 0 and 3 give -1.
    int GetDataSetNumber(int iIndex) const override
    {
        return iIndex >= 1 && iIndex <= GetNumDataSets() ? mOrder[static_cast<size_t>(iIndex - 1)] : -1;
    }
    // Records the request and answers true even for an unknown number; both flags are ignored.
    bool DeleteDataSet(int n, bool, bool) override
    {
        mDeleted.push_back(n);
        mDataSets.erase(n);
        mOrder.erase(std::remove(mOrder.begin(), mOrder.end(), n), mOrder.end());
        return true;
    }
    void SaveDataSet(const std::shared_ptr<const NCDataSet>& p) override
    {
        ++miSavedDataSets;
        mSaved.push_back(p->GetNumber());
        // Has to be asked before the map is assigned below, or a new number would already be found
        // and not be listed. A known number keeps its place and gets the new pointer.
        if (mDataSets.count(p->GetNumber()) == 0)
            mOrder.push_back(p->GetNumber());
        mDataSets[p->GetNumber()] = p;
    }

    // The phase-iteration selectors given to a model number; {-1} for others.
    std::set<int> GetModelDatasetPhaseTreatment(int iModel) const override
    {
        const auto it = mPhaseTreatments.find(iModel);
        return it == mPhaseTreatments.end() ? std::set<int>{-1} : it->second;
    }

    // The ID is returned because the variable itself moves into mVariables; the block is therefore
    // set before the move.
    unsigned int AddVar(const std::string& name, VariableInfo::EVariableBlock block = VariableInfo::DEFAULT_BLOCK)
    {
        const unsigned int id = GenerateUniqueID();
        auto p = std::make_unique<QuantitativeVariableInfo>(name, id, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
        p->SetBlock(block);
        mVariables.AddVariable(std::move(p), nullptr);
        return id;
    }
    unsigned int AddQualVar(const std::string& name, const std::vector<std::string>& settings)
    {
        const unsigned int id = GenerateUniqueID();
        const NCStringVector s(settings);
        mVariables.AddVariable(std::make_unique<QualitativeVariableInfo>(name, id, s, ""), nullptr);
        return id;
    }
    // Observations named prefix1, prefix2, ... with optional further identifiers.
    ObservationInfoVector AddObservations(const std::string& prefix, int n)
    {
        ObservationInfoVector v;
        for (int r = 1; r <= n; ++r)
            v.push_back(AddObservation({prefix + std::to_string(r)}));
        return v;
    }
    // The number should be new to the project, because it is appended to mOrder without the check
    // that SaveDataSet makes.
    std::shared_ptr<NCDataSet> AddDataSet(const std::string& name, int number, const NCDataMatrix<float>& values,
                                          ObservationInfoVector obs, const std::vector<unsigned int>& vars,
                                          std::vector<int> usedObs = {1}, std::vector<int> usedVars = {1})
    {
        // The ID vector counts from one, so vars[0] lands at position 1. It follows the column
        // order of values.
        NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(vars.size()));
        for (size_t k = 0; k < vars.size(); ++k)
            ids(static_cast<int>(k + 1)) = vars[k];
        // The temporary log string lives until Create returns, which keeps its c_str() valid
        // during the call.
        auto ds = NCDataSet::Create(std::static_pointer_cast<DatasetProjectServices>(shared_from_this()), name, number,
                                    &values, std::move(obs), &ids, usedObs, usedVars, ("log " + name).c_str());
        mDataSets[number] = ds;
        mOrder.push_back(number);
        return ds;
    }

    // While this is empty, GetModelDatasetPhaseTreatment answers {-1} for any model.
    std::map<int, std::set<int>> mPhaseTreatments;
    std::vector<int> mOrder;
    // One entry per call of SaveDataSet, in call order and with repeats, so tests can check both
    // the sequence and the count.
    std::vector<int> mSaved;
    std::vector<int> mDeleted;
};
