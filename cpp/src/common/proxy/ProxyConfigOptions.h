#pragma once
// ProxyConfigOptions: the option set through which a program is told which
// proxy to use ("Proxy Address", "Proxy Port", "Proxy Username", "Proxy
// Password", the ignored "Proxy Type" and the hidden "Pacfile URL"). It owns
// its ParamDefs and the parsed values; a later occurrence of an option
// replaces an earlier one, and the "given" flags stay set once set.
//
// apply() runs once after parsing: it hands the values to ProxyManager and has
// it build its state. A PAC URL is handed over only when no other proxy
// option was given. The password is kept in clear here and never logged.
#include <string>
#include <vector>

#include "HostAddr.h"
#include "ProgOptions.h"

class ProxyConfigOptions {
public:
    using ParamDef = VLQ::ProgOptImpl::ParamDef;

    static constexpr const char* kProxyConfigurationOptions = "Proxy Configuration Options";
    static constexpr const char* kDeprecatedOptions = VLQ::ProgOptImpl::kDeprecatedOptions;
    // For the sample-file writer.
    static constexpr const char* kSampleFileName = "proxy.config.sample";

    ProxyConfigOptions();

    // proxy-address, proxy-port, proxy-type, proxy-username, proxy-password,
    // pacfile-url.
    std::vector<ParamDef> getParamDefs() const;
    // True when the option is one of this set's. A bad address or port writes
    // an "Error: " line and throws VLQ::AbortApp ("Parameter error").
    bool onOption(const ParamDef& def, const std::string& value);

    // For programs that set the credentials in code.
    void setUsername(const std::string& username);
    void setPassword(const std::string& password);

    // The address text as configured and its address, with the port (after
    // apply, the kind's default port when none was given).
    HostAddr getAddress() const;

    // Hands the settings to ProxyManager and initializes it.
    void apply();

private:
    void onProxyAddress(const std::string& value);
    void onProxyPort(const std::string& value);
    void onPacfileUrl(const std::string& value);
    // The deprecated proxy type: accepted and ignored.
    void ignoreValue(const std::string&) {}

    ParamDef proxyAddressDef;
    ParamDef proxyPortDef;
    ParamDef proxyTypeDef;
    ParamDef proxyUsernameDef;
    ParamDef proxyPasswordDef;
    ParamDef pacfileUrlDef;

    int proxyType = 0; // 0 http, 1 https, 2 socks5; no option sets it
    HostAddr address;
    std::string username;
    std::string password;
    bool addressSet = false;
    bool portSet = false;
    bool usernameSet = false;
    bool passwordSet = false;
    std::string pacfileUrl; // only ever a valid URL
};
