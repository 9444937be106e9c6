// The combined table of several datasets of a project, as the plain dataset
// union uses it.
#include <gtest/gtest.h>

#include "DatasetTestUtil.h"
#include "MergeTestProject.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/util/NCError.h"

namespace
{
struct Compound : ::testing::Test
{
    Compound()
    {
        x = project->AddVar("x");
        y = project->AddVar("y");
        z = project->AddVar("z");
        o = project->AddObservations("o", 3);
        NCDataMatrix<float> a(3, 2);
        for (int r = 1; r <= 3; ++r) {
            a(r, 1, static_cast<float>(r));
            a(r, 2, static_cast<float>(10 * r));
        }
        first = project->AddDataSet("A", 1, a, o, {x, y});
    }

    std::vector<float> Row(const NCDataMatrix<float>& d, int r) const
    {
        std::vector<float> v;
        for (int c = 1; c <= d.SizeColumns(); ++c)
            v.push_back(d[r][c]);
        return v;
    }

    std::shared_ptr<MergeTestProject> project = MergeTestProject::Make();
    unsigned int x = 0, y = 0, z = 0;
    ObservationInfoVector o;
    std::shared_ptr<NCDataSet> first;
};
} // namespace

TEST_F(Compound, OneMemberIsThatDatasetsTable)
{
    const FullCompoundDataset c(project, {1}, {});
    EXPECT_EQ(c.GetNumber(), 1);
    EXPECT_EQ(c.GetPhaseIterations(), std::set<int>{-1});
    const auto d = c.GetData(false, nullptr);
    ASSERT_EQ(d.SizeRows(), 3);
    EXPECT_EQ(Row(d, 2), (std::vector<float>{2, 20}));
}

TEST_F(Compound, LaterMembersAddRowsAndColumnsByIdentity)
{
    // Member B: a new observation n1 before o2, o2 itself, a new one n2 at
    // the end; variables y (shared) and z (new).
    ObservationInfoVector rows;
    const ObservationInfo* n1 = project->AddObservation({"n1"});
    const ObservationInfo* n2 = project->AddObservation({"n2"});
    rows.push_back(n1);
    rows.push_back(o[2]);
    rows.push_back(n2);
    NCDataMatrix<float> b(3, 2);
    for (int r = 1; r <= 3; ++r) {
        b(r, 1, static_cast<float>(100 * r));
        b(r, 2, static_cast<float>(1000 * r));
    }
    project->AddDataSet("B", 2, b, rows, {y, z}, {1}, {1});
    const FullCompoundDataset c(project, {1, 2}, {-1});
    EXPECT_EQ(c.GetNumber(), -1);
    EXPECT_EQ(c.GetName(), "A+B");
    const ObservationInfoVector& table = c.GetObservationInfoVector();
    ASSERT_EQ(table.Size(), 5);
    EXPECT_EQ(table.Infos(), (std::vector<const ObservationInfo*>{o[1], n1, o[2], o[3], n2}));
    EXPECT_EQ(ToStd(c.GetVarIDs()), (std::vector<unsigned int>{x, y, z}));
    const auto d = c.GetData(false, nullptr);
    EXPECT_EQ(Row(d, 1), (std::vector<float>{1, 10, -99}));
    EXPECT_EQ(Row(d, 2), (std::vector<float>{-99, 100, 1000}));
    EXPECT_EQ(Row(d, 3), (std::vector<float>{2, 200, 2000})); // B's y overwrites A's
    EXPECT_EQ(Row(d, 4), (std::vector<float>{3, 30, -99}));
    EXPECT_EQ(Row(d, 5), (std::vector<float>{-99, 300, 3000}));
}

TEST_F(Compound, MissingMembersAndPhaseIterationRowsAreRefused)
{
    EXPECT_THROW(FullCompoundDataset(project, {1, 9}, {-1}), NCError);
    EXPECT_THROW(FullCompoundDataset(project, {}, {-1}), NCError);
    EXPECT_THROW(FullCompoundDataset(project, {1}, {-5}), NCError);
}
