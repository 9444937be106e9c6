// Deleting observations and variables of a dataset through the C interface:
// the deleted-items notification (positions before removal and primary
// identifiers), the models that go without a question reaching the host,
// positions in any order, and refusals that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CInterface/KRDataSet.h"
#include "CInterface/KRMDataset.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "DatasetEditsUtil.h"
#include "FittedModelFixture.h"
#include "handles/KRProject.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/workset/ModelTerm.h"
#include "utl/FileOps.h"

namespace
{
using namespace capi_test;
using Items = NCSignals::DeletedItems;

DataSetSpec Plant()
{
    DataSetSpec spec;
    spec.mstrName = "plant";
    spec.mVariables = {"x1", "x2", "x3", "y"};
    for (int r = 1; r <= 10; ++r) {
        spec.mObservations.push_back('o' + std::to_string(r));
        spec.mValues.push_back({static_cast<float>(std::sin(r)), static_cast<float>(std::cos(0.7 * r)),
                                static_cast<float>(r % 3), static_cast<float>(std::sin(r) + 0.1 * r)});
    }
    spec.mYColumns = {3};
    return spec;
}

// A project of one dataset and two fitted models on it, with the dataset
// handle, and what the deleted-items notification tells.
class Edited
{
public:
    explicit Edited(const TestFolder& folder, const std::string& strName = "edits.kdp")
        : mProject(folder, strName,
                   [](KRXProject& p) {
                       AddDataSet(p, 1, Plant());
                       AddFittedModel(p, {1}, ModelTypeE::PLS, 1, "pls");
                       AddFittedModel(p, {1}, ModelTypeE::PCA_X, 1, "pca");
                   }),
          mConnection(NCSignals::ConnectVarObsDeleted(
              [this](NCDataSet&, const Items& variables, const Items& observations) {
                  mVariables = variables;
                  mObservations = observations;
                  ++miNotified;
              },
              boost::signals2::at_back))
    {
        EXPECT_EQ(KR_GetDataset(mProject.Handle(), 1, &mhDataset), KR_OK);
    }
    ~Edited() { mConnection.disconnect(); }

    int Models() const
    {
        int n = -1;
        EXPECT_EQ(KR_GetNumberOfModels(mProject.Handle(), &n), KR_OK);
        return n;
    }
    std::vector<std::string> ObservationNames() const
    {
        KR_StringVector hNames = nullptr;
        EXPECT_EQ(KR_GetDataSetObservationNames(mhDataset, 1, &hNames), KR_OK);
        std::vector<std::string> names = Strings(hNames);
        KR_ClearStringVector(&hNames);
        return names;
    }
    KR_ErrorCode Delete(const std::vector<int>& positions, bool bRows)
    {
        return DeletePositions(mhDataset, positions, bRows);
    }

