// Batch-aligned results of batch evolution models on R's airquality: aligned
// variables, scores and predicted Y against numpy.interp on the grid of the
// numpy port of the aligner, average and deviation rows against nanmean and
// nanstd(ddof=1), T2 ranges and their share above the 99% limit against
// numpy and scipy, out-of-control sums against a numpy kernel; row names,
// batch lists and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/varobs.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataAlignedDetail.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSData.h"
#include "utl/Precondition.h"

#include "submodules/nc-lib/nc/model/StreamEdit.h"
#include "submodules/nc-lib/nc/project/BatchAlignedProject.h"
#include "ResultTableText.h"

using namespace ProjectTest;

namespace
{
using List = GetProjectData::IntegerList;
using Matrix = NCDataMatrix<float>;

std::vector<float> Vec(const NCDataVector<float>& v)
{
    std::vector<float> out;
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}

// The text of whatever a call throws (an internal precondition too), or
// "no error".
std::string Thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Why(std::locale::classic());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

class BatchAlignedResults : public ::testing::Test, public BatchAlignedProject
{
protected:
    GetProjectData Accessor(int iPredictionsOf = 0) const
    {
        return GetProjectData(*mpProject, iPredictionsOf ? mPredictions.at(iPredictionsOf) : nullptr);
    }
    const ColumnTerm& XTerm(int iModel, int k) const { return (*mModels.at(iModel)->GetXTerms())[k]; }

    // A stored-statistic table for every choice of the two switches: one row
    // per switch set (the average first, as stored), over the model's
    // aligned columns; with neither, those columns and no row.
    void ExpectStoredStatisticTables(int iModel, const std::function<std::unique_ptr<ProjectData>(bool, bool)>& table,
                                     const NCDataVector<float>& average, const NCDataVector<float>& stdDev) const
    {
        const ColumnIDs columns = Accessor().GetAlignedColumnIDs(iModel, nullptr);
        ASSERT_GT(columns.Size(), 0);
        ASSERT_EQ(average.Size(), columns.Size());
        for (const bool bAverage : {false, true})
            for (const bool bStdDev : {false, true}) {
                SCOPED_TRACE(std::string(bAverage ? "average" : "-") + (bStdDev ? " deviation" : " -"));
                const auto pTable = table(bAverage, bStdDev);
                ASSERT_NE(pTable, nullptr);
                std::vector<std::vector<float>> expected;
                if (bAverage)
                    expected.push_back(Vec(average));
                if (bStdDev)
                    expected.push_back(Vec(stdDev));
                ASSERT_EQ(pTable->mData.SizeRows(), static_cast<int>(expected.size()));
                EXPECT_EQ(pTable->mRowIDs.Size(), static_cast<int>(expected.size()));
                EXPECT_EQ(pTable->mData.SizeColumns(), columns.Size());
                ASSERT_EQ(pTable->mColumnIDs.Size(), columns.Size());
                for (int j = 1; j <= columns.Size(); ++j)
                    EXPECT_EQ(pTable->mColumnIDs.GetName(j, 1), columns.GetName(j, 1)) << j;
                for (std::size_t r = 0; r < expected.size(); ++r)
                    EXPECT_EQ(Row(*pTable, static_cast<int>(r) + 1), expected[r]) << r;
            }
    }

    // The batches predicted give the model's own trajectories on the grid
    // (to 1e-3 of each value's size).
    static void ExpectSameGrid(const Matrix& set, const Matrix& model, int c)
    {
        ASSERT_EQ(set.SizeRows(), model.SizeRows());
        ASSERT_EQ(set.SizeColumns(), model.SizeColumns());
        for (int r = 1; r <= model.SizeRows(); ++r)
            for (int j = 1; j <= model.SizeColumns(); ++j)
                EXPECT_NEAR(set[r][j], model[r][j], 1e-3 * (1.0 + std::fabs(model[r][j])))
                    << c << ", " << r << ", " << j;
    }

    // Every row of M equals the reference block within rtol of the block's
    // largest magnitude (up to one sign for the whole block with bSign).
    static void ExpectBlock(const Matrix& M, const std::vector<std::vector<double>>& ref, double rtol, bool bSign,
                            const std::string& what)
    {
        ASSERT_EQ(M.SizeRows(), static_cast<int>(ref.size())) << what;
        double scale = 0.0, same = 0.0;
        for (std::size_t i = 0; i < ref.size(); ++i)
            for (std::size_t j = 0; j < ref[i].size(); ++j) {
                scale = std::max(scale, std::fabs(ref[i][j]));
                same += M[static_cast<int>(i) + 1][static_cast<int>(j) + 1] * ref[i][j];
            }
        const double sign = bSign && same < 0 ? -1.0 : 1.0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            ASSERT_EQ(M.SizeColumns(), static_cast<int>(ref[i].size())) << what;
            for (std::size_t j = 0; j < ref[i].size(); ++j) {
                const float x = M[static_cast<int>(i) + 1][static_cast<int>(j) + 1];
                // The first difference of a block is reported.
                if (std::fabs(x - sign * ref[i][j]) > rtol * scale) {
                    ADD_FAILURE() << what << " row " << i + 1 << " column " << j + 1 << ": " << x << " against "
                                  << sign * ref[i][j];
                    return;
                }
            }
        }
    }
};
} // namespace

// X of both models on the grid: every batch is numpy.interp of its days;
// -1 and 0 give nanmean and nanstd(ddof=1) over the batches, for a PCA model
// flat rows of the variable's own mean and deviation.
TEST_F(BatchAlignedResults, AlignedXEqualsTheBatchesInterpolatedOnTheGrid)
{
    const auto& grid = RefRow("grid", 1);
    for (int iModel : {kPCA, kPLS}) {
        for (int k = 1; k <= 4; ++k) {
            const std::string what = 'M' + std::to_string(iModel) + " X" + std::to_string(k);
            const auto pTable = Accessor().GetAlignedXVar(iModel, true, true, XTerm(iModel, k), nullptr);
            ASSERT_NE(pTable, nullptr) << what;
            ExpectBlock(pTable->mData, RefBlock("xvar" + std::to_string(k)), 1e-5, false, what);
            const List stats{-1, 0};
            const auto pStats = Accessor().GetAlignedXVar(iModel, true, true, XTerm(iModel, k), &stats);
            const std::string strStats = iModel == kPCA ? "_flat" : "_stats";
            ExpectBlock(pStats->mData, RefBlock("xvar" + std::to_string(k) + strStats), 1e-5, false, what + strStats);
        }
        // One column per grid point, named by its maturity.
        const auto pTable = Accessor().GetAlignedXVar(iModel, true, true, XTerm(iModel, 1), nullptr);
        const auto columns = ColumnNames(*pTable);
        ASSERT_EQ(columns.size(), grid.size());
        EXPECT_EQ(columns.front(), "1");
        EXPECT_EQ(columns.back(), "30");
    }
}

// The Y of the models is the maturity Day: every month covers days 1..30,
// so numpy.interp of each month's days on the grid is the grid itself; the
// prediction of the workset data gives the same trajectories, and the
// average and deviation rows are the grid and zero.
TEST_F(BatchAlignedResults, AlignedYIsEachBatchsMaturityOnTheGrid)
{
    const auto& grid = RefRow("grid", 1);
    const std::vector<std::vector<double>> onGrid(kBatches, grid);
    for (int iModel : {kPCA, kPLS}) {
        const std::string what = 'M' + std::to_string(iModel);
        const ColumnTerms* pY = mModels.at(iModel)->GetYTerms();
        ASSERT_NE(pY, nullptr) << what;
        ASSERT_EQ(pY->Size(), 1) << what;
        const ColumnTerm& day = (*pY)[1];
        const auto pTable = Accessor().GetAlignedYVar(iModel, true, true, day, nullptr);
        ASSERT_NE(pTable, nullptr) << what;
        ExpectBlock(pTable->mData, onGrid, 1e-6, false, what + " Y");
        const List stats{-1, 0};
        const auto pStats = Accessor().GetAlignedYVar(iModel, true, true, day, &stats);
        ASSERT_NE(pStats, nullptr) << what;
        ASSERT_EQ(pStats->mData.SizeRows(), 2) << what;
        if (iModel == kPLS) {
            ExpectBlock(pStats->mData, {grid, std::vector<double>(grid.size(), 0.0)}, 1e-6, false, what + " stats");
        }
        // An X term is no Y term of the model.
        EXPECT_EQ(Accessor().GetAlignedYVar(iModel, true, true, XTerm(iModel, 1), nullptr), nullptr) << what;
    }
    const auto pPS = Accessor(kPLS).GetAlignedYVarPS(kPLS, true, true, (*mModels.at(kPLS)->GetYTerms())[1], nullptr);
    // (the PLS model's one Y term, checked above)
    ASSERT_NE(pPS, nullptr);
    ExpectBlock(pPS->mData, onGrid, 1e-6, false, "YVarPS");
}

// The Y of batch evolution models by observation: the maturity Day as the
// dataset holds it, for the PCA-based model too (which has no Y residuals);
// one batch keeps its own observations and names itself literally; the
// untreated Y of the model and of its prediction set.
TEST_F(BatchAlignedResults, YOfBatchModelsIsTheDatasetsMaturity)
{
    std::vector<double> day, july;
    for (int r = 1; r <= N; ++r) {
        day.push_back(RefRow("data", r)[4]);
        if (Month(r) == 7)
            july.push_back(RefRow("data", r)[4]);
    }
    for (int iModel : {kPCA, kPLS}) {
        const std::string strModel = 'M' + std::to_string(iModel);
        const auto pY = Accessor().GetYVar(iModel, true, true, nullptr, -1);
        ASSERT_NE(pY, nullptr) << strModel;
        ExpectBlock(pY->mData, {day}, 1e-6, false, strModel + " Y");
        EXPECT_EQ(RowNames(*pY)[0].rfind(strModel + ".YVar(Day)", 0), 0u) << RowNames(*pY)[0];
        const auto pJuly = Accessor().GetYVar(iModel, true, true, nullptr, 3);
        ExpectBlock(pJuly->mData, {july}, 1e-6, false, strModel + " July");
        const std::string strName = RowNames(*pJuly)[0];
        EXPECT_EQ(strName.substr(strName.size() - 5), ": M%7") << strName;
        // The matrix layer gives the same block, the model looked up or given.
        for (const bool bGiven : {false, true}) {
            const auto pMatrix = Accessor().GetMatrix().GetYVarMatrix(
                iModel, true, true, nullptr, bGiven ? std::shared_ptr<const ModelBase>(mModels.at(iModel)) : nullptr);
            ExpectBlock(*pMatrix, {day}, 1e-6, false, strModel + " Y matrix");
        }
        const auto pRaw = Accessor().GetYVarUntreated(iModel, nullptr, -1);
        ExpectBlock(pRaw->mData, {day}, 1e-6, false, strModel + " untreated");
        EXPECT_EQ(RowNames(*pRaw), std::vector<std::string>{strModel + ".YVarDS(Day)"});
    }
    EXPECT_EQ(Message([&] { Accessor().GetYVarRes(kPCA, 1, true, true, nullptr, TriState::Default); }),
              "Model 1 is not a PLS model.");
    const auto pPS = Accessor(kPLS).GetYVarUntreatedPS(kPLS, nullptr, -1);
    ExpectBlock(pPS->mData, {day}, 1e-6, false, "untreated PS");
    EXPECT_EQ(RowNames(*pPS), std::vector<std::string>{"M2.YVarDSPS(Day)"});
}

// The untreated Y of the model holds one row only for the model's own Y
// term asked alone: an empty term list is refused as two terms are, since
// the matrix then holds neither rows nor observations.
TEST_F(BatchAlignedResults, UntreatedYOfAnyOtherTermListIsRefused)
{
    const ColumnTerms& y = *mModels.at(kPLS)->GetYTerms();
    ASSERT_EQ(y.Size(), 1);
    ColumnTerms two = y;
    two.AppendRepeatedTerm(XTerm(kPLS, 1));
    const ColumnTerms none;
    for (const ColumnTerms* pTerms : {&none, static_cast<const ColumnTerms*>(&two)}) {
        EXPECT_EQ(Message([&] { Accessor().GetYVarUntreated(kPLS, pTerms, -1); }), "Could not create data.")
            << pTerms->Size();
        const auto pMatrix = Accessor().GetMatrix().GetYVarUntreatedMatrix(kPLS, pTerms, nullptr);
        EXPECT_EQ(pMatrix->SizeRows(), 0) << pTerms->Size();
        EXPECT_EQ(pMatrix->SizeColumns(), 0) << pTerms->Size();
    }
    EXPECT_EQ(Accessor().GetYVarUntreated(kPLS, &y, -1)->mData.SizeColumns(), N);
}

