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

} // namespace

TEST(DefaultLocationsTest, ApplianceWithTheDefaultDirectoriesUsesItsOnDiskToken)
{
    const std::string text = describeOn({true, true, true});
    VLQTEST_SKIP_IF_UNAVAILABLE(text);
    EXPECT_EQ(text, "exit=-1\nerr=\nappliance=1\ndir=/opt/mirelund/config\n"
                    "url=https://data.example:443/mpm/v1/upload/SITE1/" + logshiptest::kGuid + "/D/\n"
                    "path=/var/lib/mirelund/auth/data.jwt\nnote=\n");
}

TEST(DefaultLocationsTest, EmptyDirectoryOptionMeansTheDefault)
{
    const std::string text = describeOn({true, true, true}, {"-c", "/nonexistent", "--config-dir="});
    VLQTEST_SKIP_IF_UNAVAILABLE(text);
    EXPECT_NE(text.find("exit=-1\nerr=\nappliance=1\ndir=/opt/mirelund/config\n"), std::string::npos) << text;
}

TEST(DefaultLocationsTest, PlainMachineAsksTheCommsEndpoint)
{
    const std::string text = describeOn({false, true, true});
    VLQTEST_SKIP_IF_UNAVAILABLE(text);
    EXPECT_NE(text.find("appliance=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("note=not an appliance or container\n"), std::string::npos) << text;
}

TEST(DefaultLocationsTest, MissingDefaultDirectory)
{
    const std::string text = describeOn({true, false, false});
    VLQTEST_SKIP_IF_UNAVAILABLE(text);
    EXPECT_EQ(text.substr(0, text.find("appliance=")),
              "exit=1\nerr=Error: configuration directory \"/opt/mirelund/config\" cannot be used: No such file or "
              "directory; pass --config-dir <directory> to point at one\n\n");
}
