// The walk through a batch project: batch models, their phase and
// batch-level models, the model kinds, batch counts and names, phase names,
// and the codes of every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BatchProjectFixture.h"
#include "CInterface/KRBatch.h"
#include "CInterface/KRDataSet.h"
#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRMImport.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRBatchPredictionClass.h"
#include "handles/KRHandleBase.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRProject.h"
#include "nc/model/BatchModel.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSSpec.h"

namespace
{
using batch_project::BatchProject;

// The model-handle cache of a project handle, which only the handle's own
// lookups fill.
struct ModelHandleCache : KRProject
{
    static std::map<int, std::unique_ptr<KRModel>>& Of(KRProject& rProject)
    {
        return (rProject.*&ModelHandleCache::ModelHandles)();
    }
};

TEST_F(BatchProject, BatchModelsListTheirPhaseModels)
{
    int iIsBatch = -1;
    ASSERT_EQ(KR_GetIsBatchProject(mhProject, &iIsBatch), KR_OK);
    EXPECT_EQ(iIsBatch, 1);
    int nBM = 0;
    ASSERT_EQ(KR_GetNumberOfBatchModels(mhProject, &nBM), KR_OK);
    ASSERT_EQ(nBM, 2);
    const struct
    {
        int index;
        std::vector<int> bems;
        std::vector<int> blms;
    } cases[] = {{1, {1}, {5}}, {2, {2, 3}, {4}}};
    for (const auto& c : cases) {
        KR_BatchModel h = BatchModel(c.index);
        ASSERT_NE(h, nullptr);
        KR_BatchModel hAgain = nullptr;
        ASSERT_EQ(KR_GetBatchModel(mhProject, c.index, &hAgain), KR_OK);
        EXPECT_EQ(hAgain, h);
        int n = 0;
        ASSERT_EQ(KR_GetNumberOfBEM(h, &n), KR_OK);
        ASSERT_EQ(n, static_cast<int>(c.bems.size()));
        for (int i = 1; i <= n; ++i) {
            int iModel = 0;
            ASSERT_EQ(KR_GetBatchEvolutionModelNumber(h, i, &iModel), KR_OK);
            EXPECT_EQ(iModel, c.bems[static_cast<size_t>(i - 1)]);
            KR_Model hModel = nullptr, hPlain = nullptr;
            ASSERT_EQ(KR_GetBatchEvolutionModel(h, iModel, &hModel), KR_OK) << capi_test::LastError();
            ASSERT_EQ(KR_GetModel(mhProject, iModel, &hPlain), KR_OK);
            EXPECT_EQ(hPlain, hModel);
            int iBEM = -1, iBLM = -1;
            ASSERT_EQ(KR_IsBatchEvolutionModel(hModel, &iBEM), KR_OK);
            ASSERT_EQ(KR_IsBatchLevelModel(hModel, &iBLM), KR_OK);
            EXPECT_EQ(iBEM, 1);
            EXPECT_EQ(iBLM, 0);
        }
        int nBLM = -1;
        ASSERT_EQ(KR_GetNumberOfBLM(h, &nBLM), KR_OK);
        ASSERT_EQ(nBLM, static_cast<int>(c.blms.size()));
        for (int i = 1; i <= nBLM; ++i) {
            int iModel = 0;
            ASSERT_EQ(KR_GetBatchLevelModelNumber(h, i, &iModel), KR_OK);
            EXPECT_EQ(iModel, c.blms[static_cast<size_t>(i - 1)]);
            KR_Model hModel = nullptr, hPlain = nullptr;
            ASSERT_EQ(KR_GetBatchLevelModel(h, iModel, &hModel), KR_OK) << capi_test::LastError();
            ASSERT_EQ(KR_GetModel(mhProject, iModel, &hPlain), KR_OK) << capi_test::LastError();
            EXPECT_EQ(hPlain, hModel);
            int iBEM = -1, iBLM = -1;
            ASSERT_EQ(KR_IsBatchEvolutionModel(hModel, &iBEM), KR_OK);
            ASSERT_EQ(KR_IsBatchLevelModel(hModel, &iBLM), KR_OK);
            EXPECT_EQ(iBEM, 0);
            EXPECT_EQ(iBLM, 1);
            // Its phase models are the batch model's, as handles of the project.
            const KRBLModel* pBLM = KRBLModel::FromHandle(hModel);
            ASSERT_NE(pBLM, nullptr);
            EXPECT_EQ(pBLM->GetBEMNumbers(), c.bems);
            // Kind refusals: the slot is nulled.
            KR_Model hWrong = hModel;
            EXPECT_EQ(KR_GetBatchEvolutionModel(h, iModel, &hWrong), KR_E_NOT_BATCH_EVOLUTION_MODEL);
            EXPECT_EQ(hWrong, nullptr);
            hWrong = hModel;
            EXPECT_EQ(KR_GetBatchLevelModel(h, c.bems.front(), &hWrong), KR_E_NOT_BATCH_LEVEL_MODEL);
            EXPECT_EQ(hWrong, nullptr);
            KR_VectorData hTable = nullptr;
            EXPECT_EQ(KR_GetAlignedT(hModel, 1, nullptr, &hTable), KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE);
        }
        int iUntouched = 77;
        EXPECT_EQ(KR_GetBatchEvolutionModelNumber(h, 0, &iUntouched), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetBatchEvolutionModelNumber(h, n + 1, &iUntouched), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetBatchLevelModelNumber(h, nBLM + 1, &iUntouched), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetBatchLevelModelNumber(h, 0, &iUntouched), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(iUntouched, 77);
    }
    KR_BatchModel hNone = nullptr;
    EXPECT_EQ(KR_GetBatchModel(mhProject, 0, &hNone), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetBatchModel(mhProject, 3, &hNone), KR_E_INVALID_PARAMETER);
}

// A number without a core model is no model of either kind: both lookups
// answer 14 and null the slot; so does the project's own lookup.
TEST_F(BatchProject, ANumberWithoutAModelIsNotFoundByEitherLookup)
{
    KR_BatchModel h = BatchModel(1);
    ASSERT_NE(h, nullptr);
    KR_Model hHeld = BEM(1);
    ASSERT_NE(hHeld, nullptr);
    for (const int iModel : {99, 0, 6}) {
        KR_Model hModel = hHeld;
        EXPECT_EQ(KR_GetBatchEvolutionModel(h, iModel, &hModel), KR_E_MODEL_NOT_FOUND) << iModel;
        EXPECT_EQ(hModel, nullptr) << iModel;
        EXPECT_NE(capi_test::LastError().find(":In KR_GetBatchEvolutionModel()"), std::string::npos)
            << capi_test::LastError();
        hModel = hHeld;
        EXPECT_EQ(KR_GetBatchLevelModel(h, iModel, &hModel), KR_E_MODEL_NOT_FOUND) << iModel;
        EXPECT_EQ(hModel, nullptr) << iModel;
        EXPECT_NE(capi_test::LastError().find(":In KR_GetBatchLevelModel()"), std::string::npos)
            << capi_test::LastError();
        hModel = hHeld;
        EXPECT_EQ(KR_GetModel(mhProject, iModel, &hModel), KR_E_MODEL_NOT_FOUND) << iModel;
        EXPECT_EQ(hModel, nullptr) << iModel;
    }
    // The held handle is untouched by the failed lookups.
    KR_Model hAgain = nullptr;
    ASSERT_EQ(KR_GetBatchEvolutionModel(h, 1, &hAgain), KR_OK) << capi_test::LastError();
    EXPECT_EQ(hAgain, hHeld);
}

// A model handle of another kind cached under a batch model's number (no
// host call makes one: each lookup refuses a number of the other kind before
// it looks at the cache) is refused with the lookup's kind code and a null
// slot, not handed out as a null handle.
TEST_F(BatchProject, ACachedHandleOfAnotherKindIsRefusedByKind)
{
    KR_BatchModel h = BatchModel(2);
    ASSERT_NE(h, nullptr);
    KRProject* pProject = KRHandleBase::Find<KRProject>(mhProject);
    ASSERT_NE(pProject, nullptr);
    auto& handles = ModelHandleCache::Of(*pProject);
    for (const int iModel : {2, 4}) {
        ASSERT_EQ(handles.count(iModel), 0u) << iModel;
        handles[iModel] = std::make_unique<KRModel>(pProject->GetProject().GetModel(iModel), pProject);
    }
    const KR_Model hHeld = BEM(1);
    KR_Model hLevel = hHeld, hPhase = hHeld;
    EXPECT_EQ(KR_GetBatchLevelModel(h, 4, &hLevel), KR_E_NOT_BATCH_LEVEL_MODEL);
    EXPECT_EQ(hLevel, nullptr);
    EXPECT_EQ(KR_GetBatchEvolutionModel(h, 2, &hPhase), KR_E_NOT_BATCH_EVOLUTION_MODEL);
    EXPECT_EQ(hPhase, nullptr);
    // The handle class's own lookups answer the same codes.
    auto* pBatch = dynamic_cast<KRBatchProject*>(pProject);
    ASSERT_NE(pBatch, nullptr);
    KRBLModel* pLevel = nullptr;
    KRBEModel* pPhase = nullptr;
    EXPECT_EQ(pBatch->GetModel(4, std::vector<int>{2, 3}, &pLevel), KR_E_NOT_BATCH_LEVEL_MODEL);
    EXPECT_EQ(pBatch->GetModel(2, &pPhase), KR_E_NOT_BATCH_EVOLUTION_MODEL);
    EXPECT_EQ(pLevel, nullptr);
    EXPECT_EQ(pPhase, nullptr);
}

// A batch-level model asked for through a batch model that does not own it
// still carries the phase models it was built from, not the asking one's.
TEST_F(BatchProject, ABatchLevelModelKeepsItsOwnPhaseModelsWhicheverBatchModelAsks)
{
    const struct
    {
        int index;
        int blm;
        std::vector<int> bems;
    } cases[] = {{1, 4, {2, 3}}, {2, 5, {1}}};
    for (const auto& c : cases) {
        KR_Model hModel = nullptr;
        ASSERT_EQ(KR_GetBatchLevelModel(BatchModel(c.index), c.blm, &hModel), KR_OK) << capi_test::LastError();
        const KRBLModel* pBLM = KRBLModel::FromHandle(hModel);
        ASSERT_NE(pBLM, nullptr);
        EXPECT_EQ(pBLM->GetBEMNumbers(), c.bems) << "model " << c.blm;
        KR_Model hPlain = nullptr;
        ASSERT_EQ(KR_GetModel(mhProject, c.blm, &hPlain), KR_OK);
        EXPECT_EQ(hPlain, hModel);
    }
}

// A model number that is neither a batch evolution nor a batch-level model
// (a plain PCA model of the observation-level data) is refused with 74 and
// a null handle, before and after the project hands out its plain handle:
// the plain model's shared handle never turns into a batch-level one.
TEST_F(BatchProject, AnOrdinaryModelIsNoBatchLevelModel)
{
    KR_IntVector hDatasets = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hDatasets, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hDatasets, 1, 1), KR_OK);
    KR_Workset hWorkset = nullptr;
    ASSERT_EQ(KR_GetNewWorkset(mhProject, hDatasets, &hWorkset), KR_OK) << capi_test::LastError();
    KR_ClearIntVector(&hDatasets);
    ASSERT_EQ(KR_CreateDefaultWorkset(hWorkset), KR_OK) << capi_test::LastError();
    KR_IntVector hNumbers = nullptr;
    ASSERT_EQ(KR_CreateModel(hWorkset, 0, KR_PCA_X, &hNumbers), KR_OK) << capi_test::LastError();
    KR_ReleaseWorkset(hWorkset);
    int iModel = 0;
    ASSERT_EQ(KR_GetDataFromIntVector(hNumbers, 1, &iModel), KR_OK);
    KR_ClearIntVector(&hNumbers);
    ASSERT_GT(iModel, 5);

