// Correlations and power spectra against numpy's FFT, the detrending and
// padding they use, and frequency histograms against numpy.histogram over
// the library's class edges.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ClusterTestUtil.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/charts/FrequencyHistogram.h"
#include "nc/mat/fft.h"
#include "nc/mat/wavelet/WaveletTrend.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using ClusterTest::ToVector;

namespace
{
// The library's vectors count from 1, so the values start one element into the buffer.
std::vector<float> Values(const NCDataVector<float>& v)
{
    return std::vector<float>(v.GetBuffer() + 1, v.GetBuffer() + 1 + v.Size());
}

// The tolerance is relative to the largest expected magnitude, not to each value, so entries near
// 0 are not held to an impossible precision. The floor of 1e-30 keeps it positive when the
// expected values are zeros. The output may be longer than the reference; what lies beyond is not
// compared.
void ExpectNear(const NCDataVector<float>& ours, const std::vector<double>& expected, double tol,
                const std::string& what)
{
    ASSERT_GE(ours.Size(), static_cast<int>(expected.size())) << what;
    double scale = 0.0;
    for (double e : expected)
        scale = std::max(scale, std::fabs(e));
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(ours[static_cast<int>(k) + 1], expected[k], tol * std::max(scale, 1e-30)) << what << " " << k;
}
} // namespace

TEST(WaveletTrend, DetrendAndPad)
{
    auto v = ToVector({2, 4, 6, 8});
    // Start values that no expected result shares show that both coefficients are really written.
    long double a = 7, b = 7;
    Wavelet::DetrendVector(&v, Wavelet::DetrendLinearMode, a, b);
    EXPECT_EQ(Values(v), (std::vector<float>{0, 0, 0, 0}));
    // The fitted line is a + b * k with positions k counted from 1: an intercept of 0 and a slope
    // of 2 reproduce 2, 4, 6, 8 exactly.
    EXPECT_NEAR(static_cast<double>(b), 2.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(a), 0.0, 1e-12);
    auto m = ToVector({1, -99, 5});
    Wavelet::DetrendVector(&m, Wavelet::DetrendMeanMode, a, b);
    // The mean is taken over the present values, (1 + 5) / 2 = 3, and the missing one stays -99
    // instead of having the mean subtracted.
    EXPECT_EQ(Values(m), (std::vector<float>{-2, -99, 2}));
    EXPECT_EQ(a, 3.0L);
    auto flat = ToVector({3, -99, 3});
    // The missing middle value must not bend the line: two equal values give slope 0 and intercept
    // 3.
    Wavelet::DetrendVector(&flat, Wavelet::DetrendLinearMode, a, b);
    EXPECT_EQ(a, 3.0L);
    EXPECT_EQ(b, 0.0L);
    auto none = ToVector({1, 2});
    a = b = 5;
    // Without detrending the coefficients are not touched either, so a keeps its 5.
    Wavelet::DetrendVector(&none, Wavelet::DetrendNone, a, b);
    EXPECT_EQ(Values(none), (std::vector<float>{1, 2}));
    EXPECT_EQ(a, 5.0L);

    auto p = ToVector({1, 2, 3});
    Wavelet::PadVector(&p, 4);
    // Padding leads from the last value back to the first. With a single place to fill, that place
    // takes the first value.
    EXPECT_EQ(Values(p), (std::vector<float>{1, 2, 3, 1}));
    auto q = ToVector({1, 2, 3, 4, 5});
    Wavelet::PadVector(&q, 8);
    // Three places run evenly from the last value to the first: 5, 3, 1.
    EXPECT_EQ(Values(q), (std::vector<float>{1, 2, 3, 4, 5, 5, 3, 1}));
    // An empty vector has no first and last value to pad from.
    NCDataVector<float> empty;
    EXPECT_THROW(Wavelet::PadVector(&empty, 4), PreconditionViolation);
    // Padding to the length it already has needs no end values, so the empty vector is accepted
    // here.
    Wavelet::PadVector(&empty, 0);
    EXPECT_EQ(empty.Size(), 0);
    auto z = ToVector({1, 2});
    FFT::PadVectorZeros(&z, 4);
    EXPECT_EQ(Values(z), (std::vector<float>{1, 2, 0, 0}));
    // The added zeros are real values and must not count as missing.
    EXPECT_EQ(z.GetNumMisVal(), 0);
}

