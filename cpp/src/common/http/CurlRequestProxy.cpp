// VLQ::CurlRequest: the proxy applied to the handle and the fallbacks still
// to try.
#include <map>

#include "CurlRequest.h"
#include "ProxyCredentials.h"
#include "Url.h"

namespace VLQ {

namespace {

struct ProxyType {
    long curlType;
    bool tunnel;
};

// SOCKS proxies carry any protocol themselves: no HTTP CONNECT tunnel.
const std::map<std::string, ProxyType>& proxyTypes()
{
    static const std::map<std::string, ProxyType> types = {
        {"http", {CURLPROXY_HTTP, true}},
        {"http_1_0", {CURLPROXY_HTTP_1_0, true}},
        {"https", {CURLPROXY_HTTPS, true}},
        {"socks4", {CURLPROXY_SOCKS4, false}},
        {"socks5", {CURLPROXY_SOCKS5, false}},
        {"socks4a", {CURLPROXY_SOCKS4A, false}},
        {"socks5_hostname", {CURLPROXY_SOCKS5_HOSTNAME, false}},
    };
    return types;
}

} // namespace

void CurlRequest::setProxies(const std::vector<Proxy>& proxies)
{
    if (curl_ == nullptr)
        return;
    if (proxies.empty()) {
        proxy_ = Proxy();
        clearProxy();
        fallbackProxies_.clear();
        return;
    }
    setProxy(proxies.front());
    fallbackProxies_.assign(proxies.begin() + 1, proxies.end());
}

void CurlRequest::setProxy(const Proxy& proxy)
{
    if (curl_ == nullptr)
        return;
    proxy_ = proxy;
    if (proxy.isDirect()) {
        clearProxy();
        return;
    }
    Url url = proxy.toUrl();
    std::string text;
    long port = 0;
    if (url != Url()) {
        // Credentials go in their own options, never in the proxy text.
        url.stripCredentials();
        text = url.toString();
    } else {
        // No URL for it: the type from the scheme, the bare host and the port.
        setProxyType(proxy.scheme);
        text = proxy.host;
        port = proxy.port > 0 && proxy.port <= 65535 ? proxy.port : 0;
    }
    setProxyUrl(text);
    setLong(CURLOPT_PROXYPORT, port);
    // Set or cleared on every call: a proxy is never offered another's password.
    setProxyCredential(CURLOPT_PROXYUSERNAME, proxy.username);
    setProxyCredential(CURLOPT_PROXYPASSWORD, proxy.password);
    if (proxy.username.empty() && proxy.password.empty())
        setLong(CURLOPT_PROXYAUTH, AUTH_ANY);
}

void CurlRequest::setProxyType(const std::string& type)
{
    if (curl_ == nullptr)
        return;
    const auto found = proxyTypes().find(type);
    if (found == proxyTypes().end())
        return;
    setLong(CURLOPT_PROXYTYPE, found->second.curlType);
    tunnel_ = found->second.tunnel;
}

void CurlRequest::setProxyUrl(const std::string& text)
{
    if (curl_ == nullptr)
        return;
    if (text.empty()) {
        clearProxy();
        return;
    }
    // No host bypasses the proxy, whatever NO_PROXY says.
    setText(CURLOPT_NOPROXY, "");
    std::string proxyText = text;
    if (proxyText.back() == '/')
        proxyText.pop_back();
    setText(CURLOPT_PROXY, proxyText);
    setLong(CURLOPT_HTTPPROXYTUNNEL, tunnel_ ? 1L : 0L);
    setLong(CURLOPT_PROXYAUTH, AUTH_ANY);
}

void CurlRequest::clearProxy()
{
    if (curl_ == nullptr)
        return;
    // The empty text, not null: null would let libcurl read the environment.
    setText(CURLOPT_PROXY, "");
    setLong(CURLOPT_PROXYPORT, 0L);
    setText(CURLOPT_PROXYUSERNAME, nullptr);
    setText(CURLOPT_PROXYPASSWORD, nullptr);
    setLong(CURLOPT_HTTPPROXYTUNNEL, 0L);
    setText(CURLOPT_NOPROXY, nullptr);
    tunnel_ = true;
}

void CurlRequest::setProxyUsername(const std::string& username)
{
    if (!username.empty())
        setProxyCredential(CURLOPT_PROXYUSERNAME, username);
}

void CurlRequest::setProxyPassword(const std::string& password)
{
    if (!password.empty())
        setProxyCredential(CURLOPT_PROXYPASSWORD, password);
}

void CurlRequest::setProxyCredential(CURLoption option, const std::string& text)
{
    if (text.empty())
        setText(option, nullptr);
    else
        setText(option, proxyCredentialOption(text));
}

void CurlRequest::setProxyAuthAny()
{
    setLong(CURLOPT_PROXYAUTH, AUTH_ANY);
}

std::string CurlRequest::getMaskedProxyUrl() const
{
    return proxy_.toUrl().toMaskedString();
}

} // namespace VLQ
