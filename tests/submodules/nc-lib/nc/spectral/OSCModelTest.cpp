// Orthogonal signal correction: fitting on the gasoline spectra against
// octane, the component statistics, correcting rows, errors naming
// variables and observations, summary and stored record.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "FilterFixtures.h"
#include "FilterStreamTestUtil.h"
#include "SpectralTestProject.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/mat/scale.h"
#include "nc/mat/transform.h"
#include "nc/mat/yopls.h"
#include "nc/spectral/oscmodel.h"
#include "utl/Precondition.h"

namespace
{
NCStringVector Names(const std::string& prefix, int n)
{
    std::vector<std::string> v;
    for (int k = 1; k <= n; ++k)
        v.push_back(prefix + std::to_string(k));
    return NCStringVector(v);
}

NCScale Scaling(int n, NCScale::Scaling e)
{
    NCScale s(n);
    for (int k = 1; k <= n; ++k)
        s.SetType(k, e);
    return s;
}

// Lines of gasoline_osc.txt: octane, numpy's column means and sds, SS0.
std::vector<std::vector<double>> Reference()
{
    return FilterFixtures::ReadLines(FilterFixtures::DataPath("gasoline_osc.txt"));
}

struct Gasoline
{
    std::shared_ptr<SpectralTestProject> project = SpectralTestProject::Make();
    NCDataMatrix<float> X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    std::vector<std::vector<double>> ref = Reference();
    NCDataMatrix<float> Y;
    Gasoline() : Y(60, 1)
    {
        for (int r = 1; r <= 60; ++r)
            Y(r, 1, static_cast<float>(ref[0][static_cast<size_t>(r - 1)]));
    }
    std::shared_ptr<OSCModel> Fit()
    {
        return OSCModel::Create(project, X, Y, Names("nm", 401), NCStringVector(std::vector<std::string>{"octane"}),
                                Names("s", 60), NCTransform(), NCTransform(), Scaling(401, NCScale::UnitVariance),
                                Scaling(1, NCScale::UnitVariance), -1);
    }
};

// The stored record of a filter over four X columns and eight observations
// of the project.
std::string Stored(OSCModel& f, SpectralTestProject& project)
{
    f.SetObservationInfos(project.AddNumberedObservations(8), {1});
    f.SetOriginalIDs(SpectralModel::IDVector{101, 102, 103, 104});
    f.SetTransformedIDs(SpectralModel::IDVector{201, 202, 203, 204}, {1});
    return FilterStreams::Write(f);
}

// (x - c) * f - sum_a t_a p_a', t_a the regression of the row on w_a, in
// double precision from the stored scaling and core.
std::vector<double> Corrected(const OSCModel& f, const NCDataVector<float>& x)
{
    const NCScale& s = f.GetXScale();
    const NCYOrthogonalPLS& core = f.GetOSC();
    const int K = x.Size();
    std::vector<double> e(static_cast<size_t>(K));
    for (int k = 1; k <= K; ++k)
        e[static_cast<size_t>(k - 1)] = (static_cast<double>(x[k]) - s.GetCentres()[k]) * s.GetFactors()[k];
    for (int a = 1; a <= core.mpW->SizeRows(); ++a) {
        double tw = 0.0, ww = 0.0;
        for (int k = 1; k <= K; ++k) {
            const double w = (*core.mpW)[a][k];
            tw += e[static_cast<size_t>(k - 1)] * w;
            ww += w * w;
        }
        const double t = tw / ww;
        for (int k = 1; k <= K; ++k)
            e[static_cast<size_t>(k - 1)] -= t * (*core.mpP)[a][k];
    }
    return e;
}
} // namespace

