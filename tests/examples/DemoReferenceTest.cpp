// The program's results on the example data against scikit-learn, numpy
// and scipy (tests/fixtures/demo/gen_demo_reference.py).
#include <cmath>

#include "DemoRun.h"
#include "utl/json_parser.h"
#include "utl/json_value.h"

using namespace demo_test;

namespace
{
const json_value& Reference()
{
    static const json_value ref = json_parse(ReadAll(std::string(KR_TEST_DATA_DIR) + "/demo/reference.json"));
    return ref;
}

json_value Fit(const std::vector<std::string>& args)
{
    const RunResult r = RunDemo(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return json_parse(r.out);
}

std::vector<std::vector<double>> ToMatrix(const json_value& rows)
{
    std::vector<std::vector<double>> m;
    for (const auto& row : rows.get_array()) {
        m.emplace_back();
        for (const auto& v : row.get_array())
            m.back().push_back(v.is_null() ? std::nan("") : v.is_integer() ? double(v.get_integer()) : v.get_float());
    }
    return m;
}

std::vector<std::vector<double>> SelectRows(const std::vector<std::vector<double>>& m, const json_value& rows)
{
    std::vector<std::vector<double>> out;
    for (const auto& r : rows.get_array())
        out.push_back(m.at(static_cast<std::size_t>(r.get_integer())));
    return out;
}

// Signs of components are arbitrary: the sign of column a of `signs` (taken
// against the reference) is applied to column a of every matrix compared.
std::vector<double> ColumnSigns(const std::vector<std::vector<double>>& ours,
                                const std::vector<std::vector<double>>& ref)
{
    std::vector<double> signs(ref.at(0).size(), 1.0);
    for (std::size_t a = 0; a < signs.size(); ++a) {
        double dot = 0;
        for (std::size_t i = 0; i < ref.size(); ++i)
            dot += ours.at(i).at(a) * ref[i][a];
        signs[a] = dot < 0 ? -1.0 : 1.0;
    }
    return signs;
}

void ExpectNear(const std::vector<std::vector<double>>& ours, const std::vector<std::vector<double>>& ref,
                const std::vector<double>& columnSigns, double tolerance, const char* what)
{
    ASSERT_EQ(ours.size(), ref.size()) << what;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        ASSERT_EQ(ours[i].size(), ref[i].size()) << what;
        for (std::size_t a = 0; a < ref[i].size(); ++a) {
            const double sign = columnSigns.empty() ? 1.0 : columnSigns[a];
            EXPECT_NEAR(sign * ours[i][a], ref[i][a], tolerance) << what << " row " << i << " column " << a;
        }
    }
}

std::vector<std::vector<double>> AsColumn(const json_value& list)
{
    std::vector<std::vector<double>> m;
    for (const auto& v : list.get_array())
        m.push_back({v.is_null() ? std::nan("") : v.is_integer() ? double(v.get_integer()) : v.get_float()});
    return m;
}

double Number(const json_value& v)
{
    return v.is_integer() ? double(v.get_integer()) : v.get_float();
}

// One member of every per-component entry, as a column.
std::vector<std::vector<double>> PerComponent(const json_value& out, const char* key)
{
    std::vector<std::vector<double>> column;
    for (const auto& c : out.get_child("per_component").get_array())
        column.push_back({c.get_child(key).is_null() ? std::nan("") : Number(c.get_child(key))});
    return column;
}

// Hotelling's T2 and DModX of the training rows and of the complete new
// rows, with the critical T2, against numpy and scipy.
void ExpectDistances(const json_value& out, const json_value& ref)
{
    ExpectNear(AsColumn(out.get_child("T2")), AsColumn(ref.get_child("T2")), {}, 1e-3, "T2");
    ExpectNear(AsColumn(out.get_child("DModX")), AsColumn(ref.get_child("DModX")), {}, 1e-3, "DModX");
    EXPECT_NEAR(Number(out.get_child("T2_crit")), ref.get_child("T2_crit").get_float(), 1e-4);
    const double dmodxCrit = Number(out.get_child("DModX_crit"));
    EXPECT_GT(dmodxCrit, 1.0);
    EXPECT_LT(dmodxCrit, 3.0);
    const json_value& prediction = out.get_child("prediction");
    const json_value& rows = ref.get_child("predict_rows");
    ExpectNear(SelectRows(AsColumn(prediction.get_child("T2")), rows), AsColumn(ref.get_child("T2_new")), {}, 1e-3,
               "predicted T2");
    ExpectNear(SelectRows(AsColumn(prediction.get_child("DModX")), rows), AsColumn(ref.get_child("DModX_new")), {},
               1e-3, "predicted DModX");
}
} // namespace

