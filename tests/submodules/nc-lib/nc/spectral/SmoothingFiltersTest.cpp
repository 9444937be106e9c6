// Row centring, moving windows, derivatives and Savitzky-Golay smoothing.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "FilterStreamTestUtil.h"
#include "SpectralTestProject.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/MovingAverageModel.h"
#include "nc/spectral/RowCenterTransform.h"
#include "nc/spectral/SavitzkyGolayTransform.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace kr_test_SmoothingFiltersTest
{

namespace
{
// Marks a missing cell in the input matrices and in the expected rows.
constexpr float M = -99.0f;

using FilterFixtures::Matrix;
using FilterFixtures::Range;
using FilterFixtures::Row;
using FilterFixtures::ThreadCount;

// Runs a filter with an empty observation list and a null last argument, so a result here depends
// on the filter's settings and on X.
NCDataMatrix<float> Apply(const SpectralModel& filter, const NCDataMatrix<float>& X)
{
    return filter.Transform(&X, ObservationInfoVector(), false, nullptr);
}

// Fits a read-back filter with a record so that it can be written again.
void GiveRecord(SpectralModel& filter, SpectralTestProject& project)
{
    // A filter made from settings has to pass through here before its first Write; the round trip
    // at the end of the stream test does so.
    const auto rows = project.AddNumberedObservations(2, 900);
    filter.SetObservationInfos(rows, {1});
}

} // namespace

TEST(RowCenterTransform, RowsShiftedByTheirMean)
{
    auto project = SpectralTestProject::Make();
    const auto filter = RowCenterTransform::Create(project);
    // Row 2 has the mean 6 of its two present values, and row 3 the mean 4 of its single one,
    // which becomes 0. Row 4 has mean 0 and the fifth row has no present value, so both come back
    // unchanged. The last row is there for its rounding.
    const auto X = Matrix({{1, 2, 3}, {5, M, 7}, {M, 4, M}, {-1, 1, M}, {M, M, M}, {0.1f, 0.2f, 0.4f}});
    const auto Y = Apply(*filter, X);
    EXPECT_EQ(Row(Y, 1), (std::vector<float>{-1, 0, 1}));
    EXPECT_EQ(Row(Y, 2), (std::vector<float>{-1, M, 1}));
    EXPECT_EQ(Y[2].GetNumMisVal(), 1);
    EXPECT_EQ(Row(Y, 3), (std::vector<float>{M, 0, M}));
    EXPECT_EQ(Row(Y, 4), Row(X, 4));
    EXPECT_EQ(Row(Y, 5), Row(X, 5));
    // The leading 0.1L * 0 adds nothing but makes the whole sum long double. The mean is rounded
    // to float once, after the division, and the subtraction is then done in float; the exact
    // comparison below depends on that order.
    const float mean = static_cast<float>((0.1L * 0 + static_cast<long double>(0.1f) + 0.2f + 0.4f) / 3);
    EXPECT_EQ(Y[6][3], 0.4f - mean);
    // A centred value of exactly -99 stays present, just beside -99, and the
    // row keeps its missing count.
    for (const std::vector<float>& values : {std::vector<float>{1, 199}, std::vector<float>{1, M, 199}}) {
        // The mean of 1 and 199 is 100, with or without the missing cell between them, so the
        // first value would become 1 - 100 = -99 and be taken for a missing one.
        const auto Z = Apply(*filter, Matrix({values}));
        EXPECT_EQ(Z[1].GetNumMisVal(), values.size() == 3 ? 1 : 0);
        // Searching towards -1000 gives the next float below -99, the smallest step that tells the
        // value from the marker.
        EXPECT_EQ(Z[1][1], std::nextafter(-99.0f, -1000.0f));
        EXPECT_EQ(Z[1][Z[1].Size()], 99.0f);
    }
    EXPECT_TRUE(filter->IsBaseline());
    EXPECT_EQ(filter->GetTransformName(SpectralModel::eAbbreviation), "Row-C");
    EXPECT_EQ(filter->GetModelSummary(project, eHtml, false),
              "<p>Row-center does not contain any parameters.<br>See the help file for further information.</p>");

    using namespace FilterFixtures;
    for (const std::string name : {"", "_missing"}) {
        const auto G = Head(ReadMatrix(name.empty() ? "gasoline_nir.txt" : "gasoline_nir_missing.txt"), 3);
        ExpectNear(Apply(*filter, G), Get("rowcenter" + name), 1e-6);
    }
}

TEST(MovingAverageModel, MatchesZooRollapplyForWidthsOneToEight)
{
    using namespace FilterFixtures;
    auto project = SpectralTestProject::Make();
    for (const std::string tag : {"", "_missing"}) {
        // Two rows of 100 columns are enough to run every width from 1 to 8, even and odd, as mean
        // and as median.
        const auto X = Head(ReadMatrix(tag.empty() ? "gasoline_nir.txt" : "gasoline_nir_missing.txt"), 2, 100);
        for (int w = 1; w <= 8; ++w)
            for (const bool median : {false, true}) {
                SCOPED_TRACE((median ? "median " : "mean ") + std::to_string(w) + tag);
                const auto filter = MovingAverageModel::Create(project, median, w);
                // The float running sum: 1e-5 * W relative.
                ExpectNear(Apply(*filter, X), Get((median ? "median_" : "mean_") + std::to_string(w) + tag), 1e-5 * w);
            }
    }
    const auto wide = MovingAverageModel::Create(project, false, 4);
    // No window of four fits into three values, so the row keeps its length and is missing
    // throughout; it is not an error.
    EXPECT_EQ(Row(Apply(*wide, Matrix({{1, 2, 3}})), 1), (std::vector<float>{M, M, M}));
    // A width of zero or less is accepted when the filter is made and gives missing values when it
    // is applied.
    for (const int width : {0, -3})
        EXPECT_EQ(Row(Apply(*MovingAverageModel::Create(project, true, width), Matrix({{1, 2, 3}})), 1),
                  (std::vector<float>{M, M, M}))
            << width;
    EXPECT_EQ(wide->GetModelSummary(project, ePlainText, false), "Moving average with window size 4.\n");
    EXPECT_TRUE(wide->IsSmoothing());
}

TEST(DerivateModel, EdgeColumnsOfRuns)
{
    // The list holds two runs, 1 to 10 and 21 to 30, which fill columns 1 to 10 and 11 to 20. A
    // window of 5 reaches 2 columns to each side, so the first two and last two columns of each
    // run are edges. The result holds column positions, not the numbers in the list: 21 appears as
    // 11.
    EXPECT_EQ(DerivateModel::GetEdgeEffectsColumns(
                  NCIntVector{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}, 5, 20),
              (std::vector<int>{1, 2, 9, 10, 11, 12, 19, 20}));
    // An empty index list means one unbroken run over all 100 columns; a window of 15 reaches 7 to
    // each side, which gives 1 to 7 and 94 to 100.
    std::vector<int> expected;
    for (int i = 1; i <= 7; ++i)
        expected.push_back(i);
    for (int i = 94; i <= 100; ++i)
        expected.push_back(i);
    EXPECT_EQ(DerivateModel::GetEdgeEffectsColumns(NCIntVector(), 15, 100), expected);
    // The longest run, 1 to 4, holds four columns, and the largest odd window within it is 3. A
    // run of five gives 5, but a lone column gives -1 and not 1.
    EXPECT_EQ(DerivateModel::GetMaxSubModelLength(NCIntVector{1, 2, 3, 4, 7, 8}), 3);
    EXPECT_EQ(DerivateModel::GetMaxSubModelLength(NCIntVector{1, 2, 3, 4, 5}), 5);
    EXPECT_EQ(DerivateModel::GetMaxSubModelLength(NCIntVector{4}), -1);
    // A stored list may end at the largest int: no run goes past it.
    const int iMax = std::numeric_limits<int>::max();
    // Columns 1 to 3 form one run, whose ends 1 and 3 are edges for a window of 3. The 5 is a run
    // of its own, so column 4 is an edge as well.
    EXPECT_EQ(DerivateModel::GetEdgeEffectsColumns(NCIntVector{iMax - 2, iMax - 1, iMax, 5}, 3, 4),
              (std::vector<int>{1, 3, 4}));
    // Adding 1 to the largest int is undefined behaviour, and where it wraps it gives the smallest
    // int. The three entries would then look like one run and allow a window of 3; kept apart, the
    // longest run is two and the answer is 1.
    EXPECT_EQ(DerivateModel::GetMaxSubModelLength(NCIntVector{iMax - 1, iMax, std::numeric_limits<int>::min()}), 1);
}

TEST(DerivateModel, SettingsTakenWhenMade)
{
    // An even window and an order outside 1 to 4 break the caller's
    // preconditions; a distance no derivative can be divided by is refused;
    // anything else is taken as given.
    auto project = SpectralTestProject::Make();
    using D = Derivate<float>;
    struct Case
    {
        int degree, length, order;
        float distance;
    };
    // The first two cases have an even window, the last two an order just below and just above the
    // range 1 to 4; the other settings are acceptable in each.
    for (const Case& c : {Case{2, 2, 1, 1}, Case{2, 6, 1, 1}, Case{2, 5, 0, 1}, Case{2, 5, 5, 1}}) {
        EXPECT_THROW(DerivateModel::Create(project, static_cast<D::PolynomialOrder>(c.degree), c.length, c.order,
                                           c.distance, false, NCIntVector()),
                     PreconditionViolation)
            << c.degree << " " << c.length << " " << c.order;
    }
    // These are refused with Exception, whereas the settings above raise PreconditionViolation.
    for (const float distance : {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        EXPECT_THROW(DerivateModel::Create(project, D::Quadratic, 5, 1, distance, false, NCIntVector()), Exception)
            << distance;
    // Creation checks neither the degree against the window nor the order against the degree. A
    // negative distance passes too, as does a window of a single point.
    for (const Case& c : {Case{5, 5, 1, 1}, Case{2, 5, 3, 1}, Case{3, 7, 4, 1}, Case{1, 5, 1, 1}, Case{6, 9, 1, 1},
                          Case{2, 5, 1, -1}, Case{2, 1, 1, 1}}) {
        EXPECT_NO_THROW(DerivateModel::Create(project, static_cast<D::PolynomialOrder>(c.degree), c.length, c.order,
                                              c.distance, false, NCIntVector()))
            << c.degree << " " << c.length << " " << c.order << " " << c.distance;
    }
    // An order above the degree gives rows of zeros; a quintic over five
    // points derives as one over seven.
    const auto X = FilterFixtures::Head(FilterFixtures::ReadMatrix("gasoline_nir.txt"), 2, 30);
    // The third derivative of a quadratic is zero everywhere, so the values are compared exactly
    // and without a tolerance.
    const auto third = DerivateModel::Create(project, D::Quadratic, 5, 3, 1.0f, true, NCIntVector());
    const auto Z = Apply(*third, X);
    for (int c = 1; c <= Z.SizeColumns(); ++c)
        EXPECT_EQ(Z[1][c], 0.0f) << c;
    // A quintic has six coefficients, so five points do not determine it; the next odd count that
    // does is seven.
    EXPECT_EQ(Row(Apply(*DerivateModel::Create(project, D::Quintic, 5, 1, 1.0f, true, NCIntVector()), X), 2),
              Row(Apply(*DerivateModel::Create(project, D::Quintic, 7, 1, 1.0f, true, NCIntVector()), X), 2));
}

TEST(SavitzkyGolayTransform, TransformWidensTheWindowItWasMadeWith)
{
    // The filter takes any settings; Transform widens a window to more
    // points than the degree, then to an odd count: a quintic over 5 points
    // smooths as one over 7, a quadratic over 6 as one over 7.
    using D = Derivate<float>;
    using namespace FilterFixtures;
    auto project = SpectralTestProject::Make();
    const auto X = Head(ReadMatrix("gasoline_nir.txt"), 3, 40);
    struct Case
    {
        D::PolynomialOrder degree;
        int length, widened;
    };
    // The quintic needs at least 6 points, and the next odd count is 7. The quadratic already has
    // enough with 6, which is even and becomes 7. The quartic needs 5, which is odd already.
    for (const Case& c : {Case{D::Quintic, 5, 7}, Case{D::Quadratic, 6, 7}, Case{D::Quartic, 4, 5}}) {
        const auto made = SavitzkyGolayTransform::Create(project, c.degree, c.length, true, NCIntVector());
        // The getter still reports the length given to Create, so the widening must not be stored
        // in the filter.
        EXPECT_EQ(made->GetSubModelLength(), c.length);
        const auto wide = SavitzkyGolayTransform::Create(project, c.degree, c.widened, true, NCIntVector());
        EXPECT_EQ(Row(Apply(*made, X), 2), Row(Apply(*wide, X), 2)) << c.degree << " " << c.length;
    }
    // A degree no row can hold gives missing values throughout, at once.
    const auto high =
        SavitzkyGolayTransform::Create(project, static_cast<D::PolynomialOrder>(30000), 5, true, NCIntVector());
    const auto Y = Apply(*high, X);
    // Degree 30000 would need more than 30000 points and the rows have 40, so each cell is missing
    // while the shape stays that of X.
    EXPECT_EQ(Y.GetNumMisVal(), Y.SizeRows() * Y.SizeColumns());
    EXPECT_EQ(Apply(*high, X).SizeColumns(), 40);
    const auto cut =
        SavitzkyGolayTransform::Create(project, static_cast<D::PolynomialOrder>(30000), 5, false, NCIntVector());
    // The columns cut away follow from the length 5 the filter was made with, not from a widened
    // window: 40 - (5 - 1) = 36.
    EXPECT_EQ(Apply(*cut, X).SizeColumns(), 36);
}

TEST(DerivateModel, MatchesScipyAndDropsEdges)
{
    using namespace FilterFixtures;
    auto project = SpectralTestProject::Make();
    const auto X = Head(ReadMatrix("gasoline_nir.txt"), 3);
    const auto kept = DerivateModel::Create(project, Derivate<float>::Cubic, 15, 2, 2.0f, true, NCIntVector());
    ExpectNear(Apply(*kept, X), Get("savgol_15_3_2_2"), 1e-4);
    // This short form sets only the window; the summary checked at the end shows the rest:
    // quadratic, first derivative, distance 1 and edges left out.
    const auto first = DerivateModel::Create(project, 11, NCIntVector());
    const auto cut = Apply(*first, X);
    // A window of 11 reaches 5 columns to each side, so 10 of the 401 columns are lost.
    ASSERT_EQ(cut.SizeColumns(), 401 - 10);
    const auto& ref = Get("savgol_11_2_1_1");
    // The reference still has its edge columns, so column c of the cut result lies at c + 5 there:
    // column 1 at 6 and column 391 at 396.
    for (int c = 1; c <= cut.SizeColumns(); ++c)
        EXPECT_NEAR(cut[2][c], ref(2, c + 5), 1e-4 * 0.02) << c;
    // As many columns as the window: only the centre survives; one fewer is refused.
    const auto N11 = Head(X, 1, 11);
    EXPECT_EQ(Apply(*first, N11).SizeColumns(), 1);
    const auto N10 = Head(X, 1, 10);
    // Written as try and catch so that the text of the error can be examined; ADD_FAILURE reports
    // the case in which nothing is thrown.
    try {
        Apply(*first, N10);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_NE(e.GetInvariantText().find("sub-model length is 11\nbut the data to derivate only contains 10"),
                  std::string::npos);
    }
    EXPECT_EQ(first->GetTransformedVariablePreefix(1), "1stDer:");
    EXPECT_EQ(first->GetTransformName(SpectralModel::eLongName), "1st derivative filter");
    // The summary is compared as a whole, so its spacing and line break count.
    EXPECT_EQ(first->GetModelSummary(project, ePlainText, false),
              "The derivatives was calculated from moving quadratic submodels, each 11 data points long.\nThe "
              "distance between each data point was 1 Edge effects are excluded.");
}

TEST(SavitzkyGolayTransform, SpikeAndScipyReference)
{
    using namespace FilterFixtures;
    auto project = SpectralTestProject::Make();
    // Nine columns and a window of 5 without edges leave the centres 3 to 7.
    const auto five = SavitzkyGolayTransform::Create(project, Derivate<float>::Quadratic, 5, false, Range(1, 9));
    const auto Y = Apply(*five, Matrix({{0, 0, 0, 0, 35, 0, 0, 0, 0}}));
    ASSERT_EQ(Y.SizeColumns(), 5);
    // The five-point quadratic smoothing weights are -3, 12, 17, 12, -3, all over 35. A spike of
    // 35 on zeros therefore gives back the numerators: the window centred on column 3 meets the
    // spike with its last weight, -3, and the one centred on column 5 with its middle weight, 17.
    const std::vector<float> expected{-3, 12, 17, 12, -3};
    for (int c = 1; c <= 5; ++c)
        EXPECT_NEAR(Y[1][c], expected[static_cast<size_t>(c - 1)], 1e-5f);
    const auto X = Head(ReadMatrix("gasoline_nir.txt"), 3);
    ExpectNear(Apply(*SavitzkyGolayTransform::Create(project, Derivate<float>::Quadratic, 11, true, NCIntVector()), X),
               Get("savgol_11_2_0_1"), 1e-5);
    EXPECT_THROW(Apply(*five, Matrix({{1, 2, 3, 4}})), Exception);
    EXPECT_EQ(five->GetModelSummary(project, eHtml, false),
              "<p>The filter was calculated from moving quadratic submodels,  each 5 data points long.<br>Edge effects "
              "are excluded.<br></p>");
}

TEST(SpectralRowFiltersParallel, SameBitsOnOneAndAllThreads)
{
    using namespace FilterFixtures;
    auto project = SpectralTestProject::Make();
    const auto X = ReadMatrix("gasoline_nir.txt");
    // The first filter keeps the edge columns and the second drops them, so both ways of treating
    // edges run on one thread and on many.
    const std::vector<std::shared_ptr<SpectralModel>> filters = {
        DerivateModel::Create(project, Derivate<float>::Cubic, 9, 2, 0.5f, true, NCIntVector()),
        SavitzkyGolayTransform::Create(project, Derivate<float>::Quartic, 11, false, NCIntVector())};
    for (const auto& filter : filters) {
        FilterFixtures::ExpectSameOnOneAndAllThreads(*filter, X);
    }
}

TEST(SmoothingFilterStreams, GoldenBytesSettingsAndDamage)
{
    using namespace FilterStreams;
    auto project = SpectralTestProject::Make();
    struct Case
    {
        const char* file;
        // A factory and not a finished filter: Read fills the filter it is given, so the golden
        // round trip takes a new one from here and DamageSweep receives the factory itself.
        std::function<std::shared_ptr<SpectralModel>()> make;
    };
    const std::vector<Case> cases = {{"rowcenter_v1.bin", [&] { return RowCenterTransform::Create(project); }},
                                     {"movingaverage_v2.bin", [&] { return MovingAverageModel::Create(project); }},
                                     {"derivative_v2.bin", [&] { return DerivateModel::Create(project); }},
                                     {"savitzkygolay_v1.bin", [&] { return SavitzkyGolayTransform::Create(project); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto filter = c.make();
        ASSERT_TRUE(Read(*filter, Golden(c.file)));
        // A stream that is read and written again must come back byte for byte, so a change to
        // what Write puts out shows up here.
        EXPECT_EQ(Write(*filter), Golden(c.file));
        DamageSweep(Golden(c.file), c.make);
    }
    auto ma = MovingAverageModel::Create(project);
    ASSERT_TRUE(Read(*ma, Golden("movingaverage_v2.bin")));
    EXPECT_TRUE(ma->IsMedian());
    EXPECT_EQ(ma->GetWindowSize(), 7);
    auto der = DerivateModel::Create(project);
    ASSERT_TRUE(Read(*der, Golden("derivative_v2.bin")));
    EXPECT_EQ(der->GetPolynomialOrder(), Derivate<float>::Cubic);
    EXPECT_EQ(der->GetSubModelLength(), 11);
    EXPECT_EQ(der->GetDerivateOrder(), 2);
    EXPECT_EQ(der->GetDistance(), 0.5f);
    EXPECT_TRUE(der->GetIncludeEdges());
    EXPECT_EQ(der->GetIndexes().Size(), 6);
    auto sg = SavitzkyGolayTransform::Create(project);
    ASSERT_TRUE(Read(*sg, Golden("savitzkygolay_v1.bin")));
    EXPECT_EQ(sg->GetPolynomialOrder(), Derivate<float>::Quartic);
    EXPECT_EQ(sg->GetSubModelLength(), 9);
    EXPECT_FALSE(sg->GetIncludeEdges());

    // A stored derivative filter is read as stored, but for a derivative
    // order outside 1 to 4 and a distance of 0: its window length (item 1)
    // even or the largest int, its degree (item 0, the byte before the
    // length) outside 2 to 5.
    std::string bytes = Golden("derivative_v2.bin");
    // The length is passed because the text contains zero bytes; built from the literal alone, the
    // string would end after the first byte. The four bytes are 11 with the lowest byte first.
    const std::string eleven("\x0b\x00\x00\x00", 4);
    // The later edits count from this place: the degree is the byte at at - 1, the window length
    // starts at at, the derivative order at at + 4 and the distance at at + 8. The last match is
    // taken, since the same four bytes could also occur earlier.
    const size_t at = bytes.rfind(eleven);
    ASSERT_NE(at, std::string::npos);
    for (const auto& [bad, length] :
         std::vector<std::pair<const char*, int>>{{"\x0c\x00\x00\x00", 12}, {"\xff\xff\xff\x7f", 0x7fffffff}}) {
        std::string stored = bytes;
        stored.replace(at, 4, std::string(bad, 4));
        auto read = DerivateModel::Create(project);
        ASSERT_TRUE(Read(*read, stored)) << length;
        EXPECT_EQ(read->GetSubModelLength(), length);
    }
    // The two orders are 5, just above the range, and -1.
    for (const char* order : {"\x05\x00\x00\x00", "\xff\xff\xff\xff"}) {
        std::string damaged = bytes;
        damaged.replace(at + 4, 4, std::string(order, 4));
        EXPECT_FALSE(Read(*DerivateModel::Create(project), damaged));
    }
    // Four zero bytes are the float 0, a distance that Create refuses as well.
    std::string zeroDistance = bytes;
    zeroDistance.replace(at + 8, 4, std::string("\x00\x00\x00\x00", 4));
    EXPECT_FALSE(Read(*DerivateModel::Create(project), zeroDistance));
    // Confirms that the byte before the length is the degree, 3 for the cubic, before the loops
    // below overwrite it.
    ASSERT_EQ(bytes[at - 1], '\x03');
    // The stored degree is one signed byte, so 127 is the largest value that can be read back; 0,
    // 1, 6 and 127 all lie outside 2 to 5.
    for (const char degree : {'\x00', '\x01', '\x06', '\x7f'}) {
        std::string stored = bytes;
        stored[at - 1] = degree;
        auto read = DerivateModel::Create(project);
        ASSERT_TRUE(Read(*read, stored)) << int(degree);
        EXPECT_EQ(static_cast<int>(read->GetPolynomialOrder()), degree);
    }
    // A negative degree, which no polynomial has, is refused.
    for (const char degree : {'\xff', '\xfe', '\x80'}) {
        std::string stored = bytes;
        stored[at - 1] = degree;
        EXPECT_FALSE(Read(*DerivateModel::Create(project), stored)) << int(degree);
    }
    // The Savitzky-Golay record: its degree (4) and its length (9).
    const std::string sgBytes = Golden("savitzkygolay_v1.bin");
    const size_t nine = sgBytes.rfind(std::string("\x09\x00\x00\x00", 4));
    ASSERT_NE(nine, std::string::npos);
    // In this record the degree takes two bytes, the low one at nine - 2 and the high one at nine
    // - 1, unlike the single byte of the derivative filter.
    ASSERT_EQ(sgBytes[nine - 2], '\x04');
    // Its stored settings are read as stored, but for a negative degree.
    for (const auto& [degree, length] :
         std::vector<std::pair<char, char>>{{'\x01', '\x09'}, {'\x06', '\x08'}, {'\x04', '\x01'}, {'\x04', '\x08'}}) {
        std::string stored = sgBytes;
        stored[nine - 2] = degree;
        // Replacing the low byte is enough for these small lengths, because the other three bytes
        // of the 9 are zero already.
        stored[nine] = length;
        auto read = SavitzkyGolayTransform::Create(project);
        ASSERT_TRUE(Read(*read, stored)) << int(degree) << " " << int(length);
        EXPECT_EQ(static_cast<int>(read->GetPolynomialOrder()), degree);
        EXPECT_EQ(read->GetSubModelLength(), length);
    }
    // With the low byte first, the pairs make -1, -2 and 0x8000, which is -32768 in a signed
    // 16-bit number. The last pair has a low byte of 0, so the sign must be taken from both bytes
    // together.
    for (const auto& [low, high] :
         std::vector<std::pair<char, char>>{{'\xff', '\xff'}, {'\xfe', '\xff'}, {'\x00', '\x80'}}) {
        std::string stored = sgBytes;
        stored[nine - 2] = low;
        stored[nine - 1] = high;
        EXPECT_FALSE(Read(*SavitzkyGolayTransform::Create(project), stored)) << int(low) << " " << int(high);
    }
    // The same places with settings a filter can have read as those settings.
    std::string quintic = bytes;
    quintic[at - 1] = '\x05';
    auto five = DerivateModel::Create(project);
    ASSERT_TRUE(Read(*five, quintic));
    EXPECT_EQ(five->GetPolynomialOrder(), Derivate<float>::Quintic);
    // A quintic over five points, which no filter can be made with now,
    // still reads as it was stored.
    quintic.replace(at, 4, std::string("\x05\x00\x00\x00", 4));
    auto stored = DerivateModel::Create(project);
    ASSERT_TRUE(Read(*stored, quintic));
    EXPECT_EQ(stored->GetSubModelLength(), 5);
    EXPECT_EQ(stored->GetPolynomialOrder(), Derivate<float>::Quintic);
    std::string cubic = sgBytes;
    cubic[nine - 2] = '\x03';
    cubic[nine] = '\x07';
    auto seven = SavitzkyGolayTransform::Create(project);
    ASSERT_TRUE(Read(*seven, cubic));
    EXPECT_EQ(seven->GetPolynomialOrder(), Derivate<float>::Cubic);
    EXPECT_EQ(seven->GetSubModelLength(), 7);
    // A made filter reads back with its settings; then round trips byte-exact.
    auto made = DerivateModel::Create(project, Derivate<float>::Quartic, 7, 4, 2.0f, false, Range(3, 12));
    GiveRecord(*made, *project);
    auto back = DerivateModel::Create(project);
    ASSERT_TRUE(Read(*back, Write(*made)));
    EXPECT_EQ(back->GetPolynomialOrder(), Derivate<float>::Quartic);
    EXPECT_EQ(back->GetSubModelLength(), 7);
    EXPECT_EQ(back->GetDerivateOrder(), 4);
    EXPECT_EQ(back->GetDistance(), 2.0f);
    EXPECT_FALSE(back->GetIncludeEdges());
    EXPECT_EQ(back->GetIndexes().Size(), 10);
    // The bytes are compared between two filters that were both read from a stream: what back
    // writes must be written again unchanged by a filter that has read it.
    auto again = DerivateModel::Create(project);
    ASSERT_TRUE(Read(*again, Write(*back)));
    EXPECT_EQ(Write(*again), Write(*back));
}
// Stored filters that lack an item: the derivative and the Savitzky-Golay
// filter without their include-edges item keep the edges, extrapolated from
// the first and last window; a moving window without its width is refused.
TEST(SmoothingFilterStreams, ItemsLeftOutOfTheStoredForm)
{
    using namespace FilterStreams;
    auto project = SpectralTestProject::Make();
    EXPECT_FALSE(Read(*MovingAverageModel::Create(project), Golden("movingaverage_no_width.bin")));
    // The values are the squares of 1 to 7. A quadratic fits them exactly, so the results are
    // known in closed form at the edges as well as in the middle.
    const auto X = Matrix({{1, 4, 9, 16, 25, 36, 49}});
    auto der = DerivateModel::Create(project);
    ASSERT_TRUE(Read(*der, Golden("derivative_no_edges_item.bin")));
    EXPECT_TRUE(der->GetIncludeEdges());
    // The seven stored indexes match the seven columns of X.
    EXPECT_EQ(der->GetIndexes().Size(), 7);
    const auto dY = Apply(*der, X);
    // Stops the test on a wrong width, before the loop reads columns 1 to 7.
    ASSERT_EQ(dY.SizeColumns(), 7);
    // The first derivative of i^2 is 2i, at the edges too.
    for (int c = 1; c <= 7; ++c)
        EXPECT_NEAR(dY[1][c], 2.0f * static_cast<float>(c), 1e-4f) << c;
    auto sg = SavitzkyGolayTransform::Create(project);
    ASSERT_TRUE(Read(*sg, Golden("savitzkygolay_no_edges_item.bin")));
    EXPECT_TRUE(sg->GetIncludeEdges());
    // With a window of 5 on seven columns only 3, 4 and 5 can be centres; columns 1, 2, 6 and 7
    // come from the fits of the first and last window.
    EXPECT_EQ(sg->GetSubModelLength(), 5);
    const auto sY = Apply(*sg, X);
    ASSERT_EQ(sY.SizeColumns(), 7);
    // Smoothing must return the squares themselves, in the extrapolated columns too. The tolerance
    // is wider than for the derivative, as the values reach 49 and not 14.
    for (int c = 1; c <= 7; ++c)
        EXPECT_NEAR(sY[1][c], static_cast<float>(c * c), 1e-3f) << c;
}

} // namespace kr_test_SmoothingFiltersTest