// A PCA-based batch model read from a record without its Y copies has no
// Y terms, and so no untreated Y to read: the table, with the model's terms
// or with terms asked for, and the matrix meet the internal error of the
// model's maturity read.
TEST_F(BatchAlignedResults, UntreatedYOfABatchModelWithoutYTermsIsAnInternalError)
{
    const ColumnTerms y = *mModels.at(kPCA)->GetYTerms();
    auto& rModel = static_cast<UStreamBase&>(*mModels.at(kPCA));
    const std::string bytes = StreamEdit::Bytes(rModel);
    StreamEdit::Record record = StreamEdit::Split(bytes, StreamEdit::FindClosingDirectory(bytes, 3));
    ASSERT_EQ(record.mItems.count(6), 1u);
    record.mItems.erase(5);
    record.mItems.erase(6);
    rModel.UStreamableReset();
    ASSERT_TRUE(StreamEdit::ReadBytes(record.Write(), rModel));
    rModel.UStreamableReset();
    ASSERT_EQ(mModels.at(kPCA)->GetYTerms(), nullptr);
    for (const ColumnTerms* pTerms : {static_cast<const ColumnTerms*>(nullptr), &y}) {
        EXPECT_THROW(Accessor().GetYVarUntreated(kPCA, pTerms, -1), PreconditionViolation) << (pTerms != nullptr);
        EXPECT_THROW(Accessor().GetMatrix().GetYVarUntreatedMatrix(kPCA, pTerms, nullptr), PreconditionViolation)
            << (pTerms != nullptr);
    }
}

// Predictions of a PCA-based batch model from data without Y have no Y
// terms: their untreated Y is refused, in the table and in the matrix.
TEST_F(BatchAlignedResults, UntreatedYOfPredictionsWithoutYIsRefused)
{
    auto pWorkset = WorksetSpec::Create(mpContainer, &mpProject->GetProjectOptions());
    pWorkset->MakeDefaultWorkset(true);
    pWorkset->SetBlock(5, BlockE::Y);
    pWorkset->SetModelNumber(kPCA);
    std::shared_ptr<PSData> pData;
    ASSERT_NE(pWorkset->GetPipe(&pData, 0, ModelTypeE::PLS, true, true, false), nullptr);
    ASSERT_NE(pData->GetYBlock(), nullptr);
    PSData xOnly(mpProject, std::make_unique<BlockData>(*pData->GetXBlock()), nullptr,
                 ObservationInfoVector(pData->GetObservationInfos()), nullptr);
    const std::shared_ptr<const NCPredictions> pPredictions = mModels.at(kPCA)->Predict(&xOnly, "X only");
    ASSERT_NE(pPredictions, nullptr);
    ASSERT_NE(pPredictions->GetBatchAligner(), nullptr);
    ASSERT_EQ(pPredictions->GetYTerms(), nullptr);
    const GetProjectData accessor(*mpProject, pPredictions);
    const ColumnTerms& y = *mModels.at(kPCA)->GetYTerms();
    EXPECT_EQ(Message([&] { accessor.GetYVarUntreatedPS(kPCA, nullptr, -1); }), "Model 1 is not a batch model.");
    for (const ColumnTerms* pTerms : {static_cast<const ColumnTerms*>(nullptr), &y})
        EXPECT_EQ(Message([&] { accessor.GetMatrix().GetYVarUntreatedPSMatrix(kPCA, pTerms, pPredictions); }),
                  "Model 1 is not a batch model.");
}

// Row names: the batch names enter as they stand, the "%s" of a variable
// table reads the variable's name, the units mark follows the switches.
TEST_F(BatchAlignedResults, RowsAreNamedFromTheResultAndTheBatchNamesLiterally)
{
    const List list{3, -1, 0, 3};
    const auto pX = Accessor().GetAlignedXVar(kPLS, true, false, XTerm(kPLS, 1), &list);
    EXPECT_EQ(RowNames(*pX), (std::vector<std::string>{"M2.XVar(Ozone) (trans) (Aligned): M%7",
                                                       "M2.XVar(Ozone) (trans) (Aligned) (Avg)",
                                                       "M2.XVar(Ozone) (trans) (Aligned) (Std. Dev.)",
                                                       "M2.XVar(Ozone) (trans) (Aligned): M%7"}));
    const auto pT = Accessor().GetAlignedT(kPLS, 1, &list);
    EXPECT_EQ(RowNames(*pT), (std::vector<std::string>{"M2.t[1] (Aligned): M%7", "M2.t[1] (Aligned) (Avg)",
                                                       "M2.t[1] (Aligned) (Std. Dev.)", "M2.t[1] (Aligned): M%7"}));
    EXPECT_EQ(Row(*pT, 1), Row(*pT, 4));
    const auto pAll = Accessor().GetAlignedT(kPLS, 1, nullptr);
    EXPECT_EQ(RowNames(*pAll),
              (std::vector<std::string>{"M2.t[1] (Aligned): M5", "M2.t[1] (Aligned): M6", "M2.t[1] (Aligned): M%7",
                                        "M2.t[1] (Aligned): M8", "M2.t[1] (Aligned): M9"}));
    EXPECT_EQ(Row(*pAll, 3), Row(*pT, 1));
    const auto pD = Accessor().GetAlignedDModX(kPLS, 0, TriState::Default, TriState::Default, nullptr);
    EXPECT_EQ(RowNames(*pD)[0], "M2.DModX[0] (Aligned): M5");
    // A batch the model does not have.
    const List beyond{6};
    EXPECT_EQ(Message([&] { Accessor().GetAlignedT(kPLS, 1, &beyond); }), "Batch index not found.");
}

// The aligned scores of the PLS model are scikit-learn's scores on the grid
// (up to the sign); the limit trajectories of the scores are their column
// mean and deviation.
TEST_F(BatchAlignedResults, AlignedScoresAndTheirLimitsMatchScikitLearn)
{
    const Matrix T = Accessor().GetMatrix().GetAlignedTMat(kPLS, 1, nullptr);
    ExpectBlock(T, RefBlock("pls_t1"), 1e-4, true, "t1");
    const auto pLimits = Accessor().GetLLLimits(GetProjectDataMatrix::eLimitScore, kPLS, 1, 1);
    EXPECT_EQ(RowNames(*pLimits), (std::vector<std::string>{"M2(T(Mean))", "M2(T(StdDev))"}));
    const auto& ref = RefBlock("pls_t1");
    for (std::size_t j = 0; j < ref[0].size(); ++j) {
        double mean = 0.0, ss = 0.0;
        for (const auto& row : ref)
            mean += row[j] / kBatches;
        for (const auto& row : ref)
            ss += (row[j] - mean) * (row[j] - mean);
        EXPECT_NEAR(std::fabs(pLimits->mData[1][static_cast<int>(j) + 1]), std::fabs(mean), 1e-4);
        EXPECT_NEAR(pLimits->mData[2][static_cast<int>(j) + 1], std::sqrt(ss / (kBatches - 1)), 1e-4);
    }
    // Components beyond the model are refused.
    EXPECT_EQ(Message([&] { Accessor().GetMatrix().GetAlignedTMat(kPLS, 3, nullptr); }), "Component out of range.");
}

// The predicted maturity of the PLS model on the grid; a PCA model predicts
// none: its stored trajectories are empty, and its table, which names one
// row per batch, cannot be made over them.
TEST_F(BatchAlignedResults, AlignedPredictedYOfPLSAndTheEmptyOneOfPCA)
{
    const Matrix Y = Accessor().GetMatrix().GetAlignedYPredMat(kPLS, 2, TriState::Yes, TriState::Yes, nullptr);
    ExpectBlock(Y, RefBlock("pls_ypred2"), 1e-4, false, "YPred");
    const ColumnTerm& day = (*mModels.at(kPLS)->GetYTerms())[1];
    const auto pTable = Accessor().GetAlignedYPred(kPLS, 2, true, true, day, nullptr);
    EXPECT_EQ(RowNames(*pTable)[2], "M2.YPred[2](Day)(Aligned): M%7");
    const List batches{2, -1};
    for (const List* pList : {static_cast<const List*>(nullptr), &batches}) {
        const Matrix none = Accessor().GetMatrix().GetAlignedYPredMat(kPCA, 2, TriState::Yes, TriState::Yes, pList);
        EXPECT_EQ(none.SizeRows(), 0);
        EXPECT_EQ(none.SizeColumns(), 0);
    }
    for (const bool bStdDev : {false, true}) {
        const auto pNone =
            bStdDev ? Accessor().GetMatrix().GetAlignedYPredStdDevBatch(kPCA, 2, TriState::Yes, TriState::Yes)
                    : Accessor().GetMatrix().GetAlignedYPredAverageBatch(kPCA, 2, TriState::Yes, TriState::Yes);
        ASSERT_NE(pNone, nullptr);
        EXPECT_EQ(pNone->SizeRows(), 0);
    }
    EXPECT_EQ(Message([&] { Accessor().GetAlignedYPred(kPCA, 2, true, true, day, nullptr); }),
              "Could not create data.");
    EXPECT_EQ(Message([&] { Accessor().GetAlignedYPredStdDevAndAverage(kPCA, 2, true, true, day, true, true); }),
              "Model 1 is not a PLS or OPLS model.");
}

// T2 ranges: PLS (t - m)^2 / s^2 summed over the range on the grid; PCA the
// observations' own T2 range on the grid, with flat average and deviation
// rows; the two component numbers in either order.
TEST_F(BatchAlignedResults, T2RangesEqualNumpy)
{
    for (const auto& [iModel, strName] : {std::pair{kPLS, std::string("pls")}, std::pair{kPCA, std::string("pca")}}) {
        for (const auto& [lo, hi] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 2}}) {
            const std::string key = strName + "_t2range_" + std::to_string(lo) + "_" + std::to_string(hi);
            const Matrix R = Accessor().GetMatrix().GetAlignedT2RangeMat(iModel, hi, lo, nullptr);
            ExpectBlock(R, RefBlock(key), 1e-4, false, key);
            const auto pStats = Accessor().GetAlignedT2RangeStdDevAndAverage(iModel, lo, hi, true, true);
            ExpectBlock(pStats->mData, RefBlock(key + "_stats"), 1e-4, false, key + " stats");
            const auto pLimits = Accessor().GetLLLimits(GetProjectDataMatrix::eLimitT2Range, iModel, hi, lo);
            EXPECT_EQ(Vec(pLimits->mData[1]), Vec(pStats->mData[1])) << key;
            // Listed batches only: the listed rows, in list order; a batch
            // listed again gets its row again.
            const List list{4, 2, 4};
            const Matrix L = Accessor().GetMatrix().GetAlignedT2RangeMat(iModel, lo, hi, &list);
            ASSERT_EQ(L.SizeRows(), 3);
            EXPECT_EQ(Vec(L[1]), Vec(R[4]));
            EXPECT_EQ(Vec(L[2]), Vec(R[2]));
            EXPECT_EQ(Vec(L[3]), Vec(R[4]));
        }
    }
    const auto pTable = Accessor().GetAlignedT2Range(kPLS, 2, 1, nullptr);
    EXPECT_EQ(RowNames(*pTable)[2], "M2.T2Range[1 - 2] (Aligned): M%7");
    const auto pStats = Accessor().GetAlignedT2RangeStdDevAndAverage(kPLS, 1, 2, true, true);
    EXPECT_EQ(RowNames(*pStats), (std::vector<std::string>{"M2.T2Range[1 - 2] (Aligned) (Avg)",
                                                           "M2.T2Range[1 - 2] (Aligned) (Std. Dev.)"}));
}

