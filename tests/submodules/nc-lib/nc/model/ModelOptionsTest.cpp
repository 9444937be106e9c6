/*
 * Round-trips model and prediction options through their stored bytes, then edits the entries of
 * those bytes to imitate older, incomplete and unusual streams. The edited streams of model
 * options start from Changed(): the object is serialised, split into a Record at the position
 * ModelOptionsDirPos finds, altered through mItems or SetVersion, and written again for ReadBytes.
 * The checks then look at the refusal or at the values that land in the target. Two tests stay
 * with plain objects and cover the defaults and the comparison.
 */
#include <gtest/gtest.h>

#include <limits>

#include "StreamEdit.h"
#include "nc/model/ModelOptions.h"
#include "nc/util/NCError.h"

namespace
{
// The own directory of the model options: the only one of capacity 20.
std::size_t ModelOptionsDirPos(const NCModelOptions& options)
{
    // The position comes from a fresh serialisation, so it fits only bytes written from an equal
    // object; the callers split the bytes of the same object they pass here.
    return StreamEdit::FindDirectory(StreamEdit::Bytes(options), 20);
}

// Gives values unlike the defaults checked in DefaultsOfANewObject, for instance 321 iterations
// against 200, so that a field lost in writing or reading can't pass by falling back to its
// default.
NCModelOptions Changed()
{
    NCModelOptions o;
    o.mbBackTransform = false;
    o.mbKeepScaled = true;
    o.miMaxIterations = 321;
    o.mbApplyExclusions = true;
    o.mbRawResiduals = true;
    o.mbSecondResidualFlag = true;
    o.miCVRounds = 5;
    o.mfConfidenceLevel = 0.99f;
    o.mfSecondConfidenceLevel = 0.9f;
    o.mfSignificanceThreshold = 0.01f;
    o.mbNormalizedDModX = false;
    o.mbDModXWeighted = false;
    o.mbCrossValidate = false;
    o.mbSecondStageOrthogonal = true;
    o.miIntSetting = 4;
    o.meCoefficientType = NCModelOptions::ScaledCentered;
    o.mbReconstructWavelets = false;
    o.mfT2ScoreCentre = 0.0f;
    o.mbResolveHierarchicalCoefficients = true;
    o.mbSecondLateFlag = true;
    o.mMOCAOptions.mbFastSearch = false;
    o.mMOCAOptions.mdWeightLimit = -0.5;
    o.mfObsMissingTolerance = 0.25f;
    return o;
}
} // namespace

TEST(ModelOptions, DefaultsOfANewObject)
{
    const NCModelOptions o;
    EXPECT_TRUE(o.mbBackTransform);
    EXPECT_FALSE(o.mbKeepScaled);
    EXPECT_EQ(o.miMaxIterations, 200);
    EXPECT_EQ(o.miCVRounds, 7);
    EXPECT_EQ(o.mfConfidenceLevel, 0.95f);
    EXPECT_EQ(o.mfSignificanceThreshold, 0.05f);
    EXPECT_TRUE(o.mbNormalizedDModX);
    EXPECT_TRUE(o.mbDModXWeighted);
    EXPECT_TRUE(o.mbCrossValidate);
    EXPECT_EQ(o.miIntSetting, -1);
    EXPECT_EQ(o.meCoefficientType, NCModelOptions::Unscaled);
    EXPECT_TRUE(o.mbReconstructWavelets);
    EXPECT_EQ(o.mfT2ScoreCentre, -99.0f);
    EXPECT_TRUE(o.mMOCAOptions.mbFastSearch);
    EXPECT_EQ(o.mMOCAOptions.mdWeightLimit, -0.03);
}

