// The transform segment against numpy, per kind, with the values outside a
// domain turned into -99 and one warning per term; Back, cancellation and streams.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "dvstream/Factory.h"
#include "dvstream/StreamDirectory.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/PipeStreaming.h"
#include "nc/workset/TransformSegment.h"
#include "utl/Precondition.h"
#include "PipeTestUtil.h"

using namespace PipeTest;

namespace
{
// The lookup goes through at(), which throws std::out_of_range for a name not listed here. A
// misspelt kind in the reference table therefore stops the test instead of running as some default
// kind.
TransformE::Transform KindOf(const std::string& s)
{
    static const std::map<std::string, TransformE::Transform> kinds{
        {"Linear", TransformE::Linear},           {"Log", TransformE::Log},
        {"NegLog", TransformE::NegLog},           {"Logit", TransformE::Logit},
        {"Exponential", TransformE::Exponential}, {"Power", TransformE::Power}};
    return kinds.at(s);
}

// The constants go to positions 1 to 3, the positions these tests count from, and position 0 is
// left as constructed. The third constant defaults to 0, so kinds described by two constants can
// omit it.
std::unique_ptr<TransformStruct> Transform(TransformE::Transform kind, float a, float b, float c = 0.0f)
{
    auto p = std::make_unique<TransformStruct>();
    p->meType = kind;
    p->mfConstants[1] = a;
    p->mfConstants[2] = b;
    p->mfConstants[3] = c;
    return p;
}

std::string Text(const ExceptionMessage& m)
{
    // The classic locale is passed explicitly, so the numbers in the expected messages do not
    // depend on the global locale.
    return m.ToString(std::locale::classic());
}

using TransformList = std::vector<std::unique_ptr<TransformStruct>>;

// Writes the segment's directory (terms, then the owned transform list) at the
// current position of the stream.
void WriteSegmentDirectory(std::ostream& os, ColumnTerms terms, const TransformList& transforms)
{
    // The directory has two entries whose order is part of the stored format: the terms at 0 and
    // the transforms at 1. The lists are written independently, so their lengths may differ, which
    // the tests of damaged or uneven records need.
    OutputStreamDirectory dir(os, 2);
    WriteToStreamDir(terms, dir, 0);
    PipeStreaming::WriteOwnedList(transforms, dir.GetOutput(1));
    dir.Close();
}

// A stored segment with the given lists, of any lengths and with empty
// entries: the record head of a segment followed by the directory.
std::string SegmentRecord(const ColumnTerms& terms, const TransformList& transforms)
{
    TransformSegment empty;
    // The two bytes searched for may also occur inside the head by chance, so a hit is only a
    // candidate. Each candidate is checked by writing an empty directory after the bytes before it
    // and comparing the result with the whole record. Only an exact match marks the end of the
    // head, which is then reused in front of the given lists.
    const std::string whole = Bytes(empty);
    // The head is what precedes the directory that an empty segment writes.
    for (size_t at = whole.find("zA"); at != std::string::npos; at = whole.find("zA", at + 1)) {
        std::stringstream probe;
        probe << whole.substr(0, at);
        WriteSegmentDirectory(probe, ColumnTerms(), {});
        if (probe.str() != whole)
            continue;
        std::stringstream out;
        out << whole.substr(0, at);
        WriteSegmentDirectory(out, terms, transforms);
        return out.str();
    }
    ADD_FAILURE() << "no directory found in a segment record";
    // ADD_FAILURE records the failure but does not leave the function, so an empty record is still
    // returned to the caller.
    return {};
}
} // namespace

