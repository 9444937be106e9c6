/*
 * Converts between date-time text and a float that counts units of the chosen accuracy since the
 * variable's origin. Text is parsed to a ptime, GetTimeDiff turns its distance from the origin
 * into units, and decoding runs the same path backwards through ToSeconds and GetDateTime. The
 * missing value stands outside this scale, so each direction tests for it before calculating. The
 * formatter for the dataset format is kept as a member and must be rebuilt whenever that string
 * changes; formatters for other formats are made per call. The streaming methods store the
 * settings and accept the origin in two layouts.
 */
#include "nc/dataset/DateTimeVariableInfo.h"

#include <cmath>
#include <limits>

#include "dvstream/BinaryIO.h"
#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace bpt = boost::posix_time;

DV_USTREAMABLE_DEFINE_RECORD(DateTimeVariableInfo, 1, 1, "DTVI");

namespace
{
// Hands out a default-constructed object and ignores the argument; the settings are expected to
// come from UStreamableRead afterwards.
VarObsInfo* DateTimeCreator(const boost::any&)
{
    return new DateTimeVariableInfo;
}
const FactoryRepository<VarObsInfo*> DateTimeRegistrator(FactoryTypeName<DateTimeVariableInfo>(),
                                                         "DateTimeVariableInfo", &DateTimeCreator);

// Seconds of one unit; 0 for an accuracy that is not a unit.
long double UnitSeconds(int eAccuracy)
{
    // Month and year are fixed lengths, 30 * 86400 = 2592000 and 360 * 86400 = 31104000 seconds,
    // so a whole number of months does not follow the calendar.
    switch (eAccuracy) {
    case DvTimeUtl::Year:
        return 31104000.0L;
    case DvTimeUtl::Month:
        return 2592000.0L;
    case DvTimeUtl::Day:
        return 86400.0L;
    case DvTimeUtl::Hour:
        return 3600.0L;
    case DvTimeUtl::Minute:
        return 60.0L;
    case DvTimeUtl::Second:
        return 1.0L;
    // Zero is the signal for "no unit"; callers test it, or the accuracy itself, before dividing
    // by the result.
    default:
        return 0.0L;
    }
}

// A value too large for a float turns into infinity in the cast; it is stored as missing instead,
// so that no infinity or NaN reaches the data.
float NonFiniteAsMissing(long double v)
{
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : kMis;
}

bpt::ptime EpochOrigin()
{
    return bpt::ptime(boost::gregorian::date(1970, 1, 1));
}
} // namespace

namespace
{
// to - from in seconds; special differences as the 64-bit tick limits.
long double DiffSeconds(const DvTimeUtl::SimpDateTime& from, const DvTimeUtl::SimpDateTime& to)
{
    // Subtracting special date-times gives special durations, which must be sorted out before
    // ticks() is used as an ordinary number. The three constants are the top two and the lowest
    // 64-bit tick counts divided by a million.
    const bpt::time_duration d = to.GetTime() - from.GetTime();
    if (d.is_not_a_date_time())
        return 9223372036854.775806L;
    if (d.is_pos_infinity())
        return 9223372036854.775807L;
    if (d.is_neg_infinity())
        return -9223372036854.775808L;
    return static_cast<long double>(d.ticks()) / static_cast<long double>(bpt::time_duration::ticks_per_second());
}
} // namespace

long double GetTimeDiff(const DvTimeUtl::SimpDateTime& from, const DvTimeUtl::SimpDateTime& to,
                        DvTimeUtl::ETimeAccuracy eAccuracy)
{
    const long double seconds = DiffSeconds(from, to);
    const long double unit = UnitSeconds(eAccuracy);
    // Checked before the division, since UnitSeconds gives 0 for NotSet. With Day, a difference of
    // 129600 seconds gives 129600 / 86400 = 1.5.
    DV_PRECONDITION_MSG(unit > 0, "eAccuracy >= Year && eAccuracy <= Second");
    const long double result = seconds / unit;
    // The replacement is far enough from -99 to survive the later cast to float, where
    // neighbouring values near 99 are about 0.0000076 apart.
    return result == kMisDouble ? -99.00001L : result;
}

