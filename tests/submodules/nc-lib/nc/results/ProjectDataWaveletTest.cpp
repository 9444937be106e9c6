// The wavelet structure table: the rebuilt signal, the level shares, the
// approximation and detail parts of the selected levels adding up to the
// signal, the refusals, and the column labels.
#include <gtest/gtest.h>

#include <cmath>
#include <locale>

#include "submodules/nc-lib/nc/project/TableTestProject.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ProjectDataWavelet.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/util/NCError.h"

namespace
{
std::vector<std::string> Strings(const NCStringVector& v)
{
    std::vector<std::string> out;
    NCStringVector::Convert(v, out);
    return out;
}
} // namespace

TEST(ProjectDataWavelet, PartsOfTheSelectedLevelsAddUpToTheSignal)
{
    auto p = TableTestProject::Make();
    const int N = 64;
    NCDataVector<float> signal(N);
    for (int k = 1; k <= N; ++k)
        signal(k, static_cast<float>(std::sin(0.2 * k) + 0.01 * k * k / N + (k == 30 ? 1.0 : 0.0)));
    WaveletOptions o;
    o.SetDetrend(Wavelet::DetrendNone);
    Wavelet::WaveletFilters dec = Wavelet::GetDecompositionFilter(o.GetWaveletFunction(), o.GetWaveletOrder());
    long double a = 0, b = 0;
    std::unique_ptr<NCDataVector<float>> wc(
        Wavelet::ForwardTransform(&signal, dec, Wavelet::DetrendNone, a, b, nullptr, true));
    dec.CleanUp();
    NCDataVector<float> shares(6);
    for (int L = 1; L <= 6; ++L)
        shares(L, 0.05f * static_cast<float>(L));
    const ColumnIDs columns(ProjectDataWavelet::CreateWSStrings(N), "h", *p, ColumnIDs::String, 0);
    const ProjectDataWavelet maker(*p);
    const auto table =
        maker.GetWaveletStructure(*wc, o, {true, false, true, false, false, false}, shares, columns, a, b);
    ASSERT_EQ(table->mData.SizeRows(), 6);
    ASSERT_EQ(table->mData.SizeColumns(), N);
    EXPECT_EQ(*table->mRowIDs.GetNames(1), (std::vector<std::string>{"A0", "SS (%)", "A1", "D1", "A3", "D3"}));
    const NCFloatMatrix& M = table->mData;
    for (int k = 1; k <= N; ++k) {
        EXPECT_NEAR(M[1][k], signal[k], 2e-5) << k;
        // The last approximation and the detail rows use every coefficient once.
        EXPECT_NEAR(M[5][k] + M[4][k] + M[6][k], M[1][k], 2e-5) << k;
    }
    for (int L = 1; L <= 6; ++L)
        EXPECT_FLOAT_EQ(M[2][L], 5.0f * static_cast<float>(L));
    EXPECT_EQ(M[2][7], -99.0f);

    // A selection that is not one flag per level, more levels than columns,
    // options naming no wavelet: refused.
    EXPECT_THROW(maker.GetWaveletStructure(*wc, o, {true, true}, shares, columns, a, b), NCError);
    const ColumnIDs four(ProjectDataWavelet::CreateWSStrings(4), "h", *p, ColumnIDs::String, 0);
    EXPECT_THROW(maker.GetWaveletStructure(*wc, o, std::vector<bool>(6, false), shares, four, a, b), NCError);
    WaveletOptions none;
    none.SetWaveletOrder(40);
    EXPECT_THROW(maker.GetWaveletStructure(*wc, none, std::vector<bool>(6, false), shares, columns, a, b), NCError);

    EXPECT_EQ(Strings(ProjectDataWavelet::CreateWSStrings(3)), (std::vector<std::string>{"WC_1", "WC_2", "WC_3"}));
    EXPECT_TRUE(Strings(ProjectDataWavelet::CreateWSStrings(0)).empty());
    EXPECT_EQ(Strings(ProjectDataWavelet::CreateNumStrings(3, 5)), (std::vector<std::string>{"3", "8", "13"}));
    EXPECT_EQ(Strings(ProjectDataWavelet::CreateNumStrings(2, 4)), (std::vector<std::string>{"2", "6"}));
}

TEST(ProjectDataWavelet, ColumnLabelsWriteTheirNumbersInTheGlobalLocale)
{
    struct Grouping : std::numpunct<char>
    {
        char do_thousands_sep() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    const std::vector<std::string> labels = Strings(ProjectDataWavelet::CreateWSStrings(1000));
    const std::vector<std::string> positions = Strings(ProjectDataWavelet::CreateNumStrings(2, 1000));
    std::locale::global(previous);
    ASSERT_EQ(labels.size(), 1000u);
    EXPECT_EQ(labels[998], "WC_999");
    EXPECT_EQ(labels[999], "WC_1,000");
    EXPECT_EQ(positions, (std::vector<std::string>{"500", "1,500"}));
}