TEST(DemoReference, PcaMatchesScikitLearn)
{
    const json_value& ref = Reference().get_child("pca");
    const json_value out = Fit(
        {"fit", "--csv", kData, "--method", "pca", "--y", "yield,purity", "--components", "2", "--predict", kNewData});
    EXPECT_EQ(out.get_child("method").get_string(), "pca");
    EXPECT_EQ(out.get_child("model").get_integer(), 1);
    EXPECT_EQ(out.get_child("x_names"), Reference().get_child("x_names"));
    EXPECT_EQ(out.get_child("components").get_integer(), 2);
    EXPECT_EQ(out.get_child("observations").get_child(0).get_string(), "R01");
    const auto T = ToMatrix(out.get_child("T"));
    const auto refT = ToMatrix(ref.get_child("T"));
    const auto signs = ColumnSigns(T, refT);
    ExpectNear(T, refT, signs, 1e-3, "T");
    ExpectNear(ToMatrix(out.get_child("P")), ToMatrix(ref.get_child("P")), signs, 1e-4, "P");
    EXPECT_FALSE(out.has_child("W"));
    ExpectNear(PerComponent(out, "R2X"), AsColumn(ref.get_child("R2X")), {}, 1e-5, "R2X");
    EXPECT_FALSE(out.get_child("per_component").get_child(0).has_child("R2Y"));

    const json_value& prediction = out.get_child("prediction");
    EXPECT_EQ(prediction.get_child("observations").get_child(0).get_string(), "N01");
    const auto newT = ToMatrix(prediction.get_child("T"));
    ASSERT_EQ(newT.size(), 8u);
    ExpectNear(SelectRows(newT, ref.get_child("predict_rows")), ToMatrix(ref.get_child("T_new")), signs, 1e-3,
               "predicted T");
    // The rows with a missing measurement are predicted too.
    for (const auto& row : newT)
        for (double v : row)
            EXPECT_TRUE(std::isfinite(v));
    ExpectDistances(out, ref);
    // A pca model has no responses to predict.
    EXPECT_FALSE(prediction.has_child("Y"));
}

