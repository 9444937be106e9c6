// The observation-wise result functions of a model handle on a project file
// with R pls's gasoline (a PCA and a PLS model of three components) and yarn
// (a PLS model of two components): scores, T2, limits and predicted Y
// against scikit-learn, numpy and scipy (tests/fixtures/obsres), and the
// codes of each function's checks in their order.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <list>
#include <locale>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CInterface/KRModelResults.h"
#include "CInterface/KRModelStatistics.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "handles/KRFittedModel.h"
#include "handles/KRKeptTables.h"
#include "handles/KRModelClass.h"
#include "handles/KRWorksetClass.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OnionModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

namespace kr_test_ModelResultsTest
{

using namespace capi_test;

namespace
{
// Blocks "name rows cols" with their rows, and "scalar name value" lines.
struct Reference
{
    // Stored by row: mBlocks["pca_t"][i][a] is the score of observation i on component a, both
    // counted from 0.
    std::map<std::string, std::vector<std::vector<double>>> mBlocks;
    std::map<std::string, double> mScalars;

    // An unreadable file leaves both maps empty. The tests read them with at(), which then throws
    // std::out_of_range, and GoogleTest reports that as a failure.
    explicit Reference(const std::string& strName)
    {
        std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "obsres" / (strName + "_ref.txt"));
        std::string s;
        while (in >> s) {
            // The name is read into s before mScalars[s] is evaluated, since C++17 evaluates the
            // left operand of >> first. The value is thus stored under the scalar's name and not
            // under the word "scalar".
            if (s == "scalar") {
                in >> s >> mScalars[s];
                continue;
            }
            int r = 0, c = 0;
            in >> r >> c;
            auto& rows = mBlocks[s];
            // The block is sized from its header first, and the loops below then read exactly that
            // many numbers.
            rows.assign(static_cast<std::size_t>(r), std::vector<double>(static_cast<std::size_t>(c)));
            for (auto& row : rows)
                for (double& v : row)
                    in >> v;
        }
    }
};

// A dataset of a CSV file of gen_pls_data.R; the last column is the response.
DataSetSpec ReadSpec(const std::string& strName)
{
    const auto cells = ReadCells((std::filesystem::path(KR_TEST_DATA_DIR) / "obsres" / (strName + ".csv")).string());
    // No Y column is set here, unlike in a dataset with mYColumns: one dataset serves PCA, PLS and
    // OPLS models, and Fit decides for each what happens to the response.
    DataSetSpec spec;
    spec.mstrName = strName;
    // The first row holds the variable names and the first column the observation names, so the
    // corner cell belongs to neither and is skipped.
    spec.mVariables.assign(cells[0].begin() + 1, cells[0].end());
    for (std::size_t r = 1; r < cells.size(); ++r) {
        spec.mObservations.push_back(cells[r][0]);
        std::vector<float> row;
        for (std::size_t c = 1; c < cells[r].size(); ++c)
            row.push_back(ToFloat(cells[r][c]));
        spec.mValues.push_back(row);
    }
    return spec;
}

// Every test gets a new project with all four models fitted, so a test may replace tables or query
// models in whatever order it needs.
class ModelResults : public ::testing::Test
{
protected:
    // These are the numbers the project gives the models as they are saved. They follow the order
    // of the Fit calls in SetUp, and Fit checks them. A new model belongs at the end, or the
    // numbers in expected names such as "M3.u[1]" shift.
    static constexpr int kGasolinePCA = 1, kGasolinePLS = 2, kYarnPLS = 3, kGasolineOPLS = 4;

    void SetUp() override
    {
        CaptureMessages();
        const std::string strPath = mFolder.Path("results.dkp");
        MakeProjectFile(strPath, [&](KRXProject& project) {
            AddDataSet(project, 1, ReadSpec("gasoline"));
            AddDataSet(project, 2, ReadSpec("yarn"));
        });
        ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
        // The object behind mhProject, borrowed for calls that have no C function here. It is not
        // to be used once TearDown has closed the project.
        mpProject = KRHandleBase::Find<KRProject>(mhProject);
        Fit(kGasolinePCA, 1, ModelTypeE::PCA_X, 3);
        Fit(kGasolinePLS, 1, ModelTypeE::PLS, 3);
        Fit(kYarnPLS, 2, ModelTypeE::PLS, 2);
        Fit(kGasolineOPLS, 1, ModelTypeE::OPLS, 2);
    }

    // Tables and the component list exist only if a test asked for them, hence the checks. They
    // are cleared before the project is closed.
    void TearDown() override
    {
        for (KR_VectorData* p : {&mhTable, &mhOther})
            if (*p)
                KR_ClearVectorData(p);
        if (mhComponents)
            KR_ClearIntVector(&mhComponents);
        KR_CloseProject(&mhProject);
    }

    // A model of the dataset's variables, the last in Y unless PCA.
    void Fit(int iModel, int iDataSet, int eType, int A)
    {
        // The model is built with the library's own classes instead of the C workset functions, so
        // these tests depend on the C interface only for opening the project, getting the handles
        // and the results.
        KRWorksetClass workset(mpProject, std::vector<int>{iDataSet});
        WorksetSpec& w = workset.GetWorkset();
        w.MakeDefaultWorkset(true);
        // The response is the last term. A PCA model must not contain it, or its scores would
        // differ from a reference made on X alone; the other types move it to the Y block.
        if (eType == ModelTypeE::PCA_X)
            ASSERT_TRUE(w.RemoveTerm(w.SizeTerms()));
        else
            w.SetBlock(w.SizeTerms(), BlockE::Y);
        std::shared_ptr<PSData> pData;
        // GetPipe also fills pData, and both the pipe and the data are passed on to SaveWorkSet,
        // so this has to come first.
        const auto pPipe = w.GetPipe(&pData, 0, eType, true, true, false);
        ASSERT_NE(pPipe, nullptr);
        ASSERT_TRUE(mpProject->GetProject().SaveWorkSet(workset.GetSharedWorkset(), pPipe, pData.get(), 0, "", "",
                                                        static_cast<unsigned int>(eType), false, 0));
        // Saving gives the workset its model number. A difference means that the Fit calls and the
        // constants above no longer have the same order.
        ASSERT_EQ(w.GetModelNumber(), iModel);
        KR_Model hModel = nullptr;
        ASSERT_EQ(KR_GetModel(mhProject, iModel, &hModel), KR_OK) << LastError();
        const auto pModel = KRHandleBase::Find<KRModel>(hModel)->GetModel();
        // An OPLS model is fitted as a whole, while the others grow by one component per step. A
        // therefore counts different things: 3 gives a PLS model three components, and 2 gives the
        // OPLS model one predictive plus two orthogonal, also three in all.
        if (auto pO2PLS = std::dynamic_pointer_cast<NCO2PLSModel>(pModel)) {
            // One predictive component and A orthogonal in X.
            ASSERT_TRUE(pO2PLS->TryFit(nullptr, 1, A, 0, 0, 0));
        } else {
            auto& model = dynamic_cast<OnionModel&>(*pModel);
            for (int a = 1; a <= A; ++a)
                ASSERT_TRUE(model.NextComponent(nullptr, true, true));
        }
        // The components were added on the model object itself, so the project is told of the
        // change here, before a test asks it for results.
        mpProject->GetProject().ComponentsChanged(iModel);
        // Reached only if every step above succeeded. After a failed ASSERT the model has no
        // entry, and mModels[iModel] gives a null handle, which the result functions answer with
        // KR_E_INVALID_MODEL_HANDLE.
        mModels[iModel] = hModel;
    }

