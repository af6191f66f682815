/*
 * Keeps one cached token: setValue stores a value, marks it valid, derives absolute expiry and
 * refresh times from the record's clock, then copies the value to the token file. setError and
 * invalidate only clear the valid flag and keep the value and times. isExpired, needsRefresh and
 * isValid compare the stored times with the clock on every call. A zero time never counts as
 * passed, so a record never given a non-zero lifetime never expires.
 */
#include "AuthToken.h"

#include <algorithm>

#include "Exceptions.h"
#include "IoUtil.h"
#include "LogUtil.h"

namespace mp_auth {

namespace {

// Passed: strictly earlier than now.
bool hasPassed(const ACE_Time_Value& time, const ACE_Time_Value& now)
{
    // A zero time means "not set", so it is never reported as passed, however late now is.
    return time != ACE_Time_Value::zero && time < now;
}

} // namespace

AuthToken::AuthToken(WallClock clock) : AuthToken("Invalid", std::move(clock)) {}

AuthToken::AuthToken(const std::string& name, WallClock clock) : AuthToken(name, "", "", "", std::move(clock)) {}

AuthToken::AuthToken(const std::string& name, const std::string& endpointName, const std::string& host,
                     const std::string& tokenFilePath, WallClock clock)
    : name_(name),
      endpointName_(endpointName),
      host_(host),
      tokenFilePath_(tokenFilePath),
      expiryTime_(ACE_Time_Value::zero),
      refreshTime_(ACE_Time_Value::zero),
      backoff_(kMinimumBackoffSeconds, kMaximumBackoffSeconds, clock),
      clock_(orSystemClock(std::move(clock)))
{
}

std::string AuthToken::tokenFilePathFor(const std::string& tokenPath, const std::string& endpointName)
{
    if (tokenPath.empty()) {
        return std::string();
    }
    // Example: "/var/tok" and "edge" give "/var/tok/edge.jwt"; "/var/tok/" gives the same path
    // with no doubled slash. back() is reached only after the empty check.
    return tokenPath + (tokenPath.back() == '/' ? "" : "/") + endpointName + ".jwt";
}

bool AuthToken::setValue(const std::string& value, long status, uint32_t lifetimeSeconds, uint32_t marginSeconds)
{
    value_ = value;
    valid_ = true;
    lastStatus_ = status;
    if (lifetimeSeconds != 0) {
        const ACE_Time_Value now = clock_();
        // Example: lifetime 3600, margin 300 gives lead 300, expiry now+3600, refresh now+3300.
        // Lifetime 60, margin 300 gives lead 30 and refresh now+30. Capping the lead at half the
        // lifetime keeps refresh at or after the halfway point, and lifetimeSeconds - lead cannot
        // wrap below zero.
        const uint32_t lead = std::min(lifetimeSeconds / 2, marginSeconds);
        expiryTime_ = now + ACE_Time_Value(static_cast<time_t>(lifetimeSeconds));
        refreshTime_ = now + ACE_Time_Value(static_cast<time_t>(lifetimeSeconds - lead));
    }
    // The file is written even for a lifetime of 0. The value is already stored in memory, so a
    // false here reports only the file.
    return writeFile();
}

bool AuthToken::writeFile() const
{
    if (tokenFilePath_.empty()) {
        return true;
    }
    bool written = false;
    try {
        written = IoUtil::writeToTextFile(tokenFilePath_, value_);
    } catch (const VLQ::FileOpenFailure&) {
        // Already logged by the writer; a refreshing worker must survive it.
    }
    // A caught FileOpenFailure leaves written false, so it is logged here the same way as a plain
    // false return.
    if (!written) {
        LogUtil::logError("AuthToken::writeFile", "token file %s not written; the %s stays in memory only\n",
                          tokenFilePath_.c_str(), name_.c_str());
    }
    return written;
}

void AuthToken::setError(long status, const std::string& error)
{
    lastStatus_ = status;
    lastError_ = error;
    valid_ = false;
}

bool AuthToken::isExpired() const
{
    return hasPassed(expiryTime_, clock_());
}

bool AuthToken::needsRefresh() const
{
    return hasPassed(refreshTime_, clock_());
}

bool AuthToken::isValid() const
{
    return valid_ && !isExpired();
}

std::string AuthToken::description() const
{
    return host_.empty() ? name_ : endpointName_ + " " + name_ + " for " + host_;
}

} // namespace mp_auth
