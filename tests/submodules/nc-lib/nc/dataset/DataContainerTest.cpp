/*
 * Checks NCDataCollection, a container that joins a value matrix, observation records and variable
 * identifiers with a project that knows the names. The Collection fixture builds three
 * observations in two batches and two variables, and its tests construct containers from these
 * members, changing one input where a case needs it. Rows, columns and series count from 1 in the
 * accessors used here. The PurgeVarObsBlocker test stands apart and uses the project alone.
 */
#include <gtest/gtest.h>

#include "DatasetTestUtil.h"
#include "TestProject.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
struct Collection : ::testing::Test
{
    Collection()
    {
        // The series added here is number 2, after the primary identifier, and SetRawBatchID(2)
        // makes it the source of the batch names. The inner lists below follow that order, so o1
        // and o2 belong to B1 and o3 to B2.
        project->GetObservations().AddSecondaryID("$BatchID");
        project->GetObservations().SetRawBatchID(2);
        for (const auto& ids : std::vector<std::vector<std::string>>{{"o1", "B1"}, {"o2", "B1"}, {"o3", "B2"}})
            infos.push_back(project->AddObservation(ids));
        project->GetVariables().AddVariable(std::make_unique<QualitativeVariableInfo>(
                                                "Q", 10u, NCStringVector(std::vector<std::string>{"lo", "hi"}), ""),
                                            nullptr);
        project->GetVariables().AddVariable(
            std::make_unique<QuantitativeVariableInfo>("X", 11u, "", -1, -1, VariableInfo::REGULAR_VARIABLE), nullptr);
        // Row 1 gets a code for Q and a number for X; the other cells keep the missing value -99.
        // Code 2 reads as "hi", the second of lo and hi.
        values(1, 1, 2.0f);
        values(1, 2, 1.25f);
    }
    std::shared_ptr<TestProject> project = TestProject::Make();
    ObservationInfoVector infos;
    NCIntegralVector<unsigned int, 0u> varIDs{10u, 11u};
    NCDataMatrix<float> values{3, 2, -99.0f};
};
} // namespace

TEST_F(Collection, SizesValuesAndIdentifiers)
{
    NCDataCollection c(values, infos, varIDs, *project, NCDataContainerBase::eBatch, 4, "coll");
    EXPECT_EQ(c.SizeObservations(), 3);
    EXPECT_EQ(c.SizeVariables(), 2);
    EXPECT_EQ(c.GetNumber(), 4);
    EXPECT_EQ(c.GetName(), "coll");
    EXPECT_EQ(c.GetUsedObsAliases(), (std::vector<int>{1, 2}));
    const NCDataMatrix<float> data = c.GetData(true, nullptr);
    EXPECT_EQ(data.SizeRows(), 3);
    EXPECT_EQ(data[1][2], 1.25f);
    EXPECT_EQ(c.GetVarID(2), 11u);
    EXPECT_EQ(c.GetObservationInfo(3), infos[3]);
    EXPECT_EQ(c.GetObservationID(3, 1), "o3");
    EXPECT_EQ(c.GetObservationID(3, 2), "B2");
    EXPECT_EQ(c.GetVariableID(2, 1), "X");
    EXPECT_EQ(c.GetVariableInfo(1)->GetUserID(1), "Q");
    EXPECT_EQ(c.GetStrValue(1, 1), "hi");
    EXPECT_EQ(c.GetStrValue(1, 2), "1.25");
    EXPECT_EQ(c.GetStrValue(2, 2), "");
    EXPECT_THROW(c.GetSpectralIDName(), NCInternalError);
    // Row 4 of three is a precondition failure here, while NCDataSet answers a row past its end
    // with an empty text.
    EXPECT_THROW(c.GetObservationID(4, 1), PreconditionViolation);
}

TEST_F(Collection, BatchNamesOnlyForBatchData)
{
    NCDataCollection batch(values, infos, varIDs, *project, NCDataContainerBase::eBatch, 1, "b");
    EXPECT_EQ(ToStd(batch.GetBatchNames()), (std::vector<std::string>{"B1", "B2"}));
    EXPECT_EQ(batch.GetBatchInfoVector()->mvecBatches[0]->GetNumObs(), 2);
    // The project still has its batch series, but a container of the regular kind reports no batch
    // names.
    NCDataCollection plain(values, infos, varIDs, *project, NCDataContainerBase::eRegular, 1, "p");
    EXPECT_EQ(plain.GetBatchNames().Size(), 0);
}

TEST_F(Collection, MissingInfoAndUnsharedProject)
{
    ObservationInfoVector withHole = infos;
    // mvecVarObsInfos counts from 0, so the hole at index 1 is observation 2 of the accessor.
    withHole.mvecVarObsInfos[1] = nullptr;
    NCDataCollection c(values, withHole, varIDs, *project, 1, 1, "h");
    try {
        c.GetObservationID(2, 1);
        FAIL() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetLevel(), NCError::Level4);
    }
    // This project lives on the stack without a shared_ptr owner, so the container cannot obtain
    // shared ownership and its construction throws.
    TestProject unshared;
    EXPECT_THROW(NCDataCollection(values, infos, varIDs, unshared, 1, 1, "u"), std::bad_weak_ptr);
}

TEST(PurgeVarObsBlocker, RestoresThePreviousFlag)
{
    auto project = TestProject::Make();
    {
        auto outer = project->GetPurgeVarObsBlocker();
        EXPECT_TRUE(project->mbPurgeBlocked);
        {
            // The inner blocker ends first and must put back true, the state it found; resetting
            // the flag to false would lift the outer block early.
            auto inner = project->GetPurgeVarObsBlocker();
        }
        EXPECT_TRUE(project->mbPurgeBlocked);
    }
    EXPECT_FALSE(project->mbPurgeBlocked);
}

// A column whose variable the project does not know has no identifier text;
// neither has a series outside the used ones.
TEST_F(Collection, VariableIdentifierOfAnUnknownVariableOrSeriesIsEmpty)
{
    const NCIntegralVector<unsigned int, 0u> withUnknown{10u, 999u};
    NCDataCollection c(values, infos, withUnknown, *project, NCDataContainerBase::eRegular, 1, "u");
    const struct
    {
        int column;
        int series;
        const char* text;
    } cases[] = {
        {1, 1, "Q"}, {2, 1, ""}, {2, 2, ""}, {1, 0, ""}, {1, 3, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "column " << k.column << " series " << k.series);
        EXPECT_EQ(c.GetVariableID(k.column, k.series), k.text);
    }
}