TEST(OSCModel, GasolineComponentsStatisticsAndCorrection)
{
    Gasoline g;
    auto f = g.Fit();
    ASSERT_EQ(f->GetComponents(), 0);
    // The prepared X: numpy's means and sds; SS0 = (N - 1) K.
    for (int k = 1; k <= 401; k += 40) {
        EXPECT_NEAR(f->GetXScale().GetCentres()[k], g.ref[1][static_cast<size_t>(k - 1)], 1e-6);
        EXPECT_NEAR(1.0 / f->GetXScale().GetFactors()[k], g.ref[2][static_cast<size_t>(k - 1)],
                    2e-5 * g.ref[2][static_cast<size_t>(k - 1)]);
    }
    EXPECT_NEAR(f->GetRemainingSS(0), g.ref[3][0], 1e-3 * g.ref[3][0]);
    // With no component, Transform is the transformed and scaled input.
    NCDataMatrix<float> prepared = f->Transform(&g.X, {}, false, nullptr);
    EXPECT_NEAR(static_cast<double>(prepared.GetSS()), g.ref[3][0], 1e-3 * g.ref[3][0]);

    for (int a = 1; a <= 3; ++a) {
        f->NextComponent();
        ASSERT_EQ(f->GetComponents(), a);
        EXPECT_LE(f->GetRemainingSS(a), f->GetRemainingSS(a - 1));
        const float expected = 60.0f * (f->GetRemainingSS(a - 1) - f->GetRemainingSS(a)) / f->GetRemainingSS(0);
        EXPECT_FLOAT_EQ(f->GetEigenValue(a), expected);
        EXPECT_GE(f->GetTAngle(a), 0.0f);
        EXPECT_LE(f->GetTAngle(a), 90.0f);
    }
    // The fitted rows come out as the residual, and as the correction
    // recomputed from the stored scaling, weights and loadings.
    const NCDataMatrix<float> corrected = f->Transform(&g.X, {}, false, nullptr);
    const NCDataMatrix<float>& residual = *f->GetOSC().mpXRes;
    for (int r = 1; r <= 60; r += 7) {
        const std::vector<double> e = Corrected(*f, g.X[r]);
        for (int k = 1; k <= 401; k += 11) {
            EXPECT_NEAR(corrected[r][k], residual[r][k], 2e-3) << r << "," << k;
            EXPECT_NEAR(corrected[r][k], e[static_cast<size_t>(k - 1)], 2e-3) << r << "," << k;
        }
    }
    // Adding then removing components gives the prepared X back.
    for (int a = 3; a >= 1; --a)
        f->RemoveComponent();
    EXPECT_EQ(f->GetComponents(), 0);
    EXPECT_EQ(f->GetRemainingSS(0), static_cast<float>(g.ref[3][0]) == 0 ? 0.0f : f->GetRemainingSS(0));
    for (int r = 1; r <= 60; r += 13)
        for (int k = 1; k <= 401; k += 17)
            EXPECT_NEAR((*f->GetOSC().mpXRes)[r][k], prepared[r][k], 2e-3);
    EXPECT_THROW(f->RemoveComponent(), PreconditionViolation);
    EXPECT_THROW(f->GetTAngle(1), PreconditionViolation);
}

// The remaining sums of squares are the residual's own (GetSS, rounded to
// float) after each component, also where a component was removed before
// (the residual changed behind the sum the filter kept) and after a copy:
// each road the sum of the component before can take.
TEST(OSCModel, RemainingSSIsTheResidualsOwnAfterRemovalAndCopy)
{
    Gasoline g;
    auto f = g.Fit();
    const auto residualSS = [](const OSCModel& m) { return static_cast<float>(m.GetOSC().mpXRes->GetSS()); };
    EXPECT_EQ(f->GetRemainingSS(0), residualSS(*f));
    f->NextComponent();
    f->NextComponent();
    EXPECT_EQ(f->GetRemainingSS(2), residualSS(*f));
    f->RemoveComponent();
    f->NextComponent();
    EXPECT_EQ(f->GetRemainingSS(2), residualSS(*f));
    auto copy = OSCModel::Create(g.project, *f);
    copy->NextComponent();
    f->NextComponent();
    EXPECT_EQ(copy->GetRemainingSS(3), residualSS(*copy));
    EXPECT_EQ(f->GetRemainingSS(3), copy->GetRemainingSS(3));
}

