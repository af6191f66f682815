#pragma once
// AuthConfigOptions: the option set of the authorization tokens. Token Path
// names the directory the access tokens are written to as files ("None", in
// any case, turns that off: the path becomes empty); Token Refresh Time says
// how many minutes before expiry a token is renewed.
//
// The set owns its ParamDefs and the parsed values (public fields, at their
// defaults until an option is handled). A refused value writes an "Error: "
// line to the log and throws VLQ::AbortApp ("Parameter error"); the stored
// value then stays as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "ProgOptions.h"

class AuthConfigOptions {
public:
    using ParamDef = VLQ::ProgOptImpl::ParamDef;

    static constexpr const char* kDefaultTokenPath = "/var/lib/mirelund/auth/";
    static constexpr uint32_t kDefaultTokenRefreshTimeMinutes = 5;

    AuthConfigOptions();

    // token-path ("Token Path"), token-refresh-time ("Token Refresh Time").
    std::vector<ParamDef> getParamDefs() const;
    // Handles the value when `def` is one of this set's options.
    bool onOption(const ParamDef& def, const std::string& value);

    // The value as given, without a "/" added; "none" in any case empties
    // the path. An empty value is refused.
    void onAuthTokenPath(const std::string& value);
    // A positive whole number of minutes in decimal, octal (leading 0) or
    // hexadecimal (0x); text after the number is ignored. Zero, a sign, no
    // number at all and anything beyond 32 bits are refused.
    void onTokenRefreshTimeMinutes(const std::string& value);

    std::string tokenPath = kDefaultTokenPath;  // empty: no token files
    uint32_t tokenRefreshTimeMinutes = kDefaultTokenRefreshTimeMinutes;

private:
    ParamDef tokenPathDef_;
    ParamDef tokenRefreshTimeDef_;
};
