// Descriptive statistics of a model's workset columns through the C
// interface: raw diabetes with 5% of its cells removed against numpy and
// scipy (tests/fixtures/capi/make_workset_statistics_references.py), the
// small cases of the skewness test and of a genuine -99, the selection of
// columns and its checks, and the life of the record and its vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModelStatistics.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "handles/KRModelClass.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"

using namespace capi_test;

namespace
{
// Raw diabetes, the last column y; cell (i, j) removed when (11 i + 7 j) % 20 == 3.
// The PLS workset keeps the observations whose y is present.
DataSetSpec Diabetes()
{
    // The spec counts columns from 0 and marks a missing cell with -99. As 11 and 7 are both
    // coprime to 20, each column loses one cell in every 20 consecutive rows. Row 0 loses j = 9,
    // since 63 % 20 = 3; row 3 loses its y at j = 10, since 33 + 70 = 103.
    DataSetSpec spec = CsvSpec(std::string(KR_TEST_DATA_DIR) + "/capi/model_diabetes.csv", "diabetes");
    spec.mYColumns = {static_cast<int>(spec.mVariables.size()) - 1};
    for (std::size_t i = 0; i < spec.mValues.size(); ++i)
        for (std::size_t j = 0; j < spec.mValues[i].size(); ++j)
            if ((11 * i + 7 * j) % 20 == 3)
                spec.mValues[i][j] = -99.0f;
    return spec;
}

// Four observations: a = 1, 2, 3, 10; b = -98, -100, -98, -100 (mean and
// median exactly -99); c with two values; y.
DataSetSpec Small()
{
    DataSetSpec spec;
    spec.mstrName = "small";
    spec.mVariables = {"a", "b", "c", "y"};
    spec.mYColumns = {3};
    spec.mObservations = {"o1", "o2", "o3", "o4"};
    // One row per observation. The two -99 cells of c are missing values, while b holds no -99
    // itself: its values only average to it, which lets a test tell a computed -99 from the
    // missing mark.
    spec.mValues = {{1, -98, 2, 1}, {2, -100, -99, 2}, {3, -98, -99, 1}, {10, -100, 4, 3}};
    return spec;
}

// Copies a vector out element by element; the interface numbers elements from 1, the result from
// 0. The checks are EXPECT because a failing ASSERT returns without a value, which a function
// returning a vector cannot do.
std::vector<float> Floats(KR_FloatVector h)
{
    int n = 0;
    EXPECT_EQ(KR_GetFloatVectorSize(h, &n), KR_OK);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i)
        EXPECT_EQ(KR_GetDataFromFloatVector(h, i, &v[static_cast<std::size_t>(i - 1)]), KR_OK);
    return v;
}

// Gives the bit pattern of a float, so that two neighbouring values can be told apart where a
// tolerance would accept both. The memcpy avoids reading the float through a pointer of another
// type, which is undefined behaviour.
std::uint32_t Bits(float f)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

using FloatGetter = KR_ErrorCode (*)(KR_ModelStatistics, KR_FloatVector*);

