/*
 * Checks phases, batches and batch lists in memory: observation counts, equality, copying, stream
 * round trips, the refusal of other versions and cut records, and the conversion of older
 * condition lists into project variables. Bytes and ReadBack pass objects through string streams,
 * so a test can patch one byte or cut the end before reading again, and EntryIDs looks at which
 * directory entries a record holds. The conversion tests share a TestProject between the list and
 * its checks, because the created variables land in the project while the list keeps their
 * identifiers. The last test reads records of two versions from two threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "DatasetTestUtil.h"
#include "TestProject.h"
#include "dvstream/BinaryIO.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "utl/Precondition.h"

namespace
{
std::shared_ptr<ClassInfo> Phase(const std::string& name, int n, bool bUsed = true)
{
    auto p = std::make_shared<ClassInfo>(name);
    p->SetNumObs(n);
    p->SetUsed(bUsed);
    return p;
}

// The result is binary and contains zero bytes, so it has to be handled by length and not as C
// text.
template <class T>
std::string Bytes(const T& object)
{
    std::ostringstream os;
    os << object;
    return os.str();
}

// Success means that neither failbit nor badbit is set; reaching the end of the bytes is no
// failure, and bytes left unread go unnoticed. An exception thrown by the reading operator passes
// through to the caller.
template <class T>
bool ReadBack(const std::string& bytes, T& object)
{
    std::istringstream is(bytes);
    is >> object;
    return !is.fail();
}

// The ids of the stream-directory entries a record holds after its class
// header and the header of its UStreamBase part.
std::vector<int> EntryIDs(const std::string& bytes, const std::string& magic)
{
    std::istringstream is(bytes);
    // Skips two headers, each a two-byte length, a tag and a two-byte version; the second tag has
    // three characters. For "BI" the directory starts at 2 + 2 + 2 + 2 + 3 + 2 = 13, for "DPINFO"
    // at 17.
    is.seekg(static_cast<std::streamoff>(2 + magic.size() + 2 + 2 + 3 + 2));
    InputStreamDirectory dir(is);
    std::vector<int> ids;
    // Only identifiers 0 to 24 are tried, so an entry numbered 25 or higher would not show up in
    // the result.
    for (int id = 0; id < 25; ++id)
        if (dir.GetInput(static_cast<std::uint16_t>(id)))
            ids.push_back(id);
    return ids;
}
} // namespace

TEST(ClassInfoTest, DefaultsInclusionAndEquality)
{
    ClassInfo phase("Feed");
    EXPECT_EQ(phase.GetName(), "Feed");
    EXPECT_EQ(phase.GetSourceName(), "Feed");
    EXPECT_EQ(phase.GetMaturityID(), 0xC271D501u);
    EXPECT_EQ(phase.GetNumObs(), 0);
    EXPECT_EQ(phase.GetPhaseSlot(), -1);
    EXPECT_TRUE(phase.IsUsed());
    EXPECT_TRUE(phase.IsIncluded(7u));

    // Excluding 7 twice must list it once, and including 9, which was not excluded, must add
    // nothing; the list ends as {7}.
    phase.SetIncluded(7u, false);
    phase.SetIncluded(7u, false);
    phase.SetIncluded(9u, true);
    EXPECT_EQ(ToStd(phase.GetExcludedVariables()), (std::vector<unsigned int>{7u}));
    EXPECT_FALSE(phase.IsIncluded(7u));
    EXPECT_TRUE(phase.IsIncluded(9u));

    ClassInfo copy(phase);
    EXPECT_TRUE(copy == phase);
    copy.SetIncluded(7u, true);
    EXPECT_TRUE(copy.IsIncluded(7u));
    EXPECT_FALSE(phase.IsIncluded(7u)) << "the copy's excluded list is its own";
    EXPECT_FALSE(copy == phase);
    ClassInfo slot(phase);
    // The slot takes part in equality: the two phases differ in nothing but 2 against -1.
    slot.SetPhaseSlot(2);
    EXPECT_FALSE(slot == phase);
}

TEST(BatchInfoTest, GetNumObsFollowsPhasesAndSourceNames)
{
    // Without a phase list the batch answers its own count, and the phase name asked for plays no
    // part.
    BatchInfo noPhases("B1");
    noPhases.SetNumObs(12);
    EXPECT_EQ(noPhases.GetNumObs(), 12);
    EXPECT_EQ(noPhases.GetNumObs("Feed", false), 12);

    BatchInfo batch("B2");
    // This count is hidden while a phase list is set, even an empty one, and comes back as 99 once
    // the list is taken away at the end.
    batch.SetNumObs(99);
    // The list is handed over to the batch with the set call below, so the test does not delete
    // it.
    auto* pPhases = new ClassInfoVector;
    pPhases->push_back(Phase("Feed", 3));
    auto renamed = Phase("Feed", 4);
    // Changes the display name only. The source name stays "Feed", so this phase still counts
    // under it: 3 + 4 = 7.
    renamed->SetName("Charging");
    pPhases->push_back(renamed);
    auto other = Phase("Cook", 5, false);
    other->SetSourceName("Heat");
    pPhases->push_back(other);
    batch.SetClassVectorPtr(pPhases);

    EXPECT_EQ(batch.GetNumObs("Feed", false), 7) << "matches source names, also of a renamed phase";
    EXPECT_EQ(batch.GetNumObs("Cook", false), 0) << "a display name that is not the source name";
    EXPECT_EQ(batch.GetNumObs("feed", false), 0) << "case-sensitive";
    EXPECT_EQ(batch.GetNumObs("Heat", false), 5) << "in-use flag not consulted for a named phase";
    // A null name sums over the phases, and the flag decides whether unused ones count: 3 + 4 = 7
    // without "Cook", 3 + 4 + 5 = 12 with it.
    EXPECT_EQ(batch.GetNumObs(nullptr, false), 7);
    EXPECT_EQ(batch.GetNumObs(nullptr, true), 12);

    batch.SetClassVectorPtr(new ClassInfoVector);
    EXPECT_EQ(batch.GetNumObs(), 0) << "an empty phase list counts nothing";
    batch.SetClassVectorPtr(nullptr);
    EXPECT_EQ(batch.GetNumObs(), 99);
    EXPECT_STREQ(BatchInfo::GetGeneratedTimeVariableName(), "$Time");
}

TEST(BatchInfoTest, ConditionValuesAndEquality)
{
    BatchInfo a("B1");
    NCDataVector<float> values(2, 1.5f);
    a.SetBatchConditionValues(&values);
    // Positions count from one, so this changes the last of two values and leaves {1.5, -99}. The
    // value -99 counts as missing, which gives the one missing value expected below.
    a.SetBatchConditionValue(2, -99.0f);
    EXPECT_EQ(a.GetBatchConditionValues()[2], -99.0f);
    EXPECT_EQ(a.GetBatchConditionValues().GetNumMisVal(), 1);
    EXPECT_EQ(values[2], 1.5f) << "the given vector is not written through";
    // Both neighbours of the valid range 1 to 2 must throw; neither 3 may grow the vector nor 0 be
    // taken as the first position.
    EXPECT_THROW(a.SetBatchConditionValue(3, 1.0f), PreconditionViolation);
    EXPECT_THROW(a.SetBatchConditionValue(0, 1.0f), PreconditionViolation);

    BatchInfo b(a);
    b.SetQualitativeConditionTexts(NCStringVector(std::vector<std::string>{"x"}));
    EXPECT_TRUE(a == b) << "qualitative texts take no part";
    b.SetClassVectorPtr(new ClassInfoVector);
    EXPECT_FALSE(a == b) << "null and empty phase lists differ";
    // Two separate empty lists compare equal, so equality goes by the content of the lists and not
    // by their addresses.
    a.SetClassVectorPtr(new ClassInfoVector);
    EXPECT_TRUE(a == b);
    b.SetBatchConditionSecIDs({"s"});
    EXPECT_FALSE(a == b);
    // Null is a valid argument here and leaves the batch with no values.
    a.SetBatchConditionValues(nullptr);
    EXPECT_EQ(a.GetBatchConditionValues().Size(), 0);
}

TEST(BatchInfoVectorTest, CopiesCloneBatchesAndPhases)
{
    BatchInfoVector source;
    auto pBatch = std::make_shared<BatchInfo>("B1");
    auto* pPhases = new ClassInfoVector;
    pPhases->push_back(Phase("P1", 2));
    pBatch->SetClassVectorPtr(pPhases);
    source.mvecBatches.push_back(pBatch);
    source.mvecBatches.push_back(std::make_shared<BatchInfo>("B2"));
    source.SetBatchConditionIDs(NCIntegralVector<unsigned int, 0u>{5u});
    source.GetConditionNames() = NCStringVector(std::vector<std::string>{"old"});

    BatchInfoVector copy(source);
    // Equal although the source holds the condition name "old" and the copy holds none: these
    // names are neither copied nor compared.
    EXPECT_TRUE(copy == source);
    EXPECT_EQ(copy.GetConditionNames().Size(), 0);
    EXPECT_EQ(ToStd(copy.GetBatchNames()), (std::vector<std::string>{"B1", "B2"}));
    (*copy.mvecBatches[0]->GetClassVectorPtr())[0]->SetNumObs(40);
    EXPECT_EQ((*source.mvecBatches[0]->GetClassVectorPtr())[0]->GetNumObs(), 2);
    EXPECT_FALSE(copy == source);

    BatchInfoVector assigned;
    assigned = source;
    EXPECT_TRUE(assigned == source);
    // Equal content is not enough: assignment must create batches of its own, just as copying
    // does.
    EXPECT_NE(assigned.mvecBatches[0].get(), source.mvecBatches[0].get());
    const BatchInfoVector& self = assigned; // assignment to itself keeps the batches
    assigned = self;
    EXPECT_TRUE(assigned == source);
    assigned.SetBatchConditionIDs(NCIntegralVector<unsigned int, 0u>{6u});
    EXPECT_FALSE(assigned == source);
}

TEST(BatchInfoVectorTest, StreamsRoundTripWithTheirEntries)
{
    BatchInfoVector batches;
    auto pWithPhases = std::make_shared<BatchInfo>("B1");
    pWithPhases->SetNumObs(5);
    auto* pPhases = new ClassInfoVector;
    auto pPhase = Phase("P1", 5);
    pPhase->SetName("Shown");
    pPhase->SetMaturityID(33u);
    pPhase->SetPhaseSlot(4);
    pPhase->SetIncluded(12u, false);
    pPhases->push_back(pPhase);
    // A null phase, and the null batch further down, must keep their places, so that the positions
    // of the other elements do not shift.
    pPhases->push_back(nullptr);
    pWithPhases->SetClassVectorPtr(pPhases);
    NCDataVector<float> values(2, 3.25f);
    values(2, -99.0f);
    pWithPhases->SetBatchConditionValues(&values);
    pWithPhases->SetBatchConditionSecIDs({"s1", "s2"});
    pWithPhases->SetQualitativeConditionTexts(NCStringVector(std::vector<std::string>{"hot"}));
    auto pPlain = std::make_shared<BatchInfo>("B2");
    pPlain->SetUsed(false);
    batches.mvecBatches = {pWithPhases, pPlain, nullptr};
    batches.SetBatchConditionIDs(NCIntegralVector<unsigned int, 0u>{3u, 4u});

    const std::string bytes = Bytes(batches);
    // The length 4 is given because the text contains a zero byte. The literal is split because B
    // is also a hex digit: written in one piece, the escape \x00 would swallow it.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x02\x00"
                                              "BI",
                                              4));
    // The whole list needs just two entries, 0 and 3; what belongs to a single batch or phase lies
    // in the nested records.
    EXPECT_EQ(EntryIDs(bytes, "BI"), (std::vector<int>{0, 3}));
    BatchInfoVector read;
    ASSERT_TRUE(ReadBack(bytes, read));
    ASSERT_EQ(read.mvecBatches.size(), 3u);
    EXPECT_EQ(read.mvecBatches[2], nullptr);
    EXPECT_TRUE(*read.mvecBatches[0] == *pWithPhases);
    EXPECT_TRUE(*read.mvecBatches[1] == *pPlain);
    // Null and an empty list are different states, and the count depends on it: null answers the
    // batch's own count, an empty list answers 0.
    EXPECT_EQ(read.mvecBatches[1]->GetClassVectorPtr(), nullptr) << "a batch without phases stays without";
    EXPECT_FALSE(read.mvecBatches[1]->IsUsed());
    EXPECT_EQ(ToStd(read.mvecBatches[0]->GetQualitativeConditionTexts()), (std::vector<std::string>{"hot"}));
    const auto& readPhases = *read.mvecBatches[0]->GetClassVectorPtr();
    ASSERT_EQ(readPhases.size(), 2u);
    EXPECT_EQ(readPhases[1], nullptr);
    EXPECT_EQ(readPhases[0]->GetName(), "Shown");
    EXPECT_EQ(readPhases[0]->GetPhaseSlot(), 4);
    EXPECT_EQ(ToStd(read.GetBatchConditionIDs()), (std::vector<unsigned int>{3u, 4u}));

    // Identifier 3 is missing because this batch has no phase list. The other entries are written
    // even when their content is empty, as the condition values and texts are here.
    EXPECT_EQ(EntryIDs(Bytes(*pPlain), "DBINFO"), (std::vector<int>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(EntryIDs(Bytes(*pPhase), "DPINFO"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(BatchInfoVectorTest, DamagedOrOlderRecordsAreRefused)
{
    ClassInfo phase("P");
    std::string bytes = Bytes(phase);
    // The version follows the magic: "DPINFO" version 3 belongs to files
    // that are converted before they are read, a broken invariant here.
    std::string older = bytes;
    older[2 + 6] = 3;
    ClassInfo read("x");
    try {
        // The result is ignored on purpose: an older version must leave the read by an exception,
        // so simply returning, with success or failure, counts as an error.
        ReadBack(older, read);
        ADD_FAILURE() << "an unconverted version was read";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "The dkp should have been converted");
    }
    std::string newer = bytes;
    // One above the current version 4. This time the stream is marked as failed and nothing is
    // thrown, unlike version 3 above.
    newer[2 + 6] = 5;
    EXPECT_FALSE(ReadBack(newer, read));
    // Cuts the record in the middle and just before its last byte, so even one missing byte must
    // be noticed. Each cut reads into a new object, which keeps leftovers of one attempt out of
    // the next.
    for (size_t cut : {bytes.size() / 2, bytes.size() - 1}) {
        ClassInfo partial("x");
        EXPECT_FALSE(ReadBack(bytes.substr(0, cut), partial)) << cut;
    }
    BatchInfoVector batches;
    batches.mvecBatches.push_back(std::make_shared<BatchInfo>("B"));
    std::string batchBytes = Bytes(batches);
    BatchInfoVector truncated;
    EXPECT_FALSE(ReadBack(batchBytes.substr(0, batchBytes.size() - 3), truncated));
}

TEST(BatchInfoVectorTest, UpdateBCIDsVectorFormatCreatesConditionVariables)
{
    auto project = TestProject::Make();
    BatchInfoVector current;
    // A list with identifiers and no condition names is already in the new form: the call reports
    // success and leaves the identifiers alone.
    current.SetBatchConditionIDs(NCIntegralVector<unsigned int, 0u>{1u});
    EXPECT_TRUE(current.UpdateBCIDsVectorFormat(*project, nullptr));
    EXPECT_EQ(ToStd(current.GetBatchConditionIDs()), (std::vector<unsigned int>{1u}));

    BatchInfoVector older;
    // The texts test how settings are numbered: "Hot" becomes setting 1, the empty text gives the
    // missing value -99, and "hot" finds setting 1 again because letter case is ignored. So one
    // setting name remains, in the spelling met first.
    for (const char* text : {"Hot", "", "hot"}) {
        auto p = std::make_shared<BatchInfo>(text);
        NCDataVector<float> values(1, 7.0f);
        p->SetBatchConditionValues(&values);
        p->SetQualitativeConditionTexts(NCStringVector(std::vector<std::string>{text}));
        older.mvecBatches.push_back(p);
    }
    older.GetConditionNames() = NCStringVector(std::vector<std::string>{"Temp", "Kind", "Yield"});
    older.GetConditionTypes() = {BatchInfo::eQuantitative, BatchInfo::eQualitative, BatchInfo::eQuantitativeY};
    ASSERT_TRUE(older.UpdateBCIDsVectorFormat(*project, nullptr));
    // Emptied names mark the list as converted; another call would then find nothing to do.
    EXPECT_EQ(older.GetConditionNames().Size(), 0);
    EXPECT_TRUE(older.GetConditionTypes().empty());
    ASSERT_EQ(older.GetBatchConditionIDs().Size(), 3);
    // Qualitative values go in front of the quantitative ones.
    EXPECT_EQ(ToStd(older.mvecBatches[0]->GetBatchConditionValues()), (std::vector<float>{1.0f, 7.0f}));
    EXPECT_EQ(ToStd(older.mvecBatches[1]->GetBatchConditionValues()), (std::vector<float>{-99.0f, 7.0f}));
    EXPECT_EQ(ToStd(older.mvecBatches[2]->GetBatchConditionValues()), (std::vector<float>{1.0f, 7.0f}));
    const auto& vars = project->GetVariables();
    // The identifiers follow the order of the condition names: Temp at 1, Kind at 2, Yield at 3.
    const VariableInfo* pTemp = vars.GetVariableInfo(older.GetBatchConditionIDs()[1]);
    const VariableInfo* pKind = vars.GetVariableInfo(older.GetBatchConditionIDs()[2]);
    const VariableInfo* pYield = vars.GetVariableInfo(older.GetBatchConditionIDs()[3]);
    ASSERT_TRUE(pTemp && pKind && pYield);
    EXPECT_EQ(pTemp->GetUserID(1), "Temp");
    EXPECT_EQ(pTemp->GetVariableType(), VariableInfo::BATCH_CONDITION);
    EXPECT_EQ(pTemp->GetBlock(), VariableInfo::DEFAULT_BLOCK);
    // The kind decides the block: a quantitative Y condition goes to the Y block, a plain
    // quantitative one stays in the default block.
    EXPECT_EQ(pYield->GetBlock(), VariableInfo::Y_BLOCK);
    ASSERT_NE(pKind->AsQualitativeVariableInfo(), nullptr);
    EXPECT_EQ(ToStd(pKind->AsQualitativeVariableInfo()->GetSettingNames()), (std::vector<std::string>{"Hot"}));

    // The batch has no text for its qualitative condition, so the conversion fails and the name
    // stays in the list.
    BatchInfoVector lacking;
    lacking.mvecBatches.push_back(std::make_shared<BatchInfo>("B"));
    lacking.GetConditionNames() = NCStringVector(std::vector<std::string>{"Kind"});
    lacking.GetConditionTypes() = {BatchInfo::eQualitative};
    EXPECT_FALSE(lacking.UpdateBCIDsVectorFormat(*project, nullptr));
    EXPECT_EQ(lacking.GetConditionNames().Size(), 1);
}

TEST(BatchInfoVectorTest, UpdateBCIDsVectorFormatWithGivenNamesOrAFailureHalfWay)
{
    auto project = TestProject::Make();
    // Given names replace the list's own names and make every condition
    // quantitative: the batches' values stay as they are.
    BatchInfoVector named;
    auto pBatch = std::make_shared<BatchInfo>("B");
    NCDataVector<float> values(2, 3.0f);
    pBatch->SetBatchConditionValues(&values);
    named.mvecBatches.push_back(pBatch);
    named.GetConditionNames() = NCStringVector(std::vector<std::string>{"Old"});
    // Would make the conversion fail if it were used, since the batch has no qualitative texts;
    // the given names must override it.
    named.GetConditionTypes() = {BatchInfo::eQualitative};
    const NCStringVector names(std::vector<std::string>{"Press", "Flow"});
    ASSERT_TRUE(named.UpdateBCIDsVectorFormat(*project, &names));
    ASSERT_EQ(named.GetBatchConditionIDs().Size(), 2);
    EXPECT_EQ(ToStd(pBatch->GetBatchConditionValues()), (std::vector<float>{3.0f, 3.0f}));
    const auto& vars = project->GetVariables();
    // Starts at 1 because both the identifiers and the names are counted from one.
    for (int k = 1; k <= 2; ++k) {
        const VariableInfo* pVar = vars.GetVariableInfo(named.GetBatchConditionIDs()[k]);
        ASSERT_NE(pVar, nullptr);
        EXPECT_EQ(pVar->GetUserID(1), names[k]);
        EXPECT_EQ(pVar->AsQualitativeVariableInfo(), nullptr);
        EXPECT_EQ(pVar->GetVariableType(), VariableInfo::BATCH_CONDITION);
    }
    EXPECT_EQ(named.GetConditionNames().Size(), 0);

    // Without condition names: nothing to convert, names and kinds emptied.
    BatchInfoVector empty;
    empty.GetConditionTypes() = {};
    EXPECT_TRUE(empty.UpdateBCIDsVectorFormat(*project, nullptr));
    EXPECT_EQ(empty.GetBatchConditionIDs().Size(), 0);

    // A batch lacking the text of the second qualitative condition: the
    // first stays converted (its variable, its identifier and the values of
    // every batch), so do the second's values of the batches before it, and
    // the names and kinds stay.
    BatchInfoVector half;
    // The first condition converts fully: "a" is setting 1, "b" is setting 2. For the second, "x"
    // gives the first batch a 1, then the second batch has no text and the call stops, leaving {1,
    // 1} and {2}.
    for (const auto& texts : {std::vector<std::string>{"a", "x"}, std::vector<std::string>{"b"}}) {
        auto p = std::make_shared<BatchInfo>(texts[0]);
        p->SetQualitativeConditionTexts(NCStringVector(texts));
        half.mvecBatches.push_back(p);
    }
    half.GetConditionNames() = NCStringVector(std::vector<std::string>{"First", "Second"});
    half.GetConditionTypes() = {BatchInfo::eQualitative, BatchInfo::eQualitative};
    // The container is held by reference, so the count taken after the call shows growth: one
    // variable for the first condition and none for the second, which failed.
    const int nBefore = vars.SizeInfos();
    EXPECT_FALSE(half.UpdateBCIDsVectorFormat(*project, nullptr));
    EXPECT_EQ(half.GetBatchConditionIDs().Size(), 1);
    EXPECT_EQ(vars.SizeInfos(), nBefore + 1);
    EXPECT_EQ(ToStd(half.mvecBatches[0]->GetBatchConditionValues()), (std::vector<float>{1.0f, 1.0f}))
        << "the batch processed before the failure keeps its value of the second condition";
    EXPECT_EQ(ToStd(half.mvecBatches[1]->GetBatchConditionValues()), (std::vector<float>{2.0f}));
    EXPECT_EQ(half.GetConditionNames().Size(), 2);
    EXPECT_EQ(half.GetConditionTypes().size(), 2u);
}

TEST(BatchInfoVectorTest, ConcurrentReadsSeeTheirOwnStoredVersion)
{
    // One thread reads current records while another meets records of a
    // newer version: each read must judge the version of its own record.
    ClassInfo phase("P");
    phase.SetNumObs(3);
    const std::string current = Bytes(phase);
    std::string newer = current;
    newer[2 + 6] = 5;
    // Both threads may add to this counter, so it has to be atomic.
    std::atomic<int> wrong{0};
    const auto reader = [&](const std::string& bytes, bool bExpected) {
        for (int k = 0; k < 2000; ++k) {
            ClassInfo read("x");
            // The content is compared only where the read should succeed; after a refused read the
            // object's fields are not looked at.
            if (ReadBack(bytes, read) != bExpected || (bExpected && read.GetNumObs() != 3))
                ++wrong;
        }
    };
    // std::thread copies its arguments, so each reader works on bytes of its own and the two share
    // only the lambda's counter.
    std::thread a(reader, current, true);
    std::thread b(reader, newer, false);
    // Both joins come before the counter is read, so that the result is final, and before the
    // thread objects are destroyed, since destroying a joinable thread ends the program.
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}
