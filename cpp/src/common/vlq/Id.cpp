/*
 * Builds Id's counter-based and time-based identifiers. Each kind keeps its state in a
 * function-local static behind its own mutex, taken through CheckedGuard.
 */
#include "Id.h"

#include <cstdint>
#include <ctime>

#include <ace/OS_NS_sys_time.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Recursive_Thread_Mutex.h>

#include "CheckedGuard.h"
#include "LogUtil.h"
#include "String.h"

namespace {

const char* const kSourceFile = "cpp/src/common/vlq/Id";
const int kMaxTimeRetries = 99;

using Lock = CheckedGuard<ACE_Recursive_Thread_Mutex>;

// Function-local statics are built on first call, so the locks exist even when Id is used from
// another static initialiser.
ACE_Recursive_Thread_Mutex& idMx()
{
    static ACE_Recursive_Thread_Mutex idMx_;
    return idMx_;
}

ACE_Recursive_Thread_Mutex& timeBasedIdMx()
{
    static ACE_Recursive_Thread_Mutex timeBasedIdMx_;
    return timeBasedIdMx_;
}

unsigned nextCount()
{
    static uint32_t counter = 0;
    // The one counter serves both makeId forms, so "_1" and "_x_2" never share a number.
    Lock lock(idMx(), "idMx_", kSourceFile, __LINE__, "Id::makeId");
    return ++counter;
}

std::string timeText()
{
    const ACE_Time_Value now = ACE_OS::gettimeofday();
    const time_t seconds = now.sec();
    struct tm local = {};
    localtime_r(&seconds, &local);
    // Example: 2024-03-15 14:25:30.004711 local time gives tm_year 124 % 100 = "24" and tm_mon 2 +
    // 1 = "03", so the result is "240315_142530_004711".
    return VLQ::String<char>().format("%02lu%02lu%02lu_%02lu%02lu%02lu_%06lu",
                                      static_cast<unsigned long>(local.tm_year % 100),
                                      static_cast<unsigned long>(local.tm_mon + 1),
                                      static_cast<unsigned long>(local.tm_mday),
                                      static_cast<unsigned long>(local.tm_hour),
                                      static_cast<unsigned long>(local.tm_min),
                                      static_cast<unsigned long>(local.tm_sec),
                                      static_cast<unsigned long>(now.usec()));
}

std::string timeTextLogged()
{
    const std::string text = timeText();
    LogUtil::logDebug("Id::makeTimeBasedId", "Trying to generate a unique ID... '%s'?\n", text.c_str());
    return text;
}

} // namespace

std::string Id::makeId()
{
    return VLQ::String<char>().format("_%u", nextCount());
}

std::string Id::makeId(const std::string& prefix)
{
    return VLQ::String<char>().format("_%s_%u", prefix.c_str(), nextCount());
}

void Id::assignNewId(std::string& id)
{
    id = makeId();
}

bool Id::isGeneratedId(const std::string& text)
{
    return !text.empty() && text[0] == '_';
}

std::string Id::makeTimeBasedId()
{
    static std::string lastTimeBasedId;
    Lock lock(timeBasedIdMx(), "timeBasedIdMx_", kSourceFile, __LINE__, "Id::makeTimeBasedId");
    std::string id = timeTextLogged();
    // Retries only while the text equals the previous result; after 99 equal retries the repeated
    // text is returned as it is.
    for (int retry = 0; id == lastTimeBasedId && retry < kMaxTimeRetries; ++retry) {
        ACE_OS::sleep(ACE_Time_Value(0, 100));
        id = timeTextLogged();
    }
    // This is stored under the lock, so the next comparison sees the last id handed to any thread.
    lastTimeBasedId = id;
    return id;
}