    OpenProject mProject;
    KR_Dataset mhDataset = nullptr;
    Items mVariables;
    Items mObservations;
    int miNotified = 0;

private:
    boost::signals2::connection mConnection;
};

TEST(DatasetEdits, ObservationsInAnyOrderGoWithEveryModelOfTheDatasetSilently)
{
    for (const std::vector<int>& positions : {std::vector<int>{5, 2, 9}, std::vector<int>{2, 5, 9}}) {
        TestFolder folder;
        Edited edited(folder);
        ASSERT_EQ(edited.Models(), 2);
        CaptureMessages();
        EXPECT_EQ(edited.Delete(positions, true), KR_OK);
        EXPECT_TRUE(Lines().empty()) << Lines().front().first;
        EXPECT_EQ(edited.Models(), 0);
        EXPECT_EQ(edited.mObservations, (Items{{2, "o2"}, {5, "o5"}, {9, "o9"}}));
        EXPECT_TRUE(edited.mVariables.empty());
        EXPECT_EQ(edited.ObservationNames(), (std::vector<std::string>{"o1", "o3", "o4", "o6", "o7", "o8", "o10"}));
    }
}

TEST(DatasetEdits, VariablesAreAnnouncedByPositionAndName)
{
    TestFolder folder;
    Edited edited(folder);
    EXPECT_EQ(edited.Delete({4, 2}, false), KR_OK);
    EXPECT_EQ(edited.mVariables, (Items{{2, "x2"}, {4, "y"}}));
    EXPECT_EQ(edited.Models(), 0);
    // The dataset handle lists the variables left; a list handed out
    // before stays readable as it was.
    KR_VariableVector hBefore = nullptr;
    KR_VariableVector hAfter = nullptr;
    int n = -1;
    // A project of its own (a file is opened once in a process).
    Edited listed(folder, "listed.kdp");
    ASSERT_EQ(KR_GetDataSetVariableNames(listed.mhDataset, &hBefore), KR_OK);
    EXPECT_EQ(listed.Delete({1}, false), KR_OK);
    ASSERT_EQ(KR_GetDataSetVariableNames(listed.mhDataset, &hAfter), KR_OK);
    EXPECT_EQ(KR_GetNumVariablesInVector(hAfter, &n), KR_OK);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(KR_GetNumVariablesInVector(hBefore, &n), KR_OK);
    EXPECT_EQ(n, 4);
}

TEST(DatasetEdits, RefusedPositionsChangeNothing)
{
    TestFolder folder;
    Edited edited(folder);
    CaptureMessages();
    const std::pair<std::vector<int>, std::string> refused[] = {
        {{0}, "The position 0 is not between 1 and 10."},
        {{11}, "The position 11 is not between 1 and 10."},
        {{3, 3}, "The position 3 is given twice."},
        {{-1, 2}, "The position -1 is not between 1 and 10."},
        {{4, 12, 4}, "The position 12 is not between 1 and 10."},
    };
    for (const auto& [positions, why] : refused) {
        EXPECT_EQ(edited.Delete(positions, true), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(LastError(), why + ":In KR_DeleteDatasetObservations()");
    }
    EXPECT_EQ(edited.Delete({5}, false), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The position 5 is not between 1 and 4.:In KR_DeleteDatasetVariables()");
    EXPECT_EQ(edited.Models(), 2);
    EXPECT_TRUE(edited.mObservations.empty());
    EXPECT_EQ(edited.ObservationNames().size(), 10u);
}

TEST(DatasetEdits, AnEmptyListOfObservationsStillDeletesTheModelsOfTheDataset)
{
    TestFolder folder;
    Edited edited(folder);
    ASSERT_EQ(edited.Models(), 2);
    // No variable given: no model uses one of them.
    EXPECT_EQ(edited.Delete({}, false), KR_OK);
    EXPECT_EQ(edited.Models(), 2);
    EXPECT_EQ(edited.miNotified, 1);
    CaptureMessages();
    EXPECT_EQ(edited.Delete({}, true), KR_OK);
    EXPECT_TRUE(Lines().empty()) << Lines().front().first;
    EXPECT_EQ(edited.Models(), 0);
    EXPECT_EQ(edited.ObservationNames().size(), 10u);
    // Both announced, with nothing removed.
    EXPECT_EQ(edited.miNotified, 2);
    EXPECT_TRUE(edited.mObservations.empty());
    EXPECT_TRUE(edited.mVariables.empty());
}
// A PCA model on dataset 1 whose workset leaves out the variable at
// iColumn (1-based), fitted with one component; its number.
int AddModelWithout(KRXProject& project, int iColumn)
{
    const unsigned int uGone = project.GetDataSet(1)->GetVarIDs()(iColumn);
    auto pContainer =
        std::make_shared<const FullCompoundDataset>(project.GetSelf(), std::vector<int>{1}, std::set<int>{-1});
    auto pWorkset = WorksetSpec::Create(std::move(pContainer), &project.GetProjectOptions());
    pWorkset->MakeDefaultWorkset(true);
    for (int t = pWorkset->SizeTerms(); t >= 1; --t)
        for (const unsigned int id : pWorkset->GetModelTerm(t)->GetMotherVariables())
            if (id == uGone) {
                pWorkset->RemoveTerm(t);
                break;
            }
    std::shared_ptr<PSData> pData;
    const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::PCA_X, true, true, false);
    EXPECT_NE(pPipe, nullptr);
    if (!pPipe)
        return -1;
    EXPECT_TRUE(project.SaveWorkSet(pWorkset, pPipe, pData.get(), 0, "without", nullptr, ModelTypeE::PCA_X, false, 0));
    const int iModel = pWorkset->GetModelNumber();
    auto pOnion = std::dynamic_pointer_cast<OnionModel>(project.GetModel(iModel));
    EXPECT_NE(pOnion, nullptr);
    if (pOnion) {
        EXPECT_TRUE(pOnion->NextComponent(nullptr, true, true));
    }
    project.ComponentsChanged(iModel);
    return iModel;
}

DataSetSpec Other()
{
    DataSetSpec spec;
    spec.mstrName = "other";
    spec.mVariables = {"z1", "z2", "z3"};
    for (int r = 1; r <= 8; ++r) {
        spec.mObservations.push_back('p' + std::to_string(r));
        spec.mValues.push_back(
            {static_cast<float>(std::cos(r)), static_cast<float>(std::sin(0.3 * r)), static_cast<float>(r * r % 5)});
    }
    return spec;
}

std::vector<int> ModelNumbers(KR_Project hProject)
{
    int n = 0;
    EXPECT_EQ(KR_GetNumberOfModels(hProject, &n), KR_OK);
    std::vector<int> out;
    for (int i = 1; i <= n; ++i) {
        int iModel = 0;
        EXPECT_EQ(KR_GetModelNumberFromIndex(hProject, i, &iModel), KR_OK);
        out.push_back(iModel);
    }
    return out;
}

TableView DatasetTable(KR_Project hProject, int iDataset)
{
    KR_Dataset hDataset = nullptr;
    EXPECT_EQ(KR_GetDataset(hProject, iDataset, &hDataset), KR_OK);
    KR_VectorData hTable = nullptr;
    EXPECT_EQ(KR_GetDataSetVariables(hDataset, nullptr, &hTable), KR_OK) << LastError();
    TableView view = ReadTable(hTable);
    KR_ClearVectorData(&hTable);
    return view;
}

// The edits on a saved project: a variable that one model's workset leaves
// out keeps that model (and the model of the other dataset), the others go
// with it; then observations take every model of the dataset. The project
// saves and reopens with the rest as it was; the deleted models were
// announced one by one with the deleted items.
TEST(DatasetEdits, ASavedProjectReopensWithTheRestIntact)
{
    TestFolder folder;
    const std::string strPath = folder.Path("saved.kdp");
    MakeProjectFile(strPath, [](KRXProject& p) {
        AddDataSet(p, 1, Plant());
        AddDataSet(p, 2, Other());
        AddFittedModel(p, {1}, ModelTypeE::PLS, 1, "pls");
        AddModelWithout(p, 3);
        AddFittedModel(p, {2}, ModelTypeE::PCA_X, 1, "pca of other");
    });
    const DataSetSpec plant = Plant();
    std::vector<int> deletedModels;
    Items deletedVariables, deletedObservations;
    boost::signals2::scoped_connection models(
        NCSignals::ConnectModelDeleted([&](NCProject&, int iModel) { deletedModels.push_back(iModel); }));
    boost::signals2::scoped_connection items(NCSignals::ConnectVarObsDeleted(
        [&](NCDataSet&, const Items& variables, const Items& observations) {
            deletedVariables.insert(deletedVariables.end(), variables.begin(), variables.end());
            deletedObservations.insert(deletedObservations.end(), observations.begin(), observations.end());
        },
        boost::signals2::at_back));

    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    ASSERT_EQ(ModelNumbers(hProject), (std::vector<int>{1, 2, 3}));
    KR_Dataset hDataset = nullptr;
    ASSERT_EQ(KR_GetDataset(hProject, 1, &hDataset), KR_OK);
    CaptureMessages();
    ASSERT_EQ(DeletePositions(hDataset, {3}, false), KR_OK) << LastError();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(deletedModels, (std::vector<int>{1}));
    EXPECT_EQ(deletedVariables, (Items{{3, "x3"}}));
    EXPECT_EQ(ModelNumbers(hProject), (std::vector<int>{2, 3}));
    ASSERT_EQ(KR_Save(hProject), KR_OK) << LastError();
    ASSERT_EQ(KR_CloseProject(&hProject), KR_OK) << LastError();

    // Reopened: the variable is gone, every other value in place.
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    EXPECT_EQ(ModelNumbers(hProject), (std::vector<int>{2, 3}));
    TableView view = DatasetTable(hProject, 1);
    EXPECT_EQ(view.mColumnNames, (std::vector<std::string>{"DS1.x1", "DS1.x2", "DS1.y"}));
    ASSERT_EQ(view.mValues.size(), 10u);
    for (std::size_t r = 0; r < 10; ++r)
        EXPECT_EQ(view.mValues[r], (std::vector<float>{plant.mValues[r][0], plant.mValues[r][1], plant.mValues[r][3]}))
            << r;
    const TableView other = DatasetTable(hProject, 2);
    EXPECT_EQ(other.mValues, Other().mValues);
    KR_Model hModel = nullptr;
    EXPECT_EQ(KR_GetModel(hProject, 2, &hModel), KR_OK) << LastError();

    // Observations 7 and 1, given in that order: model 2 goes, model 3 (of
    // the other dataset) stays.
    ASSERT_EQ(KR_GetDataset(hProject, 1, &hDataset), KR_OK);
    ASSERT_EQ(DeletePositions(hDataset, {7, 1}, true), KR_OK) << LastError();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(deletedModels, (std::vector<int>{1, 2}));
    EXPECT_EQ(deletedObservations, (Items{{1, "o1"}, {7, "o7"}}));
    ASSERT_EQ(KR_Save(hProject), KR_OK) << LastError();
    ASSERT_EQ(KR_CloseProject(&hProject), KR_OK) << LastError();

    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    EXPECT_EQ(ModelNumbers(hProject), (std::vector<int>{3}));
    view = DatasetTable(hProject, 1);
    EXPECT_EQ(view.mRowNames, (std::vector<std::string>{"o2", "o3", "o4", "o5", "o6", "o8", "o9", "o10"}));
    ASSERT_EQ(view.mValues.size(), 8u);
    const std::size_t kept[] = {1, 2, 3, 4, 5, 7, 8, 9};
    for (std::size_t r = 0; r < 8; ++r) {
        const auto& source = plant.mValues[kept[r]];
        EXPECT_EQ(view.mValues[r], (std::vector<float>{source[0], source[1], source[3]})) << r;
    }
    EXPECT_EQ(DatasetTable(hProject, 2).mValues, Other().mValues);
    EXPECT_EQ(KR_GetModel(hProject, 3, &hModel), KR_OK) << LastError();
    EXPECT_EQ(KR_CloseProject(&hProject), KR_OK);
}

// A failure inside the deletion (the project's storage unable to read a
// page, while the models go) is reported with its text, not answered with 0;
// the rows stay and nothing is announced. Each read of the deletion fails in
// turn until one fails the call after a model went. (A write the disk refuses
// fails nothing any more: the storage keeps those pages in memory until the
// project is saved.)
TEST(DatasetEdits, AFailureOfTheCoreIsReportedAndTheRowsStay)
{
    int nReads = 0;
    {
        TestFolder folder;
        Edited clean(folder);
        DvFileOps::ClearFaults();
        ASSERT_EQ(clean.Delete({2}, true), KR_OK) << LastError();
        nReads = DvFileOps::Calls(DvFileOps::Op::Read);
        ASSERT_GE(nReads, 1);
    }
    bool bAfterAModel = false;
    for (int k = 1; k <= nReads && !bAfterAModel; ++k) {
        SCOPED_TRACE("read #" + std::to_string(k));
        TestFolder folder;
        Edited edited(folder);
        const KR_Model hFirst = edited.mProject.Model(1);
        const KR_Model hSecond = edited.mProject.Model(2);
        CaptureMessages();
        DvFileOps::ClearFaults();
        DvFileOps::InjectFault(DvFileOps::Op::Read, k);
        const KR_ErrorCode e = edited.Delete({2}, true);
        const bool bFired = DvFileOps::FaultFired();
        DvFileOps::ClearFaults();
        if (!bFired || e == KR_OK)
            continue;
        EXPECT_EQ(e, KR_E_UNKNOWN_EXCEPTION);
        const std::string why = LastError();
        EXPECT_NE(why.find(":In KR_DeleteDatasetObservations()"), std::string::npos) << why;
        EXPECT_GT(why.size(), std::string(":In KR_DeleteDatasetObservations()").size()) << why;
        EXPECT_EQ(edited.ObservationNames().size(), 10u);
        EXPECT_TRUE(edited.mObservations.empty());
        // The models deleted before the failure stay deleted; their handles
        // are released, those of the others kept.
        const KRXProject& project = KRHandleBase::Find<KRProject>(edited.mProject.Handle())->GetProject();
        int nDeleted = 0;
        for (const auto& [iModel, hModel] : {std::pair{1, hFirst}, std::pair{2, hSecond}}) {
            const bool bKept = project.GetModelIndex(iModel) != -1;
            nDeleted += bKept ? 0 : 1;
            EXPECT_EQ(KRHandleBase::IsHandleValid(hModel), bKept) << iModel;
        }
        bAfterAModel = nDeleted > 0;
    }
    EXPECT_TRUE(bAfterAModel);
}
} // namespace
