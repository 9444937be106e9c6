// Preprocessed data: column terms over both blocks, source models, and the
// "PSData" stream with its older versions.
#include <gtest/gtest.h>

#include <sstream>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/util/NCError.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/workset/PSData.h"
#include "PipeTestUtil.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"
#include "utl/Precondition.h"

using namespace PipeTest;

namespace
{
// Gives each test a project with three plain variables, two more that carry model results, and two
// observations. PSData objects are built and read against this one project, because a stored
// record names its observations by identifier and the reader looks them up there.
struct PSDataFixture : ::testing::Test
{
    std::shared_ptr<TestProject> project = TestProject::Make();
    ObservationInfoVector rows;

    void SetUp() override
    {
        project->AddNumberedVariables(3);
        // v4 and v5 carry results of base models 3 and 1.
        for (auto [k, model] : {std::pair{4, 3}, std::pair{5, 1}})
            project->mVariables.AddVariable(
                std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(k), 100u + static_cast<unsigned>(k), "",
                                                           model, -1, VariableInfo::HIERARCHICAL_SCORE),
                nullptr);
        rows = project->AddNumberedObservations(2);
    }

    // Builds data of two equal rows, 1 in the X columns and 2 in the Y columns, with as many
    // columns as there are terms. An empty yTerms gives a null Y block, not a block without
    // columns.
    std::unique_ptr<PSData> Make(std::vector<ColumnTerm> xTerms, std::vector<ColumnTerm> yTerms)
    {
        std::vector<float> xRow(xTerms.size(), 1.0f), yRow(yTerms.size(), 2.0f);
        auto pX = std::make_unique<BlockData>(Block({xRow, xRow}, xTerms));
        std::unique_ptr<BlockData> pY;
        if (!yTerms.empty())
            pY = std::make_unique<BlockData>(Block({yRow, yRow}, yTerms));
        // The constructor takes the infos by move, so a copy is handed over and the fixture's rows
        // stay usable for later calls and comparisons.
        ObservationInfoVector infos = rows;
        return std::make_unique<PSData>(project, std::move(pX), std::move(pY), std::move(infos), nullptr);
    }
};

// A record written by hand: header of the given version, the root record,
// then the directory items the writer puts in.
template <class Items>
std::string HandMade(std::uint16_t nVersion, Items writeItems)
{
    // The order is fixed by the format: magic string and version, then the root record, then the
    // directory. A test can thus give any version number to any set of items, which the writer
    // itself would not produce.
    std::stringstream ss;
    UStreamLight::WriteMagicStringAndVersionNumber(ss, nVersion, "PSData");
    UStreamBase root;
    ss << root;
    {
        OutputStreamDirectory dir(ss, 8);
        writeItems(dir);
        dir.Close();
    }
    return ss.str();
}
} // namespace

TEST_F(PSDataFixture, ColumnTermsAndSourceModels)
{
    auto pX = Make({Term(1), Term(4)}, {Term(5)});
    // Column numbers start at 1 and run through X first, then Y. With two X columns, number 3 is
    // the first Y column and number 4 is past the end, which gives null.
    EXPECT_TRUE(*pX->GetColumnTerm(2) == Term(4));
    EXPECT_TRUE(*pX->GetColumnTerm(3) == Term(5));
    EXPECT_EQ(pX->GetColumnTerm(4), nullptr);
    ASSERT_EQ(pX->GetSourceModels().Size(), 2);
    // The models come out in ascending order, not in column order: v4 in X brings model 3 and v5
    // in Y brings model 1, yet 1 is first. The plain variable v1 adds nothing.
    EXPECT_EQ(pX->GetSourceModels()[1], 1);
    EXPECT_EQ(pX->GetSourceModels()[2], 3);

    auto pOnlyX = Make({Term(1), Term(2)}, {});
    EXPECT_EQ(pOnlyX->GetColumnTerm(3), nullptr);
    EXPECT_EQ(pOnlyX->GetSourceModels().Size(), 0);
    // Zero breaks the precondition of numbering from 1 and throws, while a number past the last
    // column is an ordinary question answered with null.
    EXPECT_THROW(pOnlyX->GetColumnTerm(0), PreconditionViolation);
}

