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

TEST(DemoReference, PcaAutofitFindsTheThreeFactors)
{
    // The example data are made from three latent factors plus small noise
    // (examples/data/make_example_data.py): autofit keeps three components,
    // each cross-validated and judged, and the first two agree with a fit of
    // two fixed components.
    const json_value fixed = Fit({"fit", "--csv", kData, "--method", "pca", "--y", "yield,purity", "--components", "2"});
    const json_value out = Fit({"fit", "--csv", kData, "--method", "pca", "--y", "yield,purity"});
    ASSERT_EQ(out.get_child("components").get_integer(), 3);
    const json_value& stats = out.get_child("per_component");
    double q2Cum = 0;
    for (std::size_t a = 0; a < 3; ++a)
    {
        const json_value& c = stats.get_child(a);
        const double q2 = c.get_child("Q2").get_float();
        EXPECT_GT(q2, 0.0) << a;
        EXPECT_LE(q2, 1.0) << a;
        // Q2(cum) = 1 - prod(1 - Q2) while no component's PRESS exceeds its SS.
        q2Cum = 1 - (1 - q2Cum) * (1 - q2);
        EXPECT_NEAR(c.get_child("Q2(cum)").get_float(), q2Cum, 1e-5) << a;
        const std::string verdict = c.get_child("significance").get_string();
        EXPECT_TRUE(verdict == "R1" || verdict == "R2" || verdict == "R5") << verdict;
    }
    EXPECT_GT(stats.get_child(2).get_child("R2X(cum)").get_float(), 0.95);
    const auto T = ToMatrix(out.get_child("T"));
    ASSERT_EQ(T.at(0).size(), 3u);
    auto firstTwo = T;
    for (auto& row : firstTwo)
        row.resize(2);
    ExpectNear(firstTwo, ToMatrix(fixed.get_child("T")), {}, 1e-5, "T");
}

TEST(DemoReference, TooManyComponents)
{
    const RunResult r = RunDemo({"fit", "--csv", kData, "--method", "pca", "--y", "yield,purity", "--components", "9"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kaltra-demo: --components 9 is more than the data can hold (8)\n");
}
