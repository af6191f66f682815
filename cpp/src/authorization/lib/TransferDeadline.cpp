/*
 * Enforces a single absolute deadline on a libcurl transfer by installing the static onProgress
 * callback, with this object as its data, for as long as the object lives. The destructor removes
 * both again. A handle-less request gets neither the callback nor cleanup.
 */
#include "TransferDeadline.h"

#include <ace/OS_NS_sys_time.h>

#include "CurlRequest.h"

namespace mp_auth {

TransferDeadline::TransferDeadline(VLQ::CurlRequest& request, const ACE_Time_Value& deadline)
    : handle_(request.getHandle()), deadline_(deadline)
{
    if (handle_ == nullptr) {
        return;
    }
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &TransferDeadline::onProgress);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
    // libcurl calls the progress function only while NOPROGRESS is 0.
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
}

TransferDeadline::~TransferDeadline()
{
    if (handle_ == nullptr) {
        return;
    }
    // The request may be reused without a deadline: nothing may point here.
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(nullptr));
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
}

bool TransferDeadline::passed() const
{
    // Strictly earlier than now: at the deadline itself the attempt goes on.
    return deadline_ < ACE_OS::gettimeofday();
}

int TransferDeadline::onProgress(void* deadline, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* self = static_cast<TransferDeadline*>(deadline);
    if (!self->passed()) {
        return 0;
    }
    // Marked before returning non-zero, so endedAnAttempt() can tell this abort from libcurl's own
    // time limit.
    self->ended_ = true;
    return 1;
}

} // namespace mp_auth
