#include "ProxyConfigOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "NetUtil.h"
#include "ProgOptionsTestSupport.h"
#include "ProxyManager.h"
#include "ProxyTestSupport.h"
#include "ScratchDir.h"

using ParamDef = VLQ::ProgOptImpl::ParamDef;
using proxytest::DefaultLogText;
using proxytest::logLines;
using proxytest::ManagerReset;
using proxytest::ProxyEnvGuard;

namespace {

const char* const kSource = "cpp/src/common/proxy/ProxyConfigOptions";
const std::string kPacWarning = "WRN ProxyManager::initialize \"Pacfile URL\" is not supported on Linux";

ParamDef defNamed(const ProxyConfigOptions& set, const std::string& longName)
{
    for (const ParamDef& def : set.getParamDefs())
        if (def.longName == longName)
            return def;
    ADD_FAILURE() << "no option " << longName;
    return ParamDef();
}

// The program's side: registers the set and reads "qsr.config", "proxy.config"
// and "seq.config" of a directory, then the command line; keys of other
// option sets are ignored, as the upload program does.
class ProxyProgram : public VLQ::ProgOptImpl {
public:
    explicit ProxyProgram(std::filesystem::path dir) : dir_(std::move(dir))
    {
        for (const ParamDef& def : proxy.getParamDefs())
            addParamDef(def);
    }
    void onOption(const ParamDef& def, const std::string& value) override { proxy.onOption(def, value); }
    void onUnexpectedOption(const std::string&) override {}
    void onUnexpectedFileOption(const std::string&, bool) override {}
    std::string getDescription(const std::vector<std::string>&) override { return ""; }
    std::string getSampleConfigHeader() override { return ""; }
    std::string getAdditionalText() override { return ""; }
    std::string getUsageEpilogue() override { return ""; }
    std::string getSecondConfigFile() override { return (dir_ / "qsr.config").string(); }
    std::string getThirdConfigFile() override { return (dir_ / "proxy.config").string(); }
    std::string getMainConfigFile() override { return (dir_ / "seq.config").string(); }
    bool canReadConfigFile(std::string path) override { return std::ifstream(path).is_open(); }

    ProxyConfigOptions proxy;

private:
    std::filesystem::path dir_;
};

class ProxyConfigOptionsTest : public ::testing::Test {
protected:
    DefaultLogText log_;
    ProxyEnvGuard env_;
    ManagerReset reset_;
};

} // namespace

TEST_F(ProxyConfigOptionsTest, ParamDefs)
{
    struct Want {
        const char *longName, *key, *argName, *group, *defaultValue;
        bool raw;
    } wants[] = {
        {"proxy-address", "Proxy Address", "address", "Proxy Configuration Options", "", false},
        {"proxy-port", "Proxy Port", "number", "Proxy Configuration Options", "", false},
        {"proxy-type", "Proxy Type", "number", "Deprecated Options", "HTTP", false},
        {"proxy-username", "Proxy Username", "username", "Proxy Configuration Options", "", false},
        {"proxy-password", "Proxy Password", "password", "Proxy Configuration Options", "", true},
        {"pacfile-url", "Pacfile URL", "url", "Hidden Options", "", false},
    };
    const std::vector<ParamDef> defs = ProxyConfigOptions().getParamDefs();
    ASSERT_EQ(std::size(wants), defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        const ParamDef& def = defs[i];
        EXPECT_EQ(wants[i].longName, def.longName);
        EXPECT_EQ(wants[i].key, def.fileName);
        EXPECT_EQ(wants[i].argName, def.argName) << def.longName;
        EXPECT_EQ(wants[i].group, def.group) << def.longName;
        EXPECT_EQ(wants[i].defaultValue, def.defaultValue) << def.longName;
        EXPECT_EQ(wants[i].raw, def.raw) << def.longName;
        EXPECT_EQ(0, def.shortName) << def.longName;
        EXPECT_EQ(ParamDef::ArgRequired, def.optArgMode) << def.longName;
        EXPECT_FALSE(def.hidden || def.strict || def.mandatory) << def.longName;
        EXPECT_FALSE(def.help.empty()) << def.longName;
    }
    EXPECT_EQ("This option is deprecated and will be ignored", defs[2].help);
}