// The parse type belongs to the original format only; the kept formatter always reads and prints
// the dataset format with ExactFormat.
DateTimeVariableInfo::DateTimeVariableInfo(const std::string& strName, unsigned int uUniqueID,
                                           DvTimeUtl::EParseType eParseType, const std::string& strOriginalFormat,
                                           const std::string& strDatasetFormat, const DvTimeUtl::SimpDateTime& origin,
                                           DvTimeUtl::ETimeAccuracy eAccuracy)
    : VariableInfo(strName, uUniqueID, "", -1, -1, REGULAR_VARIABLE),
      meParseType(eParseType),
      mstrOriginalFormat(strOriginalFormat),
      mstrDatasetFormat(strDatasetFormat),
      mOrigin(origin),
      meAccuracy(eAccuracy),
      mpDateFormatter(std::make_unique<DvTimeUtl::DateTimeFormatter>(DvTimeUtl::ExactFormat, strDatasetFormat))
{}

DateTimeVariableInfo::DateTimeVariableInfo(std::vector<std::string> vecUserIDs, unsigned int uUniqueID,
                                           DvTimeUtl::EParseType eParseType, const std::string& strOriginalFormat,
                                           const std::string& strDatasetFormat, const DvTimeUtl::SimpDateTime& origin,
                                           DvTimeUtl::ETimeAccuracy eAccuracy, EVariableType eType, int iOriginModel,
                                           int iContext, float fValueParameter)
    : VariableInfo(std::move(vecUserIDs), uUniqueID, eType, "", iOriginModel, iContext, fValueParameter),
      meParseType(eParseType),
      mstrOriginalFormat(strOriginalFormat),
      mstrDatasetFormat(strDatasetFormat),
      mOrigin(origin),
      meAccuracy(eAccuracy),
      mpDateFormatter(std::make_unique<DvTimeUtl::DateTimeFormatter>(DvTimeUtl::ExactFormat, strDatasetFormat))
{}

// The formatter is held by a unique_ptr and cannot be copied, so an equal one is built from the
// other object's format string. UStreamBase is a virtual base, which the most derived class has to
// initialize itself; without the entry it would be default-constructed.
DateTimeVariableInfo::DateTimeVariableInfo(const DateTimeVariableInfo& other)
    : UStreamBase(other),
      VariableInfo(other),
      meParseType(other.meParseType),
      mstrOriginalFormat(other.mstrOriginalFormat),
      mstrDatasetFormat(other.mstrDatasetFormat),
      mOrigin(other.mOrigin),
      meAccuracy(other.meAccuracy),
      mpDateFormatter(std::make_unique<DvTimeUtl::DateTimeFormatter>(DvTimeUtl::ExactFormat, other.mstrDatasetFormat))
{}

DateTimeVariableInfo* DateTimeVariableInfo::Clone() const
{
    return new DateTimeVariableInfo(*this);
}

// Text in the dataset format. Empty text and text that does not parse both give the missing value,
// unlike EncodeWith, which tells the two apart.
float DateTimeVariableInfo::Encode(const std::string& strText) const
{
    // Tested ahead of the precondition, so empty text is accepted even by an object that has no
    // formatter yet.
    if (strText.empty())
        return kMis;
    DV_PRECONDITION_MSG(mpDateFormatter != nullptr, "mpDateFormatter");
    bpt::ptime t;
    if (!mpDateFormatter->Parse(strText, t))
        return kMis;
    return NonFiniteAsMissing(GetTimeDiff(mOrigin, DvTimeUtl::SimpDateTime(t), meAccuracy));
}

// Shared by EncodeOriginal and EncodeCustom. Only empty text counts as missing; text that does not
// parse, or whose value does not fit a float, gives kUnencodableValue so that the caller can
// report it.
float DateTimeVariableInfo::EncodeWith(const DvTimeUtl::DateTimeFormatter& formatter, const std::string& strText) const
{
    if (strText.empty())
        return kMis;
    bpt::ptime t;
    if (!formatter.Parse(strText, t))
        return kUnencodableValue;
    const float f = static_cast<float>(GetTimeDiff(mOrigin, DvTimeUtl::SimpDateTime(t), meAccuracy));
    return std::isfinite(f) ? f : kUnencodableValue;
}