// Each test gets its own project file with two datasets and three models that are never fitted.
// The record, value and list handles are slots shared by the helpers below and emptied in
// TearDown, so a test may stop at a failed ASSERT without cleaning them up.
class WorksetStatisticsApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        const std::string strPath = mFolder.Path("statistics.dkp");
        // The numbers 1 and 2 given to the datasets here are the ones passed to Model() below and
        // used again by the discriminant test, so they have to change together.
        MakeProjectFile(strPath, [&](KRXProject& project) {
            AddDataSet(project, 1, Diabetes());
            AddDataSet(project, 2, Small());
        });
        ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
        mDiabetes = Model(1, KR_PLS);
        mSmall = Model(2, KR_PLS);
        mSmallPCA = Model(2, KR_PCA_X);
    }
    void TearDown() override
    {
        KR_ClearModelStatistics(&mhStatistics);
        KR_ClearFloatVector(&mhValues);
        KR_ClearIntVector(&mhList);
        KR_ClearIntVector(&mhOther);
        // A test may have closed the project itself. The check then skips a second close, which
        // relies on KR_CloseProject setting the handle to null.
        if (mhProject) {
            EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK);
        }
    }

    // An unfitted model of the dataset's default workset.
    KR_Model Model(int iDataset, KR_ModelType eType)
    {
        KR_IntVector hDatasets = nullptr, hNumbers = nullptr;
        KR_Workset hWorkset = nullptr;
        EXPECT_EQ(KR_InitIntVector(&hDatasets, 1), KR_OK);
        EXPECT_EQ(KR_SetDataInIntVector(hDatasets, 1, iDataset), KR_OK);
        EXPECT_EQ(KR_GetNewWorkset(mhProject, hDatasets, &hWorkset), KR_OK) << LastError();
        EXPECT_EQ(KR_CreateDefaultWorkset(hWorkset), KR_OK) << LastError();
        // The call hands back a vector of model numbers, not handles; the first number is then
        // looked up in the project to get the handle.
        EXPECT_EQ(KR_CreateModel(hWorkset, 0, eType, &hNumbers), KR_OK) << LastError();
        int iModel = 0;
        EXPECT_EQ(KR_GetDataFromIntVector(hNumbers, 1, &iModel), KR_OK);
        KR_Model h = nullptr;
        EXPECT_EQ(KR_GetModel(mhProject, iModel, &h), KR_OK) << LastError();
        // The model handle is used long after this point, so it must not depend on the workset
        // handle that is released here.
        KR_ReleaseWorkset(hWorkset);
        KR_ClearIntVector(&hDatasets);
        KR_ClearIntVector(&hNumbers);
        return h;
    }
    // Refills one of the two list slots and returns its address, so that it can stand directly in
    // an argument list. A call that needs both an X and a Y selection must use different slots,
    // since a second fill of the same slot would replace the first list.
    KR_IntVector* List(KR_IntVector* pSlot, const std::vector<int>& values)
    {
        KR_ClearIntVector(pSlot);
        EXPECT_EQ(KR_InitIntVector(pSlot, static_cast<int>(values.size())), KR_OK);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(KR_SetDataInIntVector(*pSlot, static_cast<int>(i) + 1, values[i]), KR_OK);
        return pSlot;
    }
    // The record slot, cleared first: a new record does not free the old.
    KR_ModelStatistics* Cleared()
    {
        KR_ClearModelStatistics(&mhStatistics);
        return &mhStatistics;
    }
    // Reads one statistic of the current record, one value per selected term. The result is a
    // copy, so it stays valid when the next call replaces the vector in mhValues.
    std::vector<float> Get(FloatGetter fn)
    {
        EXPECT_EQ(fn(mhStatistics, &mhValues), KR_OK) << LastError();
        return Floats(mhValues);
    }
    // The number of present values per term, not a list of observations. Unlike the float getters
    // it works on a local handle, which it has to clear itself.
    std::vector<int> Observations()
    {
        KR_IntVector h = nullptr;
        EXPECT_EQ(KR_GetObservationsFromStatistics(mhStatistics, &h), KR_OK);
        int n = 0;
        EXPECT_EQ(KR_GetIntVectorSize(h, &n), KR_OK);
        std::vector<int> v(static_cast<std::size_t>(n));
        // An empty std::vector may return a null data pointer, so the bulk read is left out when
        // there is nothing to copy.
        if (n > 0) {
            EXPECT_EQ(KR_GetIntVector(h, v.data()), KR_OK);
        }
        KR_ClearIntVector(&h);
        return v;
    }

    TestFolder mFolder;
    KR_Project mhProject = nullptr;
    KR_Model mDiabetes = nullptr, mSmall = nullptr, mSmallPCA = nullptr;
    KR_ModelStatistics mhStatistics = nullptr;
    KR_FloatVector mhValues = nullptr;
    KR_IntVector mhList = nullptr, mhOther = nullptr;
};
} // namespace

