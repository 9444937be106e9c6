// The block pipe: loading through front and segments with the user's
// questions, backward order, per-term weights and offsets, and streams with
// segments by class name.
#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/ExpandSegment.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/workset/TransformSegment.h"
#include "PipeTestUtil.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

using namespace PipeTest;

namespace
{
// Gives each test a fresh project with three numbered variables, whose ids describe the columns of
// the matrices handed to Load. The helpers build single segments so that a test can put a pipe
// together step by step and work out the expected numbers by hand.
struct BlockPipeFixture : ::testing::Test
{
    std::shared_ptr<TestProject> project = TestProject::Make();
    NCUIntVector ids;

    void SetUp() override { ids = project->AddNumberedVariables(3); }

    // Only the matrix, the ids and the model number vary between tests. The model number shows up
    // in the caption of the warning question, for instance "M7".
    std::unique_ptr<BlockData> Load(const BlockPipe& pipe, const NCDataMatrix<float>& m, int iModel = 7)
    {
        return pipe.Load(&m, project, &ids, nullptr, &project->GetVariables(), nullptr, false, nullptr, nullptr,
                         iModel);
    }

    // With the constants 1 and 0 the segment gives the plain log10 of v_k, so 100 becomes 2 and 10
    // becomes 1.
    std::unique_ptr<TransformSegment> Log(int k)
    {
        auto p = std::make_unique<TransformSegment>(project);
        auto t = std::make_unique<TransformStruct>();
        t->meType = TransformE::Log;
        t->mfConstants[1] = 1.0f;
        t->mfConstants[2] = 0.0f;
        p->AddTransform(std::move(t), Term(k));
        return p;
    }

    // On loading, the offset is subtracted before the weight multiplies: weight 2 and offset 1
    // turn 2 into (2 - 1) * 2 = 2. Back undoes this as value / w + off.
    std::unique_ptr<ScaleSegment> Scale(int k, float w, float off)
    {
        auto p = std::make_unique<ScaleSegment>(project, ScaleSegment::SingleTermScaler);
        p->AddScale(std::make_unique<ColumnTerm>(Term(k)), w, off);
        return p;
    }

    // Front of v1, v2; log of v1; expansion v1*v2; scaling of v1 and v1*v2.
    std::unique_ptr<BlockPipe> FullPipe()
    {
        // The order of the segments decides the numbers. The expansion comes after the log, so the
        // product is log10(x1) * x2, and the scaling comes last, so the product is formed from the
        // unscaled log.
        auto pipe = std::make_unique<BlockPipe>(*project);
        pipe->SetPipeFront(std::make_unique<PipeFront>(Terms({Term(1), Term(2)})));
        pipe->AddPipeSegment(Log(1));
        auto expand = std::make_unique<ExpandSegment>(project);
        expand->AppendTerm(Product({1, 2}));
        pipe->AddPipeSegment(std::move(expand));
        auto scale = Scale(1, 2.0f, 1.0f);
        scale->AddScale(std::make_unique<ColumnTerm>(Product({1, 2})), 0.5f, 0.0f);
        pipe->AddPipeSegment(std::move(scale));
        pipe->SetCentered(true);
        return pipe;
    }
};
} // namespace

TEST_F(BlockPipeFixture, LoadsThroughFrontAndSegments)
{
    UserCommSwitcher<ScriptedUserComm> sink;
    BlockPipe frontOnly(*project);
    // The front picks v2 out of three raw columns, so it becomes column 1 of the loaded matrix.
    frontOnly.SetPipeFront(std::make_unique<PipeFront>(Terms({Term(2)})));
    frontOnly.SetCentered(true);
    const auto m = Matrix({{100, 3, 0}, {10, 4, 0}});
    auto pData = Load(frontOnly, m);
    ASSERT_TRUE(pData);
    EXPECT_TRUE(pData->mbCentered);
    EXPECT_EQ(Column(pData->mMatrix, 1), (std::vector<float>{3, 4}));

    const auto pipe = FullPipe();
    pData = Load(*pipe, m);
    ASSERT_TRUE(pData);
    // log10(100) = 2 -> (2 - 1) * 2 = 2; the product log10(x1) * x2 scaled by 0.5.
    EXPECT_EQ(Column(pData->mMatrix, 1), (std::vector<float>{2, 0}));
    // Row 1 gives 2 * 3 * 0.5 = 3 and row 2 gives 1 * 4 * 0.5 = 2. Had the product used the scaled
    // v1, which is 0 in row 2, the second value would be 0.
    EXPECT_EQ(Column(pData->mMatrix, 3), (std::vector<float>{3, 2}));
    EXPECT_TRUE(sink.Get().mQuestions.empty());
}

