// The program's results on the example data against scikit-learn
// (tests/fixtures/demo/gen_demo_reference.py).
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
    for (const auto& row : rows.get_array())
    {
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
    for (std::size_t a = 0; a < signs.size(); ++a)
    {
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
    for (std::size_t i = 0; i < ref.size(); ++i)
    {
        ASSERT_EQ(ours[i].size(), ref[i].size()) << what;
        for (std::size_t a = 0; a < ref[i].size(); ++a)
        {
            const double sign = columnSigns.empty() ? 1.0 : columnSigns[a];
            EXPECT_NEAR(sign * ours[i][a], ref[i][a], tolerance) << what << " row " << i << " column " << a;
        }
    }
}

void ExpectR2(const json_value& perComponent, const json_value& ref, const char* key)
{
    ASSERT_EQ(perComponent.get_array().size(), ref.get_array().size());
    double cum = 0;
    for (std::size_t a = 0; a < ref.get_array().size(); ++a)
    {
        const json_value& c = perComponent.get_child(a);
        cum += ref.get_child(a).get_float();
        EXPECT_NEAR(c.get_child(key).get_float(), ref.get_child(a).get_float(), 1e-5) << key << " " << a;
        EXPECT_NEAR(c.get_child(std::string(key) + "(cum)").get_float(), cum, 1e-5) << key << " " << a;
        EXPECT_GE(c.get_child("iterations").get_integer(), 1);
    }
}
} // namespace

TEST(DemoReference, PcaMatchesScikitLearn)
{
    const json_value& ref = Reference().get_child("pca");
    const json_value out = Fit({"fit", "--csv", kData, "--method", "pca", "--y", "yield,purity", "--components", "2",
                                "--predict", kNewData});
    EXPECT_EQ(out.get_child("x_names"), Reference().get_child("x_names"));
    EXPECT_EQ(out.get_child("components").get_integer(), 2);
    const auto P = ToMatrix(out.get_child("P"));
    const auto refP = ToMatrix(ref.get_child("P"));
    const auto signs = ColumnSigns(P, refP);
    ExpectNear(P, refP, signs, 1e-4, "P");
    // The program's sign convention: each loading's entry of largest size is positive.
    for (std::size_t a = 0; a < 2; ++a)
    {
        double largest = 0;
        for (const auto& row : P)
            if (std::fabs(row[a]) > std::fabs(largest))
                largest = row[a];
        EXPECT_GT(largest, 0) << "component " << a + 1;
    }
    ExpectNear(ToMatrix(out.get_child("T")), ToMatrix(ref.get_child("T")), signs, 1e-3, "T");
    ExpectR2(out.get_child("per_component"), ref.get_child("R2X"), "R2X");

    const json_value& prediction = out.get_child("prediction");
    EXPECT_EQ(prediction.get_child("observations").get_child(0).get_string(), "N01");
    const auto T = ToMatrix(prediction.get_child("T"));
    ASSERT_EQ(T.size(), 8u);
    ExpectNear(SelectRows(T, ref.get_child("predict_rows")), ToMatrix(ref.get_child("T_new")), signs, 1e-3,
               "predicted T");
    // The rows with a missing measurement are predicted too.
    for (const auto& row : T)
        for (double v : row)
            EXPECT_TRUE(std::isfinite(v));
}

