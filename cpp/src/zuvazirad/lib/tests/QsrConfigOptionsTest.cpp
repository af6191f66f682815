/*
 * Checks QsrConfigOptions the way a program's option parser would drive it: the defaults of a
 * fresh set, the ParamDef list with its texts, and what onOption does with each option's values.
 * Most tests pass a table of Case rows to run. For each row, run hands the values in turn to
 * onOption on a new set, captures standard error and catches a VLQ::AbortApp. It then compares the
 * captured text, the abort's method, message and file, and the option's state as rendered by
 * kRender. defNamed supplies the ParamDef, and the fixture switches every log mask on so that
 * error lines reach standard error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "LogCapture.h"
#include "QsrConfigOptions.h"

namespace {

using ParamDef = VLQ::ProgOptImpl::ParamDef;
using vlqtest::LogStateGuard;
using vlqtest::StderrCapture;

// Expected texts below are built from this, so they follow the class's own default wherever it is
// compared.
const std::string kDefaultUrl = QsrConfigOptions::kDefaultBaseUpdateCheckUrl;

// The ParamDef a program would hand over for the long name. The deprecated
// tunnel option is not listed, so it is built the way a caller would.
ParamDef defNamed(const QsrConfigOptions& set, const std::string& longName)
{
    // Searched in listed order; the first definition with that long name is returned, a copy of
    // the very definition the set publishes.
    for (const ParamDef& def : set.getParamDefs()) {
        if (def.longName == longName)
            return def;
    }
    // Reached only for names getParamDefs does not list, here "tunnel-server-addr"; short name 0
    // and ArgRequired, like every listed definition.
    return ParamDef(0, longName, "Tunnel Server Address", ParamDef::ArgRequired, "address", "", "");
}

// Comma-joins the parts, e.g. {"80","8080"} gives "80,8080" and no parts give "". A comma goes in
// only after non-empty text, so {"", "b"} gives "b" while {"a", ""} gives "a,".
std::string join(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ",") + part;
    return text;
}

// Renders all three endpoints, each as "[name host port]". An untouched one renders "[  443]":
// empty name and host, port 443.
std::string renderEndpoints(const QsrConfigOptions& set)
{
    std::string text;
    for (const QsrConfigOptions::Endpoint& e : set.endpoints)
        text += "[" + e.name + " " + e.host + " " + std::to_string(e.port) + "]";
    return text;
}

// Each option's values after the handler ran, as one text.
const std::map<std::string, std::function<std::string(const QsrConfigOptions&)>> kRender = {
    {"comms-endpoint", renderEndpoints},
    {"data-endpoint", renderEndpoints},
    {"content-endpoint", renderEndpoints},
    {"qsr-address", [](const QsrConfigOptions& s) { return s.qsrAddress; }},
    {"qsr-ports",
     [](const QsrConfigOptions& s) {
         std::vector<std::string> ports;
         // Ports are rendered in stored order, which lets the port-list rows see a repeated port
         // moved to the end.
         for (uint16_t port : s.qsrPorts)
             ports.push_back(std::to_string(port));
         return join(ports);
     }},
    {"qsr-protocol",
     [](const QsrConfigOptions& s) { return std::to_string(s.protocol.getValue()) + " " + s.protocol.getName(); }},
    {"ssl", [](const QsrConfigOptions& s) { return std::string(s.ssl ? "true" : "false"); }},
    {"grpc-cert", [](const QsrConfigOptions& s) { return s.grpcCert; }},
    {"site-key", [](const QsrConfigOptions& s) { return s.siteKey + " given=" + std::to_string(s.siteKeyGiven); }},
    {"connection-relay-addresses",
     [](const QsrConfigOptions& s) {
         std::vector<std::string> relays;
         for (const HostAddr& relay : s.relays)
             relays.push_back(relay.text + (relay.address.is_any() && relay.address.get_port_number() == 0 ? "" : "!"));
         return join(relays);
     }},
    {"job-timeout", [](const QsrConfigOptions& s) { return std::to_string(s.jobTimeout.sec()); }},
    {"base-update-check-url",
     [](const QsrConfigOptions& s) {
         // Starts true so that "given=0" in an expected text proves getBaseUpdateCheckUrl wrote
         // false through the pointer.
         bool given = true;
         const std::string url = s.getBaseUpdateCheckUrl(&given);
         return url + " given=" + std::to_string(given);
     }},
    {"grpc-deadline",
     [](const QsrConfigOptions& s) {
         // Renders both the value and whether it was set, so a refused deadline can be told apart
         // from an accepted 30.
         return std::to_string(s.grpcDeadline) + " given=" + std::to_string(s.grpcDeadlineGiven);
     }},
};

// Values given in turn to one option of a fresh set; only the last may be refused.
struct Case {
    // Long name handed to defNamed and key into kRender; a name without a kRender entry makes
    // kRender.at throw.
    std::string option;
    std::vector<std::string> values;
    std::string state;         // kRender of the option afterwards
    std::string err;           // everything written to standard error
    std::string abortLabel;    // empty: every value accepted
    // The AbortApp message expected when abortLabel is set; only the update URL rows expect
    // "Parameter Error".
    std::string abortMessage = "Parameter error";
};

class QsrConfigOptionsTest : public ::testing::Test {
protected:
    // Every mask bit is set so the handlers' error lines are written and can be compared.
    QsrConfigOptionsTest() { LogStateGuard::setMasks(~0UL); }

    static void run(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            // Labels failures with the row, e.g. "ssl <- false,true ".
            SCOPED_TRACE(c.option + " <- " + join(c.values));
            // A new set per row, so no row sees values left behind by another.
            QsrConfigOptions set;
            const ParamDef def = defNamed(set, c.option);
            std::string label, message, file;
            // The capture spans all of a row's values, so c.err must hold the lines of every
            // value, not just the last.
            StderrCapture capture;
            for (size_t i = 0; i < c.values.size(); ++i) {
                try {
                    // Each own option is expected to be claimed with true; a refusal throws rather
                    // than returning false.
                    EXPECT_TRUE(set.onOption(def, c.values[i]));
                } catch (const VLQ::AbortApp& e) {
                    // An abort before the last value fails the row, since only the last may be
                    // refused.
                    EXPECT_EQ(i + 1, c.values.size()) << "refused early: " << c.values[i];
                    // When nothing is thrown, label stays empty and so matches a row's empty
                    // abortLabel.
                    label = e.getMethod();
                    message = e.getMessage();
                    file = e.getFile();
                }
            }
            EXPECT_EQ(capture.text(), c.err);
            EXPECT_EQ(label, c.abortLabel);
            if (!c.abortLabel.empty()) {
                EXPECT_EQ(message, c.abortMessage);
                // The handlers' source path as AbortApp reports it, without an extension.
                EXPECT_EQ(file, "cpp/src/zuvazirad/lib/QsrConfigOptions");
            }
            // This check also runs after a refusal, which is how the rows show that a refused
            // value leaves the earlier state alone.
            EXPECT_EQ(kRender.at(c.option)(set), c.state);
        }
    }

    LogStateGuard state_;
};

TEST_F(QsrConfigOptionsTest, FreshSetHoldsTheDefaults)
{
    const QsrConfigOptions set;
    // Three endpoints exist from the start, each with empty name and host and port 443, and none
    // counts as set.
    EXPECT_EQ(renderEndpoints(set), "[  443][  443][  443]");
    EXPECT_FALSE(set.getCommsEndpoint().isSet());
    EXPECT_EQ(set.qsrAddress, "");
    EXPECT_TRUE(set.qsrPorts.empty());
    EXPECT_EQ(set.grpcDeadline, 30);
    EXPECT_FALSE(set.grpcDeadlineGiven);
    EXPECT_EQ(set.protocol.getValue(), -1); // the "TCP" default text is only shown
    EXPECT_TRUE(set.ssl);
    EXPECT_EQ(set.grpcCert, "");
    EXPECT_EQ(set.siteKey, "");
    EXPECT_FALSE(set.siteKeyGiven);
    EXPECT_TRUE(set.relays.empty());
    // 86400 seconds is one day, which is also the least job timeout the handler stores.
    EXPECT_EQ(set.jobTimeout, ACE_Time_Value(86400));
    EXPECT_EQ(kRender.at("base-update-check-url")(set), kDefaultUrl + " given=0");
    EXPECT_EQ(set.getBaseUpdateCheckUrl(nullptr), kDefaultUrl);
    EXPECT_EQ(kDefaultUrl.rfind("https://", 0), 0u);
}

TEST_F(QsrConfigOptionsTest, ParamDefsAreListedWithTheirTextsAndTheTunnelOptionLeftOut)
{
    struct Row {
        const char* longName;
        const char* title;
        const char* argName;
        const char* group;
        std::string defaultValue;
        bool strict;
        const char* help;
    };
    // One row per definition, in getParamDefs order: fourteen rows, none of them for the tunnel
    // option.
    const Row rows[] = {
        {"qsr-address", "QSR Address", "", "Network Options", "", true,
         "QSR address to use for Zuvazirad initiated connections."},
        {"qsr-ports", "QSR Ports", "portlist", "Network Options", "", false,
         "List of alternate QSR ports to be used for Zuvazirad initiated connections. Format as a comma separated "
         "list.\n"},
        {"comms-endpoint", "Comms Endpoint", "address[:port]", "Network Options", "", true,
         "Endpoint used for the Monitoring Point to connect to the QSR for communication.\nFormat is "
         "<address>[:<port>].\nIf no port is specified it will default to 443\n"},
        {"data-endpoint", "Data Endpoint", "address[:port]", "Network Options", "", true,
         "Endpoint used for the Monitoring Point to connect to upload data.\nFormat is <address>[:<port>].\nIf no "
         "port is specified it will default to 443\n"},
        {"content-endpoint", "Content Endpoint", "address[:port]", "Network Options", "", true,
         "Endpoint used for the Monitoring Point to download content.\nFormat is <address>[:<port>].\nIf no port is "
         "specified it will default to 443\n"},
        {"qsr-protocol", "QSR Protocol", "proto", "Network Options", "TCP", false,
         "Protocol to use for Zuvazirad initiated connections:\nTCP\n"},
        {"ssl", "SSL", "true/false", "Network Options", "true", false, "Use SSL"},
        {"grpc-cert", "gRPC Cert", "filename", "Debug Options", "", false,
         "Certificate file for connecting to a gRPC server."},
        {"site-key", "Site Key", "key", "Network Options", "", true, "Site Key."},
        {"connection-relay-addresses", "Connection Relay Addresses", "addresses", "Network Options", "", false,
         "List of connection relay server addresses and ports in  comma-separated format: "
         "<address1>:<port1>,<address2>:<port2>, ..."},
        {"job-timeout", "Job Timeout", "seconds", "Network Options", "86400", false,
         "Maximum amount of time in seconds a job will continue without a\nconnection from the QSR .The minimum value "
         "for job timeout is 86400 seconds (24 hours)."},
        {"base-update-check-url", "Base Update Check URL", "URL", "Network Options", kDefaultUrl, false,
         "Base URL to look for updates at. If absent will be read from qsr.config."},
        {"welcome-url", "Welcome URL", "", "Hidden Options", "", false,
         "Welcome URL used by Windows Zuvazirad Installer"},
        {"grpc-deadline", "gRPC Deadline", "seconds", "Network Options", "30", false,
         "Deadline in seconds for a gRPC call to complete. s\nPlease specify a value between 1 and 60\n"},
    };
    const std::vector<ParamDef> defs = QsrConfigOptions().getParamDefs();
    // ASSERT, so that a length mismatch stops the test before rows is indexed out of range.
    ASSERT_EQ(defs.size(), std::size(rows));
    for (size_t i = 0; i < defs.size(); ++i) {
        const ParamDef& def = defs[i];
        const Row& row = rows[i];
        SCOPED_TRACE(row.longName);
        EXPECT_EQ(def.longName, row.longName);
        // fileName carries the title.
        EXPECT_EQ(def.fileName, row.title);
        EXPECT_EQ(def.argName, row.argName);
        EXPECT_EQ(def.group, row.group);
        EXPECT_EQ(def.defaultValue, row.defaultValue);
        EXPECT_EQ(def.strict, row.strict);
        EXPECT_EQ(def.help, row.help);
        EXPECT_EQ(def.shortName, 0);
        EXPECT_EQ(def.optArgMode, ParamDef::ArgRequired);
        // Even welcome-url, in the "Hidden Options" group, has hidden false.
        EXPECT_FALSE(def.hidden || def.mandatory || def.bracketed || def.raw);
    }
}

TEST_F(QsrConfigOptionsTest, EndpointsKeepTheirPortAndStayAsTheyWereWhenRefused)
{
    const std::string refused = "QsrConfigOptions::parseEndpoint";
    run({
        {"comms-endpoint", {"10.0.0.5"}, "[comms 10.0.0.5 443][  443][  443]", "", ""},
        {"comms-endpoint", {"10.0.0.5:8443"}, "[comms 10.0.0.5 8443][  443][  443]", "", ""},
        {"comms-endpoint", {"10.0.0.5:8443", "10.0.0.6"}, "[comms 10.0.0.6 8443][  443][  443]", "", ""},
        {"comms-endpoint", {"[::1]:8443"}, "[comms ::1 8443][  443][  443]", "", ""},
        {"comms-endpoint", {"localhost:1"}, "[comms localhost 1][  443][  443]", "", ""},
        {"comms-endpoint", {""}, "[comms  443][  443][  443]", "", ""},
        {"data-endpoint", {"10.0.0.7:65535"}, "[  443][data 10.0.0.7 65535][  443]", "", ""},
        {"content-endpoint", {"localhost"}, "[  443][  443][content localhost 443]", "", ""},
        {"comms-endpoint", {"10.0.0.5:0"}, "[  443][  443][  443]", "Error: Invalid Endpoint: 10.0.0.5:0\n", refused},
        {"data-endpoint", {"10.0.0.5:70000"}, "[  443][  443][  443]", "Error: Invalid Endpoint: 10.0.0.5:70000\n",
         refused},
        // 2^32 + 443 must not wrap to 443.
        {"data-endpoint", {"10.0.0.5:4294967739"}, "[  443][  443][  443]",
         "Error: Invalid Endpoint: 10.0.0.5:4294967739\n", refused},
        {"comms-endpoint", {"10.0.0.5:8443", "10.0.0.9:70000"}, "[comms 10.0.0.5 8443][  443][  443]",
         "Error: Invalid Endpoint: 10.0.0.9:70000\n", refused},
        {"content-endpoint", {"localhost", "[::1"}, "[  443][  443][content localhost 443]",
         "Error: Invalid Endpoint: [::1\n", refused},
        // Credentials in the value: the password is masked.
        {"comms-endpoint", {"u:pw@h"}, "[  443][  443][  443]", "Error: Invalid Endpoint: u:*********@h\n", refused},
    });
}

TEST_F(QsrConfigOptionsTest, AddressAndSiteKeyKeepTheFirstOfSeveral)
{
    const std::string addressLine =
        "Error: Multi-QSR connections are no longer supported. Only the first QSR address will be used\n";
    const std::string siteKeyLine =
        "Error: Multi-QSR connections are no longer supported. Only the first site key will be used\n";
    // The first comma-separated item is kept. A warning line is written only when a second,
    // non-empty item follows: "a," is silent and ",b" stores the empty first item. A later value
    // replaces the earlier one, so "a" then "" leaves "". site-key sets siteKeyGiven even when
    // empty, and none of these rows aborts.
    run({
        {"qsr-address", {"qsr.test"}, "qsr.test", "", ""},
        {"qsr-address", {"a,b"}, "a", addressLine, ""},
        {"qsr-address", {",b"}, "", addressLine, ""},
        {"qsr-address", {"a,"}, "a", "", ""},
        {"qsr-address", {"a", ""}, "", "", ""},
        {"site-key", {"a,b"}, "a given=1", siteKeyLine, ""},
        {"site-key", {"key"}, "key given=1", "", ""},
        {"site-key", {""}, " given=1", "", ""},
    });
}

TEST_F(QsrConfigOptionsTest, PortListMovesRepeatsToTheEndAndRefusesOutOfRange)
{
    const std::string line = "Error: Call Home Alternate Port option requires a port list.\n";
    const std::string refused = "QsrConfigOptions::onCallHomeAltPorts";
    // A port already in the list is removed and added again at the end, so "80,8080,80" becomes
    // 8080,80, and a second value appends after it. Leading blanks and trailing non-digits are
    // tolerated ("22x" gives 22). An empty item, 0, anything above 65535, a minus sign or no
    // digits aborts, keeping the ports before the bad item, as "80,,90" keeps 80.
    run({
        {"qsr-ports", {"80,8080,80"}, "8080,80", "", ""},
        {"qsr-ports", {"80,8080,80", "443"}, "8080,80,443", "", ""},
        {"qsr-ports", {"80,8080", "80"}, "8080,80", "", ""},
        {"qsr-ports", {"65535,1, 22x"}, "65535,1,22", "", ""},
        {"qsr-ports", {"80,,90"}, "80", line, refused},
        {"qsr-ports", {"0"}, "", line, refused},
        {"qsr-ports", {"65536"}, "", line, refused},
        {"qsr-ports", {"-80"}, "", line, refused},
        {"qsr-ports", {"abc"}, "", line, refused},
        {"qsr-ports", {""}, "", line, refused},
        // 2^32 + 80 and beyond must not wrap to a valid port.
        {"qsr-ports", {"4294967376"}, "", line, refused},
        {"qsr-ports", {"18446744073709551696"}, "", line, refused},
        {"qsr-ports", {"99999999999999999999999999999999"}, "", line, refused},
    });
}

TEST_F(QsrConfigOptionsTest, ProtocolAcceptsTcpInAnyCase)
{
    const std::string refused = "QsrConfigOptions::onCallHomeProto";
    auto line = [](const std::string& value) {
        return "Error: Invalid Zuvazirad initiated connection protocol: " + value +
               ". Please specify a valid value.\n";
    };
    // Only "tcp" in any case is taken, stored as value 1 named "TCP". A refused value leaves value
    // -1 named "error" on a fresh set, or the earlier TCP. A trailing blank is already enough to
    // refuse.
    run({
        {"qsr-protocol", {"tcp"}, "1 TCP", "", ""},
        {"qsr-protocol", {"TcP"}, "1 TCP", "", ""},
        {"qsr-protocol", {"invalid"}, "-1 error", line("invalid"), refused},
        {"qsr-protocol", {"count"}, "-1 error", line("count"), refused},
        {"qsr-protocol", {"udp"}, "-1 error", line("udp"), refused},
        {"qsr-protocol", {"tcp "}, "-1 error", line("tcp "), refused},
        {"qsr-protocol", {""}, "-1 error", line(""), refused},
        {"qsr-protocol", {"TCP", "udp"}, "1 TCP", line("udp"), refused},
    });
}

TEST_F(QsrConfigOptionsTest, SslTakesTrueOrFalseInAnyCaseAndNothingElse)
{
    const std::string refused = "QsrConfigOptions::onIsSsl";
    auto line = [](const std::string& value) {
        return "Error: Invalid SSL parameter ('" + value + "'): should be 'true' or 'false'\n";
    };
    // A refused value leaves ssl as it was: true when fresh, false after an accepted "false".
    run({
        {"ssl", {"False"}, "false", "", ""},
        {"ssl", {"false", "TRUE"}, "true", "", ""},
        {"ssl", {"false", "true "}, "false", line("true "), refused},
        {"ssl", {"yes"}, "true", line("yes"), refused},
        {"ssl", {"0"}, "true", line("0"), refused},
        {"ssl", {""}, "true", line(""), refused},
    });
}

TEST_F(QsrConfigOptionsTest, CertificateNameMustNotBeEmpty)
{
    // The empty name shows as nothing between ": " and "." in the message, and the earlier a.pem
    // stays.
    run({
        {"grpc-cert", {"/etc/certs/grpc.pem"}, "/etc/certs/grpc.pem", "", ""},
        {"grpc-cert", {"a.pem", ""}, "a.pem", "Error: Failed to read cert file name: .\n",
         "QsrConfigOptions::onGrpcCert"},
    });
}

TEST_F(QsrConfigOptionsTest, RelaysAreKeptAsWrittenAndUnresolved)
{
    const std::string refused = "QsrConfigOptions::onConnectionRelayAddresses";
    auto line = [](const std::string& value) {
        return "Error: Invalid connection relay address: " + value +
               ". Please specify a valid hostname or IP address and port number\n";
    };
    // Empty items are skipped, and "host:port" items are kept in order across values; ":443" is
    // accepted with no host. An item without a port aborts with the whole value in the message,
    // after the items before it were added: "a:1,relay,b:2" keeps a:1. An empty value has a
    // message of its own, while ",," simply adds nothing.
    run({
        {"connection-relay-addresses", {"10.0.0.1:443,,relay:8443"}, "10.0.0.1:443,relay:8443", "", ""},
        {"connection-relay-addresses", {"localhost:1", "[::1]:2"}, "localhost:1,[::1]:2", "", ""},
        {"connection-relay-addresses", {":443"}, ":443", "", ""},
        {"connection-relay-addresses", {",,"}, "", "", ""},
        {"connection-relay-addresses", {"relay"}, "", line("relay"), refused},
        {"connection-relay-addresses", {"a:1,relay,b:2"}, "a:1", line("a:1,relay,b:2"), refused},
        {"connection-relay-addresses", {"a:1", ""}, "a:1",
         "Error: connection relay addresses cannot be empty. Please specify a valid hostname or IP address and port "
         "number\n",
         refused},
    });
}

TEST_F(QsrConfigOptionsTest, JobTimeoutStoresOnlyMoreThanADay)
{
    const std::string refused = "QsrConfigOptions::onJobTimeout";
    auto line = [](const std::string& value) {
        return "Error: Invalid job timeout: " + value + ". Please specify a valid number of seconds.\n";
    };
    // Only values above 86400 change jobTimeout. 86400 and less, zero among them, are accepted and
    // leave it as it is, so "90000" then "86400" stays 90000. Surrounding blanks, a leading '+'
    // and trailing non-digits are tolerated. A minus, no digits, "+0" and anything from 2147483648
    // (2^31) on are aborted.
    run({
        {"job-timeout", {"90000"}, "90000", "", ""},
        {"job-timeout", {" \t90000 \r\n"}, "90000", "", ""},
        {"job-timeout", {"+90000"}, "90000", "", ""},
        {"job-timeout", {"86401s"}, "86401", "", ""},
        {"job-timeout", {"2147483647"}, "2147483647", "", ""},
        {"job-timeout", {"3600"}, "86400", "", ""},
        {"job-timeout", {"90000", "86400"}, "90000", "", ""},
        {"job-timeout", {"0"}, "86400", "", ""},
        {"job-timeout", {"00"}, "86400", "", ""},
        {"job-timeout", {"0x"}, "86400", "", ""},
        {"job-timeout", {"-5"}, "86400", line("-5"), refused},
        {"job-timeout", {"abc"}, "86400", line("abc"), refused},
        {"job-timeout", {""}, "86400", line(""), refused},
        {"job-timeout", {"+0"}, "86400", line("+0"), refused},
        {"job-timeout", {"2147483648"}, "86400", line("2147483648"), refused},
        {"job-timeout", {"3000000000"}, "86400", line("3000000000"), refused},
        // 2^64 + 90000 must not wrap into range.
        {"job-timeout", {"18446744073709641616"}, "86400", line("18446744073709641616"), refused},
        {"job-timeout", {"90000", " 99999999999999999999999 "}, "90000", line(" 99999999999999999999999 "), refused},
    });
}

TEST_F(QsrConfigOptionsTest, UpdateUrlNeedsAnHttpPrefixAndEmptyRestoresTheDefault)
{
    auto line = [](const std::string& value) {
        return "Base Update Check URL value, \"" + value +
               "\" does not start like a proper URL (check value is either http:// or https://.\n";
    };
    const std::string refused = "QsrConfigOptions::onBaseUpdateCheckURL";
    run({
        {"base-update-check-url", {"https://updates.test/m"}, "https://updates.test/m given=1", "", ""},
        {"base-update-check-url", {"https://"}, "https:// given=1", "", ""},
        {"base-update-check-url", {"http://"}, "http:// given=1", "", ""},
        {"base-update-check-url", {"https://updates.test/m", ""}, kDefaultUrl + " given=0", "", ""},
        {"base-update-check-url", {"HTTP://x"}, kDefaultUrl + " given=0", line("HTTP://x"), refused,
         "Parameter Error"},
        {"base-update-check-url", {"https:/x"}, kDefaultUrl + " given=0", line("https:/x"), refused,
         "Parameter Error"},
        {"base-update-check-url", {"http://a", " http://b"}, "http://a given=1", line(" http://b"), refused,
         "Parameter Error"},
    });
}

TEST_F(QsrConfigOptionsTest, GrpcDeadlineTakesOneToSixtySeconds)
{
    const std::string refused = "QsrConfigOptions::onGrpcDeadline";
    auto line = [](const std::string& value) {
        return "Error: Invalid gRPC Deadline: " + value +
               ". Please specify a valid number of seconds between 1 and 60.\n";
    };
    // Whole seconds from 1 to 60, with surrounding blanks and a trailing "s" tolerated. A refusal
    // keeps both the deadline and grpcDeadlineGiven: 30 and 0 on a fresh set, or 10 and 1 after
    // "10".
    run({
        {"grpc-deadline", {"60"}, "60 given=1", "", ""},
        {"grpc-deadline", {"1"}, "1 given=1", "", ""},
        {"grpc-deadline", {" 30 "}, "30 given=1", "", ""},
        {"grpc-deadline", {"30s"}, "30 given=1", "", ""},
        {"grpc-deadline", {"61"}, "30 given=0", line("61"), refused},
        {"grpc-deadline", {"0"}, "30 given=0", line("0"), refused},
        {"grpc-deadline", {"-1"}, "30 given=0", line("-1"), refused},
        {"grpc-deadline", {""}, "30 given=0", line(""), refused},
        {"grpc-deadline", {"10", "abc"}, "10 given=1", line("abc"), refused},
        // 2^32 + 30 must not wrap to 30.
        {"grpc-deadline", {"4294967326"}, "30 given=0", line("4294967326"), refused},
    });
}

TEST_F(QsrConfigOptionsTest, DroppedOptionsAreTakenAndForeignOnesLeftAlone)
{
    QsrConfigOptions set;
    StderrCapture capture;
    // The tunnel option is absent from getParamDefs yet still claimed with true, and it writes
    // nothing for its value.
    EXPECT_TRUE(set.onOption(defNamed(set, "tunnel-server-addr"), "anything"));
    // welcome-url is claimed even with an empty value.
    EXPECT_TRUE(set.onOption(defNamed(set, "welcome-url"), ""));
    // Same long name, another key: not this set's option.
    EXPECT_FALSE(set.onOption(ParamDef(0, "ssl", "Use SSL", ParamDef::ArgRequired, "", "", ""), "bogus"));
    // A foreign option with a short name and no argument is declined as well.
    EXPECT_FALSE(set.onOption(ParamDef('v', "verbose", "", ParamDef::NoArg, "", "", ""), ""));
    // None of these calls wrote a line, and the declined "bogus" never reached ssl.
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(set.ssl);
}

} // namespace
