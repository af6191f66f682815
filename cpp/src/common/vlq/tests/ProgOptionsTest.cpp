// Option declarations, the registry and the order in which parse reads its
// sources.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "LogCapture.h"
#include "ProgOptionsTestSupport.h"
#include "ScratchDir.h"

using vlqtest::Argv;
using vlqtest::ParamDef;
using vlqtest::RecordingOptions;
using vlqtest::StderrCapture;

namespace {

const char* const kNameless = "ProgOptImpl::ParamDef::getEssentialName) Warning! Nameless parameter!\n";

ParamDef def(char shortName, const char* longName, const char* fileName)
{
    return ParamDef(shortName, longName, fileName, ParamDef::ArgRequired, "", "", "");
}

// A registry with nothing registered.
class EmptyOptions : public RecordingOptions {
public:
    EmptyOptions() { groups.clear(); }
};

} // namespace

TEST(ParamDefTest, DefaultsAndTheDeclaringConstructor)
{
    const ParamDef d;
    EXPECT_EQ(d.shortName, 0);
    EXPECT_TRUE(d.longName.empty() && d.fileName.empty() && d.argName.empty() && d.help.empty());
    EXPECT_TRUE(d.group.empty() && d.defaultValue.empty() && d.after.empty());
    EXPECT_EQ(d.optArgMode, 0);
    EXPECT_FALSE(d.hidden || d.mandatory || d.bracketed || d.strict || d.raw);
    EXPECT_EQ(d.usageLine, 1);
    EXPECT_EQ(d.usageLine2, 0);
    EXPECT_EQ(d.position, -1);

    const ParamDef t(0, "token-path", "Token Path", ParamDef::ArgRequired, "directory", "help", "General Options",
                     "/var/lib/mirelund/auth/");
    EXPECT_EQ(t.longName, "token-path");
    EXPECT_EQ(t.fileName, "Token Path");
    EXPECT_EQ(t.optArgMode, 1);
    EXPECT_EQ(t.argName, "directory");
    EXPECT_EQ(t.group, "General Options");
    EXPECT_EQ(t.defaultValue, "/var/lib/mirelund/auth/");
    EXPECT_EQ(t.usageLine, 1);
}

TEST(ParamDefTest, EssentialNamePrefersShortThenLongThenKey)
{
    EXPECT_EQ(def('c', "config-dir", "Config").getEssentialName(), "c");
    EXPECT_EQ(def(0, "config-dir", "Config").getEssentialName(), "config-dir");
    EXPECT_EQ(def(0, "", "Config").getEssentialName(), "Config");

    StderrCapture err;
    EXPECT_EQ(ParamDef().getEssentialName(), "");
    EXPECT_EQ(ParamDef().getEssentialName(), "");
    EXPECT_EQ(err.text(), std::string(kNameless) + kNameless);
}

TEST(ParamDefTest, EqualityIsByNamesOnlyAndOrderByEssentialName)
{
    ParamDef a = def(0, "site-key", "Site Key");
    ParamDef b = a;
    b.help = "other";
    b.group = "Other";
    b.defaultValue = "x";
    b.strict = b.raw = b.hidden = true;
    b.optArgMode = ParamDef::NoArg;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == def(0, "site-key", "site key"));
    EXPECT_FALSE(a == def('s', "site-key", "Site Key"));
    EXPECT_TRUE(a != def(0, "sitekey", "Site Key"));

    // Lower-cased essential names, byte by byte.
    EXPECT_TRUE(def('B', "", "") < def(0, "c-long", ""));
    EXPECT_TRUE(def(0, "alpha", "") < def('B', "", ""));
    EXPECT_FALSE(def(0, "Alpha", "") < def(0, "alpha", ""));
    EXPECT_FALSE(def(0, "alpha", "") < def(0, "ALPHA", ""));
    EXPECT_TRUE(def(0, "", "Zeta") < def(0, "", "\xc3\xa9"));
}

