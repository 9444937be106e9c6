// The model-handle functions: identity of fitted and unfitted models read
// from a saved project file, the name as stored, the stored
// impulse-response mark, the text rule, the slot rules of the
// prepare-prediction and dataset slots (a failed request leaves null),
// closing, and the refusals of invalid handles and null arguments with
// nothing written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "CInterface/KRModel.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "handles/KRHandleBase.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelBase.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/DvStreamSource.h"

using namespace capi_test;

namespace
{
struct ThreeModels
{
    int iPCA = -1, iPLS = -1, iUnfitted = -1;
};

// A PCA model titled "scores", a PLS model without a description and an
// unfitted PCA model, on one dataset.
ThreeModels BuildThreeModels(KRXProject& project)
{
    ThreeModels m;
    AddDataSet(project, 1, SmoothSpec(14, 5, true));
    m.iPCA = AddFittedModel(project, {1}, ModelTypeE::PCA_X, 2, "PCA one", "scores");
    m.iPLS = AddFittedModel(project, {1}, ModelTypeE::PLS, 2, "PLS one");
    m.iUnfitted = AddFittedModel(project, {1}, ModelTypeE::PCA_X, 0, "unfitted");
    return m;
}

std::string Text(KR_ErrorCode (*fn)(KR_Model, char*, int), KR_Model hModel, int iLength = 256)
{
    std::vector<char> buffer(static_cast<std::size_t>(iLength), 'x');
    EXPECT_EQ(fn(hModel, buffer.data(), iLength), KR_OK);
    return buffer.data();
}
} // namespace

TEST(ModelFunctions, IdentityOfFittedAndUnfittedModelsFromAFile)
{
    CaptureMessages();
    TestFolder folder;
    ThreeModels m;
    const std::int64_t tBefore = static_cast<std::int64_t>(std::time(nullptr));
    OpenProject project(folder, "models.kdp", [&](KRXProject& p) { m = BuildThreeModels(p); });
    const std::int64_t tAfter = static_cast<std::int64_t>(std::time(nullptr));

    struct Expected
    {
        int iModel;
        const char* szTitle;
        const char* szType;
        KR_ModelType eType;
        int iFitted;
    };
    const Expected cases[] = {
        {m.iPCA, "scores", "PCA-X", KR_PCA_X, 1},
        {m.iPLS, "Untitled", "PLS", KR_PLS, 1},
        {m.iUnfitted, "Untitled", "PCA-X", KR_PCA_X, 0},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.iModel);
        const KR_Model hModel = project.Model(e.iModel);
        ASSERT_NE(hModel, nullptr);
        int n = -1;
        EXPECT_EQ(KR_GetModelNumber(hModel, &n), KR_OK);
        EXPECT_EQ(n, e.iModel);
        EXPECT_EQ(Text(KR_GetModelTitle, hModel), e.szTitle);
        EXPECT_EQ(Text(KR_GetModelTypeString, hModel), e.szType);
        KR_ModelType eType = KR_ModelType_None;
        EXPECT_EQ(KR_GetModelType(hModel, &eType), KR_OK);
        EXPECT_EQ(eType, e.eType);
        int iFitted = -1;
        EXPECT_EQ(KR_IsModelFitted(hModel, &iFitted), KR_OK);
        EXPECT_EQ(iFitted, e.iFitted);
        std::int64_t tCreated = -1;
        EXPECT_EQ(KR_GetModelLastModified(hModel, &tCreated), KR_OK);
        EXPECT_GE(tCreated, tBefore);
        EXPECT_LE(tCreated, tAfter);
        KR_IntVector hDatasets = nullptr;
        ASSERT_EQ(KR_GetModelDatasets(hModel, &hDatasets), KR_OK);
        int nDatasets = 0, iDataset = 0;
        EXPECT_EQ(KR_GetIntVectorSize(hDatasets, &nDatasets), KR_OK);
        ASSERT_EQ(nDatasets, 1);
        EXPECT_EQ(KR_GetDataFromIntVector(hDatasets, 1, &iDataset), KR_OK);
        EXPECT_EQ(iDataset, 1);
        KR_ClearIntVector(&hDatasets);
    }
    EXPECT_EQ(Text(KR_GetModelName, project.Model(m.iPCA)), "PCA one");
    EXPECT_EQ(Text(KR_GetModelName, project.Model(m.iPLS)), "PLS one");
}

