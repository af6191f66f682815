#pragma once
// UploadSettings: where an archive is uploaded to, as the upload options and
// the Data Endpoint make it: scheme (by the TLS flag), host, port and the
// endpoint's URI as configured. A plain value.
#include <cstdint>
#include <string>

class LogUploadOptions;

struct UploadSettings {
    bool tls = true;   // "https", else "http"
    std::string host;
    uint16_t port = 0;
    std::string uri;   // leading and trailing "/" still present
};

// TLS flag, port and URI of the options; their host when one was given, else
// the default host (the Data Endpoint's).
UploadSettings makeUploadSettings(const LogUploadOptions& options, const std::string& defaultHost);

// The host names this machine: "localhost" (any case), an IPv4 address of
// 127.0.0.0/8 or the IPv6 address ::1 (bracketed or not).
bool isLoopbackHost(const std::string& host);
