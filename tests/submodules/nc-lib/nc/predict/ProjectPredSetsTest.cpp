// The prediction sets of a project: made from the first dataset, converted
// from the older single set, numbered, saved, activated, deleted, purged with
// their observations, refused when damaged, and predicted by the models.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/PCAModel.h"
#include "nc/project/BuiltInModelClasses.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/predict/NCPredsetInfo.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/predict/PredSet.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/predict/ProjectPredictionEngine.h"
#include "nc/util/NCError.h"
#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "utl/FileOps.h"

#include "submodules/nc-lib/nc/project/ModelProjectFixture.h"
#include "submodules/nc-lib/nc/project/ProjectTestUtil.h"
#include "nc/results/FullProjectServices.h"

using namespace ProjectTest;

namespace
{
std::vector<std::string> Names(const ObservationInfoVector& rows)
{
    std::vector<std::string> names;
    for (const ObservationInfo* p : rows.Infos())
        names.push_back(p->GetUserID(1));
    return names;
}

// Set 1 of the project is the older layout's set ("Legacy", of o1 and o2),
// stored in the current layout in its place.
void ExpectTheOlderSetAsSetOne(NCProject& rProject, const MemoryStreamSource& rSource)
{
    const auto pSet = rProject.GetPredSet(1);
    ASSERT_NE(pSet, nullptr);
    EXPECT_EQ(pSet->GetName(), "Legacy");
    EXPECT_EQ(Names(pSet->GetObservationInfoVector()), (std::vector<std::string>{"o1", "o2"}));
    EXPECT_TRUE(rSource.StreamExists("ncpredsetdata1"));
    EXPECT_FALSE(rSource.StreamExists("ncpredset0"));
}

// Every PredsetChanged raised while alive: (flag, set number).
struct PredsetLog
{
    PredsetLog()
        : mConnection(NCSignals::ConnectPredsetChanged(
              [this](NCProject&, bool bFlag, int iNumber) { mRaised.emplace_back(bFlag, iNumber); }))
    {}
    std::vector<std::pair<bool, int>> mRaised;
    boost::signals2::scoped_connection mConnection;
};

struct PredSets : ::testing::Test
{
    PredSets() { project = NewMemoryProject(source); }

    // The stored set numbers, in the order of the project's positions.
    std::vector<int> Numbers() const
    {
        std::vector<int> numbers;
        for (int i = 1; i <= project->GetNumPredsets(); ++i)
            numbers.push_back(project->GetPredictionsetNumber(i));
        return numbers;
    }

    std::shared_ptr<MemoryStreamSource> source;
    std::shared_ptr<NCProject> project;
    ScriptedSink sink;
};
} // namespace

TEST_F(PredSets, FirstDatasetBecomesSetOneWithoutAnnouncingIt)
{
    AddDataSet(*project, 1, 3, 2, "Plant");
    AddDataSet(*project, 2, 2, 2, "Other", "p");
    ASSERT_TRUE(project->Save());
    EXPECT_EQ(project->GetNumPredsets(), 0);
    EXPECT_EQ(project->GetPredSetName(-1), ""); // no active set: nothing is made

    PredsetLog log;
    const auto pSet = project->GetPredSet(-1);
    ASSERT_NE(pSet, nullptr);
    EXPECT_TRUE(log.mRaised.empty());
    EXPECT_EQ(pSet->GetName(), "Plant PS");
    EXPECT_EQ(pSet->GetNumber(), 1);
    EXPECT_EQ(Names(pSet->GetObservationInfoVector()), (std::vector<std::string>{"o1", "o2", "o3"}));
    EXPECT_TRUE(source->StreamExists("ncpredsetdata1"));
    EXPECT_EQ(project->GetActivePredictionset(), 1);
    EXPECT_FALSE(project->IsDirty());
    // Requests for the same number share the held object; a copy is its own.
    EXPECT_EQ(project->GetPredSet(1), pSet);
    const auto pCopy = project->GetPredSetManipulator(true, 1);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_NE(pCopy, pSet);
    EXPECT_EQ(pCopy->GetUUID(), pSet->GetUUID());
    // Clearing the caches releases the held object: the set is read again.
    project->CacheClear();
    const auto pRead = project->GetPredSet(-1);
    ASSERT_NE(pRead, nullptr);
    EXPECT_NE(pRead, pSet);
    EXPECT_EQ(pRead->GetUUID(), pSet->GetUUID());
    EXPECT_EQ(Names(pRead->GetObservationInfoVector()), Names(pSet->GetObservationInfoVector()));
    // A number without a stream while set 1 exists yields nothing and
    // leaves set 1 as stored.
    EXPECT_EQ(project->GetPredSet(5), nullptr);
    EXPECT_EQ(Numbers(), (std::vector<int>{1}));
}