// strncpy into the buffer, then a zero at its last byte: a name of exactly
// the buffer's length arrives cut by one byte, a shorter one whole and
// followed by zeros.
TEST(ModelFunctions, TextsAreCutAndTerminatedInTheBuffer)
{
    CaptureMessages();
    TestFolder folder;
    ThreeModels m;
    OpenProject project(folder, "texts.kdp", [&](KRXProject& p) { m = BuildThreeModels(p); });
    const KR_Model hModel = project.Model(m.iPCA); // name "PCA one", 7 bytes
    struct Case
    {
        int iLength;
        const char* szExpected;
    };
    for (const Case& c : {Case{1, ""}, Case{4, "PCA"}, Case{7, "PCA on"}, Case{8, "PCA one"}, Case{12, "PCA one"}}) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        ASSERT_EQ(KR_GetModelName(hModel, buffer, c.iLength), KR_OK) << c.iLength;
        EXPECT_STREQ(buffer, c.szExpected) << c.iLength;
        // Zeros to the end of the length given, nothing after it.
        for (int k = static_cast<int>(std::strlen(c.szExpected)) + 1; k < 16; ++k)
            EXPECT_EQ(buffer[k], k < c.iLength ? '\0' : 'x') << c.iLength << " at " << k;
    }
}

// Every function refuses a handle that is no live model with 9 and writes
// nothing; null out-arguments and lengths below 1 give 8.
TEST(ModelFunctions, InvalidHandlesAndNullArgumentsWriteNothing)
{
    CaptureMessages();
    TestFolder folder;
    ThreeModels m;
    OpenProject project(folder, "invalid.kdp", [&](KRXProject& p) { m = BuildThreeModels(p); });
    const KR_Model hValid = project.Model(m.iPCA);
    int iStack = 0;
    KR_IntVector hInts = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hInts, 1), KR_OK);
    const KR_Model invalid[] = {nullptr, reinterpret_cast<KR_Model>(&iStack),
                                reinterpret_cast<KR_Model>(project.Handle()), reinterpret_cast<KR_Model>(hInts)};
    for (const KR_Model hModel : invalid) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(hModel));
        int n = 77;
        std::int64_t t = 77;
        KR_ModelType eType = KR_MOCA; // a valid value the calls below must leave alone
        char buffer[8] = "keep";
        KR_IntVector hSlot = hInts;
        KR_PreparePrediction hPrepare = nullptr;
        EXPECT_EQ(KR_GetModelNumber(hModel, &n), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(LastError(), HandleError(hModel, "hModel", "KR_GetModelNumber()"));
        EXPECT_EQ(KR_IsModelFitted(hModel, &n), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(KR_GetModelLastModified(hModel, &t), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(KR_GetModelType(hModel, &eType), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(KR_GetModelName(hModel, buffer, sizeof buffer), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(KR_GetModelTitle(hModel, buffer, sizeof buffer), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(KR_GetModelTypeString(hModel, buffer, sizeof buffer), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(KR_GetModelDatasets(hModel, &hSlot), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(KR_GetPreparePrediction(hModel, &hPrepare), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(KR_CloseModel(hModel), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(n, 77);
        EXPECT_EQ(t, 77);
        EXPECT_EQ(eType, KR_MOCA);
        EXPECT_STREQ(buffer, "keep");
        EXPECT_EQ(hSlot, hInts);
        EXPECT_EQ(hPrepare, nullptr);
    }
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hInts));
    EXPECT_TRUE(KRHandleBase::IsHandleValid(project.Handle()));

    char buffer[8] = "keep";
    EXPECT_EQ(KR_GetModelNumber(hValid, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_IsModelFitted(hValid, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetModelLastModified(hValid, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetModelType(hValid, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetModelDatasets(hValid, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetPreparePrediction(hValid, nullptr), KR_E_INVALID_PARAMETER);
    for (int iLength : {0, -1}) {
        EXPECT_EQ(KR_GetModelName(hValid, buffer, iLength), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetModelTitle(hValid, buffer, iLength), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetModelTypeString(hValid, buffer, iLength), KR_E_INVALID_PARAMETER);
    }
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(KR_GetModelName(hValid, nullptr, 8), KR_E_INVALID_PARAMETER);
    KR_ClearIntVector(&hInts);
}

// The prepare-prediction slot: a fitted model replaces the handle it finds
// there; an unfitted model refuses with 17 and leaves the slot alone; a
// live handle of another kind in the slot is refused with 15 and left as it
// was, and the new object is not kept.
TEST(ModelFunctions, PreparePredictionSlot)
{
    CaptureMessages();
    TestFolder folder;
    ThreeModels m;
    OpenProject project(folder, "prepare.kdp", [&](KRXProject& p) { m = BuildThreeModels(p); });
    const KR_Model hModel = project.Model(m.iPLS);
    KRModel* pModel = KRHandleBase::Find<KRModel>(hModel);
    ASSERT_NE(pModel, nullptr);

    KR_PreparePrediction hPrepare = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(hModel, &hPrepare), KR_OK);
    const KR_PreparePrediction hFirst = hPrepare;
    ASSERT_EQ(KR_GetPreparePrediction(hModel, &hPrepare), KR_OK);
    EXPECT_NE(hPrepare, hFirst);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hPrepare));
    EXPECT_EQ(pModel->GetPreparePredictions().size(), 1u);

    KR_PreparePrediction hKept = hPrepare;
    EXPECT_EQ(KR_GetPreparePrediction(project.Model(m.iUnfitted), &hKept), KR_E_MODEL_NOT_FITTED);
    EXPECT_EQ(hKept, hPrepare);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hPrepare));
    EXPECT_EQ(LastError(), WithReason(KR_E_MODEL_NOT_FITTED, ":In KR_GetPreparePrediction()"));

    KR_IntVector hInts = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hInts, 2), KR_OK);
    auto hForeign = reinterpret_cast<KR_PreparePrediction>(hInts);
    EXPECT_EQ(KR_GetPreparePrediction(hModel, &hForeign), KR_E_INVALID_HANDLE);
    EXPECT_EQ(hForeign, reinterpret_cast<KR_PreparePrediction>(hInts));
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hInts));
    EXPECT_EQ(pModel->GetPreparePredictions().size(), 1u);
    KR_ClearIntVector(&hInts);

    // The dataset slot replaces the vector it holds.
    KR_IntVector hDatasets = nullptr;
    ASSERT_EQ(KR_GetModelDatasets(hModel, &hDatasets), KR_OK);
    const KR_IntVector hOld = hDatasets;
    const std::size_t nLive = KRHandleBase::CountLive();
    ASSERT_EQ(KR_GetModelDatasets(hModel, &hDatasets), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hOld));
    EXPECT_EQ(KRHandleBase::CountLive(), nLive);
    KR_ClearIntVector(&hDatasets);
}

// Closing a model ends its handle and every prepare-prediction made from
// it; the dataset vectors stay; the next request makes a new handle.
TEST(ModelFunctions, CloseModelEndsTheHandleAndItsRequests)
{
    CaptureMessages();
    TestFolder folder;
    ThreeModels m;
    OpenProject project(folder, "close.kdp", [&](KRXProject& p) { m = BuildThreeModels(p); });
    const KR_Model hModel = project.Model(m.iPCA);
    KR_PreparePrediction hA = nullptr, hB = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(hModel, &hA), KR_OK);
    ASSERT_EQ(KR_GetPreparePrediction(hModel, &hB), KR_OK);
    KR_IntVector hDatasets = nullptr;
    ASSERT_EQ(KR_GetModelDatasets(hModel, &hDatasets), KR_OK);

    ASSERT_EQ(KR_CloseModel(hModel), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hModel));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hA));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hB));
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hDatasets));
    EXPECT_EQ(KR_CloseModel(hModel), KR_E_INVALID_MODEL_HANDLE);
    int n = 0;
    EXPECT_EQ(KR_GetModelNumber(hModel, &n), KR_E_INVALID_MODEL_HANDLE);

    const KR_Model hAgain = project.Model(m.iPCA);
    ASSERT_TRUE(KRHandleBase::IsHandleValid(hAgain));
    EXPECT_EQ(KR_GetModelNumber(hAgain, &n), KR_OK);
    EXPECT_EQ(n, m.iPCA);
    KR_ClearIntVector(&hDatasets);
}

