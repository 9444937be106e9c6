/*
 * Checks the spectral filter base class and the SNV filter through GoogleTest: identifiers, index
 * mapping, x axes, row scaling, stored bytes, text summaries and merging into prediction data. A
 * test usually builds an in-memory project first, then a filter over that project's variables,
 * then fits observations, because later steps look up names and datasets through the project.
 * SNVModel is used where the numbers or the stored form matter, and TestFilter, a plain doubling
 * filter, where the base class is the subject. The one process-wide state touched is the
 * identifier counter, which some tests set just before the draw they examine.
 */
#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "FilterFixtures.h"
#include "FilterStreamTestUtil.h"
#include "SpectralTestProject.h"
#include "dvstream/Factory.h"
#include "nc/spectral/SNVModel.h"
#include "utl/Locales.h"
#include "utl/UserComm.h"

// The near-unique counter's test hook (utl/id.h clashes with the dataset
// headers over UNIQUEID_UNKNOWN).
namespace DvIdDetail
{
// Declared by hand, so the signature has to match the definition exactly, or the tests no longer
// link.
void SetNextNearUniqueID(std::uint32_t value);
}

namespace kr_test_SpectralModelTest
{

namespace
{
// The value that marks a missing cell in the matrices. A computed result may land on the same
// number, which the test with N = 9803 covers.
constexpr float M = -99.0f;
// Has to equal UNIQUEID_UNKNOWN. With another value the redraw check below would test an ordinary
// identifier and prove nothing.
constexpr std::uint32_t kUnknownID = 0xC271D501u;

using FilterFixtures::Matrix;
using FilterFixtures::Row;

// Copies into a standard vector so that EXPECT_EQ can compare with a literal list and print both
// sides on failure.
std::vector<int> Std(const NCIntVector& v)
{
    return std::vector<int>(v.begin(), v.end());
}

// A project with variables v1..v5 in dataset 1 and an SNV filter over them.
struct Fixture
{
    // The members below are initialised in declaration order and call into the project, so it must
    // stay first.
    std::shared_ptr<SpectralTestProject> project = SpectralTestProject::Make();
    NCIntegralVector<unsigned int, 0u> vars = project->AddNumberedVariables(5);
    ObservationInfoVector rows = project->AddNumberedObservations(12);
    std::shared_ptr<SNVModel> filter = SNVModel::Create(project);

    // Observations 11 and 12 stay out of the fit, which leaves the cache test two rows that the
    // filter has not seen. The output IDs become 201 to 205, one for each variable.
    Fixture()
    {
        project->AddDataset(1, "Spectra", vars);
        NCIntegralVector<unsigned int, 0u> outIDs(5);
        for (int i = 1; i <= 5; ++i)
            outIDs(i) = 200 + static_cast<unsigned int>(i);
        filter->SetOriginalIDs(vars);
        filter->SetTransformedIDs(outIDs, {1});
        ObservationInfoVector fitted;
        for (int r = 1; r <= 10; ++r)
            fitted.push_back(rows[r]);
        filter->SetObservationInfos(fitted, {1});
    }
};

// The library vectors count from 1, so the loop runs up to and including Size(), while the result
// counts from 0 as usual.
std::vector<float> Values(const NCDataVector<float>& v)
{
    std::vector<float> out;
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}

// A filter with a settable summary body that doubles its values.
class TestFilter : public SpectralModel
{
public:
    TestFilter(const SpectralProjectPtr& pProject, const std::vector<int>& datasets)
        : SpectralModel(pProject, datasets, true)
    {}
    // Copies through the base class alone: mstrBody and miChained start afresh in the copy.
    TestFilter(const SpectralProjectPtr& pProject, const TestFilter& other) : SpectralModel(pProject, other) {}
    std::string GetModelSummary(const SpectralProjectPtr&, SummaryFormat, bool) const override { return mstrBody; }
    std::string GetTransformedVariablePreefix(int) const override { return "T:"; }
    std::string GetTransformName(FilterNameType) const override { return "Test <filter> & co"; }
    NCDataMatrix<float> Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                  NCProgress*) const override
    {
        // Starting from a copy gives the result the input's size, then each cell is replaced by
        // twice its input value.
        NCDataMatrix<float> out(*pX);
        for (int r = 1; r <= out.SizeRows(); ++r)
            for (int c = 1; c <= out.SizeColumns(); ++c)
                out(r, c, 2 * (*pX)[r][c]);
        return out;
    }
    EFilterType GetFilterType() const override { return eSNV; }
    int GetNumberOfChainedFilters() const override { return miChained; }

    std::string mstrBody;
    int miChained = 0;
};

} // namespace

