#include "TimeText.h"

#include <ace/ACE.h>
#include <ace/OS_NS_sys_time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "String.h"

namespace VLQ {

namespace {

// The fields of struct tm are ints: larger values are held at the int range,
// which keeps the arithmetic on them (year - 1900, month - 1) free of overflow.
constexpr unsigned kFieldCap = static_cast<unsigned>(std::numeric_limits<int>::max());

// The six places of ACE::timestamp's microseconds; the text is cut after
// the first three of them.
constexpr size_t kAceTimestampBuffer = 27;
constexpr size_t kAceTimestampMsLength = 23;

constexpr long long kMicrosPerSecond = 1000000;

// The time with its microseconds in 0..999999 and the seconds carrying the
// sign: {-1, 500000} for half a second before the epoch, which ACE holds as
// {0, -500000}. Set field by field, since ACE's own normalising would undo it;
// a sum beyond time_t's range stays at its end.
ACE_Time_Value normalised(time_t seconds, long long micros)
{
    long long carry = micros / kMicrosPerSecond;
    micros %= kMicrosPerSecond;
    if (micros < 0) {
        micros += kMicrosPerSecond;
        --carry;
    }
    time_t sum = 0;
    if (__builtin_add_overflow(seconds, carry, &sum))
        sum = carry < 0 ? std::numeric_limits<time_t>::min() : std::numeric_limits<time_t>::max();
    ACE_Time_Value time;
    time.sec(sum);
    time.usec(static_cast<suseconds_t>(micros));
    return time;
}

ACE_Time_Value normalised(const ACE_Time_Value& time)
{
    return normalised(time.sec(), time.usec());
}

struct tm localFields(time_t seconds)
{
    ::tzset();
    struct tm fields {};
    ::localtime_r(&seconds, &fields);
    return fields;
}

struct tm utcFields(time_t seconds)
{
    struct tm fields {};
    ::gmtime_r(&seconds, &fields);
    return fields;
}

// Year to second, zero-filled, with the given separators between the date
// fields, between date and time, and between the time fields. The year is
// worked out in a wider type: tm_year + 1900 passes the int range.
std::string dateTimeText(const struct tm& f, const char* dateSeparator, const char* middle, const char* timeSeparator)
{
    return String<char>(40, "%04lld%s%02u%s%02u%s%02u%s%02u%s%02u", static_cast<long long>(f.tm_year) + 1900,
                        dateSeparator,
                        unsigned(f.tm_mon + 1), dateSeparator, unsigned(f.tm_mday), middle, unsigned(f.tm_hour),
                        timeSeparator, unsigned(f.tm_min), timeSeparator, unsigned(f.tm_sec));
}

std::string readableText(const struct tm& fields)
{
    return dateTimeText(fields, "-", " ", ":");
}

std::string isoText(const struct tm& fields)
{
    return dateTimeText(fields, "-", "T", ":");
}

int capped(unsigned value)
{
    return static_cast<int>(std::min(value, kFieldCap));
}

// Reads "Y-M-DTh:m:s" and an optional "." with fraction digits into the
// fields; returns where reading stopped, or null when the date and time were
// not all there (the fields read so far are kept, the rest count as 0).
const char* readDateTime(const std::string& text, struct tm& fields, std::string& fraction)
{
    unsigned value[6] = {};
    int consumed = -1;
    std::sscanf(text.c_str(), "%u-%u-%uT%u:%u:%u%n", &value[0], &value[1], &value[2], &value[3], &value[4],
                &value[5], &consumed);
    fields = tm{};
    fields.tm_year = capped(value[0]) - 1900;
    fields.tm_mon = capped(value[1]) - 1;
    fields.tm_mday = capped(value[2]);
    fields.tm_hour = capped(value[3]);
    fields.tm_min = capped(value[4]);
    fields.tm_sec = capped(value[5]);
    if (consumed < 0)
        return nullptr;
    const char* rest = text.c_str() + consumed;
    if (*rest == '.') {
        for (++rest; std::isdigit(static_cast<unsigned char>(*rest)); ++rest)
            fraction += *rest;
    }
    return rest;
}

} // namespace

std::string formatLocalTimeMs(const ACE_Time_Value& time)
{
    const ACE_Time_Value t = normalised(time);
    return readableText(localFields(t.sec())) + String<char>(8, ".%03u", unsigned(t.usec() / 1000));
}

std::string formatLocalTimeUs(const ACE_Time_Value& time)
{
    const ACE_Time_Value t = normalised(time);
    return readableText(localFields(t.sec())) + String<char>(8, ".%06lu", (unsigned long)t.usec());
}

std::string formatCompactLocalTime(const ACE_Time_Value& time)
{
    return dateTimeText(localFields(normalised(time).sec()), "", "", "");
}

std::string formatAceTimestamp(const ACE_Time_Value& time)
{
    ::tzset();
    ACE_TCHAR buffer[kAceTimestampBuffer];
    if (ACE::timestamp(normalised(time), buffer, sizeof buffer) == nullptr)
        return std::string();
    return std::string(buffer).substr(0, kAceTimestampMsLength);
}

std::string formatIso8601Local(const ACE_Time_Value& time)
{
    const ACE_Time_Value t = normalised(time);
    const struct tm f = localFields(t.sec());
    // The offset of this very time, so that the text names the right instant
    // in either daylight-saving season.
    const long offset = f.tm_gmtoff;
    const unsigned long magnitude = static_cast<unsigned long>(offset < 0 ? -offset : offset);
    return isoText(f) + String<char>(24, ".%03u%c%02lu:%02lu", unsigned(t.usec() / 1000), offset < 0 ? '-' : '+',
                                     magnitude / 3600, magnitude % 3600 / 60);
}

std::string formatIso8601Utc(time_t seconds, unsigned milliseconds)
{
    const struct tm f = utcFields(seconds);
    // strftime works the year out as an int: a later year takes the wide way.
    if (milliseconds == 0 && f.tm_year <= std::numeric_limits<int>::max() - 1900) {
        char text[64];
        const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &f);
        return std::string(text, n);
    }
    return isoText(f) + String<char>(8, ".%03uZ", milliseconds);
}

