#pragma once
// LogUploadOptions: the option set of the log upload: where archives go
// (host, port, URI, TLS), how long an upload may take, whether it goes
// through the system proxy, which bearer token file to present, and whether
// retrieved archives are cleaned up.
//
// Like every option set it owns its ParamDefs and the parsed values:
// getParamDefs lists the nine options a program registers, and onOption
// validates and stores one occurrence of one of them. A refused value writes
// an "Error: " line to the plain error log and throws VLQ::AbortApp
// ("Parameter error"); the value stored before stays. The values are public:
// the program reads them directly after parsing.
#include <cstdint>
#include <string>
#include <vector>

#include "ProgOptions.h"

class LogUploadOptions {
public:
    using ParamDef = VLQ::ProgOptImpl::ParamDef;

    static constexpr uint32_t kDefaultConnectTimeout = 60;
    static constexpr uint32_t kDefaultTransferTimeout = 180;
    static constexpr uint16_t kDefaultUploadPort = 443;
    static constexpr const char* kDefaultUploadUri = "/mpm/v1/upload";

    LogUploadOptions();

    // log-upload-bearer-token-file, cleanup-retrieved-logs,
    // log-upload-connect-timeout, log-upload-transfer-timeout, log-upload-tls,
    // log-upload-host, log-upload-port, log-upload-uri,
    // log-upload-use-system-proxy.
    std::vector<ParamDef> getParamDefs() const;

    // True when def is one of this set's options: the bearer token file is
    // stored as given, every other value goes to its handler (whose AbortApp
    // passes through). False, with nothing changed, for any other option.
    bool onOption(const ParamDef& def, const std::string& value);

    void setBearerTokenFile(const std::string& path);

    // Flags: "true" or "false" in any case, nothing around them.
    void onCleanupRetrievedLogs(const std::string& value);
    void onTlsEnabled(const std::string& value);
    void onUseSystemProxy(const std::string& value);
    // Numbers are read the way strtol reads base 10 ("30s" is 30, no digits
    // is 0); the range is tested on the whole number before it is stored, so
    // a huge value is refused rather than wrapped into range.
    void onHttpConnectionTimeout(const std::string& value); // 1 .. 2^31-1, kept as at most libcurl's largest
    void onHttpTimeout(const std::string& value);           // 0 (no limit) .. 2^31-1
    void onUploadPort(const std::string& value);            // 1 .. 65535
    // Any non-empty text, unchecked.
    void onUploadHost(const std::string& value);
    void onUploadUri(const std::string& value);

private:
    ParamDef bearerTokenFileDef;
    ParamDef cleanupRetrievedLogsDef;
    ParamDef httpConnectionTimeoutDef;
    ParamDef httpTimeoutDef;
    ParamDef tlsEnabledDef;
    ParamDef uploadHostDef;
    ParamDef uploadPortDef;
    ParamDef uploadUriDef;
    ParamDef useSystemProxyDef;

public:
    std::string bearerTokenFile;                            // empty: no token file
    bool cleanupRetrievedLogs = true;                       // parsed, not acted on by logship
    uint32_t httpConnectionTimeout = kDefaultConnectTimeout; // seconds
    uint32_t httpTimeout = kDefaultTransferTimeout;          // seconds, 0: no limit
    bool tlsEnabled = true;
    std::string uploadHost;                                 // empty: the Data Endpoint's host
    uint16_t uploadPort = kDefaultUploadPort;
    std::string uploadUri = kDefaultUploadUri;
    bool useSystemProxy = true;
};
