// Wavelet denoising of spectra (rows) and time series (columns): the
// identity and the removed trend when every coefficient is kept, lengths
// with and without padding, missing values, summaries and stored records.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

#include "ErrorOf.h"
#include "FilterFixtures.h"
#include "FilterStreamTestUtil.h"
#include "SpectralTestProject.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/WDSModel.h"
#include "nc/spectral/WaveletSummaryText.h"
#include "utl/Precondition.h"

namespace
{
// Element (i, j) is sin(0.3j + i) + 0.05j + i, so a row has its own level i, a slope of 0.05 per
// column and a wave: a mean and a linear trend exist to be removed. Since the sine is at least -1
// and i at least 1, values stay above zero and cannot collide with -99, the missing value.
NCDataMatrix<float> Signals(int rows, int cols)
{
    // Indices run from 1. Parentheses with a third argument write an element; the tests read with
    // brackets, as in x[i][j].
    NCDataMatrix<float> m(rows, cols);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            m(i, j, static_cast<float>(std::sin(0.3 * j + i) + 0.05 * j + i));
    return m;
}

// Gives the coefficient numbers 1 to n in ascending order. For n equal to the signal length this
// selects every coefficient, for a smaller n the first n.
NCIntVector Range(int n)
{
    NCIntVector v(n);
    for (int k = 1; k <= n; ++k)
        v(k) = k;
    return v;
}

// Copies a matrix into nested standard vectors so that one EXPECT_EQ compares size and contents
// together. The floats are compared with ==, without a tolerance.
std::vector<std::vector<float>> Values(const NCDataMatrix<float>& m)
{
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= m.SizeRows(); ++r)
        rows.push_back(FilterFixtures::Row(m, r));
    return rows;
}

// Sets just the detrend mode and the padding; the wavelet and its order stay at the defaults of
// WaveletOptions, so filters built from it differ in these two points alone.
WaveletOptions Options(Wavelet::DetrendMode e, bool bPad)
{
    WaveletOptions o;
    o.SetDetrend(e);
    o.SetUsePadding(bPad);
    return o;
}
} // namespace

// Uses the complete coefficient set as a check on the transform pair: with nothing dropped,
// forward and inverse transform must cancel, and what remains different from the input is the
// removed trend or a filled gap.
TEST(WDSModel, KeepingEveryCoefficientGivesTheSignalWithoutItsTrend)
{
    auto project = SpectralTestProject::Make();
    // 64 is a power of two, so the numbers 1 to 64 cover the whole transform even though padding
    // is switched on.
    NCDataMatrix<float> x = Signals(4, 64);
    // The gap lies inside the row, with a value on both sides, which the expected value below
    // relies on.
    x(2, 10, -99.0f);
    const NCIntVector all = Range(64);
    const WaveletOptions none = Options(Wavelet::DetrendNone, true);
    auto f = WDSModel::Create(project, &all, nullptr, &none, -99.0f, nullptr, {});
    const NCDataMatrix<float> r = f->Transform(&x, {}, false, nullptr);
    ASSERT_EQ(r.SizeColumns(), 64);
    // For the gap the expected value is the mean of columns 9 and 11, about (1.450 + 1.718) / 2 =
    // 1.584. The value overwritten there was about 1.541, so a filter that merely returned the
    // signal's formula would not pass.
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 64; ++j) {
            // The missing value comes back as the interpolated one.
            const float expected = (i == 2 && j == 10) ? 0.5f * (x[2][9] + x[2][11]) : x[i][j];
            // The tolerance absorbs float rounding in the two transforms; the values themselves
            // reach about 8.
            EXPECT_NEAR(r[i][j], expected, 2e-5) << i << "," << j;
        }
    // Same coefficients, but with the mean removed before the transform. The result stays centred:
    // the filter does not add the mean back, so the expected value is x minus the row mean.
    const WaveletOptions mean = Options(Wavelet::DetrendMeanMode, true);
    auto g = WDSModel::Create(project, &all, nullptr, &mean, -99.0f, nullptr, {});
    const NCDataMatrix<float> c = g->Transform(&x, {}, false, nullptr);
    // The mean is summed in double, so that the reference adds almost no rounding of its own to
    // the comparison.
    double m1 = 0.0;
    for (int j = 1; j <= 64; ++j)
        m1 += x[1][j] / 64.0;
    for (int j = 1; j <= 64; ++j)
        EXPECT_NEAR(c[1][j], x[1][j] - m1, 3e-5) << j;

    // A row without values fails the call; no rows give no rows.
    NCDataMatrix<float> holes(x);
    // Only row 3 is emptied. The other rows could still be denoised, yet the call throws instead
    // of returning a partly filled matrix.
    for (int j = 1; j <= 64; ++j)
        holes(3, j, -99.0f);
    EXPECT_THROW(f->Transform(&holes, {}, false, nullptr), Exception);
    // A matrix with no rows but 64 columns is valid input and keeps its column count in the
    // result. This differs from a null matrix pointer, which the filter refuses in
    // NoRowsAndNoTarget.
    const NCDataMatrix<float> empty(0, 64);
    const NCDataMatrix<float> e = f->Transform(&empty, {}, false, nullptr);
    EXPECT_EQ(e.SizeRows(), 0);
    EXPECT_EQ(e.SizeColumns(), 64);
}

