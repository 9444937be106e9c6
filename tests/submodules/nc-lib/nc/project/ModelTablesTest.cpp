// Model-level tables of the accessors on gasoline (PLS) and diabetes (PCA):
// the summary statistics against scikit-learn and numpy, their names,
// columns and lookups; the errors of estimation, cross-validation and
// prediction against scikit-learn, numpy and R's pls.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/ColumnIDs.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/ProjectData.h"
#include "nc/project/RowIDs.h"
#include "nc/util/NCError.h"

#include "ModelTablesProject.h"

using namespace ProjectTest;

namespace
{
using Table = std::unique_ptr<ProjectData>;

// googletest makes a new fixture object for each test, so the project is built and fitted afresh
// and a model added by one test, such as number 3, is unknown to the others. The static helpers
// copy parts of a table into standard vectors, which compare and print as a whole.
class ModelTables : public ::testing::Test, public ModelTablesProject
{
protected:
    // Runs f and returns the text of the library's exception, or "no error" when f returns
    // normally, so a call that wrongly succeeds shows up as a text mismatch. Exceptions of other
    // types pass through and fail the test.
    static std::string Message(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const Exception& e) {
            // The classic locale does not group digits, so numbers in the text do not depend on
            // the machine's settings.
            return e.Why(std::locale::classic());
        }
        return "no error";
    }
    static std::vector<std::string> RowNames(const ProjectData& table)
    {
        std::vector<std::string> names;
        for (int i = 1; i <= table.mRowIDs.Size(); ++i)
            names.push_back(table.mRowIDs.GetName(i, 1));
        return names;
    }
    static std::vector<std::string> ColumnNames(const ProjectData& table)
    {
        std::vector<std::string> names;
        for (int j = 1; j <= table.mColumnIDs.Size(); ++j)
            names.push_back(table.mColumnIDs.GetName(j, 1));
        return names;
    }
    // Row i counts from 1 but the result from 0. Component k is therefore at [k - 1], or at [k] in
    // tables whose first column is component 0.
    static std::vector<float> Row(const ProjectData& table, int i)
    {
        std::vector<float> row;
        for (int j = 1; j <= table.mData.SizeColumns(); ++j)
            row.push_back(table.mData[i][j]);
        return row;
    }
    // The tolerance is relative for references above 1 in size and absolute below. With rtol 1e-4
    // a reference of 250 allows 0.025, and one of 0.3 allows 0.0001, so values near zero do not
    // demand impossible precision.
    static void ExpectNear(const std::vector<float>& row, const std::vector<double>& ref, double rtol,
                           const std::string& what)
    {
        // The loop indexes row by the positions of ref, so unequal lengths have to stop it here.
        ASSERT_EQ(row.size(), ref.size()) << what;
        for (std::size_t i = 0; i < ref.size(); ++i)
            EXPECT_NEAR(row[i], ref[i], rtol * std::max(1.0, std::fabs(ref[i]))) << what << " column " << i + 1;
    }
    // An accessor without predictions. The tests that need RMSEP or MBEP build their own with
    // mpGasolineNew.
    GetProjectData Accessor() const { return GetProjectData(*mpProject); }
};
} // namespace

// ---- summary statistics ---------------------------------------------------------------------------------