float DateTimeVariableInfo::EncodeOriginal(const std::string& strText) const
{
    return EncodeWith(DvTimeUtl::DateTimeFormatter(meParseType, mstrOriginalFormat), strText);
}

float DateTimeVariableInfo::EncodeCustom(const std::string& strFormat, const std::string& strText) const
{
    return EncodeWith(DvTimeUtl::DateTimeFormatter(DvTimeUtl::ExactFormat, strFormat), strText);
}

// Returns the full long double without narrowing. Only not_a_date_time counts as missing; infinite
// date-times go on to DiffSeconds and come back as its limit values divided by the unit.
long double DateTimeVariableInfo::EncodeDateTime(const DvTimeUtl::SimpDateTime& dateTime) const
{
    if (dateTime.GetTime().is_not_a_date_time())
        return kMisDouble;
    // A real difference that lands on the missing value is moved off it, as
    // GetTimeDiff does: a time 99 units before the origin is not missing.
    DV_PRECONDITION_MSG(meAccuracy != DvTimeUtl::NotSet, "Unable to decode.");
    const long double result = DiffSeconds(mOrigin, dateTime) / UnitSeconds(meAccuracy);
    return result == kMisDouble ? -99.00001L : result;
}

// The clock's count since 1970 is cut to whole microseconds and added to the epoch without any
// time zone conversion, so the origin is compared as if it were UTC. With an origin of 1 January
// 1970 and accuracy Hour, a point 5400 seconds later gives 1.5.
float DateTimeVariableInfo::EncodeTimePoint(std::chrono::system_clock::time_point tp) const
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(tp.time_since_epoch()).count();
    const bpt::ptime t = EpochOrigin() + bpt::microseconds(micros);
    return NonFiniteAsMissing(GetTimeDiff(mOrigin, DvTimeUtl::SimpDateTime(t), meAccuracy));
}

DvTimeUtl::SimpDateTime DateTimeVariableInfo::GetDateTime(float fValue) const
{
    // ToSeconds hands the missing value through unchanged, so without this test it would be added
    // to the origin as if it were a real duration.
    if (fValue == kMis)
        return DvTimeUtl::SimpDateTime(bpt::ptime(bpt::not_a_date_time));
    return DvTimeUtl::SimpDateTime(mOrigin.GetTime() + DvTimeUtl::SimpDuration(ToSeconds(fValue)).GetDuration());
}

std::string DateTimeVariableInfo::DecodeWith(const DvTimeUtl::DateTimeFormatter& formatter, float fValue) const
{
    if (fValue == kMis)
        return {};
    return formatter.Format(GetDateTime(fValue).GetTime());
}

std::string DateTimeVariableInfo::Decode(float fValue) const
{
    // DecodeWith tests this too, but here it comes before the precondition: a missing value
    // decodes to empty text even when no formatter exists.
    if (fValue == kMis)
        return {};
    DV_PRECONDITION_MSG(mpDateFormatter != nullptr, "mpDateFormatter");
    return DecodeWith(*mpDateFormatter, fValue);
}

std::string DateTimeVariableInfo::DecodeOriginal(float fValue) const
{
    return DecodeWith(DvTimeUtl::DateTimeFormatter(meParseType, mstrOriginalFormat), fValue);
}

long double DateTimeVariableInfo::ToSeconds(long double value) const
{
    DV_PRECONDITION_MSG(meAccuracy != DvTimeUtl::NotSet, "Unable to decode.");
    // The missing value is passed on as it is. Scaled like a number, -99 days would become
    // -8553600 seconds and could no longer be recognized as missing.
    if (value == kMisDouble)
        return kMisDouble;
    return value * UnitSeconds(meAccuracy);
}

// Inverse of ToSeconds, with the same treatment of the missing value and the same demand for a set
// accuracy.
long double DateTimeVariableInfo::FromSeconds(long double seconds) const
{
    DV_PRECONDITION_MSG(meAccuracy != DvTimeUtl::NotSet, "Unable to decode.");
    if (seconds == kMisDouble)
        return kMisDouble;
    return seconds / UnitSeconds(meAccuracy);
}

