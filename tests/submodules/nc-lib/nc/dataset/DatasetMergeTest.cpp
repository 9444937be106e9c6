// Merging datasets: the options' checks and summary, the value rule, the
// merge by keys in both directions and the plain union.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>

#include <boost/locale/generator.hpp>

#include "MergeTestProject.h"
#include "nc/dataset/DataMergerOptions.h"
#include "nc/dataset/DatasetMerge.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"
#include "utl/UserComm.h"

namespace
{
using MR = DataMergerOptions::MatchResult;

// The classic locale has no message catalogue, so the text comes out untranslated and can be
// compared whatever the global locale is.
std::string MessageOf(const Exception& e)
{
    return e.GetMessageList().ToString(std::locale::classic());
}

// Builds a 1-based matrix from 0-based nested vectors. The width is taken from the first row, so
// later rows must be at least as long; an empty list gives a matrix of 0 by 0.
NCDataMatrix<float> Matrix(const std::vector<std::vector<float>>& rows)
{
    const int n = static_cast<int>(rows.size());
    const int m = n ? static_cast<int>(rows.front().size()) : 0;
    NCDataMatrix<float> x(n, m);
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= m; ++c)
            x(r, c, rows[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)]);
    return x;
}

// Copies a 1-based column in row order, for comparison with a literal vector. Missing values show
// up as -99.
std::vector<float> Column(const NCDataSet& ds, int c)
{
    const NCDataMatrix<float> d = ds.GetData(false, nullptr);
    std::vector<float> v;
    for (int r = 1; r <= d.SizeRows(); ++r)
        v.push_back(d[r][c]);
    return v;
}

// The counterpart for one observation. It holds data columns only; identifiers such as the primary
// name are not part of it.
std::vector<float> Row(const NCDataSet& ds, int r)
{
    const NCDataMatrix<float> d = ds.GetData(false, nullptr);
    std::vector<float> v;
    for (int c = 1; c <= d.SizeColumns(); ++c)
        v.push_back(d[r][c]);
    return v;
}

// Entries at the same index of the two vectors form a key pair. The other options keep their
// defaults, which the summary test spells out: side by side, left join, exact match and no use of
// last good values.
DataMergerOptions KeyOptions(unsigned int t, unsigned int s)
{
    DataMergerOptions o;
    o.mvecTargetColIDs = {t};
    o.mvecSourceColIDs = {s};
    return o;
}

// Answers every yes/no question with a fixed answer and keeps the questions.
class AnsweringUserComm : public MuteUserComm
{
public:
    // SetUserComm returns the handler it replaces, and the destructor puts that one back. Two such
    // objects must therefore be destroyed in the reverse order of their creation, or a dead
    // handler would be reinstalled.
    explicit AnsweringUserComm(int answer) : miAnswer(answer), mpPrevious(UserComm::SetUserComm(this)) {}
    ~AnsweringUserComm() override { UserComm::SetUserComm(mpPrevious); }
    using MuteUserComm::AskUserYesNo;
    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage&, const UserCommMessage&, int) override
    {
        // Stored untranslated, so that tests can compare the question literally.
        mQuestions.push_back(message.ToString(std::locale::classic()));
        return miAnswer;
    }
    int miAnswer;
    UserComm* mpPrevious;
    std::vector<std::string> mQuestions;
};

// Target T (number 1): key k and value x; source S (number 2): key k2 and
// value y. Target keys 1..4, source keys 2, 4, 5.
struct SideBySide : ::testing::Test
{
    SideBySide()
    {
        k = project->AddVar("k");
        x = project->AddVar("x");
        k2 = project->AddVar("k2");
        y = project->AddVar("y", VariableInfo::Y_BLOCK);
        // The observations get the primary names t1 to t4, and those of the source s1 to s3; tests
        // use these names to tell where a merged row came from.
        first = project->AddDataSet("T", 1, Matrix({{1, 10}, {2, 20}, {3, 30}, {4, 40}}),
                                    project->AddObservations("t", 4), {k, x});
        // The keys 4, 2, 5 are unsorted and lie at other positions than in the target, so pairing
        // rows by position would give wrong values.
        second = project->AddDataSet("S", 2, Matrix({{4, 400}, {2, 200}, {5, 500}}), project->AddObservations("s", 3),
                                     {k2, y});
        // The handler captures this and stores a copy of the info. It has to be disconnected in
        // the destructor, since a later merge would otherwise write into a destroyed fixture.
        connection = NCSignals::ConnectDatasetMerged(
            [this](NCDataSet& ds, NCSignals::DatasetMergeInfo& info) { merged.emplace_back(ds.GetNumber(), info); });
    }
    ~SideBySide() override { connection.disconnect(); }

    std::shared_ptr<MergeTestProject> project = MergeTestProject::Make();
    unsigned int k = 0, x = 0, k2 = 0, y = 0;
    std::shared_ptr<NCDataSet> first, second;
    boost::signals2::connection connection;
    std::vector<std::pair<int, NCSignals::DatasetMergeInfo>> merged;
};
} // namespace

// ---- small rules -------------------------------------------------------------------------------

TEST(MergeValueRule, FloatCompareScalesTheToleranceWithTheLargerOperand)
{
    const double eps = DatasetMerge::kEpsilon;
    EXPECT_EQ(floatcmp(1.0, 1.0 + 1e-8, eps), 0);
    // The tolerance at 1.0 lies between 1e-8 and 1e-6: the first difference counts as equal, the
    // second as smaller.
    EXPECT_EQ(floatcmp(1.0, 1.0 + 1e-6, eps), -1);
    EXPECT_EQ(floatcmp(1e6 + 0.1, 1e6, eps), 0); // delta 2^20 * 2^-23
    // The allowed delta is 2^20 * 2^-23 = 0.125 here, so a difference of 0.1 is still equal while
    // 0.2 is greater.
    EXPECT_EQ(floatcmp(1e6 + 0.2, 1e6, eps), 1);
    EXPECT_EQ(floatcmp(0.0, 0.0, eps), 0);
    EXPECT_EQ(floatcmp(1e-8, 0.0, eps), 1); // the tolerance is relative: nothing but 0 is about 0
    EXPECT_EQ(floatcmp(-1e-300, 0.0, eps), -1);
    // Tiny values stay distinguishable because the tolerance shrinks with them; an absolute
    // tolerance would call these two equal.
    EXPECT_EQ(floatcmp(1e-8, 2e-8, eps), -1);
}

// Feeds MergedValue with hand-made match results. A distance is signed: two neighbours enclose the
// target key when their distances have opposite signs, and just then a numeric value is
// interpolated between them.
TEST(MergeValueRule, InterpolatesToDistanceZeroWithoutExtrapolating)
{
    struct Case
    {
        // Listed as first index, first distance, second index, second distance; an index of -1
        // means that there is no such neighbour.
        MR match;
        float a1, a2;
        // False stands for the top/bottom case, where a qualitative value is taken from the first
        // neighbour although the second distance is unusable.
        bool bQualitative, bCheckSecond;
        float expected;
    };
    // In the first linear case the distances -1 and 3 put the target a quarter of the way from 10
    // to 30, which gives 10 + 20 / 4 = 15. With -1e-9 the first distance is close to 0 but does
    // not count as 0, so the missing second value makes the result missing; with exactly 0 the
    // first value is used alone.
    const Case cases[] = {
        {{-1, 0, -1, 0}, 7, 8, false, true, -99},   // no partner
        {{3, 0, -1, 0}, 7, 8, false, true, 7},      // single match
        {{1, -1, 2, 3}, 10, 30, false, true, 15},   // linear to 0
        {{1, -2, 2, 2}, 10, 30, false, true, 20},   // equal distances: mean
        {{1, -1, 2, -3}, 10, 30, false, true, -99}, // same side: no extrapolation
        {{1, 1, 2, 3}, 10, 30, false, true, -99},
        {{1, 0, 2, 3}, 10, -99, false, true, 10},  // d1 about 0, second missing
        {{1, -1, 2, 0}, -99, 30, false, true, 30}, // d2 about 0, first missing
        {{1, -1e-9, 2, 3}, 10, -99, false, true, -99},
        {{1, -1, 2, 3}, -99, 30, false, true, -99},
        {{1, -1, 2, DBL_MAX}, 10, 30, false, true, -99}, // unusable distance
        {{1, -DBL_MAX, 2, 3}, 10, 30, false, false, -99},
        {{1, -1, 2, 3}, 1, 2, true, true, 1},        // qualitative: nearer neighbour
        {{1, -2, 2, 2}, 1, 2, true, true, 2},        // tie: the second neighbour
        {{1, -1, 2, DBL_MAX}, 1, 2, true, false, 1}, // top/bottom keeps the first
        // Distances compared in single precision: both are 1e8 there, a tie.
        {{1, 99999999.5, 2, -100000000.5}, 1, 2, true, true, 2},
    };
    // The two distances are printed on failure because they identify the table row.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(DatasetMerge::MergedValue(c.match, c.a1, c.a2, c.bQualitative, c.bCheckSecond), c.expected)
            << c.match.mdDistance1 << " " << c.match.mdDistance2;
}

