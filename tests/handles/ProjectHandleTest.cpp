#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <locale>

#include "CInterface/KRErrorCodes.h"
#include "handles/GlobalInitializer.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "nc/util/NCError.h"

#include "HandleTestSupport.h"

namespace kr_test_ProjectHandleTest
{

using namespace HandleTest;

namespace
{
std::shared_ptr<ObservationInfo> TempInfo(std::uint32_t uID, const std::string& strName)
{
    return std::make_shared<ObservationInfo>(strName, uID);
}

// A prediction that owns temporary observations under the given identifiers,
// registered with the model handle as the prediction road does it.
KRPrediction* OwningPrediction(TestProject& t, KRModel* pModel, const std::vector<std::uint32_t>& ids)
{
    for (const std::uint32_t uID : ids)
        t.mpProject->GetXObservations().AddTemporary(TempInfo(uID, "From R_" + std::to_string(uID)));
    auto* p = new KRPrediction(pModel, nullptr, ids, true);
    pModel->AddPrediction(p);
    return p;
}
} // namespace

TEST(ProjectHandle, TemporaryIdentifiersCountUpFromTheFloor)
{
    TestProject t;
    KRProject& h = *t.mpHandle;
    EXPECT_EQ(h.GetNewTempObservationID(), 3262250000u);
    EXPECT_EQ(h.GetNewTempObservationID(), 3262250001u);
    h.SetMinTempObservationID(3262260000u);
    EXPECT_EQ(h.GetNewTempObservationID(), 3262260001u);
    EXPECT_TRUE(h.IsTrackingTempObsIDs() == false);
    // Untracked: the in-use set stays empty whatever is recorded.
    h.AddTempObservationID(3262260001u);
    h.AddTempObservationID(std::vector<std::uint32_t>{3262260002u});
    h.RemoveTempObservationID({3262260001u});
    EXPECT_EQ(h.SizeTempObsIDsInUse(), 0u);
}

TEST(ProjectHandle, StartBelowTheFloorGivesTheFloor)
{
    TestProject t;
    t.mpHandle->SetMinTempObservationID(5);
    EXPECT_EQ(t.mpHandle->GetNewTempObservationID(), 3262250000u);
}

TEST(ProjectHandle, AfterTheWrapIdentifiersOfLivePredictionsAreSkipped)
{
    TestProject t;
    KRModel* pModel = t.ModelHandle(1);
    KRProject& h = *t.mpHandle;
    const std::uint32_t a = h.GetNewTempObservationID();
    const std::uint32_t b = h.GetNewTempObservationID();
    const std::uint32_t c = h.GetNewTempObservationID();
    KRPrediction* pFirst = OwningPrediction(t, pModel, {a, b});
    KRPrediction* pSecond = OwningPrediction(t, pModel, {c});
    h.SetMinTempObservationID(UINT32_MAX);
    EXPECT_FALSE(h.IsTrackingTempObsIDs());
    // The wrap turns tracking on with the identifiers of both predictions.
    EXPECT_EQ(h.GetNewTempObservationID(), c + 1);
    EXPECT_TRUE(h.IsTrackingTempObsIDs());
    EXPECT_EQ(h.SizeTempObsIDsInUse(), 3u);
    // A released prediction frees its identifiers for the next round.
    KRHandleBase::DeleteHandle(pFirst);
    EXPECT_EQ(h.SizeTempObsIDsInUse(), 1u);
    h.SetMinTempObservationID(5);
    EXPECT_EQ(h.GetNewTempObservationID(), a);
    KRHandleBase::DeleteHandle(pSecond);
    EXPECT_EQ(t.TemporaryCount(), 0u);
}

// Moving the start back below identifiers of a live prediction used to
// reissue them: the next prediction's rows then clashed in the table.
TEST(ProjectHandle, MovingTheStartBackNeverReissuesALiveIdentifier)
{
    TestProject t;
    KRModel* pModel = t.ModelHandle(1);
    KRProject& h = *t.mpHandle;
    const std::uint32_t a = h.GetNewTempObservationID();
    const std::uint32_t b = h.GetNewTempObservationID();
    OwningPrediction(t, pModel, {a, b});
    h.SetMinTempObservationID(a - 1);
    EXPECT_TRUE(h.IsTrackingTempObsIDs());
    const std::uint32_t n = h.GetNewTempObservationID();
    EXPECT_EQ(n, b + 1);
    EXPECT_NO_THROW(t.mpProject->GetXObservations().AddTemporary(TempInfo(n, "next")));
    t.mpProject->GetXObservations().ClearTemporaryInfos({n});
}

TEST(ProjectHandle, ObservationTableKeepsTemporaryInfosApart)
{
    TestProject t;
    KRXObservations& obs = t.mpProject->GetXObservations();
    const unsigned uStored = t.mpProject->GenerateUniqueID();
    obs.Add(std::make_unique<ObservationInfo>("stored", uStored), nullptr);
    ASSERT_NE(obs.FindVarObsInfo(uStored), nullptr);
    EXPECT_EQ(obs.FindVarObsInfo(uStored)->GetUserID(1), "stored");
    // A temporary information with the same identifier wins the lookup.
    obs.AddTemporary(TempInfo(uStored, "temporary"));
    EXPECT_EQ(obs.FindVarObsInfo(uStored)->GetUserID(1), "temporary");
    try {
        obs.AddTemporary(TempInfo(uStored, "again"));
        FAIL() << "a duplicate identifier was accepted";
    } catch (const NCInternalError& e) {
        EXPECT_NE(e.GetMessageList().ToString(std::locale::classic()).find("Duplicate UniqueID."), std::string::npos);
    }
    EXPECT_EQ(obs.FindVarObsInfo(uStored)->GetUserID(1), "temporary");
    obs.ClearTemporaryInfos({12345u});
    EXPECT_EQ(obs.SizeTemporaryInfos(), 1u);
    obs.ClearTemporaryInfos({uStored});
    EXPECT_EQ(obs.FindVarObsInfo(uStored)->GetUserID(1), "stored");
    EXPECT_EQ(obs.FindVarObsInfo(3262250000u), nullptr);
    // Temporary informations are never written with the project.
    obs.AddTemporary(TempInfo(3262250000u, "temporary"));
    EXPECT_EQ(obs.SizeInfos(), 1);
    obs.ClearTemporaryInfos();
    EXPECT_EQ(obs.SizeTemporaryInfos(), 0u);
}

TEST(ProjectHandle, ProjectNameIsAlwaysTerminated)
{
    TestProject t;
    KRProject& h = *t.mpHandle;
    char buffer[16];
    EXPECT_EQ(h.GetProjectName(nullptr, 4), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(h.GetProjectName(buffer, -1), KR_E_INVALID_PARAMETER);
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(h.GetProjectName(buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'x');
    // A longer name is cut and terminated inside the given length.
    EXPECT_EQ(h.GetProjectName(buffer, 4), 0);
    EXPECT_STREQ(buffer, "Han");
    EXPECT_EQ(buffer[4], 'x');
    // A shorter name is followed by zeros to the end of the length given.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(h.GetProjectName(buffer, 12), 0);
    EXPECT_STREQ(buffer, "Handles");
    for (int i = 8; i < 14; ++i)
        EXPECT_EQ(buffer[i], i < 12 ? '\0' : 'x') << i;
}

TEST(ProjectHandle, ModelHandlesAreCachedUntilClosed)
{
    TestProject t;
    t.AddModel(1);
    KRProject& h = *t.mpHandle;
    KRModel* pFirst = nullptr;
    KRModel* pAgain = nullptr;
    ASSERT_EQ(h.GetModel(1, &pFirst), 0);
    ASSERT_EQ(h.GetModel(1, &pAgain), 0);
    EXPECT_EQ(pFirst, pAgain);
    EXPECT_EQ(pFirst->GetModelNumber(), 1);
    EXPECT_TRUE(pFirst->Test());
    EXPECT_FALSE(pFirst->IsOwnedByCaller());
    const void* hFirst = HandleOf(pFirst);
    EXPECT_EQ(h.CloseModel(1), 0);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    EXPECT_EQ(h.CloseModel(7), 0);
    KRModel* pNew = nullptr;
    ASSERT_EQ(h.GetModel(1, &pNew), 0);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(HandleOf(pNew)));
    // An unknown number hands nothing out.
    KRModel* pUntouched = pNew;
    EXPECT_EQ(h.GetModel(9, &pUntouched), KR_E_MODEL_NOT_FOUND);
    EXPECT_EQ(pUntouched, pNew);
    EXPECT_EQ(h.GetModel(1, nullptr), KR_E_INVALID_PARAMETER);
}

// Outside a batch project a model flagged as a phase model gets no batch
// handle: the core loads it like any model (here there is nothing to load).
TEST(ProjectHandle, PhaseModelsOfAPlainProjectAreLoadedByTheCore)
{
    TestProject t;
    t.AddModel(3, 2, true);
    KRModel* pModel = nullptr;
    EXPECT_EQ(t.mpHandle->GetModel(3, &pModel), KR_E_MODEL_NOT_FOUND);
    EXPECT_EQ(pModel, nullptr);
    EXPECT_FALSE(t.mpHandle->IsBatchProject());
}

TEST(ProjectHandle, ModelHandleDeletesPredictionsNewestFirst)
{
    TestProject t;
    KRModel* pModel = t.ModelHandle(1);
    KRProject& h = *t.mpHandle;
    std::vector<KRPrediction*> made;
    for (int i = 0; i < 3; ++i)
        made.push_back(OwningPrediction(t, pModel, {h.GetNewTempObservationID(), h.GetNewTempObservationID()}));
    EXPECT_EQ(t.TemporaryCount(), 6u);
    // Registering twice changes nothing; removing an unknown object neither.
    pModel->AddPrediction(made[1]);
    pModel->RemovePrediction(nullptr);
    ASSERT_EQ(pModel->GetPredictions().size(), 3u);
    // The caller clears the middle one: it leaves the register and the table.
    const std::uint32_t uGone = made[1]->GetTempObsIDs()[0];
    KRHandleBase::DeleteHandle(made[1]);
    EXPECT_EQ(pModel->GetPredictions().size(), 2u);
    EXPECT_EQ(t.mpProject->GetXObservations().FindVarObsInfo(uGone), nullptr);
    EXPECT_EQ(t.TemporaryCount(), 4u);
    const void* hFirst = HandleOf(made[0]);
    const void* hLast = HandleOf(made[2]);
    pModel->ClearCache();
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hLast));
    EXPECT_TRUE(pModel->GetPredictions().empty());
    EXPECT_EQ(t.TemporaryCount(), 0u);
}