    KR_Model hWrong = BEM(1);
    EXPECT_EQ(KR_GetBatchLevelModel(BatchModel(1), iModel, &hWrong), KR_E_NOT_BATCH_LEVEL_MODEL);
    EXPECT_EQ(hWrong, nullptr);
    KR_Model hPlain = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, iModel, &hPlain), KR_OK) << capi_test::LastError();
    int iBEM = -1, iBLM = -1;
    ASSERT_EQ(KR_IsBatchEvolutionModel(hPlain, &iBEM), KR_OK);
    ASSERT_EQ(KR_IsBatchLevelModel(hPlain, &iBLM), KR_OK);
    EXPECT_EQ(iBEM, 0);
    EXPECT_EQ(iBLM, 0);
    hWrong = hPlain;
    EXPECT_EQ(KR_GetBatchLevelModel(BatchModel(2), iModel, &hWrong), KR_E_NOT_BATCH_LEVEL_MODEL);
    EXPECT_EQ(hWrong, nullptr);
    KR_Model hAgain = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, iModel, &hAgain), KR_OK);
    EXPECT_EQ(hAgain, hPlain);
    ASSERT_EQ(KR_IsBatchLevelModel(hAgain, &iBLM), KR_OK);
    EXPECT_EQ(iBLM, 0);
}

// The two kind queries answer any live handle: a project or dataset handle
// is no model of either kind (0); only a null or stale handle gives 9.
TEST_F(BatchProject, KindQueriesAnswerEveryLiveHandle)
{
    int iNumber = 0;
    ASSERT_EQ(KR_GetDatasetNumberFromIndex(mhProject, 1, &iNumber), KR_OK);
    KR_Dataset hDataset = nullptr;
    ASSERT_EQ(KR_GetDataset(mhProject, iNumber, &hDataset), KR_OK) << capi_test::LastError();
    for (void* h : {static_cast<void*>(mhProject), static_cast<void*>(hDataset)}) {
        int iBEM = 7, iBLM = 7;
        EXPECT_EQ(KR_IsBatchEvolutionModel(static_cast<KR_Model>(h), &iBEM), KR_OK) << capi_test::LastError();
        EXPECT_EQ(KR_IsBatchLevelModel(static_cast<KR_Model>(h), &iBLM), KR_OK) << capi_test::LastError();
        EXPECT_EQ(iBEM, 0);
        EXPECT_EQ(iBLM, 0);
    }
    KR_IntVector hGone = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hGone, 1), KR_OK);
    void* const pStale = hGone;
    ASSERT_EQ(KR_ClearIntVector(&hGone), KR_OK);
    for (void* h : {static_cast<void*>(nullptr), pStale}) {
        int iFlag = 7;
        EXPECT_EQ(KR_IsBatchEvolutionModel(static_cast<KR_Model>(h), &iFlag), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(KR_IsBatchLevelModel(static_cast<KR_Model>(h), &iFlag), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(iFlag, 7);
    }
}

TEST_F(BatchProject, BatchCountsNamesAndPhases)
{
    const struct
    {
        int model;
        int batches;
        const char* first;
        const char* phase;
    } cases[] = {{1, 79, "B01", "Lactation"}, {2, 12, "S1", "Absorption"}, {3, 12, "S1", "Elimination"}};
    for (const auto& c : cases) {
        KR_Model h = nullptr;
        ASSERT_EQ(KR_GetModel(mhProject, c.model, &h), KR_OK) << capi_test::LastError();
        int n = 0;
        ASSERT_EQ(KR_GetModelNumberOfBatches(h, &n), KR_OK) << capi_test::LastError();
        EXPECT_EQ(n, c.batches) << c.model;
        char sz[32];
        ASSERT_EQ(KR_GetModelBatchName(h, 1, sz, sizeof sz), KR_OK);
        EXPECT_STREQ(sz, c.first);
        ASSERT_EQ(KR_GetPhaseName(h, sz, sizeof sz), KR_OK);
        EXPECT_STREQ(sz, c.phase);
        std::strcpy(sz, "keep");
        EXPECT_EQ(KR_GetModelBatchName(h, 0, sz, sizeof sz), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetModelBatchName(h, n + 1, sz, sizeof sz), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetModelBatchName(h, 1, sz, 0), KR_E_INVALID_PARAMETER);
        EXPECT_STREQ(sz, "keep");
    }
    // A cut name ends in a terminator: length 3 keeps two bytes.
    char sz[3];
    ASSERT_EQ(KR_GetModelBatchName(BEM(1), 1, sz, sizeof sz), KR_OK);
    EXPECT_STREQ(sz, "B0");
}
} // namespace