TEST(TransformSegment, EveryKindAgreesWithNumpy)
{
    // The columns are used as follows: 0 is the kind, 1 to 3 the constants, 4 the input, 5 the
    // expected result of Forward and 6 the expected value after Back. The table must outlive
    // byKind, which keeps pointers to its rows.
    const auto table = ReadTable("transform_reference.csv");
    ASSERT_FALSE(table.empty());
    // One column per kind: the kind's values down the rows.
    std::map<std::string, std::vector<const std::vector<std::string>*>> byKind;
    // The map sorts the kinds by name, so this list keeps the order of first appearance. Kind
    // order[k] belongs to variable, term and matrix column k + 1 throughout the test.
    std::vector<std::string> order;
    for (const auto& r : table) {
        // This check must come before byKind[r[0]] below, because operator[] creates the entry and
        // the kind would then never be added to the order.
        if (!byKind.count(r[0]))
            order.push_back(r[0]);
        byKind[r[0]].push_back(&r);
    }
    auto project = TestProject::Make();
    project->AddNumberedVariables(static_cast<int>(order.size()));
    TransformSegment seg(project);
    std::vector<ColumnTerm> terms;
    size_t nRows = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        // Only the first row of a kind supplies the constants, so all rows of one kind must share
        // them.
        const auto& r = *byKind[order[k]].front();
        seg.AddTransform(Transform(KindOf(order[k]), std::stof(r[1]), std::stof(r[2]), std::stof(r[3])),
                         Term(static_cast<int>(k + 1)));
        terms.push_back(Term(static_cast<int>(k + 1)));
        nRows = std::max(nRows, byKind[order[k]].size());
    }
    // Kinds may have different numbers of rows. Shorter columns are filled up with the missing
    // value -99, and these cells are not compared afterwards.
    std::vector<std::vector<float>> rows(nRows, std::vector<float>(order.size(), -99.0f));
    for (size_t k = 0; k < order.size(); ++k)
        for (size_t i = 0; i < byKind[order[k]].size(); ++i)
            rows[i][k] = std::stof((*byKind[order[k]][i])[4]);
    BlockData data = Block(rows, terms);
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(seg.Forward(messages, data, nullptr, nullptr, 1));
    EXPECT_TRUE(messages.mErrors.empty());
    std::map<std::string, int> failures;
    for (size_t k = 0; k < order.size(); ++k)
        for (size_t i = 0; i < byKind[order[k]].size(); ++i) {
            const float expected = std::stof((*byKind[order[k]][i])[5]);
            // The count goes by the expected result. A table row whose input is already -99 would
            // be counted here, although missing inputs do not count as failures in the segment, as
            // the test of the float range shows.
            failures[order[k]] += expected == -99.0f;
            const float got = data.mMatrix[static_cast<int>(i + 1)][static_cast<int>(k + 1)];
            if (expected == -99.0f)
                EXPECT_EQ(got, -99.0f) << order[k] << i;
            else
                EXPECT_FLOAT_EQ(got, expected) << order[k] << i;
        }
    // One warning per term with failures, naming the count and the term.
    std::vector<std::string> expectedWarnings;
    // Warnings are expected in the order of the columns, and a kind without failures adds none.
    // Three failures in the second column, for example, give "3 values could not be transformed
    // for 'v2'."
    for (size_t k = 0; k < order.size(); ++k)
        if (failures[order[k]] > 0)
            expectedWarnings.push_back(std::to_string(failures[order[k]]) + " values could not be transformed for 'v" +
                                       std::to_string(k + 1) + "'.\n");
    ASSERT_EQ(messages.mWarnings.size(), expectedWarnings.size());
    for (size_t i = 0; i < expectedWarnings.size(); ++i)
        EXPECT_EQ(Text(messages.mWarnings[i]), expectedWarnings[i]);

    // Back works in place on the matrix Forward has just changed, so the comparison below covers
    // the whole round trip. A separate message list keeps the warnings of Forward out of the check
    // that Back gives none.
    NCPipeSegmentMessageList backMessages;
    ASSERT_TRUE(seg.Back(backMessages, &data.mMatrix, &data.mColumnTerms, nullptr));
    EXPECT_TRUE(backMessages.mWarnings.empty());
    for (size_t k = 0; k < order.size(); ++k)
        for (size_t i = 0; i < byKind[order[k]].size(); ++i) {
            const float expected = std::stof((*byKind[order[k]][i])[6]);
            // The round trip loses digits where ln y - b cancels: an absolute bound.
            EXPECT_NEAR(data.mMatrix[static_cast<int>(i + 1)][static_cast<int>(k + 1)], expected,
                        2e-6 * (1.0 + std::fabs(expected)))
                << order[k] << i;
        }
}

