#pragma once
// A seam around libcurl for the tests of this folder: the test program's own
// curl_easy_setopt records every option set on a handle before handing it to
// libcurl (which has no getters for options), and its curl_easy_init can be
// made to fail once, as libcurl does when it cannot make a handle; its
// curl_easy_perform can answer "again" (CURLE_AGAIN) a number of times
// before it lets libcurl run the transfer, and can be held back until a
// moment has passed.
#include <optional>
#include <string>
#include <vector>

#include <ace/Time_Value.h>
#include <curl/curl.h>

namespace httptest {

struct SetoptCall {
    CURLoption option = CURLOPT_URL;
    long number = 0;                 // options taking a long
    curl_off_t offset = 0;           // options taking a curl_off_t
    const void* pointer = nullptr;   // options taking a pointer, as given
    std::optional<std::string> text; // string options; nullopt for null
    std::vector<std::string> list;   // header and resolve lists, copied
    CURLcode result = CURLE_OK;      // what libcurl answered
};

class CurlSeam {
public:
    // The next curl_easy_init returns null.
    static void failNextInit();
    // The next `times` curl_easy_perform calls return CURLE_AGAIN at once.
    static void answerAgain(int times);
    // From now on curl_easy_perform returns only once the wall clock
    // (gettimeofday, as a request's deadline) has passed the moment; a moment
    // already past holds nothing. libcurl may end a transfer whose limit runs
    // to a deadline a millisecond short of it: held, it ends past it.
    static void holdPerformsUntilPast(const ACE_Time_Value& moment);
    // Every option set on the handle since it was made, in order.
    static std::vector<SetoptCall> calls(CURL* handle);
    // The calls for one option, in order.
    static std::vector<SetoptCall> calls(CURL* handle, CURLoption option);
    // The last call for the option; nullopt when it was never set.
    static std::optional<SetoptCall> last(CURL* handle, CURLoption option);
    // Forgets what was recorded so far for the handle.
    static void forget(CURL* handle);
};

} // namespace httptest