TEST(FFTCorrelation, SmallExampleAndNumpyReferences)
{
    const auto x = ToVector({1, 2, 3, 4, 5});
    // One element per lag from 0 to 2, so lag k is found at index k + 1.
    NCDataVector<float> out(3, 7.0f);
    FFT::AutoCorrelation(&x, FFT::DetrendMean, 2, &out);
    // About the mean 3 the deviations are -2, -1, 0, 1, 2 with a square sum of 10. Lag 1 gives (2
    // + 0 + 0 + 2) / 10 = 0.4 and lag 2 gives (0 - 1 + 0) / 10 = -0.1. The divisor stays the sum
    // at lag 0, whatever the number of pairs.
    EXPECT_NEAR(out[1], 1.0, 1e-6);
    EXPECT_NEAR(out[2], 0.4, 1e-6);
    EXPECT_NEAR(out[3], -0.1, 1e-6);

    auto ref = ClusterTest::Read("spectra.txt");
    const auto s1 = ToVector(ClusterTest::Flat(ref["x"]));
    const auto s2 = ToVector(ClusterTest::Flat(ref["y"]));
    for (int mode : {0, 1, 2}) {
        NCDataVector<float> a(11, 0.0f);
        FFT::AutoCorrelation(&s1, mode, 10, &a);
        ExpectNear(a, ClusterTest::Flat(ref["auto" + std::to_string(mode)]), 2e-6, "auto");
        // Cross-correlation covers lags -10 to 10, hence 21 elements with lag 0 in the middle at
        // index 11.
        NCDataVector<float> c(21, 0.0f);
        FFT::CrossCorrelation(&s1, &s2, mode, 10, &c);
        ExpectNear(c, ClusterTest::Flat(ref["cross" + std::to_string(mode)]), 2e-6, "cross");
    }
    // Against itself the cross-correlation is the mirrored auto-correlation.
    NCDataVector<float> self(21, 0.0f), autoc(11, 0.0f);
    FFT::CrossCorrelation(&s1, &s1, 1, 10, &self);
    FFT::AutoCorrelation(&s1, 1, 10, &autoc);
    for (int tau = 0; tau <= 10; ++tau) {
        EXPECT_NEAR(self[11 + tau], autoc[tau + 1], 1e-6);
        EXPECT_NEAR(self[11 - tau], autoc[tau + 1], 1e-6);
    }
}

