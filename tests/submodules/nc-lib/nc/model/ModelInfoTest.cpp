/*
 * Checks the stored form of a ModelInfo descriptor and the values it computes from its members.
 * The stream tests share one path: FilledInfo is written to bytes, Split at kDirPos into a record
 * of numbered entries, edited, written again and passed to ReadBack. They cover exact round trips,
 * older versions, missing entries and damaged ones, and distinguish reads that fall back, return
 * false or throw. The remaining tests set members directly and check component counts, explained
 * variation, the fitted state, copying and the formatted names.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include <boost/uuid/uuid_io.hpp>

#include "dvstream/DvStreamError.h"
#include "utl/Precondition.h"
#include "ModelTestProject.h"
#include "StreamEdit.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/util/NCError.h"

namespace
{
// Where the directory of a "ModelInfo" record starts: its own header and the
// root header before it.
const std::size_t kDirPos = StreamEdit::HeaderSize("ModelInfo") + StreamEdit::HeaderSize("USB");

NCDataVector<float> Floats(std::initializer_list<float> values)
{
    NCDataVector<float> v(static_cast<int>(values.size()));
    int i = 0;
    for (float f : values)
        v(++i, f);
    return v;
}

// A descriptor with a value in every member, different from the defaults.
ModelInfo FilledInfo()
{
    ModelInfo info;
    info.miMotherModel = -3;
    info.mBatchLevelDatasets = NCIntegralVector<unsigned int, 0u>{4u, 9u};
    info.mBatchLevelNames = NCStringVector(std::vector<std::string>{"/p/a.dkp", "/p/b.dkp"});
    info.miImpulseResponseMark = 1;
    info.mbIsBatchModel = true;
    info.mstrName = "M5";
    info.mstrDescription = "Reactor";
    info.miModelNumber = 5;
    info.miNumXColumns = 12;
    info.miNumYColumns = 2;
    info.miNumObservations = 40;
    info.miDatasetNumber = 3;
    info.miClassNumber = 2;
    info.miNumPredictiveComponents = 2;
    info.miNumLaggedSimpleTerms = 1;
    info.miNumExpandedTerms = 2;
    info.miNumExpandedModelTerms = 1;
    info.miNumExpandedModelColumns = 3;
    info.miCVRounds = 7;
    info.meModelType = 0x402;
    info.mbHasLaggedXColumns = true;
    info.mSSX = Floats({100.0f, 40.0f, 10.0f});
    // The last element is the missing value -99, so the round trip also proves that a missing
    // value inside a vector survives as it is.
    info.mSSY = Floats({50.0f, 20.0f, -99.0f});
    info.mQ2 = Floats({0.5f, 0.2f});
    info.mQ2Cum = Floats({0.5f, 0.6f});
    info.mQ2Limit = Floats({0.05f, 0.05f});
    info.mEigenValues = Floats({3.5f, 1.25f});
    info.mIterations = NCIntegralVector<int, -99>{12, 30};
    info.mClassNumbers = NCIntegralVector<int, -99>{1, 2};
    info.mObservationClasses = NCIntegralVector<int, -99>{1, 1, 2};
    info.mSignificance = NCIntegralVector<int, -99>{0, 3};
    info.muCreationTime = 1700000000u;
    info.mbSecondResidualFlag = true;
    info.mbXBlockFlag = true;
    info.mbYBlockFlag = true;
    info.mbHierarchicalClassModel = true;
    info.mDataClasses = NCIntegralVector<int, -99>{2, 2, 1};
    info.muWorksetID = 77u;
    info.mfOldOPLSSS = 1.5f;
    info.mSSXPredictive = Floats({9.0f});
    info.mSSYPredictive = Floats({8.0f});
    info.miNumYVariables = 2;
    info.miNumXOrthogonal = 1;
    info.miNumYOrthogonal = 1;
    info.mSSYXSideOrthogonal = Floats({7.0f});
    info.mSSXXSideOrthogonal = Floats({6.0f});
    info.mSSYYSideOrthogonal = Floats({5.0f});
    info.mO2PLSFloats1 = Floats({4.0f});
    info.mO2PLSFloats2 = Floats({3.0f});
    info.mO2PLSInts1 = NCIntegralVector<int, -99>{1};
    info.mO2PLSInts2 = NCIntegralVector<int, -99>{2};
    info.mClassNames = {"Phase A", "Phase B"};
    info.mPLSTreeProperties = PLSTreeProperties(0.4f, 0.2f, 3, 8);
    info.miBatchYVarTreatment = 16;
    info.meHasExcludedValues = TriState::Yes;
    info.meHasClassSpecificVariables = TriState::No;
    info.mfYAverage = 2.5f;
    info.mYResStdDev = Floats({1.0f, 0.5f, 0.25f});
    info.mDatasets = {3, 4};
    // Setting byte 3 alone gives the text "000000ab-0000-0000-0000-000000000000", which is neither
    // nil nor the fallback used when the entry is absent.
    info.mDataContainerID.data[3] = 0xAB;
    info.miNumXOrthogonalSecondStage = 1;
    info.miNumYOrthogonalSecondStage = 1;
    info.mSSYPredictiveModel = Floats({2.0f});
    info.mYPredEigenValues = Floats({1.0f});
    info.mbHasDefaultTimeVariable = true;
    info.muFittedState = 1;
    info.mPhaseIterations = {1, 2};
    info.mbHasLaggedYTerms = true;
    info.mXColumnClassSets = {{1}, {1, 2}};
    info.miSessionNumber = 4;
    info.mExtraIDs = {11u, 12u};
    return info;
}

// The set is ordered, so its last element is the highest entry number in the record.
std::set<std::uint16_t> ItemIDs(const StreamEdit::Record& r)
{
    std::set<std::uint16_t> ids;
    for (const auto& item : r.mItems)
        ids.insert(item.first);
    return ids;
}

// The descriptor is returned even when the read fails, so callers can check which values were
// kept. EXPECT is used because the fatal ASSERT macros work only in functions returning void.
// Exceptions are not caught here and reach the caller.
ModelInfo ReadBack(const std::string& strBytes, bool bExpectOk = true)
{
    ModelInfo info;
    EXPECT_EQ(StreamEdit::ReadBytes(strBytes, info), bExpectOk);
    return info;
}
} // namespace

TEST(ModelInfo, NewDescriptorHasTheTableDefaults)
{
    const ModelInfo info;
    EXPECT_EQ(info.miMotherModel, 0);
    EXPECT_EQ(info.miDatasetNumber, -1);
    EXPECT_EQ(info.mfOldOPLSSS, -99.0f);
    EXPECT_EQ(info.meHasExcludedValues, TriState::Default);
    EXPECT_EQ(info.meHasClassSpecificVariables, TriState::Default);
    EXPECT_EQ(info.mfYAverage, -99.0f);
    // 255 means that the fitted state has not been settled yet; a settled one, such as the 1 in a
    // later test, is no longer looked up in the project.
    EXPECT_EQ(info.muFittedState, 255);
    // The default is a set holding -1, not an empty set. Code that tests for empty would misread a
    // new descriptor.
    EXPECT_EQ(info.mPhaseIterations, std::set<int>{-1});
    EXPECT_TRUE(info.mDataContainerID.is_nil());
    EXPECT_EQ(info.mPLSTreeProperties.GetDepth(), 4);
    EXPECT_EQ(info.mSSX.Size(), 0);
}

TEST(ModelInfo, WriteReadWriteIsByteExactWithTheSeventyTwoItemDirectory)
{
    const ModelInfo original = FilledInfo();
    const std::string bytes = StreamEdit::Bytes(original);
    const ModelInfo copy = ReadBack(bytes);
    // Equal bytes alone would not notice a member that is neither written nor read. The member
    // checks below cover that for a sample of different kinds of entry.
    EXPECT_EQ(StreamEdit::Bytes(copy), bytes);

    EXPECT_EQ(copy.mstrDescription, "Reactor");
    EXPECT_EQ(copy.meModelType, 0x402);
    EXPECT_EQ(copy.mSSY[3], -99.0f);
    EXPECT_EQ(copy.mClassNames, original.mClassNames);
    EXPECT_EQ(copy.mXColumnClassSets, original.mXColumnClassSets);
    EXPECT_EQ(copy.mPhaseIterations, original.mPhaseIterations);
    EXPECT_EQ(copy.mDataContainerID, original.mDataContainerID);
    EXPECT_EQ(copy.mPLSTreeProperties, original.mPLSTreeProperties);
    EXPECT_EQ(copy.mBatchLevelNames[2], "/p/b.dkp");

    const StreamEdit::Record r = StreamEdit::Split(bytes, kDirPos);
    // The capacity of the directory is not its number of entries: 74 places against 72 entries in
    // use.
    EXPECT_EQ(r.mnCapacity, 74);
    const std::set<std::uint16_t> ids = ItemIDs(r);
    EXPECT_EQ(ids.size(), 72u);
    // Numbers 0 to 82 less these eleven leave the 72 entries. Some of the gaps still matter to
    // reading: 8 and 44 come from older files, and 82 appears once there are source models.
    for (std::uint16_t absent : {4, 6, 8, 18, 19, 44, 69, 70, 71, 76, 82})
        EXPECT_EQ(ids.count(absent), 0u) << absent;
    EXPECT_EQ(*ids.rbegin(), 81);
    // The container identifier is stored as its 36-character text.
    EXPECT_EQ(r.mItems.at(66).mstrBytes, boost::uuids::to_string(original.mDataContainerID));
}

// The impulse-response byte is kept as stored; only 1 marks the model.
TEST(ModelInfo, TheImpulseResponseMarkIsKeptAsStoredAndOnlyOneCounts)
{
    StreamEdit::Record r = StreamEdit::Split(StreamEdit::Bytes(FilledInfo()), kDirPos);
    // This confirms that entry 5 is the one-byte mark before the loop overwrites it.
    ASSERT_EQ(r.mItems.at(5).mstrBytes, std::string("\x01", 1));
    for (const auto& [cMark, bSet] :
         {std::pair{'\0', false}, std::pair{'\1', true}, std::pair{'\2', false}, std::pair{'\xFF', false}}) {
        r.mItems.at(5).mstrBytes = std::string(1, cMark);
        const std::string bytes = r.Write();
        const ModelInfo copy = ReadBack(bytes);
        // The cast makes the expectation independent of whether char is signed: the byte 0xFF is
        // read as -1, which is kept but does not count as a mark.
        EXPECT_EQ(copy.miImpulseResponseMark, static_cast<std::int8_t>(cMark));
        EXPECT_EQ(copy.IsImpulseResponseModel(), bSet) << static_cast<int>(cMark);
        EXPECT_EQ(StreamEdit::Bytes(copy), bytes);
    }
}

TEST(ModelInfo, SourceModelsAreStoredOnlyWhenThereAreAny)
{
    ModelInfo info = FilledInfo();
    info.mSourceModels = NCIntegralVector<int, -99>{2, 3};
    const std::string bytes = StreamEdit::Bytes(info);
    const StreamEdit::Record r = StreamEdit::Split(bytes, kDirPos);
    // An empty list writes no entry at all, so adding source models raises the count from 72 to 73
    // with entry 82.
    EXPECT_EQ(ItemIDs(r).size(), 73u);
    EXPECT_EQ(ItemIDs(r).count(82), 1u);
    const ModelInfo copy = ReadBack(bytes);
    ASSERT_EQ(copy.mSourceModels.Size(), 2);
    EXPECT_EQ(copy.mSourceModels[2], 3);
    EXPECT_EQ(StreamEdit::Bytes(copy), bytes);
}

TEST(ModelInfo, OlderVersionsReadWithTheirConversions)
{
    ModelInfo info = FilledInfo();
    info.mstrDescription = "UNTITLED";
    info.meModelType = 0x12; // PLS kind, class workset in the old layout
    const StreamEdit::Record base = StreamEdit::Split(StreamEdit::Bytes(info), kDirPos);

    struct Case
    {
        std::uint16_t nVersion;
        std::uint16_t nStoredType;
        std::string strDescription;
        unsigned int uExpectedType;
    };
    // A type code that is not valid does not fail the read; the type becomes 0 and the rest is
    // kept. In the version 7 layout 0x12 is kind 2 with the workset bit 0x10, which becomes 0x100,
    // giving 0x102.
    const Case cases[] = {
        {9, 0x402, "", 0x402}, // version 9 keeps an "UNTITLED" description
        {8, 0x402, "", 0x402}, // version 8 drops it, the type is kept
        {7, 0x12, "", 0x102},  // version 7 converts the type code
        {7, 0x13, "", 0},      // two kind bits: not a valid code
        {10, 0x501, "", 0},    // PCA-DA is not valid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nVersion);
        StreamEdit::Record r = base;
        r.SetVersion(c.nVersion);
        // The type is replaced in the record rather than in the descriptor, so each case controls
        // exactly what is stored under its version.
        r.mItems[25] = StreamEdit::Raw(c.nStoredType);
        const ModelInfo copy = ReadBack(r.Write());
        EXPECT_EQ(copy.meModelType, c.uExpectedType);
        EXPECT_EQ(copy.mstrDescription, c.nVersion >= 9 ? "UNTITLED" : "");
    }

    // A lower-case "untitled" of version 8 is dropped too, any other text kept.
    StreamEdit::Record r = base;
    r.SetVersion(8);
    // A text entry is a 16-bit length followed by the characters, so the length must match: 8 for
    // "untitleD", 9 for "Untitled2". Version 8 compares the whole text without regard to case, not
    // just its beginning.
    r.mItems[10] = StreamEdit::Raw(std::uint16_t{8}) + "untitleD";
    EXPECT_EQ(ReadBack(r.Write()).mstrDescription, "");
    r.mItems[10] = StreamEdit::Raw(std::uint16_t{9}) + "Untitled2";
    EXPECT_EQ(ReadBack(r.Write()).mstrDescription, "Untitled2");
}

TEST(ModelInfo, MissingOptionalEntriesTakeTheirDefaults)
{
    StreamEdit::Record r = StreamEdit::Split(StreamEdit::Bytes(FilledInfo()), kDirPos);
    // Erasing a number that is not in the record does nothing, so the gaps in this range need no
    // special care.
    for (std::uint16_t id = 45; id <= 81; ++id)
        r.mItems.erase(id);
    // Without entry 48 the Y count comes from the old flag of entry 8.
    r.mItems[8] = StreamEdit::Raw(std::int8_t{1});
    // Older files hold the total count in 17 and the orthogonal one in 44.
    r.mItems[17] = StreamEdit::Raw(std::int32_t{5});
    r.mItems[44] = StreamEdit::Raw(std::int32_t{2});
    const ModelInfo info = ReadBack(r.Write());

    // The old total includes the orthogonal components, so 5 - 2 = 3 predictive ones remain.
    // Reading 5 unchanged would count the two orthogonal components twice.
    EXPECT_EQ(info.SizePredictiveComponents(), 3);
    EXPECT_EQ(info.SizeXSideOrthogonalComponents(), 2);
    EXPECT_EQ(info.miNumYVariables, 1);
    EXPECT_EQ(info.mfOldOPLSSS, -99.0f);
    EXPECT_EQ(info.miNumYOrthogonal, 0);
    EXPECT_TRUE(info.mClassNames.empty());
    EXPECT_EQ(info.mPLSTreeProperties, PLSTreeProperties());
    EXPECT_EQ(info.meHasExcludedValues, TriState::Default);
    EXPECT_EQ(info.mfYAverage, -99.0f);
    // The list is rebuilt from the single dataset number 3, so the second dataset of the filled
    // descriptor is gone.
    EXPECT_EQ(info.mDatasets, std::vector<int>{3});
    // The fallback identifier is not nil, unlike that of a new descriptor; its first byte is 1.
    EXPECT_EQ(boost::uuids::to_string(info.mDataContainerID), "01000000-0000-0000-0000-000000000000");
    EXPECT_EQ(info.muFittedState, 255);
    EXPECT_EQ(info.mPhaseIterations, std::set<int>{-1});
    EXPECT_TRUE(info.mXColumnClassSets.empty());
    EXPECT_TRUE(info.mExtraIDs.empty());
    EXPECT_EQ(info.miSessionNumber, 0);

    // Entry 8 is required when entry 48 is missing.
    r.mItems.erase(8);
    ReadBack(r.Write(), false);
}

TEST(ModelInfo, UnreadableListsFallBackToTheirDefaults)
{
    StreamEdit::Record r = StreamEdit::Split(StreamEdit::Bytes(FilledInfo()), kDirPos);
    // Counts far beyond the bytes left: the lists are damaged, not sized.
    const std::string huge = StreamEdit::Raw(std::uint32_t{0x40000000});
    r.mItems[65] = huge;
    r.mItems[77] = huge;
    r.mItems[79] = huge;
    r.mItems[81] = huge;
    const ModelInfo info = ReadBack(r.Write());
    EXPECT_EQ(info.mDatasets, std::vector<int>{3});
    EXPECT_EQ(info.mPhaseIterations, std::set<int>{-1});
    EXPECT_TRUE(info.mXColumnClassSets.empty());
    EXPECT_TRUE(info.mExtraIDs.empty());
    EXPECT_EQ(info.miSessionNumber, 4); // entries after them are still read
}

TEST(ModelInfo, RequiredEntriesAndVersions)
{
    const StreamEdit::Record base = StreamEdit::Split(StreamEdit::Bytes(FilledInfo()), kDirPos);
    // Each pass starts from an intact copy, so only one entry is missing at a time. A missing
    // required entry makes the read return false; it does not throw.
    for (std::uint16_t id : {0, 3, 9, 25, 27, 43}) {
        StreamEdit::Record r = base;
        r.mItems.erase(id);
        ReadBack(r.Write(), false);
    }
    // These lie just outside the known range, below 1 and above 10, and are refused by returning
    // false.
    for (std::uint16_t nVersion : {0, 11}) {
        StreamEdit::Record r = base;
        r.SetVersion(nVersion);
        ReadBack(r.Write(), false);
    }
    // Versions that only the conversion of old projects reads are a broken
    // invariant of the project that holds them.
    for (std::uint16_t nVersion : {1, 6}) {
        StreamEdit::Record r = base;
        r.SetVersion(nVersion);
        ModelInfo info;
        try {
            StreamEdit::ReadBytes(r.Write(), info);
            ADD_FAILURE() << "version " << nVersion << " was read";
        } catch (const PreconditionViolation& e) {
            // The text is compared so that some other violated precondition cannot pass for the
            // expected one.
            EXPECT_EQ(e.Condition(), "The dkp should have been converted");
        }
    }
}

// Damage that the bytes show makes the read fail like a missing entry; the
// descriptor then holds its cleared values plus what was read before.
TEST(ModelInfo, DamagedCreationRecordsAndNegativeCountsFailTheRead)
{
    ModelInfo filled = FilledInfo();
    filled.mBatchLevelInfos = {std::make_shared<CreateBatchLevelInfo>()};
    const StreamEdit::Record base = StreamEdit::Split(StreamEdit::Bytes(filled), kDirPos);
    // The entry begins with a 32-bit record count. Skipping its 4 bytes leaves one complete
    // record, which the cases below combine with counts of their own.
    const std::string oneRecord = base.mItems.at(3).mstrBytes.substr(4);

    // A record count beyond the bytes left, or a record that cannot be read
    // after one that can: entries 0 to 2 and the whole records are kept, the
    // entries after them keep their cleared values.
    struct RecordCase
    {
        std::string strItem;
        std::size_t nKept;
    };
    // The first case has a count without data, the second a single unreadable record, the third a
    // good record before an unreadable one. Unlike the optional lists above, this entry fails the
    // read, yet the good record stays in the descriptor.
    const RecordCase records[] = {
        {StreamEdit::Raw(std::uint32_t{1000000}), 0},
        {StreamEdit::Raw(std::uint32_t{1}) + std::string(12, '\0'), 0},
        {StreamEdit::Raw(std::uint32_t{2}) + oneRecord + std::string(12, '\0'), 1},
    };
    for (const RecordCase& c : records) {
        SCOPED_TRACE(c.nKept);
        StreamEdit::Record r = base;
        r.mItems[3] = c.strItem;
        const ModelInfo info = ReadBack(r.Write(), false);
        EXPECT_EQ(info.miMotherModel, -3);
        EXPECT_EQ(info.mBatchLevelNames[2], "/p/b.dkp");
        EXPECT_EQ(info.mBatchLevelInfos.size(), c.nKept);
        // The name and numbers are stored after entry 3, so they show that reading stopped there.
        // Callers must not take a descriptor from a failed read as complete.
        EXPECT_EQ(info.mstrName, "");
        EXPECT_EQ(info.miModelNumber, 0);
        EXPECT_EQ(info.miDatasetNumber, -1);
    }

    // A negative count in any entry that sizes the model fails the read; the
    // entries were all read, the count among them.
    for (std::uint16_t id : {12, 13, 14, 17, 24, 48, 49, 50}) {
        SCOPED_TRACE(id);
        StreamEdit::Record r = base;
        r.mItems[id] = StreamEdit::Raw(std::int32_t{-2});
        const ModelInfo info = ReadBack(r.Write(), false);
        EXPECT_EQ(info.mstrName, "M5");
        EXPECT_EQ(info.miSessionNumber, 4);
        // Zero is the boundary: the same entry with 0 reads successfully, so only negative counts
        // are refused.
        r.mItems[id] = StreamEdit::Raw(std::int32_t{0});
        ReadBack(r.Write(), true);
    }
    // An older file whose orthogonal count (entry 44) exceeds its total
    // (entry 17) leaves a negative predictive count.
    StreamEdit::Record r = base;
    // Entry 49 has to go first, because the old orthogonal count in entry 44 is used in its
    // absence. Then 1 - 2 = -1 fails the read, while 1 - 1 = 0 below is accepted.
    r.mItems.erase(49);
    r.mItems[17] = StreamEdit::Raw(std::int32_t{1});
    r.mItems[44] = StreamEdit::Raw(std::int32_t{2});
    ReadBack(r.Write(), false);
    r.mItems[44] = StreamEdit::Raw(std::int32_t{1});
    EXPECT_EQ(ReadBack(r.Write()).SizePredictiveComponents(), 0);
}

TEST(ModelInfo, BatchLevelCreationRecordsRoundTrip)
{
    ModelInfo info = FilledInfo();
    auto pRecipe = std::make_shared<CreateBatchLevelInfo>();
    BatchLevelComponent scores;
    scores.meType = BatchLevelComponent::SCORES;
    scores.miComponent = 2;
    pRecipe->mvComponents = {scores};
    pRecipe->mbUseAverageBatch = false;
    // A second record with default contents follows the filled one, so a reader that consumed too
    // many or too few bytes of the first would get the second wrong.
    info.mBatchLevelInfos = {pRecipe, std::make_shared<CreateBatchLevelInfo>()};
    const std::string bytes = StreamEdit::Bytes(info);
    ModelInfo read;
    StreamEdit::ReadBytes(bytes, read);
    ASSERT_EQ(read.mBatchLevelInfos.size(), 2u);
    // The records are compared by value, since the read creates objects of its own behind the
    // shared pointers.
    EXPECT_TRUE(*read.mBatchLevelInfos[0] == *pRecipe);
    EXPECT_TRUE(read.mBatchLevelInfos[1]->mvComponents.empty());
    EXPECT_EQ(StreamEdit::Bytes(read), bytes);
}

TEST(ModelInfo, EveryDamagedByteIsReadCleanly)
{
    // Each byte changed in turn: the read succeeds, fails, or reports an
    // error of the library (a refused count or version, a directory of a
    // newer release, text that cannot be converted); it never trips an
    // internal check or sizes anything by a damaged count.
    const std::string bytes = StreamEdit::Bytes(FilledInfo());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string damaged = bytes;
        // XOR with a nonzero constant changes every byte, whatever its value; 0x00 becomes 0x5A
        // and 0x5A becomes 0x00.
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        ModelInfo info;
        try {
            // The result is ignored on purpose, as true and false are both acceptable for a
            // damaged byte. Only the two handlers that add a failure can fail the test; the empty
            // ones accept errors that the library reports.
            StreamEdit::ReadBytes(damaged, info);
        } catch (const Exception&) {
        } catch (const PreconditionViolation& e) {
            ADD_FAILURE() << "byte " << i << ": " << e.what();
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "byte " << i << ": allocation from a damaged count";
        } catch (const std::runtime_error&) {
        }
    }
}

TEST(ModelInfo, ComponentCountsByModelKind)
{
    // The three counts differ, so each result shows which members went into it. Type 4 adds
    // predictive and X-orthogonal components, 2 + 3 = 5, and type 8 takes only the predictive 2.
    // Type 32 reuses the orthogonal members: X for its unique components, Y for its joint ones.
    ModelInfo info;
    info.miNumPredictiveComponents = 2;
    info.miNumXOrthogonal = 3;
    info.miNumYOrthogonal = 4;
    info.meModelType = 4;
    EXPECT_EQ(info.SizeComponents(), 5);
    EXPECT_EQ(info.SizeUniqueComponents(), 0);
    info.meModelType = 8;
    EXPECT_EQ(info.SizeComponents(), 2);
    info.meModelType = 32;
    EXPECT_EQ(info.SizeUniqueComponents(), 3);
    EXPECT_EQ(info.SizeJointComponents(), 4);
}

TEST(ModelInfo, ClassMotherAndExplainedVariation)
{
    ModelInfo info;
    EXPECT_FALSE(info.IsMyClassMother(-3));
    EXPECT_FALSE(info.HasClassMother());
    info.miMotherModel = 3;
    // The sign is ignored on both sides: a mother stored as 3 or -3 matches a question for either.
    // A stored 0 means that there is no mother.
    EXPECT_TRUE(info.IsMyClassMother(-3));
    info.miMotherModel = -3;
    EXPECT_TRUE(info.IsMyClassMother(-3));
    EXPECT_TRUE(info.IsMyClassMother(3));
    EXPECT_FALSE(info.IsMyClassMother(4));

    info.mSSX = Floats({200.0f, 50.0f});
    info.mSSY = Floats({10.0f, -99.0f});
    // Element 1 holds the total sum of squares and element a + 1 what is left after a components.
    // One component thus explains 1 - 50 / 200 = 0.75, and zero components explain 0. Asking for
    // two would need a third element, so it violates the precondition.
    EXPECT_FLOAT_EQ(info.GetR2XCum(0), 0.0f);
    EXPECT_FLOAT_EQ(info.GetR2XCum(1), 0.75f);
    // A missing residual gives a missing result; -99 must not enter the division as if it were a
    // number.
    EXPECT_EQ(info.GetR2YCum(1), -99.0f);
    EXPECT_THROW(info.GetR2XCum(2), PreconditionViolation);
}

TEST(ModelInfo, ExplainedVariationOfAZeroTotalIsMissing)
{
    ModelInfo info;
    info.mSSX = Floats({0.0f, 0.0f});
    info.mSSY = Floats({0.0f, 0.0f});
    // With a total of 0 the ratio is undefined, so the result is missing even for zero components,
    // where a nonzero total gives 0.
    for (int a : {0, 1}) {
        EXPECT_EQ(info.GetR2XCum(a), -99.0f) << a;
        EXPECT_EQ(info.GetR2YCum(a), -99.0f) << a;
    }
}

TEST(ModelInfo, FittedStateIsSettledOnceThroughTheProject)
{
    auto project = ModelTestProject::Make();
    ModelInfo& info = project->AddModel(6, 2);
    // The model counts as fitted because the source has a stream named after its number.
    project->mpSource->mStreams["ncmodel6"] = "x";
    EXPECT_TRUE(info.IsModelFitted(*project));
    EXPECT_TRUE(info.IsModelFitted(*project));
    // Two calls made one query: the first answer is kept in the descriptor, and the second call
    // uses it.
    EXPECT_EQ(project->miFittedQueries, 1);
    EXPECT_EQ(info.GetFittedState(), 1);
    EXPECT_TRUE(project->IsModelFitted(6));
    EXPECT_FALSE(project->IsModelFitted(7));

    // A MOCA model counts as fitted only with unique or joint components.
    ModelInfo& moca = project->AddModel(8, 32);
    // Setting the state directly avoids a query, so the counter is still 1 at the end. For type 32
    // the stored state is not enough, as the component counts are checked on each call.
    moca.SetIsModelFitted(true);
    EXPECT_FALSE(moca.IsModelFitted(*project));
    moca.miNumYOrthogonal = 1;
    EXPECT_TRUE(moca.IsModelFitted(*project));
    EXPECT_EQ(project->miFittedQueries, 1);
}

TEST(ModelInfo, CopyClearAndSwap)
{
    ModelInfo a = FilledInfo();
    ModelInfo b;
    b.swap(a);
    EXPECT_EQ(b.miModelNumber, 5);
    // The swap leaves the former defaults of b in a.
    EXPECT_EQ(a.miModelNumber, 0);
    ModelInfo c(b);
    c.mSSX(1, 1.0f);
    EXPECT_EQ(b.mSSX[1], 100.0f); // copies do not share changes
    c.clear();
    // Comparing the streams shows that clear restores the default of every stored member,
    // including those that are not zero, such as the -1 dataset number.
    EXPECT_EQ(StreamEdit::Bytes(c), StreamEdit::Bytes(ModelInfo()));
}

// ---- names and texts ---------------------------------------------------------------------------

TEST(ModelInfoNames, ModelAndMotherNames)
{
    ModelInfo info;
    info.miModelNumber = 4;
    EXPECT_EQ(info.FormatName(), "M4");
    // Positive numbers are models and negative ones are mothers. The prefix of a mother depends on
    // the batch flag, "CM" or "BM", and the sign is dropped from the text.
    info.miModelNumber = -4;
    EXPECT_EQ(info.FormatName(), "CM4");
    EXPECT_EQ(info.FormatMotherNameLong(), "Class model 4");
    info.mbIsBatchModel = true;
    EXPECT_EQ(info.FormatName(), "BM4");
    EXPECT_EQ(info.FormatMotherNameLong(), "Batch model 4");

    // A member of a group is named by the group's mother number.
    info.miModelNumber = 9;
    info.miMotherModel = -4;
    EXPECT_EQ(info.FormatMotherName(), "BM4");

    ModelInfo phase;
    phase.miModelNumber = 7;
    phase.mbIsBatchModel = true;
    phase.miClassNumber = 2;
    phase.mClassNames = {"Phase A", "Phase B"};
    // A batch model with a class number carries its phase in the name. Class numbers count from 1,
    // so 2 selects the second name; 5 has no name in the list and appears as a number.
    EXPECT_EQ(phase.FormatName(), "M7:Phase B");
    phase.miClassNumber = 5;
    EXPECT_EQ(phase.FormatName(), "M7:5");
}

TEST(ModelInfoNames, TypeTexts)
{
    ModelInfo info;
    info.miModelNumber = 2;
    info.meModelType = 0x401;
    info.miClassNumber = 3;
    info.mClassNames = {"A", "B"};
    EXPECT_EQ(info.GetModelType(), "PCA-Class(3)");
    info.mbHierarchicalClassModel = true;
    // The hierarchical flag shows only while there are no observation classes. Once they are
    // filled in below, the text returns to "PCA-Class" although the flag is still set.
    EXPECT_EQ(info.GetModelType(), "PCA-Hierarchical(3)");
    info.mObservationClasses = NCIntegralVector<int, -99>{1, 2};
    EXPECT_EQ(info.GetModelType(), "PCA-Class(3)");
    info.miClassNumber = 2;
    EXPECT_EQ(info.GetModelType(), "PCA-Class(B)");
    info.meModelType = 0x502;
    // The class number is still 2, but a discriminant type gets no class suffix.
    EXPECT_EQ(info.GetModelType(), "PLS-DA");
    info.meModelType = 2;
    EXPECT_EQ(info.GetModelType(), "PLS");
    info.miModelNumber = -2;
    // A mother has no type text of its own, whatever type code it holds.
    EXPECT_EQ(info.GetModelType(), "");
}

TEST(ModelInfoNames, ClassPhaseNamesAndDescriptions)
{
    ModelInfo info;
    info.mClassNames = {"A", "B"};
    // Class 0 means no class and gives a dash. Numbers outside the list, negative ones included,
    // are returned as text instead of being used as an index.
    EXPECT_EQ(info.GetClassPhaseName(0), "-");
    EXPECT_EQ(info.GetClassPhaseName(2), "B");
    EXPECT_EQ(info.GetClassPhaseName(3), "3");
    EXPECT_EQ(info.GetClassPhaseName(-2), "-2");

    // An empty description is shown as "Untitled", and the clean form turns exactly that text back
    // into an empty one. The comparison respects case, unlike the one for version 8 files, so
    // "untitled" counts as a real description.
    EXPECT_EQ(info.GetDescription(), "Untitled");
    EXPECT_EQ(info.GetCleanDescription(), "");
    info.mstrDescription = "Untitled";
    EXPECT_EQ(info.GetCleanDescription(), "");
    info.mstrDescription = "untitled";
    EXPECT_EQ(info.GetCleanDescription(), "untitled");
    EXPECT_EQ(info.GetDescription(), "untitled");
}

TEST(ModelProjectNames, HierarchicalVariableNames)
{
    ModelInfo info;
    info.miModelNumber = 3;
    info.mstrDescription = "Reactor";
    EXPECT_EQ(ModelProject::GetHierarchicalFormattedVarName(info, false, "t1"), "$M3.t1(Reactor)");
    // The second argument leaves out the description in parentheses; a default description is left
    // out even without it.
    EXPECT_EQ(ModelProject::GetHierarchicalFormattedVarName(info, true, "t1"), "$M3.t1");
    info.mstrDescription = "Untitled";
    EXPECT_EQ(ModelProject::GetHierarchicalFormattedVarName(info, false, "t1"), "$M3.t1");
    // Texts from data are never a format: a "%1%" in a name stays as it is.
    info.mstrDescription = "a%1%b";
    EXPECT_EQ(ModelProject::GetHierarchicalFormattedVarName(info, false, "%2%"), "$M3.%2%(a%1%b)");
}