// Without a stored set, a request for any number makes the first dataset
// set 1; the number asked for gets no stream.
TEST_F(PredSets, ARequestForAnotherNumberMakesTheFirstDatasetSetOne)
{
    AddDataSet(*project, 1, 3, 2, "Plant");
    ASSERT_TRUE(project->Save());
    ASSERT_EQ(project->GetNumPredsets(), 0);
    const auto pSet = project->GetPredSet(4);
    ASSERT_NE(pSet, nullptr);
    EXPECT_EQ(pSet->GetNumber(), 1);
    EXPECT_EQ(pSet->GetName(), "Plant PS");
    EXPECT_TRUE(source->StreamExists("ncpredsetdata1"));
    EXPECT_FALSE(source->StreamExists("ncpredsetdata4"));
    EXPECT_EQ(Numbers(), (std::vector<int>{1}));
    EXPECT_EQ(project->GetActivePredictionset(), 1);
    EXPECT_EQ(project->GetPredSet(1), pSet);
}

TEST_F(PredSets, TheFirstCreatedDatasetOfANewProjectIsThePredictionSet)
{
    auto pComponents = std::make_unique<DatasetComponents>();
    pComponents->Allocate();
    pComponents->mstrName = "Raw";
    pComponents->mpVariableInfos->push_back(
        std::make_unique<QuantitativeVariableInfo>("x", UNIQUEID_UNKNOWN, "", -1, -1, VariableInfo::REGULAR_VARIABLE));
    for (const char* szObs : {"a", "b"})
        pComponents->mpObservationInfos->push_back(
            std::make_unique<ObservationInfo>(std::vector<std::string>{szObs}, UNIQUEID_UNKNOWN));
    *pComponents->mpDataMatrix = NCDataMatrix<float>(2, 1);
    ASSERT_NE(project->CreateDataset(pComponents.get(), true, -1), nullptr);
    EXPECT_TRUE(source->StreamExists("ncpredsetdata1"));
    EXPECT_EQ(project->GetActivePredictionset(), 1);
    EXPECT_EQ(project->GetPredSetName(0), "Raw PS");
}

TEST_F(PredSets, NumbersPositionsAndNames)
{
    EXPECT_EQ(project->GetNextFreePredsetNumber(), 1);
    EXPECT_EQ(project->GetPredictionsetNumber(1), -1);
    AddDataSet(*project, 1, 2, 1, "D");
    const struct
    {
        std::vector<int> stored;
        int iNextFree;
        int iSecond;
    } cases[] = {
        {{1, 2, 7}, 8, 2},
        {{7, 1, 3}, 8, 3},
        {{4}, 5, -1},
    };
    for (const auto& c : cases) {
        for (const int n : Numbers())
            project->DeletePredictionset(n);
        for (const int n : c.stored)
            project->SetDatasetAsPredSet(1, n)->GetNumber();
        EXPECT_EQ(project->GetNumPredsets(), static_cast<int>(c.stored.size()));
        EXPECT_EQ(project->GetNextFreePredsetNumber(), c.iNextFree);
        EXPECT_EQ(project->GetPredictionsetNumber(2), c.iSecond);
        EXPECT_EQ(project->GetPredictionsetNumber(0), -1);
        EXPECT_EQ(project->GetActivePredictionset(), c.stored.back());
    }
    // Names: the first set by position with the name, byte for byte.
    auto pSet = project->GetPredSetManipulator(true, 4);
    pSet->SetTitle("Batch 7");
    project->SavePredSet(pSet, 9, false, true);
    EXPECT_EQ(project->GetPredictionsetNumber("Batch 7"), 9);
    EXPECT_EQ(project->GetPredictionsetNumber("D PS"), 4);
    EXPECT_EQ(project->GetPredictionsetNumber("batch 7"), -1);
    EXPECT_EQ(project->GetPredSetName(9), "Batch 7");
}

