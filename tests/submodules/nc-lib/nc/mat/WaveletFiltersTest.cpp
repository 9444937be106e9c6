// Wavelet families, orders and filter pairs, checked against pywt's taps
// (tests/fixtures/mat/gen_wavelet_reference.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "WaveletTestUtil.h"
#include "nc/mat/wavelet/WaveletFilters.h"

using namespace Wavelet;
using wtest::Reference;

TEST(WaveletFamilies, NamesOrdersAndLookups)
{
    // Indexed by family number; the ten counts add up to 31 orders.
    const int counts[] = {1, 4, 7, 4, 3, 4, 5, 1, 1, 1};
    for (int f = 0; f <= 9; ++f)
        EXPECT_EQ(GetNumFunctionOrder(f), counts[f]);
    // A count of 0 outside 0 to 9 lets a loop from order 1 to the count skip an unknown family.
    EXPECT_EQ(GetNumFunctionOrder(10), 0);
    EXPECT_EQ(GetNumFunctionOrder(-1), 0);
    EXPECT_STREQ(WaveletFunctionStr(2), "Daubechies");
    EXPECT_STREQ(WaveletFunctionStr(9), "Biorthogonal6");
    EXPECT_EQ(WaveletFunctionStr(10), nullptr);
    EXPECT_EQ(WaveletFunction("Symmlet", Beylkin), Symmlet);
    // Names match by exact case, so the lower-case spelling falls back to the second argument, as
    // a null name does.
    EXPECT_EQ(WaveletFunction("daubechies", Beylkin), Beylkin);
    EXPECT_EQ(WaveletFunction(nullptr, Coiflet), Coiflet);
    // Orders are numbered from 1, so 7 is the last of the seven in family 2 and both 8 and 0 give
    // null.
    EXPECT_STREQ(GetFunctionOrderName(2, 7), "50");
    EXPECT_EQ(GetFunctionOrderName(2, 8), nullptr);
    EXPECT_EQ(GetFunctionOrderName(2, 0), nullptr);
    EXPECT_EQ(GetFunctionOrderName(11, 1), nullptr);
    // The reverse lookup also counts from 1, which leaves 0 free to mean that no such order was
    // found.
    EXPECT_EQ(GetFunctionOrderIndex(3, "8"), 3);
    EXPECT_EQ(GetFunctionOrderIndex(3, "5"), 0);
    EXPECT_EQ(GetFunctionOrderIndex(0, "N/A"), 1);
    EXPECT_EQ(GetFunctionOrderIndex(12, "4"), 0);
    EXPECT_EQ(GetFunctionOrderIndex(2, nullptr), 0);
}

TEST(WaveletFamilies, PairsEqualPywtTapsInTheirOrientationAndSigns)
{
    const Reference ref = wtest::LoadReference();
    // That is the 31 orders less Beylkin's single one, which pywt lacks.
    ASSERT_EQ(ref.pairs.size(), 30u);
    for (const auto& p : ref.pairs) {
        WaveletFilters dec = GetDecompositionFilter(p.family, p.order);
        WaveletFilters rec = GetReconstructionFilter(p.family, p.order);
        // Stops before the dereferences below, since an incomplete pair holds null filters.
        ASSERT_TRUE(dec.IsComplete() && rec.IsComplete()) << p.family << " " << p.order;
        const std::string what = std::to_string(p.family) + "/" + std::to_string(p.order);
        // Taps are compared place by place, so a reversed or negated filter fails even though its
        // length and energy are right.
        wtest::ExpectVector(*dec.mpLowPass, p.dlo, 1e-6, what + " dec lo");
        wtest::ExpectVector(*dec.mpHighPass, p.dhi, 1e-6, what + " dec hi");
        wtest::ExpectVector(*rec.mpLowPass, p.rlo, 1e-6, what + " rec lo");
        wtest::ExpectVector(*rec.mpHighPass, p.rhi, 1e-6, what + " rec hi");
        dec.CleanUp();
        rec.CleanUp();
    }
}