TEST_F(BlockPipeFixture, WarningsAreOneQuestionAndAFailingFrontIsFatal)
{
    const auto pipe = FullPipe();
    const auto m = Matrix({{0, 3, 0}, {10, 4, 0}}); // log10(0) cannot be formed
    {
        UserCommSwitcher<ScriptedUserComm> sink; // answers No
        // Answering No gives up the whole load: the result is null, not a matrix with a gap.
        EXPECT_EQ(Load(*pipe, m, 7), nullptr);
        ASSERT_EQ(sink.Get().mQuestions.size(), 1u);
        EXPECT_EQ(sink.Get().mQuestions[0], "1 values could not be transformed for 'v1'.\n\nDo you want to continue?");
        EXPECT_EQ(sink.Get().mCaptions[0], "Loading Predictionset for M7");
    }
    {
        UserCommSwitcher<MuteUserComm> muted; // the default answer Yes goes on
        const auto pData = Load(*pipe, m, 7);
        ASSERT_TRUE(pData);
        // The value that could not be formed is stored as the missing value -99, and the later
        // scaling must leave it alone. Treated as a number it would have become (-99 - 1) * 2 =
        // -200.
        EXPECT_EQ(pData->mMatrix[1][1], -99.0f);
    }
    {
        UserCommSwitcher<ScriptedUserComm> sink;
        // A pipe without a front has nothing to pick columns with. Load then reports a fatal
        // message under another caption and returns null, without asking a question.
        BlockPipe empty(*project);
        EXPECT_EQ(Load(empty, m), nullptr);
        ASSERT_EQ(sink.Get().mFatal.size(), 1u);
        EXPECT_EQ(sink.Get().mFatal[0], "Internal error in BlockPipe::Load.");
        EXPECT_EQ(sink.Get().mCaptions[0], "Loading data");
    }
}

TEST_F(BlockPipeFixture, BackRunsTheSegmentsInReverseAndSkipsTransforms)
{
    const auto pipe = FullPipe();
    const ColumnTerms terms = Terms({Term(1), Term(2)});
    NCDataMatrix<float> m = Matrix({{2}, {0}});
    const ColumnTerms one = Terms({Term(1)});
    // The matrix holds only the column of v1, and the term list tells Back which scaling belongs
    // to it. With false as the third argument the values stay on the log scale.
    ASSERT_TRUE(pipe->Back(&m, &one, false, nullptr));
    EXPECT_EQ(Column(m, 1), (std::vector<float>{2, 1})); // unscaled only: 2/2+1, 0/2+1
    NCDataMatrix<float> t = Matrix({{2}, {0}});
    // Reverse order matters here: the scaling is undone first, 2 / 2 + 1 = 2, and then the log,
    // 10^2 = 100. The other way round would give 100 / 2 + 1 = 51.
    ASSERT_TRUE(pipe->Back(&t, &one, true, nullptr));
    EXPECT_FLOAT_EQ(t[1][1], 100.0f); // and back-transformed: 10^2
    EXPECT_FLOAT_EQ(t[2][1], 10.0f);
}

TEST_F(BlockPipeFixture, WeightsMultiplyAndOffsetsAdd)
{
    BlockPipe pipe(*project);
    pipe.SetPipeFront(std::make_unique<PipeFront>(Terms({Term(1), Term(2)})));
    const ColumnTerms terms = Terms({Term(1), Term(2), Term(3)});
    // Without scale segments a term has the neutral weight 1 and offset 0.
    EXPECT_EQ(pipe.GetTermWeights(terms)[1], 1.0f);
    EXPECT_EQ(pipe.GetTermOffsets(terms)[1], 0.0f);
    pipe.AddPipeSegment(Scale(1, 2.0f, 1.0f));
    // A second scaling of v1 in a segment of its own, so that the two have to be combined: weights
    // 2 * 3 = 6 and offsets 1 + 4 = 5. The offsets are summed as they stand, with no regard to the
    // weight between them.
    auto second = Scale(1, 3.0f, 4.0f);
    second->AddScale(std::make_unique<ColumnTerm>(Term(2)), -99.0f, 1.0f);
    pipe.AddPipeSegment(std::move(second));
    // The log segment takes no part in weights or offsets; it is added to show that it is passed
    // over.
    pipe.AddPipeSegment(Log(1));
    const auto w = pipe.GetTermWeights(terms);
    const auto o = pipe.GetTermOffsets(terms);
    EXPECT_EQ(w[1], 6.0f);
    EXPECT_EQ(w[2], -99.0f);
    // No segment scales v3, so it keeps the neutral weight even though other terms are scaled.
    EXPECT_EQ(w[3], 1.0f);
    EXPECT_EQ(o[1], 5.0f);
    EXPECT_EQ(o[2], 1.0f);
    // The number counts from 1 among the segments of the given type, not by place in the pipe. The
    // log segment is third in the pipe yet first of its type, and a number past the last one gives
    // null.
    EXPECT_TRUE(pipe.GetPipeSegment(typeid(ScaleSegment), 2));
    EXPECT_EQ(pipe.GetPipeSegment(typeid(ScaleSegment), 3), nullptr);
    EXPECT_TRUE(pipe.GetPipeSegment(typeid(TransformSegment), 1));
    const auto pVars = pipe.GetVariables(false);
    ASSERT_TRUE(pVars);
    // Only the two variables of the front are counted, although the project has three.
    EXPECT_EQ(pVars->Size(), 2);
}

