// Coefficient selection and re-expansion, detail-level energies, the
// scalogram and the names of coefficient variables.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "nc/mat/wavelet/WaveletCompression.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace kr_test_WaveletCompressionTest
{

using namespace Wavelet;

namespace
{
std::vector<float> Values(const NCDataVector<float>& v)
{
    std::vector<float> out;
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}

std::vector<std::string> Names(const NCStringVector& v)
{
    std::vector<std::string> out;
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}
} // namespace

TEST(WaveletCompression, CompressAndUncompressByPosition)
{
    NCDataVector<float> x(4);
    for (int i = 1; i <= 4; ++i)
        x(i, float(i));
    IndexVector pick{4, 1};
    std::unique_ptr<NCDataVector<float>> c(CompressVector(&x, &pick, nullptr));
    EXPECT_EQ(Values(*c), (std::vector<float>{4, 1}));
    IndexVector five{1, 2, 3, 4, 1};
    NCDataVector<float> wrongOut(3);
    EXPECT_EQ(CompressVector(&x, &five, nullptr), nullptr);
    // An index outside the vector is no refusal but a broken index check,
    // with or without an output of the caller's.
    for (IndexVector outside : {IndexVector{5}, IndexVector{2, 0}}) {
        NCDataVector<float> given(outside.Size());
        EXPECT_THROW(CompressVector(&x, &outside, nullptr), PreconditionViolation);
        EXPECT_THROW(CompressVector(&x, &outside, &given), PreconditionViolation);
    }
    EXPECT_EQ(CompressVector(&x, &pick, &wrongOut), nullptr);
    EXPECT_EQ(CompressVector(nullptr, &pick, nullptr), nullptr);

    NCDataVector<float> small(2);
    small(1, 5.0f);
    small(2, 7.0f);
    IndexVector at{2, 4};
    std::unique_ptr<NCDataVector<float>> up(UncompressVector(&small, &at, 6, nullptr, true));
    EXPECT_EQ(Values(*up), (std::vector<float>{0, 5, 0, 7, 0, 0, 0, 0}));
    std::unique_ptr<NCDataVector<float>> plain(UncompressVector(&small, &at, 6, nullptr, false));
    EXPECT_EQ(Values(*plain), (std::vector<float>{0, 5, 0, 7, 0, 0}));
    EXPECT_EQ(plain->GetNumMisVal(), 0);
    IndexVector beyond{2, 7};
    IndexVector one{2};
    EXPECT_THROW(UncompressVector(&small, &beyond, 6, nullptr, false), PreconditionViolation);
    IndexVector below{0, 2};
    NCDataVector<float> six(6);
    EXPECT_THROW(UncompressVector(&small, &below, 6, &six, false), PreconditionViolation);
    // Rounded up to 8 positions, 7 lies inside.
    std::unique_ptr<NCDataVector<float>> roundedUp(UncompressVector(&small, &beyond, 6, nullptr, true));
    EXPECT_EQ(Values(*roundedUp), (std::vector<float>{0, 5, 0, 0, 0, 0, 7, 0}));
    EXPECT_EQ(UncompressVector(&small, &one, 6, nullptr, false), nullptr);
    EXPECT_EQ(UncompressVector(&small, &at, 1, nullptr, false), nullptr);
}

TEST(WaveletCompression, EnergySharesOfTheDetailLevels)
{
    // Column j holds j in two rows: a level's energy is 2 * sum of j^2 over its block.
    auto energies = [](int c) {
        NCDataMatrix<float> m(2, c);
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= c; ++j)
                m(i, j, float(j));
        return std::unique_ptr<NCDataVector<float>>(CalcWCEnergy(m));
    };
    auto block = [](int from, int to) {
        double s = 0;
        for (int j = from; j <= to; ++j)
            s += 2.0 * j * j;
        return s;
    };
    struct Case
    {
        int columns;
        std::vector<std::pair<int, int>> blocks;
    } cases[] = {{8, {{5, 8}, {3, 4}, {2, 2}}}, {13, {{7, 12}, {3, 6}, {1, 2}}}, {6, {{3, 6}, {1, 2}}}};
    for (const Case& c : cases) {
        auto e = energies(c.columns);
        ASSERT_EQ(e->Size(), static_cast<int>(c.blocks.size())) << c.columns;
        double total = 0;
        for (auto [a, b] : c.blocks)
            total += block(a, b);
        for (size_t l = 0; l < c.blocks.size(); ++l)
            EXPECT_NEAR((*e)[int(l) + 1], block(c.blocks[l].first, c.blocks[l].second) / total, 1e-6)
                << c.columns << " level " << l + 1;
    }
    NCDataMatrix<float> zeros(3, 8, 0.0f);
    std::unique_ptr<NCDataVector<float>> z(CalcWCEnergy(zeros));
    EXPECT_EQ(Values(*z), (std::vector<float>{0, 0, 0}));
    NCDataMatrix<float> one(3, 1, 1.0f);
    NCDataMatrix<float> none(3, 0);
    EXPECT_THROW(CalcWCEnergy(one), NCError);
    EXPECT_THROW(CalcWCEnergy(none), NCError);
    NCDataMatrix<float> huge(2, 4, 3e38f);
    EXPECT_THROW(CalcWCEnergy(huge), NCError);
}