// ---- options -------------------------------------------------------------------------------------

TEST_F(SideBySide, ValidateRefusesWhatCannotBeMerged)
{
    // Expects a refusal with exactly this text. ADD_FAILURE does not throw, so an accepted
    // combination is reported and the remaining checks still run.
    const auto expectMessage = [&](const NCDataSet& a, const NCDataSet& b, const DataMergerOptions& o,
                                   const std::string& text) {
        try {
            o.Validate(a, b);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const Exception& e) {
            EXPECT_EQ(MessageOf(e), text);
        }
    };
    // Valid options come first: they show that the refusals below result from the one thing that
    // is varied in each.
    DataMergerOptions o = KeyOptions(k, k2);
    EXPECT_NO_THROW(o.Validate(*first, *second));
    expectMessage(*first, *first, o, "Select two different datasets.");
    // Without a key pair there is nothing to match on, which gives the same message as lists of
    // unequal length.
    DataMergerOptions empty;
    expectMessage(*first, *second, empty, "Incorrect match.");
    DataMergerOptions uneven = o;
    // Two source keys now face one target key, so the second has no partner.
    uneven.mvecSourceColIDs.push_back(y);
    expectMessage(*first, *second, uneven, "Incorrect match.");

    auto batchLevel = project->AddDataSet("B", 3, Matrix({{1, 2}}), project->AddObservations("b", 1), {k2, y});
    // Just the source becomes a batch level dataset; the mismatch with the target's type is what
    // gets refused.
    batchLevel->SetSource(NCDataContainerBase::eBatchLevel, UNIQUEID_UNKNOWN);
    expectMessage(*first, *batchLevel, o, "The selected datasets are of different type and cannot be merged.");
}

// In a batch project a side by side merge must contain the batch series as a pair with itself. It
// is not enough that the series occurs somewhere in both lists.
TEST_F(SideBySide, BatchProjectsMustPairTheBatchSeriesWithItself)
{
    NCObservations& obs = project->GetObservations();
    const int batch = obs.AddSecondaryID("Batch");
    obs.SetRawBatchID(batch);
    // An identifier series is addressed as kPositionKey plus its 1-based number. Batch is series 2
    // here, after Primary ID.
    const unsigned int uBatch = DataMergerOptions::kPositionKey + static_cast<unsigned int>(batch);
    std::vector<unsigned int> suggested;
    DataMergerOptions o;
    o.mvecTargetColIDs = {uBatch, k};
    o.mvecSourceColIDs = {uBatch, k2};
    EXPECT_EQ(o.GetRequiredMatches(*first, suggested), std::vector<unsigned int>{uBatch});
    EXPECT_NO_THROW(o.Validate(*first, *second));
    // Now the pairs are k with Batch and Batch with k2: the series is in both lists, but not at
    // the same index.
    o.mvecTargetColIDs = {k, uBatch};
    try {
        o.Validate(*first, *second);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(MessageOf(e), "Batch dataset requires matching on batch IDs.");
    }
    // In a top/bottom merge the paired columns are observations or variable series, so the batch
    // rule does not apply and the same lists pass.
    o.mbSideBySide = false;
    EXPECT_NO_THROW(o.Validate(*first, *second));
}

// The primary series is a suggestion for the user and not a condition: the required list is empty,
// and the key pair k and k2 is accepted without it.
TEST_F(SideBySide, OutsideBatchProjectsNothingIsRequiredAndThePrimarySeriesSuggested)
{
    std::vector<unsigned int> suggested;
    EXPECT_TRUE(KeyOptions(k, k2).GetRequiredMatches(*first, suggested).empty());
    EXPECT_EQ(suggested, std::vector<unsigned int>{DataMergerOptions::kPositionKey + 1});
}

// The key columns a host lists: the position, the row identifier series the
// dataset uses, then its data columns; the common ones of two datasets with
// the position and the series first.
TEST_F(SideBySide, SelectableKeyColumnsAndThoseBothDatasetsOffer)
{
    const unsigned int kPos = DataMergerOptions::kPositionKey;
    NCObservations& obs = project->GetObservations();
    const int batch = obs.AddSecondaryID("$BatchID");
    // Shows the series 1 and batch, which is why both appear among the selectable columns below.
    const auto third = project->AddDataSet("U", 3, Matrix({{1, 2, 3, 4, 5}}), project->AddObservations("u", 1),
                                           {k, x, k2, y, project->AddVar("w")}, {1, batch});
    const DataMergerOptions o;
    // One position, two shown series and five data columns make 8. GetColID counts them from 1 in
    // that order.
    ASSERT_EQ(8, o.GetNumColumns(*third));
    std::vector<unsigned int> ids;
    for (int i = 1; i <= o.GetNumColumns(*third); ++i)
        ids.push_back(o.GetColID(i, *third));
    EXPECT_EQ(ids, (std::vector<unsigned int>{kPos, kPos + 1, kPos + static_cast<unsigned int>(batch), k, x, k2, y,
                                              third->GetVarID(5)}));
    EXPECT_EQ("Row numbers", o.GetName(ids[0], *third));
    EXPECT_EQ("$BatchID", o.GetName(ids[2], *third));
    EXPECT_EQ("k2", o.GetName(ids[5], *third));

    // Target T: position, primary series, k, x; dataset U in addition the
    // batch series: the common ones are the position, the primary series, k
    // and x, in that order.
    const auto common = o.GetCommonColIDs(*first, *third);
    ASSERT_NE(nullptr, common);
    std::vector<unsigned int> both(common->begin(), common->end());
    std::vector<unsigned int> expected{kPos, kPos + 1, k, x};
    // Data columns come back in ascending identifier order. Sorting the tail of the expected list
    // keeps the test independent of the identifiers the project hands out.
    std::sort(expected.begin() + 2, expected.end());
    EXPECT_EQ(both, expected);
    // Position and series keys sort before the identifiers of data columns, and the position sorts
    // before the series. The set of common columns gets its order from this comparison.
    EXPECT_TRUE(DataMergerOptions::less_abs()(kPos + 1, 1u));
    EXPECT_FALSE(DataMergerOptions::less_abs()(1u, kPos));
    EXPECT_TRUE(DataMergerOptions::less_abs()(kPos, kPos + 1));

    // Top/bottom: the rows are variables, the data columns observations.
    DataMergerOptions topBottom;
    topBottom.mbSideBySide = false;
    // Four observations, the position and one variable series.
    ASSERT_EQ(4 + 1 + 1, topBottom.GetNumColumns(*first));
    // Index 1 is the position and 2 the variable series, so 3 is the first observation.
    EXPECT_EQ(first->GetObservationInfo(1)->GetUniqueID(), topBottom.GetColID(3, *first));
    EXPECT_EQ("Column numbers", topBottom.GetName(topBottom.GetColID(1, *first), *first));

    // The names of the position and the placeholders come from the message
    // catalogue of the process locale.
    boost::locale::generator generator;
    generator.add_messages_path(KR_TEST_DATA_DIR "/errors/locale");
    generator.add_messages_domain("krtest");
    // The German locale is global while the names are collected and is put back before the
    // comparison, so that later tests run with the former one.
    const std::locale previous = std::locale::global(generator("de_DE.UTF-8"));
    // GetName translates when it is called, so the texts have to be stored while the German locale
    // is active.
    const std::vector<std::string> names = {o.GetName(kPos, *third),
                                            o.GetName(DataMergerOptions::kNoColumn, *third),
                                            o.GetName(DataMergerOptions::kMoreColumns, *third),
                                            topBottom.GetName(kPos, *first),
                                            topBottom.GetName(DataMergerOptions::kNoColumn, *first),
                                            o.GetName(k2, *third)};
    std::locale::global(previous);
    // The variable name k2 is user data and stays as it is. The escapes are the UTF-8 bytes of the
    // umlaut, which keeps the source file plain ASCII.
    EXPECT_EQ(names, (std::vector<std::string>{"Zeilennummern", "Spalte w\xC3\xA4hlen...", "Mehr...", "Spaltennummern",
                                               "Zeile w\xC3\xA4hlen...", "k2"}));
}