TEST(FFTCorrelation, RefusedArgumentsAndSingleValues)
{
    const auto x = ToVector({1, 2, 3});
    const auto y = ToVector({1, 2});
    NCDataVector<float> out(7, 5.0f);
    // Four calls that return without an exception and without writing: unequal lengths, a lag
    // beyond the data, a negative lag and a null input. The output filled with 5 shows that
    // nothing was stored.
    FFT::CrossCorrelation(&x, &y, 0, 1, &out);
    FFT::AutoCorrelation(&x, 0, 4, &out);
    FFT::AutoCorrelation(&x, 0, -1, &out);
    FFT::AutoCorrelation(nullptr, 0, 1, &out);
    EXPECT_EQ(Values(out), std::vector<float>(7, 5.0f));
    // One value with lag 0: a transform of one point cannot correlate.
    const auto one = ToVector({4});
    // Unlike the refusals above, this case raises an error, so a caller must be ready for both.
    EXPECT_THROW(FFT::AutoCorrelation(&one, 0, 0, &out), NCError);
    EXPECT_THROW(FFT::CrossCorrelation(&one, &one, 0, 0, &out), NCError);

    // Index 0 is only a placeholder in both arrays, as the routine counts from 1.
    std::vector<float> src{0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<float> dst(6, 0.0f);
    // A transform returns negative lags at the end of its array. Taking 5 of 8 values puts the
    // last two, 7 and 8, before the first three, so that lag 0 from index 1 lands in the centre.
    FFT::ReorderFromVec(src.data(), dst.data(), 8, 5);
    EXPECT_EQ(std::vector<float>(dst.begin() + 1, dst.end()), (std::vector<float>{7, 8, 1, 2, 3}));
}

// A work array is usable at every index from its lower bound to its upper
// one, negative bounds included, and starts at zero; only a size that cannot
// be formed gives null.
TEST(FFTWorkArray, UsableFromTheLowerToTheUpperBound)
{
    // The ranges lie across zero, wholly below it, wholly above it, and include one of a single
    // element, so the offset of the returned pointer is tried in each direction.
    for (const auto& [low, high] : std::vector<std::pair<long, long>>{{-2, 5}, {-7, -3}, {3, 6}, {1, 1}, {-1, 0}}) {
        float* p = NR_vector(low, high);
        ASSERT_NE(p, nullptr) << low << ".." << high;
        for (long i = low; i <= high; ++i) {
            EXPECT_EQ(p[i], 0.0f) << low << ".." << high << " at " << i;
            // 10 * i + 1 differs for each index and is never 0, so the second loop notices an
            // element that shares memory with another or was not written.
            p[i] = static_cast<float>(10 * i + 1);
        }
        for (long i = low; i <= high; ++i)
            EXPECT_EQ(p[i], static_cast<float>(10 * i + 1)) << low << ".." << high << " at " << i;
        // The pointer is shifted by the lower bound, so it must be released with the same bounds
        // it was requested with.
        NR_free_vector(p, low, high);
    }
    // The number of elements itself does not fit into a long.
    EXPECT_EQ(NR_vector(std::numeric_limits<long>::min(), std::numeric_limits<long>::max()), nullptr);
    // Here the count, 2^62 + 1, still fits into a 64-bit long, but at 4 bytes per float the size
    // in bytes exceeds 64 bits.
    EXPECT_EQ(NR_vector(-(1L << 61), 1L << 61), nullptr);
}

TEST(FFTPowerSpectrum, BinsLikeNumpyRfft)
{
    auto ref = ClusterTest::Read("spectra.txt");
    const auto s = ToVector(ClusterTest::Flat(ref["s"]));
    for (int overlap : {0, 1}) {
        for (int window : {0, 1, 2}) {
            for (int scaling : {0, 1}) {
                // A segment of 16 points gives 16 / 2 + 1 = 9 frequencies, from 0 up to half the
                // sampling rate.
                NCDataVector<float> p(9, 0.0f);
                FFT::PowerSpectrum(&s, 16, overlap == 1, FFT::DetrendLinear, scaling, window, &p);
                // The key names the window before the scaling, while the call above takes the
                // scaling before the window.
                const std::string key =
                    "ps_" + std::to_string(overlap) + "_" + std::to_string(window) + "_" + std::to_string(scaling);
                ExpectNear(p, ClusterTest::Flat(ref[key]), 2e-5, key);
            }
        }
    }
}

TEST(FFTPowerSpectrum, WindowsAndRefusals)
{
    // These are the factors for a segment of 8 points: the centre offset (8 - 1) / 2 = 3.5 and the
    // reciprocal of the half width (8 + 1) / 2 = 4.5. With u = (j - 1 - 3.5) / 4.5 the three
    // windows are 1 - |u|, (1 + cos(pi * u)) / 2 and 1 - u * u.
    const float facm = 3.5f, facp = 1.0f / 4.5f;
    // Points 1 and 8 mirror each other with |u| = 3.5 / 4.5, so one expected value serves both;
    // window 0 gives 1 - 0.7778 = 0.2222.
    for (int j : {1, 8}) {
        EXPECT_NEAR(DataWindow(j, facm, facp, 0), 0.2222222, 1e-6);
        EXPECT_NEAR(DataWindow(j, facm, facp, 1), 0.1169778, 1e-6);
        EXPECT_NEAR(DataWindow(j, facm, facp, 2), 0.3950617, 1e-6);
    }
    // The two middle points have |u| = 0.5 / 4.5, close to the peak of each window.
    for (int j : {4, 5}) {
        EXPECT_NEAR(DataWindow(j, facm, facp, 0), 0.8888889, 1e-6);
        EXPECT_NEAR(DataWindow(j, facm, facp, 1), 0.9698463, 1e-6);
        EXPECT_NEAR(DataWindow(j, facm, facp, 2), 0.9876543, 1e-6);
    }
    // A window number outside 0 to 2 weighs each point with 0. That is why the spectrum call with
    // window 3 further down has nothing to normalise by and ends in an error.
    EXPECT_EQ(DataWindow(2, facm, facp, 3), 0.0f);

    std::vector<double> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[static_cast<std::size_t>(i)] = std::sin(i * 0.3);
    const auto s = ToVector(ramp);
    NCDataVector<float> p(9, 5.0f);
    // A segment of 12, which is not a power of two, is refused without an exception, and the
    // output keeps its 5s.
    FFT::PowerSpectrum(&s, 12, true, 0, 0, 0, &p);
    EXPECT_EQ(Values(p), std::vector<float>(9, 5.0f));
    // Returns the text of the error the call raises, or an empty string when it succeeds, so that
    // refusals and a good call can be checked alike.
    auto text = [&](int iSegment, int iWindow, const NCDataVector<float>& v) {
        try {
            FFT::PowerSpectrum(&v, iSegment, true, 0, 0, iWindow, &p);
        } catch (const NCError& e) {
            return e.GetInvariantText();
        }
        return std::string();
    };
    EXPECT_EQ(text(16, 3, s), "Power spectrum could not be computed.");
    EXPECT_EQ(text(1, 0, s), "Power spectrum could not be computed.");
    EXPECT_EQ(text(16, 0, NCDataVector<float>()), "Power spectrum could not be computed.");
    // The same call with a usable segment, window and input must not raise anything, which shows
    // that the refusals above come from their arguments.
    EXPECT_EQ(text(16, 0, s), "");
}

// The output is not resized: one shorter than the entries an analysis
// writes receives the entries it has, in order, and the write beyond its end
// fails the vector's own index check; nothing else is raised for it.
TEST(FFTOutput, AShortOutputTakesItsEntriesAndFailsTheIndexCheckBeyond)
{
    const auto x = ToVector({1, 2, 3, 4, 5});
    std::vector<double> wave(100);
    for (int i = 0; i < 100; ++i)
        wave[static_cast<std::size_t>(i)] = std::sin(i * 0.3);
    const auto s = ToVector(wave);
    NCDataVector<float> autoFull(3, 0.0f), crossFull(5, 0.0f), spectrumFull(9, 0.0f);
    // The full-length results come first and serve as the reference for the short outputs below.
    FFT::AutoCorrelation(&x, FFT::DetrendMean, 2, &autoFull);
    FFT::CrossCorrelation(&x, &x, FFT::DetrendMean, 2, &crossFull);
    FFT::PowerSpectrum(&s, 16, true, 0, 0, 0, &spectrumFull);

    // Each size is smaller than what the analysis writes: 2 of 3, 3 of 5, 5 of 9 and 0 of 9.
    const struct
    {
        const char* what;
        int size;
        std::function<void(NCDataVector<float>*)> call;
        const NCDataVector<float>* full;
    } cases[] = {
        {"auto", 2, [&](NCDataVector<float>* out) { FFT::AutoCorrelation(&x, FFT::DetrendMean, 2, out); }, &autoFull},
        {"cross", 3, [&](NCDataVector<float>* out) { FFT::CrossCorrelation(&x, &x, FFT::DetrendMean, 2, out); },
         &crossFull},
        {"spectrum", 5, [&](NCDataVector<float>* out) { FFT::PowerSpectrum(&s, 16, true, 0, 0, 0, out); },
         &spectrumFull},
        {"empty", 0, [&](NCDataVector<float>* out) { FFT::PowerSpectrum(&s, 16, false, 0, 0, 0, out); }, &spectrumFull},
    };
    for (const auto& c : cases) {
        // The fill of 7 makes an entry that was never written stand out against the full result.
        NCDataVector<float> out(c.size, 7.0f);
        std::string condition;
        try {
            c.call(&out);
        } catch (const PreconditionViolation& e) {
            condition = e.Condition();
        }
        // The expected text is the vector's own index condition. If no exception came, the string
        // would still be empty and the comparison would fail.
        EXPECT_EQ(condition, "ix > 0 && ix <= miNumValues") << c.what;
        ASSERT_EQ(out.Size(), c.size) << c.what;
        for (int k = 1; k <= c.size; ++k) {
            EXPECT_EQ(out[k], (*c.full)[k]) << c.what << " " << k;
        }
    }
    // A spectrum that cannot be formed still says so first.
    NCDataVector<float> shortOut(2, 7.0f);
    try {
        FFT::PowerSpectrum(&s, 16, true, 0, 0, 3, &shortOut);
        ADD_FAILURE() << "a zero window gave a spectrum";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "Power spectrum could not be computed.");
    }
    // The error comes before the first write, so even the two entries that exist keep their 7s.
    EXPECT_EQ(Values(shortOut), std::vector<float>(2, 7.0f));
}