TEST_F(PredSets, SavingWritesChangedSetsActivatesThemAndSavesTheProject)
{
    AddDataSet(*project, 1, 4, 2, "D");
    const auto pFirst = project->GetPredSet(1);
    ASSERT_NE(pFirst, nullptr);

    // An unchanged set saved without the write flag: no stream, yet active
    // and the project saved.
    {
        PredsetLog log;
        auto pCopy = std::make_shared<PredictionDataSource>(*pFirst);
        project->SavePredSet(pCopy, 2, false, false);
        EXPECT_FALSE(source->StreamExists("ncpredsetdata2"));
        EXPECT_EQ(project->GetActivePredictionset(), 2);
        EXPECT_EQ(project->GetPredSet(-1), pCopy);
        EXPECT_FALSE(project->IsDirty());
        EXPECT_EQ(log.mRaised, (std::vector<std::pair<bool, int>>{{false, 2}}));
    }
    // A changed set is written under the next free number.
    auto pEdited = project->GetPredSetManipulator(true, 1);
    pEdited->Reduce(NCIntegralVector<int, -99>{4, 2});
    pEdited->SetTitle("Two rows");
    project->SavePredSet(pEdited, -1, false, true);
    EXPECT_EQ(pEdited->GetNumber(), 2);
    EXPECT_TRUE(source->StreamExists("ncpredsetdata2"));
    EXPECT_EQ(project->GetActivePredictionset(), 2);

    // Reopened: the same sets, names, rows and active number.
    auto pReopened = NCProject::GetProject(CopySource(*source), EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_NE(pReopened, nullptr);
    EXPECT_EQ(pReopened->GetActivePredictionset(), 2);
    EXPECT_EQ(pReopened->GetNumPredsets(), 2);
    const auto pActive = pReopened->GetPredSet(-1);
    ASSERT_NE(pActive, nullptr);
    EXPECT_EQ(pActive->GetName(), "Two rows");
    EXPECT_EQ(Names(pActive->GetObservationInfoVector()), (std::vector<std::string>{"o4", "o2"}));
    EXPECT_EQ(pReopened->GetPredSetName(1), "D PS");

    // An empty set deletes the number's stream; the active number stays.
    PredsetLog log;
    project->SavePredSet(nullptr, 1, true, false);
    EXPECT_FALSE(source->StreamExists("ncpredsetdata1"));
    EXPECT_EQ(project->GetActivePredictionset(), 2);
    EXPECT_EQ(log.mRaised, (std::vector<std::pair<bool, int>>{{true, 1}}));
}

TEST_F(PredSets, AFailedWriteKeepsTheStoredSets)
{
    auto pFailing = std::make_shared<FailingSource>("/a/b/Fail.kdp");
    auto pProject = NCProject::Create(FullProjectServices());
    ASSERT_TRUE(pProject->Init(pFailing, true, {}));
    AddDataSet(*pProject, 1, 2, 1, "D");
    ASSERT_NE(pProject->GetPredSet(1), nullptr);
    auto pEdited = pProject->GetPredSetManipulator(true, 1);
    pEdited->SetTitle("Edited");
    pFailing->mFailing = {"ncpredsetdata1"};
    try {
        pProject->SavePredSet(pEdited, 1, true, true);
        FAIL() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Could not save the predictionset.");
    }
    pFailing->mFailing.clear();
    pProject->CacheClear();
    EXPECT_EQ(pProject->GetPredSetName(1), "D PS");
}

// A full disk while a set is saved into a project worked on in a temporary
// folder: the failure names the lack of room, as every other failed write of
// a project does, and the stored set stays as it was.
TEST_F(PredSets, AFullDiskWhileASetIsSavedNamesTheLackOfRoom)
{
    char szTemplate[] = "/tmp/kr_predsets_XXXXXX";
    ASSERT_NE(::mkdtemp(szTemplate), nullptr);
    const std::string strDir = szTemplate;
    const std::string strFile = strDir + "/p.kdp";
    {
        MemCompoundFileStreamSource empty;
        empty.Open();
        ASSERT_TRUE(empty.Save(strFile));
    }
    auto pFolder = std::make_shared<CompoundFileStreamSource>(strFile, strDir + "/folder");
    ASSERT_EQ(pFolder->Open(CompoundFileStreamSource::Create, false), CompoundFileStreamSource::NoError);
    auto pProject = NCProject::Create(FullProjectServices());
    ASSERT_TRUE(pProject->Init(pFolder, true, {}));
    AddDataSet(*pProject, 1, 2, 1, "D");
    ASSERT_NE(pProject->GetPredSet(1), nullptr);
    auto pEdited = pProject->GetPredSetManipulator(true, 1);
    pEdited->SetTitle("Edited");
    CompoundFileStreamSource::ForgetThreadWriteFailure();
    DvFileOps::ClearFaults();
    DvFileOps::InjectFault(DvFileOps::Op::Write, 1, ENOSPC);
    try {
        pProject->SavePredSet(pEdited, 1, true, true);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Could not save the predictionset. The project's file could not be written: No space left "
                           "on device");
    }
    EXPECT_TRUE(DvFileOps::FaultFired());
    DvFileOps::ClearFaults();
    CompoundFileStreamSource::ForgetThreadWriteFailure();
    pProject->CacheClear();
    EXPECT_EQ(pProject->GetPredSetName(1), "D PS");
    pProject.reset();
    pFolder->Close(CompoundFileStreamSource::Discard, false);
    pFolder.reset();
    std::error_code ec;
    std::filesystem::remove_all(strDir, ec);
}