// Each month in two phase iterations (days 1..15, then the rest): the PCA
// model's T2 range lays each batch's two segments side by side, while a
// listed average or deviation row, the mean and sample deviation of the
// observations' own T2 range, fills only the first segment's grid points.
TEST_F(BatchAlignedResults, PCAT2RangeStatisticRowsFillOneSegmentOfPhaseIterations)
{
    NCObservations& observations = mpProject->GetObservations();
    const int iSeries = observations.AddSecondaryID("$PhaseIterationID");
    observations.SetRawPhaseIterationID(iSeries);
    const auto& obs = mModels.at(kPCA)->GetObservationInfoVector();
    for (int i = 1; i <= obs.Size(); ++i) {
        const ObservationInfo* pObs = obs[i];
        const int r = std::stoi(pObs->GetUserID(1).substr(1));
        observations.GetInfo(pObs->GetUniqueID())
            ->SetUserID(RefRow("data", r)[4] <= 15.0 ? "1" : "2", iSeries, nullptr);
    }
    observations.ClearInfosByUserID();
    const int G = mModels.at(kPCA)->GetBatchAligner()->GetTimeMaturityVector()->Size();
    ASSERT_GT(G, 1);

    // The observations' T2 range over components 1..2: mean and sample
    // deviation of the values present.
    const NCDataVector<float> v = mModels.at(kPCA)->GetT2Range(1, 2);
    double sum = 0.0, squares = 0.0;
    int n = 0;
    for (int i = 1; i <= v.Size(); ++i)
        if (v[i] != -99.0f) {
            sum += v[i];
            ++n;
        }
    ASSERT_GT(n, 2);
    const double mean = sum / n;
    for (int i = 1; i <= v.Size(); ++i)
        if (v[i] != -99.0f)
            squares += (v[i] - mean) * (v[i] - mean);
    const double sd = std::sqrt(squares / (n - 1));

    const Matrix R = Accessor().GetMatrix().GetAlignedT2RangeMat(kPCA, 1, 2, nullptr);
    ASSERT_EQ(R.SizeRows(), kBatches);
    ASSERT_EQ(R.SizeColumns(), 2 * G);
    const List list{-1, 3, 0};
    const Matrix L = Accessor().GetMatrix().GetAlignedT2RangeMat(kPCA, 2, 1, &list);
    ASSERT_EQ(L.SizeRows(), 3);
    ASSERT_EQ(L.SizeColumns(), 2 * G);
    EXPECT_EQ(Vec(L[2]), Vec(R[3]));
    for (int j = 1; j <= 2 * G; ++j) {
        if (j <= G) {
            EXPECT_NEAR(L[1][j], mean, 1e-5 * mean) << j;
            EXPECT_NEAR(L[3][j], sd, 1e-5 * sd) << j;
        } else {
            EXPECT_EQ(L[1][j], -99.0f) << j;
            EXPECT_EQ(L[3][j], -99.0f) << j;
        }
    }
    // The table of the two rows holds the same values.
    const auto pStats = Accessor().GetAlignedT2RangeStdDevAndAverage(kPCA, 1, 2, true, true);
    ASSERT_EQ(pStats->mData.SizeRows(), 2);
    EXPECT_EQ(Vec(pStats->mData[1]), Vec(L[1]));
    EXPECT_EQ(Vec(pStats->mData[2]), Vec(L[3]));
}

// The share of each batch above the 99% limit of the model's batches.
TEST_F(BatchAlignedResults, T2RangeSharesAboveTheLimitEqualNumpy)
{
    for (const auto& [iModel, strName] : {std::pair{kPLS, std::string("pls")}, std::pair{kPCA, std::string("pca")}})
        for (const auto& [lo, hi] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 2}}) {
            const std::string key = strName + "_t2range_" + std::to_string(lo) + "_" + std::to_string(hi) + "_ooc";
            const auto pShares = Accessor().GetMatrix().GetT2RangeAlignedOOCBatchSumsMatrix(iModel, lo, hi);
            ExpectBlock(*pShares, RefBlock(key), 1e-4, false, key);
        }
    const auto pTable = Accessor().GetT2RangeAlignedOOCBatchSums(kPLS, 2, 1);
    EXPECT_EQ(RowNames(*pTable),
              (std::vector<std::string>{"M2.T2Range[1-2] Aligned percent of area outside T2Crit 0.99"}));
    EXPECT_EQ(ColumnNames(*pTable), (std::vector<std::string>{"M5", "M6", "M%7", "M8", "M9"}));
}

// The limit float(A(N - 1)) / float(N - A) * F.isf(0.01f, A, N - A).
TEST_F(BatchAlignedResults, T2LimitsOfBatchesEqualScipy)
{
    using GetProjectDataAlignedDetail::T2CritOfBatches;
    for (const auto& [A, N] : {std::pair{2, 10}, std::pair{3, 20}, std::pair{1, 5}, std::pair{2, 5}}) {
        const double ref = mRef.mScalars.at("t2crit_" + std::to_string(A) + "_" + std::to_string(N));
        EXPECT_NEAR(T2CritOfBatches(A, N), ref, 1e-4 * ref) << A << " " << N;
    }
    EXPECT_NEAR(T2CritOfBatches(2, 10), 19.4605, 1e-4 * 19.4605);
    EXPECT_NEAR(T2CritOfBatches(3, 20), 17.385, 1e-4 * 17.385);
    for (const auto& [A, N] : {std::pair{5, 5}, std::pair{6, 5}, std::pair{0, 5}})
        EXPECT_EQ(Message([&, A = A, N = N] { T2CritOfBatches(A, N); }), "T2Crit can not be calculated.");
    // The model's T2 limits count its five batches.
    const double ref = mRef.mScalars.at("t2crit_2_5");
    EXPECT_NEAR(Accessor().GetMatrix().GetT2Crit(kPLS, 2, 0.01f, nullptr), ref, 1e-4 * ref);
    EXPECT_NEAR(Accessor().GetMatrix().GetT2RangeCrit(kPLS, 1, 2, 0.01f, nullptr), ref, 1e-4 * ref);
    EXPECT_EQ(Accessor().GetMatrix().GetT2RangeCrit(kPLS, 1, 5, 0.01f, nullptr), -99.0f);
    EXPECT_EQ(Accessor().GetMatrix().GetT2Crit(kPLS, 0, 0.01f, nullptr), 0.0f);
}

// With the project's batch series one that tells no batch apart, the
// model's observations form a single phase segment: no T2 limit, not even
// the 0 of no component.
TEST_F(BatchAlignedResults, T2LimitOfNoComponentNeedsTwoPhaseSegments)
{
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& m = accessor.GetMatrix();
    EXPECT_EQ(m.GetT2Crit(kPLS, 0, 0.01f, nullptr), 0.0f);
    NCObservations& observations = mpProject->GetObservations();
    observations.SetRawBatchID(observations.AddSecondaryID("One batch"));
    EXPECT_EQ(m.GetT2RangeCrit(kPLS, 1, 1, 0.01f, nullptr), -99.0f);
    EXPECT_EQ(m.GetT2Crit(kPLS, 0, 0.01f, nullptr), -99.0f);
    EXPECT_EQ(m.GetT2Crit(kPLS, 0, -99.0f, nullptr), -99.0f);
    EXPECT_EQ(m.GetT2Crit(kPLS, 1, 0.01f, nullptr), -99.0f);
}

// The prediction set's T2 range: each observation against the model's score
// trajectories at its own day.
TEST_F(BatchAlignedResults, T2RangeOfPredictionsPlacesEachObservationOnTheGrid)
{
    const auto pRow = Accessor(kPLS).GetMatrix().GetT2RangePSMatrix(kPLS, 2, 1, mPredictions.at(kPLS));
    ExpectBlock(*pRow, RefBlock("pls_obs_bt2_1_2"), 1e-4, false, "batch T2");
    // Aligned, the prediction of the workset gives the model's own ranges.
    const Matrix R = Accessor(kPLS).GetMatrix().GetAlignedT2RangePSMat(kPLS, 1, 2, nullptr);
    ExpectBlock(R, RefBlock("pls_t2range_1_2"), 1e-4, false, "aligned PS");
}

// The kernel of the out-of-control sums.
TEST_F(BatchAlignedResults, OutOfControlSumsOfTheKernel)
{
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& m = accessor.GetMatrix();
    auto vec = [](std::initializer_list<float> v) {
        NCDataVector<float> out(static_cast<int>(v.size()));
        int i = 0;
        for (float x : v)
            out(++i, x);
        return out;
    };
    auto mat = [&](std::initializer_list<float> v) {
        Matrix M;
        M.InsertRow(1, vec(v));
        return M;
    };
    struct Case
    {
        Matrix X;
        NCDataVector<float> avg, sd;
        double k1, k2;
        float expected;
        const char* what;
    };
    const std::vector<Case> cases{
        {mat({4, -1}), vec({0, 0}), vec({1, 1}), 3, -3, static_cast<float>(RefRow("ooc_two_example", 1)[0]),
         "two-sided"},
        {mat({3, 1}), vec({1, 1}), vec({0.5f, 0.5f}), 2, -99, static_cast<float>(RefRow("ooc_one_example", 1)[0]),
         "one-sided"},
        {mat({3, 1}), vec({1, 1}), vec({1, 1}), 2, -99, 0.0f, "a point on the limit"},
        {mat({-99, -99}), vec({1, 1}), vec({1, 1}), 0.5, -99, 0.0f, "all missing"},
        {mat({-2, 0.5f}), vec({0, 0}), vec({1, 1}), 0, -99, -99.0f, "k1 = 0: a lower limit with no area under it"},
        {mat({-2, 0.5f}), vec({1, 1}), vec({1, 1}), 0, -99, 175.0f, "k1 = 0: below the average"},
        {mat({3, 3}), vec({-1, -1}), vec({0.5f, 0.5f}), 1, -99, -99.0f, "no area under the limit"},
        {mat({3, 3}), vec({1, 1}), vec({0, 0}), 1, -1, -99.0f, "a band of no width"},
        {mat({5, 0}), vec({0, 0}), vec({1, 1}), 1, 2, 350.0f, "both limits on one side"},
    };
    for (const Case& c : cases) {
        const Matrix S = m.GetOOCBatchSums(c.X, c.avg, c.sd, c.k1, c.k2);
        ASSERT_EQ(S.SizeRows(), 1) << c.what;
        ASSERT_EQ(S.SizeColumns(), 1) << c.what;
        EXPECT_FLOAT_EQ(S[1][1], c.expected) << c.what;
    }
    EXPECT_FLOAT_EQ(RefRow("ooc_two_example", 1)[0], 8.333333f);
    EXPECT_EQ(RefRow("ooc_one_example", 1)[0], 25.0);
    // No grid points: every batch 0.
    const Matrix none = m.GetOOCBatchSums(Matrix(3, 0), NCDataVector<float>(), NCDataVector<float>(), 1, -1);
    EXPECT_EQ(Vec(none[1]), std::vector<float>(3, 0.0f));
    // A band shorter than the trajectories breaks the sources' invariant.
    for (const auto& [avg, sd] : {std::pair{vec({0, 0}), vec({1, 1, 1})}, std::pair{vec({0, 0, 0}), vec({1, 1})}}) {
        try {
            m.GetOOCBatchSums(mat({4, -1, 100}), avg, sd, 3, -3);
            ADD_FAILURE() << "a band shorter than the trajectories was used";
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(e.Condition(), "B < 1 || P < 1 || (rAverage.Size() >= P && rStdDev.Size() >= P)");
        }
    }
}

// Out-of-control sums of the aligned X: against the column band of the
// batches (PLS) or the variable's own mean and deviation (PCA).
TEST_F(BatchAlignedResults, OutOfControlSumsOfXEqualNumpy)
{
    for (int k = 1; k <= 4; ++k) {
        const std::string key = "xvar" + std::to_string(k);
        const GetProjectData accessor = Accessor();
        const GetProjectDataMatrix& m = accessor.GetMatrix();
        ExpectBlock(*m.GetXVarAlignedOOCBatchSumsMatrix(kPLS, true, true, XTerm(kPLS, k), 1, -1),
                    RefBlock(key + "_ooc_two"), 1e-4, false, key + " two-sided");
        ExpectBlock(*m.GetXVarAlignedOOCBatchSumsMatrix(kPLS, true, true, XTerm(kPLS, k), 1, -99),
                    RefBlock(key + "_ooc_one"), 1e-4, false, key + " one-sided");
        ExpectBlock(*m.GetXVarAlignedOOCBatchSumsMatrix(kPCA, true, true, XTerm(kPCA, k), 1, -1),
                    RefBlock(key + "_ooc_pca"), 1e-4, false, key + " PCA");
    }
    const auto pTable = Accessor().GetXVarAlignedOOCBatchSums(kPLS, true, true, XTerm(kPLS, 2), 2, -99);
    EXPECT_EQ(RowNames(*pTable),
              (std::vector<std::string>{"M2.XVar(Solar.R) Aligned percent of area outside 2 sigma"}));
    const auto pT = Accessor().GetTAlignedOOCBatchSums(kPLS, 1, 3, -3);
    EXPECT_EQ(RowNames(*pT), (std::vector<std::string>{"M2.T[1] Aligned percent of area outside 3, -3 sigma"}));
    EXPECT_EQ(pT->mData.SizeColumns(), kBatches);
    const auto pD = Accessor().GetDModXAlignedOOCBatchSums(kPLS, 2, 2.5);
    EXPECT_EQ(RowNames(*pD), (std::vector<std::string>{"M2.DModX[2] Aligned percent of area outside 2.5 sigma"}));
}

