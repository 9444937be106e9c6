/*
 * Converts durations and UTC times to and from a marked stream of whole milliseconds, and builds
 * times from calendar fields or ISO text. A date-time is stored as its distance from Epoch through
 * SimpDuration, so its form carries two markers, one for each class. Values that cannot be
 * represented become not-a-date-time. The readers check ranges before they do arithmetic, because
 * the bytes may hold any 64-bit count.
 */
#include "utl/SimpDateTime.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/date_time/time_facet.hpp>

#include "utl/DvTime.h"

namespace DvTimeUtl
{
namespace
{
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

// The largest millisecond count whose microseconds fit a 64-bit count.
constexpr int64_t kMaxMilliseconds = std::numeric_limits<int64_t>::max() / 1000 - 1;

bool WriteMarker(std::ostream& os)
{
    os.put(static_cast<char>(1));
    return os.good();
}

bool ReadMarker(std::istream& is)
{
    const int c = is.get();
    return is.good() && c == 1;
}

void WriteInt64(std::ostream& os, int64_t v)
{
    // Shifting the bytes out one by one fixes the order as lowest first, whatever the byte order
    // of the machine.
    char bytes[8];
    auto u = static_cast<uint64_t>(v);
    for (char& b : bytes) {
        b = static_cast<char>(u & 0xFF);
        u >>= 8;
    }
    os.write(bytes, 8);
}

bool ReadInt64(std::istream& is, int64_t& v)
{
    unsigned char bytes[8];
    if (!is.read(reinterpret_cast<char*>(bytes), 8))
        return false;
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | bytes[i];
    v = static_cast<int64_t>(u);
    return true;
}
} // namespace

SimpDuration::SimpDuration(long double seconds)
{
    // Halves move away from zero: 0.0625 seconds is 62.5 ms and gives 63, and -0.0625 gives -63.
    const double ms = std::round(static_cast<double>(seconds * 1000.0L));
    // The range is tested before the cast, because converting a double that does not fit an
    // int64_t is undefined.
    if (!std::isfinite(ms) || std::fabs(ms) > static_cast<double>(kMaxMilliseconds))
        mDuration = time_duration(boost::posix_time::not_a_date_time);
    else
        mDuration = boost::posix_time::microseconds(static_cast<int64_t>(ms) * 1000);
}

bool SimpDuration::WriteToStream(std::ostream& os) const
{
    // The marker goes out before the value is tested, so a special duration leaves one byte in the
    // stream, a normal one nine.
    if (!WriteMarker(os) || mDuration.is_special())
        return false;
    WriteInt64(os, mDuration.total_microseconds() / 1000);
    return os.good();
}

bool SimpDuration::ReadFromStream(std::istream& is)
{
    if (!ReadMarker(is))
        return false;
    int64_t ms = 0;
    if (!ReadInt64(is, ms))
        return false;
    // Tested before the multiplication by 1000, which could overflow otherwise. The nine bytes
    // have been consumed by then.
    if (ms > kMaxMilliseconds || ms < -kMaxMilliseconds) {
        mDuration = time_duration(boost::posix_time::not_a_date_time);
        return false;
    }
    mDuration = boost::posix_time::microseconds(ms * 1000);
    return is.good();
}

ptime SimpDateTime::Epoch()
{
    return ptime(boost::gregorian::date(1900, 1, 1));
}

SimpDateTime::SimpDateTime(short year, short month, short day, short hour, short minute, short second,
                           long milliseconds, bool fieldsAreUtc)
{
    const boost::gregorian::date d(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                   static_cast<unsigned short>(day));
    // Only the date is validated; the rest is added as durations. Hour 25 on 5 January therefore
    // gives 01:00 on 6 January.
    ptime v = ptime(d) + boost::posix_time::hours(hour) + boost::posix_time::minutes(minute) +
              boost::posix_time::seconds(second) + boost::posix_time::milliseconds(milliseconds);
    if (!fieldsAreUtc) {
        // ToLocalTime reads the fields as if they were UTC, and the difference is the local
        // offset. If it turns 12:00 into 14:00, the offset is two hours and the result is 10:00.
        const ptime local = ToLocalTime(v);
        v = local.is_not_a_date_time() ? ptime(boost::posix_time::not_a_date_time) : v - (local - v);
    }
    mTime = v;
}

bool SimpDateTime::WriteToStream(std::ostream& os) const
{
    if (!WriteMarker(os) || mTime.is_special())
        return false;
    return SimpDuration(mTime - Epoch()).WriteToStream(os);
}

bool SimpDateTime::ReadFromStream(std::istream& is)
{
    if (!ReadMarker(is))
        return false;
    // A wrong marker of the duration reads as not-a-date-time; the stream
    // goes on behind it.
    const bool bDurationMarker = is.peek() == 1;
    // Starts as not-a-date-time, so that a read that keeps the old value, on a wrong marker or too
    // few bytes, is caught by the test for special values.
    SimpDuration d{time_duration(boost::posix_time::not_a_date_time)};
    const bool ok = d.ReadFromStream(is);
    if (d.GetDuration().is_special()) {
        mTime = ptime(boost::posix_time::not_a_date_time);
        return bDurationMarker ? ok : is.good();
    }
    // Only times within the calendar's years 1400 to 9999 are accepted.
    static const ptime first(boost::gregorian::date(1400, 1, 1));
    // An exclusive bound: the whole of 31 December 9999 is still accepted.
    static const ptime last = ptime(boost::gregorian::date(9999, 12, 31)) + boost::posix_time::hours(24);
    const time_duration span = d.GetDuration();
    if (span < first - Epoch() || span >= last - Epoch()) {
        mTime = ptime(boost::posix_time::not_a_date_time);
        return false;
    }
    mTime = Epoch() + span;
    return ok;
}

SimpDateTime SimpDateTime::operator+(const boost::gregorian::date_duration& days) const
{
    return SimpDateTime(mTime + days);
}

SimpDateTime SimpDateTime::ParseISOExtended(const std::string& text)
{
    using Facet = boost::date_time::time_input_facet<ptime, char>;
    std::istringstream is(text);
    // The locale takes ownership of the facet and deletes it. Building on the classic locale keeps
    // the global locale out of the parsing.
    is.imbue(std::locale(std::locale::classic(), new Facet(Facet::iso_time_format_extended_specifier)));
    ptime t(boost::posix_time::not_a_date_time);
    try {
        is >> t;
    } catch (const std::exception&) {
        t = ptime(boost::posix_time::not_a_date_time);
    }
    if (is.fail())
        t = ptime(boost::posix_time::not_a_date_time);
    return SimpDateTime(t);
}
} // namespace DvTimeUtl
