#pragma once
// Fixtures for logship's options: a configuration directory written from a
// table of files, and one construction of the options from a command line
// with what it wrote to standard output and standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "LogUploaderOptions.h"
#include "ProgOptionsTestSupport.h"
#include "ProgramTexts.h"
#include "ProxyManager.h"
#include "ScratchDir.h"

namespace logshiptest {

const std::string kGuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kOtherGuid = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// A directory laid out as logship expects its configuration directory:
// the typical files of a monitoring point, each of which a test can replace
// or drop.
using Files = std::map<std::string, std::optional<std::string>>; // none: no such file

inline const Files& typicalFiles()
{
    static const Files files = {
        {"qsr.config", "Comms Endpoint: comms.example:8443\nData Endpoint: data.example\nSite Key: SITE1\n"},
        {".id", kGuid + "\n"},
        {"auth.config", "{\"TenantId\":\"t1\",\"DeviceKey\":\"a2V5\"}\n"},
    };
    return files;
}

// Writes the files below the root, creating directories on the way.
inline void writeFiles(const std::filesystem::path& root, const Files& files)
{
    for (const auto& [name, content] : files) {
        if (!content)
            continue;
        const std::filesystem::path file = root / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << *content;
        EXPECT_TRUE(out.good()) << file;
    }
}

class ConfigDir {
public:
    // The typical files, changed by `changes` (a none drops a file).
    explicit ConfigDir(const Files& changes = {})
    {
        Files files = typicalFiles();
        for (const auto& [name, content] : changes)
            files[name] = content;
        writeFiles(scratch_.path(), files);
    }
    std::string path() const { return scratch_.path().string(); }
    std::string file(const std::string& name) const { return (scratch_.path() / name).string(); }

private:
    ScratchDir scratch_;
};

using vlqtest::FdCapture;

// Unsets the proxy variables for its lifetime, so that the proxy hand-over
// logs nothing, and puts the proxy settings back at the end.
class ProxyEnvironment {
public:
    ProxyEnvironment()
    {
        for (const char* name : kNames) {
            if (const char* value = std::getenv(name))
                saved_[name] = value;
            ::unsetenv(name);
        }
    }
    ~ProxyEnvironment()
    {
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
        ProxyManager::reset();
    }

private:
    static constexpr const char* kNames[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"};
    std::map<std::string, std::string> saved_;
};

struct Parsed {
    std::unique_ptr<log_upload::LogUploaderOptions> options;
    std::string out;
    std::string err;

    log_upload::LogUploaderOptions* operator->() const { return options.get(); }
    int exitCode() const { return options->exitCode.value_or(-1); }
};

// The options of "logship <args>" on a machine that is (or is not) an
// appliance or container.
inline Parsed runLogship(const std::vector<std::string>& args, bool applianceOrContainer = false)
{
    vlqtest::LogStateGuard logState;
    ProxyEnvironment proxyEnvironment;
    std::vector<std::string> all = {"logship"};
    all.insert(all.end(), args.begin(), args.end());
    vlqtest::Argv argv(all);
    Parsed run;
    FdCapture out(1);
    FdCapture err(2);
    run.options = std::make_unique<log_upload::LogUploaderOptions>(argv.argc(), argv.argv(), applianceOrContainer);
    run.err = err.text();
    run.out = out.text();
    return run;
}

// The usage text as printUsage writes it.
inline std::string usageText()
{
    std::ostringstream text;
    log_upload::printUsage(text);
    return text.str();
}

} // namespace logshiptest
