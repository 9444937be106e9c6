// Hierarchical inputs: base models predicted through the project's request
// (a test project that predicts PCA models on the data's first columns).
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "PredictionTestProject.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/PCAPredictions.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/predict/PreparePredictions.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/dataset/DatasetTestUtil.h"
#include "submodules/nc-lib/nc/model/O2PLSTestProject.h"
#include "submodules/nc-lib/nc/model/ProjectionTestModel.h"
#include "utl/UserComm.h"

using namespace PredictionTest;

namespace
{
// Exposes mHierarchicalParts, the bit set that decides which results of a base model become
// columns. The tests show 0x01 for scores, 0x02 for X residuals and 0x04 for the residuals named
// XVarRes-YOrthogonal; bits combine, so 0x03 asks for scores and X residuals together.
class HierarchyModel : public TestPCAModel
{
public:
    using TestPCAModel::TestPCAModel;
    void SetParts(std::uint8_t parts) { mHierarchicalParts = parts; }
};

// Stands in for the user's message sink and keeps what reaches it.
// HierarchyProject::GetPredictions sends a message on each request, so an empty list after a
// preparation shows that messages were muted while base models were predicted.
class RecordingSink : public MuteUserComm
{
public:
    // Only the first message is kept; the second one and the number are dropped, so the tests can
    // check whether something was said but not with which caption.
    void InformUser(const UserCommMessage& message, const UserCommMessage&, unsigned) override
    {
        mMessages.push_back(message.ToString(std::locale()));
    }
    std::vector<std::string> mMessages;
};

// Predicts model m on the data's columns of v1..v3 with the request's cache,
// preparing the model's own data first as the project core does; counts the
// predictions made and tells the user about each request.
class HierarchyProject : public PSDataTestProject, public PredictionRequester
{
public:
    // The order of the exits matters to the tests: a failing model throws first, then a fixed
    // answer is returned, then a cached one, and only after that is a prediction counted. The
    // project passes itself on as requester, so the base models of a base model come back through
    // this same method.
    std::shared_ptr<const NCPredictions> GetPredictions(int iModel, PredictionData& rData, float, int,
                                                        const PredictionCachePtr& pCache) override
    {
        // The lock is held through the nested preparation below. The mutex is recursive, so the
        // same thread can enter again with the same data without blocking itself.
        std::lock_guard<std::recursive_mutex> lock(rData.GetMutex());
        // Sent before any exit, so even a failing, fixed or cached request speaks up. Moving it
        // further down would weaken the tests that expect an empty sink.
        UserComm::GetUserComm()->InformUser(ExceptionMessage("predicting"), ExceptionMessage("Predict"), 0);
        if (iModel == miFailing)
            throw NCError(ExceptionMessage("The base model failed."));
        if (const auto it = mFixed.find(iModel); it != mFixed.end())
            return it->second;
        // The digest is needed for the key and is calculated here only if the data do not have one
        // yet. The key is built before PrepareForModel may add columns to rData, so it describes
        // the data as they were requested.
        if (!rData.GetDigest())
            rData.CalculateMD5();
        const PredictionCacheKey key(iModel, *rData.GetDigest());
        // The cache may be null, as in several AddHierarchical calls below; then every request
        // that gets this far is predicted again.
        if (pCache && pCache->count(key))
            return pCache->at(key);
        // Counts real predictions, not requests: fixed and cached answers have already returned. A
        // model in mNone is still counted, because its exit comes later.
        ++mPredicted[iModel];
        std::shared_ptr<PredictionData> batch;
        // Adds the columns this model itself needs from its own base models. Handing on pCache is
        // what lets a model reached by two paths be predicted once in a request.
        PreparePredictions::PrepareForModel(rData, *GetModelInfo(iModel), *this, batch, 0, pCache);
        // Leaves before the model is looked up and before the cache is written, so a model without
        // predictions needs no entry in mModels and gets none in the cache.
        if (mNone.count(iModel))
            return nullptr;
        const NCDataMatrix<float> values = rData.GetData(false, nullptr);
        const NCIntegralVector<unsigned int, 0u> ids = rData.GetVarIDs();
        auto pX = std::make_unique<BlockData>();
        pX->mMatrix = NCDataMatrix<float>(values.SizeRows(), mVarIDs.Size());
        // The values go in as they are but marked as centered, just as in Hierarchy::Direct. Both
        // routes then calculate from identical input, which is why the tests can compare their
        // results with EXPECT_EQ instead of a tolerance.
        pX->mbCentered = true;
        for (int k = 1; k <= mVarIDs.Size(); ++k) {
            pX->mColumnTerms.AppendTerm(ColumnTerm(NCUIntVector({mVarIDs[k]}), TermLagInfoVector(), nullptr));
            // Columns are found by variable identifier, not by position, so columns that the
            // preparation added to rData, such as 301 and 302, do not get into the model's block.
            for (int c = 1; c <= ids.Size(); ++c)
                if (ids[c] == mVarIDs[k])
                    for (int r = 1; r <= values.SizeRows(); ++r)
                        pX->mMatrix(r, k, values[r][c]);
        }
        // Create below takes a ModelProject pointer that is not const, and a static cast cannot
        // remove const, so it is removed here first.
        auto self = std::const_pointer_cast<DatasetProjectServices>(shared_from_this());
        PSData data(self, std::move(pX), nullptr, ObservationInfoVector(rData.GetObservationInfoVector()), nullptr);
        // The lookup throws std::out_of_range for a model the project does not hold, and the cast
        // gives null for one that is not a projection model. The test with erased and stub models
        // relies on never getting this far.
        auto pModel = std::dynamic_pointer_cast<const ProjectionModel>(mModels.at(iModel));
        std::shared_ptr<const NCPredictions> pPredictions = NCPCPredictions::Create(
            pModel, &data, iModel, std::static_pointer_cast<ModelProject>(self), nullptr, nullptr);
        if (pCache)
            (*pCache)[key] = pPredictions;
        return pPredictions;
    }

