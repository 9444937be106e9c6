// Batch evolution models on R's airquality (batch Month, maturity Day, four
// autoscaled X) and nlme::Milk (79 cows, maturity Time, X protein) against
// scikit-learn scores, numpy.interp alignments on the grid of the numpy port
// of the aligner rules, nanmean / nanstd(ddof=1) rows, batch T2 and
// scipy interp1d(fill_value='extrapolate'); the files are written by
// tests/fixtures/batchmodel/gen_evolution_reference.py.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "BatchTestSupport.h"
#include "StreamEdit.h"
#include "XYTestProject.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PCAModel.h"
#include "nc/model/OnionModel.h"
#include "nc/model/PLSModel.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"

namespace kr_test_BatchModelReferenceTest
{

namespace
{
// The marker for a missing value. It is a whole number that a float holds exactly, so comparing
// with == is reliable.
constexpr float kMis = -99.0f;

using BatchTest::BatchCollection;
using BatchTest::Bytes;

// One reference file: the rows (batch, maturity, X) and named vectors and
// matrices.
struct Reference
{
    // Entry i - 1 of batches and maturity belongs to row i of X, which counts from 1.
    std::vector<std::string> batches;
    std::vector<float> maturity;
    NCDataMatrix<float> X;
    std::map<std::string, std::vector<float>> vectors;
    std::map<std::string, NCDataMatrix<float>> matrices;

    // Headers, data rows and matrix rows are read line by line, but the numbers of a vector
    // straight from the file, so a vector may run over several lines. Each section's header gives
    // its size, and the loops trust that size to find the next header.
    explicit Reference(const std::string& strName)
    {
        std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/batchmodel/" + strName);
        EXPECT_TRUE(in.good()) << strName;
        std::string line;
        while (std::getline(in, line)) {
            // Besides blank lines and comments, this skips the line end that is left over after a
            // vector, whose last number is read without its line break.
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream is(line);
            std::string kind;
            is >> kind;
            if (kind == "rows") {
                int n = 0, k = 0;
                is >> n >> k;
                X = NCDataMatrix<float>(n, k);
                for (int i = 1; i <= n; ++i) {
                    std::getline(in, line);
                    std::istringstream row(line);
                    // The batch is kept as text, since it becomes an observation identifier and is
                    // later looked up by strings such as "7".
                    std::string b;
                    float t = 0;
                    row >> b >> t;
                    batches.push_back(b);
                    maturity.push_back(t);
                    for (int j = 1; j <= k; ++j) {
                        float v = 0;
                        row >> v;
                        X(i, j, v);
                    }
                }
            } else if (kind == "vector") {
                std::string name;
                int n = 0;
                is >> name >> n;
                std::vector<float>& v = vectors[name];
                v.resize(static_cast<size_t>(n));
                for (float& x : v)
                    is >> x;
            } else if (kind == "matrix") {
                std::string name;
                int r = 0, c = 0;
                is >> name >> r >> c;
                NCDataMatrix<float> M(r, c);
                for (int i = 1; i <= r; ++i) {
                    std::getline(in, line);
                    std::istringstream row(line);
                    for (int j = 1; j <= c; ++j) {
                        float v = 0;
                        row >> v;
                        M(i, j, v);
                    }
                }
                matrices[name] = M;
            }
        }
    }
    // Both lookups throw for a name the file does not hold, so a misspelt name stops the test
    // instead of comparing against an empty table.
    const NCDataMatrix<float>& M(const std::string& s) const { return matrices.at(s); }
    const std::vector<float>& V(const std::string& s) const { return vectors.at(s); }
};

// The batch data of a reference as a project: X as given, Y the centred
// maturity, the dataset the X columns and the maturity.
struct BatchProject
{
    std::shared_ptr<XYProject> p = std::make_shared<XYProject>();
    NCDataMatrix<float> values;

