// The whole pipe: loading new rows into preprocessed data with the
// missing-value screening and its five answers, back into data units, the
// questions, and the "PSPipe" stream.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "nc/workset/BlockData.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/ScaleSegment.h"
#include "PipeTestUtil.h"
#include "tests/submodules/nc-lib/nc/model/StreamEdit.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

using namespace PipeTest;

namespace
{
// Ten X columns make each missing value count for 10% of a row, so the tolerances in the screening
// tests can be read directly as numbers of missing values.
constexpr int kColumns = 10;

// Supplies a project with eleven variables and six observations, a pipe with known scales, and
// data whose values tell their own row and column. Tests load the data through the pipe and
// compare with numbers worked out by hand.
struct PSPipeFixture : ::testing::Test
{
    std::shared_ptr<TestProject> project = TestProject::Make();
    ObservationInfoVector rows;

    void SetUp() override
    {
        project->AddNumberedVariables(kColumns + 1);
        rows = project->AddNumberedObservations(6);
    }

    // X: v1..v10, each scaled by 1/2 around 1 (lagged by nLag when given);
    // Y: v11 scaled by 2 around 0.
    std::shared_ptr<PSPipe> Pipe(double dLag = 0.0, bool bY = true)
    {
        std::vector<ColumnTerm> xTerms;
        for (int k = 1; k <= kColumns; ++k)
            xTerms.push_back(Term(k, dLag));
        // A block pipe is put together front first, then its segments: the front names the terms
        // to take from the data, and the scale segment holds a weight and an offset for each of
        // those same terms, lag included.
        auto pX = std::make_unique<BlockPipe>(*project);
        pX->SetPipeFront(std::make_unique<PipeFront>(Terms(xTerms)));
        auto xScale = std::make_unique<ScaleSegment>(project, ScaleSegment::SingleTermScaler);
        for (const auto& t : xTerms)
            xScale->AddScale(std::make_unique<ColumnTerm>(t), 0.5f, 1.0f);
        pX->AddPipeSegment(std::move(xScale));
        std::unique_ptr<BlockPipe> pY;
        if (bY) {
            pY = std::make_unique<BlockPipe>(*project);
            pY->SetPipeFront(std::make_unique<PipeFront>(Terms({Term(kColumns + 1)})));
            auto yScale = std::make_unique<ScaleSegment>(project, ScaleSegment::SingleTermScaler);
            yScale->AddScale(std::make_unique<ColumnTerm>(Term(kColumns + 1)), 2.0f, 0.0f);
            pY->AddPipeSegment(std::move(yScale));
        }
        // The 0 is the class number, which the stream test reads back. Without bY the Y pipe is
        // passed as null.
        return PSPipe::Create(*project, std::move(pX), std::move(pY), 3, 0, nullptr);
    }

    // Six rows; row r has missing[r] missing X values.
    std::unique_ptr<MatrixPrediction> Rows(const std::vector<int>& missing)
    {
        // Present values are 10 * row + column, so row 2, column 3 holds 23. Missing values,
        // written as -99, fill a row from the left; with counts up to 10 they never reach column
        // 11, the Y variable.
        NCDataMatrix<float> m(6, kColumns + 1);
        for (int r = 1; r <= 6; ++r)
            for (int c = 1; c <= kColumns + 1; ++c)
                m(r, c, c <= missing[static_cast<size_t>(r - 1)] ? -99.0f : static_cast<float>(10 * r + c));
        return std::make_unique<MatrixPrediction>(*project, m, IDs(kColumns + 1), rows);
    }

    // Lists the user identifiers of the rows that were kept, in order, so a screening result can
    // be compared with plain names.
    std::vector<std::string> Names(const PSData& data)
    {
        std::vector<std::string> names;
        for (const ObservationInfo* p : data.GetObservationInfos().Infos())
            names.push_back(p->GetUserID(1));
        return names;
    }
};
} // namespace