namespace
{
using batch_project::TableRows;

// conc, Wt, Dose and Time of a subject's rows in one phase of the Theoph
// data, row after row; false when the data cannot be read.
bool TheophRows(const std::string& strSubject, const std::string& strPhase, std::vector<float>& rValues)
{
    batch_project::Table theoph;
    if (!batch_project::ReadTable(std::string(KR_TEST_DATA_DIR) + "/../fixtures/batchapi/theoph.csv", theoph))
        return false;
    rValues.clear();
    for (const auto& row : theoph.rows)
        if (row[0] == strSubject && row[1] == strPhase)
            rValues.insert(rValues.end(), {std::stof(row[3]), std::stof(row[4]), std::stof(row[5]), std::stof(row[2])});
    return true;
}

// A phase model predicts rows of its own batches: the scores of the rows are
// the model's scores of those observations.
TEST_F(BatchProject, PhaseModelsPredictTheirOwnRows)
{
    // conc, Wt, Dose and the maturity Time of S1's absorption rows: a phase
    // model's prediction takes its maturity too.
    std::vector<float> values;
    ASSERT_TRUE(TheophRows("S1", "1", values));
    const int nRows = static_cast<int>(values.size() / 4);
    ASSERT_GT(nRows, 1);

    KR_Model hModel = BEM(2);
    KR_PreparePrediction hPrepare = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(hModel, &hPrepare), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_SetQuantitativeDataRaw(hPrepare, nRows, values.data()), KR_OK) << capi_test::LastError();
    KR_Prediction hPrediction = nullptr;
    ASSERT_EQ(KR_GetPrediction(hPrepare, &hPrediction), KR_OK) << capi_test::LastError();
    KR_VectorData hPS = nullptr, hModelT = nullptr;
    ASSERT_EQ(KR_GetTPS(hPrediction, nullptr, &hPS), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_GetT(hModel, nullptr, &hModelT), KR_OK) << capi_test::LastError();
    const auto predicted = TableRows(hPS);
    const auto fitted = TableRows(hModelT);
    ASSERT_EQ(predicted.size(), static_cast<size_t>(nRows));
    ASSERT_GE(fitted.size(), predicted.size());
    for (size_t r = 0; r < predicted.size(); ++r) {
        ASSERT_EQ(predicted[r].size(), static_cast<size_t>(batch_project::kComponents));
        for (size_t a = 0; a < predicted[r].size(); ++a)
            EXPECT_NEAR(predicted[r][a], fitted[r][a], 1e-4f * (1.0f + std::fabs(fitted[r][a]))) << r << " " << a;
    }
    // A PLS phase model has no X-side orthogonal components: its prediction
    // answers every component of them with 25, as a range of none, not with
    // the model's kind (21); its predicted Y components follow the model's.
    KR_VectorData hAligned = nullptr;
    for (const int a : {1, 2, -3})
        EXPECT_EQ(KR_GetAlignedToPS(hPrediction, a, &hAligned), KR_E_COMPONENT_ZERO_INVALID) << a;
    EXPECT_EQ(capi_test::LastError(), "Component 0 is not valid for this vector.:In KR_GetAlignedToPS()");
    EXPECT_EQ(KR_GetAlignedYPredPS(hPrediction, 0, KR_Unscaled_Default, KR_Backtransformed_Default, &hAligned),
              KR_E_COMPONENT_ZERO_INVALID);
    EXPECT_EQ(KR_GetAlignedTPS(hPrediction, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(hAligned, nullptr);
    KR_ClearVectorData(&hPS);
    KR_ClearVectorData(&hModelT);
    KR_ClearPrediction(&hPrediction);
    EXPECT_EQ(KR_GetAlignedTPS(hPrediction, 1, &hAligned), KR_E_INVALID_HANDLE);
    KR_ClearPreparePrediction(&hPrepare);
}

// A phase model of a batch project predicts the caller's rows as rows of its
// phase: each carries the model's phase number as its class, whatever class
// the caller set, and the phase trimming of the model's workset applies.
TEST_F(BatchProject, PhaseModelRowsAreRowsOfItsPhase)
{
    std::vector<float> values;
    ASSERT_TRUE(TheophRows("S1", "1", values));
    const int nRows = static_cast<int>(values.size() / 4);
    ASSERT_GT(nRows, 3);

    KR_Model hModel = BEM(2);
    const KRModel& model = *KRHandleBase::Find<KRModel>(hModel);
    const int iPhase = model.GetNCModelInfo()->miClassNumber;
    ASSERT_GT(iPhase, 0);
    KR_PreparePrediction hPrepare = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(hModel, &hPrepare), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_SetQuantitativeDataRaw(hPrepare, nRows, values.data()), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_SetPredictClass(hPrepare, 1, iPhase + 7), KR_OK);
    ASSERT_EQ(KR_SetPredictClass(hPrepare, 2, 0), KR_OK);
    KR_Prediction hPrediction = nullptr;
    ASSERT_EQ(KR_GetPrediction(hPrepare, &hPrediction), KR_OK) << capi_test::LastError();
    const KRXObservations& observations = model.GetProjectHandle().GetProject().GetXObservations();
    const std::vector<std::uint32_t> ids = KRHandleBase::Find<KRPrediction>(hPrediction)->GetTempObsIDs();
    ASSERT_EQ(ids.size(), static_cast<size_t>(nRows));
    for (const std::uint32_t uID : ids) {
        const ObservationInfo* pInfo = observations.FindVarObsInfo(uID);
        ASSERT_NE(pInfo, nullptr);
        EXPECT_EQ(pInfo->GetObsInteger(), iPhase) << uID;
    }
    KR_ClearPrediction(&hPrediction);

    // The workset leaves out the first two rows of each batch in the phase:
    // so does the prediction of the caller's batch.
    KR_VectorData hModelT = nullptr;
    ASSERT_EQ(KR_GetT(hModel, nullptr, &hModelT), KR_OK) << capi_test::LastError();
    const auto fitted = TableRows(hModelT);
    KR_ClearVectorData(&hModelT);
    auto pSpec = std::const_pointer_cast<WorksetSpec>(model.GetWSSpec());
    ASSERT_NE(pSpec, nullptr);
    const TrimPhasSpecs firstTwo(TrimPhasSpecs::TrimFirst, 2, 0, TrimPhasSpecs::Less, -99.0f, -99.0f, UNIQUEID_UNKNOWN,
                                 1);
    ASSERT_TRUE(!pSpec->GetTrimPhaseSpecs() || pSpec->GetTrimPhaseSpecs()->GetPhaseMap().count(iPhase) == 0);
    pSpec->TrimPhase(iPhase, &firstTwo, false);
    ASSERT_NE(pSpec->GetTrimPhaseSpecs(), nullptr);
    ASSERT_EQ(pSpec->GetTrimPhaseSpecs()->GetPhaseMap().count(iPhase), 1u);
    ASSERT_EQ(KR_GetPrediction(hPrepare, &hPrediction), KR_OK) << capi_test::LastError();
    KR_VectorData hPS = nullptr;
    ASSERT_EQ(KR_GetTPS(hPrediction, nullptr, &hPS), KR_OK) << capi_test::LastError();
    const auto predicted = TableRows(hPS);
    ASSERT_EQ(predicted.size(), static_cast<size_t>(nRows - 2));
    ASSERT_GE(fitted.size(), static_cast<size_t>(nRows));
    for (size_t r = 0; r < predicted.size(); ++r)
        for (size_t a = 0; a < predicted[r].size(); ++a)
            EXPECT_NEAR(predicted[r][a], fitted[r + 2][a], 1e-4f * (1.0f + std::fabs(fitted[r + 2][a]))) << r;
    KR_ClearVectorData(&hPS);
    KR_ClearPrediction(&hPrediction);

    // Trimming that leaves no row is refused, and no row stays behind.
    const TrimPhasSpecs all(TrimPhasSpecs::TrimFirst, nRows, 0, TrimPhasSpecs::Less, -99.0f, -99.0f, UNIQUEID_UNKNOWN,
                            1);
    pSpec->TrimPhase(iPhase, &all, false);
    const std::size_t nTemporary = observations.SizeTemporaryInfos();
    EXPECT_EQ(KR_GetPrediction(hPrepare, &hPrediction), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(hPrediction, nullptr);
    EXPECT_NE(capi_test::LastError().find("There are no observations in the predictionset for model"),
              std::string::npos)
        << capi_test::LastError();
    EXPECT_EQ(observations.SizeTemporaryInfos(), nTemporary);
    KR_ClearPreparePrediction(&hPrepare);
}
} // namespace

namespace
{
const NCBatchModel& CoreBatchModel(KR_Model hModel)
{
    const KRModel* p = KRHandleBase::Find<KRModel>(hModel);
    const auto* pBatch = p ? dynamic_cast<const NCBatchModel*>(p->GetModel().get()) : nullptr;
    if (!pBatch)
        throw std::runtime_error("no batch evolution model");
    return *pBatch;
}

// The table is the model's own aligned scores, read transposed (rows the
// grid points, columns the batches), bit for bit; a selection picks and
// orders the batches.
TEST_F(BatchProject, AlignedScoresAreTheModelsOwn)
{
    KR_BatchModel hTheoph = BatchModel(2);
    for (const int iModel : {1, 3}) {
        KR_Model hModel = nullptr;
        ASSERT_EQ(KR_GetBatchEvolutionModel(iModel == 1 ? BatchModel(1) : hTheoph, iModel, &hModel), KR_OK);
        const NCBatchModel& core = CoreBatchModel(hModel);
        for (int a = 1; a <= batch_project::kComponents; ++a) {
            const NCDataMatrix<float>* pT = core.GetAlignedT(a);
            ASSERT_NE(pT, nullptr);
            KR_VectorData hTable = nullptr;
            ASSERT_EQ(KR_GetAlignedT(hModel, a, nullptr, &hTable), KR_OK) << capi_test::LastError();
            const auto rows = TableRows(hTable);
            ASSERT_EQ(rows.size(), static_cast<size_t>(pT->SizeColumns()));
            ASSERT_EQ(rows.front().size(), static_cast<size_t>(pT->SizeRows()));
            for (int b = 1; b <= pT->SizeRows(); ++b)
                for (int g = 1; g <= pT->SizeColumns(); ++g)
                    ASSERT_EQ(rows[static_cast<size_t>(g - 1)][static_cast<size_t>(b - 1)], (*pT)[b][g])
                        << iModel << " " << a << " " << b << " " << g;
            // Batches 3 and 1, in that order.
            KR_IntVector hSelection = nullptr;
            ASSERT_EQ(KR_InitIntVector(&hSelection, 2), KR_OK);
            KR_SetDataInIntVector(hSelection, 1, 3);
            KR_SetDataInIntVector(hSelection, 2, 1);
            ASSERT_EQ(KR_GetAlignedT(hModel, a, &hSelection, &hTable), KR_OK) << capi_test::LastError();
            const auto picked = TableRows(hTable);
            ASSERT_EQ(picked.size(), rows.size());
            for (size_t g = 0; g < rows.size(); ++g) {
                ASSERT_EQ(picked[g].size(), 2u);
                EXPECT_EQ(picked[g][0], rows[g][2]);
                EXPECT_EQ(picked[g][1], rows[g][0]);
            }
            KR_ClearIntVector(&hSelection);
            KR_ClearVectorData(&hTable);
        }
    }
}

// The argument rules of the aligned functions on a PLS phase model with two
// components, in the order the checks run.
TEST_F(BatchProject, AlignedArgumentRules)
{
    KR_Model hModel = BEM(1);
    KR_VectorData hTable = nullptr;
    KR_IntVector hBad = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hBad, 1), KR_OK);
    KR_SetDataInIntVector(hBad, 1, 80);
    KR_IntVector hEmpty = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hEmpty, 0), KR_OK);
    const float kNaN = std::nanf("");
    const struct
    {
        const char* name;
        int code;
        KR_ErrorCode result;
    } cases[] = {
        {"t component 0", KR_E_COMPONENT_ZERO_INVALID, KR_GetAlignedT(hModel, 0, nullptr, &hTable)},
        {"t component A+1", KR_E_INVALID_COMPONENT, KR_GetAlignedT(hModel, 3, nullptr, &hTable)},
        {"t component -1", KR_E_INVALID_COMPONENT, KR_GetAlignedT(hModel, -1, nullptr, &hTable)},
        {"t batch 80 of 79", KR_E_INVALID_PARAMETER, KR_GetAlignedT(hModel, 1, &hBad, &hTable)},
        {"t empty selection", KR_OK, KR_GetAlignedT(hModel, 1, &hEmpty, &hTable)},
        {"t null slot", KR_E_INVALID_PARAMETER, KR_GetAlignedT(hModel, 1, nullptr, nullptr)},
        {"t project handle", KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE,
         KR_GetAlignedT(reinterpret_cast<KR_Model>(mhProject), 1, nullptr, &hTable)},
        {"to of PLS", KR_E_NOT_OPLS_MODEL, KR_GetAlignedTo(hModel, 1, nullptr, &hTable)},
        {"DModX component 0", KR_OK,
         KR_GetAlignedDModX(hModel, 0, KR_Normalized_Default, KR_ModelingPowerWeighted_Default, nullptr, &hTable)},
        {"DModX component A+1", KR_E_INVALID_COMPONENT,
         KR_GetAlignedDModX(hModel, 3, KR_Normalized_Default, KR_ModelingPowerWeighted_Default, nullptr, &hTable)},
        {"T2 range 1..-1", KR_OK, KR_GetAlignedT2Range(hModel, 1, -1, nullptr, &hTable)},
        {"T2 range 2..1", KR_OK, KR_GetAlignedT2Range(hModel, 2, 1, nullptr, &hTable)},
        {"T2 range 0..1", KR_E_COMPONENT_ZERO_INVALID, KR_GetAlignedT2Range(hModel, 0, 1, nullptr, &hTable)},
        {"T2 range 1..3", KR_E_INVALID_COMPONENT, KR_GetAlignedT2Range(hModel, 1, 3, nullptr, &hTable)},
        {"limits T2 range 1..-1", KR_E_INVALID_COMPONENT, KR_GetBEMLimits(hModel, KR_LimitT2Range, 1, -1, &hTable)},
        {"limits T2 range 1..3", KR_E_INVALID_COMPONENT, KR_GetBEMLimits(hModel, KR_LimitT2Range, 1, 3, &hTable)},
        {"T2 range 0..3", KR_E_COMPONENT_ZERO_INVALID, KR_GetAlignedT2Range(hModel, 0, 3, nullptr, &hTable)},
        {"limits T2 range 0..3", KR_E_INVALID_COMPONENT, KR_GetBEMLimits(hModel, KR_LimitT2Range, 0, 3, &hTable)},
        {"limits T2 range 0..1", KR_E_COMPONENT_ZERO_INVALID, KR_GetBEMLimits(hModel, KR_LimitT2Range, 0, 1, &hTable)},
        {"limits score 0", KR_E_COMPONENT_ZERO_INVALID, KR_GetBEMLimits(hModel, KR_LimitScore, 0, 0, &hTable)},
        {"limits DModX 0", KR_OK, KR_GetBEMLimits(hModel, KR_LimitDModX, 0, 0, &hTable)},
        {"limits type 3", KR_E_INVALID_PARAMETER, KR_GetBEMLimits(hModel, static_cast<KR_LimitType>(3), 1, 1, &hTable)},
        {"t OOC NaN", KR_E_INVALID_PARAMETER, KR_GetAlignedTOOCSum(hModel, 1, kNaN, 2.0f, &hTable)},
        {"t OOC infinite", KR_OK, KR_GetAlignedTOOCSum(hModel, 1, 3.0f, INFINITY, &hTable)},
        {"t OOC", KR_OK, KR_GetAlignedTOOCSum(hModel, 1, 3.0f, -99.0f, &hTable)},
        {"DModX OOC NaN", KR_E_INVALID_PARAMETER, KR_GetAlignedDModXOOCSum(hModel, 1, kNaN, &hTable)},
        {"X variable 0", KR_E_INVALID_PARAMETER,
         KR_GetAlignedXVar(hModel, KR_Unscaled_Default, KR_Backtransformed_Default, 0, nullptr, &hTable)},
        {"X variable 1", KR_OK,
         KR_GetAlignedXVar(hModel, KR_Unscaled_Default, KR_Backtransformed_Default, 1, nullptr, &hTable)},
        {"predicted Y component 0", KR_E_COMPONENT_ZERO_INVALID,
         KR_GetAlignedYPred(hModel, 0, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &hTable)},
        {"predicted Y", KR_OK,
         KR_GetAlignedYPred(hModel, 2, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &hTable)},
        {"t average", KR_OK, KR_GetAlignedTAverageBatch(hModel, 2, &hTable)},
        {"t deviation 0", KR_E_COMPONENT_ZERO_INVALID, KR_GetAlignedTStdDevBatch(hModel, 0, &hTable)},
        {"maturity", KR_OK, KR_GetAlignedTimeMaturity(hModel, &hTable)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.code) << c.name;
    EXPECT_EQ(KR_GetAlignedT(hModel, 1, &hBad, &hTable), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(capi_test::LastError(), "Invalid values in Batch index vector.:In KR_GetAlignedT()");
    // The limits take no -1 for the last component.
    EXPECT_EQ(KR_GetBEMLimits(hModel, KR_LimitT2Range, 1, -1, &hTable), KR_E_INVALID_COMPONENT);
    EXPECT_EQ(capi_test::LastError(), "Invalid value in components.:In KR_GetBEMLimits()");
    KR_ClearIntVector(&hBad);
    KR_ClearIntVector(&hEmpty);
    KR_ClearVectorData(&hTable);
}

// A selection that lists a batch twice gets that batch's T2 range twice,
// in list order, as in the table of all batches.
TEST_F(BatchProject, AlignedT2RangeRowsFollowASelectionThatRepeatsABatch)
{
    KR_Model hModel = BEM(1);
    KR_VectorData hAll = nullptr, hPicked = nullptr;
    ASSERT_EQ(KR_GetAlignedT2Range(hModel, 1, 2, nullptr, &hAll), KR_OK) << capi_test::LastError();
    const auto rows = TableRows(hAll);
    ASSERT_FALSE(rows.empty());
    ASSERT_GE(rows.front().size(), 2u);
    KR_IntVector hSelection = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hSelection, 3), KR_OK);
    KR_SetDataInIntVector(hSelection, 1, 2);
    KR_SetDataInIntVector(hSelection, 2, 2);
    KR_SetDataInIntVector(hSelection, 3, 1);
    ASSERT_EQ(KR_GetAlignedT2Range(hModel, 1, 2, &hSelection, &hPicked), KR_OK) << capi_test::LastError();
    const auto picked = TableRows(hPicked);
    ASSERT_EQ(picked.size(), rows.size());
    int nPresent = 0;
    for (size_t g = 0; g < rows.size(); ++g) {
        ASSERT_EQ(picked[g].size(), 3u);
        EXPECT_EQ(picked[g][0], rows[g][1]) << g;
        EXPECT_EQ(picked[g][1], rows[g][1]) << g;
        EXPECT_EQ(picked[g][2], rows[g][0]) << g;
        nPresent += rows[g][1] != -99.0f ? 1 : 0;
    }
    EXPECT_GT(nPresent, 0) << "the second batch has a T2 range";
    KR_ClearIntVector(&hSelection);
    KR_ClearVectorData(&hAll);
    KR_ClearVectorData(&hPicked);
}

