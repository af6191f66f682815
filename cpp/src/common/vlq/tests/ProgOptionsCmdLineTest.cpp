// Command-line parsing: what each command line turns into, call by call.
#include <gtest/gtest.h>

#include "ProgOptionsTestSupport.h"

using vlqtest::Argv;
using vlqtest::ParamDef;
using vlqtest::RecordingOptions;

namespace {

using Calls = std::vector<std::string>;

// The calls for "prog" and the arguments, without the closing afterCmdLine.
Calls transcript(RecordingOptions& options, std::initializer_list<std::string> arguments)
{
    std::vector<std::string> all{"prog"};
    all.insert(all.end(), arguments);
    Argv args(all);
    options.parseCmdLineArguments(args.argc(), args.argv());
    Calls calls = options.calls;
    EXPECT_FALSE(calls.empty());
    if (!calls.empty()) {
        EXPECT_EQ(calls.back(), "afterCmdLine");
        calls.pop_back();
    }
    return calls;
}

Calls transcript(std::initializer_list<std::string> arguments)
{
    RecordingOptions options;
    return transcript(options, arguments);
}

} // namespace

TEST(CmdLineTest, Transcripts)
{
    struct Case {
        std::initializer_list<std::string> args;
        Calls calls;
    };
    const Case cases[] = {
        {{"-v", "-v", "file"}, {"option verbose=", "option verbose=", "nonOption file"}},
        {{"file", "-v"}, {"option verbose=", "nonOption file"}},
        {{}, {}},
        // A required value missing at the end: the option with an empty value.
        {{"--comms-endpoint"}, {"option comms-endpoint="}},
        {{"--config-dir"}, {"option config-dir="}},
        {{"-c"}, {"option config-dir="}},
        {{"-vc"}, {"option verbose=", "option config-dir="}},
        {{"--comms-endpoint=10.0.0.5"}, {"option comms-endpoint=10.0.0.5"}},
        {{"--comms-endpoint", "10.0.0.5"}, {"option comms-endpoint=10.0.0.5"}},
        {{"--comms-endpoint="}, {"option comms-endpoint="}},
        {{"-c", "-v"}, {"option config-dir=-v"}},
        {{"-cdir"}, {"option config-dir=dir"}},
        // Unknown options are reported with what would be their value.
        {{"--bogus"}, {"unexpected --bogus"}},
        {{"--bogus", "5"}, {"unexpected --bogus 5", "nonOption 5"}},
        {{"--bogus=5", "f"}, {"unexpected --bogus=5", "nonOption f"}},
        {{"a", "b", "--bogus", "c"}, {"unexpected --bogus c", "nonOption a", "nonOption b", "nonOption c"}},
        {{"-x", "5"}, {"unexpected -x 5", "nonOption 5"}},
        // ... whatever follows them, and the option that failed is the one named.
        {{"-x", "--verbose"}, {"unexpected -x", "option verbose="}},
        {{"-x", "--remove", "f"}, {"unexpected -x", "option remove=", "nonOption f"}},
        {{"-x", "--comms-endpoint", "h"}, {"unexpected -x", "option comms-endpoint=h"}},
        {{"-x", "-"}, {"unexpected -x", "nonOption -"}},
        {{"-vx", "file"}, {"option verbose=", "unexpected -x file", "nonOption file"}},
        {{"-xv"}, {"unexpected -x", "option verbose="}},
        {{"--verbose", "-xv"}, {"option verbose=", "unexpected -x", "option verbose="}},
        {{"-", "-x"}, {"unexpected -x", "nonOption -"}},
        // A flag takes no value.
        {{"--remove=false"}, {"unexpected --remove=false"}},
        {{"--remove=false", "f"}, {"unexpected --remove=false", "nonOption f"}},
        {{"--verbose=1"}, {"unexpected --verbose=1"}},
        {{"--remove"}, {"option remove="}},
        // Unique prefixes are accepted, ambiguous ones are unknown.
        {{"--rem"}, {"option remove="}},
        {{"--comm", "x"}, {"option comms-endpoint=x"}},
        {{"--co", "x"}, {"unexpected --co x", "nonOption x"}},
        // Optional values only in the same element.
        {{"-l3", "-l", "4"}, {"option level=3", "option level=", "nonOption 4"}},
        {{"--level=3", "--level"}, {"option level=3", "option level="}},
        // Every occurrence reaches the handler.
        {{"--port", "1", "--port=2"}, {"option port=1", "option port=2"}},
        // An option without a long name has no long form.
        {{"--=x"}, {"unexpected --=x"}},
        {{"-"}, {"nonOption -"}},
        // "--" ends the options; everything after it is a non-option, in order.
        {{"f", "--", "-v", "g"}, {"nonOption f", "nonOption -v", "nonOption g"}},
        {{"-v", "--", "-c", "d", "--verbose"}, {"option verbose=", "nonOption -c", "nonOption d", "nonOption --verbose"}},
        {{"--", "-a.tgz"}, {"nonOption -a.tgz"}},
        {{"--", "--"}, {"nonOption --"}},
        {{"--"}, {}},
        {{"a", "--", "b", "-v"}, {"nonOption a", "nonOption b", "nonOption -v"}},
        {{"-x", "--", "-v"}, {"unexpected -x", "nonOption -v"}},
        // ... unless it is an option's value.
        {{"-c", "--", "-v"}, {"option config-dir=--", "option verbose="}},
        {{"--config-dir", "--", "-v"}, {"option config-dir=--", "option verbose="}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        EXPECT_EQ(transcript(c.args), c.calls) << line;
    }
}

TEST(CmdLineTest, HiddenAndUnusualDeclarations)
{
    RecordingOptions options;
    ParamDef hidden(0, "hidden-opt", "", ParamDef::ArgRequired, "", "", "");
    hidden.hidden = true;
    options.addParamDef(hidden);
    options.addParamDef(ParamDef('z', "", "", ParamDef::NoArg, "", "", ""));
    // A letter that cannot be typed as a short option keeps its long form.
    options.addParamDef(ParamDef('#', "hash", "", ParamDef::ArgRequired, "", "", ""));
    EXPECT_EQ(transcript(options, {"--hidden-opt", "1", "-z", "--hash=h", "-#"}),
              (Calls{"option hidden-opt=1", "not owned", "option =", "not owned", "option hash=h", "not owned",
                     "unexpected -#"}));
}

TEST(CmdLineTest, ProgramNameDirectoryAndCommandLine)
{
    struct Case {
        std::initializer_list<std::string> args;
        const char* name;
        const char* dir;
        const char* commandLine;
    };
    const Case cases[] = {
        {{"/opt/tool/bin/prog", "-v", "a b"}, "prog", "/opt/tool/bin", "./prog -v a b "},
        {{"prog"}, "prog", ".", "./prog "},
        {{"./prog", "x"}, "prog", ".", "./prog x "},
        {{"/prog"}, "prog", "", "./prog "},
    };
    RecordingOptions options; // a second parse overwrites the first
    for (const Case& c : cases) {
        Argv args(c.args);
        options.parseCmdLineArguments(args.argc(), args.argv());
        EXPECT_EQ(options.getProgramName(), c.name);
        EXPECT_EQ(options.getProgramDir(), c.dir);
        EXPECT_EQ(options.getCommandLine(), c.commandLine);
    }
}

TEST(CmdLineTest, CallersVectorKeepsItsOrder)
{
    Argv args{"prog", "a", "-v", "b", "--bogus", "c", "--comms-endpoint", "h", "d"};
    const std::vector<std::string> before = args.current();
    RecordingOptions options;
    options.parseCmdLineArguments(args.argc(), args.argv());
    EXPECT_EQ(args.current(), before);
    EXPECT_EQ(options.calls,
              (Calls{"option verbose=", "unexpected --bogus c", "option comms-endpoint=h", "nonOption a", "nonOption b",
                     "nonOption c", "nonOption d", "afterCmdLine"}));
}

TEST(CmdLineTest, HandlerAbortEndsTheParse)
{
    Argv args{"prog", "-v", "file", "--site-key", "bad", "--ssl", "x", "more"};
    const std::vector<std::string> before = args.current();
    RecordingOptions options;
    EXPECT_THROW(options.parseCmdLineArguments(args.argc(), args.argv()), VLQ::AbortApp);
    EXPECT_EQ(options.calls, (Calls{"option verbose=", "option site-key=bad"}));
    EXPECT_EQ(args.current(), before);
}

TEST(CmdLineTest, EmptyArgumentVector)
{
    RecordingOptions options;
    options.parseCmdLineArguments(0, nullptr);
    EXPECT_EQ(options.calls, (Calls{"afterCmdLine"}));
    EXPECT_EQ(options.getProgramName(), "");
    EXPECT_EQ(options.getProgramDir(), ".");
    EXPECT_EQ(options.getCommandLine(), "./ ");
}