TEST_F(PSPipeFixture, LoadsAndBacksTheFitsOwnRows)
{
    const auto pipe = Pipe();
    const auto data = Rows({0, 0, 0, 0, 0, 0});
    const auto pData = pipe->Load(*data, 0.5f, false, true, 3);
    ASSERT_TRUE(pData);
    ASSERT_TRUE(pData->GetXBlock() && pData->GetYBlock());
    // Loading subtracts the offset and then multiplies by the weight: 23 becomes (23 - 1) * 0.5 =
    // 11 in X, and the Y value 31 becomes (31 - 0) * 2 = 62.
    EXPECT_EQ(pData->GetXBlock()->mMatrix[2][3], (23.0f - 1.0f) * 0.5f);
    EXPECT_EQ(pData->GetYBlock()->mMatrix[2][1], 2.0f * 31.0f);
    // Forward and back again: the values within float rounding.
    NCDataMatrix<float> x = pData->GetXBlock()->mMatrix;
    // Back works in place and needs the terms to find the scale of each column, so a copy of the
    // block is passed. It undoes the two steps in reverse: 11 / 0.5 + 1 = 23.
    ASSERT_TRUE(pipe->Back(&x, &pData->GetXBlock()->mColumnTerms, true, 0, nullptr));
    for (int r = 1; r <= 6; ++r)
        for (int c = 1; c <= kColumns; ++c)
            EXPECT_FLOAT_EQ(x[r][c], data->mValues[r][c]);
    NCDataVector<float> y(6);
    for (int r = 1; r <= 6; ++r)
        y(r, pData->GetYBlock()->mMatrix[r][1]);
    const ColumnTerm yTerm = Term(kColumns + 1);
    // The vector form takes one term for all its elements, and the 1 selects the Y pipe. Row 4 was
    // loaded as 2 * 51 = 102 and comes back as 51.
    ASSERT_TRUE(pipe->Back(&y, &yTerm, true, 1, nullptr));
    EXPECT_EQ(y[4], 51.0f);

    // Without a Y pipe: no Y block; a Y back changes nothing.
    const auto xOnly = Pipe(0.0, false);
    const auto pOnlyX = xOnly->Load(*data, 0.5f, false, true, 3);
    ASSERT_TRUE(pOnlyX);
    EXPECT_EQ(pOnlyX->GetYBlock(), nullptr);
    NCDataVector<float> untouched(2, 5.0f);
    // A back for a block that has no pipe reports false and leaves the buffer alone, so a caller
    // must check the result before using the values as data units.
    EXPECT_FALSE(xOnly->Back(&untouched, &yTerm, true, 1, nullptr));
    EXPECT_EQ(untouched[1], 5.0f);
    EXPECT_EQ(xOnly->GetYVariables(), nullptr);
    EXPECT_EQ(xOnly->GetXVariables(false)->Size(), kColumns);
    EXPECT_TRUE(xOnly->GetPipeSegment(typeid(ScaleSegment), 0, 1));
    EXPECT_EQ(xOnly->GetTermWeights(&pOnlyX->GetXBlock()->mColumnTerms, 0)[1], 0.5f);
    // Asking for the offsets of the missing Y pipe gives an empty vector, not an error.
    EXPECT_EQ(xOnly->GetTermOffsets(&pOnlyX->GetXBlock()->mColumnTerms, 1).Size(), 0);
}

