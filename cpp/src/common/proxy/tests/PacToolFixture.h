#pragma once
// Runs the PAC-file loader against a stand-in PAC tool: a shell script
// written by the test as "scripts/pacfile.py" in a scratch working folder
// that any user may enter. The loader runs in a forked child whose working
// directory is that folder and whose mount namespace shows chosen contents in
// place of system files (the account and resolver databases), so a "pacfile"
// user exists only there. The child hands back the proxies found and the log
// lines it wrote, as text.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "IoUtil.h"
#include "LogStream.h"
#include "ProxyLoader.h"
#include "ProxyTestSupport.h"
#include "ScratchDir.h"

namespace proxytest {

// "{direct}" or "{scheme host port}" for each proxy, joined by ",".
inline std::string describe(const std::vector<Proxy>& proxies)
{
    std::string text;
    for (const Proxy& p : proxies) {
        if (!text.empty())
            text += ",";
        text += p.isDirect() ? "{direct}" : "{" + p.scheme + " " + p.host + " " + std::to_string(p.port) + "}";
    }
    return text;
}

// The result of one run in the child: the first line describes the proxies,
// the others are the log lines ("TAG label message").
struct LoaderRun {
    std::string proxies;
    std::vector<std::string> log;

    static LoaderRun fromText(const std::string& text)
    {
        LoaderRun run;
        std::istringstream in(text);
        std::getline(in, run.proxies);
        for (std::string line; std::getline(in, line);)
            run.log.push_back(line);
        return run;
    }
    // Everything, for failure messages.
    std::string text() const
    {
        std::string all = "proxies: " + proxies + "\n";
        for (const std::string& line : log)
            all += line + "\n";
        return all;
    }
    bool logged(const std::string& line) const
    {
        for (const std::string& l : log) {
            if (l == line)
                return true;
        }
        return false;
    }
    bool loggedContaining(const std::string& part) const
    {
        for (const std::string& l : log) {
            if (l.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
};

class PacToolFixture : public ::testing::Test {
protected:
    static constexpr const char* kPacfileUid = "61999";
    // Time enough for the stand-in tool on a machine busy with other tests.
    static inline const ACE_Time_Value kGenerousLimit{60};

    void SetUp() override
    {
        // The tool may run as another user, who must reach it.
        std::filesystem::create_directory(scratch_.path() / "scripts");
        ::chmod(scratch_.path().c_str(), 0755);
        ::chmod((scratch_.path() / "scripts").c_str(), 0755);
    }

    // The stand-in tool: a shell script with the given body.
    void writeTool(const std::string& body)
    {
        const auto path = scratch_.write("scripts/pacfile.py", "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
    }

    // The system files the child sees: only local databases, and a "pacfile"
    // account when asked for.
    std::map<std::string, std::string> systemFiles(bool withPacfileUser) const
    {
        std::string passwd;
        std::string group;
        IoUtil::readFile("/etc/passwd", passwd);
        IoUtil::readFile("/etc/group", group);
        if (withPacfileUser) {
            passwd += std::string("pacfile:x:") + kPacfileUid + ":" + kPacfileUid + "::/nonexistent:/bin/false\n";
            group += std::string("pacfile:x:") + kPacfileUid + ":\n";
        }
        return {{"/etc/passwd", passwd},
                {"/etc/group", group},
                {"/etc/nsswitch.conf", "passwd: files\ngroup: files\nhosts: files\n"},
                {"/etc/hosts", "127.0.0.1 localhost\n::1 ip6-localhost\n"}};
    }

    // Runs the body in a child with the files in place, in the scratch folder,
    // with every log line captured. "skip: ..." when the namespace cannot be
    // made.
    LoaderRun runInChild(const std::map<std::string, std::string>& files,
                         const std::function<std::vector<Proxy>()>& body)
    {
        std::map<std::string, std::string> copies;
        for (const auto& [target, content] : files)
            copies[target] = scratch_.write("copy" + std::to_string(copies.size()), content).string();
        const std::string folder = scratch_.path().string();
        const std::string text = vlqtest::runWithPrivateDirs({}, [&]() -> std::string {
            for (const auto& [target, copy] : copies) {
                if (::mount(copy.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                    return "skip: bind mount on " + target + ": " + std::strerror(errno);
            }
            if (::chdir(folder.c_str()) != 0)
                return std::string("chdir failed: ") + std::strerror(errno);
            DefaultLogText log;
            vlqtest::LogStateGuard::setMasks(~0UL);
            const std::vector<Proxy> proxies = body();
            return describe(proxies) + "\n" + joinLines(logLines(log.take()));
        });
        skipped_ = text.rfind("skip: ", 0) == 0 ? text : "";
        return LoaderRun::fromText(text);
    }

    // The loader asked for the proxies of the target from the PAC file; the
    // tool's time limit is generous unless the test is about it.
    LoaderRun runLoader(bool withPacfileUser, const std::string& target, const std::string& pacUrl,
                        const ACE_Time_Value& toolTimeLimit = kGenerousLimit)
    {
        return runInChild(systemFiles(withPacfileUser), [&]() {
            ProxyLoader loader(toolTimeLimit);
            VLQ::LogStream stream;
            return loader.fromPacUrl(target, pacUrl, stream);
        });
    }

    static std::string joinLines(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    ScratchDir scratch_;
    std::string skipped_; // why the last run could not be set up
};

#define PACTEST_SKIP_IF_UNAVAILABLE()                                                                       \
    if (!skipped_.empty())                                                                                   \
    GTEST_SKIP() << skipped_

} // namespace proxytest
