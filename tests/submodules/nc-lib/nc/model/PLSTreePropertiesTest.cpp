/*
 * Checks a PLS-Tree settings object by sending it through its two storage forms, a binary stream
 * record and a configuration section, and comparing what comes back. The stream tests share two
 * helpers that write and read a record in memory. StreamEdit takes the written bytes apart so a
 * test can inspect or drop entries and read the rebuilt record.
 */
#include <gtest/gtest.h>

#include "StreamEdit.h"
#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/model/PLSTreeProperties.h"
#include "utl/IniSection.h"

namespace kr_test_PLSTreePropertiesTest
{

namespace
{
// The light record alone, as an owner writes it: header, then UnLoad.
std::string LightBytes(const PLSTreeProperties& props)
{
    std::ostringstream os(std::ios::out | std::ios::binary);
    EXPECT_TRUE(WriteToStream(props, os));
    return os.str();
}

bool ReadLight(const std::string& bytes, PLSTreeProperties& props)
{
    std::istringstream is(bytes, std::ios::in | std::ios::binary);
    return ReadFromStream(props, is, false);
}

// Offset just past the header, where StreamEdit::Split starts; it depends on the type name, so it
// must be the name the record is written under.
const std::size_t kDirPos = StreamEdit::HeaderSize("PLSTREE");
} // namespace

TEST(PLSTreeProperties, DefaultsDepthAndComponents)
{
    PLSTreeProperties props;
    EXPECT_EQ(props.GetDepth(), 4);
    EXPECT_EQ(props.GetComponents(), -1);
    EXPECT_EQ(props.GetCalcTypeStr(), "PLS-Tree");
    EXPECT_FALSE(props.IsChanged());
    // Unlike SetDepth below, setting the components leaves the changed flag alone.
    props.SetComponents(3);
    EXPECT_EQ(props.GetComponents(), 3);
    EXPECT_FALSE(props.IsChanged());
    props.SetDepth(4); // -1 stored, so 4 is a change even though it reads the same
    EXPECT_TRUE(props.IsChanged());
    EXPECT_EQ(props.GetDepth(), 4);

    const PLSTreeProperties given(0.4f, 0.1f, 7, 12);
    EXPECT_EQ(given.mfAlpha, 0.4f);
    EXPECT_EQ(given.miParentModel, 7);
    EXPECT_EQ(given.miMinNumObservations, 12);
    EXPECT_EQ(given.mfSplitValue, -99.0f);
}

TEST(PLSTreeProperties, StreamedRecordHasNineItemsAndReadsBackEqual)
{
    PLSTreeProperties props(0.25f, 0.5f, 3, 9);
    props.mfSplitValue = 1.5f;
    props.mfYMin = -2.0f;
    props.mfYMax = 8.0f;
    props.SetDepth(6);
    props.SetComponents(2);
    const std::string bytes = LightBytes(props);
    const StreamEdit::Record r = StreamEdit::Split(bytes, kDirPos);
    EXPECT_EQ(r.mnCapacity, 9);
    std::set<std::uint16_t> ids;
    for (const auto& item : r.mItems)
        ids.insert(item.first);
    // Ids 6 and 7 are not used, so nine items end at id 10.
    EXPECT_EQ(ids, (std::set<std::uint16_t>{0, 1, 2, 3, 4, 5, 8, 9, 10}));

    PLSTreeProperties copy;
    ASSERT_TRUE(ReadLight(bytes, copy));
    EXPECT_EQ(copy, props);
    EXPECT_FALSE(copy.IsChanged());
    // Writing the copy again also catches a difference that operator== might not compare.
    EXPECT_EQ(LightBytes(copy), bytes);
}

TEST(PLSTreeProperties, OptionalAndRequiredEntries)
{
    StreamEdit::Record r = StreamEdit::Split(LightBytes(PLSTreeProperties(0.2f, 0.3f, 1, 9)), kDirPos);
    for (std::uint16_t id : {8, 9, 10})
        r.mItems.erase(id);
    // Start from non-default values: the read must replace depth 2 and components 5 with defaults
    // and clear the flag raised by SetDepth, not just skip the absent entries.
    PLSTreeProperties props;
    props.SetDepth(2);
    props.SetComponents(5);
    ASSERT_TRUE(ReadLight(r.Write(), props));
    EXPECT_EQ(props.miMinNumObservations, 5);
    EXPECT_EQ(props.GetDepth(), 4);
    EXPECT_EQ(props.GetComponents(), -1);
    EXPECT_EQ(props.miParentModel, 1);
    EXPECT_FALSE(props.IsChanged());

    // Entry 3 is required, and its absence is reported by an exception, not by a false return.
    r.mItems.erase(3);
    try {
        ReadLight(r.Write(), props);
        ADD_FAILURE() << "a record without entry 3 was read";
    } catch (const DvStreamError& e) {
        EXPECT_EQ(e.GetInvariantText(), "ReadFromStreamDir failed.");
    }
}

TEST(PLSTreeProperties, ConfigurationSectionKeepsEverySetting)
{
    PLSTreeProperties props(0.125f, 0.75f, 4, 11);
    props.mfSplitValue = 2.5f;
    props.SetDepth(3);
    props.SetComponents(2);
    IniFileSection section;
    props.WriteToSection(&section);
    int iDepth = 0;
    ASSERT_TRUE(section.ReadInt("Depth", iDepth));
    EXPECT_EQ(iDepth, 3);

    PLSTreeProperties copy;
    // A differing depth also raises the changed flag, so the read has to overwrite the one and
    // clear the other.
    copy.SetDepth(9);
    EXPECT_TRUE(copy.ReadFromSection(&section));
    EXPECT_EQ(copy, props);
    EXPECT_FALSE(copy.IsChanged());
}
} // namespace kr_test_PLSTreePropertiesTest
