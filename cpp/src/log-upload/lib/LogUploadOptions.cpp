/*
 * Defines the log upload options, each with a name, title, help text, group and default, and
 * parses the values given for them. onOption routes each definition to its handler through
 * dispatchOption. Each handler checks the text, then sets the matching field or calls refuseOption
 * with a parameter error. Flags accept only true or false in any case, and numbers are read by
 * strtol up to the first non-digit and then bounded. Host and URI must not be empty, and the token
 * file path is taken as given.
 */
#include "LogUploadOptions.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "CurlRequest.h"
#include "Exceptions.h"
#include "LogUtil.h"
#include "String.h"

namespace {

using ParamDef = VLQ::ProgOptImpl::ParamDef;
using Text = VLQ::String<char>;

// Where this set's aborts say they come from.
const char* const kSourceFile = "cpp/src/log-upload/lib/LogUploadOptions";
// The category every handler passes to refuseOption.
const char* const kParameterError = "Parameter error";

// The help groups; only cleanup-retrieved-logs is under Debug Options.
const char* const kGeneralOptions = "General Options";
const char* const kDebugOptions = "Debug Options";

// The upper bound for both timeouts, so an accepted value fits the uint32_t fields; kMaxPort is
// the highest TCP port.
constexpr long kMaxSeconds = std::numeric_limits<int32_t>::max();
constexpr long kMaxPort = 65535;

// The value as strtol reads base 10: white space and a sign may lead, reading
// stops at the first non-digit, no digits read as 0. A number beyond the
// range of long saturates, so it stays out of every accepted range.
long leadingNumber(const std::string& value)
{
    // For example, "30s" reads 30, "abc" reads 0 and " -5" reads -5. So "30s" is accepted as 30
    // seconds, and "abc" fails the connect range but passes the transfer range as 0, no limit.
    return std::strtol(value.c_str(), nullptr, 10);
}

// Both ends are inclusive: inRange(65535, 1, 65535) is true and inRange(0, 1, 65535) is false.
bool inRange(long number, long low, long high)
{
    return number >= low && number <= high;
}

// "true" or "false" in any case; nothing else.
bool readFlag(const std::string& value, bool& flag)
{
    // "TRUE" and "False" are accepted, but " true" and "1" are not. On rejection the flag keeps
    // its earlier value.
    Text lower(value);
    lower.toLower();
    if (lower != "true" && lower != "false")
        return false;
    flag = lower == "true";
    return true;
}

// Every definition gets no short letter (0) and needs an argument; the defaults are texts in the
// form the handlers parse.
ParamDef option(const char* longName, const char* title, const char* argName, const char* help, const char* group,
                const char* defaultValue)
{
    return ParamDef(0, longName, title, ParamDef::ArgRequired, argName, help, group, defaultValue);
}

} // namespace