TEST_F(PSDataFixture, StreamRoundTripByteExact)
{
    NCIntVector classes(2);
    classes(1) = 1;
    classes(2) = 2;
    // The second term has a lag of 1 and the last value is -99, so the round trip covers more than
    // plain terms and ordinary values.
    auto pX = std::make_unique<BlockData>(Block({{1, 2}, {3, -99}}, {Term(1), Term(2, 1.0)}));
    ObservationInfoVector infos = rows;
    PSData data(project, std::move(pX), nullptr, std::move(infos), &classes);
    const std::string bytes = Bytes(data);
    std::stringstream in(bytes);
    PSData read(project);
    in >> read;
    ASSERT_TRUE(in.good());
    ASSERT_TRUE(read.GetXBlock());
    EXPECT_EQ(read.GetYBlock(), nullptr);
    EXPECT_EQ(read.GetXBlock()->mMatrix[2][2], -99.0f);
    ASSERT_EQ(read.SizeObservations(), 2);
    EXPECT_EQ(read.GetObservationInfos()[2], rows[2]);
    ASSERT_TRUE(read.GetClasses());
    EXPECT_EQ((*read.GetClasses())[2], 2);
    // Writing the read object again must give the same bytes, which also covers fields that have
    // no check of their own above.
    EXPECT_EQ(Bytes(read), bytes);
}

TEST_F(PSDataFixture, OlderVersionsAndMissingItems)
{
    const NCUIntVector uids = rows.ToUniqueIDVector();
    const NCIntVector models;
    // The outer call picks the variant and the returned function writes it. The two flags are
    // captured by value because they are parameters of the outer call and are gone when the inner
    // one runs; uids and models outlive both and are captured by reference.
    auto items = [&](bool bOlderFlag, bool bModels) {
        return [&, bOlderFlag, bModels](OutputStreamDirectory& dir) {
            WriteToStreamDir(uids, dir, 2);
            WriteToStreamDir(static_cast<std::uint8_t>(bOlderFlag ? 1 : 0), dir, 4);
            if (bModels)
                WriteToStreamDir(models, dir, 5);
        };
    };
    {
        // Version 3 with the item-4 byte set: the single unknown identifier;
        // written again as version 4 it is a list of one.
        std::stringstream in(HandMade(3, items(true, true)));
        PSData read(project);
        in >> read;
        ASSERT_TRUE(in.good());
        ASSERT_EQ(read.GetOlderIdentifiers().size(), 1u);
        EXPECT_EQ(read.GetOlderIdentifiers()[0], UNIQUEID_UNKNOWN);
        std::stringstream again(Bytes(read));
        PSData reread(project);
        again >> reread;
        ASSERT_TRUE(again.good());
        EXPECT_EQ(reread.GetOlderIdentifiers(), read.GetOlderIdentifiers());
    }
    {
        // With the byte at item 4 clear, the list of older identifiers is empty. Items 0 and 1 are
        // absent here, so a record without any block still reads and leaves the X block null.
        std::stringstream in(HandMade(2, items(false, true)));
        PSData read(project);
        in >> read;
        ASSERT_TRUE(in.good());
        EXPECT_TRUE(read.GetOlderIdentifiers().empty());
        EXPECT_EQ(read.GetXBlock(), nullptr);
    }
    {
        std::stringstream in(HandMade(4, items(false, false))); // no item 5
        PSData read(project);
        in >> read;
        EXPECT_FALSE(in.good());
    }
    {
        std::stringstream in(HandMade(5, items(false, true)));
        PSData read(project);
        in >> read;
        EXPECT_FALSE(in.good());
    }
    {
        std::stringstream in(HandMade(1, items(false, true)));
        PSData read(project);
        // Version 1 is a broken precondition and throws, whereas version 5 above only leaves the
        // stream in a failed state. Callers have to be ready for both.
        EXPECT_THROW(in >> read, PreconditionViolation);
    }
}

TEST_F(PSDataFixture, DamagedRecordsAreRefused)
{
    auto pData = Make({Term(1), Term(2)}, {Term(3)});
    const std::string bytes = Bytes(*pData);
    // Every truncation is refused cleanly.
    for (size_t cut = 0; cut < bytes.size(); cut += 11) {
        std::stringstream in(bytes.substr(0, cut));
        PSData read(project);
        in >> read;
        EXPECT_FALSE(in.good()) << cut;
    }
    // Identifiers of observations the project does not hold: an error.
    NCUIntVector unknown(2);
    unknown(1) = 999999;
    unknown(2) = 999998;
    // Apart from the identifiers this is a complete version 4 record, with an empty list at item 4
    // and no source models at item 5. The refusal therefore comes from the lookup in the project,
    // and it is an exception rather than a failed stream.
    std::stringstream in(HandMade(4, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(unknown, dir, 2);
        WriteToStreamDir(std::vector<std::uint32_t>{}, dir, 4);
        WriteToStreamDir(NCIntVector(), dir, 5);
    }));
    PSData read(project);
    EXPECT_THROW(in >> read, NCInternalError);
}