    // Maps a model number to the predictions calculated for it. A model that was never calculated
    // has no entry at all, and since the tests compare the whole map, an unexpected model also
    // fails them.
    mutable std::map<int, int> mPredicted;
    // Predictions handed out as they are for a model number.
    std::map<int, std::shared_ptr<const NCPredictions>> mFixed;
    // The model number whose request throws; 0 means none, since the tests number their models
    // from 1.
    int miFailing = 0;
    // Model numbers that are prepared as usual but answer with a null pointer.
    std::set<int> mNone;
};

// Six rows of three columns, row by row: the first observation has v1 = 1, v2 = 2 and v3 = 0.5.
const std::vector<float> kX = {1.0f, 2.0f, 0.5f, 2.0f, 1.5f, 1.0f, 3.0f, 3.5f, 2.5f,
                               4.0f, 3.0f, 3.0f, 5.0f, 5.5f, 4.0f, 6.0f, 5.0f, 5.5f};

// Base model 1 (2 components, scores), base model 2 described "two" (1
// component, scores and X residuals) on the data of 1 and the scores of 1,
// top model 3 on 1, the scores of 1 and the results of 2.
struct Hierarchy
{
    std::shared_ptr<HierarchyProject> project = std::make_shared<HierarchyProject>();
    // The same objects as in the project's mModels, kept under their concrete type so that a test
    // can change the parts of a fitted model with SetParts.
    std::map<int, std::shared_ptr<HierarchyModel>> models;
    // Observations n1 and n2. The project knows them, but they are not in mObs and so in none of
    // its datasets.
    ObservationInfoVector newRows;