TEST_F(PredSets, DeletingRemovesOneSetAndAnnouncesIt)
{
    AddDataSet(*project, 1, 2, 1, "D");
    project->SetDatasetAsPredSet(1, 1);
    project->SetDatasetAsPredSet(1, 2);
    PredsetLog log;
    project->DeletePredictionset(0);
    project->DeletePredictionset(-3);
    EXPECT_TRUE(log.mRaised.empty());
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
    project->DeletePredictionset(2);
    EXPECT_EQ(Numbers(), (std::vector<int>{1}));
    EXPECT_EQ(log.mRaised, (std::vector<std::pair<bool, int>>{{true, 2}}));
    // The active number is left for the caller to change.
    EXPECT_EQ(project->GetActivePredictionset(), 2);
    EXPECT_EQ(project->GetPredSet(-1), nullptr);
}

TEST_F(PredSets, TheOlderSingleSetBecomesSetOne)
{
    // The stored older set names observations 1001 and 1002.
    AddDataSet(*project, 1, 2, 2, "D", "o", {1001, 1002});
    source->SetBytes("ncpredset0", ReadFixture("predset_golden.bin"));
    ASSERT_TRUE(project->Save());
    EXPECT_EQ(project->GetNumPredsets(), 1);
    ASSERT_NE(project->GetOldPredSet(), nullptr);

    ASSERT_NO_FATAL_FAILURE(ExpectTheOlderSetAsSetOne(*project, *source));
    EXPECT_EQ(project->GetOldPredSet(), nullptr);
    EXPECT_EQ(project->GetActivePredictionset(), 1);
    EXPECT_FALSE(project->IsDirty());

    // A damaged older set is reported and stays.
    source->SetBytes("ncpredset0", ReadFixture("predset_golden.bin").substr(0, 40));
    try {
        project->GetOldPredSet();
        FAIL() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Could not read the predictionset.");
    }
    EXPECT_TRUE(source->StreamExists("ncpredset0"));
}

namespace
{
// A saved project over the source whose only prediction set is the older
// layout's, naming observations 1001 and 1002 of its dataset D ("o1", "o2").
std::shared_ptr<NCProject> ProjectWithTheOlderSet(const std::shared_ptr<FailingSource>& pSource)
{
    auto pProject = NCProject::Create(FullProjectServices());
    if (!pProject->Init(pSource, true, {}))
        return nullptr;
    AddDataSet(*pProject, 1, 2, 2, "D", "o", {1001, 1002});
    pSource->SetBytes("ncpredset0", ReadFixture("predset_golden.bin"));
    if (!pProject->Save() || pProject->GetNumPredsets() != 1)
        return nullptr;
    return pProject;
}
} // namespace

// The older single set is a project's only set until a set of the current
// layout is stored: a save that stores none (an empty set, a write that
// fails) keeps it, and a stored set 1 takes its place.
TEST(PredSetsOfOlderProjects, TheOlderSetStaysUntilASetIsStored)
{
    auto pFailing = std::make_shared<FailingSource>("/a/b/Old.kdp");
    const auto pProject = ProjectWithTheOlderSet(pFailing);
    ASSERT_TRUE(pProject);

    pProject->SavePredSet(nullptr, 5, true, true);
    EXPECT_TRUE(pFailing->StreamExists("ncpredset0"));
    EXPECT_EQ(pProject->GetNumPredsets(), 1);

    pFailing->mFailing = {"ncpredsetdata2"};
    try {
        pProject->SetDatasetAsPredSet(1, 2);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Could not save the predictionset.");
    }
    EXPECT_FALSE(pFailing->StreamExists("ncpredsetdata2"));
    EXPECT_TRUE(pFailing->StreamExists("ncpredset0"));
    EXPECT_EQ(pProject->GetNumPredsets(), 1);
    const auto pOld = pProject->GetOldPredSet();
    ASSERT_NE(pOld, nullptr);

    pFailing->mFailing.clear();
    pProject->SetDatasetAsPredSet(1, 1);
    EXPECT_TRUE(pFailing->StreamExists("ncpredsetdata1"));
    EXPECT_FALSE(pFailing->StreamExists("ncpredset0"));
    EXPECT_EQ(pProject->GetNumPredsets(), 1);
}