// Compares the whole text three times, since line ends and the blanks before them belong to the
// result and end up in the import log.
TEST_F(SideBySide, SummaryNamesTheDatasetsTheRulesAndTheKeyPairs)
{
    DataMergerOptions o = KeyOptions(k, k2);
    EXPECT_EQ(o.GetSummary(*first, *second), "Merged dataset T and S, aligning side by side and merging left. \n"
                                             "Matching exact\n"
                                             "Matching k with k2. \n");
    o.miJoinType = DataMergerOptions::Intersection;
    o.miLastGoodValues = 2;
    // Mixes the three kinds of key: position, identifier series and data column, each with its own
    // way to a name. Pairs are joined by a comma, the last one by "and".
    o.mvecTargetColIDs = {DataMergerOptions::kPositionKey, DataMergerOptions::kPositionKey + 1, x};
    o.mvecSourceColIDs = {DataMergerOptions::kPositionKey, DataMergerOptions::kPositionKey + 1, y};
    EXPECT_EQ(o.GetSummary(*first, *second), "Merged dataset T and S, aligning side by side and merging "
                                             "full and unsorted. \n"
                                             "Non matching rows are deleted (intersection) \n"
                                             "Using last good values \n"
                                             "Matching Row numbers with Row numbers,Primary ID with Primary ID "
                                             "and x with y. \n");
    o.mbSideBySide = false;
    o.miJoinType = DataMergerOptions::LeftJoin;
    o.miMatchOption = DataMergerOptions::Interpolated;
    o.mbCrossPhases = true;
    // Empty key lists are accepted here because the summary does not validate; the key part is
    // then just empty. A left join reads "merging top" when datasets are stacked.
    o.mvecTargetColIDs.clear();
    o.mvecSourceColIDs.clear();
    EXPECT_EQ(o.GetSummary(*first, *second), "Merged dataset T and S, aligning top/bottom and merging top. \n"
                                             "Matching interpolated\n"
                                             "Using last good values crossing phases \n"
                                             "Matching . \n");
}

// ---- merge by keys, side by side -------------------------------------------------------------------

TEST_F(SideBySide, LeftJoinAppendsTheSourceColumnsAndSavesTheUnmatchedRows)
{
    // Keys 2 and 4 exist on both sides. Target rows 1 and 3 get missing values, and source row 5
    // has no place in a left join.
    first->MergeEx(*second, KeyOptions(k, k2));
    EXPECT_EQ(first->GetVarIDs().Size(), 3);
    EXPECT_EQ(first->GetVarIDs()[3], y); // the key k2 is dropped
    EXPECT_EQ(Column(*first, 1), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(Column(*first, 3), (std::vector<float>{-99, 200, -99, 400}));
    EXPECT_EQ(first->GetObservationInfo(1)->GetUserID(1), "t1");
    EXPECT_TRUE(first->IsDirty());
    // The source row with key 5 becomes "S unmatched" under the next number.
    ASSERT_EQ(project->mSaved, (std::vector<int>{3, 1}));
    // Numbers 1 and 2 are taken, so the rest gets 3. It is saved before the target, and it keeps
    // the key column k2 that the merged dataset drops.
    const auto pRest = project->GetDataSet(3);
    EXPECT_EQ(pRest->GetName(), "S unmatched");
    EXPECT_EQ(Row(*pRest, 1), (std::vector<float>{5, 500}));
    // The source dataset is removed from the project once its content has been taken over.
    EXPECT_EQ(project->mDeleted, std::vector<int>{2});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].second.mstrMergedDatasetName, "S");
    // The description sent with the signal is the one written to the import log, so both must come
    // from the same text.
    EXPECT_NE(first->GetImportLog().find(merged[0].second.mstrDescription), std::string::npos);
    EXPECT_NE(first->GetImportLog().find("log S"), std::string::npos);
}

// Runs a full join: the target rows keep their order, and the source row without a partner is
// appended instead of going to an unmatched dataset.
TEST_F(SideBySide, IntersectionAndFullJoinKeepTheRightRows)
{
    DataMergerOptions o = KeyOptions(k, k2);
    o.miJoinType = DataMergerOptions::FullJoin;
    first->MergeEx(*second, o);
    // Target rows, then the source row 5 with its key written into k.
    EXPECT_EQ(Column(*first, 1), (std::vector<float>{1, 2, 3, 4, 5}));
    // The appended row has no x, because the source has no such column; k is filled from the
    // paired key.
    EXPECT_EQ(Column(*first, 2), (std::vector<float>{10, 20, 30, 40, -99}));
    EXPECT_EQ(Column(*first, 3), (std::vector<float>{-99, 200, -99, 400, 500}));
    // The new row brings its own observation: s3 is the third source row, the one with key 5.
    EXPECT_EQ(first->GetObservationInfo(5)->GetUserID(1), "s3");
    EXPECT_EQ(project->mSaved, std::vector<int>{1}); // no unmatched dataset
}

// The source holds the same four keys in the order 3, 1, 2, 4. Its values are rearranged into the
// target's order, and with nothing left over on either side no unmatched dataset is created.
TEST_F(SideBySide, IntersectionWhereEverythingMatchesSavesNothingElse)
{
    auto third = project->AddDataSet("U", 3, Matrix({{3, 7}, {1, 5}, {2, 6}, {4, 8}}), project->AddObservations("u", 4),
                                     {k2, y});
    DataMergerOptions o = KeyOptions(k, k2);
    o.miJoinType = DataMergerOptions::Intersection;
    first->MergeEx(*third, o);
    EXPECT_EQ(Column(*first, 3), (std::vector<float>{5, 6, 7, 8}));
    // The single entry is the target itself.
    EXPECT_EQ(project->mSaved, std::vector<int>{1});
}