TEST(WaveletFamilies, FirstCoefficientsUnitLengthAndLowPassSums)
{
    struct Case
    {
        // The last member is the expected element 1 of the vector, whose indices start at 1.
        int family, order;
        double first;
    } cases[] = {{0, 1, 0.09930576},    {1, 1, 0.01638734}, {1, 2, -0.003793513}, {1, 3, 0.0008923137},
                 {1, 4, -0.0002120809}, {2, 1, 0.4829629},  {2, 2, 0.3326705},    {2, 3, 0.2303778},
                 {2, 4, 0.1601024},     {2, 5, 0.1115407},  {2, 6, 0.02667006},   {2, 7, 0.0001348030},
                 {3, 1, -0.07576571},   {3, 2, 0.01540411}, {3, 3, 0.001889950},  {3, 4, 0.0007701598}};
    for (const Case& c : cases) {
        std::unique_ptr<NCDataVector<float>> h(GetWaveletFunction(c.family, c.order));
        ASSERT_TRUE(h) << c.family << "/" << c.order;
        // The relative part follows the size of the tap and the 1e-7 keeps a floor for tiny ones:
        // 0.4829629 is allowed about 1.07e-6, 0.000134803 about 1.0e-7.
        EXPECT_NEAR((*h)[1], c.first, 1e-7 + 2e-6 * std::fabs(c.first)) << c.family << "/" << c.order;
        double ss = 0.0, sum = 0.0;
        for (int k = 1; k <= h->Size(); ++k) {
            ss += double((*h)[k]) * (*h)[k];
            sum += (*h)[k];
        }
        // For order 1 of family 2 the sum is 0.4829629 + 0.8365163 + 0.2241439 - 0.1294095 =
        // 1.4142136.
        EXPECT_NEAR(ss, 1.0, 1e-6);
        EXPECT_NEAR(sum, std::sqrt(2.0), 1e-6);
    }
    // Beylkin is not among pywt's filters: orthonormal to its even shifts.
    std::unique_ptr<NCDataVector<float>> b(GetWaveletFunction(0, 1));
    // The loops below index up to 18, so another length must end the test here.
    ASSERT_EQ(b->Size(), 18);
    // The overlap shrinks as the shift grows: at 16 only the products 1 with 17 and 2 with 18
    // remain.
    for (int shift = 2; shift < 18; shift += 2) {
        double dot = 0.0;
        for (int k = 1; k + shift <= 18; ++k)
            dot += double((*b)[k]) * (*b)[k + shift];
        EXPECT_NEAR(dot, 0.0, 1e-6) << shift;
    }
    for (int f = 0; f <= 9; ++f) {
        for (int o = 1; o <= GetNumFunctionOrder(f); ++o) {
            WaveletFilters dec = GetDecompositionFilter(f, o);
            WaveletFilters rec = GetReconstructionFilter(f, o);
            // Only the sum is checked here, because biorthogonal low-pass filters need not have
            // unit length. The lists of family 5 order 1 sum to 1, while its pair must sum to the
            // square root of 2.
            EXPECT_NEAR(dec.mpLowPass->GetSum(), std::sqrt(2.0), 2e-6) << f << "/" << o;
            EXPECT_NEAR(rec.mpLowPass->GetSum(), std::sqrt(2.0), 2e-6) << f << "/" << o;
            dec.CleanUp();
            rec.CleanUp();
        }
    }
}

TEST(WaveletFamilies, DaubechiesFourPairAndBiorthogonalLists)
{
    const float h[] = {0.4829629f, 0.8365163f, 0.2241439f, -0.1294095f};
    WaveletFilters dec = GetDecompositionFilter(2, 1);
    wtest::ExpectVector(*dec.mpLowPass, {h[3], h[2], h[1], h[0]}, 1e-6, "lo");
    // The high-pass keeps h in forward order and negates every second tap, so its last value is
    // +0.1294095. Against the reversed low-pass the products cancel: h3h0 - h2h1 + h1h2 - h0h3 =
    // 0.
    wtest::ExpectVector(*dec.mpHighPass, {h[0], -h[1], h[2], -h[3]}, 1e-6, "hi");
    dec.CleanUp();
    std::unique_ptr<NCDataVector<float>> d(GetWaveletFunctionD(5, 1));
    std::unique_ptr<NCDataVector<float>> r(GetWaveletFunctionR(5, 1));
    wtest::ExpectVector(*d, {-0.125, 0.25, 0.75, 0.25, -0.125, 0.0}, 1e-7, "D 2.2");
    // Zeros fill the shorter filter to the length of its partner, with both centre taps at
    // position 3.
    wtest::ExpectVector(*r, {0.0, 0.25, 0.5, 0.25, 0.0, 0.0}, 1e-7, "R 2.2");
    std::unique_ptr<NCDataVector<float>> d31(GetWaveletFunctionD(6, 1));
    std::unique_ptr<NCDataVector<float>> r31(GetWaveletFunctionR(6, 1));
    wtest::ExpectVector(*d31, {-0.25, 0.75, 0.75, -0.25}, 1e-7, "D 3.1");
    wtest::ExpectVector(*r31, {0.125, 0.375, 0.375, 0.125}, 1e-7, "R 3.1");
    // Orthogonal lists only through GetWaveletFunction, biorthogonal only through D and R.
    EXPECT_EQ(GetWaveletFunction(4, 1), nullptr);
    EXPECT_EQ(GetWaveletFunctionD(2, 1), nullptr);
    // Family 9 has one order, so here it is the order that is out of range.
    EXPECT_EQ(GetWaveletFunctionR(9, 2), nullptr);
}

TEST(WaveletFamilies, InvalidFamilyOrOrderGivesIncompletePair)
{
    // In turn: an order past the family's three, a family too high, a negative family, order 0,
    // and an order past Beylkin's one.
    const int cases[][2] = {{4, 9}, {12, 1}, {-1, 1}, {2, 0}, {0, 2}};
    for (const auto& c : cases) {
        WaveletFilters dec = GetDecompositionFilter(c[0], c[1]);
        WaveletFilters rec = GetReconstructionFilter(c[0], c[1]);
        EXPECT_EQ(dec.mpLowPass, nullptr);
        EXPECT_EQ(dec.mpHighPass, nullptr);
        EXPECT_FALSE(rec.IsComplete());
    }
}