std::string formatIso8601Utc(const ACE_Time_Value& time)
{
    const ACE_Time_Value t = normalised(time);
    return formatIso8601Utc(t.sec(), static_cast<unsigned>(t.usec() / 1000));
}

std::string makeUtcDateTag()
{
    const struct tm f = utcFields(std::time(nullptr));
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "D%Y%m%d%H%M%S", &f);
    return std::string(text, n);
}

std::string getGmtOffsetName()
{
    const struct tm now = localFields(ACE_OS::gettimeofday().sec());
    const double hours = -static_cast<double>(timezone) / 3600.0;
    int whole = static_cast<int>(hours);
    if (now.tm_isdst > 0)
        ++whole;
    const int firstDecimal = static_cast<int>(std::fabs(hours - std::trunc(hours)) * 10.0);
    return String<char>(16, firstDecimal == 5 ? "GMT%+d:30" : "GMT%+d", whole);
}

std::string formatEpochMs(const ACE_Time_Value& time)
{
    return String<char>(24, "%llu", static_cast<unsigned long long>(timeValueToMs(time)));
}

ACE_Time_Value timeValueFromMs(uint64_t milliseconds)
{
    return ACE_Time_Value(static_cast<time_t>(milliseconds / 1000),
                          static_cast<suseconds_t>(milliseconds % 1000 * 1000));
}

void timeValueFromMs(uint64_t milliseconds, ACE_Time_Value& out)
{
    out = timeValueFromMs(milliseconds);
}

uint64_t timeValueToMs(const ACE_Time_Value& time)
{
    const ACE_Time_Value t = normalised(time);
    return static_cast<uint64_t>(t.sec()) * 1000 + static_cast<uint64_t>(t.usec() / 1000);
}

uint64_t timeValueToUs(const ACE_Time_Value& time)
{
    const ACE_Time_Value t = normalised(time);
    return static_cast<uint64_t>(t.sec()) * 1000000 + static_cast<uint64_t>(t.usec());
}

ACE_Time_Value timeValueFromUs(uint64_t microseconds)
{
    return ACE_Time_Value(static_cast<time_t>(microseconds / 1000000),
                          static_cast<suseconds_t>(microseconds % 1000000));
}

ACE_Time_Value parseIso8601Utc(const std::string& text)
{
    struct tm fields {};
    std::string fraction;
    readDateTime(text, fields, fraction);
    return makeTimeValueFromTm(fields, fraction, 0);
}

ACE_Time_Value parseIso8601WithOffset(const std::string& text)
{
    struct tm fields {};
    std::string fraction;
    long offset = 0;
    const char* rest = readDateTime(text, fields, fraction);
    // Only a sign starts an offset ("Z" is UTC itself); any other character
    // ends the text, as a comma or a blank after the seconds does.
    if (rest != nullptr && (*rest == '+' || *rest == '-')) {
        unsigned hours = 0;
        unsigned minutes = 0;
        std::sscanf(rest + 1, "%u:%u", &hours, &minutes);
        offset = capped(hours) * 3600L + capped(minutes) * 60L;
        if (*rest == '-')
            offset = -offset;
    }
    return makeTimeValueFromTm(fields, fraction, offset);
}

ACE_Time_Value makeTimeValueFromTm(const struct tm& fields, const std::string& fractionDigits, long offsetSeconds)
{
    struct tm utc = fields;
    const time_t seconds = ::timegm(&utc) - offsetSeconds;
    // Six places, the missing ones zero; a place that is not a digit counts as 0.
    suseconds_t micros = 0;
    for (size_t place = 0; place < 6; ++place) {
        const char c = place < fractionDigits.size() ? fractionDigits[place] : '0';
        micros = micros * 10 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : 0);
    }
    return normalised(seconds, micros);
}

} // namespace VLQ
