// The raw maturity a batch model reads from its dataset (pieces of the
// observations on threads, each piece checking that the dataset's rows are
// the model's observations, the match walk otherwise) against a plain read
// of the dataset's column, row by row through the observations' unique
// identifiers: the bits and the missing counts, on one, two and eight
// threads, for datasets whose rows are the model's, that hold more rows,
// and whose rows are the model's up to the last piece only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "BatchTestSupport.h"
#include "XYTestProject.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/model/BatchModel.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/mat/CvThreadsTestUtil.h"

namespace
{
enum class Rows
{
    Same,      // the dataset's rows are the model's observations
    Extra,     // the dataset holds rows of no model observation among them
    LateExtra, // the same from the last piece of observations on only
};

// Batches of 1 to 2 rows among long ones (more than three pieces of 4,096
// observations); maturities repeated, falling back, missing (-99) and NaN.
// The dataset's values: two X columns and the maturity.
struct Case
{
    std::shared_ptr<XYProject> p;
    std::shared_ptr<ProjectionModel> pModel;
};

float MaturityAt(int r, int i)
{
    if (r % 89 == 0)
        return -99.0f;
    if (r % 157 == 0)
        return std::numeric_limits<float>::quiet_NaN();
    if (r % 211 == 0)
        return -1.0f;                             // falls back
    return static_cast<float>(i - i % 2) * 0.25f; // each value twice
}

Case MakeCase(Rows eRows)
{
    const std::vector<int> lengths{1, 2, 3000, 2, 1, 5000, 2, 4100, 1, 2, 1200};
    auto p = std::make_shared<XYProject>();
    auto& obs = p->GetObservations();
    obs.AddSecondaryID("$Batch");
    obs.SetRawBatchID(2);
    p->mVarIDs = p->AddNumberedVariables(3);
    int N = 0;
    for (int l : lengths)
        N += l;
    const int lateFrom = N - 200;
    NCDataMatrix<float> X(N, 2), Y(N, 1);
    std::vector<std::vector<float>> rows;
    ObservationInfoVector dataObs;
    int r = 0;
    for (size_t b = 0; b < lengths.size(); ++b)
        for (int i = 0; i < lengths[b]; ++i) {
            ++r;
            const std::string batch = 'B' + std::to_string(b + 1);
            const bool bExtra = (eRows == Rows::Extra && r % 1000 == 7) || (eRows == Rows::LateExtra && r == lateFrom);
            if (bExtra) {
                // A dataset row of no model observation, in the same batch.
                dataObs.push_back(p->AddObservation({'x' + std::to_string(r), batch}));
                rows.push_back({1.0f, 2.0f, 12345.0f});
            }
            const float m = MaturityAt(r, i);
            X(r, 1, std::sin(0.1f * static_cast<float>(r)));
            X(r, 2, 0.01f * static_cast<float>(i));
            Y(r, 1, std::isnan(m) || m == -99.0f ? 0.0f : m);
            p->mObs.push_back(p->AddObservation({'o' + std::to_string(r), batch}));
            dataObs.push_back(p->mObs[r]);
            rows.push_back({X[r][1], X[r][2], m});
        }
    if (eRows != Rows::Same) {
        // One dataset row more after the last model observation.
        dataObs.push_back(p->AddObservation({"z", "B1"}));
        rows.push_back({0.0f, 0.0f, 54321.0f});
    }
    p->mX = X;
    p->mY = Y;
    NCDataMatrix<float> values(static_cast<int>(rows.size()), 3);
    for (size_t k = 0; k < rows.size(); ++k)
        for (int j = 1; j <= 3; ++j)
            values(static_cast<int>(k) + 1, j, rows[k][static_cast<size_t>(j) - 1]);
    BatchTest::AttachBatchData(*p, 2, values);
    auto pData = std::make_shared<BatchTest::BatchCollection>(values, dataObs, p->mVarIDs, *p, 0, 1, "DS1");
    pData->mpInfo = BatchUtilities::CreateBatchInfoVector(p->GetObservations(), p->mObs);
    p->mDataContainers[1] = pData;
    Case c{p, NCBatchModel::Create(1, 2, p, nullptr)};
    c.pModel->LoadWSData();
    return c;
}

// The maturity column of the dataset at each model observation, found by
// its unique identifier (the first dataset row that holds it, looked up in
// a table of the rows rather than by a search of every row for each of the
// 13,000 observations), and the count of -99 among them.
NCDataVector<float> PlainRead(const Case& c)
{
    const auto pData = std::dynamic_pointer_cast<const NCFullDataContainerBase>(c.p->mDataContainers[1]);
    const NCDataMatrix<float> values = pData->GetData(false, nullptr);
    const auto& dataObs = pData->GetObservationInfoVector();
    std::unordered_map<unsigned int, int> rowOf;
    for (int r = 1; r <= dataObs.Size(); ++r)
        rowOf.emplace(dataObs[r]->GetUniqueID(), r);
    NCDataVector<float> y(c.p->mObs.Size());
    int missing = 0;
    for (int k = 1; k <= c.p->mObs.Size(); ++k) {
        const auto found = rowOf.find(c.p->mObs[k]->GetUniqueID());
        const int row = found == rowOf.end() ? 0 : found->second;
        EXPECT_GT(row, 0) << k;
        const float v = row > 0 ? values[row][3] : 0.0f;
        std::memcpy(y.GetBuffer() + k, &v, sizeof v);
        missing += v == -99.0f ? 1 : 0;
    }
    y.SetNumMisVal(missing);
    return y;
}

void ExpectSameBits(const NCDataVector<float>& expected, const NCDataVector<float>& actual, const std::string& what)
{
    ASSERT_EQ(expected.Size(), actual.Size()) << what;
    EXPECT_EQ(expected.GetNumMisVal(), actual.GetNumMisVal()) << what;
    EXPECT_EQ(0, std::memcmp(expected.GetBuffer() + 1, actual.GetBuffer() + 1,
                             sizeof(float) * static_cast<size_t>(expected.Size())))
        << what;
}
} // namespace

