/*
 * Parses the token path and token refresh time options into AuthConfigOptions' public fields. The
 * constructor builds both ParamDefs with their defaults, getParamDefs returns copies of them, and
 * onOption hands a matched def to its handler through VLQ::dispatchOption. Each handler checks its
 * value and either stores it or logs an error and aborts with "Parameter error".
 */
#include "AuthConfigOptions.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

#include "Exceptions.h"
#include "LogUtil.h"
#include "String.h"

namespace {

// Where this set's aborts say they come from; the places are fixed so that
// reports stay comparable between builds.
const char* const kSourceFile = "cpp/src/zuvazirad/lib/AuthConfigOptions";
constexpr unsigned kEmptyTokenPathLine = 75;
constexpr unsigned kBadRefreshTimeLine = 95;

const char* const kGeneralOptions = "General Options";

// The number strtoul would read with base 0, or nothing when the text holds
// a sign or the number does not fit in 32 bits (strtoul would quietly wrap
// "-1" to the largest value). Nothing readable gives 0.
std::optional<uint32_t> readMinutes(const std::string& value)
{
    const char* text = value.c_str();
    // strtoul skips leading whitespace itself, so the sign check must look past it too; "  -1" is
    // refused here rather than read as a huge number.
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    if (*text == '-' || *text == '+') {
        return std::nullopt;
    }
    errno = 0;
    // Base 0 reads both "0x1e" and "036" as 30; text with no number at its start gives 0, which
    // the caller refuses.
    const unsigned long number = std::strtoul(text, nullptr, 0);
    // Where unsigned long has 64 bits, "4294967296" reads without ERANGE but is above the uint32_t
    // maximum, so the second test is needed.
    if (errno == ERANGE || number > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(number);
}

} // namespace

AuthConfigOptions::AuthConfigOptions()
    : tokenPathDef_(0, "token-path", "Token Path", ParamDef::ArgRequired, "directory",
                    "Location of the auth token files, or \"None\" to disable writing tokens to disk\n",
                    kGeneralOptions, kDefaultTokenPath),
      tokenRefreshTimeDef_(0, "token-refresh-time", "Token Refresh Time", ParamDef::ArgRequired, "minutes",
                           "The time in minutes prior to token expiry when a new token will be requested.\n"
                           "If it is higher than half of a token lifetime, it is capped at this value.\n",
                           kGeneralOptions, std::to_string(kDefaultTokenRefreshTimeMinutes))
{
}

std::vector<AuthConfigOptions::ParamDef> AuthConfigOptions::getParamDefs() const
{
    return {tokenPathDef_, tokenRefreshTimeDef_};
}

bool AuthConfigOptions::onOption(const ParamDef& def, const std::string& value)
{
    return VLQ::dispatchOption<AuthConfigOptions>(*this, def, value, {
        {&tokenPathDef_, &AuthConfigOptions::onAuthTokenPath},
        {&tokenRefreshTimeDef_, &AuthConfigOptions::onTokenRefreshTimeMinutes},
    });
}

void AuthConfigOptions::onAuthTokenPath(const std::string& value)
{
    if (value.empty()) {
        LogUtil::logErrorPlain("Error: Auth Token Path option requires an argument.\n");
        throw VLQ::AbortApp(kSourceFile, kEmptyTokenPathLine, "AuthConfigOptions::onAuthTokenPath",
                            "Parameter error");
    }
    VLQ::String<char> word(value);
    // Only "none" in any letter case empties the path; every other value, slashes and case
    // included, is kept exactly as given.
    tokenPath = word.toLower() == "none" ? std::string() : value;
}

void AuthConfigOptions::onTokenRefreshTimeMinutes(const std::string& value)
{
    const std::optional<uint32_t> minutes = readMinutes(value);
    // The store below relies on refuseOption not returning, because minutes is empty when
    // readMinutes refused the text.
    if (!minutes || *minutes == 0)
        VLQ::refuseOption(kSourceFile, kBadRefreshTimeLine, "AuthConfigOptions::onTokenRefreshTimeMinutes",
                          "Parameter error",
                          "Error: Invalid token refresh time value \"%s\". It must be a positive integer.\n",
                          value.c_str());
    tokenRefreshTimeMinutes = *minutes;
}