    // Fills the fixture's single component list and returns its address, the form the result
    // functions take. The next call replaces the list, so one C call can use only one such list.
    // TearDown clears the last one.
    KR_IntVector* Components(const std::vector<int>& values)
    {
        if (mhComponents)
            KR_ClearIntVector(&mhComponents);
        EXPECT_EQ(KR_InitIntVector(&mhComponents, static_cast<int>(values.size())), KR_OK);
        // Elements of a C vector count from 1, so values[0] becomes element 1.
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(KR_SetDataInIntVector(mhComponents, static_cast<int>(i) + 1, values[i]), KR_OK);
        return &mhComponents;
    }

    // Column c of the caller's matrix equals the reference column up to its sign.
    static void ExpectColumn(const TableView& t, int c, const std::vector<std::vector<double>>& ref, int rc,
                             bool bUpToSign, double rtol)
    {
        // The row counts are compared before the loops index both tables. c and rc count from 0
        // and may differ, as when a one-column table is compared with the third column of a
        // reference.
        ASSERT_EQ(t.mValues.size(), ref.size());
        double scale = 0.0, same = 0.0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            scale = std::max(scale, std::fabs(ref[i][rc]));
            // The sum of products is negative if the two columns point in opposite directions: 2
            // and -1 against -2 and 1 give -5, and the reference is then negated.
            same += t.mValues[i][c] * ref[i][rc];
        }
        // Where the sign has a meaning, as for distances and predictions, callers pass false and a
        // column with the wrong sign fails.
        const double sign = bUpToSign && same < 0 ? -1.0 : 1.0;
        // The tolerance is a share of the column's largest reference value: with 1e-4 and a
        // largest value of 20, each element may be off by 0.002.
        for (std::size_t i = 0; i < ref.size(); ++i)
            EXPECT_NEAR(t.mValues[i][c], sign * ref[i][rc], rtol * scale) << "row " << i + 1 << " column " << c;
    }

    TestFolder mFolder;
    KR_Project mhProject = nullptr;
    KRProject* mpProject = nullptr;
    // Handles by model number, filled by Fit. The tests take them from here and do not release
    // them one by one.
    std::map<int, KR_Model> mModels;
    // Two result slots, so that a test can hold two tables at the same time, for example the upper
    // and lower standard errors.
    KR_VectorData mhTable = nullptr, mhOther = nullptr;
    KR_IntVector mhComponents = nullptr;
};
} // namespace

TEST_F(ModelResults, ScoresAndPredictionsEqualScikitLearn)
{
    const Reference gasoline("gasoline"), yarn("yarn");
    struct Case
    {
        int iModel;
        const Reference* pRef;
        const char* szScores;
        int A;
    };
    // The two PLS models share the label pls_t, each in its own reference file, so the case
    // carries the file along with the label.
    for (const Case& c : {Case{kGasolinePCA, &gasoline, "pca_t", 3}, Case{kGasolinePLS, &gasoline, "pls_t", 3},
                          Case{kYarnPLS, &yarn, "pls_t", 2}}) {
        ASSERT_EQ(KR_GetT(mModels[c.iModel], nullptr, &mhTable), KR_OK) << LastError();
        const TableView t = ReadTable(mhTable);
        std::vector<std::string> names;
        // A name consists of the model number, the vector and the component: model 3 with two
        // components gives "M3.t[1]" and "M3.t[2]".
        for (int a = 1; a <= c.A; ++a)
            names.push_back('M' + std::to_string(c.iModel) + ".t[" + std::to_string(a) + "]");
        EXPECT_EQ(t.mColumnNames, names);
        EXPECT_EQ(t.mRowNames.front(), "s1");
        for (int a = 0; a < c.A; ++a)
            ExpectColumn(t, a, c.pRef->mBlocks.at(c.szScores), a, true, 1e-4);
    }
    for (const auto& [iModel, pRef] : {std::pair{kGasolinePLS, &gasoline}, std::pair{kYarnPLS, &yarn}}) {
        // The prediction is asked for the model's last component, because the reference block
        // holds the predictions of the full model in one column.
        const int A = iModel == kYarnPLS ? 2 : 3;
        ASSERT_EQ(KR_GetYPred(mModels[iModel], A, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &mhTable),
                  KR_OK)
            << LastError();
        const TableView y = ReadTable(mhTable);
        ASSERT_EQ(y.mColumnNames.size(), 1u);
        // The name ends with the Y variable. With both scaling arguments at their defaults no
        // suffix follows it, unlike the "(as WS)" and "(trans)" of other settings.
        EXPECT_EQ(y.mColumnNames[0], 'M' + std::to_string(iModel) + ".YPred[" + std::to_string(A) + "](" +
                                         (iModel == kYarnPLS ? "density" : "octane") + ")");
        // No sign is allowed for here: a flipped component changes its scores and Y weights
        // together, which leaves the prediction as it is.
        ExpectColumn(y, 0, pRef->mBlocks.at("pls_ypred"), 0, false, 1e-4);
    }
    // The Y scores of a PLS model: one column per component.
    ASSERT_EQ(KR_GetU(mModels[kYarnPLS], nullptr, &mhTable), KR_OK);
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, (std::vector<std::string>{"M3.u[1]", "M3.u[2]"}));
}