TEST(TransformSegment, LinearWithZeroSlopeKeepsValuesBackAndWarns)
{
    auto project = TestProject::Make();
    project->AddNumberedVariables(2);
    TransformSegment seg(project);
    // With slope 0 every input maps to 1, so there is no inverse. Back leaves 3 and 5 as they are
    // and counts both as failures, while the missing -99 is not counted, hence the 2 in the
    // warning.
    seg.AddTransform(Transform(TransformE::Linear, 0.0f, 1.0f), Term(1));
    seg.AddTransform(Transform(TransformE::Log, 1.0f, 0.0f), Term(9)); // not in the block: skipped
    NCDataMatrix<float> m = Matrix({{3}, {-99}, {5}});
    const ColumnTerms terms = Terms({Term(1)});
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(seg.Back(messages, &m, &terms, nullptr));
    EXPECT_EQ(Column(m, 1), (std::vector<float>{3, -99, 5}));
    ASSERT_EQ(messages.mWarnings.size(), 1u);
    EXPECT_EQ(Text(messages.mWarnings[0]), "2 values could not be back-transformed for 'v1'.\n");
}

TEST(TransformSegment, BackAdvancesTheSpinnerAndStopsOnCancel)
{
    CountingProgressGuard guard;
    auto project = TestProject::Make();
    project->AddNumberedVariables(25);
    TransformSegment seg(project);
    // The block holds only the first of the 25 terms, yet two spins are expected. The spinner
    // therefore follows the transforms walked through, not the columns changed.
    for (int k = 1; k <= 25; ++k)
        seg.AddTransform(Transform(TransformE::Linear, 1.0f, 0.0f), Term(k));
    const ColumnTerms terms = Terms({Term(1)});
    NCDataMatrix<float> m = Matrix({{1}});
    NCPipeSegmentMessageList messages;
    {
        NCProgress progress("", 0, 1, false, false, false, "");
        EXPECT_TRUE(seg.Back(messages, &m, &terms, &progress));
    }
    EXPECT_EQ(CountingProgress::gnSpins, 2); // before transforms 10 and 20
    CountingProgress::gnCancelAt = 0;
    {
        NCProgress progress("", 0, 1, false, false, false, "");
        // A cancel shows only in the false return value: no error is added to the messages, so a
        // caller has to check the result.
        EXPECT_FALSE(seg.Back(messages, &m, &terms, &progress));
    }
    EXPECT_TRUE(messages.mErrors.empty());
}

TEST(TransformSegment, StreamRoundTripByteExact)
{
    TransformSegment seg;
    seg.AddTransform(Transform(TransformE::Log, 1.0f, 0.5f), Term(1));
    // The second term differs from the first by its extra argument as well, and the comparison
    // after reading checks that this part of the term is stored too.
    seg.AddTransform(Transform(TransformE::Power, 2.0f, 1.0f, 0.5f), Term(2, 1.0));
    std::stringstream ss;
    ASSERT_TRUE(WriteObjectToStream(&seg, ss));
    const std::string bytes = ss.str();
    // The read hands over a raw base pointer, which the unique_ptr owns from here on. The cast
    // below gives null if the stream produced another class.
    std::unique_ptr<UStreamBase> pRead(ReadObjectFromStream<UStreamBase*>(ss, boost::any()));
    ASSERT_TRUE(ss.good());
    auto* pSeg = dynamic_cast<TransformSegment*>(pRead.get());
    ASSERT_TRUE(pSeg);
    ASSERT_EQ(pSeg->Size(), 2);
    EXPECT_EQ(pSeg->GetTransform(2)->meType, TransformE::Power);
    EXPECT_TRUE(pSeg->GetTerms()[2] == Term(2, 1.0));
    std::stringstream again;
    ASSERT_TRUE(WriteObjectToStream(pSeg, again));
    EXPECT_EQ(again.str(), bytes);

    // The term passed in is a new object, so terms are matched by value and not by address. Its
    // transform must leave with it, which moves Power from position 2 to position 1.
    seg.RemoveColumnTerms({std::make_shared<ColumnTerm>(Term(1))});
    ASSERT_EQ(seg.Size(), 1);
    EXPECT_EQ(seg.GetTransform(1)->meType, TransformE::Power);
}