TEST_F(ProxyConfigOptionsTest, HandlersRefuseEmptyAddressesAndBadPorts)
{
    struct Case {
        std::string option, value;
        std::string wantLine; // empty: accepted
        unsigned wantSourceLine = 0;
        std::string wantLabel;
    } cases[] = {
        {"proxy-address", "", "Error: Proxy address cannot be empty. Please specify a valid hostname or IP address\n",
         163, "ProxyConfigOptions::onProxyAddress"},
        {"proxy-port", "0", "Error: Invalid proxy port: 0. Please specify a valid port number\n", 181,
         "ProxyConfigOptions::onProxyPort"},
        {"proxy-port", "-8080", "Error: Invalid proxy port: -8080. Please specify a valid port number\n", 181,
         "ProxyConfigOptions::onProxyPort"},
        {"proxy-port", "70000", "Error: Invalid proxy port: 70000. Please specify a valid port number\n", 181,
         "ProxyConfigOptions::onProxyPort"},
        {"proxy-port", "abc", "Error: Invalid proxy port: abc. Please specify a valid port number\n", 181,
         "ProxyConfigOptions::onProxyPort"},
        {"proxy-port", "", "Error: Invalid proxy port: . Please specify a valid port number\n", 181,
         "ProxyConfigOptions::onProxyPort"},
        {"proxy-port", "x\r\nError: forged", "Error: Invalid proxy port: x\\x0d\\x0aError: forged. Please specify a "
         "valid port number\n", 181, "ProxyConfigOptions::onProxyPort"},
        {"proxy-port", "99999999999999999999",
         "Error: Invalid proxy port: 99999999999999999999. Please specify a valid port number\n", 181,
         "ProxyConfigOptions::onProxyPort"},
        {"proxy-port", "8080abc", "", 0, ""},
        {"proxy-port", "65535", "", 0, ""},
        {"proxy-port", " 1", "", 0, ""},
        {"proxy-address", "proxy.example:99999", "", 0, ""}, // reported when applied
        {"proxy-type", "socks5", "", 0, ""},
        {"proxy-username", "", "", 0, ""},
        {"proxy-password", "", "", 0, ""},
        {"pacfile-url", "", "", 0, ""},
        {"pacfile-url", "http://[::1", "", 0, ""},
    };
    for (const Case& c : cases) {
        ProxyConfigOptions set;
        log_.take();
        if (c.wantLine.empty()) {
            EXPECT_TRUE(set.onOption(defNamed(set, c.option), c.value)) << c.option << "=" << c.value;
        } else {
            try {
                set.onOption(defNamed(set, c.option), c.value);
                ADD_FAILURE() << c.option << "=" << c.value << " was accepted";
            } catch (const VLQ::AbortApp& e) {
                EXPECT_STREQ(kSource, e.getFile());
                EXPECT_EQ(c.wantSourceLine, e.getLine()) << c.value;
                EXPECT_STREQ(c.wantLabel.c_str(), e.getMethod());
                EXPECT_STREQ("Parameter error", e.getMessage());
            }
        }
        EXPECT_EQ(c.wantLine, log_.take()) << c.option << "=" << c.value;
    }

    // Another set's option with the same long name is not this set's.
    ProxyConfigOptions set;
    ParamDef foreign = defNamed(set, "proxy-port");
    foreign.fileName = "proxy port";
    EXPECT_FALSE(set.onOption(foreign, "bad"));
}