TEST_F(ModelResults, T2AndLimitsEqualNumpyAndScipy)
{
    const Reference ref("gasoline");
    const KR_Model hPCA = mModels[kGasolinePCA];
    // An end of -1 stands for the model's last component, as the name checked below shows: "[1 -
    // 3]" for this model of three.
    ASSERT_EQ(KR_GetT2Range(hPCA, 1, -1, &mhTable), KR_OK) << LastError();
    const TableView t2 = ReadTable(mhTable);
    EXPECT_EQ(t2.mColumnNames, std::vector<std::string>{"M1.T2Range[1 - 3]"});
    ExpectColumn(t2, 0, ref.mBlocks.at("pca_t2"), 0, false, 1e-4);
    // The range is symmetric in its ends.
    ASSERT_EQ(KR_GetT2Range(hPCA, 3, 1, &mhOther), KR_OK);
    EXPECT_EQ(ReadTable(mhOther).mValues, t2.mValues);

    for (int a = 1; a <= 3; ++a) {
        float f = 0.0f, g = 0.0f;
        ASSERT_EQ(KR_GetTCrit(hPCA, a, 0.95f, &f), KR_OK) << LastError();
        const double tcrit = ref.mScalars.at("pca_tcrit" + std::to_string(a));
        EXPECT_NEAR(f, tcrit, 1e-4 * tcrit);
        // A level of -1 asks for the default level. For this model that is 0.95, so both calls
        // have to give the identical float.
        ASSERT_EQ(KR_GetTCrit(hPCA, a, -1.0f, &g), KR_OK);
        EXPECT_EQ(f, g);
        ASSERT_EQ(KR_GetT2Crit(hPCA, a, 0.95f, &f), KR_OK);
        const double t2crit = ref.mScalars.at("t2crit" + std::to_string(a));
        EXPECT_NEAR(f, t2crit, 1e-4 * t2crit);
        // T2RangeCrit(1, A) = T2Crit(A).
        ASSERT_EQ(KR_GetT2RangeCrit(hPCA, 1, a, 0.95f, &g), KR_OK);
        // The range limit depends on the number of components it covers: 1 to a covers a of them,
        // as T2Crit(a) does.
        EXPECT_FLOAT_EQ(g, f);
    }
    float df = 0.0f, sd = 0.0f;
    ASSERT_EQ(KR_GetTStandardDeviation(hPCA, 2, &df, &sd), KR_OK);
    // The dataset has 60 observations, and one degree of freedom goes to the mean.
    EXPECT_EQ(df, 59.0f);
    // The scores of a centred model have mean 0, so the standard deviation is the root of the
    // plain sum of squares over 59. row[1] is component 2, the one asked for above.
    double ss = 0.0;
    for (const auto& row : ref.mBlocks.at("pca_t"))
        ss += row[1] * row[1];
    EXPECT_NEAR(sd, std::sqrt(ss / 59.0), 1e-4 * sd);
    float mean = 1.0f;
    ASSERT_EQ(KR_GetTMean(hPCA, 1, &mean), KR_OK);
    EXPECT_NEAR(mean, 0.0f, 1e-4f);
    // No orthogonal scores in a PCA model.
    float to = 7.0f;
    // The 7 set before the call shows that a refused request leaves the caller's value as it was.
    EXPECT_EQ(KR_GetToCrit(hPCA, 1, 0.95f, &to), KR_E_NO_X_SIDE_COMPONENTS);
    EXPECT_EQ(to, 7.0f);
    EXPECT_EQ(LastError(), "This vector is only valid for OPLS models with X side components:In KR_GetToCrit()");
}

// The level of a limit is its confidence level: checked against the F
// distribution with 2 and d degrees of freedom, whose quantile has a closed
// form: P(F <= x) = 1 - (1 + 2x/d)^(-d/2), so the value that F exceeds with
// probability 1 - p is x(p) = d/2 ((1 - p)^(-2/d) - 1). The library's
// quantile is a bisection that stops within 5e-5 or 1e-5 of the value: the
// limits are compared through the quantile they imply.
TEST_F(ModelResults, LimitsTakeTheConfidenceLevel)
{
    const KR_Model hPCA = mModels[kGasolinePCA];
    float df = 0.0f, sd = 0.0f;
    ASSERT_EQ(KR_GetTStandardDeviation(hPCA, 1, &df, &sd), KR_OK) << LastError();
    // For the 60 observations N is 60 and d is 58, the second degrees of freedom of a limit over
    // two components.
    const double N = df + 1.0, d = N - 2.0;
    // For p = 0.95 and d = 58 this is 29 * (0.05^(-1/29) - 1) = 29 * 0.10883, about 3.156.
    const auto x = [&](double p) { return d / 2.0 * (std::pow(1.0 - p, -2.0 / d) - 1.0); };
    double previous = 0.0;
    for (const float p : {0.05f, 0.5f, 0.95f, 0.99f}) {
        SCOPED_TRACE(p);
        float t2 = 0.0f, range = 0.0f, reversed = 0.0f;
        ASSERT_EQ(KR_GetT2Crit(hPCA, 2, p, &t2), KR_OK) << LastError();
        // The T2 limit of two components is this factor times the F quantile. With N = 60 the
        // factor is 118 / 58 = 2.0345, so the limit at 0.95 is about 2.0345 * 3.156 = 6.42.
        // Dividing by the factor gives back the quantile.
        const double factor = 2.0 * (N - 1.0) / (N - 2.0);
        EXPECT_NEAR(t2 / factor, x(p), 5e-5 + 1e-5 * x(p));
        // Any range of two components has the same limit.
        ASSERT_EQ(KR_GetT2RangeCrit(hPCA, 2, 3, p, &range), KR_OK);
        // The ends are swapped on purpose: 3 to 2 covers the same components as 2 to 3 and must
        // give the same float.
        ASSERT_EQ(KR_GetT2RangeCrit(hPCA, 3, 2, p, &reversed), KR_OK);
        EXPECT_EQ(range, t2);
        EXPECT_EQ(reversed, t2);
        for (int a = 1; a <= 3; ++a) {
            float fDF = 0.0f, fSD = 0.0f, tcrit = 0.0f;
            ASSERT_EQ(KR_GetTStandardDeviation(hPCA, a, &fDF, &fSD), KR_OK);
            ASSERT_EQ(KR_GetTCrit(hPCA, a, p, &tcrit), KR_OK) << LastError();
            // The score limit is the standard deviation times the root of factor times the
            // quantile. Squaring it and dividing by both gives the quantile back: a limit of 2.534
            // at a standard deviation of 1 gives 6.42 / 2.0345, about 3.156. The cast makes the
            // product a double, so it adds no float rounding.
            const double implied = double(tcrit) * tcrit / (factor * fSD * fSD);
            // The relative part is twice that of the T2 check above: the limit and the standard
            // deviation are floats and enter squared, which doubles their relative rounding error.
            EXPECT_NEAR(implied, x(p), 5e-5 + 2e-5 * x(p)) << "component " << a;
        }
        // A higher level is a higher limit; 0.05 lies below the median.
        EXPECT_GT(t2, previous);
        // The levels are listed in rising order, which this comparison relies on. The start value
        // 0 also makes the first limit prove that it is positive.
        previous = t2;
    }
    // The distance limit has no closed form here, so the test checks its order over three levels.
    // Its value at 0.95 is compared with a reference in a later test.
    float low = 0.0f, median = 0.0f, high = 0.0f;
    ASSERT_EQ(KR_GetDModXCrit(mModels[kGasolinePLS], 2, KR_Normalized_Yes, 0.05f, &low), KR_OK) << LastError();
    ASSERT_EQ(KR_GetDModXCrit(mModels[kGasolinePLS], 2, KR_Normalized_Yes, 0.5f, &median), KR_OK);
    ASSERT_EQ(KR_GetDModXCrit(mModels[kGasolinePLS], 2, KR_Normalized_Yes, 0.95f, &high), KR_OK);
    EXPECT_LT(low, median);
    EXPECT_LT(median, high);
}