TEST(TransformSegment, LinearBeyondTheFloatRangeIsAFailedValueForward)
{
    auto project = TestProject::Make();
    project->AddNumberedVariables(1);
    TransformSegment seg(project);
    seg.AddTransform(Transform(TransformE::Linear, 1.0e30f, 0.0f), Term(1));
    BlockData data = Block({{2.0f}, {1.0e10f}, {-1.0e10f}, {-99.0f}}, {Term(1)});
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(seg.Forward(messages, data, nullptr, nullptr, 1));
    // 2e30 is stored; 1e40 and -1e40 are no floats and become missing.
    EXPECT_EQ(Column(data.mMatrix, 1), (std::vector<float>{2.0e30f, -99.0f, -99.0f, -99.0f}));
    // Three cells are missing but the warning names two values: the last input was already -99
    // before the transform and does not count as a failure.
    EXPECT_EQ(data.mMatrix.GetNumMisVal(), 3);
    ASSERT_EQ(messages.mWarnings.size(), 1u);
    EXPECT_EQ(Text(messages.mWarnings[0]), "2 values could not be transformed for 'v1'.\n");
}

TEST(TransformSegment, StoredWithMoreTransformsThanTermsIsRefused)
{
    // The second transform would have no term to pair with.
    TransformList transforms;
    transforms.push_back(Transform(TransformE::Log, 1.0f, 0.0f));
    transforms.push_back(Transform(TransformE::Power, 2.0f, 1.0f, 0.5f));
    std::stringstream in(SegmentRecord(Terms({Term(1)}), transforms));
    TransformSegment read;
    in >> read;
    // The refusal shows as a failed stream, and the segment keeps none of the transforms, not even
    // the first one, which had a term.
    EXPECT_FALSE(in.good());
    EXPECT_EQ(read.Size(), 0);
}