TEST(FrequencyHistogram, WidthsAndIndexes)
{
    EXPECT_DOUBLE_EQ(FrequencyHistogram::binwidth(0, 10, 4), 5);
    EXPECT_DOUBLE_EQ(FrequencyHistogram::binwidth(0, 10, 3), 5.5);
    EXPECT_NEAR(FrequencyHistogram::binwidth(0, 1, 10), 0.3, 1e-15);
    EXPECT_DOUBLE_EQ(FrequencyHistogram::binwidth(0, 100, 2), 70);
    // Equal ends leave no range to divide, and the width falls back to 1 whatever number of
    // classes is asked for.
    EXPECT_DOUBLE_EQ(FrequencyHistogram::binwidth(3, 3, 7), 1);
    // A value on an edge belongs to the class above it: 5 / 5 = 1.
    EXPECT_EQ(FrequencyHistogram::bindex(5, 0, 5, 3), 1);
    // The last argument is the highest class allowed. A negative one still gives class 0, so the
    // result can serve as an index.
    EXPECT_EQ(FrequencyHistogram::bindex(5, 0, 5, -1), 0);
    // 12 / 5 would be class 2, which is cut back to the highest class 1.
    EXPECT_EQ(FrequencyHistogram::bindex(12, 0, 5, 1), 1);
    EXPECT_EQ(FrequencyHistogram::bindex(0, 0, 5, 3), 0);
    // Within the tolerance below an edge is the class above it.
    EXPECT_EQ(FrequencyHistogram::bindex(4.99999, 0, 5, 3), 1);
}

