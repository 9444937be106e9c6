// Damaged stored records of a selected-label set and of a date-time
// variable: an empty selection list reads back as the one-entry default, and
// a parse type, time accuracy or origin date out of range refuses the record.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DatasetTestUtil.h"

#include "dvstream/BinaryIO.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/selectedlabel.h"

namespace
{
using IV = NCIntegralVector<int, -99>;
namespace bpt = boost::posix_time;

// A selected-label record with the given long and short selection lists.
std::string LabelRecord(const IV& longSelection, const IV& shortSelection)
{
    std::stringstream ss;
    SelectedLabel::MyStreamableData.Write(ss);
    SelectedLabel base;
    base.UStreamBase::UStreamableStartWrite(ss);
    OutputStreamDirectory dir(ss, 3);
    WriteToStream(std::uint32_t{7}, dir.GetOutput(0));
    dir.GetOutput(1) << longSelection;
    dir.GetOutput(2) << shortSelection;
    dir.Close();
    return ss.str();
}

// The stored entries of a date-time variable record that the cases vary; the
// formats are always there. Without `origin` the origin comes from the older
// entries `parts` (year, month, day, hour, minute, second, millisecond).
struct DateTimeEntries
{
    std::optional<std::int16_t> parse = 2;
    std::optional<std::int16_t> accuracy = 4;
    bool origin = true;
    std::optional<std::array<std::int32_t, 8>> parts;
};

std::string DateTimeRecord(const DateTimeEntries& e)
{
    std::stringstream ss;
    DateTimeVariableInfo::MyStreamableData.Write(ss);
    const DvTimeUtl::SimpDateTime origin(bpt::ptime(boost::gregorian::date(2020, 1, 1)));
    DateTimeVariableInfo base("T", 5u, DvTimeUtl::ExactFormat, "dd/MM/yyyy", "yyyy-MM-dd HH:mm:ss", origin,
                              DvTimeUtl::Minute);
    base.VariableInfo::UStreamableStartWrite(ss);
    OutputStreamDirectory dir(ss, 13);
    if (e.parse)
        WriteTwoBytes(&*e.parse, 1, dir.GetOutput(0));
    WriteToStream(std::string("dd/MM/yyyy"), dir.GetOutput(1));
    WriteToStream(std::string("yyyy-MM-dd HH:mm:ss"), dir.GetOutput(2));
    for (int k = 0; e.parts && k < 8; ++k)
        WriteFourBytes(&(*e.parts)[static_cast<std::size_t>(k)], 1, dir.GetOutput(static_cast<std::uint16_t>(3 + k)));
    if (e.accuracy)
        WriteTwoBytes(&*e.accuracy, 1, dir.GetOutput(11));
    if (e.origin)
        origin.WriteToStream(dir.GetOutput(12));
    dir.Close();
    return ss.str();
}

DateTimeEntries OldOrigin(std::int32_t year, std::int32_t month, std::int32_t day)
{
    DateTimeEntries e;
    e.origin = false;
    e.parts = std::array<std::int32_t, 8>{year, month, day, 6, 30, 0, 0, 0};
    return e;
}
} // namespace

TEST(DamagedRecords, EmptySelectionsReadAsTheDefaultAndOutOfRangeDateEntriesAreRefused)
{
    const std::vector<int> series{1, 2};
    const IV one{1};
    const struct
    {
        const char* what;
        std::string bytes;
    } labels[] = {
        {"both lists stored", LabelRecord(one, one)},
        {"empty long list", LabelRecord(IV(), one)},
        {"empty short list", LabelRecord(one, IV())},
        {"both lists empty", LabelRecord(IV(), IV())},
    };
    for (const auto& c : labels) {
        SCOPED_TRACE(c.what);
        std::stringstream in(c.bytes);
        SelectedLabel label;
        ASSERT_TRUE(label.UStreamableStartRead(in));
        // The default selection stays beside a newly chosen series.
        label.AddSelectedID(2, series, false);
        label.AddSelectedID(2, series, true);
        EXPECT_EQ(ToStd(label.GetSelectedLongLabel(series)), (std::vector<int>{1, 2}));
        EXPECT_EQ(ToStd(label.GetSelectedShortLabel(series)), (std::vector<int>{1, 2}));
    }

    DateTimeEntries parse4, parseNegative, accuracy7, accuracyNegative;
    parse4.parse = 4;
    parseNegative.parse = -1;
    accuracy7.accuracy = 7;
    accuracyNegative.accuracy = -1;
    const struct
    {
        const char* what;
        std::string bytes;
        std::optional<bpt::ptime> origin; // none: the record is refused
    } dates[] = {
        {"every entry in range", DateTimeRecord({}), bpt::ptime(boost::gregorian::date(2020, 1, 1))},
        {"origin of the older entries", DateTimeRecord(OldOrigin(2021, 3, 4)),
         bpt::ptime(boost::gregorian::date(2021, 3, 4), bpt::hours(6) + bpt::minutes(30))},
        {"parse type 4", DateTimeRecord(parse4), std::nullopt},
        {"parse type -1", DateTimeRecord(parseNegative), std::nullopt},
        {"accuracy 7", DateTimeRecord(accuracy7), std::nullopt},
        {"accuracy -1", DateTimeRecord(accuracyNegative), std::nullopt},
        // 70000 and 65537 would wrap to a valid year, month or day.
        {"year 70000", DateTimeRecord(OldOrigin(70000, 1, 1)), std::nullopt},
        {"year 10000", DateTimeRecord(OldOrigin(10000, 1, 1)), std::nullopt},
        {"month 65537", DateTimeRecord(OldOrigin(2021, 65537, 1)), std::nullopt},
        {"day 65537", DateTimeRecord(OldOrigin(2021, 1, 65537)), std::nullopt},
        {"30 February", DateTimeRecord(OldOrigin(2021, 2, 30)), std::nullopt},
    };
    for (const auto& c : dates) {
        SCOPED_TRACE(c.what);
        std::stringstream in(c.bytes);
        DateTimeVariableInfo info;
        const bool bRead = info.UStreamableStartRead(in);
        EXPECT_EQ(bRead, c.origin.has_value());
        if (bRead && c.origin) {
            EXPECT_EQ(info.GetOrigin().GetTime(), *c.origin);
        }
    }
}