TEST_F(ProxyConfigOptionsTest, AddressAndPort)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> options;
        std::string wantText;
        std::string wantBeforeApply; // NetUtil::addrToString of the address
        std::string wantAfterApply;
    } cases[] = {
        {{{"proxy-address", "127.0.0.1"}}, "127.0.0.1", "127.0.0.1:0", "127.0.0.1:3128"},
        {{{"proxy-address", "127.0.0.1:8080"}}, "127.0.0.1:8080", "127.0.0.1:8080", "127.0.0.1:8080"},
        {{{"proxy-address", "[::1]:8080"}}, "[::1]:8080", "[::1]:8080", "[::1]:8080"},
        {{{"proxy-address", "localhost"}}, "localhost", "127.0.0.1:0", "127.0.0.1:3128"},
        // An explicit port wins, whichever comes first.
        {{{"proxy-port", "3129"}, {"proxy-address", "127.0.0.1:8080"}}, "127.0.0.1:8080", "127.0.0.1:3129",
         "127.0.0.1:3129"},
        {{{"proxy-address", "127.0.0.1:8080"}, {"proxy-port", "3129"}}, "127.0.0.1:8080", "127.0.0.1:3129",
         "127.0.0.1:3129"},
        // A later address replaces the earlier one, port included.
        {{{"proxy-address", "127.0.0.1:8080"}, {"proxy-address", "127.0.0.2"}}, "127.0.0.2", "127.0.0.2:0",
         "127.0.0.2:3128"},
    };
    for (const Case& c : cases) {
        ProxyConfigOptions set;
        for (const auto& [option, value] : c.options)
            set.onOption(defNamed(set, option), value);
        EXPECT_EQ(c.wantText, set.getAddress().text);
        EXPECT_EQ(c.wantBeforeApply, NetUtil::addrToString(set.getAddress().address)) << c.wantText;
        set.apply();
        EXPECT_EQ(c.wantAfterApply, NetUtil::addrToString(set.getAddress().address)) << c.wantText;
    }

    // A port alone gets no default and no address.
    ProxyConfigOptions portOnly;
    portOnly.onOption(defNamed(portOnly, "proxy-port"), "8080");
    portOnly.apply();
    EXPECT_EQ("", portOnly.getAddress().text);
    EXPECT_EQ(8080, portOnly.getAddress().address.get_port_number());
}

