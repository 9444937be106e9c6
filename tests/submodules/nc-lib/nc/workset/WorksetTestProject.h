// A project with one dataset for the block and workset tests: the variables,
// observations and values given, and a compound container over the dataset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "submodules/nc-lib/nc/dataset/MergeTestProject.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/FullCompoundDataset.h"

namespace wstest
{
// A project that also makes datasets from bundles, as the project core does:
// the bundle's variables join the project's, its observations are the
// project's observations of the same unique identifiers.
class BundleProject : public MergeTestProject
{
public:
    static std::shared_ptr<BundleProject> Make() { return std::make_shared<BundleProject>(); }

    std::shared_ptr<NCDataSet> CreateDataset(DatasetComponents* p, bool, int) override
    {
        ++miCreated;
        if (mbRefuseDatasets)
            return nullptr;
        mpLastSettings =
            p->mpBatchImportSettings ? std::make_unique<BatchImportSettings>(*p->mpBatchImportSettings) : nullptr;
        NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(p->mpVariableInfos->size()));
        int k = 0;
        for (auto& v : *p->mpVariableInfos) {
            ids(++k) = v->GetUniqueID();
            mVariables.AddVariable(std::move(v), nullptr);
        }
        ObservationInfoVector obs;
        for (const auto& o : *p->mpObservationInfos)
            obs.push_back(mObservations.GetObservationInfo(o->GetUniqueID()));
        int number = 1;
        while (mDataSets.count(number))
            ++number;
        auto ds = NCDataSet::Create(std::static_pointer_cast<DatasetProjectServices>(shared_from_this()), p->mstrName,
                                    number, p->mpDataMatrix.get(), std::move(obs), &ids, {1}, {1}, "bundle");
        mDataSets[number] = ds;
        mOrder.push_back(number);
        return ds;
    }
    bool Save() const override
    {
        ++miProjectSaves;
        return true;
    }

    int miCreated = 0;
    // CreateDataset makes nothing (returns null) while set.
    bool mbRefuseDatasets = false;
    mutable int miProjectSaves = 0;
    // The batch settings of the last bundle made into a dataset, if any.
    std::unique_ptr<BatchImportSettings> mpLastSettings;
};

template <class Project>
struct DataProjectT
{
    // Variables named by names (quantitative), rows observations o1..on.
    DataProjectT(const std::vector<std::string>& names, const NCDataMatrix<float>& values)
    {
        for (const auto& n : names)
            ids.push_back(project->AddVar(n));
        obs = project->AddObservations("o", values.SizeRows());
        project->AddDataSet("D", 1, values, obs, ids);
        container = std::make_shared<FullCompoundDataset>(project, std::vector<int>{1}, std::set<int>{});
    }

    std::shared_ptr<Project> project = Project::Make();
    std::vector<unsigned int> ids;
    ObservationInfoVector obs;
    std::shared_ptr<const FullCompoundDataset> container;
};
using DataProject = DataProjectT<MergeTestProject>;
using BundleDataProject = DataProjectT<BundleProject>;

inline NCDataMatrix<float> Matrix(int rows, int cols, float start = 1.0f)
{
    NCDataMatrix<float> m(rows, cols);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            m(r, c, start + static_cast<float>((r - 1) * cols + c - 1));
    return m;
}
} // namespace wstest
