// The wavelet structure table: the rebuilt signal, the level shares, the
// approximation and detail parts of the selected levels adding up to the
// signal, the refusals, and the column labels.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <locale>
#include <memory>

#include "submodules/nc-lib/nc/project/TableTestProject.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ProjectDataWavelet.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
// A level selection as the table reads it: element 0 unused, then one flag
// per level.
struct Levels
{
    // A plain bool array, because the table takes a const bool pointer and std::vector<bool> packs
    // its flags and cannot supply one.
    std::unique_ptr<bool[]> flags;
    // The array is one longer than the list, so flag L belongs to level L: {true, false, true}
    // sets flags[1] and flags[3].
    Levels(std::initializer_list<bool> levels) : flags(new bool[levels.size() + 1])
    {
        // new bool[] leaves its elements uninitialised, so the unused element is set too.
        flags[0] = false;
        size_t L = 1;
        for (bool b : levels)
            flags[L++] = b;
    }
    const bool* get() const { return flags.get(); }
};

// Converts to standard strings so that gtest can compare whole label lists and print them on
// failure.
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
    // A sine, a quadratic trend reaching 0.64 at k = 64, and a spike at k = 30. The trend is
    // worked out in double from the left, so the division by N does not truncate.
    for (int k = 1; k <= N; ++k)
        signal(k, static_cast<float>(std::sin(0.2 * k) + 0.01 * k * k / N + (k == 30 ? 1.0 : 0.0)));
    WaveletOptions o;
    // Keeps the options in step with the DetrendNone passed to ForwardTransform below.
    o.SetDetrend(Wavelet::DetrendNone);
    Wavelet::WaveletFilters dec = Wavelet::GetDecompositionFilter(o.GetWaveletFunction(), o.GetWaveletOrder());
    long double a = 0, b = 0;
    // The returned vector is owned here; a and b go on to the table together with the
    // coefficients.
    std::unique_ptr<NCDataVector<float>> wc(
        Wavelet::ForwardTransform(&signal, dec, Wavelet::DetrendNone, a, b, nullptr, true));
    dec.CleanUp();
    NCDataVector<float> shares(6);
    // Shares are fractions and the table shows percent: level 3 is given as 0.15 and read back as
    // 15 from row 2.
    for (int L = 1; L <= 6; ++L)
        shares(L, 0.05f * static_cast<float>(L));
    const ColumnIDs columns(ProjectDataWavelet::CreateWSStrings(N), "h", *p, ColumnIDs::String, 0);
    const ProjectDataWavelet maker(*p);
    // Two fixed rows plus an approximation and a detail row per selected level: 2 + 2 * 2 = 6
    // rows.
    const Levels oneAndThree{true, false, true, false, false, false};
    const auto table = maker.GetWaveletStructure(wc.get(), &o, oneAndThree.get(), &shares, &columns, a, b);
    ASSERT_EQ(table->mData.SizeRows(), 6);
    ASSERT_EQ(table->mData.SizeColumns(), N);
    EXPECT_EQ(*table->mRowIDs.GetNames(1), (std::vector<std::string>{"A0", "SS (%)", "A1", "D1", "A3", "D3"}));
    const NCFloatMatrix& M = table->mData;
    // With 64 coefficients, A3 is built from 1..8, D3 from 9..32 (level 2 is not selected, so its
    // details fall in here) and D1 from 33..64. A1 in row 3 stays out of the sum, since it covers
    // 1..32 again.
    for (int k = 1; k <= N; ++k) {
        EXPECT_NEAR(M[1][k], signal[k], 2e-5) << k;
        // The last approximation and the detail rows use every coefficient once.
        EXPECT_NEAR(M[5][k] + M[4][k] + M[6][k], M[1][k], 2e-5) << k;
    }
    for (int L = 1; L <= 6; ++L)
        EXPECT_FLOAT_EQ(M[2][L], 5.0f * static_cast<float>(L));
    // Six levels fill six of the 64 columns; the rest of the share row holds the missing value
    // -99.
    EXPECT_EQ(M[2][7], -99.0f);

    // More levels than columns trips the matrix's index check; options naming
    // no wavelet and a missing argument are refused.
    const ColumnIDs four(ProjectDataWavelet::CreateWSStrings(4), "h", *p, ColumnIDs::String, 0);
    const NCDataVector<float> four_wc(4, 1.0f);
    const Levels none6{false, false, false, false, false, false};
    EXPECT_THROW(maker.GetWaveletStructure(&four_wc, &o, none6.get(), &shares, &four, a, b), PreconditionViolation);
    WaveletOptions none;
    none.SetWaveletOrder(40);
    EXPECT_THROW(maker.GetWaveletStructure(wc.get(), &none, none6.get(), &shares, &columns, a, b), NCError);
    EXPECT_THROW(maker.GetWaveletStructure(wc.get(), &o, nullptr, &shares, &columns, a, b), NCError);

    EXPECT_EQ(Strings(ProjectDataWavelet::CreateWSStrings(3)), (std::vector<std::string>{"WC_1", "WC_2", "WC_3"}));
    EXPECT_TRUE(Strings(ProjectDataWavelet::CreateWSStrings(0)).empty());
    // The arguments are the number of labels and the block length; each label is the middle
    // position of its block, the lower one when the length is even: 1..5 gives 3, 1..4 gives 2.
    EXPECT_EQ(Strings(ProjectDataWavelet::CreateNumStrings(3, 5)), (std::vector<std::string>{"3", "8", "13"}));
    EXPECT_EQ(Strings(ProjectDataWavelet::CreateNumStrings(2, 4)), (std::vector<std::string>{"2", "6"}));
}