// The prediction of the workset data: its aligned tables equal the model's,
// under the prediction-set names; average and deviation tables name their
// rows by the statistic.
TEST_F(BatchAlignedResults, PredictionSetTablesAndStatisticTables)
{
    const GetProjectData accessor = Accessor(kPLS);
    const auto pTPS = accessor.GetAlignedTPS(kPLS, 1, nullptr);
    ExpectBlock(pTPS->mData, RefBlock("pls_t1"), 1e-4, true, "tPS");
    EXPECT_EQ(RowNames(*pTPS)[2], "M2.tPS[1] (Aligned): M%7");
    const auto pX = accessor.GetAlignedXVarPS(kPLS, true, true, XTerm(kPLS, 4), nullptr);
    ExpectBlock(pX->mData, RefBlock("xvar4"), 1e-5, false, "XVarPS");
    EXPECT_EQ(RowNames(*pX)[0], "M2.XVarPS(Temp)(Aligned): M5");
    const auto pY = accessor.GetAlignedYVarPS(kPLS, false, true, XTerm(kPLS, 4), nullptr);
    EXPECT_EQ(RowNames(*pY)[0], "M2.YVarPS(Temp)(as WS)(Aligned): M5");
    const auto pD = accessor.GetAlignedDModXPS(kPLS, 2, TriState::Default, TriState::Default, nullptr);
    EXPECT_EQ(RowNames(*pD)[0], "M2.DModXPS[2] (Aligned): M5");
    EXPECT_EQ(pD->mData.SizeRows(), kBatches);
    const auto pTime = accessor.GetAlignedTimeMaturityPS(kPLS);
    EXPECT_EQ(RowNames(*pTime), (std::vector<std::string>{"M2.TimeMaturityPS (Aligned)"}));
    std::vector<double> grid = RefRow("grid", 1);
    ExpectBlock(pTime->mData, {grid}, 1e-6, false, "time PS");
    const auto pTime2 = accessor.GetAlignedTimeMaturity(kPLS);
    EXPECT_EQ(RowNames(*pTime2), (std::vector<std::string>{"M2.Time/Maturity (Aligned)"}));

    const auto pXStats = accessor.GetAlignedXVarPSStdDevAndAverage(kPLS, true, true, XTerm(kPLS, 1), false, true);
    EXPECT_EQ(RowNames(*pXStats), (std::vector<std::string>{"M2.XVarPS:Ozone (Std. Dev.)"}));
    ExpectBlock(pXStats->mData, {RefRow("xvar1_stats", 2)}, 1e-5, false, "XVarPS deviation");
    const auto pTStats = accessor.GetAlignedTStdDevAndAverage(kPLS, 1, true, true);
    EXPECT_EQ(RowNames(*pTStats), (std::vector<std::string>{"M2.t[1] (Avg)", "M2.t[1] (Std. Dev.)"}));
    EXPECT_EQ(accessor.GetAlignedTStdDevAndAverage(kPLS, 3, true, true), nullptr);
    const auto pRangePS = accessor.GetAlignedT2RangePSStdDevAndAverage(kPLS, 2, 1, true, false);
    EXPECT_EQ(RowNames(*pRangePS), (std::vector<std::string>{"M2.T2RangePS[1 - 2] (Avg)"}));
    ExpectBlock(pRangePS->mData, {RefRow("pls_t2range_1_2_stats", 1)}, 1e-4, false, "T2RangePS average");
    const auto pLimits = accessor.GetLLLimits(GetProjectDataMatrix::eLimitDModX, kPLS, 2, 1);
    EXPECT_EQ(RowNames(*pLimits), (std::vector<std::string>{"M2(DModX(Mean))", "M2(DModX(StdDev))"}));
    // The columns: one per grid point, every batch reaching each.
    const ColumnIDs columns = accessor.GetAlignedColumnIDs(kPLS, nullptr);
    ASSERT_EQ(static_cast<std::size_t>(columns.Size()), grid.size());
    EXPECT_EQ(columns.GetAlignmentObjects()[0].mvecBatches, (std::vector<std::string>{"M%7", "M5", "M6", "M8", "M9"}));
    const List two{2};
    EXPECT_EQ(accessor.GetAlignedColumnIDs(kPLS, &two).GetAlignmentObjects()[0].mvecBatches,
              (std::vector<std::string>{"M6"}));
    // Orthogonal scores need an OPLS model.
    EXPECT_EQ(Message([&] { accessor.GetAlignedTO(kPLS, 1, nullptr); }), "Model 2 is not an OPLS model");
}

// A dataset phase without a model: numbers and names are checked first.
TEST_F(BatchAlignedResults, DatasetTrajectoriesCheckTheirDataset)
{
    for (int iDataSet : {0, 2, -1})
        EXPECT_EQ(Message([&] { Accessor().GetAlignedVarDS(iDataSet, 0, VarID(1), nullptr); }),
                  "Illegal index for dataset.");
    EXPECT_EQ(Message([&] { Accessor().GetAlignedVarDS(1, 0, 999999u, nullptr); }),
              "VarDS(aligned): Variable could not be found in dataset.");
    EXPECT_EQ(Message([&] { Accessor().GetAlignedTimeMaturityDS(7, 0); }), "Illegal index for dataset.");
    // A dataset whose variables name no maturity (no Y-block variable).
    EXPECT_EQ(Message([&] { Accessor().GetAlignedVarDS(1, 0, VarID(1), nullptr); }), "No Y-variable available.");
    EXPECT_EQ(Message([&] { Accessor().GetAlignedTimeMaturityDS(1, 0); }), "No Y-variable available.");
    EXPECT_EQ(Message([&] { Accessor().GetAlignedDSColumnIDs(1, 0, nullptr); }), "No Y-variable available.");
}

// Whole X observations of May between and beyond its days: before its first
// day the line through its first two days, after its last day the line
// through its last two, a day it holds its row, a missing maturity a
// missing row; the rows come in the order of the maturities asked for
// (Wind and Temp, which airquality has for every day).
TEST_F(BatchAlignedResults, AlignedXObservationsExtrapolateFromTheEndPairs)
{
    std::vector<int> may;
    for (int r = 1; r <= N; ++r)
        if (Month(r) == 5)
            may.push_back(r);
    ASSERT_GT(may.size(), 3u);
    const auto day = [&](int r) { return RefRow("data", r)[4]; };
    const int r1 = may[0], r2 = may[1], rn1 = may[may.size() - 2], rn = may.back();
    const double before = day(r1) - 0.5, after = day(rn) + 2.0, between = 0.25 * day(r1) + 0.75 * day(r2);
    NCDataVector<float> maturities(4);
    maturities(1, static_cast<float>(after));
    maturities(2, static_cast<float>(before));
    maturities(3, -99.0f);
    maturities(4, static_cast<float>(between));
    const auto pRows = Accessor().GetMatrix().GetAlignedXObs(kPLS, true, true, maturities, "M5", nullptr, TriState::No);
    ASSERT_NE(pRows, nullptr);
    ASSERT_EQ(pRows->SizeRows(), 4);
    const auto line = [&](int ra, int rb, double m, int k) {
        const double xa = RefRow("data", ra)[static_cast<std::size_t>(k) - 1];
        const double xb = RefRow("data", rb)[static_cast<std::size_t>(k) - 1];
        return xa + (xb - xa) * (m - day(ra)) / (day(rb) - day(ra));
    };
    for (const int k : {3, 4}) {
        SCOPED_TRACE(k);
        EXPECT_NEAR((*pRows)[1][k], line(rn1, rn, after, k), 1e-4);
        EXPECT_NEAR((*pRows)[2][k], line(r1, r2, before, k), 1e-4);
        EXPECT_EQ((*pRows)[3][k], -99.0f);
        EXPECT_NEAR((*pRows)[4][k], line(r1, r2, between, k), 1e-4);
    }
    // Back-transformed values are unscaled whatever the first switch says.
    const auto pBack =
        Accessor().GetMatrix().GetAlignedXObs(kPLS, false, true, maturities, "M5", nullptr, TriState::No);
    ASSERT_NE(pBack, nullptr);
    for (int i = 1; i <= 4; ++i)
        for (const int k : {3, 4})
            EXPECT_EQ((*pBack)[i][k], (*pRows)[i][k]) << i << " " << k;
}

// The dataset aligned on its own once Day is its Y variable: Day's default
// treatment (smoothed, shifted) starts every month at 0, so the phase's
// grid is the model's less one day, and the months on it are numpy.interp
// of the raw values (the model's aligned X in original units), the
// statistic rows nanmean and nanstd(ddof=1); the rows read the variable's
// name, a listed batch gives its own row and names the columns' batches,
// and the maturity table is the shifted grid under its own name.
TEST_F(BatchAlignedResults, DatasetTrajectoriesAreTheBatchesOnTheirOwnGrid)
{
    const_cast<VariableInfo*>(mpProject->GetVariables().GetVariableInfo(VarID(5)))->SetBlock(VariableInfo::Y_BLOCK);
    const GetProjectData accessor = Accessor();
    const auto pTemp = accessor.GetAlignedVarDS(1, 0, VarID(4), nullptr);
    ASSERT_NE(pTemp, nullptr);
    ExpectBlock(pTemp->mData, RefBlock("xvar4"), 1e-5, false, "VarDS");
    EXPECT_EQ(RowNames(*pTemp),
              (std::vector<std::string>{"DS1.Temp (Aligned): M5", "DS1.Temp (Aligned): M6", "DS1.Temp (Aligned): M%7",
                                        "DS1.Temp (Aligned): M8", "DS1.Temp (Aligned): M9"}));
    std::vector<double> shifted = RefRow("grid", 1);
    for (double& g : shifted)
        g -= 1.0;
    ASSERT_EQ(ColumnNames(*pTemp).size(), shifted.size());
    EXPECT_EQ(ColumnNames(*pTemp).front(), "0");
    EXPECT_EQ(ColumnNames(*pTemp).back(), "29");
    const auto pStats = accessor.GetAlignedVarDSStdDevAndAverage(1, 0, VarID(4), true, true);
    ExpectBlock(pStats->mData, RefBlock("xvar4_stats"), 1e-5, false, "VarDS statistics");
    EXPECT_EQ(RowNames(*pStats),
              (std::vector<std::string>{"DS1.Temp (Aligned) (Avg)", "DS1.Temp (Aligned) (Std. Dev.)"}));
    const List listed{3, 1};
    const auto pListed = accessor.GetAlignedVarDS(1, 0, VarID(1), &listed);
    const auto pOzone = accessor.GetAlignedVarDS(1, 0, VarID(1), nullptr);
    ASSERT_EQ(pListed->mData.SizeRows(), 2);
    EXPECT_EQ(Row(*pListed, 1), Row(*pOzone, 3));
    EXPECT_EQ(Row(*pListed, 2), Row(*pOzone, 1));
    ExpectBlock(pOzone->mData, RefBlock("xvar1"), 1e-5, false, "VarDS Ozone");
    EXPECT_EQ(pListed->mColumnIDs.GetAlignmentObjects()[0].mvecBatches, (std::vector<std::string>{"M%7", "M5"}));
    const auto pTime = accessor.GetAlignedTimeMaturityDS(1, 0);
    EXPECT_EQ(RowNames(*pTime), (std::vector<std::string>{"DS1.Time/Maturity (Aligned)"}));
    ExpectBlock(pTime->mData, {shifted}, 1e-6, false, "DS grid");
    EXPECT_FALSE(pTime->mRowIDs.IsDecodeTime(1));
    const List beyond{6};
    EXPECT_EQ(Message([&] { accessor.GetAlignedVarDS(1, 0, VarID(1), &beyond); }), "Batch index not found.");
}