TEST(WaveletCompression, ScalogramRowsAndColumns)
{
    NCDataVector<float> c(1024);
    for (int t = 1; t <= 1024; ++t)
        c(t, float(std::sin(0.37 * t)));
    std::unique_ptr<NCDataMatrix<float>> limited(PowerSpectrum(&c, true, nullptr));
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->SizeRows(), 21);
    EXPECT_EQ(limited->SizeColumns(), 256);
    std::unique_ptr<NCDataMatrix<float>> full(PowerSpectrum(&c, false, nullptr));
    EXPECT_EQ(full->SizeColumns(), 1024);
    // Odd rows stay 0; each limited cell is the largest of its four positions.
    for (int l = 1; l <= 256; ++l) {
        for (int r = 1; r <= 21; r += 2)
            EXPECT_EQ((*limited)[r][l], 0.0f);
        for (int r = 2; r <= 20; r += 2) {
            float best = 0;
            for (int q = 4 * l - 3; q <= 4 * l; ++q)
                best = std::max(best, (*full)[r][q]);
            EXPECT_EQ((*limited)[r][l], best);
        }
    }
    // Small case by hand: n = 4, J = 2; c = (a, d2, d1, d1') scaled by
    // sqrt(2)^-2 for the coarsest and sqrt(2)^-1 for the finest, unit length.
    NCDataVector<float> s(4);
    const float v[] = {9, 2, 1, 3};
    for (int i = 1; i <= 4; ++i)
        s(i, v[i - 1]);
    std::unique_ptr<NCDataMatrix<float>> m(PowerSpectrum(&s, false, nullptr));
    const double d2 = 2.0 / 2.0, d1a = 1.0 / std::sqrt(2.0), d1b = 3.0 / std::sqrt(2.0);
    const double ss = d2 * d2 + d1a * d1a + d1b * d1b;
    for (int l = 1; l <= 4; ++l) {
        EXPECT_NEAR((*m)[4][l], 100.0 * d2 * d2 / ss, 1e-4);
        EXPECT_NEAR((*m)[2][l], 100.0 * (l <= 2 ? d1a * d1a : d1b * d1b) / ss, 1e-4);
    }
    NCDataVector<float> twelve(12, 1.0f);
    EXPECT_EQ(PowerSpectrum(&twelve, false, nullptr), nullptr);
    EXPECT_EQ(PowerSpectrum(nullptr, false, nullptr), nullptr);
}

// No detail energy to share out (only the approximation is not zero, or no
// coefficient is): every cell of the map is 0, never NaN, also in a given
// output that held other values.
TEST(WaveletCompression, ScalogramWithoutDetailEnergyIsZero)
{
    for (const float fApproximation : {5.0f, 0.0f}) {
        for (const bool bLimit : {false, true}) {
            SCOPED_TRACE(testing::Message() << fApproximation << " " << bLimit);
            NCDataVector<float> c(512, 0.0f);
            c(1, fApproximation);
            NCDataMatrix<float> given(3, 3, 7.0f);
            ASSERT_EQ(PowerSpectrum(&c, bLimit, &given), &given);
            ASSERT_EQ(given.SizeRows(), 19);
            ASSERT_EQ(given.SizeColumns(), bLimit ? 256 : 512);
            for (int r = 1; r <= given.SizeRows(); ++r)
                for (int l = 1; l <= given.SizeColumns(); ++l)
                    ASSERT_EQ(given[r][l], 0.0f) << r << " " << l;
        }
    }
}

TEST(WaveletCompression, CoefficientNames)
{
    std::unique_ptr<NCStringVector> n(MakeVarNames("$WC", 3));
    EXPECT_EQ(Names(*n), (std::vector<std::string>{"$WC_1", "$WC_2", "$WC_3"}));
    std::unique_ptr<NCStringVector> empty(MakeVarNames("$WC", 0));
    EXPECT_EQ(empty->Size(), 0);
    IndexVector idx{5, 1, 8};
    std::unique_ptr<NCStringVector> byIndex(MakeVarNames("$WTS", idx));
    EXPECT_EQ(Names(*byIndex), (std::vector<std::string>{"$WTS_5", "$WTS_1", "$WTS_8"}));

    BoolVector whole(7, false);
    std::unique_ptr<NCStringVector> depth0(MakeVarNames("$WC", idx, &whole));
    EXPECT_EQ(Names(*depth0), (std::vector<std::string>{"$WC_0_5", "$WC_0_1", "$WC_0_8"}));
    // Root split, its first child split, that child's first child split:
    // positions 1-2 at depth 3, 3-4 at depth 2, 5-8 at depth 1.
    BoolVector basis(7, false);
    basis(1) = true;
    basis(2) = true;
    basis(4) = true;
    IndexVector all{1, 2, 3, 4, 5, 8};
    std::unique_ptr<NCStringVector> deep(MakeVarNames("$WC", all, &basis));
    EXPECT_EQ(Names(*deep),
              (std::vector<std::string>{"$WC_3_1", "$WC_3_2", "$WC_2_3", "$WC_2_4", "$WC_1_5", "$WC_1_8"}));
    BoolVector noFlags;
    EXPECT_EQ(MakeVarNames("$WC", idx, &noFlags), nullptr);
    EXPECT_EQ(MakeVarNames("$WC", idx, nullptr), nullptr);
}
} // namespace kr_test_WaveletCompressionTest