    // The steps build on each other: the datasets refer to variables by identifier and the models
    // refer to datasets by number, so variables come first, then datasets, then models.
    Hierarchy()
    {
        project->mX = Matrix(6, 3, kX);
        project->mVarIDs = project->AddNumberedVariables(3);
        project->mObs = project->AddNumberedObservations(6);
        for (int r = 1; r <= 2; ++r)
            newRows.push_back(project->AddObservation({'n' + std::to_string(r)}));
        // Base results are matched to project variables by name. The residuals of v1 and v2 carry
        // the description "two" of model 2 at the end while that of v3 does not, so both spellings
        // have to be found.
        const std::vector<std::pair<std::string, unsigned int>> names = {{"$M1.t1", 301},
                                                                         {"$M1.t2", 302},
                                                                         {"$M2.t1", 311},
                                                                         {"$M2.XVarRes1(v1)(two)", 321},
                                                                         {"$M2.XVarRes1(v2)(two)", 322},
                                                                         {"$M2.XVarRes1(v3)", 323}};
        for (const auto& [name, id] : names)
            project->GetVariables().AddVariable(
                std::make_unique<QuantitativeVariableInfo>(name, id, "", -1, -1, VariableInfo::REGULAR_VARIABLE),
                nullptr);
        AddSet(1, project->mVarIDs, 0, 0);
        // The last argument is the base model that is recorded as the source: model 1 for the
        // scores 301 and 302, model 2 for dataset 11.
        AddSet(10, NCIntegralVector<unsigned int, 0u>{301, 302}, NCDataContainerBase::eHierarchical, 1);
        AddSet(11, NCIntegralVector<unsigned int, 0u>{311, 321, 322, 323}, NCDataContainerBase::eHierarchical, 2);
        Model(1, {1}, 2, 0x01);
        // Parts 0x03 give one score and three X residuals, the four identifiers of dataset 11. The
        // description has to be "two" because two of the residual names above end in it.
        Model(2, {1, 10}, 1, 0x03).mstrDescription = "two";
        Model(3, {1, 10, 11}, 1, 0);
    }
    void AddSet(int n, const NCIntegralVector<unsigned int, 0u>& ids, int iType, unsigned int uSource)
    {
        ObservationInfoVector rows = project->mObs;
        // Sized from the rows before they are moved into Create. The zeros are only filler, as the
        // tests look at the new rows, which are not in this set.
        NCDataMatrix<float> m(rows.Size(), ids.Size(), 0.0f);
        auto pSet = NCDataSet::Create(project, "ds", n, &m, std::move(rows), &ids, {1}, {1}, "");
        // Type 0 stands for an ordinary dataset, which has no base model to record.
        if (iType)
            pSet->SetSource(iType, uSource);
        project->mDataSets[n] = pSet;
        project->AddDataSetInfo(n, pSet);
    }
    // Fits a model of A components, one for each NextComponent call, and enters it in both the
    // project and the models map. The description is returned by reference, so callers can still
    // set fields on it, such as the number of predictive components.
    ModelInfo& Model(int n, std::vector<int> datasets, int A, std::uint8_t parts)
    {
        ModelInfo& info = project->AddModel(n);
        info.mDatasets = std::move(datasets);
        auto pModel = std::make_shared<HierarchyModel>(n, project);
        pModel->LoadWSData();
        for (int a = 1; a <= A; ++a)
            pModel->NextComponent(nullptr, false, false);
        pModel->SetParts(parts);
        project->mModels[n] = pModel;
        models[n] = pModel;
        return *project->mModelInfos[n];
    }
    // Makes a new source on each call, because a successful AddHierarchical merges columns into
    // the data it is given.
    std::shared_ptr<PredictionDataSource> NewData()
    {
        return std::make_shared<PredictionDataSource>(
            "new", std::static_pointer_cast<ModelProject>(project), Matrix(2, 3, {2.5f, 2.0f, 1.0f, 4.5f, 5.0f, 3.5f}),
            project->mVarIDs, newRows, std::vector<int>{1}, std::vector<int>{1});
    }
    // The direct prediction of model n on the new rows.
    std::shared_ptr<NCPCPredictions> Direct(int n)
    {
        // Builds the block from the same six numbers as NewData but calls Create without going
        // through GetPredictions. It gives the expected values and leaves the counts in mPredicted
        // alone.
        auto pX = std::make_unique<BlockData>();
        pX->mMatrix = Matrix(2, 3, {2.5f, 2.0f, 1.0f, 4.5f, 5.0f, 3.5f});
        pX->mbCentered = true;
        for (int k = 1; k <= 3; ++k)
            pX->mColumnTerms.AppendTerm(ColumnTerm(NCUIntVector({project->mVarIDs[k]}), TermLagInfoVector(), nullptr));
        auto self = std::static_pointer_cast<const DatasetProjectServices>(project->shared_from_this());
        PSData data(self, std::move(pX), nullptr, ObservationInfoVector(newRows), nullptr);
        return NCPCPredictions::Create(models[n], &data, n, project, nullptr, nullptr);
    }
};

} // namespace