// With dropping switched off, a source key comes in as a new variable with an identifier of its
// own, whereas the ordinary column y is adopted under the identifier it has.
TEST_F(SideBySide, KeptKeysBecomeNewVariablesInTheirOwnBlocks)
{
    const unsigned int kY = project->AddVar("kY", VariableInfo::Y_BLOCK);
    auto src = project->AddDataSet("S2", 3, Matrix({{2, 2, 9}}), project->AddObservations("q", 1), {k2, kY, y});
    DataMergerOptions o;
    o.mvecTargetColIDs = {k, x};
    o.mvecSourceColIDs = {k2, kY};
    o.mbDropMatchedKeyColumns = false;
    first->MergeEx(*src, o);
    const auto ids = first->GetVarIDs();
    // Two target columns, two kept keys and y. The kept keys stand before the other source
    // columns, in the order of the pairs.
    ASSERT_EQ(ids.Size(), 5);
    const NCVariables& vars = project->GetVariables();
    EXPECT_NE(ids[3], k2);
    EXPECT_NE(ids[4], kY);
    EXPECT_EQ(ids[5], y);
    // The copy decides the block: that of the regular k2 goes to block 2 and that of the Y
    // variable kY to block 3. Changing the block on the originals would affect other datasets that
    // use them.
    EXPECT_EQ(static_cast<int>(vars.GetVariableInfo(ids[3])->GetBlock()), 2);
    EXPECT_EQ(static_cast<int>(vars.GetVariableInfo(ids[4])->GetBlock()), 3);
    EXPECT_EQ(static_cast<int>(vars.GetVariableInfo(k2)->GetBlock()), 0); // the original is untouched
}

// A dataset cannot hold the same variable or observation twice, so what both sides share has to be
// cloned under a new identifier and a new primary name.
TEST_F(SideBySide, SharedVariablesAndObservationsAreAdoptedAsClones)
{
    // The source holds the target's variable x and one of its observations.
    ObservationInfoVector rows = project->AddObservations("r", 1);
    // The second source row is the target's t4, but its key 9 matches no target key, so the full
    // join must append it as a row of its own.
    rows.push_back(first->GetObservationInfo(4));
    auto src = project->AddDataSet("S2", 3, Matrix({{2, 7}, {9, 8}}), std::move(rows), {k2, x});
    // Counted after the source rows have been added, so that the difference at the end is due to
    // the merge alone.
    const int nObsBefore = project->GetObservations().SizeInfos();
    DataMergerOptions o = KeyOptions(k, k2);
    o.miJoinType = DataMergerOptions::FullJoin;
    first->MergeEx(*src, o);
    const auto ids = first->GetVarIDs();
    ASSERT_EQ(ids.Size(), 3);
    EXPECT_NE(ids[3], x);
    const VariableInfo* pClone = project->GetVariables().GetVariableInfo(ids[3]);
    ASSERT_NE(pClone, nullptr);
    EXPECT_NE(pClone->GetUserID(1), "x"); // a unique primary name
    // The clone's name still starts with the original name, so a user can recognise it.
    EXPECT_EQ(pClone->GetUserID(1).rfind("x", 0), 0u);
    // Key 2 puts 7 into row 2, and the unmatched key 9 brings its 8 into the appended row 5.
    EXPECT_EQ(Column(*first, 3), (std::vector<float>{-99, 7, -99, -99, 8}));
    // The source-only row is the target's observation t4: it comes in as a clone.
    const ObservationInfo* pNew = first->GetObservationInfo(5);
    EXPECT_NE(pNew, first->GetObservationInfo(4));
    EXPECT_NE(pNew->GetUniqueID(), first->GetObservationInfo(4)->GetUniqueID());
    EXPECT_NE(pNew->GetUserID(1), "t4");
    // Exactly one clone: r1 matched target row 2 and needed no new observation.
    EXPECT_EQ(project->GetObservations().SizeInfos(), nObsBefore + 1);
}

// The source has keys 1 and 5 with the values 10 and 30. Target key 2 gives 10 + 20 * 1/4 = 15,
// key 3 gives 20 and key 4 gives 25; key 6 lies beyond the last source key and stays missing.
TEST_F(SideBySide, InterpolatedMergeOfNumericAndQualitativeColumns)
{
    const unsigned int q = project->AddQualVar("q", {"a", "b"});
    const unsigned int t = project->AddVar("t");
    auto target = project->AddDataSet("I", 4, Matrix({{2}, {3}, {4}, {6}}), project->AddObservations("i", 4), {t});
    auto src =
        project->AddDataSet("J", 5, Matrix({{1, 10, 1}, {5, 30, 2}}), project->AddObservations("j", 2), {k2, y, q});
    DataMergerOptions o = KeyOptions(t, k2);
    o.miMatchOption = DataMergerOptions::Interpolated;
    target->MergeEx(*src, o);
    EXPECT_EQ(Column(*target, 2), (std::vector<float>{15, 20, 25, -99}));
    // Qualitative values are picked and not averaged: key 2 is nearer to 1, key 4 nearer to 5, and
    // at key 3 the tie goes to the second neighbour.
    EXPECT_EQ(Column(*target, 3), (std::vector<float>{1, 2, 2, -99}));
    // Both source rows were used: nothing unmatched is saved.
    EXPECT_EQ(project->mSaved, std::vector<int>{4});
}

// Qualitative keys are compared by their text. Code 1 means "a" in the target but "c" in the
// source, so comparing the stored numbers would pair the wrong rows.
TEST_F(SideBySide, AnUnknownQualitativeTextBecomesANewSettingOfTheTargetVariable)
{
    const unsigned int qt = project->AddQualVar("qt", {"a", "b"});
    const unsigned int qs = project->AddQualVar("qs", {"c", "a"});
    auto target = project->AddDataSet("Q", 4, Matrix({{1}, {2}}), project->AddObservations("i", 2), {qt});
    auto src = project->AddDataSet("R", 5, Matrix({{2, 5}, {1, 6}}), project->AddObservations("j", 2), {qs, y});
    DataMergerOptions o = KeyOptions(qt, qs);
    o.miJoinType = DataMergerOptions::FullJoin;
    // Cleared first, so that the mark found afterwards must come from the merge that added a
    // setting.
    project->GetVariables().SetIsDirty(false);
    target->MergeEx(*src, o);
    const auto* pInfo = project->GetVariables().GetVariableInfo(qt)->AsQualitativeVariableInfo();
    ASSERT_EQ(pInfo->SizeSettings(), 3);
    // The text "c" is unknown to the target and gets the next number, 3. The existing settings
    // keep theirs, so stored target values remain valid.
    EXPECT_EQ(pInfo->GetSettingName(3), "c");
    EXPECT_TRUE(project->GetVariables().IsDirty());
    EXPECT_EQ(Column(*target, 1), (std::vector<float>{1, 2, 3}));
    // Source code 2 is "a" and brings 5 to the first row; "c" brings 6 with the appended row,
    // which holds the new code 3.
    EXPECT_EQ(Column(*target, 2), (std::vector<float>{5, -99, 6}));
}