// A PCA evolution model predicts no Y: the predicted-Y functions hand the
// call to the result tables, whose table of no values fails under the
// function's own name; the slot keeps what it held.
TEST_F(BatchProject, PredictedYOfAPCAEvolutionModelFailsInTheResultTable)
{
    const std::string strCopy = (sFolder / "pca_group.dkp").string();
    std::filesystem::copy_file(sPath, strCopy, std::filesystem::copy_options::overwrite_existing);
    KR_Project hCopy = nullptr;
    ASSERT_EQ(KR_OpenProject(strCopy.c_str(), nullptr, &hCopy), KR_OK) << capi_test::LastError();
    std::vector<int> models;
    ASSERT_EQ(batch_project::BuildGroup(hCopy, 1, batch_project::kComponents, &models, KR_PCA_Class), 0)
        << capi_test::LastError();
    ASSERT_EQ(models.size(), 1u);
    ASSERT_EQ(KR_Save(hCopy), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_CloseProject(&hCopy), KR_OK);
    ASSERT_EQ(KR_OpenProject(strCopy.c_str(), nullptr, &hCopy), KR_OK) << capi_test::LastError();
    KR_Model hPCA = nullptr;
    int nBatchModels = 0;
    ASSERT_EQ(KR_GetNumberOfBatchModels(hCopy, &nBatchModels), KR_OK) << capi_test::LastError();
    for (int i = 1; i <= nBatchModels && !hPCA; ++i) {
        KR_BatchModel hBatchModel = nullptr;
        ASSERT_EQ(KR_GetBatchModel(hCopy, i, &hBatchModel), KR_OK) << capi_test::LastError();
        int iModel = 0;
        ASSERT_EQ(KR_GetBatchEvolutionModelNumber(hBatchModel, 1, &iModel), KR_OK) << capi_test::LastError();
        if (iModel == models.front()) {
            ASSERT_EQ(KR_GetBatchEvolutionModel(hBatchModel, iModel, &hPCA), KR_OK) << capi_test::LastError();
        }
    }
    ASSERT_NE(hPCA, nullptr) << "the PCA class model is no batch evolution model";
    KR_ModelType eType{};
    ASSERT_EQ(KR_GetModelType(hPCA, &eType), KR_OK);
    ASSERT_EQ(eType, KR_PCA_Class);

    const KR_TriStateUnscaledState eU = KR_Unscaled_Default;
    const KR_TriStateBacktransformedState eB = KR_Backtransformed_Default;
    KR_VectorData hTable = nullptr;
    EXPECT_EQ(KR_GetAlignedYPred(hPCA, 1, eU, eB, nullptr, &hTable), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(capi_test::LastError(), "Could not create data.:In KR_GetAlignedYPred()");
    EXPECT_EQ(hTable, nullptr);
    EXPECT_EQ(KR_GetAlignedYPredOOCSum(hPCA, 1, eU, eB, 2.0f, -2.0f, &hTable), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(capi_test::LastError(), "Could not create data.:In KR_GetAlignedYPredOOCSum()");
    EXPECT_EQ(hTable, nullptr);
    // The component is still checked first.
    EXPECT_EQ(KR_GetAlignedYPred(hPCA, 0, eU, eB, nullptr, &hTable), KR_E_COMPONENT_ZERO_INVALID);
    KR_CloseProject(&hCopy);
}

// The statistics and out-of-control sums of the aligned scores, DModX and
// predicted Y on the same model: the slot before the row's rules, the
// orthogonal scores' OPLS family, the component before the multipliers;
// a refused call leaves the slot empty.
TEST_F(BatchProject, AlignedStatisticRules)
{
    KR_Model hModel = BEM(1);
    KR_VectorData hTable = nullptr;
    const float kNaN = std::nanf("");
    const KR_TriStateUnscaledState eU = KR_Unscaled_Default;
    const KR_TriStateBacktransformedState eB = KR_Backtransformed_Default;
    const KR_TriStateNormalizedState eN = KR_Normalized_Default;
    const KR_TriStateModelingPowerWeightedState eW = KR_ModelingPowerWeighted_Default;
    const struct
    {
        const char* name;
        int code;
        KR_ErrorCode result;
    } cases[] = {
        {"to average of PLS", KR_E_NOT_OPLS_MODEL, KR_GetAlignedToAverageBatch(hModel, 1, &hTable)},
        {"to deviation of PLS", KR_E_NOT_OPLS_MODEL, KR_GetAlignedToStdDevBatch(hModel, 1, &hTable)},
        {"to average, null slot first", KR_E_INVALID_PARAMETER, KR_GetAlignedToAverageBatch(hModel, 1, nullptr)},
        {"t average A+1", KR_E_INVALID_COMPONENT, KR_GetAlignedTAverageBatch(hModel, 3, &hTable)},
        {"t deviation -1", KR_E_INVALID_COMPONENT, KR_GetAlignedTStdDevBatch(hModel, -1, &hTable)},
        {"t OOC component 0", KR_E_COMPONENT_ZERO_INVALID, KR_GetAlignedTOOCSum(hModel, 0, 3.0f, -99.0f, &hTable)},
        {"t OOC A+1 before NaN", KR_E_INVALID_COMPONENT, KR_GetAlignedTOOCSum(hModel, 3, kNaN, kNaN, &hTable)},
        {"DModX average A+1", KR_E_INVALID_COMPONENT, KR_GetAlignedDModXAverageBatch(hModel, 3, eN, eW, &hTable)},
        {"DModX OOC A+1 before NaN", KR_E_INVALID_COMPONENT, KR_GetAlignedDModXOOCSum(hModel, 3, kNaN, &hTable)},
        {"predicted Y average 0", KR_E_COMPONENT_ZERO_INVALID,
         KR_GetAlignedYPredAverageBatch(hModel, 0, eU, eB, &hTable)},
        {"predicted Y deviation A+1", KR_E_INVALID_COMPONENT,
         KR_GetAlignedYPredStdDevBatch(hModel, 3, eU, eB, &hTable)},
        {"predicted Y OOC A+1 before NaN", KR_E_INVALID_COMPONENT,
         KR_GetAlignedYPredOOCSum(hModel, 3, eU, eB, kNaN, 2.0f, &hTable)},
        {"predicted Y OOC NaN", KR_E_INVALID_PARAMETER,
         KR_GetAlignedYPredOOCSum(hModel, 1, eU, eB, kNaN, 2.0f, &hTable)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.code) << c.name;
    EXPECT_EQ(hTable, nullptr);
    // The accepted forms fill the slot: one row of the statistics, one row
    // of the sums.
    const struct
    {
        const char* name;
        std::function<KR_ErrorCode()> call;
    } accepted[] = {
        {"t average", [&] { return KR_GetAlignedTAverageBatch(hModel, 2, &hTable); }},
        {"DModX deviation 0", [&] { return KR_GetAlignedDModXStdDevBatch(hModel, 0, eN, eW, &hTable); }},
        {"predicted Y average", [&] { return KR_GetAlignedYPredAverageBatch(hModel, 2, eU, eB, &hTable); }},
        {"predicted Y OOC", [&] { return KR_GetAlignedYPredOOCSum(hModel, 2, eU, eB, 2.0f, -2.0f, &hTable); }},
    };
    for (const auto& c : accepted) {
        ASSERT_EQ(c.call(), KR_OK) << c.name << ": " << capi_test::LastError();
        ASSERT_NE(hTable, nullptr) << c.name;
        // The data matrix holds one row per column of the table.
        const auto columns = TableRows(hTable);
        EXPECT_FALSE(columns.empty()) << c.name;
        for (const auto& column : columns)
            EXPECT_EQ(column.size(), 1u) << c.name;
    }
    KR_ClearVectorData(&hTable);
}
} // namespace

namespace
{
// A batch prediction over a cache that holds the same predictions under the
// numbers of a batch-level role (model 3), a phase model (2) and a model of
// neither (1): its prediction handles, their slots and its release.
TEST_F(BatchProject, BatchPredictionHandsOutItsOwnPredictions)
{
    KR_Model hPhase = BEM(2);
    KR_PreparePrediction hPrepare = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(hPhase, &hPrepare), KR_OK);
    const float row[] = {0.74f, 79.6f, 4.02f, 0.0f};
    ASSERT_EQ(KR_SetQuantitativeDataRaw(hPrepare, 1, row), KR_OK);
    // The cache's predictions refer to the rows of a prediction that stays;
    // the caller's own one in the slot is released.
    KR_Prediction hOwn = nullptr, hRows = nullptr;
    ASSERT_EQ(KR_GetPrediction(hPrepare, &hOwn), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_GetPrediction(hPrepare, &hRows), KR_OK) << capi_test::LastError();
    const auto pPredictions = KRHandleBase::Find<KRPrediction>(hRows)->GetPredictions();
    ASSERT_NE(pPredictions, nullptr);

    KRProject& project = *KRHandleBase::Find<KRProject>(mhProject);
    KRModel* pRole = nullptr;
    ASSERT_EQ(project.GetModel(3, &pRole), KR_OK);
    auto pCache = std::make_shared<PredictionCache>();
    for (const int iModel : {1, 2, 3})
        (*pCache)[{iModel, MD5::RawDigest{}}] = pPredictions;
    const std::uint32_t uRow = project.GetNewTempObservationID();
    project.GetProject().GetXObservations().AddTemporary(
        std::make_shared<ObservationInfo>(std::vector<std::string>{"row", "KRBatch1", "Absorption"}, uRow));
    auto* pBatch = new KRBatchPrediction(pRole, {2}, pCache, {uRow});
    KR_BatchPrediction hBatch = ToOpaque<KR_BatchPrediction>(pBatch);

    KR_Prediction hLevel = hOwn, hAgain = nullptr, hPhasePrediction = nullptr, hNone = hOwn;
    ASSERT_EQ(KR_GetBatchLevelPrediction(hBatch, &hLevel), KR_OK);
    EXPECT_NE(hLevel, nullptr);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hOwn)); // the caller's own went
    hAgain = hLevel;
    ASSERT_EQ(KR_GetBatchLevelPrediction(hBatch, &hAgain), KR_OK);
    EXPECT_EQ(hAgain, hLevel);
    ASSERT_EQ(KR_GetBatchEvolutionPrediction(hBatch, 2, &hPhasePrediction), KR_OK);
    EXPECT_NE(hPhasePrediction, nullptr);
    // A slot holding a prediction of the batch prediction leaves it alone.
    hNone = hLevel;
    EXPECT_EQ(KR_GetBatchEvolutionPrediction(hBatch, 1, &hNone), KR_OK);
    EXPECT_EQ(hNone, nullptr);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hLevel));
    KR_VectorData hT = nullptr;
    EXPECT_EQ(KR_GetTPS(hPhasePrediction, nullptr, &hT), KR_OK) << capi_test::LastError();
    KR_ClearVectorData(&hT);
    EXPECT_NE(project.GetProject().GetXObservations().FindVarObsInfo(uRow), nullptr);

    // Other kinds are refused and kept; the release nulls the slot and ends
    // the predictions it handed out and its rows.
    KR_BatchPrediction hProjectAsBatch = reinterpret_cast<KR_BatchPrediction>(mhProject);
    EXPECT_EQ(KR_ClearBatchPrediction(&hProjectAsBatch), KR_E_INVALID_HANDLE);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(mhProject));
    EXPECT_EQ(KR_GetBatchLevelPrediction(reinterpret_cast<KR_BatchPrediction>(hLevel), &hAgain), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetBatchLevelPrediction(hBatch, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_ClearBatchPrediction(nullptr), KR_E_INVALID_PARAMETER);
    ASSERT_EQ(KR_ClearBatchPrediction(&hBatch), KR_OK);
    EXPECT_EQ(hBatch, nullptr);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hLevel));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hPhasePrediction));
    EXPECT_EQ(project.GetProject().GetXObservations().FindVarObsInfo(uRow), nullptr);
    EXPECT_EQ(KR_GetTPS(hPhasePrediction, nullptr, &hT), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_ClearBatchPrediction(&hBatch), KR_E_INVALID_HANDLE);
    KR_ClearPrediction(&hRows);
    KR_ClearPreparePrediction(&hPrepare);
}

