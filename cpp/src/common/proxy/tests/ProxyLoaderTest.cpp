#include "ProxyLoader.h"

#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "LogStream.h"
#include "NetUtil.h"
#include "PacToolFixture.h"
#include "ProxyTestSupport.h"

using proxytest::describe;
using proxytest::logLines;
using proxytest::LoaderRun;
using proxytest::PacToolFixture;

namespace {

const std::string kTarget = "http://target.example/";
const std::string kPacUrl = "http://user:s3cret@pac.example/proxy.pac";
const std::string kMaskedCommand =
    "./scripts/pacfile.py -u http://target.example/ http://user:*********@pac.example/proxy.pac";
const std::string kFailedLine = "ERR ProxyLoader::fromPacUrl pacfile tool failed to retrieve proxies with command '" +
                                kMaskedCommand + "' output:";

// Lines of the process-wide log (DBG included) while a test runs.
class LoaderLogTest : public ::testing::Test {
protected:
    void SetUp() override { vlqtest::LogStateGuard::setMasks(~0UL); }
    std::vector<std::string> lines() { return logLines(log_.take()); }
    size_t countWith(const std::vector<std::string>& all, const std::string& start)
    {
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& line) {
            return line.rfind(start, 0) == 0;
        }));
    }

    proxytest::DefaultLogText log_;
    VLQ::LogStream stream_;
    ProxyLoader loader_;
};

struct ParseCase {
    std::string output;
    std::string proxies; // as describe() gives them
    size_t ignored;      // entries refused with the ERR line
};

TEST_F(LoaderLogTest, ParsesTheToolsResult)
{
    const std::vector<ParseCase> cases = {
        {"PROXY p1:3128; DIRECT\n", "{http p1 3128},{direct}", 0},
        {"DIRECT;", "{direct}", 1},
        {"PROXY socks5://s1:1080", "{socks5 s1 1080}", 0},
        {"PROXY https://p3", "{https p3 3128}", 0},
        {"PROXY [2001:db8::1]:8080;PROXY p2", "{http [2001:db8::1] 8080},{http p2 3128}", 0},
        {"\x85 PROXY p4:81\x01 ;\tDIRECT", "{http p4 81},{direct}", 0},
        // Not proxies the PAC file gave: left out, never made direct.
        {"PROXY ftp://f1:21; DIRECT", "{direct}", 1},
        {"PROXY p1:70000", "", 1},
        {"SOCKS s1:1080;PROXY;PROXY ", "", 3},
        {"direct; proxy p1:3128", "", 2},
        {"", "", 1},
        // Line ends do not separate entries.
        {"PROXY p1:3128\nDIRECT", "", 1},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(c.proxies, describe(loader_.parsePacfileOutput(c.output, stream_)));
        const auto all = lines();
        EXPECT_EQ(c.ignored,
                  countWith(all, "ERR ProxyLoader::appendWithPacfileOutputEntry Failed to parse entry from pacfile "
                                 "output, ignoring: "));
        EXPECT_EQ(static_cast<size_t>(std::count(c.output.begin(), c.output.end(), ';') + 1),
                  countWith(all, "INF ProxyLoader::appendWithPacfileOutputEntry Found entry from pacfile output: "));
    }
}

TEST_F(LoaderLogTest, NormalisesTheTargetBeforeAskingForProxies)
{
    struct TargetCase {
        std::string target;
        std::string interfaceName;
        std::string line;
    };
    const std::vector<TargetCase> cases = {
        {"https://u:pw@host.example:8443/path?q=1#f", "",
         "DBG ProxyLoader::getProxies sending up https://host.example:8443/ for a proxy"},
        {"host.example", "eth0", "DBG ProxyLoader::getProxies sending up http://host.example/ for a proxy on "
                                 "interfaceeth0"},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_TRUE(loader_.getProxies(c.target, c.interfaceName, stream_).empty());
        EXPECT_EQ(std::vector<std::string>{c.line}, lines());
    }
}

