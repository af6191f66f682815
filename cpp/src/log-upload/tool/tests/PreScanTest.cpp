// The first look at the command line: help, version and the configuration
// directory, with every option's value kept apart from option letters.
#include "PreScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogUploaderOptions.h"
#include "LogshipTestSupport.h"

using log_upload::PreScan;
using Request = PreScan::Request;

namespace {

// Every option logship knows, as the program registers them.
std::vector<VLQ::ProgOptImpl::ParamDef> logshipParamDefs()
{
    std::vector<VLQ::ProgOptImpl::ParamDef> defs;
    // A run that gets past the directory check has registered them all.
    logshiptest::ConfigDir dir;
    const logshiptest::Parsed full = logshiptest::runLogship({"-c", dir.path(), "-d", "D", "a.tgz"});
    for (const auto& group : full->getGroups()) {
        defs.insert(defs.end(), group.params.begin(), group.params.end());
    }
    return defs;
}

} // namespace

TEST(PreScanTest, FindsHelpVersionAndConfigDirInOrder)
{
    const std::vector<VLQ::ProgOptImpl::ParamDef> defs = logshipParamDefs();
    ASSERT_GT(defs.size(), 30u);
    struct Case {
        std::vector<std::string> args;
        Request request;
        const char* configDir;
    };
    const Case cases[] = {
        {{}, Request::None, ""},
        {{"-V"}, Request::Version, ""},
        {{"--version"}, Request::Version, ""},
        {{"-h"}, Request::Help, ""},
        {{"--help"}, Request::Help, ""},
        {{"-h", "-V"}, Request::Help, ""},
        {{"-V", "-h"}, Request::Version, ""},
        {{"--bogus", "-x", "-V"}, Request::Version, ""},
        {{"a.tgz", "-V"}, Request::Version, ""},
        {{"-vV"}, Request::Version, ""},
        {{"-nh"}, Request::Help, ""},
        // Values are not option letters.
        {{"-dDEV42", "a.tgz"}, Request::None, ""},
        {{"-sshop"}, Request::None, ""},
        {{"-gVh"}, Request::None, ""},
        {{"-A", "-V"}, Request::None, ""},
        {{"--sitekey", "-h"}, Request::None, ""},
        {{"--log-upload-host", "-V"}, Request::None, ""},
        {{"--token-path=-h"}, Request::None, ""},
        {{"-dcase7"}, Request::None, ""},
        // The configuration directory: the last one before the end.
        {{"-c", "a", "-c", "b"}, Request::None, "b"},
        {{"-cx"}, Request::None, "x"},
        {{"--config-dir=y", "a.tgz"}, Request::None, "y"},
        {{"--config-dir", "z", "-V"}, Request::Version, "z"},
        {{"-V", "-c", "z"}, Request::Version, ""},
        {{"-c"}, Request::None, ""},
        // "--" ends the options, unless it is an option's value.
        {{"--", "-V"}, Request::None, ""},
        {{"--", "-h"}, Request::None, ""},
        {{"-c", "a", "--", "-c", "b"}, Request::None, "a"},
        {{"-s", "--", "-c", "b"}, Request::None, "b"},
        {{"--config-dir", "--", "a.tgz"}, Request::None, "--"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> all = {"logship"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        vlqtest::Argv argv(all);
        const PreScan scan = log_upload::preScanCommandLine(argv.argc(), argv.argv(), defs);
        std::string shown;
        for (const std::string& arg : c.args)
            shown += " " + arg;
        EXPECT_EQ(scan.request, c.request) << shown;
        EXPECT_EQ(scan.configDir, c.configDir) << shown;
        EXPECT_EQ(argv.current(), all) << "the caller's vector is not reordered:" << shown;
    }
}

// The configuration directory the pre-scan reads the files from is the one
// the main parse keeps: "--" ends the options in both.
TEST(PreScanTest, AgreesWithTheMainParseAboutTheEndOfOptions)
{
    const std::vector<VLQ::ProgOptImpl::ParamDef> defs = logshipParamDefs();
    logshiptest::ConfigDir first;
    logshiptest::ConfigDir second({{"qsr.config", "Data Endpoint: other.example\nSite Key: SITE2\n"},
                                   {".id", logshiptest::kOtherGuid + "\n"}});
    const std::string a = first.path();
    const std::string b = second.path();
    struct Case {
        std::vector<std::string> args;
        std::string configDir;
        std::string archive;
    };
    const Case cases[] = {
        {{"-c", a, "-d", "D", "--", "-c", b, "x.tgz"}, a, "-c"},
        {{"-c", a, "-d", "D", "--", "-a.tgz"}, a, "-a.tgz"},
        {{"-c", a, "-d", "D", "x.tgz", "--", "-c", b}, a, "x.tgz"},
        {{"-c", a, "-s", "--", "-c", b, "-d", "D", "x.tgz"}, b, "x.tgz"},
        {{"-c", a, "-d", "--", "-c", b, "x.tgz"}, b, "x.tgz"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args)
            shown += " " + arg;
        std::vector<std::string> all = {"logship"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        vlqtest::Argv argv(all);
        EXPECT_EQ(log_upload::preScanCommandLine(argv.argc(), argv.argv(), defs).configDir, c.configDir) << shown;
        std::vector<std::string> dry = c.args;
        dry.insert(dry.begin(), "-n");
        const logshiptest::Parsed parsed = logshiptest::runLogship(dry);
        EXPECT_EQ(parsed->configDir.string(), c.configDir) << shown;
        EXPECT_EQ(parsed->archive.string(), c.archive) << shown;
        // The site key comes from the same directory as the GUID.
        const bool fromFirst = c.configDir == a;
        EXPECT_EQ(parsed->qsrConfigOptions.siteKey, fromFirst ? "SITE1" : "SITE2") << shown;
        EXPECT_EQ(parsed->getMpGuid(), fromFirst ? logshiptest::kGuid : logshiptest::kOtherGuid) << shown;
    }
}
