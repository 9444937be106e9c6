// Filtered datasets in a project: a chain of filters set up from definitions
// over R pls's gasoline spectra, written as a dataset with its stored
// filter, and a PLS model of that dataset predicting new raw spectra.
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/OnionModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/TriState.h"
#include "nc/project/BuiltInModelClasses.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/predict/PreparePredictions.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/project/ProjectVersion.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/SpectralProjectCreator.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"
#include "utl/UserComm.h"

#include "GasolineChain.h"
#include "GasolineProject.h"
#include "submodules/nc-lib/nc/spectral/QuietProgress.h"
#include "LinnerudProject.h"
#include "ProjectTestSupport.h"

namespace
{
using namespace ProjectTest;
using namespace GasolineFixture;
using D = SpectralFilterDefines;

// Answers every question with its default and counts the messages.
class CountingUserComm : public MuteUserComm
{
public:
    // Records the text before the base class handles it. The classic locale keeps the wording free
    // of the machine's regional settings, so tests can compare it literally.
    void FatalError(const UserCommMessage& message, const UserCommMessage& caption) override
    {
        mMessages.push_back(message.ToString(std::locale::classic()));
        MuteUserComm::FatalError(message, caption);
    }
    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned uFlags) override
    {
        mMessages.push_back(message.ToString(std::locale::classic()));
        MuteUserComm::InformUser(message, caption, uFlags);
    }
    // Holds fatal and informing messages alike in order of arrival, so front() is the first thing
    // the user would have been told.
    std::vector<std::string> mMessages;
};

} // namespace

TEST(SpectralDataset, ChainOnGasolineIsWrittenWithEdgeColumnsAndItsFilter)
{
    GasolineProject g;
    std::shared_ptr<SpectralModel> pFilter;
    const int iNumber = g.Filter("filtered", &pFilter);
    // The raw spectra are dataset 1, so the first filtered dataset gets number 2. The check stops
    // the test here because everything below looks the dataset up by this number.
    ASSERT_EQ(iNumber, 2);
    const auto pDataSet = g.mpProject->GetDataSet(iNumber);
    ASSERT_NE(pDataSet, nullptr);
    ASSERT_EQ(pDataSet->SizeObservations(), kFitted);
    ASSERT_EQ(pDataSet->SizeVariables(), kCols);
    EXPECT_EQ(pDataSet->GetDataType() & NCDataContainerBase::eSpectral, NCDataContainerBase::eSpectral);
    EXPECT_EQ(pDataSet->GetSourceID(), pFilter->GetFilterID());

    // The kept columns 11..391 equal numpy's SNV and scipy's Savitzky-Golay
    // filters; the 10 columns at each end are missing and excluded.
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/spectral/chain.txt");
    std::string strBlock;
    int nR = 0, nC = 0;
    in >> strBlock >> nR >> nC;
    // The reference starts with a block name and its size. Both are checked before the numbers are
    // read, since a different block or column count would shift each later value and compare the
    // wrong cells.
    ASSERT_EQ(strBlock, "chain_snv_sg_der");
    ASSERT_EQ(nC, 381);
    const NCDataMatrix<float> values = pDataSet->GetData(false, nullptr);
    double worst = 0;
    for (int r = 1; r <= nR; ++r)
        for (int k = 1; k <= nC; ++k) {
            double ref = 0;
            in >> ref;
            // Reference column k belongs to dataset column 10 + k, both counted from 1: k = 1 is
            // compared with column 11 and k = 381 with column 391. Only the largest difference is
            // kept, so a mismatch gives one failure and not thousands.
            worst = std::max(worst, std::abs(values[r][10 + k] - ref));
        }
    EXPECT_LT(worst, 1e-5);
    const NCVariables& vars = std::as_const(*g.mpProject).GetVariables();
    // These are the outer and inner columns of both edges: 1 and 10 on the left, 392 and 401 on
    // the right. An edge that is off by one column shows at 10 or 392, next to the kept range
    // 11..391.
    for (int c : {1, 10, 392, 401}) {
        for (int r = 1; r <= kFitted; ++r)
            ASSERT_EQ(values[r][c], -99.0f) << c;
        // Block 2 is how an excluded variable reads here and block 0 a kept one, so the edge
        // columns stay in the dataset but out of a model's way. The value -99 is the marker for a
        // missing cell.
        EXPECT_EQ(vars.GetVariableInfo(pDataSet->GetVarID(c))->GetBlock(), 2) << c;
    }
    EXPECT_EQ(vars.GetVariableInfo(pDataSet->GetVarID(11))->GetBlock(), 0);
    // The new name is one prefix for each filter, in the order of the chain, followed by the
    // source variable's name. An edge column is named like a kept one although it holds no values.
    EXPECT_EQ(vars.GetVariableInfo(pDataSet->GetVarID(1))->GetUserID(1), "SNV:S-G:1stDer:nm900");
    EXPECT_EQ(vars.GetVariableInfo(pDataSet->GetVarID(11))->GetUserID(1), "SNV:S-G:1stDer:nm920");
    // Without an original-ID series the project gains "$Original ID",
    // holding each filtered variable's source name.
    ASSERT_EQ(vars.GetNumIDs(), 2);
    EXPECT_EQ(vars.GetIDLabelRaw(2), "$Original ID");
    EXPECT_EQ(vars.GetVariableInfo(pDataSet->GetVarID(11))->GetUserID(2), "nm920");
    // Both identifier series are in use by the dataset: 1 for the prefixed names and 2 for the
    // source names.
    EXPECT_EQ(pDataSet->GetUsedVarAliases(), (std::vector<int>{1, 2}));
    // The observations are the source's own.
    EXPECT_EQ(pDataSet->GetObservationInfo(7)->GetUniqueID(),
              g.mpProject->GetDataSet(1)->GetObservationInfo(7)->GetUniqueID());

    // Reopened, the dataset and its chain are read back.
    ASSERT_TRUE(g.mpProject->Save());
    // The sink is installed for the whole process, so it must be put back before it goes out of
    // scope. For this reason the error is caught rather than let through; a failed opening then
    // shows as a null project, together with the messages collected on the way.
    CountingUserComm sink;
    UserComm* pOld = UserComm::SetUserComm(&sink);
    std::shared_ptr<NCProject> pReopened;
    try {
        pReopened =
            NCProject::GetProject(CopySource(*g.mpSource), EmptyConvertProjectFunc, false, FullProjectServices());
    } catch (const NCError&) {
    }
    UserComm::SetUserComm(pOld);
    for (const auto& m : sink.mMessages)
        ADD_FAILURE() << m;
    ASSERT_NE(pReopened, nullptr);
    ASSERT_NE(pReopened->GetDataSet(iNumber), nullptr);
    const auto pReread = pReopened->GetSpectralFilter(pFilter->GetFilterID(), false);
    ASSERT_NE(pReread, nullptr);
    const auto* pIDs = pReread->GetTransformedIDs();
    ASSERT_NE(pIDs, nullptr);
    // The identifiers are copied into vectors so that contents and order are compared. The two
    // filters are separate objects, one from the saved stream and one from the run that made it.
    EXPECT_EQ(std::vector<unsigned int>(pIDs->begin(), pIDs->end()),
              std::vector<unsigned int>(pFilter->GetTransformedIDs()->begin(), pFilter->GetTransformedIDs()->end()));

    // The stored chain is shared while held and read again afterwards.
    const auto pStored = g.mpProject->GetSpectralFilter(pFilter->GetFilterID(), true);
    ASSERT_NE(pStored, nullptr);
    // Comparing shared pointers compares addresses: the second request must return the very object
    // that pStored keeps alive, not an equal one read anew.
    EXPECT_EQ(g.mpProject->GetSpectralFilter(pFilter->GetFilterID(), true), pStored);
    // The filter gives fewer variables than it reads: 401 go in and 10 at each end are lost, which
    // leaves 381. Its first output is therefore the dataset's column 11, as checked below, and an
    // index into the filter's output is 10 less than the dataset column.
    EXPECT_EQ(pStored->GetTransformedIDs()->Size(), 381);
    EXPECT_EQ(pStored->GetOriginalIDs()->Size(), kCols);
    EXPECT_EQ((*pStored->GetTransformedIDs())[1], pDataSet->GetVarID(11));
    const GetProjectDataMatrix results(*g.mpProject, nullptr, false);
    // The results layer must hand out the same shared filter as the project does. Dataset 1 was
    // not made by a filter, so it gives null rather than an error.
    EXPECT_EQ(results.GetSpectralModel(iNumber), pStored);
    EXPECT_EQ(results.GetSpectralModel(1), nullptr);
}

