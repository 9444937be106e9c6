// The check for batch-level datasets that older releases may have built with
// a wrong variable order: Milk projects saved with the version record and
// dataset versions of older files, reopened from their streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "MilkBatchProject.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/project/MemoryStreamSource.h"
#include "nc/project/ProjectVersion.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/SNVModel.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

using namespace BatchLevelTest;

namespace
{
// A record of the mean of the value in each phase (the first variable of
// its dataset a summary), and one of the durations.
CreateBatchLevelInfo SummaryRecord(unsigned int uValue)
{
    CreateBatchLevelInfo record;
    record.mvComponents = {Kind(BatchLevelComponent::SUMMARY, uValue, -2, BatchLevelComponent::SUMMARY_MEAN)};
    return record;
}

CreateBatchLevelInfo DurationRecord()
{
    CreateBatchLevelInfo record;
    record.mvComponents = {Kind(BatchLevelComponent::DURATION)};
    return record;
}

// How the file was written.
struct FileHistory
{
    bool bRecord = true;
    std::uint16_t uFileVersion = 9;
    std::uint16_t uMajor = 14, uMinor = 1, uRevision = 0;
};

// The stored projects: a batch-level dataset of summaries ("Summaries") and
// one of durations ("Durations") over phase models whose X terms (the
// protein, then its square) are not in the order of their variable
// identifiers, and a dataset of summaries over phase models with the
// terms in ascending order ("Sorted").
class BatchLevelCorruptionCheck : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ProjectTest::ScriptedSink sink;
        {
            MilkProject milk(1, 0x402u, "milk", true, nullptr, true);
            const auto pSummaries = milk.BuildLevel("Summaries", SummaryRecord(milk.uProtein));
            const auto pDurations = milk.BuildLevel("Durations", DurationRecord());
            ASSERT_NE(pSummaries, nullptr);
            ASSERT_NE(pDurations, nullptr);
            giSummaries = pSummaries->GetNumber();
            giDurations = pDurations->GetNumber();
            giSourceModel = milk.phaseModel.at("rise");
            ASSERT_TRUE(milk.pProject->Save());
            gpUnsorted = ProjectTest::CopySource(*milk.pSource);
            gstrSpectralName = pSummaries->GetSpectralIDName();
        }
        {
            MilkProject milk(1, 0x402u, "milk", true);
            const auto pSorted = milk.BuildLevel("Sorted", SummaryRecord(milk.uProtein));
            ASSERT_NE(pSorted, nullptr);
            giSorted = pSorted->GetNumber();
            giSortedModel = milk.phaseModel.at("rise");
            ASSERT_TRUE(milk.pProject->Save());
            gpSorted = ProjectTest::CopySource(*milk.pSource);
        }
    }
    static void TearDownTestSuite()
    {
        gpUnsorted.reset();
        gpSorted.reset();
    }

    // The version record as the history says.
    static void WriteHistory(MemoryStreamSource& source, const FileHistory& history)
    {
        const std::string strName = ProjectVersion::GetVersionInfoStreamName();
        source.DeleteSource(strName);
        ProjectVersion version;
        version.muCreatorAppMajor = history.uMajor;
        version.muCreatorAppMinor = history.uMinor;
        version.muRevCreated = history.uRevision;
        version.muCreatorProjectVersion = version.muModifierProjectVersion = history.uFileVersion;
        auto pOut = source.GetOStream(strName);
        ASSERT_NE(pOut, nullptr);
        *pOut << version;
    }

    // Sets the dataset version kept in the stored summary of the dataset
    // (written just ahead of the spectral name, the summary's last entry).
    static void SetStoredDatasetVersion(MemoryStreamSource& source, int iDataset, std::int32_t iVersion)
    {
        const std::string strName = NCDataSetInfo::GetStreamName(iDataset);
        std::string bytes = source.GetBytes(strName);
        std::ostringstream tail;
        WriteToStream(gstrSpectralName, tail);
        const size_t pos = bytes.rfind(tail.str());
        ASSERT_NE(pos, std::string::npos);
        ASSERT_GE(pos, 4u);
        std::ostringstream stored, wanted;
        WriteToStream(std::int32_t{13}, stored);
        WriteToStream(iVersion, wanted);
        ASSERT_EQ(bytes.substr(pos - 4, 4), stored.str());
        bytes.replace(pos - 4, 4, wanted.str());
        source.SetBytes(strName, bytes);
    }

    // The project reopened from a copy of the stored streams with the history
    // and the given datasets stored as version 9; without bRecord the version
    // record is removed from the source once the project is open (a project
    // is not opened without one).
    static std::shared_ptr<NCProject> Reopen(const MemoryStreamSource& stored, const FileHistory& history,
                                             std::initializer_list<int> oldDatasets)
    {
        auto pCopy = ProjectTest::CopySource(stored);
        WriteHistory(*pCopy, history);
        for (const int iDataset : oldDatasets)
            SetStoredDatasetVersion(*pCopy, iDataset, 9);
        auto pProject = NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
        if (!history.bRecord)
            pCopy->DeleteSource(ProjectVersion::GetVersionInfoStreamName());
        return pProject;
    }

    ProjectTest::ScriptedSink mSink;
    static inline std::shared_ptr<MemoryStreamSource> gpUnsorted;
    static inline std::shared_ptr<MemoryStreamSource> gpSorted;
    static inline std::string gstrSpectralName;
    static inline int giSummaries = 0, giDurations = 0, giSorted = 0, giSourceModel = 0, giSortedModel = 0;
};