TEST(ParamDefTest, CommandLineAndFileForms)
{
    ParamDef both = def('c', "", "Key");
    EXPECT_TRUE(both.isCmdLineOption());
    EXPECT_TRUE(both.isFileOption());
    EXPECT_TRUE(def(0, "long", "").isCmdLineOption());
    EXPECT_FALSE(def(0, "long", "").isFileOption());
    EXPECT_FALSE(def(0, "", "Key").isCmdLineOption());
    both.hidden = true;
    EXPECT_FALSE(both.isCmdLineOption());
    EXPECT_FALSE(both.isFileOption());
}

TEST(ProgOptImplTest, RegistrationRefusesDuplicateNames)
{
    struct Case {
        ParamDef existing;
        ParamDef added;
        const char* error; // null: registered
    };
    const Case cases[] = {
        {def(0, "site-key", "Site Key"), def(0, "site-key", "Other"), "Long option site-key is not unique"},
        {def('s', "one", ""), def('s', "two", ""), "Short option s is not unique"},
        {def(0, "one", "Site Key"), def(0, "two", " site key"), "File option  site key is not unique"},
        {def(0, "one", "Site Key"), def(0, "two", "SITE KEY\t"), "File option SITE KEY\t is not unique"},
        // The long name is checked first.
        {def('s', "one", "Key"), def('s', "one", "Key"), "Long option one is not unique"},
        {def('s', "one", "Key"), def('s', "two", "key"), "Short option s is not unique"},
        // Names are exact except keys.
        {def(0, "site-key", ""), def(0, "Site-Key", ""), nullptr},
        {def('s', "", ""), def('S', "", ""), nullptr},
        // Options without names do not collide, nor do keys of blanks only.
        {def(0, "", ""), def(0, "", ""), nullptr},
        {def(0, "a", " "), def(0, "b", "  "), nullptr},
    };
    for (const Case& c : cases) {
        EmptyOptions options;
        options.addParamDef(c.existing);
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        if (c.error == nullptr) {
            EXPECT_NO_THROW(options.addParamDef(c.added));
            ASSERT_EQ(options.getGroups().size(), 1u);
            EXPECT_EQ(options.getGroups()[0].params.size(), 2u);
            continue;
        }
        try {
            options.addParamDef(c.added);
            ADD_FAILURE() << "registered";
        } catch (const VLQ::RuntimeException& e) {
            EXPECT_STREQ(e.getMessage(), c.error);
            EXPECT_STREQ(e.getFile(), "cpp/src/common/vlq/ProgOptions");
            EXPECT_STREQ(e.getMethod(), "ProgOptImpl::addParamDef");
        }
        ASSERT_EQ(options.getGroups().size(), 1u);
        EXPECT_EQ(options.getGroups()[0].params.size(), 1u) << "registered despite the error";
    }
}

TEST(ProgOptImplTest, GroupsKeepTheOrderOfTheirFirstRegistration)
{
    EmptyOptions options;
    const char* order[][2] = {{"a", "Network"}, {"b", ""}, {"c", "Network"}, {"d", "General"}, {"e", ""}};
    for (const auto& entry : order)
        options.addParamDef(ParamDef(0, entry[0], "", 0, "", "", entry[1]));
    const auto& groups = options.getGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "Network");
    EXPECT_EQ(groups[1].name, "");
    EXPECT_EQ(groups[2].name, "General");
    EXPECT_EQ(groups[0].params[1].longName, "c");
    EXPECT_EQ(groups[1].params[1].longName, "e");
}

