/*
 * Checks stored types of the workset: a data block with its column terms, the treatment of a batch
 * variable, and a key made of a phase name and a variable number. Blocks and treatments are
 * written, read into another object and written again, and the two byte strings must agree. Other
 * streams are built by hand from numbered directory entries, so that one entry can be left out or
 * made to contradict another. A missing required entry makes the read return false, while
 * contradicting entries throw.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>

#include "WorksetTestUtil.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/VarAndPhaseToWeightAndCenterMap.h"
#include "utl/Precondition.h"

namespace kr_test_BlockDataTreatmentTest
{
namespace
{
// Makes one column and one term per id, which keeps the two counts equal as a valid block needs.
// The cells are all 1.
BlockData Block(int rows, std::initializer_list<unsigned int> ids, bool centred)
{
    BlockData b;
    b.mMatrix = NCDataMatrix<float>(rows, static_cast<int>(ids.size()), 1.0f);
    for (unsigned int id : ids)
        b.mColumnTerms.AppendTerm(wstest::Term({id}));
    b.mbCentered = centred;
    return b;
}
} // namespace

TEST(BlockData, ConcatAndStream)
{
    BlockData a;
    // An empty block takes over the rows and columns of the other, but the result is not centred
    // although the added block is.
    EXPECT_TRUE(a.Concat(Block(5, {1, 2, 3}, true)));
    EXPECT_EQ(a.mMatrix.SizeRows(), 5);
    EXPECT_EQ(a.mMatrix.SizeColumns(), 3);
    EXPECT_EQ(a.mColumnTerms.Size(), 3);
    EXPECT_FALSE(a.mbCentered);

    BlockData c = Block(5, {1}, true);
    // A block without columns may have another row count: 0 rows are accepted next to 5, and the
    // flag is kept. The block below has a column, so its 4 rows are refused.
    EXPECT_TRUE(c.Concat(Block(0, {}, true)));
    EXPECT_EQ(c.mMatrix.SizeColumns(), 1);
    EXPECT_TRUE(c.mbCentered);
    EXPECT_THROW(c.Concat(Block(4, {7}, true)), PreconditionViolation);

    BlockData src = Block(3, {4, 5}, true);
    src.mMatrix(2, 1, -99.0f);
    BlockData back;
    const auto [first, second] = wstest::WriteReadWrite(src, back);
    EXPECT_EQ(first, second);
    EXPECT_EQ(back.mColumnTerms, src.mColumnTerms);
    EXPECT_TRUE(back.mbCentered);
    EXPECT_EQ(back.mMatrix[2][1], -99);
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(first, "BlockData", 1)));

    // no entry 2, and a term count that does not match the columns
    auto stored = [](bool bFlag, int terms) {
        // Entry 0 is a matrix of two columns, entry 1 holds as many terms as asked for, and entry
        // 2 is the flag, written on request.
        std::ostringstream os(std::ios::binary);
        UStreamLight::WriteMagicStringAndVersionNumber(os, 2, "BlockData");
        UStreamBase().UStreamableStartWrite(os);
        OutputStreamDirectory dir(os, 3);
        WriteToStreamDir(NCDataMatrix<float>(2, 2, 0.0f), dir, 0);
        ColumnTerms t;
        for (int k = 1; k <= terms; ++k)
            t.AppendTerm(wstest::Term({static_cast<unsigned int>(k)}));
        WriteToStreamDir(t, dir, 1);
        if (bFlag)
            WriteToStreamDir(std::uint8_t(1), dir, 2);
        dir.Close();
        return os.str();
    };
    // Two terms fit the two columns. Without the flag the read just returns false, but three terms
    // for two columns throw.
    EXPECT_TRUE(wstest::ReadBytes(back, stored(true, 2)));
    EXPECT_FALSE(wstest::ReadBytes(back, stored(false, 2)));
    EXPECT_THROW(wstest::ReadBytes(back, stored(true, 3)), NCError);
}

TEST(BatchYVarTreatment, StreamInitializeAndLabels)
{
    const BatchYVarTreatment fresh(3);
    BatchYVarTreatment back(0);
    const auto [first, second] = wstest::WriteReadWrite(fresh, back);
    EXPECT_EQ(first, second);
    EXPECT_EQ(back, fresh);
    // A length of -1 and points of -99 mean not yet initialized, and they are stored like any
    // other value.
    EXPECT_EQ(back.miLength, -1);
    EXPECT_EQ(back.mfStartPoint, -99);

    // the align-by batch round-trips; a stream without it reads as none
    BatchYVarTreatment named(BatchYVarTreatment::SHIFTED);
    named.mstrAlignByBatch = "B7";
    named.miLength = 12;
    const auto [withName, again] = wstest::WriteReadWrite(named, back);
    EXPECT_EQ(withName, again);
    EXPECT_EQ(back.mstrAlignByBatch, "B7");
    EXPECT_EQ(back.miLength, 12);
    {
        std::ostringstream os(std::ios::binary);
        UStreamLight::WriteMagicStringAndVersionNumber(os, 1, "BYPPS");
        UStreamBase().UStreamableStartWrite(os);
        // Entry 6, the batch name, is left out. back still holds "B7" from the read above, so
        // reading has to clear the name, not merely skip it.
        OutputStreamDirectory dir(os, 7);
        WriteToStreamDir(std::int32_t(2), dir, 0);
        // Entry k holds the number k, so the end point, stored as entry 4, must come back as 4.
        for (int k = 1; k <= 4; ++k)
            WriteToStreamDir(static_cast<float>(k), dir, k);
        WriteToStreamDir(std::int32_t(5), dir, 5);
        dir.Close();
        ASSERT_TRUE(wstest::ReadBytes(back, os.str()));
        EXPECT_TRUE(back.mstrAlignByBatch.empty());
        EXPECT_EQ(back.miTreatment, 2);
        EXPECT_EQ(back.mfEndPoint, 4.0f);
        EXPECT_EQ(back.miLength, 5);
    }

    NCDataVector<float> y(6);
    const float v[] = {1, 2, 3, 2, 4, 6};
    for (int i = 1; i <= 6; ++i)
        y(i, v[i - 1]);
    // Holds just the first rows of the batches, 1 to 3 and 4 to 6; the second batch runs to the
    // end of y.
    const NCIntVector runs{1, 4};
    // A single align value spans no range, so the target is taken from the batches instead.
    NCDataVector<float> single(1, 9.0f);
    BatchYVarTreatment t(BatchYVarTreatment::SHIFTED);
    t.Initialize(y, runs, &single);
    EXPECT_EQ(t.mfStartPoint, 1.5f); // median of 1 and 2
    EXPECT_EQ(t.mfEndPoint, 4.5f);   // median of 3 and 6
    EXPECT_EQ(t.miLength, 3);
    // A shifted treatment starts its target at 0 and keeps the distance between the medians, 4.5 -
    // 1.5 = 3.
    EXPECT_EQ(t.mfTargetStart, 0);
    EXPECT_EQ(t.mfTargetRange, 3);
    NCDataVector<float> align(4);
    for (int i = 1; i <= 4; ++i)
        align(i, static_cast<float>(10 * i));
    BatchYVarTreatment u(BatchYVarTreatment::SMOOTHED);
    u.Initialize(y, runs, &align);
    // Four align values from 10 to 40 replace what the batches would give: start 10, range 30,
    // length 4.
    EXPECT_EQ(u.mfTargetStart, 10);
    EXPECT_EQ(u.mfTargetRange, 30);
    EXPECT_EQ(u.miLength, 4);

    EXPECT_EQ(BatchYVarTreatment::ToString(3), "smoothed and shifted");
    EXPECT_EQ(BatchYVarTreatment::ToString(7), "smoothed, shifted and normalized");
    EXPECT_EQ(BatchYVarTreatment::ToString(0), "");
    EXPECT_EQ(BatchYVarTreatment::ToString(16), "Y-variable for PLS, OPLS or class models.");
    // 8 is none of the known treatment bits and is refused.
    EXPECT_THROW(BatchYVarTreatment::ToString(8), PreconditionViolation);

    using B = BatchYVarTreatment;
    // With both tags present the plain one decides and gives 1; the relative tag alone gives 3,
    // smoothed and shifted, in upper or lower case.
    EXPECT_EQ(B::GetTreatmentFromVariableNameForBackwardsCompatibility("X [Smoothed] [rel.smoothed]"), 1);
    EXPECT_EQ(B::GetTreatmentFromVariableNameForBackwardsCompatibility("X [REL.SMOOTHED]"), 3);
    EXPECT_EQ(B::GetTreatmentFromVariableNameForBackwardsCompatibility("$TIME"), 0);
    EXPECT_EQ(B::GetTreatmentFromVariableNameForBackwardsCompatibility("plain"), 0);
}

// A stored treatment is read as it was stored, whatever its bits and length;
// only a missing required entry fails the read.
TEST(BatchYVarTreatment, StoredBitsAndLengthsAreReadAsStored)
{
    // Reading does not check these values: 9 contains the bit 8 that ToString refuses, and the
    // negative lengths go beyond the usual -1.
    const struct
    {
        std::int32_t bits;
        std::int32_t length;
    } stored[] = {{9, -1}, {32, -1}, {1, -5}, {-3, 7}, {7, std::numeric_limits<std::int32_t>::min()}};
    for (const auto& c : stored) {
        SCOPED_TRACE(testing::Message() << c.bits << " " << c.length);
        BatchYVarTreatment written(c.bits);
        written.miLength = c.length;
        written.mstrAlignByBatch = "B2";
        BatchYVarTreatment back(0);
        // Starts as the opposite of the expected result, so a read that threw could not pass as a
        // success.
        bool bRead = false;
        EXPECT_NO_THROW(bRead = wstest::ReadBytes(back, wstest::Bytes(written)));
        EXPECT_TRUE(bRead);
        EXPECT_EQ(back, written);
    }

    // Entries 0 to 5 are required: without any one of them the read fails.
    for (unsigned short missing = 0; missing <= 5; ++missing) {
        SCOPED_TRACE(missing);
        std::ostringstream os(std::ios::binary);
        UStreamLight::WriteMagicStringAndVersionNumber(os, 1, "BYPPS");
        UStreamBase().UStreamableStartWrite(os);
        OutputStreamDirectory dir(os, 7);
        for (unsigned short k = 0; k <= 5; ++k) {
            if (k == missing)
                continue;
            // Entries 0 and 5 are integers and 1 to 4 are floats. With the types right, the entry
            // left out is the only reason for the read to fail.
            if (k == 0 || k == 5)
                WriteToStreamDir(std::int32_t(3), dir, k);
            else
                WriteToStreamDir(static_cast<float>(k), dir, k);
        }
        dir.Close();
        BatchYVarTreatment back(0);
        bool bRead = true;
        EXPECT_NO_THROW(bRead = wstest::ReadBytes(back, os.str()));
        EXPECT_FALSE(bRead);
    }
}

TEST(PhaseAndVarID, CaseInsensitiveOrderAndStream)
{
    const PhaseAndVarID a("Phase1", 7), b("PHASE1", 7);
    EXPECT_EQ(a, b);
    // Equal keys must not order before each other, or a sorted container would keep both spellings
    // as separate entries.
    EXPECT_FALSE(a < b || b < a);
    // The phase is compared first, so the empty one comes first although 9 is greater than 1. The
    // number decides only within the same phase.
    EXPECT_TRUE(PhaseAndVarID("", 9) < PhaseAndVarID("A", 1));
    EXPECT_TRUE(PhaseAndVarID("B", 1) < PhaseAndVarID("B", 2));
    std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(a.WriteObject(s));
    PhaseAndVarID r;
    ASSERT_TRUE(r.ReadObject(s));
    // Case is ignored when comparing but kept when stored.
    EXPECT_EQ(r.mstrPhase, "Phase1");
    EXPECT_EQ(r.muVarID, 7u);
}
} // namespace kr_test_BlockDataTreatmentTest