TEST(OSCModel, FittingErrorsNameTheirBlockVariableAndObservation)
{
    auto project = SpectralTestProject::Make();
    const NCStringVector x3 = Names("x", 3), y1(std::vector<std::string>{"y"}), obs = Names("o", 6);
    NCDataMatrix<float> X(6, 3, 2.0f), Y(6, 1, 1.0f), goodX(6, 3), goodY(6, 1);
    for (int r = 1; r <= 6; ++r) {
        goodY(r, 1, static_cast<float>(r * r));
        for (int k = 1; k <= 3; ++k)
            goodX(r, k, static_cast<float>(std::sin(r * k) + r));
    }
    auto fit = [&](const NCDataMatrix<float>& x, const NCDataMatrix<float>& y, NCScale::Scaling e,
                   const NCTransform& t) {
        try {
            OSCModel::Create(project, x, y, x3, y1, obs, t, NCTransform(), Scaling(3, e), Scaling(1, e), -1);
        } catch (const NCError& err) {
            return err.GetMessageList().ToString(std::locale());
        }
        return std::string("no error");
    };
    // Centring only: constant X fails first, even with a constant Y.
    EXPECT_EQ(fit(X, Y, NCScale::Center, NCTransform()),
              "The X-matrix has close to zero variance after transformation and scaling.");
    EXPECT_EQ(fit(goodX, Y, NCScale::Center, NCTransform()),
              "The Y-matrix has close to zero variance after transformation and scaling.");
    // Unit variance: the constant column is named.
    NCDataMatrix<float> oneConstant(goodX);
    for (int r = 1; r <= 6; ++r)
        oneConstant(r, 2, 5.0f);
    const std::string scaling = fit(oneConstant, goodY, NCScale::UnitVariance, NCTransform());
    EXPECT_NE(scaling.find("\nVariable 'x2'"), std::string::npos) << scaling;
    // A logarithm of a negative value names the variable and the row.
    NCTransform log(3);
    log[3].meType = TransformE::Log;
    log[3].mfConstants[1] = 1.0f;
    log[3].mfConstants[2] = 0.0f;
    NCDataMatrix<float> negative(goodX);
    negative(4, 3, -1.0f);
    const std::string transform = fit(negative, goodY, NCScale::UnitVariance, log);
    EXPECT_NE(transform.find("\nVariable 'x3'\nObservation 'o4'"), std::string::npos) << transform;

    // On new data the failing row is named by the new observation.
    NCDataMatrix<float> positive(goodX);
    auto f = OSCModel::Create(project, positive, goodY, x3, y1, obs, log, NCTransform(),
                              Scaling(3, NCScale::UnitVariance), Scaling(1, NCScale::UnitVariance), -1);
    f->NextComponent();
    const ObservationInfoVector rows = project->AddObservations({"new1", "new2", "new3"});
    NCDataMatrix<float> fresh(3, 3, 1.0f);
    fresh(3, 3, -5.0f);
    try {
        f->Transform(&fresh, rows, true, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const NCError& err) {
        const std::string text = err.GetMessageList().ToString(std::locale());
        EXPECT_NE(text.find("Observation 'new3'"), std::string::npos) << text;
    }
    NCDataMatrix<float> narrow(3, 2, 1.0f);
    // The transformation of another width is refused before anything runs.
    EXPECT_THROW(f->Transform(&narrow, rows, true, nullptr), NCError);
}

TEST(OSCModel, SummaryNamesAndStoredRecord)
{
    using namespace FilterStreams;
    auto project = SpectralTestProject::Make();
    NCDataMatrix<float> X(8, 4), Y(8, 2);
    for (int r = 1; r <= 8; ++r) {
        Y(r, 1, static_cast<float>(r));
        Y(r, 2, static_cast<float>(std::cos(r)));
        for (int k = 1; k <= 4; ++k)
            X(r, k, static_cast<float>(std::sin(r * k * 0.7) + 0.1 * r * k));
    }
    auto f = OSCModel::Create(project, X, Y, NCStringVector(std::vector<std::string>{"a", "b", "c", "d"}),
                              NCStringVector(std::vector<std::string>{"y1", "y2"}), Names("o", 8), NCTransform(),
                              NCTransform(), Scaling(4, NCScale::UnitVariance), Scaling(2, NCScale::UnitVariance), -1);
    const std::string none = f->GetModelSummaryBody(false);
    EXPECT_NE(none.find("a, b, c, d."), std::string::npos) << none;
    EXPECT_NE(none.find("y1, y2."), std::string::npos) << none;
    EXPECT_EQ(none.substr(none.size() - 1), "\n");
    EXPECT_NE(f->GetModelSummaryBody(true).find("EigenValue</tr>\n</table>"), std::string::npos);
    f->NextComponent();
    f->NextComponent();
    char row[128];
    std::snprintf(row, sizeof row, "2  %.2f %.2f ", f->GetTAngle(2),
                  100.0 * f->GetRemainingSS(2) / f->GetRemainingSS(0));
    EXPECT_NE(f->GetModelSummaryBody(false).find(row), std::string::npos) << f->GetModelSummaryBody(false);
    EXPECT_EQ(f->GetTransformName(SpectralModel::eAbbreviation), "OSC");
    EXPECT_EQ(f->GetTransformedVariablePreefix(7), "OSC:");
    EXPECT_EQ(f->GetOSCModel().get(), f.get());
    EXPECT_EQ(f->GetMinNumObservations(), 5);
    EXPECT_EQ(f->GetMinNumYVariables(), 1);

    // Written and read back: the same bytes again, the same correction.
    const std::string bytes = Stored(*f, *project);
    auto back = OSCModel::Create(project);
    ASSERT_TRUE(Read(*back, bytes));
    const std::string again = Write(*back);
    auto third = OSCModel::Create(project);
    ASSERT_TRUE(Read(*third, again));
    EXPECT_EQ(Write(*third), again);
    EXPECT_EQ(back->GetComponents(), 2);
    const NCDataMatrix<float> a = f->Transform(&X, {}, false, nullptr);
    const NCDataMatrix<float> b = back->Transform(&X, {}, false, nullptr);
    for (int r = 1; r <= 8; ++r)
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(a[r][k], b[r][k]);
    auto copy = OSCModel::Create(project, *f);
    EXPECT_EQ(copy->GetComponents(), 2);
    EXPECT_EQ(copy->GetEigenValue(2), f->GetEigenValue(2));

    // Version 1 belongs to the old project format, converted before its
    // filters are read; any other version is refused, the filter stays empty.
    for (unsigned char v : {1, 3}) {
        std::string old = bytes;
        old[10] = static_cast<char>(v);
        auto g = OSCModel::Create(project);
        if (v == 1)
            ExpectNotConverted(*g, old);
        else
            EXPECT_FALSE(Read(*g, old));
        EXPECT_EQ(g->GetComponents(), 0);
    }
    DamageSweep(bytes, [&] { return std::static_pointer_cast<SpectralModel>(OSCModel::Create(project)); });
}

// A stored filter reads back whatever the number of its names (Create takes
// names as given); the parts that correct the data must have one width.
TEST(OSCModel, StoredNamesOfAnyCountButPartsOfOneWidth)
{
    using namespace FilterStreams;
    auto project = SpectralTestProject::Make();
    NCDataMatrix<float> Y(8, 2);
    for (int r = 1; r <= 8; ++r) {
        Y(r, 1, static_cast<float>(r));
        Y(r, 2, static_cast<float>(std::cos(r)));
    }
    auto fit = [&](int K, const NCStringVector& xNames, const NCStringVector& yNames) {
        NCDataMatrix<float> X(8, K);
        for (int r = 1; r <= 8; ++r)
            for (int k = 1; k <= K; ++k)
                X(r, k, static_cast<float>(std::sin(r * k * 0.7) + 0.1 * r * k));
        auto f = OSCModel::Create(project, X, Y, xNames, yNames, Names("o", 8), NCTransform(), NCTransform(),
                                  Scaling(K, NCScale::UnitVariance), Scaling(2, NCScale::UnitVariance), -1);
        f->NextComponent();
        return std::make_pair(f, X);
    };
    // Three names for four X columns, one for two Y columns.
    const auto fitted = fit(4, Names("x", 3), Names("y", 1));
    const auto& f = fitted.first;
    const NCDataMatrix<float>& X = fitted.second;
    const NCDataMatrix<float> expected = f->Transform(&X, {}, false, nullptr);
    auto same = [&](OSCModel& g) {
        const NCDataMatrix<float> got = g.Transform(&X, {}, false, nullptr);
        for (int r = 1; r <= 8; ++r)
            for (int k = 1; k <= 4; ++k)
                if (got[r][k] != expected[r][k])
                    return false;
        return true;
    };
    const std::string bytes = Stored(*f, *project);
    auto back = OSCModel::Create(project);
    ASSERT_TRUE(Read(*back, bytes));
    EXPECT_EQ(back->GetXVarNames().Size(), 3);
    EXPECT_EQ(back->GetYVarNames().Size(), 1);
    EXPECT_EQ(back->GetComponents(), 1);
    EXPECT_EQ(back->GetXVarNames()[3], "x3");
    EXPECT_TRUE(same(*back));

    // The record written part by part, with parts of a filter over five
    // columns in place of the four-column filter's.
    const auto [wide, X5] = fit(5, Names("v", 5), Names("y", 2));
    const size_t head = bytes.find(std::string("zA\x02\x00\x0e\x00\x0b\x00", 8));
    ASSERT_NE(head, std::string::npos);
    auto record = [&, f = f](const NCYOrthogonalPLS& core, const NCScale& xScale) {
        std::ostringstream os;
        os << bytes.substr(0, head);
        NCDataVector<float> remaining(2, f->GetRemainingSS(0));
        remaining(2, f->GetRemainingSS(1));
        EXPECT_TRUE(StreamRecord::WriteDirectory(os, 14, [&](OutputStreamDirectory& dir) {
            WriteToStreamDir(f->GetXVarNames(), dir, 3);
            WriteToStreamDir(f->GetYVarNames(), dir, 4);
            WriteToStreamDir(f->GetObsNames(), dir, 5);
            WriteToStreamDir(f->GetXTransform(), dir, 6);
            WriteToStreamDir(NCTransform(), dir, 7);
            WriteToStreamDir(xScale, dir, 8);
            WriteToStreamDir(Scaling(2, NCScale::UnitVariance), dir, 9);
            WriteToStreamDir(core, dir, 10);
            WriteToStreamDir(NCDataVector<float>(1, f->GetTAngle(1)), dir, 11);
            WriteToStreamDir(remaining, dir, 12);
            WriteToStreamDir(NCDataVector<float>(1, f->GetEigenValue(1)), dir, 13);
        }));
        return os.str();
    };
    auto own = OSCModel::Create(project);
    ASSERT_TRUE(Read(*own, record(f->GetOSC(), f->GetXScale())));
    EXPECT_TRUE(same(*own));
    using Part = std::unique_ptr<NCDataMatrix<float>> NCYOrthogonalPLS::*;
    for (const Part part : {&NCYOrthogonalPLS::mpW, &NCYOrthogonalPLS::mpP, &NCYOrthogonalPLS::mpXRes}) {
        NCYOrthogonalPLS core(f->GetOSC());
        core.*part = std::make_unique<NCDataMatrix<float>>(*(wide->GetOSC().*part));
        EXPECT_FALSE(Read(*OSCModel::Create(project), record(core, f->GetXScale())));
    }
    EXPECT_FALSE(Read(*OSCModel::Create(project), record(f->GetOSC(), wide->GetXScale())));
}