// The batch-level handle deletes a batch prediction still registered with it.
TEST_F(BatchProject, ClosingTheBatchLevelHandleEndsItsBatchPredictions)
{
    KRProject& project = *KRHandleBase::Find<KRProject>(mhProject);
    KRModel* pRole = nullptr;
    ASSERT_EQ(project.GetModel(3, &pRole), KR_OK);
    auto* pBatch = new KRBatchPrediction(pRole, {2}, std::make_shared<PredictionCache>(), {});
    const KR_BatchPrediction hBatch = ToOpaque<KR_BatchPrediction>(pBatch);
    KR_Prediction hLevel = nullptr;
    EXPECT_EQ(KR_GetBatchLevelPrediction(hBatch, &hLevel), KR_OK);
    EXPECT_EQ(hLevel, nullptr);
    ASSERT_EQ(project.CloseModel(3), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hBatch));
}
} // namespace

namespace
{
// Closing a phase model closes the batch-level handle built on it (which
// would otherwise hold a closed handle); the next request makes both anew.
TEST_F(BatchProject, ClosingAPhaseModelClosesItsBatchLevelHandle)
{
    KR_Model hBLM = nullptr, hPhase = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, 4, &hBLM), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_GetModel(mhProject, 3, &hPhase), KR_OK);
    ASSERT_EQ(KR_CloseModel(hPhase), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hBLM));
    KR_Model hAgain = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, 4, &hAgain), KR_OK);
    const KRBLModel* pBLM = KRBLModel::FromHandle(hAgain);
    ASSERT_NE(pBLM, nullptr);
    EXPECT_EQ(pBLM->GetBEMNumbers(), (std::vector<int>{2, 3}));
    KR_StringVector hPhases = nullptr;
    ASSERT_EQ(KR_GetPhasesForBatchPrediction(hAgain, &hPhases), KR_OK) << capi_test::LastError();
    int n = 0;
    ASSERT_EQ(KR_GetNumStringsInVector(hPhases, &n), KR_OK);
    ASSERT_EQ(n, 2);
    char sz[32];
    ASSERT_EQ(KR_GetStringFromVector(hPhases, 2, sz, sizeof sz), KR_OK);
    EXPECT_STREQ(sz, "Elimination");
    KR_StringVector hKept = hPhases;
    EXPECT_EQ(KR_GetPhasesForBatchPrediction(BEM(2), &hKept), KR_E_INVALID_BATCH_LEVEL_MODEL_HANDLE);
    EXPECT_EQ(hKept, hPhases);
    KR_ClearStringVector(&hPhases);
}
} // namespace

