// On an appliance the Authorizer keeps its token path, and on a hardware
// model the security token is issued by the device's GUID. The machine
// description is read once per process from "/etc/zu-platform", so the test
// runs this test program again in a child with a private mount namespace
// whose /etc is an empty tmpfs holding only that file; the child reports
// what it saw on standard output. The real system is never touched.
#include "Authorizer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AuthorizerTestSupport.h"

using authtest::ConfigDir;
using authtest::Probe;

namespace {

// Set in the child: the configuration directory to use.
const char* const kProbeVariable = "VLQ_AUTHORIZER_APPLIANCE_PROBE";
const char* const kTestName = "AuthorizerOnAnAppliance.KeepsTheTokenPathAndIssuesWithTheGuid";

using Facts = std::map<std::string, std::string>;

// The child's part: what an Authorizer on this machine does.
void reportFacts(const std::string& configDir)
{
    Probe authorizer(configDir, configDir + "/tokens", 0,
                     {authtest::endpoint("comms", "comms.invalid"), authtest::dataEndpoint()}, authtest::kVersion);
    std::cout << "FACT path=" << authorizer.endpointRecord("data").tokenFilePath() << "\n";
    if (authorizer.generateSecurityToken(authorizer.securityToken_, 600)) {
        const Json::Value claims =
            authtest::parseJson(authtest::splitToken(authorizer.securityToken_.getValue()).payload);
        std::cout << "FACT iss=" << claims["iss"].asString() << "\n"
                  << "FACT sub=" << claims["sub"].asString() << "\n";
    }
    std::cout.flush();
}

// Runs this test alone in a child on a hardware appliance; its FACT lines,
// or "skip" with the reason the machine could not be set up.
Facts runOnHardwareAppliance(const std::string& configDir)
{
    const std::string self = "/proc/self/exe";
    const std::string filter = std::string("--gtest_filter=") + kTestName;
    const std::string probe = std::string(kProbeVariable) + "=" + configDir;
    std::vector<std::string> environment = {probe};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(&entry[0]);
    }
    envp.push_back(nullptr);
    static const char platform[] = "k12-x\n";

    int fds[2];
    if (::pipe(fds) != 0) {
        return {{"skip", "pipe failed"}};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls until exec.
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/etc", "tmpfs", 0, "mode=0755") != 0) {
            static const char skip[] = "FACT skip=no private /etc\n";
            (void)!::write(STDOUT_FILENO, skip, sizeof skip - 1);
            ::_exit(0);
        }
        const int file = ::open("/etc/zu-platform", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0) {
            (void)!::write(file, platform, sizeof platform - 1);
            ::close(file);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string output;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child failed:\n" << output;
        return {};
    }
    Facts facts;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("FACT ", 0) == 0) {
            const size_t eq = line.find('=');
            facts[line.substr(5, eq - 5)] = line.substr(eq + 1);
        }
    }
    return facts;
}

} // namespace

TEST(AuthorizerOnAnAppliance, KeepsTheTokenPathAndIssuesWithTheGuid)
{
    if (const char* configDir = std::getenv(kProbeVariable)) {
        reportFacts(configDir);
        return;
    }
    ConfigDir config;
    const Facts facts = runOnHardwareAppliance(config.path());
    if (facts.count("skip") != 0) {
        GTEST_SKIP() << facts.at("skip");
    }
    const Facts expected = {
        {"path", config.path() + "/tokens/data.jwt"},
        {"iss", authtest::kGuid},
        {"sub", authtest::kTenant},
    };
    EXPECT_EQ(expected, facts);
}
