// The combined OSC and wavelet compression filters: order of application,
// identifiers handed between the parts, names, summaries and the stored
// record (wavelet part in entry 0, OSC part in entry 1 for both).
#include <gtest/gtest.h>

#include <cmath>

#include "FilterStreamTestUtil.h"
#include "SpectralTestProject.h"
#include "nc/mat/scale.h"
#include "nc/mat/transform.h"
#include "nc/spectral/OSCWModel.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WOSCModel.h"
#include "nc/spectral/oscmodel.h"

namespace kr_test_OSCWaveletFilterTest
{

namespace
{
// Builds a scale for n variables with unit variance set on each. The loop runs from 1 to n because
// SetType counts variables from 1.
NCScale UnitVariance(int n)
{
    NCScale s(n);
    for (int k = 1; k <= n; ++k)
        s.SetType(k, NCScale::UnitVariance);
    return s;
}

// Numbers the names from 1, so Names("x", 3) gives x1, x2, x3, matching the matrix columns.
NCStringVector Names(const std::string& prefix, int n)
{
    std::vector<std::string> v;
    for (int k = 1; k <= n; ++k)
        v.push_back(prefix + std::to_string(k));
    return NCStringVector(v);
}

// Common input for both tests: ten observations of sixteen x variables and one y variable. The
// models take the project from here, so one Parts object serves all the filters of a test.
struct Parts
{
    std::shared_ptr<SpectralTestProject> project = SpectralTestProject::Make();
    NCDataMatrix<float> X{10, 16};
    NCDataMatrix<float> Y{10, 1};
    Parts()
    {
        for (int r = 1; r <= 10; ++r) {
            // Gives a response that is neither constant nor steadily rising: row 3 holds 3.3, row
            // 4 only 0.4 and row 5 holds 1.5.
            Y(r, 1, static_cast<float>(r % 4 + 0.1 * r));
            for (int k = 1; k <= 16; ++k)
                X(r, k, static_cast<float>(std::sin(0.4 * k + r) + 0.2 * r * std::cos(0.1 * k)));
        }
    }
    // Fits an OSC model with one component to x. The column count is taken from x itself, so the
    // same helper serves the sixteen spectral columns and the five wavelet coefficients.
    std::shared_ptr<OSCModel> Osc(const NCDataMatrix<float>& x)
    {
        const int K = x.SizeColumns();
        auto p = OSCModel::Create(project, x, Y, Names("x", K), Names("y", 1), Names("o", 10), NCTransform(),
                                  NCTransform(), UnitVariance(K), UnitVariance(1), -1);
        // Computes the single component; the count of 1 checked after reading a stored filter back
        // comes from this call.
        p->NextComponent();
        return p;
    }
    // Makes a wavelet part for K input columns that keeps five coefficients, those listed in kept.
    // The compressed data therefore has five columns whatever K is.
    std::shared_ptr<WCSModel> Wcs(int K)
    {
        WaveletOptions o;
        NCIntVector kept{1, 2, 3, 5, 8};
        return WCSModel::Create(project, K, &kept, nullptr, &o, nullptr, nullptr, 75.0);
    }
};

// Compares sizes first, then values for exact equality. No tolerance is needed where both sides
// run the same calculation on the same floats. A NaN differs from itself, so it makes the answer
// false.
bool Same(const NCDataMatrix<float>& a, const NCDataMatrix<float>& b)
{
    if (a.SizeRows() != b.SizeRows() || a.SizeColumns() != b.SizeColumns())
        return false;
    for (int r = 1; r <= a.SizeRows(); ++r)
        for (int k = 1; k <= a.SizeColumns(); ++k)
            if (a[r][k] != b[r][k])
                return false;
    return true;
}
} // namespace

TEST(OSCWaveletFilter, PartsAppliedInTheirOrderAndIdentifiersHandedOn)
{
    Parts p;
    auto osc = p.Osc(p.X);
    auto wcs = p.Wcs(16);
    auto oscw = OSCWModel::Create(p.project, osc, wcs);
    // The expected result is built by hand: the OSC part alone on the spectra, then the wavelet
    // part alone on what it returns.
    const NCDataMatrix<float> corrected = osc->Transform(&p.X, {}, false, nullptr);
    EXPECT_TRUE(Same(oscw->Transform(&p.X, {}, false, nullptr), wcs->Transform(&corrected, {}, false, nullptr)));

    auto wcsFirst = p.Wcs(16);
    const NCDataMatrix<float> coefficients = wcsFirst->Transform(&p.X, {}, false, nullptr);
    // The OSC part comes second here, so it has to be fitted to the five coefficient columns; one
    // fitted to the sixteen spectral columns would not fit its input.
    auto oscOnCoefficients = p.Osc(coefficients);
    auto wosc = WOSCModel::Create(p.project, oscOnCoefficients, wcsFirst);
    EXPECT_TRUE(Same(wosc->Transform(&p.X, {}, false, nullptr),
                     oscOnCoefficients->Transform(&coefficients, {}, false, nullptr)));
    // A failure of the first part stops the call.
    const NCDataMatrix<float> narrow(3, 5, 1.0f);
    // The five columns of narrow would suit the OSC part but not the wavelet part, which was made
    // for sixteen. The exception thus shows that the wavelet part is asked first.
    EXPECT_THROW(wosc->Transform(&narrow, {}, false, nullptr), Exception);

    // The second part reads what the first one produces.
    wosc->SetTransformedIDs(SpectralModel::IDVector{301, 302, 303, 304, 305}, {1});
    // Original identifiers go to the wavelet part, whose count becomes 3. The OSC part keeps 301
    // as its first original identifier, received from the transformed identifiers set before.
    wosc->SetOriginalIDs(SpectralModel::IDVector{101, 102, 103});
    EXPECT_EQ(wosc->GetWCSModel()->GetOriginalIDs()->Size(), 3);
    EXPECT_EQ((*wosc->GetOSCModel()->GetOriginalIDs())[1], 301u);
    EXPECT_EQ(wosc->GetCompressedIndex()->Size(), 5);
    EXPECT_TRUE(wosc->TransformsToNewVariables());
    EXPECT_EQ(wosc->GetMinNumYVariables(), 1);

    EXPECT_EQ(oscw->GetFilterType(), SpectralModel::eOSCW);
    EXPECT_EQ(wosc->GetFilterType(), SpectralModel::eWOSC);
    EXPECT_EQ(oscw->GetTransformName(SpectralModel::eAbbreviation), "OSC");
    EXPECT_EQ(wosc->GetTransformName(SpectralModel::eAbbreviation), "WOSC");
    EXPECT_EQ(oscw->GetTransformName(SpectralModel::eShortName), "OSC-Wavelet");
    EXPECT_EQ(wosc->GetTransformName(SpectralModel::eShortName), "Wavelet-OSC");
    EXPECT_EQ(oscw->GetTransformName(SpectralModel::eLongName), "Orthogonal Signal Correction - Wavelet Compression");
    // The part applied last stands first in the prefix, and the index goes into the wavelet piece
    // in both orders.
    EXPECT_EQ(oscw->GetTransformedVariablePreefix(5), "$WC_5:OSC:");
    EXPECT_EQ(wosc->GetTransformedVariablePreefix(5), "OSC:$WC_5:");
    // The rfind call with position 0 tests that the summary starts with this text, without
    // searching the rest of it.
    const std::string text = oscw->GetModelSummary(p.project, ePlainText, false);
    EXPECT_EQ(text.rfind("The filter is a combination of OSC and spectral wavelet compression.\nSummary of the OSC "
                         "part of the filter\nThe OSC filter used",
                         0),
              0u)
        << text;
    EXPECT_NE(wosc->GetModelSummary(p.project, eHtml, false)
                  .find("<h2><br>Summary of the OSC part of the filter</h2>\n<p>The OSC filter used"),
              std::string::npos);
}

TEST(OSCWaveletFilter, StoredRecordWaveletFirstInBoth)
{
    using namespace FilterStreams;
    Parts p;
    auto osc = p.Osc(p.X);
    auto wcs = p.Wcs(16);
    auto oscw = OSCWModel::Create(p.project, osc, wcs);
    oscw->SetObservationInfos(p.project->AddNumberedObservations(10), {1});
    const std::string bytes = Write(*oscw);
    // Entry 0 holds the wavelet part, entry 1 the OSC part.
    EXPECT_LT(bytes.find("WCSMODEL"), bytes.find("OSCMODEL", 12));
    // Dereferencing the temporary pointer gives Create an lvalue stream that lives until the end
    // of the statement, so the filter must be read completely within the call.
    auto back = OSCWModel::Create(p.project, *std::make_unique<std::istringstream>(bytes));
    ASSERT_TRUE(back->GetWCSModel() && back->GetOSCModel());
    EXPECT_EQ(back->GetOSCModel()->GetComponents(), 1);
    EXPECT_TRUE(Same(back->Transform(&p.X, {}, false, nullptr), oscw->Transform(&p.X, {}, false, nullptr)));

    auto wosc = WOSCModel::Create(p.project, p.Osc(wcs->Transform(&p.X, {}, false, nullptr)), wcs);
    wosc->SetObservationInfos(p.project->AddNumberedObservations(10, 20), {1});
    const std::string wbytes = Write(*wosc);
    // The search starts at 12 to get past the record's own tag: "WOSCMODEL" contains "OSCMODEL"
    // and would otherwise be found before the wavelet part.
    EXPECT_LT(wbytes.find("WCSMODEL"), wbytes.find("OSCMODEL", 12));
    auto wback = WOSCModel::Create(p.project, *std::make_unique<std::istringstream>(wbytes));
    ASSERT_TRUE(wback->GetWCSModel() && wback->GetOSCModel());

    // Version 1 belongs to the old project format; other versions are refused
    // and leave no part behind.
    std::string old = bytes;
    old[11] = 1; // the version of "OSCWMODEL"
    ExpectNotConverted(*std::make_shared<OSCWModel>(p.project), old);
    old[11] = 3;
    // The stream has a name here because its fail state is examined after the call. Create returns
    // an object even for a refused record, so the refusal shows in the stream and in the two empty
    // parts.
    std::istringstream in(old);
    auto refused = OSCWModel::Create(p.project, in);
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(refused->GetOSCModel());
    EXPECT_FALSE(refused->GetWCSModel());
    // Damage anywhere: refused or read, never a foreign exception.
    DamageSweep(bytes, [&] { return std::static_pointer_cast<SpectralModel>(std::make_shared<OSCWModel>(p.project)); });
}
} // namespace kr_test_OSCWaveletFilterTest