// Filling gaps with the last good value must stop at a batch border, or readings of one batch
// would leak into the next.
TEST_F(SideBySide, LastGoodValuesAreCarriedWithinABatchOnly)
{
    NCObservations& obs = project->GetObservations();
    const int batch = obs.AddSecondaryID("Batch");
    obs.SetRawBatchID(batch);
    ObservationInfoVector rows;
    for (const auto& [name, b] : std::vector<std::pair<std::string, std::string>>{
             {"a1", "A"}, {"a2", "A"}, {"a3", "A"}, {"b1", "B"}, {"b2", "B"}})
        rows.push_back(project->AddObservation({name, b}));
    ObservationInfoVector srcRows;
    srcRows.push_back(project->AddObservation({"sa", "A"}));
    srcRows.push_back(project->AddObservation({"sb", "B"}));
    const unsigned int t = project->AddVar("t");
    const unsigned int ts = project->AddVar("ts");
    // Builds fresh datasets for each run because a merge changes the target and removes the
    // source. The fill setting is also added to the dataset numbers, which keeps the two runs
    // apart.
    const auto run = [&](int fill) {
        auto target = project->AddDataSet("L", 10 + fill, Matrix({{1}, {2}, {3}, {1}, {2}}), rows, {t}, {1, batch});
        auto src = project->AddDataSet("M", 20 + fill, Matrix({{1, 10}, {2, 20}}), srcRows, {ts, y}, {1, batch});
        DataMergerOptions o;
        const unsigned int uBatch = DataMergerOptions::kPositionKey + static_cast<unsigned int>(batch);
        // The batch series has to be paired with itself in this project, and it is what makes time
        // 1 of batch A differ from time 1 of batch B.
        o.mvecTargetColIDs = {uBatch, t};
        o.mvecSourceColIDs = {uBatch, ts};
        o.miLastGoodValues = fill;
        target->MergeEx(*src, o);
        return Column(*target, 2);
    };
    // Setting 1 fills nothing: only (A, 1) and (B, 2) have a source row.
    EXPECT_EQ(run(1), (std::vector<float>{10, -99, -99, -99, 20}));
    // Setting 2 carries the 10 through a2 and a3. Row b1 stays missing although a 10 stands right
    // above it, because batch B has no earlier value.
    EXPECT_EQ(run(2), (std::vector<float>{10, 10, 10, -99, 20}));
}

// ---- merge by keys, top/bottom ---------------------------------------------------------------------

TEST(DatasetMergeTopBottom, ColumnsArePairedAndSourceRowsAppended)
{
    // The key is a row here and the pairing is between columns. The key rows are 1, 2, 3 in the
    // target and 2, 5 in the source, so P is placed under B and Q finds no partner.
    auto project = MergeTestProject::Make();
    const unsigned int a = project->AddVar("A"), b = project->AddVar("B"), c = project->AddVar("C");
    const unsigned int p = project->AddVar("P"), q = project->AddVar("Q");
    auto first =
        project->AddDataSet("T", 1, Matrix({{1, 2, 3}, {10, 20, 30}}), project->AddObservations("t", 2), {a, b, c});
    auto second = project->AddDataSet("S", 2, Matrix({{2, 5}, {200, 500}}), project->AddObservations("s", 2), {p, q});
    DataMergerOptions o;
    o.mbSideBySide = false;
    o.miJoinType = DataMergerOptions::FullJoin;
    o.miLastGoodValues = 2;
    // In a top/bottom merge the keys are unique identifiers of observations, where a side by side
    // merge takes those of variables.
    o.mvecTargetColIDs = {first->GetObservationInfo(1)->GetUniqueID()};
    o.mvecSourceColIDs = {second->GetObservationInfo(1)->GetUniqueID()};
    first->MergeEx(*second, o);
    ASSERT_EQ(first->SizeVariables(), 4);
    // The full join appends the unpaired Q under its own identifier; P gets no column because its
    // values go into B.
    EXPECT_EQ(first->GetVarIDs()[4], q);
    // Two target rows and s2. The source's key row s1 is used up by the matching and not appended.
    EXPECT_EQ(first->SizeObservations(), 3);
    EXPECT_EQ(first->GetObservationInfo(3)->GetUserID(1), "s2");
    // Q exists only in the source: its target rows take the previous column,
    // and its key row the source's key value.
    EXPECT_EQ(Row(*first, 1), (std::vector<float>{1, 2, 3, 5}));
    EXPECT_EQ(Row(*first, 2), (std::vector<float>{10, 20, 30, 30}));
    // P delivers 200 for column B and Q delivers 500. A and C have no source column, and the
    // leading gap has no previous column to take a value from.
    EXPECT_EQ(Row(*first, 3), (std::vector<float>{-99, 200, -99, 500}));
}

// ---- the two obvious faults -----------------------------------------------------------------------

TEST(DatasetMergeFaults, ADeclinedMergeLeavesTheProjectAsItWas)
{
    // The datasets are made so that an accepted merge would touch the project in several ways: a
    // new setting "c", cloned entries, kept keys as new variables and an identifier text copied
    // into t1. None of this may happen before the user has agreed.
    auto project = MergeTestProject::Make();
    NCObservations& obs = project->GetObservations();
    obs.AddSecondaryID("Site");
    const unsigned int qt = project->AddQualVar("qt", {"a", "b"});
    const unsigned int qs = project->AddQualVar("qs", {"a", "b", "c"});
    const unsigned int v = project->AddVar("v");
    ObservationInfoVector rows = project->AddObservations("t", 2);
    auto first = project->AddDataSet("T", 1, Matrix({{1}, {2}}), rows, {qt});
    ObservationInfoVector srcRows;
    srcRows.push_back(project->AddObservation({"s1", "north"}));
    // ObservationInfoVector is 1-based, so this is the second target row, t2.
    srcRows.push_back(rows[2]); // shared with the target: would come in as a clone
    auto second = project->AddDataSet("S", 2, Matrix({{1, 5}, {3, 6}}), srcRows, {qs, v}, {1, 2});
    DataMergerOptions o = KeyOptions(qt, qs);
    o.miJoinType = DataMergerOptions::FullJoin;
    o.mbDropMatchedKeyColumns = false;

    // Taken after the datasets are set up and before the merge, so that the counts cover nothing
    // but what the merge adds.
    const int nObs = obs.SizeInfos();
    const int nVars = project->GetVariables().SizeInfos();
    const int nObsSeries = obs.GetNumIDs();
    const auto before = first->GetData(false, nullptr);
    const auto idsBefore = first->GetVarIDs();
    // Makes the project refuse the question about deleting models. MergeEx then returns without an
    // exception, so the unchanged state is the sole sign of the refusal.
    project->mbAllowModelDeletion = false;
    first->MergeEx(*second, o);

    ASSERT_EQ(project->mDeleteCalls.size(), 1u);
    EXPECT_EQ(obs.SizeInfos(), nObs);
    EXPECT_EQ(project->GetVariables().SizeInfos(), nVars);
    EXPECT_EQ(obs.GetNumIDs(), nObsSeries);
    // A setting added too early would stay in the shared variable, since there is no step that
    // takes it back.
    EXPECT_EQ(project->GetVariables().GetVariableInfo(qt)->AsQualitativeVariableInfo()->SizeSettings(), 2);
    EXPECT_EQ(first->GetObservationInfo(1)->GetUserID(2), ""); // no identifier copied in
    EXPECT_EQ(first->GetVarIDs().Size(), idsBefore.Size());
    EXPECT_EQ(Column(*first, 1), (std::vector<float>{before[1][1], before[2][1]}));
    EXPECT_TRUE(project->mSaved.empty());
    EXPECT_TRUE(project->mDeleted.empty());

    // Accepted, the same merge does all of it.
    project->mbAllowModelDeletion = true;
    // The same datasets and options can be used again, which also shows that the refused attempt
    // left the source in place.
    first->MergeEx(*second, o);
    // One observation more: the shared t2 comes in as a clone, while s1 is matched with t1 through
    // the text "a".
    EXPECT_EQ(obs.SizeInfos(), nObs + 1);
    EXPECT_GT(project->GetVariables().SizeInfos(), nVars);
    EXPECT_EQ(project->GetVariables().GetVariableInfo(qt)->AsQualitativeVariableInfo()->SizeSettings(), 3);
    // Series 2 is Site. The target row had no text there and takes that of its partner s1.
    EXPECT_EQ(first->GetObservationInfo(1)->GetUserID(2), "north");
}