namespace
{
using batch_project::BatchProject;
using batch_project::TableRows;

// A batch trajectory table as batches of grid values: rows[g][b] is grid
// point g of batch b.
std::vector<std::vector<float>> Trajectories(KR_ErrorCode eCode, KR_VectorData& hTable)
{
    EXPECT_EQ(eCode, KR_OK) << capi_test::LastError();
    return eCode == KR_OK ? TableRows(hTable) : std::vector<std::vector<float>>{};
}

// The out-of-control sum of batch b over the grid points where the batch,
// the average and the deviation have values, formed as the header says in
// double precision: the excess beyond each limit k * s + a, over the band's
// width (one limit: the sum of the limit).
struct OOCSum
{
    double fSum = 0;
    int nPoints = 0;  // points judged
    int nOutside = 0; // points beyond a limit
};

OOCSum FormedOOCSum(const std::vector<std::vector<float>>& t, const std::vector<std::vector<float>>& limits,
                    std::size_t b, double k1, double k2)
{
    double E = 0, W = 0;
    OOCSum r;
    for (std::size_t g = 0; g < t.size(); ++g) {
        const float x = t[g][b];
        if (x == -99.0f || limits[g][0] == -99.0f || limits[g][1] == -99.0f)
            continue;
        const double a = limits[g][0], s = limits[g][1];
        const double L1 = k1 * s + a;
        const double e1 = k1 > 0 ? x - L1 : L1 - x;
        double e2 = 0;
        if (k2 == -99.0) {
            W += L1;
        } else {
            const double L2 = k2 * s + a;
            e2 = k2 > 0 ? x - L2 : L2 - x;
            W += std::fabs(L1 - L2);
        }
        E += std::max(0.0, e1) + std::max(0.0, e2);
        ++r.nPoints;
        r.nOutside += e1 > 0 || e2 > 0 ? 1 : 0;
    }
    r.fSum = E > 0 ? E / W * 100 : 0;
    return r;
}

// What KRBatch.h says of the grid, the limits and the out-of-control sums,
// on the milk phase model (79 cows of 1337 weekly rows, weeks 1 to 19):
// the grid starts at 0, a cow of the median length gives its points; the
// limits are the average
// and standard deviation of the aligned scores over the cows, as they are;
// an out-of-control sum is the area outside the band in percent of the
// band's area.
TEST_F(BatchProject, GridLimitsAndOutOfControlSumsAreAsTheHeaderSays)
{
    KR_Model hModel = BEM(1);
    KR_VectorData hTable = nullptr;
    // The grid: one row. The cows average 1337 / 79 < 20 weeks, so a cow of
    // the median length (18 weeks, 1 to 18) gives its weeks, shifted by the
    // first: 0 to 17.
    const auto grid = Trajectories(KR_GetAlignedTimeMaturity(hModel, &hTable), hTable);
    ASSERT_EQ(grid.size(), 18u);
    for (std::size_t g = 0; g < grid.size(); ++g) {
        ASSERT_EQ(grid[g].size(), 1u);
        EXPECT_EQ(grid[g][0], static_cast<float>(g));
    }
    const auto t = Trajectories(KR_GetAlignedT(hModel, 1, nullptr, &hTable), hTable);
    ASSERT_EQ(t.size(), grid.size());
    const std::size_t B = t.front().size();
    ASSERT_EQ(B, 79u);
    const auto limits = Trajectories(KR_GetBEMLimits(hModel, KR_LimitScore, 1, 1, &hTable), hTable);
    ASSERT_EQ(limits.size(), t.size());
    KR_StringVector hNames = nullptr; // a view the table owns
    ASSERT_EQ(KR_GetColumnNames(hTable, &hNames), KR_OK);
    EXPECT_EQ(capi_test::Strings(hNames), (std::vector<std::string>{"M1(T(Mean))", "M1(T(StdDev))"}));
    const auto average = Trajectories(KR_GetAlignedTAverageBatch(hModel, 1, &hTable), hTable);
    const auto deviation = Trajectories(KR_GetAlignedTStdDevBatch(hModel, 1, &hTable), hTable);
    std::vector<double> a(t.size()), s(t.size());
    for (std::size_t g = 0; g < t.size(); ++g) {
        EXPECT_EQ(limits[g][0], average[g][0]) << g;
        EXPECT_EQ(limits[g][1], deviation[g][0]) << g;
        // The mean and the sample deviation of the cows' scores.
        double sum = 0, sq = 0;
        int n = 0;
        for (const float x : t[g])
            if (x != -99.0f) {
                sum += x;
                ++n;
            }
        a[g] = sum / n;
        for (const float x : t[g])
            if (x != -99.0f)
                sq += (x - a[g]) * (x - a[g]);
        s[g] = std::sqrt(sq / (n - 1));
        EXPECT_NEAR(limits[g][0], a[g], 1e-4 * (1 + std::fabs(a[g]))) << g;
        EXPECT_NEAR(limits[g][1], s[g], 1e-4 * (1 + s[g])) << g;
    }

    // Two-sided (k 2 and -2) and one-sided (k 2) sums against the header's
    // formula; a share of points would differ.
    const auto two = Trajectories(KR_GetAlignedTOOCSum(hModel, 1, 2.0f, -2.0f, &hTable), hTable);
    const auto one = Trajectories(KR_GetAlignedTOOCSum(hModel, 1, 2.0f, -99.0f, &hTable), hTable);
    ASSERT_EQ(two.size(), B);
    ASSERT_EQ(one.size(), B);
    int nOutside = 0, nShareOfPointsDiffers = 0;
    for (std::size_t b = 0; b < B; ++b) {
        const OOCSum fTwo = FormedOOCSum(t, limits, b, 2.0, -2.0), fOne = FormedOOCSum(t, limits, b, 2.0, -99.0);
        EXPECT_NEAR(two[b][0], fTwo.fSum, 1e-4 * (1 + fTwo.fSum)) << "cow " << b + 1;
        EXPECT_NEAR(one[b][0], fOne.fSum, 1e-4 * (1 + fOne.fSum)) << "cow " << b + 1;
        if (fTwo.nOutside > 0) {
            ++nOutside;
            nShareOfPointsDiffers += std::fabs(two[b][0] - 100.0 * fTwo.nOutside / fTwo.nPoints) > 1e-3 ? 1 : 0;
        }
    }
    EXPECT_GT(nOutside, 0);
    EXPECT_EQ(nShareOfPointsDiffers, nOutside);
    KR_ClearVectorData(&hTable);
}

// The name of a sum table: the column of the sums, one row per batch.
std::string SumName(KR_VectorData hTable)
{
    KR_StringVector hNames = nullptr; // a view the table owns
    EXPECT_EQ(KR_GetColumnNames(hTable, &hNames), KR_OK);
    const auto names = capi_test::Strings(hNames);
    return names.size() == 1 ? names[0] : std::string();
}

// An infinite multiplier puts its limit at infinity: no point lies beyond
// it, and a band of infinite width leaves no share for the points beyond a
// finite second limit. The sums are those of the header's formula; the
// names write the multiplier as a stream writes it.
TEST_F(BatchProject, InfiniteMultipliersPutTheirLimitAtInfinity)
{
    KR_Model hModel = BEM(1);
    KR_VectorData hTable = nullptr;
    const auto t = Trajectories(KR_GetAlignedT(hModel, 1, nullptr, &hTable), hTable);
    const auto limits = Trajectories(KR_GetBEMLimits(hModel, KR_LimitScore, 1, 1, &hTable), hTable);
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(limits.size(), t.size());
    const std::size_t B = t.front().size();
    // Every deviation is positive: each infinite limit is infinite.
    for (const auto& row : limits)
        ASSERT_GT(row[1], 0.0f);
    const float kInf = INFINITY;
    const struct
    {
        const char* szName;
        float k1, k2;
        int nFiniteLimitOutside; // batches beyond the finite limit: none, some
    } cases[] = {
        {"M1.T[1] Aligned percent of area outside inf sigma", kInf, -99.0f, 0},
        {"M1.T[1] Aligned percent of area outside -inf sigma", -kInf, -99.0f, 0},
        {"M1.T[1] Aligned percent of area outside inf, -2 sigma", kInf, -2.0f, 1},
        {"M1.T[1] Aligned percent of area outside 2, inf sigma", 2.0f, kInf, 1},
        {"M1.T[1] Aligned percent of area outside inf, -inf sigma", kInf, -kInf, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const auto sums = Trajectories(KR_GetAlignedTOOCSum(hModel, 1, c.k1, c.k2, &hTable), hTable);
        EXPECT_EQ(SumName(hTable), c.szName);
        ASSERT_EQ(sums.size(), B);
        int nOutside = 0;
        for (std::size_t b = 0; b < B; ++b) {
            const OOCSum formed = FormedOOCSum(t, limits, b, c.k1, c.k2);
            EXPECT_EQ(formed.fSum, 0.0) << "cow " << b + 1;
            EXPECT_EQ(sums[b][0], 0.0f) << "cow " << b + 1;
            nOutside += formed.nOutside > 0 ? 1 : 0;
        }
        if (c.nFiniteLimitOutside == 0)
            EXPECT_EQ(nOutside, 0);
        else
            EXPECT_GT(nOutside, 0);
    }
    // DModX is judged against one limit, here at infinity.
    const auto dmodx = Trajectories(KR_GetAlignedDModXOOCSum(hModel, 1, kInf, &hTable), hTable);
    EXPECT_EQ(SumName(hTable), "M1.DModX[1] Aligned percent of area outside inf sigma");
    ASSERT_EQ(dmodx.size(), B);
    for (std::size_t b = 0; b < B; ++b)
        EXPECT_EQ(dmodx[b][0], 0.0f) << "cow " << b + 1;
    // A multiplier that is no number is refused.
    EXPECT_EQ(KR_GetAlignedTOOCSum(hModel, 1, std::nanf(""), -99.0f, &hTable), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetAlignedDModXOOCSum(hModel, 1, std::nanf(""), &hTable), KR_E_INVALID_PARAMETER);
    KR_ClearVectorData(&hTable);
}
} // namespace

namespace
{
using batch_project::BatchProject;

// An import into an open batch project is refused before any import is made:
// the caller's slot keeps what it held.
TEST_F(BatchProject, ImportIntoABatchProjectIsRefused)
{
    const std::size_t nBefore = KRHandleBase::CountLive();
    for (const char* szName : {"more", static_cast<const char*>(nullptr)}) {
        KR_Import import = nullptr;
        EXPECT_EQ(KR_InitImportDataset(mhProject, szName, &import), KR_E_INVALID_PROJECT_HANDLE);
        EXPECT_EQ(capi_test::LastError(), "Batch projects not allowed for import.:In InitImportDataset()");
        EXPECT_EQ(import, nullptr);
        EXPECT_EQ(KRHandleBase::CountLive(), nBefore);
    }
}
} // namespace

namespace
{
using batch_project::BatchProject;
using batch_project::TableRows;

// A cow's own rows predicted by the milk phase model align onto the model's
// grid (its weeks shifted to start at 0) as the model aligned that cow: the
// prediction's scores, X and maturity trajectories are the model's row of
// the cow, and its maturity table is the model's grid.
TEST_F(BatchProject, ACowPredictedAlignsAsTheModelAlignedIt)
{
    const std::string strCow = "B05";
    const std::vector<float> rows = batch_project::CowRows(strCow); // protein, Diet, Time
    const int nRows = static_cast<int>(rows.size() / 3);
    ASSERT_GT(nRows, 2);
    KR_Model hModel = BEM(1);
    int iCow = 0;
    int nBatches = 0;
    ASSERT_EQ(KR_GetModelNumberOfBatches(hModel, &nBatches), KR_OK);
    for (int b = 1; b <= nBatches && iCow == 0; ++b) {
        char sz[32] = {};
        ASSERT_EQ(KR_GetModelBatchName(hModel, b, sz, sizeof sz), KR_OK);
        if (strCow == sz)
            iCow = b;
    }
    ASSERT_GT(iCow, 0);
    KR_FloatMatrix hRows = nullptr;
    ASSERT_EQ(KR_InitFloatMatrix(&hRows, nRows, 3), KR_OK);
    for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= 3; ++c)
            ASSERT_EQ(KR_SetDataInFloatMatrix(hRows, r, c, rows[static_cast<size_t>((r - 1) * 3 + c - 1)]), KR_OK);
    KR_PreparePrediction hPrepare = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(hModel, &hPrepare), KR_OK);
    ASSERT_EQ(KR_SetQuantitativeDataMatrix(hPrepare, hRows), KR_OK);
    KR_Prediction hPrediction = nullptr;
    ASSERT_EQ(KR_GetPrediction(hPrepare, &hPrediction), KR_OK) << capi_test::LastError();

