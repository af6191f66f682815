/*
 * Tests how ProgOptImpl renders usage: the listing order from collectParamDefs, synopsis lines,
 * per-group help, full usage screens, sample configuration files, hidden parameters and several
 * static helpers. They also test ProgOptions ownership of its options object. Most tests build
 * UsageOptions from standardRegistry and compare stdout, captured on file descriptor 1, with
 * golden texts assembled from descriptionOf and the k* constants. printUsageAndDie must end by
 * throwing AbortApp, which usageOf catches and checks. The last test counts live CountedOptions
 * instances to show when the owner deletes what it holds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

#include "Exceptions.h"
#include "IoUtil.h"
#include "LogCapture.h"
#include "ProgOptions.h"
#include "ProgOptionsOwner.h"
#include "ScratchDir.h"
#include "ZoneGuard.h"

using VLQ::ProgOptImpl;
using ParamDef = ProgOptImpl::ParamDef;

namespace {

// The same group names label the registry's options and head the expected help sections.
// Registration order General, Network, Hidden is the order in which the full screen lists them.
const char* const kGeneral = "General";
const char* const kNetwork = "Network Options";
const char* const kHidden = "Hidden Options";

// Defaults the default value to "", so only options that show "Default:" text need to pass one.
ParamDef makeDef(char shortName, const char* longName, const char* key, int mode, const char* argName,
                 const char* help, const char* group, const char* defaultValue = "")
{
    return ParamDef(shortName, longName, key, mode, argName, help, group, defaultValue);
}

// The registry the golden texts are made from: a mandatory option, an
// alternative pair (-a and --newest, apart after sorting), an option placed
// first, an optional argument with a default, a flag with a key, hidden
// options, options on a second synopsis line and on every line, a key-only
// option, and a group whose options are all hidden.
std::vector<ParamDef> standardRegistry()
{
    // Being mandatory, config is listed before the other sorted options and shows in the synopsis
    // without brackets, as "-c file".
    ParamDef config = makeDef('c', "config", "Config File", ParamDef::ArgRequired, "file",
                              "Read the settings from this file. Settings given on the command line win over "
                              "those read from the file.",
                              kGeneral);
    config.mandatory = true;
    ParamDef verbose = makeDef(0, "verbose", "", ParamDef::NoArg, "", "Write more output.", kGeneral);
    ParamDef all = makeDef('a', "all", "", ParamDef::NoArg, "", "Upload every archive.", kGeneral);
    // all names newest as its alternative. After sorting, newest is pulled to just behind -a, and
    // the synopsis shows the pair as "[-a | --newest]".
    all.after = "newest";
    ParamDef newest = makeDef(0, "newest", "", ParamDef::NoArg, "", "Upload the newest archive only.", kGeneral);
    ParamDef first = makeDef(0, "first", "", ParamDef::NoArg, "", "List this option first.", kGeneral);
    // Position 0 moves --first to the front of the listing, ahead of the mandatory -c.
    first.position = 0;
    // The optional argument shows as "[-l[n]]" in the synopsis. The default "3" appears as
    // "Default: 3" in help and as "# Level: 3" in the sample file.
    ParamDef level = makeDef('l', "level", "Level", ParamDef::ArgOptional, "n", "Detail level, 0 to 6.", kGeneral, "3");
    ParamDef secret = makeDef(0, "secret", "Secret", ParamDef::ArgRequired, "text", "Not for users.", kGeneral);
    // Hidden options stay in collectParamDefs output but are left out of the synopsis, the help
    // and the sample file.
    secret.hidden = true;
    ParamDef dryRun = makeDef('n', "dry-run", "Dry Run", ParamDef::NoArg, "", "Upload nothing.", kGeneral);
    ParamDef host = makeDef(0, "host", "Host", ParamDef::ArgRequired, "name", "Name or address of the log server.",
                            kNetwork, "localhost");
    host.usageLine = 2;
    ParamDef port =
        makeDef(0, "port", "Port", ParamDef::ArgRequired, "number", "Port of the log server.", kNetwork, "443");
    port.usageLine = 0;
    // This option has no long name. It is absent from the expected synopsis and the Network help,
    // and it appears only in the sample file, under its key.
    ParamDef proxyPassword = makeDef(0, "", "Proxy Password", ParamDef::ArgRequired, "password",
                                     "Password for the proxy. The value runs to the end of the line, so a \"#\" "
                                     "in it belongs to the password and does not start a comment; blanks around it "
                                     "are removed.",
                                     kNetwork);
    proxyPassword.raw = true;
    // The only option in its group and hidden, so the Hidden Options help prints just its heading.
    ParamDef dump = makeDef(0, "debug-dump", "", ParamDef::NoArg, "", "Dump everything.", kHidden);
    dump.hidden = true;
    return {config, verbose, all, newest, first, level, secret, dryRun, host, port, proxyPassword, dump};
}

// Registers a given registry, standardRegistry by default, and fixes the program name to "prog" so
// the golden texts don't depend on argv[0].
class UsageOptions : public ProgOptImpl {
public:
    explicit UsageOptions(const std::vector<ParamDef>& registry = standardRegistry())
    {
        for (const ParamDef& def : registry)
            addParamDef(def);
        programName = "prog";
    }

    // Parsing hooks do nothing here; only rendered output is under test.
    void onOption(const ParamDef&, const std::string&) override {}
    void onUnexpectedOption(const std::string&) override {}
    // Names the groups it is asked to describe, so that a screen that asks
    // for the wrong ones shows.
    std::string getDescription(const std::vector<std::string>& helpGroups) override
    {
        std::string text = "Uploads diagnostic archives to the log server. Settings come from the configuration "
                           "file and the command line, which wins.\nGroups:";
        // Joins the names as " A, B, C". With no groups, the text ends at "Groups:", which
        // descriptionOf mirrors.
        for (size_t i = 0; i < helpGroups.size(); ++i)
            text += (i == 0 ? " " : ", ") + helpGroups[i];
        return text;
    }
    std::string getSampleConfigHeader() override
    {
        return "Sample configuration of prog. Lines starting with # are comments.";
    }
    std::string getAdditionalText() override { return ""; }
    // Printed last on the usage screen unless printEpilogue is false.
    std::string getUsageEpilogue() override { return "Exit status 0 on success, 1 on failure."; }

    using ProgOptImpl::printEpilogue;
    using ProgOptImpl::programName;
};

// What a usage call prints; it must end with the "Usage" abort.
std::string usageOf(const std::function<void()>& printUsage)
{
    // Output written to descriptor 1 while capture is alive is collected. text() is read before
    // capture is destroyed at the end of the function.
    vlqtest::FdCapture capture(1);
    try {
        printUsage();
        // Reached only when printUsage returns instead of aborting.
        ADD_FAILURE() << "no abort after the usage screen";
    } catch (const VLQ::AbortApp& abort) {
        EXPECT_STREQ("Usage", abort.getMessage());
        EXPECT_STREQ("ProgOptImpl::printUsageAndDie", abort.getMethod());
    }
    return capture.text();
}

// Like usageOf, but for print calls that return normally.
std::string printed(const std::function<void()>& print)
{
    vlqtest::FdCapture capture(1);
    print();
    return capture.text();
}

std::vector<std::string> essentialNames(const std::vector<ParamDef>& listing)
{
    std::vector<std::string> names;
    for (const ParamDef& def : listing)
        names.push_back(def.getEssentialName());
    return names;
}

std::string readAll(const std::filesystem::path& path)
{
    std::string text;
    IoUtil::readFile(path.string(), text);
    return text;
}

// The description up to "Usage:", for the help groups named ("" for none).
std::string descriptionOf(const std::string& groups)
{
    // The framework rewraps the description, so the expected text breaks after "the". A blank line
    // then separates it from "Usage:".
    return "Uploads diagnostic archives to the log server. Settings come from the\n"
           "configuration file and the command line, which wins.\n"
           "Groups:" +
           (groups.empty() ? "" : " " + groups) +
           "\n"
           "\n"
           "Usage:\n";
}

const std::string kAllGroups = "General, Network Options, Hidden Options";

const std::string kSynopsis = "prog [--first] -c file [-a | --newest] [-l[n]] [-n] [--port number]\n"
                              "     [--verbose]\n"
                              " -- or --\n"
                              "prog [--host name] [--port number]\n";

// The help column starts at 14, the width of "-n, --dry-run" plus one blank. Wrapped help
// continues in that column, and hidden --secret is absent.
const std::string kGeneralHelp = "\n"
                                 "General:\n"
                                 "\n"
                                 "--first       List this option first.\n"
                                 "\n"
                                 "-c, --config  Read the settings from this file. Settings given on the command\n"
                                 "              line win over those read from the file.\n"
                                 "\n"
                                 "-a, --all     Upload every archive.\n"
                                 "\n"
                                 "--newest      Upload the newest archive only.\n"
                                 "\n"
                                 "-l, --level   Detail level, 0 to 6. Default: 3\n"
                                 "\n"
                                 "-n, --dry-run Upload nothing.\n"
                                 "\n"
                                 "--verbose     Write more output.\n"
                                 "\n";

// The column is sized only by the listed options "--host" and "--port". The key-only Proxy
// Password has no entry.
const std::string kNetworkHelp = "\n"
                                 "Network Options:\n"
                                 "\n"
                                 "--host Name or address of the log server. Default: localhost\n"
                                 "\n"
                                 "--port Port of the log server. Default: 443\n"
                                 "\n";

const std::string kHiddenHelp = "\n"
                                "Hidden Options:\n"
                                "\n";

const std::string kEpilogue = "Exit status 0 on success, 1 on failure.\n";

} // namespace

// Traced: the case-insensitive sort gives a, c, debug-dump, first, host, l, n, newest, port, Proxy
// Password, secret, verbose. Mandatory c goes to the front, first moves to index 0, and newest
// moves behind a, which yields the expected order.
TEST(ProgOptionsUsageTest, ListingSortsPlacesAndPairs)
{
    UsageOptions options;
    std::vector<ParamDef> listing;
    options.collectParamDefs({kGeneral, kNetwork, kHidden}, listing);
    // Sorted without regard to case, mandatory -c first, --first moved to
    // the front, --newest moved behind -a; hidden ones are listed too.
    EXPECT_EQ((std::vector<std::string>{"first", "c", "a", "newest", "debug-dump", "host", "l", "n", "port",
                                        "Proxy Password", "secret", "verbose"}),
              essentialNames(listing));

    // A group name that matches no option leaves the output listing empty.
    std::vector<ParamDef> none;
    options.collectParamDefs({"No such group"}, none);
    EXPECT_TRUE(none.empty());
}

// The expected order is what results from moving alpha before delta (giving bravo, charlie, alpha,
// delta, echo) and then moving echo before the entry at index 1 of that list, charlie.
TEST(ProgOptionsUsageTest, PositionsMoveBeforeTheEntryThatStoodThere)
{
    std::vector<ParamDef> registry;
    for (const char* name : {"alpha", "bravo", "charlie", "delta", "echo"})
        registry.push_back(makeDef(0, name, "", ParamDef::NoArg, "", "", kGeneral));
    registry[0].position = 3;  // forward: ends before delta, at index 2
    registry[4].position = 1;  // backward: before bravo
    registry[2].position = 5;  // at the listing's size: stays
    UsageOptions options(registry);
    std::vector<ParamDef> listing;
    options.collectParamDefs({kGeneral}, listing);
    EXPECT_EQ((std::vector<std::string>{"bravo", "echo", "charlie", "alpha", "delta"}), essentialNames(listing));
}

// An alternative naming itself, naming no registered option, or naming the option already in front
// of it leaves the sorted order unchanged.
TEST(ProgOptionsUsageTest, AlternativesThatNameThemselvesOrNothingStay)
{
    std::vector<ParamDef> registry;
    for (const char* name : {"alpha", "bravo", "charlie", "delta"})
        registry.push_back(makeDef(0, name, "", ParamDef::NoArg, "", "", kGeneral));
    registry[0].after = "alpha";
    registry[1].after = "zulu";
    registry[3].after = "charlie"; // already next to it
    UsageOptions options(registry);
    std::vector<ParamDef> listing;
    options.collectParamDefs({kGeneral}, listing);
    EXPECT_EQ((std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}), essentialNames(listing));
    // Only a following alternative opens a group.
    EXPECT_EQ("[--alpha] [--bravo] [--charlie] [--delta]", options.buildSynopsis(listing, 80, "", 1));
}

// Description, synopsis, all three group helps and the epilogue, in that order.
TEST(ProgOptionsUsageTest, FullUsageScreen)
{
    UsageOptions options;
    const std::string expected =
        descriptionOf(kAllGroups) + kSynopsis + kGeneralHelp + kNetworkHelp + kHiddenHelp + kEpilogue;
    EXPECT_EQ(expected, usageOf([&] { options.printUsageAndDie(); }));
    // Every registered group in registration order is the same as naming them.
    EXPECT_EQ(expected, usageOf([&] { options.printUsageAndDie(kGeneral, kNetwork, kHidden); }));

    // Turning printEpilogue off drops only the final epilogue line.
    options.printEpilogue = false;
    EXPECT_EQ(descriptionOf(kAllGroups) + kSynopsis + kGeneralHelp + kNetworkHelp + kHiddenHelp,
              usageOf([&] { options.printUsageAndDie(); }));
}

// The first list picks the synopsis groups and the second the help groups. The description names
// only the help groups, and --port, being in Network, is missing from the General synopsis.
TEST(ProgOptionsUsageTest, SynopsisAndHelpGroupsApart)
{
    UsageOptions options;
    // One line id only: no separator line.
    EXPECT_EQ(descriptionOf(kNetwork) + "prog [--first] -c file [-a | --newest] [-l[n]] [-n] [--verbose]\n" +
                  kNetworkHelp + kEpilogue,
              usageOf([&] { options.printUsageAndDie({kGeneral}, {kNetwork}); }));
    // The key-only option (line 1) gives the group a line id 1 beside --host's
    // 2, and --port (line 0) shows on both. A group name that matches nothing
    // prints nothing.
    const std::string networkSynopsis = "prog [--port number]\n -- or --\nprog [--host name] [--port number]\n";
    // Network's own options carry line ids 1 and 2, so two synopsis lines appear even though the
    // help group matches nothing.
    EXPECT_EQ(descriptionOf("No such group") + networkSynopsis + kEpilogue,
              usageOf([&] { options.printUsageAndDie({kNetwork}, {"No such group"}); }));
    // A single group name serves as both the synopsis group and the help group.
    EXPECT_EQ(descriptionOf(kNetwork) + networkSynopsis + kNetworkHelp + kEpilogue,
              usageOf([&] { options.printUsageAndDie(std::string(kNetwork)); }));
}

// Each case renders only the synopsis, for General, with no help groups, so the description ends
// at "Groups:".
TEST(ProgOptionsUsageTest, SynopsisLines)
{
    ParamDef config = makeDef('c', "config", "", ParamDef::ArgRequired, "file", "", kGeneral);
    config.mandatory = true;
    ParamDef verbose = makeDef(0, "verbose", "", ParamDef::NoArg, "", "", kGeneral);
    ParamDef zone = makeDef(0, "zone", "", ParamDef::ArgRequired, "name", "", kGeneral);
    zone.mandatory = true;
    // An empty argument name with bracketed set gives the doubled form "[[-x]]".
    ParamDef bracketed = makeDef('x', "extra", "", ParamDef::ArgRequired, "", "", kGeneral);
    bracketed.bracketed = true;
    bracketed.usageLine = 0;
    ParamDef second = makeDef('s', "second", "", ParamDef::NoArg, "", "", kGeneral);
    // --second carries line ids 3 and 1. In the last case that makes two synopsis lines, 1 and 3.
    // Mandatory -c shows only on the first, while -s and line-0 -x show on both.
    second.usageLine2 = 1;
    second.usageLine = 3;

    struct Case {
        const char* name;
        std::vector<ParamDef> registry;
        std::string synopsis;
    };
    const Case cases[] = {
        {"mandatory first", {verbose, config}, "prog -c file [--verbose]\n"},
        {"mandatory ones sorted before the rest", {zone, verbose, config}, "prog -c file --zone name [--verbose]\n"},
        {"every line id 0", {bracketed}, "prog [[-x]]\n"},
        {"line 0 on each line, second line id", {config, bracketed, second},
         "prog -c file [-s] [[-x]]\n -- or --\nprog [-s] [[-x]]\n"},
    };
    for (const Case& c : cases) {
        UsageOptions options(c.registry);
        // The case name is streamed into the failure message so a mismatch identifies its case.
        EXPECT_EQ(descriptionOf("") + c.synopsis, printed([&] { options.printUsageHeader({kGeneral}, {}); })) << c.name;
    }
}

TEST(ProgOptionsUsageTest, LongSynopsisContinuesUnderTheProgramName)
{
    std::vector<ParamDef> registry;
    for (const char* name : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"})
        registry.push_back(makeDef(0, name, "", ParamDef::ArgRequired, "value", "", kGeneral));
    UsageOptions options(registry);
    options.programName = "uploader";
    // The continuation is indented nine columns, the length of "uploader" plus one blank.
    const std::string screen = printed([&] { options.printUsageHeader({kGeneral}, {}); });
    EXPECT_EQ(descriptionOf("") +
                  "uploader [--alpha value] [--bravo value] [--charlie value] [--delta value]\n"
                  "         [--echo value] [--foxtrot value] [--golf value] [--hotel value]\n",
              screen);

    std::vector<ParamDef> listing;
    options.collectParamDefs({kGeneral}, listing);
    // Called directly with width 40, lines break with no indent. The trailing text "<archive>"
    // goes on a line of its own because it does not fit after "[--hotel value]".
    EXPECT_EQ("[--alpha value] [--bravo value]\n[--charlie value] [--delta value]\n[--echo value] [--foxtrot "
              "value]\n[--golf value] [--hotel value]\n<archive>",
              options.buildSynopsis(listing, 40, "<archive>", 1));
}

TEST(ProgOptionsUsageTest, GroupHelp)
{
    UsageOptions options;
    EXPECT_EQ(kGeneralHelp, printed([&] { options.printGroupHelp(kGeneral); }));
    EXPECT_EQ(kHiddenHelp, printed([&] { options.printGroupHelp(kHidden); }));
    // A group with no options prints nothing, not even a heading.
    EXPECT_EQ("", printed([&] { options.printGroupHelp("No such group"); }));
}

TEST(ProgOptionsUsageTest, SampleConfigFile)
{
    ScratchDir dir;
    // The directories "new/dirs" do not exist yet, so the write must create them.
    const std::filesystem::path path = dir.path() / "new" / "dirs" / "prog.config";
    UsageOptions options;
    options.writeSampleConfigFile(path.string());
    // The header is framed by rules of 80 "#" characters. Entries follow for options with a key,
    // in listing order, each with its help, the uncomment hint and the key followed by its
    // default. A no-argument option such as Dry Run is written without a colon.
    const std::string rule(80, '#');
    EXPECT_EQ(rule + "\n"
                  "#  Sample configuration of prog. Lines starting with # are comments.\n" +
                  rule +
                  "\n"
                  "#\n"
                  "#  Config File: Read the settings from this file. Settings given on the command line win over "
                  "those read from the file.\n"
                  "#  Uncomment the following line to set this parameter.\n"
                  "# Config File:\n" // the blank after the colon ends the text: no word follows it
                  "# \n"
                  "#  Host: Name or address of the log server.\n"
                  "#  Uncomment the following line to set this parameter.\n"
                  "# Host: localhost\n"
                  "# \n"
                  "#  Level: Detail level, 0 to 6.\n"
                  "#  Uncomment the following line to set this parameter.\n"
                  "# Level: 3\n"
                  "# \n"
                  "#  Dry Run: Upload nothing.\n"
                  "#  Uncomment the following line to set this parameter.\n"
                  "# Dry Run\n"
                  "# \n"
                  "#  Port: Port of the log server.\n"
                  "#  Uncomment the following line to set this parameter.\n"
                  "# Port: 443\n"
                  "# \n"
                  "#  Proxy Password: Password for the proxy. The value runs to the end of the line, so a \"#\" in "
                  "it belongs to the password and does not start a comment; blanks\n"
                  "# around it are removed.\n"
                  "#  Uncomment the following line to set this parameter.\n"
                  "# Proxy Password:\n"
                  "# \n",
              readAll(path));

    // Chosen groups only; an existing file is emptied first.
    options.writeSampleConfigFile(path.string(), {kNetwork, kHidden});
    const std::string network = readAll(path);
    // The header starts at offset 0, so none of the first file's text survives the rewrite.
    EXPECT_EQ(0u, network.find(rule + "\n#  Sample configuration"));
    EXPECT_NE(std::string::npos, network.find("\n#\n#  Host: "));
    EXPECT_EQ(std::string::npos, network.find("Config File"));
    EXPECT_EQ(std::string::npos, network.find("Level"));
}

TEST(ProgOptionsUsageTest, SampleFileWhereNoFileCanBeMade)
{
    ScratchDir dir;
    // A regular file stands where a directory would have to be, so no file can be created below it
    // and the write throws FileOpenFailure.
    const std::filesystem::path blocker = dir.write("plain", "x");
    UsageOptions options;
    EXPECT_THROW(options.writeSampleConfigFile((blocker / "prog.config").string()), VLQ::FileOpenFailure);
}

TEST(ProgOptionsUsageTest, HiddenParamsLeaveUsageAndSample)
{
    // A second option without a long name, registered after Proxy Password.
    std::vector<ParamDef> registry = standardRegistry();
    registry.push_back(makeDef(0, "", "Proxy User", ParamDef::ArgRequired, "user", "User for the proxy.", kNetwork));
    UsageOptions options(registry);
    // hideParam marks the definition found by long name as hidden. An unknown name hides nothing,
    // and findParamDef returns nullptr for it.
    options.hideParam("level");
    options.hideParam("");              // the first without a long name: Proxy Password only
    options.hideParam("no-such-option"); // nothing
    EXPECT_TRUE(options.findParamDef("level")->hidden);
    EXPECT_EQ(nullptr, options.findParamDef("no-such-option"));

    const std::string screen = usageOf([&] { options.printUsageAndDie(); });
    // With -l hidden, "[-l[n]]" drops out of the synopsis and its help entry disappears.
    EXPECT_EQ(std::string::npos, screen.find("-l"));
    EXPECT_NE(std::string::npos, screen.find("prog [--first] -c file [-a | --newest] [-n] [--port number]"));

    ScratchDir dir;
    const std::string path = (dir.path() / "prog.config").string();
    options.writeSampleConfigFile(path);
    const std::string sample = readAll(path);
    EXPECT_EQ(std::string::npos, sample.find("Level"));
    EXPECT_EQ(std::string::npos, sample.find("Proxy Password"));
    // Only the first key-only option is hidden, so Proxy User, registered after it, keeps its
    // sample entry.
    EXPECT_NE(std::string::npos, sample.find("# Proxy User:\n"));
    EXPECT_NE(std::string::npos, sample.find("# Port: 443\n"));
}

TEST(ProgOptionsUsageTest, ParamDefTexts)
{
    const std::vector<ParamDef> registry = standardRegistry();
    const ParamDef& config = registry[0];
    const ParamDef& verbose = registry[1];
    const ParamDef& level = registry[5];
    // The synopsis item puts long before short, attaches a required argument after a blank,
    // attaches an optional one as "[n]", and ends with a blank.
    EXPECT_EQ("[--config|-c file] ", config.getSynopsisItem());
    EXPECT_EQ("[--level|-l[n]] ", level.getSynopsisItem());
    EXPECT_EQ("[--verbose] ", verbose.getSynopsisItem());
    EXPECT_EQ("config (-c)", config.getTitleWithShort());
    EXPECT_EQ("verbose", verbose.getTitleWithShort());
}

TEST(ProgOptionsUsageTest, IsOnUsageLine)
{
    struct Case {
        int usageLine, usageLine2, lineId;
        bool shown;
    };
    const Case cases[] = {
        {1, 0, 1, true}, {1, 0, 2, false}, {2, 0, 2, true}, {1, 2, 2, true},
        {0, 0, 0, true}, {0, 0, 5, true},  {3, 0, 4, false},
        {3, 0, 0, true}, // a second line of 0 (none) matches line 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, ProgOptImpl::isOnUsageLine(c.usageLine, c.usageLine2, c.lineId))
            << c.usageLine << "/" << c.usageLine2 << " on " << c.lineId;
}

TEST(ProgOptionsUsageTest, ReplaceAll)
{
    struct Case {
        std::string text, from, to;
        size_t start;
        std::string expected;
    };
    // The start offset skips earlier matches: "abab" from 1 leaves the first "ab". Searching
    // resumes after each insertion, so "aaa" becomes six a's rather than looping. An empty search
    // text leaves the string unchanged.
    const Case cases[] = {
        {"a\n\nb\n\nc", "\n\n", "\n", 0, "a\nb\nc"},
        {"a\n\n\nb", "\n\n", "\n", 0, "a\n\nb"}, // no search inside what was inserted
        {"aaa", "a", "aa", 0, "aaaaaa"},
        {"abab", "ab", "x", 1, "abx"},
        {"abc", "", "x", 0, "abc"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        VLQ::replaceAll(text, c.from, c.to, c.start);
        EXPECT_EQ(c.expected, text) << c.text;
    }
}

TEST(ProgOptionsUsageTest, LocalTimeBanner)
{
    // These are POSIX TZ strings: "IST-5:30" means 5:30 ahead of UTC, so the offset expected is
    // "+05:30". The "+" is escaped for the regex.
    const std::pair<const char*, const char*> zones[] = {{"UTC0", "\\+00:00"}, {"IST-5:30", "\\+05:30"}};
    for (const auto& [tz, offset] : zones) {
        vlqtest::ZoneGuard zone(tz);
        const std::string banner = ProgOptImpl::printLocalTimeBanner();
        const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}";
        // The banner shows local time with milliseconds and the UTC offset, then the same moment
        // in UTC with ".000Z" in parentheses.
        EXPECT_TRUE(std::regex_match(banner, std::regex("Local time is " + stamp + "\\.[0-9]{3}" + offset + " \\(" +
                                                        stamp + "\\.000Z\\)")))
            << banner;
    }
}

namespace {

// Counts live instances, so that deletion by the owner shows.
class CountedOptions : public UsageOptions {
public:
    // Holds a reference to the caller's counter. Construction raises it and destruction lowers it,
    // so the counter equals the number of instances alive.
    explicit CountedOptions(int& live) : live_(live) { ++live_; }
    ~CountedOptions() override { --live_; }
    // Records "longName=value", which identifies options from the command line and from files
    // alike.
    void onOption(const ParamDef& def, const std::string& value) override { seen.push_back(def.longName + "=" + value); }
    std::vector<std::string> seen;

private:
    int& live_;
};

} // namespace

TEST(ProgOptionsOwnerTest, OwnsOneObject)
{
    // ProgOptions is neither copy-constructible nor copy-assignable, so a single owner holds the
    // options object.
    static_assert(!std::is_copy_constructible_v<VLQ::ProgOptions>);
    static_assert(!std::is_copy_assignable_v<VLQ::ProgOptions>);
    int live = 0;
    {
        VLQ::ProgOptions owner;
        EXPECT_EQ(nullptr, owner.impl());
        try {
            // Without an options object, parseConfigFile throws LogicError instead of reading the
            // file.
            owner.parseConfigFile("/nonexistent");
            ADD_FAILURE() << "no LogicError without an options object";
        } catch (const VLQ::LogicError& error) {
            EXPECT_STREQ("No options object", error.what());
            EXPECT_STREQ("ProgOptions::parseConfigFile", error.getMethod());
        }

        auto* first = new CountedOptions(live);
        owner.setImpl(first);
        // Setting the pointer already held deletes nothing, so live stays 1.
        owner.setImpl(first); // the same object again: kept alive
        EXPECT_EQ(1, live);
        EXPECT_EQ(first, owner.impl());

        char arg0[] = "/opt/tool/prog";
        char arg1[] = "--level=5";
        char* argv[] = {arg0, arg1, nullptr};
        // argc is 2: the null entry ending argv is not counted. Parsing goes to the held object,
        // which sees "--level=5" as level with value 5.
        owner.parseCmdLineArguments(2, argv);
        EXPECT_EQ((std::vector<std::string>{"level=5"}), first->seen);

        ScratchDir dir;
        // The file line "Host: example" reaches onOption as the host option with value "example",
        // appended after the command-line value.
        owner.parseConfigFile(dir.write("prog.config", "Host: example\n").string());
        EXPECT_EQ((std::vector<std::string>{"level=5", "host=example"}), first->seen);

        // The count rises to 2 with the new object and falls back to 1 when the owner deletes the
        // first. Leaving the scope deletes the second, bringing live to 0.
        owner.setImpl(new CountedOptions(live)); // the first is deleted
        EXPECT_EQ(1, live);
        const VLQ::ProgOptions& constOwner = owner;
        EXPECT_NE(nullptr, constOwner.impl());
    }
    EXPECT_EQ(0, live);
}