// New numbers must start above the largest one in use. Taking the last listed dataset plus one
// would give 2 + 1 = 3 here, which is the number of the source itself.
TEST(DatasetMergeFaults, UnmatchedDatasetsGetNumbersNoDatasetUses)
{
    auto project = MergeTestProject::Make();
    const unsigned int k = project->AddVar("k"), k2 = project->AddVar("k2"), y = project->AddVar("y");
    auto first = project->AddDataSet("T", 1, Matrix({{1}, {2}, {3}}), project->AddObservations("t", 3), {k});
    auto second = project->AddDataSet("S", 3, Matrix({{2, 20}, {9, 90}}), project->AddObservations("s", 2), {k2, y});
    // Dataset 2 is listed last: the last listed number is not the largest.
    auto other = project->AddDataSet("O", 2, Matrix({{0}}), project->AddObservations("o", 1), {y});
    DataMergerOptions o = KeyOptions(k, k2);
    // An intersection can leave rows on both sides: the target keys 1 and 3 as well as the source
    // key 9. Hence two unmatched datasets are needed.
    o.miJoinType = DataMergerOptions::Intersection;
    first->MergeEx(*second, o);
    // The target's rest comes first with 4, then the source's with 5, and the merged target is
    // saved last.
    ASSERT_EQ(project->mSaved, (std::vector<int>{4, 5, 1}));
    EXPECT_EQ(project->GetDataSet(4)->GetName(), "T unmatched");
    EXPECT_EQ(project->GetDataSet(5)->GetName(), "S unmatched");
    EXPECT_EQ(Column(*project->GetDataSet(5), 1), std::vector<float>{9});
    EXPECT_EQ(project->GetDataSet(2), other); // untouched
    EXPECT_EQ(project->mDeleted, std::vector<int>{3});
}

// ---- plain union -----------------------------------------------------------------------------------

TEST(DatasetMergeUnion, CombinesObservationsAndVariablesByIdentity)
{
    auto project = MergeTestProject::Make();
    const unsigned int x = project->AddVar("x"), y = project->AddVar("y");
    ObservationInfoVector o = project->AddObservations("o", 3);
    // Rows o1 and o2 against o2 and o3: the overlap is o2, recognised by the observation itself
    // and not by a key value.
    ObservationInfoVector firstRows({o[1], o[2]});
    ObservationInfoVector secondRows({o[2], o[3]});
    auto first = project->AddDataSet("A", 1, Matrix({{1}, {2}}), firstRows, {x});
    auto second = project->AddDataSet("B", 2, Matrix({{20, 200}, {30, 300}}), secondRows, {x, y});
    first->Merge(second);
    ASSERT_EQ(first->SizeObservations(), 3);
    // The observation is taken over as the same object; the union makes no clone, unlike the merge
    // by keys when an identifier is already present in the target.
    EXPECT_EQ(first->GetObservationInfo(3), o[3]);
    ASSERT_EQ(first->SizeVariables(), 2);
    // For o2 both datasets have a value of x, 2 and 20, and the second dataset wins.
    EXPECT_EQ(Column(*first, 1), (std::vector<float>{1, 20, 30}));
    // Row o1 exists in the first dataset alone, so its y is missing.
    EXPECT_EQ(Column(*first, 2), (std::vector<float>{-99, 200, 300}));
    EXPECT_NE(first->GetImportLog().find("\nThe dataset was merged with 'B'.\n"), std::string::npos);
    // Unlike the merge by keys, the union leaves the second dataset in the project and unchanged.
    EXPECT_TRUE(project->mDeleted.empty());
    EXPECT_EQ(second->SizeObservations(), 2);
}

// Both texts must be translated in the locale that is global at the time of the merge: the one
// sent with the signal and the one written to the log.
TEST(DatasetMergeUnion, TheDescriptionAndTheLogEntryAreTranslated)
{
    auto project = MergeTestProject::Make();
    const unsigned int x = project->AddVar("x");
    auto first = project->AddDataSet("A", 1, Matrix({{1}}), project->AddObservations("a", 1), {x});
    auto second = project->AddDataSet("B", 2, Matrix({{3}}), project->AddObservations("b", 1), {x});
    std::vector<std::string> descriptions;
    // The handler refers to the local vector, so it must be disconnected before the function is
    // left, also when the merge throws.
    auto connection = NCSignals::ConnectDatasetMerged(
        [&](NCDataSet&, NCSignals::DatasetMergeInfo& info) { descriptions.push_back(info.mstrDescription); });
    boost::locale::generator generator;
    generator.add_messages_path(KR_TEST_DATA_DIR "/errors/locale");
    generator.add_messages_domain("krtest");
    const std::locale previous = std::locale::global(generator("de_DE.UTF-8"));
    // The locale is process-wide and the connection outlives this scope, so both are undone before
    // the exception travels on; otherwise later tests would see German texts.
    try {
        first->Merge(second);
    } catch (...) {
        std::locale::global(previous);
        connection.disconnect();
        throw;
    }
    std::locale::global(previous);
    connection.disconnect();
    ASSERT_EQ(descriptions.size(), 1u);
    EXPECT_EQ(descriptions[0], "Der Datensatz 'A' wurde mit dem Datensatz 'B' zusammengef\xC3\xBChrt");
    EXPECT_NE(first->GetImportLog().find("\nDer Datensatz wurde mit 'B' zusammengef\xC3\xBChrt.\n"), std::string::npos)
        << first->GetImportLog();
}

// Trimming can be reset only as long as the original values are recorded, and a union discards
// them. The user is therefore asked first, and a "no" ends the merge with an error.
TEST(DatasetMergeUnion, DecliningToLoseTrimmingRecordsChangesNothing)
{
    auto project = MergeTestProject::Make();
    const unsigned int x = project->AddVar("x");
    auto first = project->AddDataSet("A", 1, Matrix({{1}, {2}}), project->AddObservations("a", 2), {x});
    auto second = project->AddDataSet("B", 2, Matrix({{3}}), project->AddObservations("b", 1), {x});
    // The first true stores the previous value 1 as the original of a trimmed cell, which is what
    // triggers the question.
    ASSERT_TRUE(first->SetValue(1, 1, 5.0f, true, false, false));
    ASSERT_FALSE(first->GetOriginalValues().empty());
    {
        // The inner scope ends this handler before the accepting one is installed, so the two are
        // properly nested.
        AnsweringUserComm no(0);
        EXPECT_THROW(first->Merge(second), NCError);
        ASSERT_EQ(no.mQuestions.size(), 1u);
        EXPECT_EQ(no.mQuestions[0], "Dataset trimming cannot be undone after merging.");
    }
    EXPECT_EQ(first->SizeObservations(), 2);
    AnsweringUserComm yes(1);
    first->Merge(second);
    EXPECT_EQ(first->SizeObservations(), 3);
    // After consent the records are gone, so the trimmed 5 can no longer be reset to 1.
    EXPECT_TRUE(first->GetOriginalValues().empty());
}

// ---- refused requests ------------------------------------------------------------------------------

TEST_F(SideBySide, OptionsOutOfRangeAndForeignDatasetsAreRefusedBeforeAnyChange)
{
    const auto before = first->GetData(false, nullptr);
    // Pairs of join type and match option. In the first two the join type 0 or 4 is out of range,
    // in the last two the match option 0 or 5, while the other half of the pair is valid.
    for (const auto& [join, match] : std::vector<std::pair<int, int>>{{0, 1}, {4, 1}, {3, 0}, {3, 5}}) {
        DataMergerOptions o = KeyOptions(k, k2);
        o.miJoinType = join;
        o.miMatchOption = match;
        try {
            first->MergeEx(*second, o);
            ADD_FAILURE() << join << " " << match;
        } catch (const Exception& e) {
            EXPECT_EQ(MessageOf(e), "Incorrect match settings.");
        }
    }
    auto foreign = MergeTestProject::Make();
    const unsigned int fk = foreign->AddVar("k");
    // The foreign dataset has the number 2, like the source of the own project, so a check by
    // number alone would not notice the difference.
    auto other = foreign->AddDataSet("F", 2, Matrix({{1}}), foreign->AddObservations("f", 1), {fk});
    EXPECT_THROW(first->MergeEx(*other, KeyOptions(k, fk)), NCError);
    EXPECT_THROW(first->Merge(other), NCError);
    // Refusal has to come before the first change: no column added, no value altered, nothing
    // saved and no signal sent.
    EXPECT_EQ(first->SizeVariables(), 2);
    EXPECT_EQ(Column(*first, 2), (std::vector<float>{10, 20, 30, 40}));
    EXPECT_TRUE(project->mSaved.empty());
    EXPECT_TRUE(merged.empty());
}

