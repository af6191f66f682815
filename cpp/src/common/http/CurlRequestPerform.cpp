// VLQ::CurlRequest: running the transfer, judging it, falling back to the
// next proxy, the multipart body and the result text.
#include <ace/OS_NS_sys_time.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <variant>

#include "CurlRequest.h"
#include "DescriptorReader.h"
#include "LogLine.h"
#include "LogStream.h"
#include "LogUtil.h"

namespace VLQ {

namespace {

// The label carried by every log line this file writes, so a request's trace can be picked out by
// it.
const char* const LABEL = "CurlRequest::perform";

// Answers that end a request well when the caller expects no one code: the
// request never follows a redirect, so a redirect is its answer.
bool inSuccessSet(long code)
{
    static const long codes[] = {200, 201, 204, 301, 302, 303, 307, 308, 404};
    // A response code of 0, meaning no final answer was read, is not in the set, so it counts as a
    // failure.
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

} // namespace

// The deleter does nothing, so no holder of the pointer ever deletes the caller's stream; the
// pointer stays usable only while that stream lives.
std::shared_ptr<LogStream> CurlRequest::setLogStreamPtr(LogStream& log)
{
    // The caller owns the stream: the pointer only lends it.
    std::shared_ptr<LogStream> lent(&log, [](LogStream*) {});
    logStream_ = lent;
    return lent;
}

// Returns true only for an attempt that is judged a success. Every exception becomes false, and
// the ERR line about it is wrapped so that a failing stream cannot make perform throw. The fields
// are reset before the null-handle check, so after a null-handle call getSummary returns the empty
// string.
bool CurlRequest::perform(long expectedCode, LogStream& log)
{
    // A reused request never reports an earlier answer.
    result_ = CURLE_OK;
    responseCode_ = 0;
    connectCode_ = 0;
    if (curl_ == nullptr)
        return false;
    const std::shared_ptr<LogStream> lent = setLogStreamPtr(log);
    try {
        return performAttempts(expectedCode, log);
    } catch (const std::exception& e) {
        try {
            logLine(log, LogUtil::ERR, LABEL, "request failed: ", e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    return false;
}

// Logs the proxy, builds the multipart body, then caps the first timeout. The loop then runs an
// attempt and judges it. An undecided attempt moves to the next fallback, taken from the front so
// each is tried once in order. Example: with proxies A, B and C, A is tried first, then B, then C;
// if C is also undecided, perform returns false.
bool CurlRequest::performAttempts(long expectedCode, LogStream& log)
{
    if (!proxy_.isDirect())
        logLine(log, LogUtil::INF, LABEL, "Using proxy: ", getMaskedProxyUrl());
    // A body that fails to build ends the call before any network traffic.
    if (!mimeParts_.empty() && !buildMimePost(log))
        return false;
    // Past the deadline already, the first attempt gets the least limit
    // rather than its whole one.
    if (!limitToDeadline())
        setLong(CURLOPT_TIMEOUT_MS, 1L);
    for (;;) {
        runAttempt(log);
        if (const std::optional<bool> answered = judgeAttempt(expectedCode, log))
            return *answered;
        if (fallbackProxies_.empty())
            return false;
        // The proxy is copied before erase, which would otherwise leave a reference into the
        // vector dangling.
        const Proxy next = fallbackProxies_.front();
        fallbackProxies_.erase(fallbackProxies_.begin());
        // This replaces the proxy, its port and its credentials on the handle; the multipart body
        // stays attached for the next attempt.
        setProxy(next);
        // The deadline is checked again for each fallback, so a slow earlier attempt can use up
        // the time left for the fallbacks.
        if (!limitToDeadline()) {
            logLine(log, LogUtil::WRN, LABEL, "Deadline passed; fallback proxy not tried: ", getMaskedProxyUrl());
            return false;
        }
        logLine(log, LogUtil::WRN, LABEL, "Retrying curl_easy_perform() against fallback proxy: ",
                getMaskedProxyUrl());
    }
}

// Returns false only when a set deadline has passed. A zero deadline leaves the timeout as it was.
// Example: 2 s and 500 µs left gives 2000 + (500 + 999) / 1000 = 2001 ms; with timeoutMs_ at 1500,
// the timeout is set to 1500.
bool CurlRequest::limitToDeadline()
{
    if (deadline_ == ACE_Time_Value::zero)
        return true;
    const ACE_Time_Value left = deadline_ - ACE_OS::gettimeofday();
    if (left <= ACE_Time_Value::zero)
        return false;
    // Milliseconds rounded up, so that what is left never reads as "no limit".
    long milliseconds = static_cast<long>(left.sec()) * 1000L + (static_cast<long>(left.usec()) + 999L) / 1000L;
    if (timeoutMs_ > 0)
        milliseconds = std::min(milliseconds, timeoutMs_);
    setLong(CURLOPT_TIMEOUT_MS, milliseconds);
    return true;
}

// Resets everything an attempt fills, so a repeated or fallback attempt reports only its own
// transfer.
void CurlRequest::startAttempt()
{
    body_->clear();
    headerText_.clear();
    if (sentHeaders_)
        sentHeaders_->clear();
    // With the first byte at NUL, getSummary treats the error buffer as empty unless libcurl
    // writes into it.
    errorBuffer_[0] = '\0';
    bytesReceived_ = 0;
    truncated_ = false;
}

// On CURLE_AGAIN the transfer is repeated after a one-second pause, so there are at most
// AGAIN_REPEATS + 1 calls. Any other result, or the last repeat, ends the loop.
void CurlRequest::runAttempt(LogStream& log)
{
    for (int repeat = 0;; ++repeat) {
        startAttempt();
        result_ = curl_easy_perform(curl_);
        if (result_ != CURLE_AGAIN || repeat == AGAIN_REPEATS)
            break;
        logLine(log, LogUtil::WRN, LABEL, "curl_easy_perform() asked to be called again; repeat ", repeat + 1,
                " of ", AGAIN_REPEATS, " in 1 second");
        const std::chrono::milliseconds pause = std::chrono::seconds(1);
        // When set, againPause_ replaces the real sleep.
        if (againPause_)
            againPause_(pause);
        else
            std::this_thread::sleep_for(pause);
    }
    // The codes are zeroed before curl_easy_getinfo, so a getinfo call that fails leaves 0 rather
    // than an earlier value.
    responseCode_ = 0;
    connectCode_ = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &responseCode_);
    curl_easy_getinfo(curl_, CURLINFO_HTTP_CONNECTCODE, &connectCode_);
    // libcurl reports the last status line it read: an interim one (such as
    // "100 Continue") when no final answer followed.
    if (responseCode_ >= 100 && responseCode_ <= 199)
        responseCode_ = 0;
}

// A value ends perform with that result. nullopt means the transfer failed or the proxy's CONNECT
// answered above 399, and the caller then tries a fallback. A transfer that completed with the
// wrong code returns false and is not retried. Example: expected 201 and got 200 gives false.
std::optional<bool> CurlRequest::judgeAttempt(long expectedCode, LogStream& log)
{
    const int code = static_cast<int>(result_);
    if (result_ == CURLE_OK && connectCode_ <= 399) {
        if (expectedCode != 0) {
            logLine(log, LogUtil::DBG, LABEL, "curl_easy_getinfo() received response code=", responseCode_,
                    " (expected=", expectedCode, ", connect=", connectCode_, " ret=%", code, ")");
            return responseCode_ == expectedCode;
        }
        logLine(log, LogUtil::DBG, LABEL, "curl_easy_getinfo() received response code = ", responseCode_,
                " (curl return = ", code, ")");
        return inSuccessSet(responseCode_);
    }
    // 407 is tested first, so a proxy authentication failure logs at INF even when the result is
    // also a timeout.
    if (connectCode_ == 407)
        logLine(log, LogUtil::INF, LABEL, "curl_easy_perform() failed: proxy required authentication");
    else if (result_ == CURLE_OPERATION_TIMEDOUT)
        logLine(log, LogUtil::INF, LABEL, "curl_easy_perform() timed out: ", getSummary());
    else
        logLine(log, LogUtil::ERR, LABEL, "curl_easy_perform() failed:", " ret=", code, " response=", responseCode_,
                " connect=", connectCode_, " summary= ", getSummary());
    return std::nullopt;
}

// Rebuilds the whole body each time. Any earlier body is detached from the handle before it is
// freed, so the handle never points at freed memory.
bool CurlRequest::buildMimePost(LogStream& log)
{
    if (mimeParts_.empty())
        return true;
    if (mime_ != nullptr) {
        setPointer(CURLOPT_MIMEPOST, nullptr);
        curl_mime_free(mime_);
        mime_ = nullptr;
    }
    mime_ = curl_mime_init(curl_);
    if (mime_ == nullptr) {
        logLine(log, LogUtil::ERR, LABEL, "curl_mime_init() failed");
        return false;
    }
    if (!addMimeParts(log))
        return false;
    setPointer(CURLOPT_MIMEPOST, mime_);
    return true;
}

// Adds the parts in their order and stops at the first failure.
bool CurlRequest::addMimeParts(LogStream& log)
{
    // Each libcurl code goes to result_, so that getSummary names a failure.
    const auto failed = [this, &log](const char* call, CURLcode code) {
        // result_ is written on success too, so a successful build leaves it at CURLE_OK.
        result_ = code;
        if (code == CURLE_OK)
            return false;
        logLine(log, LogUtil::ERR, LABEL, call, " failed:", " ret=", static_cast<int>(code));
        return true;
    };
    for (const MimePart& part : mimeParts_) {
        curl_mimepart* added = curl_mime_addpart(mime_);
        if (added == nullptr) {
            logLine(log, LogUtil::ERR, LABEL, "curl_mime_addpart() failed");
            return false;
        }
        if (failed("curl_mime_name()", curl_mime_name(added, part.name.c_str())))
            return false;
        // addMimeContent sets call to the step whose code it returns, so the log line names the
        // libcurl call that failed.
        const char* call = nullptr;
        const CURLcode code = addMimeContent(added, part, call);
        if (failed(call, code))
            return false;
        // An empty fileName makes no curl_mime_filename call.
        if (!part.fileName.empty() && failed("curl_mime_filename()", curl_mime_filename(added, part.fileName.c_str())))
            return false;
    }
    return true;
}

CURLcode CurlRequest::addMimeContent(curl_mimepart* added, const MimePart& part, const char*& call)
{
    if (const auto* data = std::get_if<std::string>(&part.content)) {
        call = "curl_mime_data()";
        // All of the data, NUL bytes included.
        return curl_mime_data(added, data->data(), data->size());
    }
    if (const auto* path = std::get_if<std::filesystem::path>(&part.content)) {
        call = "curl_mime_filedata()";
        return curl_mime_filedata(added, path->c_str());
    }
    // The string and path alternatives both returned above, so this std::get cannot throw.
    const auto& range = std::get<MimeDescriptor>(part.content);
    call = "curl_mime_data_cb()";
    // libcurl owns the reader from here and frees it with the body.
    const CURLcode code = curl_mime_data_cb(added, static_cast<curl_off_t>(range.size), &DescriptorReader::onRead,
                                            &DescriptorReader::onSeek, &DescriptorReader::onFree,
                                            new DescriptorReader(*this, range.fd, range.size));
    if (code != CURLE_OK)
        return code;
    call = "curl_mime_type()";
    // Only descriptor parts get an explicit type here.
    return curl_mime_type(added, "application/octet-stream");
}

// Examples: CURLE_OK with code 200 gives "HTTP 200", and CURLE_OK with code 0 gives "". A failure
// gives libcurl's text and its number, then the error buffer if it is filled, then for instance "
// (HTTP 0, Proxy 407)" when a CONNECT code exists.
std::string CurlRequest::getSummary() const
{
    const std::string http = std::to_string(responseCode_);
    if (result_ == CURLE_OK)
        return responseCode_ == 0 ? std::string() : "HTTP " + http;
    std::string text = curl_easy_strerror(result_);
    text += "(" + std::to_string(static_cast<int>(result_)) + ")";
    if (curl_ != nullptr && errorBuffer_[0] != '\0')
        text += ": " + getErrorBuffer();
    // The CONNECT code of the last attempt, not of an earlier perform.
    if (connectCode_ != 0)
        text += " (HTTP " + http + ", Proxy " + std::to_string(connectCode_) + ")";
    else if (responseCode_ != 0)
        text += " (HTTP " + http + ")";
    return text;
}

} // namespace VLQ