TEST(FrequencyHistogram, HistogramsAndDotPlots)
{
    FrequencyHistogram h;
    FrequencyHistogram::HistogramInfo info;
    h.CreateHistogram(ToVector({1, 2, 2, 3, 9}), info);
    // The classes start at 1 and are 3.5 wide, with edges 1, 4.5, 8 and 11.5. The values 1, 2, 2,
    // 3 fall into the first and 9 into the last.
    EXPECT_EQ(Values(info.mCounts), (std::vector<float>{4, 0, 1}));
    EXPECT_EQ(Values(info.mMidPoints), (std::vector<float>{2.75f, 6.25f, 9.75f}));
    // The sets hold positions in the input, counted from 1, not the values; both 2s therefore
    // appear, as 2 and 3.
    EXPECT_EQ(info.mvecObservations[0], (std::set<int>{1, 2, 3, 4}));
    EXPECT_TRUE(info.mvecObservations[1].empty());
    EXPECT_EQ(info.mvecObservations[2], (std::set<int>{5}));

    // x starts longer than the data and height starts empty, so both shrinking and growing of the
    // outputs are exercised.
    NCDataVector<float> x(9, 1.0f), height;
    float fStart = 0, fEnd = 0;
    h.CreateDotPlotHistogram(ToVector({1, 2, 2, 3, 9}), x, height, fStart, fEnd);
    // Dots of the same class are stacked in input order: the first four values get heights 1 to 4
    // over the midpoint 2.75, and 9 starts a new stack.
    EXPECT_EQ(Values(height), (std::vector<float>{1, 2, 3, 4, 1}));
    EXPECT_EQ(Values(x), (std::vector<float>{2.75f, 2.75f, 2.75f, 2.75f, 9.75f}));
    // Start and end are the smallest and largest data values, not the outer class edges.
    EXPECT_EQ(fStart, 1.0f);
    EXPECT_EQ(fEnd, 9.0f);

    h.CreateHistogram(ToVector({0.25, 0.5, 0.75}), info);
    // The midpoints 0.35 and 0.65 mean edges at 0.2, 0.5 and 0.8. The value 0.5 lies on the middle
    // edge and goes to the upper class, which makes 1 and 2.
    EXPECT_EQ(Values(info.mCounts), (std::vector<float>{1, 2}));
    EXPECT_NEAR(info.mMidPoints[1], 0.35, 1e-6);
    EXPECT_NEAR(info.mMidPoints[2], 0.65, 1e-6);

    h.CreateHistogram(ToVector({-99, -99}), info);
    // With no value present there is still one class, with a count of 0 and an empty set, so a
    // caller can read class 1.
    EXPECT_EQ(Values(info.mCounts), (std::vector<float>{0}));
    EXPECT_TRUE(info.mvecObservations[0].empty());
}

TEST(FrequencyHistogram, CountsLikeNumpyHistogram)
{
    auto ref = ClusterTest::Read("histograms.txt");
    FrequencyHistogram h;
    for (int k = 0; k < 3; ++k) {
        const auto values = ToVector(ClusterTest::Flat(ref["values" + std::to_string(k)]));
        const auto edges = ClusterTest::Flat(ref["edges" + std::to_string(k)]);
        const auto counts = ClusterTest::Flat(ref["counts" + std::to_string(k)]);
        FrequencyHistogram::HistogramInfo info;
        h.CreateHistogram(values, info);
        ASSERT_EQ(info.mCounts.Size(), static_cast<int>(counts.size())) << k;
        for (int c = 1; c <= info.mCounts.Size(); ++c) {
            EXPECT_EQ(info.mCounts[c], counts[static_cast<std::size_t>(c - 1)]) << k << " class " << c;
            // There is one edge more than there are classes, so class c lies between the edges at
            // c - 1 and c of the zero-based list.
            const double mid = 0.5 * (edges[static_cast<std::size_t>(c - 1)] + edges[static_cast<std::size_t>(c)]);
            EXPECT_NEAR(info.mMidPoints[c], mid, 1e-6 * std::max(1.0, std::fabs(mid))) << k;
        }
    }
}

