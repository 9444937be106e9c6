// Multiplicative scatter correction, baselines, peak normalisation and AsLS.
#include <atomic>
#include <cmath>
#include <locale>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "FilterStreamTestUtil.h"
#include "QuietProgress.h"
#include "SpectralTestProject.h"
#include "nc/mat/matutilities.h"
#include "nc/spectral/AsLSModel.h"
#include "nc/spectral/BaselineCorrectionModel.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/EWMATransform.h"
#include "nc/spectral/MSCModel.h"
#include "nc/spectral/MovingAverageModel.h"
#include "nc/spectral/PeakNormalizationModel.h"
#include "nc/spectral/RowCenterTransform.h"
#include "nc/spectral/SNVModel.h"
#include "nc/spectral/SavitzkyGolayTransform.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"

namespace kr_test_ScatterAndBaselineFiltersTest
{

namespace
{
// The missing-value marker. It goes into inputs and expected results alike, and since a float
// holds -99 exactly, whole rows can be compared with EXPECT_EQ, gaps included.
constexpr float M = -99.0f;
using FilterFixtures::Matrix;
using FilterFixtures::Row;
using FilterFixtures::ThreadCount;
using Baseline = BaselineCorrectionModel;
using Peak = PeakNormalizationModel;

// Runs one filter with an empty observation list, so the tests below depend on spectral values
// alone. Whatever Transform throws passes through to the caller, which the refusal and cancel
// tests rely on.
NCDataMatrix<float> Apply(const SpectralModel& filter, const NCDataMatrix<float>& X, NCProgress* pProgress = nullptr)
{
    return filter.Transform(&X, ObservationInfoVector(), false, pProgress);
}

// A project with the 401 gasoline wavelengths as a second variable series,
// dataset 1 over them.
struct Spectra
{
    std::shared_ptr<SpectralTestProject> project = SpectralTestProject::Make();
    NCIntegralVector<unsigned int, 0u> ids;

