// Wavelet filter options: defaults, comparison and copying, and the stored
// record against golden bytes (tests/fixtures/spectral/gen_wavelet_streams.py).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "FilterFixtures.h"
#include "FilterStreamTestUtil.h"
#include "nc/spectral/WaveletOptions.h"
#include "utl/Exception.h"

namespace
{
std::string Golden(const std::string& name)
{
    std::ifstream in(FilterFixtures::DataPath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Read(WaveletOptions& o, const std::string& bytes)
{
    std::istringstream is(bytes);
    is >> o;
    return !is.fail();
}

std::string Write(WaveletOptions& o)
{
    std::ostringstream os;
    os << o;
    return os.str();
}
} // namespace

TEST(WaveletOptions, DefaultsComparisonAndCopy)
{
    WaveletOptions o;
    EXPECT_EQ(o.GetDSCalc(), WaveletOptions::DataSetCalcDefault);
    EXPECT_EQ(o.GetDetrend(), Wavelet::DetrendMeanMode);
    EXPECT_EQ(o.GetWaveletFunction(), Wavelet::Daubechies);
    EXPECT_EQ(o.GetWaveletOrder(), 1);
    EXPECT_FALSE(o.GetIsCoefficientsByDetails());
    EXPECT_FALSE(o.GetIsBestBasis());
    EXPECT_EQ(o.GetTargetVariable(), 0);
    EXPECT_TRUE(o.GetIsFastPlot());
    EXPECT_TRUE(o.GetUsePadding());

    WaveletOptions p;
    p.SetUsePadding(false);
    p.SetIsFastPlot(false);
    EXPECT_TRUE(o == p);
    p.SetTargetVariable(2);
    EXPECT_FALSE(o == p);
    WaveletOptions q;
    q = p;
    EXPECT_FALSE(q.GetUsePadding());
    EXPECT_FALSE(q.GetIsFastPlot());
    EXPECT_EQ(q.GetTargetVariable(), 2);
    WaveletOptions r(q);
    EXPECT_TRUE(r == q);
    EXPECT_FALSE(r.GetUsePadding());
}

TEST(WaveletOptions, StreamsMatchGoldenBytesAndRoundTrip)
{
    WaveletOptions o;
    EXPECT_EQ(Write(o), Golden("wavelet_options_default.bin"));
    WaveletOptions s;
    s.SetDetrend(Wavelet::DetrendLinearMode);
    s.SetWaveletFunction(Wavelet::Biorthogonal6);
    s.SetIsCoefficientsByDetails(true);
    s.SetIsBestBasis(true);
    s.SetTargetVariable(3);
    s.SetIsFastPlot(false);
    s.SetUsePadding(false);
    const std::string bytes = Write(s);
    EXPECT_EQ(bytes, Golden("wavelet_options_set.bin"));
    WaveletOptions back;
    ASSERT_TRUE(Read(back, bytes));
    EXPECT_TRUE(back == s);
    EXPECT_FALSE(back.GetUsePadding());
    EXPECT_FALSE(back.GetIsFastPlot());
    EXPECT_EQ(Write(back), bytes);

    // Every family and detrend mode survives the 16-bit narrowing.
    for (int f = 0; f <= 9; ++f) {
        for (int d = 0; d <= 2; ++d) {
            WaveletOptions a;
            a.SetWaveletFunction(static_cast<Wavelet::WaveletFunctionType>(f));
            a.SetDetrend(static_cast<Wavelet::DetrendMode>(d));
            WaveletOptions b;
            ASSERT_TRUE(Read(b, Write(a)));
            EXPECT_EQ(b.GetWaveletFunction(), f);
            EXPECT_EQ(b.GetDetrend(), d);
        }
    }
}

TEST(WaveletOptions, RecordsAreReadAsStored)
{
    // Values no filter can run with are the callers' to check: read as stored.
    struct Case
    {
        const char* name;
        int detrend, family, order, target;
    };
    for (const Case& c :
         {Case{"wavelet_options_family12.bin", 1, 12, 1, 0}, Case{"wavelet_options_order8.bin", 1, 2, 8, 0},
          Case{"wavelet_options_detrend3.bin", 3, 2, 1, 0}, Case{"wavelet_options_target_negative.bin", 1, 2, 1, -1}}) {
        WaveletOptions o;
        ASSERT_TRUE(Read(o, Golden(c.name))) << c.name;
        EXPECT_EQ(o.GetDetrend(), c.detrend) << c.name;
        EXPECT_EQ(o.GetWaveletFunction(), c.family) << c.name;
        EXPECT_EQ(o.GetWaveletOrder(), c.order) << c.name;
        EXPECT_EQ(o.GetTargetVariable(), c.target) << c.name;
    }
    // Another version is refused and changes nothing; a record without entry
    // 8 fails after entries 0 to 7 were taken.
    WaveletOptions v3;
    v3.SetTargetVariable(5);
    v3.SetUsePadding(false);
    EXPECT_FALSE(Read(v3, Golden("wavelet_options_v3_refused.bin")));
    EXPECT_EQ(v3.GetTargetVariable(), 5);
    WaveletOptions short8;
    short8.SetTargetVariable(5);
    short8.SetUsePadding(false);
    EXPECT_FALSE(Read(short8, Golden("wavelet_options_no_entry8.bin")));
    EXPECT_EQ(short8.GetTargetVariable(), 0);
    EXPECT_FALSE(short8.GetUsePadding());
    // A version-1 record belongs to the old project format, converted before
    // its filters are read.
    WaveletOptions old;
    FilterStreams::ExpectNotConverted(old, Golden("wavelet_options_v1_refused.bin"),
                                      [](WaveletOptions& o, const std::string& b) { return Read(o, b); });
    // Every byte changed in turn: read or refused, nothing else.
    const std::string bytes = Golden("wavelet_options_set.bin");
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        WaveletOptions o;
        try {
            Read(o, damaged);
        } catch (const Exception&) {
        } catch (...) {
            ADD_FAILURE() << "byte " << i;
        }
    }
}
