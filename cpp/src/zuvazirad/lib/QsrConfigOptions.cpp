/*
 * Implements the QSR option set. The constructor builds one ParamDef per option, with its help
 * text, group and default. getParamDefs hands out copies of every ParamDef except
 * tunnel-server-addr, and onOption routes a value to one handler by the address of the matching
 * ParamDef. Each handler parses its value; a refused value goes to VLQ::refuseOption with this
 * file's source label, the handler's name and "Parameter error", and is not stored. Numbers are
 * read in base 10 with strtoll, so text after the digits is ignored and an unreadable value reads
 * as 0.
 */
#include "QsrConfigOptions.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <utility>

#include "Exceptions.h"
#include "LogUtil.h"
#include "NetUtil.h"
#include "PasswordMask.h"
#include "String.h"

#ifndef VLQ_BASE_UPDATE_CHECK_URL
#error "VLQ_BASE_UPDATE_CHECK_URL (the default base URL for update checks) is a setting of the build"
#endif

// Set by the build. The #error above stops a build that does not define it.
const char* const QsrConfigOptions::kDefaultBaseUpdateCheckUrl = VLQ_BASE_UPDATE_CHECK_URL;

namespace {

using ParamDef = VLQ::ProgOptImpl::ParamDef;
using Text = VLQ::String<char>;

// Where this set's aborts say they come from.
const char* const kSourceFile = "cpp/src/zuvazirad/lib/QsrConfigOptions";
// Every handler sends this message with its refusal, except onBaseUpdateCheckURL, which passes its
// own literal.
const char* const kParameterError = "Parameter error";

// Group names under which the help lists these options.
const char* const kNetworkOptions = "Network Options";
const char* const kDebugOptions = "Debug Options";
const char* const kHiddenOptions = VLQ::ProgOptImpl::kHiddenOptions;
const char* const kDeprecatedOptions = VLQ::ProgOptImpl::kDeprecatedOptions;

// These bounds feed both the grpc-deadline help text and onGrpcDeadline's check, so the text and
// the check agree.
constexpr int kMinGrpcDeadline = 1;
constexpr int kMaxGrpcDeadline = 60;
// onJobTimeout keeps the stored timeout for any value that is not above this.
constexpr long long kMinJobTimeout = 86400;

// The decimal number at the start of the text, after optional white space
// and sign; 0 when there is none. A number beyond the range of long long
// saturates, so a huge number never wraps into a valid range.
long long leadingNumber(const std::string& text)
{
    // Only base 10 is read, so "0x10" reads as 0 and "12abc" reads as 12.
    return std::strtoll(text.c_str(), nullptr, 10);
}

// A copy without tab, CR, LF and blank at either end.
Text trimmed(const std::string& value)
{
    // Both ends are trimmed on a copy, so the caller's string is left unchanged.
    Text text(value);
    text.trimRight();
    text.trimLeft();
    return text;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The first of the comma-separated values; more than one earns the warning
// (only one QSR is supported).
std::string firstOfList(const std::string& value, const char* warning)
{
    // For "a,b" this returns "a" and logs the warning once, however many extra fields follow.
    const std::vector<Text> fields = Text(value).split(",");
    if (fields.size() > 1)
        LogUtil::logErrorPlain("%s", warning);
    return fields.empty() ? std::string() : std::string(fields.front());
}

Text endpointHelp(const char* purpose)
{
    // The port in the help text is kDefaultEndpointPort, so the text shows 443.
    return Text().format("Endpoint used for the Monitoring Point to %s.\nFormat is <address>[:<port>].\n"
                         "If no port is specified it will default to %d\n",
                         purpose, static_cast<int>(QsrConfigOptions::kDefaultEndpointPort));
}

// Every option here takes a required argument. Only the endpoint, qsr-address and site-key options
// pass strict as true.
ParamDef option(const char* longName, const char* title, const char* argName, const Text& help, const char* group,
                const char* defaultValue = "", bool strict = false)
{
    ParamDef def(0, longName, title, ParamDef::ArgRequired, argName, help, group, defaultValue);
    def.strict = strict;
    return def;
}

} // namespace

// Each ParamDef carries the default shown in the help ("TCP", "true", "86400", "30"). The stored
// values start from the member initializers, which match those defaults. baseUpdateCheckUrl starts
// at the build default, with baseUpdateCheckUrlIsDefault true.
QsrConfigOptions::QsrConfigOptions()
    : commsEndpointDef(option("comms-endpoint", "Comms Endpoint", "address[:port]",
                              endpointHelp("connect to the QSR for communication"), kNetworkOptions, "", true)),
      dataEndpointDef(option("data-endpoint", "Data Endpoint", "address[:port]",
                             endpointHelp("connect to upload data"), kNetworkOptions, "", true)),
      contentEndpointDef(option("content-endpoint", "Content Endpoint", "address[:port]",
                                endpointHelp("download content"), kNetworkOptions, "", true)),
      qsrAddressDef(option("qsr-address", "QSR Address", "",
                           "QSR address to use for Zuvazirad initiated connections.", kNetworkOptions, "", true)),
      qsrPortsDef(option("qsr-ports", "QSR Ports", "portlist",
                         "List of alternate QSR ports to be used for Zuvazirad initiated connections. "
                         "Format as a comma separated list.\n",
                         kNetworkOptions)),
      qsrProtocolDef(option("qsr-protocol", "QSR Protocol", "proto",
                            "Protocol to use for Zuvazirad initiated connections:\nTCP\n", kNetworkOptions, "TCP")),
      sslDef(option("ssl", "SSL", "true/false", "Use SSL", kNetworkOptions, "true")),
      grpcCertDef(option("grpc-cert", "gRPC Cert", "filename", "Certificate file for connecting to a gRPC server.",
                         kDebugOptions)),
      siteKeyDef(option("site-key", "Site Key", "key", "Site Key.", kNetworkOptions, "", true)),
      connectionRelayAddressesDef(option("connection-relay-addresses", "Connection Relay Addresses", "addresses",
                                         "List of connection relay server addresses and ports in  comma-separated "
                                         "format: <address1>:<port1>,<address2>:<port2>, ...",
                                         kNetworkOptions)),
      jobTimeoutDef(option("job-timeout", "Job Timeout", "seconds",
                           "Maximum amount of time in seconds a job will continue without a\nconnection from the QSR "
                           ".The minimum value for job timeout is 86400 seconds (24 hours).",
                           kNetworkOptions, "86400")),
      baseUpdateCheckUrlDef(option("base-update-check-url", "Base Update Check URL", "URL",
                                   "Base URL to look for updates at. If absent will be read from qsr.config.",
                                   kNetworkOptions, kDefaultBaseUpdateCheckUrl)),
      tunnelServerAddrDef(option("tunnel-server-addr", "Tunnel Server Address", "address",
                                 "This option is deprecated and will be ignored.", kDeprecatedOptions)),
      welcomeUrlDef(option("welcome-url", "Welcome URL", "", "Welcome URL used by Windows Zuvazirad Installer",
                           kHiddenOptions)),
      grpcDeadlineDef(option("grpc-deadline", "gRPC Deadline", "seconds",
                             Text().format("Deadline in seconds for a gRPC call to complete. s\n"
                                           "Please specify a value between %d and %d\n",
                                           kMinGrpcDeadline, kMaxGrpcDeadline),
                             kNetworkOptions, "30")),
      baseUpdateCheckUrl(kDefaultBaseUpdateCheckUrl)
{
}

std::vector<QsrConfigOptions::ParamDef> QsrConfigOptions::getParamDefs() const
{
    // tunnel-server-addr is left out of this list, so no program registers it, yet onOption still
    // accepts it.
    return {qsrAddressDef,      qsrPortsDef,    commsEndpointDef,
            dataEndpointDef,    contentEndpointDef,
            qsrProtocolDef,     sslDef,         grpcCertDef,
            siteKeyDef,         connectionRelayAddressesDef,
            jobTimeoutDef,      baseUpdateCheckUrlDef,
            welcomeUrlDef,      grpcDeadlineDef};
}

bool QsrConfigOptions::onOption(const ParamDef& def, const std::string& value)
{
    // Each entry pairs a member ParamDef's address with its handler. tunnel-server-addr and
    // welcome-url both go to ignoreValue, so their values are accepted and dropped.
    return VLQ::dispatchOption<QsrConfigOptions>(*this, def, value, {
        {&qsrAddressDef, &QsrConfigOptions::onQsrAddress},
        {&qsrPortsDef, &QsrConfigOptions::onCallHomeAltPorts},
        {&commsEndpointDef, &QsrConfigOptions::onCommsEndpoint},
        {&dataEndpointDef, &QsrConfigOptions::onDataEndpoint},
        {&contentEndpointDef, &QsrConfigOptions::onContentEndpoint},
        {&qsrProtocolDef, &QsrConfigOptions::onCallHomeProto},
        {&sslDef, &QsrConfigOptions::onIsSsl},
        {&grpcCertDef, &QsrConfigOptions::onGrpcCert},
        {&siteKeyDef, &QsrConfigOptions::onSiteKey},
        {&connectionRelayAddressesDef, &QsrConfigOptions::onConnectionRelayAddresses},
        {&jobTimeoutDef, &QsrConfigOptions::onJobTimeout},
        {&baseUpdateCheckUrlDef, &QsrConfigOptions::onBaseUpdateCheckURL},
        {&tunnelServerAddrDef, &QsrConfigOptions::ignoreValue},
        {&welcomeUrlDef, &QsrConfigOptions::ignoreValue},
        {&grpcDeadlineDef, &QsrConfigOptions::onGrpcDeadline},
    });
}

std::string QsrConfigOptions::getBaseUpdateCheckUrl(bool* given) const
{
    // An empty base-update-check-url value restores the default, so *given reads false again after
    // it.
    if (given != nullptr)
        *given = !baseUpdateCheckUrlIsDefault;
    return baseUpdateCheckUrl;
}

void QsrConfigOptions::onCommsEndpoint(const std::string& value)
{
    // The three endpoint handlers differ only in the name and the slot they pass to parseEndpoint.
    parseEndpoint(value, "comms", CommsIndex);
}

void QsrConfigOptions::onDataEndpoint(const std::string& value)
{
    parseEndpoint(value, "data", DataIndex);
}

void QsrConfigOptions::onContentEndpoint(const std::string& value)
{
    parseEndpoint(value, "content", ContentIndex);
}

void QsrConfigOptions::parseEndpoint(const std::string& value, const char* name, EndpointIndex index)
{
    // Parsed into copies so that a refused value cannot leave a record that
    // mixes its host with the previous port.
    Endpoint& endpoint = endpoints[index];
    // The copies start from the stored values, so parseHostPort sees the previous host and port.
    std::string host = endpoint.host;
    uint16_t port = endpoint.port;
    // An endpoint written with credentials shows no password.
    if (NetUtil::parseHostPort(value.c_str(), host, port) != 0)
        VLQ::refuseOption(kSourceFile, __LINE__, "QsrConfigOptions::parseEndpoint", kParameterError,
                          "Error: Invalid Endpoint: %s\n", VLQ::maskPasswordInText(value).c_str());
    // Only reached when parsing succeeded. Setting name is what makes isSet true for this slot.
    endpoint.host = host;
    endpoint.port = port;
    endpoint.name = name;
}

void QsrConfigOptions::onQsrAddress(const std::string& value)
{
    // Later occurrences replace the address, and only the first field of each one is kept.
    qsrAddress = firstOfList(
        value, "Error: Multi-QSR connections are no longer supported. Only the first QSR address will be used\n");
}

void QsrConfigOptions::onSiteKey(const std::string& value)
{
    siteKey = firstOfList(
        value, "Error: Multi-QSR connections are no longer supported. Only the first site key will be used\n");
    // siteKeyGiven stays true even if a later value is empty.
    siteKeyGiven = true;
}

void QsrConfigOptions::onCallHomeAltPorts(const std::string& value)
{
    // Every field must read as 1 to 65535; an empty field reads 0 and is refused. Ports taken from
    // earlier fields of the same value stay in the list. Starting from an empty list, "80,443,80"
    // leaves 443 then 80.
    for (const Text& field : Text(value).split(",")) {
        const long long number = leadingNumber(field);
        if (number < 1 || number > 65535)
            VLQ::refuseOption(kSourceFile, __LINE__, "QsrConfigOptions::onCallHomeAltPorts", kParameterError, "%s",
                              "Error: Call Home Alternate Port option requires a port list.\n");
        // The range check above makes this narrowing exact.
        const auto port = static_cast<uint16_t>(number);
        // A repeated port moves to the end.
        qsrPorts.remove(port);
        qsrPorts.push_back(port);
    }
}

void QsrConfigOptions::onCallHomeProto(const std::string& value)
{
    Text upper(value);
    upper.toUpper();
    // The value is uppercased first, so "tcp" is read as "TCP".
    const EnumCallHomeProto proto(upper.c_str());
    if (!proto.isProtocol())
        VLQ::refuseOption(kSourceFile, __LINE__, "QsrConfigOptions::onCallHomeProto", kParameterError,
                          "Error: Invalid Zuvazirad initiated connection protocol: %s. Please specify a valid value.\n",
                          value.c_str());
    protocol = proto;
}

void QsrConfigOptions::onIsSsl(const std::string& value)
{
    Text lower(value);
    lower.toLower();
    // The match is exact after lowercasing: "TRUE" is accepted, but " true" with a blank is
    // refused because nothing is trimmed.
    if (lower == "true")
        ssl = true;
    else if (lower == "false")
        ssl = false;
    else
        VLQ::refuseOption(kSourceFile, __LINE__, "QsrConfigOptions::onIsSsl", kParameterError,
                          "Error: Invalid SSL parameter ('%s'): should be '%s' or '%s'\n", value.c_str(), "true",
                          "false");
}

void QsrConfigOptions::onGrpcCert(const std::string& value)
{
    // Only an empty name is refused; the file is not opened here.
    if (value.empty())
        VLQ::refuseOption(kSourceFile, __LINE__, "QsrConfigOptions::onGrpcCert", kParameterError,
                          "Error: Failed to read cert file name: %s.\n", value.c_str());
    grpcCert = value;
}

void QsrConfigOptions::onConnectionRelayAddresses(const std::string& value)
{
    const char* const label = "QsrConfigOptions::onConnectionRelayAddresses";
    // An empty value is refused, but a value made only of commas passes, adds nothing, and leaves
    // relays as they were.
    if (value.empty())
        VLQ::refuseOption(
            kSourceFile, __LINE__, label, kParameterError, "%s",
            "Error: connection relay addresses cannot be empty. Please specify a valid hostname or IP address "
            "and port number\n");
    for (const Text& field : Text(value).split(",")) {
        // Empty fields are skipped, so "a:1,,b:2" adds two relays.
        if (field.empty())
            continue;
        // A field needs only a colon; nothing after it is checked. Fields before a refused one
        // have already been appended.
        if (field.find(':') == std::string::npos)
            VLQ::refuseOption(
                kSourceFile, __LINE__, label, kParameterError,
                "Error: Invalid connection relay address: %s. Please specify a valid hostname or IP address and "
                "port number\n",
                value.c_str());
        // Kept as written; whoever connects resolves it.
        relays.push_back(HostAddr{field, ACE_INET_Addr()});
    }
}

void QsrConfigOptions::onJobTimeout(const std::string& value)
{
    const Text text = trimmed(value);
    const long long seconds = leadingNumber(text);
    // A 0 counts only when written as a number ("0", "00"), not when nothing
    // could be read ("", "+0", "abc").
    const bool writtenAsNumber = !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
    // The INT_MAX bound refuses saturated huge numbers and anything above 32-bit int range.
    if (seconds < 0 || seconds > INT_MAX || (seconds == 0 && !writtenAsNumber))
        VLQ::refuseOption(kSourceFile, __LINE__, "QsrConfigOptions::onJobTimeout", kParameterError,
                          "Error: Invalid job timeout: %s. Please specify a valid number of seconds.\n", value.c_str());
    // Shorter timeouts are accepted, but the minimum stands.
    if (seconds > kMinJobTimeout)
        jobTimeout = ACE_Time_Value(static_cast<time_t>(seconds));
}

void QsrConfigOptions::onBaseUpdateCheckURL(const std::string& value)
{
    // An empty value puts back the build default rather than storing an empty URL.
    if (value.empty()) {
        baseUpdateCheckUrl = kDefaultBaseUpdateCheckUrl;
        baseUpdateCheckUrlIsDefault = true;
        return;
    }
    if (!startsWith(value, "http://") && !startsWith(value, "https://"))
        VLQ::refuseOption(
            kSourceFile, __LINE__, "QsrConfigOptions::onBaseUpdateCheckURL", "Parameter Error",
            "Base Update Check URL value, \"%s\" does not start like a proper URL (check value is either %s or "
            "%s.\n",
            value.c_str(), "http://", "https://");
    baseUpdateCheckUrl = value;
    baseUpdateCheckUrlIsDefault = false;
}

void QsrConfigOptions::onGrpcDeadline(const std::string& value)
{
    // The value is trimmed first, so " 30 " gives 30 and "30s" also gives 30. "0", "61" and "abc"
    // are refused.
    const long long seconds = leadingNumber(trimmed(value));
    if (seconds < kMinGrpcDeadline || seconds > kMaxGrpcDeadline)
        VLQ::refuseOption(
            kSourceFile, __LINE__, "QsrConfigOptions::onGrpcDeadline", kParameterError,
            "Error: Invalid gRPC Deadline: %s. Please specify a valid number of seconds between %d and %d.\n",
            value.c_str(), kMinGrpcDeadline, kMaxGrpcDeadline);
    grpcDeadline = static_cast<int>(seconds);
    // grpcDeadlineGiven is set only after the check, so a refused deadline leaves both fields as
    // they were.
    grpcDeadlineGiven = true;
}

void QsrConfigOptions::ignoreValue(const std::string&)
{
    // Accepted for old configuration files; the value has no use any more.
}
