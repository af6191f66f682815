/*
 * Parses the proxy options into values and "given" flags, and in apply() forwards only the given
 * options to ProxyManager before initializing it. onOption routes each definition to its handler.
 * The address and port handlers share one HostAddr, so their order matters only through the
 * portSet flag. The kind table supplies the scheme and default port; since proxyType stays 0,
 * apply always uses http and 3128.
 */
#include "ProxyConfigOptions.h"

#include <cstdlib>

#include "Exceptions.h"
#include "LogUtil.h"
#include "NetUtil.h"
#include "Proxy.h"
#include "ProxyManager.h"
#include "Url.h"

namespace {

// Where the handlers' refusals say they come from.
const char* const kSourceFile = "cpp/src/common/proxy/ProxyConfigOptions";
constexpr unsigned kAddressRefusalLine = 163;
constexpr unsigned kPortRefusalLine = 181;
const char* const kParameterError = "Parameter error";

const char* const kHiddenOptions = VLQ::ProgOptImpl::kHiddenOptions;
constexpr long kMaxPort = 65535;

// Proxy kinds by number: the scheme handed to ProxyManager and the default port.
struct ProxyKind {
    const char* scheme;
    int defaultPort;
};
constexpr ProxyKind kKinds[] = {
    {"http", Proxy::defaultHttpPort},
    {"https", Proxy::defaultHttpsPort},
    {"socks5", Proxy::defaultSocks5Port},
};

// A number outside the table gives nullptr, and apply then neither fills in a default port nor
// sets a type.
const ProxyKind* kindOf(int number)
{
    constexpr int count = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);
    return number >= 0 && number < count ? &kKinds[number] : nullptr;
}

} // namespace

ProxyConfigOptions::ProxyConfigOptions()
    : proxyAddressDef(0, "proxy-address", "Proxy Address", ParamDef::ArgRequired, "address",
                      "Proxy hostname or IP address", kProxyConfigurationOptions),
      proxyPortDef(0, "proxy-port", "Proxy Port", ParamDef::ArgRequired, "number", "Proxy port number",
                   kProxyConfigurationOptions),
      proxyTypeDef(0, "proxy-type", "Proxy Type", ParamDef::ArgRequired, "number",
                   "This option is deprecated and will be ignored", kDeprecatedOptions, "HTTP"),
      proxyUsernameDef(0, "proxy-username", "Proxy Username", ParamDef::ArgRequired, "username",
                       "Username to use when connecting to the configured proxy", kProxyConfigurationOptions),
      proxyPasswordDef(0, "proxy-password", "Proxy Password", ParamDef::ArgRequired, "password",
                       "Password to use when connecting to the configured proxy", kProxyConfigurationOptions),
      pacfileUrlDef(0, "pacfile-url", "Pacfile URL", ParamDef::ArgRequired, "url",
                    "URL to a Proxy Auto Configuration (PAC) file to consult; has no effect if other proxy options "
                    "are specified",
                    kHiddenOptions)
{
    // A "#" in a password is part of it.
    proxyPasswordDef.raw = true;
}

std::vector<ProxyConfigOptions::ParamDef> ProxyConfigOptions::getParamDefs() const
{
    return {proxyAddressDef, proxyPortDef, proxyTypeDef, proxyUsernameDef, proxyPasswordDef, pacfileUrlDef};
}

bool ProxyConfigOptions::onOption(const ParamDef& def, const std::string& value)
{
    // Each definition is matched against this table by its address; proxy-type goes to
    // ignoreValue, so its value is read and dropped.
    return VLQ::dispatchOption<ProxyConfigOptions>(*this, def, value, {
        {&proxyAddressDef, &ProxyConfigOptions::onProxyAddress},
        {&proxyPortDef, &ProxyConfigOptions::onProxyPort},
        {&proxyTypeDef, &ProxyConfigOptions::ignoreValue},
        {&proxyUsernameDef, &ProxyConfigOptions::setUsername},
        {&proxyPasswordDef, &ProxyConfigOptions::setPassword},
        {&pacfileUrlDef, &ProxyConfigOptions::onPacfileUrl},
    });
}

void ProxyConfigOptions::onProxyAddress(const std::string& value)
{
    if (value.empty()) {
        LogUtil::logErrorPlain("Error: Proxy address cannot be empty. Please specify a valid hostname or IP address\n");
        throw VLQ::AbortApp(kSourceFile, kAddressRefusalLine, "ProxyConfigOptions::onProxyAddress", kParameterError);
    }
    addressSet = true;
    address.text = value;

    // A port written into the address serves unless "Proxy Port" was given;
    // a text that cannot be split leaves the address unset (ProxyManager
    // reports it).
    const u_short explicitPort = address.address.get_port_number();
    std::string host;
    int port = 0;
    ACE_INET_Addr resolved;
    if (ProxyManager::splitAddress(value, host, port))
        NetUtil::resolve(host.c_str(), resolved);
    resolved.set_port_number(portSet ? explicitPort : static_cast<u_short>(port));
    address.address = resolved;
}

void ProxyConfigOptions::onProxyPort(const std::string& value)
{
    const long port = std::strtol(value.c_str(), nullptr, 10);
    // strtol gives 0 for non-numeric text, so "abc" is refused, and "70000" is refused too;
    // "8080x" passes as 8080 because strtol stops at the first non-digit.
    if (port < 1 || port > kMaxPort)
        VLQ::refuseOption(kSourceFile, kPortRefusalLine, "ProxyConfigOptions::onProxyPort", kParameterError,
                          "Error: Invalid proxy port: %s. Please specify a valid port number\n", value.c_str());
    portSet = true;
    address.address.set_port_number(static_cast<u_short>(port));
}

void ProxyConfigOptions::onPacfileUrl(const std::string& value)
{
    // An empty or invalid URL is dropped without a message and leaves any earlier valid value in
    // place.
    if (!value.empty() && Url(value).isValid())
        pacfileUrl = value;
}

void ProxyConfigOptions::setUsername(const std::string& value)
{
    // The flag, not the text, makes apply forward the value and hold back the PAC URL, so even an
    // empty username counts as given.
    usernameSet = true;
    username = value;
}

void ProxyConfigOptions::setPassword(const std::string& value)
{
    passwordSet = true;
    password = value;
}

HostAddr ProxyConfigOptions::getAddress() const
{
    return address;
}

void ProxyConfigOptions::apply()
{
    const ProxyKind* kind = kindOf(proxyType);
    // With no port from either option, the kind's default fills in: "proxy.local" alone ends with
    // port 3128. An empty address text keeps port 0.
    if (!address.text.empty() && address.address.get_port_number() == 0 && kind != nullptr)
        address.address.set_port_number(static_cast<u_short>(kind->defaultPort));

    // Without a PAC URL this branch runs even when no option was given, so the type is still
    // forwarded. A port written only in the address text reaches ProxyManager inside that text,
    // not through setProxyPort.
    if (pacfileUrl.empty() || addressSet || portSet || usernameSet || passwordSet) {
        if (kind != nullptr)
            ProxyManager::setProxyType(kind->scheme);
        if (addressSet)
            ProxyManager::setProxyAddress(address.text);
        if (portSet)
            ProxyManager::setProxyPort(address.address.get_port_number());
        if (usernameSet)
            ProxyManager::setProxyUsername(username);
        if (passwordSet)
            ProxyManager::setProxyPassword(password);
    } else {
        ProxyManager::setPacfileUrl(pacfileUrl);
    }
    // This runs in both branches after every setter, so ProxyManager builds its state from the
    // complete set of values.
    ProxyManager::initialize();
}