TEST(SpectralDataset, ADamagedChainStreamGivesNoFilter)
{
    GasolineProject g;
    std::shared_ptr<SpectralModel> pFilter;
    const int iNumber = g.Filter("filtered", &pFilter);
    ASSERT_TRUE(g.mpProject->Save());
    // A chain is stored under a fixed prefix followed by its filter identifier. The name has to be
    // built after the filter has run, because the identifier is new for each one.
    const std::string strStream = "ncChainedModel" + std::to_string(pFilter->GetFilterID());
    auto pCopy = CopySource(*g.mpSource);
    std::string bytes = pCopy->Snapshot().at(strStream);
    // With more than 40 bytes, half of the stream is at least 20, so the three lengths tried below
    // (0, 12 and half) are different cuts.
    ASSERT_GT(bytes.size(), 40u);
    for (const std::size_t n : {std::size_t{0}, std::size_t{12}, bytes.size() / 2}) {
        // Every length damages its own copy of the saved source, so one cut cannot influence the
        // next.
        auto pDamaged = CopySource(*g.mpSource);
        pDamaged->SetBytes(strStream, bytes.substr(0, n));
        const auto pReopened = NCProject::GetProject(pDamaged, EmptyConvertProjectFunc, false, FullProjectServices());
        // Damage to a filter must not keep the project from opening. The loss shows only when the
        // filter is asked for, and then as null, both from the project and from the results layer.
        ASSERT_NE(pReopened, nullptr);
        EXPECT_EQ(pReopened->GetSpectralFilter(pFilter->GetFilterID(), true), nullptr) << n;
        const GetProjectDataMatrix results(*pReopened, nullptr, false);
        EXPECT_EQ(results.GetSpectralModel(iNumber), nullptr) << n;
    }
}

namespace
{
// Answers the break question "no" until it has been asked limit times.
struct CountingProgress : QuietProgress
{
    // The counter is static because the factory makes the progress objects and the test never
    // holds one; it is shared by all of them and must be reset before each run. Being atomic, it
    // also counts correctly if several threads ask.
    static inline std::atomic<int> calls{0};
    // A negative limit means that the break never comes, which turns the class into a plain
    // counter.
    static inline int limit = -1;
    // The count goes up before the comparison, so every question is counted even without a limit.
    // With limit 5 the calls 1 to 5 answer no and the sixth answers yes, as do all after it.
    bool IsBreakPressed() override { return ++calls > limit && limit >= 0; }
};
NCProgressFactory::ProgressPtr MakeCounting(const std::string&, float, float, bool, bool, bool, const std::string&)
{
    // The arguments are ignored, since the counting object needs no title or range. The parameter
    // list has to stay as it is to match the factory's function type.
    return std::make_unique<CountingProgress>();
}
} // namespace

