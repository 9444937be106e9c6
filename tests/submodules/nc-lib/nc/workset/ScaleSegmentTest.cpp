// The scale segment: forward and back scaling (numpy reference), unknown
// scaling values, round-off clean-up, duplicate entries, removal and streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include "dvstream/Factory.h"
#include "nc/workset/ScaleSegment.h"
#include "PipeTestUtil.h"

using namespace PipeTest;

namespace
{
// AddScale takes its term by unique_ptr, so a temporary from Term() is copied to the heap first.
std::unique_ptr<ColumnTerm> Owned(const ColumnTerm& t)
{
    return std::make_unique<ColumnTerm>(t);
}
} // namespace

TEST(ScaleSegment, ForwardAndBackAgreeWithNumpy)
{
    // Cells by position: 0 the input value, 1 the offset, 2 the weight, 3 the expected scaled
    // value, 4 the expected value after scaling back.
    const auto table = ReadTable("scale_reference.csv");
    // An unreadable file yields an empty table, and the loops below would then pass without
    // checking anything.
    ASSERT_FALSE(table.empty());
    // One column per reference row: each its own term, offset and weight.
    const int n = static_cast<int>(table.size());
    auto project = TestProject::Make();
    project->AddNumberedVariables(n);
    ScaleSegment seg(project, ScaleSegment::SingleTermScaler);
    std::vector<ColumnTerm> terms;
    std::vector<float> row;
    for (int k = 1; k <= n; ++k) {
        const auto& r = table[static_cast<size_t>(k - 1)];
        terms.push_back(Term(k));
        row.push_back(std::stof(r[0]));
        // AddScale takes the weight before the offset, the reverse of their order in the table.
        seg.AddScale(Owned(Term(k)), std::stof(r[2]), std::stof(r[1]));
    }
    // Two equal rows let the forward check read row 2 and the back check row 1. Two rows also stay
    // below the five from which Back cleans round-off, so the exact comparisons see plain
    // arithmetic.
    BlockData data = Block({row, row}, terms);
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(seg.Forward(messages, data, nullptr, nullptr, 1));
    for (int k = 1; k <= n; ++k)
        EXPECT_EQ(data.mMatrix[2][k], std::stof(table[static_cast<size_t>(k - 1)][3])) << k;
    // Works on the matrix that Forward has just scaled, so the result includes the float rounding
    // of both directions. That is why the table has its own column for it instead of reusing the
    // input value.
    ASSERT_TRUE(seg.Back(messages, &data.mMatrix, &data.mColumnTerms, nullptr));
    for (int k = 1; k <= n; ++k)
        EXPECT_EQ(data.mMatrix[1][k], std::stof(table[static_cast<size_t>(k - 1)][4])) << k;
    EXPECT_TRUE(messages.mErrors.empty());
    EXPECT_TRUE(messages.mWarnings.empty());
}

TEST(ScaleSegment, UnknownScalingAndZeroWeights)
{
    ScaleSegment seg;
    seg.AddScale(Owned(Term(1)), 2.0f, 10.0f);
    // Here -99 is the missing-value marker and not a number to subtract.
    seg.AddScale(Owned(Term(2)), 1.0f, -99.0f);
    seg.AddScale(Owned(Term(3)), 0.0f, 1.0f);
    BlockData data = Block({{14, 5, 1, 7}, {-99, 6, 2, 8}}, {Term(1), Term(2), Term(3), Term(4)});
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(seg.Forward(messages, data, nullptr, nullptr, 1));
    // (14 - 10) * 2 = 8. The missing cell must be passed over, or it would become (-99 - 10) * 2 =
    // -218 and look like data.
    EXPECT_EQ(Column(data.mMatrix, 1), (std::vector<float>{8, -99}));
    // An unknown offset makes the whole column unknown, present values too.
    EXPECT_EQ(Column(data.mMatrix, 2), (std::vector<float>{-99, -99}));
    // (1 - 1) * 0 and (2 - 1) * 0: a zero weight gives real zeros on the way forward, not missing
    // values.
    EXPECT_EQ(Column(data.mMatrix, 3), (std::vector<float>{0, 0}));
    EXPECT_EQ(Column(data.mMatrix, 4), (std::vector<float>{7, 8})); // no entry: unchanged
    // One missing cell in column 1 and two in column 2. The matrix's own count has to follow the
    // cells that Forward turned into missing ones.
    EXPECT_EQ(data.mMatrix.GetNumMisVal(), 3);

    NCDataMatrix<float> back = Matrix({{8, 1, 3, 7}, {2, 2, 4, 8}});
    ASSERT_TRUE(seg.Back(messages, &back, &data.mColumnTerms, nullptr));
    // 8 / 2 + 10 = 14 and 2 / 2 + 10 = 11, the inverse of the forward step.
    EXPECT_EQ(Column(back, 1), (std::vector<float>{14, 11}));
    // A missing offset or a zero weight gives missing values on the way back.
    EXPECT_EQ(Column(back, 2), (std::vector<float>{-99, -99}));
    EXPECT_EQ(Column(back, 3), (std::vector<float>{-99, -99}));
    EXPECT_EQ(Column(back, 4), (std::vector<float>{7, 8}));
    // Two cells each in columns 2 and 3; the total and the count per column must both be up to
    // date.
    EXPECT_EQ(back.GetNumMisVal(), 4);
    EXPECT_EQ(back.GetNumColMisVal(2), 2);
}

