/*
 * Process-wide proxy settings and the choice of proxy for one target. The setters fill static
 * strings. initialize turns them into defaultProxyUrl through splitAddress and
 * buildDefaultProxyUrl, and loads HTTPS_PROXY and HTTP_PROXY through getEnv and readEnvProxy.
 * getProxies then only copies and reads these statics, and reset puts every one of them back to
 * its initial value.
 */
#include "ProxyManager.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string_view>

#include "ControlBytes.h"
#include "LogStream.h"
#include "LogUtil.h"
#include "NetUtil.h"
#include "PasswordMask.h"
#include "String.h"

namespace {

const char* const kInitializeLabel = "ProxyManager::initialize";
const char* const kGetProxiesLabel = "ProxyManager::getProxies";
// How the configured password shows in the log.
const char* const kPasswordStars = "**********";
constexpr std::string_view kHttpsPrefix = "https://";

// One trace line of getProxies.
void trace(VLQ::LogStream& log, const char* text, const std::string& url)
{
    // Start, write and flush together emit one DBG line under the getProxies label.
    log.start(LogUtil::DBG, kGetProxiesLabel);
    log << text << url << std::endl;
    log.flush();
}

// The configured address as a line shows it: it may be written as a URL
// with credentials, whose password is masked.
std::string shownAddress(const std::string& address)
{
    // Masking runs on the raw text before control bytes are escaped.
    return VLQ::escapeControlBytes(VLQ::maskPasswordInText(address));
}

} // namespace

// Static settings, written by the setters and initialize and afterwards only read.
bool ProxyManager::disabled = false;
std::string ProxyManager::proxyType;
std::string ProxyManager::proxyAddress;
int ProxyManager::proxyPort = 0;
std::string ProxyManager::proxyUsername;
std::string ProxyManager::proxyPassword;
std::string ProxyManager::pacfileUrl;
Url ProxyManager::defaultProxyUrl;
Url ProxyManager::httpsProxyUrl;
Url ProxyManager::httpProxyUrl;

void ProxyManager::setProxyType(const std::string& type)
{
    proxyType = type;
}

void ProxyManager::setProxyAddress(const std::string& address)
{
    proxyAddress = address;
}

void ProxyManager::setProxyPort(int port)
{
    proxyPort = port;
}

void ProxyManager::setProxyUsername(const std::string& username)
{
    proxyUsername = username;
}

void ProxyManager::setProxyPassword(const std::string& password)
{
    proxyPassword = password;
}

void ProxyManager::setPacfileUrl(const std::string& url)
{
    pacfileUrl = url;
}

void ProxyManager::disable()
{
    disabled = true;
}

void ProxyManager::reset()
{
    disabled = false;
    proxyType.clear();
    proxyAddress.clear();
    proxyPort = 0;
    proxyUsername.clear();
    proxyPassword.clear();
    pacfileUrl.clear();
    defaultProxyUrl = Url();
    httpsProxyUrl = Url();
    httpProxyUrl = Url();
}

Url ProxyManager::getDefaultProxyUrl()
{
    return defaultProxyUrl;
}

std::string ProxyManager::getEnv(const std::string& name)
{
    VLQ::String<char> upper(name);
    VLQ::String<char> lower(name);
    upper.toUpper();
    lower.toLower();
    // The upper-case name is tried first, so with both HTTPS_PROXY and https_proxy set the
    // upper-case value wins; an empty upper-case value falls through to the lower-case one.
    for (const std::string* candidate : {&upper, &lower}) {
        const char* value = std::getenv(candidate->c_str());
        if (value != nullptr && *value != '\0')
            return value;
    }
    return std::string();
}

bool ProxyManager::splitAddress(const std::string& address, std::string& host, int& port)
{
    // A wholly bracketed text such as "[fe80::1]" gives host "fe80::1" and port 0 without
    // consulting parseHostPort.
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
        host = address.substr(1, address.size() - 2);
        port = 0;
        return true;
    }
    std::string parsedHost;
    uint16_t parsedPort = 0;
    if (NetUtil::parseHostPort(address.c_str(), parsedHost, parsedPort) != 0)
        return false;
    // Outputs are assigned only on success, so a failed parse leaves host and port as the caller
    // had them.
    host = parsedHost;
    port = parsedPort;
    return true;
}

void ProxyManager::initialize()
{
    // When disabled, neither the configured URL nor the environment is read, so all three static
    // URLs stay default-constructed.
    if (disabled) {
        LogUtil::logInfo(kInitializeLabel, "proxy disabled\n");
        return;
    }
    if (!pacfileUrl.empty())
        LogUtil::logWarning(kInitializeLabel, "\"Pacfile URL\" is not supported on Linux\n");
    // Without an address, the configured URL stays default-constructed.
    if (!proxyAddress.empty())
        buildDefaultProxyUrl();
    // HTTPS_PROXY is read before HTTP_PROXY, and each fills its own URL independently.
    readEnvProxy("HTTPS_PROXY", httpsProxyUrl);
    readEnvProxy("HTTP_PROXY", httpProxyUrl);
}