TEST(ProgOptImplTest, LookupsFindTheRegisteredParamDef)
{
    RecordingOptions options;
    const auto* byKey = options.findParamByFileName("  sITE kEY\t");
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ(byKey->longName, "site-key");
    EXPECT_EQ(options.findParamByFileName("SiteKey"), nullptr);
    // An empty key must not reach an option that has no key.
    EXPECT_EQ(options.findParamByFileName(""), nullptr);
    EXPECT_EQ(options.findParamByFileName(" \t"), nullptr);

    ASSERT_NE(options.findParamByLongName("config-dir"), nullptr);
    EXPECT_EQ(options.findParamByLongName("config-dir")->shortName, 'c');
    EXPECT_EQ(options.findParamByLongName("Config-Dir"), nullptr);
    ASSERT_NE(options.findParamByShortOption('n'), nullptr);
    EXPECT_EQ(options.findParamByShortOption('n')->longName, "dry-run");
    EXPECT_EQ(options.findParamByShortOption('x'), nullptr);
}

TEST(ProgOptImplTest, ProgramPathJoinsDirectoryAndName)
{
    RecordingOptions options;
    Argv args{"/opt/tool/bin/prog"};
    options.parseCmdLineArguments(args.argc(), args.argv());
    EXPECT_EQ(options.getProgramPath(), "/opt/tool/bin/prog");
}

// ---------------------------------------------------------------- parse order

class ParseOrderTest : public ::testing::Test {
protected:
    ParseOrderTest()
    {
        options.secondFile = dir.write("second.config", "SSL: second\nPort: 1\n").string();
        options.thirdFile = dir.write("third.config", "SSL: third\nSite Key: third\nPort: 2\n").string();
        options.extraFiles = {dir.write("extra.config", "Site Key: extra\nComms Endpoint: extra\n").string(),
                              (dir.path() / "missing.config").string()};
        options.mainFile = dir.write("main.config", "Comms Endpoint: main\nPort: 3\nProxy Password: main\n").string();
    }

    ScratchDir dir;
    RecordingOptions options;
};

TEST_F(ParseOrderTest, LaterSourcesWinAndListsAccumulate)
{
    Argv args{"prog", "--proxy-password", "cmd", "--port=4"};
    options.parse(args.argc(), args.argv(), true, true);

    const auto& values = options.set.values;
    EXPECT_EQ(values.at("ssl"), "third");
    EXPECT_EQ(values.at("site-key"), "extra");
    EXPECT_EQ(values.at("comms-endpoint"), "main");
    EXPECT_EQ(values.at("proxy-password"), "cmd");
    EXPECT_EQ(options.set.ports, (std::vector<std::string>{"1", "2", "3", "4"}));

    const std::vector<std::string> expected = {
        "beforeParse",
        "canRead " + options.secondFile,   "option ssl=second",         "option port=1",
        "canRead " + options.thirdFile,    "option ssl=third",          "option site-key=third",
        "option port=2",
        "canRead " + options.extraFiles[0], "option site-key=extra",    "option comms-endpoint=extra",
        "canRead " + options.extraFiles[1],
        "canRead " + options.mainFile,     "option comms-endpoint=main", "option port=3",
        "option proxy-password=main",
        "option proxy-password=cmd",       "option port=4",             "afterCmdLine",
        "afterParse",
    };
    EXPECT_EQ(options.calls, expected);
}

TEST_F(ParseOrderTest, FinalHookOnlyWhenAskedFor)
{
    Argv args{"prog"};
    options.parse(args.argc(), args.argv(), true, false);
    EXPECT_EQ(options.calls.back(), "afterCmdLine");
}

TEST_F(ParseOrderTest, NoFileIsReadUnlessTheSubclassAllowsIt)
{
    options.answerReadable = false;
    options.mainRequired = false;
    Argv args{"prog", "-v"};
    options.parse(args.argc(), args.argv(), true, false);
    EXPECT_EQ(options.calls, (std::vector<std::string>{"beforeParse", "option verbose=", "afterCmdLine"}));
}

TEST_F(ParseOrderTest, EmptyPathsOfSecondAndThirdAreNotOfferedButTheMainOneIs)
{
    options.secondFile.clear();
    options.thirdFile.clear();
    options.extraFiles = {""};
    options.mainFile.clear();
    Argv args{"prog"};
    options.parse(args.argc(), args.argv(), true, false);
    EXPECT_EQ(options.calls,
              (std::vector<std::string>{"beforeParse", "canRead ", "canRead ", "afterCmdLine"}));
}

