// The project's cache and store of compound datasets.
#include <gtest/gtest.h>

#include <locale>

#include "ProjectTestSupport.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/project/CompoundDatasetFactory.h"
#include "nc/util/NCError.h"

using namespace ProjectTest;

namespace
{
// The classic locale is fixed, so the expected English texts don't depend on the machine's
// settings.
std::string Why(const NCError& e)
{
    return e.Why(std::locale::classic());
}

// Gives each test a new project in memory with dataset 2 (3 observations, 2 variables) and dataset
// 5 (4 observations, 1 variable). The numbers are not 1 and 2, so a mix-up of number and position
// would show.
struct Factory : ::testing::Test
{
    Factory()
    {
        project = NewMemoryProject(source);
        AddDataSet(*project, 2, 3, 2, "first");
        AddDataSet(*project, 5, 4, 1, "second");
    }
    std::shared_ptr<MemoryStreamSource> source;
    std::shared_ptr<NCProject> project;
};
} // namespace

TEST_F(Factory, StoredViewsAreReadBackAndSharedWhileHeld)
{
    CompoundDatasetFactory factory(*project);
    auto pView = std::make_shared<CompoundDataset>(project, std::vector<int>{2, 5}, std::set<int>{});
    factory.SaveDataSet(*pView);
    EXPECT_TRUE(source->StreamExists(CompoundDatasetFactory::StreamName(pView->GetID())));
    // The name is the six letters "NCData" followed by the 36 characters of a written UUID.
    EXPECT_EQ(CompoundDatasetFactory::StreamName(pView->GetID()).size(), 6u + 36u);

    auto a = factory.GetDataSet(pView->GetID());
    EXPECT_NE(a, pView); // read from the file, not the saved object
    EXPECT_EQ(a->GetDatasets(), (std::vector<int>{2, 5}));
    EXPECT_EQ(a->GetID(), pView->GetID());
    // While someone holds the view, asking again gives the very same object and not a second copy
    // from the stream.
    EXPECT_EQ(factory.GetDataSet(pView->GetID()), a);
    const auto full = factory.GetFullDataSet(pView->GetID());
    // The full dataset is built on the view already in the cache, so both requests share one
    // object.
    EXPECT_EQ(full->GetSharedCompoundDataset(), a);
    EXPECT_EQ(factory.GetFullDataSet(pView->GetID()), full);
    EXPECT_EQ(full->GetData(false, nullptr).SizeRows(), 3 + 4); // the two datasets share no observation

    const CompoundDataset* pOld = a.get();
    a.reset();
    factory.clear();
    // The cache was just emptied, so this request has to go back to the stored stream, and it must
    // find the same datasets there.
    auto b = factory.GetDataSet(pView->GetID());
    EXPECT_EQ(b->GetDatasets(), (std::vector<int>{2, 5}));
    (void)pOld;
}

TEST_F(Factory, ReservedIdentityIsTheFirstDatasetAndUnknownOnesFail)
{
    CompoundDatasetFactory factory(*project);
    EXPECT_EQ(CompoundDatasetFactory::StreamName(CompoundDatasetFactory::ReservedID()),
              "NCData01000000-0000-0000-0000-000000000000");
    const auto first = factory.GetDataSet(CompoundDatasetFactory::ReservedID());
    // Nothing was stored under the reserved identity. The factory makes a view of the project's
    // first dataset, number 2, and gives it an identity of its own.
    EXPECT_EQ(first->GetDatasets(), std::vector<int>{2});
    EXPECT_EQ(first->GetPhaseIterations(), std::set<int>{-1});
    EXPECT_NE(first->GetID(), CompoundDatasetFactory::ReservedID());

    boost::uuids::uuid unknown{};
    // One byte set away from the first makes an identity that is neither all zero nor the reserved
    // one, which begins with 01.
    unknown.data[3] = 9;
    try {
        (void)factory.GetDataSet(unknown);
        FAIL();
    } catch (const NCError& e) {
        EXPECT_EQ(Why(e), "Could not find data source.");
    }
    // Now the stream exists but holds no dataset. The message has to change from "find" to "load",
    // so a user can tell a missing source from a damaged one.
    source->SetBytes(CompoundDatasetFactory::StreamName(unknown), "garbage");
    try {
        (void)factory.GetDataSet(unknown);
        FAIL();
    } catch (const NCError& e) {
        EXPECT_EQ(Why(e), "Could not load data source.");
    }
    // The damaged stream is reported, never deleted.
    EXPECT_TRUE(source->StreamExists(CompoundDatasetFactory::StreamName(unknown)));
}

TEST_F(Factory, StoredViewsGiveTheSameValuesAfterSaveAndReopen)
{
    // One table per model: each dataset alone and both together.
    std::vector<std::shared_ptr<CompoundDataset>> views;
    // The last view lists 5 before 2, so a combination that is not in number order is also stored
    // and read back.
    for (const auto& members : {std::vector<int>{2}, std::vector<int>{5}, std::vector<int>{5, 2}}) {
        views.push_back(std::make_shared<CompoundDataset>(project, members, std::set<int>{}));
        project->SaveCompoundDataSet(*views.back());
    }
    std::vector<NCDataMatrix<float>> before;
    for (const auto& v : views)
        before.push_back(FullCompoundDataset(v).GetData(false, nullptr));
    ASSERT_TRUE(project->Save());

    auto reopened = NCProject::GetProject(CopySource(*source), EmptyConvertProjectFunc, false, FullProjectServices());
    for (size_t k = 0; k < views.size(); ++k) {
        std::shared_ptr<FullCompoundDataset> pFull;
        {
            // The mutex guards the factory and is held only for the lookup. The shared pointer
            // keeps the dataset alive once the lock is released.
            std::lock_guard lock(reopened->GetCompoundDataMutex());
            pFull = reopened->GetCompoundDatasetFactory().GetFullDataSet(views[k]->GetID());
        }
        const auto after = pFull->GetData(false, nullptr);
        // The loops below use the new table's size to index the old one, so a difference in size
        // must stop the test first.
        ASSERT_EQ(after.SizeRows(), before[k].SizeRows()) << k;
        ASSERT_EQ(after.SizeColumns(), before[k].SizeColumns()) << k;
        for (int r = 1; r <= after.SizeRows(); ++r)
            for (int c = 1; c <= after.SizeColumns(); ++c)
                EXPECT_EQ(after[r][c], before[k][r][c]) << k << ": " << r << "," << c;
        EXPECT_EQ(pFull->GetName(), views[k]->GetName());
    }
}