void ProxyManager::buildDefaultProxyUrl()
{
    // The scheme is the configured type as given, else "http".
    if (!proxyType.empty()) {
        LogUtil::logInfo(kInitializeLabel, "proxy type from config: %s\n", proxyType.c_str());
        defaultProxyUrl.setScheme(proxyType);
    } else {
        defaultProxyUrl.setScheme("http");
    }

    // libcurl takes neither a port nor a bare IPv6 address as a host, so the
    // address is split, and a port written into it serves unless a port was
    // configured on its own.
    const std::string shown = shownAddress(proxyAddress);
    LogUtil::logInfo(kInitializeLabel, "proxy address from config: %s\n", shown.c_str());
    std::string host;
    int port = 0;
    // A failed split leaves the host unset, which the check below reports as an error.
    if (splitAddress(proxyAddress, host, port))
        defaultProxyUrl.setHost(Proxy::urlHost(host));
    if (defaultProxyUrl.getHost().empty())
        LogUtil::logError(kInitializeLabel, "proxy address from config is not usable: %s\n", shown.c_str());
    // A separately configured port wins. "proxy.local:3128" with port option 0 gives 3128, the
    // same address with port option 8080 gives 8080, and no port anywhere leaves the URL's port
    // unset.
    if (proxyPort != 0)
        port = proxyPort;
    if (port != 0) {
        LogUtil::logInfo(kInitializeLabel, "proxy port from config: %d\n", port);
        defaultProxyUrl.setPort(static_cast<unsigned>(port));
    }

    if (!proxyUsername.empty())
        LogUtil::logInfo(kInitializeLabel, "proxy username from config: %s\n",
                         VLQ::escapeControlBytes(proxyUsername).c_str());
    if (!proxyPassword.empty())
        LogUtil::logInfo(kInitializeLabel, "proxy password from config: %s\n", kPasswordStars);
    // The warning only reports; setCredentials below still receives the empty username together
    // with the password.
    if (proxyUsername.empty() && !proxyPassword.empty())
        LogUtil::logWarning(kInitializeLabel, "proxy password from config is not used without a proxy username\n");
    if (!proxyUsername.empty() || !proxyPassword.empty())
        defaultProxyUrl.setCredentials(proxyUsername, proxyPassword);
}

void ProxyManager::readEnvProxy(const char* name, Url& target)
{
    const std::string value = getEnv(name);
    if (value.empty())
        return;
    // A value that parses equal to an empty Url is ignored, leaving target as it was.
    const Url url(value);
    if (url != Url()) {
        LogUtil::logInfo(kInitializeLabel, "%s found: %s\n", name, url.toMaskedString().c_str());
        target = url;
    }
}

std::vector<Proxy> ProxyManager::getProxies(const std::string& targetUrl, const std::string& /*interfaceName*/,
                                            int useConfigured, VLQ::LogStream& log, bool appendDirect) const
{
    std::vector<Proxy> result;
    // disabled only affects callers asking for the configured proxy; they get an empty list
    // without any look at the environment.
    if (useConfigured != 0) {
        if (disabled) {
            trace(log, "proxy disabled", "");
            return result;
        }
        // Copies: reading parts of a URL handle may write into it, and the
        // static URLs are shared by every thread.
        const Url configured = defaultProxyUrl;
        if (configured.isValid()) {
            trace(log, "returning locally configured default proxy: ", configured.toMaskedString());
            result.push_back(Proxy::fromUrl(configured));
        }
    }
    // The environment is the fallback when the configured URL was not asked for or is not valid.
    if (result.empty()) {
        const Url https = httpsProxyUrl;
        const Url http = httpProxyUrl;
        const bool httpsTarget = targetUrl.compare(0, kHttpsPrefix.size(), kHttpsPrefix) == 0;
        if (https.isValid() && (!http.isValid() || httpsTarget)) {
            trace(log, "returning HTTPS_PROXY: ", https.toMaskedString());
            result.push_back(Proxy::fromUrl(https));
        } else if (http.isValid()) {
            trace(log, "returning HTTP_PROXY: ", http.toMaskedString());
            result.push_back(Proxy::fromUrl(http));
        }
    }
    const auto isDirect = [](const Proxy& proxy) { return proxy.isDirect(); };
    // The direct entry is added only after a non-empty list that lacks one, so an empty list stays
    // empty and a direct entry is never doubled.
    if (appendDirect && !result.empty() && std::none_of(result.begin(), result.end(), isDirect))
        result.push_back(Proxy());
    return result;
}