TEST(FrequencyHistogram, ArrayVariants)
{
    std::vector<double> v{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<double> counts, centres;
    double start = 0, width = 0;
    FrequencyHistogram::MakeHistogram(v.data(), 10, counts, centres, start, width);
    // The classes begin at 1, 4 and 7 with width 3. The value 10 sits on the upper end and is
    // counted in the last class, giving 4 instead of 3.
    EXPECT_EQ(counts, (std::vector<double>{3, 3, 4}));
    EXPECT_EQ(centres, (std::vector<double>{2.5, 5.5, 8.5}));
    EXPECT_EQ(start, 1.0);
    EXPECT_EQ(width, 3.0);
    // Two blocks of three values binned into the same classes.
    std::vector<double> two{0, 1, 2, 3, 4, 5, 6};
    // The values are split in order, 1 to 3 and 4 to 6. Both blocks share the centres, start and
    // width, so their counts can be compared class by class.
    auto blocks = FrequencyHistogram::MakeMultiHistogram(two.data(), 6, 2, centres, start, width);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].size(), blocks[1].size());
    EXPECT_EQ(blocks[0].size(), centres.size());
    double total = 0;
    for (const auto& b : blocks)
        for (double c : b)
            total += c;
    // Each value must be counted once in one of the blocks; none may be lost at the outer edges.
    EXPECT_EQ(total, 6.0);
    try {
        (void)FrequencyHistogram::MakeMultiHistogram(two.data(), 5, 2, centres, start, width);
        // Five present values are enough for two blocks, so the call gets as far as the
        // divisibility check and fails there.
        ADD_FAILURE() << "no exception";
    } catch (const PreconditionViolation& v) {
        EXPECT_EQ(v.Condition(), "iNumValues % iNumHistograms == 0");
        EXPECT_EQ(v.Source(), "submodules/nc-lib/nc/mat/FrequencyHistogram");
    }
    // These arguments are refused with a message for the user, an NCError, where the uneven split
    // above is a violated precondition.
    const auto expectRefusal = [&](const double* values, int iCount, int iBlocks, const std::string& text) {
        try {
            (void)FrequencyHistogram::MakeMultiHistogram(values, iCount, iBlocks, centres, start, width);
            ADD_FAILURE() << text << ": no exception";
        } catch (const NCError& e) {
            EXPECT_EQ(e.GetInvariantText(), text);
        }
    };
    expectRefusal(two.data(), 6, 0, "The number of histograms (0) must be at least 1.");
    expectRefusal(two.data(), 6, -2, "The number of histograms (-2) must be at least 1.");
    expectRefusal(nullptr, 6, 2, "The array of values is null, so its 6 values cannot be read.");
    // No values at all give an empty result, not an error.
    EXPECT_TRUE(FrequencyHistogram::MakeMultiHistogram(two.data(), 0, 2, centres, start, width).empty());
    // Fewer present values than blocks give no histogram, whether or not the
    // count splits into the blocks; the outputs are left as they were.
    const std::vector<std::vector<double>> few = {{0, -99, -99, -99, -99, -99}, {0, -99, 4, -99, -99, -99}};
    for (const auto& values : few) {
        std::vector<double> kept{42};
        double keptStart = 3, keptWidth = 4;
        // 5 does not divide by 2, yet no precondition fails: too few present values end the call
        // before the divisibility is checked.
        EXPECT_TRUE(FrequencyHistogram::MakeMultiHistogram(values.data(), 5, 2, kept, keptStart, keptWidth).empty());
        EXPECT_EQ(kept, std::vector<double>{42});
        EXPECT_EQ(keptStart, 3.0);
        EXPECT_EQ(keptWidth, 4.0);
    }
}

// Few values per block give classes of width 1 from the smallest value: one
// class (or three from three values on) when all are equal, one per value
// otherwise; no value at all leaves the outputs alone.
TEST(FrequencyHistogram, ArrayVariantsWithFewOrEqualValues)
{
    // One input with the histogram it must give. The width is not listed because it is 1 in each
    // case.
    struct Case
    {
        std::vector<double> values; // index 0 is not read
        std::vector<double> counts, centres;
        double start;
    };
    // In {1, 4} the two classes cover 1 to 3 only; the 4 lies beyond them and is counted in the
    // last class. The fourth case adds a missing value and reverses the order, which must change
    // nothing.
    const std::vector<Case> cases = {
        {{0, 5, 5}, {2}, {5.5}, 5},
        {{0, 5, 5, 5}, {3, 0, 0}, {5.5, 6.5, 7.5}, 5},
        {{0, 1, 4}, {1, 1}, {1.5, 2.5}, 1},
        {{0, 4, -99, 1}, {1, 1}, {1.5, 2.5}, 1},
    };
    for (const Case& c : cases) {
        std::vector<double> values = c.values, counts, centres;
        double start = 0, width = 0;
        FrequencyHistogram::MakeHistogram(values.data(), static_cast<int>(values.size()) - 1, counts, centres, start,
                                          width);
        EXPECT_EQ(counts, c.counts) << values.size();
        EXPECT_EQ(centres, c.centres) << values.size();
        EXPECT_EQ(start, c.start) << values.size();
        EXPECT_EQ(width, 1.0) << values.size();
    }
    std::vector<double> none{0, -99, -99}, counts{7}, centres{42};
    double start = 3, width = 4;
    FrequencyHistogram::MakeHistogram(none.data(), 2, counts, centres, start, width);
    // The counts are emptied even though the other three outputs keep their old contents, so an
    // empty count list is the sign that there was no data.
    EXPECT_TRUE(counts.empty());
    EXPECT_EQ(centres, std::vector<double>{42});
    EXPECT_EQ(start, 3.0);
    EXPECT_EQ(width, 4.0);
}

// A dot plot writes the dots of the values present only: the outputs take
// the number of values, a missing value's entries keep what they held or
// are missing where the output grew.
TEST(FrequencyHistogram, DotPlotSkipsMissingValues)
{
    const FrequencyHistogram h;
    NCDataVector<float> x(5, 7.0f), height;
    float fStart = 0, fEnd = 0;
    h.CreateDotPlotHistogram(ToVector({1, -99, 3}), x, height, fStart, fEnd);
    // Cut from 5 to 3 elements, x keeps its old 7 at the missing position. The height grew from
    // nothing, so the same position is missing there. The 3 lies on the upper end and joins the
    // second class, with midpoint 2.5.
    EXPECT_EQ(Values(x), (std::vector<float>{1.5f, 7.0f, 2.5f}));
    EXPECT_EQ(Values(height), (std::vector<float>{1, -99, 1}));
    EXPECT_EQ(fStart, 1.0f);
    EXPECT_EQ(fEnd, 3.0f);
}