    // Builds K + 1 variables, the X columns first and the maturity last: with the four X of
    // airquality the maturity is column 5. The dataset keeps the maturity as it is read, while the
    // model's Y is the centred one.
    BatchProject(const Reference& ref, unsigned int uType)
    {
        const int N = ref.X.SizeRows(), K = ref.X.SizeColumns();
        auto& obs = p->GetObservations();
        obs.AddSecondaryID("$Batch");
        obs.SetRawBatchID(2);
        const auto ids = p->AddNumberedVariables(K + 1);
        p->mVarIDs = ids;
        values = NCDataMatrix<float>(N, K + 1);
        NCDataMatrix<float> Y(N, 1);
        // Summed and subtracted in double, so each centred maturity is rounded to float only once.
        double mean = 0;
        for (float t : ref.maturity)
            mean += t;
        mean /= N;
        for (int i = 1; i <= N; ++i) {
            for (int j = 1; j <= K; ++j)
                values(i, j, ref.X[i][j]);
            values(i, K + 1, ref.maturity[static_cast<size_t>(i) - 1]);
            Y(i, 1, static_cast<float>(ref.maturity[static_cast<size_t>(i) - 1] - mean));
            p->mObs.push_back(p->AddObservation({'o' + std::to_string(i), ref.batches[static_cast<size_t>(i) - 1]}));
        }
        p->mX = ref.X;
        p->mY = Y;
        BatchTest::AttachBatchData(*p, uType, values);
    }

