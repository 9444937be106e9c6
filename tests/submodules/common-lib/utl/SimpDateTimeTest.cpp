/*
 * Pins down the byte form, limits and arithmetic of SimpDuration and SimpDateTime. Both are stored
 * as a signed 64-bit count of milliseconds, least significant byte first: a duration puts one
 * marker byte before it, a date-time puts a second marker before that and counts from the start of
 * 1900. Bytes yields the actual bytes and Le the expected count. The reading tests tell two
 * outcomes apart: a wrong first marker leaves the object as it was, while a count out of range
 * turns it into not-a-date-time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "utl/SimpDateTime.h"

using namespace DvTimeUtl;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

namespace
{
// Returns what was written even if WriteToStream fails, because the tests also fix the bytes that
// a refused value leaves in the stream.
std::string Bytes(const SimpDateTime& t, bool* ok = nullptr)
{
    std::ostringstream os;
    const bool r = t.WriteToStream(os);
    if (ok)
        *ok = r;
    return os.str();
}

// The cast to unsigned keeps the shifts free of sign questions. For example, -1500 is
// FFFFFFFFFFFFFA24 in hex, so the bytes are 24, FA and six times FF.
std::string Le(int64_t ms)
{
    std::string s;
    auto u = static_cast<uint64_t>(ms);
    for (int i = 0; i < 8; ++i, u >>= 8)
        s += static_cast<char>(u & 0xFF);
    return s;
}
} // namespace

TEST(SimpDuration, RoundingAndStreamForm)
{
    EXPECT_EQ(SimpDuration(90.25L).GetDuration().total_microseconds(), 90250000);
    // Seconds are rounded to whole milliseconds, a half going away from zero: 0.4 ms becomes 0,
    // 0.5 ms becomes 1 and -0.5 ms becomes -1.
    EXPECT_EQ(SimpDuration(0.0004L).GetDuration().total_microseconds(), 0);
    EXPECT_EQ(SimpDuration(0.0005L).GetDuration().total_microseconds(), 1000);
    EXPECT_EQ(SimpDuration(-0.0005L).GetDuration().total_microseconds(), -1000);
    EXPECT_TRUE(SimpDuration(1e300L).GetDuration().is_not_a_date_time());

    std::ostringstream os;
    EXPECT_TRUE(SimpDuration(-1.5L).WriteToStream(os));
    EXPECT_EQ(os.str(), std::string(1, '\1') + Le(-1500));
    std::istringstream is(os.str());
    SimpDuration d;
    EXPECT_TRUE(d.ReadFromStream(is));
    EXPECT_EQ(d.GetDuration(), boost::posix_time::milliseconds(-1500));

    SimpDuration keep(2.0L);
    std::istringstream wrong(std::string(1, '\2') + Le(5));
    EXPECT_FALSE(keep.ReadFromStream(wrong));
    EXPECT_EQ(keep.GetDuration(), boost::posix_time::seconds(2));
    // A count whose microseconds do not fit 64 bits: not-a-date-time.
    std::istringstream huge(std::string(1, '\1') + Le(INT64_MAX));
    EXPECT_FALSE(keep.ReadFromStream(huge));
    EXPECT_TRUE(keep.GetDuration().is_not_a_date_time());
    SimpDuration low(2.0L);
    // Even a hundredth of the smallest count is too much: multiplied by 1000 for microseconds it
    // is ten times what 64 bits hold.
    std::istringstream hugeNegative(std::string(1, '\1') + Le(INT64_MIN / 100));
    EXPECT_FALSE(low.ReadFromStream(hugeNegative));
    EXPECT_TRUE(low.GetDuration().is_not_a_date_time());
    // Only three of the eight count bytes follow the marker.
    std::istringstream shortRead(std::string(1, '\1') + "abc");
    EXPECT_FALSE(keep.ReadFromStream(shortRead));
}

TEST(SimpDuration, SecondsThatAreNotFinite)
{
    for (const long double seconds :
         {std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::infinity(),
          -std::numeric_limits<long double>::infinity()}) {
        // Ordered comparisons with NaN are false, so a check that only asks for too small or too
        // large would let it through; the infinities alone would not show that.
        const SimpDuration d(seconds);
        EXPECT_TRUE(d.GetDuration().is_not_a_date_time()) << seconds;
        // Written as the marker alone, and refused.
        std::ostringstream os;
        EXPECT_FALSE(d.WriteToStream(os)) << seconds;
        EXPECT_EQ(os.str(), "\1") << seconds;
    }
}

TEST(SimpDateTime, StreamForm)
{
    bool ok = false;
    // The length is passed because the text contains zero bytes, the first of which would
    // otherwise end the string.
    EXPECT_EQ(Bytes(SimpDateTime(time_from_string("1900-01-01 00:00:00.001")), &ok),
              std::string("\1\1\1\0\0\0\0\0\0\0", 10));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Bytes(SimpDateTime(time_from_string("1899-12-31 23:59:59"))), "\1\1" + Le(-1000));
    // Parts of a millisecond are cut towards zero here, not rounded as in SimpDuration: 900
    // microseconds after the epoch and 900 before it both give 0.
    EXPECT_EQ(Bytes(SimpDateTime(time_from_string("1900-01-01 00:00:00.000900"))), "\1\1" + Le(0));
    EXPECT_EQ(Bytes(SimpDateTime(time_from_string("1899-12-31 23:59:59.999100"))), "\1\1" + Le(0));
    EXPECT_EQ(Bytes(SimpDateTime(ptime(boost::posix_time::not_a_date_time)), &ok), "\1");
    EXPECT_FALSE(ok);
    EXPECT_EQ(Bytes(SimpDateTime(ptime(boost::posix_time::pos_infin)), &ok), "\1");
    EXPECT_FALSE(ok);

    const ptime t = time_from_string("2024-01-05 10:11:12.345");
    std::istringstream is(Bytes(SimpDateTime(t)));
    SimpDateTime back;
    EXPECT_TRUE(back.ReadFromStream(is));
    EXPECT_EQ(back.GetTime(), t);
}

TEST(SimpDateTime, ReadingBadInput)
{
    const ptime t = time_from_string("2024-01-05 10:11:12");
    SimpDateTime v(t);
    std::istringstream first(std::string("\2\1", 2) + Le(0));
    EXPECT_FALSE(v.ReadFromStream(first));
    EXPECT_EQ(v.GetTime(), t);
    // A wrong inner marker on a good stream: not-a-date-time, and the
    // stream goes on behind the two markers.
    std::istringstream second(std::string("\1\2", 2) + Le(0));
    EXPECT_TRUE(v.ReadFromStream(second));
    EXPECT_TRUE(v.GetTime().is_not_a_date_time());
    EXPECT_EQ(static_cast<std::streamoff>(second.tellg()), 2);
    // A stream that ends before the inner marker: not-a-date-time and false.
    SimpDateTime u(t);
    std::istringstream ends(std::string(1, '\1'));
    EXPECT_FALSE(u.ReadFromStream(ends));
    EXPECT_TRUE(u.GetTime().is_not_a_date_time());
    // Far beyond the calendar: refused instead of wrapping to a bogus date.
    SimpDateTime w(t);
    std::istringstream far(std::string("\1\1", 2) + Le(int64_t(1) << 60));
    EXPECT_FALSE(w.ReadFromStream(far));
    EXPECT_TRUE(w.GetTime().is_not_a_date_time());
    std::istringstream empty("");
    EXPECT_FALSE(w.ReadFromStream(empty));
}

TEST(SimpDateTime, ReadingTimesOutsideTheCalendar)
{
    // Milliseconds from the stream epoch to the first and past the last
    // instant of the years 1400 to 9999.
    const ptime epoch(boost::gregorian::date(1900, 1, 1));
    // The lowest accepted count is negative: 182621 days before the epoch, which is
    // -15778454400000 ms.
    const int64_t first = (ptime(boost::gregorian::date(1400, 1, 1)) - epoch).total_milliseconds();
    const int64_t end =
        (ptime(boost::gregorian::date(9999, 12, 31)) + boost::posix_time::hours(24) - epoch).total_milliseconds();
    struct Case
    {
        int64_t ms;
        bool inside;
    };
    // Each bound is tried from both sides: first is still accepted, while end is already one
    // millisecond too far.
    const Case cases[] = {{first - 1, false}, {first, true}, {end - 1, true}, {end, false}, {end + 86400000, false}};
    for (const Case& c : cases) {
        SimpDateTime v(time_from_string("2024-01-05 10:11:12"));
        std::istringstream is(std::string("\1\1", 2) + Le(c.ms));
        EXPECT_EQ(v.ReadFromStream(is), c.inside) << c.ms;
        if (c.inside)
            EXPECT_EQ(v.GetTime(), epoch + boost::posix_time::milliseconds(c.ms)) << c.ms;
        else
            EXPECT_TRUE(v.GetTime().is_not_a_date_time()) << c.ms;
    }
}

TEST(SimpDateTime, FieldsArithmeticAndParsing)
{
    // The date must exist in the calendar, but a time of day beyond its range carries over: hour
    // 25 becomes 01:00 on the next day, and 1500 ms become 1.5 seconds.
    EXPECT_THROW(SimpDateTime(2024, 2, 30, 0, 0, 0, 0, true), std::out_of_range);
    EXPECT_THROW(SimpDateTime(1399, 1, 1, 0, 0, 0, 0, true), std::out_of_range);
    EXPECT_EQ(SimpDateTime(2024, 1, 1, 25, 0, 0, 0, true).GetTime(), time_from_string("2024-01-02 01:00:00"));
    EXPECT_EQ(SimpDateTime(2024, 1, 1, 0, 0, 0, 1500, true).GetTime(), time_from_string("2024-01-01 00:00:01.500"));
    EXPECT_EQ((SimpDateTime(time_from_string("2024-02-28 12:00:00")) + boost::gregorian::days(1)).GetTime(),
              time_from_string("2024-02-29 12:00:00"));
    EXPECT_EQ((SimpDateTime(time_from_string("2024-03-01 12:00:00")) + boost::gregorian::days(-1)).GetTime(),
              time_from_string("2024-02-29 12:00:00"));

    EXPECT_EQ(SimpDateTime::ParseISOExtended("2024-01-05 10:11:12.5").GetTime(),
              time_from_string("2024-01-05 10:11:12.500000"));
    // Text that cannot be parsed gives not-a-date-time, not an exception.
    EXPECT_TRUE(SimpDateTime::ParseISOExtended("not a date").GetTime().is_not_a_date_time());
    EXPECT_TRUE(SimpDateTime::ParseISOExtended("").GetTime().is_not_a_date_time());
}

// With false as the last argument the fields are local time, converted to UTC by the zone in TZ.
// XST-2 lies two hours east, so 12:00 becomes 10:00.
TEST(SimpDateTime, LocalFields)
{
    const char* old = std::getenv("TZ");
    // The text is copied because setenv may invalidate the string that getenv returned; afterwards
    // the pointer only tells whether TZ was set at all.
    const std::string saved = old ? old : "";
    setenv("TZ", "XST-2", 1);
    tzset();
    EXPECT_EQ(SimpDateTime(2024, 1, 5, 12, 0, 0, 0, false).GetTime(), time_from_string("2024-01-05 10:00:00"));
    // Local fields from 1969 give not-a-date-time, although the stream form reaches back to 1400.
    EXPECT_TRUE(SimpDateTime(1969, 6, 1, 0, 0, 0, 0, false).GetTime().is_not_a_date_time());
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library take up the restored TZ, so that later tests do not run in the zone set
    // here.
    tzset();
}