TEST_F(ModelTables, SummaryStatisticsEqualScikitLearnAndNumpy)
{
    const GetProjectData get = Accessor();
    struct Case
    {
        // Kept as a function, so that a table is built only when the loop reaches its case. The
        // lambdas refer to get, which has to outlive them.
        std::function<Table()> table;
        const char* szRef;
        std::string strRow;
    };
    const std::vector<Case> cases{
        {[&] { return get.GetR2X(kPCA); }, "diabetes_r2x", "M2.R2X"},
        {[&] { return get.GetR2XCum(kPCA); }, "diabetes_r2xcum", "M2.R2X(cum)"},
        {[&] { return get.GetSDT(kPCA); }, "diabetes_sdt", "M2.SDt"},
        {[&] { return get.GetSSX(kPCA); }, "diabetes_ssx", "M2.SSX"},
        {[&] { return get.GetR2YCum(kPLS); }, "gasoline_r2ycum", "M1.R2Y(cum)"},
    };
    for (const Case& c : cases) {
        const Table t = c.table();
        // Fatal, because Row reads row 1 just below.
        ASSERT_EQ(t->mData.SizeRows(), 1) << c.szRef;
        EXPECT_EQ(RowNames(*t), std::vector<std::string>{c.strRow});
        ExpectNear(Row(*t, 1), Ref(c.szRef), 1e-4, c.szRef);
    }
    // The per-component R2X adds up to the cumulative one.
    const auto r2x = Row(*get.GetR2X(kPCA), 1);
    // Index 2 of the cumulative row is component 3. The values are rounded floats, so their sum is
    // compared with a small tolerance.
    EXPECT_NEAR(r2x[0] + r2x[1] + r2x[2], Row(*get.GetR2XCum(kPCA), 1)[2], 1e-5);
}

TEST_F(ModelTables, SummaryTablesNameTheirColumnsByComponent)
{
    const GetProjectData get = Accessor();
    const std::vector<std::string> comps{"Comp[1]", "Comp[2]", "Comp[3]"};
    // Residual variances and sums of squares also have a value before the first component, so
    // their tables have four columns for a model of three components.
    const std::vector<std::string> withZero{"Comp[0]", "Comp[1]", "Comp[2]", "Comp[3]"};
    struct Case
    {
        std::function<Table()> table;
        std::string strRow;
        const std::vector<std::string>* pColumns;
    };
    const std::vector<Case> cases{
        {[&] { return get.GetR2X(kPLS); }, "M1.R2X", &comps},
        {[&] { return get.GetR2XAdj(kPLS); }, "M1.R2XAdj", &comps},
        {[&] { return get.GetR2XAdjCum(kPLS); }, "M1.R2XAdj(cum)", &comps},
        {[&] { return get.GetR2Y(kPLS); }, "M1.R2Y", &comps},
        {[&] { return get.GetR2YAdj(kPLS); }, "M1.R2YAdj", &comps},
        {[&] { return get.GetR2YAdjCum(kPLS); }, "M1.R2YAdj(cum)", &comps},
        {[&] { return get.GetQ2(kPLS); }, "M1.Q2", &comps},
        {[&] { return get.GetQ2Cum(kPLS); }, "M1.Q2(cum)", &comps},
        {[&] { return get.GetSDU(kPLS); }, "M1.SDu", &comps},
        {[&] { return get.GetEigenValues(kPCA); }, "M2.Eig", &comps},
        {[&] { return get.GetIterations(kPCA); }, "M2.Iter", &comps},
        {[&] { return get.GetS2X(kPCA); }, "M2.S2X", &withZero},
        {[&] { return get.GetS2Y(kPLS); }, "M1.S2Y", &withZero},
        {[&] { return get.GetSSY(kPLS); }, "M1.SSY", &withZero},
    };
    for (const Case& c : cases) {
        const Table t = c.table();
        EXPECT_EQ(RowNames(*t), std::vector<std::string>{c.strRow});
        EXPECT_EQ(ColumnNames(*t), *c.pColumns) << c.strRow;
        // Besides the names, the column ids record what they stand for and which model they belong
        // to.
        EXPECT_EQ(t->mColumnIDs.GetSource(), ColumnIDs::Component) << c.strRow;
        EXPECT_EQ(t->mColumnIDs.GetIDName(1, false), "Comp No.") << c.strRow;
        // The expected model is the digit after the M: for "M2.S2X", '2' - '0' is 2. This works
        // for the one-digit model numbers used here.
        EXPECT_EQ(t->mColumnIDs.GetModel(), c.strRow[1] - '0') << c.strRow;
        // -99 marks a missing value and is exact as a float, so a plain comparison finds it.
        for (float v : Row(*t, 1))
            EXPECT_NE(v, -99.0f) << c.strRow;
    }
}

