#pragma once
// ProxyLoader: proxies for a target URL from a proxy auto-configuration (PAC)
// file. The PAC file is not evaluated here: the outside PAC tool
// (kPacfileTool, relative to the working directory) is run with "-u", the
// target and the PAC file's URL, within one second, as the user kPacfileUser
// when this process runs as root; its standard output ("DIRECT" or "PROXY
// host:port" entries separated by ";") becomes a list of Proxy records, the
// empty Proxy standing for DIRECT. An entry that cannot be read is left out
// with an ERR line, never turned into a direct connection.
//
// Every failure of the tool gives an empty list (no proxy from the PAC file)
// with an ERR line. The PAC file's URL is logged masked. Nothing throws.
#include <ctime>
#include <string>
#include <vector>

#include <ace/INET_Addr.h>
#include <ace/Time_Value.h>

#include "Proxy.h"
#include "ProxyLoaderBase.h"
#include "Url.h"

class ProxyLoader : public ProxyLoaderBase {
public:
    static const char* const kPacfileTool;
    static const char* const kPacfileUser;
    static constexpr time_t kPacfileTimeoutSeconds = 1;

    // The tool's time limit is one second; a busy test machine may need more.
    explicit ProxyLoader(const ACE_Time_Value& toolTimeLimit = ACE_Time_Value(kPacfileTimeoutSeconds))
        : toolTimeLimit_(toolTimeLimit)
    {
    }

    // The target (a URL, or a host taken as "http://" and the host) reduced
    // to scheme, host and port, then handed to loadProxies.
    std::vector<Proxy> getProxies(const std::string& targetUrl, const std::string& interfaceName,
                                  VLQ::LogStream& log);
    // No source of proxies is configured here: always empty.
    std::vector<Proxy> loadProxies(const Url& target, const std::string& interfaceName,
                                   VLQ::LogStream& log) override;

    // Runs the PAC tool for the target and reads its result.
    std::vector<Proxy> fromPacUrl(const Url& pacUrl, const std::string& targetUrl, VLQ::LogStream& log);
    std::vector<Proxy> fromPacUrl(const std::string& targetUrl, const std::string& pacUrl, VLQ::LogStream& log);
    // The proxies of the tool's result, one per ";"-separated entry that can
    // be read.
    std::vector<Proxy> parsePacfileOutput(const std::string& output, VLQ::LogStream& log);
    void appendWithPacfileOutputEntry(std::vector<Proxy>& proxies, const std::string& entry, VLQ::LogStream& log);
    // A numeric host as it is, else the resolver's first address.
    bool resolveTargetHost(const std::string& host, ACE_INET_Addr& address, VLQ::LogStream& log);

private:
    ACE_Time_Value toolTimeLimit_;
};