// A block whose row count differs from the record's observations would be
// read out of range by every model: such a record reads as false, a record
// whose blocks match reads.
TEST_F(PSDataFixture, BlocksWhoseRowsDifferFromTheObservationsAreRefused)
{
    const NCUIntVector uids = rows.ToUniqueIDVector(); // two observations
    const auto block = [](int iRows, unsigned int uVar) {
        return Block(std::vector<std::vector<float>>(static_cast<size_t>(iRows), std::vector<float>{1.0f}),
                     {Term(uVar)});
    };
    const struct
    {
        int xRows;
        int yRows; // 0: no Y block
        // In {3, 3} the blocks agree with each other but not with the two observations, so
        // comparing X with Y alone would not be enough. In {2, 3} and {2, 1} X fits and Y decides.
        bool bRead;
    } cases[] = {{2, 0, true}, {2, 2, true}, {3, 0, false}, {1, 0, false}, {2, 3, false}, {2, 1, false}, {3, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xRows << " " << c.yRows);
        // With yRows at 0 a Y block without rows is still built, but it is not written below, so
        // the record has no item 1 and reads back with a null Y block.
        const BlockData x = block(c.xRows, 1), y = block(c.yRows, 3);
        std::stringstream in(HandMade(4, [&](OutputStreamDirectory& dir) {
            WriteToStreamDir(x, dir, 0);
            if (c.yRows > 0)
                WriteToStreamDir(y, dir, 1);
            WriteToStreamDir(uids, dir, 2);
            WriteToStreamDir(std::vector<std::uint32_t>{}, dir, 4);
            WriteToStreamDir(NCIntVector(), dir, 5);
        }));
        PSData read(project);
        in >> read;
        EXPECT_EQ(in.good(), c.bRead);
        if (c.bRead) {
            ASSERT_NE(read.GetXBlock(), nullptr);
            EXPECT_EQ(read.GetXBlock()->mMatrix.SizeRows(), 2);
            EXPECT_EQ(read.GetYBlock() != nullptr, c.yRows > 0);
        }
    }
}

// Version 1 belongs to projects converted first; versions 2 to 4 are read;
// any other is refused and leaves the target as it was.
TEST_F(PSDataFixture, OnlyTheReadableRangeIsRead)
{
    auto pX = std::make_unique<BlockData>(Block({{1, 2}, {3, -99}}, {Term(1), Term(2, 1.0)}));
    ObservationInfoVector infos = rows;
    PSData data(project, std::move(pX), nullptr, std::move(infos), nullptr);
    // The lambda makes an empty target on the fixture's project, since the observations named in
    // the bytes have to be found there.
    StoredVersionCheck::ExpectReadableRange(
        {"preprocessed data", Bytes(data), "PSData", 1, 4, 2, [this] { return std::make_shared<PSData>(project); }});
}

TEST_F(PSDataFixture, BatchAlignmentIsStoredWithTheData)
{
    auto pData = Make({Term(1)}, {});
    EXPECT_EQ(pData->GetBatchAligner(), nullptr);
    BatchAligner aligner;
    // The grid is 2, 4, 6, so its third element is the 6 expected after reading, and the true
    // given to Init comes back as IsFlatEnd.
    NCDataVector<float> grid(3);
    for (int i = 1; i <= 3; ++i)
        grid(i, static_cast<float>(2 * i));
    aligner.Init(grid, true);
    pData->SetBatchAligner(&aligner);
    const std::string bytes = Bytes(*pData);
    std::stringstream in(bytes);
    PSData read(project);
    in >> read;
    ASSERT_TRUE(in.good());
    ASSERT_NE(read.GetBatchAligner(), nullptr);
    ASSERT_NE(read.GetBatchAligner()->GetTimeMaturityVector(), nullptr);
    EXPECT_EQ((*read.GetBatchAligner()->GetTimeMaturityVector())[3], 6.0f);
    EXPECT_TRUE(read.GetBatchAligner()->IsFlatEnd());
    EXPECT_EQ(Bytes(read), bytes);
    // A damaged aligner refuses the record.
    const std::string tag = std::string("Aligner");
    std::string damaged = bytes;
    const auto pos = damaged.find(tag);
    ASSERT_NE(pos, std::string::npos);
    // One character of the aligner's tag is overwritten in place. The length stays the same, so
    // offsets and sizes in the rest of the record still fit and the tag alone causes the refusal.
    damaged[pos] = 'X';
    std::stringstream bad(damaged);
    PSData refused(project);
    bad >> refused;
    EXPECT_FALSE(bad.good());
}