// Gives the longest span allowed for the accuracy, expressed in a coarser unit. In the variable's
// own unit, 114 years are 984960 hours, 23 months are 993600 minutes and 11 days are 950400
// seconds.
void DateTimeVariableInfo::GetMaximumSaveTimeUnitAndTime(DvTimeUtl::ETimeAccuracy& rUnit, float& rTime) const
{
    switch (meAccuracy) {
    case DvTimeUtl::Hour:
        rUnit = DvTimeUtl::Year;
        rTime = 114;
        break;
    case DvTimeUtl::Minute:
        rUnit = DvTimeUtl::Month;
        rTime = 23;
        break;
    case DvTimeUtl::Second:
        // A dataset format containing "fff" gets a much shorter limit, 16 minutes instead of 11
        // days.
        if (mstrDatasetFormat.find("fff") != std::string::npos) {
            rUnit = DvTimeUtl::Minute;
            rTime = 16;
        } else {
            rUnit = DvTimeUtl::Day;
            rTime = 11;
        }
        break;
    case DvTimeUtl::Year:
    case DvTimeUtl::Month:
    case DvTimeUtl::Day:
        // NotSet together with the missing value means "no limit"; IsValidTimeRange tests for
        // exactly this pair.
        rUnit = DvTimeUtl::NotSet;
        rTime = kMis;
        break;
    // Both outputs stay untouched here, so the caller has to initialize them.
    default:
        break;
    }
}

// The span is given in the variable's own unit and converted to the unit of the limit. With
// accuracy Hour, 900000 becomes about 104.2 years and is accepted, while 1000000 becomes about
// 115.7 years and exceeds 114.
bool DateTimeVariableInfo::IsValidTimeRange(float fSpan) const
{
    DvTimeUtl::ETimeAccuracy unit = DvTimeUtl::NotSet;
    float limit = kMis;
    GetMaximumSaveTimeUnitAndTime(unit, limit);
    if (unit == DvTimeUtl::NotSet && limit == kMis)
        return true;
    const float ownUnit = static_cast<float>(UnitSeconds(meAccuracy));
    DV_PRECONDITION_MSG(ownUnit > 0, "!\"TimeAccuracy is not set.\"");
    const float seconds = fSpan * ownUnit;
    const float limitUnit = static_cast<float>(UnitSeconds(unit));
    DV_PRECONDITION_MSG(limitUnit > 0, "!\"TimeUnit is not set.\"");
    const float converted = unit == DvTimeUtl::Second ? seconds : seconds / limitUnit;
    // The sign of the span does not matter and the limit itself is still allowed. A NaN span fails
    // the comparison and is refused.
    return limit >= std::fabs(converted);
}

// String and formatter change together; setting the string alone would leave Encode and Decode
// working with the old format.
void DateTimeVariableInfo::SetDatasetFormatString(const std::string& strFormat)
{
    mstrDatasetFormat = strFormat;
    mpDateFormatter = std::make_unique<DvTimeUtl::DateTimeFormatter>(DvTimeUtl::ExactFormat, strFormat);
}

// Takes over the date settings only; the VariableInfo part, such as the user IDs, stays as it is.
// The format goes through SetDatasetFormatString so that the formatter follows.
void DateTimeVariableInfo::CopySettings(const DateTimeVariableInfo& other)
{
    meParseType = other.meParseType;
    mstrOriginalFormat = other.mstrOriginalFormat;
    mOrigin = other.mOrigin;
    meAccuracy = other.meAccuracy;
    SetDatasetFormatString(other.mstrDatasetFormat);
}

// Compares the date settings, not the VariableInfo part. The formatter needs no comparison because
// it is derived from the dataset format.
bool DateTimeVariableInfo::operator==(const DateTimeVariableInfo& other) const
{
    return meParseType == other.meParseType && mstrOriginalFormat == other.mstrOriginalFormat &&
           mstrDatasetFormat == other.mstrDatasetFormat && mOrigin.GetTime() == other.mOrigin.GetTime() &&
           meAccuracy == other.meAccuracy;
}