TEST_F(PSPipeFixture, ScreeningAsksPerRowAboveTheTolerance)
{
    // Rows with 5 and 6 missing of 10: 0.5 is not above 0.5, 0.6 is.
    const auto data = Rows({5, 6, 0, 7, 0, 6});
    const auto pipe = Pipe();
    struct Case
    {
        std::vector<int> answers;
        std::vector<std::string> kept;
        size_t nQuestions;
    };
    // Rows o2, o4 and o6 have 6, 7 and 6 of 10 values missing and are the candidates. The answers
    // apply to them in that order: Yes, No, Yes drops o2 and o6 and keeps o4. An answer "to all"
    // settles the current candidate and the later ones, hence a single question.
    const Case cases[] = {
        {{}, {"o1", "o2", "o3", "o4", "o5", "o6"}, 3}, // No to each
        {{UserComm::Yes, UserComm::No, UserComm::Yes}, {"o1", "o3", "o4", "o5"}, 3},
        {{UserComm::YesToAll}, {"o1", "o3", "o5"}, 1}, // no further questions
        {{UserComm::NoToAll}, {"o1", "o2", "o3", "o4", "o5", "o6"}, 1},
    };
    for (const auto& c : cases) {
        // A new sink for each case starts with an empty list of questions, so the count below
        // belongs to this load alone.
        UserCommSwitcher<ScriptedUserComm> sink;
        sink.Get().mAnswers = c.answers;
        const auto pData = pipe->Load(*data, 0.5f, false, true, 3);
        ASSERT_TRUE(pData);
        EXPECT_EQ(Names(*pData), c.kept);
        // Y has no missing values of its own, yet a row dropped for its X values must leave Y too,
        // or the rows of the two blocks would no longer belong together.
        EXPECT_EQ(pData->GetYBlock()->mMatrix.SizeRows(), static_cast<int>(c.kept.size()));
        EXPECT_EQ(sink.Get().mQuestions.size(), c.nQuestions);
    }
    {
        UserCommSwitcher<ScriptedUserComm> sink;
        sink.Get().mAnswers = {UserComm::Cancel};
        // Cancel gives up the whole load and returns null, even though o1 had already passed. The
        // first question is about o2, with 6 of 10 missing shown as 60.00%.
        EXPECT_EQ(pipe->Load(*data, 0.5f, false, true, 3), nullptr);
        ASSERT_EQ(sink.Get().mQuestions.size(), 1u);
        EXPECT_EQ(sink.Get().mQuestions[0],
                  "Do you want to exclude this observation|The observation 'o2' has 60.00% missing values.");
        EXPECT_EQ(sink.Get().mCaptions[0], "Loading Predictionset");
    }
    {
        UserCommSwitcher<MuteUserComm> muted; // every candidate kept
        const auto pData = pipe->Load(*data, 0.5f, false, true, 3);
        ASSERT_TRUE(pData);
        EXPECT_EQ(pData->SizeObservations(), 6);
    }
}

TEST_F(PSPipeFixture, ScreeningKeepsARowWhoseFractionEqualsTheTolerance)
{
    // Rows with 7, 9, 5 and 1 of 10 values missing. A fraction equal to the tolerance is not above it, also for
    // tolerances such as 0.7 and 0.9 that a float holds slightly below the decimal value.
    const auto data = Rows({7, 9, 5, 1, 0, 0});
    const auto pipe = Pipe();
    struct Case
    {
        float tolerance;
        std::vector<std::string> asked;
    };
    // With 0.7 only o2, at 9 of 10, is asked about. A float 0.7 is about 0.69999999, so comparing
    // it with 7.0 / 10 in double precision would also ask about o1. With 0.1, row o4 sits exactly
    // on the limit and is left in peace.
    const Case cases[] = {
        {0.1f, {"o1", "o2", "o3"}}, {0.5f, {"o1", "o2"}}, {0.7f, {"o2"}}, {0.9f, {}}, {0.6f, {"o1", "o2"}},
    };
    for (const auto& c : cases) {
        UserCommSwitcher<ScriptedUserComm> sink;
        // No answers are scripted, which counts as No to each question. Every candidate is
        // therefore asked about, and none is settled by an earlier answer.
        const auto pData = pipe->Load(*data, c.tolerance, false, true, 3);
        ASSERT_TRUE(pData);
        // The names are picked out of the question texts together with their quotes, in the order
        // the questions were put, so the comparison covers both which rows were asked about and
        // their sequence.
        std::vector<std::string> asked;
        for (const auto& q : sink.Get().mQuestions)
            for (const char* name : {"o1", "o2", "o3", "o4", "o5", "o6"})
                if (q.find(std::string("'") + name + "'") != std::string::npos)
                    asked.push_back(name);
        EXPECT_EQ(asked, c.asked) << "tolerance " << c.tolerance;
    }
    UserCommSwitcher<ScriptedUserComm> sink;
    ASSERT_TRUE(pipe->Load(*data, 0.7f, false, true, 3));
    ASSERT_EQ(sink.Get().mQuestions.size(), 1u);
    EXPECT_EQ(sink.Get().mQuestions[0],
              "Do you want to exclude this observation|The observation 'o2' has 90.00% missing values.");
}

