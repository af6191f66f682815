/*
 * Builds and converts proxy endpoint values. The constructor fills in a missing scheme or port
 * through complete(). fromUrl and fromPacEntry turn URL text into that constructor's input, and
 * toHostAddr and toUrl turn a value back into an address or a URL. A value with all five fields
 * empty stays direct throughout: complete() leaves it as it is, and both conversions return their
 * empty result for it.
 */
#include "Proxy.h"

#include "NetUtil.h"

namespace {

constexpr char kSchemeSeparator[] = "://";
constexpr size_t kSchemeSeparatorLength = sizeof kSchemeSeparator - 1;
constexpr int kMaxPort = 65535;

// The address of a host text; a bracketed IPv6 address is looked up without
// its brackets.
bool resolveHost(const std::string& host, ACE_INET_Addr& out)
{
    // Brackets are stripped only when both ends carry them, so "[::1]" is looked up as "::1",
    // while a text with only one bracket goes to the resolver unchanged.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return NetUtil::resolve(host.substr(1, host.size() - 2).c_str(), out);
    return NetUtil::resolve(host.c_str(), out);
}

} // namespace

Proxy::Proxy(const std::string& scheme, const std::string& host, int port, const std::string& username,
             const std::string& password)
    : host(host), port(port), scheme(scheme), username(username), password(password)
{
    complete();
}

void Proxy::complete()
{
    // The scheme follows the port. Both web defaults are 3128, so 3128 gives http, 1080 gives
    // socks5, and any other port, 0 included, gives http.
    if (scheme.empty() && !isDirect()) {
        if (port == defaultHttpPort)
            scheme = "http";
        else if (port == defaultHttpsPort)
            scheme = "https";
        else if (port == defaultSocks5Port)
            scheme = "socks5";
        else
            scheme = "http";
    }
    // This runs after the scheme is chosen, so a host alone ends as http on 3128: an empty scheme
    // with port 0 becomes "http", then port 3128. An unknown scheme such as "ftp" keeps port 0.
    if (port == 0) {
        if (scheme == "socks5")
            port = defaultSocks5Port;
        else if (scheme == "https")
            port = defaultHttpsPort;
        else if (scheme == "http")
            port = defaultHttpPort;
    }
}

Proxy Proxy::fromUrl(const Url& url)
{
    return Proxy(url.getScheme(), url.getHost(), static_cast<int>(url.getPort()), url.getUser(),
                 url.getPassword());
}

Proxy Proxy::socks5(const std::string& host, const std::string& username, const std::string& password)
{
    return Proxy("socks5", host, defaultSocks5Port, username, password);
}

Proxy Proxy::fromPacEntry(const std::string& entry)
{
    if (entry.empty())
        return Proxy();
    std::string scheme = "http";
    size_t position = 0;
    if (!splitScheme(entry, scheme, position))
        return Proxy();
    const std::string text = position != 0 ? entry : "http://" + entry;
    return fromUrl(Url(text));
}

bool Proxy::splitScheme(const std::string& text, std::string& scheme, size_t& position)
{
    const size_t separator = text.size() < 3 ? std::string::npos : text.find(kSchemeSeparator);
    if (separator == std::string::npos) {
        position = 0;
        return true;
    }
    const std::string found = text.substr(0, separator);
    if (found != "http" && found != "https" && found != "socks5")
        return false;
    scheme = found;
    position = separator + kSchemeSeparatorLength;
    return true;
}

std::string Proxy::urlHost(const std::string& host)
{
    return Url::bracketHost(host);
}

bool Proxy::operator==(const Proxy& other) const
{
    return host == other.host && port == other.port && scheme == other.scheme && username == other.username &&
           password == other.password;
}

bool Proxy::isDirect() const
{
    return host.empty() && port == 0 && scheme.empty() && username.empty() && password.empty();
}

HostAddr Proxy::toHostAddr() const
{
    HostAddr result;
    if (isDirect())
        return result;
    result.text = host;
    // The port is set only after a successful lookup and only within 1 to 65535; an unresolved
    // host keeps just its text.
    if (resolveHost(host, result.address) && port > 0 && port <= kMaxPort)
        result.address.set_port_number(static_cast<u_short>(port));
    return result;
}

Url Proxy::toUrl() const
{
    Url url;
    url.setScheme(scheme);
    url.setHost(urlHost(host));
    url.setPort(port > 0 && port <= kMaxPort ? static_cast<unsigned>(port) : 0);
    url.setCredentials(username, password);
    return url;
}