// Compared with EXPECT_EQ, without tolerance: the tables must hand on the model's floats
// unchanged, not compute them anew.
TEST_F(ModelTables, SummaryValuesAreTheModelsOwn)
{
    const GetProjectData get = Accessor();
    const auto pPLS = get.GetMatrix().GetPredictiveModel(kPLS);
    const auto pPCA = get.GetMatrix().GetProjectionModel(kPCA);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(Row(*get.GetQ2(kPLS), 1)[k - 1], pPLS->GetProjectionPart().GetQ2(k));
        EXPECT_EQ(Row(*get.GetQ2Cum(kPLS), 1)[k - 1], pPLS->GetProjectionPart().GetQ2Cum(k));
        EXPECT_EQ(Row(*get.GetEigenValues(kPCA), 1)[k - 1], pPCA->GetEigenValue(k));
        // The model counts iterations in another type than the table's float, so the value is
        // converted before comparing.
        EXPECT_EQ(Row(*get.GetIterations(kPCA), 1)[k - 1], static_cast<float>(pPCA->GetIterations()[k]));
        // Index k instead of k - 1, as here and in S2X the row starts with component 0: [1] is
        // Comp[1] and [3] is Comp[3].
        EXPECT_EQ(Row(*get.GetSSY(kPLS), 1)[k], pPLS->GetSSY(k));
        EXPECT_EQ(Row(*get.GetS2X(kPCA), 1)[k], pPCA->GetXResidualVariance(k));
    }
    // The Q2(cum) of the last component, under the same row name.
    const Table last = get.GetQ2CumLast(kPLS);
    EXPECT_EQ(RowNames(*last), std::vector<std::string>{"M1.Q2(cum)"});
    EXPECT_EQ(ColumnNames(*last), std::vector<std::string>{"Last"});
    EXPECT_EQ(last->mColumnIDs.GetIDName(1, false), "Component");
    // The model has three components, so the last one is component 3.
    EXPECT_EQ(Row(*last, 1), std::vector<float>{pPLS->GetProjectionPart().GetQ2Cum(3)});
    // A values accessor given a model ignores the number passed with it.
    const auto pGiven = get.GetMatrix().GetR2XMatrix(12345, pPCA);
    const Table byNumber = get.GetR2X(kPCA);
    // No model 12345 exists in this project, so looking that number up would have thrown instead
    // of giving three columns.
    ASSERT_EQ(pGiven->SizeColumns(), 3);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ((*pGiven)[1][k], byNumber->mData[1][k]);
}

// Covers three kinds of refusal: a number without a model, a Y-side statistic asked of the PCA
// model, and a progression asked of a model that is not OPLS. The returned tables are dropped, as
// only the message counts.
TEST_F(ModelTables, SummaryLookupsRefuseBeforeBuildingAnything)
{
    const GetProjectData get = Accessor();
    struct Case
    {
        std::function<void()> call;
        std::string strMessage;
    };
    const std::vector<Case> cases{
        {[&] { get.GetR2X(7); }, "Model 7 does not exist."},
        {[&] { get.GetR2X(-1); }, "Model -1 does not exist."},
        {[&] { get.GetR2Y(kPCA); }, "Model 2 is not a PLS model."},
        {[&] { get.GetS2Y(kPCA); }, "Model 2 is not a PLS model."},
        {[&] { get.GetSSY(kPCA); }, "Model 2 is not a PLS model."},
        {[&] { get.GetSDU(kPCA); }, "Model 2 is not a PLS model."},
        {[&] { get.GetR2CumProgression(kPLS); }, "Model 1 is not an OPLS model"},
        {[&] { get.GetQ2CumProgression(kPCA); }, "Model 2 is not an OPLS model"},
        {[&] { get.GetQ2CumProgressionColumnIDs(kPLS); }, "Model 1 is not an OPLS model"},
    };
    // The whole text is compared, so wording and punctuation matter: the OPLS message has no full
    // stop while the others do.
    for (const Case& c : cases)
        EXPECT_EQ(Message(c.call), c.strMessage);
}