// A source column whose variable the project does not know cannot be adopted,
// neither as a kept key nor as a variable both datasets share; nothing changes.
TEST_F(SideBySide, AnUnknownVariableToAdoptIsAnErrorAndChangesNothing)
{
    const unsigned int unknown = 999u;
    ASSERT_EQ(project->GetVariables().GetVariableInfo(unknown), nullptr);
    // This target holds the unknown variable too. As both sides share it, the merge would have to
    // clone a variable for which the project has no entry.
    auto sharing = project->AddDataSet("U", 3, Matrix({{1, 10, 7}}), project->AddObservations("u", 1), {k, x, unknown});
    // The two cases reach the lookup by different ways: as a key that is kept, and as an ordinary
    // column present in both datasets.
    const struct
    {
        const char* what;
        std::shared_ptr<NCDataSet> target;
        std::vector<unsigned int> sourceVars;
        bool bDropKeys;
    } cases[] = {
        {"kept key", first, {unknown, y}, false},
        {"shared variable", sharing, {k2, unknown}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto src = project->AddDataSet("V", 4, Matrix({{2, 5}}), project->AddObservations("v", 1), c.sourceVars);
        // Snapshots for the comparison after the exception; the project's variable count would
        // reveal a clone registered before the lookup failed.
        const std::vector<float> keysBefore = Column(*c.target, 1);
        const int nVars = c.target->SizeVariables();
        const int nProjectVars = project->GetVariables().SizeInfos();
        // The first source variable serves as the key in both cases, so in the first case the key
        // itself is the unknown one.
        DataMergerOptions o = KeyOptions(k, c.sourceVars[0]);
        o.mbDropMatchedKeyColumns = c.bDropKeys;
        try {
            c.target->MergeEx(*src, o);
            ADD_FAILURE() << "no error";
        } catch (const NCError& e) {
            EXPECT_EQ(e.GetLevel(), NCError::Level4);
            EXPECT_EQ(MessageOf(e), "A variable of the dataset V could not be found.");
        }
        EXPECT_EQ(c.target->SizeVariables(), nVars);
        EXPECT_EQ(Column(*c.target, 1), keysBefore);
        EXPECT_EQ(project->GetVariables().SizeInfos(), nProjectVars);
    }
    EXPECT_TRUE(project->mSaved.empty());
    EXPECT_TRUE(merged.empty());
}

// Once the project is gone neither kind of merge reaches it.
TEST_F(SideBySide, MergingWithoutTheProjectIsAnError)
{
    const std::weak_ptr<MergeTestProject> weak = project;
    // The fixture must hold the last owning reference for this to work; the assertion on the weak
    // pointer proves that the datasets do not keep their project alive.
    project.reset();
    ASSERT_TRUE(weak.expired());
    // The calls are wrapped in functions so that both kinds of merge run through the same checks.
    // They run after the reset and touch just the datasets, which the fixture still owns.
    const struct
    {
        const char* what;
        std::function<void()> merge;
    } cases[] = {
        {"by keys", [this] { first->MergeEx(*second, KeyOptions(k, k2)); }},
        {"union", [this] { first->Merge(second); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.merge();
            ADD_FAILURE() << "no error";
        } catch (const NCError& e) {
            EXPECT_EQ(MessageOf(e), "The project of the dataset no longer exists.");
        }
        // The datasets remain readable without a project; it is merely the merge that needs one.
        EXPECT_EQ(first->SizeVariables(), 2);
        EXPECT_EQ(Column(*first, 2), (std::vector<float>{10, 20, 30, 40}));
    }
    EXPECT_TRUE(merged.empty());
}

// ---- kept identifier keys ----------------------------------------------------------------------------

TEST(DatasetMergeKeptKeys, AnIdentifierKeyKeptFromTheSourceBecomesANewSeries)
{
    // Matches on an identifier series and keeps the source's key. The series cannot simply be
    // overwritten, because the texts of both sides may differ although they match, so the source's
    // texts go into an additional series.
    auto project = MergeTestProject::Make();
    NCObservations& obs = project->GetObservations();
    obs.AddSecondaryID("A");
    obs.AddSecondaryID("B");
    const int time = obs.AddSecondaryID("Stamp");
    const unsigned int x = project->AddVar("x"), y = project->AddVar("y");
    ObservationInfoVector t, s;
    t.push_back(project->AddObservation({"t1", "", "", "10"}));
    t.push_back(project->AddObservation({"t2", "", "", "20"}));
    s.push_back(project->AddObservation({"s1", "", "", "020"}));
    auto first = project->AddDataSet("T", 1, Matrix({{1}, {2}}), t, {x}, {1, time});
    auto second = project->AddDataSet("S", 2, Matrix({{5}}), s, {y}, {1, time});
    DataMergerOptions o;
    // Stamp is series 4, after Primary ID, A and B. The same key is used on both sides, as
    // observation series belong to the project and not to a dataset.
    o.mvecTargetColIDs = {DataMergerOptions::kPositionKey + static_cast<unsigned int>(time)};
    o.mvecSourceColIDs = o.mvecTargetColIDs;
    o.mbDropMatchedKeyColumns = false;
    first->MergeEx(*second, o);
    // "020" and "20" are the same number.
    EXPECT_EQ(Column(*first, 2), (std::vector<float>{-99, 5}));
    const int added = obs.GetNumIDs();
    EXPECT_EQ(added, time + 1);
    // The new series has the same label as the original, so the two can be told apart by number
    // only.
    EXPECT_EQ(obs.GetIDLabelRaw(added), "Stamp");
    // It is also added to the series the target shows, at the end.
    EXPECT_EQ(first->GetUsedObsAliases().back(), added);
    // The source's spelling is kept, so the matched row has "20" in the old series and "020" in
    // the new one; the unmatched row stays empty there.
    EXPECT_EQ(first->GetObservationInfo(2)->GetUserID(added), "020");
    EXPECT_EQ(first->GetObservationInfo(1)->GetUserID(added), "");
}

// ---- batch projects ----------------------------------------------------------------------------------

TEST(DatasetMergeBatches, RowsAddedByAFullJoinJoinTheirBatch)
{
    auto project = MergeTestProject::Make();
    NCObservations& obs = project->GetObservations();
    const int batch = obs.AddSecondaryID("Batch");
    obs.SetRawBatchID(batch);
    const unsigned int t = project->AddVar("t"), ts = project->AddVar("ts"), y = project->AddVar("y");
    ObservationInfoVector rows, srcRows;
    for (const auto& [name, b] :
         std::vector<std::pair<std::string, std::string>>{{"a1", "A"}, {"a2", "A"}, {"b1", "B"}})
        rows.push_back(project->AddObservation({name, b}));
    for (const auto& [name, b] : std::vector<std::pair<std::string, std::string>>{{"sa", "A"}, {"sb", "B"}})
        srcRows.push_back(project->AddObservation({name, b}));
    auto first = project->AddDataSet("T", 1, Matrix({{1}, {2}, {1}}), rows, {t}, {1, batch});
    auto second = project->AddDataSet("S", 2, Matrix({{3, 30}, {1, 10}}), srcRows, {ts, y}, {1, batch});
    // Both datasets must be marked as batch datasets with the batch series among the shown ones;
    // HasCommonBatches is checked before the merge to prove that the setup is right.
    first->SetSource(NCDataContainerBase::eBatch, UNIQUEID_UNKNOWN);
    second->SetSource(NCDataContainerBase::eBatch, UNIQUEID_UNKNOWN);
    ASSERT_TRUE(HasCommonBatches(*first, *second));
    DataMergerOptions o;
    const unsigned int uBatch = DataMergerOptions::kPositionKey + static_cast<unsigned int>(batch);
    o.mvecTargetColIDs = {uBatch, t};
    o.mvecSourceColIDs = {uBatch, ts};
    o.miJoinType = DataMergerOptions::FullJoin;
    first->MergeEx(*second, o);
    // The source row (A, 3) comes after the target rows of A, not at the end.
    ASSERT_EQ(first->SizeObservations(), 4);
    EXPECT_EQ(first->GetObservationInfo(3)->GetUserID(1), "sa");
    EXPECT_EQ(first->GetObservationInfo(4)->GetUserID(1), "b1");
    // The key of the inserted row is 3, taken from ts. The row stands in front of b1, so the rows
    // of batch A remain contiguous.
    EXPECT_EQ(Column(*first, 1), (std::vector<float>{1, 2, 3, 1}));
    // The source has (A, 3) and (B, 1). Rows (A, 1) and (A, 2) find no partner, and (B, 1) gets 10
    // although batch A has a row with the same time.
    EXPECT_EQ(Column(*first, 2), (std::vector<float>{-99, -99, 30, 10}));
    const auto pBatches = first->GetBatchInfoVector();
    ASSERT_TRUE(pBatches);
    // Still A and B: the inserted row joined an existing batch instead of opening a third one.
    EXPECT_EQ(pBatches->mvecBatches.size(), 2u);
}

// Batches are compared by name, and the answer is no as long as the project has no batch series
// marked, whatever the names are.
TEST(DatasetMergeBatches, DatasetsWithoutSharedBatchNamesHaveNoCommonBatches)
{
    auto project = MergeTestProject::Make();
    NCObservations& obs = project->GetObservations();
    const int batch = obs.AddSecondaryID("Batch");
    const unsigned int t = project->AddVar("t");
    ObservationInfoVector a, b;
    a.push_back(project->AddObservation({"a", "A"}));
    b.push_back(project->AddObservation({"b", "B"}));
    auto first = project->AddDataSet("T", 1, Matrix({{1}}), a, {t}, {1, batch});
    auto second = project->AddDataSet("S", 2, Matrix({{1}}), b, {t}, {1, batch});
    first->SetSource(NCDataContainerBase::eBatch, UNIQUEID_UNKNOWN);
    second->SetSource(NCDataContainerBase::eBatch, UNIQUEID_UNKNOWN);
    EXPECT_FALSE(HasCommonBatches(*first, *second)); // not a batch project yet
    obs.SetRawBatchID(batch);
    EXPECT_FALSE(HasCommonBatches(*first, *second));
    // Uses the very row of the first dataset, so that batch A occurs in both.
    auto third = project->AddDataSet("U", 3, Matrix({{1}}), a, {t}, {1, batch});
    third->SetSource(NCDataContainerBase::eBatch, UNIQUEID_UNKNOWN);
    EXPECT_TRUE(HasCommonBatches(*first, *third));
}

// Dropping columns can invalidate models that use them, even when the set of observations stays
// the same. The question must therefore depend on the removed variables too.
TEST(DatasetMergeTopBottom, AnIntersectionThatDropsVariablesAsksAboutTheirModels)
{
    auto project = MergeTestProject::Make();
    const unsigned int a = project->AddVar("A"), b = project->AddVar("B"), c = project->AddVar("C");
    const unsigned int p = project->AddVar("P");
    auto first =
        project->AddDataSet("T", 1, Matrix({{1, 2, 3}, {10, 20, 30}}), project->AddObservations("t", 2), {a, b, c});
    // The source has only its key row: the observations stay the same.
    auto second = project->AddDataSet("S", 2, Matrix({{2}}), project->AddObservations("s", 1), {p});
    // The key rows are 1, 2, 3 and 2, so P pairs with B alone, and the intersection removes A and
    // C.
    DataMergerOptions o;
    o.mbSideBySide = false;
    o.miJoinType = DataMergerOptions::Intersection;
    o.mbCreateUnmatchedDatasets = false;
    o.mvecTargetColIDs = {first->GetObservationInfo(1)->GetUniqueID()};
    o.mvecSourceColIDs = {second->GetObservationInfo(1)->GetUniqueID()};
    project->mbAllowModelDeletion = false;
    first->MergeEx(*second, o);
    ASSERT_EQ(project->mDeleteCalls.size(), 1u);
    // The call names dataset 1 and two variables, so it is limited to models that involve the
    // removed ones.
    EXPECT_EQ(project->mDeleteCalls[0], (std::pair<int, int>{1, 2})); // A and C
    // After the refusal the columns are all still there, and the same merge can be repeated below
    // with the opposite answer.
    EXPECT_EQ(first->SizeVariables(), 3);
    project->mbAllowModelDeletion = true;
    first->MergeEx(*second, o);
    ASSERT_EQ(first->SizeVariables(), 1);
    EXPECT_EQ(first->GetVarIDs()[1], b);
    // Column B keeps both target rows; the source adds none, as its one row is the key.
    EXPECT_EQ(Column(*first, 1), (std::vector<float>{2, 20}));
}

// The mirror image of the kept identifier key: stacked datasets are paired by a variable series,
// so the source's texts go into a new series of the variables instead of the observations.
TEST(DatasetMergeTopBottom, AKeptVariableSeriesKeyBecomesANewVariableSeries)
{
    auto project = MergeTestProject::Make();
    NCVariables& vars = project->GetVariables();
    const int unit = vars.AddSecondaryID("Unit");
    // Registers a variable with a name and a unit, in the order of the series, and returns the
    // identifier by which datasets refer to it.
    const auto addVar = [&](const std::string& name, const std::string& u) {
        const unsigned int id = project->GenerateUniqueID();
        vars.AddVariable(std::make_unique<QuantitativeVariableInfo>(std::vector<std::string>{name, u}, id,
                                                                    VariableInfo::REGULAR_VARIABLE, "", -1, -1, -99.0f),
                         nullptr);
        return id;
    };
    const unsigned int a = addVar("A", "kg"), b = addVar("B", "m");
    const unsigned int p = addVar("P", "m");
    auto first =
        project->AddDataSet("T", 1, Matrix({{1, 2}}), project->AddObservations("t", 1), {a, b}, {1}, {1, unit});
    auto second = project->AddDataSet("S", 2, Matrix({{7}}), project->AddObservations("s", 1), {p}, {1, unit});
    DataMergerOptions o;
    o.mbSideBySide = false;
    o.mbDropMatchedKeyColumns = false;
    // With stacked datasets an offset from kPositionKey counts the variable series, so this is
    // Unit with number 2.
    o.mvecTargetColIDs = {DataMergerOptions::kPositionKey + static_cast<unsigned int>(unit)};
    o.mvecSourceColIDs = o.mvecTargetColIDs;
    first->MergeEx(*second, o);
    // B ("m") takes P ("m"); the unit of P lands in a new series of the variables.
    const int added = vars.GetNumIDs();
    EXPECT_EQ(added, unit + 1);
    EXPECT_EQ(vars.GetIDLabelRaw(added), "Unit");
    EXPECT_EQ(first->GetUsedVarAliases().back(), added);
    EXPECT_EQ(vars.GetVariableInfo(b)->GetUserID(added), "m");
    // A has the unit "kg" and no partner in the source, so its text in the new series stays empty.
    EXPECT_EQ(vars.GetVariableInfo(a)->GetUserID(added), "");
    // The source row is appended below: P's 7 lands under B, and A has nothing to take.
    EXPECT_EQ(Row(*first, 2), (std::vector<float>{-99, 7}));
}