bool DateTimeVariableInfo::UStreamableWrite(std::ostream& os)
{
    // An origin that is not a date-time is replaced in the object itself, not just in the record,
    // so writing can change the variable.
    if (mOrigin.GetTime().is_not_a_date_time())
        mOrigin = DvTimeUtl::SimpDateTime(EpochOrigin());
    // Entries 3 to 10 are left unwritten: the origin goes into entry 12 as a whole, and
    // UStreamableRead turns to the separate parts only when that entry is absent.
    OutputStreamDirectory dir(os, 13);
    const std::int16_t parse = static_cast<std::int16_t>(meParseType);
    WriteTwoBytes(&parse, 1, dir.GetOutput(0));
    WriteToStream(mstrOriginalFormat, dir.GetOutput(1));
    WriteToStream(mstrDatasetFormat, dir.GetOutput(2));
    const std::int16_t accuracy = static_cast<std::int16_t>(meAccuracy);
    WriteTwoBytes(&accuracy, 1, dir.GetOutput(11));
    mOrigin.WriteToStream(dir.GetOutput(12));
    dir.Close();
    return os.good();
}

// Reads the base record first, then the directory written by UStreamableWrite. A false result can
// leave the object partly changed, since each setting is stored as soon as it has been read.
bool DateTimeVariableInfo::UStreamableRead(std::istream& is)
{
    if (!VariableInfo::UStreamableStartRead(is))
        return false;
    InputStreamDirectory dir(is);
    // Closes the directory on the early returns below as well.
    scope_exit close([&dir] { dir.Close(); });
    try {
        std::int16_t parse = static_cast<std::int16_t>(meParseType);
        // The range is tested on the integer before the cast, so no value outside the enumeration
        // gets into the member. If the entry is not read, the present setting stays.
        if (ReadFromStreamDir(parse, dir, 0, false)) {
            if (parse < DvTimeUtl::LocaleFormat || parse > DvTimeUtl::NoFormat)
                return false;
            meParseType = static_cast<DvTimeUtl::EParseType>(parse);
        }
        ReadFromStreamDir(mstrOriginalFormat, dir, 1, false);
        ReadFromStreamDir(mstrDatasetFormat, dir, 2, false);
        // A variable without a dataset format could neither parse nor print
        // its values: such a record is refused.
        if (mstrDatasetFormat.empty())
            return false;
        // The string was read straight into the member, so the formatter has to be renewed here.
        mpDateFormatter = std::make_unique<DvTimeUtl::DateTimeFormatter>(DvTimeUtl::ExactFormat, mstrDatasetFormat);
        // Zero marks a part that was not read; the fallback below replaces it by the lowest usable
        // value.
        std::int32_t parts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int k = 0; k < 8; ++k)
            ReadFromStreamDir(parts[k], dir, static_cast<std::uint16_t>(3 + k), false);
        std::int16_t accuracy = static_cast<std::int16_t>(meAccuracy);
        if (ReadFromStreamDir(accuracy, dir, 11, false)) {
            if (accuracy < DvTimeUtl::Year || accuracy > DvTimeUtl::NotSet)
                return false;
            meAccuracy = static_cast<DvTimeUtl::ETimeAccuracy>(accuracy);
        }
        std::istream* pOrigin = dir.GetInput(12);
        if (pOrigin) {
            if (!mOrigin.ReadFromStream(*pOrigin))
                return false;
        } else {
            // Missing date parts fall back to the start of the range, 1400 being the earliest year
            // Boost's calendar accepts. Parts 2005, 0, 0, 13, 30 give 1 January 2005, 13:30.
            const int year = parts[0] <= 0 ? 1400 : parts[0];
            // Tested before the casts to unsigned short, where a month of 65537 would wrap round
            // to 1.
            if (year > 9999 || parts[1] > 12 || parts[2] > 31)
                return false;
            const int month = parts[1] <= 0 ? 1 : parts[1];
            const int day = parts[2] <= 0 ? 1 : parts[2];
            const int hour = std::max(0, parts[3]);
            const int minute = std::max(0, parts[4]);
            const int second = std::max(0, parts[5]);
            const int millis = std::max(0, parts[6]);
            try {
                const bpt::ptime t(
                    boost::gregorian::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                           static_cast<unsigned short>(day)),
                    bpt::hours(hour) + bpt::minutes(minute) + bpt::seconds(second) + bpt::milliseconds(millis));
                mOrigin = DvTimeUtl::SimpDateTime(t);
            } catch (const std::out_of_range&) {
                return false;
            }
        }
    } catch (const Exception&) {
        return false;
    }
    dir.Close();
    return is.good();
}