// Model 3 needs model 1 directly and again through model 2, so without a shared cache model 1
// would be predicted twice. Model 3 is only prepared, not predicted, and therefore has no entry in
// the expected counts.
TEST(HierarchicalInputs, ChainIsPredictedOncePerModelAndRequestWithMessagesMuted)
{
    Hierarchy h;
    RecordingSink sink;
    // The sink is global and this one lives on the stack, so the former pointer is kept and has to
    // be put back before the test ends.
    UserComm* pPrevious = UserComm::SetUserComm(&sink);
    auto data = h.NewData();
    std::shared_ptr<PredictionData> batch;
    PreparePredictions::PrepareForModel(*data, *h.project->GetModelInfo(3), *h.project, batch, 0,
                                        std::make_shared<PredictionCache>());
    EXPECT_EQ(UserComm::GetUserComm(), &sink);
    UserComm::SetUserComm(pPrevious);

    EXPECT_EQ(h.project->mPredicted, (std::map<int, int>{{1, 1}, {2, 1}}));
    EXPECT_TRUE(sink.mMessages.empty());
    // The data's own columns stay first, followed by the identifiers of dataset 10 and then those
    // of dataset 11, each in the order of its dataset.
    EXPECT_EQ(ToStd(data->GetVarIDs()), (std::vector<unsigned int>{101, 102, 103, 301, 302, 311, 321, 322, 323}));
    const NCDataMatrix<float> values = data->GetData(false, nullptr);
    const auto t1 = h.Direct(1)->GetT();
    const auto p2 = h.Direct(2);
    const auto e2 = p2->GetXResiduals(1, false, false, TriState::No);
    for (int i = 1; i <= 2; ++i) {
        // Scores are indexed by component and then row, while values and residuals are indexed by
        // row and then column, hence the swapped indices.
        EXPECT_EQ(values[i][4], t1[1][i]);
        EXPECT_EQ(values[i][5], t1[2][i]);
        EXPECT_EQ(values[i][6], p2->GetT()[1][i]);
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(values[i][6 + k], e2[i][k]);
    }
    // Guards the comparisons above: two missing values would also be equal to each other.
    EXPECT_NE(values[1][4], -99.0f);
}