TEST(ProjectHandle, PredictionSlotReleasesOnlyOwningPredictions)
{
    TestProject t;
    KRModel* pModel = t.ModelHandle(1);
    KRPrediction* pOld = OwningPrediction(t, pModel, {t.mpHandle->GetNewTempObservationID()});
    KRPrediction* pNew = OwningPrediction(t, pModel, {t.mpHandle->GetNewTempObservationID()});
    const void* hOld = HandleOf(pOld);
    auto* pSlot = SlotValue<KRPrediction>(pOld);
    EXPECT_EQ(KRPrediction::ToHandle(pNew, &pSlot), pNew);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hOld));
    // The same prediction again, a null slot, a batch-owned one: all left alone.
    pSlot = SlotValue<KRPrediction>(pNew);
    EXPECT_EQ(KRPrediction::ToHandle(pNew, &pSlot), pNew);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(HandleOf(pNew)));
    EXPECT_EQ(KRPrediction::ToHandle(pNew, nullptr), pNew);
    auto* pBatchOwned = new KRPrediction(pModel, nullptr, {}, false);
    pSlot = SlotValue<KRPrediction>(pBatchOwned);
    EXPECT_EQ(KRPrediction::ToHandle(pNew, &pSlot), pNew);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(HandleOf(pBatchOwned)));
    KRHandleBase::DeleteHandle(pBatchOwned);
}

