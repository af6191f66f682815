#include "ProxyManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../../http/tests/StreamLog.h"
#include "ProxyTestSupport.h"

using proxytest::logLines;
using proxytest::ManagerReset;
using proxytest::ProxyEnvGuard;
using Lines = std::vector<std::string>;

namespace {

const std::string kConfigSecret = "Cfg-s3cret#pw";
const std::string kEnvSecret = "Env-s3cret";

// What the setters receive; empty texts and port 0 are not handed over.
struct Config {
    std::string address;
    int port = 0;
    std::string username;
    std::string password;
    std::string type = "http";
    bool disabled = false;
};

void applyConfig(const Config& config)
{
    if (!config.type.empty())
        ProxyManager::setProxyType(config.type);
    if (!config.address.empty())
        ProxyManager::setProxyAddress(config.address);
    if (config.port != 0)
        ProxyManager::setProxyPort(config.port);
    if (!config.username.empty())
        ProxyManager::setProxyUsername(config.username);
    if (!config.password.empty())
        ProxyManager::setProxyPassword(config.password);
    if (config.disabled)
        ProxyManager::disable();
}

// getProxies writes to log_, initialize to the process-wide log.
class ProxyManagerTest : public ::testing::Test {
protected:
    // The lines ProxyManager::initialize writes.
    Lines initializeLogged()
    {
        defaultLog_.take();
        ProxyManager::initialize();
        return logLines(defaultLog_.take());
    }

    proxytest::DefaultLogText defaultLog_;
    ProxyEnvGuard env_;
    ManagerReset reset_;
    httptest::StreamLog log_;
};

const std::string kInit = "INF ProxyManager::initialize ";
const std::string kTrace = "DBG ProxyManager::getProxies ";

} // namespace

