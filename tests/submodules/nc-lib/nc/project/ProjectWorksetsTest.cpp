#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/OnionModel.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/project/CompoundDatasetFactory.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/WorksetCreator.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/TrimPhaseSpecs.h"

#include "ModelProjectFixture.h"
#include "ProjectTestUtil.h"
#include "nc/results/FullProjectServices.h"

using namespace ProjectTest;

namespace
{
struct SavedModels : ::testing::Test, ModelProjectFixture
{
    PCARegistration registration;

    // The fixture's project made again over a source that refuses the
    // streams named in its mFailing; null when the project cannot start.
    std::shared_ptr<FailingSource> UseFailingSource()
    {
        auto pFailing = std::make_shared<FailingSource>("/a/Failing.kdp");
        pProject = NCProject::Create(FullProjectServices());
        if (!pProject->Init(pFailing, true, {}))
            return nullptr;
        pDataSet = AddDataSet(*pProject, 1, 10, 4, "D");
        pContainer = std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{1}, std::set<int>{});
        return pFailing;
    }

    // Model 1's workset given the rule that trims the first two rows of
    // every batch in phase 0; the project answers it while the caller holds
    // it. Null when it has no place for rules.
    std::shared_ptr<const WorksetSpec> TrimFirstTwoRowsOfModelOne()
    {
        const auto pHeld = pProject->GetWSSpec(1);
        if (!pHeld || !pHeld->GetTrimPhaseSpecs())
            return nullptr;
        auto& ws = const_cast<WorksetSpec&>(*pHeld);
        const TrimPhasSpecs first(TrimPhasSpecs::TrimFirst, 2, 0, TrimPhasSpecs::Less, -99.0f, -99.0f, UNIQUEID_UNKNOWN,
                                  1);
        ws.GetTrimPhaseSpecs()->Add(&first, 0);
        return pProject->GetWSSpec(1) == pHeld ? pHeld : nullptr;
    }
};

// A new model of dataset 1 of the type (the last variable in Y when bY);
// whether it was stored, and its number.
std::pair<bool, int> SaveModel(NCProject& project, unsigned int uType, bool bY)
{
    std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
    const auto pCreator = WorksetCreator::CreateNewWorkset(project, pObservations, {1}, {});
    if (bY && pCreator->GetNewSpec()->SetBlock(pCreator->GetNewSpec()->SizeTerms(), BlockE::Y) <= 0)
        return {false, 0};
    pCreator->meModelType = uType;
    const bool bStored = pCreator->Execute(false, false, nullptr);
    return {bStored, pCreator->GetNewSpec()->GetModelNumber()};
}
} // namespace

TEST_F(SavedModels, WorksetBecomesAModelThatFitsAndReopens)
{
    int nChanged = 0;
    const auto connection = NCSignals::ConnectWorksetChanged([&](NCProject&, const ModelInfo& info) {
        EXPECT_EQ(info.miModelNumber, 1);
        ++nChanged;
    });
    ASSERT_TRUE(Save(1, "first"));
    connection.disconnect();
    EXPECT_EQ(nChanged, 1);
    for (const char* szStream : {"ncwsspec1", "ncmodelinfo1", "ncwsdata1", "ncpspipe1", "ncCVgroups1"})
        EXPECT_TRUE(pSource->StreamExists(szStream)) << szStream;
    EXPECT_FALSE(pSource->StreamExists("ncmodel1"));
    ASSERT_EQ(pProject->GetNumModels(), 1);
    const auto pInfo = pProject->GetModelInfo(1);
    EXPECT_EQ(pInfo->meModelType, 0x101);
    EXPECT_EQ(pInfo->mstrName, "M1");
    EXPECT_EQ(pInfo->mstrDescription, "first");
    const CVGroups stored = pProject->GetCVGroups(1);
    EXPECT_TRUE(stored.Equal(CVGroups(7, CVGroups::EveryNth, CVGroups::NoGrouping, -1, 0.0), false));

    // Loading applies the stored groups: a PCA of 4 terms allows 4 groups.
    auto pModel = std::dynamic_pointer_cast<TestPCAModel>(pProject->GetModel(1));
    ASSERT_NE(pModel, nullptr);
    EXPECT_EQ(pModel->GetModelOptions().miCVRounds, 4);
    const std::vector<int> expected{1, 2, 3, 0, 1, 2, 3, 0, 1, 2};
    EXPECT_EQ(Vec(pModel->GetObservationCVGroupsVector()), expected);
    int nGroups = 0;
    EXPECT_EQ(Vec(pProject->GetCVGroupsVector(1, nGroups, false)), expected);
    EXPECT_EQ(nGroups, 4);

    // A fit refreshes the descriptor through the project.
    pModel->AutoFit(nullptr);
    const int A = pModel->GetComponents();
    ASSERT_GT(A, 0);
    const auto pFitted = pProject->GetModelInfo(1);
    EXPECT_EQ(pFitted->miNumPredictiveComponents, A);
    ASSERT_EQ(pFitted->mSSX.Size(), A + 1);
    for (int a = 1; a <= A + 1; ++a)
        EXPECT_EQ(pFitted->mSSX[a], pModel->GetSSX()[a]) << a;
    EXPECT_EQ(pFitted->mIterations.Size(), A);
    EXPECT_EQ(pFitted->miCVRounds, pModel->GetCVRounds());
    EXPECT_TRUE(pProject->IsModelFitted(1));
    // The fitted model answers its own groups.
    EXPECT_EQ(Vec(pProject->GetCVGroupsVector(1, nGroups, false)), Vec(pModel->GetObservationCVGroupsVector()));

    ASSERT_TRUE(pProject->Save());
    pModel.reset();
    auto pCopy = CopySource(*pSource);
    const auto pReopened = NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_EQ(pReopened->GetNumModels(), 1);
    EXPECT_EQ(pReopened->GetModelInfo(1)->miNumPredictiveComponents, A);
    const auto pLoaded = pReopened->GetModel(1);
    ASSERT_NE(pLoaded, nullptr);
    EXPECT_EQ(pLoaded->GetComponents(), A);
}