    // Position c gets the axis value 898 + 2c, so position 1 is 900, position 2 is nm902 and
    // position 401 is 1700. Tests that need few columns pass a small n and keep the same spacing.
    explicit Spectra(int n = 401)
    {
        std::vector<std::string> names, axis;
        for (int c = 1; c <= n; ++c) {
            names.push_back("nm" + std::to_string(898 + 2 * c));
            axis.push_back(std::to_string(898 + 2 * c));
        }
        // The names form the first identifier series and the axis values the second, matching the
        // aliases 1 and 2 set on the dataset. A filter given SetSpectralID(2) therefore works on
        // wavelengths instead of names.
        ids = project->AddVariables(names, axis);
        auto info = project->AddDataset(1, "NIR", ids);
        info->mVarAliases = {1, 2};
        info->mstrSpectralIDName = "Wavelength";
    }
    // Baseline and peak filters are created with variable identifiers, not column positions. This
    // turns a position, counted from 1, into the identifier they expect.
    int Id(int position) const { return static_cast<int>(ids[position]); }
    // Tells the filter which variable stands in which column, so that it can turn its stored
    // identifiers into positions. It changes the filter passed in and returns the same pointer,
    // which lets a Create call be wrapped directly.
    template <class F>
    std::shared_ptr<F> Bind(std::shared_ptr<F> filter) const
    {
        filter->SetOriginalIDs(ids);
        return filter;
    }
};

// Progress that counts sub-ranges and answers a cancel after some checks.
struct ProgressLog
{
    // The log is static because the progress objects are made by a plain function and owned
    // elsewhere, so a test has no handle on them. The check counter is atomic and the list has a
    // mutex because filters may report from several threads.
    static inline std::atomic<int> checks{0};
    static inline int cancelAfter = -1;
    static inline std::mutex mutex;
    static inline std::vector<float> pushed;
};
class CountingProgress : public QuietProgress
{
public:
    bool IsBreakPressed() override
    {
        // A negative cancelAfter stops the test before the increment, so nothing is counted and
        // nothing cancelled. With cancelAfter 10 the first ten checks answer false; the eleventh
        // makes the count 11, which is above 10, and it and later checks answer true.
        return ProgressLog::cancelAfter >= 0 && ++ProgressLog::checks > ProgressLog::cancelAfter;
    }
    bool PushSubRange(float fFrom, float, const std::string&) override
    {
        // Sub-ranges may be pushed from parallel rows, and push_back on a shared vector needs the
        // lock. Just the start of the range is kept, as that is what the progress test compares.
        std::lock_guard<std::mutex> lock(ProgressLog::mutex);
        ProgressLog::pushed.push_back(fFrom);
        return true;
    }
};
NCProgressFactory::ProgressPtr MakeCounting(const std::string&, float, float, bool, bool, bool, const std::string&)
{
    return std::make_unique<CountingProgress>();
}
struct CountingFactory
{
    // This initialiser swaps the factory in before the constructor body resets the log, and keeps
    // the old one for the destructor. An NCProgress must be created after this object to get a
    // counting implementation, and be destroyed before it.
    NCProgressFactory::FactoryFunction previous = NCProgressFactory::SetFactory(&MakeCounting);
    explicit CountingFactory(int cancelAfter)
    {
        ProgressLog::checks = 0;
        ProgressLog::cancelAfter = cancelAfter;
        ProgressLog::pushed.clear();
    }
    ~CountingFactory() { NCProgressFactory::SetFactory(previous); }
};

} // namespace

TEST(MSCModel, MatchesRPlsAndNumpy)
{
    using namespace FilterFixtures;
    Spectra s;
    const auto X = ReadMatrix("gasoline_nir.txt");
    // The reference spectrum is the mean over all rows of the file, although just the first three
    // rows are transformed below. Fitting on the three rows would give another reference and miss
    // the stored values.
    const auto filter = MSCModel::Create(s.project, nullptr, nullptr, X);
    ExpectNear(Apply(*filter, Head(X, 3)), Get("msc"), 1e-5);
    const auto Mx = ReadMatrix("gasoline_nir_missing.txt");
    const auto withGaps = MSCModel::Create(s.project, nullptr, nullptr, Mx);
    ExpectNear(Apply(*withGaps, Head(Mx, 3)), Get("msc_missing"), 1e-5);
}

TEST(MSCModel, AffineRowsSlopesAndRefusals)
{
    auto project = SpectralTestProject::Make();
    // The column means are 2, 3 and 5; the last column has no values, so its mean is missing. That
    // column takes no part in fitting a row's line but is still corrected with the line found.
    const auto ref = Matrix({{1, 2, 3, M}, {3, 4, 7, M}});
    const auto filter = MSCModel::Create(project, nullptr, nullptr, ref); // reference 2, 3, 5, -99
    // In the first row the fourth value becomes (9 - 1) / 2 = 4, and in the second (0 - 2) / -2 =
    // 1. The third row shares just its first column with the reference, too few for a slope.
    const auto Y = Apply(*filter, Matrix({{5, 7, 11, 9}, {-2, -4, -8, 0}, {1, M, M, 4}, {0, 0, 0, 1}}));
    // x = 1 + 2m corrected to m; the missing reference column still corrected.
    EXPECT_EQ(Row(Y, 1), (std::vector<float>{2, 3, 5, 4}));
    // A negative slope is kept (x = 2 - 2m).
    EXPECT_EQ(Row(Y, 2), (std::vector<float>{2, 3, 5, 1}));
    // One common column, or zeros there: slope 0, the row missing.
    EXPECT_EQ(Row(Y, 3), (std::vector<float>{M, M, M, M}));
    EXPECT_EQ(Row(Y, 4), (std::vector<float>{M, M, M, M}));
    EXPECT_TRUE(MSCModel::IsValid(ref));
    // Both rows are flat, so the mean is 1.5 in each column and no slope can be fitted against it.
    // The refused matrices below fail likewise: a flat mean, a single present mean and none at
    // all.
    EXPECT_FALSE(MSCModel::IsValid(Matrix({{1, 1, 1}, {2, 2, 2}})));
    for (const auto& bad : {Matrix({{1, 1, 1}}), Matrix({{M, 3, M}}), Matrix({{M, M}})})
        EXPECT_THROW(MSCModel::Create(project, nullptr, nullptr, bad), Exception);
    // Selected rows and columns make the reference.
    const NCIntVector rows{2}, cols{3, 1};
    // The order of the column list is kept, not sorted: row 2 read through columns 3 and 1 gives a
    // mean vector of 7, then 3.
    const auto part = MSCModel::Create(project, &rows, &cols, ref);
    EXPECT_EQ(part->GetMean()[1], 7.0f);
    EXPECT_EQ(part->GetMean()[2], 3.0f);
    // One observation: no table even with details.
    EXPECT_EQ(part->GetModelSummary(project, ePlainText, true), "Transformed with variable mean values.\n");
    // This filter was fitted on two observations, so the table is written. No variable identifiers
    // were set on it, which leaves the name cell empty in front of the mean 2.
    EXPECT_NE(filter->GetModelSummary(project, eHtml, true).find("<tr><th><td>2</tr>"), std::string::npos);
}

// With details and more than one fitted observation the summary lists the
// reference by the primary names of the filter's variables.
TEST(MSCModel, SummaryListsTheReferenceByVariableName)
{
    auto project = SpectralTestProject::Make();
    const auto ids = project->AddVariables({"w<1", "w2", "w3"});
    // The means are (1 + 3) / 2 = 2, (2 + 4) / 2 = 3 and (3.5 + 7) / 2 = 5.25. The first
    // variable's name holds a "<" so that the HTML summary must escape it while the plain text
    // shows it as it is.
    const auto filter = MSCModel::Create(project, nullptr, nullptr, Matrix({{1, 2, 3.5f}, {3, 4, 7}}));
    filter->SetOriginalIDs(NCIntegralVector<unsigned int, 0u>{ids[1], ids[2], ids[3]});
    EXPECT_EQ(filter->GetModelSummary(project, ePlainText, true),
              "The following mean vector was used when the dataset was signal corrected.\nVariable Mean\nw<1 2\nw2 "
              "3\nw3 5.25\n");
    EXPECT_EQ(filter->GetModelSummary(project, eHtml, true),
              "<p>The following mean vector was used when the dataset was signal corrected.\n</p><table border=\"1\" "
              "cellspacing=\"0\" cellpading=\"0\">\n<tr bgcolor=silver><th>Variable<th>Mean</tr>\n<tr><th>w&lt;1<td>2</"
              "tr>\n<tr><th>w2<td>3</tr>\n<tr><th>w3<td>5.25</tr>\n</table>\n<br>");
    EXPECT_EQ(filter->GetModelSummary(project, ePlainText, false), "Transformed with variable mean values.\n");
}

TEST(BaselineCorrectionModel, MatchesNumpyOnGasoline)
{
    using namespace FilterFixtures;
    Spectra s;
    // The tag picks the input file and also ends the key of each expected matrix, so the same
    // three corrections are checked with and without gaps.
    for (const std::string tag : {"", "_missing"}) {
        const auto X = Head(ReadMatrix(tag.empty() ? "gasoline_nir.txt" : "gasoline_nir_missing.txt"), 3);
        SCOPED_TRACE(tag);
        ExpectNear(Apply(*s.Bind(Baseline::Create(s.project, Baseline::ManualOffset, {1}, s.Id(50), 0)), X),
                   Get("offset_manual_50" + tag), 1e-6);
        ExpectNear(Apply(*s.Bind(Baseline::Create(s.project, Baseline::LowestOffset, {1}, 0, 0)), X),
                   Get("offset_lowest" + tag), 1e-6);
        // The higher position is handed over first, while the expected matrix is keyed low to
        // high. The line through the two points must not depend on the order in which its ends are
        // given.
        for (const auto& [i, j] : std::vector<std::pair<int, int>>{{20, 380}, {100, 300}}) {
            auto linear = s.Bind(Baseline::Create(s.project, Baseline::LinearCorrection, {1}, s.Id(j), s.Id(i)));
            // The line is drawn over the wavelengths in series 2, so this has to be set before the
            // filter is applied.
            linear->SetSpectralID(2);
            ExpectNear(Apply(*linear, X), Get("linear_" + std::to_string(i) + "_" + std::to_string(j) + tag), 1e-5);
        }
    }
}

TEST(BaselineCorrectionModel, EdgeCases)
{
    Spectra s(5);
    const auto lowest = s.Bind(Baseline::Create(s.project, Baseline::LowestOffset, {1}, 0, 0));
    // The lowest present value is -2, and subtracting it adds 2 to each value: 3 becomes 5 and 0
    // becomes 2. The marker -99 must not count as the lowest, or the whole row would be shifted by
    // 99.
    EXPECT_EQ(Row(Apply(*lowest, Matrix({{3, -2, M, 5, 0}})), 1), (std::vector<float>{5, 0, M, 7, 2}));
    // The gap at position 3 lies between 2 and 6 and is filled with 4 for the offset, so 1 becomes
    // -3 and 8 becomes 4.
    const auto manual = s.Bind(Baseline::Create(s.project, Baseline::ManualOffset, {1}, s.Id(3), 0));
    // The gap-filled value at the position is subtracted; the gap stays missing.
    EXPECT_EQ(Row(Apply(*manual, Matrix({{1, 2, M, 6, 8}})), 1), (std::vector<float>{-3, -2, M, 2, 4}));
    // The anchors are 5 at 902 and 9 at 906, so the baseline rises by 1 per axis unit. Whatever
    // the other columns give, the two anchor columns must come out as zero.
    auto linear = s.Bind(Baseline::Create(s.project, Baseline::LinearCorrection, {1}, s.Id(2), s.Id(4)));
    linear->SetSpectralID(2);
    const auto Y = Apply(*linear, Matrix({{1, 5, 2, 9, 4}}));
    EXPECT_NEAR(Y[1][2], 0.0f, 1e-6f);
    EXPECT_NEAR(Y[1][4], 0.0f, 1e-6f);
    // One variable twice: unchanged; unknown identifiers: position 1 twice.
    const auto same = s.Bind(Baseline::Create(s.project, Baseline::LinearCorrection, {1}, s.Id(2), s.Id(2)));
    EXPECT_EQ(Row(Apply(*same, Matrix({{1, 5, 2, 9, 4}})), 1), (std::vector<float>{1, 5, 2, 9, 4}));
    const auto unknown = s.Bind(Baseline::Create(s.project, Baseline::ManualOffset, {1}, 4242, 4343));
    // Despite its name, SetTransformParameters writes into its two arguments: they receive the
    // positions the filter resolved. Starting from 0 shows that both were really filled in.
    int first = 0, second = 0;
    unknown->SetTransformParameters(first, second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    // With no present value there is neither a lowest value nor anything to fill the gap from, so
    // both offset types must hand the row back missing.
    for (const auto& filter : {lowest, manual})
        EXPECT_EQ(Row(Apply(*filter, Matrix({{M, M, M, M, M}})), 1), (std::vector<float>{M, M, M, M, M}));
    // Positions beyond a row narrower than the filter's variables are an
    // error naming them, not a read past the row's end.
    const auto fifth = s.Bind(Baseline::Create(s.project, Baseline::ManualOffset, {1}, s.Id(5), 0));
    const auto fourthFifth = s.Bind(Baseline::Create(s.project, Baseline::LinearCorrection, {1}, s.Id(4), s.Id(5)));
    // Position 1 lies inside a three-value row and position 5 does not. One end outside is enough
    // for the refusal, and the message still names both.
    const auto fifthFirst = s.Bind(Baseline::Create(s.project, Baseline::LinearCorrection, {1}, s.Id(1), s.Id(5)));
    const std::vector<std::pair<std::shared_ptr<Baseline>, const char*>> outside = {
        {fifth, "The baseline position 5 lies outside the 3 values of the spectrum."},
        {fourthFifth, "The baseline positions 4 and 5 lie outside the 3 values of the spectrum."},
        {fifthFirst, "The baseline positions 1 and 5 lie outside the 3 values of the spectrum."}};
    // The text is read in the classic locale so that the comparison does not depend on the
    // machine's settings. Failures are added without leaving the loop, so each of the three
    // messages gets checked.
    for (const auto& [filter, text] : outside) {
        try {
            Apply(*filter, Matrix({{1, 2, 3}}));
            ADD_FAILURE() << text;
        } catch (const NCError& e) {
            EXPECT_EQ(e.Why(std::locale::classic()), text);
        }
    }
    // The same filters on rows of all five variables read their positions.
    EXPECT_EQ(Row(Apply(*fifth, Matrix({{1, 2, 3, 4, 8}})), 1), (std::vector<float>{-7, -6, -5, -4, 0}));
    // The line through positions 4 and 5 is extended over the whole row, not just between its
    // ends. As the values 1 to 5 already lie on it, all of them become zero.
    EXPECT_EQ(Row(Apply(*fourthFifth, Matrix({{1, 2, 3, 4, 5}})), 1), (std::vector<float>{0, 0, 0, 0, 0}));

    // Two positions of one axis value: refused with the reason, not divided
    // by zero and not a silently missing row.
    auto project = SpectralTestProject::Make();
    // Variables b and c are different variables that share the axis value 12, so a slope between
    // them would divide by 12 - 12. This differs from naming one variable twice, which above
    // leaves the row unchanged.
    const auto ids = project->AddVariables({"a", "b", "c"}, {"10", "12", "12"});
    project->AddDataset(1, "d", ids)->mVarAliases = {1, 2};
    auto flat =
        Baseline::Create(project, Baseline::LinearCorrection, {1}, static_cast<int>(ids[2]), static_cast<int>(ids[3]));
    flat->SetOriginalIDs(ids);
    flat->SetSpectralID(2);
    const NCDataMatrix<float> row = Matrix({{1, 2, 3}});
    try {
        flat->Transform(&row, ObservationInfoVector(), false, nullptr);
        ADD_FAILURE() << "a line through two points of one abscissa was drawn";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "The linear baseline cannot be drawn through positions 2 and 3 of "
                                                 "the spectrum: both lie at 12 on the spectral axis.");
    }
    // A copy keeps the spectral axis series.
    EXPECT_EQ(Baseline::Create(project, *flat)->GetSpectralID(), 2);
    // The summary gives the ends as axis values because series 2 was chosen, hence "12 to 12" and
    // not the names b and c.
    EXPECT_EQ(flat->GetModelSummary(project, ePlainText, false),
              "Variables have been translated with linear correction.\nSpectral ID used: 12 to 12.\n");
    EXPECT_EQ(flat->GetFilterType(), SpectralModel::eLinearCorrection);
    EXPECT_EQ(lowest->GetFilterType(), SpectralModel::eOffsetCorrection);

    // A type value past the three is made and kept; Transform refuses it, an
    // all-missing row included, and the summary names no correction.
    const auto other = s.Bind(Baseline::Create(s.project, static_cast<Baseline::SpectralModelType>(3), {1}, 0, 0));
    EXPECT_EQ(other->GetModelType(), 3);
    for (const auto& rows : {Matrix({{1, 2, 3, 4, 5}}), Matrix({{M, M, M, M, M}})}) {
        try {
            Apply(*other, rows);
            ADD_FAILURE() << "a baseline of no known type was taken";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Not implemented");
        }
    }
    EXPECT_EQ(other->GetModelSummary(s.project, ePlainText, false), "Variables have been translated with \n\n");
}

TEST(PeakNormalizationModel, MatchesNumpyOnGasoline)
{
    using namespace FilterFixtures;
    Spectra s;
    for (const std::string tag : {"", "_missing"}) {
        const auto X = Head(ReadMatrix(tag.empty() ? "gasoline_nir.txt" : "gasoline_nir_missing.txt"), 3);
        SCOPED_TRACE(tag);
        // A peak height needs one position. The second identifier is a filler here, and the test
        // below shows that even 0 is accepted for it.
        ExpectNear(Apply(*s.Bind(Peak::Create(s.project, Peak::PeakHeight, {1}, s.Id(200), 1)), X),
                   Get("peak_height_200" + tag), 1e-6);
        // The ends are passed as 250 and then 150, yet the result must match the matrix keyed 150
        // to 250: the range is put in order before it is summed.
        ExpectNear(Apply(*s.Bind(Peak::Create(s.project, Peak::PeakArea, {1}, s.Id(250), s.Id(150))), X),
                   Get("peak_area_150_250" + tag), 1e-6);
        ExpectNear(Apply(*s.Bind(Peak::Create(s.project, Peak::PeakAbsArea, {1}, s.Id(150), s.Id(250))), X),
                   Get("peak_absarea_150_250" + tag), 1e-6);
    }
}

TEST(PeakNormalizationModel, FactorsAndRefusals)
{
    Spectra s(4);
    const auto height = s.Bind(Peak::Create(s.project, Peak::PeakHeight, {1}, s.Id(2), 1));
    // The divisor is the size of the peak without its sign: |-2| = 2 turns 4 into 2 and leaves -2
    // negative at -1.
    EXPECT_EQ(Row(Apply(*height, Matrix({{4, -2, 6, M}})), 1), (std::vector<float>{2, -1, 3, M}));
    // A missing peak is read from the gap-filled row and stays missing.
    EXPECT_EQ(Row(Apply(*height, Matrix({{2, M, 6, 8}})), 1), (std::vector<float>{0.5f, M, 1.5f, 2}));
    const auto area = s.Bind(Peak::Create(s.project, Peak::PeakArea, {1}, s.Id(1), s.Id(4)));
    const auto absArea = s.Bind(Peak::Create(s.project, Peak::PeakAbsArea, {1}, s.Id(1), s.Id(4)));
    const auto cancelling = Matrix({{1, -1, 2, -2}});
    // The area is the plain sum over the range, here 1 - 1 + 2 - 2 = 0. Nothing can be divided by
    // that, so the row becomes missing, while the absolute area is 1 + 1 + 2 + 2 = 6 and works.
    EXPECT_EQ(Row(Apply(*area, cancelling), 1), (std::vector<float>{M, M, M, M}));
    EXPECT_EQ(Row(Apply(*absArea, cancelling), 1), (std::vector<float>{1.0f / 6, -1.0f / 6, 2.0f / 6, -2.0f / 6}));
    const auto sameVar = s.Bind(Peak::Create(s.project, Peak::PeakAbsArea, {1}, s.Id(3), s.Id(3)));
    // With both ends on one variable the range is that single column, so the divisor is |-4| = 4.
    EXPECT_EQ(Row(Apply(*sameVar, Matrix({{1, 1, -4, 2}})), 1), (std::vector<float>{0.25f, 0.25f, -1, 0.5f}));
    // Identifier 0 is refused at creation wherever the type uses it: as the first one for a
    // height, and as the second one for an area.
    EXPECT_THROW(Peak::Create(s.project, Peak::PeakHeight, {1}, 0, 1), Exception);
    EXPECT_THROW(Peak::Create(s.project, Peak::PeakArea, {1}, 1, 0), Exception);
    EXPECT_NO_THROW(Peak::Create(s.project, Peak::PeakHeight, {1}, 1, 0));
    // A type value past the three is kept and normalises as the peak area.
    const auto other =
        s.Bind(Peak::Create(s.project, static_cast<Peak::NormalizationModelType>(3), {1}, s.Id(1), s.Id(4)));
    EXPECT_EQ(other->GetModelType(), 3);
    EXPECT_EQ(Row(Apply(*other, Matrix({{1, 2, 3, 4}})), 1), Row(Apply(*area, Matrix({{1, 2, 3, 4}})), 1));
    // Measured above the AsLS baseline, applied to the input spectrum.
    auto above = s.Bind(Peak::Create(s.project, Peak::PeakHeight, {1}, s.Id(2), 1));
    above->SetAsLSBaseline(true, 10, 0.1f);
    const auto row = Matrix({{1, 5, 1, 1}});
    // The same baseline is worked out here on its own. The height is 5 - z[2], but the value
    // divided is the original 5, so the baseline affects the divisor and is not subtracted from
    // the result.
    const auto z = NCMatUtilities::AsLS(row[1], 10, 0.1f).GetNCFloatVector();
    EXPECT_NEAR(Apply(*above, row)[1][2], 5.0 / std::fabs(5.0 - z[2]), 1e-5);
    EXPECT_EQ(height->GetModelSummary(s.project, ePlainText, false), "Wavelength used: nm902.\n");
    // A position beyond the row (data narrower than the filter's variables)
    // is an error after the parallel rows, not a read outside the row.
    const auto last = s.Bind(Peak::Create(s.project, Peak::PeakArea, {1}, s.Id(2), s.Id(4)));
    EXPECT_THROW(Apply(*last, Matrix({{1, 2, 3}, {4, 5, 6}})), NCError);
}

TEST(PeakNormalizationModel, ProgressEveryHundredRowsAndCancel)
{
    Spectra s(4);
    const auto height = s.Bind(Peak::Create(s.project, Peak::PeakHeight, {1}, s.Id(1), 1));
    NCDataMatrix<float> X(250, 4, 1.0f);
    {
        // A negative limit means the run is never cancelled, so this block looks at the reported
        // sub-ranges alone.
        CountingFactory factory(-1);
        NCProgress progress("", 0, 1, false, false, false, "");
        // One thread keeps the pushes in row order; the comparison below is of an ordered list and
        // could fail if rows ran in parallel.
        FilterFixtures::ThreadCount threads(1);
        Apply(*height, X, &progress);
        // With 250 rows, reports come at rows 100 and 200 and none at the end, giving 0.4 and 0.8.
        // The expected values are written as the same float divisions so that they match exactly.
        EXPECT_EQ(ProgressLog::pushed, (std::vector<float>{100.0f / 250, 200.0f / 250}));
    }
    for (const auto& filter : std::vector<std::shared_ptr<SpectralModel>>{
             height, AsLSModel::Create(s.project, AsLSModel::AsLSCorrection, 100, 0.1f)}) {
        // Ten checks pass and the eleventh asks to stop. Each filter must therefore check more
        // than ten times within the 250 rows, or it would finish and the test would report "not
        // cancelled".
        CountingFactory factory(10);
        NCProgress progress("", 0, 1, false, false, false, "");
        try {
            Apply(*filter, X, &progress);
            ADD_FAILURE() << "not cancelled";
        } catch (const CancelException& e) {
            EXPECT_EQ(e.GetInvariantText(), "Filter transform cancelled.");
        }
    }
}

TEST(AsLSModel, MatchesTheNumpyReference)
{
    using namespace FilterFixtures;
    Spectra s;
    const auto X = Head(ReadMatrix("gasoline_nir.txt"), 3);
    const auto Mx = Head(ReadMatrix("gasoline_nir_missing.txt"), 3);
    for (const auto& [lambda, p, tag] : std::vector<std::tuple<std::uint64_t, float, std::string>>{
             {10000, 0.01f, "10000_0.01"}, {100000, 0.05f, "100000_0.05"}}) {
        SCOPED_TRACE(tag);
        // Correction is compared on the spectra with gaps and smoothing on the complete ones, so
        // the two calls take different inputs on purpose of the stored matrices they are matched
        // with.
        ExpectNear(Apply(*AsLSModel::Create(s.project, AsLSModel::AsLSCorrection, lambda, p), Mx), Get("asls_C_" + tag),
                   1e-4);
        ExpectNear(Apply(*AsLSModel::Create(s.project, AsLSModel::AsLSSmoothing, lambda, p), X), Get("asls_S_" + tag),
                   1e-4);
    }
}

TEST(AsLSModel, GapsSingularRowsAndSummaries)
{
    auto project = SpectralTestProject::Make();
    const auto smoothing = AsLSModel::Create(project, AsLSModel::AsLSSmoothing, 10, 0.1f);
    const auto correction = AsLSModel::Create(project, AsLSModel::AsLSCorrection, 10, 0.1f);
    const auto X = Matrix({{1, 3, M, 2.5f, 7, 2, 1.5f}, {M, 4, M, M, M, M, M}});
    const auto S = Apply(*smoothing, X);
    const auto C = Apply(*correction, X);
    // Smoothing returns the baseline itself, which has a value even at the gap. Correction is the
    // input minus that baseline, so where there is no input the result stays missing; at column 2
    // it is 3 - S[1][2].
    EXPECT_NE(S[1][3], M);
    EXPECT_EQ(C[1][3], M);
    EXPECT_NEAR(C[1][2], 3 - S[1][2], 1e-6);
    // One present value: the system is singular, the row missing.
    EXPECT_EQ(S[2].GetNumMisVal(), 7);
    EXPECT_EQ(C[2].GetNumMisVal(), 7);
    EXPECT_TRUE(correction->IsBaseline());
    EXPECT_TRUE(smoothing->IsSmoothing());
    // Created without settings, the filter has lambda 10000 and p 0.01. The peak filter read from
    // a version 2 stream further down ends up with the same two values.
    EXPECT_EQ(AsLSModel::Create(project)->GetModelSummary(project, ePlainText, false),
              " has been used with:\nSmoothing factor = 10000\nAsymmetry factor = 0.01\n");
    EXPECT_EQ(AsLSModel::Create(project)->GetModelSummary(project, eHtml, false),
              " has been used with:<br>Smoothing factor = 10000<br>Asymmetry factor = 0.01<br><br>See the help file "
              "for further information about AsLS.</p>");
    EXPECT_EQ(correction->GetTransformedVariablePreefix(1), "AsLS_C:");
    EXPECT_EQ(smoothing->GetTransformName(SpectralModel::eAbbreviation), "AsLS-S");
}

TEST(BaselineFiltersParallel, SameBitsOnOneAndAllThreads)
{
    using namespace FilterFixtures;
    Spectra s;
    const auto X = ReadMatrix("gasoline_nir_missing.txt");
    auto peak = s.Bind(Peak::Create(s.project, Peak::PeakArea, {1}, s.Id(10), s.Id(300)));
    // Switching the baseline on makes the peak filter solve an AsLS system for each row, so both
    // filters in this test do that work inside the parallel part.
    peak->SetAsLSBaseline(true, 1000, 0.02f);
    const std::vector<std::shared_ptr<SpectralModel>> filters = {
        peak, AsLSModel::Create(s.project, AsLSModel::AsLSCorrection, 10000, 0.01f)};
    for (const auto& filter : filters) {
        FilterFixtures::ExpectSameOnOneAndAllThreads(*filter, X);
    }
}

TEST(ScatterAndBaselineStreams, GoldenBytesVersionsAndDamage)
{
    using namespace FilterStreams;
    auto project = SpectralTestProject::Make();
    struct Case
    {
        const char* file;
        // A factory and not a finished filter, because DamageSweep gets it as well and must not
        // work on the instance that has already read the intact bytes.
        std::function<std::shared_ptr<SpectralModel>()> make;
        // False for the two older peak versions: they must still be readable, but the bytes
        // written afterwards are not expected to equal the old stream.
        bool bWritesBack;
    };
    const std::vector<Case> cases = {{"msc_v2.bin", [&] { return MSCModel::Create(project); }, true},
                                     {"baseline_v2.bin", [&] { return Baseline::Create(project); }, true},
                                     {"peak_v4.bin", [&] { return Peak::Create(project); }, true},
                                     {"peak_v3.bin", [&] { return Peak::Create(project); }, false},
                                     {"peak_v2.bin", [&] { return Peak::Create(project); }, false},
                                     {"asls_v2.bin", [&] { return AsLSModel::Create(project); }, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto filter = c.make();
        ASSERT_TRUE(Read(*filter, Golden(c.file)));
        if (c.bWritesBack) {
            EXPECT_EQ(Write(*filter), Golden(c.file));
        }
        DamageSweep(Golden(c.file), c.make);
    }
    auto msc = MSCModel::Create(project);
    ASSERT_TRUE(Read(*msc, Golden("msc_v2.bin")));
    // The three stored means are put into a one-row matrix to compare them in one go; the middle
    // one is missing and must survive reading as the marker.
    EXPECT_EQ(FilterFixtures::Row(Matrix({{msc->GetMean()[1], msc->GetMean()[2], msc->GetMean()[3]}}), 1),
              (std::vector<float>{0.5f, M, 2.25f}));
    auto baseline = Baseline::Create(project);
    ASSERT_TRUE(Read(*baseline, Golden("baseline_v2.bin")));
    EXPECT_EQ(baseline->GetModelType(), Baseline::LinearCorrection);
    EXPECT_EQ(baseline->GetSpectralID1(), 102);
    EXPECT_EQ(baseline->GetSpectralID(), 2);
    auto v4 = Peak::Create(project);
    ASSERT_TRUE(Read(*v4, Golden("peak_v4.bin")));
    EXPECT_TRUE(v4->GetAsLSBaseline());
    EXPECT_EQ(v4->GetLambda(), 5000u);
    auto v3 = Peak::Create(project);
    ASSERT_TRUE(Read(*v3, Golden("peak_v3.bin")));
    EXPECT_FALSE(v3->GetAsLSBaseline());
    // The value 0.25 differs from the default 0.01, so it shows that p was taken from the version
    // 3 stream.
    EXPECT_EQ(v3->GetP(), 0.25f);
    auto v2 = Peak::Create(project);
    ASSERT_TRUE(Read(*v2, Golden("peak_v2.bin")));
    // After a version 2 stream the filter holds the defaults: lambda 10000, p 0.01 and no chosen
    // axis series, shown as -1.
    EXPECT_EQ(v2->GetLambda(), 10000u);
    EXPECT_EQ(v2->GetP(), 0.01f);
    EXPECT_EQ(v2->GetSpectralID(), -1);
    auto asls = AsLSModel::Create(project);
    ASSERT_TRUE(Read(*asls, Golden("asls_v2.bin")));
    EXPECT_EQ(asls->GetModelType(), AsLSModel::AsLSCorrection);
    EXPECT_EQ(asls->GetLambda(), 100000u);

    // A stored baseline or peak type past the three, a stored peak position
    // below 1 and a later peak version are read as stored; an AsLS type past
    // the three fails the read.
    struct Bad
    {
        const char* file;
        // The byte sequence to look for and its replacement. Both have the same length in each
        // entry, so the rest of the stream keeps its place and just the one field changes.
        std::string from, to;
        std::function<std::shared_ptr<SpectralModel>()> make;
    };
    struct Kept
    {
        Bad bad;
        std::function<void(const SpectralModel&)> check;
    };
    // The explicit lengths are needed because the sequences contain zero bytes, at which a string
    // built from the bare literal would end. For the header entries 24 is the 22 letters plus two
    // version bytes.
    const std::vector<Kept> kept = {
        {{"baseline_v2.bin", std::string("\x02\x00", 2) + std::string("\x02\x00\x00\x00", 4),
          std::string("\x03\x00", 2) + std::string("\x02\x00\x00\x00", 4), [&] { return Baseline::Create(project); }},
         [](const SpectralModel& f) { EXPECT_EQ(dynamic_cast<const Baseline&>(f).GetModelType(), 3); }},
        {{"peak_v2.bin", std::string("\x67\x00\x00\x00\x67\x00\x00\x00", 8),
          std::string("\x00\x00\x00\x00\x67\x00\x00\x00", 8), [&] { return Peak::Create(project); }},
         [](const SpectralModel& f) { EXPECT_EQ(dynamic_cast<const Peak&>(f).GetSpectralID1(), 0); }},
        {{"peak_v2.bin", std::string("\x67\x00\x00\x00\x67\x00\x00\x00\x00\x00", 10),
          std::string("\x67\x00\x00\x00\x67\x00\x00\x00\x07\x00", 10), [&] { return Peak::Create(project); }},
         [](const SpectralModel& f) { EXPECT_EQ(dynamic_cast<const Peak&>(f).GetModelType(), 7); }},
        {{"peak_v4.bin", std::string("PEAKNORMALIZATIONMODEL\x04\x00", 24),
          std::string("PEAKNORMALIZATIONMODEL\x05\x00", 24), [&] { return Peak::Create(project); }},
         [](const SpectralModel& f) { EXPECT_TRUE(dynamic_cast<const Peak&>(f).GetAsLSBaseline()); }}};
    for (const Kept& k : kept) {
        std::string bytes = Golden(k.bad.file);
        // The search runs from the end and takes the last match, since so short a sequence might
        // also occur earlier. If it is not found the test stops, as replace would throw on that
        // position.
        const size_t at = bytes.rfind(k.bad.from);
        ASSERT_NE(at, std::string::npos) << k.bad.file;
        bytes.replace(at, k.bad.from.size(), k.bad.to);
        const auto filter = k.bad.make();
        ASSERT_TRUE(Read(*filter, bytes)) << k.bad.file;
        // The check casts to a reference, so a filter of the wrong class would throw instead of
        // being read through a null pointer.
        k.check(*filter);
    }
    const std::vector<Bad> bad = {{"asls_v2.bin", std::string("\x00\x00\xa0\x86\x01\x00", 6),
                                   std::string("\x07\x00\xa0\x86\x01\x00", 6),
                                   [&] { return AsLSModel::Create(project); }}};
    for (const Bad& b : bad) {
        std::string bytes = Golden(b.file);
        const size_t at = bytes.rfind(b.from);
        ASSERT_NE(at, std::string::npos) << b.file;
        bytes.replace(at, b.from.size(), b.to);
        // Each damaged stream is read into a new filter, and here the read itself has to report
        // failure, in contrast to the entries above that are kept as stored.
        EXPECT_FALSE(Read(*b.make(), bytes)) << b.file;
    }
}

// Every row filter of the family on two gasoline spectra with an
// all-missing row between them: that row comes out all missing, and the
// other two are the same bits as when they are filtered without it.
TEST(RowFilters, AnAllMissingRowStaysMissingAndLeavesTheOthersAlone)
{
    using namespace FilterFixtures;
    Spectra s;
    const auto X = Head(ReadMatrix("gasoline_nir_missing.txt"), 2);
    // The matrix starts out entirely missing and rows 1 and 3 are then overwritten, which leaves
    // row 2 as the empty row between the spectra.
    NCDataMatrix<float> gapped(3, X.SizeColumns(), M);
    gapped.SetRow(1, X[1]);
    gapped.SetRow(3, X[2]);
    // These two filters need a further setter call after creation, which cannot be written inside
    // the table below, so small functions return them fully set up.
    const auto withAsLS = [&] {
        auto peak = s.Bind(Peak::Create(s.project, Peak::PeakArea, {1}, s.Id(10), s.Id(300)));
        peak->SetAsLSBaseline(true, 1000, 0.02f);
        return peak;
    };
    const auto linear = [&] {
        auto filter = s.Bind(Baseline::Create(s.project, Baseline::LinearCorrection, {1}, s.Id(380), s.Id(20)));
        filter->SetSpectralID(2);
        return filter;
    };
    struct Case
    {
        const char* name;
        std::shared_ptr<SpectralModel> filter;
    };
    // The MSC entry is fitted on the two spectra without the empty row. Both runs then share one
    // reference, and a difference can come from the transform alone.
    const std::vector<Case> cases = {
        {"SNV", SNVModel::Create(s.project)},
        {"row centring", RowCenterTransform::Create(s.project)},
        {"moving mean 5", MovingAverageModel::Create(s.project, false, 5)},
        {"moving median 6", MovingAverageModel::Create(s.project, true, 6)},
        {"second derivative, edges kept",
         DerivateModel::Create(s.project, Derivate<float>::Cubic, 11, 2, 2.0f, true, NCIntVector())},
        {"first derivative, edges dropped", DerivateModel::Create(s.project, 9, NCIntVector())},
        {"Savitzky-Golay",
         SavitzkyGolayTransform::Create(s.project, Derivate<float>::Quartic, 9, false, NCIntVector())},
        {"EWMA", EWMATransform::Create(s.project, 0.3f, ControlChartEnum::Filter)},
        {"EWMA, lambda estimated", EWMATransform::Create(s.project)},
        {"MSC", MSCModel::Create(s.project, nullptr, nullptr, X)},
        {"lowest offset", s.Bind(Baseline::Create(s.project, Baseline::LowestOffset, {1}, 0, 0))},
        {"manual offset", s.Bind(Baseline::Create(s.project, Baseline::ManualOffset, {1}, s.Id(50), 0))},
        {"linear correction", linear()},
        {"peak height", s.Bind(Peak::Create(s.project, Peak::PeakHeight, {1}, s.Id(200), 1))},
        {"peak area", s.Bind(Peak::Create(s.project, Peak::PeakArea, {1}, s.Id(250), s.Id(150)))},
        {"peak area above AsLS", withAsLS()},
        {"AsLS correction", AsLSModel::Create(s.project, AsLSModel::AsLSCorrection, 10000, 0.01f)},
        {"AsLS smoothing", AsLSModel::Create(s.project, AsLSModel::AsLSSmoothing, 10000, 0.01f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same filter object does both runs, so this also shows that the first run leaves
        // nothing behind that alters the second.
        const auto alone = Apply(*c.filter, X);
        const auto Y = Apply(*c.filter, gapped);
        ASSERT_EQ(Y.SizeRows(), 3);
        // The width is compared with the other result and not with the input, because a filter
        // that drops the edges may return fewer columns.
        ASSERT_EQ(Y.SizeColumns(), alone.SizeColumns());
        EXPECT_EQ(Y[2].GetNumMisVal(), Y.SizeColumns());
        EXPECT_EQ(Row(Y, 1), Row(alone, 1));
        // The second spectrum stands in row 3 of the gapped matrix but in row 2 of the other,
        // hence the shifted index.
        EXPECT_EQ(Row(Y, 3), Row(alone, 2));
        // Guards the comparisons above: two entirely missing rows would also be equal, so the
        // first spectrum must have kept at least one value.
        EXPECT_LT(Y[1].GetNumMisVal(), Y.SizeColumns());
    }
}
} // namespace kr_test_ScatterAndBaselineFiltersTest