TEST_F(BlockPipeFixture, StreamRoundTripByteExactWithSegmentsByName)
{
    const auto pipe = FullPipe();
    const std::string bytes = Bytes(*pipe);
    // The reader belongs to a second project with the same numbered variables, so the test can
    // tell whether the segments read are tied to the reader's project or to the writer's.
    auto other = TestProject::Make();
    other->AddNumberedVariables(3);
    BlockPipe read(*other);
    std::stringstream in(bytes);
    in >> read;
    ASSERT_TRUE(in.good());
    ASSERT_EQ(read.SizeSegments(), 3);
    EXPECT_TRUE(read.IsCentered());
    ASSERT_TRUE(read.GetPipeSegment(typeid(TransformSegment), 1));
    EXPECT_EQ(read.GetPipeSegment(typeid(TransformSegment), 1)->GetProject(), other);
    EXPECT_TRUE(read.GetPipeSegment(typeid(ExpandSegment), 1));
    EXPECT_TRUE(read.GetPipeSegment(typeid(ScaleSegment), 1));
    // Writing the pipe again must give the same bytes, which also covers content that the checks
    // above do not look at.
    EXPECT_EQ(Bytes(read), bytes);

    // A segment of an unknown class name.
    for (const auto& [strFrom, strTo, strMessage] : {std::tuple<std::string, std::string, std::string>{
             "ExpandSegment", "ExpandSegmenX",
             "Internal error: Could not find a factory method for 'ExpandSegmenX'."}}) {
        // Both names have 13 characters, so the swap changes neither the length field nor the
        // place of the bytes after it. The unknown name is then the only thing wrong with the
        // stream.
        std::string damaged = bytes;
        // The stored name: u16 length + 1, a zero marker byte, then the text.
        const auto Stored = [](const std::string& s) {
            // For "ExpandSegment" this gives the bytes 14, 0, 0 and then the text: the low and
            // high byte of the length, then the marker. The single length byte restricts the
            // helper to short names.
            return std::string(1, static_cast<char>(s.size() + 1)) + std::string(2, '\0') + s;
        };
        const std::string name = Stored(strFrom);
        const auto pos = damaged.find(name);
        ASSERT_NE(pos, std::string::npos);
        damaged.replace(pos, name.size(), Stored(strTo));
        std::stringstream bad(damaged);
        BlockPipe refused(*other);
        try {
            bad >> refused;
            // Reached only if the read did not throw, so an accepted unknown name cannot pass
            // unnoticed.
            ADD_FAILURE() << strTo;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Why(std::locale::classic()), strMessage);
        }
    }
}

// The pipe reads its own stored version only, and so do the front and the
// segments inside it; a refused version of the pipe leaves the target as it
// was.
TEST_F(BlockPipeFixture, OnlyTheReadableRangesAreRead)
{
    const std::string bytes = Bytes(*FullPipe());
    // A factory instead of one shared object, so that a new, empty pipe can be made for a read and
    // no earlier attempt shows in it.
    const auto target = [this] { return std::make_shared<BlockPipe>(*project); };
    const StoredVersionCheck::Case cases[] = {
        {"pipe", bytes, "BlockPipe", 2, 2, 2, target},
        {"pipe, front", bytes, "PipeFront", 2, 2, 2, target, false},
        {"pipe, expansion", bytes, "ExpandSegment", 2, 2, 2, target, false},
    };
    for (const StoredVersionCheck::Case& c : cases)
        StoredVersionCheck::ExpectReadableRange(c);
}