// The phase trimming of a model's workset cuts prediction rows: the rows
// its rules for the phase exclude go, the row index follows its observation;
// a phase without rules, or a model without a workset, cuts nothing.
TEST_F(SavedModels, PhaseTrimmingOfTheWorksetCutsPredictionRows)
{
    ASSERT_TRUE(Save(1));
    // Two batches, B1 (rows 1-5) and B2 (rows 6-10).
    NCObservations& obs = pProject->GetObservations();
    const int iBatch = obs.AddSecondaryID("Batch");
    obs.SetRawBatchID(iBatch);
    const ObservationInfoVector all = pContainer->GetObservationInfoVector();
    ASSERT_EQ(all.Size(), 10);
    for (int r = 1; r <= 10; ++r)
        const_cast<ObservationInfo*>(all[r])->SetUserID(r <= 5 ? "B1" : "B2", iBatch, &obs);
    // While held, the project answers this workset: the first two rows of
    // every batch are trimmed in phase 0.
    const auto pHeld = TrimFirstTwoRowsOfModelOne();
    ASSERT_TRUE(pHeld);
    EXPECT_TRUE(pProject->IsPhaseTrimmed(0, 1));
    EXPECT_FALSE(pProject->IsPhaseTrimmed(2, 1));
    EXPECT_FALSE(pProject->IsPhaseTrimmed(0, 7));

    const struct
    {
        int iPhase, iModel, iRow;
        std::vector<float> kept; // by their values: the row numbers
        int iRowAfter;
    } cases[] = {
        {0, 1, 2, {3, 4, 5, 8, 9, 10}, 1},
        {0, 1, 9, {3, 4, 5, 8, 9, 10}, 5},
        {0, 1, 0, {3, 4, 5, 8, 9, 10}, 0},
        {2, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2},
        {0, 7, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "phase " << c.iPhase << " model " << c.iModel << " row " << c.iRow);
        ObservationInfoVector rows = all;
        const NCIntegralVector<unsigned int, 0u> varIDs{VarID(1)};
        NCDataMatrix<float> values(10, 1);
        for (int r = 1; r <= 10; ++r)
            values(r, 1, static_cast<float>(r));
        int iRow = c.iRow;
        pProject->TrimPhase(c.iPhase, c.iModel, rows, varIDs, values, iRow);
        std::vector<float> kept;
        for (int r = 1; r <= values.SizeRows(); ++r)
            kept.push_back(values[r][1]);
        EXPECT_EQ(kept, c.kept);
        ASSERT_EQ(rows.Size(), values.SizeRows());
        for (int r = 1; r <= rows.Size(); ++r)
            EXPECT_EQ(rows[r], all[static_cast<int>(c.kept[static_cast<size_t>(r - 1)])]);
        EXPECT_EQ(iRow, c.iRowAfter);
    }
}

// Trimming by the workset's rules needs rows that match the observations
// and the beginnings of the batches (or phases) among them: values of
// another row count are refused, and observations without batch or phase
// series fail the rule's own check; neither touches the data.
TEST_F(SavedModels, PhaseTrimmingRefusesRowsThatDoNotMatchAndDataWithoutBatches)
{
    ASSERT_TRUE(Save(1));
    const ObservationInfoVector all = pContainer->GetObservationInfoVector();
    ASSERT_EQ(all.Size(), 10);
    const auto pHeld = TrimFirstTwoRowsOfModelOne();
    ASSERT_TRUE(pHeld);
    ASSERT_TRUE(pProject->IsPhaseTrimmed(0, 1));
    const NCIntegralVector<unsigned int, 0u> varIDs{VarID(1)};
    const auto values = [](int nRows) {
        NCDataMatrix<float> m(nRows, 1);
        for (int r = 1; r <= nRows; ++r)
            m(r, 1, static_cast<float>(r));
        return m;
    };
    {
        ObservationInfoVector rows = all;
        NCDataMatrix<float> m = values(10);
        int iRow = 4;
        EXPECT_THROW(pProject->TrimPhase(0, 1, rows, varIDs, m, iRow), PreconditionViolation);
        EXPECT_EQ(rows.Size(), 10);
        EXPECT_EQ(m.SizeRows(), 10);
        EXPECT_EQ(iRow, 4);
    }

    NCObservations& obs = pProject->GetObservations();
    const int iBatch = obs.AddSecondaryID("Batch");
    obs.SetRawBatchID(iBatch);
    for (int r = 1; r <= 10; ++r)
        const_cast<ObservationInfo*>(all[r])->SetUserID(r <= 5 ? "B1" : "B2", iBatch, &obs);
    for (const int nRows : {8, 12}) {
        SCOPED_TRACE(nRows);
        ObservationInfoVector rows = all;
        NCDataMatrix<float> m = values(nRows);
        int iRow = 4;
        EXPECT_EQ(ErrorTextOf([&] { pProject->TrimPhase(0, 1, rows, varIDs, m, iRow); }),
                  std::to_string(nRows) + " rows of values for 10 observations.");
        EXPECT_EQ(rows.Size(), 10);
        EXPECT_EQ(m.SizeRows(), nRows);
        EXPECT_EQ(iRow, 4);
    }
    // Matching rows are trimmed.
    ObservationInfoVector rows = all;
    NCDataMatrix<float> m = values(10);
    int iRow = 4;
    pProject->TrimPhase(0, 1, rows, varIDs, m, iRow);
    EXPECT_EQ(m.SizeRows(), 6);
    EXPECT_EQ(rows.Size(), 6);
    EXPECT_EQ(iRow, 2);
}

TEST_F(SavedModels, NumbersAskedForAndReplacedModels)
{
    ASSERT_TRUE(Save(5, "old"));
    // -5 asks for 5, which is taken: the next free number.
    ASSERT_TRUE(Save(-5));
    EXPECT_NE(pProject->GetModelInfo(6), nullptr);
    // -8 asks for 8, which is free.
    ASSERT_TRUE(Save(-8));
    EXPECT_NE(pProject->GetModelInfo(8), nullptr);
    EXPECT_EQ(pProject->GetNumModels(), 3);

    // Saving number 5 again replaces the model, keeps its description and
    // leaves it the active model.
    ASSERT_TRUE(pProject->SetActiveModel(5, false));
    ScriptedSink sink;
    int nDeleted = 0;
    const auto connection = NCSignals::ConnectModelDeleted([&](NCProject&, int iModel) {
        EXPECT_EQ(iModel, 5);
        ++nDeleted;
    });
    ASSERT_TRUE(Save(5));
    connection.disconnect();
    EXPECT_EQ(nDeleted, 1);
    EXPECT_TRUE(sink.mQuestions.empty());
    EXPECT_EQ(pProject->GetModelInfo(5)->mstrDescription, "old");
    EXPECT_EQ(pProject->GetActiveModel(), 5);
    EXPECT_EQ(pProject->GetNumModels(), 3);
}