TEST_F(ModelTables, ModelWithoutComponentsAndLongModelNumbers)
{
    // A PCA model saved without fitting: no component columns, one column of
    // component 0, and a last Q2(cum) of -99 instead of a read before the
    // stored series.
    Fit(3, 2, ModelTypeE::PCA_X, {}, 0);
    const GetProjectData get = Accessor();
    // The row is still there and keeps its name; only the columns depend on the number of
    // components.
    EXPECT_EQ(get.GetR2X(3)->mData.SizeColumns(), 0);
    EXPECT_EQ(get.GetR2X(3)->mData.SizeRows(), 1);
    EXPECT_EQ(ColumnNames(*get.GetSSX(3)), std::vector<std::string>{"Comp[0]"});
    EXPECT_EQ(Row(*get.GetQ2CumLast(3), 1), std::vector<float>{-99.0f});
    // Row names are whole for model numbers of any length.
    Fit(1234567, 2, ModelTypeE::PCA_X, {}, 1);
    // The name has to show the seven digits and the full suffix, neither cut short nor with
    // separators.
    EXPECT_EQ(RowNames(*Accessor().GetR2XAdjCum(1234567)), std::vector<std::string>{"M1234567.R2XAdj(cum)"});
}

// ---- errors of estimation, cross-validation and prediction ------------------------------------------

TEST_F(ModelTables, ErrorsEqualScikitLearnNumpyAndRPls)
{
    // RMSEP and MBEP need the predicted rows 51-60, so the prediction set is passed along with the
    // project.
    const GetProjectData get(*mpProject, mpGasolineNew);
    struct Case
    {
        std::function<Table()> table;
        const char* szRef;
        const char* szName;
    };
    // A null component list asks for the model's components from first to last, which gives three
    // rows here.
    const std::vector<Case> cases{
        {[&] { return get.GetRMSEE(kPLS, nullptr); }, "gasoline_rmsee", "RMSEE"},
        {[&] { return get.GetRMSEcv(kPLS, nullptr); }, "gasoline_rmsecv", "RMSEcv"},
        {[&] { return get.GetMBEcv(kPLS, nullptr); }, "gasoline_mbecv", "MBEcv"},
        {[&] { return get.GetRMSEP(kPLS, nullptr); }, "gasoline_rmsep", "RMSEP"},
        {[&] { return get.GetMBEP(kPLS, nullptr); }, "gasoline_mbep", "MBEP"},
    };
    for (const Case& c : cases) {
        const Table t = c.table();
        // These tables run the other way from the summary ones: one row per component and one
        // column per Y variable.
        ASSERT_EQ(t->mData.SizeRows(), 3) << c.szName;
        ASSERT_EQ(t->mData.SizeColumns(), 1) << c.szName;
        const std::string m = std::string("M1.") + c.szName;
        EXPECT_EQ(RowNames(*t), (std::vector<std::string>{m + "[1]", m + "[2]", m + "[3]"}));
        EXPECT_EQ(ColumnNames(*t), std::vector<std::string>{"octane"}) << c.szName;
        std::vector<float> byComponent;
        // The reference sets how many components are compared, so a block may cover fewer than the
        // model has.
        for (int a = 1; a <= static_cast<int>(Ref(c.szRef).size()); ++a)
            byComponent.push_back(t->mData[a][1]);
        ExpectNear(byComponent, Ref(c.szRef), 1e-4, c.szName);
    }
    // Every component: the root mean square and the mean of the model's
    // cross-validated errors (observed - predicted) in octane units.
    const auto pModel = get.GetMatrix().GetPredictiveModel(kPLS);
    for (int a = 1; a <= 3; ++a) {
        // One row per observation; column 1 is octane, the only Y variable.
        const NCDataMatrix<float> E = pModel->GetCVPredictionErrors(a, TriState::Yes, TriState::Yes);
        double ss = 0, sum = 0;
        for (int i = 1; i <= E.SizeRows(); ++i) {
            // The cast comes before the product, so the square is formed in double and not rounded
            // to float first.
            ss += static_cast<double>(E[i][1]) * E[i][1];
            sum += E[i][1];
        }
        // Divided by the number of rows, with no correction for degrees of freedom. Errors of 0.2
        // and 0.4 would give the root of 0.20 / 2, about 0.316.
        EXPECT_NEAR(get.GetRMSEcv(kPLS, nullptr)->mData[a][1], std::sqrt(ss / E.SizeRows()), 1e-5);
        // The sign turns because E is observed less predicted, while the mean bias error is
        // predicted less observed. Errors of 0.2 and 0.4 would give -0.3: the predictions lie too
        // low on average.
        EXPECT_NEAR(get.GetMBEcv(kPLS, nullptr)->mData[a][1], -sum / E.SizeRows(), 1e-5);
    }
    // The tables by term hold the same values, one column per component.
    struct ByTerm
    {
        std::function<Table()> table;
        std::function<Table()> byComponent;
        std::string strRow;
    };
    const std::vector<ByTerm> terms{
        {[&] { return get.GetRMSEcvPerComponent(kPLS, nullptr); }, [&] { return get.GetRMSEcv(kPLS, nullptr); },
         "M1.RMSEcv(octane)"},
        {[&] { return get.GetMBEcvPerComponent(kPLS, nullptr); }, [&] { return get.GetMBEcv(kPLS, nullptr); },
         "M1.MBEcv(octane)"},
        {[&] { return get.GetRMSEPPerComponent(kPLS, nullptr); }, [&] { return get.GetRMSEP(kPLS, nullptr); },
         "M1.RMSEP(octane)"},
        {[&] { return get.GetMBEPPerComponent(kPLS, nullptr); }, [&] { return get.GetMBEP(kPLS, nullptr); },
         "M1.MBEP(octane)"},
    };
    for (const ByTerm& c : terms) {
        const Table t = c.table(), ref = c.byComponent();
        EXPECT_EQ(RowNames(*t), std::vector<std::string>{c.strRow});
        EXPECT_EQ(ColumnNames(*t), (std::vector<std::string>{"Comp[1]", "Comp[2]", "Comp[3]"})) << c.strRow;
        // The same numbers transposed: row a, column 1 of one table is row 1, column a of the
        // other. They are compared exactly.
        for (int a = 1; a <= 3; ++a)
            EXPECT_EQ(t->mData[1][a], ref->mData[a][1]) << c.strRow << " component " << a;
    }
}