TEST(ProxyLoaderBaseTest, WildcardMatch)
{
    struct Case {
        std::string text;
        std::string pattern;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"", "", true},
        {"a", "", false},
        {"", "*", true},
        {"www.example.com", "*.example.com", true},
        {"a.b.example.com", "*.example.com", true},
        {".example.com", "*.example.com", true},
        {"example.com", "*.example.com", false},
        {"www.example.com.evil", "*.example.com", false},
        {"x.co.co", "*.co", true},
        {"abc", "a*", true},
        {"bac", "a*", false},
        {"aXbYbZc", "a*b*c", true},
        {"aXbYc", "a*b*d", false},
        {"ab", "a**b", true},
        {"a", "a*b", false},
        {"host", "host", true},
        {"Host", "host", false},
        {"ac", "a*bc*", false},
        {"aXbcY", "a*bc*", true},
        // A part after a star is looked for behind what the part before it took.
        {"a", "a*a*", false},
        {"ab", "a*a*b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, ProxyLoaderBase::wildcardMatch(c.text, c.pattern)) << c.text << " ~ " << c.pattern;
}

TEST(ProxyLoaderBaseTest, ParsesAddressesWithAndWithoutPrefix)
{
    struct Case {
        std::string text;
        bool ok;
        std::string address; // hostOf
        unsigned prefix;
        std::string line; // the DBG line's text before ": <text>"
    };
    const std::vector<Case> cases = {
        {"10.0.0.0/8", true, "10.0.0.0", 8, "address-with-mask parsed into an IP address"},
        {"192.168.1.0/24", true, "192.168.1.0", 24, "address-with-mask parsed into an IP address"},
        {"0.0.0.0/0", true, "0.0.0.0", 0, "address-with-mask parsed into an IP address"},
        {"192.168.1.5/32", true, "192.168.1.5", 32, "address-with-mask parsed into an IP address"},
        {"10.0.0.1", true, "10.0.0.1", 32, "mask-free address parsed into an IP address"},
        {"10.0.0.1:8080", true, "10.0.0.1", 32, "mask-free address parsed into an IP address"},
        {"2001:db8::1", true, "2001:db8::1", 128, "mask-free address parsed into an IP address"},
        {"2001:db8::/32", true, "2001:db8::", 32, "address-with-mask parsed into an IP address"},
        {"192.168.1.5/24", false, "", 0,
         "address-with-port-and-mask's address had non-zero bits in the masked-out part"},
        {"10.0.0.0/abc", false, "", 0,
         "address-with-port-and-mask's port number could not be parsed into a valid number"},
        {"10.0.0.0/", false, "", 0, "address-with-port-and-mask's port number could not be parsed into a valid number"},
        {"10.0.0.0/8x", false, "", 0,
         "address-with-port-and-mask's port number could not be parsed into a valid number"},
        {"10.0.0.0/33", false, "", 0,
         "address-with-port-and-mask's port number could not be parsed into a valid number"},
        {"2001:db8::/129", false, "", 0,
         "address-with-port-and-mask's port number could not be parsed into a valid number"},
        // Not addresses: never 0.0.0.0 that a short prefix lets match everything.
        {"intranet/0", false, "", 0, "address-with-mask could not be parsed into an IP address"},
        {"[2001:db8::1/64", false, "", 0, "address-with-mask could not be parsed into an IP address"},
        {"backup", false, "", 0, "mask-free address could not be parsed into an IP address"},
        {"10.0.0.1x", false, "", 0, "mask-free address could not be parsed into an IP address"},
    };
    proxytest::DefaultLogText log;
    vlqtest::LogStateGuard::setMasks(~0UL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ACE_INET_Addr address = NetUtil::addrFromString("198.51.100.7");
        uint16_t prefix = 99;
        EXPECT_EQ(c.ok, ProxyLoaderBase::parseAddressForProxy(c.text, address, prefix));
        EXPECT_EQ(c.ok ? c.address : "198.51.100.7", NetUtil::hostOf(address)) << "written only on success";
        EXPECT_EQ(c.ok ? c.prefix : 99u, prefix);
        EXPECT_EQ(std::vector<std::string>{"DBG ProxyLoaderBase::parseAddressForProxy " + c.line + ": " + c.text},
                  logLines(log.take()));
    }
}

TEST(ProxyLoaderBaseTest, MatchesAddressesAgainstEntries)
{
    struct Case {
        std::string entry;
        std::string address;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"10.0.0.0/8", "10.200.3.4", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"10.0.0.1", "10.0.0.1", true},
        {"10.0.0.1", "10.0.0.2", false},
        {"192.168.1.0/24", "192.168.1.255", true},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"0.0.0.0/0", "2001:db8::1", false},
        {"2001:db8::/32", "2001:db8:ffff::1", true},
        {"2001:db8::/32", "2001:db9::1", false},
        {"2001:db8::1", "2001:db8::1", true},
        {"2001:db8::1", "2001:db8::2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry + " ? " + c.address);
        ACE_INET_Addr network;
        uint16_t prefix = 0;
        ASSERT_TRUE(ProxyLoaderBase::parseAddressForProxy(c.entry, network, prefix));
        EXPECT_EQ(c.matches, ProxyLoaderBase::addressMatches(network, NetUtil::addrFromString(c.address.c_str()),
                                                             prefix));
    }
}

