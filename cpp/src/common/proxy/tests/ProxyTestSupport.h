#pragma once
// Fixtures for the proxy tests: the proxy environment variables of this
// process set only for one test, ProxyManager's process-wide settings reset
// around a test, and log lines split into level, label and message.
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <ace/Log_Msg.h>

#include "LogCapture.h"
#include "LogUtil.h"
#include "Proxy.h"
#include "ProxyManager.h"

// How gtest shows a Proxy in failure messages.
inline void PrintTo(const Proxy& p, std::ostream* out)
{
    if (p.isDirect())
        *out << "{direct}";
    else
        *out << "{" << p.scheme << " " << p.host << " " << p.port << " " << p.username << " " << p.password << "}";
}

namespace proxytest {

// The variables ProxyManager reads, unset for the test and put back after.
class ProxyEnvGuard {
public:
    static constexpr const char* kNames[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"};

    ProxyEnvGuard()
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            if (value != nullptr)
                saved_[name] = value;
            ::unsetenv(name);
        }
    }
    ~ProxyEnvGuard()
    {
        for (const char* name : kNames) {
            const auto found = saved_.find(name);
            if (found != saved_.end())
                ::setenv(name, found->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    ProxyEnvGuard(const ProxyEnvGuard&) = delete;
    ProxyEnvGuard& operator=(const ProxyEnvGuard&) = delete;

    void set(const std::map<std::string, std::string>& values) const
    {
        for (const auto& [name, value] : values)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::string> saved_;
};

// ProxyManager as before main, at the start and at the end of a test.
class ManagerReset {
public:
    ManagerReset() { ProxyManager::reset(); }
    ~ManagerReset() { ProxyManager::reset(); }
};

// While it lives, the lines of the process-wide log go to a string and not to
// standard error (ACE's output flags are process-wide).
class DefaultLogText {
public:
    DefaultLogText()
    {
        ACE_Log_Msg* logger = LogUtil::defaultLogMsg();
        logger->msg_ostream(&out_);
        logger->clr_flags(ACE_Log_Msg::STDERR);
        logger->set_flags(ACE_Log_Msg::OSTREAM);
    }
    // Everything written since the last take.
    std::string take()
    {
        const std::string text = out_.str();
        out_.str(std::string());
        return text;
    }

private:
    std::ostringstream out_; // outlives the guard, which points the log elsewhere
    vlqtest::LogStateGuard state_;
};

// "TAG label message" for each line of the form
// "TAG (pid|tid|date time label) message"; other lines come back whole.
inline std::vector<std::string> logLines(const std::string& text)
{
    static const std::regex shape(R"(([A-Z]{3}) \(\d+\|\d+\|\S+ \S+ (\S+)\) (.*))");
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (std::regex_match(line, match, shape))
            lines.push_back(match[1].str() + " " + match[2].str() + " " + match[3].str());
        else
            lines.push_back(line);
    }
    return lines;
}

} // namespace proxytest
