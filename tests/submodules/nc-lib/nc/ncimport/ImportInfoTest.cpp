/*
 * Tests the numbered list of conditional delete entries that ImportInfo keeps in a settings
 * section. One test writes, reads and removes entries and watches them through a second object on
 * the same section; the other reads entries from an XML data file. Entries count from 1, and -1
 * means the last one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "nc/ncimport/ImportInfo.h"
#include "nc/util/NCError.h"
#include "utl/XmlSection.h"

TEST(ImportInfo, ConditionalDeleteEntries)
{
    ImportInfo info;
    // Filled with values beforehand, so the checks below can tell whether a failed read resets
    // them.
    std::string item = "x", condition = "y";
    int value = 9;
    std::vector<std::string> batches{"keep"};
    EXPECT_FALSE(info.ReadConditionalDeleteSection(1, item, condition, value, batches));
    EXPECT_THROW(info.WriteConditionalDeleteSection("A", "cond", 1, nullptr), NCError) << "no section";
    EXPECT_EQ(info.GetNumConditionalDeleteEntries(), 0);

    // After Init, even with null, there is a section to write to; before it, writing throws.
    info.Init(nullptr);
    EXPECT_EQ(info.GetNumConditionalDeleteEntries(), 0);
    // With a section but no such entry, the read returns false and clears the item and the value.
    for (int i : {1, -1}) {
        EXPECT_FALSE(info.ReadConditionalDeleteSection(i, item, condition, value, batches));
        EXPECT_EQ(item, "");
        EXPECT_EQ(value, 0);
    }
    // Removing from an empty list must do nothing.
    info.RemoveLastConditionalDeleteEntry();
    // Taken before any entry is written, to show later that the section is shared and not a
    // snapshot.
    const auto pEarlier = info.GetSection();
    info.WriteConditionalDeleteSection("A", "cond", 1, nullptr);
    const std::vector<std::string> two{"B1", "B2"};
    info.WriteConditionalDeleteSection("B", "cond", 2, &two);
    EXPECT_EQ(info.GetNumConditionalDeleteEntries(), 2);
    ASSERT_TRUE(info.ReadConditionalDeleteSection(-1, item, condition, value, batches));
    EXPECT_EQ(item, "B");
    EXPECT_EQ(value, 2);
    EXPECT_EQ(batches, two);
    // An entry without batch names leaves the caller's vector as it was, so a caller reusing one
    // vector must clear it between reads.
    batches = {"mine"};
    ASSERT_TRUE(info.ReadConditionalDeleteSection(1, item, condition, value, batches));
    EXPECT_EQ(item, "A");
    EXPECT_EQ(batches, std::vector<std::string>{"mine"}) << "entry 1 has no batch names";
    EXPECT_FALSE(info.ReadConditionalDeleteSection(3, item, condition, value, batches));
    EXPECT_FALSE(info.ReadConditionalDeleteSection(0, item, condition, value, batches));

    // A view taken earlier sees the entries.
    ImportInfo viewer;
    viewer.SetSection(pEarlier.get());
    EXPECT_EQ(viewer.GetNumConditionalDeleteEntries(), 2);
    // Later entries move up: B was entry 2 and is now entry 1, also for the viewer.
    info.RemoveConditionalDeleteEntry(1);
    EXPECT_EQ(viewer.GetNumConditionalDeleteEntries(), 1);
    ASSERT_TRUE(viewer.ReadConditionalDeleteSection(1, item, condition, value, batches));
    EXPECT_EQ(item, "B");
    viewer.SetSection(nullptr);
    EXPECT_EQ(viewer.GetNumConditionalDeleteEntries(), 0);
}

TEST(ImportInfo, ReadsASectionWrittenByXmlEtree)
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/batch/importinfo.xml");
    ASSERT_TRUE(in.good());
    TinyXML2Section document(in);
    // The section may be at the top level or inside ProjectSettings. ChangeSection moves the
    // document itself, so the second lookup starts from there.
    auto pInfo = document.CopyAndChangeSubSection("ImportInfo");
    if (!pInfo) {
        document.ChangeSection("ProjectSettings");
        pInfo = document.CopyAndChangeSubSection("ImportInfo");
    }
    ASSERT_TRUE(pInfo);
    ImportInfo info;
    info.SetSection(pInfo.get());
    EXPECT_EQ(info.GetNumConditionalDeleteEntries(), 3);
    std::string item, condition;
    int value = -1;
    std::vector<std::string> batches;
    ASSERT_TRUE(info.ReadConditionalDeleteSection(2, item, condition, value, batches));
    EXPECT_EQ(item, "B");
    EXPECT_EQ(condition, "cond");
    EXPECT_EQ(value, 2);
    EXPECT_EQ(batches, (std::vector<std::string>{"B1", "B2"}));
    // The read still succeeds when the value cannot be taken as a whole number; it yields 0, which
    // the caller cannot tell from a stored 0.
    ASSERT_TRUE(info.ReadConditionalDeleteSection(3, item, condition, value, batches));
    EXPECT_EQ(condition, "<");
    EXPECT_EQ(value, 0) << "a value that is not a whole number";
}