TEST(SpectralModel, NewFiltersHaveFreshIdentifiersAndNoLists)
{
    auto project = SpectralTestProject::Make();
    // Identifiers that are 0, UNIQUEID_UNKNOWN or held by a live filter are drawn again.
    auto first = SNVModel::Create(project);
    // Sets the number that the next draw would hand out. It has to come directly before the Create
    // call under test, since creating a filter uses up a draw.
    DvIdDetail::SetNextNearUniqueID(0);
    auto second = SNVModel::Create(project);
    EXPECT_NE(second->GetFilterID(), 0u);
    DvIdDetail::SetNextNearUniqueID(kUnknownID);
    EXPECT_NE(SNVModel::Create(project)->GetFilterID(), kUnknownID);
    // The first filter is still held here, so its identifier counts as taken and a new filter must
    // get another one.
    DvIdDetail::SetNextNearUniqueID(first->GetFilterID());
    EXPECT_NE(SNVModel::Create(project)->GetFilterID(), first->GetFilterID());
    EXPECT_EQ(first->GetVarAliases(), std::vector<int>{1});
    EXPECT_EQ(first->GetObsAliases(), std::vector<int>{1});
    // The two variable lists are null until set, whereas the observation list is returned by
    // reference and is merely empty. Callers must test the first two for null.
    EXPECT_EQ(first->GetOriginalIDs(), nullptr);
    EXPECT_EQ(first->GetTransformedIDs(), nullptr);
    EXPECT_EQ(first->GetObservationIDs().Size(), 0);
    EXPECT_EQ(first->GetFilterType(), SpectralModel::eSNV);
    EXPECT_TRUE(first->IsNormalization());
    EXPECT_EQ(first->GetTransformName(SpectralModel::eLongName), "Standard normal variate");
    EXPECT_EQ(first->GetTransformName(SpectralModel::eAbbreviation), "SNV");
    EXPECT_EQ(first->GetTransformedVariablePreefix(3), "SNV:");
    // Nothing fitted: writing is refused.
    std::ostringstream os;
    EXPECT_ANY_THROW(os << *first);
}

TEST(SpectralModel, IndexVectorFollowsTheFilterOrder)
{
    Fixture f;
    auto filter = SNVModel::Create(f.project);
    filter->SetOriginalIDs(NCIntegralVector<unsigned int, 0u>{10, 20, 30});
    const NCIntegralVector<unsigned int, 0u> given{30, 5, 10};
    // The result holds positions in the given list, taken in the filter's order. Of 10, 20 and 30,
    // the first is at position 3, the second is absent and is skipped, and the third is at
    // position 1, giving {3, 1}. The 5 is unknown to the filter and plays no part.
    EXPECT_EQ(Std(filter->GetTransformedIndexVector(&given, false)), (std::vector<int>{3, 1}));
    const NCIntegralVector<unsigned int, 0u> twice{10, 10};
    // With a duplicate the last position counts: 10 stands at 1 and 2, and 2 is returned.
    EXPECT_EQ(Std(filter->GetTransformedIndexVector(&twice, false)), (std::vector<int>{2}));
    // An ID the filter does not hold maps to index 1, not to an error, so a caller cannot tell it
    // from a real first variable.
    EXPECT_EQ(filter->DatasetVarIndexToModelVarIndex(99), 1);
    EXPECT_EQ(filter->DatasetVarIndexToModelVarIndex(30), 3);
    EXPECT_EQ(filter->ModelVarIndexToDatasetVarIndex(2), 20);
    // An index past the end falls back to the first variable, 10. The -1 below is kept for a
    // filter that has no variables at all.
    EXPECT_EQ(filter->ModelVarIndexToDatasetVarIndex(7), 10);
    EXPECT_EQ(SNVModel::Create(f.project)->ModelVarIndexToDatasetVarIndex(1), -1);
}

// A copy shares the identifier, the source datasets and the variable list of its original, but
// starts with no observations and no observation aliases, so it must be given its own before it
// describes a fit.
TEST(SpectralModel, CopyKeepsIdentityNotFittedRows)
{
    Fixture f;
    TestFilter original(f.project, {1, 3});
    original.SetOriginalIDs(f.vars);
    original.SetObservationInfos(f.rows, {1, 2});
    const TestFilter copy(f.project, original);
    EXPECT_EQ(copy.GetFilterID(), original.GetFilterID());
    EXPECT_EQ(copy.GetDatasetNumbers(), (std::vector<int>{1, 3}));
    EXPECT_EQ(copy.GetObservationIDs().Size(), 0);
    EXPECT_TRUE(copy.GetObsAliases().empty());
    ASSERT_NE(copy.GetOriginalIDs(), nullptr);
    EXPECT_EQ(copy.GetOriginalIDs()->Size(), 5);
    // A copy for another live project is refused.
    auto other = SpectralTestProject::Make();
    EXPECT_ANY_THROW(TestFilter(other, original));
}