TEST_F(SavedModels, DataWithoutYMakeAPCAOfX)
{
    ASSERT_TRUE(Save(2, nullptr, 2));
    EXPECT_EQ(pProject->GetModelInfo(2)->meModelType, 0x101);
}

TEST_F(SavedModels, GroupMothersAreSavedFirstUnderNegativeNumbers)
{
    ASSERT_TRUE(Save(3, nullptr, 0x401));
    // The mother -1, stored under the unsigned form of its number, has only
    // its workset and descriptor.
    EXPECT_TRUE(pSource->StreamExists("ncwsspec4294967295"));
    EXPECT_TRUE(pSource->StreamExists("ncmodelinfo4294967295"));
    EXPECT_FALSE(pSource->StreamExists("ncwsdata4294967295"));
    EXPECT_FALSE(pSource->StreamExists("ncCVgroups4294967295"));
    ASSERT_NE(pProject->GetModelInfo(-1), nullptr);
    EXPECT_EQ(pProject->GetModelInfo(3)->miMotherModel, 1);
    EXPECT_EQ(pProject->GetNumModels(), 1);
    const auto pMother = pProject->GetMotherWSSpec(*pProject->GetModelInfo(3));
    ASSERT_NE(pMother, nullptr);
    EXPECT_TRUE(pMother->IsMotherWorkset());
    // A second class model of the same workset group joins that mother.
    auto pWorkset = WorksetSpec::Create(*pProject->GetWSSpec(3));
    pWorkset->SetModelNumber(4);
    const auto pData = Data();
    ASSERT_TRUE(pProject->SaveWorkSet(pWorkset, Pipe(4), pData.get(), 0, nullptr, nullptr, 0x401, false, 0));
    EXPECT_EQ(pProject->GetModelInfo(4)->miMotherModel, 1);
    EXPECT_FALSE(pSource->StreamExists("ncwsspec4294967294"));
    // An ordinary model has no mother workset.
    ASSERT_TRUE(Save(5));
    EXPECT_EQ(pProject->GetMotherWSSpec(*pProject->GetModelInfo(5)), nullptr);
}

// The first class model of a group whose new mother cannot be stored: the
// mother's failure is shown, the model itself is stored naming no mother,
// and the group gets its mother once one is asked for.
TEST_F(SavedModels, AClassModelWhoseNewMotherCannotBeStoredIsStoredWithoutIt)
{
    const auto pFailing = UseFailingSource();
    ASSERT_NE(pFailing, nullptr);
    pFailing->mFailing = {"ncwsspec4294967295"};
    {
        ScriptedSink sink;
        EXPECT_TRUE(Save(3, nullptr, 0x401));
        EXPECT_EQ(sink.mErrors, std::vector<std::string>{"Saving Workset: Could not save the workset specification."});
    }
    for (const char* szStream : {"ncwsspec4294967295", "ncmodelinfo4294967295"})
        EXPECT_FALSE(pFailing->StreamExists(szStream)) << szStream;
    EXPECT_EQ(pProject->GetModelInfo(-1), nullptr);
    for (const char* szStream : {"ncwsspec3", "ncmodelinfo3", "ncwsdata3", "ncpspipe3", "ncCVgroups3"})
        EXPECT_TRUE(pFailing->StreamExists(szStream)) << szStream;
    ASSERT_NE(pProject->GetModelInfo(3), nullptr);
    EXPECT_EQ(pProject->GetModelInfo(3)->miMotherModel, 0);
    EXPECT_EQ(pProject->GetNumModels(), 1);
    EXPECT_EQ(pProject->GetWSSpec(3)->SizeTerms(), 4);

    pFailing->mFailing.clear();
    const auto pMother = pProject->GetMotherWSSpec(*pProject->GetModelInfo(3));
    ASSERT_NE(pMother, nullptr);
    EXPECT_TRUE(pMother->IsMotherWorkset());
    EXPECT_EQ(pMother->GetModelNumber(), -1);
    EXPECT_EQ(pProject->GetModelInfo(3)->miMotherModel, 1);
    EXPECT_TRUE(pFailing->StreamExists("ncwsspec4294967295"));
}

TEST_F(SavedModels, AFailedWriteLeavesNothingOfTheModel)
{
    const auto pFailing = UseFailingSource();
    ASSERT_NE(pFailing, nullptr);
    for (const char* szFailing : {"ncpspipe2", "ncCVgroups2"}) {
        pFailing->mFailing = {szFailing};
        ScriptedSink sink;
        EXPECT_FALSE(Save(2)) << szFailing;
        ASSERT_EQ(sink.mErrors.size(), 1u);
        EXPECT_EQ(sink.mErrors[0], "Saving Workset: Could not save the workset specification.");
        for (const char* szStream : {"ncwsspec2", "ncmodelinfo2", "ncwsdata2", "ncpspipe2", "ncCVgroups2"})
            EXPECT_FALSE(pFailing->StreamExists(szStream)) << szStream;
        EXPECT_EQ(pProject->GetNumModels(), 0);
    }
    // The model's table is written with its streams: a failure there ends
    // the save in the same way.
    pFailing->mFailing = {CompoundDatasetFactory::StreamName(pContainer->GetID())};
    ScriptedSink sink;
    EXPECT_FALSE(Save(2));
    ASSERT_EQ(sink.mErrors.size(), 1u);
    for (const char* szStream : {"ncwsspec2", "ncmodelinfo2", "ncwsdata2", "ncpspipe2", "ncCVgroups2"})
        EXPECT_FALSE(pFailing->StreamExists(szStream)) << szStream;
    EXPECT_EQ(pProject->GetNumModels(), 0);
}

