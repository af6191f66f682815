#pragma once
// Proxy: one proxy endpoint, a plain value copied freely. The empty Proxy (all
// texts empty, port 0) stands for a direct connection; in a list of proxies to
// try it is the entry that goes without proxy.
//
// The constructor completes a missing scheme from the port and a missing port
// from the scheme (defaults below). Username and password are held plain, not
// URL-escaped; a proxy is logged only as toUrl().toMaskedString(), never with
// its password in clear.
//
// Depends on the foundation and Url only, so that the HTTP request can hold
// Proxy values.
#include <cstddef>
#include <string>

#include "HostAddr.h"
#include "Url.h"

class Proxy {
public:
    // Default ports by scheme; https proxies are reached on the same port as
    // http ones by default.
    static constexpr int defaultHttpPort = 3128;
    static constexpr int defaultHttpsPort = 3128;
    static constexpr int defaultSocks5Port = 1080;

    // The empty Proxy: a direct connection.
    Proxy() = default;
    // Stores the five values, then completes scheme and port.
    Proxy(const std::string& scheme, const std::string& host, int port, const std::string& username,
          const std::string& password);

    // Scheme, host, port (0 when absent) and the decoded credentials of the URL.
    static Proxy fromUrl(const Url& url);
    // A socks5 proxy on port 1080.
    static Proxy socks5(const std::string& host, const std::string& username, const std::string& password);
    // The proxy of one proxy auto-configuration result entry ("host",
    // "host:port" or "scheme://host[:port]"). The empty Proxy for an empty
    // entry, but also for one that cannot be read (an unknown scheme, a bad
    // port): a caller that must not fall back to a direct connection tells the
    // two apart by the entry.
    static Proxy fromPacEntry(const std::string& entry);
    // A leading "http://", "https://" or "socks5://": scheme set and position
    // just behind "://". A text without "://" (or shorter than 3): position 0,
    // scheme untouched. Any other scheme: false, both untouched.
    static bool splitScheme(const std::string& text, std::string& scheme, size_t& position);
    // The host as a URL takes it: a bare IPv6 address is bracketed, any other
    // text is returned unchanged.
    static std::string urlHost(const std::string& host);

    bool operator==(const Proxy& other) const;
    bool operator!=(const Proxy& other) const { return !(*this == other); }
    // The empty Proxy, i.e. a direct connection.
    bool isDirect() const;

    // The host text and its address (looked up by name when needed), with the
    // port when one is set. The empty Proxy, or a host that cannot be
    // resolved, leaves the address unset.
    HostAddr toHostAddr() const;
    // Scheme, host, port and the (escaped) credentials as a URL; an empty Url
    // for the empty Proxy.
    Url toUrl() const;

    std::string host;     // as a URL gives it (an IPv6 address in brackets)
    int port = 0;         // 0: not given
    std::string scheme;   // "http", "https", "socks5"; other texts kept as given
    std::string username; // plain
    std::string password; // plain

private:
    void complete();
};