TEST(ProjectHandle, DestroyingTheHandleEmptiesTheTemporaryObservations)
{
    TestProject t;
    KRModel* pOne = t.ModelHandle(1);
    KRModel* pTwo = t.ModelHandle(2);
    OwningPrediction(t, pOne, {t.mpHandle->GetNewTempObservationID()});
    OwningPrediction(t, pTwo, {t.mpHandle->GetNewTempObservationID(), t.mpHandle->GetNewTempObservationID()});
    const std::size_t uLive = KRHandleBase::CountLive();
    std::shared_ptr<KRXProject> pProject = t.mpProject;
    t.mpHandle.reset();
    EXPECT_EQ(pProject->GetXObservations().SizeTemporaryInfos(), 0u);
    // The project handle, both model handles and both predictions.
    EXPECT_EQ(KRHandleBase::CountLive(), uLive - 5);
}

// Closing the project deletes the predictions made from it (their temporary
// observations with them) before the project goes.
TEST(ProjectHandle, ClosingTheProjectReleasesItsPredictions)
{
    TestProject t;
    KRModel* pModel = t.ModelHandle(1);
    KRPrediction* pPrediction = OwningPrediction(t, pModel, {t.mpHandle->GetNewTempObservationID()});
    const std::weak_ptr<KRXProject> weakProject = t.mpProject;
    const void* hPrediction = HandleOf(pPrediction);
    const void* hModel = HandleOf(pModel);
    KRXObservations& observations = t.mpProject->GetXObservations();
    t.mpProject.reset();
    EXPECT_EQ(observations.SizeTemporaryInfos(), 1u);
    ASSERT_EQ(t.mpHandle->CloseProject(), 0);
    EXPECT_TRUE(weakProject.expired());
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hPrediction));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hModel));
    EXPECT_EQ(t.mpHandle->CloseProject(), KR_E_UNKNOWN_EXCEPTION);
}
} // namespace kr_test_ProjectHandleTest