TEST(ModelOptions, WrittenAndReadBackEqualWithTheDirectoriesOfTheFormat)
{
    const NCModelOptions original = Changed();
    const std::string bytes = StreamEdit::Bytes(original);
    NCModelOptions copy;
    ASSERT_TRUE(StreamEdit::ReadBytes(bytes, copy));
    EXPECT_TRUE(copy == original);
    // Writing the copy again must give the same bytes, which also covers stored content that the
    // comparison operator might pass over.
    EXPECT_EQ(StreamEdit::Bytes(copy), bytes);

    const StreamEdit::Record r = StreamEdit::Split(bytes, ModelOptionsDirPos(original));
    EXPECT_EQ(r.mnCapacity, 20);
    std::set<std::uint16_t> ids;
    for (const auto& item : r.mItems)
        ids.insert(item.first);
    // Twenty ids fill the capacity of 20 exactly. Ids 8 and 10 are left out by the writer,
    // although entry 10 is still read from older streams.
    EXPECT_EQ(ids, (std::set<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
    EXPECT_EQ(r.mItems.at(14).mstrBytes, StreamEdit::Raw(std::uint16_t{2}));

    // The prediction options alone: four entries, 0, 1, 2 and 4.
    const NCPredictionOptions prediction(original);
    const std::string predictionBytes = StreamEdit::Bytes(prediction);
    const StreamEdit::Record p = StreamEdit::Split(predictionBytes, StreamEdit::FindDirectory(predictionBytes, 4));
    std::set<std::uint16_t> predictionIDs;
    for (const auto& item : p.mItems)
        predictionIDs.insert(item.first);
    EXPECT_EQ(predictionIDs, (std::set<std::uint16_t>{0, 1, 2, 4}));
    NCPredictionOptions predictionCopy;
    ASSERT_TRUE(StreamEdit::ReadBytes(predictionBytes, predictionCopy));
    EXPECT_TRUE(predictionCopy == prediction);
    // Guards the check above: the copy differs from a default object, so the changed values came
    // from the bytes.
    EXPECT_FALSE(predictionCopy == NCPredictionOptions());
}

TEST(ModelOptions, OlderStreamsWithoutTheLaterEntries)
{
    NCModelOptions original = Changed();
    StreamEdit::Record r = StreamEdit::Split(StreamEdit::Bytes(original), ModelOptionsDirPos(original));
    // Erasing 13 to 21 leaves eleven entries. Entry 10, added next, is the older 32-bit place of
    // the coefficient type, where 3 reads as MLR.
    for (std::uint16_t id = 13; id <= 21; ++id)
        r.mItems.erase(id);
    r.mItems[10] = StreamEdit::Raw(std::int32_t{3});
    NCModelOptions copy;
    ASSERT_TRUE(StreamEdit::ReadBytes(r.Write(), copy));
    // The original held 0.0, so -99 shows the value given when the entry is absent.
    EXPECT_EQ(copy.mfT2ScoreCentre, -99.0f);
    EXPECT_EQ(copy.meCoefficientType, NCModelOptions::MLR);
    EXPECT_FALSE(copy.mbResolveHierarchicalCoefficients);
    EXPECT_TRUE(copy.mbSecondLateFlag);
    EXPECT_FALSE(copy.mbSecondStageOrthogonal);
    // The first MOCA switch of an older stream reads false, unlike a new object's.
    EXPECT_FALSE(copy.mMOCAOptions.mbFastSearch);
    EXPECT_TRUE(copy.mMOCAOptions.mbSortComponents);
    EXPECT_EQ(copy.mMOCAOptions.mdCorrelationLimit, 0.5);
    EXPECT_EQ(copy.mMOCAOptions.mdWeightLimit, -0.03);
    EXPECT_EQ(copy.miCVRounds, 5);

    // Entry 14 wins over entry 10.
    r = StreamEdit::Split(StreamEdit::Bytes(original), ModelOptionsDirPos(original));
    r.mItems[10] = StreamEdit::Raw(std::int32_t{3});
    // The added entry 10 makes 21 items, one more than the written capacity of 20, so the
    // directory has to grow with it.
    r.mnCapacity = 21;
    ASSERT_TRUE(StreamEdit::ReadBytes(r.Write(), copy));
    EXPECT_EQ(copy.meCoefficientType, NCModelOptions::ScaledCentered);

    // Without 14, entry 10 is required.
    r.mItems.erase(14);
    r.mItems.erase(10);
    EXPECT_FALSE(StreamEdit::ReadBytes(r.Write(), copy));
}

TEST(ModelOptions, RefusedStreams)
{
    NCModelOptions original = Changed();
    StreamEdit::Record r = StreamEdit::Split(StreamEdit::Bytes(original), ModelOptionsDirPos(original));
    for (std::uint16_t id : {0, 3, 9, 12}) {
        // A fresh copy per round loses one entry, so a refusal is owed to that entry alone.
        StreamEdit::Record missing = r;
        missing.mItems.erase(id);
        NCModelOptions copy;
        EXPECT_FALSE(StreamEdit::ReadBytes(missing.Write(), copy)) << id;
    }
    StreamEdit::Record wrongVersion = r;
    wrongVersion.SetVersion(2);
    NCModelOptions copy;
    EXPECT_FALSE(StreamEdit::ReadBytes(wrongVersion.Write(), copy));

    // A prediction options record of version 2 is refused.
    std::string predictionBytes = StreamEdit::Bytes(NCPredictionOptions());
    // Two length bytes and two letters take indices 0 to 3, which puts the version at index 4.
    predictionBytes[4] = 2; // "PO" header: length 2, "PO", then the version
    NCPredictionOptions predictionCopy;
    EXPECT_FALSE(StreamEdit::ReadBytes(predictionBytes, predictionCopy));
}

// A coefficient type outside the four kinds is read as it was stored, from
// entry 14 or, without it, from entry 10; the rest of the record is read.
TEST(ModelOptions, UnknownCoefficientTypesAreReadAsStored)
{
    const NCModelOptions original = Changed();
    const StreamEdit::Record base = StreamEdit::Split(StreamEdit::Bytes(original), ModelOptionsDirPos(original));
    struct Case
    {
        bool bEntry14;
        std::int32_t iStored;
    };
    // 0xFFFF must come back from the unsigned 16-bit entry 14 as 65535, not -1. In the signed
    // 32-bit entry 10, -1 keeps its sign and 70000 must not be cut to 16 bits, which would give
    // 4464.
    for (const Case& c : {Case{true, 7}, Case{true, 0xFFFF}, Case{false, 5}, Case{false, -1}, Case{false, 70000}}) {
        SCOPED_TRACE(c.iStored);
        StreamEdit::Record r = base;
        if (c.bEntry14) {
            r.mItems[14] = StreamEdit::Raw(static_cast<std::uint16_t>(c.iStored));
        } else {
            r.mItems.erase(14);
            r.mItems[10] = StreamEdit::Raw(c.iStored);
        }
        NCModelOptions copy;
        ASSERT_TRUE(StreamEdit::ReadBytes(r.Write(), copy));
        EXPECT_EQ(static_cast<std::int32_t>(copy.meCoefficientType), c.iStored);
        EXPECT_EQ(copy.miCVRounds, 5);
        EXPECT_EQ(copy.mfConfidenceLevel, 0.99f);
        EXPECT_EQ(copy.mMOCAOptions.mdWeightLimit, original.mMOCAOptions.mdWeightLimit);
        // Byte equality is expected for entry 14 alone: the writer stores the type there and
        // leaves entry 10 out, so a stream that used entry 10 comes back with other entries.
        if (c.bEntry14) {
            EXPECT_EQ(StreamEdit::Bytes(copy), r.Write());
        }
    }
}

TEST(ModelOptions, ComparisonCoversEveryFieldAndTheMOCARecord)
{
    NCModelOptions a;
    NCModelOptions b;
    EXPECT_TRUE(a == b);
    b.mMOCAOptions.mdWeightLimit = -0.04;
    EXPECT_FALSE(a == b);
    // Starting again from a leaves one difference at a time, so an earlier change can't hide a
    // field that isn't compared.
    b = a;
    b.mfVarMissingTolerance = 0.4f; // a workset option
    EXPECT_FALSE(a == b);
    b = a;
    b.mfT2ScoreCentre = std::numeric_limits<float>::quiet_NaN();
    // Both sides hold the same NaN, so inequality shows a comparison by float value, not by bytes.
    a.mfT2ScoreCentre = b.mfT2ScoreCentre;
    EXPECT_FALSE(a == b); // NaN never equals
    NCModelOptions c(Changed());
    EXPECT_TRUE(c == Changed());
}