TEST_F(WorksetStatisticsApi, RawDiabetesAgreesWithNumpyAndScipy)
{
    // Null for both selections means all X terms followed by all Y terms, the order in which the
    // reference rows are expected.
    ASSERT_EQ(KR_GetStatistics(mDiabetes, nullptr, nullptr, &mhStatistics), KR_OK) << LastError();
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/capi/workset_statistics_diabetes.txt");
    // N is the number of observations and n the number of values present in the column. The six
    // doubles follow the order of the getters array below, and both must change together.
    struct Row
    {
        std::string name;
        int N, n;
        double v[6];
    };
    std::vector<Row> ref;
    Row r;
    // Reading stops at the first row that does not parse. A file that cannot be opened therefore
    // gives no rows at all, and the size check that follows reports it.
    while (in >> r.name >> r.N >> r.n >> r.v[0] >> r.v[1] >> r.v[2] >> r.v[3] >> r.v[4] >> r.v[5])
        ref.push_back(r);
    ASSERT_EQ(ref.size(), 11u);
    const std::vector<int> counts = Observations();
    ASSERT_EQ(counts.size(), ref.size());
    const FloatGetter getters[] = {&KR_GetMeanFromStatistics,         &KR_GetMedianFromStatistics,
                                   &KR_GetStdDevFromStatistics,       &KR_GetSkewnessFromStatistics,
                                   &KR_GetSkewnessTestFromStatistics, &KR_GetKurtosisFromStatistics};
    for (std::size_t k = 0; k < std::size(getters); ++k) {
        const std::vector<float> values = Get(getters[k]);
        ASSERT_EQ(values.size(), ref.size());
        // The tolerance is absolute up to a magnitude of 1 and relative above it: a reference of
        // 0.5 allows 2e-5, one of 150 allows 0.003.
        for (std::size_t j = 0; j < ref.size(); ++j)
            EXPECT_NEAR(values[j], ref[j].v[k], 2e-5 * std::max(1.0, std::abs(ref[j].v[k])))
                << ref[j].name << " statistic " << k;
    }
    const std::vector<float> missing = Get(&KR_GetMissingFromStatistics);
    for (std::size_t j = 0; j < ref.size(); ++j) {
        EXPECT_EQ(counts[j], ref[j].n) << ref[j].name;
        // Missing values are reported in percent of all observations: 19 present out of 20 would
        // give 5.
        EXPECT_NEAR(missing[j], 100.0 * (ref[j].N - ref[j].n) / ref[j].N, 1e-4) << ref[j].name;
    }
}

TEST_F(WorksetStatisticsApi, SmallColumnsGiveTheDefinedStatisticsAndMissingMarks)
{
    ASSERT_EQ(KR_GetStatistics(mSmall, nullptr, nullptr, &mhStatistics), KR_OK) << LastError();
    // The terms come as a, b, c, y; c counts 2 because two of its four cells are missing.
    EXPECT_EQ(Observations(), (std::vector<int>{4, 4, 2, 4}));
    const std::vector<float> skew = Get(&KR_GetSkewnessFromStatistics), test = Get(&KR_GetSkewnessTestFromStatistics),
                             kurt = Get(&KR_GetKurtosisFromStatistics), mean = Get(&KR_GetMeanFromStatistics),
                             median = Get(&KR_GetMedianFromStatistics), sd = Get(&KR_GetStdDevFromStatistics),
                             sdMean = Get(&KR_GetStdDevMeanFromStatistics), minMax = Get(&KR_GetMinMaxFromStatistics),
                             minimum = Get(&KR_GetMinFromStatistics), maximum = Get(&KR_GetMaxFromStatistics);
    // 1, 2, 3, 10: G1 1.7636, its standard error 1.0142, the test 1.7390.
    EXPECT_NEAR(skew[0], 1.763632615, 1e-5);
    // The deviations from the mean 4 are -3, -2, -1 and 6, with squares summing to 50 and cubes to
    // 180. G1 is 4/6 * 180 / (50/3)^1.5 = 1.7636, its standard error sqrt(72/70) = 1.0142, and the
    // test is their quotient.
    EXPECT_NEAR(test[0], 1.738965210, 1e-5);
    EXPECT_NEAR(skew[0] / test[0], 1.014185106, 1e-5);
    // The smallest value divided by the largest, here 1 / 10.
    EXPECT_NEAR(minMax[0], 0.1f, 1e-7);
    // A mean and a median of exactly -99 are the float just below it.
    EXPECT_EQ(Bits(mean[1]), 0xC2C60001u);
    // -99.0f has the bits 0xC2C60000, which a reader would take for a missing statistic. One step
    // further from zero keeps the value usable and distinct; EXPECT_NEAR could not see that step.
    EXPECT_EQ(Bits(median[1]), 0xC2C60001u);
    EXPECT_EQ(minimum[1], -100.0f);
    EXPECT_EQ(maximum[1], -98.0f);
    // Two values: a standard deviation, no skewness, test or kurtosis.
    EXPECT_NEAR(sd[2], std::sqrt(2.0f), 1e-6);
    // The standard deviation divided by the mean: 2 and 4 have the mean 3 and a deviation of
    // sqrt(2).
    EXPECT_NEAR(sdMean[2], std::sqrt(2.0f) / 3.0f, 1e-6);
    // The skewness formula divides by n - 2, which is zero for two values, so the result is the
    // missing mark and not an infinity.
    EXPECT_EQ(skew[2], -99.0f);
    EXPECT_EQ(test[2], -99.0f);
    EXPECT_EQ(kurt[2], -99.0f);
    // Four values are enough for a kurtosis, so column a must not carry the mark.
    EXPECT_NE(kurt[0], -99.0f);
    EXPECT_EQ(Get(&KR_GetMissingFromStatistics), (std::vector<float>{0, 0, 50, 0}));
}