TEST(ScaleSegment, BackCleansRoundOffOnlyOnWideColumnsOfFiveRows)
{
    // The clean-up needs at least five rows and at least one value of magnitude 1 or more. The
    // last case meets the second condition exactly, with -1.0.
    struct Case
    {
        std::vector<float> values;
        bool bZeroed;
    };
    const Case cases[] = {
        {{1e-7f, 0.5f, 3.0f, 2.0f, 1.0f}, true},
        {{1e-7f, 0.5f, 3.0f, 2.0f}, false},        // four rows
        {{1e-7f, 0.5f, 0.9f, -0.9f, 0.2f}, false}, // all strictly inside (-1, 1)
        {{1e-7f, 0.5f, -1.0f, 0.3f, 0.2f}, true},
    };
    ScaleSegment seg;
    // Weight 1 and offset 0 leave the values as they are, so a change in the first cell can come
    // only from the clean-up.
    seg.AddScale(Owned(Term(1)), 1.0f, 0.0f);
    const ColumnTerms terms = Terms({Term(1)});
    for (const auto& c : cases) {
        std::vector<std::vector<float>> rows;
        for (float v : c.values)
            rows.push_back({v});
        NCDataMatrix<float> m = Matrix(rows);
        NCPipeSegmentMessageList messages;
        ASSERT_TRUE(seg.Back(messages, &m, &terms, nullptr));
        EXPECT_EQ(m[1][1], c.bZeroed ? 0.0f : 1e-7f) << c.values.size();
    }
}

TEST(ScaleSegment, DuplicateEntriesAndRemoval)
{
    ScaleSegment seg;
    seg.AddScale(Owned(Term(1)), 2.0f, 1.0f);
    seg.AddScale(Owned(Term(2)), 5.0f, 0.0f);
    EXPECT_EQ(seg.GetWeight(Term(1)), 2.0f);  // builds the lookup map
    seg.AddScale(Owned(Term(1)), 3.0f, 4.0f); // the map keeps the first entry
    EXPECT_EQ(seg.GetWeight(Term(1)), 2.0f);
    EXPECT_EQ(seg.GetWeight(Term(3)), -99.0f);

    // Listed in another order than the entries were added: the results follow this list, counted
    // from 1.
    const ColumnTerms terms = Terms({Term(3), Term(1), Term(2)});
    const auto w = seg.GetTermWeights(terms);
    const auto o = seg.GetTermOffsets(terms);
    // A term without an entry gets the neutral weight 1 and offset 0 here, whereas GetWeight
    // reports -99 for it.
    EXPECT_EQ(w[1], 1.0f);
    // The weights of equal entries multiply, 2 * 3 = 6, although GetWeight returns just the first
    // one, 2.
    EXPECT_EQ(w[2], 6.0f);
    EXPECT_EQ(w[3], 5.0f);
    EXPECT_EQ(o[1], 0.0f);
    EXPECT_EQ(o[2], 4.0f); // the later entry's offset
    EXPECT_EQ(o[3], 0.0f);

    // A term listed twice removes both equal entries; an unknown one nothing.
    seg.RemoveColumnTerms({std::make_shared<ColumnTerm>(Term(1)), std::make_shared<ColumnTerm>(Term(1)),
                           std::make_shared<ColumnTerm>(Term(7))});
    // Three entries less the two for v1.
    EXPECT_EQ(seg.Size(), 1);
    // The lookup map was built before the removal, so it has to be renewed; a stale one would
    // still answer 2.
    EXPECT_EQ(seg.GetWeight(Term(1)), -99.0f);
    EXPECT_EQ(seg.GetWeight(Term(2)), 5.0f);
}

TEST(ScaleSegment, OneTermBackUsesTheFirstEntryOnly)
{
    ScaleSegment seg;
    seg.AddScale(Owned(Term(1)), 2.0f, 10.0f);
    seg.AddScale(Owned(Term(1)), 4.0f, 0.0f);
    const ColumnTerms one = Terms({Term(1)});
    NCDataMatrix<float> m = Matrix({{8}});
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(seg.Back(messages, &m, &one, nullptr));
    // 8 / 2 + 10 = 14 from the first entry; applying the second as well would give 14 / 4 + 0 =
    // 3.5.
    EXPECT_EQ(m[1][1], 14.0f);
    // With more terms every entry applies, in order: 8/2+10 = 14, 14/4 = 3.5.
    const ColumnTerms two = Terms({Term(1), Term(2)});
    NCDataMatrix<float> m2 = Matrix({{8, 1}});
    ASSERT_TRUE(seg.Back(messages, &m2, &two, nullptr));
    EXPECT_EQ(m2[1][1], 3.5f);
}

