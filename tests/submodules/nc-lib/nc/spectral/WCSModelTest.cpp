// Wavelet compression of spectra: compression of new spectra, the mapping
// back to the original variables, names, summary and the stored record.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "SpectralTestProject.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WaveletVarianceSelection.h"

namespace
{
NCDataMatrix<float> Spectra(int rows, int cols)
{
    NCDataMatrix<float> m(rows, cols);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            m(i, j, static_cast<float>(std::sin(0.05 * j * (1 + 0.2 * i)) + 0.3 * i + 0.002 * j));
    return m;
}

std::shared_ptr<WCSModel> Fitted(const std::shared_ptr<SpectralTestProject>& project, const NCDataMatrix<float>& x,
                                 WaveletOptions& o, int n)
{
    WaveletVarianceCalc calc(&o, SpectralModel::eWCS, n);
    calc.DoCalculations(x, NCDataMatrix<float>());
    calc.CalcBaseCompress();
    return WCSModel::Create(project, x.SizeColumns(), calc.GetSelectedWCIndex(), calc.GetBestBasis(), &o, nullptr,
                            nullptr, calc.GetRetainedVariance());
}

std::string Write(WCSModel& f)
{
    std::ostringstream os;
    os << f;
    return os.str();
}
} // namespace

TEST(WCSModel, CompressesAndMapsBackToTheOriginalVariables)
{
    auto project = SpectralTestProject::Make();
    const NCDataMatrix<float> x = Spectra(6, 100);
    for (bool pad : {true, false}) {
        WaveletOptions o;
        o.SetUsePadding(pad);
        auto f = Fitted(project, x, o, 5);
        const NCDataMatrix<float> r = f->Transform(&x, {}, false, nullptr);
        ASSERT_EQ(r.SizeColumns(), 5);
        const auto idx = f->GetCompressedIndex();
        EXPECT_TRUE(std::is_sorted(idx->begin(), idx->end()));
        EXPECT_LE(*std::max_element(idx->begin(), idx->end()), pad ? 128 : 100);
        std::unique_ptr<NCDataVector<float>> back(f->BackwardTransform(&r[1]));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Size(), 100);
    }
    // Keeping every coefficient without detrending gives the spectra back.
    WaveletOptions all;
    all.SetDetrend(Wavelet::DetrendNone);
    auto f = Fitted(project, x, all, 128);
    const NCDataMatrix<float> r = f->Transform(&x, {}, false, nullptr);
    EXPECT_EQ(r.SizeColumns(), 128);
    for (int i = 1; i <= 6; ++i) {
        std::unique_ptr<NCDataVector<float>> back(f->BackwardTransform(&r[i]));
        for (int j = 1; j <= 100; ++j)
            EXPECT_NEAR((*back)[j], x[i][j], 2e-5) << i << "," << j;
    }
    NCDataMatrix<float> holes(x);
    for (int j = 1; j <= 100; ++j)
        holes(3, j, -99.0f);
    EXPECT_THROW(f->Transform(&holes, {}, false, nullptr), Exception);
}

TEST(WCSModel, NamesSummaryAndTransformedVector)
{
    auto project = SpectralTestProject::Make();
    const NCDataMatrix<float> x = Spectra(5, 32);
    WaveletOptions o;
    auto f = Fitted(project, x, o, 4);
    const int first = (*f->GetCompressedIndex())[1];
    EXPECT_EQ(f->GetTransformedVariablePreefix(first), "$WC_" + std::to_string(first));
    EXPECT_EQ(f->GetTransformName(SpectralModel::eLongName), "Wavelet Compression");
    EXPECT_EQ(WCSModel::GetVarName(17), "WC_17");
    const std::string text = f->GetModelSummaryBody(false);
    EXPECT_NE(text.find("Wavelet function Daubechies"), std::string::npos) << text;
    EXPECT_NE(text.find("4 wavelet coefficients were used retaining"), std::string::npos) << text;

    o.SetIsBestBasis(true);
    auto bb = Fitted(project, x, o, 4);
    const int c = (*bb->GetCompressedIndex())[2];
    const std::string name = bb->GetTransformedVariablePreefix(c);
    EXPECT_EQ(std::count(name.begin(), name.end(), '_'), 2) << name;

    NCIntVector levels{2, 3};
    auto det = WCSModel::Create(project, 32, f->GetCompressedIndex().get(), nullptr, &o, nullptr, &levels, -99.0);
    const std::string detText = det->GetModelSummaryBody(false);
    EXPECT_NE(detText.find("D2, D3\n"), std::string::npos) << detText;
    EXPECT_EQ(detText.find("Energy retained"), std::string::npos);
    EXPECT_NE(det->GetModelSummaryBody(true).find("D2, D3.</br>"), std::string::npos);

    f->SetTransformedIDs(SpectralModel::IDVector{11, 12, 13, 14}, {1});
    EXPECT_TRUE(f->CanBackTransform());
    NCDataVector<float> v(3);
    v(1, 1.0f);
    v(2, 2.0f);
    v(3, 3.0f);
    SpectralModel::IDVector ids{14, 99, 12};
    std::unique_ptr<NCDataVector<float>> t(f->GetTransformedVector(&v, &ids));
    EXPECT_EQ((*t)[1], 0.0f);
    EXPECT_EQ((*t)[2], 3.0f);
    EXPECT_EQ((*t)[3], 0.0f);
    EXPECT_EQ((*t)[4], 1.0f);
}

TEST(WCSModel, StoredRecordRoundTripsAndRefusesBadValues)
{
    auto project = SpectralTestProject::Make();
    const NCDataMatrix<float> x = Spectra(5, 20);
    WaveletOptions o;
    o.SetIsBestBasis(true);
    auto f = Fitted(project, x, o, 6);
    f->SetUniqieOriginalVars(SpectralModel::IDVector{1, 2, 3});
    f->SetObservationInfos(project->AddNumberedObservations(2, 900), {1});
    const std::string bytes = Write(*f);
    auto back = WCSModel::Create(project);
    std::istringstream is(bytes);
    is >> *back;
    ASSERT_FALSE(is.fail());
    // A read-back filter writes itself again unchanged.
    const std::string again = Write(*back);
    auto third = WCSModel::Create(project);
    std::istringstream is3(again);
    is3 >> *third;
    ASSERT_FALSE(is3.fail());
    EXPECT_EQ(Write(*third), again);
    EXPECT_EQ(back->GetUniqieOriginalVars()->Size(), 3);
    EXPECT_EQ(back->GetBestBasis().Size(), 31);
    const NCDataMatrix<float> a = f->Transform(&x, {}, false, nullptr);
    const NCDataMatrix<float> b = back->Transform(&x, {}, false, nullptr);
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 6; ++j)
            EXPECT_EQ(a[i][j], b[i][j]);

    // Settings that cannot run are refused at construction.
    NCIntVector beyond{1, 40};
    EXPECT_THROW(WCSModel::Create(project, 20, &beyond, nullptr, &o, nullptr, nullptr, 0.0), Exception);
    NCIntVector unordered{3, 2};
    EXPECT_THROW(WCSModel::Create(project, 20, &unordered, nullptr, &o, nullptr, nullptr, 0.0), Exception);
}
