#pragma once
// The local token service (fixtures/token_service.py) for GoogleTest tests:
// HTTPS on 127.0.0.1 with a test CA's certificate, records of every request
// (see fixtures/README.md), and a script of per-request entries.
//
//   authtest::TokenService service({.authConfig = dir / "auth.config", .tls = tls});
//   ASSERT_TRUE(service.ready()) << service.startError();
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "Fixture.h"

namespace authtest {

// The fixture script: VLQ_SOURCE_DIR's copy, else the one below the tests'
// working directory.
inline std::filesystem::path tokenServiceScript()
{
    if (const char* source = std::getenv("VLQ_SOURCE_DIR"))
        return std::filesystem::path(source) / "cpp/src/authorization/lib/tests/fixtures/token_service.py";
    return std::filesystem::absolute("fixtures/token_service.py");
}

struct TokenServiceOptions {
    std::filesystem::path authConfig;   // TenantId and DeviceKey to verify against; empty: none
    std::string deviceKey;              // Base64 key that overrides DeviceKey; empty: none
    std::optional<std::string> guid;    // GUID header every request must carry
    std::optional<std::string> version; // version header every request must carry
    Json::Value script = Json::Value(Json::arrayValue);
    int lifetime = 3600;
    std::optional<httptest::ServerTls> tls;
};

class TokenService : public httptest::RecordingFixture {
public:
    explicit TokenService(const TokenServiceOptions& options)
    {
        setScript(options.script);
        std::vector<std::string> arguments = {"--script", scriptFile().string(), "--lifetime",
                                              std::to_string(options.lifetime)};
        if (!options.authConfig.empty())
            arguments.insert(arguments.end(), {"--auth-config", options.authConfig.string()});
        if (!options.deviceKey.empty()) {
            // A file, so that no key shows on a command line.
            const std::filesystem::path keyFile = dir_.write("device-key.b64", options.deviceKey);
            arguments.insert(arguments.end(), {"--device-key-file", keyFile.string()});
        }
        if (options.guid)
            arguments.insert(arguments.end(), {"--guid", *options.guid});
        if (options.version)
            arguments.insert(arguments.end(), {"--version", *options.version});
        if (options.tls)
            arguments.insert(arguments.end(),
                             {"--tls-cert", options.tls->chain.string(), "--tls-key", options.tls->key.string()});
        start(tokenServiceScript().string(), arguments);
    }

    // Entries for the next requests, counted from the first request.
    void setScript(const Json::Value& entries)
    {
        httptest::writeTextAtomically(scriptFile(), Json::writeString(Json::StreamWriterBuilder(), entries));
    }

private:
    std::filesystem::path scriptFile() const { return dir_.path() / "script.json"; }
};

} // namespace authtest