// The column objects of batches with phase iterations: A and C have two, B
// one, so there are two blocks of the grid; each block names the batches
// that reach its iteration, cut to the selected ones; a list of only
// statistic rows selects the unnamed batch, which no batch is; the column
// count never depends on the selection.
TEST(BatchAlignedColumns, ObjectsNameTheBatchesOfEachPhaseIteration)
{
    NCObservations observations;
    observations.AddSecondaryID("$BatchID");
    observations.SetRawBatchID(2);
    observations.AddSecondaryID("$PhaseIterationID");
    observations.SetRawPhaseIterationID(3);
    const std::vector<std::pair<std::string, std::string>> layout{{"A", "1"}, {"A", "1"}, {"A", "2"}, {"A", "2"},
                                                                  {"B", "1"}, {"B", "1"}, {"C", "1"}, {"C", "2"}};
    std::vector<std::unique_ptr<ObservationInfo>> owned;
    ObservationInfoVector infos;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        owned.push_back(std::make_unique<ObservationInfo>(
            std::vector<std::string>{'o' + std::to_string(i + 1), layout[i].first, layout[i].second},
            200u + static_cast<unsigned int>(i)));
        infos.push_back(owned.back().get());
    }
    NCDataVector<float> grid(2);
    grid(1, 0.5f);
    grid(2, 1.5f);
    using Names = std::vector<std::string>;
    struct Case
    {
        const List* pList;
        Names first, second;
    };
    const List justB{2}, twiceC{3, 3}, statistics{-1, 0};
    for (const Case& c : {Case{nullptr, {"A", "B", "C"}, {"A", "C"}}, Case{&justB, {"B"}, {}},
                          Case{&twiceC, {"C"}, {"C"}}, Case{&statistics, {}, {}}}) {
        const auto objects = GetProjectDataAlignedDetail::GetAlignedIDs(4, observations, grid, infos, c.pList);
        ASSERT_EQ(objects.size(), 4u);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(objects[i].miPhase, 4);
            EXPECT_EQ(objects[i].miPhaseIteration, static_cast<int>(i / 2));
            EXPECT_EQ(objects[i].mfMaturity, grid[static_cast<int>(i % 2) + 1]);
            EXPECT_EQ(objects[i].mvecBatches, i < 2 ? c.first : c.second);
        }
    }
    const List beyond{4};
    EXPECT_EQ(Message([&] { GetProjectDataAlignedDetail::GetAlignedIDs(4, observations, grid, infos, &beyond); }),
              "Batch index not found.");
}

// Whole X observations of a batch at a maturity: at a day the batch holds,
// that day's row; nothing for no batch name or a batch the model lacks.
TEST_F(BatchAlignedResults, AlignedXObservationsOfABatch)
{
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& m = accessor.GetMatrix();
    const auto pRow = m.GetAlignedXObs(kPLS, true, true, 1.0f, "M%7", nullptr, TriState::No);
    ASSERT_NE(pRow, nullptr);
    // The first observation of July (day 1) in the reference data.
    int r = 1;
    while (Month(r) != 7)
        ++r;
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR((*pRow)[k], RefRow("data", r)[static_cast<std::size_t>(k) - 1], 1e-4) << k;
    EXPECT_EQ(m.GetAlignedXObs(kPLS, true, true, 1.0f, "", nullptr, TriState::No), nullptr);
    EXPECT_EQ(m.GetAlignedXObs(kPLS, true, true, 1.0f, nullptr, nullptr, TriState::No), nullptr);
    EXPECT_EQ(m.GetAlignedXObs(kPLS, true, true, 1.0f, "M12", nullptr, TriState::No), nullptr);
}

// Every aligned distance of the catalogue on the PLS model (two components)
// and its prediction set of the same batches, through the generic paths of
// both layers: the table holds the matrix layer's values bit for bit, one row
// per batch named by the row's name and the component; components 0..limit
// are read and others refused by both layers; the average and deviation rows
// of the statistics are the -1 and 0 rows of the batch list; the T2 of the
// model's batches and of the same batches predicted agree on the grid.
TEST_F(BatchAlignedResults, EveryAlignedDistanceRowKeepsTheRulesItStates)
{
    using namespace ResultCatalogue;
    const GetProjectData accessor = Accessor(kPLS);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const TriState::State eDefault = TriState::Default;
    const List statistics{-1, 0};
    for (int i = 0; i < static_cast<int>(AlignedDistance::End); ++i) {
        const auto e = static_cast<AlignedDistance>(i);
        const AlignedDistanceRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szName);
        EXPECT_EQ(static_cast<int>(row.eId), i);
        for (const int c : {0, 2}) {
            const Matrix values = matrix.GetAlignedDistanceMat(e, kPLS, c, eDefault, eDefault, nullptr);
            const auto pTable = accessor.GetAlignedDistanceQuantity(e, kPLS, c, eDefault, eDefault, nullptr);
            ASSERT_EQ(values.SizeRows(), kBatches);
            ASSERT_EQ(pTable->mData.SizeRows(), kBatches);
            for (int r = 1; r <= kBatches; ++r)
                EXPECT_EQ(Row(*pTable, r), Vec(values[r])) << r;
            const std::string strPrefix = "M2." + std::string(row.szName) + "[" + std::to_string(c) + "] (Aligned): ";
            EXPECT_EQ(RowNames(*pTable)[0].rfind(strPrefix, 0), 0u) << RowNames(*pTable)[0];
            // The statistic rows: the -1 and 0 entries of a batch list.
            const auto pStats = accessor.GetAlignedDistanceStatistics(e, kPLS, c, eDefault, eDefault, true, true);
            ASSERT_NE(pStats, nullptr);
            ASSERT_EQ(pStats->mData.SizeRows(), 2);
            const Matrix listed = matrix.GetAlignedDistanceMat(e, kPLS, c, eDefault, eDefault, &statistics);
            ASSERT_EQ(listed.SizeRows(), 2);
            for (int r = 1; r <= 2; ++r) {
                const std::vector<float> stat = Row(*pStats, r), rowOfList = Vec(listed[r]);
                ASSERT_EQ(stat.size(), rowOfList.size());
                for (std::size_t j = 0; j < stat.size(); ++j)
                    EXPECT_NEAR(stat[j], rowOfList[j], 1e-4 * (1.0 + std::fabs(rowOfList[j]))) << r << ", " << j;
            }
        }
        // The model's stored trajectories exist for its components only;
        // the distances computed per observation are left to their source
        // (see DistancesPerObservationLeaveTheComponentToTheirSource).
        if (row.getStored) {
            for (const int c : {-1, 3}) {
                EXPECT_EQ(Message([&] { matrix.GetAlignedDistanceMat(e, kPLS, c, eDefault, eDefault, nullptr); }),
                          "Component out of range.")
                    << c;
                EXPECT_EQ(
                    Message([&] { accessor.GetAlignedDistanceQuantity(e, kPLS, c, eDefault, eDefault, nullptr); }),
                    "Component out of range.")
                    << c;
            }
        }
        // The out-of-control sums: one per batch, the band's limit checked;
        // a row without a band has none.
        if (row.eBand == AlignedDistance::End) {
            EXPECT_EQ(Message([&] { matrix.GetAlignedDistanceOOCBatchSumsMatrix(e, kPLS, 1, 1.0); }),
                      "No result name.");
        } else {
            const auto pSums = matrix.GetAlignedDistanceOOCBatchSumsMatrix(e, kPLS, 2, 1.0);
            EXPECT_EQ(pSums->SizeRows(), 1);
            EXPECT_EQ(pSums->SizeColumns(), kBatches);
            // Above the model's components the trajectories' own source
            // refuses first where they are computed.
            const std::string strRefusal =
                row.getStored ? "Component out of range."
                              : Thrown([&] { mPredictions.at(kPLS)->GetDModX(3, eDefault, eDefault); });
            EXPECT_NE(strRefusal, "no error");
            EXPECT_EQ(Thrown([&] { matrix.GetAlignedDistanceOOCBatchSumsMatrix(e, kPLS, 3, 1.0); }), strRefusal);
        }
        // Stored trajectories have no statistics above the limit.
        if (row.getStored) {
            EXPECT_EQ(accessor.GetAlignedDistanceStatistics(e, kPLS, 3, eDefault, eDefault, true, true), nullptr);
        }
    }
    // The model's batches and the same batches predicted: one T2 on the grid.
    for (const int c : {1, 2}) {
        const Matrix model = matrix.GetAlignedDistanceMat(AlignedDistance::T2, kPLS, c, eDefault, eDefault, nullptr);
        const Matrix set = matrix.GetAlignedDistanceMat(AlignedDistance::T2PS, kPLS, c, eDefault, eDefault, nullptr);
        ExpectSameGrid(set, model, c);
    }
}

TEST_F(BatchAlignedResults, EveryAlignedScoreRowKeepsTheRulesItStates)
{
    using namespace ResultCatalogue;
    const GetProjectData accessor = Accessor(kPLS);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const List first{1};
    for (int i = 0; i < static_cast<int>(AlignedScore::End); ++i) {
        const auto e = static_cast<AlignedScore>(i);
        const AlignedScoreRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szName);
        const ObservationRow& observation = ResultCatalogue::Row(row.eObservation);
        // The orthogonal scores need a model fitted by the O2PLS method: both
        // layers refuse the PLS model with the lookup's text.
        if (observation.eFamily == Family::O2PLS) {
            const std::string strText = Message([&] { matrix.GetAlignedScoreMat(e, kPLS, 1, nullptr); });
            EXPECT_FALSE(strText.empty());
            EXPECT_NE(strText.find("Model 2 is not an O"), std::string::npos) << strText;
            EXPECT_EQ(Message([&] { accessor.GetAlignedScoreQuantity(e, kPLS, 1, nullptr); }), strText);
            continue;
        }
        for (const int c : {1, 2}) {
            const Matrix values = matrix.GetAlignedScoreMat(e, kPLS, c, nullptr);
            const auto pTable = accessor.GetAlignedScoreQuantity(e, kPLS, c, nullptr);
            ASSERT_EQ(values.SizeRows(), kBatches);
            ASSERT_EQ(pTable->mData.SizeRows(), kBatches);
            for (int r = 1; r <= kBatches; ++r)
                EXPECT_EQ(Row(*pTable, r), Vec(values[r])) << r;
            const std::string strPrefix = "M2." + std::string(row.szName) + "[" + std::to_string(c) + "] (Aligned): ";
            EXPECT_EQ(RowNames(*pTable)[0].rfind(strPrefix, 0), 0u) << RowNames(*pTable)[0];
            // A batch list picks the batch's row.
            const Matrix one = matrix.GetAlignedScoreMat(e, kPLS, c, &first);
            ASSERT_EQ(one.SizeRows(), 1);
            EXPECT_EQ(Vec(one[1]), Vec(values[1]));
        }
        for (const int c : {0, 3}) {
            EXPECT_EQ(Message([&] { matrix.GetAlignedScoreMat(e, kPLS, c, nullptr); }), "Component out of range.") << c;
            EXPECT_EQ(Message([&] { accessor.GetAlignedScoreQuantity(e, kPLS, c, nullptr); }),
                      "Component out of range.")
                << c;
        }
    }
    // The model's stored trajectories and the same batches predicted: one
    // score on the grid.
    for (const int c : {1, 2}) {
        const Matrix model = matrix.GetAlignedScoreMat(AlignedScore::T, kPLS, c, nullptr);
        const Matrix set = matrix.GetAlignedScoreMat(AlignedScore::TPS, kPLS, c, nullptr);
        ExpectSameGrid(set, model, c);
    }
}