TEST(SpectralModel, XAxisFromTheAliasSeries)
{
    auto project = SpectralTestProject::Make();
    // The second list becomes alias series 2. Two of its five entries, "x" and "y", are not
    // numbers, which is what separates the cases below.
    const auto ids = project->AddVariables({"a", "b", "c", "d", "e"}, {"900", "902", "x", "906", "y"});
    project->AddDataset(1, "Spectra", ids)->mVarAliases = {1, 2};
    TestFilter filter(project, {1});
    filter.SetOriginalIDs(ids);
    // With false, entries that are not numbers are dropped, leaving three points. With true, the
    // axis must keep one point per variable, so it falls back to the positions 1 to 5.
    EXPECT_EQ(Values(filter.GetXAxisVector(2, false)), (std::vector<float>{900, 902, 906}));
    EXPECT_EQ(Values(filter.GetXAxisVector(2, true)), (std::vector<float>{1, 2, 3, 4, 5}));
    // Series 1 holds the names a to e, none of them numeric. Dropping them would leave an empty
    // axis, so positions are used even with false.
    EXPECT_EQ(Values(filter.GetXAxisVector(1, false)), (std::vector<float>{1, 2, 3, 4, 5}));
    std::vector<std::string> labels;
    filter.GetXAxisLabelsVector(2, labels, false);
    // The labels are filtered in the same way as the values, so with false both lists have three
    // entries and stay in step.
    EXPECT_EQ(labels, (std::vector<std::string>{"900", "902", "906"}));
    labels.clear();
    filter.GetXAxisLabelsVector(2, labels, true);
    EXPECT_EQ(labels, (std::vector<std::string>{"900", "902", "x", "906", "y"}));
    // Series -1 gives the variable's name, series 2 its second alias.
    EXPECT_EQ(filter.GetVarAlias(-1, ids[3]), "c");
    EXPECT_EQ(filter.GetVarAlias(2, ids[3]), "x");
}

TEST(SNVModel, RowsScaledToUnitSpread)
{
    Fixture f;
    // The rows cover a full row, a row with a gap, a single value, a constant row and an empty
    // row. The last three have no usable spread.
    const auto X = Matrix({{1, 2, 3}, {2, M, 4}, {5, M, M}, {7, 7, 7}, {M, M, M}});
    const auto Y = f.filter->Transform(&X, ObservationInfoVector(), false, nullptr);
    EXPECT_EQ(Row(Y, 1), (std::vector<float>{-1, 0, 1}));
    // Row 2 has the present values 2 and 4: mean 3, squared deviations 1 + 1, divided by n - 1 =
    // 1, so the deviation is sqrt(2) and the results are -1/sqrt(2) and 1/sqrt(2). The gap stays a
    // gap.
    const float h = static_cast<float>(1.0L / std::sqrt(2.0L));
    EXPECT_EQ(Row(Y, 2), (std::vector<float>{-h, M, h}));
    for (int r = 3; r <= 5; ++r) {
        EXPECT_EQ(Row(Y, r), (std::vector<float>{M, M, M})) << r;
        EXPECT_EQ(Y[r].GetNumMisVal(), 3);
    }
    // Row 2 adds one missing cell and rows 3 to 5 add three each, 10 in total. In column 2 just
    // row 1 has a value, hence 4. The counts are kept by the matrix, so they must follow what
    // Transform writes.
    EXPECT_EQ(Y.GetNumMisVal(), 10);
    EXPECT_EQ(Y.GetNumColMisVal(2), 4);
    // No rows is valid input, and the column count must survive it.
    const NCDataMatrix<float> empty(0, 4);
    EXPECT_EQ(f.filter->Transform(&empty, ObservationInfoVector(), false, nullptr).SizeColumns(), 4);
}