TEST(ProjectDataWavelet, ColumnLabelsWriteTheirNumbersInTheGlobalLocale)
{
    struct Grouping : std::numpunct<char>
    {
        char do_thousands_sep() const override { return ','; }
        // The character with value 3, not the digit '3': digits are grouped in threes.
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes ownership of the facet, so nothing deletes it here.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    const std::vector<std::string> labels = Strings(ProjectDataWavelet::CreateWSStrings(1000));
    const std::vector<std::string> positions = Strings(ProjectDataWavelet::CreateNumStrings(2, 1000));
    // Restored before the first assertion, because a failing ASSERT_EQ leaves the test at once and
    // later tests would inherit the grouping.
    std::locale::global(previous);
    ASSERT_EQ(labels.size(), 1000u);
    EXPECT_EQ(labels[998], "WC_999");
    EXPECT_EQ(labels[999], "WC_1,000");
    EXPECT_EQ(positions, (std::vector<std::string>{"500", "1,500"}));
}

namespace
{
// Element 1 is the first value, so the copy starts one past the start of the buffer.
std::vector<float> Values(const NCDataVector<float>& v)
{
    return std::vector<float>(v.GetBuffer() + 1, v.GetBuffer() + 1 + v.Size());
}

std::vector<float> RowOf(const ProjectData& t, int r)
{
    std::vector<float> v;
    for (int c = 1; c <= t.mData.SizeColumns(); ++c)
        v.push_back(t.mData[r][c]);
    return v;
}
} // namespace

// Rows are compared for exact equality, not within a tolerance, so the table has to reach the same
// floats as a direct BackwardTransform of the masked coefficients.
TEST(ProjectDataWavelet, EachPartRowRebuildsItsRangeOfCoefficients)
{
    auto p = TableTestProject::Make();
    const WaveletOptions o;
    Wavelet::WaveletFilters rec = Wavelet::GetReconstructionFilter(o.GetWaveletFunction(), o.GetWaveletOrder());
    // The signal rebuilt from the coefficients first..last alone.
    const auto part = [&rec](const NCDataVector<float>& wc, int first, int last, int N) {
        // Zeros everywhere outside first..last, at full length, so each kept coefficient stays at
        // its own level and position.
        NCDataVector<float> kept(wc.Size(), 0.0f);
        for (int k = first; k <= last; ++k)
            kept(k, wc[k]);
        NCDataVector<float> out(N);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a lambda that
        // returns a value.
        EXPECT_NE(Wavelet::BackwardTransform(&kept, rec, Wavelet::DetrendNone, N, 0.0, 0.0, &out), nullptr);
        return Values(out);
    };
    const auto coefficients = [](int C) {
        NCDataVector<float> wc(C);
        for (int k = 1; k <= C; ++k)
            wc(k, static_cast<float>(std::sin(0.37 * k) + 0.001 * k));
        return wc;
    };
    const ProjectDataWavelet maker(*p);
    {
        // Only the coarser of two levels: its approximation 1..256, its
        // details 257..1024 (those of level 1 included).
        const NCDataVector<float> wc = coefficients(1024);
        const ColumnIDs columns(ProjectDataWavelet::CreateWSStrings(1024), "h", *p, ColumnIDs::String, 0);
        const NCDataVector<float> shares(2, 0.5f);
        // Level 2 keeps 1024 / 4 = 256 coefficients for its approximation. As level 1 is not
        // selected, D2 runs on to the end.
        const Levels second{false, true};
        const auto t = maker.GetWaveletStructure(&wc, &o, second.get(), &shares, &columns, 0, 0);
        ASSERT_EQ(t->mData.SizeRows(), 4);
        EXPECT_EQ(*t->mRowIDs.GetNames(1), (std::vector<std::string>{"A0", "SS (%)", "A2", "D2"}));
        EXPECT_EQ(RowOf(*t, 3), part(wc, 1, 256, 1024));
        EXPECT_EQ(RowOf(*t, 4), part(wc, 257, 1024, 1024));
    }
    {
        // 16 coefficients: level 4 leaves the first coefficient alone for its
        // approximation, level 5 none.
        const NCDataVector<float> wc = coefficients(16);
        const ColumnIDs columns(ProjectDataWavelet::CreateWSStrings(16), "h", *p, ColumnIDs::String, 0);
        const NCDataVector<float> shares(5, 0.2f);
        const Levels fourAndFive{false, false, false, true, true};
        const auto t = maker.GetWaveletStructure(&wc, &o, fourAndFive.get(), &shares, &columns, 0, 0);
        ASSERT_EQ(t->mData.SizeRows(), 6);
        EXPECT_EQ(*t->mRowIDs.GetNames(1), (std::vector<std::string>{"A0", "SS (%)", "A4", "D4", "A5", "D5"}));
        EXPECT_EQ(RowOf(*t, 3), part(wc, 1, 1, 16));
        EXPECT_EQ(RowOf(*t, 4), part(wc, 2, 16, 16));
        // 16 / 32 leaves no coefficient for A5, which gives a row of zeros, not of missing values.
        // D5 then takes what A4 was built from, so the row below equals A4.
        EXPECT_EQ(RowOf(*t, 5), std::vector<float>(16, 0.0f));
        EXPECT_EQ(RowOf(*t, 6), part(wc, 1, 1, 16));
    }
    // Coefficients that cannot rebuild one value per column are refused, not
    // answered with rows of missing values.
    const ColumnIDs columns(ProjectDataWavelet::CreateWSStrings(64), "h", *p, ColumnIDs::String, 0);
    const NCDataVector<float> share(1, 1.0f);
    const Levels first{true};
    // Against 64 columns: too few and no power of two, a power of two but half the length, and
    // empty.
    for (int C : {48, 32, 0}) {
        const NCDataVector<float> wc = coefficients(C);
        EXPECT_THROW(maker.GetWaveletStructure(&wc, &o, first.get(), &share, &columns, 0, 0), NCError) << C;
    }
    const ColumnIDs fortyEight(ProjectDataWavelet::CreateWSStrings(48), "h", *p, ColumnIDs::String, 0);
    const NCDataVector<float> wc48 = coefficients(48);
    // The same 48 coefficients are accepted with 48 columns. The single share fills one column of
    // its row, which accounts for all 47 missing values, so the rebuilt rows have none.
    EXPECT_EQ(maker.GetWaveletStructure(&wc48, &o, first.get(), &share, &fortyEight, 0, 0)->mData.GetNumMisVal(), 47);
    // The part lambda holds these filters by reference, so they are released only after its last
    // call.
    rec.CleanUp();
}