TEST_F(BatchAlignedResults, EveryAlignedTermRowKeepsTheRulesItStates)
{
    using namespace ResultCatalogue;
    const GetProjectData accessor = Accessor(kPLS);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const ColumnTerm& day = (*mModels.at(kPLS)->GetYTerms())[1];
    const TriState::State eYes = TriState::Yes;
    const List first{1};
    for (int i = 0; i < static_cast<int>(AlignedTerm::End); ++i) {
        const auto e = static_cast<AlignedTerm>(i);
        const AlignedTermRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szName);
        for (const int c : {1, 2}) {
            const Matrix values = matrix.GetAlignedTermMat(e, kPLS, c, eYes, eYes, nullptr);
            const auto pTable = accessor.GetAlignedTermQuantity(e, kPLS, c, true, true, day, nullptr);
            ASSERT_EQ(values.SizeRows(), kBatches);
            ASSERT_EQ(pTable->mData.SizeRows(), kBatches);
            for (int r = 1; r <= kBatches; ++r)
                EXPECT_EQ(Row(*pTable, r), Vec(values[r])) << r;
            const std::string strPrefix =
                "M2." + std::string(row.szName) + "[" + std::to_string(c) + "](Day)(Aligned): ";
            EXPECT_EQ(RowNames(*pTable)[0].rfind(strPrefix, 0), 0u) << RowNames(*pTable)[0];
            const Matrix one = matrix.GetAlignedTermMat(e, kPLS, c, eYes, eYes, &first);
            ASSERT_EQ(one.SizeRows(), 1);
            EXPECT_EQ(Vec(one[1]), Vec(values[1]));
        }
        // A model that predicts no Y: the stored trajectories are empty (the
        // table over them cannot be made), the prediction set's lookup
        // refuses it; the table says the same.
        const std::string strPCA = Message([&] { matrix.GetAlignedTermMat(e, kPCA, 1, eYes, eYes, nullptr); });
        EXPECT_EQ(Message([&] { accessor.GetAlignedTermQuantity(e, kPCA, 1, true, true, day, nullptr); }),
                  row.getStored ? "Could not create data." : strPCA);
        if (!row.getStored) {
            EXPECT_EQ(strPCA, "Model 1 is not a PLS or OPLS model.");
        } else {
            EXPECT_EQ(strPCA, "no error");
            EXPECT_EQ(matrix.GetAlignedTermMat(e, kPCA, 1, eYes, eYes, nullptr).SizeRows(), 0);
            // The stored trajectories span components 0..A.
            EXPECT_EQ(matrix.GetAlignedTermMat(e, kPLS, 0, eYes, eYes, nullptr).SizeRows(), kBatches);
            for (const int c : {-1, 3}) {
                EXPECT_EQ(Message([&] { matrix.GetAlignedTermMat(e, kPLS, c, eYes, eYes, nullptr); }),
                          "Component out of range.")
                    << c;
                EXPECT_EQ(Message([&] { accessor.GetAlignedTermQuantity(e, kPLS, c, true, true, day, nullptr); }),
                          "Component out of range.")
                    << c;
            }
        }
    }
    // The model's stored trajectories and the same batches predicted: one
    // predicted Y on the grid.
    for (const int c : {1, 2}) {
        const Matrix model = matrix.GetAlignedTermMat(AlignedTerm::YPred, kPLS, c, eYes, eYes, nullptr);
        const Matrix set = matrix.GetAlignedTermMat(AlignedTerm::YPredPS, kPLS, c, eYes, eYes, nullptr);
        ExpectSameGrid(set, model, c);
    }
}

TEST_F(BatchAlignedResults, EveryAlignedRangeRowKeepsTheRulesItStates)
{
    using namespace ResultCatalogue;
    const GetProjectData accessor = Accessor(kPLS);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const List statistics{-1, 0};
    for (int i = 0; i < static_cast<int>(AlignedRange::End); ++i) {
        const auto e = static_cast<AlignedRange>(i);
        const AlignedRangeRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szName);
        const std::string strName = "M2." + std::string(row.szName) + "[1 - 2]";
        // The pair in either order is one range; the table holds the
        // matrix layer's values bit for bit.
        const Matrix values = matrix.GetAlignedRangeMat(e, kPLS, 1, 2, nullptr);
        ASSERT_EQ(values.SizeRows(), kBatches);
        for (const auto& [lo, hi] : std::vector<std::pair<int, int>>{{1, 2}, {2, 1}}) {
            const auto pTable = accessor.GetAlignedRangeQuantity(e, kPLS, lo, hi, nullptr);
            ASSERT_EQ(pTable->mData.SizeRows(), kBatches);
            for (int r = 1; r <= kBatches; ++r)
                EXPECT_EQ(Row(*pTable, r), Vec(values[r])) << lo << ", " << r;
            EXPECT_EQ(RowNames(*pTable)[0].rfind(strName + " (Aligned): ", 0), 0u) << RowNames(*pTable)[0];
        }
        // The statistics: the -1 and 0 entries of a batch list, named as the
        // row says.
        const Matrix listed = matrix.GetAlignedRangeMat(e, kPLS, 1, 2, &statistics);
        const auto pStats = accessor.GetAlignedRangeStatistics(e, kPLS, 2, 1, true, true);
        ASSERT_NE(pStats, nullptr);
        ASSERT_EQ(pStats->mData.SizeRows(), 2);
        ASSERT_EQ(listed.SizeRows(), 2);
        for (int r = 1; r <= 2; ++r) {
            const std::vector<float> stat = Row(*pStats, r), rowOfList = Vec(listed[r]);
            ASSERT_EQ(stat.size(), rowOfList.size());
            for (std::size_t j = 0; j < stat.size(); ++j)
                EXPECT_NEAR(stat[j], rowOfList[j], 1e-4 * (1.0 + std::fabs(rowOfList[j]))) << r << ", " << j;
        }
        if (row.bStatisticsAsBatches) {
            EXPECT_EQ(RowNames(*pStats), RowNames(*accessor.GetAlignedRangeQuantity(e, kPLS, 1, 2, &statistics)));
        } else {
            EXPECT_EQ(RowNames(*pStats)[0], strName + " (Avg)");
        }
        // The out-of-control sums: one row over the model's batches, named
        // by the row's text.
        const auto pSums = accessor.GetAlignedRangeOOCBatchSums(e, kPLS, 2, 1);
        EXPECT_EQ(pSums->mData.SizeRows(), 1);
        EXPECT_EQ(pSums->mData.SizeColumns(), kBatches);
        EXPECT_EQ(Row(*pSums, 1), Vec((*matrix.GetAlignedRangeOOCBatchSumsMatrix(e, kPLS, 1, 2))[1]));
        EXPECT_EQ(RowNames(*pSums)[0].rfind("M2." + std::string(row.szName) + "[1-2] Aligned", 0), 0u)
            << RowNames(*pSums)[0];
        for (float v : Row(*pSums, 1))
            EXPECT_TRUE(v >= 0.0f && v <= 100.0f) << v;
        // A range from component 0 is refused by both layers (see
        // T2RangesOutsideTheirPreconditionsAreInternalErrors).
        EXPECT_THROW(matrix.GetAlignedRangeMat(e, kPLS, 0, 2, nullptr), NCInternalError);
        EXPECT_THROW(accessor.GetAlignedRangeQuantity(e, kPLS, 0, 2, nullptr), NCInternalError);
    }
}

// The T2 range is asked for components 1 .. the score vectors (2 here) and
// batch entries -1 .. the batches only: a caller that breaks this meets an
// internal error, never a refusal of its own request, for the model's
// batches and the prediction set's, PLS and PCA alike.
TEST_F(BatchAlignedResults, T2RangesOutsideTheirPreconditionsAreInternalErrors)
{
    const GetProjectData pls = Accessor(kPLS), pca = Accessor(kPCA);
    const List beyond{1, kBatches + 1}, belowAverage{-2}, good{-1, 0, kBatches};
    const struct
    {
        int lo, hi;
        const List* pBatches;
        const char* szText;
    } cases[] = {{0, 2, nullptr, "Component out of range."}, {2, 0, nullptr, "Component out of range."},
                 {1, 3, nullptr, "Component out of range."}, {-1, 1, &good, "Component out of range."},
                 {1, 2, &beyond, "Batch index not found."},  {1, 1, &belowAverage, "Batch index not found."}};
    for (const int iModel : {kPLS, kPCA}) {
        const GetProjectDataMatrix& m = (iModel == kPLS ? pls : pca).GetMatrix();
        for (const bool bSet : {false, true}) {
            SCOPED_TRACE(std::to_string(iModel) + (bSet ? " set" : " model"));
            auto range = [&](int lo, int hi, const List* p) {
                return bSet ? m.GetAlignedT2RangePSMat(iModel, lo, hi, p) : m.GetAlignedT2RangeMat(iModel, lo, hi, p);
            };
            // Within the preconditions: the listed rows.
            EXPECT_EQ(range(1, 2, &good).SizeRows(), 3);
            for (const auto& c : cases) {
                SCOPED_TRACE(std::to_string(c.lo) + " - " + std::to_string(c.hi));
                try {
                    range(c.lo, c.hi, c.pBatches);
                    ADD_FAILURE() << "no error";
                } catch (const NCInternalError& e) {
                    EXPECT_NE(e.Why(std::locale::classic()).find(c.szText), std::string::npos)
                        << e.Why(std::locale::classic());
                } catch (const NCError& e) {
                    ADD_FAILURE() << "a caller's error: " << e.Why(std::locale::classic());
                }
            }
        }
    }
}

// The statistics and out-of-control sums of the aligned scores: the model's
// stored average and deviation rows bit for bit, the prediction set's the
// statistics of its aligned scores (the model's rows to 1e-3 for the same
// batches), the sums against the band the row names, both layers alike.
TEST_F(BatchAlignedResults, EveryAlignedScoreRowsStatisticsKeepTheRulesItStates)
{
    using namespace ResultCatalogue;
    const GetProjectData accessor = Accessor(kPLS);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const auto* pModel = dynamic_cast<const NCBatchModel*>(mModels.at(kPLS).get());
    ASSERT_NE(pModel, nullptr);
    for (int i = 0; i < static_cast<int>(AlignedScore::End); ++i) {
        const auto e = static_cast<AlignedScore>(i);
        const AlignedScoreRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szName);
        if (ResultCatalogue::Row(row.eObservation).eFamily == Family::O2PLS) {
            // The PLS model has no orthogonal scores: refused by both layers
            // with the lookup's text.
            const std::string strText = Message([&] { matrix.GetAlignedScoreStatistic(e, kPLS, 1, false); });
            EXPECT_NE(strText.find("Model 2 is not an O"), std::string::npos) << strText;
            EXPECT_EQ(Message([&] { accessor.GetAlignedScoreStatistics(e, kPLS, 1, true, true); }), strText);
            const std::string strSums = Message([&] { matrix.GetAlignedScoreOOCBatchSumsMatrix(e, kPLS, 1, 2, -2); });
            EXPECT_NE(strSums.find("Model 2 is not an O"), std::string::npos) << strSums;
            EXPECT_EQ(Message([&] { accessor.GetAlignedScoreOOCBatchSums(e, kPLS, 1, 2, -2); }), strSums);
            continue;
        }
        const AlignedScoreRow& band = ResultCatalogue::Row(row.eBand);
        ASSERT_NE(band.getStoredAverage, nullptr);
        for (const int c : {1, 2}) {
            const auto pAverage = matrix.GetAlignedScoreStatistic(e, kPLS, c, false);
            const auto pStdDev = matrix.GetAlignedScoreStatistic(e, kPLS, c, true);
            ASSERT_EQ(pAverage->SizeRows(), 1);
            ASSERT_EQ(pStdDev->SizeRows(), 1);
            const std::vector<float> storedAverage = Vec(*band.getStoredAverage(*pModel, c));
            const std::vector<float> storedStdDev = Vec(*band.getStoredStdDev(*pModel, c));
            if (row.getAverage) {
                EXPECT_EQ(Vec((*pAverage)[1]), storedAverage);
                EXPECT_EQ(Vec((*pStdDev)[1]), storedStdDev);
            } else {
                Matrix stats = *pAverage;
                stats.InsertRow(2, (*pStdDev)[1]);
                Matrix stored;
                stored.InsertRow(1, *band.getStoredAverage(*pModel, c));
                stored.InsertRow(2, *band.getStoredStdDev(*pModel, c));
                ExpectSameGrid(stats, stored, c);
            }
            // The table: both rows as the matrix layer gives them, named
            // "M2.<name>[c]<suffix> (Avg...)".
            const auto pTable = accessor.GetAlignedScoreStatistics(e, kPLS, c, true, true);
            ASSERT_NE(pTable, nullptr);
            ASSERT_EQ(pTable->mData.SizeRows(), 2);
            EXPECT_EQ(Row(*pTable, 1), Vec((*pAverage)[1]));
            EXPECT_EQ(Row(*pTable, 2), Vec((*pStdDev)[1]));
            const std::string strPrefix =
                "M2." + std::string(row.szName) + "[" + std::to_string(c) + "]" + row.szStatisticsSuffix + " (";
            EXPECT_EQ(RowNames(*pTable)[0].rfind(strPrefix + "Avg", 0), 0u) << RowNames(*pTable)[0];
            EXPECT_EQ(RowNames(*pTable)[1].rfind(strPrefix + "Std. Dev.", 0), 0u) << RowNames(*pTable)[1];
            // The sums: the trajectories against the model's stored band.
            const Matrix trajectories = matrix.GetAlignedScoreMat(e, kPLS, c, nullptr);
            const Matrix expected = matrix.GetOOCBatchSums(trajectories, *band.getStoredAverage(*pModel, c),
                                                           *band.getStoredStdDev(*pModel, c), 2, -2);
            const auto pSums = matrix.GetAlignedScoreOOCBatchSumsMatrix(e, kPLS, c, 2, -2);
            ASSERT_EQ(pSums->SizeRows(), 1);
            ASSERT_EQ(pSums->SizeColumns(), kBatches);
            EXPECT_EQ(Vec((*pSums)[1]), Vec(expected[1]));
            const auto pSumTable = accessor.GetAlignedScoreOOCBatchSums(e, kPLS, c, 2, -2);
            EXPECT_EQ(Row(*pSumTable, 1), Vec((*pSums)[1]));
            const std::string strName = "M2." + std::string(row.getAverage ? "T" : "TPS") + "[" + std::to_string(c) +
                                        "] Aligned percent of area outside 2, -2 sigma";
            EXPECT_EQ(RowNames(*pSumTable)[0], strName);
        }
        // Components outside the rows: refused, except that the model's
        // table gives none above its components.
        for (const int c : {0, 3}) {
            EXPECT_EQ(Message([&] { matrix.GetAlignedScoreStatistic(e, kPLS, c, false); }), "Component out of range.")
                << c;
            EXPECT_EQ(Message([&] { matrix.GetAlignedScoreOOCBatchSumsMatrix(e, kPLS, c, 2, -2); }),
                      "Component out of range.")
                << c;
        }
        if (row.getTableLimit) {
            EXPECT_EQ(accessor.GetAlignedScoreStatistics(e, kPLS, 3, true, true), nullptr);
        } else {
            EXPECT_EQ(Message([&] { accessor.GetAlignedScoreStatistics(e, kPLS, 3, true, true); }),
                      "Component out of range.");
        }
    }
}