// Defaults: port 443, 60 s to connect, 180 s for the whole transfer, TLS, the system proxy and
// cleanup on. The host and token file are empty.
LogUploadOptions::LogUploadOptions()
    : bearerTokenFileDef(option(
          "log-upload-bearer-token-file", "Log Upload Bearer Token File", "full path",
          "Path to a file holding an authorization bearer token to present when uploading log archives.\n"
          "It overrides the Data Endpoint token the monitoring point already holds.\n"
          "Leave empty to use the token obtained by the authorizer.\n",
          kGeneralOptions, "")),
      cleanupRetrievedLogsDef(option(
          "cleanup-retrieved-logs", "Cleanup Retrieved Logs", "true/false",
          "Delete the retrieved log archive once it has been sent to the QSR or\n"
          "uploaded to the Data Endpoint. Set to false to keep the archive on disk\n"
          "for debugging.\n",
          kDebugOptions, "true")),
      httpConnectionTimeoutDef(option("log-upload-connect-timeout", "Log Upload Connect Timeout", "seconds",
                                      "Number of seconds before log upload's HTTP connection attempt times out.",
                                      kGeneralOptions, "60")),
      httpTimeoutDef(option("log-upload-transfer-timeout", "Log Upload Transfer Timeout", "seconds",
                            "Maximum number of seconds a single log archive upload may take end to end, including "
                            "the connect phase bounded by Log Upload Connect Timeout.\n",
                            kGeneralOptions, "180")),
      tlsEnabledDef(option(
          "log-upload-tls", "Log Upload TLS", "true/false",
          "Use HTTPS rather than plain HTTP for log archive uploads.\n"
          "This affects only the upload connection, not any other traffic the monitoring point sends.\n"
          "Disable it only against a lab or test endpoint that does not terminate TLS.\n",
          kGeneralOptions, "true")),
      uploadHostDef(option("log-upload-host", "Log Upload Host", "address",
                           "IP address or hostname of the HTTP server that receives uploaded log archives.\n"
                           "When empty the configured Data Endpoint address is used.\n"
                           "Override it to send archives to a test endpoint instead.\n"
                           "Together with Log Upload Port and Log Upload URI this forms the destination\n"
                           "<scheme>://<host>:<port>/<uri>/<site key>/<mp guid>/<diagnostics id>/\n",
                           kGeneralOptions, "")),
      uploadPortDef(option("log-upload-port", "Log Upload Port", "number",
                           "Port on which the log archive upload server listens.\n", kGeneralOptions, "443")),
      uploadUriDef(option("log-upload-uri", "Log Upload URI", "string",
                          "Path of the file upload endpoint on the log archive server.\n", kGeneralOptions,
                          kDefaultUploadUri)),
      useSystemProxyDef(option("log-upload-use-system-proxy", "Log Upload Use System Proxy", "true/false",
                               "Send log archive uploads through the system proxy\n", kGeneralOptions, "true"))
{
}

// Returns all nine definitions, in the order their fields are declared here.
std::vector<LogUploadOptions::ParamDef> LogUploadOptions::getParamDefs() const
{
    return {bearerTokenFileDef, cleanupRetrievedLogsDef, httpConnectionTimeoutDef,
            httpTimeoutDef,     tlsEnabledDef,           uploadHostDef,
            uploadPortDef,      uploadUriDef,            useSystemProxyDef};
}

// Pairs each of this object's definitions, by address, with the handler that gets the value;
// dispatchOption's result is returned unchanged.
bool LogUploadOptions::onOption(const ParamDef& def, const std::string& value)
{
    return VLQ::dispatchOption<LogUploadOptions>(*this, def, value, {
        {&bearerTokenFileDef, &LogUploadOptions::setBearerTokenFile},
        {&cleanupRetrievedLogsDef, &LogUploadOptions::onCleanupRetrievedLogs},
        {&httpConnectionTimeoutDef, &LogUploadOptions::onHttpConnectionTimeout},
        {&httpTimeoutDef, &LogUploadOptions::onHttpTimeout},
        {&tlsEnabledDef, &LogUploadOptions::onTlsEnabled},
        {&uploadHostDef, &LogUploadOptions::onUploadHost},
        {&uploadPortDef, &LogUploadOptions::onUploadPort},
        {&uploadUriDef, &LogUploadOptions::onUploadUri},
        {&useSystemProxyDef, &LogUploadOptions::onUseSystemProxy},
    });
}

// No check is made: an empty path is stored too.
void LogUploadOptions::setBearerTokenFile(const std::string& path)
{
    bearerTokenFile = path;
}

void LogUploadOptions::onCleanupRetrievedLogs(const std::string& value)
{
    // readFlag writes the field only for true or false, so a refused value leaves the earlier
    // setting.
    if (!readFlag(value, cleanupRetrievedLogs))
        VLQ::refuseOption(kSourceFile, __LINE__, "LogUploadOptions::onCleanupRetrievedLogs", kParameterError,
               "Error: Invalid Cleanup Retrieved Logs parameter value: %s. Should be %s or %s\n", value.c_str(), "true",
               "false");
}