TEST(ScaleSegment, StreamRoundTripByteExactAndRefusals)
{
    auto project = TestProject::Make();
    ScaleSegment seg(project, ScaleSegment::MultiTermScaler);
    seg.AddScale(Owned(Term(1)), 2.0f, 10.0f);
    // A lagged term, so that the lag has to survive the stream for the lookup below to find it.
    seg.AddScale(Owned(Term(2, 2.0)), 0.5f, -1.0f);
    std::stringstream ss;
    ASSERT_TRUE(WriteObjectToStream(&seg, ss));
    const std::string bytes = ss.str();
    // The reader picks the class from the stream and returns a raw pointer, which the unique_ptr
    // takes over; the cast below checks that a ScaleSegment came back.
    std::unique_ptr<UStreamBase> pRead(ReadObjectFromStream<UStreamBase*>(ss, boost::any()));
    ASSERT_TRUE(ss.good());
    auto* pSeg = dynamic_cast<ScaleSegment*>(pRead.get());
    ASSERT_TRUE(pSeg);
    EXPECT_EQ(pSeg->GetType(), ScaleSegment::MultiTermScaler);
    EXPECT_EQ(pSeg->Size(), 2);
    EXPECT_EQ(pSeg->GetWeight(Term(2, 2.0)), 0.5f); // the lookup map is rebuilt on demand
    std::stringstream again;
    ASSERT_TRUE(WriteObjectToStream(pSeg, again));
    EXPECT_EQ(again.str(), bytes);

    // Every truncation of the record is refused cleanly.
    const std::string own = Bytes(seg);
    // Cuts at 0, 7, 14 and so on, starting with an empty stream; each must leave the stream in a
    // failed state without an exception.
    for (size_t cut = 0; cut < own.size(); cut += 7) {
        std::stringstream in(own.substr(0, cut));
        ScaleSegment read;
        in >> read;
        EXPECT_FALSE(in.good()) << cut;
    }
    // Version 1 belongs to converted projects: an internal error.
    std::string v1 = own;
    // Two bytes precede the 12 letters of the name, which puts the version byte at 2 + 12 = 14.
    // The assertion stops the test if the layout moves, before a wrong byte is patched.
    ASSERT_EQ(v1.substr(2, 12), "ScaleSegment");
    v1[14] = 1;
    std::stringstream in1(v1);
    ScaleSegment read1;
    EXPECT_THROW(in1 >> read1, PreconditionViolation);
}

TEST(ScaleSegment, AnyStoredScalerTypeReadsBack)
{
    // The type is kept and reported only; a value outside the known ones reads.
    for (const std::int16_t nType : {std::int16_t{0}, std::int16_t{2}, std::int16_t{5}, std::int16_t{-3}}) {
        ScaleSegment seg(TestProject::Make(), static_cast<ScaleSegment::ScalerType>(nType));
        seg.AddScale(Owned(Term(1)), 2.0f, 10.0f);
        std::stringstream ss;
        ASSERT_TRUE(WriteObjectToStream(&seg, ss));
        std::unique_ptr<UStreamBase> pRead(ReadObjectFromStream<UStreamBase*>(ss, boost::any()));
        ASSERT_TRUE(ss.good()) << nType;
        auto* pSeg = dynamic_cast<ScaleSegment*>(pRead.get());
        ASSERT_TRUE(pSeg) << nType;
        // Compared as a 16-bit number, so -3 must come back with its sign.
        EXPECT_EQ(static_cast<std::int16_t>(pSeg->GetType()), nType);
        EXPECT_EQ(pSeg->GetWeight(Term(1)), 2.0f) << nType;
    }
}

TEST(ScaleSegment, UnknownWeightStaysUnknownInTermWeights)
{
    // Two entries for one term: an unknown weight (-99) times 2 must not turn
    // into -198, which would read as a real weight.
    struct Case
    {
        float first, second;
    };
    // Both orders, because the unknown weight may be the running product or the factor that meets
    // it.
    for (const Case c : {Case{-99.0f, 2.0f}, Case{2.0f, -99.0f}}) {
        ScaleSegment seg;
        seg.AddScale(Owned(Term(1)), c.first, 0.0f);
        seg.AddScale(Owned(Term(1)), c.second, 0.0f);
        // A second term with two known weights shows that the ordinary product, 2 * 3 = 6, still
        // works beside the unknown one.
        seg.AddScale(Owned(Term(2)), 2.0f, 0.0f);
        seg.AddScale(Owned(Term(2)), 3.0f, 0.0f);
        const auto w = seg.GetTermWeights(Terms({Term(1), Term(2)}));
        EXPECT_EQ(w[1], -99.0f) << c.first << " " << c.second;
        EXPECT_EQ(w[2], 6.0f);
    }
}