// The statistics and out-of-control sums of the aligned predicted Y: the
// model's stored rows bit for bit in the matrix layer, the statistics of
// the predicted values aligned in the table layer (the stored rows to 1e-3,
// the prediction set's the model's), the sums against the column band of
// the model's trajectories.
TEST_F(BatchAlignedResults, EveryAlignedTermRowsStatisticsKeepTheRulesItStates)
{
    using namespace ResultCatalogue;
    const GetProjectData accessor = Accessor(kPLS);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const auto* pModel = dynamic_cast<const NCBatchModel*>(mModels.at(kPLS).get());
    ASSERT_NE(pModel, nullptr);
    const ColumnTerm& day = (*mModels.at(kPLS)->GetYTerms())[1];
    const TriState::State eYes = TriState::Yes;
    for (int i = 0; i < static_cast<int>(AlignedTerm::End); ++i) {
        const auto e = static_cast<AlignedTerm>(i);
        const AlignedTermRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szName);
        const AlignedTermRow& band = ResultCatalogue::Row(row.eBand);
        ASSERT_NE(band.getStoredAverage, nullptr);
        for (const int c : {1, 2}) {
            if (row.getStoredAverage) {
                EXPECT_EQ(Vec((*matrix.GetAlignedTermStatistic(e, kPLS, c, eYes, eYes, false))[1]),
                          Vec(*row.getStoredAverage(*pModel, c, eYes, eYes)));
                EXPECT_EQ(Vec((*matrix.GetAlignedTermStatistic(e, kPLS, c, eYes, eYes, true))[1]),
                          Vec(*row.getStoredStdDev(*pModel, c, eYes, eYes)));
            } else {
                EXPECT_EQ(Message([&] { matrix.GetAlignedTermStatistic(e, kPLS, c, eYes, eYes, false); }),
                          "No result name.");
            }
            const auto pTable = accessor.GetAlignedTermStatistics(e, kPLS, c, true, true, day, true, true);
            ASSERT_NE(pTable, nullptr);
            ASSERT_EQ(pTable->mData.SizeRows(), 2);
            const Matrix& stats = pTable->mData;
            Matrix stored;
            stored.InsertRow(1, *band.getStoredAverage(*pModel, c, eYes, eYes));
            stored.InsertRow(2, *band.getStoredStdDev(*pModel, c, eYes, eYes));
            ExpectSameGrid(stats, stored, c);
            EXPECT_EQ(RowNames(*pTable)[0].rfind("M2." + std::string(row.szName) + ":Day (Avg", 0), 0u)
                << RowNames(*pTable)[0];
            // The sums: against the column means and deviations of the
            // model's trajectories; the same batches predicted judge alike.
            const auto pSums = matrix.GetAlignedTermOOCBatchSumsMatrix(e, kPLS, c, true, true, 2, -2);
            ASSERT_EQ(pSums->SizeRows(), 1);
            ASSERT_EQ(pSums->SizeColumns(), kBatches);
            const auto pModelSums = matrix.GetAlignedTermOOCBatchSumsMatrix(row.eBand, kPLS, c, true, true, 2, -2);
            for (int b = 1; b <= kBatches; ++b)
                EXPECT_NEAR((*pSums)[1][b], (*pModelSums)[1][b], 1e-2 * (1.0 + std::fabs((*pModelSums)[1][b]))) << b;
            const auto pSumTable = accessor.GetAlignedTermOOCBatchSums(e, kPLS, c, true, true, day, 2, -2);
            EXPECT_EQ(Row(*pSumTable, 1), Vec((*pSums)[1]));
            EXPECT_EQ(RowNames(*pSumTable)[0], "M2." + std::string(row.szName) + "[" + std::to_string(c) +
                                                   "](Day) Aligned percent of area outside 2, -2 sigma");
        }
        // A model that predicts no Y: the statistics computed from its
        // predictions are refused; its stored trajectories are empty, so
        // their statistic has no rows and the sums over them no columns
        // (the table over those cannot be made); the prediction set's sums
        // are refused.
        const std::string strPCA =
            Message([&] { accessor.GetAlignedTermStatistics(e, kPCA, 1, true, true, day, true, true); });
        EXPECT_EQ(strPCA, "Model 1 is not a PLS or OPLS model.");
        if (row.getStored) {
            EXPECT_EQ(matrix.GetAlignedTermStatistic(e, kPCA, 1, eYes, eYes, false)->SizeRows(), 0);
            const auto pSums = matrix.GetAlignedTermOOCBatchSumsMatrix(e, kPCA, 1, true, true, 2, -2);
            EXPECT_EQ(pSums->SizeColumns(), 0);
            EXPECT_EQ(Message([&] { accessor.GetAlignedTermOOCBatchSums(e, kPCA, 1, true, true, day, 2, -2); }),
                      "Could not create data.");
        } else {
            EXPECT_EQ(Message([&] { matrix.GetAlignedTermOOCBatchSumsMatrix(e, kPCA, 1, true, true, 2, -2); }), strPCA);
        }
    }
}

// The statistic builders' preconditions: a type name, a source of the values
// and one matrix row per row name; each reported with its condition.
TEST_F(BatchAlignedResults, StatisticBuildersReportTheirPreconditions)
{
    const GetProjectData accessor = Accessor(kPLS);
    const ColumnTerm& day = (*mModels.at(kPLS)->GetYTerms())[1];
    const NCDataVector<float> values(4, 1.0f);
    const NCDataMatrix<float> oneRow(1, 3, 0.0f);
    auto condition = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const PreconditionViolation& e) {
            return e.Condition();
        }
        return std::string("no violation");
    };
    const std::string strNoSource = "pBatchModel != NULL || pPred != NULL";
    const std::string strRows = "rCompMat.SizeRows() == static_cast<int32>(oRowNames.size())";
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] {
             accessor.CreateAlignedComponentAverageProjectData(oneRow, kPLS, 1, true, false, nullptr, nullptr, true);
         },
         "szType != nullptr"},
        {[&] { accessor.CreateAlignedComponentAverageProjectData(oneRow, kPLS, 1, 2, true, false, nullptr, nullptr); },
         "szType != nullptr"},
        {[&] {
             accessor.CreateAlignedComponentAverageProjectData(values, kPLS, 1, true, false, nullptr, nullptr, "T2",
                                                               true);
         },
         strNoSource},
        {[&] {
             accessor.CreateAlignedComponentAverageProjectData(values, kPLS, 1, 2, true, false, nullptr, nullptr, "T2");
         },
         strNoSource},
        {[&] {
             accessor.CreateAlignedVarAverageProjectData(values, kPLS, true, true, day, true, false, nullptr, nullptr,
                                                         "YVar");
         },
         strNoSource},
        {[&] { accessor.GetMatrix().CreateAlignedVarAverageProjectDataMat(values, true, false, nullptr, nullptr); },
         "pBatchModel || pPred"},
        {[&] { accessor.CreateAlignedComponentAverageProjectData(oneRow, kPLS, 1, true, true, nullptr, "T2", true); },
         strRows},
        {[&] { accessor.CreateAlignedComponentAverageProjectData(oneRow, kPLS, 1, 2, false, false, nullptr, "T2"); },
         strRows},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(condition(cases[i].first), cases[i].second) << i;
}

namespace
{
// The same batches with a third model of the OPLS family: one predictive
// and two X-side orthogonal components.
class BatchAlignedOrthogonal : public BatchAlignedResults
{
protected:
    static constexpr int kOPLS = 3;
    BatchAlignedOrthogonal()
    {
        RegisterBuiltInModelClasses({ModelTypeE::OPLS});
        Fit(kOPLS, ModelTypeE::OPLS, 2);
    }
};
} // namespace

// The orthogonal scores' statistics: the model's stored rows bit for bit,
// the prediction set's the statistics of its aligned orthogonal scores; the
// sums of both against the average and deviation rows of the model's
// aligned orthogonal scores; components outside 1..2 refused.
TEST_F(BatchAlignedOrthogonal, OrthogonalScoreStatisticsReadTheModelsStoredRowsAndBand)
{
    using namespace ResultCatalogue;
    if (HasFatalFailure())
        return;
    const GetProjectData accessor = Accessor(kOPLS);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const auto* pModel = dynamic_cast<const NCBatchModel*>(mOrthogonalModels.at(kOPLS).get());
    ASSERT_NE(pModel, nullptr);
    const List statistics{-1, 0};
    for (const int c : {1, 2}) {
        SCOPED_TRACE(c);
        ASSERT_NE(pModel->GetAlignedToAverage(c), nullptr);
        const auto pAverage = matrix.GetAlignedScoreStatistic(AlignedScore::To, kOPLS, c, false);
        const auto pStdDev = matrix.GetAlignedScoreStatistic(AlignedScore::To, kOPLS, c, true);
        EXPECT_EQ(Vec((*pAverage)[1]), Vec(*pModel->GetAlignedToAverage(c)));
        EXPECT_EQ(Vec((*pStdDev)[1]), Vec(*pModel->GetAlignedToStdDev(c)));
        const auto pTable = accessor.GetAlignedScoreStatistics(AlignedScore::To, kOPLS, c, true, true);
        ASSERT_NE(pTable, nullptr);
        EXPECT_EQ(Row(*pTable, 1), Vec((*pAverage)[1]));
        EXPECT_EQ(RowNames(*pTable)[0].rfind("M3.to[" + std::to_string(c) + "] (Aligned) (Avg", 0), 0u)
            << RowNames(*pTable)[0];
        const auto pSet = accessor.GetAlignedScoreStatistics(AlignedScore::ToPS, kOPLS, c, true, true);
        ASSERT_NE(pSet, nullptr);
        ExpectSameGrid(pSet->mData, matrix.GetAlignedScoreMat(AlignedScore::ToPS, kOPLS, c, &statistics), c);
        const Matrix band = matrix.GetAlignedScoreMat(AlignedScore::To, kOPLS, c, &statistics);
        for (const AlignedScore e : {AlignedScore::To, AlignedScore::ToPS}) {
            const Matrix trajectories = matrix.GetAlignedScoreMat(e, kOPLS, c, nullptr);
            const Matrix expected = matrix.GetOOCBatchSums(trajectories, band[1], band[2], 1.5, -99);
            const auto pSums = matrix.GetAlignedScoreOOCBatchSumsMatrix(e, kOPLS, c, 1.5, -99);
            ASSERT_EQ(pSums->SizeColumns(), kBatches);
            EXPECT_EQ(Vec((*pSums)[1]), Vec(expected[1]));
            const auto pSumTable = accessor.GetAlignedScoreOOCBatchSums(e, kOPLS, c, 1.5, -99);
            EXPECT_EQ(RowNames(*pSumTable)[0], "M3." + std::string(e == AlignedScore::To ? "TO" : "TOPS") + "[" +
                                                   std::to_string(c) + "] Aligned percent of area outside 1.5 sigma");
        }
    }
    for (const int c : {0, 3}) {
        EXPECT_EQ(Message([&] { matrix.GetAlignedScoreStatistic(AlignedScore::To, kOPLS, c, false); }),
                  "Component out of range.")
            << c;
        EXPECT_EQ(Message([&] { accessor.GetAlignedScoreStatistics(AlignedScore::ToPS, kOPLS, c, true, true); }),
                  "Component out of range.")
            << c;
    }
}