TEST_F(ModelResults, DistancesNameEveryComponentInTheCallersOrder)
{
    const KR_Model hPLS = mModels[kGasolinePLS];
    // Without a component list the distances start at component 0, before the first component, so
    // three components give four columns. Scores start at component 1.
    ASSERT_EQ(KR_GetDModX(hPLS, nullptr, KR_Normalized_Default, KR_ModelingPowerWeighted_No, &mhTable), KR_OK)
        << LastError();
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, (std::vector<std::string>{"M2.DModX[0](Norm)", "M2.DModX[1](Norm)",
                                                                         "M2.DModX[2](Norm)", "M2.DModX[3](Norm)"}));
    // The list has a repeated component and is not sorted; the result must keep both, with three
    // columns for 2, 2 and 0. The enum arguments are cast from plain numbers: the names expected
    // below show that 0 is read as absolute and 7 as weighted.
    ASSERT_EQ(KR_GetDModX(hPLS, Components({2, 2, 0}), static_cast<KR_TriStateNormalizedState>(0),
                          static_cast<KR_TriStateModelingPowerWeightedState>(7), &mhTable),
              KR_OK);
    const TableView d = ReadTable(mhTable);
    EXPECT_EQ(d.mColumnNames,
              (std::vector<std::string>{"M2.DModX[2](Abs), Weighted residuals", "M2.DModX[2](Abs), Weighted residuals",
                                        "M2.DModX[0](Abs), Weighted residuals"}));
    // The repeated component must give the same values in both of its columns.
    for (const auto& row : d.mValues)
        EXPECT_EQ(row[0], row[1]);
    ASSERT_EQ(KR_GetPModX(hPLS, Components({3}), &mhTable), KR_OK);
    // A membership probability lies between 0 and 1, both ends included.
    for (const auto& row : ReadTable(mhTable).mValues)
        EXPECT_TRUE(row[0] >= 0.0f && row[0] <= 1.0f) << row[0];
    ASSERT_EQ(KR_GetDModY(hPLS, Components({1}), KR_Normalized_No, &mhTable), KR_OK);
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, std::vector<std::string>{"M2.DModY[1](Abs)"});
    ASSERT_EQ(KR_GetPModY(hPLS, Components({1}), &mhTable), KR_OK);
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, std::vector<std::string>{"M2.PModY[1]"});
    float crit = 0.0f, dflt = 0.0f;
    // A level close to 1 is still accepted, also for component 0. This value is not compared; the
    // next call overwrites crit.
    ASSERT_EQ(KR_GetDModXCrit(hPLS, 0, KR_Normalized_Yes, 0.99999f, &crit), KR_OK) << LastError();
    ASSERT_EQ(KR_GetDModXCrit(hPLS, 3, KR_Normalized_Yes, 0.95f, &crit), KR_OK);
    // As for the score limits, -1 takes the default level, which has to equal the explicit 0.95
    // exactly.
    ASSERT_EQ(KR_GetDModXCrit(hPLS, 3, KR_Normalized_Yes, -1.0f, &dflt), KR_OK);
    EXPECT_EQ(crit, dflt);
}

