// What a model handle tells about its model and its fit statistics, through
// the C interface on a small project: kinds, counts, options, columns (with
// a lagged and a qualitative column), observations, levels, groups, the
// per-component and error tables, validation and the OPLS overview, each
// function's codes in the order of its checks, and slots that keep what
// they held after a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CInterface/KRCommon.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelStatistics.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "handles/KRErrorException.h"
#include "handles/KRModelClass.h"
#include "handles/KRModelServices.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"

namespace kr_test_ModelInfoTest
{

using namespace capi_test;

namespace
{
// The expected values below are worked out for ten rows: the names "o3" to "o10", the eight
// cross-validation group numbers and the row counts. A change here has to be carried through to
// those lists as well as to kModelRows.
constexpr int kRows = 10;
// The lag of 2 leaves the models the last eight observations.
constexpr int kModelRows = kRows - 2;

// Ten observations of four smooth X variables, a qualitative X variable of
// two settings and two responses.
DataSetSpec Spec()
{
    // Column numbers inside the spec count from 0, so 5 and 6 are y1 and y2 and 4 is q. The C
    // interface calls below count variables and columns from 1, where v1 is number 1.
    DataSetSpec spec;
    spec.mstrName = "info";
    spec.mVariables = {"v1", "v2", "v3", "v4", "q", "y1", "y2"};
    spec.mYColumns = {5, 6};
    spec.mQualitative = {{4, {"low", "high"}}};
    for (int r = 1; r <= kRows; ++r) {
        // A char plus a std::string gives a string, so r = 3 makes "o3". A later test cuts off the
        // first letter and reads the rest back as the row number, so the name has to stay one
        // letter followed by the row.
        spec.mObservations.push_back('o' + std::to_string(r));
        std::vector<float> row;
        double y1 = 0.0, y2 = 0.0;
        for (int c = 1; c <= 4; ++c) {
            // For r = 1 and c = 1 this is sin(0.7) + 0.1 - 0.3, about 0.444. The sine gives the
            // four columns different shapes, while the two linear terms add a shared drift over
            // the rows and an offset for each column.
            const double v = std::sin(0.7 * r * c) + 0.1 * r - 0.3 * c;
            row.push_back(static_cast<float>(v));
            // The weights alternate between 1 and -0.5, so y1 starts as v1 - 0.5 v2 + v3 - 0.5 v4.
            // The weights of y2 rise with the column: 0.3, 0.6, 0.9 and 1.2. Both responses
            // therefore depend strongly on X.
            y1 += (c % 2 ? 1.0 : -0.5) * v;
            y2 += 0.3 * c * v;
        }
        // Values are appended in the order of mVariables, so the setting of q has to come after
        // the four v columns and before the responses. It alternates 1, 0, 1, 0 over the rows,
        // which gives both settings five observations.
        row.push_back(static_cast<float>(r % 2));
        // The small cosine keeps y1 from being an exact linear combination of v1 to v4. The
        // single-response OPLS test needs this, because it expects a fitted R2Y above 0.5 but
        // below 0.9999.
        row.push_back(static_cast<float>(y1 + 0.05 * std::cos(3.1 * r)));
        row.push_back(static_cast<float>(y2 + 0.2 * std::sin(1.3 * r)));
        spec.mValues.push_back(row);
    }
    return spec;
}

// Gives each test its own project file, workset and five models. googletest builds a new fixture
// object for each test, so a test may change the options, the classes or the variables without
// disturbing the others. The model handles are made in SetUp, the two table slots and the list
// slot are filled as a test needs them, and TearDown releases them before the project is closed.
class ModelHandleInfo : public ::testing::Test
{
protected:
    // The steps depend on each other: the project file is written and opened, the workset is made
    // from data set 1, the lagged term is added, and only then are models created. A fatal failure
    // here makes googletest skip the test body, but TearDown still runs.
    void SetUp() override
    {
        CaptureMessages();
        const std::string strPath = mFolder.Path("info.dkp");
        MakeProjectFile(strPath, [&](KRXProject& project) { AddDataSet(project, 1, Spec()); });
        ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
        KR_IntVector hDatasets = nullptr;
        ASSERT_EQ(KR_InitIntVector(&hDatasets, 1), KR_OK);
        // Positions in the interface's vectors count from 1, so this puts the value 1 in the first
        // place. The same value is the number under which AddDataSet stored the data set.
        ASSERT_EQ(KR_SetDataInIntVector(hDatasets, 1, 1), KR_OK);
        ASSERT_EQ(KR_GetNewWorkset(mhProject, hDatasets, &mhWorkset), KR_OK) << LastError();
        ASSERT_EQ(KR_CreateDefaultWorkset(mhWorkset), KR_OK) << LastError();
        // v1 lagged by 2 steps joins X.
        KR_FloatVector hLags = nullptr;
        ASSERT_EQ(KR_InitFloatVector(&hLags, 1), KR_OK);
        ASSERT_EQ(KR_SetDataInFloatVector(hLags, 1, 2.0f), KR_OK);
        int iIndex = 0;
        // The vector made for the data set list is reused here as the list of variables. Its
        // single value 1 now means variable 1, which is v1, and together with the lag of 2 it adds
        // the column "v1.L2".
        ASSERT_EQ(KR_AddVariable(mhWorkset, 1, hDatasets, &hLags, nullptr, nullptr, 0, &iIndex), KR_OK) << LastError();
        ASSERT_GT(iIndex, 0);
        KR_ClearFloatVector(&hLags);
        KR_ClearIntVector(&hDatasets);
        // The models come after KR_AddVariable because the tests look for the lagged column in
        // them. A one-element list is the number of components to fit one at a time; a
        // three-element list holds the predictive, X-orthogonal and Y-orthogonal counts.
        mPCA = Fitted(KR_PCA_X, {2});
        mPLS = Fitted(KR_PLS, {2});
        mOPLS = Fitted(KR_OPLS, {1, 1, 0});
        mO2PLS = Fitted(KR_O2PLS, {1, 1, 1});
        // A count of 0 creates the model but calculates no component. This handle is valid yet
        // unfitted, which lets the tests tell KR_E_MODEL_NOT_FITTED apart from
        // KR_E_INVALID_MODEL_HANDLE.
        mUnfitted = Fitted(KR_PLS, {0});
    }
    void TearDown() override
    {
        // Many tests leave one or both table slots null, so each is looked at before it is
        // cleared. The clear functions take the address of the slot, hence the list of pointers to
        // the members.
        for (KR_VectorData* p : {&mhTable, &mhOther})
            if (*p)
                KR_ClearVectorData(p);
        if (mhList)
            KR_ClearIntVector(&mhList);
        KR_ClearIntVector(&mhNumbers);
        // The workset was made from the project, so it is released while the project is still
        // open, and the project is closed last.
        KR_ReleaseWorkset(mhWorkset);
        EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK);
    }

    // A new model of the type: PCA and PLS fitted component by component,
    // OPLS and O2PLS to the (predictive, X-, Y-orthogonal) counts.
    KR_Model Fitted(KR_ModelType eType, const std::vector<int>& counts)
    {
        // The checks in this function are EXPECT and not ASSERT because googletest's fatal macros
        // return without a value and so do not compile in a function that returns a handle. After
        // a failure the function goes on and may return null. The slot mhNumbers is reused by each
        // call, so it holds the numbers of the latest creation only.
        EXPECT_EQ(KR_CreateModel(mhWorkset, 0, eType, &mhNumbers), KR_OK) << LastError();
        int iModel = 0;
        EXPECT_EQ(KR_GetDataFromIntVector(mhNumbers, 1, &iModel), KR_OK);
        KR_Model h = nullptr;
        EXPECT_EQ(KR_GetModel(mhProject, iModel, &h), KR_OK) << LastError();
        // The length of the list chooses the way of fitting. {1, 1, 0} asks for one predictive and
        // one X-orthogonal component in a single call, while {2} calls KR_CalculateNextComponent
        // twice and {0} skips the loop.
        if (counts.size() == 3) {
            KR_ComponentVector hComponents = nullptr;
            EXPECT_EQ(KR_InitComponentVector(&hComponents, 1), KR_OK);
            EXPECT_EQ(KR_SetDataInComponentVector(hComponents, 1, counts[0], counts[1], counts[2]), KR_OK);
            EXPECT_EQ(KR_CalculateOPLSComponents(h, hComponents), KR_OK) << LastError();
            KR_ClearComponentVector(&hComponents);
        } else {
            for (int a = 1; a <= counts[0]; ++a)
                EXPECT_EQ(KR_CalculateNextComponent(h), KR_OK) << LastError();
        }
        // The number is remembered by handle because table headings and some error texts name the
        // model by number. A handle obtained without this function has no entry here.
        mNumbers[h] = iModel;
        return h;
    }
    // Returns the address of the one list slot of the fixture, since the functions under test take
    // a pointer to the vector handle. Each call frees the previous list, so a result is good only
    // until the next call, and two lists cannot be passed to one function. List({2, 1, 2}) stores
    // 2, 1 and 2 at positions 1, 2 and 3.
    KR_IntVector* List(const std::vector<int>& values)
    {
        if (mhList)
            KR_ClearIntVector(&mhList);
        EXPECT_EQ(KR_InitIntVector(&mhList, static_cast<int>(values.size())), KR_OK);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(KR_SetDataInIntVector(mhList, static_cast<int>(i) + 1, values[i]), KR_OK);
        return &mhList;
    }
    // Model number 3 gives "M3", the start of that model's column headings. The lookup inserts 0
    // for an unknown handle, so a handle that did not come from Fitted would give "M0".
    std::string Prefix(KR_Model h) { return 'M' + std::to_string(mNumbers[h]); }
    // Reaches the options of the live core model behind the handle and casts the const away. Tests
    // use it to set states directly, such as a coefficient type outside its range, zero rounds, or
    // cross-validation turned off before the first component.
    static NCModelOptions& Options(KR_Model h)
    {
        return const_cast<NCModelOptions&>(KRHandleBase::Find<KRModel>(h)->GetModel()->GetModelOptions());
    }

    TestFolder mFolder;
    KR_Project mhProject = nullptr;
    KR_Workset mhWorkset = nullptr;
    KR_IntVector mhNumbers = nullptr, mhList = nullptr;
    KR_VectorData mhTable = nullptr, mhOther = nullptr;
    KR_Model mPCA = nullptr, mPLS = nullptr, mOPLS = nullptr, mO2PLS = nullptr, mUnfitted = nullptr;
    std::map<KR_Model, int> mNumbers;
};

using IntFn = KR_ErrorCode (*)(KR_Model, int*);
} // namespace