// The out-of-control sums of the aligned distances by their row: one row
// named by the row's own text, one column per batch of the row's source (the
// model's or the prediction set's), the matrix layer's values bit for bit,
// the named tables the same; a row without sums refused by both layers.
TEST_F(BatchAlignedResults, AlignedDistanceSumsAreNamedByTheirRow)
{
    using namespace ResultCatalogue;
    const GetProjectData accessor = Accessor(kPLS);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const ColumnIDs modelBatches = accessor.GetOOCBatchSumsColumnIDs(kPLS);
    const ColumnIDs setBatches = accessor.GetPSOOCBatchSumsColumnIDs(kPLS);
    const struct
    {
        AlignedDistance e;
        std::function<std::unique_ptr<ProjectData>()> named;
        const char* szName;
        const ColumnIDs* pColumns;
    } cases[] = {
        {AlignedDistance::DModX, [&] { return accessor.GetDModXAlignedOOCBatchSums(kPLS, 2, 1.5); },
         "M2.DModX[2] Aligned percent of area outside 1.5 sigma", &modelBatches},
        {AlignedDistance::DModXPS, [&] { return accessor.GetDModXPSAlignedOOCBatchSums(kPLS, 2, 1.5); },
         "M2.DModXPS[2] Aligned percent of area outside 1.5 sigma", &setBatches},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const auto pTable = accessor.GetAlignedDistanceOOCBatchSums(c.e, kPLS, 2, 1.5);
        ASSERT_NE(pTable, nullptr);
        EXPECT_EQ(RowNames(*pTable), (std::vector<std::string>{c.szName}));
        ASSERT_EQ(pTable->mData.SizeColumns(), kBatches);
        ASSERT_EQ(pTable->mColumnIDs.Size(), c.pColumns->Size());
        for (int j = 1; j <= c.pColumns->Size(); ++j)
            EXPECT_EQ(pTable->mColumnIDs.GetName(j, 1), c.pColumns->GetName(j, 1)) << j;
        const auto pSums = matrix.GetAlignedDistanceOOCBatchSumsMatrix(c.e, kPLS, 2, 1.5);
        ASSERT_EQ(pSums->SizeRows(), 1);
        EXPECT_EQ(Row(*pTable, 1), Vec((*pSums)[1]));
        const auto pNamed = c.named();
        EXPECT_EQ(RowNames(*pNamed), RowNames(*pTable));
        EXPECT_EQ(Row(*pNamed, 1), Row(*pTable, 1));
        // Above the model's components: the stored trajectories refuse, and
        // the prediction set refuses a DModX it cannot compute.
        const std::string strRefusal = c.e == AlignedDistance::DModX ? "Component out of range." : Thrown([&] {
            mPredictions.at(kPLS)->GetDModX(3, TriState::Default, TriState::Default);
        });
        EXPECT_NE(strRefusal, "no error");
        EXPECT_EQ(Thrown([&] { accessor.GetAlignedDistanceOOCBatchSums(c.e, kPLS, 3, 1.5); }), strRefusal);
    }
    EXPECT_GT(setBatches.Size(), 0);
    for (const AlignedDistance e : {AlignedDistance::T2, AlignedDistance::T2PS}) {
        EXPECT_EQ(Message([&] { accessor.GetAlignedDistanceOOCBatchSums(e, kPLS, 1, 1.0); }), "No result name.");
        EXPECT_EQ(Message([&] { matrix.GetAlignedDistanceOOCBatchSumsMatrix(e, kPLS, 1, 1.0); }), "No result name.");
    }
}

// The callers pass one of the three limit kinds: any other is an internal
// error of both the table and its matrix, not an error of the caller's.
TEST_F(BatchAlignedResults, AnUnknownLimitKindIsAnInternalError)
{
    const GetProjectData accessor = Accessor();
    // 3 is the one value outside the kinds that the enumeration can hold.
    const auto eBad = static_cast<GetProjectDataMatrix::ELimitType>(3);
    const std::vector<std::function<void()>> calls{
        [&] { accessor.GetLLLimits(eBad, kPLS, 1, 1); },
        [&] { accessor.GetMatrix().GetLLLimitsMatrix(eBad, kPLS, 1, 1, true, true); }};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            calls[i]();
            ADD_FAILURE() << "no error";
        } catch (const NCInternalError& e) {
            EXPECT_NE(e.Why(std::locale::classic()).find("Unknown limit type 3."), std::string::npos);
        } catch (const NCError& e) {
            ADD_FAILURE() << "a caller's error: " << e.Why(std::locale::classic());
        }
    }
}

// T2, T2 of the prediction set and DModX of the prediction set check no
// component of their own: outside the model's components (2) the table and
// its matrix answer as the source answers, its refusal or its values on the
// grid.
TEST_F(BatchAlignedResults, DistancesPerObservationLeaveTheComponentToTheirSource)
{
    using ResultCatalogue::AlignedDistance;
    const GetProjectData accessor = Accessor(kPLS);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const TriState::State eDefault = TriState::Default;
    const auto* pModel = dynamic_cast<const ProjectionModel*>(mModels.at(kPLS).get());
    ASSERT_NE(pModel, nullptr);
    const NCPredictions& set = *mPredictions.at(kPLS);
    struct Case
    {
        AlignedDistance e;
        const ModelPredictionBase& source;
        std::function<NCDataVector<float>(int)> values;
    };
    const std::vector<Case> cases{
        {AlignedDistance::T2, *pModel, [&](int c) { return pModel->GetT2(c); }},
        {AlignedDistance::T2PS, set, [&](int c) { return set.GetT2(c); }},
        {AlignedDistance::DModXPS, set, [&](int c) { return set.GetDModX(c, eDefault, eDefault); }}};
    int nRefused = 0, nComputed = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(ResultCatalogue::Row(k.e).szName);
        for (const int c : {-1, 3, 9}) {
            SCOPED_TRACE(c);
            const std::string strSource = Thrown([&] { k.values(c); });
            const std::string strMatrix =
                Thrown([&] { matrix.GetAlignedDistanceMat(k.e, kPLS, c, eDefault, eDefault, nullptr); });
            const std::string strTable =
                Thrown([&] { accessor.GetAlignedDistanceQuantity(k.e, kPLS, c, eDefault, eDefault, nullptr); });
            EXPECT_EQ(strMatrix, strSource);
            EXPECT_EQ(strTable, strSource);
            if (strSource != "no error") {
                ++nRefused;
                continue;
            }
            ++nComputed;
            const Matrix expected =
                matrix.GetAlignMatrix(k.source, k.values(c), nullptr, nullptr, nullptr, nullptr, false);
            const Matrix values = matrix.GetAlignedDistanceMat(k.e, kPLS, c, eDefault, eDefault, nullptr);
            ASSERT_EQ(values.SizeRows(), kBatches);
            ASSERT_EQ(values.SizeRows(), expected.SizeRows());
            for (int r = 1; r <= kBatches; ++r)
                EXPECT_EQ(Vec(values[r]), Vec(expected[r])) << r;
        }
    }
    // Both kinds of answer are met: the sources refuse components above the
    // model's, and the T2 of no component (-1) is computed, the empty sum.
    EXPECT_EQ(nRefused, 7);
    EXPECT_EQ(nComputed, 2);
}

// The stored t and DModX statistic tables: average, deviation, both or
// neither, the last the aligned columns without a row.
TEST_F(BatchAlignedResults, StoredStatisticTablesHoldTheRowsAskedForEvenNone)
{
    const GetProjectData accessor = Accessor();
    const auto* pModel = dynamic_cast<const NCBatchModel*>(mModels.at(kPLS).get());
    ASSERT_NE(pModel, nullptr);
    const TriState::State eDefault = TriState::Default;
    for (const int c : {1, 2}) {
        SCOPED_TRACE(c);
        ExpectStoredStatisticTables(
            kPLS,
            [&](bool bAverage, bool bStdDev) {
                return accessor.GetAlignedTStdDevAndAverage(kPLS, c, bAverage, bStdDev);
            },
            *pModel->GetAlignedTAverage(c), *pModel->GetAlignedTStdDev(c));
        ExpectStoredStatisticTables(
            kPLS,
            [&](bool bAverage, bool bStdDev) {
                return accessor.GetAlignedDModXStdDevAndAverage(kPLS, c, eDefault, eDefault, bAverage, bStdDev);
            },
            *pModel->GetAlignedDModXAverage(c, eDefault, eDefault),
            *pModel->GetAlignedDModXStdDev(c, eDefault, eDefault));
    }
}

// The stored orthogonal-score statistic tables likewise.
TEST_F(BatchAlignedOrthogonal, StoredOrthogonalStatisticTablesHoldTheRowsAskedForEvenNone)
{
    if (HasFatalFailure())
        return;
    const GetProjectData accessor = Accessor();
    const auto* pModel = dynamic_cast<const NCBatchModel*>(mOrthogonalModels.at(kOPLS).get());
    ASSERT_NE(pModel, nullptr);
    for (const int c : {1, 2}) {
        SCOPED_TRACE(c);
        ExpectStoredStatisticTables(
            kOPLS,
            [&](bool bAverage, bool bStdDev) {
                return accessor.GetAlignedTOStdDevAndAverage(kOPLS, c, bAverage, bStdDev);
            },
            *pModel->GetAlignedToAverage(c), *pModel->GetAlignedToStdDev(c));
    }
}

// The dataset trajectories read only what the dataset holds: a value vector
// must have one value per observation of the phase (the aligner would read
// past a shorter one); a column is taken as given, one outside the dataset's
// meets the data's own bounds check.
TEST_F(BatchAlignedResults, DatasetTrajectoriesRefuseValuesAndColumnsTheDatasetLacks)
{
    const_cast<VariableInfo*>(mpProject->GetVariables().GetVariableInfo(VarID(5)))->SetBlock(VariableInfo::Y_BLOCK);
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const int N = mpDataSet->GetObservationInfoVector().Size();
    const int K = mpDataSet->DoGetData(false, nullptr).SizeColumns();
    ASSERT_GT(N, 3);
    // One value per observation: a constant aligns to itself wherever a
    // batch reaches the grid.
    const Matrix ones = matrix.GetAlignMatrixDS(1, 0, NCDataVector<float>(N, 1.0f), nullptr, "p", nullptr, false);
    ASSERT_EQ(ones.SizeRows(), kBatches);
    for (int r = 1; r <= kBatches; ++r) {
        int nValues = 0;
        for (int j = 1; j <= ones.SizeColumns(); ++j)
            if (ones[r][j] != -99.0f) {
                EXPECT_EQ(ones[r][j], 1.0f) << r << ", " << j;
                ++nValues;
            }
        EXPECT_GT(nValues, 0) << r;
    }
    for (const int n : {0, 3, N - 1, N + 1})
        EXPECT_EQ(
            Message([&] { matrix.GetAlignMatrixDS(1, 0, NCDataVector<float>(n, 1.0f), nullptr, "p", nullptr, false); }),
            "The values do not match the observations of phase 0.")
            << n;
    // The dataset's last column is read; none beyond it or before the first.
    Matrix M;
    EXPECT_TRUE(matrix.GetAlignedVarDSMatrix(1, 0, K, M, nullptr, nullptr));
    EXPECT_EQ(M.SizeRows(), kBatches);
    for (const int c : {0, -1, K + 1, 999})
        EXPECT_THROW(matrix.GetAlignedVarDSMatrix(1, 0, c, M, nullptr, nullptr), PreconditionViolation) << c;
}