TEST_F(PSPipeFixture, ScreeningDropsTheLeadingLagRows)
{
    const auto pipe = Pipe(2.0);
    // X row r holds data row r - 2: the missing values of data row 1 are in row 3.
    const auto data = Rows({9, 0, 0, 0, 0, 0});
    UserCommSwitcher<ScriptedUserComm> sink;
    // The one Yes is for o3, whose X row has 9 of 10 values missing. Rows o1 and o2 are dropped
    // without a question, so they use up no answer.
    sink.Get().mAnswers = {UserComm::Yes};
    const auto pData = pipe->Load(*data, 0.5f, false, true, 3);
    ASSERT_TRUE(pData);
    // Rows 1 and 2 cannot carry their lag; row 3 (the third info) is asked about.
    ASSERT_EQ(sink.Get().mQuestions.size(), 1u);
    EXPECT_NE(sink.Get().mQuestions[0].find("'o3'"), std::string::npos);
    EXPECT_EQ(Names(*pData), (std::vector<std::string>{"o4", "o5", "o6"}));
    // Without the screening nothing is dropped, not even the leading rows.
    const auto pAll = pipe->Load(*data, 0.5f, false, false, 3);
    ASSERT_TRUE(pAll);
    EXPECT_EQ(pAll->SizeObservations(), 6);
}

TEST_F(PSPipeFixture, StreamRoundTripByteExact)
{
    const auto pipe = Pipe();
    const std::string bytes = Bytes(*pipe);
    const auto read = PSPipe::Create(*project);
    std::stringstream in(bytes);
    in >> *read;
    ASSERT_TRUE(in.good());
    EXPECT_EQ(read->GetClassNumber(), 0);
    EXPECT_FALSE(read->IsDiscriminant());
    ASSERT_TRUE(read->GetBlockPipe(0) && read->GetBlockPipe(1));
    EXPECT_EQ(Bytes(*read), bytes);
    // Equal bytes do not show that the restored pipe works, so it is also used: row 2, column 3
    // must again give (23 - 1) * 0.5 = 11.
    const auto pData = read->Load(*Rows({0, 0, 0, 0, 0, 0}), 0.5f, false, true, 3);
    ASSERT_TRUE(pData);
    EXPECT_EQ(pData->GetXBlock()->mMatrix[2][3], 11.0f);

    // Clear drops the block pipes and sets the model number to -1. It comes after the last use of
    // the restored pipe; the truncation loop below works from the saved bytes.
    read->Clear();
    EXPECT_EQ(read->GetBlockPipe(0), nullptr);
    EXPECT_EQ(read->GetModelNumber(), -1);
    // Every truncation is refused cleanly.
    for (size_t cut = 0; cut < bytes.size(); cut += 13) {
        std::stringstream part(bytes.substr(0, cut));
        PSPipe damaged(*project);
        part >> damaged;
        EXPECT_FALSE(part.good()) << cut;
    }
}

// The pipe record's directory holds its six items, exclusions included; a
// record written with room for seven items, as older files hold, reads back
// the same.
TEST_F(PSPipeFixture, RecordDirectoryOfEveryItemAndOfOlderCapacity)
{
    const auto plain = Pipe();
    // One exclusion entry for v1 is enough to have the exclusions written as an item of their own.
    auto pExclusions = std::make_shared<VariableExcludeStructVecMap>();
    (*pExclusions)[IDs(1)[1]].emplace_back();
    std::vector<ColumnTerm> xTerms{Term(1, 0.0)};
    auto pX = std::make_unique<BlockPipe>(*project);
    pX->SetPipeFront(std::make_unique<PipeFront>(Terms(xTerms)));
    auto pY = std::make_unique<BlockPipe>(*project);
    pY->SetPipeFront(std::make_unique<PipeFront>(Terms({Term(kColumns + 1)})));
    const auto excluding = PSPipe::Create(*project, std::move(pX), std::move(pY), 3, 2, pExclusions);
    ASSERT_NE(excluding->GetExclusions(), nullptr);

    for (const auto& pipe : {plain, excluding}) {
        const std::string bytes = Bytes(*pipe);
        // The offset of the first "zA" tells Split where the directory begins in the bytes.
        const std::size_t nDir = bytes.find("zA");
        ASSERT_NE(nDir, std::string::npos);
        StreamEdit::Record r = StreamEdit::Split(bytes, nDir);
        EXPECT_EQ(r.mnCapacity, 6);
        // The plain pipe has no exclusions and leaves that item out, so it fills five of the six
        // places; the capacity is six either way.
        EXPECT_EQ(r.mItems.size(), pipe == excluding ? 6u : 5u);
        r.mnCapacity = 7;
        const auto read = PSPipe::Create(*project);
        std::stringstream in(r.Write());
        in >> *read;
        ASSERT_TRUE(in.good());
        // The record was read with a capacity of 7, yet writing it again gives the original bytes
        // with 6. The capacity found in a file is not carried over to the next write.
        EXPECT_EQ(Bytes(*read), bytes);
        EXPECT_EQ(read->GetClassNumber(), pipe->GetClassNumber());
    }
}