// Calls eight functions that share one signature through a table of names and pointers, first for
// the answers of the four fitted models and then for the failures. A new function of this
// signature needs one more row in answers and one more value in expected.
TEST_F(ModelHandleInfo, KindsCountsAndCrossValidationOfEachModelKind)
{
    // One row for each model kind, with the answers it should give. iClassNumber is -1 for a model
    // that belongs to no class. iTotal counts the predictive components only: the O2PLS model also
    // has one X-orthogonal and one Y-orthogonal component and still gives 1.
    struct Case
    {
        const char* szName;
        KR_Model h;
        int iPCA, iPLS, iClass, iClassNumber, iTotal, iPredictive, iXOrth, iYOrth, iRounds;
    };
    // Seven groups, fewer for PCA with its six X columns.
    const Case cases[] = {
        {"PCA", mPCA, 1, 0, 0, -1, 2, 2, 0, 0, 6},
        {"PLS", mPLS, 0, 1, 0, -1, 2, 2, 0, 0, 7},
        {"OPLS", mOPLS, 0, 1, 0, -1, 1, 1, 1, 0, 7},
        {"O2PLS", mO2PLS, 0, 1, 0, -1, 1, 1, 1, 1, 7},
    };
    // The names do more than label a failure. The loops further down pick out the four counting
    // functions by the text "Number" in them, so a row for a count has to contain that word and
    // the others must not.
    const std::pair<const char*, IntFn> answers[] = {
        {"IsModelPCA", &KR_IsModelPCA},
        {"IsModelPLS", &KR_IsModelPLS},
        {"IsModelClass", &KR_IsModelClass},
        {"GetModelClass", &KR_GetModelClass},
        {"GetNumberOfComponents", &KR_GetNumberOfComponents},
        {"GetNumberOfPredictiveComponents", &KR_GetNumberOfPredictiveComponents},
        {"GetNumberOfXOrthogonalComponents", &KR_GetNumberOfXOrthogonalComponents},
        {"GetNumberOfYOrthogonalComponents", &KR_GetNumberOfYOrthogonalComponents},
    };
    for (const Case& c : cases) {
        // This array is matched with answers by position, so both have to keep the same order.
        const int expected[] = {c.iPCA, c.iPLS, c.iClass, c.iClassNumber, c.iTotal, c.iPredictive, c.iXOrth, c.iYOrth};
        for (std::size_t k = 0; k < std::size(answers); ++k) {
            // The start value -7 is no expected answer of any row. A function that returned KR_OK
            // without writing its result would be caught by the comparison.
            int v = -7;
            ASSERT_EQ(answers[k].second(c.h, &v), KR_OK) << c.szName << " " << answers[k].first << LastError();
            EXPECT_EQ(v, expected[k]) << c.szName << " " << answers[k].first;
        }
        int iCV = 0, iRounds = 0;
        ASSERT_EQ(KR_IsModelCrossValidated(c.h, &iCV), KR_OK);
        ASSERT_EQ(KR_GetCrossValidationRounds(c.h, &iRounds), KR_OK);
        EXPECT_EQ(iCV, 1) << c.szName;
        EXPECT_EQ(iRounds, c.iRounds) << c.szName;
    }
    // A confidence level of 0 ends cross-validation; the descriptor keeps its rounds.
    ASSERT_EQ(KR_SetModelConfidenceLevel(mPLS, 0.0f), KR_OK) << LastError();
    // The start values differ from what is expected, -1 against 0 and 0 against a positive number,
    // so both functions have to write their result to pass.
    int iCV = -1, iRounds = 0;
    ASSERT_EQ(KR_IsModelCrossValidated(mPLS, &iCV), KR_OK);
    ASSERT_EQ(KR_GetCrossValidationRounds(mPLS, &iRounds), KR_OK);
    EXPECT_EQ(iCV, 0);
    EXPECT_GT(iRounds, 0);

    // Counts need a fitted model and hold -1 after any failure.
    for (const auto& [szName, fn] : answers) {
        // The four other functions are left out because they have different rules: they answer for
        // an unfitted model too, and a failure leaves the caller's value alone.
        if (std::strstr(szName, "Number") == nullptr)
            continue;
        int v = 5;
        EXPECT_EQ(fn(mUnfitted, &v), KR_E_MODEL_NOT_FITTED) << szName;
        EXPECT_EQ(v, -1) << szName;
        v = 5;
        EXPECT_EQ(fn(nullptr, &v), KR_E_INVALID_MODEL_HANDLE) << szName;
        EXPECT_EQ(v, -1) << szName;
    }
    // The yes-or-no answers need no fitted model; a null out-pointer is 8.
    for (const auto& [szName, fn] : answers) {
        EXPECT_EQ(fn(mPLS, nullptr), KR_E_INVALID_PARAMETER) << szName;
        int v = 5;
        // The address of a local int is not null but is no live handle either. It has to be
        // refused with the same code as a null handle, so the functions cannot rely on a null
        // check alone.
        EXPECT_EQ(fn(reinterpret_cast<KR_Model>(&v), &v), KR_E_INVALID_MODEL_HANDLE) << szName;
        // After the failure a counting function has replaced the 5 with -1, while the other four
        // have left the 5 in place.
        EXPECT_EQ(std::strstr(szName, "Number") ? -1 : 5, v) << szName;
    }
}

