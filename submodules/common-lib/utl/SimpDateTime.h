// Small date-time and duration values with a compact binary stream form:
// a marker byte 1, then the milliseconds since 1900-01-01 00:00:00 (UTC) as
// a little-endian signed 64-bit count.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace DvTimeUtl
{
class SimpDuration
{
public:
    SimpDuration() = default;
    explicit SimpDuration(const boost::posix_time::time_duration& d) : mDuration(d) {}
    // round(seconds * 1000) milliseconds, halves away from zero. Seconds that
    // are not finite or beyond the range of a duration give not-a-date-time.
    explicit SimpDuration(long double seconds);

    const boost::posix_time::time_duration& GetDuration() const { return mDuration; }

    // Marker 1 and the whole milliseconds (truncated toward zero). A special
    // duration writes only the marker and gives false.
    bool WriteToStream(std::ostream& os) const;
    // False, value kept, when the marker is not 1. A millisecond count too
    // large for a duration gives false and not-a-date-time.
    bool ReadFromStream(std::istream& is);

private:
    boost::posix_time::time_duration mDuration{0, 0, 0};
};

class SimpDateTime
{
public:
    SimpDateTime() = default;
    explicit SimpDateTime(const boost::posix_time::ptime& t) : mTime(t) {}
    // The fields must form a valid date (std::out_of_range otherwise); fields
    // beyond their usual range carry over. Local fields are converted to UTC
    // with the local offset at that instant (not-a-date-time before 1970).
    SimpDateTime(short year, short month, short day, short hour, short minute, short second, long milliseconds,
                 bool fieldsAreUtc);

    const boost::posix_time::ptime& GetTime() const { return mTime; }

    // Marker 1 and the duration form of the time since 1900-01-01. A special
    // value writes only the marker and gives false.
    bool WriteToStream(std::ostream& os) const;
    // False, value kept, when the first marker is not 1. A wrong inner marker
    // gives not-a-date-time and whether the stream is still good; a time
    // outside the years 1400-9999 or a millisecond count too large for a
    // duration gives not-a-date-time and false.
    bool ReadFromStream(std::istream& is);

    SimpDateTime operator+(const boost::gregorian::date_duration& days) const;

    // "2024-01-05 10:11:12.5" and the like; not-a-date-time when unreadable.
    static SimpDateTime ParseISOExtended(const std::string& text);

    static boost::posix_time::ptime Epoch();

private:
    boost::posix_time::ptime mTime;
};
} // namespace DvTimeUtl