// A fitted PCA or PLS model whose edited workset cannot be stored, at any
// of the streams the save writes or at the model's table, keeps everything
// it had: every stored stream byte for byte (nothing added), its place in
// the model list, the active model, its workset, its fitted results. The
// same edit stored without a failure replaces it.
TEST(ReplacedModels, AFailedWriteLeavesTheOldModelAsItWas)
{
    RegisterBuiltInModelClasses({ModelTypeE::PCA_X, ModelTypeE::PLS});
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= 12; ++r) {
        std::vector<float> row;
        for (int c = 1; c <= 5; ++c)
            row.push_back(static_cast<float>(std::sin(1.3 * r * c + c) + c + 0.1 * r * (c % 2)));
        rows.push_back(row);
    }
    for (const bool bPLS : {false, true}) {
        for (const std::string strKind :
             {"ncwsspec", "ncmodelinfo", "ncwsdata", "ncpspipe", "ncCVgroups", "table", ""}) {
            SCOPED_TRACE((bPLS ? "PLS, " : "PCA, ") + strKind);
            auto pSource = std::make_shared<FailingSource>("/a/Failing.kdp");
            auto pProject = NCProject::Create(FullProjectServices());
            ASSERT_TRUE(pProject->Init(pSource, true, {}));
            AddDataSetValues(*pProject, 1, "D", rows);
            // A fitted model 1 comes before the replaced model 2 in the list.
            ASSERT_EQ(SaveModel(*pProject, 0x101u, false), std::make_pair(true, 1));
            {
                auto pFirst = std::dynamic_pointer_cast<OnionModel>(pProject->GetModel(1));
                ASSERT_NE(pFirst, nullptr);
                ASSERT_TRUE(pFirst->NextComponent(nullptr, true, false));
                pFirst->PostFitSave(false);
            }
            const auto [bStored, n] = SaveModel(*pProject, bPLS ? ModelTypeE::PLS : ModelTypeE::PCA_X, bPLS);
            ASSERT_TRUE(bStored);
            ASSERT_EQ(n, 2);
            NCDataMatrix<float> T;
            {
                auto pModel = std::dynamic_pointer_cast<OnionModel>(pProject->GetModel(n));
                ASSERT_NE(pModel, nullptr);
                for (int a = 0; a < 2; ++a)
                    ASSERT_TRUE(pModel->NextComponent(nullptr, true, false));
                pModel->PostFitSave(false);
                T = pModel->GetT();
            }
            ASSERT_TRUE(pProject->SetActiveModel(n, false));
            if (pProject->IsDirty()) {
                ASSERT_TRUE(pProject->Save());
            }
            const auto pOld = pProject->GetModelInfo(n);
            const int nTerms = pProject->GetWSSpec(n)->SizeTerms();
            ASSERT_TRUE(pSource->StreamExists("ncmodel2"));
            const auto stored = pSource->Snapshot();

            std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
            const auto pCreator = WorksetCreator::EditExistingWorkset(*pProject, pObservations, n, false);
            ASSERT_TRUE(pCreator->GetNewSpec()->RemoveTerm(1));
            const std::string strFailing =
                strKind == "table"
                    ? CompoundDatasetFactory::StreamName(
                          pCreator->GetNewSpec()->GetDataContainer()->GetSharedCompoundDataset()->GetID())
                : strKind.empty() ? std::string()
                                  : strKind + "2";
            if (!strFailing.empty()) {
                ASSERT_TRUE(stored.count(strFailing)) << strFailing;
            }
            pSource->mFailing = {strFailing};
            ScriptedSink sink;
            const bool bSaved = pCreator->Execute(false, false, nullptr);
            if (strFailing.empty()) {
                // The edit replaces the model: unfitted, one term fewer.
                EXPECT_TRUE(bSaved);
                EXPECT_TRUE(sink.mErrors.empty());
                EXPECT_EQ(pProject->GetWSSpec(n)->SizeTerms(), nTerms - 1);
                EXPECT_FALSE(pProject->IsModelFitted(n));
                EXPECT_EQ(pProject->GetActiveModel(), n);
                continue;
            }
            EXPECT_FALSE(bSaved);
            ASSERT_FALSE(sink.mErrors.empty());
            EXPECT_EQ(sink.mErrors[0], "Saving Workset: Could not save the workset specification.");
            const auto now = pSource->Snapshot();
            for (const auto& [strName, strBytes] : stored) {
                ASSERT_TRUE(now.count(strName)) << strName;
                EXPECT_TRUE(now.at(strName) == strBytes) << strName;
            }
            for (const auto& [strName, strBytes] : now)
                EXPECT_TRUE(stored.count(strName)) << "added: " << strName;
            ASSERT_EQ(pProject->GetNumModels(), 2);
            EXPECT_EQ(pProject->GetModelNumber(2), n);
            EXPECT_EQ(pProject->GetActiveModel(), n);
            const auto pInfo = pProject->GetModelInfo(n);
            ASSERT_NE(pInfo, nullptr);
            EXPECT_EQ(pInfo->meModelType, pOld->meModelType);
            EXPECT_EQ(pInfo->mDataContainerID, pOld->mDataContainerID);
            EXPECT_EQ(pInfo->miNumPredictiveComponents, 2);
            EXPECT_TRUE(pProject->IsModelFitted(n));
            EXPECT_EQ(pProject->GetWSSpec(n)->SizeTerms(), nTerms);
            EXPECT_NE(pProject->GetPSPipe(n), nullptr);
            const auto pKept = std::dynamic_pointer_cast<const OnionModel>(pProject->GetModel(n));
            ASSERT_NE(pKept, nullptr);
            ASSERT_EQ(pKept->GetComponents(), 2);
            const NCDataMatrix<float> keptT = pKept->GetT();
            ASSERT_EQ(keptT.SizeRows(), T.SizeRows());
            for (int a = 1; a <= 2; ++a)
                for (int r = 1; r <= T.SizeRows(); ++r)
                    EXPECT_EQ(keptT[a][r], T[a][r]) << a << ", " << r;
        }
    }
}

