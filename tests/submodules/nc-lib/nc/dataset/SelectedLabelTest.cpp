/*
 * Exercises SelectedLabel through its public calls: a selection is made by position within a
 * series the caller passes, and read back as 1-based positions in such a series. The first test
 * fixes that mapping, the second counts change signals and version steps, and the third sends a
 * label through a stream. Where nothing selected occurs in the caller's series, the answer is [1].
 */
#include <sstream>

#include <gtest/gtest.h>

#include "DatasetTestUtil.h"

#include "nc/dataset/SelectedLabelSignal.h"
#include "nc/dataset/selectedlabel.h"
#include "utl/Precondition.h"

namespace
{
using IV = NCIntegralVector<int, -99>;

struct SignalCounter
{
    // The signal belongs to the class, so changes of any SelectedLabel are counted. The lambda
    // keeps a pointer to this counter, so the destructor must disconnect it.
    SignalCounter() : c(SelectedLabel::msSelectedlabelChange.connect([this](SelectedLabel*) { ++n; })) {}
    ~SignalCounter() { c.disconnect(); }
    int n = 0;
    boost::signals2::connection c;
};
} // namespace

TEST(SelectedLabel, SelectionsAsPositions)
{
    SelectedLabel label;
    EXPECT_EQ(ToStd(label.GetSelectedShortLabel({4, 5, 6})), (std::vector<int>{1}));
    EXPECT_EQ(ToStd(label.GetSelectedLongLabel({})), (std::vector<int>{1}));
    const std::vector<int> series{2, 3, 5};
    label.SetOrRemoveSelected(1, {1}, true); // removes 1: empty becomes [1]
    label.ClearIDs(true);
    label.AddSelectedID(3, series, true);
    label.AddSelectedID(1, series, true);
    // Positions 3 and 1 come back in the order they were added, not sorted.
    EXPECT_EQ(ToStd(label.GetSelectedShortLabel(series)), (std::vector<int>{3, 1}));
    label.ClearIDs(true);
    label.AddSelectedID(3, series, true);
    label.SetOrRemoveSelected(1, {1}, true);
    // The toggle before this line concerns identifier 1, which {2, 3, 5} lacks, so the positions
    // read stay 3 and 1.
    label.AddSelectedID(1, series, true);
    EXPECT_EQ(ToStd(label.GetSelectedShortLabel(series)), (std::vector<int>{3, 1}));
    EXPECT_EQ(ToStd(label.GetSelectedShortLabel({7, 8})), (std::vector<int>{1}));
    EXPECT_THROW(label.AddSelectedID(4, series, true), PreconditionViolation);
}

TEST(SelectedLabel, NotificationsAndCounter)
{
    SelectedLabel label;
    SignalCounter counter;
    const unsigned int start = label.GetVersionCount();
    label.ClearIDs(false); // already [1]
    EXPECT_EQ(counter.n, 0);
    label.AddSelectedID(1, {1, 2}, false); // 1 already selected
    EXPECT_EQ(counter.n, 0);
    label.AddSelectedID(2, {1, 2}, false);
    EXPECT_EQ(counter.n, 1);
    label.SetOrRemoveSelected(2, {1, 2}, false);
    // Taking away the last entry falls back to [1] and still signals: one addition and two
    // removals make 3.
    label.SetOrRemoveSelected(1, {1, 2}, false); // only one left: stays [1]
    EXPECT_EQ(counter.n, 3);
    EXPECT_EQ(ToStd(label.GetSelectedLongLabel({1, 2})), (std::vector<int>{1}));
    EXPECT_EQ(label.GetVersionCount(), start + 3);
}

TEST(SelectedLabel, StreamRestoresSelectionsAndCounter)
{
    SelectedLabel label;
    label.AddSelectedID(2, {1, 2}, true);
    std::stringstream ss;
    ss << label;
    const unsigned int stored = label.GetVersionCount();
    label.AddSelectedID(2, {1, 2}, false);
    // The version must have moved on here, or the comparison of back with stored would prove
    // nothing.
    EXPECT_NE(label.GetVersionCount(), stored);
    SelectedLabel back;
    ss >> back;
    ASSERT_FALSE(ss.fail());
    EXPECT_EQ(back.GetVersionCount(), stored);
    EXPECT_EQ(ToStd(back.GetSelectedShortLabel({1, 2})), (std::vector<int>{1, 2}));
    EXPECT_EQ(ToStd(back.GetSelectedLongLabel({1, 2})), (std::vector<int>{1}));
}