TEST_F(WorksetStatisticsApi, SelectionKeepsTheCallersOrderAndChecksYFirst)
{
    // X {3, 1} and Y {1}: three elements in that order; repeats repeat.
    ASSERT_EQ(KR_GetStatistics(mSmall, List(&mhList, {3, 1}), List(&mhOther, {1}), &mhStatistics), KR_OK);
    // Selections count from 1 within their own block: X 3 is c with the maximum 4, X 1 is a with
    // 10, and Y 1 is y with 3.
    const std::vector<float> maxima = Get(&KR_GetMaxFromStatistics);
    EXPECT_EQ(maxima, (std::vector<float>{4, 10, 3}));
    // The next call overwrites mhStatistics, so without this copy the first record could be
    // neither read nor cleared.
    KR_ModelStatistics hFirst = mhStatistics;
    // A record left in the slot is the caller's to clear: the next one does
    // not free it, and the copy of its handle still reads it.
    ASSERT_EQ(KR_GetStatistics(mSmall, List(&mhList, {2, 2}), nullptr, &mhStatistics), KR_OK);
    EXPECT_NE(mhStatistics, hFirst);
    // Column b appears twice because it was listed twice, and the null Y selection still adds y at
    // the end.
    EXPECT_EQ(Get(&KR_GetMaxFromStatistics), (std::vector<float>{-98, -98, 3}));
    KR_FloatVector hFirstMaxima = nullptr;
    ASSERT_EQ(KR_GetMaxFromStatistics(hFirst, &hFirstMaxima), KR_OK) << LastError();
    EXPECT_EQ(Floats(hFirstMaxima), maxima);
    KR_ClearFloatVector(&hFirstMaxima);
    ASSERT_EQ(KR_ClearModelStatistics(&hFirst), KR_OK);
    ASSERT_EQ(KR_ClearModelStatistics(&mhStatistics), KR_OK);
    // A model without Y ignores the Y selection, whatever it holds.
    ASSERT_EQ(KR_GetStatistics(mSmallPCA, nullptr, List(&mhOther, {9}), &mhStatistics), KR_OK) << LastError();
    EXPECT_EQ(Observations().size(), 3u);

    // The third case has a bad index in both lists and expects the Y message, which fixes the
    // order of the checks. The others have one bad index each: 0, 4 where X has three terms, and
    // -1.
    struct Case
    {
        std::vector<int> x, y;
        const char* szError;
    };
    for (const Case& c :
         {Case{{0}, {}, "Invalid values in ColumnXIndices."}, Case{{4}, {1}, "Invalid values in ColumnXIndices."},
          Case{{0}, {2}, "Invalid values in ColumnYIndices."}, Case{{1}, {-1}, "Invalid values in ColumnYIndices."}}) {
        // A refused call must leave the slot as it was, so that the caller still holds the record
        // of the earlier PCA model and can clear it.
        const KR_ModelStatistics hKept = mhStatistics;
        EXPECT_EQ(
            KR_GetStatistics(mSmall, List(&mhList, c.x), c.y.empty() ? nullptr : List(&mhOther, c.y), &mhStatistics),
            KR_E_INVALID_PARAMETER);
        EXPECT_EQ(LastError(), std::string(c.szError) + ":In KR_GetStatistics()");
        EXPECT_EQ(mhStatistics, hKept);
    }
    EXPECT_EQ(KR_GetStatistics(nullptr, nullptr, nullptr, &mhStatistics), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(KR_GetStatistics(mSmall, nullptr, nullptr, nullptr), KR_E_INVALID_PARAMETER);
}

// A discriminant model's Y block holds its classes: the record holds its X
// terms only, in model order or as listed, whatever the Y selection holds
// (no test of it either); a model of the classes one by one keeps its Y.
TEST_F(WorksetStatisticsApi, DiscriminantModelsGiveTheirXTermsOnly)
{
    // Model() cannot be used here, because the classes have to be set after the default workset is
    // made and before the model is created from it.
    KR_IntVector hDatasets = nullptr, hNumbers = nullptr;
    KR_Workset hWorkset = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hDatasets, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hDatasets, 1, 2), KR_OK);
    ASSERT_EQ(KR_GetNewWorkset(mhProject, hDatasets, &hWorkset), KR_OK) << LastError();
    ASSERT_EQ(KR_CreateDefaultWorkset(hWorkset), KR_OK) << LastError();
    // Observations 1 and 3 go to class 2, observations 2 and 4 to class 1, so both classes have
    // two members.
    for (int i = 1; i <= 4; ++i)
        ASSERT_EQ(KR_SetObservationClass(hWorkset, i, 1 + i % 2), KR_OK) << LastError();
    ASSERT_EQ(KR_CreateModel(hWorkset, 0, KR_PLS_DA, &hNumbers), KR_OK) << LastError();
    int iModel = 0;
    ASSERT_EQ(KR_GetDataFromIntVector(hNumbers, 1, &iModel), KR_OK);
    KR_ReleaseWorkset(hWorkset);
    KR_ClearIntVector(&hDatasets);
    KR_ClearIntVector(&hNumbers);
    KR_Model hDA = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, iModel, &hDA), KR_OK) << LastError();
    // The test looks behind the handle to make sure that the model really is a discriminant one
    // with Y terms. Without them, a result holding only X terms would prove nothing.
    const KRModel* pDA = KRHandleBase::Find<KRModel>(hDA);
    ASSERT_NE(pDA, nullptr);
    const auto pInfo = pDA->GetNCModelInfo();
    ASSERT_NE(pInfo, nullptr);
    ASSERT_EQ(static_cast<unsigned int>(pInfo->meModelType) & 0xFF00u, static_cast<unsigned int>(ModelTypeE::DA));
    ASSERT_GE(pInfo->miNumYColumns, 1);
    const auto& pCore = pDA->GetModel();
    ASSERT_NE(pCore, nullptr);
    ASSERT_NE(pCore->GetYTerms(), nullptr);
    ASSERT_GE(pCore->GetYTerms()->Size(), 1);
    const int nX = pCore->GetXTerms()->Size();
    // The selection {2, 1} used below needs at least two X terms.
    ASSERT_GE(nX, 2);
    // An empty list stands for a null Y selection, 1 is the lowest index and 9 lies beyond the
    // data's columns; the outcome has to be the same for all three.
    for (const std::vector<int>& y : {std::vector<int>{}, std::vector<int>{1}, std::vector<int>{9}}) {
        SCOPED_TRACE(y.size());
        ASSERT_EQ(KR_GetStatistics(hDA, nullptr, y.empty() ? nullptr : List(&mhOther, y), Cleared()), KR_OK)
            << LastError();
        EXPECT_EQ(Observations().size(), static_cast<std::size_t>(nX));
        ASSERT_EQ(KR_GetStatistics(hDA, List(&mhList, {2, 1}), y.empty() ? nullptr : List(&mhOther, y), Cleared()),
                  KR_OK)
            << LastError();
        EXPECT_EQ(Observations().size(), 2u);
    }
    // The listed X terms are the model's: the maxima of its second and first.
    ASSERT_EQ(KR_GetStatistics(hDA, nullptr, nullptr, Cleared()), KR_OK);
    const std::vector<float> all = Get(&KR_GetMaxFromStatistics);
    ASSERT_EQ(KR_GetStatistics(hDA, List(&mhList, {2, 1}), List(&mhOther, {9}), Cleared()), KR_OK);
    EXPECT_EQ(Get(&KR_GetMaxFromStatistics), (std::vector<float>{all.at(1), all.at(0)}));
    // The PLS model of the same data keeps its Y part and checks it.
    EXPECT_EQ(KR_GetStatistics(mSmall, nullptr, List(&mhOther, {9}), &mhStatistics), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "Invalid values in ColumnYIndices.:In KR_GetStatistics()");
}