TEST(DemoReference, PlsMatchesScikitLearn)
{
    const json_value& ref = Reference().get_child("pls");
    const json_value out = Fit({"fit", "--csv", kData, "--method", "pls", "--y", "yield,purity", "--components", "2",
                                "--predict", kNewData, "--threads", "3"});
    EXPECT_EQ(out.get_child("y_names"), Reference().get_child("y_names"));
    const auto T = ToMatrix(out.get_child("T"));
    const auto signs = ColumnSigns(T, ToMatrix(ref.get_child("T")));
    ExpectNear(T, ToMatrix(ref.get_child("T")), signs, 1e-3, "T");
    // Loadings, weights and Y weights follow the sign of their scores; the
    // coefficients of the scaled data have none to follow.
    for (const char* key : {"P", "W", "Wstar", "C"})
        ExpectNear(ToMatrix(out.get_child(key)), ToMatrix(ref.get_child(key)), signs, 1e-4, key);
    ExpectNear(ToMatrix(out.get_child("B")), ToMatrix(ref.get_child("B")), {}, 1e-4, "B");
    EXPECT_FALSE(out.has_child("Po"));
    ExpectNear(PerComponent(out, "R2X"), AsColumn(ref.get_child("R2X")), {}, 1e-5, "R2X");
    ExpectNear(PerComponent(out, "R2Y"), AsColumn(ref.get_child("R2Y")), {}, 1e-5, "R2Y");
    // Cumulative values add up; Q2 is a cross-validated share of the Y
    // variation and stays below R2Y(cum); every component took iterations.
    const auto r2yCum = PerComponent(out, "R2Y(cum)");
    EXPECT_NEAR(r2yCum.at(1).at(0),
                Number(ref.get_child("R2Y").get_child(0)) + Number(ref.get_child("R2Y").get_child(1)), 1e-5);
    const auto q2Cum = PerComponent(out, "Q2(cum)");
    for (std::size_t a = 0; a < 2; ++a) {
        EXPECT_LT(q2Cum.at(a).at(0), r2yCum.at(a).at(0));
        EXPECT_GE(PerComponent(out, "iterations").at(a).at(0), 1.0);
    }

    const json_value& prediction = out.get_child("prediction");
    const auto& rows = ref.get_child("predict_rows");
    ExpectNear(SelectRows(ToMatrix(prediction.get_child("T")), rows), ToMatrix(ref.get_child("T_new")), signs, 1e-3,
               "predicted T");
    // Responses in data units (yield about 82, purity about 97).
    ExpectNear(SelectRows(ToMatrix(prediction.get_child("Y")), rows), ToMatrix(ref.get_child("Y_new")), {}, 2e-3,
               "predicted Y");
    ExpectDistances(out, ref);

    // Every row has its prediction inside the limits of its confidence
    // interval, the limits apart.
    const auto Y = ToMatrix(prediction.get_child("Y"));
    const auto lower = ToMatrix(prediction.get_child("Y_lower"));
    const auto upper = ToMatrix(prediction.get_child("Y_upper"));
    ASSERT_EQ(Y.size(), 8u);
    ASSERT_EQ(lower.size(), Y.size());
    ASSERT_EQ(upper.size(), Y.size());
    for (std::size_t i = 0; i < Y.size(); ++i)
        for (std::size_t m = 0; m < 2; ++m) {
            EXPECT_TRUE(std::isfinite(Y[i][m])) << i;
            EXPECT_LT(lower[i][m], Y[i][m]) << i << " " << m;
            EXPECT_GT(upper[i][m], Y[i][m]) << i << " " << m;
        }
}

// Autofit output: the leading components equal those of a fit with a fixed
// count.
void ExpectLeadingScores(const json_value& out, const json_value& fixedTwo, std::size_t least)
{
    const std::size_t A = static_cast<std::size_t>(out.get_child("components").get_integer());
    ASSERT_GE(A, least);
    auto firstTwo = ToMatrix(out.get_child("T"));
    ASSERT_EQ(firstTwo.at(0).size(), A);
    for (auto& row : firstTwo)
        row.resize(2);
    ExpectNear(firstTwo, ToMatrix(fixedTwo.get_child("T")), {}, 1e-5, "T");
}

TEST(DemoReference, AutofitFindsTheFactorsOfTheData)
{
    // The example data are made from three latent factors plus small noise
    // (examples/data/make_example_data.py): PCA autofit keeps the three
    // factors; PLS autofit keeps at least two components.
    const std::vector<std::string> pca = {"fit", "--csv", kData, "--method", "pca", "--y", "yield,purity"};
    auto pcaTwo = pca;
    pcaTwo.insert(pcaTwo.end(), {"--components", "2"});
    const json_value pcaOut = Fit(pca);
    ExpectLeadingScores(pcaOut, Fit(pcaTwo), 3);
    EXPECT_EQ(pcaOut.get_child("components").get_integer(), 3);

    const std::vector<std::string> pls = {"fit", "--csv",        kData,       "--method", "pls",
                                          "--y", "yield,purity", "--predict", kNewData};
    auto plsTwo = pls;
    plsTwo.insert(plsTwo.end(), {"--components", "2"});
    const json_value plsOut = Fit(pls);
    ExpectLeadingScores(plsOut, Fit(plsTwo), 2);
    EXPECT_EQ(ToMatrix(plsOut.get_child("prediction").get_child("T")).at(0).size(),
              static_cast<std::size_t>(plsOut.get_child("components").get_integer()));
}

