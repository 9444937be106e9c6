// The expand segment: products of factor columns, missing factors, streams.
#include <gtest/gtest.h>

#include <sstream>

#include "dvstream/Factory.h"
#include "nc/workset/ExpandSegment.h"
#include "PipeTestUtil.h"

using namespace PipeTest;

TEST(ExpandSegment, AppendsOneProductColumnPerTerm)
{
    ExpandSegment seg;
    EXPECT_TRUE(seg.AppendTerm(Product({1, 2})));
    EXPECT_TRUE(seg.AppendTerm(Product({1, 1})));
    EXPECT_TRUE(seg.AppendTerm(Product({1, 3}))); // v3 not in the block: A's values
    EXPECT_TRUE(seg.AppendTerm(Product({3, 1}))); // first factor missing: all -99
    // This product is already in the segment, so it is refused and four terms remain. With the two
    // columns of the block that makes the six expected below.
    EXPECT_FALSE(seg.AppendTerm(Product({1, 2})));
    BlockData data = Block({{1, 3}, {2, 4}, {-99, 5}}, {Term(1), Term(2)});
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(seg.Forward(messages, data, nullptr, nullptr, 1));
    ASSERT_EQ(data.mMatrix.SizeColumns(), 6);
    // Row by row the products are 1 * 3 = 3 and 2 * 4 = 8. In the third row A is missing, so the
    // product is -99 and not -99 * 5.
    EXPECT_EQ(Column(data.mMatrix, 3), (std::vector<float>{3, 8, -99}));
    EXPECT_EQ(Column(data.mMatrix, 4), (std::vector<float>{1, 4, -99}));
    EXPECT_EQ(Column(data.mMatrix, 5), (std::vector<float>{1, 2, -99}));
    EXPECT_EQ(Column(data.mMatrix, 6), (std::vector<float>{-99, -99, -99}));
    // Missing values by column: one in A, one in each of the three products that start with A, and
    // three in the last product. B has none. The count kept by the matrix must follow the columns
    // added.
    EXPECT_EQ(data.mMatrix.GetNumMisVal(), 1 + 1 + 1 + 1 + 3);
    ASSERT_EQ(data.mColumnTerms.Size(), 6);
    EXPECT_TRUE(data.mColumnTerms[3] == Product({1, 2}));
    EXPECT_TRUE(messages.mWarnings.empty());

    NCDataMatrix<float> before = data.mMatrix;
    // Back must leave the product columns as Forward built them.
    ASSERT_TRUE(seg.Back(messages, &data.mMatrix, &data.mColumnTerms, nullptr));
    EXPECT_EQ(Column(data.mMatrix, 3), Column(before, 3));

    ExpandSegment empty;
    BlockData unchanged = Block({{1}}, {Term(1)});
    // A segment without terms succeeds and adds no column.
    ASSERT_TRUE(empty.Forward(messages, unchanged, nullptr, nullptr, 1));
    EXPECT_EQ(unchanged.mMatrix.SizeColumns(), 1);
}

TEST(ExpandSegment, LaggedFactorsFindOnlyTheirLaggedColumn)
{
    NCUIntVector mothers(2);
    mothers(1) = 101;
    mothers(2) = 102;
    // The first mother has lag 0 and the second lag 2, one record for each mother in the same
    // order.
    const ColumnTerm cross(mothers, TermLagInfoVector{TermLagInfo(0.0), TermLagInfo(2.0)}, nullptr);
    ExpandSegment seg;
    seg.AppendTerm(cross);
    BlockData data = Block({{2, 10, 3}}, {Term(1), Term(2), Term(2, 2.0)});
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(seg.Forward(messages, data, nullptr, nullptr, 1));
    // The factor must come from the third column, which carries the lag: 2 * 3 = 6. Taking the
    // unlagged column of the same variable would give 2 * 10 = 20.
    EXPECT_EQ(data.mMatrix[1][4], 6.0f);
}

TEST(ExpandSegment, AFactorBuiltEarlierInTheSegmentIsUsed)
{
    // C is not in the block: the segment's own column for C stays -99, and A*C
    // then takes that column as its factor, so the product is -99 as well
    // (not A's values with the factor C dropped).
    ExpandSegment seg;
    // This term has to be appended before the product, so that its column exists when the product
    // looks for its factor.
    ASSERT_TRUE(seg.AppendTerm(Term(3)));
    ASSERT_TRUE(seg.AppendTerm(Product({1, 3})));
    BlockData data = Block({{1, 3}, {2, 4}}, {Term(1), Term(2)});
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(seg.Forward(messages, data, nullptr, nullptr, 1));
    ASSERT_EQ(data.mColumnTerms.Size(), 4);
    EXPECT_EQ(data.mColumnTerms.Find(Term(3)), 3);
    EXPECT_EQ(Column(data.mMatrix, 3), (std::vector<float>{-99, -99}));
    EXPECT_EQ(Column(data.mMatrix, 4), (std::vector<float>{-99, -99}));
    // Two rows in each of the two added columns.
    EXPECT_EQ(data.mMatrix.GetNumMisVal(), 4);
}

TEST(ExpandSegment, StreamRoundTripByteExact)
{
    ExpandSegment seg;
    seg.AppendTerm(Product({1, 2}));
    seg.AppendTerm(Product({2, 2}));
    std::stringstream ss;
    ASSERT_TRUE(WriteObjectToStream(&seg, ss));
    const std::string bytes = ss.str();
    // The stream itself decides which class is created, so the object arrives as a base pointer;
    // the unique_ptr takes ownership of it.
    std::unique_ptr<UStreamBase> pRead(ReadObjectFromStream<UStreamBase*>(ss, boost::any()));
    ASSERT_TRUE(ss.good());
    auto* pSeg = dynamic_cast<ExpandSegment*>(pRead.get());
    ASSERT_TRUE(pSeg);
    EXPECT_EQ(pSeg->Size(), 2);
    std::stringstream again;
    ASSERT_TRUE(WriteObjectToStream(pSeg, again));
    // Writing the copy again compares the whole stored state, including what Size does not show.
    EXPECT_EQ(again.str(), bytes);
}