TEST(DemoReference, PlsMatchesScikitLearn)
{
    const json_value& ref = Reference().get_child("pls");
    const json_value out = Fit({"fit", "--csv", kData, "--method", "pls", "--y", "yield,purity", "--components", "2",
                                "--predict", kNewData, "--threads", "3"});
    EXPECT_EQ(out.get_child("y_names"), Reference().get_child("y_names"));
    const auto W = ToMatrix(out.get_child("W"));
    const auto signs = ColumnSigns(W, ToMatrix(ref.get_child("W")));
    ExpectNear(W, ToMatrix(ref.get_child("W")), signs, 1e-4, "W");
    ExpectNear(ToMatrix(out.get_child("Wstar")), ToMatrix(ref.get_child("Wstar")), signs, 1e-4, "W*");
    ExpectNear(ToMatrix(out.get_child("P")), ToMatrix(ref.get_child("P")), signs, 1e-4, "P");
    ExpectNear(ToMatrix(out.get_child("C")), ToMatrix(ref.get_child("C")), signs, 1e-4, "C");
    ExpectNear(ToMatrix(out.get_child("T")), ToMatrix(ref.get_child("T")), signs, 1e-3, "T");
    ExpectNear(ToMatrix(out.get_child("B")), ToMatrix(ref.get_child("B")), {}, 1e-4, "B");
    ExpectR2(out.get_child("per_component"), ref.get_child("R2X"), "R2X");
    ExpectR2(out.get_child("per_component"), ref.get_child("R2Y"), "R2Y");

    const json_value& prediction = out.get_child("prediction");
    const auto& rows = ref.get_child("predict_rows");
    ExpectNear(SelectRows(ToMatrix(prediction.get_child("T")), rows), ToMatrix(ref.get_child("T_new")), signs, 1e-3,
               "predicted T");
    // Responses in data units (yield about 82, purity about 97).
    ExpectNear(SelectRows(ToMatrix(prediction.get_child("Y")), rows), ToMatrix(ref.get_child("Y_new")), {}, 2e-3,
               "predicted Y");
    for (const auto& row : ToMatrix(prediction.get_child("Y")))
        for (double v : row)
            EXPECT_TRUE(std::isfinite(v));
}

// Autofit output: each kept component cross-validated (Q2(cum) follows from
// the Q2 values while no component's PRESS exceeds its sum of squares) and
// judged significant, and its leading components equal to those of a fit
// with a fixed count.
void ExpectAutofit(const json_value& out, const json_value& fixedTwo, std::size_t least)
{
    const std::size_t A = static_cast<std::size_t>(out.get_child("components").get_integer());
    ASSERT_GE(A, least);
    const json_value& stats = out.get_child("per_component");
    double q2Cum = 0;
    for (std::size_t a = 0; a < A; ++a)
    {
        const json_value& c = stats.get_child(a);
        const double q2 = c.get_child("Q2").get_float();
        EXPECT_GT(q2, 0.0) << a;
        EXPECT_LE(q2, 1.0) << a;
        q2Cum = 1 - (1 - q2Cum) * (1 - q2);
        EXPECT_NEAR(c.get_child("Q2(cum)").get_float(), q2Cum, 1e-5) << a;
        const std::string verdict = c.get_child("significance").get_string();
        EXPECT_TRUE(verdict == "R1" || verdict == "R2" || verdict == "R5") << verdict;
    }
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
    // factors; the responses depend on them with a noise of a tenth of their
    // spread, so PLS autofit predicts them well (Q2(cum) above 0.9).
    const std::vector<std::string> pca = {"fit", "--csv", kData, "--method", "pca", "--y", "yield,purity"};
    auto pcaTwo = pca;
    pcaTwo.insert(pcaTwo.end(), {"--components", "2"});
    const json_value pcaOut = Fit(pca);
    ExpectAutofit(pcaOut, Fit(pcaTwo), 3);
    EXPECT_EQ(pcaOut.get_child("components").get_integer(), 3);
    EXPECT_GT(pcaOut.get_child("per_component").get_child(2).get_child("R2X(cum)").get_float(), 0.95);

    const std::vector<std::string> pls = {"fit", "--csv", kData, "--method", "pls", "--y", "yield,purity",
                                          "--predict", kNewData};
    auto plsTwo = pls;
    plsTwo.insert(plsTwo.end(), {"--components", "2"});
    const json_value plsOut = Fit(pls);
    ExpectAutofit(plsOut, Fit(plsTwo), 2);
    const json_value& last = plsOut.get_child("per_component").get_array().back();
    EXPECT_GT(last.get_child("Q2(cum)").get_float(), 0.9);
    EXPECT_EQ(ToMatrix(plsOut.get_child("prediction").get_child("T")).at(0).size(),
              static_cast<std::size_t>(plsOut.get_child("components").get_integer()));
}