TEST(HierarchicalInputs, FailuresRestoreTheCallersSink)
{
    Hierarchy h;
    RecordingSink sink;
    UserComm* pPrevious = UserComm::SetUserComm(&sink);
    // Model 2 is a base of model 3, so the error arises inside the nested request and has to come
    // out of PrepareForModel with its text unchanged.
    h.project->miFailing = 2;
    auto data = h.NewData();
    std::shared_ptr<PredictionData> batch;
    EXPECT_EQ(ErrorText([&] {
                  PreparePredictions::PrepareForModel(*data, *h.project->GetModelInfo(3), *h.project, batch, 0,
                                                      std::make_shared<PredictionCache>());
              }),
              "The base model failed.");
    // Muting swaps the sink, so the caller's one has to be back after an exception too, not only
    // after a normal return.
    EXPECT_EQ(UserComm::GetUserComm(), &sink);

    // A base model without predictions adds nothing.
    h.project->miFailing = 0;
    h.project->mNone = {1};
    auto fresh = h.NewData();
    EXPECT_FALSE(PreparePredictions::AddHierarchical(*fresh, *fresh, nullptr, *h.project->GetModelInfo(1), *h.project,
                                                     std::make_shared<PredictionCache>()));
    EXPECT_EQ(fresh->SizeVariables(), 3);

    // Variables the project does not have: scores are an internal error,
    // residuals name the last name tried.
    Hierarchy bare;
    // The project has no variables for models 5 and 6. Model 5 has two components, which shows up
    // in the residual name as XVarRes2, whereas the one-component model 2 uses XVarRes1.
    bare.Model(5, {1}, 2, 0x02);
    bare.Model(6, {1}, 1, 0x01);
    // The same data are used for all the failing calls that follow, so the one size check at the
    // end covers every one of them.
    auto other = bare.NewData();
    EXPECT_EQ(ErrorText([&] {
                  PreparePredictions::AddHierarchical(*other, *other, nullptr, *bare.project->GetModelInfo(5),
                                                      *bare.project, nullptr);
              }),
              "The hierarchical variable $M5.XVarRes2(v1) could not be found.");
    EXPECT_THROW(PreparePredictions::AddHierarchical(*other, *other, nullptr, *bare.project->GetModelInfo(6),
                                                     *bare.project, nullptr),
                 NCInternalError);
    // Orthogonal kinds need OPLS/O2PLS predictions and predicted responses
    // predictive ones: PCA predictions are an internal error, nothing merged.
    for (const std::uint8_t parts : {0x10, 0x04, 0x08, 0x20, 0x21}) {
        SCOPED_TRACE(static_cast<int>(parts));
        // Changes the model the project already holds, so nothing has to be fitted again. The
        // value 0x21 combines the kind 0x20 with the scores.
        bare.models[6]->SetParts(parts);
        EXPECT_THROW(PreparePredictions::AddHierarchical(*other, *other, nullptr, *bare.project->GetModelInfo(6),
                                                         *bare.project, nullptr),
                     NCInternalError);
    }
    EXPECT_EQ(other->SizeVariables(), 3);
    EXPECT_EQ(UserComm::GetUserComm(), &sink);
    UserComm::SetUserComm(pPrevious);
}

