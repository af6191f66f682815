// The test program's curl_easy_setopt, curl_easy_init and curl_easy_perform
// take the place of libcurl's for the code linked into it: they record or
// answer, and call libcurl's own (found with dlsym RTLD_NEXT).
#include "CurlSeam.h"

#include <dlfcn.h>

#include <ace/OS_NS_sys_time.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#undef curl_easy_setopt

namespace {

using SetoptFunction = CURLcode (*)(CURL*, CURLoption, ...);
using InitFunction = CURL* (*)();
using PerformFunction = CURLcode (*)(CURL*);

// Guards only `recorded`; the three control values are atomics, so init and perform read them
// without this lock.
std::mutex recordMutex;
// Keyed by handle address; curl_easy_init erases the entry for each handle it returns, so a reused
// address starts with no calls.
std::map<CURL*, std::vector<httptest::SetoptCall>> recorded;
std::atomic<bool> initFails{false};
std::atomic<int> againAnswers{0};
// The default 0 is long past on the wall clock, so perform holds nothing until
// holdPerformsUntilPast sets a moment.
std::atomic<int64_t> holdUntilUsec{0}; // microseconds of the wall clock

int64_t wallClockUsec()
{
    const ACE_Time_Value now = ACE_OS::gettimeofday();
    // Seconds and microseconds join into one count, e.g. 2 s and 500 us give 2000500.
    return static_cast<int64_t>(now.sec()) * 1000000 + now.usec();
}

template <class Function>
Function real(const char* name)
{
    // RTLD_NEXT looks the name up in the objects loaded after this one, which reaches libcurl's
    // own function rather than this file's.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool isText(CURLoption option)
{
    // Built once; for these options the string is copied while the call runs, because the caller's
    // buffer may be freed after it.
    static const std::set<CURLoption> texts = {
        CURLOPT_URL,           CURLOPT_CUSTOMREQUEST,   CURLOPT_USERAGENT,     CURLOPT_ACCEPT_ENCODING,
        CURLOPT_USERPWD,       CURLOPT_INTERFACE,       CURLOPT_DNS_SERVERS,   CURLOPT_DNS_INTERFACE,
        CURLOPT_SSL_CIPHER_LIST, CURLOPT_PROXY_SSL_CIPHER_LIST, CURLOPT_PROXY, CURLOPT_NOPROXY,
        CURLOPT_PROXYUSERNAME, CURLOPT_PROXYPASSWORD,   CURLOPT_REDIR_PROTOCOLS_STR,
    };
    return texts.count(option) > 0;
}

bool isList(CURLoption option)
{
    // These two options take a curl_slist, whose items are copied in list order.
    return option == CURLOPT_HTTPHEADER || option == CURLOPT_RESOLVE;
}

void record(CURL* handle, httptest::SetoptCall call)
{
    const auto* pointer = static_cast<const char*>(call.pointer);
    // A null string leaves `text` as nullopt, telling an unset string apart from an empty one.
    if (isText(call.option) && pointer != nullptr)
        call.text = std::string(pointer);
    if (isList(call.option)) {
        for (auto* item = static_cast<const curl_slist*>(call.pointer); item != nullptr; item = item->next)
            call.list.emplace_back(item->data);
    }
    // Copying happens before the lock, which is held only to append.
    std::lock_guard<std::mutex> lock(recordMutex);
    recorded[handle].push_back(std::move(call));
}

} // namespace

extern "C" CURL* curl_easy_init(void)
{
    static const auto libcurl = real<InitFunction>("curl_easy_init");
    // exchange reads and clears in one step, so a single failNextInit fails exactly one init.
    if (initFails.exchange(false))
        return nullptr;
    CURL* handle = libcurl();
    // Clears calls recorded for an earlier handle that had the same address.
    httptest::CurlSeam::forget(handle);
    return handle;
}

extern "C" CURLcode curl_easy_perform(CURL* handle)
{
    static const auto libcurl = real<PerformFunction>("curl_easy_perform");
    // Each pending answer is used up by one call, which returns CURLE_AGAIN without running any
    // transfer.
    if (againAnswers.load() > 0) {
        --againAnswers;
        return CURLE_AGAIN;
    }
    const CURLcode result = libcurl(handle);
    // The transfer runs first and its result is kept; the return waits until the wall clock is
    // strictly past the moment, polling every 100 us.
    while (wallClockUsec() <= holdUntilUsec.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return result;
}

extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    static const auto libcurl = real<SetoptFunction>("curl_easy_setopt");
    httptest::SetoptCall call;
    call.option = option;
    va_list arguments;
    va_start(arguments, option);
    // va_arg must read the type the option's range implies, so the checks rise through the
    // CURLOPTTYPE bases in order: long, object pointer, function pointer, curl_off_t, then blob
    // and above.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        call.number = va_arg(arguments, long);
        call.result = libcurl(handle, option, call.number);
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        call.pointer = va_arg(arguments, void*);
        call.result = libcurl(handle, option, call.pointer);
    } else if (option < CURLOPTTYPE_OFF_T) {
        // Read as a function pointer so the argument is fetched and passed with its real type; the
        // cast to void* is only for the record.
        auto function = va_arg(arguments, void (*)());
        call.pointer = reinterpret_cast<const void*>(function);
        call.result = libcurl(handle, option, function);
    } else if (option < CURLOPTTYPE_BLOB) {
        call.offset = va_arg(arguments, curl_off_t);
        call.result = libcurl(handle, option, call.offset);
    } else {
        call.pointer = va_arg(arguments, void*);
        call.result = libcurl(handle, option, call.pointer);
    }
    va_end(arguments);
    // The result is saved first because `call` is moved into the record.
    const CURLcode result = call.result;
    record(handle, std::move(call));
    return result;
}

namespace httptest {

void CurlSeam::failNextInit()
{
    initFails = true;
}

void CurlSeam::answerAgain(int times)
{
    againAnswers = times;
}

void CurlSeam::holdPerformsUntilPast(const ACE_Time_Value& moment)
{
    // Uses the same microsecond scale as wallClockUsec, so the two compare directly.
    holdUntilUsec = static_cast<int64_t>(moment.sec()) * 1000000 + moment.usec();
}

std::vector<SetoptCall> CurlSeam::calls(CURL* handle)
{
    std::lock_guard<std::mutex> lock(recordMutex);
    const auto found = recorded.find(handle);
    // Returns a copy made under the lock, so callers never touch the shared map.
    return found == recorded.end() ? std::vector<SetoptCall>() : found->second;
}

std::vector<SetoptCall> CurlSeam::calls(CURL* handle, CURLoption option)
{
    std::vector<SetoptCall> matching;
    // The loop runs over a temporary copy, so moving its elements out is harmless.
    for (SetoptCall& call : calls(handle)) {
        if (call.option == option)
            matching.push_back(std::move(call));
    }
    return matching;
}

std::optional<SetoptCall> CurlSeam::last(CURL* handle, CURLoption option)
{
    std::vector<SetoptCall> matching = calls(handle, option);
    if (matching.empty())
        return std::nullopt;
    return matching.back();
}

void CurlSeam::forget(CURL* handle)
{
    std::lock_guard<std::mutex> lock(recordMutex);
    recorded.erase(handle);
}

} // namespace httptest
