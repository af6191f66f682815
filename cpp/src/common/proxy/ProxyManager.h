#pragma once
// ProxyManager: the process-wide proxy settings and the choice of proxies for
// one target URL.
//
// The settings are static: the setters store the configured values (they are
// called once after option parsing, on the main thread), then initialize()
// builds the configured proxy's URL and reads the proxy environment variables
// ("HTTPS_PROXY"/"https_proxy", "HTTP_PROXY"/"http_proxy") once; from then on
// the state is only read, and getProxies may be called from any thread.
// Without initialize() every list is empty (direct connections).
//
// A proxy password is never logged in clear: configuration lines show stars,
// URLs their masked form.
#include <string>
#include <vector>

#include "Proxy.h"
#include "Url.h"

namespace VLQ {
class LogStream;
}

class ProxyManager {
public:
    ProxyManager() = default;
    virtual ~ProxyManager() = default;

    // Each stores its value and does nothing else.
    static void setProxyType(const std::string& type);
    static void setProxyAddress(const std::string& address);
    static void setProxyPort(int port);
    static void setProxyUsername(const std::string& username);
    static void setProxyPassword(const std::string& password);
    static void setPacfileUrl(const std::string& url);
    // No proxy at all for callers that use the configuration.
    static void disable();

    // Builds the configured proxy's URL from the stored settings and reads
    // the environment proxies; logs what it found.
    static void initialize();
    // Back to the state before main (for tests).
    static void reset();

    static Url getDefaultProxyUrl();
    // The variable under its upper-case name, else (unset or empty) under its
    // lower-case name, else empty.
    static std::string getEnv(const std::string& name);

    // A configured proxy address split into host (IPv6 without brackets) and
    // port (0 when the text has none): "host", "host:port", "[v6]",
    // "[v6]:port" or a bare IPv6 address. False for unbalanced brackets or a
    // port outside 1..65535.
    static bool splitAddress(const std::string& address, std::string& host, int& port);

    // The proxies to try for the target, in order: with useConfigured, none
    // when disabled and the configured proxy when there is one; otherwise the
    // HTTPS proxy of the environment for an "https://" target or when no HTTP
    // proxy is set, else the HTTP proxy. appendDirect adds the direct entry
    // after a non-empty list. The interface name is not read. Trace lines go
    // to the given stream at DBG.
    std::vector<Proxy> getProxies(const std::string& targetUrl, const std::string& interfaceName, int useConfigured,
                                  VLQ::LogStream& log, bool appendDirect) const;

private:
    static void buildDefaultProxyUrl();
    static void readEnvProxy(const char* name, Url& target);

    static bool disabled;
    static std::string proxyType;
    static std::string proxyAddress;
    static int proxyPort;
    static std::string proxyUsername;
    static std::string proxyPassword;
    static std::string pacfileUrl;
    static Url defaultProxyUrl;
    static Url httpsProxyUrl;
    static Url httpProxyUrl;
};