TEST(WDSModel, LengthsPaddingAndTimeSeries)
{
    auto project = SpectralTestProject::Make();
    const NCDataMatrix<float> x = Signals(3, 100);
    // Number 120 lies beyond the 100 columns, so it exists only when padding lengthens the row.
    // The result still has to come back with the original 100 columns.
    const NCIntVector kept{1, 2, 3, 4, 120};
    const WaveletOptions pad = Options(Wavelet::DetrendMeanMode, true);
    auto f = WDSModel::Create(project, &kept, nullptr, &pad, 80.0f, nullptr, {});
    const NCDataMatrix<float> r = f->Transform(&x, {}, false, nullptr);
    EXPECT_EQ(r.SizeRows(), 3);
    EXPECT_EQ(r.SizeColumns(), 100);
    // Without padding 100 coefficients exist: number 120 cannot run.
    const WaveletOptions flat = Options(Wavelet::DetrendMeanMode, false);
    auto g = WDSModel::Create(project, &kept, nullptr, &flat, 80.0f, nullptr, {});
    EXPECT_THROW(g->Transform(&x, {}, false, nullptr), Exception);
    // Same options and same length as the filter that just failed, with numbers that all lie
    // within 100. It shows that the number 120 was the obstacle, not a length that is no power of
    // two.
    const NCIntVector few{1, 2, 3};
    auto h = WDSModel::Create(project, &few, nullptr, &flat, 80.0f, nullptr, {});
    EXPECT_EQ(h->Transform(&x, {}, false, nullptr).SizeColumns(), 100);

    // The time-series filter denoises each column along the observations.
    project->AddNumberedVariables(1);
    // The first variable added to a fresh test project has the ID 101. The cast gives null if the
    // entry is missing or of another type, hence the assertion before it is used as target.
    const VariableInfo* pTarget = dynamic_cast<const VariableInfo*>(project->GetVariables().GetInfo(101u));
    ASSERT_NE(pTarget, nullptr);
    const NCIntVector low{1, 2, 3, 4, 5, 6, 7, 8};
    // The 2 after the null detail levels is the decimation number. Transform does not apply it: 64
    // observations go in and 64 come out below, and the values equal those of the spectral filter,
    // which has no such setting.
    auto ts = WDTSModel::Create(project, &low, nullptr, &pad, 90.0f, nullptr, 2, pTarget, {});
    auto sp = WDSModel::Create(project, &low, nullptr, &pad, 90.0f, nullptr, {});
    NCDataMatrix<float> series = Signals(3, 64);
    // Turns three signals of 64 values into three columns of 64 observations, the layout the
    // time-series filter works along.
    series.Transpose();
    const NCDataMatrix<float> byColumn = ts->Transform(&series, {}, false, nullptr);
    ASSERT_EQ(byColumn.SizeRows(), 64);
    ASSERT_EQ(byColumn.SizeColumns(), 3);
    // The same data turned back into rows for the spectral filter. Element (i, j) of one result
    // must equal element (j, i) of the other exactly, so both filters have to run the same
    // arithmetic.
    NCDataMatrix<float> rows(series);
    rows.Transpose();
    const NCDataMatrix<float> byRow = sp->Transform(&rows, {}, false, nullptr);
    for (int i = 1; i <= 64; ++i)
        for (int j = 1; j <= 3; ++j)
            EXPECT_EQ(byColumn[i][j], byRow[j][i]);
    // Apart from the null target the arguments are those accepted above, so the target alone
    // causes the refusal, and it comes when the filter is built, not at Transform.
    EXPECT_THROW(WDTSModel::Create(project, &low, nullptr, &pad, 90.0f, nullptr, 2, nullptr, {}), Exception);

    // A filter takes the settings it is given; Transform refuses those that
    // cannot run: an order that names no wavelet, numbers out of order but
    // in range run as the same numbers sorted.
    WaveletOptions unknown = pad;
    // Create accepts this order without complaint; the error appears only once Transform needs the
    // wavelet.
    unknown.SetWaveletOrder(40);
    auto u = WDSModel::Create(project, &few, nullptr, &unknown, 80.0f, nullptr, {});
    try {
        u->Transform(&x, {}, false, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // The data holds no missing value here. The text is shared with rows that have no values,
        // so a caller cannot tell the two causes apart by it.
        EXPECT_EQ(e.GetInvariantText(), "One or more observations contain only missing values.");
    }
    // The same three numbers as in the sorted filter above, with the same options, so the results
    // must agree exactly.
    const NCIntVector shuffled{3, 1, 2};
    const NCDataMatrix<float> byShuffled =
        WDSModel::Create(project, &shuffled, nullptr, &flat, 80.0f, nullptr, {})->Transform(&x, {}, false, nullptr);
    const NCDataMatrix<float> bySorted = h->Transform(&x, {}, false, nullptr);
    for (int j = 1; j <= 100; ++j)
        EXPECT_EQ(byShuffled[2][j], bySorted[2][j]) << j;
}

// No rows to denoise are refused with the text of rows without values; a
// time-series filter needs its target variable, to be built and to be
// written (an empty one, made to be read into, writes no record).
TEST(WDSModel, NoRowsAndNoTarget)
{
    auto project = SpectralTestProject::Make();
    project->AddNumberedVariables(1);
    const auto* pTarget = dynamic_cast<const VariableInfo*>(project->GetVariables().GetInfo(101u));
    ASSERT_NE(pTarget, nullptr);
    const NCIntVector kept{1, 2};
    const WaveletOptions o = Options(Wavelet::DetrendNone, true);
    // Held through the base class so that both filter kinds pass through the same check.
    const std::shared_ptr<SpectralModel> filters[] = {
        WDSModel::Create(project, &kept, nullptr, &o, 90.0f, nullptr, {}),
        WDTSModel::Create(project, &kept, nullptr, &o, 90.0f, nullptr, 2, pTarget, {}),
    };
    for (const auto& f : filters) {
        SCOPED_TRACE(f->GetTransformName(SpectralModel::eAbbreviation));
        EXPECT_EQ(ErrorOf([&] { f->Transform(nullptr, {}, false, nullptr); }),
                  "One or more observations contain only missing values.");
    }
    EXPECT_EQ(ErrorOf([&] { WDTSModel::Create(project, &kept, nullptr, &o, 90.0f, nullptr, 2, nullptr, {}); }),
              "Target variable is not set.");
    auto empty = WDTSModel::Create(project);
    empty->SetObservationInfos(project->AddNumberedObservations(3), {1});
    std::ostringstream os;
    // Refusal to write is reported through the stream's fail state and not by an exception, so
    // code that stores a filter has to look at the stream afterwards.
    os << *empty;
    EXPECT_TRUE(os.fail());
}

TEST(WDSModel, NamesAndSummaries)
{
    auto project = SpectralTestProject::Make();
    // Built from the project alone, without coefficients or options: type, names and limits must
    // be available before a record is read into the filter.
    auto empty = WDSModel::Create(project);
    EXPECT_EQ(empty->GetFilterType(), SpectralModel::eWDS);
    EXPECT_EQ(empty->GetMinNumObservations(), 1);
    EXPECT_TRUE(empty->IsSmoothing());
    EXPECT_FALSE(empty->TransformsToNewVariables());
    EXPECT_EQ(empty->GetTransformedVariablePreefix(3), "WDS:");
    EXPECT_EQ(empty->GetTransformName(SpectralModel::eLongName), "Wavelet denoise spectral");
    EXPECT_EQ(empty->GetTransformName(SpectralModel::eShortName), "WDS");
    auto ts = WDTSModel::Create(project);
    EXPECT_EQ(ts->GetFilterType(), SpectralModel::eWDTS);
    // A decimation number of 1 means that no observation is removed; an empty time-series filter
    // starts with it.
    EXPECT_EQ(ts->GetDecimation(), 1);
    // The short name of the time-series filter is a full phrase and its code is the abbreviation,
    // whereas the spectral filter returns its code as the short name.
    EXPECT_EQ(ts->GetTransformName(SpectralModel::eShortName), "Wavelet Denoising Time Series");
    EXPECT_EQ(ts->GetTransformName(SpectralModel::eAbbreviation), "WDTS");
    EXPECT_EQ(ts->GetTransformedVariablePreefix(1), "WDTS:");

    const NCIntVector kept = Range(20);
    // Passing detail levels selects the "By detail" wording and puts the levels in the definition;
    // passing null, as further down, means the coefficients were chosen by variance.
    const NCIntVector levels{3, 4};
    const WaveletOptions o = Options(Wavelet::DetrendMeanMode, true);
    auto byDetail = WDSModel::Create(project, &kept, nullptr, &o, 87.5f, &levels, {});
    const std::string plain = byDetail->GetSummaryBody(false);
    EXPECT_NE(plain.find("Energy retained By detail\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("The following detail levels were used:\nD3, D4\nThese detail levels contained 20 wavelet "
                         "coefficients that retained 87.50% of the total energy (sum of squares)."),
              std::string::npos)
        << plain;
    // The by-detail body ends without a line break in plain text, unlike the body that just gives
    // the count, which ends with one.
    EXPECT_NE(plain.back(), '\n');
    EXPECT_NE(byDetail->GetSummaryBody(true).find("D3, D4.</br>"), std::string::npos);
    const SpectralFilterDefines d = byDetail->GetSpectralFilterDefines();
    EXPECT_EQ(d.meFilterType, SpectralFilterDefines::WDS);
    EXPECT_EQ(d.mSelectedDetails.Size(), 2);
    EXPECT_TRUE(d.mWaveletOptions == o);
    // Chosen by variance: the definition keeps the count of coefficients.
    const NCIntVector five = Range(5);
    const SpectralFilterDefines v =
        WDSModel::Create(project, &five, nullptr, &o, 87.5f, nullptr, {})->GetSpectralFilterDefines();
    // The count is not passed in; it is the size of the list of kept numbers, here 5.
    EXPECT_EQ(v.miNumCoefficients, 5);
    EXPECT_EQ(v.mSelectedDetails.Size(), 0);
    EXPECT_TRUE(v.mWaveletOptions == o);

    // An energy of -99 counts as not given: the summary drops both the energy row and the
    // percentage, leaving the bare count.
    auto plainCount = WDSModel::Create(project, &kept, nullptr, &o, -99.0f, nullptr, {});
    const std::string text = plainCount->GetSummaryBody(false);
    EXPECT_EQ(text.find("Energy retained"), std::string::npos);
    // The expected sentence with its line break has 35 characters, so cutting off that many checks
    // that nothing follows it. The 58 characters of the HTML ending work the same way.
    EXPECT_EQ(text.substr(text.size() - 35), "20 wavelet coefficients were used.\n");
    const std::string html = plainCount->GetSummaryBody(true);
    EXPECT_EQ(html.substr(html.size() - 58), "</table>\n<p><p>20 wavelet coefficients were used.</p>\n</p>");

    project->AddVariables({"target"});
    const auto* pTarget = dynamic_cast<const VariableInfo*>(project->GetVariables().GetInfo(101u));
    // A decimation number n is worded as n - 1 removed out of every n, so 4 gives "3 out of every
    // 4".
    auto decimated = WDTSModel::Create(project, &kept, nullptr, &o, 87.5f, &levels, 4, pTarget, {});
    const std::string tsText = decimated->GetModelSummary(project, ePlainText, false);
    EXPECT_NE(tsText.find("The dataset was decimated by removing 3 out of every 4 observations."), std::string::npos)
        << tsText;
    EXPECT_NE(tsText.find("The target variable used was target.\n"), std::string::npos) << tsText;
    // Without detail levels the summary does not mention the target variable, and a decimation
    // number of 1 switches to the sentence for an undecimated dataset, which closes the text.
    auto byVariance = WDTSModel::Create(project, &kept, nullptr, &o, 87.5f, nullptr, 1, pTarget, {});
    const std::string varText = byVariance->GetModelSummary(project, ePlainText, false);
    EXPECT_EQ(varText.find("target variable"), std::string::npos);
    EXPECT_EQ(varText.substr(varText.size() - 30), "The dataset was not decimated.");
}

// Names from the data are shown as they are, also when they hold what a
// format would read as a placeholder or an escaped percent sign.
TEST(WDSModel, TargetNamesAreShownAsTheyAre)
{
    auto project = SpectralTestProject::Make();
    // Inserted names must not be scanned again: a second pass would shorten "T%%1" to "T%1" and
    // take the middle of "a%2%b" for the second placeholder.
    project->AddVariables({"T%%1", "a%2%b"});
    const NCIntVector kept = Range(20);
    // The levels are needed here because the sentence naming the target appears in the by-detail
    // summary and not in the one by variance.
    const NCIntVector levels{3, 4};
    const WaveletOptions o = Options(Wavelet::DetrendMeanMode, true);
    const struct
    {
        unsigned int uID;
        const char* szName;
    } cases[] = {{101u, "T%%1"}, {102u, "a%2%b"}};
    for (const auto& c : cases) {
        const auto* pTarget = dynamic_cast<const VariableInfo*>(project->GetVariables().GetInfo(c.uID));
        ASSERT_NE(pTarget, nullptr);
        // Makes sure the ID leads to the name under test before the summary is searched for it.
        ASSERT_EQ(pTarget->GetUserID(1), c.szName);
        auto f = WDTSModel::Create(project, &kept, nullptr, &o, 87.5f, &levels, 1, pTarget, {});
        for (const auto eFormat : {ePlainText, eHtml}) {
            const std::string text = f->GetModelSummary(project, eFormat, false);
            EXPECT_NE(text.find(std::string("The target variable used was ") + c.szName + ".\n"), std::string::npos)
                << text;
        }
    }
    // The sentence itself still turns %% into one percent sign.
    EXPECT_EQ(WaveletSummaryText::Fill("%1% kept %2%%% of %%1%", "x%2%", "5%%"), "x%2% kept 5%%% of %1%");
}

// A stored detrend mode without a name removes no trend: its row is empty
// and the summary is written all the same.
TEST(WDSModel, ADetrendModeWithoutANameLeavesItsRowEmpty)
{
    auto project = SpectralTestProject::Make();
    project->AddVariables({"target"});
    const auto* pTarget = dynamic_cast<const VariableInfo*>(project->GetVariables().GetInfo(101u));
    const NCIntVector kept = Range(20);
    // The cast puts a number into the options that matches no named mode, as reading a stored
    // record can.
    const WaveletOptions o = Options(static_cast<Wavelet::DetrendMode>(7), true);
    auto f = WDSModel::Create(project, &kept, nullptr, &o, 87.5f, nullptr, {});
    auto ts = WDTSModel::Create(project, &kept, nullptr, &o, 87.5f, nullptr, 1, pTarget, {});
    // No observations are attached to the time-series filter, so its full summary begins with the
    // same row as the spectral body. The blank before the line break is the separator left after
    // the label when the value is empty.
    for (const std::string& text : {f->GetSummaryBody(false), ts->GetModelSummary(project, ePlainText, false)})
        EXPECT_EQ(text.rfind("Detrend mode \nWavelet function ", 0), 0u) << text;
    EXPECT_NE(f->GetSummaryBody(true).find("<tr><th>Detrend mode<td></tr>"), std::string::npos);
}

// A detrend mode without a name removes no trend: the rows (and the time
// series' columns) denoise as with no detrending, padded or not.
TEST(WDSModel, ADetrendModeWithoutANameRemovesNoTrend)
{
    auto project = SpectralTestProject::Make();
    project->AddVariables({"target"});
    const auto* pTarget = dynamic_cast<const VariableInfo*>(project->GetVariables().GetInfo(101u));
    const NCIntVector kept = Range(8);
    for (const bool bPad : {true, false}) {
        SCOPED_TRACE(bPad);
        // 30 columns are not a power of two and get padded, 32 are one and run without padding, so
        // both paths meet a length that suits them.
        const NCDataMatrix<float> x = Signals(3, bPad ? 30 : 32);
        const WaveletOptions none = Options(Wavelet::DetrendNone, bPad);
        // The reference result, made with the named mode for no detrending; the unnamed modes
        // below must reproduce it exactly.
        const NCDataMatrix<float> rows =
            WDSModel::Create(project, &kept, nullptr, &none, 87.5f, nullptr, {})->Transform(&x, {}, false, nullptr);
        NCDataMatrix<float> columns(x);
        columns.Transpose();
        const NCDataMatrix<float> series =
            WDTSModel::Create(project, &kept, nullptr, &none, 87.5f, nullptr, 1, pTarget, {})
                ->Transform(&columns, {}, false, nullptr);
        // Covers a negative number as well as positive ones, so a lookup or range test that guards
        // just one end would be noticed.
        for (const int eMode : {7, -1, 3}) {
            const WaveletOptions o = Options(static_cast<Wavelet::DetrendMode>(eMode), bPad);
            auto f = WDSModel::Create(project, &kept, nullptr, &o, 87.5f, nullptr, {});
            EXPECT_EQ(Values(f->Transform(&x, {}, false, nullptr)), Values(rows)) << eMode;
            auto ts = WDTSModel::Create(project, &kept, nullptr, &o, 87.5f, nullptr, 1, pTarget, {});
            EXPECT_EQ(Values(ts->Transform(&columns, {}, false, nullptr)), Values(series)) << eMode;
        }
    }
}

TEST(WDSModel, StoredRecordsGoldenBytesAndRefusals)
{
    using namespace FilterStreams;
    auto project = SpectralTestProject::Make();
    // Supplies a new empty filter on each call, so that reading one damaged record cannot leave
    // state behind for the next.
    auto make = [&] { return std::static_pointer_cast<SpectralModel>(WDSModel::Create(project)); };
    for (const char* file : {"wds_v3.bin", "wds_v3_details.bin"}) {
        SCOPED_TRACE(file);
        auto f = WDSModel::Create(project);
        ASSERT_TRUE(Read(*f, Golden(file)));
        // Reading and writing must reproduce the file byte for byte. Any change to the order or
        // size of the written entries breaks this and would affect stored projects too.
        EXPECT_EQ(Write(*f), Golden(file));
        EXPECT_EQ(f->GetCompressedIndex()->Size(), 3);
        EXPECT_EQ(f->GetRetainedEnergy(), 91.25f);
        // A record without detail levels must leave the pointer null, not pointing to an empty
        // list, because null is what marks a choice by variance.
        EXPECT_EQ(f->GetSelectedDetails() != nullptr, std::string(file) == "wds_v3_details.bin");
        DamageSweep(Golden(file), make);
    }
    // A record of the old project format, which is converted before its
    // filters are read, breaks that rule.
    ExpectNotConverted(*WDSModel::Create(project), Golden("wds_v2_refused.bin"));
    ExpectNotConverted(*WDTSModel::Create(project), Golden("wdts_v1_refused.bin"));
    auto noTarget = WDTSModel::Create(project);
    EXPECT_FALSE(Read(*noTarget, Golden("wdts_no_entry1.bin")));
    // After the refused read the target is still null, so the filter does not appear to have one.
    EXPECT_EQ(noTarget->GetTargetVariable(), nullptr);

    // Stored settings are read as stored; a Transform that cannot run with
    // them is refused, one that can (numbers out of order) runs.
    const NCDataMatrix<float> x = Signals(2, 8);
    // Reading does not validate these settings, and writing gives the same bytes back, so a
    // project can be loaded and saved without altering them. The exception comes only when the
    // filter is run.
    for (const char* file : {"wds_index_zero.bin", "wds_basis_six.bin", "wds_order_beyond.bin"}) {
        auto f = WDSModel::Create(project);
        ASSERT_TRUE(Read(*f, Golden(file))) << file;
        EXPECT_EQ(Write(*f), Golden(file)) << file;
        EXPECT_THROW(f->Transform(&x, {}, false, nullptr), Exception) << file;
    }
    // The numbers keep their stored order, 5 before 2, after reading; they are not sorted on the
    // way in.
    auto unordered = WDSModel::Create(project);
    ASSERT_TRUE(Read(*unordered, Golden("wds_index_unordered.bin")));
    EXPECT_EQ(std::vector<int>(unordered->GetCompressedIndex()->begin(), unordered->GetCompressedIndex()->end()),
              (std::vector<int>{5, 2}));
    const NCIntVector sorted{2, 5};
    // Takes the options from the stored filter, so that the two filters compared differ in the
    // order of their numbers and not in wavelet or padding.
    const WaveletOptions& stored = unordered->GetOptions();
    const auto ascending = WDSModel::Create(project, &sorted, nullptr, &stored, 50.0f, nullptr, {});
    const NCDataMatrix<float> byStored = unordered->Transform(&x, {}, false, nullptr);
    const NCDataMatrix<float> bySorted = ascending->Transform(&x, {}, false, nullptr);
    for (int j = 1; j <= 8; ++j)
        EXPECT_EQ(byStored[2][j], bySorted[2][j]) << j;

    // A time-series filter written and read back keeps its target.
    project->AddVariables({"flow"});
    const auto* pTarget = dynamic_cast<const VariableInfo*>(project->GetVariables().GetInfo(101u));
    const NCIntVector kept{1, 3};
    const NCIntVector levels{2};
    const WaveletOptions o = Options(Wavelet::DetrendNone, true);
    auto ts = WDTSModel::Create(project, &kept, nullptr, &o, 50.0f, &levels, 4, pTarget, {});
    // The observations are attached before the filter is written, as in the other round trips
    // here.
    ts->SetObservationInfos(project->AddNumberedObservations(4), {1});
    const std::string bytes = Write(*ts);
    // The reading filter belongs to the same project, which holds the variable "flow" that the
    // target must resolve to.
    auto back = WDTSModel::Create(project);
    ASSERT_TRUE(Read(*back, bytes));
    EXPECT_EQ(back->GetDecimation(), 4);
    ASSERT_NE(back->GetTargetVariable(), nullptr);
    EXPECT_EQ(back->GetTargetVariable()->GetUserID(1), "flow");
    EXPECT_EQ(back->GetSelectedDetails()->Size(), 1);
    // A decimation number below 1 is read as stored (it decimates nothing).
    auto undecimated = WDTSModel::Create(project, &kept, nullptr, &o, 50.0f, &levels, 0, pTarget, {});
    undecimated->SetObservationInfos(project->AddNumberedObservations(4), {1});
    auto zero = WDTSModel::Create(project);
    ASSERT_TRUE(Read(*zero, Write(*undecimated)));
    EXPECT_EQ(zero->GetDecimation(), 0);
    // Repeats the damage check on a time-series record, which carries a target and a decimation
    // number in addition.
    DamageSweep(bytes, [&] { return std::static_pointer_cast<SpectralModel>(WDTSModel::Create(project)); });
}

// Rows are denoised side by side: each is the row denoised alone, bit for
// bit, with and without padding, with missing values, on one thread and on
// eight; a row that cannot be denoised (all missing) refuses the matrix.
TEST(WDSModel, RowsDenoisedSideBySideAreEachRowDenoisedAlone)
{
    auto project = SpectralTestProject::Make();
    NCDataMatrix<float> x = Signals(45, 100);
    // One gap inside a row and one in the very first column. The second has no left neighbour, so
    // it cannot be filled with the mean of two neighbours as in the first test.
    x(3, 7, -99.0f);
    x(30, 1, -99.0f);
    const NCIntVector kept = Range(20);
    for (const bool bPad : {true, false}) {
        // Linear detrending has real work to do, as the signals rise by 0.05 per column; any trend
        // data shared between rows would show up as a difference.
        const WaveletOptions o = Options(Wavelet::DetrendLinearMode, bPad);
        auto f = WDSModel::Create(project, &kept, nullptr, &o, -99.0f, nullptr, {});
        FilterFixtures::ExpectSameOnOneAndAllThreads(*f, x);
        const NCDataMatrix<float> all = f->Transform(&x, {}, false, nullptr);
        ASSERT_EQ(all.SizeRows(), 45);
        for (int i = 1; i <= 45; ++i) {
            // A new matrix with a single row, so nothing from the other 44 rows can influence the
            // reference.
            NCDataMatrix<float> one(1, 100);
            one.SetRow(1, x[i]);
            const NCDataMatrix<float> alone = f->Transform(&one, {}, false, nullptr);
            // Comparing the bits is stricter than ==: it tells 0.0 from -0.0 and does not reject
            // identical NaN patterns.
            for (int j = 1; j <= 100; ++j)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(all[i][j]), std::bit_cast<std::uint32_t>(alone[1][j]))
                    << "padding " << bPad << ", row " << i << ", column " << j;
        }
        // The count of missing values carried by the result must match a fresh count. The recount
        // runs on a copy, so the result itself is left untouched.
        EXPECT_EQ(all.GetNumMisVal(), NCDataMatrix<float>(all).RecountMisVal());
        NCDataMatrix<float> holes(x);
        // One empty row out of 45 is enough: its failure has to reach the caller as an exception
        // even though the rows are worked on side by side.
        holes.SetRow(33, -99.0f);
        EXPECT_THROW(f->Transform(&holes, {}, false, nullptr), Exception);
    }
}