// A base model that yields no predictions adds nothing and answers false,
// also when the project cannot load it or it is no projection model: the
// fitted model is looked at only once there are predictions.
TEST(HierarchicalInputs, ABaseModelWithoutPredictionsAddsNothingWhateverTheProjectHolds)
{
    struct Case
    {
        const char* szWhat;
        std::function<void(Hierarchy&)> arrange;
    };
    // The changes touch only the project's mModels, so the description of model 1 that is passed
    // to the call still exists. The first case is the plain one the other two are measured
    // against.
    const std::vector<Case> cases = {
        {"the model loads", [](Hierarchy&) {}},
        {"the project cannot load the model", [](Hierarchy& h) { h.project->mModels.erase(1); }},
        {"not a projection model", [](Hierarchy& h) { h.project->mModels[1] = std::make_shared<StubModel>(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Hierarchy h;
        h.project->mNone = {1};
        c.arrange(h);
        RecordingSink sink;
        UserComm* pPrevious = UserComm::SetUserComm(&sink);
        auto data = h.NewData();
        const auto before = Values(data->GetData(false, nullptr));
        // Starts as true, so a false afterwards can only have come from the call itself.
        bool bAdded = true;
        const std::string error = ErrorText([&] {
            bAdded = PreparePredictions::AddHierarchical(*data, *data, nullptr, *h.project->GetModelInfo(1), *h.project,
                                                         std::make_shared<PredictionCache>());
        });
        EXPECT_EQ(UserComm::GetUserComm(), &sink);
        UserComm::SetUserComm(pPrevious);
        // This text is what ErrorText gives when nothing was thrown.
        EXPECT_EQ(error, "<no error>");
        EXPECT_FALSE(bAdded);
        EXPECT_EQ(ToStd(data->GetVarIDs()), (std::vector<unsigned int>{101, 102, 103}));
        EXPECT_EQ(Values(data->GetData(false, nullptr)), before);
        EXPECT_TRUE(sink.mMessages.empty());
    }
}

TEST(HierarchicalInputs, PhaseIterationDataGetTheColumnsPerIterationOfEachBatch)
{
    // The new rows are the two runs of phase P in batch B1.
    Hierarchy h;
    NCObservations& obs = h.project->GetObservations();
    obs.SetRawBatchID(obs.AddSecondaryID("$BatchID"));
    obs.SetRawPhaseID(obs.AddSecondaryID("$PhaseID"));
    obs.SetRawPhaseIterationID(obs.AddSecondaryID("$PhaseIterationID"));
    for (int r = 1; r <= 2; ++r) {
        // The vector hands out pointers to const, but the batch, phase and iteration identifiers
        // have to be added to observations that already exist.
        auto* pRow = const_cast<ObservationInfo*>(h.newRows[r]);
        pRow->SetUserID("B1", obs.GetRawBatchID(), nullptr);
        pRow->SetUserID("P", obs.GetRawPhaseID(), nullptr);
        pRow->SetUserID(std::to_string(r), obs.GetRawPhaseIterationID(), nullptr);
    }
    // The row that stands for the whole batch; its second identifier is the batch name that both
    // new rows carry.
    const ObservationInfo* pBatch = h.project->AddObservation({"$B1", "B1"});
    NCVariables& vars = h.project->GetVariables();
    vars.SetRawPhaseIterationID(vars.AddSecondaryID("$PhaseIteration"));
    // The batch-level variables of the base model's scores, as a model on
    // them makes them: t1$1, t2$1, t1$Avg., t2$Avg.
    NCIntegralVector<unsigned int, 0u> made;
    // Two scores times two choices of iteration make four variables. In the checks below, 0 picks
    // the first run and -2 the average over the runs.
    CompoundDataset::GetPhaseIterationBLVarIDs(made, *h.project, NCIntegralVector<unsigned int, 0u>{301, 302},
                                               h.newRows, {0, -2}, true);
    ASSERT_EQ(made.Size(), 4);

    auto data = h.NewData();
    ObservationInfoVector batchRows;
    batchRows.push_back(pBatch);
    auto pIterations = std::make_shared<PredictionDataSource>("iterations", h.project, std::move(batchRows),
                                                              PredictionDataSource::OwnedInfos());
    pIterations->SetDataType(NCDataContainerBase::eBatchLevel);
    // Has to be the same choice as the one used for the identifiers above, since the columns are
    // expected to be exactly those in made.
    pIterations->SetPhaseIterations({0, -2});
    // One call fills two targets: the rows get columns 301 and 302, and the batch data passed
    // third get the columns per iteration.
    ASSERT_TRUE(PreparePredictions::AddHierarchical(*data, *data, pIterations, *h.project->GetModelInfo(1), *h.project,
                                                    std::make_shared<PredictionCache>()));

    // The rows get the scores; the batch gets them per iteration.
    const auto t = h.Direct(1)->GetT();
    const NCDataMatrix<float> values = data->GetData(false, nullptr);
    EXPECT_EQ(ToStd(data->GetVarIDs()), (std::vector<unsigned int>{101, 102, 103, 301, 302}));
    for (int i = 1; i <= 2; ++i)
        for (int a = 1; a <= 2; ++a)
            EXPECT_EQ(values[i][3 + a], t[a][i]);
    EXPECT_EQ(ToStd(pIterations->GetVarIDs()), ToStd(made));
    const NCDataMatrix<float> perBatch = pIterations->GetData(false, nullptr);
    ASSERT_EQ(perBatch.SizeRows(), 1);
    // Columns 1 and 2 hold both scores of the first run, columns 3 and 4 their averages. The
    // expected average is taken in double and rounded to float once, so that it matches exactly.
    for (int a = 1; a <= 2; ++a) {
        EXPECT_EQ(perBatch[1][a], t[a][1]) << a;
        EXPECT_EQ(perBatch[1][2 + a],
                  static_cast<float>((static_cast<double>(t[a][1]) + static_cast<double>(t[a][2])) / 2.0))
            << a;
    }
}

TEST(HierarchicalInputs, OrthogonalResultsAndPredictedResponsesOfAnO2PLSBase)
{
    // An O2PLS model (1 predictive, 1 X-orthogonal component) on v1..v3
    // predicting v4; its predictions of the new rows stand for base model 7.
    const NCDataMatrix<float> X =
        Matrix(8, 3, {1.0f, 2.0f, 0.5f, 2.0f, 1.5f, 1.0f, 3.0f, 3.5f, 2.5f, 4.0f, 3.0f, 3.0f,
                      5.0f, 5.5f, 4.0f, 6.0f, 5.0f, 5.5f, 7.0f, 6.5f, 5.0f, 8.0f, 8.5f, 7.5f});
    const NCDataMatrix<float> Y = Matrix(8, 1, {1.2f, 1.9f, 3.3f, 3.8f, 5.1f, 6.2f, 6.8f, 8.1f});
    auto o2 = O2PLSTestProject::Make(X, Y);
    auto sy = std::make_unique<ScaleSegment>(std::static_pointer_cast<const DatasetProjectServices>(o2),
                                             ScaleSegment::SingleTermScaler);
    // Scales the response as (y - 3) * 0.5: a y of 5 becomes 1, and 1 / 0.5 + 3 gives 5 again.
    sy->AddScale(std::make_unique<ColumnTerm>(o2->mYTerms[1]), 0.5f, 3.0f);
    // Only the Y pipe gets a segment; the X pipe stays empty, so X needs no scaling to be undone.
    auto bx = std::make_unique<BlockPipe>(*o2), by = std::make_unique<BlockPipe>(*o2);
    by->AddPipeSegment(std::move(sy));
    o2->mPipes[1] = PSPipe::Create(*o2, std::move(bx), std::move(by), 1, 0, nullptr);
    auto pModel = o2->NewModel();
    pModel->Fit(nullptr, 1, 1, 0, 0, 0);

    Hierarchy h;
    const std::vector<std::pair<std::string, unsigned int>> names = {{"v4", 104},
                                                                     {"$M7.to1", 401},
                                                                     {"$M7.XVarRes-YOrthogonal(v1)", 411},
                                                                     {"$M7.XVarRes-YOrthogonal(v2)", 412},
                                                                     {"$M7.XVarRes-YOrthogonal(v3)", 413},
                                                                     {"$M7.XVarRes-YRelated(v1)", 421},
                                                                     {"$M7.XVarRes-YRelated(v2)", 422},
                                                                     {"$M7.XVarRes-YRelated(v3)", 423},
                                                                     {"$M7.YPred(v4)", 431}};
    for (const auto& [name, id] : names)
        h.project->GetVariables().AddVariable(
            std::make_unique<QuantitativeVariableInfo>(name, id, "", -1, -1, VariableInfo::REGULAR_VARIABLE), nullptr);
    // The model fitted here is a PCA model and supplies only the parts, while the predictions come
    // from mFixed. 0x3C is 0x04, 0x08, 0x10 and 0x20 together, without plain scores or X
    // residuals. The component counts are set by hand to fit the O2PLS predictions.
    ModelInfo& info = h.Model(7, {1}, 1, 0x3C);
    info.miNumPredictiveComponents = 1;
    info.miNumXOrthogonal = 1;

    // The new rows, in the target's observations, as preprocessed data of the O2PLS project.
    const NCDataMatrix<float> rows = Matrix(2, 3, {2.5f, 2.0f, 1.0f, 4.5f, 5.0f, 3.5f});
    auto pX = std::make_unique<BlockData>();
    pX->mMatrix = rows;
    pX->mbCentered = true;
    pX->mColumnTerms = o2->mXTerms;
    PSData data(std::static_pointer_cast<const DatasetProjectServices>(o2), std::move(pX), nullptr,
                ObservationInfoVector(h.newRows), nullptr);
    const auto pPredictions = std::dynamic_pointer_cast<NCO2PLSPredictions>(pModel->Predict(&data, "new"));
    // A null pointer in mFixed would be handed out as a model without predictions, so the test
    // stops here instead.
    ASSERT_TRUE(pPredictions);
    // Fixed answers are returned before the digest, the cache and the count, so the null cache in
    // the call below makes no difference.
    h.project->mFixed[7] = pPredictions;

    auto target = h.NewData();
    ASSERT_TRUE(PreparePredictions::AddHierarchical(*target, *target, nullptr, *h.project->GetModelInfo(7), *h.project,
                                                    nullptr));
    // Orthogonal scores, then the two residual kinds, then the predicted
    // response in the units of the data.
    EXPECT_EQ(ToStd(target->GetVarIDs()),
              (std::vector<unsigned int>{101, 102, 103, 401, 411, 412, 413, 421, 422, 423, 431}));
    const NCDataMatrix<float> values = target->GetData(false, nullptr);
    const NCDataMatrix<float> To = pPredictions->GetTo();
    // This call and the next differ in which of the first two arguments is 1. The first has to
    // match columns 5 to 7, the second columns 8 to 10.
    const NCDataMatrix<float> EYo = pPredictions->GetRawXResiduals(1, 0, 0);
    const NCDataMatrix<float> EYr = pPredictions->GetRawXResiduals(0, 1, 0);
    const NCDataMatrix<float> Yhat = pPredictions->GetYPred(1, TriState::Yes, TriState::Yes);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(values[i][4], To[1][i]);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(values[i][4 + k], EYo[i][k]);
            EXPECT_EQ(values[i][7 + k], EYr[i][k]);
        }
        EXPECT_EQ(values[i][11], Yhat[i][1]);
        // The response comes back through the Y scaling: (y - 3) * 0.5 undone.
        EXPECT_FLOAT_EQ(Yhat[i][1], pPredictions->GetYPred(1, TriState::No, TriState::No)[i][1] / 0.5f + 3.0f);
    }
    // Makes sure that the two residual kinds really differ here; otherwise mixing them up would
    // pass the checks above.
    EXPECT_NE(EYo[1][1], EYr[1][1]);

    // A Y-orthogonal residual variable the project lacks names the last name
    // tried; nothing is merged.
    Hierarchy bare;
    // With 0x04 alone the Y-orthogonal residuals are the only kind asked for, so the error has to
    // come from them.
    bare.Model(7, {1}, 1, 0x04).miNumPredictiveComponents = 1;
    bare.project->mFixed[7] = pPredictions;
    auto other = bare.NewData();
    EXPECT_EQ(ErrorText([&] {
                  PreparePredictions::AddHierarchical(*other, *other, nullptr, *bare.project->GetModelInfo(7),
                                                      *bare.project, nullptr);
              }),
              "The hierarchical variable $M7.XVarRes-YOrthogonal(v1) could not be found.");
    EXPECT_EQ(other->SizeVariables(), 3);
}