    KR_IntVector hCow = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hCow, 1), KR_OK);
    KR_SetDataInIntVector(hCow, 1, iCow);
    KR_VectorData hTable = nullptr;
    const auto Near = [](const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b,
                         const char* szWhat) {
        ASSERT_EQ(a.size(), b.size()) << szWhat;
        for (size_t g = 0; g < a.size(); ++g) {
            ASSERT_EQ(a[g].size(), 1u) << szWhat;
            ASSERT_EQ(b[g].size(), 1u) << szWhat;
            if (b[g][0] == -99.0f)
                EXPECT_EQ(a[g][0], -99.0f) << szWhat << " " << g;
            else
                EXPECT_NEAR(a[g][0], b[g][0], 1e-3f * (1.0f + std::fabs(b[g][0]))) << szWhat << " " << g;
        }
    };
    const auto modelT = TableRows((KR_GetAlignedT(hModel, 1, &hCow, &hTable), hTable));
    const auto setT = TableRows((KR_GetAlignedTPS(hPrediction, 1, &hTable), hTable));
    Near(setT, modelT, "t");
    const auto modelX = TableRows(
        (KR_GetAlignedXVar(hModel, KR_Unscaled_Default, KR_Backtransformed_Default, 1, &hCow, &hTable), hTable));
    const auto setX = TableRows(
        (KR_GetAlignedXVarPS(hPrediction, KR_Unscaled_Default, KR_Backtransformed_Default, 1, &hTable), hTable));
    Near(setX, modelX, "X");
    // Any nonzero switch is yes: unscaled and back-transformed values carry
    // no mark; 0 and 0 the workset's "(as WS)".
    const auto Names = [&](KR_ErrorCode eCode) {
        EXPECT_EQ(eCode, KR_OK) << capi_test::LastError();
        KR_StringVector hNames = nullptr; // a view the table owns
        EXPECT_EQ(KR_GetColumnNames(hTable, &hNames), KR_OK);
        return capi_test::Strings(hNames);
    };
    for (const int iSwitch : {2, 5}) {
        const auto eU = static_cast<KR_TriStateUnscaledState>(iSwitch);
        const auto eB = static_cast<KR_TriStateBacktransformedState>(iSwitch);
        EXPECT_EQ(Names(KR_GetAlignedXVar(hModel, eU, eB, 1, &hCow, &hTable)),
                  (std::vector<std::string>{"M1.XVar(protein)  (Aligned): " + strCow}));
        const auto ps = Names(KR_GetAlignedXVarPS(hPrediction, eU, eB, 1, &hTable));
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_EQ(ps[0].rfind("M1.XVarPS(protein)(Aligned): ", 0), 0u) << ps[0];
    }
    EXPECT_EQ(Names(KR_GetAlignedXVar(hModel, KR_Unscaled_No, KR_Backtransformed_No, 1, &hCow, &hTable)),
              (std::vector<std::string>{"M1.XVar(protein) (as WS) (Aligned): " + strCow}));
    const auto modelY =
        TableRows((KR_GetAlignedYVar(hModel, KR_Unscaled_Default, KR_Backtransformed_Default, &hCow, &hTable), hTable));
    const auto setY =
        TableRows((KR_GetAlignedYVarPS(hPrediction, KR_Unscaled_Default, KR_Backtransformed_Default, &hTable), hTable));
    Near(setY, modelY, "Y");
    const auto grid = TableRows((KR_GetAlignedTimeMaturity(hModel, &hTable), hTable));
    const auto setGrid = TableRows((KR_GetAlignedTimeMaturityPS(hPrediction, &hTable), hTable));
    Near(setGrid, grid, "grid");
    KR_ClearVectorData(&hTable);
    KR_ClearIntVector(&hCow);
    KR_ClearPrediction(&hPrediction);
    KR_ClearPreparePrediction(&hPrepare);
    KR_ClearFloatMatrix(&hRows);
}
} // namespace