void LogUploadOptions::onHttpConnectionTimeout(const std::string& value)
{
    // For example, "90" gives 90 s, while "0" and "-3" fail because the minimum is 1. An accepted
    // value above CurlRequest::kMaxConnectTimeout is lowered to it before it is stored.
    const long seconds = leadingNumber(value);
    if (!inRange(seconds, 1, kMaxSeconds))
        VLQ::refuseOption(kSourceFile, __LINE__, "LogUploadOptions::onHttpConnectionTimeout", kParameterError,
               "Error: Invalid Log Upload Connect Timeout parameter value: %s. Should be a positive number of "
               "seconds\n",
               value.c_str());
    // Kept as the value in force, so that a dry run shows what the request gets.
    httpConnectionTimeout = static_cast<uint32_t>(std::min(seconds, VLQ::CurlRequest::kMaxConnectTimeout));
}

void LogUploadOptions::onHttpTimeout(const std::string& value)
{
    // Unlike the connect timeout, 0 is accepted here; the uploader then sets no transfer limit.
    const long seconds = leadingNumber(value);
    if (!inRange(seconds, 0, kMaxSeconds))
        VLQ::refuseOption(kSourceFile, __LINE__, "LogUploadOptions::onHttpTimeout", kParameterError,
               "Error: Invalid Log Upload Transfer Timeout parameter value: %s. Should be a number of seconds, or "
               "zero for no limit\n",
               value.c_str());
    // Within 0..kMaxSeconds the value fits uint32_t unchanged.
    httpTimeout = static_cast<uint32_t>(seconds);
}

void LogUploadOptions::onTlsEnabled(const std::string& value)
{
    // The same true/false rule as the other flags; any case is accepted.
    if (!readFlag(value, tlsEnabled))
        VLQ::refuseOption(kSourceFile, __LINE__, "LogUploadOptions::onTlsEnabled", kParameterError,
               "Error: Invalid Log Upload TLS parameter value: %s. Should be %s or %s\n", value.c_str(), "true",
               "false");
}

void LogUploadOptions::onUploadHost(const std::string& value)
{
    // The message is passed through "%s", so its text is never read as a format string.
    if (value.empty())
        VLQ::refuseOption(kSourceFile, __LINE__, "LogUploadOptions::onUploadHost", kParameterError, "%s",
               "Error: Log Upload Host option requires an argument.\n");
    // Stored as given; whether it is an address or a name is not checked.
    uploadHost = value;
}

void LogUploadOptions::onUploadPort(const std::string& value)
{
    // "8443" gives 8443, while "0", "70000" and "x" (read as 0) fall outside 1..65535.
    const long port = leadingNumber(value);
    if (!inRange(port, 1, kMaxPort))
        VLQ::refuseOption(kSourceFile, __LINE__, "LogUploadOptions::onUploadPort", kParameterError, "Error: Invalid Log Upload Port parameter value: %s.\n",
               value.c_str());
    // Within 1..65535 the value fits uint16_t unchanged.
    uploadPort = static_cast<uint16_t>(port);
}

void LogUploadOptions::onUploadUri(const std::string& value)
{
    // Only emptiness is checked; a value with or without a leading slash is stored as given.
    if (value.empty())
        VLQ::refuseOption(kSourceFile, __LINE__, "LogUploadOptions::onUploadUri", kParameterError, "%s", "Error: Log Upload URI option requires an argument.\n");
    uploadUri = value;
}

void LogUploadOptions::onUseSystemProxy(const std::string& value)
{
    // The same true/false rule as the other flags.
    if (!readFlag(value, useSystemProxy))
        VLQ::refuseOption(kSourceFile, __LINE__, "LogUploadOptions::onUseSystemProxy", kParameterError,
               "Error: Invalid Log Upload Use System Proxy parameter value: %s. Should be %s or %s\n", value.c_str(),
               "true", "false");
}