TEST(TransformSegment, StoredWithFewerTransformsThanTermsPairsByPosition)
{
    TransformList transforms;
    transforms.push_back(Transform(TransformE::Log, 1.0f, 0.0f));
    const std::string record = SegmentRecord(Terms({Term(1), Term(2)}), transforms);
    std::stringstream in(record);
    TransformSegment read;
    in >> read;
    ASSERT_TRUE(in.good());
    // Size counts the transforms, not the terms, so the two numbers differ here. Writing the
    // segment again must give the same bytes, which means the term without a transform is kept.
    ASSERT_EQ(read.Size(), 1);
    ASSERT_EQ(read.GetTerms().Size(), 2);
    EXPECT_EQ(Bytes(read), record);

    auto project = TestProject::Make();
    project->AddNumberedVariables(2);
    read.SetProject(project);
    // The one transform belongs to the first term; the second term has none.
    BlockData data = Block({{100, 100}, {1000, -99}}, {Term(2), Term(1)});
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(read.Forward(messages, data, nullptr, nullptr, 1));
    // The block lists its terms in reverse, so column 1 holds the second term and stays unchanged.
    // Column 2 holds the first term, where log10(1 * 100 + 0) = 2. The transform has to be found
    // by term, as pairing by column number would change the wrong column.
    EXPECT_EQ(Column(data.mMatrix, 1), (std::vector<float>{100, 1000}));
    EXPECT_EQ(Column(data.mMatrix, 2), (std::vector<float>{2, -99}));
    ASSERT_TRUE(read.Back(messages, &data.mMatrix, &data.mColumnTerms, nullptr));
    EXPECT_EQ(Column(data.mMatrix, 1), (std::vector<float>{100, 1000}));
    EXPECT_FLOAT_EQ(data.mMatrix[1][2], 100.0f);
    EXPECT_TRUE(messages.mErrors.empty());
    EXPECT_TRUE(messages.mWarnings.empty());

    // Removing the term without transform keeps the transform of the other.
    read.RemoveColumnTerms({std::make_shared<ColumnTerm>(Term(2))});
    ASSERT_EQ(read.Size(), 1);
    ASSERT_EQ(read.GetTerms().Size(), 1);
    EXPECT_EQ(read.GetTransform(1)->meType, TransformE::Log);
    // Removing the last term must empty both lists, the transforms as well as the terms.
    read.RemoveColumnTerms({std::make_shared<ColumnTerm>(Term(1))});
    EXPECT_EQ(read.Size(), 0);
    EXPECT_EQ(read.GetTerms().Size(), 0);
}

TEST(TransformSegment, EmptyStoredTransformLeavesItsColumnAlone)
{
    TransformList transforms;
    transforms.push_back(nullptr);
    transforms.push_back(Transform(TransformE::Log, 1.0f, 0.0f));
    std::stringstream in(SegmentRecord(Terms({Term(1), Term(2)}), transforms));
    TransformSegment read;
    in >> read;
    ASSERT_TRUE(in.good());
    // The empty entry keeps its place in the list. If it were dropped on reading, the logarithm
    // would move up to the first term.
    ASSERT_EQ(read.Size(), 2);
    EXPECT_EQ(read.GetTransform(1), nullptr);
    auto project = TestProject::Make();
    project->AddNumberedVariables(2);
    read.SetProject(project);
    BlockData data = Block({{100, 100}}, {Term(1), Term(2)});
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(read.Forward(messages, data, nullptr, nullptr, 1));
    EXPECT_EQ(Column(data.mMatrix, 1), (std::vector<float>{100}));
    EXPECT_EQ(Column(data.mMatrix, 2), (std::vector<float>{2}));
    // Back has to skip the empty entry too: 3 stays 3, while 2 becomes 10^2 = 100.
    NCDataMatrix<float> back = Matrix({{3, 2}});
    ASSERT_TRUE(read.Back(messages, &back, &data.mColumnTerms, nullptr));
    EXPECT_EQ(Column(back, 1), (std::vector<float>{3}));
    EXPECT_FLOAT_EQ(back[1][2], 100.0f);
    EXPECT_TRUE(messages.mErrors.empty());
}

TEST(TransformSegment, AddTransformRefusesATermItAlreadyHolds)
{
    auto project = TestProject::Make();
    project->AddNumberedVariables(1);
    TransformSegment seg(project);
    seg.AddTransform(Transform(TransformE::Log, 1.0f, 0.0f), Term(1));
    EXPECT_THROW(seg.AddTransform(Transform(TransformE::Linear, 2.0f, 0.0f), Term(1)), PreconditionViolation);
    // The lists stay paired: one transform for the one term.
    ASSERT_EQ(seg.Size(), 1);
    ASSERT_EQ(seg.GetTerms().Size(), 1);
    // The value tells which transform is in force: the logarithm held first gives log10(100) = 2,
    // whereas the refused linear one would give 200.
    BlockData data = Block({{100}}, {Term(1)});
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(seg.Forward(messages, data, nullptr, nullptr, 1));
    EXPECT_EQ(Column(data.mMatrix, 1), (std::vector<float>{2}));
}
