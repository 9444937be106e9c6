/*
 * Exercises prediction data from construction through storage to the point where its project no
 * longer exists. Every test builds its own Fixture, so no state passes from one to the next.
 * Values are either handed over through Given or taken from dataset 1 once a stored record has
 * been read, which is why the storage tests that fetch values call AddValues before Read. Expected
 * digests and byte records come from fixture files through ReadFixture, and Write turns an object
 * back into bytes for comparison with them.
 */
#include <cstdio>
#include <sstream>

#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include "PredictionTestProject.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/dataset/DatasetTestUtil.h"

namespace kr_test_PredictionDataSourceTest
{

using namespace PredictionTest;

namespace
{
std::string Hex(const MD5::RawDigest& d)
{
    std::string s;
    // Room for two hex digits and the terminating zero that snprintf writes. The %02x keeps a
    // leading zero, so a byte of 10 becomes "0a" and the text stays at two characters a byte.
    char buf[3];
    for (const auto b : d.mBytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

// A project with observations o1, o2, o3 (unique identifiers 1001..1003),
// variables v1..v3 (101..103) and dataset 1 holding o1 and o2 over v1..v3.
struct Fixture
{
    // Must stay the first member: members are initialised in order of declaration, and the two
    // below call into this project.
    std::shared_ptr<PredictionTestProject> project = PredictionTestProject::Make();
    NCIntegralVector<unsigned int, 0u> vars = project->AddNumberedVariables(3);
    ObservationInfoVector obs = project->AddNumberedObservations(3);

    // Positions count from 1, so Rows({1, 2}) gives o1 and o2. The result holds pointers to the
    // infos in obs, not new observations.
    ObservationInfoVector Rows(std::initializer_list<int> positions) const
    {
        ObservationInfoVector rows;
        for (int p : positions)
            rows.push_back(obs[p]);
        return rows;
    }
};
} // namespace

// ---- values given at construction ------------------------------------------------------------

TEST(PredictionDataSource, GivenValuesAreHeldWithoutConsultingTheDatasets)
{
    Fixture f;
    auto data = f.project->Given(f.Rows({1, 2}), f.vars, Matrix(2, 3, {1, 2, 3, 4, 5, 6}), "mine");
    EXPECT_FALSE(data->NeedsSetup());
    EXPECT_EQ(data->GetDataType(), NCDataContainerBase::eRegular);
    EXPECT_EQ(data->SizeObservations(), 2);
    EXPECT_EQ(data->SizeVariables(), 3);
    EXPECT_EQ(Values(data->GetData(false, nullptr)), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(data->GetUsedDatasets().empty());
    EXPECT_EQ(data->GetName(), "mine");
    EXPECT_EQ(data->GetNumber(), -1);
    EXPECT_EQ(data->GetPhaseIterations(), (std::set<int>{-1}));
    EXPECT_EQ(data->GetObservationID(2, 1), "o2");
    EXPECT_EQ(data->GetVariableID(3, 1), "v3");
    // The matrix is filled row by row, so row 2, column 1 holds the fourth value, 4. The expected
    // text comes from the Decode of variable 101, which keeps this test free of a fixed number
    // format.
    EXPECT_EQ(data->GetStrValue(2, 1), f.project->GetVariables().GetVariableInfo(101)->Decode(4.0f));
    EXPECT_FALSE(data->IsModified());

    // In a batch project the given data are batch data.
    f.project->GetObservations().SetRawBatchID(1);
    // Built after SetRawBatchID, whereas the object above was made and found to be eRegular before
    // it.
    auto batch = f.project->Given(f.Rows({1}), f.vars, Matrix(1, 3, {1, 2, 3}));
    EXPECT_EQ(batch->GetDataType(), NCDataContainerBase::eBatch);
}

TEST(PredictionDataSource, DigestEqualsHashlibOverLittleEndianFloats)
{
    Fixture f;
    std::istringstream table(ReadFixture("prediction_md5.txt"));
    std::string line;
    int cases = 0;
    while (std::getline(table, line)) {
        std::istringstream ls(line);
        // A line of the table holds the row count, the column count, the values and then the
        // expected digest in hex. With 2 rows and 3 columns, six values stand between the counts
        // and the digest.
        int rows = 0, cols = 0;
        ls >> rows >> cols;
        std::vector<float> values(static_cast<size_t>(rows * cols));
        for (auto& v : values) {
            std::string t;
            ls >> t;
            // A missing or unreadable number makes std::stof throw, which ends the test instead of
            // digesting a made-up zero.
            v = std::stof(t);
        }
        std::string expected;
        ls >> expected;
        ObservationInfoVector rowInfos;
        // Rows and columns are borrowed from the fixture, counted from 1, so a case can have at
        // most three of each.
        for (int r = 1; r <= rows; ++r)
            rowInfos.push_back(f.obs[r]);
        NCIntegralVector<unsigned int, 0u> ids(cols);
        for (int c = 1; c <= cols; ++c)
            ids(c) = f.vars[c];
        auto data = f.project->Given(rowInfos, ids, Matrix(rows, cols, values));
        // There is no digest until CalculateMD5 has run. The ASSERT after that call keeps a null
        // pointer from being dereferenced.
        EXPECT_EQ(data->GetDigest(), nullptr);
        data->CalculateMD5();
        ASSERT_NE(data->GetDigest(), nullptr);
        EXPECT_EQ(Hex(*data->GetDigest()), expected) << line;
        ++cases;
    }
    // Guards against an empty or shortened table, with which the loop would pass after checking
    // little or nothing.
    EXPECT_EQ(cases, 5);

    // Names, rows and column identifiers do not enter the digest.
    auto a = f.project->Given(f.Rows({1}), NCIntegralVector<unsigned int, 0u>{101, 102}, Matrix(1, 2, {1, 2}), "a");
    auto b = f.project->Given(f.Rows({3}), NCIntegralVector<unsigned int, 0u>{102, 103}, Matrix(1, 2, {1, 2}), "b");
    a->CalculateMD5();
    b->CalculateMD5();
    EXPECT_EQ(Hex(*a->GetDigest()), Hex(*b->GetDigest()));
    // A copy starts without a digest.
    PredictionDataSource copy(*a);
    EXPECT_EQ(copy.GetDigest(), nullptr);
}

// ---- stored form ------------------------------------------------------------------------------

TEST(PredictionDataSource, StoredFormMatchesTheGoldenBytesBothWays)
{
    Fixture f;
    f.project->AddValues(1, f.Rows({1, 2}), f.vars, {1, 2, 3, 4, 5, 6});
    const std::string golden = ReadFixture("predds_golden.bin");
    ASSERT_FALSE(golden.empty());

    PredictionDataSource data(f.project->Self());
    ASSERT_TRUE(Read(data, golden));
    EXPECT_EQ(boost::uuids::to_string(data.GetUUID()), "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    EXPECT_EQ(data.GetName(), "Set 1");
    EXPECT_EQ(data.GetNumber(), 4);
    EXPECT_EQ(data.GetWhatIfStartRow(), -1);
    EXPECT_EQ(Names(data.GetObservationInfoVector()), (std::vector<std::string>{"o1", "o2"}));
    EXPECT_TRUE(data.NeedsSetup());
    EXPECT_EQ(data.GetUsedDatasets(), std::vector<int>{1});
    EXPECT_EQ(ToStd(data.GetVarIDs()), (std::vector<unsigned int>{101, 102, 103}));
    EXPECT_EQ(Values(data.GetData(false, nullptr)), (std::vector<float>{1, 2, 3, 4, 5, 6}));

    // The write comes after the variables and values were fetched, so fetching them must leave no
    // trace in the stored form.
    EXPECT_EQ(Write(data), golden);
}

TEST(PredictionDataSource, FreshObjectRoundTripsAndOptionalEntriesDefault)
{
    Fixture f;
    f.project->AddValues(1, f.Rows({1, 2}), f.vars, {1, 2, 3, 4, 5, 6});

    PredictionDataSource fresh(f.project->Self());
    const std::string bytes = Write(fresh);
    PredictionDataSource back(f.project->Self());
    ASSERT_TRUE(Read(back, bytes));
    EXPECT_EQ(back.GetUUID(), fresh.GetUUID());
    EXPECT_EQ(back.GetNumber(), -1);
    EXPECT_EQ(back.GetPhaseIterations(), (std::set<int>{-1}));
    EXPECT_EQ(back.SizeObservations(), 0);
    EXPECT_EQ(Write(back), bytes);

    // Without entries 5..9: empty name, number and what-if row kept, all rows.
    PredictionDataSource bare(f.project->Self());
    // The object gets a title before the read, so the empty name expected below is not just that
    // of an object never given one.
    bare.SetTitle("before");
    ASSERT_TRUE(Read(bare, ReadFixture("predds_no_optional.bin")));
    EXPECT_EQ(bare.GetName(), "");
    EXPECT_EQ(bare.GetNumber(), -1);
    EXPECT_EQ(bare.GetWhatIfStartRow(), -1);
    EXPECT_EQ(bare.GetPhaseIterations(), (std::set<int>{-1}));
    EXPECT_EQ(bare.SizeObservations(), 2);
}

TEST(PredictionDataSource, RefusedRecordsLeaveTheObjectUnchanged)
{
    Fixture f;
    // Name, row and values all differ from those of the golden record, so a read that fails
    // halfway but has already stored something shows up in the checks below.
    auto data = f.project->Given(f.Rows({3}), f.vars, Matrix(1, 3, {7, 8, 9}), "kept");
    const auto id = data->GetUUID();
    const std::string golden = ReadFixture("predds_golden.bin");
    const auto unchanged = [&] {
        EXPECT_EQ(data->GetName(), "kept");
        EXPECT_EQ(data->GetUUID(), id);
        EXPECT_EQ(Names(data->GetObservationInfoVector()), std::vector<std::string>{"o3"});
        EXPECT_EQ(Values(data->GetData(false, nullptr)), (std::vector<float>{7, 8, 9}));
    };
    // Another version of the class.
    EXPECT_FALSE(Read(*data, ReadFixture("predds_v2.bin")));
    unchanged();
    // Every truncation of the record, inside its counts and identifier lists.
    for (size_t n : {golden.size() - 1, golden.size() - 40, golden.size() / 2, size_t{30}}) {
        EXPECT_FALSE(Read(*data, golden.substr(0, n))) << n;
        unchanged();
    }
    // A row count far beyond the bytes left.
    std::string huge = golden;
    // A little-endian row count of 2 followed by 0x3e9, which is 1001, the identifier of o1. The
    // explicit length 8 is needed because the text contains zero bytes and would otherwise end
    // after the first byte.
    const auto at = huge.find(std::string("\x02\x00\x00\x00\xe9\x03\x00\x00", 8));
    ASSERT_NE(at, std::string::npos);
    // Changes the highest byte of the count, turning 2 into 0x7f000002, or 2130706434, which is
    // still positive as a signed 32-bit number.
    huge[at + 3] = '\x7f';
    EXPECT_FALSE(Read(*data, huge));
    unchanged();

    // A row the project does not know is an error of the file.
    auto lonely = std::make_shared<PredictionTestProject>();
    // A damaged record makes Read return false, but a well-formed one that names unknown rows
    // throws, so callers have to handle both.
    PredictionDataSource foreign(lonely->Self());
    EXPECT_THROW(Read(foreign, golden), NCInternalError);
}

// ---- identity, copies and the project's lifetime --------------------------------------------------

TEST(PredictionDataSource, CopyKeepsIdentitySharesOwnedRowsAndOutlivesItsSource)
{
    Fixture f;
    std::shared_ptr<PredictionDataSource> copy;
    {
        PredictionDataSource::OwnedInfos owned;
        owned.push_back(std::make_unique<ObservationInfo>(std::vector<std::string>{"own"}, 5000u));
        ObservationInfoVector rows;
        // The pointer is taken before owned is moved from. Moving the list hands over the
        // unique_ptr but leaves the info at its address, so the row stays valid.
        rows.push_back(owned.front().get());
        auto source = std::make_shared<PredictionDataSource>("src", f.project->Self(), rows, std::move(owned));
        copy = std::make_shared<PredictionDataSource>(*source);
        EXPECT_EQ(copy->GetUUID(), source->GetUUID());
        EXPECT_NE(PredictionDataSource(f.project->Self()).GetUUID(), source->GetUUID());
    }
    // The source and its owned info list are gone; the copy's row still lives.
    ASSERT_EQ(copy->SizeObservations(), 1);
    EXPECT_EQ(copy->GetObservationInfo(1)->GetUserID(1), "own");
    EXPECT_EQ(copy->GetObservationInfo(1)->GetUniqueID(), 5000u);
}

TEST(PredictionDataSource, OperationsAfterTheProjectHasGoneAreClearErrors)
{
    std::shared_ptr<PredictionDataSource> data;
    {
        Fixture f;
        f.project->AddValues(1, f.Rows({1, 2}), f.vars, {1, 2, 3, 4, 5, 6});
        // The project dies with the fixture at the end of this block, so the handle from Self()
        // must not keep it alive. The errors expected below depend on that.
        data = std::make_shared<PredictionDataSource>("late", f.project->Self(), f.Rows({1}),
                                                      PredictionDataSource::OwnedInfos());
    }
    const std::string gone = "The project of the prediction data is no longer open.";
    EXPECT_EQ(ErrorText([&] { data->GetVarIDs(); }), gone);
    EXPECT_EQ(ErrorText([&] { data->GetData(false, nullptr); }), gone);
    // Copying needs the project as well, so even the copy constructor can throw.
    EXPECT_EQ(ErrorText([&] { PredictionDataSource copy(*data); }), gone);
    EXPECT_EQ(ErrorText([&] { data->Sort(1, true, false); }), gone);
    EXPECT_EQ(ErrorText([&] { data->AddBatches({"B1"}); }), gone);
    EXPECT_EQ(data->GetName(), "late");
}
} // namespace kr_test_PredictionDataSourceTest