TEST_F(ModelResults, ChecksReturnTheirCodesInOrderAndLeaveTheResultAlone)
{
    const KR_Model hPCA = mModels[kGasolinePCA], hPLS = mModels[kGasolinePLS];
    ASSERT_EQ(KR_GetT(hPCA, nullptr, &mhTable), KR_OK);
    // This table stays in the slot while the refused calls run. Each of them must leave the handle
    // unchanged.
    const KR_VectorData hKept = mhTable;
    // Two floats, because the limit functions treat a refusal differently: KR_GetTCrit leaves the
    // value alone, while KR_GetT2Crit sets NaN. With one shared variable the check on fT at the
    // end would not hold.
    float f = 3.0f, fT = 3.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        // The call is stored and runs later in the loop. This matters for Components, which has a
        // single list: it is filled when its own case runs, not while the table of cases is built.
        std::function<KR_ErrorCode()> call;
        KR_ErrorCode code;
        std::string lastError;
    };
    // Some cases break two rules at once to fix the order of the checks. KR_GetDModY gets a PCA
    // model and component 9, and the answer is about the model, not the component. A NaN level is
    // refused like a level of 1.
    const std::vector<Case> cases{
        {[&] { return KR_GetT(nullptr, nullptr, &mhTable); }, KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is null.:In KR_GetT()"},
        {[&] { return KR_GetT(hPCA, Components({0}), &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetT()"},
        {[&] { return KR_GetT(hPCA, Components({4}), &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetT()"},
        {[&] { return KR_GetT(hPCA, nullptr, nullptr); }, KR_E_INVALID_PARAMETER, ":In KR_GetT()"},
        {[&] { return KR_GetU(hPCA, nullptr, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL, ":In KR_GetU()"},
        {[&] { return KR_GetTo(hPLS, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetTo()"},
        {[&] { return KR_GetUo(hPCA, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetUo()"},
        {[&] { return KR_GetTCrit(hPCA, 0, 0.95f, &fT); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetTCrit()"},
        {[&] { return KR_GetTCrit(hPCA, 1, 1.0f, &fT); }, KR_E_UNKNOWN_EXCEPTION,
         "Invalid value in fpLevel:In KR_GetTCrit()"},
        {[&] { return KR_GetTCrit(hPCA, 1, nan, &fT); }, KR_E_UNKNOWN_EXCEPTION,
         "Invalid value in fpLevel:In KR_GetTCrit()"},
        {[&] { return KR_GetT2Crit(hPCA, 1, -0.5f, &f); }, KR_E_UNKNOWN_EXCEPTION,
         "Invalid value in fpLevel:In KR_GetT2Crit()"},
        {[&] { return KR_GetT2Range(hPCA, 0, 2, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetT2Range()"},
        {[&] { return KR_GetT2RangeCrit(hPCA, 1, 4, 0.95f, &f); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetT2RangeCrit()"},
        {[&] { return KR_GetDModX(hPLS, Components({4}), KR_Normalized_Yes, KR_ModelingPowerWeighted_No, &mhTable); },
         KR_E_INVALID_COMPONENT, "Invalid value in components.:In KR_GetDModX()"},
        {[&] { return KR_GetDModX(hPLS, Components({-1}), KR_Normalized_Yes, KR_ModelingPowerWeighted_No, &mhTable); },
         KR_E_INVALID_COMPONENT, "Invalid value in components.:In KR_GetDModX()"},
        {[&] { return KR_GetDModY(hPCA, Components({9}), KR_Normalized_Yes, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL,
         ":In KR_GetDModY()"},
        {[&] { return KR_GetPModY(hPCA, nullptr, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL, ":In KR_GetPModY()"},
        {[&] { return KR_GetDModXCrit(hPLS, 4, KR_Normalized_Yes, 0.95f, &f); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetDModXCrit()"},
        // The float nearest 0.00001 lies below it in double precision.
        {[&] { return KR_GetDModXCrit(hPLS, 1, KR_Normalized_Yes, 0.00001f, &f); }, KR_E_UNKNOWN_EXCEPTION,
         "Invalid value in fpLevel:In KR_GetDModXCrit()"},
        {[&] { return KR_GetYPred(hPCA, 1, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &mhTable); },
         KR_E_NOT_PREDICTIVE_MODEL, ":In KR_GetYPred()"},
        {[&] { return KR_GetYPred(hPLS, 4, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &mhTable); },
         KR_E_INVALID_COMPONENT, "Invalid value in components.:In KR_GetYPred()"},
        {[&] { return KR_GetYPred(hPLS, 2, KR_Unscaled_Yes, KR_Backtransformed_Yes, Components({2}), &mhTable); },
         KR_E_INVALID_PARAMETER,
         "The request is for column term 2, but the model has only 1 column terms:In KR_GetYPred()"},
        {[&] { return KR_GetSerrU(hPLS, 0, nullptr, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetSerrU()"},
        {[&] { return KR_GetYPredCV(hPLS, 0, nullptr, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetYPredCV()"},
        {[&] { return KR_GetYPredCVErrSE(hPCA, nullptr, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL,
         ":In KR_GetYPredCVErrSE()"},
    };
    // The call comes first because LastError reads what that call has left behind. The slot is
    // compared after every case, so a failure names the call that changed it.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.code) << c.lastError;
        EXPECT_EQ(LastError(), WithReason(c.code, c.lastError));
        EXPECT_EQ(mhTable, hKept);
    }
    // An equal handle value is not enough: the table behind it must also still exist after all the
    // refusals.
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hKept));
    EXPECT_EQ(fT, 3.0f) << "KR_GetTCrit keeps the old value";
    EXPECT_EQ(KR_GetT2Crit(hPCA, 0, 0.95f, &f), KR_E_COMPONENT_ZERO_INVALID);
    // The refusal has replaced the old value of f with NaN.
    EXPECT_TRUE(std::isnan(f));

    // The sink reads the failure of the handle check with an empty detail;
    // the last error names the argument.
    CaptureMessages();
    EXPECT_EQ(KR_GetT(nullptr, nullptr, &mhTable), KR_E_INVALID_MODEL_HANDLE);
    // Back() needs at least one captured line, so an empty list ends the test here.
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().back().first,
              "Returning from KR_GetT() with error code: 9 Message: The model handle supplied is invalid. ()");
    EXPECT_EQ(LastError(), "The argument hModel is null.:In KR_GetT()");
    // The address of a fixture member, which is not null but belongs to no handle. The function
    // has to find that out without reading a model from it.
    const KR_Model hReleased = reinterpret_cast<KR_Model>(&mhTable);
    EXPECT_EQ(KR_GetT(hReleased, nullptr, &mhTable), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(Lines().back().first,
              "Returning from KR_GetT() with error code: 9 Message: The model handle supplied is invalid. ()");
    // The captured line is the same as for the null handle; only the last error tells the two
    // cases apart.
    EXPECT_EQ(LastError(), "The argument hModel is not a live handle of its kind.:In KR_GetT()");

    // A valid result handle in the slot is replaced.
    ASSERT_EQ(KR_GetT(hPCA, Components({2, 1}), &mhTable), KR_OK);
    // Replacing also ends the old table, so a caller must not keep a copy of the old handle after
    // a successful call. The columns come in the listed order, 2 before 1.
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hKept));
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, (std::vector<std::string>{"M1.t[2]", "M1.t[1]"}));
}

TEST_F(ModelResults, StandardErrorsAreOppositeInTheDataUnits)
{
    const KR_Model hPLS = mModels[kYarnPLS];
    ASSERT_EQ(KR_GetSerrU(hPLS, 2, nullptr, &mhTable), KR_OK) << LastError();
    // The list names Y columns here, and naming column 1 twice still gives one result column.
    // Component lists behave differently: a repeated component is repeated in the table.
    ASSERT_EQ(KR_GetSerrL(hPLS, 2, Components({1, 1}), &mhOther), KR_OK) << LastError();
    const TableView u = ReadTable(mhTable), l = ReadTable(mhOther);
    EXPECT_EQ(u.mColumnNames, std::vector<std::string>{"M3.SerrU[2](density)"});
    EXPECT_EQ(l.mColumnNames, std::vector<std::string>{"M3.SerrL[2](density)"});
    // The yarn data has 28 observations, and the table has one row for each.
    ASSERT_EQ(u.mValues.size(), 28u);
    for (std::size_t i = 0; i < u.mValues.size(); ++i) {
        // The upper error must be above zero. This also keeps the tolerance below positive, since
        // it is a share of that value.
        EXPECT_GT(u.mValues[i][0], 0.0f);
        // The lower error is the upper one with a minus sign: 0.5 goes with -0.5, within 5e-5.
        EXPECT_NEAR(u.mValues[i][0], -l.mValues[i][0], 1e-4f * u.mValues[i][0]);
    }
    // Component 0 is valid for predictions, although KR_GetSerrU refuses it. With both settings
    // off, the values stay in the scaling of the workset, which the name marks with "(as WS)".
    ASSERT_EQ(KR_GetYPred(hPLS, 0, KR_Unscaled_No, KR_Backtransformed_No, nullptr, &mhTable), KR_OK);
    const TableView y0 = ReadTable(mhTable);
    EXPECT_EQ(y0.mColumnNames, std::vector<std::string>{"M3.YPred[0](density)(as WS)"});
    // No component predicts the mean: 0 in the workset's scaling.
    for (const auto& row : y0.mValues)
        EXPECT_NEAR(row[0], 0.0f, 1e-5f);
    // Unscaled but not transformed back: the name says "(trans)", so a caller can tell these
    // values from those in the original units.
    ASSERT_EQ(KR_GetYPred(hPLS, 2, KR_Unscaled_Yes, KR_Backtransformed_No, nullptr, &mhTable), KR_OK);
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, std::vector<std::string>{"M3.YPred[2](density)(trans)"});
}

TEST_F(ModelResults, CrossValidatedScoresAndScoreCorrelations)
{
    const KR_Model hPCA = mModels[kGasolinePCA], hPLS = mModels[kGasolinePLS];
    // The number of rounds is read from the project, so the test does not depend on the default.
    // More than one is needed for the column check below to tell rounds from a single column.
    const int R = mpProject->GetProject().GetModelInfo(kGasolinePCA)->miCVRounds;
    ASSERT_GT(R, 1);
    ASSERT_EQ(KR_GetTcv(hPCA, 2, &mhTable), KR_OK) << LastError();
    const TableView rounds = ReadTable(mhTable);
    // The PCA model gives one column per round, named by component and round.
    ASSERT_EQ(rounds.mColumnNames.size(), static_cast<std::size_t>(R));
    EXPECT_EQ(rounds.mColumnNames[0], "M1.t[2]cv[1]");
    // A model with Y: one score per observation, from the round that left it out.
    ASSERT_EQ(KR_GetTcv(hPLS, 1, &mhTable), KR_OK) << LastError();
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, std::vector<std::string>{"M2.tcv[1]"});
    ASSERT_EQ(KR_GetTcvSE(hPLS, 1, &mhTable), KR_OK) << LastError();
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, std::vector<std::string>{"M2.t[1]cvSE"});
    float df = 0.0f;
    // The degrees of freedom are one less than the number of rounds: 7 rounds give 6.
    ASSERT_EQ(KR_GetTcvSEDF(hPLS, 1, &df), KR_OK);
    EXPECT_EQ(df, static_cast<float>(mpProject->GetProject().GetModelInfo(kGasolinePLS)->miCVRounds - 1));

    ASSERT_EQ(KR_GetTCorrelation(hPCA, Components({1, 2}), nullptr, &mhTable), KR_OK) << LastError();
    const TableView corr = ReadTable(mhTable);
    // Two components are listed but one column comes back, that of the first. The second has a
    // part in the common scale only.
    EXPECT_EQ(corr.mColumnNames, std::vector<std::string>{"M1.t(corr)[1]"});
    // The largest absolute value must be above 0, which rules out a column of zeros, and at most
    // 1, with a small allowance for float rounding.
    double largest = 0.0;
    for (const auto& row : corr.mValues)
        largest = std::max(largest, std::fabs(static_cast<double>(row[0])));
    EXPECT_GT(largest, 0.0);
    EXPECT_LE(largest, 1.0 + 1e-5);

    struct Case
    {
        std::function<KR_ErrorCode()> call;
        KR_ErrorCode code;
        std::string lastError;
    };
    // KR_GetUcv refuses a PCA model as not being OPLS, where KR_GetU refuses the same model as not
    // predictive. A null component list does not matter here, as the model's type already decides.
    const std::vector<Case> cases{
        {[&] { return KR_GetTcv(hPLS, 0, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetTcv()"},
        {[&] { return KR_GetTcvSE(hPLS, 4, &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetTcvSE()"},
        {[&] { return KR_GetTocv(hPLS, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetTocv()"},
        {[&] { return KR_GetTocvSE(hPCA, 1, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetTocvSE()"},
        {[&] { return KR_GetUocv(hPLS, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetUocv()"},
        {[&] { return KR_GetUcv(hPCA, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetUcv()"},
        {[&] { return KR_GetToCorr(hPLS, nullptr, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetToCorr()"},
        {[&] { return KR_GetTCorrelation(hPCA, Components({0}), nullptr, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetTCorrelation()"},
        {[&] { return KR_GetTCorrelation(hPCA, Components({4}), nullptr, &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetTCorrelation()"},
    };
    // Each call is followed at once by its message, since the next call sets a new last error.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.code) << c.lastError;
        EXPECT_EQ(LastError(), WithReason(c.code, c.lastError));
    }
}

// Distances, their probabilities and limits, leverages, observation risks
// and score correlations of the PLS model's own observations against numpy and scipy
// on the formulas of the model statistics (gen_pls_references.py).
TEST_F(ModelResults, DistancesLeveragesAndScoreCorrelationsEqualNumpyAndScipy)
{
    const Reference ref("gasoline");
    const KR_Model hPLS = mModels[kGasolinePLS];
    const auto& dmodx = ref.mBlocks.at("pls_dmodx");
    ASSERT_EQ(KR_GetDModX(hPLS, nullptr, KR_Normalized_No, KR_ModelingPowerWeighted_No, &mhTable), KR_OK)
        << LastError();
    // Both tables are copied out here, so the slots can be used again further down.
    const TableView abs = ReadTable(mhTable);
    ASSERT_EQ(KR_GetDModX(hPLS, nullptr, KR_Normalized_Yes, KR_ModelingPowerWeighted_No, &mhOther), KR_OK);
    const TableView norm = ReadTable(mhOther);
    // Components 0 to 3 give four columns, and so the loop below can use the component number as
    // the column index.
    ASSERT_EQ(abs.mColumnNames.size(), 4u);
    for (int a = 0; a <= 3; ++a) {
        SCOPED_TRACE(a);
        ExpectColumn(abs, a, dmodx, a, false, 1e-4);
        // The reference scalar is a variance, hence the root. A normalized distance is the
        // absolute one divided by s0: with a scalar of 0.25, s0 is 0.5 and a distance of 0.6
        // becomes 1.2.
        const double s0 = std::sqrt(ref.mScalars.at("pls_s0_" + std::to_string(a)));
        // A copy, so that the division of column a does not reach the unscaled reference used in
        // the next pass.
        std::vector<std::vector<double>> scaled = dmodx;
        for (auto& row : scaled)
            row[static_cast<std::size_t>(a)] /= s0;
        ExpectColumn(norm, a, scaled, a, false, 1e-4);

        const double crit = ref.mScalars.at("pls_dmodxcrit_" + std::to_string(a));
        float fNorm = 0.0f, fAbs = 0.0f;
        ASSERT_EQ(KR_GetDModXCrit(hPLS, a, KR_Normalized_Yes, 0.95f, &fNorm), KR_OK) << LastError();
        ASSERT_EQ(KR_GetDModXCrit(hPLS, a, KR_Normalized_No, 0.95f, &fAbs), KR_OK) << LastError();
        EXPECT_NEAR(fNorm, crit, 1e-4 * crit);
        // The limit is scaled back in the same way: the absolute limit is the normalized one times
        // s0. A distance therefore lies on the same side of its limit in both forms.
        EXPECT_NEAR(fAbs, crit * s0, 1e-4 * crit * s0);
    }
    ASSERT_EQ(KR_GetPModX(hPLS, nullptr, &mhTable), KR_OK) << LastError();
    const TableView p = ReadTable(mhTable);
    const auto& pmodx = ref.mBlocks.at("pls_pmodx");
    ASSERT_EQ(p.mValues.size(), pmodx.size());
    // Probabilities are compared with a fixed tolerance, not one relative to the column, as their
    // range is 0 to 1.
    for (std::size_t i = 0; i < pmodx.size(); ++i)
        for (std::size_t a = 0; a <= 3; ++a)
            EXPECT_NEAR(p.mValues[i][a], pmodx[i][a], 1e-4) << "observation " << i + 1 << " component " << a;

    // Leverages through the accessor the functions use.
    const GetProjectData accessor(mpProject->GetProject(), nullptr);
    const auto pLev = accessor.GetOLevX(kGasolinePLS, nullptr);
    const auto& olev = ref.mBlocks.at("pls_olev");
    // The accessor's matrix has one row per component and one column per observation, both counted
    // from 1. The reference has it the other way round and counts from 0.
    ASSERT_EQ(pLev->mData.SizeRows(), 3);
    ASSERT_EQ(pLev->mData.SizeColumns(), static_cast<int>(olev.size()));
    for (int a = 1; a <= 3; ++a)
        for (int i = 1; i <= pLev->mData.SizeColumns(); ++i)
            EXPECT_NEAR(pLev->mData[a][i], olev[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(a - 1)], 1e-4)
                << "observation " << i << " component " << a;
    // ... and through the exported function, one column per component.
    ASSERT_EQ(KR_GetOLevX(hPLS, nullptr, &mhTable), KR_OK) << LastError();
    // The exported table is turned round again, with one column per component, so it can go
    // through ExpectColumn directly.
    const TableView lev = ReadTable(mhTable);
    EXPECT_EQ(lev.mColumnNames, (std::vector<std::string>{"M2.OLevX[1]", "M2.OLevX[2]", "M2.OLevX[3]"}));
    for (int a = 0; a < 3; ++a)
        ExpectColumn(lev, a, olev, a, false, 1e-4);

    // The observation risk of the first component from the round models'
    // errors (scaled units, pooled over the one response).
    const GetProjectData::IntegerList first{1};
    const auto pRisk = accessor.GetORiskPooled(kGasolinePLS, &first);
    const auto& orisk = ref.mBlocks.at("pls_orisk1");
    ASSERT_EQ(pRisk->mData.SizeColumns(), static_cast<int>(orisk.size()));
    for (int i = 1; i <= pRisk->mData.SizeColumns(); ++i)
        EXPECT_NEAR(pRisk->mData[1][i], orisk[static_cast<std::size_t>(i - 1)][0], 1e-4) << "observation " << i;

    // The first listed component on the common scale of all three.
    const auto& tcorr = ref.mBlocks.at("pls_tcorr");
    // Each list holds the same three components with another one in front. The reference has one
    // column for each, so {3, 1, 2} is compared with column 2. All three fit one reference block
    // because the scale does not depend on the order.
    for (const std::vector<int>& list :
         {std::vector<int>{1, 2, 3}, std::vector<int>{2, 3, 1}, std::vector<int>{3, 1, 2}}) {
        ASSERT_EQ(KR_GetTCorrelation(hPLS, Components(list), nullptr, &mhTable), KR_OK) << LastError();
        ExpectColumn(ReadTable(mhTable), 0, tcorr, list.front() - 1, true, 1e-4);
    }
}

// An OPLS model of one response with one predictive and two orthogonal
// components spans the scores of the three-component PLS model: its
// predictions equal scikit-learn's PLS of three components, its distances
// numpy's after three components, and its T2 over all its scores the PLS
// model's T2 over three. Its rows carry the OPLS names.
TEST_F(ModelResults, OPLSModelAnswersAsThePLSModelOfAsManyComponents)
{
    const Reference ref("gasoline");
    const KR_Model hOPLS = mModels[kGasolineOPLS], hPLS = mModels[kGasolinePLS];
    // The component number counts predictive components, so 1 is the full model; the two
    // orthogonal components have their part in it without being named.
    ASSERT_EQ(KR_GetYPred(hOPLS, 1, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &mhTable), KR_OK)
        << LastError();
    const TableView y = ReadTable(mhTable);
    EXPECT_EQ(y.mColumnNames, std::vector<std::string>{"M4.YPred[1](octane)"});
    ExpectColumn(y, 0, ref.mBlocks.at("pls_ypred"), 0, false, 1e-4);

    ASSERT_EQ(KR_GetT(hOPLS, nullptr, &mhTable), KR_OK) << LastError();
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, std::vector<std::string>{"M4.t[1]"});
    ASSERT_EQ(KR_GetTo(hOPLS, nullptr, &mhTable), KR_OK) << LastError();
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, (std::vector<std::string>{"M4.to[1]", "M4.to[2]"}));

    // Here the end of -1 takes in the orthogonal scores as well. Without them the value could not
    // match a PLS model over three components.
    ASSERT_EQ(KR_GetT2Range(hOPLS, 1, -1, &mhTable), KR_OK) << LastError();
    ASSERT_EQ(KR_GetT2Range(hPLS, 1, -1, &mhOther), KR_OK) << LastError();
    const TableView t2 = ReadTable(mhTable), t2PLS = ReadTable(mhOther);
    ASSERT_EQ(t2.mValues.size(), t2PLS.mValues.size());
    // The tolerance has a fixed and a relative part: a T2 of 4 may differ by 0.005.
    for (std::size_t i = 0; i < t2.mValues.size(); ++i)
        EXPECT_NEAR(t2.mValues[i][0], t2PLS.mValues[i][0], 1e-3 * (1.0 + t2PLS.mValues[i][0])) << i;

    // One distance row, for the whole model, without a component in its name.
    ASSERT_EQ(KR_GetDModX(hOPLS, nullptr, KR_Normalized_No, KR_ModelingPowerWeighted_No, &mhTable), KR_OK)
        << LastError();
    const TableView d = ReadTable(mhTable);
    EXPECT_EQ(d.mColumnNames, std::vector<std::string>{"M4.DModX(Abs)"});
    // The single row describes the model after all three components, so it is compared with column
    // 3 of the PLS reference, whose columns start at component 0.
    ExpectColumn(d, 0, ref.mBlocks.at("pls_dmodx"), 3, false, 1e-4);
    float fCrit = 0.0f;
    // Component 1 is the predictive one, but the limit is that of three components, as for the
    // distance itself.
    ASSERT_EQ(KR_GetDModXCrit(hOPLS, 1, KR_Normalized_Yes, 0.95f, &fCrit), KR_OK) << LastError();
    const double crit = ref.mScalars.at("pls_dmodxcrit_3");
    EXPECT_NEAR(fCrit, crit, 1e-4 * crit);

    float fTo = 0.0f;
    EXPECT_EQ(KR_GetToCrit(hOPLS, 1, 0.95f, &fTo), KR_OK) << LastError();
    EXPECT_GT(fTo, 0.0f);
    // Orthogonal component 2 first, then the predictive one, on one scale;
    // without kinds every entry is predictive, and 2 is above the one
    // predictive component.
    KR_BoolVector hKinds = nullptr;
    // The kinds run parallel to the component list: KR_FALSE marks an orthogonal entry, KR_TRUE a
    // predictive one. With components 2 and 1 this means orthogonal 2 and predictive 1.
    ASSERT_EQ(KR_InitBoolVector(&hKinds, 2), KR_OK);
    ASSERT_EQ(KR_SetDataInBoolVector(hKinds, 1, KR_FALSE), KR_OK);
    ASSERT_EQ(KR_SetDataInBoolVector(hKinds, 2, KR_TRUE), KR_OK);
    EXPECT_EQ(KR_GetToCorr(hOPLS, Components({2, 1}), &hKinds, &mhTable), KR_OK) << LastError();
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, std::vector<std::string>{"M4.to(corr)[2]"});
    EXPECT_EQ(KR_GetToCorr(hOPLS, Components({2}), nullptr, &mhTable), KR_E_INVALID_COMPONENT);
    KR_ClearBoolVector(&hKinds);
    // No orthogonal scores on the Y side: the code of the X side.
    EXPECT_EQ(KR_GetUo(hOPLS, nullptr, &mhTable), KR_E_NO_X_SIDE_COMPONENTS);
    // The code is shared with the X side, so only the message tells that the Y side is meant.
    EXPECT_EQ(LastError(), "This vector is only valid if the model has Y side components:In KR_GetUo()");
}

// The orthogonal correlation-scaled scores are a joint row of the result
// catalogue: the C table, the table layer and the matrix layer hold the
// model's own row for the listed components and kinds, bit for bit.
TEST_F(ModelResults, OrthogonalScoreCorrelationsAreTheModelsOwnRow)
{
    const KR_Model hOPLS = mModels[kGasolineOPLS];
    // The model itself provides the expected row. The cast also proves that the handle leads to an
    // OPLS type; a null result would end the test here.
    const auto pO2PLS = std::dynamic_pointer_cast<const NCO2PLSModel>(KRHandleBase::Find<KRModel>(hOPLS)->GetModel());
    ASSERT_NE(pO2PLS, nullptr);
    const GetProjectData accessor(mpProject->GetProject());
    KR_BoolVector hKinds = nullptr;
    ASSERT_EQ(KR_InitBoolVector(&hKinds, 2), KR_OK);
    ASSERT_EQ(KR_SetDataInBoolVector(hKinds, 1, KR_FALSE), KR_OK);
    ASSERT_EQ(KR_SetDataInBoolVector(hKinds, 2, KR_TRUE), KR_OK);
    // Both lists use the kinds orthogonal, then predictive. In {1, 1} the two entries have the
    // same number and differ in kind alone, so an implementation that ignored the kinds would mix
    // them up.
    for (const std::list<int>& comps : {std::list<int>{2, 1}, std::list<int>{1, 1}}) {
        const std::vector<bool> flags{false, true};
        SCOPED_TRACE(comps.front());
        ASSERT_EQ(KR_GetToCorr(hOPLS, Components(std::vector<int>(comps.begin(), comps.end())), &hKinds, &mhTable),
                  KR_OK)
            << LastError();
        const TableView view = ReadTable(mhTable);
        // The model is asked directly with the same list and kinds. The expected row is its first,
        // one value per observation.
        const NCDataMatrix<float> own = pO2PLS->GetToCorr(&comps, &flags);
        ASSERT_GE(own.SizeRows(), 1);
        // The C table has a row per observation where the model's matrix has a column, so rows are
        // compared with columns.
        ASSERT_EQ(view.mValues.size(), static_cast<std::size_t>(own.SizeColumns()));
        const auto pTable = accessor.GetToCorr(kGasolineOPLS, comps, flags);
        // The matrix layer gives the bare matrix behind a pointer, while the table layer wraps it
        // in mData.
        const auto pMatrix = accessor.GetMatrix().GetToCorrMatrix(kGasolineOPLS, comps, flags, nullptr);
        ASSERT_EQ(pTable->mData.SizeColumns(), own.SizeColumns());
        for (int i = 1; i <= own.SizeColumns(); ++i) {
            // Exact comparison on purpose: the layers hand the row on and must not compute or
            // round it again.
            EXPECT_EQ(view.mValues[static_cast<std::size_t>(i - 1)][0], own[1][i]) << i;
            EXPECT_EQ(pTable->mData[1][i], own[1][i]) << i;
            EXPECT_EQ((*pMatrix)[1][i], own[1][i]) << i;
        }
    }
    // The kinds vector belongs to the test, not to the fixture, so TearDown does not clear it.
    KR_ClearBoolVector(&hKinds);
    // An empty list is refused by the table layer (the matrix layer's check).
    EXPECT_ANY_THROW(accessor.GetToCorr(kGasolineOPLS, {}, {}));
}

// A request whose accessor gives no table (DModX of a component above the
// model's) is refused as the slot refuses it, kept nowhere, and the slot
// keeps its table.
TEST_F(ModelResults, ARequestWithoutATableIsRefusedAndTheSlotKept)
{
    const KR_Model hPLS = mModels[kGasolinePLS];
    ASSERT_EQ(KR_GetT(hPLS, nullptr, &mhTable), KR_OK);
    // The slot gets a valid table first, so the test can tell a kept table from one that was
    // replaced or cleared.
    const KR_VectorData hKept = mhTable;
    const FittedModel m = Fitted(hPLS);
    // One above the model's last component: 4 for this model of three.
    const std::list<int> beyond{m.Components() + 1};
    const auto build = [&] { return m.Accessor().GetDModX(kGasolinePLS, &beyond, TriState::No, TriState::No, -1); };
    // The accessor answers with null and does not throw. The test depends on this, since it is
    // StoreKept that has to turn the null into an error.
    ASSERT_EQ(build(), nullptr);
    // The second round uses the same key. Had the first stored its empty result, the second would
    // find it and not fail in the same way.
    for (int i = 0; i < 2; ++i) {
        std::string strWhat;
        try {
            KRKeptTables::StoreKept(m, {-7, 3}, &mhTable, build);
        } catch (const NCError& e) {
            // The classic locale keeps the text independent of the machine's settings. If nothing
            // is thrown, strWhat stays empty and the comparison below fails.
            strWhat = e.Why(std::locale::classic());
        }
        EXPECT_EQ(strWhat, "Could not create data.") << i;
        EXPECT_EQ(mhTable, hKept) << i;
    }
    // The handle in the slot is unchanged, and its table must also still be alive after both
    // refusals.
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hKept));
}

} // namespace kr_test_ModelResultsTest