// The name is the stored one, unformatted: a model whose stored name is
// empty reads as "", not as its number.
TEST(ModelFunctions, TheNameIsReadAsStored)
{
    CaptureMessages();
    TestFolder folder;
    ThreeModels m;
    OpenProject project(folder, "names.kdp", [&](KRXProject& p) {
        m = BuildThreeModels(p);
        p.SetModelName("", m.iPLS);
    });
    EXPECT_EQ(Text(KR_GetModelName, project.Model(m.iPLS)), "");
    EXPECT_EQ(Text(KR_GetModelName, project.Model(m.iPCA)), "PCA one");
}

namespace
{
// Sets the stored impulse-response byte (item 5 of the directory of the
// model's descriptor stream) to cMark, in place.
void SetStoredImpulseMark(KRXProject& project, int iModel, char cMark)
{
    const std::string strStream = project.GetStreamName(5, static_cast<unsigned int>(iModel));
    std::string bytes;
    {
        const auto pIn = project.GetDataSource()->GetIStream(strStream);
        ASSERT_NE(pIn, nullptr) << strStream;
        bytes.assign(std::istreambuf_iterator<char>(*pIn), {});
    }
    // The directory: "zA", version 2, its capacity and the number of items
    // in use, then their ids, then their offsets in the stream.
    const std::size_t at = bytes.find(std::string("zA\x02\x00", 4));
    ASSERT_NE(at, std::string::npos);
    std::uint16_t nCapacity = 0, nUsed = 0;
    std::memcpy(&nCapacity, bytes.data() + at + 4, 2);
    std::memcpy(&nUsed, bytes.data() + at + 6, 2);
    for (std::size_t i = 0; i < nUsed; ++i) {
        std::uint16_t nID = 0;
        std::memcpy(&nID, bytes.data() + at + 8 + 2 * i, 2);
        if (nID != 5)
            continue;
        std::uint64_t nOffset = 0;
        std::memcpy(&nOffset, bytes.data() + at + 8 + 2u * nCapacity + 8 * i, 8);
        ASSERT_LT(nOffset, bytes.size());
        EXPECT_EQ(bytes[nOffset], '\0');
        bytes[nOffset] = cMark;
        const auto pOut = project.GetDataSource()->GetOStream(strStream);
        ASSERT_NE(pOut, nullptr);
        pOut->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return;
    }
    FAIL() << "no item 5 in " << strStream;
}
} // namespace