TEST(SpectralDataset, BreakAfterTheFilterRanCreatesNothing)
{
    const auto previous = NCProgressFactory::SetFactory(&MakeCounting);
    // Count the questions of a whole run, then break at the one after them.
    CountingProgress::limit = -1;
    CountingProgress::calls = 0;
    {
        // The counting run has a project of its own, so the cancelled run below starts from an
        // untouched one with the same content.
        GasolineProject g;
        NCProgress progress("", 0, 1, false, false, false, "");
        EXPECT_EQ(GasolineChain::WriteFiltered(g.mpProject, "counted", kCols, kFitted,
                                               GasolineChain::SnvSmoothDerivative(), nullptr, {}, &progress),
                  2);
    }
    // One is taken off so that the break falls on the last question of a whole run. If a run asks
    // 8 times, the limit becomes 7: seven questions get a no and the eighth a yes, when the filter
    // has done its work but nothing may be written yet.
    const int nDuringTheFilter = CountingProgress::calls - 1;
    ASSERT_GT(nDuringTheFilter, 0);
    GasolineProject g;
    std::shared_ptr<SpectralModel> pFilter;
    // Limit and counter are set again after the second project is built, so that only the
    // questions of the cancelled run count towards the break.
    CountingProgress::limit = nDuringTheFilter;
    CountingProgress::calls = 0;
    {
        NCProgress progress("", 0, 1, false, false, false, "");
        EXPECT_EQ(GasolineChain::WriteFiltered(g.mpProject, "cancelled", kCols, kFitted,
                                               GasolineChain::SnvSmoothDerivative(), &pFilter, {}, &progress),
                  -1);
    }
    NCProgressFactory::SetFactory(previous);
    EXPECT_EQ(g.mpProject->GetNumDataSets(), 1);
    // A filter handed back shows that the break came after the filter was made. Only then does the
    // check for its stream mean something, as the stream's name needs the filter's identifier.
    ASSERT_NE(pFilter, nullptr);
    EXPECT_FALSE(g.mpSource->StreamExists("ncChainedModel" + std::to_string(pFilter->GetFilterID())));
}

TEST(SpectralDataset, RerunNamesTheVariablesAnewWithNewIdentifiers)
{
    GasolineProject g;
    const int iFirst = g.Filter("first");
    const int iSecond = g.Filter("second");
    ASSERT_EQ(iSecond, iFirst + 1);
    const auto pFirst = g.mpProject->GetDataSet(iFirst);
    const auto pSecond = g.mpProject->GetDataSet(iSecond);
    const NCVariables& vars = std::as_const(*g.mpProject).GetVariables();
    // The columns stand for the left edge, the first kept column and the right edge, so variables
    // with and without values are both covered.
    for (const int c : {1, 11, 401}) {
        const std::string name = vars.GetVariableInfo(pFirst->GetVarID(c))->GetUserID(1);
        // A repeated run may not reuse a name that is taken: SNV:S-G:1stDer:nm920 becomes
        // SNV:S-G:1stDer:nm920_1. The identifiers differ as well, so the second run does not share
        // variables with the first.
        EXPECT_EQ(vars.GetVariableInfo(pSecond->GetVarID(c))->GetUserID(1), name + "_1") << c;
        EXPECT_NE(pSecond->GetVarID(c), pFirst->GetVarID(c)) << c;
    }
}

// The first filtered dataset gives the project its "$Original ID" series;
// a later one records its variables' source names in that series too, and
// uses it.
TEST(SpectralDataset, LaterDatasetsRecordTheirSourceNamesInTheOriginalIDSeries)
{
    GasolineProject g;
    const int iFirst = g.Filter("first");
    const NCVariables& vars = std::as_const(*g.mpProject).GetVariables();
    ASSERT_EQ(vars.GetNumIDs(), 2);
    // The project points to series 2 as the one with the untransformed names. The second run must
    // find it through this and fill it; the count checked after that run shows that no third
    // series was added.
    ASSERT_EQ(vars.GetRawUntransformedPrimaryID(), 2);
    const int iSecond = g.Filter("second");
    ASSERT_EQ(vars.GetNumIDs(), 2);
    for (const int iNumber : {iFirst, iSecond}) {
        const auto pDataSet = g.mpProject->GetDataSet(iNumber);
        ASSERT_NE(pDataSet, nullptr);
        EXPECT_EQ(vars.GetVariableInfo(pDataSet->GetVarID(11))->GetUserID(2), "nm920") << iNumber;
        // The source name is recorded for edge columns too, and without the counter that the
        // second run appends to the names in series 1.
        EXPECT_EQ(vars.GetVariableInfo(pDataSet->GetVarID(1))->GetUserID(2), "nm900") << iNumber;
        EXPECT_EQ(pDataSet->GetUsedVarAliases(), (std::vector<int>{1, 2})) << iNumber;
    }
}

TEST(SpectralDataset, NewVariableNamesTakeTheNextFreeCounter)
{
    GasolineProject g;
    auto pContainer = std::make_shared<FullCompoundDataset>(g.mpProject, std::vector<int>{1}, std::set<int>{});
    SpectralProject creator(pContainer);
    // The set carries the names given so far from one call to the next. That is why the same
    // request for w yields w first and w_1 second.
    std::set<std::string> used;
    std::unique_ptr<QuantitativeVariableInfo> a(creator.GetWCVariableInfo("", nullptr, used));
    std::unique_ptr<QuantitativeVariableInfo> b(creator.GetWCVariableInfo("w", nullptr, used));
    std::unique_ptr<QuantitativeVariableInfo> c(creator.GetWCVariableInfo("w", nullptr, used));
    // An empty name is never given as it is: it gets the counter at once, while a non-empty name
    // gets it only when it is taken.
    EXPECT_EQ(a->GetUserID(1), "_1");
    EXPECT_EQ(b->GetUserID(1), "w");
    EXPECT_EQ(c->GetUserID(1), "w_1");
    // A name the project holds takes that variable's identifier.
    const auto pIndex = std::as_const(*g.mpProject).GetVariables().GetInfosByUserID(1);
    std::set<std::string> fresh;
    // The index over series 1 is passed this time, and NM900 finds the project's nm900, so the
    // match does not depend on case. The fresh set keeps the names given above out of this case.
    std::unique_ptr<QuantitativeVariableInfo> known(creator.GetWCVariableInfo("NM900", pIndex.get(), fresh));
    EXPECT_EQ(known->GetUniqueID(), g.mRaw[1]);
}