TEST_F(WorksetStatisticsApi, RecordOutlivesTheProjectUntilCleared)
{
    ASSERT_EQ(KR_GetStatistics(mSmall, nullptr, nullptr, &mhStatistics), KR_OK);
    // The project is closed before the record is read, so the values must come from the record
    // itself and not from the workset.
    ASSERT_EQ(KR_CloseProject(&mhProject), KR_OK);
    EXPECT_EQ(Get(&KR_GetMinFromStatistics), (std::vector<float>{1, -100, 2, 1}));
    // Each getter call makes a new vector; the slot's old one is released.
    const KR_FloatVector hFirst = mhValues;
    // Called only for its effect on the slot: it replaces the vector whose handle was kept in
    // hFirst.
    Get(&KR_GetMinFromStatistics);
    KR_FloatVector hProbe = hFirst;
    int n = 0;
    // The new vector may be allocated at the address of the released one. The old handle then
    // equals the new, valid one, and the check would fail for no reason.
    if (hFirst != mhValues) {
        EXPECT_EQ(KR_GetFloatVectorSize(hProbe, &n), KR_E_INVALID_HANDLE);
    }
    // Clearing sets the slot to null, so the old handle value has to be copied first to test it
    // afterwards.
    const KR_ModelStatistics hCleared = mhStatistics;
    ASSERT_EQ(KR_ClearModelStatistics(&mhStatistics), KR_OK);
    EXPECT_EQ(mhStatistics, nullptr);
    // Clearing an empty slot succeeds, while passing no slot at all is an error.
    ASSERT_EQ(KR_ClearModelStatistics(&mhStatistics), KR_OK);
    EXPECT_EQ(KR_ClearModelStatistics(nullptr), KR_E_INVALID_HANDLE);
    // A cleared record, a null one and a foreign pointer are refused.
    const FloatGetter getters[] = {
        &KR_GetMissingFromStatistics,      &KR_GetMinFromStatistics,        &KR_GetMaxFromStatistics,
        &KR_GetMinMaxFromStatistics,       &KR_GetMeanFromStatistics,       &KR_GetMedianFromStatistics,
        &KR_GetStdDevFromStatistics,       &KR_GetStdDevMeanFromStatistics, &KR_GetSkewnessFromStatistics,
        &KR_GetSkewnessTestFromStatistics, &KR_GetKurtosisFromStatistics};
    // The address of a local int is a valid pointer that was never handed out as a handle, so it
    // must be refused without being taken for a record.
    int iForeign = 0;
    for (const KR_ModelStatistics h :
         {hCleared, static_cast<KR_ModelStatistics>(nullptr), reinterpret_cast<KR_ModelStatistics>(&iForeign)}) {
        for (const FloatGetter fn : getters) {
            // On a refused handle the getter must neither release nor replace the vector already
            // in the slot.
            const KR_FloatVector hKept = mhValues;
            EXPECT_EQ(fn(h, &mhValues), KR_E_INVALID_HANDLE);
            EXPECT_EQ(mhValues, hKept);
        }
        KR_IntVector hInts = nullptr;
        EXPECT_EQ(KR_GetObservationsFromStatistics(h, &hInts), KR_E_INVALID_HANDLE);
        EXPECT_EQ(hInts, nullptr);
    }
}