TEST_F(ProxyManagerTest, SelectionOverConfigurationAndEnvironment)
{
    const std::map<std::string, std::string> bothEnv = {{"HTTPS_PROXY", "http://hs.example:1"},
                                                        {"HTTP_PROXY", "http://h.example:2"}};
    const Proxy hs("http", "hs.example", 1, "", "");
    const Proxy h("http", "h.example", 2, "", "");
    const Proxy configured("http", "10.0.0.5", 3128, "", "");
    const Proxy direct;
    Config withAddress;
    withAddress.address = "10.0.0.5";
    Config withCredentials = withAddress;
    withCredentials.username = "alice";
    withCredentials.password = kConfigSecret;
    Config passwordOnly = withAddress;
    passwordOnly.password = kConfigSecret;
    Config disabled;
    disabled.disabled = true;
    Config socks = withAddress;
    socks.type = "socks5";

    struct Case {
        std::string name;
        Config config;
        std::map<std::string, std::string> env;
        std::string target;
        int useConfigured;
        bool appendDirect;
        std::vector<Proxy> want;
    } cases[] = {
        {"both, https target", {}, bothEnv, "https://x/", 1, false, {hs}},
        {"both, http target", {}, bothEnv, "http://x/", 1, false, {h}},
        {"both, target in capitals", {}, bothEnv, "HTTPS://x/", 1, false, {h}},
        {"both, empty target", {}, bothEnv, "", 1, false, {h}},
        {"https only serves http", {}, {{"HTTPS_PROXY", "http://hs.example:1"}}, "http://x/", 1, true, {hs, direct}},
        {"http only serves https", {}, {{"HTTP_PROXY", "http://h.example:2"}}, "https://x/", 1, false, {h}},
        {"upper case empty, lower case used", {},
         {{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower.example:3"}}, "https://x/", 1, false,
         {Proxy("http", "lower.example", 3, "", "")}},
        {"lower-case http_proxy", {}, {{"http_proxy", "lower.example"}}, "http://x/", 1, false,
         {Proxy("http", "lower.example", 3128, "", "")}},
        {"environment credentials", {}, {{"HTTPS_PROXY", "http://eve:" + kEnvSecret + "@hs.example:1"}},
         "https://x/", 1, false, {Proxy("http", "hs.example", 1, "eve", kEnvSecret)}},
        {"nothing, direct asked", {}, {}, "https://x/", 1, true, {}},
        {"configured wins", withAddress, bothEnv, "https://x/", 1, false, {configured}},
        {"configured not asked for", withAddress, bothEnv, "https://x/", 0, false, {hs}},
        {"configured with direct", withAddress, {}, "https://x/", 1, true, {configured, direct}},
        {"configured credentials", withCredentials, {}, "https://x/", 1, false,
         {Proxy("http", "10.0.0.5", 3128, "alice", kConfigSecret)}},
        {"password without username", passwordOnly, {}, "https://x/", 1, false, {configured}},
        {"configured socks5 type", socks, {}, "https://x/", 1, false, {Proxy("socks5", "10.0.0.5", 1080, "", "")}},
        {"disabled", disabled, bothEnv, "https://x/", 1, true, {}},
        {"disabled reads no environment", disabled, bothEnv, "https://x/", 0, true, {}},
    };
    for (const Case& c : cases) {
        ProxyManager::reset();
        ProxyEnvGuard env;
        env.set(c.env);
        applyConfig(c.config);
        const Lines initLines = initializeLogged();
        log_.clear();
        const std::vector<Proxy> got =
            ProxyManager().getProxies(c.target, "", c.useConfigured, log_.stream(), c.appendDirect);
        EXPECT_EQ(c.want, got) << c.name;

        const std::string everything = ::testing::PrintToString(initLines) + log_.text();
        EXPECT_EQ(std::string::npos, everything.find(kConfigSecret)) << c.name << ": " << everything;
        EXPECT_EQ(std::string::npos, everything.find(kEnvSecret)) << c.name << ": " << everything;
    }
}

TEST_F(ProxyManagerTest, LinesShowTheConfigurationWithThePasswordMasked)
{
    ProxyEnvGuard env;
    env.set({{"HTTPS_PROXY", "http://eve:" + kEnvSecret + "@hs.example:1"}, {"http_proxy", "h.example:2"}});
    applyConfig({"10.0.0.5", 8080, "alice", kConfigSecret});
    EXPECT_EQ((Lines{kInit + "proxy type from config: http", kInit + "proxy address from config: 10.0.0.5",
                     kInit + "proxy port from config: 8080", kInit + "proxy username from config: alice",
                     kInit + "proxy password from config: **********",
                     kInit + "HTTPS_PROXY found: http://eve:*********@hs.example:1/",
                     kInit + "HTTP_PROXY found: http://h.example:2/"}),
              initializeLogged());
    EXPECT_EQ("http://alice:Cfg-s3cret%23pw@10.0.0.5:8080/", ProxyManager::getDefaultProxyUrl().toString());

    ProxyManager manager;
    manager.getProxies("https://x/", "", 1, log_.stream(), true);
    manager.getProxies("https://x/", "", 0, log_.stream(), true);
    manager.getProxies("http://x/", "", 0, log_.stream(), false);
    EXPECT_EQ((Lines{kTrace + "returning locally configured default proxy: http://alice:*********@10.0.0.5:8080/",
                     kTrace + "returning HTTPS_PROXY: http://eve:*********@hs.example:1/",
                     kTrace + "returning HTTP_PROXY: http://h.example:2/"}),
              logLines(log_.text()));
}

TEST_F(ProxyManagerTest, DisabledReadsNothingAndSaysSo)
{
    ProxyEnvGuard env;
    env.set({{"HTTPS_PROXY", "http://hs.example:1"}});
    applyConfig({"10.0.0.5", 0, "", ""});
    ProxyManager::disable();
    EXPECT_EQ((Lines{kInit + "proxy disabled"}), initializeLogged());
    EXPECT_TRUE(ProxyManager::getDefaultProxyUrl().toString().empty());

    EXPECT_TRUE(ProxyManager().getProxies("https://x/", "", 1, log_.stream(), true).empty());
    EXPECT_TRUE(ProxyManager().getProxies("https://x/", "", 0, log_.stream(), true).empty());
    EXPECT_EQ((Lines{kTrace + "proxy disabled"}), logLines(log_.text()));
}

TEST_F(ProxyManagerTest, ConfiguredAddressWithPortOrIpv6)
{
    struct Case {
        std::string address;
        int port;
        std::string wantUrl; // empty: no usable proxy, said in an ERR line
    } cases[] = {
        {"proxy.example", 0, "http://proxy.example/"},
        {"proxy.example:8080", 0, "http://proxy.example:8080/"},
        {"proxy.example:8080", 3129, "http://proxy.example:3129/"}, // an explicit port wins
        {"[2001:db8::1]:8080", 0, "http://[2001:db8::1]:8080/"},
        {"[2001:db8::1]", 0, "http://[2001:db8::1]/"},
        {"2001:db8::1", 8081, "http://[2001:db8::1]:8081/"},
        {"10.0.0.5:8080abc", 0, "http://10.0.0.5:8080/"}, // the port is read as a number
        {"proxy.example:99999", 0, ""},
        {"proxy.example:http", 0, ""},
        {"[2001:db8::1", 0, ""},
        {":8080", 0, ""},
        {"bad host", 0, ""},
    };
    for (const Case& c : cases) {
        ProxyManager::reset();
        ProxyEnvGuard env;
        env.set({{"HTTPS_PROXY", "http://hs.example:1"}});
        applyConfig({c.address, c.port, "", ""});
        const Lines lines = initializeLogged();
        const Url url = ProxyManager::getDefaultProxyUrl();
        const std::vector<Proxy> got = ProxyManager().getProxies("https://x/", "", 1, log_.stream(), false);
        ASSERT_EQ(1u, got.size()) << c.address;
        const std::string unusable =
            "ERR ProxyManager::initialize proxy address from config is not usable: " + c.address;
        const bool saidUnusable = std::find(lines.begin(), lines.end(), unusable) != lines.end();
        if (c.wantUrl.empty()) {
            EXPECT_FALSE(url.isValid()) << c.address;
            EXPECT_TRUE(saidUnusable) << c.address << ": " << ::testing::PrintToString(lines);
            EXPECT_EQ(Proxy("http", "hs.example", 1, "", ""), got[0]) << c.address; // the environment serves
        } else {
            EXPECT_EQ(c.wantUrl, url.toString()) << c.address;
            EXPECT_FALSE(saidUnusable) << c.address;
            EXPECT_EQ(Proxy::fromUrl(url), got[0]) << c.address;
        }
    }
}

// An address written as a URL with credentials is not usable, and neither of
// the lines that show it shows its password; control bytes are escaped.
TEST_F(ProxyManagerTest, AddressWithCredentialsIsShownMasked)
{
    const std::pair<std::string, std::string> cases[] = {
        {"http://user:" + kConfigSecret + "@10.0.0.5:3128", "http://user:*********@10.0.0.5:3128"},
        {"user:" + kConfigSecret + "@10.0.0.5", "user:*********@10.0.0.5"},
        {"http://u:" + kConfigSecret + "@h\r\nINF forged", "http://u:*********@h\\x0d\\x0aINF forged"},
    };
    for (const auto& [address, shown] : cases) {
        ProxyManager::reset();
        applyConfig({address, 0, "", ""});
        const Lines lines = initializeLogged();
        EXPECT_EQ((Lines{kInit + "proxy type from config: http", kInit + "proxy address from config: " + shown,
                         "ERR ProxyManager::initialize proxy address from config is not usable: " + shown}),
                  lines)
            << address;
        EXPECT_FALSE(ProxyManager::getDefaultProxyUrl().isValid()) << address;
    }
}

TEST_F(ProxyManagerTest, PasswordWithoutUsernameIsReportedAndNotUsed)
{
    applyConfig({"10.0.0.5", 0, "", kConfigSecret});
    const Lines lines = initializeLogged();
    EXPECT_EQ((Lines{kInit + "proxy type from config: http", kInit + "proxy address from config: 10.0.0.5",
                     kInit + "proxy password from config: **********",
                     "WRN ProxyManager::initialize proxy password from config is not used without a proxy username"}),
              lines);
    EXPECT_EQ("http://10.0.0.5/", ProxyManager::getDefaultProxyUrl().toString());
}

TEST_F(ProxyManagerTest, PacfileUrlIsOnlyWarnedAbout)
{
    ProxyEnvGuard env;
    env.set({{"HTTP_PROXY", "http://h.example:2"}});
    ProxyManager::setPacfileUrl("http://pac.example/proxy.pac");
    EXPECT_EQ((Lines{"WRN ProxyManager::initialize \"Pacfile URL\" is not supported on Linux",
                     kInit + "HTTP_PROXY found: http://h.example:2/"}),
              initializeLogged());
    EXPECT_EQ((std::vector<Proxy>{Proxy("http", "h.example", 2, "", "")}),
              ProxyManager().getProxies("https://x/", "", 1, log_.stream(), false));
}

TEST_F(ProxyManagerTest, EnvironmentValueThatDoesNotParseIsNeverReturned)
{
    ProxyEnvGuard env;
    env.set({{"HTTPS_PROXY", "http://eve:" + kEnvSecret + "@[::1"}});
    EXPECT_EQ((Lines{kInit + "HTTPS_PROXY found: "}), initializeLogged());
    EXPECT_TRUE(ProxyManager().getProxies("https://x/", "", 1, log_.stream(), true).empty());
    EXPECT_EQ("", log_.text());
}

TEST_F(ProxyManagerTest, EnvironmentIsReadOnlyByInitialize)
{
    ProxyEnvGuard env;
    EXPECT_TRUE(initializeLogged().empty());
    env.set({{"HTTPS_PROXY", "http://hs.example:1"}});
    EXPECT_TRUE(ProxyManager().getProxies("https://x/", "", 1, log_.stream(), true).empty());
    EXPECT_TRUE(ProxyManager().getProxies("https://x/", "", 0, log_.stream(), true).empty());

    // Without initialize nothing is chosen, configured or not.
    ProxyManager::reset();
    applyConfig({"10.0.0.5", 0, "", ""});
    EXPECT_TRUE(ProxyManager().getProxies("https://x/", "", 1, log_.stream(), true).empty());
}

TEST_F(ProxyManagerTest, GetEnvPrefersUpperCaseAndSkipsEmptyValues)
{
    ProxyEnvGuard env;
    EXPECT_EQ("", ProxyManager::getEnv("HTTPS_PROXY"));
    env.set({{"https_proxy", "lower"}});
    EXPECT_EQ("lower", ProxyManager::getEnv("HTTPS_PROXY"));
    EXPECT_EQ("lower", ProxyManager::getEnv("https_proxy"));
    env.set({{"HTTPS_PROXY", ""}});
    EXPECT_EQ("lower", ProxyManager::getEnv("Https_Proxy"));
    env.set({{"HTTPS_PROXY", "upper"}});
    EXPECT_EQ("upper", ProxyManager::getEnv("https_proxy"));
}

TEST(ProxyManagerSplitTest, SplitAddress)
{
    struct Case {
        std::string text;
        bool ok;
        std::string host;
        int port;
    } cases[] = {
        {"proxy", true, "proxy", 0},
        {"proxy:8080", true, "proxy", 8080},
        {"10.0.0.5:65535", true, "10.0.0.5", 65535},
        {"[2001:db8::1]:8080", true, "2001:db8::1", 8080},
        {"[2001:db8::1]", true, "2001:db8::1", 0},
        {"2001:db8::1", true, "2001:db8::1", 0},
        {"proxy:0", false, "", -1},
        {"proxy:65536", false, "", -1},
        {"[2001:db8::1", false, "", -1},
        {"[2001:db8::1]8080", false, "", -1},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = -1;
        EXPECT_EQ(c.ok, ProxyManager::splitAddress(c.text, host, port)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.host, host) << c.text;
            EXPECT_EQ(c.port, port) << c.text;
        }
    }
}