// The only class model of its group replaced with a write that fails:
// the replacement deletes the group's mother with the old model and stores
// a new one first; the failure puts the old mother back too.
TEST_F(SavedModels, AFailedReplacementOfTheLastClassModelKeepsItsMother)
{
    const auto pFailing = UseFailingSource();
    ASSERT_NE(pFailing, nullptr);
    ASSERT_TRUE(Save(3, "old", 0x401));
    ASSERT_TRUE(pFailing->StreamExists("ncwsspec4294967295"));
    if (pProject->IsDirty()) {
        ASSERT_TRUE(pProject->Save());
    }
    const auto stored = pFailing->Snapshot();
    for (const char* szFailing : {"ncwsdata3", "ncCVgroups3"}) {
        SCOPED_TRACE(szFailing);
        pFailing->mFailing = {szFailing};
        ScriptedSink sink;
        const auto pData = Data(3);
        EXPECT_FALSE(
            pProject->SaveWorkSet(Workset(3, 3), Pipe(3, 3), pData.get(), 0, nullptr, nullptr, 0x401, false, 0));
        EXPECT_EQ(sink.mErrors, std::vector<std::string>{"Saving Workset: Could not save the workset specification."});
        EXPECT_TRUE(pFailing->Snapshot() == stored);
        ASSERT_NE(pProject->GetModelInfo(3), nullptr);
        EXPECT_EQ(pProject->GetModelInfo(3)->mstrDescription, "old");
        EXPECT_EQ(pProject->GetModelInfo(3)->miMotherModel, 1);
        ASSERT_NE(pProject->GetModelInfo(-1), nullptr);
        EXPECT_EQ(pProject->GetWSSpec(3)->SizeTerms(), 4);
        EXPECT_EQ(pProject->GetNumModels(), 1);
    }
    // Without a failure the replacement is stored.
    pFailing->mFailing.clear();
    const auto pData = Data(3);
    ASSERT_TRUE(pProject->SaveWorkSet(Workset(3, 3), Pipe(3, 3), pData.get(), 0, nullptr, nullptr, 0x401, false, 0));
    EXPECT_EQ(pProject->GetWSSpec(3)->SizeTerms(), 3);
    EXPECT_EQ(pProject->GetModelInfo(3)->miMotherModel, 1);
    EXPECT_NE(pProject->GetModelInfo(-1), nullptr);
}

TEST_F(SavedModels, ModelTablesAreStoredUnderTheDescriptorsIdentifier)
{
    // Models 1 and 3 read the first dataset through one table, model 2 the
    // second dataset.
    ASSERT_TRUE(Save(1));
    ASSERT_TRUE(Save(3));
    const auto id1 = pContainer->GetID();
    pDataSet = AddDataSet(*pProject, 2, 10, 4, "E");
    pContainer = std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{2}, std::set<int>{});
    ASSERT_TRUE(Save(2));
    const auto id2 = pContainer->GetID();
    ASSERT_NE(id1, id2);
    const std::map<int, boost::uuids::uuid> ids{{1, id1}, {2, id2}, {3, id1}};
    for (const auto& [iModel, id] : ids) {
        EXPECT_EQ(pProject->GetModelInfo(iModel)->mDataContainerID, id) << iModel;
        EXPECT_TRUE(pSource->StreamExists(CompoundDatasetFactory::StreamName(id))) << iModel;
    }
    // One table, one object, while somebody holds it.
    const auto pFull1 = pProject->GetFullModelDataContainer(1);
    ASSERT_NE(pFull1, nullptr);
    EXPECT_EQ(pProject->GetFullModelDataContainer(3), pFull1);
    EXPECT_EQ(pFull1->GetID(), id1);
    EXPECT_EQ(pProject->GetModelDataContainer(1), pProject->GetModelDataContainer(3));

    std::map<int, std::vector<unsigned int>> columns;
    std::map<int, NCDataMatrix<float>> values;
    for (const auto& [iModel, id] : ids) {
        const auto pFull = pProject->GetFullModelDataContainer(iModel);
        ASSERT_NE(pFull, nullptr) << iModel;
        const auto varIDs = pFull->GetVarIDs();
        columns[iModel] = std::vector<unsigned int>(varIDs.begin(), varIDs.end());
        values[iModel] = pFull->GetData(false, nullptr);
    }
    EXPECT_NE(columns[1], columns[2]);
    ASSERT_TRUE(pProject->Save());

    const auto pReopened =
        NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    for (const auto& [iModel, id] : ids) {
        const auto pView = std::dynamic_pointer_cast<const CompoundDataset>(pReopened->GetModelDataContainer(iModel));
        ASSERT_NE(pView, nullptr) << iModel;
        EXPECT_EQ(pView->GetID(), id) << iModel;
        const auto pFull = pReopened->GetFullModelDataContainer(iModel);
        ASSERT_NE(pFull, nullptr) << iModel;
        const auto varIDs = pFull->GetVarIDs();
        EXPECT_EQ(std::vector<unsigned int>(varIDs.begin(), varIDs.end()), columns[iModel]) << iModel;
        const auto after = pFull->GetData(false, nullptr);
        ASSERT_EQ(after.SizeRows(), values[iModel].SizeRows()) << iModel;
        ASSERT_EQ(after.SizeColumns(), values[iModel].SizeColumns()) << iModel;
        for (int r = 1; r <= after.SizeRows(); ++r)
            for (int c = 1; c <= after.SizeColumns(); ++c)
                EXPECT_EQ(after[r][c], values[iModel][r][c]) << iModel << ": " << r << "," << c;
        EXPECT_NE(pReopened->GetWSSpec(iModel), nullptr) << iModel;
        EXPECT_EQ(pReopened->GetObservationInfoVectorForModel(iModel).Size(), 10) << iModel;
    }
}