TEST_F(ModelHandleInfo, OptionsLevelsAndTheirFailures)
{
    // Each field starts at -5, a value no option can take, so a field that was not filled in shows
    // up. The unfitted model is used on purpose: options can be read before any component exists.
    KR_ModelOptionsStruct options{-5, -5, -5, -5, -5};
    ASSERT_EQ(KR_GetModelOptions(mUnfitted, &options), KR_OK) << LastError();
    EXPECT_EQ(options.StandardizedResiduals, 1);
    EXPECT_EQ(options.AdjustedR2, 0);
    EXPECT_EQ(options.CoefficientType, 0);
    EXPECT_EQ(options.AbsoluteDModX, 0);
    EXPECT_EQ(options.ModelingPowerWeightedDModX, 1);

    // Each option reaches its own field.
    NCModelOptions& o = Options(mPLS);
    // The five settings are chosen so that each field differs from its default: 1, 0, 0, 0, 1
    // becomes 0, 1, 3, 1, 0. Two of them have the opposite sense in the core: raw residuals true
    // gives StandardizedResiduals 0, and normalized DModX false gives AbsoluteDModX 1.
    o.mbRawResiduals = true;
    o.mbSecondResidualFlag = true;
    o.meCoefficientType = NCModelOptions::MLR;
    o.mbNormalizedDModX = false;
    o.mbDModXWeighted = false;
    ASSERT_EQ(KR_GetModelOptions(mPLS, &options), KR_OK);
    EXPECT_EQ(options.StandardizedResiduals, 0);
    EXPECT_EQ(options.AdjustedR2, 1);
    EXPECT_EQ(options.CoefficientType, 3);
    EXPECT_EQ(options.AbsoluteDModX, 1);
    EXPECT_EQ(options.ModelingPowerWeightedDModX, 0);

    // A stored coefficient type outside 0..3 fails after the four flags are
    // written; only CoefficientType keeps what the caller had there.
    o.meCoefficientType = static_cast<NCModelOptions::TypeOfCoefficientsE>(5);
    // Filling the struct with 7 separates the fields that were written before the failure from the
    // one that was not. The four flags come back as 0 or 1 and the coefficient type is still 7.
    KR_ModelOptionsStruct kept{7, 7, 7, 7, 7};
    EXPECT_EQ(KR_GetModelOptions(mPLS, &kept), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Unknown coefficient model option:In KR_GetModelOptions()");
    EXPECT_EQ(kept.StandardizedResiduals, 0);
    EXPECT_EQ(kept.AdjustedR2, 1);
    EXPECT_EQ(kept.AbsoluteDModX, 1);
    EXPECT_EQ(kept.ModelingPowerWeightedDModX, 0);
    EXPECT_EQ(kept.CoefficientType, 7);
    EXPECT_EQ(KR_GetModelOptions(mPLS, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetModelOptions(nullptr, &kept), KR_E_INVALID_MODEL_HANDLE);

    // Levels: the significance is 1 - the probability level in single precision.
    float fProbability = 0, fConfidence = 0, fSignificance = 0;
    ASSERT_EQ(KR_GetDefaultProbabilityLevel(mPCA, &fProbability), KR_OK);
    ASSERT_EQ(KR_GetConfidenceLevel(mPCA, &fConfidence), KR_OK);
    ASSERT_EQ(KR_GetSignificanceLevel(mPCA, &fSignificance), KR_OK);
    EXPECT_EQ(fProbability, 0.95f);
    EXPECT_EQ(fConfidence, 0.95f);
    // The float nearest to 0.95 is slightly below it, about 0.949999988, so 1 minus it is
    // 0.050000012 and not 0.05f. The exact comparison would fail if the difference were formed in
    // double from 0.95.
    EXPECT_EQ(fSignificance, 0.050000012f);
    ASSERT_EQ(KR_SetModelSignificanceLevel(mPCA, 0.01f), KR_OK) << LastError();
    ASSERT_EQ(KR_GetDefaultProbabilityLevel(mPCA, &fProbability), KR_OK);
    ASSERT_EQ(KR_GetSignificanceLevel(mPCA, &fSignificance), KR_OK);
    EXPECT_EQ(fProbability, 0.99000001f);
    // The level is kept as a probability, so 0.01 is rounded twice. 1 - 0.01f becomes the float
    // 0.99000001, and 1 minus that gives back 0.0099999905. A caller does not read back the very
    // value that was set.
    EXPECT_EQ(fSignificance, 0.0099999905f);
    // The three functions have the same signature, which lets one loop cover them. A float result
    // has no spare number such as -1 to mark a failure, so a refused handle sets it to NaN.
    for (auto fn : {&KR_GetDefaultProbabilityLevel, &KR_GetConfidenceLevel, &KR_GetSignificanceLevel}) {
        float f = 1.0f;
        EXPECT_EQ(fn(nullptr, &f), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_TRUE(std::isnan(f));
        EXPECT_EQ(fn(mPCA, nullptr), KR_E_INVALID_PARAMETER);
    }
}

TEST_F(ModelHandleInfo, ColumnsAreNamedAndFoundByTheirWholeNames)
{
    int nX = 0, nY = 0;
    ASSERT_EQ(KR_GetColumnXSize(mPLS, &nX), KR_OK) << LastError();
    ASSERT_EQ(KR_GetColumnYSize(mPLS, &nY), KR_OK) << LastError();
    EXPECT_EQ(nY, 2);
    std::vector<std::string> names;
    // Makes a round trip for each X column: the name at position i is looked up again and has to
    // lead back to i. This shows that positions count from 1 and also that no two columns share a
    // name, since a duplicate could lead back to one position only.
    for (int i = 1; i <= nX; ++i) {
        char sz[64];
        ASSERT_EQ(KR_GetColumnXNameByIndex(mPLS, i, 1, sz, sizeof sz), KR_OK) << LastError();
        names.push_back(sz);
        int iFound = 0;
        ASSERT_EQ(KR_GetColumnXIndexByName(mPLS, sz, 1, &iFound), KR_OK);
        EXPECT_EQ(iFound, i) << sz;
    }
    // The two names show how columns that are not plain variables are written: a lag as a suffix
    // after a dot, and a setting of a qualitative variable in parentheses after the variable.
    EXPECT_NE(std::find(names.begin(), names.end(), "v1.L2"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "q(high)"), names.end());
    char sz[64];
    ASSERT_EQ(KR_GetColumnYNameByIndex(mPLS, 2, 1, sz, sizeof sz), KR_OK);
    EXPECT_STREQ(sz, "y2");

    // A name differing in case, or a lagged column without its lag suffix
    // when the plain column is absent, matches nothing: -1 and code 0.
    for (const char* szName : {"V1", "v1.L", "q", ""}) {
        // Not finding a name is an answer and not a failure: the code is KR_OK and the index is
        // -1. A caller has to look at the index and cannot go by the code alone. The "q" in the
        // list matches nothing because the columns carry the setting as well.
        int iFound = 5;
        EXPECT_EQ(KR_GetColumnXIndexByName(mPLS, szName, 1, &iFound), KR_OK);
        EXPECT_EQ(iFound, -1) << szName;
    }
    // A short buffer keeps a terminated head of the name.
    char small[3] = {'x', 'x', 'x'};
    // A length of 2 leaves room for one character and the terminator, so "y1" comes back as "y"
    // with code KR_OK. A caller gets no sign that the name was cut.
    ASSERT_EQ(KR_GetColumnYNameByIndex(mPLS, 1, 1, small, 2), KR_OK);
    EXPECT_STREQ(small, "y");

    // iVarID picks the series of names, and only 1 exists for these columns. iLength is passed
    // apart from the real size of the buffer, which lets a row ask for a length of 0.
    struct Case
    {
        int iColumn, iVarID, iLength;
        KR_ErrorCode eCode;
        const char* szError;
    };
    // The second row has both a column one past the end and a series of 99, and its text names the
    // column, so the column is checked first. The last row has a good column and series and fails
    // on the zero length alone, with no text of its own.
    for (const Case& c : {Case{0, 1, 8, KR_E_INVALID_PARAMETER, "Invalid value in iColumnXIndex."},
                          Case{nX + 1, 99, 8, KR_E_INVALID_PARAMETER, "Invalid value in iColumnXIndex."},
                          Case{nX, 2, 8, KR_E_INVALID_PARAMETER, "Invalid value in iVarID."},
                          Case{nX, 0, 8, KR_E_INVALID_PARAMETER, "Invalid value in iVarID."},
                          Case{nX, 1, 0, KR_E_INVALID_PARAMETER, ""}}) {
        // The buffer is filled anew for each row, so an unchanged "kept" shows that this very call
        // wrote nothing, not even a terminator.
        char buffer[8] = "kept";
        EXPECT_EQ(KR_GetColumnXNameByIndex(mPLS, c.iColumn, c.iVarID, buffer, c.iLength), c.eCode) << c.iColumn;
        EXPECT_STREQ(buffer, "kept");
        EXPECT_EQ(LastError(), WithReason(c.eCode, std::string(c.szError) + ":In KR_GetColumnXNameByIndex()"));
    }
    // The Y side names its own index, checked before the ID series.
    for (const Case& c : {Case{0, 1, 8, KR_E_INVALID_PARAMETER, "Invalid value in iColumnYIndex."},
                          Case{nY + 1, 99, 8, KR_E_INVALID_PARAMETER, "Invalid value in iColumnYIndex."},
                          Case{-1, 1, 8, KR_E_INVALID_PARAMETER, "Invalid value in iColumnYIndex."},
                          Case{nY, 2, 8, KR_E_INVALID_PARAMETER, "Invalid value in iVarID."}}) {
        char buffer[8] = "kept";
        EXPECT_EQ(KR_GetColumnYNameByIndex(mPLS, c.iColumn, c.iVarID, buffer, c.iLength), c.eCode) << c.iColumn;
        EXPECT_STREQ(buffer, "kept");
        EXPECT_EQ(LastError(), WithReason(c.eCode, std::string(c.szError) + ":In KR_GetColumnYNameByIndex()"));
    }
    {
        char buffer[8] = "kept";
        ASSERT_EQ(KR_GetColumnYNameByIndex(mPLS, nY, 1, buffer, sizeof buffer), KR_OK);
        EXPECT_STREQ(buffer, "y2");
        int iFound = 0;
        ASSERT_EQ(KR_GetColumnYIndexByName(mPLS, "y2", 1, &iFound), KR_OK);
        EXPECT_EQ(iFound, nY);
        ASSERT_EQ(KR_GetColumnYIndexByName(mPLS, "Y2", 1, &iFound), KR_OK);
        EXPECT_EQ(iFound, -1);
        // The name exists in series 1, so the only thing wrong is the series 2. This separates a
        // refused series, which gives a failure code, from an unknown name, which gives KR_OK and
        // -1.
        EXPECT_EQ(KR_GetColumnYIndexByName(mPLS, "y2", 2, &iFound), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(iFound, -1);
        EXPECT_EQ(LastError(),
                  WithReason(KR_E_INVALID_PARAMETER, "Invalid value in iVarID.:In KR_GetColumnYIndexByName()"));
    }
    // A PCA model has no Y term list for any of the three Y functions; the
    // name function leaves its buffer alone.
    {
        char buffer[8] = "kept";
        EXPECT_EQ(KR_GetColumnYNameByIndex(mPCA, 1, 1, buffer, sizeof buffer), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_STREQ(buffer, "kept");
        EXPECT_EQ(LastError(), "NULL-pointer from GetYTerms.:In KR_GetColumnYNameByIndex()");
        int iFound = 5;
        // The name function leaves its output alone on this failure, whereas the index function
        // has already replaced the caller's 5 with -1.
        EXPECT_EQ(KR_GetColumnYIndexByName(mPCA, "y1", 1, &iFound), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(iFound, -1);
        EXPECT_EQ(LastError(), "NULL-pointer from GetYTerms.:In KR_GetColumnYIndexByName()");
    }
    // A PCA model has no Y columns.
    int n = 5;
    EXPECT_EQ(KR_GetColumnYSize(mPCA, &n), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(LastError(), "NULL-pointer from GetYTerms.:In KR_GetColumnYSize()");
    EXPECT_EQ(KR_GetColumnXSize(mPCA, &n), KR_OK);
    EXPECT_GT(n, 0);
    // A null name is refused with a failure code, unlike the empty name above, which is looked up
    // and simply not found. The index is -1 in both cases.
    EXPECT_EQ(KR_GetColumnXIndexByName(mPLS, nullptr, 1, &n), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(KR_GetColumnXIndexByName(nullptr, "v1", 1, &n), KR_E_INVALID_MODEL_HANDLE);
}

TEST_F(ModelHandleInfo, ObservationsNamesClassesAndGroups)
{
    int n = 0;
    ASSERT_EQ(KR_GetNumberOfObservations(mPLS, &n), KR_OK);
    // The count is the model's and not the data set's: the lag takes away the first two of the ten
    // rows.
    EXPECT_EQ(n, kModelRows);
    KR_StringVector hNames = nullptr;
    ASSERT_EQ(KR_GetObservationNames(mPLS, 1, &hNames), KR_OK) << LastError();
    const std::vector<std::string> names = Strings(hNames);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kModelRows));
    // Observations o1 and o2 have no value of v1 two steps back, so the model starts at o3.
    // Position 1 in the model is therefore row 3 of the data.
    EXPECT_EQ(names.front(), "o3");
    EXPECT_EQ(names.back(), "o10");
    char sz[8];
    ASSERT_EQ(KR_GetObservationName(mPLS, kModelRows, 1, sz, sizeof sz), KR_OK);
    EXPECT_EQ(std::string(sz), names.back());
    // Index checks come before the series check; the series count is the model's.
    EXPECT_EQ(KR_GetObservationName(mPLS, kModelRows + 1, 9, sz, sizeof sz), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "Not a valid observation index.:In KR_GetObservationName()");
    // The index 1 is valid here, so the call gets as far as the check of the series, and 2 is
    // refused because the model has one series of observation names.
    EXPECT_EQ(KR_GetObservationName(mPLS, 1, 2, sz, sizeof sz), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "Invalid observation id.:In KR_GetObservationName()");
    EXPECT_EQ(KR_GetObservationNames(mPLS, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "Null value:In KR_GetObservationNames()");
    KR_ClearStringVector(&hNames);
    n = 3;
    EXPECT_EQ(KR_GetNumberOfObservations(nullptr, &n), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(n, -1);

    // No classes: the slot is cleared as KR_ClearIntVector clears it, the
    // caller's vector released, a slot that holds no live handle only set
    // to null.
    KR_IntVector hClasses = nullptr;
    // A real vector of length 3 is passed so that the call has something to release. The null
    // afterwards means that no classes exist, and the caller has nothing left to free.
    ASSERT_EQ(KR_InitIntVector(&hClasses, 3), KR_OK);
    ASSERT_EQ(KR_GetObservationClasses(mPLS, &hClasses), KR_OK);
    EXPECT_EQ(hClasses, nullptr);
    int iNotAVector = 0;
    KR_IntVector hForeign = reinterpret_cast<KR_IntVector>(&iNotAVector);
    EXPECT_EQ(KR_GetObservationClasses(mPLS, &hForeign), KR_OK) << LastError();
    EXPECT_EQ(hForeign, nullptr);
    EXPECT_EQ(KR_GetObservationClasses(mPLS, nullptr), KR_E_INVALID_PARAMETER);

    // Default groups, 7 of them over eight observations, counted from 1.
    ASSERT_EQ(KR_GetCVGroups(mPLS, &mhTable), KR_OK) << LastError();
    const TableView groups = ReadTable(mhTable);
    EXPECT_EQ(groups.mColumnNames, std::vector<std::string>{Prefix(mPLS) + ".CVGroups"});
    std::vector<float> values;
    for (const auto& row : groups.mValues)
        values.push_back(row.at(0));
    // Row i of the model holds i % 7 + 1: row 1 is in group 2, row 6 in group 7, row 7 in group 1
    // and row 8 again in group 2. With eight rows and seven groups only group 2 has two members.
    EXPECT_EQ(values, (std::vector<float>{2, 3, 4, 5, 6, 7, 1, 2}));
    // Fewer than one group is refused; the slot keeps its table.
    const KR_VectorData hKept = mhTable;
    // Zero rounds is written straight into the core options. The function then has to refuse at
    // the time of the call, and the table already in the slot has to survive.
    Options(mPLS).miCVRounds = 0;
    EXPECT_EQ(KR_GetCVGroups(mPLS, &mhTable), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(mhTable, hKept);
    EXPECT_NE(LastError().find("at least one is needed"), std::string::npos) << LastError();
}

TEST_F(ModelHandleInfo, ClassModelsAnswerTheirClassAndTheClassesOfTheirObservations)
{
    // Classes 1 and 2 alternate over the rows the lag leaves (the workset's
    // observation i is row i + 2): one PCA model per class, and one PLS-DA
    // model of both.
    int nRows = 0;
    ASSERT_EQ(KR_GetWorksetObservationSize(mhWorkset, &nRows), KR_OK);
    ASSERT_EQ(nRows, kModelRows);
    // The class is 1 + i % 2, so position 1 gets class 2 and position 2 gets class 1. Position i
    // is row i + 2, which has the same parity, so the same rule also gives the class from the row
    // number. With an odd lag the check near the end of this loop would no longer hold.
    for (int i = 1; i <= nRows; ++i)
        ASSERT_EQ(KR_SetObservationClass(mhWorkset, i, 1 + i % 2), KR_OK) << LastError();
    // Only models created after the classes were set can have them. The discriminant model is made
    // first because both creations write to mhNumbers, and the two numbers of the class models are
    // still needed afterwards.
    const KR_Model hDA = Fitted(KR_PLS_DA, {1});
    ASSERT_EQ(KR_CreateModel(mhWorkset, 1, KR_PCA_Class, &mhNumbers), KR_OK) << LastError();
    int nModels = 0, iSecond = 0;
    ASSERT_EQ(KR_GetIntVectorSize(mhNumbers, &nModels), KR_OK);
    ASSERT_EQ(nModels, 2);
    // One call created two models, one for each class, and the second number belongs to class 2.
    // That is why the row for this handle below expects class number 2.
    ASSERT_EQ(KR_GetDataFromIntVector(mhNumbers, 2, &iSecond), KR_OK);
    KR_Model hClass = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, iSecond, &hClass), KR_OK) << LastError();
    ASSERT_EQ(KR_CalculateNextComponent(hClass), KR_OK) << LastError();
    struct Case
    {
        KR_Model h;
        int iPCA, iPLS, iClass, iClassNumber;
    };
    // The two handles differ in what counts as a class model. The PCA model of class 2 is one and
    // answers 2, while the discriminant model uses both classes but belongs to neither, so it
    // answers 0 and -1.
    for (const Case& c : {Case{hClass, 1, 0, 1, 2}, Case{hDA, 0, 1, 0, -1}}) {
        const IntFn fns[] = {&KR_IsModelPCA, &KR_IsModelPLS, &KR_IsModelClass, &KR_GetModelClass};
        const int expected[] = {c.iPCA, c.iPLS, c.iClass, c.iClassNumber};
        for (std::size_t k = 0; k < 4; ++k) {
            int v = -7;
            ASSERT_EQ(fns[k](c.h, &v), KR_OK) << LastError();
            EXPECT_EQ(v, expected[k]) << k;
        }
        // The classes of the model's observations, in the order of their names.
        int n = 0;
        ASSERT_EQ(KR_GetNumberOfObservations(c.h, &n), KR_OK);
        // The classes need a live vector in the slot: none, or a pointer
        // that is no handle, is refused and left as it was.
        KR_IntVector hClasses = nullptr;
        // Here the model has classes to hand out and needs a vector to put them in. This is
        // stricter than for a model without classes, where a null or foreign slot is accepted and
        // ends as null.
        EXPECT_EQ(KR_GetObservationClasses(c.h, &hClasses), KR_E_INVALID_HANDLE);
        EXPECT_EQ(hClasses, nullptr);
        int iNotAVector = 0;
        KR_IntVector hForeign = reinterpret_cast<KR_IntVector>(&iNotAVector);
        EXPECT_EQ(KR_GetObservationClasses(c.h, &hForeign), KR_E_INVALID_HANDLE);
        EXPECT_EQ(hForeign, reinterpret_cast<KR_IntVector>(&iNotAVector));
        // The vector starts with length 1, and after the call it has as many entries as the model
        // has observations. A caller therefore need not know the size beforehand, only provide a
        // live vector.
        ASSERT_EQ(KR_InitIntVector(&hClasses, 1), KR_OK);
        ASSERT_EQ(KR_GetObservationClasses(c.h, &hClasses), KR_OK) << LastError();
        int nClasses = 0;
        ASSERT_EQ(KR_GetIntVectorSize(hClasses, &nClasses), KR_OK);
        ASSERT_EQ(nClasses, n);
        KR_StringVector hNames = nullptr;
        ASSERT_EQ(KR_GetObservationNames(c.h, 1, &hNames), KR_OK);
        const std::vector<std::string> names = Strings(hNames);
        KR_ClearStringVector(&hNames);
        for (int i = 1; i <= n; ++i) {
            int iClass = 0;
            ASSERT_EQ(KR_GetDataFromIntVector(hClasses, i, &iClass), KR_OK);
            // Observation "oK" is row K, of class 1 + K % 2.
            const int iRow = std::stoi(names.at(static_cast<std::size_t>(i - 1)).substr(1));
            // For "o3" the text after the first letter is 3, so the class has to be 1 + 3 % 2 = 2.
            // Going by the name and not by position makes the check hold for the class model as
            // well, whatever rows it contains.
            EXPECT_EQ(iClass, 1 + iRow % 2) << names[static_cast<std::size_t>(i - 1)];
        }
        KR_ClearIntVector(&hClasses);
    }
    // The DA model's CV-ANOVA describes its class columns together, and its
    // statistics record holds its X columns only.
    KR_VectorData hAnova = nullptr;
    ASSERT_EQ(KR_GetCVAnovaTable(hDA, &hAnova), KR_OK) << LastError();
    EXPECT_EQ(ReadTable(hAnova).mRowNames, (std::vector<std::string>{"Total corr.", "Regression", "Residual"}));
    KR_ClearVectorData(&hAnova);
    int nX = 0;
    ASSERT_EQ(KR_GetColumnXSize(hDA, &nX), KR_OK);
    KR_ModelStatistics hStatistics = nullptr;
    // Asks for the statistics of component 1. The record has its own handle and the means taken
    // from it are a separate vector, so both are cleared at the end, the vector first.
    ASSERT_EQ(KR_GetStatistics(hDA, nullptr, List({1}), &hStatistics), KR_OK) << LastError();
    KR_FloatVector hMeans = nullptr;
    ASSERT_EQ(KR_GetMeanFromStatistics(hStatistics, &hMeans), KR_OK);
    int nMeans = 0;
    ASSERT_EQ(KR_GetFloatVectorSize(hMeans, &nMeans), KR_OK);
    EXPECT_EQ(nMeans, nX);
    KR_ClearFloatVector(&hMeans);
    KR_ClearModelStatistics(&hStatistics);
}

TEST_F(ModelHandleInfo, PerComponentTablesNameEveryComponent)
{
    using TableFn = KR_ErrorCode (*)(KR_Model, KR_VectorData*);
    // bZero marks tables that begin with a row for component 0, the state before any component is
    // taken out. bPredictive marks functions that need a Y side and therefore refuse a PCA model.
    struct Case
    {
        TableFn fn;
        const char* szRow;
        bool bZero, bPredictive;
    };
    const Case cases[] = {
        {&KR_GetR2X, ".R2X", false, false},
        {&KR_GetR2XCum, ".R2X(cum)", false, false},
        {&KR_GetR2XAdj, ".R2XAdj", false, false},
        {&KR_GetR2XAdjCum, ".R2XAdj(cum)", false, false},
        {&KR_GetQ2, ".Q2", false, false},
        {&KR_GetQ2Cum, ".Q2(cum)", false, false},
        {&KR_GetS2X, ".S2X", true, false},
        {&KR_GetSDT, ".SDt", false, false},
        {&KR_GetSSX, ".SSX", true, false},
        {&KR_GetR2Y, ".R2Y", false, true},
        {&KR_GetR2YCum, ".R2Y(cum)", false, true},
        {&KR_GetR2YAdj, ".R2YAdj", false, true},
        {&KR_GetR2YAdjCum, ".R2YAdj(cum)", false, true},
        {&KR_GetS2Y, ".S2Y", true, true},
        {&KR_GetSDU, ".SDu", false, true},
        {&KR_GetSSY, ".SSY", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szRow);
        ASSERT_EQ(c.fn(mPLS, &mhTable), KR_OK) << LastError();
        const TableView t = ReadTable(mhTable);
        EXPECT_EQ(t.mColumnNames, std::vector<std::string>{Prefix(mPLS) + c.szRow});
        std::vector<std::string> rows;
        // The PLS model has two components, so a table with a zero row has Comp[0], Comp[1] and
        // Comp[2], and the others have the last two.
        for (int a = c.bZero ? 0 : 1; a <= 2; ++a)
            rows.push_back("Comp[" + std::to_string(a) + "]");
        EXPECT_EQ(t.mRowNames, rows);
        // The second call releases the first handle; a failure keeps it.
        const KR_VectorData hKept = mhTable;
        EXPECT_EQ(c.fn(mUnfitted, &mhTable), KR_E_MODEL_NOT_FITTED);
        EXPECT_EQ(c.fn(nullptr, &mhTable), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(c.fn(mPLS, nullptr), KR_E_INVALID_PARAMETER);
        // This goes last in the loop because for a function without a Y side the call succeeds and
        // puts a new table in the slot. The kept handle is stale from then on, so it is compared
        // only where PCA is refused.
        EXPECT_EQ(c.fn(mPCA, &mhTable), c.bPredictive ? KR_E_NOT_PREDICTIVE_MODEL : KR_OK);
        if (c.bPredictive) {
            EXPECT_EQ(mhTable, hKept);
        }
    }
    // R2X(cum) is the running sum of R2X; SSX(0) is the total sum of squares.
    ASSERT_EQ(KR_GetR2X(mPCA, &mhTable), KR_OK);
    ASSERT_EQ(KR_GetR2XCum(mPCA, &mhOther), KR_OK);
    const TableView r2x = ReadTable(mhTable), cum = ReadTable(mhOther);
    // Rows are components and the single column is the value, so index [1][0] is component 2. Its
    // cumulative value should be the sum of the two single ones, with a tolerance for the rounding
    // of floats.
    EXPECT_NEAR(cum.mValues[1][0], r2x.mValues[0][0] + r2x.mValues[1][0], 1e-5);
    EXPECT_EQ(KR_GetR2Y(nullptr, &mhTable), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(LastError(), "The argument hModel is null.:In KR_GetR2Y()");
}

TEST_F(ModelHandleInfo, SummaryFunctionsHandOutTheModelsOwnValuesAfterTheirChecks)
{
    using TableFn = KR_ErrorCode (*)(KR_Model, KR_VectorData*);
    // The core model's own value of component k: its projection part p, its
    // Y side y (null for PCA).
    using Own = float (*)(const ProjectionModel& p, const PredictiveModel* y, int k);
    // iFirst is the component number of the first row, 0 or 1. bFitted says whether the function
    // refuses a model without components; of this list only KR_GetEigenValues does not, which
    // changes the code expected for an unfitted model further down.
    struct Case
    {
        TableFn fn;
        const char* szName;
        Own own;
        bool bPredictive;
        int iFirst;
        bool bFitted;
    };
    using P = const ProjectionModel&;
    using Y = const PredictiveModel*;
    // Each row pairs an interface function with a lambda that reads the same number from the core
    // model. The indexing differs between the core's containers: SSX of component k is at index k
    // + 1, so component 0 is at 1, while the iterations of component k are at index k.
    const Case cases[] = {
        {&KR_GetR2X, "KR_GetR2X", [](P p, Y, int k) { return p.GetR2X(k); }, false, 1, true},
        {&KR_GetR2XCum, "KR_GetR2XCum", [](P p, Y, int k) { return p.GetR2XCum(k); }, false, 1, true},
        {&KR_GetR2XAdj, "KR_GetR2XAdj", [](P p, Y, int k) { return p.GetR2XAdj(k); }, false, 1, true},
        {&KR_GetR2XAdjCum, "KR_GetR2XAdjCum", [](P p, Y, int k) { return p.GetR2XAdjCum(k); }, false, 1, true},
        {&KR_GetQ2, "KR_GetQ2", [](P p, Y, int k) { return p.GetQ2(k); }, false, 1, true},
        {&KR_GetQ2Cum, "KR_GetQ2Cum", [](P p, Y, int k) { return p.GetQ2Cum(k); }, false, 1, true},
        {&KR_GetS2X, "KR_GetS2X", [](P p, Y, int k) { return p.GetXResidualVariance(k); }, false, 0, true},
        {&KR_GetSDT, "KR_GetSDT", [](P p, Y, int k) { return p.GetTStandardDeviation(k); }, false, 1, true},
        {&KR_GetSSX, "KR_GetSSX", [](P p, Y, int k) { return p.GetSSX()[k + 1]; }, false, 0, true},
        {&KR_GetR2Y, "KR_GetR2Y", [](P, Y y, int k) { return y->GetR2Y(k); }, true, 1, true},
        {&KR_GetR2YCum, "KR_GetR2YCum", [](P, Y y, int k) { return y->GetR2YCum(k); }, true, 1, true},
        {&KR_GetR2YAdj, "KR_GetR2YAdj", [](P, Y y, int k) { return y->GetR2YAdj(k); }, true, 1, true},
        {&KR_GetR2YAdjCum, "KR_GetR2YAdjCum", [](P, Y y, int k) { return y->GetR2YAdjCum(k); }, true, 1, true},
        {&KR_GetS2Y, "KR_GetS2Y", [](P, Y y, int k) { return y->GetYResidualVariance(k); }, true, 0, true},
        {&KR_GetSDU, "KR_GetSDU", [](P, Y y, int k) { return y->GetUStandardDeviation(k); }, true, 1, true},
        {&KR_GetSSY, "KR_GetSSY", [](P, Y y, int k) { return y->GetSSY(k); }, true, 0, true},
        {&KR_GetEigenValues, "KR_GetEigenValues", [](P p, Y, int k) { return p.GetEigenValue(k); }, false, 1, false},
        {&KR_GetIterations, "KR_GetIterations", [](P p, Y, int k) { return static_cast<float>(p.GetIterations()[k]); },
         false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        for (const KR_Model h : {mPCA, mPLS, mOPLS, mO2PLS}) {
            // Holding the shared pointer keeps the core model alive while its values are compared.
            // The raw projection pointer taken from it below is valid only as long as this one
            // exists.
            const std::shared_ptr<ModelBase> pCore = KRHandleBase::Find<KRModel>(h)->GetModel();
            ASSERT_NE(pCore, nullptr);
            const auto* pProjection = dynamic_cast<const ProjectionModel*>(pCore.get());
            ASSERT_NE(pProjection, nullptr);
            const std::shared_ptr<const PredictiveModel> pY = std::as_const(*pCore).GetPredictiveModel();
            // The PCA model gives a null Y side. The function then has to refuse, and the null
            // slot in the second call shows the order, since the answer is still the model kind
            // and not the missing slot.
            if (c.bPredictive && !pY) {
                // The family before the slot; the slot keeps its table.
                ASSERT_EQ(KR_GetR2X(h, &mhTable), KR_OK);
                const KR_VectorData hKept = mhTable;
                EXPECT_EQ(c.fn(h, &mhTable), KR_E_NOT_PREDICTIVE_MODEL);
                EXPECT_EQ(c.fn(h, nullptr), KR_E_NOT_PREDICTIVE_MODEL);
                EXPECT_EQ(mhTable, hKept);
                continue;
            }
            ASSERT_EQ(c.fn(h, &mhTable), KR_OK) << LastError();
            const TableView t = ReadTable(mhTable);
            // The number of rows is taken from the same side of the model as the values: the Y
            // side for the predictive functions, the projection for the rest.
            const int A = c.bPredictive ? pY->GetComponents() : pProjection->GetComponents();
            ASSERT_GE(A, 1);
            // With two components a table that begins at 0 has 2 + 1 - 0 = 3 rows, and one that
            // begins at 1 has 2. Row k - iFirst then holds component k.
            ASSERT_EQ(t.mValues.size(), static_cast<std::size_t>(A + 1 - c.iFirst)) << Prefix(h);
            ASSERT_EQ(t.mColumnNames.size(), 1u);
            // A search with rfind limited to position 0 succeeds only at the very start, so this
            // tests that the heading begins with the model's prefix and a dot.
            EXPECT_EQ(t.mColumnNames[0].rfind(Prefix(h) + ".", 0), 0u) << t.mColumnNames[0];
            for (int k = c.iFirst; k <= A; ++k) {
                const std::vector<float>& row = t.mValues[static_cast<std::size_t>(k - c.iFirst)];
                ASSERT_EQ(row.size(), 1u);
                // The bits are compared and not the numbers. The table has to hand on the core's
                // value unchanged: the slightest recalculation would show, and a NaN, which is
                // unequal to itself as a number, would still match.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(row[0]),
                          std::bit_cast<std::uint32_t>(c.own(*pProjection, pY.get(), k)))
                    << Prefix(h) << " component " << k;
            }
        }
        // The checks in their order, each failure keeping the slot: the handle
        // (9, with its text), the fitted check (17) where the function makes
        // it, then the slot (8).
        ASSERT_EQ(c.fn(mPLS, &mhTable), KR_OK);
        const KR_VectorData hKept = mhTable;
        EXPECT_EQ(c.fn(nullptr, &mhTable), KR_E_INVALID_MODEL_HANDLE);
        EXPECT_EQ(LastError(), std::string("The argument hModel is null.:In ") + c.szName + "()");
        EXPECT_EQ(c.fn(nullptr, nullptr), KR_E_INVALID_MODEL_HANDLE);
        // The two null-slot calls show the order of the checks. Where the function tests for a
        // fitted model, that answer comes before the missing slot; where it does not, the unfitted
        // model passes and the null slot is what gets refused.
        if (c.bFitted) {
            EXPECT_EQ(c.fn(mUnfitted, &mhTable), KR_E_MODEL_NOT_FITTED);
            EXPECT_EQ(c.fn(mUnfitted, nullptr), KR_E_MODEL_NOT_FITTED);
        } else {
            EXPECT_EQ(c.fn(mUnfitted, nullptr), KR_E_INVALID_PARAMETER);
        }
        EXPECT_EQ(c.fn(mPLS, nullptr), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(mhTable, hKept);
    }
}

TEST_F(ModelHandleInfo, ErrorTablesAndProgressionsFollowTheComponentRules)
{
    // A null list stands for all components of the model, so the PLS model gives columns for 1 and
    // 2.
    ASSERT_EQ(KR_GetRMSEE(mPLS, nullptr, &mhTable), KR_OK) << LastError();
    EXPECT_EQ(ReadTable(mhTable).mColumnNames,
              (std::vector<std::string>{Prefix(mPLS) + ".RMSEE[1]", Prefix(mPLS) + ".RMSEE[2]"}));
    ASSERT_EQ(KR_GetMBEcv(mPLS, List({2, 2}), &mhTable), KR_OK) << LastError();
    const TableView twice = ReadTable(mhTable);
    // Repeats in the list are kept: {2, 2} gives two columns with the same heading and not one.
    EXPECT_EQ(twice.mColumnNames, (std::vector<std::string>(2, Prefix(mPLS) + ".MBEcv[2]")));
    EXPECT_EQ(twice.mRowNames, (std::vector<std::string>{"y1", "y2"}));
    // OPLS-family models serve the last component alone.
    ASSERT_EQ(KR_GetRMSEcv(mOPLS, nullptr, &mhTable), KR_OK) << LastError();
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, std::vector<std::string>{Prefix(mOPLS) + ".RMSEcv[1]"});

    using ListFn = KR_ErrorCode (*)(KR_Model, KR_IntVector*, KR_VectorData*);
    struct Case
    {
        ListFn fn;
        KR_Model h;
        std::vector<int> list;
        KR_ErrorCode eCode;
    };
    // The rows trace which check answers. For PLS with two components, 0 has a code of its own and
    // 3 or -1 is an invalid component. PCA is refused for its kind even when the list is bad too.
    // The OPLS model answers KR_E_ONLY_LAST_COMPONENT for 0 as well as 2. The progression reports
    // a number out of range as an invalid parameter and not as a component error.
    const Case cases[] = {
        {&KR_GetRMSEE, mPLS, {0}, KR_E_COMPONENT_ZERO_INVALID},
        {&KR_GetRMSEE, mPLS, {3}, KR_E_INVALID_COMPONENT},
        {&KR_GetMBEE, mPLS, {-1}, KR_E_INVALID_COMPONENT},
        {&KR_GetRMSEcv, mPCA, {0}, KR_E_NOT_PREDICTIVE_MODEL},
        {&KR_GetMBEcv, mOPLS, {2}, KR_E_ONLY_LAST_COMPONENT},
        {&KR_GetOLevY, mPCA, {9}, KR_E_NOT_PREDICTIVE_MODEL},
        {&KR_GetOLevX, mPCA, {0}, KR_E_COMPONENT_ZERO_INVALID},
        {&KR_GetORiskPooled, mOPLS, {0}, KR_E_ONLY_LAST_COMPONENT},
        {&KR_GetORiskPooled, mPLS, {3}, KR_E_INVALID_COMPONENT},
        {&KR_GetRMSEcvProgression, mPLS, {1}, KR_E_NOT_OPLS_MODEL},
        {&KR_GetRMSEcvProgression, mOPLS, {3}, KR_E_INVALID_PARAMETER},
        {&KR_GetRMSEcvProgression, mOPLS, {0}, KR_E_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        const KR_VectorData hKept = mhTable;
        EXPECT_EQ(c.fn(c.h, List(c.list), &mhTable), c.eCode) << LastError();
        EXPECT_EQ(mhTable, hKept);
    }
    // Y index checks follow the component list.
    EXPECT_EQ(KR_GetORisk(mPLS, 3, nullptr, &mhTable), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The request is for column term 3, but the model has only 2 column terms:In KR_GetORisk()");
    // Both the Y index 0 and the component 4 are wrong. The component code is returned, so the
    // list is checked before the Y index.
    EXPECT_EQ(KR_GetORisk(mPLS, 0, List({4}), &mhTable), KR_E_INVALID_COMPONENT);
    // The order of the risk and score-correlation checks: the model kind, the
    // component list, the Y term, then the slot.
    struct Order
    {
        // The functions take different arguments, so each call is wrapped in a lambda. It also
        // delays List until the call is made: that helper frees its previous vector, so lists
        // built while the table is filled in would be gone by the time they are used.
        std::function<KR_ErrorCode()> call;
        KR_ErrorCode eCode;
        std::string strLastError;
    };
    // Each group of rows starts with several bad arguments and then mends them one by one. For
    // KR_GetORisk the first row has a wrong kind, term, component and slot and reports the kind;
    // the last has only a null slot left.
    const Order order[] = {
        {[&] { return KR_GetORisk(mPCA, 9, List({9}), nullptr); }, KR_E_NOT_PREDICTIVE_MODEL, ":In KR_GetORisk()"},
        {[&] { return KR_GetORisk(mOPLS, 9, List({0}), nullptr); }, KR_E_ONLY_LAST_COMPONENT, ""},
        {[&] { return KR_GetORisk(mPLS, 3, nullptr, nullptr); }, KR_E_INVALID_PARAMETER,
         "The request is for column term 3, but the model has only 2 column terms:In KR_GetORisk()"},
        {[&] { return KR_GetORisk(mPLS, 1, nullptr, nullptr); }, KR_E_INVALID_PARAMETER, ":In KR_GetORisk()"},
        {[&] { return KR_GetORiskPooled(mPCA, List({9}), nullptr); }, KR_E_NOT_PREDICTIVE_MODEL,
         ":In KR_GetORiskPooled()"},
        {[&] { return KR_GetORiskPooled(mPLS, List({3}), nullptr); }, KR_E_INVALID_COMPONENT, ""},
        {[&] { return KR_GetORiskPooled(mPLS, nullptr, nullptr); }, KR_E_INVALID_PARAMETER, ":In KR_GetORiskPooled()"},
        {[&] { return KR_GetOLevY(mPCA, List({9}), nullptr); }, KR_E_NOT_PREDICTIVE_MODEL, ":In KR_GetOLevY()"},
        {[&] { return KR_GetOLevX(mPCA, List({9}), nullptr); }, KR_E_INVALID_COMPONENT, ""},
        {[&] { return KR_GetOLevX(mPCA, nullptr, nullptr); }, KR_E_INVALID_PARAMETER, ":In KR_GetOLevX()"},
        {[&] { return KR_GetToCorr(mPLS, List({9}), nullptr, nullptr); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetToCorr()"},
        {[&] { return KR_GetTCorrelation(mPCA, List({9}), nullptr, nullptr); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetTCorrelation()"},
        {[&] { return KR_GetTCorrelation(mPCA, nullptr, nullptr, nullptr); }, KR_E_INVALID_PARAMETER,
         ":In KR_GetTCorrelation()"},
    };
    for (const Order& c : order) {
        EXPECT_EQ(c.call(), c.eCode) << LastError();
        // An empty text marks the rows where only the code is compared.
        if (!c.strLastError.empty()) {
            EXPECT_EQ(LastError(), WithReason(c.eCode, c.strLastError));
        }
    }
    // The Y index 2 picks y2, and the heading carries both the component number and the response
    // name. The table has one row for each observation of the model, not for each variable.
    ASSERT_EQ(KR_GetORisk(mPLS, 2, nullptr, &mhTable), KR_OK) << LastError();
    const TableView risk = ReadTable(mhTable);
    ASSERT_EQ(risk.mColumnNames.size(), 2u);
    EXPECT_EQ(risk.mColumnNames[1], Prefix(mPLS) + ".ORisk[2], Y=y2");
    EXPECT_EQ(risk.mValues.size(), static_cast<std::size_t>(kModelRows));

    // Progressions: steps Comp[1+0] .. Comp[1+Ax].
    ASSERT_EQ(KR_GetQ2CumProgression(mOPLS, &mhTable), KR_OK) << LastError();
    const TableView q2 = ReadTable(mhTable);
    EXPECT_EQ(q2.mRowNames, (std::vector<std::string>{"Comp[1+0]", "Comp[1+1]"}));
    EXPECT_EQ(KR_GetR2CumProgression(mPLS, &mhTable), KR_E_NOT_OPLS_MODEL);
}

TEST_F(ModelHandleInfo, ValidationTablesPercentileAndPermutations)
{
    // CV-ANOVA: four items per Y column, the first holding -99.
    ASSERT_EQ(KR_GetCVAnovaTable(mPLS, &mhTable), KR_OK) << LastError();
    const TableView anova = ReadTable(mhTable);
    EXPECT_EQ(anova.mColumnNames, (std::vector<std::string>{"SS", "DF", "MS", "F", "p", "SD"}));
    // Two responses with four items each make eight rows. The block of y2 therefore begins at
    // index 4, which is also the row read by the loop below.
    ASSERT_EQ(anova.mRowNames.size(), 8u);
    EXPECT_EQ(anova.mRowNames[0], "y1");
    EXPECT_EQ(anova.mRowNames[4], "y2");
    for (float v : anova.mValues[4])
        EXPECT_EQ(v, -99.0f);
    EXPECT_EQ(KR_GetCVAnovaTable(mPCA, &mhTable), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "This is not possible for PCA.:In KR_GetCVAnovaTable()");

    // Correlations of the X then the Y columns, 1 on the diagonal.
    int nX = 0;
    ASSERT_EQ(KR_GetColumnXSize(mPLS, &nX), KR_OK);
    ASSERT_EQ(KR_GetCorrelationMatrix(mPLS, &mhTable), KR_OK) << LastError();
    const TableView corr = ReadTable(mhTable);
    // The table is square over the X columns followed by y1 and y2, so the last heading is "y2"
    // and the diagonal index i means the same column both ways.
    ASSERT_EQ(corr.mValues.size(), static_cast<std::size_t>(nX + 2));
    EXPECT_EQ(corr.mColumnNames.back(), "y2");
    for (std::size_t i = 0; i < corr.mValues.size(); ++i)
        EXPECT_NEAR(corr.mValues[i][i], 1.0f, 1e-6) << i;

    // cvSE percentile: 7 rounds, 6 degrees of freedom.
    float t = 0, tDefault = 0;
    // The level is two-sided: 0.95 leaves 0.025 in each tail, so the result is the 0.975 quantile
    // of Student's t. A level of -1 asks for the default, which gives the same number here.
    ASSERT_EQ(KR_GetcvSEPercentile(mPLS, &t, 0.95f), KR_OK) << LastError();
    ASSERT_EQ(KR_GetcvSEPercentile(mPLS, &tDefault, -1.0f), KR_OK);
    // scipy.stats.t.ppf(0.975, 6)
    EXPECT_NEAR(t, 2.446911849, 3e-5);
    EXPECT_EQ(t, tDefault);
    // The limits 0 and 1 are refused along with NaN. The value -0.5 shows that being negative is
    // not enough to get the default, although -1 does.
    for (const float f : {1.0f, 0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        float kept = 3.0f;
        EXPECT_EQ(KR_GetcvSEPercentile(mPLS, &kept, f), KR_E_UNKNOWN_EXCEPTION) << f;
        EXPECT_EQ(kept, 3.0f);
        EXPECT_EQ(LastError(), "Invalid fSignificance:In KR_GetcvSEPercentile()");
    }
    EXPECT_EQ(KR_GetcvSEPercentile(mPLS, nullptr, 0.95f), KR_E_INVALID_PARAMETER);

    // Permutations: row 1 is the model itself.
    KR_FloatMatrix hPerm = nullptr;
    // No permutations still gives one row, the unpermuted model. In general the matrix has the
    // number of permutations plus one rows, and the three columns hold the correlation with the
    // original Y column, R2 and Q2.
    ASSERT_EQ(KR_GetPermutationTest(mPLS, 1, 0, &hPerm), KR_OK) << LastError();
    int nRows = 0, nColumns = 0;
    ASSERT_EQ(KR_GetNumRowsInFloatMatrix(hPerm, &nRows), KR_OK);
    ASSERT_EQ(KR_GetNumColumnsInFloatMatrix(hPerm, &nColumns), KR_OK);
    EXPECT_EQ(nRows, 1);
    EXPECT_EQ(nColumns, 3);
    float row[3] = {};
    ASSERT_EQ(KR_GetRowDataFromFloatMatrix(hPerm, 1, row), KR_OK);
    EXPECT_EQ(row[0], 1.0f);
    // The reference stays usable after the temporary shared pointers are gone because the model
    // behind mPLS lives on until the project is closed.
    const auto& model = *KRHandleBase::Find<KRModel>(mPLS)->GetModel()->GetPredictiveModel();
    EXPECT_NEAR(row[1], model.GetR2VYCum(2, 1), 1e-6);
    // The slot still holds the first matrix and is passed again, and now gets a matrix of 3 + 1 =
    // 4 rows.
    ASSERT_EQ(KR_GetPermutationTest(mPLS, 2, 3, &hPerm), KR_OK) << LastError();
    ASSERT_EQ(KR_GetNumRowsInFloatMatrix(hPerm, &nRows), KR_OK);
    EXPECT_EQ(nRows, 4);
    struct Case
    {
        KR_Model h;
        int iYTerm, iPermutations;
        bool bSlot;
        KR_ErrorCode eCode;
    };
    // The first row shows the model kind being checked before the term 9. The largest int is
    // refused since one more row for the model itself could not be counted in an int. bSlot false
    // passes a null slot.
    for (const Case& c :
         {Case{mPCA, 9, 1, true, KR_E_NOT_PREDICTIVE_MODEL}, Case{mPLS, 9, 1, false, KR_E_INVALID_PARAMETER},
          Case{mPLS, 0, 1, true, KR_E_INVALID_PARAMETER}, Case{mPLS, 3, 1, true, KR_E_INVALID_PARAMETER},
          Case{mPLS, 1, -1, true, KR_E_INVALID_PARAMETER},
          Case{mPLS, 1, std::numeric_limits<int>::max(), true, KR_E_INVALID_PARAMETER},
          Case{mUnfitted, 1, 1, true, KR_E_MODEL_NOT_FITTED}}) {
        const KR_FloatMatrix hKept = hPerm;
        EXPECT_EQ(KR_GetPermutationTest(c.h, c.iYTerm, c.iPermutations, c.bSlot ? &hPerm : nullptr), c.eCode)
            << c.iYTerm << " " << c.iPermutations;
        EXPECT_EQ(hPerm, hKept);
    }
    // The count's rows are formed by the permutation table: the reason is its.
    ASSERT_EQ(KR_GetPermutationTest(mPLS, 1, std::numeric_limits<int>::max(), &hPerm), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "Invalid number of permutations 2147483647: its 2147483648 rows of results cannot be "
                           "counted.:In KR_GetPermutationTest()");
    // Fitted without cross-validation: 43 before the term or slot is looked
    // at, and no percentile whatever the significance.
    const KR_Model hPlain = Fitted(KR_PLS, {0});
    // The option has to be changed before the first component is calculated, so the model is
    // created with no components and fitted by hand afterwards. Turning it off later would leave a
    // model that was already cross-validated.
    Options(hPlain).mbCrossValidate = false;
    ASSERT_EQ(KR_CalculateNextComponent(hPlain), KR_OK) << LastError();
    EXPECT_EQ(KR_GetPermutationTest(hPlain, 9, -1, nullptr), KR_E_NO_VALID_COMPONENTS);
    float kept = 3.0f;
    // The level 7 is invalid as well, but the text speaks of cross-validation, so the state of the
    // model is checked before the level.
    EXPECT_EQ(KR_GetcvSEPercentile(hPlain, &kept, 7.0f), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The model is not cross validated:In KR_GetcvSEPercentile()");
    KR_ClearFloatMatrix(&hPerm);
}

// A permutation count has no bound of its own: the table is made for any
// count whose rows an int can count; the others are refused with the reason.
TEST(PermutationTable, AnyCountWhoseRowsCanBeCountedIsTaken)
{
    // The counts 100001 and 250000 are large, yet only the table is made here, with no model
    // behind it and no permutation run, which keeps this quick. The extra row is for the
    // unpermuted model.
    for (const int iCount : {0, 100001, 250000}) {
        const auto pTable = KRModelServices::PermutationTable(iCount);
        ASSERT_TRUE(pTable);
        EXPECT_EQ(pTable->SizeRows(), iCount + 1);
        EXPECT_EQ(pTable->SizeColumns(), 3);
    }
    // Turns the outcome into one string, the error code, a blank and the text, so that a single
    // comparison covers both. If nothing is thrown it returns "no failure", which matches none of
    // the expected texts.
    const auto refusal = [](int iCount) {
        try {
            KRModelServices::PermutationTable(iCount);
        } catch (const KRErrorException& e) {
            return std::to_string(e.GetErrorCode()) + " " + e.GetInvariantText();
        }
        return std::string("no failure");
    };
    // The text shows 2147483648, one more than the largest int, so the number of rows has to be
    // worked out in a wider type before it is compared. A negative count has its own text, and the
    // smallest int is covered because it cannot be negated in an int.
    EXPECT_EQ(refusal(std::numeric_limits<int>::max()),
              "8 Invalid number of permutations 2147483647: its 2147483648 rows of results cannot be counted.");
    EXPECT_EQ(refusal(-1), "8 Invalid number of permutations -1: the count cannot be negative.");
    EXPECT_EQ(refusal(std::numeric_limits<int>::min()),
              "8 Invalid number of permutations -2147483648: the count cannot be negative.");
}

TEST_F(ModelHandleInfo, OPLSOverviewSplitsPredictiveAndOrthogonalComponents)
{
    EXPECT_EQ(KR_GetOPLSR2Q2Overview(mPLS, &mhTable), KR_E_NOT_OPLS_MODEL);
    ASSERT_EQ(KR_GetOPLSR2Q2Overview(mO2PLS, &mhTable), KR_OK) << LastError();
    const TableView t = ReadTable(mhTable);
    const std::string m = Prefix(mO2PLS);
    EXPECT_EQ(t.mColumnNames, (std::vector<std::string>{m + "(R2X)", m + "(R2X(cum)", m + "(Q2)", m + "(Q2(cum)",
                                                        m + "(R2Y)", m + "(R2Y(cum)"}));
    // The model has one predictive and one orthogonal component. Both are numbered from 1, and the
    // letter P or O tells them apart.
    EXPECT_EQ(t.mRowNames, (std::vector<std::string>{"Comp[1]P", "Comp[1]O"}));
    EXPECT_EQ(t.mValues[1][2], -99.0f); // no Q2 for an orthogonal component
}

// The overview's R2Y is Y's own split (the predictive u q' and the Y-side
// orthogonal uo qo'): all of a single response for its predictive
// component, where the R2Y fitted from X (KR_GetR2Y) is less. R2X(cum)
// runs its own sum over the orthogonal columns.
TEST_F(ModelHandleInfo, OPLSOverviewSplitsYByItsOwnComponents)
{
    // Positions of the overview's columns, in the order of the headings checked in the test
    // before. If that order changes, these have to change with it.
    enum
    {
        kR2X,
        kR2XCum,
        kQ2,
        kQ2Cum,
        kR2Y,
        kR2YCum
    };
    ASSERT_EQ(KR_GetOPLSR2Q2Overview(mO2PLS, &mhTable), KR_OK) << LastError();
    TableView t = ReadTable(mhTable);
    ASSERT_EQ(t.mValues.size(), 2u);
    // Row 1 is the orthogonal component. Its cumulative R2X equals its own R2X, so the sum starts
    // afresh and does not carry over the predictive row.
    EXPECT_EQ(t.mValues[1][kR2XCum], t.mValues[1][kR2X]);
    EXPECT_EQ(t.mValues[0][kR2XCum], t.mValues[0][kR2X]);
    EXPECT_GT(t.mValues[1][kR2Y], 0.0f);
    // The two values are shares of the same Y, so together they cannot pass 1, apart from a small
    // allowance for rounding.
    EXPECT_LE(t.mValues[0][kR2Y] + t.mValues[1][kR2Y], 1.0f + 1e-6f);
    // The type text of an O2PLS model reads "OPLS"; its type tells them apart.
    char szType[32] = {0};
    ASSERT_EQ(KR_GetModelTypeString(mO2PLS, szType, static_cast<int>(sizeof szType)), KR_OK);
    EXPECT_STREQ(szType, "OPLS");
    KR_ModelType eType = KR_ModelType_None;
    ASSERT_EQ(KR_GetModelType(mO2PLS, &eType), KR_OK);
    EXPECT_EQ(eType, KR_O2PLS);

    // One response: its predictive component is all of Y.
    ASSERT_EQ(KR_RemoveVariable(mhWorkset, 1, 2), KR_OK) << LastError();
    // The model has to be created after the variable is removed, since it is the new model that
    // should have a single response.
    const KR_Model hOne = Fitted(KR_OPLS, {1, 1, 0});
    ASSERT_EQ(KR_GetOPLSR2Q2Overview(hOne, &mhTable), KR_OK) << LastError();
    t = ReadTable(mhTable);
    ASSERT_EQ(t.mRowNames, (std::vector<std::string>{"Comp[1]P", "Comp[1]O"}));
    EXPECT_NEAR(t.mValues[0][kR2Y], 1.0f, 1e-5f);
    // With a Y-orthogonal count of 0 there is nothing on the Y side for the orthogonal row, and
    // -99 marks the value as absent.
    EXPECT_EQ(t.mValues[1][kR2Y], -99.0f);
    ASSERT_EQ(KR_GetR2Y(hOne, &mhOther), KR_OK) << LastError();
    const TableView fitted = ReadTable(mhOther);
    ASSERT_FALSE(fitted.mValues.empty());
    // The same model gives 1 in the overview and less than that here. The overview splits Y by its
    // own score, while KR_GetR2Y measures how much of Y is reached from X, and the added cosine
    // keeps that below 1.
    EXPECT_LT(fitted.mValues[0][0], 0.9999f);
    EXPECT_GT(fitted.mValues[0][0], 0.5f);
}

TEST_F(ModelHandleInfo, PerVariableTablesFollowTheirKindAndListRules)
{
    int nX = 0;
    ASSERT_EQ(KR_GetColumnXSize(mPCA, &nX), KR_OK);
    using ListFn = KR_ErrorCode (*)(KR_Model, KR_IntVector*, KR_VectorData*);
    // Names of each component and one value per column.
    struct Named
    {
        // The component number goes between szFormat and szAfter: ".R2VX[" and "](cum)" give
        // ".R2VX[2](cum)". bZero marks the functions that also have a column for component 0.
        ListFn fn;
        KR_Model h;
        const char* szFormat; // before and after the component number
        const char* szAfter;
        bool bZero;
        std::size_t nItems;
    };
    // The X functions are run on the PCA model and expect a row for each X column; the Y functions
    // are run on the PLS model and expect two rows. Only S2VX and S2VY have a column for component
    // 0.
    const Named named[] = {
        {&KR_GetR2VX, mPCA, ".R2VX[", "]", false, static_cast<std::size_t>(nX)},
        {&KR_GetR2VXCum, mPCA, ".R2VX[", "](cum)", false, static_cast<std::size_t>(nX)},
        {&KR_GetR2VXAdj, mPCA, ".R2VXAdj[", "]", false, static_cast<std::size_t>(nX)},
        {&KR_GetR2VXAdjCum, mPCA, ".R2VXAdj[", "](cum)", false, static_cast<std::size_t>(nX)},
        {&KR_GetQ2VX, mPCA, ".Q2VX[", "]", false, static_cast<std::size_t>(nX)},
        {&KR_GetQ2VXCum, mPCA, ".Q2VX[", "](cum)", false, static_cast<std::size_t>(nX)},
        {&KR_GetS2VX, mPCA, ".S2VX[", "]", true, static_cast<std::size_t>(nX)},
        {&KR_GetMPowX, mPCA, ".MPow[", "]", false, static_cast<std::size_t>(nX)},
        {&KR_GetR2VY, mPLS, ".R2VY[", "]", false, 2},
        {&KR_GetR2VYCum, mPLS, ".R2VY[", "](cum)", false, 2},
        {&KR_GetR2VYAdj, mPLS, ".R2VYAdj[", "]", false, 2},
        {&KR_GetR2VYAdjCum, mPLS, ".R2VYAdj[", "](cum)", false, 2},
        {&KR_GetQ2VY, mPLS, ".Q2VY[", "]", false, 2},
        {&KR_GetQ2VYCum, mPLS, ".Q2VY[", "](cum)", false, 2},
        {&KR_GetS2VY, mPLS, ".S2VY[", "]", true, 2},
    };
    for (const Named& c : named) {
        SCOPED_TRACE(std::string(c.szFormat) + c.szAfter);
        ASSERT_EQ(c.fn(c.h, nullptr, &mhTable), KR_OK) << LastError();
        TableView t = ReadTable(mhTable);
        std::vector<std::string> names;
        for (int a = c.bZero ? 0 : 1; a <= 2; ++a)
            names.push_back(Prefix(c.h) + c.szFormat + std::to_string(a) + c.szAfter);
        EXPECT_EQ(t.mColumnNames, names);
        EXPECT_EQ(t.mValues.size(), c.nItems);
        // The caller's order with repeats: {2, 1, 2}.
        ASSERT_EQ(c.fn(c.h, List({2, 1, 2}), &mhTable), KR_OK) << LastError();
        t = ReadTable(mhTable);
        ASSERT_EQ(t.mColumnNames.size(), 3u);
        // Columns 0 and 2 both stand for component 2, so their headings and their values have to
        // be identical.
        EXPECT_EQ(t.mColumnNames[0], t.mColumnNames[2]);
        for (const auto& row : t.mValues)
            EXPECT_EQ(row[0], row[2]);
        // 0 only where admitted, -1 and A + 1 never.
        const KR_VectorData hKept = mhTable;
        // Where 0 is admitted the call succeeds and replaces the table, so hKept is stale and the
        // new table is looked at instead. Where it is refused the handle must still be the old
        // one.
        EXPECT_EQ(c.fn(c.h, List({0}), &mhTable), c.bZero ? KR_OK : KR_E_COMPONENT_ZERO_INVALID);
        if (c.bZero) {
            EXPECT_EQ(ReadTable(mhTable).mColumnNames.size(), 1u);
        } else {
            EXPECT_EQ(mhTable, hKept);
        }
        EXPECT_EQ(c.fn(c.h, List({-1}), &mhTable), KR_E_INVALID_COMPONENT);
        EXPECT_EQ(c.fn(c.h, List({3}), &mhTable), KR_E_INVALID_COMPONENT);
        EXPECT_EQ(c.fn(nullptr, nullptr, &mhTable), KR_E_INVALID_MODEL_HANDLE);
        // This handle is a PLS model, and the list above includes functions that accept PCA models
        // only. They too answer that the model is not fitted, so that check comes before the one
        // for the kind.
        EXPECT_EQ(c.fn(mUnfitted, nullptr, &mhTable), KR_E_MODEL_NOT_FITTED);
        EXPECT_EQ(c.fn(c.h, nullptr, nullptr), KR_E_INVALID_PARAMETER);
    }
    // Kinds before lists.
    EXPECT_EQ(KR_GetR2VY(mPCA, List({0}), &mhTable), KR_E_NOT_PREDICTIVE_MODEL);
    EXPECT_EQ(KR_GetS2VY(mPCA, List({-1}), &mhTable), KR_E_NOT_PREDICTIVE_MODEL);
    EXPECT_EQ(KR_GetQ2VX(mPLS, List({0}), &mhTable), KR_E_NOT_PCA_MODEL);
    // The two Q2VX functions refuse a PLS model in different ways: the plain one has a code for
    // it, while the cumulative one returns the general code and names the model number in its
    // text.
    EXPECT_EQ(KR_GetQ2VXCum(mPLS, nullptr, &mhTable), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Model " + std::to_string(mNumbers[mPLS]) + " is not a PC model.:In KR_GetQ2VXCum()");

    // Modelling power: 1 - sqrt(S2VX[a] / S2VX[0]), 0 where not above 0
    // (the qualitative column without variance: 0, nothing to model).
    ASSERT_EQ(KR_GetS2VX(mPCA, nullptr, &mhTable), KR_OK);
    ASSERT_EQ(KR_GetMPowX(mPCA, List({2, 2}), &mhOther), KR_OK) << LastError();
    const TableView s2 = ReadTable(mhTable), power = ReadTable(mhOther);
    ASSERT_EQ(power.mColumnNames, (std::vector<std::string>(2, Prefix(mPCA) + ".MPow[2]")));
    for (std::size_t j = 0; j < power.mValues.size(); ++j) {
        // A column without variance before the first component has no power.
        const double before = s2.mValues[j][0], after = s2.mValues[j][2];
        // A variance of 1 that falls to 0.25 gives 1 - sqrt(0.25) = 0.5, and one that grows is cut
        // off at 0. The -99 mark is tested first: as an ordinary number it would end as 0 when it
        // stands before, or as the root of a negative number when it stands after.
        const double expected = before == -99.0 || after == -99.0 ? -99.0
                                : before > 0                      ? std::max(0.0, 1.0 - std::sqrt(after / before))
                                                                  : 0.0;
        EXPECT_NEAR(power.mValues[j][0], expected, 1e-5) << j;
        EXPECT_EQ(power.mValues[j][0], power.mValues[j][1]);
    }

    // Fitted without cross-validation: no Q2VY.
    const KR_Model hPlain = Fitted(KR_PLS, {0});
    Options(hPlain).mbCrossValidate = false;
    ASSERT_EQ(KR_CalculateNextComponent(hPlain), KR_OK) << LastError();
    EXPECT_EQ(KR_GetQ2VY(hPlain, nullptr, &mhTable), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The model is not cross-validated!:In KR_GetQ2VY()");
}

TEST_F(ModelHandleInfo, StoredOrthogonalRowsAreReadWithinTheirSizes)
{
    using ListFn = KR_ErrorCode (*)(KR_Model, KR_IntVector*, KR_VectorData*);
    int nX = 0;
    ASSERT_EQ(KR_GetColumnXSize(mO2PLS, &nX), KR_OK);
    // One of each: so over the Y columns, r over the X columns.
    struct Named
    {
        ListFn fn;
        const char* szName;
        std::size_t nItems;
        const char* szFunction;
    };
    // The size of the table shows which side a vector belongs to: so has a value for each of the
    // two Y columns, r one for each X column.
    for (const Named& c : {Named{&KR_GetS, ".so[1]", 2, "KR_GetS()"},
                           Named{&KR_GetR, ".r[1]", static_cast<std::size_t>(nX), "KR_GetR()"}}) {
        ASSERT_EQ(c.fn(mO2PLS, nullptr, &mhTable), KR_OK) << LastError();
        const TableView t = ReadTable(mhTable);
        EXPECT_EQ(t.mColumnNames, std::vector<std::string>{Prefix(mO2PLS) + c.szName});
        ASSERT_EQ(t.mValues.size(), c.nItems);
        // Tells a stored row from one filled with the mark for absent values, which is what the
        // second half of this test expects.
        EXPECT_NE(t.mValues[0][0], -99.0f);
        // Numbers are bounded by A = 1.
        EXPECT_EQ(c.fn(mO2PLS, List({2}), &mhTable), KR_E_INVALID_COMPONENT);
        EXPECT_EQ(c.fn(mO2PLS, List({0}), &mhTable), KR_E_COMPONENT_ZERO_INVALID);
        EXPECT_EQ(c.fn(mPLS, nullptr, &mhTable), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), "Model " + std::to_string(mNumbers[mPLS]) + " is not an OPLS model:In " + c.szFunction);
    }
    // Two predictive components and one X-side orthogonal: so[2] and r[1]
    // lie beyond the stored rows and read as -99.
    const KR_Model h = Fitted(KR_O2PLS, {2, 1, 0});
    // Both numbers lie within the model's two predictive components, so they pass the range check
    // and the call succeeds. What is absent is only the row itself, since the model has one
    // X-orthogonal and no Y-orthogonal component.
    for (const auto& [fn, iComponent] : {std::pair<ListFn, int>{&KR_GetS, 2}, std::pair<ListFn, int>{&KR_GetR, 1}}) {
        ASSERT_EQ(fn(h, List({iComponent}), &mhTable), KR_OK) << LastError();
        const TableView t = ReadTable(mhTable);
        ASSERT_FALSE(t.mValues.empty());
        for (const auto& row : t.mValues)
            EXPECT_EQ(row.at(0), -99.0f) << iComponent;
    }
    // Without Y-side orthogonal components r has no vector to give.
    ASSERT_EQ(KR_GetR(h, nullptr, &mhTable), KR_OK) << LastError();
    // With a null list there is no component to name, so the table has no columns at all. Asking
    // for component 1 outright, as above, gives a column filled with -99.
    EXPECT_TRUE(ReadTable(mhTable).mColumnNames.empty());
}

TEST_F(ModelHandleInfo, ImpulseResponsesIntegrateTheLaggedCoefficients)
{
    // The start value 5 is neither 0 nor 1, so the answer 0 has to have been written by the call.
    // A lag in X is not enough to make the model an impulse response model.
    int iFlag = 5;
    ASSERT_EQ(KR_IsImpulseResponseModel(mPLS, &iFlag), KR_OK);
    EXPECT_EQ(iFlag, 0);
    EXPECT_EQ(KR_IsImpulseResponseModel(mUnfitted, &iFlag), KR_E_MODEL_NOT_FITTED);
    int iLagged = 0, iPlain = 0;
    ASSERT_EQ(KR_GetColumnXIndexByName(mPLS, "v1.L2", 1, &iLagged), KR_OK);
    ASSERT_EQ(KR_GetColumnXIndexByName(mPLS, "v1", 1, &iPlain), KR_OK);
    ASSERT_GT(iLagged, 0);
    ASSERT_EQ(KR_GetImpulseResponse(mPLS, 2, iPlain, 0, 2, &mhTable), KR_OK) << LastError();
    const TableView plain = ReadTable(mhTable);
    ASSERT_EQ(plain.mColumnNames.size(), 2u);
    // The range asked for is 0 to 2, but the table has rows only for lags that exist as columns.
    // There is none for lag 1.
    ASSERT_EQ(plain.mRowNames.size(), 2u); // lags 0 and 2
    EXPECT_EQ(plain.mValues[0][0], 0.0f);
    // The lagged column gives its family's values.
    ASSERT_EQ(KR_GetImpulseResponse(mPLS, 2, iLagged, 0, 2, &mhOther), KR_OK) << LastError();
    EXPECT_EQ(ReadTable(mhOther).mValues, plain.mValues);
    const KR_VectorData hKept = mhTable;
    struct Case
    {
        int iComponents, iXTerm, iStart, iEnd;
        KR_ErrorCode eCode;
    };
    // The component count has to lie between 1 and 2 for this model, and the X index has to be an
    // existing column. The last row has valid indexes but a range whose end equals its start,
    // which is refused with the general code.
    for (const Case& c : {Case{0, iPlain, 0, 2, KR_E_INVALID_COMPONENT}, Case{3, iPlain, 0, 2, KR_E_INVALID_COMPONENT},
                          Case{2, 0, 0, 2, KR_E_INVALID_PARAMETER}, Case{2, 99, 0, 2, KR_E_INVALID_PARAMETER},
                          Case{2, iPlain, 0, 0, KR_E_UNKNOWN_EXCEPTION}}) {
        EXPECT_EQ(KR_GetImpulseResponse(mPLS, c.iComponents, c.iXTerm, c.iStart, c.iEnd, &mhTable), c.eCode)
            << c.iComponents << " " << c.iXTerm;
        EXPECT_EQ(mhTable, hKept);
    }
    EXPECT_EQ(KR_GetImpulseResponse(mPCA, 1, 1, 0, 2, &mhTable), KR_E_UNKNOWN_EXCEPTION);
    {
        // A product term of v1 and v2 has no lag axis: refused with 8.
        KR_IntVector hVariables = nullptr;
        ASSERT_EQ(KR_InitIntVector(&hVariables, 2), KR_OK);
        ASSERT_EQ(KR_SetDataInIntVector(hVariables, 1, 1), KR_OK);
        ASSERT_EQ(KR_SetDataInIntVector(hVariables, 2, 2), KR_OK);
        int iIndex = 0;
        // This is the same call that added the lagged term in SetUp, now with two variables and no
        // lags, and so it makes the product "v1*v2". The workset has changed, but only the model
        // created after this contains the new column.
        ASSERT_EQ(KR_AddVariable(mhWorkset, 1, hVariables, nullptr, nullptr, nullptr, 0, &iIndex), KR_OK);
        KR_ClearIntVector(&hVariables);
        const KR_Model hProduct = Fitted(KR_PLS, {1});
        int iColumn = 0;
        ASSERT_EQ(KR_GetColumnXIndexByName(hProduct, "v1*v2", 1, &iColumn), KR_OK);
        ASSERT_GT(iColumn, 0);
        EXPECT_EQ(KR_GetImpulseResponse(hProduct, 1, iColumn, 0, 2, &mhTable), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(mhTable, hKept);
    }

    // Lags 0 and 2: 0, then (2 - 0) times the mean of the two scaled and
    // centred coefficients, for each Y column.
    ASSERT_EQ(KR_GetCoefficientsCS(mPLS, 2, nullptr, KR_Reconstruct_No, KR_ResolveHierachical_No, &mhOther), KR_OK)
        << LastError();
    const TableView cs = ReadTable(mhOther);
    // Finds a coefficient row by its name, since positions depend on how the columns are ordered.
    // An unknown name first records a failure, and then at() throws because the index equals the
    // size, so no wrong row is used.
    const auto row = [&](const std::string& strName) {
        const auto it = std::find(cs.mRowNames.begin(), cs.mRowNames.end(), strName);
        EXPECT_NE(it, cs.mRowNames.end()) << strName;
        return cs.mValues.at(static_cast<std::size_t>(it - cs.mRowNames.begin()));
    };
    const std::vector<float> b0 = row("v1"), b2 = row("v1.L2");
    for (std::size_t y = 0; y < 2; ++y) {
        EXPECT_EQ(plain.mValues[0][y], 0.0f) << y;
        // This is the trapezoid rule over one step of width 2. Coefficients of 0.3 and 0.1 give 2
        // * (0.3 + 0.1) / 2 = 0.4. The tolerance has a fixed part for sums near zero and a part
        // that grows with the sum.
        EXPECT_NEAR(plain.mValues[1][y], 2.0 * (b0[y] + b2[y]) / 2.0, 1e-6 + 1e-5 * std::abs(b0[y] + b2[y])) << y;
    }
}

TEST_F(ModelHandleInfo, PermutationTestIsTheSameForOneAndAllThreads)
{
    // The permutations of a locked generator are the same in every call.
    PredictiveModel::SetLockValidateModelRandomGenerator(true);
    // The standard lets hardware_concurrency return 0 when the number is unknown, and it may also
    // be 1. Taking at least 2 makes sure that the second run asks for more than one thread.
    const int nThreads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    std::vector<float> results[2];
    for (const int iRun : {0, 1}) {
        // The run number doubles as the switch: run 0 turns multithreading off with one thread,
        // run 1 turns it on.
        ASSERT_EQ(KR_UseMultiThreading(iRun, iRun == 0 ? 1 : nThreads), KR_OK);
        KR_FloatMatrix h = nullptr;
        ASSERT_EQ(KR_GetPermutationTest(mPLS, 1, 6, &h), KR_OK) << LastError();
        for (int r = 1; r <= 7; ++r) {
            float row[3] = {};
            ASSERT_EQ(KR_GetRowDataFromFloatMatrix(h, r, row), KR_OK);
            // The rows are joined into one flat list for each run, so six permutations and the
            // model itself give 7 * 3 = 21 values, and row r + 1 starts at index 3 * r.
            results[iRun].insert(results[iRun].end(), row, row + 3);
        }
        KR_ClearFloatMatrix(&h);
    }
    // Both settings reach beyond this fixture: neither call names a model or a project. They are
    // put back so that later tests run with one thread and an unlocked generator.
    KR_UseMultiThreading(0, 1);
    PredictiveModel::SetLockValidateModelRandomGenerator(false);
    ASSERT_EQ(results[0].size(), 21u);
    // The memory is compared byte for byte, so the order in which threads add or store results
    // must not change even the last bit. The size check before it ensures that both the length
    // used and the first list are complete.
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)), 0);
    // Row 1 is the model itself: 1, R2VY(cum) and Q2VY(cum) of the column.
    const auto& model = *KRHandleBase::Find<KRModel>(mPLS)->GetModel()->GetPredictiveModel();
    EXPECT_EQ(results[0][0], 1.0f);
    EXPECT_NEAR(results[0][1], model.GetR2VYCum(2, 1), 1e-6);
    // A permuted column correlates below 1 with the original.
    for (std::size_t r = 1; r < 7; ++r)
        EXPECT_LE(std::abs(results[0][3 * r]), 1.0f) << r;
}
} // namespace kr_test_ModelInfoTest