// Infinities and NaN have no class: every histogram passes them over as it
// does missing values, wherever they stand (first, inside, last), so its
// results are those of the same values with -99 in their place.
TEST(FrequencyHistogram, ValuesThatAreNotFiniteArePassedOverAsMissingOnes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A NaN in first place matters most: comparisons with it are false, so a minimum or maximum
    // started from it would never be replaced.
    const std::vector<std::vector<double>> cases = {
        {nan, 1, 2, 2, 3, 9},        {1, 2, inf, 2, 3, 9}, {1, 2, 2, 3, 9, -inf},
        {nan, inf, -inf, 4, 0.5, 7}, {nan, nan, nan},      {0.25, nan, 0.5, 0.75, inf},
    };
    const FrequencyHistogram h;
    for (const auto& c : cases) {
        std::vector<double> plain = c;
        for (double& v : plain)
            if (!std::isfinite(v))
                v = -99.0;
        // The array forms (index 0 is not read).
        std::vector<double> a{0}, b{0};
        a.insert(a.end(), c.begin(), c.end());
        b.insert(b.end(), plain.begin(), plain.end());
        // Both runs start from the same contents, so outputs that a run leaves alone, as with no
        // finite value, still compare equal.
        std::vector<double> counts{5}, centres{5}, plainCounts{5}, plainCentres{5};
        double start = 2, width = 3, plainStart = 2, plainWidth = 3;
        const int n = static_cast<int>(c.size());
        FrequencyHistogram::MakeHistogram(a.data(), n, counts, centres, start, width);
        FrequencyHistogram::MakeHistogram(b.data(), n, plainCounts, plainCentres, plainStart, plainWidth);
        EXPECT_EQ(counts, plainCounts) << n;
        EXPECT_EQ(centres, plainCentres) << n;
        EXPECT_EQ(start, plainStart) << n;
        EXPECT_EQ(width, plainWidth) << n;
        // The float forms.
        FrequencyHistogram::HistogramInfo info, plainInfo;
        h.CreateHistogram(ToVector(c), info);
        h.CreateHistogram(ToVector(plain), plainInfo);
        EXPECT_EQ(Values(info.mCounts), Values(plainInfo.mCounts)) << n;
        EXPECT_EQ(Values(info.mMidPoints), Values(plainInfo.mMidPoints)) << n;
        EXPECT_EQ(info.mvecObservations, plainInfo.mvecObservations) << n;
        NCDataVector<float> x, height, plainX, plainHeight;
        float fStart = 0, fEnd = 0, fPlainStart = 0, fPlainEnd = 0;
        h.CreateDotPlotHistogram(ToVector(c), x, height, fStart, fEnd);
        h.CreateDotPlotHistogram(ToVector(plain), plainX, plainHeight, fPlainStart, fPlainEnd);
        EXPECT_EQ(Values(x), Values(plainX)) << n;
        EXPECT_EQ(Values(height), Values(plainHeight)) << n;
        EXPECT_EQ(fStart, fPlainStart) << n;
        EXPECT_EQ(fEnd, fPlainEnd) << n;
    }
    // A class beyond an int's range is the last one asked for; NaN is class 0.
    EXPECT_EQ(FrequencyHistogram::bindex(inf, 0, 1, 3), 3);
    EXPECT_EQ(FrequencyHistogram::bindex(1e300, 0, 1, 3), 3);
    EXPECT_EQ(FrequencyHistogram::bindex(nan, 0, 1, 3), 0);
    // 1e300 / 1e-10 overflows to infinity, so the fast form has to handle a quotient that is no
    // longer finite although its arguments are.
    EXPECT_EQ(FrequencyHistogram::FastBindex(1e300, 0, 1e-10, 7), 7);
}