TEST_F(SavedModels, DescriptorsWithoutAStoredTableReadTheirDatasets)
{
    ASSERT_TRUE(Save(1));
    ASSERT_TRUE(pProject->Save());
    const std::string strTable = CompoundDatasetFactory::StreamName(pContainer->GetID());

    // Files written before the tables of models were stored: the table of
    // the descriptor's datasets.
    auto pOlder = CopySource(*pSource);
    pOlder->DeleteSource(strTable);
    const auto pOld = NCProject::GetProject(pOlder, EmptyConvertProjectFunc, false, FullProjectServices());
    const auto pView = std::dynamic_pointer_cast<const CompoundDataset>(pOld->GetModelDataContainer(1));
    ASSERT_NE(pView, nullptr);
    EXPECT_EQ(pView->GetDatasets(), std::vector<int>{1});
    ASSERT_NE(pOld->GetFullModelDataContainer(1), nullptr);
    EXPECT_EQ(pOld->GetFullModelDataContainer(1)->SizeVariables(), 4);
    EXPECT_NE(pOld->GetWSSpec(1), nullptr);

    // A damaged table leaves the model without data and workset; the stream
    // stays in the file.
    auto pDamaged = CopySource(*pSource);
    pDamaged->SetBytes(strTable, "garbage");
    const auto pBad = NCProject::GetProject(pDamaged, EmptyConvertProjectFunc, false, FullProjectServices());
    EXPECT_EQ(pBad->GetModelDataContainer(1), nullptr);
    EXPECT_EQ(pBad->GetFullModelDataContainer(1), nullptr);
    EXPECT_EQ(pBad->GetWSSpec(1), nullptr);
    EXPECT_TRUE(pDamaged->StreamExists(strTable));
}

// A model's table stored again (here one that took in a second dataset)
// is what the model reads next: the project forgets the table it had.
TEST_F(SavedModels, AStoredTableReplacesTheOneTheProjectHeldForTheModel)
{
    ASSERT_TRUE(Save(1));
    const auto pBefore = std::dynamic_pointer_cast<const CompoundDataset>(pProject->GetModelDataContainer(1));
    ASSERT_NE(pBefore, nullptr);
    ASSERT_EQ(pBefore->GetDatasets(), std::vector<int>{1});
    const auto varIDs = AddQuantitativeVariables(*pProject, {"w1", "w2"});
    NCDataMatrix<float> values(10, 2);
    for (int r = 1; r <= 10; ++r)
        for (int c = 1; c <= 2; ++c)
            values(r, c, static_cast<float>(r * c));
    ObservationInfoVector rows = pDataSet->GetObservationInfoVector();
    pProject->SaveDataSet(NCDataSet::Create(pProject, "E", 2, &values, std::move(rows), &varIDs, {1}, {1}, nullptr));

    std::shared_ptr<CompoundDataset> pStored;
    {
        std::lock_guard lock(pProject->GetCompoundDataMutex());
        pProject->GetCompoundDatasetFactory().clear();
        pStored = pProject->GetCompoundDatasetFactory().GetDataSet(pBefore->GetID());
    }
    ASSERT_NE(pStored, nullptr);
    ASSERT_TRUE(pStored->SplitDataSet(1, 2));
    pProject->SaveCompoundDataSet(*pStored);

    const auto pAfter = std::dynamic_pointer_cast<const CompoundDataset>(pProject->GetModelDataContainer(1));
    ASSERT_NE(pAfter, nullptr);
    EXPECT_EQ(pAfter->GetDatasets(), (std::vector<int>{1, 2}));
    EXPECT_EQ(pAfter->SizeVariables(), 6);
}

TEST_F(SavedModels, DataContainersAndObservationsOfModels)
{
    ASSERT_TRUE(Save(1));
    const auto pContainerOfModel = pProject->GetModelDataContainer(1);
    ASSERT_NE(pContainerOfModel, nullptr);
    EXPECT_EQ(pProject->GetModelDataContainer(1), pContainerOfModel);
    EXPECT_EQ(pContainerOfModel->SizeObservations(), 10);
    EXPECT_EQ(pProject->GetObservationInfoVectorForModel(1).Size(), 10);
    EXPECT_EQ(pProject->GetModelDatasetPhaseTreatment(1), pProject->GetModelInfo(1)->mPhaseIterations);
    EXPECT_EQ(pProject->GetModelDatasetPhaseTreatment(9), std::set<int>{-1});
    EXPECT_EQ(pProject->GetModelDataContainer(9), nullptr);
    EXPECT_TRUE(pProject->GetObservationInfoVectorForModel(9).empty());
    // Deleting the model forgets its container.
    bool bAsked = false;
    ASSERT_TRUE(pProject->DeleteModel(1, bAsked, true));
    EXPECT_EQ(pProject->GetModelDataContainer(1), nullptr);
}

TEST_F(SavedModels, ComponentsChangedNeedsALoadedModel)
{
    ASSERT_TRUE(Save(1));
    try {
        pProject->ComponentsChanged(7);
        FAIL();
    } catch (const NCInternalError&) {
        FAIL() << "an unknown model is a damaged project, not an internal error";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Error while reading project data. The project file seems to be corrupt.");
    }
    EXPECT_THROW(pProject->ComponentsChanged(1), NCInternalError);
    EXPECT_EQ(pProject->GetModelInfo(1)->miNumPredictiveComponents, 0);
}

