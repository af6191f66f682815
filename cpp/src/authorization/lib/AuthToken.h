#pragma once
// mp_auth::AuthToken: one cached bearer token of the Authorizer (the
// self-signed "securityToken", the "idToken", or an "accessToken" for one
// endpoint) with its validity, expiry and refresh times, the last HTTP status
// and error text, a retry back-off (8 to 300 seconds) and, for access tokens,
// an optional token file that receives every new value.
//
// Times are absolute wall-clock times; zero means not set, and a time has
// passed when it is strictly earlier than now. A token file that cannot be
// written never throws out of setValue: the failure is logged and the token
// stays in memory. No lock of its own: the Authorizer serialises access.
#include <cstdint>
#include <string>

#include <ace/Time_Value.h>

#include "RetryBackoff.h"
#include "WallClock.h"

namespace mp_auth {

class AuthToken {
public:
    static constexpr int kMinimumBackoffSeconds = 8;
    static constexpr int kMaximumBackoffSeconds = 300;

    // A record named "Invalid". An empty clock means the system's.
    explicit AuthToken(WallClock clock = WallClock());
    // "securityToken" or "idToken": no endpoint, host or file.
    explicit AuthToken(const std::string& name, WallClock clock = WallClock());
    // An access-token record; an empty file path means no token file.
    AuthToken(const std::string& name, const std::string& endpointName, const std::string& host,
              const std::string& tokenFilePath, WallClock clock = WallClock());

    // The token file of an endpoint: the token directory, "/" unless it ends
    // in one, the endpoint name and ".jwt"; empty (no file) for an empty
    // directory.
    static std::string tokenFilePathFor(const std::string& tokenPath, const std::string& endpointName);

    // Stores a new value: valid, with the status. A non-zero lifetime sets
    // expiry = now + lifetime and refresh = now + lifetime - min(lifetime / 2,
    // margin); a lifetime of 0 keeps both times as they were. Then writes the
    // token file when there is one. False only when that write failed.
    bool setValue(const std::string& value, long status, uint32_t lifetimeSeconds, uint32_t marginSeconds);
    // Writes the value to the token file; true when written or there is no
    // file. A failure is logged, never thrown.
    bool writeFile() const;
    // Stores the status and error text and clears the valid flag; the value,
    // the times and the file stay as they are.
    void setError(long status, const std::string& error);
    // Clears the valid flag (the Authorizer's invalidation of a record).
    void invalidate() { valid_ = false; }

    // The expiry time is set and has passed.
    bool isExpired() const;
    // The refresh time is set and has passed.
    bool needsRefresh() const;
    // The valid flag is set and the expiry time is not set or has not passed.
    bool isValid() const;

    // One step of the retry back-off, its reset, and whether it is due.
    void backOff() { backoff_.nextDelay(); }
    void resetBackoff() { backoff_.reset(); }
    bool canRetry() const { return backoff_.isDue(); }
    const RetryBackoff& backoff() const { return backoff_; }

    std::string getValue() const { return value_; }
    // "<endpoint name> <name> for <host>" for a record with a host, else the
    // name alone: how log lines and failure reasons name the record.
    std::string description() const;

    const std::string& name() const { return name_; }
    const std::string& endpointName() const { return endpointName_; }
    const std::string& host() const { return host_; }
    const std::string& tokenFilePath() const { return tokenFilePath_; }
    const ACE_Time_Value& expiryTime() const { return expiryTime_; }
    const ACE_Time_Value& refreshTime() const { return refreshTime_; }
    long lastStatus() const { return lastStatus_; }
    const std::string& lastError() const { return lastError_; }

private:
    std::string name_;
    std::string endpointName_;
    std::string host_;
    std::string value_;
    std::string tokenFilePath_;
    bool valid_ = false;
    ACE_Time_Value expiryTime_;
    ACE_Time_Value refreshTime_;
    RetryBackoff backoff_;
    long lastStatus_ = 0;
    std::string lastError_;
    WallClock clock_;
};

} // namespace mp_auth
