// A project with one dataset for the block and workset tests: the variables,
// observations and values given, and a compound container over the dataset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "submodules/nc-lib/nc/dataset/MergeTestProject.h"
#include "nc/dataset/FullCompoundDataset.h"

namespace wstest
{
struct DataProject
{
    // Variables named by names (quantitative), rows observations o1..on.
    DataProject(const std::vector<std::string>& names, const NCDataMatrix<float>& values)
    {
        for (const auto& n : names)
            ids.push_back(project->AddVar(n));
        obs = project->AddObservations("o", values.SizeRows());
        project->AddDataSet("D", 1, values, obs, ids);
        container = std::make_shared<FullCompoundDataset>(project, std::vector<int>{1}, std::set<int>{});
    }

    std::shared_ptr<MergeTestProject> project = MergeTestProject::Make();
    std::vector<unsigned int> ids;
    ObservationInfoVector obs;
    std::shared_ptr<const FullCompoundDataset> container;
};

inline NCDataMatrix<float> Matrix(int rows, int cols, float start = 1.0f)
{
    NCDataMatrix<float> m(rows, cols);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            m(r, c, start + static_cast<float>((r - 1) * cols + c - 1));
    return m;
}
} // namespace wstest
