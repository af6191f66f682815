// logship's fixed places: the platform description "/etc/zu-platform", the
// configuration directory "/opt/mirelund/config" and the token file below
// "/var/lib/mirelund/auth/". Each case runs in a child whose /etc, /opt and
// /var/lib are empty tmpfs mounts of its own mount namespace, so the real
// machine is never read or changed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LogUploaderOptions.h"
#include "LogshipTestSupport.h"

namespace {

struct Machine {
    bool platformFile = false;
    bool configDir = false;
    bool tokenFile = false;
};

// Lays the machine out, builds the options as the program does from
// "logship <options> -n -d D a.tgz" and describes them.
std::string describeOn(const Machine& machine, const std::vector<std::string>& options = {})
{
    return vlqtest::runWithPrivateDirs({"/etc", "/opt", "/var/lib"}, [&]() -> std::string {
        logshiptest::Files files;
        if (machine.platformFile)
            files["/etc/zu-platform"] = "";
        if (machine.tokenFile)
            files["/var/lib/mirelund/auth/data.jwt"] = "TOKEN";
        if (machine.configDir) {
            for (const auto& [name, content] : logshiptest::typicalFiles())
                files["/opt/mirelund/config/" + name] = content;
        }
        logshiptest::writeFiles("/", files);

        logshiptest::ProxyEnvironment proxyEnvironment;
        std::vector<std::string> args = {"logship"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-n", "-d", "D", "a.tgz"});
        vlqtest::Argv argv(args);
        logshiptest::FdCapture err(2);
        const log_upload::LogUploaderOptions parsed = log_upload::makeLogUploaderOptions(argv.argc(), argv.argv());
        std::ostringstream text;
        text << "exit=" << parsed.exitCode.value_or(-1) << "\n"
             << "err=" << err.text() << "\n"
             << "appliance=" << parsed.applianceOrContainer << "\n"
             << "dir=" << parsed.configDir.string() << "\n"
             << "url=" << parsed.uploadUrl << "\n"
             << "path=" << parsed.tokenSource.path << "\n"
             << "note=" << parsed.tokenSource.note << "\n";
        return text.str();
    });
}

// The description holds this line ("name=value", the value possibly over
// several lines) whole.
bool describes(const std::string& text, const std::string& line)
{
    return text.rfind(line + "\n", 0) == 0 || text.find("\n" + line + "\n") != std::string::npos;
}

} // namespace

TEST(DefaultLocationsTest, FixedPlaces)
{
    struct Case {
        const char* name;
        Machine machine;
        std::vector<std::string> options;
        std::vector<std::string> lines; // of the description, each whole
    };
    const std::string url = "https://data.example:443/mpm/v1/upload/SITE1/" + logshiptest::kGuid + "/D/";
    const std::vector<Case> cases = {
        {"an appliance with the default directories uses its on-disk token",
         {true, true, true},
         {},
         {"exit=-1", "err=", "appliance=1", "dir=/opt/mirelund/config", "url=" + url,
          "path=/var/lib/mirelund/auth/data.jwt", "note="}},
        {"an empty directory option means the default",
         {true, true, true},
         {"-c", "/nonexistent", "--config-dir="},
         {"exit=-1", "err=", "appliance=1", "dir=/opt/mirelund/config"}},
        {"a plain machine asks the Comms Endpoint",
         {false, true, true},
         {},
         {"appliance=0", "note=not an appliance or container"}},
        {"a missing default directory",
         {true, false, false},
         {},
         {"exit=1", "err=Error: configuration directory \"/opt/mirelund/config\" cannot be used: No such file or "
                    "directory; pass --config-dir <directory> to point at one\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = describeOn(c.machine, c.options);
        VLQTEST_SKIP_IF_UNAVAILABLE(text);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(describes(text, line)) << line << "\nnot in:\n" << text;
    }
}
