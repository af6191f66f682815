/*
 * Turns a PAC tool's output into proxy lists. fromPacUrl runs the tool through PipeReaderUnix,
 * checks its exit code and read result, and hands its standard output to parsePacfileOutput. That
 * function splits the output at ";" and passes each trimmed entry to appendWithPacfileOutputEntry.
 * getProxies reduces a target to its origin before calling loadProxies, which yields no proxies
 * here; resolveTargetHost maps a host to one address on its own.
 */
#include "ProxyLoader.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "LogLine.h"
#include "LogStream.h"
#include "LogUtil.h"
#include "NetUtil.h"
#include "PipeReaderUnix.h"

namespace {

const char* const kFromPacUrlLabel = "ProxyLoader::fromPacUrl";
const char* const kAppendLabel = "ProxyLoader::appendWithPacfileOutputEntry";
const char* const kResolveLabel = "ProxyLoader::resolveTargetHost";
const std::string kDirect = "DIRECT";
const std::string kProxyKeyword = "PROXY ";
constexpr char kEntrySeparator = ';';

// The tool's command line as logged: the PAC file's URL masked.
std::string commandText(const std::vector<std::string>& arguments, const Url& pacUrl)
{
    std::string text;
    // Every argument but the last is copied, and the last, the PAC URL, is replaced by its masked
    // form. The i + 1 test keeps an empty vector from wrapping size() - 1.
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        text += arguments[i] + " ";
    return text + pacUrl.toMaskedString();
}

} // namespace

const char* const ProxyLoader::kPacfileTool = "./scripts/pacfile.py";
const char* const ProxyLoader::kPacfileUser = "pacfile";

std::vector<Proxy> ProxyLoader::getProxies(const std::string& targetUrl, const std::string& interfaceName,
                                           VLQ::LogStream& log)
{
    Url target(targetUrl);
    if (!target.isValid())
        target = Url("http://" + targetUrl);
    target.stripToOrigin();
    logLine(log, LogUtil::DBG, "ProxyLoader::getProxies", "sending up ", target.toString(), " for a proxy",
            interfaceName.empty() ? "" : " on interface", interfaceName);
    return loadProxies(target, interfaceName, log);
}

std::vector<Proxy> ProxyLoader::loadProxies(const Url&, const std::string&, VLQ::LogStream&)
{
    return {};
}

std::vector<Proxy> ProxyLoader::fromPacUrl(const std::string& targetUrl, const std::string& pacUrl,
                                           VLQ::LogStream& log)
{
    // The argument order differs between the overloads: this one takes the target first and the
    // PAC URL second.
    return fromPacUrl(Url(pacUrl), targetUrl, log);
}

std::vector<Proxy> ProxyLoader::fromPacUrl(const Url& pacUrl, const std::string& targetUrl, VLQ::LogStream& log)
{
    const std::vector<std::string> arguments = {kPacfileTool, "-u", targetUrl, pacUrl.toString()};
    // Only a root process switches the tool to kPacfileUser; any other caller runs it as itself.
    const std::string user = ::getuid() == 0 ? kPacfileUser : "";
    std::string output;
    int readResult;
    int returnCode;
    {
        // Only standard output holds the result: the tool's diagnostics must
        // not be read as entries. Reading first keeps a long output from
        // filling the pipe while the tool is waited for.
        PipeReaderUnix tool(arguments, toolTimeLimit_, user, false);
        readResult = tool.readAll(output);
        returnCode = tool.getReturnCode(true);
    } // a tool still running is ended here
    // The exit code is checked first, so a failed start (-1) or a nonzero exit is logged together
    // with whatever output was read, before the read result is examined.
    if (returnCode != 0) {
        logLine(log, LogUtil::ERR, kFromPacUrlLabel, "pacfile tool failed to retrieve proxies with command '",
                commandText(arguments, pacUrl), "' output:\n", output);
        return {};
    }
    if (readResult == -1) {
        logLine(log, LogUtil::ERR, kFromPacUrlLabel, "Failed to read output of pacfile tool");
        return {};
    }
    logLine(log, LogUtil::INF, kFromPacUrlLabel, "Successfully read output of pacfile tool: ", output);
    // Entries are logged to the calling thread's own stream rather than to log.
    return parsePacfileOutput(output, VLQ::LogStream::threadInstance());
}

std::vector<Proxy> ProxyLoader::parsePacfileOutput(const std::string& output, VLQ::LogStream& log)
{
    std::vector<Proxy> proxies;
    size_t start = 0;
    for (;;) {
        const size_t end = output.find(kEntrySeparator, start);
        // Each pass takes the text up to the next ";" or to the end: "PROXY a:3128; DIRECT" gives
        // "PROXY a:3128" and then "DIRECT" after trimming. An empty output or a trailing ";"
        // yields one empty entry, which is logged as unreadable.
        std::string entry = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        trimEntry(entry);
        appendWithPacfileOutputEntry(proxies, entry, log);
        if (end == std::string::npos)
            return proxies;
        start = end + 1;
    }
}

void ProxyLoader::appendWithPacfileOutputEntry(std::vector<Proxy>& proxies, const std::string& entry,
                                               VLQ::LogStream& log)
{
    logLine(log, LogUtil::INF, kAppendLabel, "Found entry from pacfile output: ", entry);
    // The match is exact and case-sensitive, so "direct" falls through to the error line.
    if (entry == kDirect) {
        proxies.emplace_back();
        return;
    }
    if (entry.size() > kProxyKeyword.size() && entry.compare(0, kProxyKeyword.size(), kProxyKeyword) == 0) {
        // A proxy that cannot be read must not become a direct connection
        // that bypasses it.
        const Proxy proxy = Proxy::fromPacEntry(entry.substr(kProxyKeyword.size()));
        if (!proxy.isDirect()) {
            proxies.push_back(proxy);
            return;
        }
    }
    logLine(log, LogUtil::ERR, kAppendLabel, "Failed to parse entry from pacfile output, ignoring: ", entry);
}

bool ProxyLoader::resolveTargetHost(const std::string& host, ACE_INET_Addr& address, VLQ::LogStream& log)
{
    if (NetUtil::isIpAddress(host.c_str())) {
        address = NetUtil::addrFromString(host.c_str());
        logLine(log, LogUtil::DBG, kResolveLabel, "host (", host, ") parsed as address");
        return true;
    }
    // AF_UNSPEC accepts both IPv4 and IPv6 results; no service is asked for, so no port is looked
    // up.
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // The owner frees the result list on every return below; when getaddrinfo left it null,
    // unique_ptr calls no deleter.
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> results(found, ::freeaddrinfo);
    if (error != 0) {
        logLine(log, LogUtil::DBG, kResolveLabel, "host '", host, "' could not be resolved: (", error, ") ",
                ::gai_strerror(error));
        return false;
    }
    if (found == nullptr || found->ai_addr == nullptr) {
        logLine(log, LogUtil::DBG, kResolveLabel, "host '", host, "' could not be resolved");
        return false;
    }
    // Only the first result is used, in the order the resolver returned them.
    address.set_addr(found->ai_addr, static_cast<int>(found->ai_addrlen));
    logLine(log, LogUtil::DBG, kResolveLabel, "host '", host, "' resolved as address: ", NetUtil::hostOf(address));
    return true;
}