// The class of a value without the tolerance tests where it is clear of them
// is bindex's class: values on, just inside and just outside the tolerance
// of class edges and of the lower end, at 0, below the normal range and far
// above the last class.
TEST(FrequencyHistogram, FastClassIsTheClassOfBindex)
{
    const double tol = 0.000005;
    int iCompared = 0;
    for (double low : {0.0, 1.5, -3.0, 0.001, 1e6}) {
        for (double width : {1.0, 0.5, 3.0, 0.001, 1e-300}) {
            const int last = 40;
            // The edges run past the last class, 40, so the cut back to it is compared as well.
            for (int k = 0; k <= 45; ++k) {
                const double edge = low + k * width;
                std::vector<double> xs{edge, 0.0, -0.0, std::numeric_limits<double>::denorm_min(), 1e300};
                // The factors 0.999, 1.0 and 1.001 bracket the tolerance closely, where a shortcut
                // that skips the exact test too early would give another class.
                for (double rel : {0.25, 0.5, 0.999, 1.0, 1.001, 2.0, 4.0}) {
                    // This distance grows in powers of two with the larger of the edge and the
                    // lower end. For magnitudes up to 1 it is 2 * tol = 0.00001; for 1e6 it is tol
                    // * 2^20, about 5.24.
                    const double e = std::ldexp(tol, std::ilogb(std::max({std::fabs(edge), std::fabs(low), 1.0})) + 1);
                    // Three distances are tried: one scaled by magnitude, one by the distance of
                    // the edge from the lower end, and one by the class width.
                    for (double d : {rel * e, rel * tol * (k + 1) * width, rel * tol * width})
                        for (double sgn : {-1.0, 1.0})
                            xs.push_back(edge + sgn * d);
                }
                // The neighbouring doubles on either side of the edge are the closest values that
                // are not on it.
                xs.push_back(std::nextafter(edge, -1e308));
                xs.push_back(std::nextafter(edge, 1e308));
                for (double x : xs) {
                    // Quotients that are not finite or exceed 1e9 in size are left out of the
                    // comparison; widths of 1e-300 produce many of them.
                    if (!std::isfinite((x - low) / width) || (x - low) / width > 1e9 || (x - low) / width < -1e9)
                        continue;
                    ASSERT_EQ(FrequencyHistogram::FastBindex(x, low, width, last),
                              FrequencyHistogram::bindex(x, low, width, last))
                        << "x " << x << " low " << low << " width " << width;
                    ++iCompared;
                }
            }
        }
    }
    // Guards against the filter above discarding so much that the test passes without comparing
    // anything.
    EXPECT_GT(iCompared, 10000);
}

// The counts of many values in three blocks on 1, 2 and 8 threads are those
// of bindex value by value: values on class edges (ties), missing values
// (the first one too), and a zero of either sign first with the other sign
// in a later chunk of values (the lower end keeps the first one's sign).
TEST(FrequencyHistogram, CountsOfManyValuesAreBindexsOnAnyThreadCount)
{
    // Puts the processor count back when the test ends, also when a failed ASSERT returns early,
    // so that later tests do not run with the 8 set here.
    struct ProcessorCount
    {
        int miSaved = NCMultiThreading::ThreadingControl::GetNumberOfProcessors();
        ~ProcessorCount() { NCMultiThreading::ThreadingControl::SetNumberOfProcessors(miSaved); }
    } restore;
    NCMultiThreading::ThreadingControl::SetThreadingIsOn(true);
    const int iCount = 3 * 100000;
    unsigned long long x = 99;
    for (double firstZero : {0.0, -0.0}) {
        std::vector<double> v(static_cast<std::size_t>(iCount) + 1, 0.0);
        for (int i = 1; i <= iCount; ++i) {
            // A fixed generator that wraps modulo 2^64, so each run sees the same data. The top 53
            // bits divided by 2^53 give u in [0, 1).
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = static_cast<double>(x >> 11) / 9007199254740992.0;
            // About one value in twenty is missing. The rest are multiples of 0.125 from 2.5 to
            // 50, so many of them coincide with class edges and none of them is 0.
            v[static_cast<std::size_t>(i)] = u < 0.05 ? -99.0 : std::round(u * 400.0) / 8.0;
        }
        v[1] = -99.0;
        // The two zeros are therefore the smallest values. They compare equal, so which one
        // becomes the lower end depends on the order in which the threads' partial minima are
        // combined.
        v[2] = firstZero;
        v[40000] = -firstZero;
        for (int P : {1, 2, 8}) {
            NCMultiThreading::ThreadingControl::SetNumberOfProcessors(P);
            std::vector<double> centres;
            double start = 1, width = 0;
            const auto blocks = FrequencyHistogram::MakeMultiHistogram(v.data(), iCount, 3, centres, start, width);
            // A range above 20 keeps the scale at 1: start and width are the
            // classes' own.
            EXPECT_EQ(std::signbit(start), std::signbit(firstZero)) << P;
            ASSERT_EQ(blocks.size(), 3u);
            const int last = static_cast<int>(centres.size()) - 1;
            for (int j = 0; j < 3; ++j) {
                std::vector<double> expected(centres.size(), 0.0);
                // Block j covers the positions from j * 100000 + 1 to (j + 1) * 100000, since
                // index 0 is not read.
                for (int i = j * 100000 + 1; i <= (j + 1) * 100000; ++i) {
                    if (v[static_cast<std::size_t>(i)] != -99.0)
                        expected[static_cast<std::size_t>(
                            FrequencyHistogram::bindex(v[static_cast<std::size_t>(i)], start, width, last))] += 1.0;
                }
                // The counts are whole numbers far below 2^53, so they are exact in double and
                // must match exactly for each thread count.
                EXPECT_EQ(blocks[static_cast<std::size_t>(j)], expected) << "block " << j << " threads " << P;
            }
        }
    }
}
