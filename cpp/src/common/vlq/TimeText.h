#pragma once
// Time texts: points in time (ACE_Time_Value, seconds and microseconds since
// the epoch) as the texts that programs and logs show, two ISO 8601 parsers,
// and conversions to and from milliseconds and microseconds.
//
// Every time value given back has its microseconds in 0..999999, the seconds
// carrying the sign (half a second before the epoch is {-1, 500000}); a value
// passed in may be held either way, as ACE's arithmetic leaves it ({0, -500000}).
//
// "Local" forms follow the process's time zone (TZ, else the system zone);
// each of them calls tzset first, so a zone change made by the process is
// seen at once. The parsers report nothing: missing fields count as 0.
#include <ace/Time_Value.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace VLQ {

// "YYYY-MM-DD hh:mm:ss.mmm", local.
std::string formatLocalTimeMs(const ACE_Time_Value& time);
// "YYYY-MM-DD hh:mm:ss.uuuuuu", local.
std::string formatLocalTimeUs(const ACE_Time_Value& time);
// "YYYYMMDDhhmmss", local.
std::string formatCompactLocalTime(const ACE_Time_Value& time);
// ACE::timestamp's text cut after the milliseconds; the zero time means now.
std::string formatAceTimestamp(const ACE_Time_Value& time = ACE_Time_Value::zero);
// "YYYY-MM-DDThh:mm:ss.mmm+hh:mm": the local fields and the UTC offset in
// force at that time (so a summer time carries the summer offset).
std::string formatIso8601Local(const ACE_Time_Value& time);
// "YYYY-MM-DDThh:mm:ss.mmmZ", UTC.
std::string formatIso8601Utc(time_t seconds, unsigned milliseconds);
std::string formatIso8601Utc(const ACE_Time_Value& time);
// "D" and the current UTC time as "YYYYMMDDhhmmss".
std::string makeUtcDateTag();
// The local zone now as "GMT+5", "GMT-4" (daylight-saving time counted) or
// "GMT+5:30" for a half-hour zone; other fractions of an hour are dropped.
std::string getGmtOffsetName();
// Milliseconds since the epoch as a decimal text.
std::string formatEpochMs(const ACE_Time_Value& time);

ACE_Time_Value timeValueFromMs(uint64_t milliseconds);
void timeValueFromMs(uint64_t milliseconds, ACE_Time_Value& out);
uint64_t timeValueToMs(const ACE_Time_Value& time);
uint64_t timeValueToUs(const ACE_Time_Value& time);
ACE_Time_Value timeValueFromUs(uint64_t microseconds);

// "YYYY-MM-DDThh:mm:ss[.fraction]" read as UTC.
ACE_Time_Value parseIso8601Utc(const std::string& text);
// "YYYY-MM-DDThh:mm:ss[.fraction]<sign>hh:mm": the fields as a local time at
// that offset from UTC; "-" is west of UTC, "+" east, and "Z" means UTC. Any
// other character after the seconds (or the fraction) ends the text there:
// no offset.
ACE_Time_Value parseIso8601WithOffset(const std::string& text);
// The parsers' common last step: the fields read as UTC (out-of-range fields
// roll over, month 0 is December of the year before), minus the offset east
// of UTC; the fraction's digits are a decimal fraction of a second, cut or
// padded to six digits ("5" is 500000 us, "000123" is 123 us).
ACE_Time_Value makeTimeValueFromTm(const struct tm& fields, const std::string& fractionDigits,
                                   long offsetSeconds);

} // namespace VLQ