TEST_F(SavedModels, ModelTypesAModelMayTake)
{
    ASSERT_TRUE(Save(1));
    // A PCA of X without Y and without classes.
    const struct
    {
        unsigned int uType;
        int iClass;
        bool bExpected;
    } cases[] = {{257, -1, true},   {513, -1, false}, {2, -1, false}, {1025, -1, false},
                 {1282, -1, false}, {32, -1, false},  {3, -1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(pProject->CanSetModelType(1, c.uType, c.iClass), c.bExpected) << c.uType;
    EXPECT_FALSE(pProject->CanSetModelType(9, 257, -1));
}

TEST_F(SavedModels, PartialSeriesNumbersTheFullModelAndRefusesWithoutValues)
{
    // Three partial models asked as number 7 while the next free number is
    // 10: the full model becomes 12, described "100%"; the variables have no
    // numeric values, so the series itself fails after the full model was saved.
    ASSERT_TRUE(Save(9));
    const auto pData = Data();
    try {
        pProject->SaveWorkSet(Workset(7), Pipe(7), pData.get(), 3, nullptr, nullptr, 0, false, 0);
        FAIL();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Unable to create partial model. There are too few remaining variables.");
    }
    ASSERT_NE(pProject->GetModelInfo(12), nullptr);
    EXPECT_EQ(pProject->GetModelInfo(12)->mstrDescription, "100%");
    EXPECT_EQ(pProject->GetModelInfo(7), nullptr);
    EXPECT_EQ(pProject->GetNumModels(), 2);
}

TEST_F(SavedModels, ModelsOfOneTableReadItOnSeveralThreads)
{
    // Models 1 and 2 share one stored table; after a reopen their shared
    // container assembles its values on first use, from whichever thread
    // comes first.
    ASSERT_TRUE(Save(1));
    ASSERT_TRUE(Save(2));
    ASSERT_TRUE(pProject->Save());
    const auto pReopened =
        NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    const auto pFull = pReopened->GetFullModelDataContainer(1);
    ASSERT_NE(pFull, nullptr);
    ASSERT_EQ(pReopened->GetFullModelDataContainer(2), pFull);
    std::vector<NCDataMatrix<float>> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            const auto pMine = pReopened->GetFullModelDataContainer(1 + static_cast<int>(t % 2));
            seen[t] = pMine->GetData(false, nullptr);
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& values : seen) {
        ASSERT_EQ(values.SizeRows(), 10);
        ASSERT_EQ(values.SizeColumns(), 4);
        for (int r = 1; r <= 10; ++r)
            for (int c = 1; c <= 4; ++c)
                EXPECT_EQ(values[r][c], static_cast<float>(r) + static_cast<float>(c) / 10.0f);
    }
}

TEST_F(SavedModels, PartialSeriesKeepsAShrinkingShareOfTheValueRange)
{
    // Twenty variables valued 1..20 (as wavelengths are), ten rows of no
    // particular structure, a PCA of every variable saved as number 7 with
    // three partial models while the next free number is 10.
    ASSERT_TRUE(Save(9));
    constexpr int nVars = 20, nRows = 10;
    NCIntegralVector<unsigned int, 0u> ids(nVars);
    for (int c = 1; c <= nVars; ++c) {
        ids(c) = pProject->GenerateUniqueID();
        VariableInfo* pVar = pProject->GetVariables().AddVariable(
            std::make_unique<QuantitativeVariableInfo>('w' + std::to_string(c), ids[c], "", -1, -1,
                                                       VariableInfo::REGULAR_VARIABLE),
            nullptr);
        pVar->SetValueParameter(static_cast<float>(c));
    }
    NCDataMatrix<float> values(nRows, nVars);
    for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nVars; ++c)
            values(r, c, static_cast<float>(std::sin(0.7 * r * c + 0.3 * c)));
    auto pWide =
        NCDataSet::Create(pProject->GetSelf(), "W", 2, &values,
                          ObservationInfoVector(pDataSet->GetObservationInfoVector()), &ids, {1}, {1}, nullptr);
    pProject->SaveDataSet(pWide);
    auto pWorkset =
        WorksetSpec::Create(std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{2}, std::set<int>{}),
                            &pProject->GetProjectOptions());
    const NCVariables* pVars = &std::as_const(*pProject).GetVariables();
    for (int c = 1; c <= nVars; ++c) {
        const NCUIntVector m{ids[c]};
        pWorkset->GetXBlock().AddModelTerm(new ModelTerm(&m, TermLagInfoVector{}, pVars));
    }
    pWorkset->SetObservations(nullptr);
    pWorkset->SetModelNumber(7);
    std::shared_ptr<PSData> pData;
    const auto pPipe = pWorkset->GetPipeAndCheckMisVal(&pData, nullptr, 0, 0x101, true, true, true, false, nullptr);
    ASSERT_TRUE(pPipe && pData);
    ASSERT_TRUE(pProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 3, nullptr, nullptr, 0x101, false, 0));

    // The full model is 12; rounds 11, 10 and 7 keep the terms valued up to
    // 16, 11 and 6.
    const struct
    {
        int iModel;
        const char* szDescription;
        int nTerms;
    } expected[] = {{12, "100%", 20}, {11, "75.0% M12", 16}, {10, "50.0% M12", 11}, {7, "25.0% M12", 6}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.iModel);
        const auto pInfo = pProject->GetModelInfo(e.iModel);
        ASSERT_NE(pInfo, nullptr);
        EXPECT_EQ(pInfo->mstrDescription, e.szDescription);
        const auto pSpec = pProject->GetWSSpec(e.iModel);
        ASSERT_NE(pSpec, nullptr);
        ASSERT_EQ(pSpec->SizeTerms(), e.nTerms);
        for (int t = 1; t <= e.nTerms; ++t)
            EXPECT_LE(pVars->GetVariableInfo(pSpec->GetModelTerm(t)->GetMotherVariables()[1])->GetValueParameter(),
                      static_cast<float>(e.nTerms));
        EXPECT_NE(pProject->GetPSPipe(e.iModel), nullptr);
    }
    EXPECT_EQ(pProject->GetNumModels(), 5);
}