TEST(DemoReference, CrossValidationGroupsChangeOnlyQ2)
{
    // Leave-one-out (40 groups for 40 runs) against the default 7: the fit
    // is the same, the cross-validated Q2 differs.
    const std::vector<std::string> base = {"fit", "--csv",        kData,          "--method", "pls",
                                           "--y", "yield,purity", "--components", "2"};
    auto loo = base;
    loo.insert(loo.end(), {"--cv-groups", "40"});
    const json_value seven = Fit(base), each = Fit(loo);
    EXPECT_EQ(seven.get_child("T"), each.get_child("T"));
    EXPECT_EQ(PerComponent(seven, "R2Y"), PerComponent(each, "R2Y"));
    EXPECT_NE(PerComponent(seven, "Q2"), PerComponent(each, "Q2"));
}

TEST(DemoReference, ThreadCountChangesNothing)
{
    const std::vector<std::string> base = {"fit", "--csv",        kData,       "--method", "pls",
                                           "--y", "yield,purity", "--predict", kNewData};
    auto withThreads = [&](const char* count) {
        auto args = base;
        args.insert(args.end(), {"--threads", count});
        return RunDemo(args);
    };
    const RunResult one = withThreads("1");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, withThreads("4").out);
    EXPECT_EQ(one.out, RunDemo(base).out);
}

TEST(DemoReference, OplsOfOneResponseFitsAndPredictsLikePls)
{
    // With a single response, OPLS with one predictive and A - 1 orthogonal
    // components fits and predicts exactly as PLS with A components (only the
    // split of X into predictive and orthogonal parts differs).
    const std::vector<std::string> base = {"fit",          "--csv", kData,       "--y",   "yield",
                                           "--components", "3",     "--predict", kNewData};
    auto optsFor = [&](const char* method) {
        auto args = base;
        args.insert(args.end(), {"--method", method});
        return args;
    };
    const json_value opls = Fit(optsFor("opls"));
    const json_value pls = Fit(optsFor("pls"));
    EXPECT_EQ(opls.get_child("components").get_integer(), 3);
    EXPECT_EQ(opls.get_child("orthogonal_components").get_integer(), 2);
    EXPECT_EQ(ToMatrix(opls.get_child("T")).at(0).size(), 1u);
    EXPECT_EQ(ToMatrix(opls.get_child("To")).at(0).size(), 2u);
    EXPECT_EQ(ToMatrix(opls.get_child("prediction").get_child("To")).at(0).size(), 2u);
    const json_value& rows = Reference().get_child("pls").get_child("predict_rows");
    ExpectNear(SelectRows(ToMatrix(opls.get_child("prediction").get_child("Y")), rows),
               SelectRows(ToMatrix(pls.get_child("prediction").get_child("Y")), rows), {}, 2e-3, "predicted Y");
    // The residuals of X after all components are the same, so are the
    // distances to the model, and T2 over all components.
    for (const char* key : {"DModX", "T2"})
        ExpectNear(AsColumn(opls.get_child(key)), AsColumn(pls.get_child(key)), {}, 1e-3, key);
    // So are the coefficients; the orthogonal loadings are one column per
    // orthogonal component.
    ExpectNear(ToMatrix(opls.get_child("B")), ToMatrix(pls.get_child("B")), {}, 1e-4, "B");
    const auto Po = ToMatrix(opls.get_child("Po"));
    ASSERT_EQ(Po.size(), 9u); // purity is an X variable here
    EXPECT_EQ(Po.at(0).size(), 2u);
    EXPECT_EQ(ToMatrix(opls.get_child("P")).at(0).size(), 1u);
}