TEST(BatchMaturityReadThreads, RawMaturityEqualsAPlainReadOfTheDatasetColumn)
{
    const struct
    {
        Rows eRows;
        const char* szName;
    } cases[] = {{Rows::Same, "same rows"}, {Rows::Extra, "extra rows"}, {Rows::LateExtra, "late extra row"}};
    for (const auto& tc : cases) {
        const Case c = MakeCase(tc.eRows);
        const auto& batch = dynamic_cast<const NCBatchModel&>(*c.pModel);
        const NCDataVector<float> expected = PlainRead(c);
        ASSERT_GT(expected.GetNumMisVal(), 100) << tc.szName;
        ASSERT_GT(expected.Size(), 3 * 4096) << tc.szName;
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
            const std::string what = std::string(tc.szName) + ", " + std::to_string(n) + " threads";
            c.pModel->ClearCache();
            ExpectSameBits(expected, batch.GetBatchYVarDS(), what + ", cold");
            // From the cache, and the treated maturity (no treatment here).
            ExpectSameBits(expected, batch.GetBatchYVarDS(), what + ", cached");
            ExpectSameBits(expected, batch.GetBatchYVarTreated(), what + ", treated");
            ExpectSameBits(expected, batch.GetBatchYVarTreated(), what + ", treated cached");
            // The treated maturity first, from cold: the raw one it caches
            // beside it the same.
            c.pModel->ClearCache();
            ExpectSameBits(expected, batch.GetBatchYVarTreated(), what + ", treated cold");
            ExpectSameBits(expected, batch.GetBatchYVarDS(), what + ", raw after the treated");
            ExpectSameBits(expected, batch.GetBatchYVarTreated(), what + ", treated cached after cold");
            // On a team for passes, as the cold aligned scores read it: the
            // pieces go to the team's members, a piece that finds another
            // row still sends the read down the walk.
            const NCBlockThreads::TeamScope team(n);
            c.pModel->ClearCache();
            ExpectSameBits(expected, batch.GetBatchYVarDS(), what + ", cold on a team");
        });
    }
}

// Observations of the model that the dataset does not hold in model order
// are refused whichever road the read takes.
TEST(BatchMaturityReadThreads, ObservationsMissingFromTheDatasetAreRefused)
{
    const Case c = MakeCase(Rows::Same);
    // The dataset without its last row: the last observation is not there.
    const auto pOld = std::dynamic_pointer_cast<const NCFullDataContainerBase>(c.p->mDataContainers[1]);
    NCDataMatrix<float> values = pOld->GetData(false, nullptr);
    ObservationInfoVector dataObs = pOld->GetObservationInfoVector();
    values.RemoveRows(values.SizeRows(), 1);
    dataObs.Remove(dataObs.Size());
    auto pData = std::make_shared<BatchTest::BatchCollection>(values, dataObs, c.p->mVarIDs, *c.p, 0, 1, "DS1");
    pData->mpInfo = BatchUtilities::CreateBatchInfoVector(c.p->GetObservations(), c.p->mObs);
    c.p->mDataContainers[1] = pData;
    const auto& batch = dynamic_cast<const NCBatchModel&>(*c.pModel);
    cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
        c.pModel->ClearCache();
        EXPECT_THROW(batch.GetBatchYVarDS(), NCError) << n << " threads";
        const NCBlockThreads::TeamScope team(n);
        c.pModel->ClearCache();
        EXPECT_THROW(batch.GetBatchYVarDS(), NCError) << n << " threads on a team";
    });
}