TEST(SpectralDataset, FailedFilterStoreRollsTheDatasetBack)
{
    GasolineProject g;
    const int nBefore = g.mpProject->GetNumDataSets();
    // Both counts are taken before the attempt, because a rollback that removed the dataset but
    // left its new variables behind would show only in the second one.
    const int nVariables = std::as_const(*g.mpProject).GetVariables().SizeInfos();
    CountingUserComm sink;
    UserComm* pOld = UserComm::SetUserComm(&sink);
    // The destructor puts the former handler back even when an assertion leaves the test early. It
    // is declared after the sink and so destroyed before it, which means the sink is never
    // installed once it is gone.
    struct Restore
    {
        UserComm* p;
        ~Restore() { UserComm::SetUserComm(p); }
    } restore{pOld};
    // A stream of the filter's name exists already: the store is refused.
    const auto occupy = [&](const SpectralModel& filter) {
        // The stream can be occupied only from this callback, because its name contains the
        // identifier of a filter that does not exist before the call to WriteFiltered.
        g.mpSource->SetBytes("ncChainedModel" + std::to_string(filter.GetFilterID()), {});
    };
    // The error must reach the caller as well as the user: the call throws, and the first message
    // tells which operation failed.
    EXPECT_THROW(GasolineChain::WriteFiltered(g.mpProject, "x", kCols, kFitted, {D(D::SNV)}, nullptr, occupy), NCError);
    EXPECT_EQ(g.mpProject->GetNumDataSets(), nBefore);
    EXPECT_EQ(std::as_const(*g.mpProject).GetVariables().SizeInfos(), nVariables);
    ASSERT_FALSE(sink.mMessages.empty());
    EXPECT_EQ(sink.mMessages.front(), "Could not save the preprocessed dataset.");
}

TEST(SpectralDataset, PLSOnFilteredDataPredictsNewRawSpectraAndNamesAMissingVariable)
{
    RegisterBuiltInModelClasses({ModelTypeE::PLS});
    GasolineProject g;
    const int iFiltered = g.Filter("filtered");
    ASSERT_EQ(iFiltered, 2);
    // FitModel returns an error text, so an empty string means success. The predictors are columns
    // 11 to 391 only, since the edge columns hold no values, and octane is the response over the
    // 50 fitted rows.
    ASSERT_EQ(GasolineChain::FitModel(*g.mpProject, iFiltered, 11, 391, g.muOctane, kFitted, 3), "");
    // The model belongs to filter session 7, whose summary shows its chain.
    auto pInfo = g.mpProject->GetModelInfoCopy(1);
    pInfo->miSessionNumber = 7;
    pInfo->mstrName = "octane";
    // The descriptor was changed in a copy, so the session number and the name take effect in the
    // project only with this call.
    g.mpProject->SaveModelInfo(pInfo.get(), ModelChangeInfo::Silent);
    const std::string strSession =
        ProjectUtilities::GetSpectralSessionSummary(g.mpProject, 7, kFitted, 10, false, ePlainText, false);
    EXPECT_NE(strSession.find("octane: "), std::string::npos) << strSession;
    EXPECT_NE(strSession.find("SNV"), std::string::npos) << strSession;
    // The same request for a session without models must not name octane, which shows that models
    // are picked by session number and not simply listed.
    EXPECT_EQ(ProjectUtilities::GetSpectralSessionSummary(g.mpProject, 8, kFitted, 10, false, ePlainText, false)
                  .find("octane: "),
              std::string::npos);
    ASSERT_TRUE(g.mpProject->Save());

    // The model needs the raw spectra (and octane), no filtered variable.
    NCIntegralVector<unsigned int, 0u> required;
    ModelUtilities::LagList lags;
    ModelUtilities::GetRequiredVariables(*g.mpProject, 1, required, lags, false);
    std::set<unsigned int> need(required.begin(), required.end());
    // Octane is required as the model's response and is taken out before the comparison. What
    // remains must be exactly the raw identifiers: a filtered one in the set would mean that the
    // requirement was not traced back through the chain.
    need.erase(g.muOctane);
    EXPECT_EQ(need, std::set<unsigned int>(g.mRaw.begin(), g.mRaw.end()));

    // Rows 51..60 from their raw spectra.
    NCDataMatrix<float> values(kRows - kFitted, kCols);
    ObservationInfoVector infos;
    for (int r = 1; r <= kRows - kFitted; ++r) {
        for (int c = 1; c <= kCols; ++c)
            values(r, c, g.mX[kFitted + r][c]);
        // The new observations are registered in the project with identifiers of their own. They
        // are appended in row order, so entry r - 1 of the vector describes row r of the matrix.
        infos.push_back(g.mpProject->GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{"new" + std::to_string(r)},
                                              g.mpProject->GenerateUniqueID()),
            nullptr));
    }
    PredictionDataSource data("new", g.mpProject, values, g.mRaw, infos, {1}, {1});
    const auto pPredictions = std::dynamic_pointer_cast<const PredictivePredictions>(
        g.mpProject->GetPredictions(1, data, std::numeric_limits<float>::lowest(), TriState::No, nullptr));
    // The cast gives null both when there is no result and when it is of another kind, so this one
    // check covers the two cases before the predictions are read.
    ASSERT_NE(pPredictions, nullptr);
    const NCDataMatrix<float> yhat = pPredictions->GetYPred(3, TriState::Yes, TriState::Yes);
    const Reference ref("../spectral/filtered_pls.txt");
    const auto& expected = ref.mBlocks.at("octane_predicted");
    ASSERT_EQ(yhat.SizeRows(), 10);
    // Predictions count from 1 and the reference blocks from 0, hence r - 1. The tolerance is
    // relative to the first expected value: for an octane number near 87 it is about 0.009.
    for (int r = 1; r <= 10; ++r)
        EXPECT_NEAR(yhat[r][1], expected[static_cast<size_t>(r - 1)][0], 1e-4 * std::abs(expected[0][0])) << r;

    // The prediction set (dataset 1) is filtered the same way.
    const auto pSetPredictions =
        std::dynamic_pointer_cast<const PredictivePredictions>(g.mpProject->GetPredictions(1, false));
    ASSERT_NE(pSetPredictions, nullptr);
    const NCDataMatrix<float> ySet = pSetPredictions->GetYPred(3, TriState::Yes, TriState::Yes);
    // The prediction set holds all 60 rows, the fitted ones first. Row 50 + r is therefore the
    // same spectrum as row r above and must give the same prediction, whether the data come from a
    // caller or from a dataset.
    ASSERT_EQ(ySet.SizeRows(), kRows);
    for (int r = 1; r <= 10; ++r)
        EXPECT_NEAR(ySet[kFitted + r][1], yhat[r][1], 1e-4 * std::abs(yhat[r][1])) << r;

    // Without one raw variable the filter tells the user its name and adds no
    // columns; the prediction goes on and every value it gives is missing.
    NCIntegralVector<unsigned int, 0u> fewer(kCols - 1);
    NCDataMatrix<float> less(kRows - kFitted, kCols - 1);
    // The first raw variable is left out and the rest move one place to the left: raw column 2
    // goes to column 1 and column 401 to column 400. Identifiers and values have to move together,
    // as a column is known by the identifier at its position.
    for (int c = 2; c <= kCols; ++c) {
        fewer(c - 1) = g.mRaw[c];
        for (int r = 1; r <= kRows - kFitted; ++r)
            less(r, c - 1, values[r][c]);
    }
    CountingUserComm sink;
    UserComm* pOld = UserComm::SetUserComm(&sink);
    PredictionDataSource partial("fewer", g.mpProject, less, fewer, infos, {1}, {1});
    std::shared_ptr<const NCPredictions> pMissing;
    try {
        pMissing = g.mpProject->GetPredictions(1, partial, std::numeric_limits<float>::lowest(), TriState::No, nullptr);
    } catch (const NCError& e) {
        // The error is turned into a test failure here instead of leaving the test, so that the
        // line restoring the former handler is still reached.
        ADD_FAILURE() << e.GetInvariantText();
    }
    UserComm::SetUserComm(pOld);
    const auto pPartial = std::dynamic_pointer_cast<const PredictivePredictions>(pMissing);
    ASSERT_NE(pPartial, nullptr);
    const NCDataMatrix<float> yMissing = pPartial->GetYPred(3, TriState::Yes, TriState::Yes);
    ASSERT_EQ(yMissing.SizeRows(), 10);
    for (int r = 1; r <= 10; ++r)
        EXPECT_EQ(yMissing[r][1], -99.0f) << r;
    // The scores must be missing as well as the predictions. A score computed from the 400
    // variables that are present would look valid but rest on an incomplete spectrum.
    const NCDataMatrix<float> tMissing = pPartial->GetT();
    for (int a = 1; a <= tMissing.SizeRows(); ++a)
        for (int r = 1; r <= tMissing.SizeColumns(); ++r)
            EXPECT_EQ(tMissing[a][r], -99.0f) << a << "," << r;
    bool bNamed = false;
    // All messages are searched, since the one with the name need not come first. The name nm900
    // belongs to raw variable 1, the one left out above.
    for (const std::string& m : sink.mMessages)
        bNamed = bNamed || m.find("nm900") != std::string::npos;
    EXPECT_TRUE(bNamed);
}