TEST_F(ProxyConfigOptionsTest, FilesThenCommandLine)
{
    const std::string secret = "S3cret#1 x";
    struct Case {
        std::string name;
        std::map<std::string, std::string> files;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string wantUrl;
        bool wantPacWarning;
    } cases[] = {
        {"command line wins",
         {{"qsr.config", "Proxy Address: 10.0.0.1\n"},
          {"proxy.config", "Proxy Address: 10.0.0.2\n"},
          {"seq.config", "Proxy Address: 10.0.0.3\n"}},
         {"--proxy-address=10.0.0.4"},
         {},
         "http://10.0.0.4/",
         false},
        {"seq.config beats proxy.config",
         {{"qsr.config", "Proxy Address: 10.0.0.1\n"},
          {"proxy.config", "Proxy Address: 10.0.0.2\n"},
          {"seq.config", "Proxy Address: 10.0.0.3\n"}},
         {},
         {},
         "http://10.0.0.3/",
         false},
        {"proxy.config beats qsr.config",
         {{"qsr.config", "proxy address = 10.0.0.1\nProxy Port: 1111\n"},
          {"proxy.config", "# proxy\n  PROXY ADDRESS : 10.0.0.2 # office\n"}},
         {},
         {},
         "http://10.0.0.2:1111/",
         false},
        {"raw password with credentials",
         {{"proxy.config", "Proxy Address: 10.0.0.5:8080\nProxy Username: alice\nProxy Password: " + secret + "  \n"}},
         {},
         {},
         "http://alice:S3cret%231%20x@10.0.0.5:8080/",
         false},
        {"an explicit port beats a port in the address",
         {{"qsr.config", "Proxy Port: 3129\n"}, {"proxy.config", "Proxy Address: [2001:db8::1]:8080\n"}},
         {},
         {},
         "http://[2001:db8::1]:3129/",
         false},
        {"proxy type ignored",
         {{"proxy.config", "Proxy Address: 10.0.0.5\nProxy Type: socks5\n"}},
         {"--proxy-type", "https"},
         {},
         "http://10.0.0.5/",
         false},
        {"pacfile alone", {{"proxy.config", "Pacfile URL: http://pac.example/proxy.pac\n"}}, {}, {}, "", true},
        {"pacfile with an address",
         {{"proxy.config", "Pacfile URL: http://pac.example/proxy.pac\nProxy Address: 10.0.0.5\n"}},
         {},
         {},
         "http://10.0.0.5/",
         false},
        {"pacfile with an empty username",
         {{"proxy.config", "Pacfile URL: http://pac.example/proxy.pac\n"}},
         {"--proxy-username="},
         {},
         "",
         false},
        {"invalid pacfile dropped", {{"proxy.config", "Pacfile URL: http://[::1\n"}}, {}, {}, "", false},
        {"no proxy option", {}, {}, {{"HTTPS_PROXY", "http://hs.example:1"}}, "", false},
    };
    for (const Case& c : cases) {
        ProxyManager::reset();
        ProxyEnvGuard env;
        env.set(c.env);
        ScratchDir dir;
        for (const auto& [name, content] : c.files)
            dir.write(name, content);
        std::vector<std::string> args = {"prog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        vlqtest::Argv argv(args);
        ProxyProgram program(dir.path());
        log_.take();
        program.parse(argv.argc(), argv.argv(), true, false);
        program.proxy.apply();

        const Url url = ProxyManager::getDefaultProxyUrl();
        EXPECT_EQ(c.wantUrl, url.isValid() ? url.toString() : "") << c.name;
        const std::string text = log_.take();
        const std::vector<std::string> lines = logLines(text);
        EXPECT_EQ(c.wantPacWarning, std::find(lines.begin(), lines.end(), kPacWarning) != lines.end())
            << c.name << ": " << text;
        EXPECT_EQ(std::string::npos, text.find("S3cret")) << c.name << ": " << text;
        for (const auto& [name, value] : c.env) {
            const std::string found = "INF ProxyManager::initialize " + name + " found: " + value + "/";
            EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), found)) << c.name << ": " << text;
        }
    }
}

TEST_F(ProxyConfigOptionsTest, ARefusedValueInAFileEndsTheParse)
{
    struct Case {
        std::string file, content;
        std::vector<std::string> args;
        std::string wantLine;
    } cases[] = {
        {"seq.config", "Proxy Port: abc\n", {}, "Error: Invalid proxy port: abc. Please specify a valid port number\n"},
        {"proxy.config", "Proxy Address: # none\n", {},
         "Error: Proxy address cannot be empty. Please specify a valid hostname or IP address\n"},
        {"qsr.config", "Proxy Address: 10.0.0.5\n", {"--proxy-port", "70000"},
         "Error: Invalid proxy port: 70000. Please specify a valid port number\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.write(c.file, c.content);
        std::vector<std::string> args = {"prog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        vlqtest::Argv argv(args);
        ProxyProgram program(dir.path());
        log_.take();
        EXPECT_THROW(program.parse(argv.argc(), argv.argv(), true, false), VLQ::AbortApp) << c.content;
        EXPECT_EQ(c.wantLine, log_.take());
    }
}

TEST_F(ProxyConfigOptionsTest, CredentialsSetInCode)
{
    ProxyConfigOptions set;
    set.onOption(defNamed(set, "proxy-address"), "10.0.0.5");
    set.setUsername("bob");
    set.setPassword("pw");
    set.apply();
    // ProxyManager gets a port only when one was given; it completes the rest.
    EXPECT_EQ("http://bob:pw@10.0.0.5/", ProxyManager::getDefaultProxyUrl().toString());
    EXPECT_EQ(3128, set.getAddress().address.get_port_number());
}
