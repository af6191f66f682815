/*
 * Tests the TimeText conversions between ACE_Time_Value and text. These cover local forms with
 * milliseconds or microseconds, a compact form, ISO 8601 in UTC or with the local offset, parsers
 * for UTC and offset texts, and millisecond and microsecond counts. Each test fixes the zone with
 * a scoped ZoneGuard and a POSIX TZ string, so results do not depend on the machine. Expected
 * texts are derived from the fixed instants: kMarch in India is 14:25:30 plus 5:30, which gives
 * 19:55:30. Edge tests cover times before the epoch, ACE's negative-microsecond form, years past
 * the int range, and malformed or overflowing fields.
 */
#include <ace/OS_NS_sys_time.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <regex>
#include <string>

#include "TimeText.h"
#include "ZoneGuard.h"

using namespace VLQ;
using vlqtest::ZoneGuard;

namespace {

// Fixed POSIX zone strings: no time-zone database needed.
const char* const kUtc = "UTC0";
const char* const kEastern = "EST5EDT,M3.2.0,M11.1.0";     // daylight-saving time in summer
const char* const kAlwaysSummer = "EST5EDT,J1/0,J365/25";  // daylight-saving time all year
const char* const kIndia = "IST-5:30";                     // half an hour east
const char* const kNepal = "NPT-5:45";                     // three quarters of an hour east
const char* const kNewfoundland = "NST3:30NDT,M3.2.0,M11.1.0"; // half an hour west, with summer time

// 2024-03-15T14:25:30Z, 2024-01-15T12:00:00Z, 2024-07-15T12:00:00Z.
const time_t kMarch = 1710512730;
const time_t kWinter = 1705320000;
const time_t kSummer = 1721044800;

// Keeps only the digits, so "2024-03-15T14:25:30.000Z" becomes "20240315142530000"; its first 14
// digits are the year to the second, the shape of a date tag.
std::string digitsOnly(const std::string& text)
{
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    return digits;
}

} // namespace

TEST(TimeTextTest, LocalFormsUnderUtc)
{
    ZoneGuard zone(kUtc);
    const ACE_Time_Value time(kMarch, 999999);
    // 999999 microseconds are cut to .999, not rounded up into the next second.
    EXPECT_EQ("2024-03-15 14:25:30.999", formatLocalTimeMs(time));
    EXPECT_EQ("2024-03-15 14:25:30.999999", formatLocalTimeUs(time));
    EXPECT_EQ("20240315142530", formatCompactLocalTime(time));
    EXPECT_EQ("2024-03-15 14:25:30.999", formatAceTimestamp(time));
    // Seven microseconds are padded to six places.
    EXPECT_EQ("2024-03-15 14:25:30.000007", formatLocalTimeUs(ACE_Time_Value(kMarch, 7)));
    // 1710512730 seconds times 1000, plus 999 milliseconds.
    EXPECT_EQ("1710512730999", formatEpochMs(time));
}

TEST(TimeTextTest, LocalFormsFollowAZoneChangeAtOnce)
{
    const ACE_Time_Value time(kMarch, 0);
    ZoneGuard india(kIndia);
    EXPECT_EQ("2024-03-15 19:55:30.000", formatLocalTimeMs(time));
    {
        ZoneGuard eastern(kEastern);
        // March 15 falls after the second Sunday of March, so Eastern is on daylight time, four
        // hours west: 10:25:30.
        EXPECT_EQ("20240315102530", formatCompactLocalTime(time));
        EXPECT_EQ("2024-03-15 10:25:30.000", formatAceTimestamp(time));
    }
    // Leaving the inner scope restores India's zone for this call.
    EXPECT_EQ("2024-03-15 19:55:30.000000", formatLocalTimeUs(time));
}