TEST_F(PSPipeFixture, ThreadsLoadBackAndAskOnePipeLikeSerialCalls)
{
    const auto pipe = Pipe(1.0);
    const auto data = Rows({0, 3, 0, 0, 2, 0});
    // Screening is switched off, so every load returns all six rows and no thread has to put a
    // question. This serial result is the reference for the threads.
    const auto pSerial = pipe->Load(*data, 0.5f, false, false, 3);
    ASSERT_TRUE(pSerial);
    NCDataMatrix<float> serialBack = pSerial->GetXBlock()->mMatrix;
    ASSERT_TRUE(pipe->Back(&serialBack, &pSerial->GetXBlock()->mColumnTerms, true, 0, nullptr));
    const ColumnTerm one = Term(1, 1.0);
    // The segment is requested by the type ScaleSegment, which is what makes the static cast to
    // that type valid.
    const float fSerialWeight =
        static_cast<const ScaleSegment*>(pipe->GetPipeSegment(typeid(ScaleSegment), 0, 1))->GetWeight(one);

    // Each thread counts in its own element and the vector is not resized while they run, so the
    // counters need no lock.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 20; ++k) {
                const auto pData = pipe->Load(*data, 0.5f, false, false, 3);
                if (!pData) {
                    // A failed load is counted and the round is skipped, since the code below
                    // reads through pData.
                    ++failures[t];
                    continue;
                }
                NCDataMatrix<float> back = pData->GetXBlock()->mMatrix;
                // One-term backs use the segment's lazily built lookup map.
                NCDataVector<float> v(1, 4.0f);
                const bool bBack = pipe->Back(&back, &pData->GetXBlock()->mColumnTerms, true, 0, nullptr) &&
                                   pipe->Back(&v, &one, true, 0, nullptr);
                const float w =
                    static_cast<const ScaleSegment*>(pipe->GetPipeSegment(typeid(ScaleSegment), 0, 1))->GetWeight(one);
                // The values are compared exactly, not within a tolerance: the same input through
                // the same pipe has to give the same floats, and any difference from the serial
                // run counts as a failure.
                for (int r = 1; r <= back.SizeRows(); ++r)
                    for (int c = 1; c <= back.SizeColumns(); ++c)
                        if (back[r][c] != serialBack[r][c] ||
                            pData->GetXBlock()->mMatrix[r][c] != pSerial->GetXBlock()->mMatrix[r][c])
                            ++failures[t];
                // The single value 4 goes back as 4 / 0.5 + 1 = 9, which needs both the weight and
                // the offset of the lagged term v1.
                if (!bBack || v[1] != 9.0f || w != fSerialWeight)
                    ++failures[t];
            }
        });
    // The counters may be read only after every thread has been joined; the threads also hold
    // references to locals of this test.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

// Version 1 of the pipe belongs to projects converted before their pipes are
// read; versions outside 1 .. 2 are refused and leave the target as it was.
TEST_F(PSPipeFixture, OnlyTheReadableRangeIsRead)
{
    // Each target is an empty pipe made on the fixture's project, the same way the round trip test
    // makes its own.
    StoredVersionCheck::ExpectReadableRange(
        {"pipe", Bytes(*Pipe()), "PSPipe", 1, 2, 2, [this] { return PSPipe::Create(*project); }});
}
