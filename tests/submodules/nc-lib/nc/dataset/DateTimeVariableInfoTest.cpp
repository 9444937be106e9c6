/*
 * Checks how a date and time becomes a float: the distance from an origin, counted in the
 * variable's accuracy unit, with -99 kept for a missing value. Most cases build their variable
 * through Var, which sets the origin to 2020-01-01, so expected numbers can be worked out by
 * counting from that day. Further cases cover differences with infinite or invalid times, the
 * longest span a format can hold, and the stream and clone paths. The tests share no state beyond
 * the format constant.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "dvstream/Factory.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "utl/Precondition.h"

namespace bpt = boost::posix_time;

namespace
{
const char* kFormat = "yyyy-MM-dd HH:mm:ss";

// Builds a time from plain integers. The date part must exist in the calendar, since the boost
// date constructor throws otherwise.
DvTimeUtl::SimpDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return DvTimeUtl::SimpDateTime(
        bpt::ptime(boost::gregorian::date(static_cast<unsigned short>(y), static_cast<unsigned short>(mo),
                                          static_cast<unsigned short>(d)),
                   bpt::hours(h) + bpt::minutes(mi) + bpt::seconds(s)));
}

// Texts in the original form are read as dd/MM/yyyy, while dataset texts use datasetFormat. The
// two forms decide which of the encode calls accepts a text.
DateTimeVariableInfo Var(DvTimeUtl::ETimeAccuracy accuracy, const std::string& datasetFormat = kFormat)
{
    return DateTimeVariableInfo("T", 5u, DvTimeUtl::ExactFormat, "dd/MM/yyyy", datasetFormat, At(2020, 1, 1), accuracy);
}
} // namespace

TEST(DateTimeVariableInfo, EncodeDecodeInTheAccuracyUnit)
{
    const auto day = Var(DvTimeUtl::Day);
    // One day and twelve hours after the origin, so 1.5 in days.
    EXPECT_FLOAT_EQ(day.Encode("2020-01-02 12:00:00"), 1.5f);
    EXPECT_EQ(day.Decode(1.5f), "2020-01-02 12:00:00");
    EXPECT_EQ(day.Decode(-99.0f), "");
    EXPECT_EQ(day.Encode(""), -99.0f);
    EXPECT_EQ(day.Encode("02/01/2020"), -99.0f);
    // A text in the wrong format gives the largest float here, not the -99 that Encode returns for
    // the same kind of mismatch. An empty text gives -99 in both.
    EXPECT_EQ(day.EncodeOriginal("2020-01-02 12:00:00"), 3.4028235e38f);
    EXPECT_FLOAT_EQ(day.EncodeOriginal("03/01/2020"), 2.0f);
    EXPECT_EQ(day.EncodeOriginal(""), -99.0f);
    EXPECT_FLOAT_EQ(day.EncodeCustom("yyyyMMdd", "20200111"), 10.0f);
    EXPECT_EQ(day.DecodeOriginal(2.0f), "03/01/2020");

    // January 31 is 30 days after the origin and counts as 1 month. December 26 is 360 days after
    // it and counts as 1 year. Months have 30 days and years 360, whatever the calendar says.
    EXPECT_FLOAT_EQ(static_cast<float>(Var(DvTimeUtl::Month).EncodeDateTime(At(2020, 1, 31))), 1.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(Var(DvTimeUtl::Year).EncodeDateTime(At(2020, 12, 26))), 1.0f);
    EXPECT_EQ(day.EncodeDateTime(DvTimeUtl::SimpDateTime()), -99.0L);
}

TEST(DateTimeVariableInfo, ExactMinus99IsNotMissing)
{
    // A real time whose distance is exactly -99 would read as missing, so it is moved to
    // -99.00001, which is still a different number once cast to float.
    const auto day = Var(DvTimeUtl::Day);
    // 99 days before the origin.
    EXPECT_EQ(day.Encode("2019-09-24 00:00:00"), static_cast<float>(-99.00001L));
    EXPECT_EQ(day.EncodeOriginal("24/09/2019"), static_cast<float>(-99.00001L));
    EXPECT_EQ(day.EncodeCustom("yyyy-MM-dd", "2019-09-24"), static_cast<float>(-99.00001L));
    const auto tp = std::chrono::system_clock::from_time_t(1577836800 - 99 * 86400); // 2020-01-01 - 99 days
    EXPECT_EQ(day.EncodeTimePoint(tp), static_cast<float>(-99.00001L));
    // 99 seconds before the origin is a real time at every accuracy.
    EXPECT_EQ(Var(DvTimeUtl::Second).EncodeDateTime(At(2019, 12, 31, 23, 58, 21)), -99.00001L);
    // The same 99 seconds are -1.65 minutes, which does not collide with -99 and so stays exact.
    EXPECT_EQ(Var(DvTimeUtl::Minute).EncodeDateTime(At(2019, 12, 31, 23, 58, 21)), -99.0L / 60.0L);
    EXPECT_EQ(Var(DvTimeUtl::Day).EncodeDateTime(At(2019, 9, 24)), -99.00001L);
}

TEST(DateTimeVariableInfo, SpecialDifferences)
{
    const DvTimeUtl::SimpDateTime nadt;
    const DvTimeUtl::SimpDateTime plus{bpt::ptime(bpt::pos_infin)};
    const DvTimeUtl::SimpDateTime minus{bpt::ptime(bpt::neg_infin)};
    const auto t = At(2020, 1, 1);
    // The difference is the second time minus the first. Special results are the date library's
    // 64-bit tick values divided by a million: the maximum for plus infinity, one less for an
    // invalid time, the minimum for minus infinity. Infinity minus itself is invalid.
    EXPECT_EQ(GetTimeDiff(nadt, t, DvTimeUtl::Second), 9223372036854.775806L);
    EXPECT_EQ(GetTimeDiff(plus, plus, DvTimeUtl::Second), 9223372036854.775806L);
    EXPECT_EQ(GetTimeDiff(t, plus, DvTimeUtl::Second), 9223372036854.775807L);
    EXPECT_EQ(GetTimeDiff(minus, t, DvTimeUtl::Second), 9223372036854.775807L);
    EXPECT_EQ(GetTimeDiff(t, minus, DvTimeUtl::Second), -9223372036854.775808L);
    EXPECT_THROW(GetTimeDiff(t, t, DvTimeUtl::NotSet), PreconditionViolation);
}

TEST(DateTimeVariableInfo, StorableRanges)
{
    struct Case
    {
        DvTimeUtl::ETimeAccuracy accuracy;
        const char* format;
        // Counted in the accuracy unit. With whole seconds the limit is 950400, or 11 days; with
        // hours it is 114 years of 8640 hours.
        float span;
        bool valid;
    };
    const Case cases[] = {
        {DvTimeUtl::Second, "HH:mm:ss.fff", 960, true}, {DvTimeUtl::Second, "HH:mm:ss.fff", 961, false},
        {DvTimeUtl::Second, kFormat, 950400, true},     {DvTimeUtl::Second, kFormat, 950401, false},
        {DvTimeUtl::Second, kFormat, -950400, true},    {DvTimeUtl::Second, kFormat, -950401, false},
        {DvTimeUtl::Hour, kFormat, 114 * 8640, true},   {DvTimeUtl::Hour, kFormat, 114 * 8640 + 1, false},
        {DvTimeUtl::Day, kFormat, 1e9f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Var(c.accuracy, c.format).IsValidTimeRange(c.span), c.valid) << c.span;
    DvTimeUtl::ETimeAccuracy unit = DvTimeUtl::Day;
    float time = 0;
    Var(DvTimeUtl::Minute).GetMaximumSaveTimeUnitAndTime(unit, time);
    EXPECT_EQ(unit, DvTimeUtl::Month);
    // At 30 days a month, 23 months are 993600 minutes.
    EXPECT_EQ(time, 23);
    DateTimeVariableInfo unset;
    unset.GetMaximumSaveTimeUnitAndTime(unit, time);
    // The unit still reads Month, as the call before left it.
    EXPECT_EQ(unit, DvTimeUtl::Month);
}

TEST(DateTimeVariableInfo, StreamRoundTripAndDefaultOrigin)
{
    auto v = Var(DvTimeUtl::Minute);
    v.SetBlock(VariableInfo::Y_BLOCK);
    std::stringstream ss;
    ASSERT_TRUE(WriteObjectToStream(&v, ss));
    // Reads through the base pointer, so the stream itself must name the concrete type to create.
    std::unique_ptr<VarObsInfo> back(ReadObjectFromStream<VarObsInfo*>(ss, boost::any()));
    ASSERT_TRUE(back && ss.good());
    const DateTimeVariableInfo* d = back->AsVariableInfo()->AsDateTimeVariableInfo();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(*d == v);
    EXPECT_EQ(d->GetBlock(), VariableInfo::Y_BLOCK);
    EXPECT_EQ(d->Decode(90.0f), "2020-01-01 01:30:00");
    std::unique_ptr<DateTimeVariableInfo> clone(d->Clone());
    EXPECT_EQ(clone->Encode("2020-01-01 01:30:00"), 90.0f);

    DateTimeVariableInfo empty;
    std::stringstream out;
    out << empty;
    EXPECT_EQ(empty.GetOrigin().GetTime(), bpt::ptime(boost::gregorian::date(1970, 1, 1)));
    // Without a dataset format the record cannot serve its values: refused.
    DateTimeVariableInfo target;
    out >> target;
    EXPECT_TRUE(out.fail());
}