TEST_F(ModelTables, ErrorComponentListsAndTerms)
{
    const GetProjectData get(*mpProject, mpGasolineNew);
    const auto pModel = get.GetMatrix().GetPredictiveModel(kPLS);
    // Taken straight from the model: two components, and element 1 for octane. It is the one real
    // value expected in the lists below.
    const float rmsee2 = pModel->GetRMSEE(2)[1];
    struct Case
    {
        GetProjectData::IntegerList list;
        std::vector<std::string> names;
        std::vector<float> values;
    };
    // Repeats are kept; components outside the model give -99 rows without
    // reaching the model.
    const std::vector<Case> cases{
        {{2, 2}, {"M1.RMSEE[2]", "M1.RMSEE[2]"}, {rmsee2, rmsee2}},
        {{0, 4, -1, 2}, {"M1.RMSEE[0]", "M1.RMSEE[4]", "M1.RMSEE[-1]", "M1.RMSEE[2]"}, {-99, -99, -99, rmsee2}},
    };
    // The rows follow the list as given, in its order. The model has components 1 to 3, so of {0,
    // 4, -1, 2} only the last reaches a value, yet the names of the others still show the number
    // asked for.
    for (const Case& c : cases) {
        const Table t = get.GetRMSEE(kPLS, &c.list);
        EXPECT_EQ(RowNames(*t), c.names);
        std::vector<float> values;
        for (int i = 1; i <= t->mData.SizeRows(); ++i)
            values.push_back(t->mData[i][1]);
        EXPECT_EQ(values, c.values);
    }
    // Beyond the three components; checked for the cross-validated and the prediction errors too,
    // which are tables of their own.
    const GetProjectData::IntegerList outside{5};
    EXPECT_EQ(get.GetRMSEcv(kPLS, &outside)->mData[1][1], -99.0f);
    EXPECT_EQ(get.GetRMSEP(kPLS, &outside)->mData[1][1], -99.0f);
    // An empty list is not the same as none: a null pointer means the model's own components,
    // while an empty list is refused.
    const GetProjectData::IntegerList empty;
    EXPECT_EQ(Message([&] { get.GetRMSEE(kPLS, &empty); }), "Could not create data.");

    // A term that is no Y term of the model gives a row of -99.
    ColumnTerms terms;
    // An X term goes first and octane second. The tables keep that order, so row 1 has to be
    // missing and row 2 filled, which also shows that an unknown term does not shift the others.
    terms.AppendTerm((*pModel->GetProjectionPart().GetXTerms())[1]);
    terms.AppendTerm((*pModel->GetYTerms())[1]);
    std::vector<Table> tables;
    // Added one at a time because the tables are unique pointers, which an initializer list cannot
    // move from.
    tables.push_back(get.GetRMSEcvPerComponent(kPLS, &terms));
    tables.push_back(get.GetRMSEPPerComponent(kPLS, &terms));
    tables.push_back(get.GetRMSEcvPerComponentLast(kPLS, &terms));
    for (const Table& table : tables) {
        ASSERT_EQ(table->mData.SizeRows(), 2);
        // Goes by the table's own width: three columns for the tables per component, one for the
        // last-component table.
        for (int a = 1; a <= table->mData.SizeColumns(); ++a) {
            EXPECT_EQ(table->mData[1][a], -99.0f);
            EXPECT_NE(table->mData[2][a], -99.0f);
        }
    }
    // The last-component table is the last column, named "Last".
    const Table last = get.GetRMSEPPerComponentLast(kPLS, nullptr);
    EXPECT_EQ(ColumnNames(*last), std::vector<std::string>{"Last"});
    EXPECT_EQ(RowNames(*last), std::vector<std::string>{"M1.RMSEP(octane)"});
    // Row 3 of the table by component is the last component, octane in column 1.
    EXPECT_EQ(last->mData[1][1], get.GetRMSEP(kPLS, nullptr)->mData[3][1]);
}