TEST(DemoReference, ScalingsOfXAndYMatchScikitLearn)
{
    // --scaling applies to every X and Y term: the scores and loadings of
    // pca, the scores, coefficients and predicted responses (back in the
    // units of the data) of pls.
    for (const char* scaling : {"ctr", "par"}) {
        SCOPED_TRACE(scaling);
        const json_value& ref = Reference().get_child(std::string("scaling_") + scaling);
        const json_value pca = Fit({"fit", "--csv", kData, "--method", "pca", "--y", "yield,purity", "--components",
                                    "2", "--scaling", scaling});
        const auto T = ToMatrix(pca.get_child("T"));
        const auto signs = ColumnSigns(T, ToMatrix(ref.get_child("pca_T")));
        ExpectNear(T, ToMatrix(ref.get_child("pca_T")), signs, 2e-3, "pca T");
        ExpectNear(ToMatrix(pca.get_child("P")), ToMatrix(ref.get_child("pca_P")), signs, 1e-4, "pca P");

        const json_value pls = Fit({"fit", "--csv", kData, "--method", "pls", "--y", "yield,purity", "--components",
                                    "2", "--scaling", scaling, "--predict", kNewData});
        const auto plsT = ToMatrix(pls.get_child("T"));
        ExpectNear(plsT, ToMatrix(ref.get_child("pls_T")), ColumnSigns(plsT, ToMatrix(ref.get_child("pls_T"))), 2e-3,
                   "pls T");
        ExpectNear(ToMatrix(pls.get_child("B")), ToMatrix(ref.get_child("pls_B")), {}, 1e-4, "pls B");
        ExpectNear(SelectRows(ToMatrix(pls.get_child("prediction").get_child("Y")),
                              Reference().get_child("pls").get_child("predict_rows")),
                   ToMatrix(ref.get_child("pls_Y_new")), {}, 2e-3, "predicted Y");
    }
}

TEST(DemoReference, OplsAutofitEqualsTheFitWithTheCountsItChose)
{
    // The responses depend on the three latent factors of the example data:
    // autofit keeps one predictive component and at least one orthogonal
    // one, and its output is that of the fixed fit with the same number of
    // components.
    const std::vector<std::string> base = {"fit", "--csv", kData,       "--method", "opls",
                                           "--y", "yield", "--predict", kNewData};
    const json_value autofit = Fit(base);
    const auto A = autofit.get_child("components").get_integer();
    ASSERT_GE(A, 2);
    EXPECT_EQ(ToMatrix(autofit.get_child("T")).at(0).size(), 1u);
    EXPECT_EQ(ToMatrix(autofit.get_child("To")).at(0).size(), static_cast<std::size_t>(A - 1));
    auto fixed = base;
    fixed.insert(fixed.end(), {"--components", std::to_string(A)});
    EXPECT_EQ(autofit, Fit(fixed));

    // Missing cells are filled for the count estimation only; the fit itself
    // keeps them missing.
    std::string text = ReadAll(kData);
    const std::size_t secondRow = text.find('\n', text.find('\n') + 1) + 1;
    const std::size_t cell = text.find(',', secondRow) + 1;
    text.erase(cell, text.find(',', cell) - cell);
    const std::string holey = WriteFile("opls_missing.csv", text);
    const json_value withMissing = Fit({"fit", "--csv", holey, "--method", "opls", "--y", "yield"});
    EXPECT_GE(withMissing.get_child("components").get_integer(), 2);
    std::remove(holey.c_str());
}

TEST(DemoReference, PredictionFileWithoutRows)
{
    const std::string empty = WriteFile("header_only.csv", "run,temp,pressure,flow,ph,conductivity,stirring,"
                                                           "feed_rate,coolant\n");
    for (const char* method : {"pca", "pls", "opls"}) {
        const json_value out = Fit({"fit", "--csv", kData, "--method", method, "--y", "yield,purity", "--components",
                                    "2", "--predict", empty});
        EXPECT_TRUE(out.get_child("prediction").get_child("T").get_array().empty()) << method;
    }
    std::remove(empty.c_str());
}

TEST(DemoReference, TooManyComponents)
{
    const RunResult r = RunDemo({"fit", "--csv", kData, "--method", "pca", "--y", "yield,purity", "--components", "9"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kaltra-demo: --components 9 is more than the data can hold (8)\n");
}