// The variables of the simple X terms of the model, in the order of either sort.
std::vector<unsigned int> SimpleXVariables(const ModelBase& model, bool bIncorrectlySorted)
{
    const ColumnTerms* pTerms = model.GetXTerms();
    std::vector<unsigned int> ids;
    if (!pTerms)
        return ids;
    const auto pSimple = bIncorrectlySorted ? pTerms->GetSimpleNonLaggedTerms_IncorerctlySorted(false)
                                            : pTerms->GetSimpleNonLaggedTerms(false);
    for (int i = 1; i <= pSimple->Size(); ++i)
        ids.push_back((*pSimple)[i].GetMother(1));
    return ids;
}
} // namespace

TEST_F(BatchLevelCorruptionCheck, AnOldSummaryDatasetOverTermsTheOlderSortReordersMayBeCorrupt)
{
    ASSERT_NE(gpUnsorted, nullptr);
    {
        // What the cases rest on.
        const auto pProject = Reopen(*gpUnsorted, {}, {giSummaries, giDurations});
        ASSERT_NE(pProject, nullptr);
        const auto pSummaries = std::dynamic_pointer_cast<const NCDataSetInfo>(pProject->GetDataSetInfo(giSummaries));
        const auto pDurations = std::dynamic_pointer_cast<const NCDataSetInfo>(pProject->GetDataSetInfo(giDurations));
        ASSERT_NE(pSummaries, nullptr);
        ASSERT_NE(pDurations, nullptr);
        EXPECT_NE(pSummaries->GetDataType() & NCDataContainerBase::eBatchLevel, 0);
        EXPECT_EQ(pSummaries->GetDatasetVersion(), 9);
        EXPECT_EQ(pSummaries->GetVariableInfo(1)->GetVariableType(), VariableInfo::SUMMARY_AVG);
        EXPECT_EQ(pDurations->GetVariableInfo(1)->GetVariableType(), VariableInfo::BATCH_DURATION);
        const auto pModel = std::as_const(*pProject).GetModel(giSourceModel);
        ASSERT_NE(pModel, nullptr);
        EXPECT_EQ(SimpleXVariables(*pModel, false).size(), 2u);
        EXPECT_NE(SimpleXVariables(*pModel, false), SimpleXVariables(*pModel, true));
    }
    struct Case
    {
        const char* szWhat;
        FileHistory history;
        bool bExpected;
    };
    const Case cases[] = {
        {"release 14.1", {true, 9, 14, 1, 0}, true},
        {"release 15.0 revision 1", {true, 12, 15, 0, 1}, true},
        {"release 15.0 revision 0", {true, 13, 15, 0, 0}, true},
        {"no version record", {false, 9, 14, 1, 0}, false},
        {"file version 8", {true, 8, 14, 1, 0}, false},
        {"release 15.0 revision 2", {true, 9, 15, 0, 2}, false},
        {"release 15.1 revision 0", {true, 9, 15, 1, 0}, false},
        {"release 16.0", {true, 9, 16, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const auto pProject = Reopen(*gpUnsorted, c.history, {giSummaries});
        ASSERT_NE(pProject, nullptr) << c.szWhat;
        EXPECT_EQ(pProject->CanBatchLevelBeCorrupt(), c.bExpected) << c.szWhat;
    }
}

TEST_F(BatchLevelCorruptionCheck, NewerDatasetsAndDatasetsOfOtherVariablesAreNotChecked)
{
    ASSERT_NE(gpUnsorted, nullptr);
    // As stored now (dataset version 13) and as version 10.
    auto pProject = Reopen(*gpUnsorted, {}, {});
    ASSERT_NE(pProject, nullptr);
    EXPECT_FALSE(pProject->CanBatchLevelBeCorrupt());
    {
        auto pCopy = ProjectTest::CopySource(*gpUnsorted);
        WriteHistory(*pCopy, {});
        SetStoredDatasetVersion(*pCopy, giSummaries, 10);
        pProject = NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
        ASSERT_NE(pProject, nullptr);
        EXPECT_FALSE(pProject->CanBatchLevelBeCorrupt());
    }
    // An old dataset whose first variable is a duration.
    pProject = Reopen(*gpUnsorted, {}, {giDurations});
    ASSERT_NE(pProject, nullptr);
    EXPECT_FALSE(pProject->CanBatchLevelBeCorrupt());
}

TEST_F(BatchLevelCorruptionCheck, SourceModelsWithTermsInAscendingOrderAreNotCorrupt)
{
    ASSERT_NE(gpSorted, nullptr);
    const auto pProject = Reopen(*gpSorted, {}, {giSorted});
    ASSERT_NE(pProject, nullptr);
    const auto pModel = std::as_const(*pProject).GetModel(giSortedModel);
    ASSERT_NE(pModel, nullptr);
    EXPECT_EQ(SimpleXVariables(*pModel, false).size(), 2u);
    EXPECT_EQ(SimpleXVariables(*pModel, false), SimpleXVariables(*pModel, true));
    EXPECT_FALSE(pProject->CanBatchLevelBeCorrupt());
}

// A damaged file whose batch-level datasets are each made from the other by
// a filter: the walk to their source models fails, and so does the check.
TEST_F(BatchLevelCorruptionCheck, DatasetsMadeFromEachOtherFailTheCheck)
{
    std::shared_ptr<MemoryStreamSource> pStored;
    int iSummaries = 0;
    {
        MilkProject milk(1, 0x402u, "milk", true, nullptr, true);
        const auto pSummaries = milk.BuildLevel("Summaries", SummaryRecord(milk.uProtein));
        const auto pDurations = milk.BuildLevel("Durations", DurationRecord());
        ASSERT_NE(pSummaries, nullptr);
        ASSERT_NE(pDurations, nullptr);
        ASSERT_EQ(pSummaries->GetSpectralIDName(), gstrSpectralName);
        iSummaries = pSummaries->GetNumber();
        const SpectralProjectPtr pSelf = milk.pProject->GetSelf();
        const ChainedSModel::Members members{SNVModel::Create(pSelf)};
        const std::vector<int> sources{iSummaries, pDurations->GetNumber()};
        const auto pFilter = ChainedSModel::Create(pSelf, members, sources);
        const ObservationInfoVector rows = pSummaries->GetObservationInfoVector();
        pFilter->SetObservationInfos(rows, sources);
        for (const auto& pMember : members)
            pMember->SetObservationInfos(rows, sources);
        std::ostringstream os;
        os << *pFilter;
        ASSERT_FALSE(os.fail());
        milk.pSource->SetBytes(NCProject::StaticGetStreamName(23, pFilter->GetFilterID()), os.str());
        for (const auto& pDataSet : {pSummaries, pDurations}) {
            pDataSet->SetSource(NCDataContainerBase::eBatchLevel | NCDataContainerBase::eSpectral,
                                pFilter->GetFilterID());
            milk.pProject->SaveDataSet(pDataSet);
        }
        ASSERT_TRUE(milk.pProject->Save());
        pStored = ProjectTest::CopySource(*milk.pSource);
    }
    const auto pProject = Reopen(*pStored, {}, {iSummaries});
    ASSERT_NE(pProject, nullptr);
    try {
        (void)pProject->CanBatchLevelBeCorrupt();
        ADD_FAILURE() << "a circle of datasets was passed over";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(),
                  "The models and datasets of the project depend on each other in a circle; the project is damaged.");
    }
}