// A present result that equals the missing marker would be read as a gap. It is stored as the next
// float below -99 instead, and the missing counts must not include it.
TEST(SNVModel, AScaledValueOfExactlyMinus99StaysPresent)
{
    // One value -1 among N - 1 zeros lies (N - 1) / sqrt(N) deviations below
    // the mean: 99.0000005 for N = 9803, which rounds to 99 as a float.
    Fixture f;
    const int N = 9803;
    const long double mean = -1.0L / N;
    // The sum of squares comes to (N - 1) / N, so the variance is 1 / N and the deviation 1 /
    // sqrt(N).
    const long double ss = (-1.0L - mean) * (-1.0L - mean) + (N - 1) * mean * mean;
    const long double s = std::sqrt(static_cast<double>(ss / (N - 1)));
    // Guards the premise: if rounding did not give exactly -99 here, the checks below would pass
    // without reaching the special case.
    ASSERT_EQ(static_cast<float>((-1.0L - mean) / s), -99.0f);
    const float zero = static_cast<float>(-mean / s);
    const float stored = std::nextafter(-99.0f, -1000.0f);
    // The second round lengthens the row by one and puts a gap in it. The present values are still
    // one -1 and N - 1 zeros, so the expected numbers do not change.
    for (const int nMissing : {0, 1}) {
        SCOPED_TRACE(nMissing);
        std::vector<float> values(static_cast<size_t>(N + nMissing), 0.0f);
        values[0] = -1.0f;
        if (nMissing)
            values[5] = M;
        const auto X = Matrix({values, values});
        const auto Y = f.filter->Transform(&X, ObservationInfoVector(), false, nullptr);
        // Filled with missing values beforehand, so the count checked below is right only if
        // SNVImpl brings it up to date as it writes.
        NCDataVector<float> single(X.SizeColumns(), M);
        SNVModel::SNVImpl(X[1], single);
        // The const reference gives its address the same type as the addresses of the rows of Y. A
        // braced list of mixed pointer types would not compile.
        const NCDataVector<float>& only = single;
        for (const NCDataVector<float>* row : {&Y[1], &Y[2], &only}) {
            EXPECT_EQ((*row)[1], stored);
            EXPECT_EQ((*row)[2], zero);
            // Index 6 here is values[5] above, because library vectors count from 1.
            EXPECT_EQ((*row)[6], nMissing ? M : zero);
            EXPECT_EQ(row->GetNumMisVal(), nMissing);
        }
        EXPECT_EQ(Y.GetNumMisVal(), 2 * nMissing);
    }
}

TEST(SNVModel, MatchesNumpyOnGasoline)
{
    using namespace FilterFixtures;
    Fixture f;
    for (const char* name : {"gasoline_nir.txt", "gasoline_nir_missing.txt"}) {
        const auto X = Head(ReadMatrix(name), 3);
        SCOPED_TRACE(name);
        ExpectNear(f.filter->Transform(&X, ObservationInfoVector(), false, nullptr),
                   Get(std::string(name) == "gasoline_nir.txt" ? "snv" : "snv_missing"), 1e-6);
    }
}

// ---- stored form -----------------------------------------------------------------------------

namespace
{
using FilterStreams::Golden;
using FilterStreams::Read;

// Returns the filter even when reading failed, so check rbOk before using its contents.
std::shared_ptr<SNVModel> ReadSNV(const SpectralProjectPtr& project, const std::string& file, bool& rbOk)
{
    auto filter = SNVModel::Create(project);
    rbOk = Read(*filter, Golden(file));
    return filter;
}

// A null list becomes an empty vector, so a missing list shows up as a failed comparison and not
// as a crash.
std::vector<unsigned int> Ids(const NCIntegralVector<unsigned int, 0u>* p)
{
    return p ? std::vector<unsigned int>(p->begin(), p->end()) : std::vector<unsigned int>{};
}
} // namespace