TEST(DemoReference, CrossValidationGroupsAndThreads)
{
    // Fewer groups change Q2 but not the fitted model; the thread count
    // changes nothing at all.
    const std::vector<std::string> base = {"fit", "--csv", kData, "--method", "pls", "--y", "yield,purity",
                                           "--components", "2"};
    auto withArgs = [&](std::initializer_list<std::string> extra) {
        auto args = base;
        args.insert(args.end(), extra);
        return RunDemo(args);
    };
    const RunResult one = withArgs({"--threads", "1"});
    const RunResult four = withArgs({"--threads", "4"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, four.out);
    const json_value seven = json_parse(one.out);
    const json_value three = json_parse(withArgs({"--cv-groups", "3"}).out);
    EXPECT_EQ(seven.get_child("T"), three.get_child("T"));
    EXPECT_NE(seven.get_child("per_component").get_child(0).get_child("Q2"),
              three.get_child("per_component").get_child(0).get_child("Q2"));
}

TEST(DemoReference, OplsOfOneResponseFitsAndPredictsLikePls)
{
    // With a single response, OPLS with one predictive and A - 1 orthogonal
    // components fits and predicts exactly as PLS with A components (only the
    // split of X into predictive and orthogonal parts differs).
    const std::vector<std::string> base = {"fit", "--csv", kData, "--y", "yield", "--components", "3",
                                           "--predict", kNewData};
    auto optsFor = [&](const char* method) {
        auto args = base;
        args.insert(args.end(), {"--method", method});
        return args;
    };
    const json_value opls = Fit(optsFor("opls"));
    const json_value pls = Fit(optsFor("pls"));
    ASSERT_EQ(opls.get_child("per_component").get_array().size(), 3u);
    for (std::size_t a = 0; a < 3; ++a)
        for (const char* key : {"R2X(cum)", "R2Y(cum)"})
            EXPECT_NEAR(opls.get_child("per_component").get_child(a).get_child(key).get_float(),
                        pls.get_child("per_component").get_child(a).get_child(key).get_float(), 1e-4)
                << key << " " << a;
    EXPECT_EQ(ToMatrix(opls.get_child("T")).at(0).size(), 1u);
    EXPECT_EQ(ToMatrix(opls.get_child("To")).at(0).size(), 2u);
    EXPECT_EQ(ToMatrix(opls.get_child("Po")).size(), opls.get_child("x_names").get_array().size());
    const json_value& rows = Reference().get_child("pls").get_child("predict_rows");
    ExpectNear(SelectRows(ToMatrix(opls.get_child("prediction").get_child("Y")), rows),
               SelectRows(ToMatrix(pls.get_child("prediction").get_child("Y")), rows), {}, 2e-3, "predicted Y");

    // The coefficients include the orthogonal correction, so they are those
    // of the PLS model.
    ExpectNear(ToMatrix(opls.get_child("B")), ToMatrix(pls.get_child("B")), {}, 1e-4, "B");
}

TEST(DemoReference, OplsAutofitEqualsTheFitWithTheCountsItChose)
{
    // The responses depend on the three latent factors of the example data:
    // autofit keeps one predictive component and at least one orthogonal
    // one, predicts well, and its output is that of the fixed fit with the
    // same number of components.
    const std::vector<std::string> base = {"fit", "--csv", kData, "--method", "opls", "--y", "yield",
                                           "--predict", kNewData};
    const json_value autofit = Fit(base);
    const auto A = autofit.get_child("components").get_integer();
    ASSERT_GE(A, 2);
    EXPECT_EQ(ToMatrix(autofit.get_child("T")).at(0).size(), 1u);
    EXPECT_EQ(ToMatrix(autofit.get_child("To")).at(0).size(), static_cast<std::size_t>(A - 1));
    EXPECT_GT(autofit.get_child("per_component").get_array().back().get_child("Q2(cum)").get_float(), 0.9);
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
    for (const char* method : {"pca", "pls", "opls"})
    {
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
