#pragma once
// TransferDeadline: holds every attempt of one VLQ::CurlRequest::perform to
// one absolute deadline. The request's own time limit bounds each attempt
// from its start, so a fallback proxy tried after a slow first attempt would
// get the whole limit again; while this object lives, libcurl's progress
// callback ends any attempt still running once the deadline has passed
// (libcurl calls it at least about once a second, also while connecting).
//
// The request must outlive the object; both belong to the calling thread.
#include <ace/Time_Value.h>
#include <curl/curl.h>

namespace VLQ {
class CurlRequest;
}

namespace mp_auth {

class TransferDeadline {
public:
    TransferDeadline(VLQ::CurlRequest& request, const ACE_Time_Value& deadline);
    ~TransferDeadline();
    TransferDeadline(const TransferDeadline&) = delete;
    TransferDeadline& operator=(const TransferDeadline&) = delete;

    // The deadline has passed.
    bool passed() const;
    // An attempt was ended here (rather than by libcurl's own time limit).
    bool endedAnAttempt() const { return ended_; }

    // libcurl's progress callback; non-zero ends the transfer.
    static int onProgress(void* deadline, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

private:
    CURL* handle_;
    ACE_Time_Value deadline_;
    bool ended_ = false;
};

} // namespace mp_auth
