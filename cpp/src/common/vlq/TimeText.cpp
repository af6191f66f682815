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

struct tm localFields(const ACE_Time_Value& time)
{
    ::tzset();
    const time_t seconds = time.sec();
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
// fields, between date and time, and between the time fields.
std::string dateTimeText(const struct tm& f, const char* dateSeparator, const char* middle, const char* timeSeparator)
{
    return String<char>(32, "%04u%s%02u%s%02u%s%02u%s%02u%s%02u", unsigned(f.tm_year + 1900), dateSeparator,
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
    return readableText(localFields(time)) + String<char>(8, ".%03u", unsigned(time.usec() / 1000));
}

std::string formatLocalTimeUs(const ACE_Time_Value& time)
{
    return readableText(localFields(time)) + String<char>(8, ".%06lu", (unsigned long)time.usec());
}

std::string formatCompactLocalTime(const ACE_Time_Value& time)
{
    return dateTimeText(localFields(time), "", "", "");
}

std::string formatAceTimestamp(const ACE_Time_Value& time)
{
    ::tzset();
    ACE_TCHAR buffer[kAceTimestampBuffer];
    if (ACE::timestamp(time, buffer, sizeof buffer) == nullptr)
        return std::string();
    return std::string(buffer).substr(0, kAceTimestampMsLength);
}

std::string formatIso8601Local(const ACE_Time_Value& time)
{
    const struct tm f = localFields(time);
    // The offset of this very time, so that the text names the right instant
    // in either daylight-saving season.
    const long offset = f.tm_gmtoff;
    const unsigned long magnitude = static_cast<unsigned long>(offset < 0 ? -offset : offset);
    return isoText(f) + String<char>(24, ".%03u%c%02lu:%02lu", unsigned(time.usec() / 1000), offset < 0 ? '-' : '+',
                                     magnitude / 3600, magnitude % 3600 / 60);
}

std::string formatIso8601Utc(time_t seconds, unsigned milliseconds)
{
    const struct tm f = utcFields(seconds);
    if (milliseconds == 0) {
        char text[64];
        const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &f);
        return std::string(text, n);
    }
    return isoText(f) + String<char>(8, ".%03uZ", milliseconds);
}

std::string formatIso8601Utc(const ACE_Time_Value& time)
{
    return formatIso8601Utc(time.sec(), static_cast<unsigned>(time.usec() / 1000));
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
    const struct tm now = localFields(ACE_OS::gettimeofday());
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
    return static_cast<uint64_t>(time.sec()) * 1000 + static_cast<uint64_t>(time.usec() / 1000);
}

uint64_t timeValueToUs(const ACE_Time_Value& time)
{
    return static_cast<uint64_t>(time.sec()) * 1000000 + static_cast<uint64_t>(time.usec());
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
    if (rest != nullptr && *rest != '\0') {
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
    return ACE_Time_Value(seconds, micros);
}

} // namespace VLQ
