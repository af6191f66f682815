/*
 * Parses a real configuration file and then a command line through a ProgOptImpl subclass that
 * registers QsrConfigOptions' definitions and forwards each occurrence to the set. Whatever the
 * set declines or the parser cannot place is logged in unexpected with a prefix naming its source.
 * The test checks how file values and later command-line values combine for endpoints, ports, SSL,
 * the site key and relays.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ProgOptionsTestSupport.h"
#include "QsrConfigOptions.h"
#include "ScratchDir.h"

namespace {

using ParamDef = VLQ::ProgOptImpl::ParamDef;

// A program that embeds the set the way the product's programs do: it
// registers every listed option and reads one configuration file, then the
// command line.
class QsrProgram : public VLQ::ProgOptImpl {
public:
    explicit QsrProgram(std::string configFile) : configFile_(std::move(configFile))
    {
        for (const ParamDef& def : set.getParamDefs())
            addParamDef(def);
    }

    void onOption(const ParamDef& def, const std::string& value) override
    {
        if (!set.onOption(def, value))
            unexpected.push_back("not owned " + def.longName);
    }
    void onUnexpectedOption(const std::string& text) override { unexpected.push_back("option " + text); }
    void onUnexpectedFileOption(const std::string& line, bool fatal) override
    {
        // File lines get " fatal" appended when the parser marks them so, which lets the test tell
        // a strict option's failure from an unknown line.
        unexpected.push_back("file " + line + (fatal ? " fatal" : ""));
    }
    std::string getDescription(const std::vector<std::string>&) override { return ""; }
    std::string getSampleConfigHeader() override { return ""; }
    std::string getAdditionalText() override { return ""; }
    std::string getUsageEpilogue() override { return ""; }
    std::string getMainConfigFile() override { return configFile_; }
    bool canReadConfigFile(std::string path) override { return std::ifstream(path).is_open(); }

    QsrConfigOptions set;
    std::vector<std::string> unexpected;

private:
    std::string configFile_;
};

TEST(QsrConfigOptionsParseTest, ConfigFileThenCommandLineFillTheSet)
{
    const vlqtest::LogStateGuard state;
    ScratchDir dir;
    const std::string path = (dir.path() / "qsr.config").string();
    // The command line below replaces the comms host but keeps the file's port 8443. "SSL: false"
    // is overridden by "--ssl=TRUE", so case does not matter for the value.
    std::ofstream(path) << "Comms Endpoint: 10.0.0.5:8443\n"
                           "data ENDPOINT = localhost\n"
                           "QSR Ports: 80,8080\n"
                           "SSL: false # plain text\n"
                           "Site Key:\n"
                           "Tunnel Server Address: t:1\n"
                           "Connection Relay Addresses: r1:1\n";
    QsrProgram program(path);
    vlqtest::Argv args{"prog",        "--qsr-ports=443",          "--comms-endpoint", "10.0.0.6",
                       "--ssl=TRUE",  "--site-key=key",           "--tunnel-server-addr=x",
                       "--connection-relay-addresses=r2:2"};
    program.parse(args.argc(), args.argv(), true, false);

    const QsrConfigOptions& set = program.set;
    EXPECT_EQ(set.getCommsEndpoint().name, "comms");
    EXPECT_EQ(set.getCommsEndpoint().host, "10.0.0.6");
    EXPECT_EQ(set.getCommsEndpoint().port, 8443);
    EXPECT_EQ(set.getDataEndpoint().name, "data");
    EXPECT_EQ(set.getDataEndpoint().host, "localhost");
    EXPECT_EQ(set.getDataEndpoint().port, 443);
    EXPECT_FALSE(set.getContentEndpoint().isSet());
    // QSR ports add up across sources, {80, 8080} from the file and then 443, rather than the last
    // value winning.
    EXPECT_EQ(set.qsrPorts, (std::list<uint16_t>{80, 8080, 443}));
    EXPECT_TRUE(set.ssl);
    EXPECT_EQ(set.siteKey, "key");
    // Relays also add up, first the file's r1:1 and then the command line's r2:2.
    ASSERT_EQ(set.relays.size(), 2u);
    EXPECT_EQ(set.relays.front().text, "r1:1");
    EXPECT_EQ(set.relays.back().text, "r2:2");
    // Site Key is strict, so its missing value is fatal; the unlisted tunnel
    // option is unknown to the program in both places.
    EXPECT_EQ(program.unexpected, (std::vector<std::string>{"file Site Key: fatal",
                                                            "file Tunnel Server Address: t:1",
                                                            "option --tunnel-server-addr=x"}));
}

} // namespace