// The session summary finds a model's filter through the first dataset of
// the loaded model's own table, not through the list its descriptor keeps;
// a filter stream that cannot be read leaves that model out, and nobody is
// told.
TEST(SpectralDataset, SessionSummaryFollowsTheModelsTableAndSkipsAnUnreadableFilter)
{
    RegisterBuiltInModelClasses({ModelTypeE::PLS});
    GasolineProject g;
    std::shared_ptr<SpectralModel> pFilter;
    const int iFiltered = g.Filter("filtered", &pFilter);
    ASSERT_EQ(GasolineChain::FitModel(*g.mpProject, iFiltered, 11, 391, g.muOctane, kFitted, 3), "");
    auto pInfo = g.mpProject->GetModelInfoCopy(1);
    pInfo->miSessionNumber = 7;
    pInfo->mstrName = "octane";
    // The descriptor lists the untreated dataset first; the model's table
    // begins with the filtered one.
    pInfo->mDatasets = {1, iFiltered};
    g.mpProject->SaveModelInfo(pInfo.get(), ModelChangeInfo::Silent);
    const auto pTable =
        std::dynamic_pointer_cast<const CompoundDataset>(g.mpProject->GetModel(1)->GetModelDataContainer());
    ASSERT_NE(pTable, nullptr);
    // Confirms that the descriptor and the model's table really disagree: the descriptor starts
    // with dataset 1, which has no filter, and the table with the filtered one. Only then does
    // finding SNV in the summary tell which of the two was followed.
    ASSERT_EQ(pTable->GetDatasets().front(), iFiltered);
    const auto summary = [](const std::shared_ptr<const NCProject>& pProject) {
        return ProjectUtilities::GetSpectralSessionSummary(pProject, 7, kFitted, 10, false, ePlainText, false);
    };
    const std::string strHead = SpectralModel::GetSummaryHeader(ePlainText) + "Summary\n" +
                                "Model observations: calibration: 50, validation: 10\n";
    const std::string strAll = summary(g.mpProject);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // text begins with the header without scanning the rest.
    EXPECT_EQ(strAll.rfind(strHead, 0), 0u) << strAll;
    EXPECT_NE(strAll.find("octane: "), std::string::npos) << strAll;
    EXPECT_NE(strAll.find("SNV"), std::string::npos) << strAll;
    // The descriptor as its table again, and the chain's stream as a newer
    // release would write it (its record directory at version 3): the
    // summary holds the counts alone.
    pInfo->mDatasets = pTable->GetDatasets();
    // With descriptor and table in agreement again, the unreadable stream is the only thing left
    // that can remove the model from the summary.
    g.mpProject->SaveModelInfo(pInfo.get(), ModelChangeInfo::Silent);
    ASSERT_TRUE(g.mpProject->Save());
    auto pDamaged = CopySource(*g.mpSource);
    const std::string strStream = "ncChainedModel" + std::to_string(pFilter->GetFilterID());
    std::string bytes = pDamaged->Snapshot().at(strStream);
    // The length 4 is given because the pattern contains a zero byte; without it the string would
    // end after three bytes and the search would be less exact.
    const std::size_t at = bytes.find(std::string("zA\x02\x00", 4));
    ASSERT_NE(at, std::string::npos);
    // Position at + 2 is the byte after the two letters. Changing it alone leaves the stream's
    // length and all other content intact, so the reader meets an unknown version and not a cut
    // stream.
    bytes[at + 2] = '\x03';
    pDamaged->SetBytes(strStream, bytes);
    const auto pReopened = NCProject::GetProject(pDamaged, EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_NE(pReopened, nullptr);
    CountingUserComm sink;
    UserComm* pOld = UserComm::SetUserComm(&sink);
    std::string strWithout;
    EXPECT_NO_THROW(strWithout = summary(pReopened));
    UserComm::SetUserComm(pOld);
    // Full equality is asked for, not a search: between the header with the counts and the closing
    // part there may be no trace of the model that was left out.
    EXPECT_EQ(strWithout, strHead + SpectralModel::GetSummaryEnd(ePlainText));
    // The streamed text is evaluated only if the expectation fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(sink.mMessages.empty()) << sink.mMessages.front();
}

TEST(SpectralDataset, ContainerDataAreFilteredAndShapedToTheDataset)
{
    GasolineProject g;
    const int iFiltered = g.Filter("filtered");
    const auto pSummary = g.mpProject->GetDataSetInfo(iFiltered);
    const auto pFiltered = g.mpProject->GetDataSet(iFiltered);
    auto pRaw = std::make_shared<FullCompoundDataset>(g.mpProject, std::vector<int>{1}, std::set<int>{});
    const auto pShaped = PreparePredictions::PreprocessAsDataset(*pRaw, *pSummary, g.mpProject);
    ASSERT_NE(pShaped, nullptr);
    // The result has the dataset's full width and not the 381 columns that the chain gives: the
    // edge columns are put back so that positions and identifiers agree with the stored dataset.
    EXPECT_EQ(pShaped->GetVarIDs().Size(), kCols);
    EXPECT_EQ(pShaped->GetVarID(200), pFiltered->GetVarID(200));
    const NCDataMatrix<float> shaped = pShaped->DoGetData(false, nullptr);
    const NCDataMatrix<float> stored = pFiltered->GetData(false, nullptr);
    // All 60 rows of the raw container are filtered, while the stored dataset has only the 50
    // fitted ones. The comparison below therefore stops at row 50.
    ASSERT_EQ(shaped.SizeRows(), kRows);
    // The steps take a sample that still meets the borders: rows 1, 8 and so on to 50, and columns
    // 1, 14 and so on to 391. Column 1 is a missing edge column and column 391 the last kept one.
    for (int r = 1; r <= kFitted; r += 7)
        for (int c = 1; c <= kCols; c += 13)
            EXPECT_FLOAT_EQ(shaped[r][c], stored[r][c]) << r << "," << c;
    // Already filtered data are handed back as they are.
    const auto pSame = PreparePredictions::PreprocessAsDataset(*pFiltered, *pSummary, g.mpProject);
    ASSERT_NE(pSame, nullptr);
    EXPECT_EQ(pSame->GetVarIDs().Size(), kCols);
    // Data without the raw variables give nothing.
    NCIntegralVector<unsigned int, 0u> octane(1, g.muOctane);
    NCDataMatrix<float> column(2, 1, 87.0f);
    ObservationInfoVector two;
    two.push_back(pFiltered->GetObservationInfo(1));
    two.push_back(pFiltered->GetObservationInfo(2));
    PredictionDataSource partial("octane", g.mpProject, column, octane, two, {1}, {1});
    EXPECT_FALSE(PreparePredictions::PreprocessAsDataset(partial, *pSummary, *g.mpProject));
}

TEST(SpectralDataset, DeletingTheSourceTakesTheFilteredDatasetAndPurgeKeepsItsInputs)
{
    GasolineProject g;
    std::shared_ptr<SpectralModel> pFilter;
    const int iFiltered = g.Filter("filtered", &pFilter);
    const NCVariables& vars = std::as_const(*g.mpProject).GetVariables();
    // The identifier is read now because the dataset is gone after the deletion, while the
    // variable list is a reference into the project and shows the state after it.
    const unsigned int uMade = g.mpProject->GetDataSet(iFiltered)->GetVarID(200);
    // The filtered dataset deleted alone: its variables go, the raw ones stay.
    ASSERT_TRUE(g.mpProject->DeleteDataSet(iFiltered, false, true));
    EXPECT_EQ(g.mpProject->GetDataSetInfo(iFiltered), nullptr);
    EXPECT_EQ(vars.GetVariableInfo(uMade), nullptr);
    EXPECT_NE(vars.GetVariableInfo(g.mRaw[1]), nullptr);

    // The source deleted alone: the filter of the dataset made from it still
    // reads the raw variables, so the purge keeps them.
    const int iAgain = g.Filter("again");
    ASSERT_GT(iAgain, 1);
    // With false as the second argument the dataset made from this one survives; with true, as in
    // the next test, it is deleted along with its source.
    ASSERT_TRUE(g.mpProject->DeleteDataSet(1, false, true));
    EXPECT_NE(g.mpProject->GetDataSetInfo(iAgain), nullptr);
    // The two end columns are included because the filter's windows read them although they give
    // no output of their own. Octane is read by no filter and belongs to no remaining dataset, so
    // it is purged.
    for (const int c : {1, 200, kCols})
        EXPECT_NE(vars.GetVariableInfo(g.mRaw[c]), nullptr) << c;
    EXPECT_EQ(vars.GetVariableInfo(g.muOctane), nullptr);
}

TEST(SpectralDataset, DeletingTheSourceWithDependentsTakesTheFilteredDataset)
{
    GasolineProject g;
    const int iFiltered = g.Filter("filtered");
    ASSERT_TRUE(g.mpProject->DeleteDataSet(1, true, true));
    EXPECT_EQ(g.mpProject->GetDataSetInfo(iFiltered), nullptr);
    EXPECT_EQ(g.mpProject->GetNumDataSets(), 0);
}

TEST(SpectralDataset, SessionSummaryListsTheFilterOfEachModel)
{
    GasolineProject g;
    g.Filter("filtered");
    const std::string s = ProjectUtilities::GetSpectralSessionSummary(g.mpProject, 1, 50, 10, true, eHtml, false);
    // The project has no model here, so this covers the frame of the summary: the header, the
    // counts handed in as 50 and 10, and the sentence on changed options that the true argument
    // asks for.
    EXPECT_EQ(s.rfind(SpectralModel::GetSummaryHeader(eHtml), 0), 0u);
    EXPECT_NE(s.find("Model observations: </span>\ncalibration: 50, validation: 10"), std::string::npos) << s;
    EXPECT_NE(s.find("CV groups or other model options were changed for one or more models."), std::string::npos);
}

TEST(SpectralDataset, DatasetsOfNewerFilterKindsAreWhatRelease16CannotRead)
{
    const auto poly = [](D::EFilterType eType, D::PolynomialOrder eOrder) {
        D d = GasolineChain::Window(eType, 11);
        d.SetPolynomialOrder(eOrder);
        return d;
    };
    D ewma(D::EWMA);
    ewma.SetLambda(0.3);
    // Copied from the one-sided filter so that the two cases differ in the symmetry flag alone;
    // the different outcome can then have no other cause.
    D symmetric = ewma;
    symmetric.mbSymmetricEWMA = true;
    D moving(D::MovingAverage);
    moving.SetWindowSize(5);
    const struct
    {
        const char* name;
        SpectralFilterList::Chain chain;
        bool bIllegal;
    } cases[] = {
        {"cubic smoothing then derivative",
         {D(D::SNV), poly(D::SavitzkyGolay, D::PolynomialOrder::Cubic),
          poly(D::Derivative, D::PolynomialOrder::Quadratic)},
         false},
        {"quartic smoothing", {D(D::SNV), poly(D::SavitzkyGolay, D::PolynomialOrder::Quartic)}, true},
        {"quartic derivative", {poly(D::Derivative, D::PolynomialOrder::Quartic)}, true},
        {"moving average", {D(D::SNV), moving}, true},
        {"one-sided EWMA", {ewma}, false},
        {"symmetric EWMA", {symmetric}, true},
    };
    for (const auto& c : cases) {
        // Each case has a new project. The filtered dataset is then always number 2, and the
        // project's version depends on this one chain and not on those tried before.
        GasolineProject g;
        const int iFiltered = GasolineChain::WriteFiltered(g.mpProject, "filtered", kCols, kFitted, c.chain);
        ASSERT_EQ(iFiltered, 2) << c.name;
        EXPECT_EQ(g.mpProject->GetKALTRA16IllegalDatasets(), c.bIllegal ? std::vector<int>{2} : std::vector<int>{})
            << c.name;
        // A single newer dataset raises the version needed for the whole project from 11 to 12.
        EXPECT_EQ(g.mpProject->GetEarliestCompatibleVersion(),
                  c.bIllegal ? ProjectVersion::eVersion12 : ProjectVersion::eVersion11)
            << c.name;
    }
}

TEST(SpectralDataset, MakingAProjectFor16AsksThenDeletesTheNewerDatasetsAndWhatDependsOnThem)
{
    GasolineProject g;
    D quartic = GasolineChain::Window(D::SavitzkyGolay, 11);
    quartic.SetPolynomialOrder(D::PolynomialOrder::Quartic);
    const int iNewer = GasolineChain::WriteFiltered(g.mpProject, "quartic", kCols, kFitted, {D(D::SNV), quartic});
    const int iLegal = g.Filter("legal");
    ASSERT_EQ(iNewer, 2);
    ASSERT_EQ(iLegal, 3);
    // The chain has one filter with a window of 11, which loses 5 columns at each end, so the
    // model uses columns 6 to 396. The chain with two such windows used elsewhere loses 10.
    ASSERT_EQ(GasolineChain::FitModel(*g.mpProject, iNewer, 6, kCols - 5, g.muOctane, kFitted, 2), "");
    const int iModel = g.mpProject->GetModelNumber(1);

    {
        // The block ends this sink's life before the next one is made, so the refusal scripted
        // here cannot answer the later question.
        ScriptedSink no;
        no.mAnswers = {0};
        EXPECT_FALSE(g.mpProject->MakeKALTRA16Compatible());
        ASSERT_EQ(no.mDetails.size(), 1u);
        // Each pair names a dataset or a model, with 0 in the half that does not apply: {2, 0} is
        // the dataset and {0, iModel} the model fitted to it. The user must be told of both, since
        // the model is lost with its data.
        EXPECT_EQ(no.mDetails[0], "Save as KALTRA 16: The following datasets and models uses new functionality and "
                                  "will be removed from the KALTRA 16 project.\n" +
                                      ModelUtilities::DependenciesToString(*g.mpProject, {{2, 0}, {0, iModel}}));
        EXPECT_NE(g.mpProject->GetDataSetInfo(iNewer), nullptr) << "a no deletes nothing";
        EXPECT_NE(g.mpProject->GetModelInfo(iModel), nullptr);
    }
    // No answers are scripted, so the question gets the sink's default, which here lets the
    // deletion go ahead.
    ScriptedSink yes;
    EXPECT_TRUE(g.mpProject->MakeKALTRA16Compatible());
    EXPECT_EQ(g.mpProject->GetDataSetInfo(iNewer), nullptr);
    EXPECT_EQ(g.mpProject->GetModelInfo(iModel), nullptr) << "the model of the deleted dataset goes with it";
    EXPECT_NE(g.mpProject->GetDataSetInfo(iLegal), nullptr);
    EXPECT_EQ(g.mpProject->GetEarliestCompatibleVersion(), ProjectVersion::eVersion11);
    EXPECT_TRUE(g.mpProject->MakeKALTRA16Compatible()) << "nothing left to remove: no question";
    // One question in total covers both calls above, so the second call, which found nothing to
    // remove, did not ask.
    EXPECT_EQ(yes.mQuestions.size(), 1u);
}

// A newer dataset whose summary cannot be read cannot be deleted: the
// project is not ready for release 16, and the dataset stays.
TEST(SpectralDataset, MakingAProjectFor16FailsWhenANewerDatasetCannotBeDeleted)
{
    GasolineProject g;
    D quartic = GasolineChain::Window(D::SavitzkyGolay, 11);
    quartic.SetPolynomialOrder(D::PolynomialOrder::Quartic);
    ASSERT_EQ(GasolineChain::WriteFiltered(g.mpProject, "quartic", kCols, kFitted, {D(D::SNV), quartic}), 2);
    ASSERT_TRUE(g.mpProject->Save());
    auto pCopy = CopySource(*g.mpSource);
    // Only the summary of dataset 2 is damaged; its data stream stays whole, and the last check
    // expects to find it still there.
    pCopy->SetBytes("ncdsinfo2", "damaged");
    ScriptedSink yes;
    auto pReopened = NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_NE(pReopened, nullptr);
    // The dataset is still listed although its summary cannot be read. Otherwise the call below
    // would find nothing to remove and report success.
    ASSERT_EQ(pReopened->GetKALTRA16IllegalDatasets(), std::vector<int>{2});
    EXPECT_FALSE(pReopened->MakeKALTRA16Compatible());
    // The question comes before the deletion is tried, so the user has agreed once even though the
    // call then returns false.
    EXPECT_EQ(yes.mQuestions.size(), 1u);
    EXPECT_EQ(pReopened->GetDataSets(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(pCopy->StreamExists("ncdataset2"));
}

// Deleting the first newer dataset takes a later one made from it: that one
// is gone, not a failure.
TEST(SpectralDataset, MakingAProjectFor16PassesOverANewerDatasetAnEarlierDeletionTook)
{
    GasolineProject g;
    D quartic = GasolineChain::Window(D::SavitzkyGolay, 11);
    quartic.SetPolynomialOrder(D::PolynomialOrder::Quartic);
    ASSERT_EQ(GasolineChain::WriteFiltered(g.mpProject, "quartic", kCols, kFitted, {D(D::SNV), quartic}), 2);
    ASSERT_EQ(
        GasolineChain::WriteFiltered(g.mpProject, "again", kCols - 20, kFitted, {quartic}, nullptr, {}, nullptr, 2), 3);
    // Both numbers are listed before anything is deleted. Removing 2 takes 3 with it, so 3 no
    // longer exists when its turn comes, and that must count as done.
    ASSERT_EQ(g.mpProject->GetKALTRA16IllegalDatasets(), (std::vector<int>{2, 3}));
    ScriptedSink yes;
    EXPECT_TRUE(g.mpProject->MakeKALTRA16Compatible());
    EXPECT_EQ(g.mpProject->GetDataSets(), std::vector<int>{1});
    EXPECT_EQ(g.mpProject->GetEarliestCompatibleVersion(), ProjectVersion::eVersion11);
}

// A project-wide filter of the older layout (filter number 0) marks the
// project as an old spectra project, unless some dataset is spectral.
TEST(SpectralDataset, AProjectWideFilterWithoutSpectralDatasetsMarksAnOldSpectraProject)
{
    GasolineProject filtered;
    std::shared_ptr<SpectralModel> pFilter;
    ASSERT_EQ(filtered.Filter("filtered", &pFilter), 2);
    // The filter's bytes are read from the source below, so the project has to be saved first.
    ASSERT_TRUE(filtered.mpProject->Save());
    const std::string bytes =
        filtered.mpSource->GetBytes(filtered.mpProject->GetStreamName(23, pFilter->GetFilterID()));
    ASSERT_FALSE(bytes.empty());
    // The same kind of stream with filter number 0 gives the name of the project-wide filter,
    // under which the bytes of the new chain are placed in both projects below.
    const std::string strOld = filtered.mpProject->GetStreamName(23, 0);

    auto pWithSpectra = CopySource(*filtered.mpSource);
    pWithSpectra->SetBytes(strOld, bytes);
    EXPECT_FALSE(NCProject::GetProject(pWithSpectra, EmptyConvertProjectFunc, false, FullProjectServices())
                     ->IsOldSpectraProject());

    GasolineProject plain;
    // The control case: raw spectra without the project-wide stream are not an old spectra
    // project. The next project differs from it only in the added stream, so the stream alone must
    // turn the answer to true.
    EXPECT_FALSE(
        NCProject::GetProject(CopySource(*plain.mpSource), EmptyConvertProjectFunc, false, FullProjectServices())
            ->IsOldSpectraProject());
    auto pOld = CopySource(*plain.mpSource);
    pOld->SetBytes(strOld, bytes);
    EXPECT_TRUE(
        NCProject::GetProject(pOld, EmptyConvertProjectFunc, false, FullProjectServices())->IsOldSpectraProject());
}