TEST(TimeTextTest, LocalFormsCallTzsetThemselves)
{
    // The zone changes with TZ alone; only a form that calls tzset sees it.
    const ACE_Time_Value time(kMarch, 0);
    struct Case {
        const char* name;
        std::function<std::string()> format;
        std::string inEst; // five hours west, no daylight-saving time
    };
    const Case cases[] = {
        {"formatLocalTimeMs", [&] { return formatLocalTimeMs(time); }, "2024-03-15 09:25:30.000"},
        {"formatLocalTimeUs", [&] { return formatLocalTimeUs(time); }, "2024-03-15 09:25:30.000000"},
        {"formatCompactLocalTime", [&] { return formatCompactLocalTime(time); }, "20240315092530"},
        {"formatAceTimestamp", [&] { return formatAceTimestamp(time); }, "2024-03-15 09:25:30.000"},
        {"formatIso8601Local", [&] { return formatIso8601Local(time); }, "2024-03-15T09:25:30.000-05:00"},
        {"getGmtOffsetName", [] { return getGmtOffsetName(); }, "GMT-5"},
    };
    for (const Case& c : cases) {
        // A fresh India guard in each case makes every form start with India's zone loaded in the
        // C library.
        ZoneGuard india(kIndia);
        const std::string before = c.format(); // the C library now holds India's zone
        // TZ now says EST5 but tzset is not called here. 14:25:30 less five hours, 09:25:30,
        // appears only if the form calls tzset itself.
        ZoneGuard est("EST5", ZoneGuard::LeaveTzsetToTheCode);
        EXPECT_EQ(c.inEst, c.format()) << c.name << ", in India: " << before;
    }
}

