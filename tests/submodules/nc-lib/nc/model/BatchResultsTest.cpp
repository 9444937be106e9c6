#include <gtest/gtest.h>

#include "ModelTestProject.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/model/ModelUtilities.h"
#include "nc/util/NCError.h"
#include "nc/workset/WSSpec.h"
#include "submodules/nc-lib/nc/dataset/MergeTestProject.h"

using namespace ModelUtilities;

namespace
{
std::vector<std::string> Texts(const NCStringVector& v)
{
    std::vector<std::string> out;
    NCStringVector::Convert(v, out);
    return out;
}

// Reaches the protected observation list of a workset.
struct PhaseWorkset : WorksetSpec
{
    using WorksetSpec::WorksetSpec;
    void SetObs(const std::vector<int>& rows)
    {
        Observations() = NCIntVector(static_cast<int>(rows.size()));
        int i = 0;
        for (int r : rows)
            Observations()(++i) = r;
    }
};
} // namespace

TEST(BatchResults, RowNamesOfBatchesAveragesAndDeviations)
{
    auto p = ModelTestProject::Make();
    p->GetObservations().AddSecondaryID("$Batch");
    p->GetObservations().SetRawBatchID(2);
    ObservationInfoVector obs;
    for (const char* batch : {"A", "A", "B 5%", "B 5%", "C"})
        obs.push_back(p->AddObservation({"o", batch}));

    NCStringVector names;
    const IntegerList rows{-1, 2, -2};
    GetRowNames(*p, obs, &rows, "t1", &names);
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"t1 (Avg)", "t1: B 5%%", "t1 (Std. Dev.)"}));
    GetRowNames(*p, obs, nullptr, "x", &names);
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"x: A", "x: B 5%%", "x: C"}));
    GetRowNames(*p, obs, &rows, "t1", nullptr); // nothing to fill
    const IntegerList beyond{4};
    EXPECT_THROW(GetRowNames(*p, obs, &beyond, "t1", &names), NCInternalError);

    p->GetObservations().AddSecondaryID("$Iteration");
    p->GetObservations().SetRawPhaseIterationID(3);
    GetRowNames(*p, obs, &rows, "t1", &names);
    EXPECT_EQ(names[1], "t1 (Avg Batch)");
    EXPECT_EQ(names[3], "t1 (Std. Dev. Batch)");
}

TEST(BatchResults, PhaseLengthsOfTheBatchesOfAWorkset)
{
    auto project = MergeTestProject::Make();
    auto& observations = project->GetObservations();
    observations.AddSecondaryID("$Batch");
    observations.SetRawBatchID(2);
    observations.AddSecondaryID("$Phase");
    observations.SetRawPhaseID(3);
    const std::vector<std::vector<std::string>> ids = {{"o1", "A", "P1"}, {"o2", "A", "P1"}, {"o3", "A", "P2"},
                                                       {"o4", "B", "P1"}, {"o5", "B", "P2"}, {"o6", "B", "P2"},
                                                       {"o7", "A", "P1"}};
    ObservationInfoVector obs;
    for (const auto& row : ids)
        obs.push_back(project->AddObservation(row));
    const unsigned int var = project->AddVar("x");
    project->AddDataSet("D", 1, NCDataMatrix<float>(7, 1), obs, {var});
    const auto container = std::make_shared<FullCompoundDataset>(project, std::vector<int>{1}, std::set<int>{});
    NCWSOptions options;
    auto w = std::make_shared<PhaseWorkset>(container, &options);
    w->SetObs({1, 2, 3, 4, 5, 6, 7});

    std::map<std::string, std::vector<int>> lengths;
    lengths["stale"] = {1};
    GetPhaseLengths(*w, lengths);
    // Batch A is interrupted by B: only its first run counts.
    EXPECT_EQ(lengths, (std::map<std::string, std::vector<int>>{{"A", {2, 1}}, {"B", {1, 2}}}));

    w->SetObs({2, 3, 5});
    GetPhaseLengths(*w, lengths);
    EXPECT_EQ(lengths, (std::map<std::string, std::vector<int>>{{"A", {1, 1}}, {"B", {1}}}));
}