// Deleting set 1 of a project that holds only the older single set deletes
// that set: it is the project's set 1.
TEST(PredSetsOfOlderProjects, DeletingSetOneDeletesTheOlderSet)
{
    auto pSource = std::make_shared<FailingSource>("/a/b/Old.kdp");
    const auto pProject = ProjectWithTheOlderSet(pSource);
    ASSERT_TRUE(pProject);
    ASSERT_EQ(pProject->GetNumPredsets(), 1);
    pProject->SavePredSet(nullptr, 1, true, true);
    EXPECT_FALSE(pSource->StreamExists("ncpredset0"));
    EXPECT_EQ(pProject->GetOldPredSet(), nullptr);
    EXPECT_EQ(pProject->GetNumPredsets(), 0);
}

// The older single set is the project's set 1: a set stored under another
// number stores it as set 1 before it goes, so both are listed; when set 1
// cannot be written the older set stays and still becomes set 1 on request.
TEST(PredSetsOfOlderProjects, ASetStoredUnderAnotherNumberKeepsTheOlderSetAsSetOne)
{
    for (const bool bFailing : {false, true}) {
        SCOPED_TRACE(bFailing);
        auto pFailing = std::make_shared<FailingSource>("/a/b/Old.kdp");
        const auto pProject = ProjectWithTheOlderSet(pFailing);
        ASSERT_TRUE(pProject);
        if (bFailing)
            pFailing->mFailing = {"ncpredsetdata1"};

        const auto pTwo = pProject->SetDatasetAsPredSet(1, 2);
        ASSERT_NE(pTwo, nullptr);
        EXPECT_TRUE(pFailing->StreamExists("ncpredsetdata2"));
        EXPECT_EQ(pProject->GetActivePredictionset(), 2);
        EXPECT_EQ(pProject->GetPredSetName(2), "D PS");
        EXPECT_EQ(pFailing->StreamExists("ncpredsetdata1"), !bFailing);
        EXPECT_EQ(pFailing->StreamExists("ncpredset0"), bFailing);
        EXPECT_EQ(pProject->GetNumPredsets(), bFailing ? 1 : 2);

        pFailing->mFailing.clear();
        ASSERT_NO_FATAL_FAILURE(ExpectTheOlderSetAsSetOne(*pProject, *pFailing));
        EXPECT_EQ(pProject->GetNumPredsets(), 2);
        EXPECT_EQ(pProject->GetPredSetName(2), "D PS");
    }
}

TEST_F(PredSets, ADamagedOrPartlyKnownSetIsNeverHandedOut)
{
    auto pData = AddDataSet(*project, 1, 3, 1, "D");
    ASSERT_NE(project->GetPredSet(1), nullptr);
    const std::string bytes = source->Snapshot().at("ncpredsetdata1");

    // A set naming an observation the project does not hold (o3, taken
    // from the table behind the set's back): nothing is handed out.
    project->CacheClear();
    NCIntegralVector<unsigned int, 0u> gone(1);
    gone(1) = pData->GetObservationInfoVector()[3]->GetUniqueID();
    project->GetObservations().DeleteVarObsInfos(gone);
    EXPECT_EQ(project->GetPredSet(1), nullptr);
    EXPECT_EQ(project->GetPredSetName(1), "");
    EXPECT_TRUE(source->StreamExists("ncpredsetdata1"));

    // A truncated record: reported, and kept.
    source->SetBytes("ncpredsetdata1", bytes.substr(0, bytes.size() / 2));
    try {
        project->GetPredSet(1);
        FAIL() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Could not read the predictionset.");
    }
    EXPECT_EQ(project->GetPredSetName(1), "");
    EXPECT_TRUE(source->StreamExists("ncpredsetdata1"));
}