TEST_F(ParseOrderTest, MainFileAccordingToReadMainConfigAndRequired)
{
    struct Case {
        bool readMain;
        bool required;
        bool exists;
        const char* outcome; // "read", "skipped", "throws"
    };
    const Case cases[] = {
        {true, false, true, "read"},     {true, false, false, "skipped"}, {true, true, true, "read"},
        {true, true, false, "throws"},   {false, false, true, "skipped"}, {false, true, true, "read"},
        {false, true, false, "throws"},  {false, false, false, "skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "readMain " << c.readMain << " required " << c.required << " exists "
                                        << c.exists);
        RecordingOptions opts;
        opts.mainRequired = c.required;
        opts.mainFile = c.exists ? options.mainFile : (dir.path() / "absent.config").string();
        Argv args{"prog", "-n"};
        const std::string outcome = c.outcome;
        if (outcome == "throws") {
            try {
                opts.parse(args.argc(), args.argv(), c.readMain, false);
                ADD_FAILURE() << "no exception";
            } catch (const VLQ::FileOpenFailure& e) {
                EXPECT_EQ(e.getPath(), opts.mainFile);
                EXPECT_STREQ(e.getMethod(), "ProgOptions");
                EXPECT_EQ(std::string(e.getMessage()), opts.mainFile + ": failed to open");
            }
            // The command line was not looked at.
            EXPECT_EQ(opts.calls.back(), "canRead " + opts.mainFile);
            continue;
        }
        opts.parse(args.argc(), args.argv(), c.readMain, false);
        const bool read = opts.set.values.count("comms-endpoint") == 1;
        EXPECT_EQ(read, outcome == "read");
        EXPECT_EQ(opts.calls.back(), "afterCmdLine");
        EXPECT_EQ(opts.set.values.count("dry-run"), 1u);
    }
}

TEST_F(ParseOrderTest, FileRefusedWhenOpenedIsARuntimeError)
{
    // Allowed by canReadConfigFile, refused when it is opened.
    class Allowing : public RecordingOptions {
        bool canReadConfigFile(std::string) override { return true; }
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string reason; // after the path; empty when it could not be opened
    };
    const Case cases[] = {
        {"gone", [](const std::string&) {}, ""},
        {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); },
         ": not a regular file"},
        // Never waited on for a writer.
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         ": not a regular file"},
        {"over the limit",
         [](const std::string& path) {
             std::ofstream(path) << std::string(VLQ::ProgOptImpl::kMaxConfigFileSize + 1, '#');
         },
         ": larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Allowing opts;
        opts.secondFile = (dir.path() / c.name).string();
        c.make(opts.secondFile);
        Argv args{"prog"};
        try {
            opts.parse(args.argc(), args.argv(), false, false);
            ADD_FAILURE() << "no exception";
        } catch (const VLQ::RuntimeException& e) {
            EXPECT_EQ(std::string(e.getMessage()), "Failed to open config file: '" + opts.secondFile + "'" + c.reason);
            EXPECT_STREQ(e.getMethod(), "ProgOptImpl::parseConfigFile");
            EXPECT_STREQ(e.getFile(), "cpp/src/common/vlq/ProgOptions");
        }
    }
}

TEST_F(ParseOrderTest, HandlerAbortPassesThroughParseAndStopsIt)
{
    options.thirdFile = dir.write("bad.config", "Site Key: bad\nSSL: after\n").string();
    Argv args{"prog", "-v"};
    EXPECT_THROW(options.parse(args.argc(), args.argv(), true, true), VLQ::AbortApp);
    EXPECT_EQ(options.calls.back(), "option site-key=bad");
    EXPECT_EQ(options.set.values.at("ssl"), "second");
}
