// The process-wide description reads the real "/etc/zu-platform",
// "/etc/zu-release", "VELQUOR_DEPLOYMENT_TYPE" and "eth0". These tests build
// it in a child process with private mount and network namespaces: /etc there
// is an empty tmpfs and eth0 an interface of the child's own, so the real
// system is never touched and both die with the child.
#include "Appliance.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"

namespace {

struct Machine {
    std::optional<std::string> platform;
    std::optional<std::string> release;
    std::string deploymentType;
    // The MAC address of an eth0 to create, none when empty.
    std::string eth0Mac;
};

using Facts = std::map<std::string, std::string>;

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string skip(const std::string& step)
{
    return "skip=" + step + ": " + std::strerror(errno) + "\n";
}

// Runs in the child: sets the machine up and describes it as key=value lines.
std::string describeIsolated(const Machine& machine)
{
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        return skip("unshare");
    }
    // No mount below may reach the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return skip("private mounts");
    }
    if (!machine.eth0Mac.empty()) {
        const std::string command = "{ ip link add eth0 type dummy || ip link add eth0 type bridge || "
                                    "ip link add eth0 type veth peer name vlqpeer0; } >/dev/null 2>&1 && "
                                    "ip link set eth0 address " + machine.eth0Mac + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            return "skip=no interface could be created with ip\n";
        }
    }
    if (::mount("tmpfs", "/etc", "tmpfs", 0, "mode=0755") != 0) {
        return skip("tmpfs on /etc");
    }
    if (machine.platform) {
        writeFile("/etc/zu-platform", *machine.platform);
    }
    if (machine.release) {
        writeFile("/etc/zu-release", *machine.release);
    }
    ::setenv("VELQUOR_DEPLOYMENT_TYPE", machine.deploymentType.c_str(), 1);

    const VLQ::Appliance* a = VLQ::ApplianceSingleton::instance();
    std::ostringstream out;
    out << "same=" << (a == ACE_Singleton<VLQ::Appliance, ACE_Recursive_Thread_Mutex>::instance()) << "\n"
        << "model=" << a->model() << "\n"
        << "id=" << static_cast<int>(a->modelId()) << "\n"
        << "platform=" << a->isApplianceOrContainer() << "\n"
        << "full=" << a->isFullAppliance() << "\n"
        << "hardware=" << a->isHardware() << "\n"
        << "version=" << a->version() << "\n"
        << "date=" << a->buildDate() << "\n"
        << "mac=" << a->macAddress() << "\n"
        << "uuid=" << a->deviceUuid() << "\n"
        << "deployment=" << a->deploymentType() << "\n";
    return out.str();
}

// The facts the child reported; "skip" holds a reason when it could not set
// the machine up.
Facts describe(const Machine& machine)
{
    const std::string text = vlqtest::runInChild([&machine] { return describeIsolated(machine); });
    Facts facts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        facts[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
    }
    return facts;
}

} // namespace

TEST(ApplianceSingleton, ReadsTheRealSourcesOfAHardwareAppliance)
{
    const Facts facts = describe({"k12-x\n", "Project: Mirelund - 4.5.6\nBuild: 789\nDate: 3/15/2024 14:25\n", "lab",
                                  "00:1a:2b:3c:4d:5e"});
    if (facts.count("skip") != 0) {
        GTEST_SKIP() << facts.at("skip");
    }
    const Facts expected = {
        {"same", "1"},
        {"model", "appliance-k12"},
        {"id", "11"},
        {"platform", "1"},
        {"full", "1"},
        {"hardware", "1"},
        {"version", "4.5.6.789"},
        {"date", "2024-3-15T14:25:00.000Z"},
        {"mac", "00:1A:2B:3C:4D:5E"},
        {"uuid", "d4b843f6-c3f8-3dea-94b4-d443ca34d47f"},
        {"deployment", "lab"},
    };
    EXPECT_EQ(facts, expected);
}

TEST(ApplianceSingleton, PlainHostWithoutPlatformDescription)
{
    const Facts facts = describe({std::nullopt, std::nullopt, "lab", "02:aa:bb:cc:dd:ee"});
    if (facts.count("skip") != 0) {
        GTEST_SKIP() << facts.at("skip");
    }
    const Facts expected = {
        {"same", "1"},       {"model", "Linux"}, {"id", "2"},   {"platform", "0"},   {"full", "0"},
        {"hardware", "0"},   {"version", ""},    {"date", ""},  {"mac", ""},         {"uuid", ""},
        {"deployment", ""},
    };
    EXPECT_EQ(facts, expected);
}