// Only a stored impulse-response byte of 1 marks an impulse-response model;
// 0, 2 and 255 do not.
TEST(ModelFunctions, OnlyAStoredMarkOfOneIsAnImpulseResponseModel)
{
    CaptureMessages();
    TestFolder folder;
    const std::vector<std::pair<char, int>> marks = {{'\0', 0}, {'\1', 1}, {'\2', 0}, {'\xFF', 0}};
    std::vector<int> models;
    OpenProject project(folder, "marks.kdp", [&](KRXProject& p) {
        AddDataSet(p, 1, SmoothSpec(14, 5, true));
        for (std::size_t k = 0; k < marks.size(); ++k)
            models.push_back(AddFittedModel(p, {1}, ModelTypeE::PLS, 2));
        for (std::size_t k = 0; k < marks.size(); ++k)
            SetStoredImpulseMark(p, models[k], marks[k].first);
    });
    for (std::size_t k = 0; k < marks.size(); ++k) {
        int iFlag = 7;
        ASSERT_EQ(KR_IsImpulseResponseModel(project.Model(models[k]), &iFlag), KR_OK) << LastError();
        EXPECT_EQ(iFlag, marks[k].second) << static_cast<int>(static_cast<unsigned char>(marks[k].first));
    }
}

// A request the model cannot make (a variable it needs is gone from the
// project) gives that failure's code and leaves the slot null; the
// prepare-prediction handle the slot held is not released but stays its
// model's until that model handle closes. The failure reaches the sink once.
TEST(ModelFunctions, AFailedPrepareRequestLeavesTheSlotNull)
{
    CaptureMessages();
    TestFolder folder;
    int iKept = -1, iFailing = -1;
    OpenProject project(folder, "failing.kdp", [&](KRXProject& p) {
        AddDataSet(p, 1, SmoothSpec(14, 5, true));
        AddDataSet(p, 2, SmoothSpec(14, 4, true));
        iKept = AddFittedModel(p, {1}, ModelTypeE::PLS, 2);
        iFailing = AddFittedModel(p, {2}, ModelTypeE::PLS, 2);
    });
    const KR_Model hKept = project.Model(iKept), hFailing = project.Model(iFailing);
    KR_PreparePrediction hSlot = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(hKept, &hSlot), KR_OK) << LastError();
    const KR_PreparePrediction hHeld = hSlot;
    const KRModel* pFailing = KRHandleBase::Find<KRModel>(hFailing);
    ASSERT_NE(pFailing, nullptr);
    const unsigned int uGone = (*pFailing->GetModel()->GetXTerms())[1].GetMother(1);
    KRHandleBase::Find<KRProject>(project.Handle())
        ->GetProject()
        .GetVariables()
        .DeleteVarObsInfos(NCIntegralVector<unsigned int, 0u>{uGone});

    Lines().clear();
    EXPECT_EQ(KR_GetPreparePrediction(hFailing, &hSlot), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(hSlot, nullptr);
    // The model's own request reports the failure, once, under its name; the
    // exported function passes the code on without a second line, and its
    // last error carries that report's detail.
    ASSERT_EQ(Lines().size(), 1u);
    const std::string strLine = Lines()[0].first;
    EXPECT_NE(strLine.find("GetPreparePrediction()"), std::string::npos) << strLine;
    EXPECT_EQ(strLine.find("KR_GetPreparePrediction"), std::string::npos) << strLine;
    const std::string strLast = LastError();
    const std::string strIn = ":In KR_GetPreparePrediction()";
    ASSERT_GT(strLast.size(), strIn.size()) << strLast;
    EXPECT_EQ(strLast.substr(strLast.size() - strIn.size()), strIn);
    const std::string strDetail = strLast.substr(0, strLast.size() - strIn.size());
    EXPECT_NE(strDetail, CodeText(KR_E_UNKNOWN_EXCEPTION));
    EXPECT_NE(strLine.find(strDetail), std::string::npos) << strLine << " / " << strDetail;
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hHeld));
    EXPECT_EQ(KRHandleBase::Find<KRModel>(hKept)->GetPreparePredictions().size(), 1u);
    ASSERT_EQ(KR_CloseModel(hKept), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hHeld));
}
