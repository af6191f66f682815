#pragma once
// Shared pieces of the Authorizer tests: a subclass that opens the protected
// operations and records to the tests, a configuration directory with ".id"
// and "auth.config", the written log split into lines, and base64url.
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "Authorizer.h"
#include "Base64.h"
#include "CompactJson.h"
#include "ScratchDir.h"

namespace authtest {

const char* const kGuid = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
const char* const kTenant = "tenant-0815";
const char* const kVersion = "17.2.1.59703";
const char* const kDataHost = "data.invalid";

// The Base64 device key the tests sign with.
inline std::string plainDeviceKey()
{
    const std::string secret = "device secret of the monitoring point under test, 64 bytes long!";
    return Base64::encode(secret.data(), static_cast<uint32_t>(secret.size()));
}

inline QsrConfigOptions::Endpoint endpoint(const std::string& name, const std::string& host, uint16_t port = 443)
{
    QsrConfigOptions::Endpoint e;
    e.name = name;
    e.host = host;
    e.port = port;
    return e;
}

inline QsrConfigOptions::Endpoint dataEndpoint()
{
    return endpoint("data", kDataHost);
}

// The protected operations and records, opened for the tests.
class Probe : public mp_auth::Authorizer {
public:
    using Authorizer::Authorizer;
    using Authorizer::endpointRecord;
    using Authorizer::failureReason;
    using Authorizer::generateSecurityToken;
    using Authorizer::getAuthConfigValues;
    using Authorizer::idToken_;
    using Authorizer::requestToken;
    using Authorizer::setTokenValue;
    using Authorizer::securityToken_;
    using Authorizer::timeoutReason;
    using Authorizer::usableValue;

    size_t endpointCount() const { return endpointTokens_.size(); }
};

// A configuration directory: ".id" with kGuid and, unless told otherwise, an
// "auth.config" with kTenant and the plain device key.
class ConfigDir {
public:
    ConfigDir()
    {
        dir_.write(".id", std::string(kGuid) + "\n");
        Json::Value config(Json::objectValue);
        config["TenantId"] = kTenant;
        config["DeviceKey"] = plainDeviceKey();
        writeAuthConfig(toCompactJsonString(config));
    }
    void writeAuthConfig(const std::string& text) const { dir_.write("auth.config", text); }
    std::filesystem::path authConfig() const { return dir_.path() / "auth.config"; }
    std::string path() const { return dir_.path().string(); }
    const ScratchDir& scratch() const { return dir_; }

private:
    ScratchDir dir_;
};

// One written log line: "TAG (pid|tid|date time Label) message".
struct LogLine {
    std::string tag;
    std::string label;
    std::string message;
};

inline std::vector<LogLine> logLines(const std::string& text)
{
    static const std::regex shape(R"(([A-Z]{3}) \(\d+\|\d+\|\S+ \S+ (\S+)\) (.*))");
    std::vector<LogLine> lines;
    std::istringstream in(text);
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (std::regex_match(line, match, shape))
            lines.push_back({match[1], match[2], match[3]});
        else
            lines.push_back({"", "", line});
    }
    return lines;
}

// The messages of the lines with that tag whose label begins with the prefix.
inline std::vector<std::string> messages(const std::string& text, const std::string& tag,
                                         const std::string& labelPrefix)
{
    std::vector<std::string> found;
    for (const LogLine& line : logLines(text))
        if (line.tag == tag && line.label.rfind(labelPrefix, 0) == 0)
            found.push_back(line.message);
    return found;
}

inline std::string base64UrlDecode(std::string text)
{
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    text.append((4 - text.size() % 4) % 4, '=');
    return Base64::decodeToString(text);
}

// The parts of a compact token: header and payload decoded, signature as sent.
struct TokenParts {
    std::string header;
    std::string payload;
    std::string signature;
};

inline TokenParts splitToken(const std::string& token)
{
    const size_t first = token.find('.');
    const size_t second = token.find('.', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return {};
    return {base64UrlDecode(token.substr(0, first)), base64UrlDecode(token.substr(first + 1, second - first - 1)),
            token.substr(second + 1)};
}

// The value as "auth.config" stores it enciphered under the build's pass
// phrase (made by python3 and the openssl command, not by the code under test).
std::string encipherUnderBuildPassPhrase(const std::string& value);

inline Json::Value parseJson(const std::string& text)
{
    Json::Value value;
    Json::Reader().parse(text, value, false);
    return value;
}

} // namespace authtest