    // A batch model fitted with A components, flat ends on.
    std::shared_ptr<ProjectionModel> Fit(unsigned int uType, int A) const
    {
        // The flag reaches the model through its options and shows up again as IsFlatEnd of its
        // aligner.
        NCModelOptions options;
        options.mbSecondLateFlag = true;
        auto pModel = NCBatchModel::Create(1, uType, p, &options);
        // The workset data must be loaded before the first component is computed. Components are
        // then added one by one, and a refused one is reported with its number.
        pModel->LoadWSData();
        auto& onion = dynamic_cast<OnionModel&>(*pModel);
        for (int a = 1; a <= A; ++a)
            EXPECT_TRUE(onion.NextComponent(nullptr, true, true)) << a;
        return pModel;
    }
};

const NCBatchModel& Batch(const std::shared_ptr<ProjectionModel>& p)
{
    // The cast is to a reference, so a model that is not a batch model throws std::bad_cast. The
    // result is valid only while a shared pointer keeps the model alive.
    return dynamic_cast<const NCBatchModel&>(*p);
}

// The sign that turns the reference column into the model's row.
float SignOf(const NCDataVector<float>& t, const NCDataMatrix<float>& ref, int a)
{
    // The sign of a component is arbitrary: scores and loadings may both be flipped and describe
    // the same data. The sign of the dot product settles it: model scores (1, -2) against
    // reference (-1, 2) give -5, so the reference is multiplied by -1. The model holds components
    // as rows, the reference as columns.
    double dot = 0;
    for (int i = 1; i <= t.Size(); ++i)
        dot += static_cast<double>(t[i]) * ref[i][a];
    return dot < 0 ? -1.0f : 1.0f;
}

// The allowance is rtol * (1 + |expected|), so it never shrinks to nothing near zero: at 2e-4 an
// expected 4 may be off by 0.001, an expected 0 by 0.0002.
void ExpectClose(float actual, float expected, const std::string& where, double rtol = 2e-4)
{
    if (expected == kMis) {
        EXPECT_EQ(actual, kMis) << where;
        return;
    }
    EXPECT_NEAR(actual, expected, rtol * (1.0 + std::fabs(expected))) << where;
}

void ExpectMatrix(const NCDataMatrix<float>& actual, const NCDataMatrix<float>& expected, float sign,
                  const std::string& what, double rtol = 2e-4)
{
    // The size checks leave this helper at once on a mismatch, which keeps the loops from indexing
    // outside the smaller matrix; the calling test goes on.
    ASSERT_EQ(actual.SizeRows(), expected.SizeRows()) << what;
    ASSERT_EQ(actual.SizeColumns(), expected.SizeColumns()) << what;
    // The sign is applied to present values only; a flipped marker would turn into 99 and no
    // longer count as missing.
    for (int i = 1; i <= expected.SizeRows(); ++i)
        for (int j = 1; j <= expected.SizeColumns(); ++j)
            ExpectClose(actual[i][j], expected[i][j] == kMis ? kMis : sign * expected[i][j],
                        what + " " + std::to_string(i) + "," + std::to_string(j), rtol);
}

} // namespace

TEST(BatchModelReference, AirqualityScoresAlignedScoresAndBatchT2)
{
    const Reference ref("airquality.txt");
    // The rows of airquality without a gap; the test at the end of the file takes all 153.
    ASSERT_EQ(ref.X.SizeRows(), 111);
    // Type 1 is a PCA and type 2 a PLS batch model; the name selects the matching tables of the
    // reference file.
    for (unsigned int uType : {1u, 2u}) {
        const std::string kind = uType == 1 ? "pca" : "pls";
        SCOPED_TRACE(kind);
        BatchProject d(ref, uType);
        const auto pModel = d.Fit(uType, 2);
        const auto& m = Batch(pModel);

        const auto* pGrid = m.GetBatchAligner()->GetTimeMaturityVector();
        ASSERT_NE(pGrid, nullptr);
        // The grid is compared without any tolerance, unlike the scores, because every aligned
        // value depends on these positions.
        const auto& grid = ref.V("grid");
        ASSERT_EQ(pGrid->Size(), static_cast<int>(grid.size()));
        for (int g = 1; g <= pGrid->Size(); ++g)
            EXPECT_EQ((*pGrid)[g], grid[static_cast<size_t>(g) - 1]) << g;
        EXPECT_TRUE(m.GetBatchAligner()->IsFlatEnd()) << "from the model options";

        const NCDataMatrix<float> T = pModel->GetT();
        const NCDataMatrix<float>& Tref = ref.M(kind + "_scores");
        for (int a = 1; a <= 2; ++a) {
            // The sign is settled once on the raw scores and reused for the aligned ones, so an
            // aligned table with a sign of its own would fail.
            const float s = SignOf(T[a], Tref, a);
            for (int i = 1; i <= T.SizeColumns(); ++i)
                ExpectClose(T[a][i], s * Tref[i][a], 't' + std::to_string(a));
            ExpectMatrix(*m.GetAlignedT(a), ref.M(kind + "_aligned_t" + std::to_string(a)), s,
                         "aligned t" + std::to_string(a));
        }
        const PredictionModelCalculations& pmc = *pModel;
        // One aligned score table for each of the two components; the same vector is passed twice
        // below.
        const auto TVec = ModelUtilities::GetAlignedTVectorWithPhaseIterations(*d.p, 2, m);
        ASSERT_EQ(TVec.size(), 2u);
        if (uType == 2) {
            const float s = SignOf(T[1], Tref, 1);
            const auto& avg = ref.V("pls_t1_average");
            const auto& sd = ref.V("pls_t1_stddev");
            for (int g = 1; g <= pGrid->Size(); ++g) {
                // The average flips with the sign of the component, but a standard deviation does
                // not, so it is compared without s.
                ExpectClose((*m.GetAlignedTAverage(1))[g], s * avg[static_cast<size_t>(g) - 1], "average");
                ExpectClose((*m.GetAlignedTStdDev(1))[g], sd[static_cast<size_t>(g) - 1], "deviation");
            }
            // T2 is built from squares and products of the scores, so no sign is needed when whole
            // components flip, but errors in the scores grow, hence the wider tolerance.
            ExpectMatrix(pmc.GetBT2Range(&m, 1, 2, TVec, TVec, true, nullptr), ref.M("pls_aligned_bt2"), 1.0f,
                         "batch T2", 1e-3);
        } else {
            // No maturity in Y: the T2 range aligned by batch.
            ExpectMatrix(pmc.GetBT2Range(&m, 1, 2, TVec, TVec, true, nullptr), ref.M("pca_aligned_hotelling"), 1.0f,
                         "aligned T2", 1e-3);
            // Without maturity in Y the average is a single level, so each grid point must equal
            // the first exactly.
            const auto* pAvg = m.GetAlignedTAverage(1);
            for (int g = 2; g <= pAvg->Size(); ++g)
                EXPECT_EQ((*pAvg)[g], (*pAvg)[1]) << "flat rows";
        }

        // Reopened, byte-exact, the same tables.
        const std::string bytes = Bytes(*pModel);
        auto pBack = NCBatchModel::Create(1, uType, d.p, nullptr);
        ASSERT_TRUE(StreamEdit::ReadBytes(bytes, static_cast<UStreamBase&>(*pBack)));
        EXPECT_EQ(Bytes(*pBack), bytes);
        const auto* pA = m.GetAlignedT(2);
        const auto* pB = Batch(pBack).GetAlignedT(2);
        ASSERT_EQ(pA->SizeColumns(), pB->SizeColumns());
        for (int b = 1; b <= pA->SizeRows(); ++b)
            for (int g = 1; g <= pA->SizeColumns(); ++g)
                EXPECT_EQ((*pA)[b][g], (*pB)[b][g]);
    }
}

TEST(BatchModelReference, AlignedXObservationsInterpolateWithinTheBatch)
{
    const Reference ref("airquality.txt");
    BatchProject d(ref, 2);
    const auto pModel = d.Fit(2, 1);
    // The maturities to interpolate at come from the file as well, shifted from counting at 0 to
    // counting at 1.
    const auto& at = ref.V("xobs_at");
    NCDataVector<float> maturities(static_cast<int>(at.size()));
    for (size_t k = 0; k < at.size(); ++k)
        maturities(static_cast<int>(k) + 1, at[k]);
    // Batch identifiers are the months as text, so "7" is July.
    const auto pX = ModelUtilities::GetAlignedXObs(*d.p, *pModel, true, true, maturities, "7", TriState::No);
    ASSERT_NE(pX, nullptr);
    ExpectMatrix(*pX, ref.M("xobs_batch7"), 1.0f, "X at maturity", 1e-5);

    // Nothing to interpolate: empty results, not errors.
    EXPECT_EQ(ModelUtilities::GetAlignedXObs(*d.p, *pModel, true, true, NCDataVector<float>(), "7", TriState::No),
              nullptr);
    // No batch name, an empty one and one the data lack are treated alike; airquality runs from
    // May to September, so there is no "12".
    EXPECT_EQ(ModelUtilities::GetAlignedXObs(*d.p, *pModel, true, true, maturities, nullptr, TriState::No), nullptr);
    EXPECT_EQ(ModelUtilities::GetAlignedXObs(*d.p, *pModel, true, true, maturities, "", TriState::No), nullptr);
    EXPECT_EQ(ModelUtilities::GetAlignedXObs(*d.p, *pModel, true, true, maturities, "12", TriState::No), nullptr);

    // A plain model, and a batch of one observation, are refused.
    const auto pPlain = NCPLSModel::Create(1, d.p, nullptr, false);
    pPlain->LoadWSData();
    EXPECT_THROW(ModelUtilities::GetAlignedXObs(*d.p, *pPlain, true, true, maturities, "7", TriState::No), NCError);
    // Works on a copy in which the last observation alone is moved to a new batch "10". The model
    // can still be fitted; it is the interpolation that refuses, as one point gives no line.
    Reference single = ref;
    single.batches.back() = "10";
    BatchProject one(single, 2);
    const auto pOne = one.Fit(2, 1);
    EXPECT_THROW(ModelUtilities::GetAlignedXObs(*one.p, *pOne, true, true, maturities, "10", TriState::No), NCError);
}

TEST(BatchModelReference, MilkAlignedScoresOfSeventyNineCows)
{
    const Reference ref("milk.txt");
    ASSERT_EQ(ref.X.SizeRows(), 1337);
    // One centred X: the one PLS score is that column up to sign and scale.
    Reference centred = ref;
    // Only X is centred here; the maturity is centred by BatchProject as for the other data.
    const float mean = static_cast<float>(ref.X.GetColumnMean(1));
    for (int i = 1; i <= ref.X.SizeRows(); ++i)
        centred.X(i, 1, ref.X[i][1] - mean);
    BatchProject d(centred, 2);
    const auto pModel = d.Fit(2, 1);
    const auto& m = Batch(pModel);
    ASSERT_EQ(m.GetBatchIndexes().Size(), 79);
    const NCDataMatrix<float> T = pModel->GetT();
    // One observation is enough to settle the sign, since the score is the single X column times
    // +1 or -1. If t is 0.2 where the centred protein is -0.2, the product is negative and s is
    // -1.
    const float s = T[1][1] * centred.X[1][1] < 0 ? -1.0f : 1.0f;
    for (int i = 1; i <= T.SizeColumns(); ++i)
        ExpectClose(T[1][i], s * centred.X[i][1], "score is the centred protein", 1e-4);
    ExpectMatrix(*m.GetAlignedT(1), ref.M("aligned_t1"), s, "aligned t1", 1e-4);
    const auto& avg = ref.V("t1_average");
    const auto& sd = ref.V("t1_stddev");
    for (size_t g = 0; g < avg.size(); ++g) {
        // The reference counts grid points from 0, the model from 1.
        ExpectClose((*m.GetAlignedTAverage(1))[static_cast<int>(g) + 1], s * avg[g], "average", 1e-4);
        ExpectClose((*m.GetAlignedTStdDev(1))[static_cast<int>(g) + 1], sd[g], "deviation", 1e-4);
    }
}

// The aligner of a dataset phase: the maturity (the dataset's Y variable,
// untreated) of the phase's observations gives the grid of the numpy port;
// flat ends from the project's model options.
TEST(BatchModelReference, AlignerOfADatasetPhase)
{
    const Reference ref("airquality.txt");
    BatchProject d(ref, 2);
    const int K = ref.X.SizeColumns();
    // The dataset summary names its rows by the unique identifiers of the observations, so these
    // are collected first.
    NCIntegralVector<unsigned int, 0u> obsIDs(static_cast<int>(d.p->mObs.size()));
    for (int i = 1; i <= obsIDs.Size(); ++i)
        obsIDs(i) = d.p->mObs[i]->GetUniqueID();
    AddSummary(d.p, 1, "airquality", NCDataContainerBase::eBatch, UNIQUEID_UNKNOWN, obsIDs, d.p->mVarIDs);
    // The maturity is the last variable, behind the K columns of X.
    const unsigned int uDay = d.p->mVarIDs[K + 1];
    // The project hands out its variables as const, so the cast is needed to mark the maturity as
    // Y without treatment. This is done before the dataset is created from the same project.
    auto* pDay = const_cast<VariableInfo*>(d.p->GetVariables().GetVariableInfo(uDay));
    ASSERT_NE(pDay, nullptr);
    pDay->SetBlock(VariableInfo::Y_BLOCK);
    pDay->SetTreatment(0);
    const auto services = std::static_pointer_cast<DatasetProjectServices>(d.p);
    // Create takes the rows by move, so it gets a copy; the project's own observations are still
    // needed for the model fitted below.
    ObservationInfoVector rows = d.p->mObs;
    auto ids = d.p->mVarIDs;
    d.p->mDataSets[1] =
        NCDataSet::Create(services, "airquality", 1, &d.values, std::move(rows), &ids, {1}, {1}, nullptr);
    // No model is involved in this aligner, so the flat ends have to be set in the options of the
    // project and not in those passed to a fit.
    d.p->mpOptions->mbSecondLateFlag = true;

    // Asks for dataset 1 and phase 0; these data have no phase series.
    const auto pAligner = ModelUtilities::GetBatchAligner(*d.p, 1, 0);
    ASSERT_NE(pAligner, nullptr);
    EXPECT_TRUE(pAligner->IsFlatEnd());
    const auto& grid = ref.V("grid");
    const auto* pGrid = pAligner->GetTimeMaturityVector();
    ASSERT_EQ(pGrid->Size(), static_cast<int>(grid.size()));
    for (int g = 1; g <= pGrid->Size(); ++g)
        EXPECT_EQ((*pGrid)[g], grid[static_cast<size_t>(g) - 1]) << g;
    // The same grid as the model of that maturity.
    const auto pModel = d.Fit(2, 1);
    // Here only the number of grid points is compared; the points of the model's grid are checked
    // against the same reference in the first test.
    EXPECT_EQ(pModel->GetBatchAligner()->GetTimeMaturityVector()->Size(), pGrid->Size());
    EXPECT_THROW(ModelUtilities::GetBatchAligner(*d.p, 2, 0), NCError) << "no such dataset";
}

// One thread and all threads fit and align to the same bits.
TEST(BatchModelReference, OneAndAllThreadsGiveTheSameBits)
{
    const Reference ref("airquality.txt");
    std::vector<NCDataMatrix<float>> results;
    for (bool bThreads : {false, true}) {
        // Each pass starts from the default settings and then switches threading off or on.
        // Project and model are made anew inside the loop, so the second pass cannot reuse tables
        // computed in the first.
        NCMultiThreading::ThreadingControl::Reset();
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(bThreads);
        BatchProject d(ref, 2);
        const auto pModel = d.Fit(2, 2);
        // Each pass appends three tables: scores, aligned scores and aligned DModX. Entries 0 to 2
        // are thus without threads and 3 to 5 with them, which is why k is compared with k + 3
        // below.
        results.push_back(pModel->GetT());
        results.push_back(*Batch(pModel).GetAlignedT(2));
        results.push_back(*Batch(pModel).GetAlignedDModX(2, TriState::Default, TriState::Default));
    }
    // The setting is global to the process. It is put back before the comparisons, so a failed
    // assertion there cannot leave it changed for later tests.
    NCMultiThreading::ThreadingControl::Reset();
    for (size_t k = 0; k < 3; ++k) {
        const auto& a = results[k];
        const auto& b = results[k + 3];
        ASSERT_EQ(a.SizeRows(), b.SizeRows());
        ASSERT_EQ(a.SizeColumns(), b.SizeColumns());
        for (int i = 1; i <= a.SizeRows(); ++i)
            for (int j = 1; j <= a.SizeColumns(); ++j)
                EXPECT_EQ(a[i][j], b[i][j]) << k << ": " << i << "," << j;
    }
}

// PCA, PLS (Y the centred maturity) and OPLS batch models fitted on
// airquality with its gaps (all 153 rows) and on Milk keep the bits of the
// plain model of the same workset; reopened ("BATCHMODEL" byte-exact) they
// give the same aligned scores.
TEST(BatchModelReference, BatchModelsOfDataWithGapsKeepThePlainModelsBits)
{
    // One model to fit: type 1 is PCA, 2 is PLS and 8 is OPLS.
    struct Kind
    {
        unsigned int uType;
        int A;  // predictive components
        int Ao; // orthogonal components (OPLS)
    };
    struct Data
    {
        std::string file;
        std::vector<Kind> kinds;
    };
    // Milk has a single X column, which leaves nothing orthogonal to the predictive component, so
    // its OPLS entry has Ao 0.
    const std::vector<Data> data{
        {"airquality_gaps.txt", {{1, 2, 0}, {2, 2, 0}, {8, 1, 1}}},
        {"milk.txt", {{1, 1, 0}, {2, 1, 0}, {8, 1, 0}}},
    };
    // Fits a batch model and its plain counterpart by the same steps, so that any difference comes
    // from the model class. The O2PLS type is tested first because it is fitted in one call with
    // its component counts; the other kinds add components one at a time.
    auto fit = [](std::shared_ptr<ProjectionModel> pModel, const Kind& k) {
        pModel->LoadWSData();
        if (auto* pO2 = dynamic_cast<NCO2PLSModel*>(pModel.get())) {
            pO2->Fit(nullptr, k.A, k.Ao, 0, 0, 0);
            return pModel;
        }
        auto& onion = dynamic_cast<OnionModel&>(*pModel);
        for (int a = 1; a <= k.A; ++a)
            EXPECT_TRUE(onion.NextComponent(nullptr, true, true)) << a;
        return pModel;
    };
    auto expectSameBits = [](const NCDataMatrix<float>& a, const NCDataMatrix<float>& b, const std::string& what) {
        ASSERT_EQ(a.SizeRows(), b.SizeRows()) << what;
        ASSERT_EQ(a.SizeColumns(), b.SizeColumns()) << what;
        // Differences are counted and reported once, since a check for each cell could print a
        // message for every score. No tolerance is applied, and a NaN would count as different.
        int differ = 0;
        for (int i = 1; i <= a.SizeRows(); ++i)
            for (int j = 1; j <= a.SizeColumns(); ++j)
                differ += a[i][j] != b[i][j];
        EXPECT_EQ(differ, 0) << what;
    };
    for (const Data& dset : data) {
        // Read anew for each dataset and not const, so the Milk column can be centred in place.
        Reference ref(dset.file);
        if (dset.file == "milk.txt") {
            const float mean = static_cast<float>(ref.X.GetColumnMean(1));
            for (int i = 1; i <= ref.X.SizeRows(); ++i)
                ref.X(i, 1, ref.X[i][1] - mean);
        } else {
            ASSERT_EQ(ref.X.SizeRows(), 153);
            // Ozone lacks 37 values and Solar.R 7, which makes 44. Two rows lack both, so 42 rows
            // have a gap, and 153 - 42 = 111 is the row count of the first test.
            int gaps = 0;
            for (int i = 1; i <= ref.X.SizeRows(); ++i)
                for (int j = 1; j <= ref.X.SizeColumns(); ++j)
                    gaps += ref.X[i][j] == kMis;
            ASSERT_EQ(gaps, 44) << "the gaps of Ozone and Solar.R";
        }
        for (const Kind& k : dset.kinds) {
            const std::string what = dset.file + " type " + std::to_string(k.uType);
            SCOPED_TRACE(what);
            // Both models are made from this one project, so they read the same X, Y and
            // observations.
            BatchProject d(ref, k.uType);
            const auto pBatch = fit(NCBatchModel::Create(1, k.uType, d.p, nullptr), k);
            std::shared_ptr<ProjectionModel> pPlain;
            if (k.uType == 1)
                pPlain = fit(NCPCModel::Create(1, d.p, nullptr), k);
            else if (k.uType == 2)
                pPlain = fit(NCPLSModel::Create(1, d.p, nullptr, false), k);
            else
                pPlain = fit(NCO2PLSModel::Create(1, d.p, nullptr), k);
            // The count covers predictive components only: the OPLS model with one predictive and
            // one orthogonal component reports 1.
            ASSERT_EQ(pBatch->GetComponents(), k.A);
            ASSERT_EQ(pPlain->GetComponents(), k.A);
            // Columns of T are observations, so rows with gaps must have received a score too and
            // none may be dropped.
            ASSERT_EQ(pBatch->GetT().SizeColumns(), ref.X.SizeRows());
            expectSameBits(pBatch->GetT(), pPlain->GetT(), "scores");
            expectSameBits(pBatch->GetP(TriState::No), pPlain->GetP(TriState::No), "loadings");
            const auto& m = Batch(pBatch);
            // Orthogonal scores are asked for only where such components were fitted. An OPLS
            // batch model is itself an O2PLS model, so the same accessor serves both sides.
            if (k.Ao > 0) {
                const auto& o2 = dynamic_cast<const NCO2PLSModel&>(*pPlain);
                ASSERT_EQ(o2.GetXSideOrthogonalComponents(), k.Ao);
                expectSameBits(dynamic_cast<const NCO2PLSModel&>(*pBatch).GetTo(), o2.GetTo(), "orthogonal scores");
                ASSERT_NE(m.GetAlignedTo(1), nullptr);
            }
            // Every batch (month or cow) is one trajectory on the grid.
            const auto* pT = m.GetAlignedT(1);
            ASSERT_NE(pT, nullptr);
            EXPECT_EQ(pT->SizeRows(), m.GetBatchIndexes().Size());
            // 79 cows, or the five months from May to September.
            EXPECT_EQ(pT->SizeRows(), dset.file == "milk.txt" ? 79 : 5);

            // Writing the reopened model must give the same bytes again, which shows that reading
            // lost nothing that is stored. The aligned tables are then asked of both models, since
            // equal bytes alone do not show that they can be built after reopening.
            const std::string bytes = Bytes(*pBatch);
            auto pBack = NCBatchModel::Create(1, k.uType, d.p, nullptr);
            ASSERT_TRUE(StreamEdit::ReadBytes(bytes, static_cast<UStreamBase&>(*pBack)));
            EXPECT_EQ(Bytes(*pBack), bytes);
            expectSameBits(*Batch(pBack).GetAlignedT(1), *pT, "aligned scores reopened");
            if (k.Ao > 0)
                expectSameBits(*Batch(pBack).GetAlignedTo(1), *m.GetAlignedTo(1), "aligned orthogonal scores reopened");
            expectSameBits(*Batch(pBack).GetAlignedDModX(k.A, TriState::Default, TriState::Default),
                           *m.GetAlignedDModX(k.A, TriState::Default, TriState::Default), "aligned DModX reopened");
        }
    }
}
} // namespace kr_test_BatchModelReferenceTest