TEST(SpectralModelStream, GoldenBytesReadAndWrittenBack)
{
    Fixture f;
    bool ok = false;
    const auto filter = ReadSNV(f.project, "snv_v2.bin", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(filter->GetFilterID(), 0x12345678u);
    EXPECT_EQ(Ids(filter->GetOriginalIDs()), (std::vector<unsigned int>{101, 102, 103, 104, 105}));
    EXPECT_EQ(Ids(filter->GetTransformedIDs()), (std::vector<unsigned int>{201, 202, 203, 204, 205}));
    EXPECT_EQ(Ids(&filter->GetObservationIDs()), (std::vector<unsigned int>{1001, 1002, 1003, 1004}));
    EXPECT_EQ(filter->GetDatasetNumbers(), std::vector<int>{3});
    EXPECT_EQ(filter->GetObsAliases(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(filter->GetUsePadding());
    // Writing must give back the file byte for byte, so a change to the stored layout shows up
    // here.
    EXPECT_EQ(FilterStreams::Write(*filter), Golden("snv_v2.bin"));
    // A filter of our own with the same record writes the same bytes.
    auto own = SNVModel::Create(f.project);
    ASSERT_TRUE(Read(*own, FilterStreams::Write(*filter)));
    EXPECT_EQ(FilterStreams::Write(*own), Golden("snv_v2.bin"));
}

TEST(SpectralModelStream, OlderVersionsAndEntries)
{
    Fixture f; // the project's first dataset is 1
    bool ok = false;
    auto v4 = ReadSNV(f.project, "specmodel_v4.bin", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(v4->GetDatasetNumbers(), std::vector<int>{7});
    auto v5 = ReadSNV(f.project, "specmodel_v5.bin", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(v5->GetDatasetNumbers(), std::vector<int>{3});
    // Entry 1 without 12 gives the transformed IDs, entry 4 the flag, entry 6
    // the dataset; a fresh identifier and aliases {1}.
    auto older = SNVModel::Create(f.project);
    // Set after Create, which has already drawn its own identifier. The value is therefore left
    // for Read, which draws one because the old record brings none.
    DvIdDetail::SetNextNearUniqueID(0x0BADF00Du);
    ASSERT_TRUE(Read(*older, Golden("specmodel_older.bin")));
    EXPECT_EQ(Ids(older->GetTransformedIDs()), (std::vector<unsigned int>{301, 302}));
    EXPECT_TRUE(older->GetStoredFlag());
    EXPECT_EQ(older->GetDatasetNumbers(), std::vector<int>{9});
    EXPECT_EQ(older->GetFilterID(), 0x0BADF00Du);
    EXPECT_EQ(older->GetVarAliases(), std::vector<int>{1});
    EXPECT_EQ(older->GetObsAliases(), std::vector<int>{1});
    auto both = ReadSNV(f.project, "specmodel_entry1_and_12.bin", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Ids(both->GetTransformedIDs()), (std::vector<unsigned int>{201, 202, 203, 204, 205}));
    auto bare = ReadSNV(f.project, "specmodel_empty_datasets.bin", ok);
    ASSERT_TRUE(ok);
    // With no datasets in the record, the filter takes the project's first one.
    EXPECT_EQ(bare->GetDatasetNumbers(), std::vector<int>{1});
    // These must make Read report failure. Each file gets a new filter, so a half-read one cannot
    // affect the next.
    for (const char* file : {"snv_v3_refused.bin", "specmodel_v2_refused.bin", "specmodel_v6_refused.bin",
                             "specmodel_no_entry3.bin", "specmodel_no_flag.bin"}) {
        ReadSNV(f.project, file, ok);
        EXPECT_FALSE(ok) << file;
    }
}

TEST(SpectralModelStream, DamagedBytesAndShortStreamsRefusedCleanly)
{
    Fixture f;
    const std::string bytes = Golden("snv_v2.bin");
    // Takes a way to make filters and not one filter, because a failed read may leave its target
    // partly filled.
    FilterStreams::DamageSweep(bytes, [&] { return SNVModel::Create(f.project); });
    // Tries prefixes of 0, 7, 14 and so on bytes. The full length is never reached, so each one
    // has to fail.
    for (size_t n = 0; n < bytes.size(); n += 7) {
        auto filter = SNVModel::Create(f.project);
        EXPECT_FALSE(Read(*filter, bytes.substr(0, n))) << n;
    }
    // A count far beyond the bytes left is refused before anything is allocated.
    std::string huge = bytes;
    // Finds the count 5 followed by the first original ID, 101, both stored low byte first. The
    // explicit length 8 is needed because the text contains zero bytes, which would otherwise end
    // it early.
    const size_t at = huge.find(std::string("\x05\x00\x00\x00\x65\x00\x00\x00", 8));
    ASSERT_NE(at, std::string::npos);
    // Raises the count to 2147483647 and leaves the length of the stream as it was.
    huge.replace(at, 4, std::string("\xff\xff\xff\x7f", 4));
    auto filter = SNVModel::Create(f.project);
    EXPECT_FALSE(Read(*filter, huge));
}

// ---- summaries -------------------------------------------------------------------------------

namespace
{
// Observations 1..12 and a filter fitted on the given ones of them.
std::string ObservationRuns(const std::vector<int>& members, SummaryFormat eFormat = ePlainText)
{
    Fixture f;
    TestFilter filter(f.project, {1});
    ObservationInfoVector fitted;
    for (const int r : members)
        fitted.push_back(f.rows[r]);
    filter.SetObservationInfos(fitted, {1});
    return filter.GetObservationSummary(eFormat);
}
} // namespace

TEST(SpectralModelSummary, RunsOfFittedObservations)
{
    EXPECT_EQ(ObservationRuns({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), "Included observations: 1 - 10\n");
    // A run ends where the next observation of the project was not fitted: 4 and 6 are absent, so
    // 5 stands alone. Two neighbours already form a run, as 7 - 8 shows.
    EXPECT_EQ(ObservationRuns({1, 2, 3, 5, 7, 8}), "Included observations: 1 - 3, 5, 7 - 8\n");
    EXPECT_EQ(ObservationRuns({4}), "Included observations: 4\n");
    EXPECT_EQ(ObservationRuns({5, 6}), "Included observations: 5 - 6\n");
    EXPECT_EQ(ObservationRuns({2, 4}), "Included observations: 2, 4\n");
    // Members kept in selection order give the same runs.
    EXPECT_EQ(ObservationRuns({8, 7, 5, 3, 2, 1}), "Included observations: 1 - 3, 5, 7 - 8\n");
    // Without fitted observations the heading is left out as well.
    EXPECT_EQ(ObservationRuns({}), "");
    EXPECT_EQ(ObservationRuns({1, 2}, eHtml),
              "<p>\n<span style='font-style: bold;'>Included observations: </span>\n1 - 2</p>\n");
}

TEST(SpectralModelSummary, NamesEscapedAndBodiesPlaced)
{
    auto project = SpectralTestProject::Make();
    const auto ids = project->AddVariables({"a<1", "b&2", "c", "d"});
    project->AddDataset(1, "Raw <NIR> & more", ids);
    const auto rows = project->AddObservations({"o<1", "o2"});
    TestFilter filter(project, {1});
    // Leaving out the third variable breaks the run, so the summary shows both a range and a
    // single name.
    filter.SetOriginalIDs(NCIntegralVector<unsigned int, 0u>{ids[1], ids[2], ids[4]});
    filter.SetObservationInfos(rows, {1});

    // Plain text keeps the names as they are. Escaping belongs to the markup formats, checked
    // next.
    EXPECT_EQ(filter.GetVariableSummary(ePlainText), "Included variables: a<1 - b&2, d\n");
    EXPECT_EQ(filter.GetDatasetSummary(ePlainText), "Source datasets: Raw <NIR> & more\n");
    const std::string html = filter.GetDatasetSummary(eHtml) + filter.GetVariableSummary(eHtml);
    EXPECT_NE(html.find("Raw &lt;NIR&gt; &amp; more"), std::string::npos);
    EXPECT_NE(html.find("a&lt;1 - b&amp;2, d"), std::string::npos);

    // No body: no body paragraph; a body goes in a paragraph of its own.
    const std::string plain = filter.GetTotalSummary(project, ePlainText, "1. ", false);
    EXPECT_EQ(plain, "1. Test <filter> & co\nSource datasets: Raw <NIR> & more\nIncluded observations: o<1 - o2\n"
                     "Included variables: a<1 - b&2, d\n");
    filter.mstrBody = "first line\nsecond < line";
    // In XAML the body is escaped and its line ends become LineBreak elements, since a raw line
    // end would not start a new line on display.
    const std::string xaml = filter.GetTotalSummary(project, eXaml, "", false);
    EXPECT_NE(xaml.find("<TextBlock Style='{StaticResource header}'>Test &lt;filter&gt; &amp; co</TextBlock>"),
              std::string::npos);
    EXPECT_NE(xaml.find("<TextBlock>\nfirst line<LineBreak/>second &lt; line</TextBlock>\n"), std::string::npos);
    // With chained filters the first line of the body serves as a heading and is set in bold.
    filter.miChained = 3;
    EXPECT_NE(filter.GetTotalSummary(project, eXaml, "", false)
                  .find("<Run FontWeight='Bold'>first line</Run><LineBreak/>second &lt; line"),
              std::string::npos);
}

TEST(SpectralModelSummary, DocumentHeadersAndEnds)
{
    // The lengths are pinned, so an edit that makes a header longer or shorter needs a new number
    // here.
    EXPECT_EQ(SpectralModel::GetSummaryHeader(eHtml).size(), 298u);
    EXPECT_EQ(SpectralModel::GetSummaryHeader(eXaml).size(), 647u);
    EXPECT_EQ(SpectralModel::GetSummaryHeader(ePlainText), "");
    EXPECT_EQ(SpectralModel::GetSummaryEnd(eHtml), "</body></html>");
    EXPECT_EQ(SpectralModel::GetSummaryEnd(eXaml), "</StackPanel></Border></ScrollViewer></Page>");
    EXPECT_EQ(SpectralModelUtils::AddTableEntry(true, "Level", "3"), "<tr><th>Level<td>3</tr>\n");
    EXPECT_EQ(SpectralModelUtils::AddTableEntry(false, "Level", "3"), "Level 3\n");
}

// ---- prediction data ------------------------------------------------------------------------

namespace
{
// A doubling filter over v1..v3 (output IDs 301..303) and prediction data.
struct PredictionFixture
{
    std::shared_ptr<SpectralTestProject> project = SpectralTestProject::Make();
    NCIntegralVector<unsigned int, 0u> vars = project->AddNumberedVariables(12);
    TestFilter filter{project, {1}};

    PredictionFixture()
    {
        filter.SetOriginalIDs(NCIntegralVector<unsigned int, 0u>{vars[1], vars[2], vars[3]});
        filter.SetTransformedIDs(NCIntegralVector<unsigned int, 0u>{301, 302, 303}, {1});
    }
};

// Messages shown to the user while the guard lives.
struct Messages
{
    // Swaps in a recording message handler until the object is destroyed. Tests open a new block
    // for each case so that the messages of one do not mix with those of the next.
    UserCommSwitcher<MuteInformUserComm> guard;
    std::string Text() { return guard.Get().GetInformUserMessages(Locales::GetInvariantLocale()); }
};
} // namespace

TEST(SpectralModelPredictions, FilteredColumnsMergedUnderTheTransformedIDs)
{
    PredictionFixture f;
    // Exactly the filter's variables in order: appended after them.
    TestPrediction exact(*f.project, Matrix({{1, 2, 3}, {4, 5, 6}}), {f.vars[1], f.vars[2], f.vars[3]});
    ASSERT_TRUE(f.filter.TransformForPredictions(exact, nullptr));
    EXPECT_EQ(Row(exact.mValues, 2), (std::vector<float>{4, 5, 6, 8, 10, 12}));
    // Another order with an extra variable: picked in the filter's order; a
    // second call overwrites the merged columns.
    TestPrediction mixed(*f.project, Matrix({{3, 9, 1, 2}}), {f.vars[3], f.vars[7], f.vars[1], f.vars[2]});
    ASSERT_TRUE(f.filter.TransformForPredictions(mixed, nullptr));
    EXPECT_EQ(Row(mixed.mValues, 1), (std::vector<float>{3, 9, 1, 2, 2, 4, 6}));
    // Changes v3 from 3 to 30. The last merged column turns from 6 into 60 and the width stays at
    // seven, since the output IDs are already present.
    mixed.mValues(1, 1, 30.0f);
    ASSERT_TRUE(f.filter.TransformForPredictions(mixed, nullptr));
    EXPECT_EQ(Row(mixed.mValues, 1), (std::vector<float>{30, 9, 1, 2, 2, 4, 60}));
}

TEST(SpectralModelPredictions, MissingVariablesNamedAndDataKept)
{
    PredictionFixture f;
    NCIntegralVector<unsigned int, 0u> twelve(12);
    for (int i = 1; i <= 12; ++i)
        twelve(i) = f.vars[i];
    f.filter.SetOriginalIDs(twelve);
    {
        Messages messages;
        // Has v1 and v3, so ten of the twelve variables are missing. Ten still fit in the list,
        // and the last is joined with "and".
        TestPrediction one(*f.project, Matrix({{1, 2}}), {f.vars[1], f.vars[3]});
        EXPECT_FALSE(f.filter.TransformForPredictions(one, nullptr));
        EXPECT_EQ(one.mValues.SizeColumns(), 2);
        const std::string text = messages.Text();
        EXPECT_NE(text.find("Predictions cannot be calculated for preprocessing (Test <filter> & co) because there "
                            "are missing variables in the predictionset.\nv2,v4,v5,v6,v7,v8,v9,v10,v11 and v12"),
                  std::string::npos)
            << text;
    }
    {
        Messages messages;
        // Here twelve are missing, and the list stops after the tenth name.
        TestPrediction none(*f.project, Matrix({{1}}), {999});
        EXPECT_FALSE(f.filter.TransformForPredictions(none, nullptr));
        const std::string text = messages.Text();
        EXPECT_NE(text.find("predictionset.\nv1,v2,v3,v4,v5,v6,v7,v8,v9,v10"), std::string::npos) << text;
        EXPECT_EQ(text.find("v11"), std::string::npos);
    }
    {
        // Variables the project does not know are left out of the list,
        // which may then be empty; the message is still shown.
        const std::string head = "Predictions cannot be calculated for preprocessing (Test <filter> & co) because "
                                 "there are missing variables in the predictionset.\n";
        // In the first case the one missing ID has no name in the project, so nothing follows the
        // heading. In the second, v2 is the one missing ID that can be named.
        const std::vector<std::pair<NCIntegralVector<unsigned int, 0u>, std::string>> cases{
            {{f.vars[1], 4242}, head}, {{4242, f.vars[2], 4343}, head + "v2"}};
        for (const auto& [ids, expected] : cases) {
            Messages messages;
            f.filter.SetOriginalIDs(ids);
            TestPrediction unknown(*f.project, Matrix({{1}}), {f.vars[1]});
            EXPECT_FALSE(f.filter.TransformForPredictions(unknown, nullptr));
            EXPECT_EQ(unknown.mValues.SizeColumns(), 1);
            const auto& told = messages.guard.Get().GetInformations();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].GetMessages().ToString(Locales::GetInvariantLocale()), expected);
        }
    }
}

TEST(SpectralModelSummary, DocumentsParseAsXmlWithMarkupInNames)
{
    auto project = SpectralTestProject::Make();
    const auto ids = project->AddVariables({"a<1", "b&2", "c"});
    project->AddDataset(1, "Raw <NIR> & more", ids);
    const auto rows = project->AddObservations({"o<1", "o&2"});
    TestFilter filter(project, {1});
    filter.SetOriginalIDs(ids);
    filter.SetObservationInfos(rows, {1});
    filter.mstrBody = "x < y & z\nsecond";
    filter.miChained = 2;
    for (const SummaryFormat eFormat : {eHtml, eXaml}) {
        // The HTML body is handed over as finished markup, the XAML body as raw text that is
        // escaped while the summary is built.
        filter.mstrBody = eFormat == eHtml ? "x &lt; y" : "x < y & z\nsecond";
        const std::string document = SpectralModel::GetSummaryHeader(eFormat) +
                                     filter.GetTotalSummary(project, eFormat, "1. ", false) +
                                     SpectralModel::GetSummaryEnd(eFormat);
        tinyxml2::XMLDocument xml;
        // The header, the summary and the end must close each other's elements, so the three parts
        // are parsed as one document.
        EXPECT_EQ(xml.Parse(document.c_str()), tinyxml2::XML_SUCCESS) << document;
        EXPECT_NE(document.find("o&lt;1 - o&amp;2"), std::string::npos);
        // tinyxml2 lets a bare "&" pass as text; a strict parser (expat,
        // xml.etree) refuses it: every "&" must begin a predefined entity
        // or a character reference.
        static const std::regex reference("^&(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);");
        // Twelve characters are enough for the longest reference to a valid character, such as
        // "&#x10FFFF;" with ten. The "^" ties the match to this "&", so a later reference in the
        // same piece cannot satisfy it.
        for (std::size_t at = document.find('&'); at != std::string::npos; at = document.find('&', at + 1))
            EXPECT_TRUE(std::regex_search(document.substr(at, 12), reference)) << document.substr(at, 12);
    }
}

TEST(SpectralModel, CreatorsByClassName)
{
    auto project = SpectralTestProject::Make();
    const auto rows = project->AddNumberedObservations(1);
    auto filter = SNVModel::Create(project);
    // A filter without fitted observations refuses to be written, so one row is fitted first.
    filter->SetObservationInfos(rows, {1});
    std::stringstream ss;
    ASSERT_TRUE(WriteObjectToStream(filter, ss));
    // The reader returns an owning raw pointer, which unique_ptr takes over. The project is
    // converted to SpectralProjectPtr first because any_cast needs the exact stored type, and a
    // pointer to the derived project would not match.
    std::unique_ptr<UStreamBase> read(ReadObjectFromStream<UStreamBase*>(ss, boost::any(SpectralProjectPtr(project))));
    ASSERT_TRUE(ss.good());
    auto* snv = dynamic_cast<SNVModel*>(read.get());
    ASSERT_NE(snv, nullptr);
    // The stored identifier is kept although the original filter is still alive. The redraw for
    // taken identifiers applies to new filters, not to ones read back.
    EXPECT_EQ(snv->GetFilterID(), filter->GetFilterID());
    EXPECT_EQ(snv->GetProject(), project);
    // Another content of the any is refused.
    std::stringstream again;
    WriteObjectToStream(filter, again);
    EXPECT_THROW(ReadObjectFromStream<UStreamBase*>(again, boost::any(42)), boost::bad_any_cast);
}

TEST(SpectralModel, FittedObservationsAndTheirCache)
{
    Fixture f;
    const auto infos = f.filter->GetObservationInfoVector(*f.project);
    ASSERT_EQ(infos->Size(), 10);
    EXPECT_EQ((*infos)[3], f.rows[3]);
    // A second call returns the same object, so the list is built once and then reused.
    EXPECT_EQ(f.filter->GetObservationInfoVector(*f.project), infos);
    ObservationInfoVector two;
    // Added in reverse order to show that the list keeps the order of fitting and is not sorted.
    two.push_back(f.rows[12]);
    two.push_back(f.rows[11]);
    f.filter->SetObservationInfos(two, {1, 2});
    // SetObservationInfos has to drop the cached list. Otherwise this call would still return the
    // ten earlier observations.
    const auto changed = f.filter->GetObservationInfoVector(*f.project);
    ASSERT_EQ(changed->Size(), 2);
    EXPECT_EQ((*changed)[1], f.rows[12]);
    EXPECT_EQ(f.filter->GetObsAliases(), (std::vector<int>{1, 2}));
    EXPECT_EQ(TestFilter(f.project, {1}).GetDataSetInfo()->GetName(), "Spectra");
    EXPECT_EQ(f.filter->GetDataSetInfo(), nullptr); // no source datasets
}
} // namespace kr_test_SpectralModelTest