TEST_F(PredSets, DeletingADatasetPurgesTheSetsOfItsObservations)
{
    AddDataSet(*project, 1, 2, 1, "A", "a");
    AddDataSet(*project, 2, 3, 1, "B", "b");
    AddDataSet(*project, 3, 2, 1, "C", "c");
    project->SetDatasetAsPredSet(1, 1); // a1, a2
    project->SetDatasetAsPredSet(2, 2); // b1..b3
    project->SetDatasetAsPredSet(1, 3); // a1, a2
    project->SetActivePredictionset(3, true);

    // The active set goes: the first set that stays becomes active.
    ASSERT_TRUE(project->DeleteDataSet(1, true, true));
    EXPECT_EQ(Numbers(), (std::vector<int>{2}));
    EXPECT_EQ(project->GetActivePredictionset(), 2);

    // Every set goes: the first dataset makes the replacement.
    ASSERT_TRUE(project->DeleteDataSet(2, true, true));
    EXPECT_EQ(Numbers(), (std::vector<int>{3}));
    EXPECT_EQ(project->GetActivePredictionset(), 3);
    EXPECT_EQ(project->GetPredSetName(-1), "C PS");
    EXPECT_EQ(Names(project->GetPredSet(-1)->GetObservationInfoVector()), (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(project->GetObservations().GetInfos().size(), 2u);
}

TEST_F(PredSets, AddedObservationsOfTheHeldSetReleaseIt)
{
    auto pA = AddDataSet(*project, 1, 2, 1, "A", "a");
    auto pB = AddDataSet(*project, 2, 2, 1, "B", "b");
    const auto pSet = project->GetPredSet(1);
    ASSERT_NE(pSet, nullptr);
    PredsetLog log;
    // Dataset B shares no observation with the held set.
    NCSignals::RaiseVarObsAdded(*pB, 0, 1);
    EXPECT_EQ(project->GetPredSet(1), pSet);
    EXPECT_TRUE(log.mRaised.empty());
    NCSignals::RaiseVarObsAdded(*pA, 0, 1);
    EXPECT_EQ(log.mRaised, (std::vector<std::pair<bool, int>>{{true, 1}}));
    EXPECT_NE(project->GetPredSet(1), pSet);
}

// A batch model predicts the rows of its phase only; the what-if rows of the
// set stay marked as such among the rows it keeps.
TEST_F(PredSets, TheRowsOfAPhaseModelKeepTheWhatIfBoundaryOfTheSet)
{
    NCObservations& observations = project->GetObservations();
    const int iBatch = project->AddSecondaryObservationID("Batch");
    const int iPhase = project->AddSecondaryObservationID("Phase");
    observations.SetRawBatchID(iBatch);
    observations.SetRawPhaseID(iPhase);
    // Batch B1: o1 and o2 in phase 1, o3 and o4 in phase 2; o4 is what-if.
    ObservationInfoVector all;
    for (int r = 1; r <= 4; ++r) {
        auto pInfo = std::make_unique<ObservationInfo>(
            std::vector<std::string>{'o' + std::to_string(r), "B1", r <= 2 ? "A" : "B"}, project->GenerateUniqueID());
        pInfo->SetObsInteger(r <= 2 ? 1 : 2);
        all.push_back(observations.Add(std::move(pInfo), nullptr));
    }
    const auto varIDs = AddQuantitativeVariables(*project, {"x"});
    for (const int d : {1, 2}) {
        ObservationInfoVector rows;
        for (int r = d == 1 ? 1 : 4; r <= (d == 1 ? 3 : 4); ++r)
            rows.push_back(all[r]);
        NCDataMatrix<float> values(rows.Size(), 1);
        for (int r = 1; r <= rows.Size(); ++r)
            values(r, 1, static_cast<float>(r));
        auto pDataSet =
            NCDataSet::Create(project, d == 1 ? "D" : "W", d, &values, std::move(rows), &varIDs, {1}, {1}, nullptr);
        if (d == 2)
            pDataSet->SetSource(NCDataContainerBase::eWhatIf, UNIQUEID_UNKNOWN);
        project->SaveDataSet(pDataSet);
    }
    ModelInfo info;
    info.miModelNumber = 1;
    info.meModelType = 1;
    info.mstrName = "M1";
    info.mbIsBatchModel = true;
    info.miClassNumber = 2;
    info.mDatasets = {1};
    project->SaveModelInfo(&info, ModelChangeInfo::Silent);
    project->InitModels();

    const auto pSet = std::make_shared<PredictionDataSource>("S", project, all, PredictionDataSource::OwnedInfos{});
    EXPECT_EQ(pSet->GetUsedDatasets(), (std::vector<int>{1, 2}));
    ASSERT_EQ(pSet->GetWhatIfStartRow(), 4);

    const auto pRows = ProjectPredictionEngine::RowsForModel(*project, 1, pSet, false);
    ASSERT_NE(pRows, nullptr);
    ASSERT_NE(pRows, pSet);
    EXPECT_EQ(Names(pRows->GetObservationInfoVector()), (std::vector<std::string>{"o3", "o4"}));
    EXPECT_EQ(pRows->GetName(), "S");
    EXPECT_EQ(pRows->GetWhatIfStartRow(), 2);
    EXPECT_TRUE(pRows->CrossesPhaseBoundary(1, 2));
    // All phases: every row is kept, and the set itself is the data.
    EXPECT_EQ(ProjectPredictionEngine::RowsForModel(*project, 1, pSet, true), pSet);
}

namespace
{
// The project's model 1 as the library's own PCA, fitted.
struct SetPredictions : ::testing::Test, ModelProjectFixture
{
    SetPredictions()
    {
        std::map<std::uint16_t, ModelClassRegistry::Factory> builtIn;
        ModelClassRegistry::AddBuiltInModelClasses(builtIn);
        ModelClassRegistry::Register(257, builtIn.at(257));
        EXPECT_TRUE(Save(1));
        pModel = std::dynamic_pointer_cast<NCPCModel>(pProject->GetModel(1));
        // Two components, whatever the significance rules would say.
        for (int a = 0; pModel && a < 2; ++a)
            pModel->NextComponent(nullptr, true, false);
    }
    ~SetPredictions() override { ModelClassRegistry::Register(257, mPrevious); }

    const ModelClassRegistry::Factory mPrevious = ModelClassRegistry::Find(257);
    std::shared_ptr<NCPCModel> pModel;
    ScriptedSink sink;
};
} // namespace

TEST_F(SetPredictions, TheActiveSetIsPredictedOncePerModelUntilItChanges)
{
    ASSERT_NE(pModel, nullptr);
    ASSERT_EQ(pModel->GetComponents(), 2);
    const auto pFirst = pProject->GetPredictions(1, false);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->GetPhase(), 0);
    EXPECT_EQ(pProject->GetCachedPredictions(1), pFirst);
    EXPECT_EQ(pProject->GetPredictions(1, false), pFirst);
    // All phases: computed anew, not kept.
    const auto pAll = pProject->GetPredictions(1, true);
    ASSERT_NE(pAll, nullptr);
    EXPECT_NE(pAll, pFirst);
    EXPECT_EQ(pProject->GetCachedPredictions(1), pFirst);

    // The same values through the request form of the held set.
    const auto pSet = pProject->GetPredSet(-1);
    ASSERT_NE(pSet, nullptr);
    EXPECT_EQ(pSet->SizeObservations(), 10);
    const auto pDirect =
        pProject->GetPredictions(1, *pSet, std::numeric_limits<float>::lowest(), TriState::Default, nullptr);
    ASSERT_NE(pDirect, nullptr);
    ASSERT_EQ(pDirect->SizeObservations(), pFirst->SizeObservations());
    const NCDataMatrix<float> tFirst = pFirst->GetT();
    const NCDataMatrix<float> tDirect = pDirect->GetT();
    // Scores by component (rows) and observation (columns).
    ASSERT_EQ(tFirst.SizeRows(), 2);
    ASSERT_EQ(tFirst.SizeColumns(), 10);
    for (int a = 1; a <= 2; ++a)
        for (int r = 1; r <= 10; ++r)
            EXPECT_EQ(tFirst[a][r], tDirect[a][r]) << a << "," << r;

    // Another set made active: the cache is emptied, the new rows predicted.
    auto pFew = pProject->GetPredSetManipulator(true, -1);
    pFew->Reduce(NCIntegralVector<int, -99>{2, 5, 9});
    pProject->SavePredSet(pFew, -1, false, true);
    EXPECT_EQ(pProject->GetCachedPredictions(1), nullptr);
    const auto pThree = pProject->GetPredictions(1, false);
    ASSERT_NE(pThree, nullptr);
    ASSERT_EQ(pThree->SizeObservations(), 3);
    // Each kept row scores as it did among all ten.
    const NCDataMatrix<float> tThree = pThree->GetT();
    const int kept[] = {2, 5, 9};
    for (int a = 1; a <= 2; ++a)
        for (int r = 1; r <= 3; ++r)
            EXPECT_EQ(tThree[a][r], tFirst[a][kept[r - 1]]) << a << "," << r;

    // The model's view of the active set.
    const auto pInfo = pProject->GetModelPredSet(1);
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(Names(pInfo->GetObservationInfoVector()), (std::vector<std::string>{"o2", "o5", "o9"}));
    EXPECT_EQ(pProject->GetModelPredSet(7), nullptr);
}

TEST_F(SetPredictions, ChangedDatasetsRebuildTheModelsDataContainers)
{
    const auto pBefore = pProject->GetModelDataContainer(1);
    ASSERT_NE(pBefore, nullptr);
    EXPECT_EQ(pProject->GetModelDataContainer(1), pBefore);
    // New observations in the model's dataset: the container is made anew.
    NCSignals::RaiseVarObsAdded(*pDataSet, 0, 1);
    const auto pAfter = pProject->GetModelDataContainer(1);
    ASSERT_NE(pAfter, nullptr);
    EXPECT_NE(pAfter, pBefore);
}

// The observation columns of prediction-set results carry the identifier
// series of the project's active set as the model sees it, also for the
// results of another predictions object.
TEST_F(SetPredictions, PredictionColumnsAreNamedByTheActiveSetsSeries)
{
    ASSERT_NE(pModel, nullptr);
    const auto pOwn = pProject->GetPredictions(1, false);
    ASSERT_NE(pOwn, nullptr);
    const std::vector<int> modelSeries = pProject->GetModelDataContainer(1)->GetUsedObsAliases();
    ASSERT_EQ(modelSeries, std::vector<int>{1});

    // A set of the dataset's values named by two series becomes the active one.
    const NCDataMatrix<float> values = pDataSet->GetData(false, nullptr);
    ASSERT_EQ(values.SizeRows(), 10);
    auto pNamed = std::make_shared<PredictionDataSource>("named", pProject, values, pDataSet->GetVarIDs(),
                                                         pDataSet->GetObservationInfoVector(), std::vector<int>{1, 2},
                                                         std::vector<int>{1});
    pProject->SavePredSet(pNamed, -1, false, true);
    ASSERT_EQ(pProject->GetModelPredSet(1)->GetUsedObsAliases(), (std::vector<int>{1, 2}));

    const GetProjectData accessor(*pProject, pOwn);
    EXPECT_EQ(accessor.GetTPSColumnIDs(1, -1).GetUsedAliases(), (std::vector<int>{1, 2}));
    EXPECT_EQ(accessor.GetTPS(1, nullptr, -1)->mColumnIDs.GetUsedAliases(), (std::vector<int>{1, 2}));
}

// Without an active set the model sees, the columns of an explicit
// predictions object are named by the series of the model's data.
TEST_F(SetPredictions, PredictionColumnsWithoutAnActiveSetAreNamedByTheModelsDataSeries)
{
    ASSERT_NE(pModel, nullptr);
    const auto pOwn = pProject->GetPredictions(1, false);
    ASSERT_NE(pOwn, nullptr);
    // Set 2 is made active and then deleted: set 1 stays, the active number
    // names no set, and the model sees none.
    auto pSecond = pProject->GetPredSetManipulator(true, -1);
    pSecond->Reduce(NCIntegralVector<int, -99>{1, 2});
    pProject->SavePredSet(pSecond, 2, true, true);
    pProject->SavePredSet(nullptr, 2, false, true);
    ASSERT_EQ(pProject->GetModelPredSet(1), nullptr);

    const std::vector<int> modelSeries = pProject->GetModelDataContainer(1)->GetUsedObsAliases();
    const GetProjectData accessor(*pProject, pOwn);
    EXPECT_EQ(accessor.GetTPSColumnIDs(1, -1).GetUsedAliases(), modelSeries);
    const auto pTPS = accessor.GetTPS(1, nullptr, -1);
    ASSERT_NE(pTPS, nullptr);
    EXPECT_EQ(pTPS->mColumnIDs.GetUsedAliases(), modelSeries);
    EXPECT_EQ(pTPS->mData.SizeColumns(), pOwn->SizeObservations());
}

// A project made without the prediction engine keeps its datasets (no set is
// made of the first one, and deleting one leaves the stored sets alone) and
// refuses predictions and prediction sets with the reason.
TEST(ProjectWithoutPredictionEngine, RefusesPredictionsAndSetsWithTheReason)
{
    ScriptedSink sink;
    auto pSource = std::make_shared<MemoryStreamSource>("/a/b/Bare.kdp");
    const auto pProject = NCProject::Create();
    ASSERT_TRUE(pProject->Init(pSource, true, {}));
    AddDataSet(*pProject, 1, 3, 2, "Plant");
    AddDataSet(*pProject, 2, 2, 2, "Other", "p");
    EXPECT_FALSE(pSource->StreamExists("ncpredsetdata1"));

    const std::string kReason =
        "This project was made without a prediction engine: it cannot predict or read prediction sets.";
    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"GetPredSet", [&] { pProject->GetPredSet(1); }},
        {"SetDatasetAsPredSet", [&] { pProject->SetDatasetAsPredSet(1, 1); }},
        {"GetNumPredsets", [&] { pProject->GetNumPredsets(); }},
        {"GetPredictions", [&] { pProject->GetPredictions(1, false); }},
    };
    for (const auto& [szName, request] : requests) {
        try {
            request();
            ADD_FAILURE() << szName << ": no error";
        } catch (const NCError& e) {
            EXPECT_EQ(Text(e), kReason) << szName;
        }
    }
    EXPECT_FALSE(pSource->StreamExists("ncpredsetdata1"));
    ASSERT_TRUE(pProject->DeleteDataSet(2, true, true));
    EXPECT_EQ(pProject->GetNumDataSets(), 1);
}