TEST(ProxyLoaderBaseTest, TellsLocalTargets)
{
    struct Case {
        std::string host;
        bool local;
    };
    const std::vector<Case> cases = {
        {"server", true},     {"backup", true},        {"db1", true},           {"", true},
        {"127.0.0.1", true},  {"127.8.9.10", true},    {"::1", true},           {"169.254.1.1", true},
        {"fe80::1", true},    {"a.b", false},          {"cache.example.com", false},
        {"10.0.0.1", false},  {"2001:db8::1", false},  {"128.0.0.1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.local, ProxyLoaderBase::isLocalTarget(c.host)) << c.host;
}

TEST(ProxyLoaderBaseTest, MatchesSubstringsAndTrimsEntries)
{
    const std::vector<std::string> list = {"alpha.example", "beta"};
    EXPECT_TRUE(ProxyLoaderBase::matchesAnySubstring("pha.ex", list));
    EXPECT_TRUE(ProxyLoaderBase::matchesAnySubstring("beta", list));
    EXPECT_TRUE(ProxyLoaderBase::matchesAnySubstring("", list));
    EXPECT_FALSE(ProxyLoaderBase::matchesAnySubstring("gamma", list));
    EXPECT_FALSE(ProxyLoaderBase::matchesAnySubstring("", {}));

    struct Case {
        std::string text;
        std::string trimmed;
    };
    for (const Case& c : std::vector<Case>{{" \t DIRECT\r\n", "DIRECT"},
                                           {"\xc2\xa0PROXY p\xc2\xa0", "PROXY p"},
                                           {"PROXY  p", "PROXY  p"},
                                           {"\x01\x7f", "\x7f"},
                                           {" \n ", ""}}) {
        std::string text = c.text;
        ProxyLoaderBase::trimEntry(text);
        EXPECT_EQ(c.trimmed, text);
    }
}

// Tool runs: each in a child with its own account and resolver databases.
class PacToolTest : public PacToolFixture {};

TEST_F(PacToolTest, ResolvesTargetHosts)
{
    // Each host found comes back as a proxy on that address.
    const LoaderRun run = runInChild(systemFiles(false), [&]() {
        ProxyLoader loader;
        VLQ::LogStream stream;
        std::vector<Proxy> found;
        for (const char* host : {"127.0.0.1", "::1", "localhost", "backup", "vlq-unknown-host"}) {
            ACE_INET_Addr address;
            if (loader.resolveTargetHost(host, address, stream))
                found.emplace_back("http", NetUtil::hostOf(address), 1, "", "");
        }
        return found;
    });
    PACTEST_SKIP_IF_UNAVAILABLE();
    const std::string label = "DBG ProxyLoader::resolveTargetHost ";
    EXPECT_TRUE(run.logged(label + "host (127.0.0.1) parsed as address"));
    EXPECT_TRUE(run.logged(label + "host (::1) parsed as address"));
    EXPECT_TRUE(run.logged(label + "host 'localhost' resolved as address: 127.0.0.1"));
    // A name that merely begins like a hexadecimal address is looked up.
    EXPECT_TRUE(run.loggedContaining(label + "host 'backup' could not be resolved: ("));
    EXPECT_TRUE(run.loggedContaining(label + "host 'vlq-unknown-host' could not be resolved: ("));
    EXPECT_EQ(5u, run.log.size());
    EXPECT_EQ("{http 127.0.0.1 1},{http ::1 1},{http 127.0.0.1 1}", run.proxies);
}

TEST_F(PacToolTest, ReadsTheProxiesTheToolPrints)
{
    // The tool checks how it was started; diagnostics on standard error are
    // not part of the result.
    writeTool(std::string("echo 'note: evaluating' >&2\n") +
              "if [ \"$#\" = 3 ] && [ \"$1\" = -u ] && [ \"$2\" = '" + kTarget + "' ] && [ \"$3\" = '" + kPacUrl +
              "' ] && [ \"$(id -u)\" = " + kPacfileUid + " ] && [ \"$(id -G)\" = " + kPacfileUid +
              " ]; then echo 'PROXY p1:3128; DIRECT'; else echo \"unexpected: $* as $(id)\"; fi");
    const LoaderRun run = runLoader(true, kTarget, kPacUrl);
    PACTEST_SKIP_IF_UNAVAILABLE();
    EXPECT_EQ("{http p1 3128},{direct}", run.proxies) << run.text();
    EXPECT_TRUE(run.logged("INF ProxyLoader::fromPacUrl Successfully read output of pacfile tool: PROXY p1:3128; "
                           "DIRECT"));
    EXPECT_TRUE(run.logged("INF ProxyLoader::appendWithPacfileOutputEntry Found entry from pacfile output: DIRECT"));
    EXPECT_TRUE(run.logged("DBG PipeReaderUnix::openPipe Found password struct for 'pacfile': newGid=61999 "
                           "newUid=61999"));
    EXPECT_FALSE(run.loggedContaining("ERR "));
    EXPECT_FALSE(run.loggedContaining("s3cret"));
}

TEST_F(PacToolTest, AToolThatFailsGivesNoProxiesAndTheFailureLine)
{
    struct Case {
        const char* name;
        const char* tool; // the tool's body; null: no tool at all
        bool withPacfileUser;
        ACE_Time_Value limit;
        std::optional<std::string> output; // the line after the failure line
        const char* alsoLogged;            // part of another line, or null
    };
    const Case cases[] = {
        {"a non-zero status", "echo 'PROXY p1:3128'; echo 'no PAC file' >&2; exit 2", true, kGenerousLimit,
         "PROXY p1:3128", nullptr},
        {"a tool that overruns the second", "exec sleep 30", true,
         ACE_Time_Value(ProxyLoader::kPacfileTimeoutSeconds), "", "timed out. cleanupOnTimeout=1"},
        {"without the pacfile user the tool is not run", "echo DIRECT", false, kGenerousLimit, std::nullopt,
         "ERR PipeReaderUnix::openPipe Failed to find password struct for 'pacfile' - "},
        {"a missing tool", nullptr, true, kGenerousLimit, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tool != nullptr)
            writeTool(c.tool);
        else
            std::filesystem::remove(scratch_.path() / "scripts" / "pacfile.py");
        const LoaderRun run = runLoader(c.withPacfileUser, kTarget, kPacUrl, c.limit);
        PACTEST_SKIP_IF_UNAVAILABLE();
        EXPECT_EQ("", run.proxies) << run.text();
        const auto failed = std::find(run.log.begin(), run.log.end(), kFailedLine);
        ASSERT_NE(run.log.end(), failed) << run.text();
        if (c.output) {
            ASSERT_NE(run.log.end(), failed + 1);
            EXPECT_EQ(*c.output, *(failed + 1)) << "the output follows";
        }
        if (c.alsoLogged != nullptr) {
            EXPECT_TRUE(run.loggedContaining(c.alsoLogged)) << run.text();
        }
        EXPECT_FALSE(run.loggedContaining("s3cret")) << "the PAC file's password is masked";
        EXPECT_FALSE(run.loggedContaining("Found entry"));
    }
}

TEST_F(PacToolTest, NotAsRootTheToolRunsAsTheCaller)
{
    writeTool("echo \"PROXY u$(id -u):3128\"");
    const LoaderRun run = runInChild(systemFiles(false), [&]() {
        const gid_t nogroup = 65534;
        if (::setgroups(1, &nogroup) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return std::vector<Proxy>{};
        ProxyLoader loader(kGenerousLimit);
        VLQ::LogStream stream;
        return loader.fromPacUrl(kTarget, kPacUrl, stream);
    });
    PACTEST_SKIP_IF_UNAVAILABLE();
    EXPECT_EQ("{http u65534 3128}", run.proxies) << run.text();
    EXPECT_FALSE(run.loggedContaining("password struct"));
}

} // namespace