TEST_F(ModelTables, ErrorTablesRefuseModelsWithoutWhatTheyNeed)
{
    // A PLS model with no components fitted: it passes the check for being a PLS model, so the
    // calls below get as far as the check for components.
    Fit(3, 1, ModelTypeE::PLS, {1}, 0);
    const GetProjectData get(*mpProject, mpGasolineNew);
    struct Case
    {
        std::function<void()> call;
        std::string strMessage;
    };
    // The calls for the last component need one to exist and refuse model 3 outright, unlike the
    // plain tables at the end of this test, which come back empty.
    const std::vector<Case> cases{
        {[&] { get.GetRMSEE(kPCA, nullptr); }, "Model 2 is not a PLS model."},
        {[&] { get.GetRMSEcvPerComponent(kPCA, nullptr); }, "Model 2 is not a PLS model."},
        {[&] { get.GetRMSEcvProgression(kPLS, nullptr); }, "Model 1 is not an OPLS model"},
        {[&] { get.GetRMSEcvPerComponentLast(3, nullptr); }, "Model 3 has no components."},
        {[&] { get.GetMBEcvPerComponentLast(3, nullptr); }, "Model 3 has no components."},
        {[&] { get.GetRMSEE(9, nullptr); }, "Model 9 does not exist."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Message(c.call), c.strMessage);
    // No components: no rows by default, no columns by term.
    EXPECT_EQ(get.GetRMSEE(3, nullptr)->mData.SizeRows(), 0);
    // Components run down the one table and across the other, so a model without them leaves the
    // first with no rows and the second with no columns.
    EXPECT_EQ(get.GetRMSEcvPerComponent(3, nullptr)->mData.SizeColumns(), 0);
}
