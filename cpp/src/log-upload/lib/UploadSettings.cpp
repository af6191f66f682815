/*
 * Turns parsed options into an upload target and tells whether a host is loopback. Neither
 * function checks the host's or the URI's syntax.
 */
#include "UploadSettings.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "LogUploadOptions.h"
#include "String.h"

UploadSettings makeUploadSettings(const LogUploadOptions& options, const std::string& defaultHost)
{
    UploadSettings settings;
    settings.tls = options.tlsEnabled;
    // An empty host option falls back to the default host, so settings.host is empty only when
    // both are empty.
    settings.host = options.uploadHost.empty() ? defaultHost : options.uploadHost;
    settings.port = options.uploadPort;
    settings.uri = options.uploadUri;
    return settings;
}

bool isLoopbackHost(const std::string& host)
{
    VLQ::String<char> lower(host);
    if (lower.toLower() == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    std::string bare = host;
    // inet_pton does not take brackets, so "[::1]" is cut down to "::1" before parsing.
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}