namespace
{
struct DefaultGroupsCase
{
    const char* name;
    std::vector<std::string> batches; // the batch of each row; none: no batch project
    bool bBatchOption;
    CVGroups::CVGroupType eExpected;
};

// The type of the default cross-validation groups a new PCA model of the
// rows gets: as saved with the model, and as the project forms them for an
// unfitted model without stored groups.
std::pair<CVGroups::CVGroupType, CVGroups::CVGroupType> DefaultGroupTypes(const DefaultGroupsCase& c)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    const auto ids = AddQuantitativeVariables(*pProject, {"a", "b", "c"});
    const int n = static_cast<int>(c.batches.size());
    ObservationInfoVector rows = AddObservations(*pProject, n, [&](int r) {
        return std::vector<std::string>{'o' + std::to_string(r), c.batches[static_cast<std::size_t>(r - 1)]};
    });
    if (!c.batches.front().empty())
        pProject->GetObservations().SetRawBatchID(2);
    NCProjectOptions options = pProject->GetProjectOptions();
    options.mbBatchCVGroups = c.bBatchOption;
    pProject->SetProjectOptions(options);
    NCDataMatrix<float> values(n, 3);
    for (int r = 1; r <= n; ++r)
        for (int k = 1; k <= 3; ++k)
            values(r, k, static_cast<float>(r * k % 7) + 0.5f * static_cast<float>(k));
    const auto pDataSet =
        NCDataSet::Create(pProject->GetSelf(), "d", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
    // Batch data, as the import marks them in a batch project.
    if (pProject->IsBatch())
        pDataSet->SetSource(NCDataContainerBase::eBatch, 0);
    pProject->SaveDataSet(pDataSet);
    const auto pContainer = std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{1}, std::set<int>{});
    auto pWorkset = WorksetSpec::Create(pContainer, &pProject->GetProjectOptions());
    pWorkset->MakeDefaultWorkset(true);
    pWorkset->SetModelNumber(1);
    std::shared_ptr<PSData> pData;
    const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::PCA_X, true, true, false);
    EXPECT_NE(pPipe, nullptr);
    if (!pPipe)
        return {};
    EXPECT_TRUE(pProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr, ModelTypeE::PCA_X, false, 0));
    const CVGroups saved = pProject->GetCVGroups(1);
    EXPECT_EQ(saved.GetNumGroups(), 7);
    pSource->DeleteSource(pProject->GetStreamName(29, 1));
    const CVGroups formed = pProject->GetCVGroups(1);
    EXPECT_EQ(formed.GetNumGroups(), 7);
    return {saved.GetType(), formed.GetType()};
}
} // namespace

TEST(DefaultCVGroups, WholeBatchesForBatchDataOfTwoOrMoreBatchesWhenTheProjectAsks)
{
    const std::vector<std::string> three = {"B1", "B1", "B1", "B2", "B2", "B2", "B3", "B3", "B3"};
    const DefaultGroupsCase cases[] = {
        {"three batches", three, true, CVGroups::WholeBatches},
        {"two batches", {"B1", "B1", "B1", "B1", "B2", "B2", "B2", "B2"}, true, CVGroups::WholeBatches},
        {"one batch", std::vector<std::string>(8, "B1"), true, CVGroups::EveryNth},
        {"option off", three, false, CVGroups::EveryNth},
        {"no batch project", std::vector<std::string>(9, ""), true, CVGroups::EveryNth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [eSaved, eFormed] = DefaultGroupTypes(c);
        EXPECT_EQ(eSaved, c.eExpected);
        EXPECT_EQ(eFormed, c.eExpected);
    }
}

// A mother workset is found under the unsigned form of its number and,
// as older files stored it, under the signed number.
TEST_F(SavedModels, MotherWorksetsAreFoundUnderEitherFormOfTheirNumber)
{
    ASSERT_TRUE(Save(3, nullptr, 0x401));
    ASSERT_TRUE(pProject->Save());
    const std::string bytes = pSource->GetBytes("ncwsspec4294967295");
    ASSERT_FALSE(bytes.empty());
    for (const char* szName : {"ncwsspec4294967295", "ncwsspec-1"}) {
        SCOPED_TRACE(szName);
        auto pCopy = CopySource(*pSource);
        pCopy->DeleteSource("ncwsspec4294967295");
        pCopy->SetBytes(szName, bytes);
        auto pReopened = NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
        ASSERT_NE(pReopened, nullptr);
        const auto pMother = pReopened->GetWSSpec(-1);
        ASSERT_NE(pMother, nullptr);
        EXPECT_TRUE(pMother->IsMotherWorkset());
        EXPECT_EQ(pReopened->GetMotherWSSpec(*pReopened->GetModelInfo(3)), pMother);
    }
    // A positive number is looked up unsigned only.
    auto pCopy = CopySource(*pSource);
    pCopy->SetBytes("ncwsspec-3", pSource->GetBytes("ncwsspec3"));
    pCopy->DeleteSource("ncwsspec3");
    auto pReopened = NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_NE(pReopened, nullptr);
    EXPECT_EQ(pReopened->GetWSSpec(3), nullptr);
}

// A class model whose group has no mother gets one, numbered with the next
// free mother number, and every member names it; a read-only project makes
// it without writing anything.
TEST_F(SavedModels, AClassGroupWithoutMotherGetsOneUnlessTheFileIsReadOnly)
{
    ASSERT_TRUE(Save(3, nullptr, 0x401));
    auto pWorkset = WorksetSpec::Create(*pProject->GetWSSpec(3));
    pWorkset->SetModelNumber(4);
    const auto pData = Data();
    ASSERT_TRUE(pProject->SaveWorkSet(pWorkset, Pipe(4), pData.get(), 0, nullptr, nullptr, 0x401, false, 0));
    // The group's mother taken away: its streams gone, the members naming none.
    for (const int iModel : {3, 4}) {
        auto pInfo = pProject->GetModelInfoCopy(iModel);
        pInfo->miMotherModel = 0;
        pProject->SaveModelInfo(pInfo.get(), 0x20);
    }
    pSource->DeleteSource("ncwsspec4294967295");
    pSource->DeleteSource("ncmodelinfo4294967295");
    ASSERT_TRUE(pProject->Save());
    for (const bool bReadOnly : {true, false}) {
        SCOPED_TRACE(bReadOnly);
        auto pCopy = CopySource(*pSource);
        auto pReopened = NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
        ASSERT_NE(pReopened, nullptr);
        ASSERT_EQ(pReopened->GetNextFreeMotherModelNumber(), 1);
        const auto before = pCopy->Snapshot();
        pCopy->SetReadOnly(bReadOnly);
        const auto pMother = pReopened->GetMotherWSSpec(*pReopened->GetModelInfo(4));
        pCopy->SetReadOnly(false);
        ASSERT_NE(pMother, nullptr);
        EXPECT_TRUE(pMother->IsMotherWorkset());
        EXPECT_EQ(pMother->GetModelNumber(), -1);
        if (bReadOnly) {
            EXPECT_EQ(pCopy->Snapshot(), before) << "nothing written";
            continue;
        }
        EXPECT_TRUE(pCopy->StreamExists("ncwsspec4294967295"));
        for (const int iModel : {3, 4})
            EXPECT_EQ(pReopened->GetModelInfo(iModel)->miMotherModel, 1) << iModel;
        EXPECT_EQ(pReopened->GetWSSpec(-1)->GetModelNumber(), -1);
    }
}