TEST(TimeTextTest, AceTimestampOfTheZeroTimeIsNow)
{
    ZoneGuard zone(kIndia);
    const std::string before = formatAceTimestamp(ACE_OS::gettimeofday());
    // With no argument, the current time is formatted. 23 characters fit "YYYY-MM-DD
    // HH:MM:SS.mmm", and texts of this fixed width sort in time order, so string comparison checks
    // the bracketing.
    const std::string now = formatAceTimestamp();
    const std::string after = formatAceTimestamp(ACE_OS::gettimeofday());
    EXPECT_EQ(23u, now.size());
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(TimeTextTest, Iso8601LocalCarriesTheOffsetOfThatTime)
{
    struct Case {
        const char* zone;
        ACE_Time_Value time;
        const char* text;
    };
    // In Eastern, 12:00 UTC is 07:00 at -05:00 in January and 08:00 at -04:00 in July.
    // Newfoundland likewise moves from -03:30 to -02:30. The winter case's 999 microseconds are
    // cut to .000.
    const Case cases[] = {
        {kUtc, ACE_Time_Value(kMarch, 500000), "2024-03-15T14:25:30.500+00:00"},
        {kIndia, ACE_Time_Value(kMarch, 500000), "2024-03-15T19:55:30.500+05:30"},
        {kNepal, ACE_Time_Value(kMarch, 500000), "2024-03-15T20:10:30.500+05:45"},
        // Both seasons, whatever the season of the day the test runs.
        {kEastern, ACE_Time_Value(kWinter, 999), "2024-01-15T07:00:00.000-05:00"},
        {kEastern, ACE_Time_Value(kSummer, 0), "2024-07-15T08:00:00.000-04:00"},
        {kNewfoundland, ACE_Time_Value(kWinter, 0), "2024-01-15T08:30:00.000-03:30"},
        {kNewfoundland, ACE_Time_Value(kSummer, 0), "2024-07-15T09:30:00.000-02:30"},
    };
    for (const Case& c : cases) {
        ZoneGuard zone(c.zone);
        const std::string text = formatIso8601Local(c.time);
        EXPECT_EQ(c.text, text) << c.zone;
        // The text names the same instant again, to the millisecond.
        EXPECT_EQ(timeValueToMs(c.time), timeValueToMs(parseIso8601WithOffset(text))) << c.zone << " " << text;
    }
}

TEST(TimeTextTest, Iso8601Utc)
{
    ZoneGuard zone(kIndia); // the local zone plays no part
    EXPECT_EQ("1970-01-01T00:00:00.000Z", formatIso8601Utc(0, 0));
    // The second argument is milliseconds, so 5 gives .005; the ACE_Time_Value form cuts 999
    // microseconds to .000.
    EXPECT_EQ("1970-01-01T00:00:00.005Z", formatIso8601Utc(0, 5));
    EXPECT_EQ("2024-03-15T14:25:30.000Z", formatIso8601Utc(kMarch, 0));
    EXPECT_EQ("2024-03-15T14:25:30.999Z", formatIso8601Utc(ACE_Time_Value(kMarch, 999999)));
    EXPECT_EQ("2024-03-15T14:25:30.000Z", formatIso8601Utc(ACE_Time_Value(kMarch, 999)));
}

TEST(TimeTextTest, UtcDateTagIsTheCurrentUtcSecond)
{
    ZoneGuard zone(kIndia);
    const time_t before = std::time(nullptr);
    const std::string tag = makeUtcDateTag();
    const time_t after = std::time(nullptr);
    // A "D" followed by the UTC year to the second, with no separators.
    ASSERT_TRUE(std::regex_match(tag, std::regex("D[0-9]{14}"))) << tag;
    const std::string digits = tag.substr(1);
    // The tag must lie between the UTC seconds read just before and just after it.
    EXPECT_LE(digitsOnly(formatIso8601Utc(before, 0)).substr(0, 14), digits);
    EXPECT_GE(digitsOnly(formatIso8601Utc(after, 0)).substr(0, 14), digits);
}

TEST(TimeTextTest, GmtOffsetNames)
{
    // Half-hour offsets keep their minutes, Nepal's +5:45 shows as GMT+5, and the always-summer
    // zone gives its daylight offset of four hours west.
    const std::pair<const char*, const char*> cases[] = {
        {kUtc, "GMT+0"},
        {"EST5", "GMT-5"},
        {kAlwaysSummer, "GMT-4"},
        {kIndia, "GMT+5:30"},
        {kNepal, "GMT+5"},
        {"NST3:30", "GMT-3:30"},
    };
    for (const auto& [tz, name] : cases) {
        ZoneGuard zone(tz);
        EXPECT_EQ(name, getGmtOffsetName()) << tz;
    }
}

TEST(TimeTextTest, ParsersReadUtcAndOffsetsWhateverTheLocalZone)
{
    // Eastern is set only to show that neither parser uses the local zone.
    ZoneGuard zone(kEastern);
    struct Case {
        ACE_Time_Value parsed;
        ACE_Time_Value expected;
    };
    // 14:25:30.5 at +05:30 is 08:55:30.5 UTC. -02:30 adds two and a half hours to 11:55:30, which
    // gives kMarch. 2024-00-01 is 2023-12-01, which is 1701388800.
    const Case cases[] = {
        {parseIso8601WithOffset("2024-03-15T14:25:30.5+05:30"), parseIso8601Utc("2024-03-15T08:55:30.5")},
        {parseIso8601WithOffset("2024-03-15T09:25:30.000-05:00"), parseIso8601Utc("2024-03-15T14:25:30.000")},
        {parseIso8601Utc("2024-03-15T14:25:30.5"), ACE_Time_Value(kMarch, 500000)},
        // The sign covers the minutes as well.
        {parseIso8601WithOffset("2024-03-15T11:55:30.000-02:30"), ACE_Time_Value(kMarch, 0)},
        // "Z" in the sign's place is east by nothing: UTC.
        {parseIso8601WithOffset("2024-03-15T14:25:30.250Z"), ACE_Time_Value(kMarch, 250000)},
        // An offset without a fraction still counts.
        {parseIso8601WithOffset("2024-03-15T20:10:30+05:45"), ACE_Time_Value(kMarch, 0)},
        // Month 0 is December of the year before.
        {parseIso8601Utc("2024-00-01T00:00:00"), ACE_Time_Value(1701388800, 0)},
        // Only "+", "-" and "Z" start an offset; any other character ends the text.
        {parseIso8601WithOffset("2024-03-15T14:25:30,5"), ACE_Time_Value(kMarch, 0)},
        {parseIso8601WithOffset("2024-03-15T14:25:30 -05:00"), ACE_Time_Value(kMarch, 0)},
        {parseIso8601WithOffset("2024-03-15T14:25:30.5*05:00"), ACE_Time_Value(kMarch, 500000)},
        {parseIso8601WithOffset("2024-03-15T14:25:30.5 +05:00"), ACE_Time_Value(kMarch, 500000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected.sec(), c.parsed.sec());
        EXPECT_EQ(c.expected.usec(), c.parsed.usec());
    }
}

TEST(TimeTextTest, TimesBeforeTheEpochKeepTheirFraction)
{
    ZoneGuard zone(kUtc);
    struct Case {
        const char* text; // read as UTC, and printed back with a "Z"
        time_t seconds;
        suseconds_t micros;
    };
    // The seconds are the floor of the instant and the microseconds count up from it: 23:59:59.500
    // is -1 and 500000, not 0 and -500000.
    const Case cases[] = {
        {"1969-12-31T23:59:59.500", -1, 500000},
        {"1969-12-31T23:59:58.250", -2, 250000},
        {"1969-12-31T23:59:59.999", -1, 999000},
        {"1960-01-01T00:00:00.001", -315619200, 1000},
        {"1970-01-01T00:00:00.500", 0, 500000},
    };
    for (const Case& c : cases) {
        const ACE_Time_Value time = parseIso8601Utc(c.text);
        EXPECT_EQ(c.seconds, time.sec()) << c.text;
        EXPECT_EQ(c.micros, time.usec()) << c.text;
        EXPECT_EQ(std::string(c.text) + "Z", formatIso8601Utc(time));
        // An explicit +00:00 parses to the same instant.
        EXPECT_EQ(time.sec(), parseIso8601WithOffset(std::string(c.text) + "+00:00").sec()) << c.text;
        EXPECT_EQ(time.usec(), parseIso8601WithOffset(std::string(c.text) + "+00:00").usec()) << c.text;
    }
    // ACE's arithmetic holds half a second before the epoch as {0, -500000}.
    const ACE_Time_Value aceHeld = ACE_Time_Value(0) - ACE_Time_Value(0, 500000);
    ASSERT_EQ(0, aceHeld.sec());
    // The results are the unsigned two's-complement forms of -500 and -500000, so the negative
    // microseconds are kept, not cut to 0.
    EXPECT_EQ(static_cast<uint64_t>(-500), timeValueToMs(aceHeld));
    EXPECT_EQ(static_cast<uint64_t>(-500000), timeValueToUs(aceHeld));
}

TEST(TimeTextTest, YearsBeyondTheIntRange)
{
    // Month 13 of the largest int year rolls into the year after it.
    const ACE_Time_Value late = parseIso8601Utc("2147483647-13-01T00:00:00.5");
    // Month 13 adds a year to 2147483647, which passes the int range; the .5 still reads as 500000
    // microseconds.
    EXPECT_EQ(500000, late.usec());
    EXPECT_EQ("2147483648-01-01T00:00:00.000Z", formatIso8601Utc(late.sec(), 0));
}

TEST(TimeTextTest, EveryFormPrintsTimesAtTheEdges)
{
    ZoneGuard zone(kUtc);
    struct Case {
        const char* name;
        ACE_Time_Value time;
        const char* utc;
        const char* localMs;
        const char* localUs;
        const char* compact;
        const char* isoLocal;
    };
    // Both edge instants go through every form under UTC. ACE's {0, -500000} prints as
    // 23:59:59.500 on the day before the epoch, and the year 2147483648 is printed in full in
    // every layout.
    const Case cases[] = {
        {"half a second before the epoch, as ACE holds it", ACE_Time_Value(0) - ACE_Time_Value(0, 500000),
         "1969-12-31T23:59:59.500Z", "1969-12-31 23:59:59.500", "1969-12-31 23:59:59.500000", "19691231235959",
         "1969-12-31T23:59:59.500+00:00"},
        {"a year past the int range", parseIso8601Utc("2147483647-13-01T00:00:00.5"),
         "2147483648-01-01T00:00:00.500Z", "2147483648-01-01 00:00:00.500", "2147483648-01-01 00:00:00.500000",
         "21474836480101000000", "2147483648-01-01T00:00:00.500+00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.utc, formatIso8601Utc(c.time));
        EXPECT_EQ(c.localMs, formatLocalTimeMs(c.time));
        EXPECT_EQ(c.localUs, formatLocalTimeUs(c.time));
        EXPECT_EQ(c.compact, formatCompactLocalTime(c.time));
        EXPECT_EQ(c.isoLocal, formatIso8601Local(c.time));
    }
}

TEST(TimeTextTest, FractionIsADecimalFractionOfASecond)
{
    // The digits after the dot are a decimal fraction: .05 is 50000, digits past the sixth are
    // dropped (.1234567 gives 123456), and a bare dot or no fraction gives 0.
    const std::pair<const char*, suseconds_t> cases[] = {
        {"", 0},          {".5", 500000},      {".05", 50000},     {".1234567", 123456},
        {".000123", 123}, {".999999", 999999}, {".000000", 0},     {".", 0},
    };
    for (const auto& [fraction, micros] : cases) {
        const std::string utc = std::string("2024-03-15T14:25:30") + fraction;
        EXPECT_EQ(kMarch, parseIso8601Utc(utc).sec()) << utc;
        EXPECT_EQ(micros, parseIso8601Utc(utc).usec()) << utc;
        const std::string withOffset = utc + "+00:00";
        EXPECT_EQ(kMarch, parseIso8601WithOffset(withOffset).sec()) << withOffset;
        EXPECT_EQ(micros, parseIso8601WithOffset(withOffset).usec()) << withOffset;
    }
}

TEST(TimeTextTest, MissingFieldsCountAsZero)
{
    // Only the date: midnight UTC.
    EXPECT_EQ(ACE_Time_Value(kMarch - (14 * 3600 + 25 * 60 + 30)), parseIso8601Utc("2024-03-15"));
    // Nothing readable gives the fields 0 (year 0, month 0, day 0), never a crash.
    const ACE_Time_Value garbage = parseIso8601WithOffset("not a time");
    EXPECT_EQ(garbage, parseIso8601Utc(""));
    // Fields at the top of their range are read without overflow.
    const std::string huge = "4294967295-4294967295-4294967295T4294967295:4294967295:4294967295";
    // The result only has to differ from the zero time, which shows the huge fields were read
    // rather than dropped.
    EXPECT_NE(ACE_Time_Value::zero, parseIso8601WithOffset(huge + ".9-4294967295:4294967295"));
    // A huge field within a representable instant: the fraction is still read.
    EXPECT_EQ(900000, parseIso8601Utc("2024-03-15T14:25:4294967295.9").usec());
    // Just past the int range: the subtractions (year - 1900, month - 1) must not wrap.
    const std::string pastInt = "2147483648-2147483648-2147483648T2147483648:2147483648:2147483648";
    EXPECT_NE(ACE_Time_Value::zero, parseIso8601WithOffset(pastInt + ".5+2147483648:2147483648"));
    // Within the int range out-of-range fields still roll over by the calendar.
    EXPECT_EQ(ACE_Time_Value(kMarch - 30 + 2000000), parseIso8601Utc("2024-03-15T14:25:2000000"));
}

TEST(TimeTextTest, FinalStepReadsFieldsAsUtcMinusTheOffset)
{
    // India is set to show that the offset argument, not the local zone, is subtracted.
    ZoneGuard zone(kIndia);
    struct tm fields {};
    fields.tm_year = 2024 - 1900;
    fields.tm_mon = 2;
    fields.tm_mday = 15;
    fields.tm_hour = 14;
    fields.tm_min = 25;
    fields.tm_sec = 90; // rolls over into the next minute
    // The fields are read as UTC and then the 3600-second offset is taken off. tm_sec 90 is
    // kMarch's 30 seconds plus 60, so the result is kMarch + 60 - 3600. "12x" is the fraction,
    // read digit by digit.
    const ACE_Time_Value time = makeTimeValueFromTm(fields, "12x", 3600);
    EXPECT_EQ(kMarch + 60 - 3600, time.sec());
    EXPECT_EQ(120000, time.usec()); // a place that is no digit counts as 0
}

TEST(TimeTextTest, Conversions)
{
    // Both directions truncate: 1 s and 999999 us is 1999 ms, and 1999 ms is 1 s and 999000 us.
    // The out-parameter overload gives the same result.
    EXPECT_EQ(1999u, timeValueToMs(ACE_Time_Value(1, 999999)));
    EXPECT_EQ(1999999u, timeValueToUs(ACE_Time_Value(1, 999999)));
    EXPECT_EQ(ACE_Time_Value(1, 999000), timeValueFromMs(1999));
    ACE_Time_Value out;
    timeValueFromMs(1999, out);
    EXPECT_EQ(ACE_Time_Value(1, 999000), out);
    EXPECT_EQ(ACE_Time_Value(1, 999999), timeValueFromUs(1999999));
    // Microseconds survive a round trip exactly, as does a millisecond count through
    // timeValueFromMs.
    EXPECT_EQ(ACE_Time_Value(kMarch, 7), timeValueFromUs(timeValueToUs(ACE_Time_Value(kMarch, 7))));
    EXPECT_EQ(1710512730123u, timeValueToMs(timeValueFromMs(1710512730123u)));
}
