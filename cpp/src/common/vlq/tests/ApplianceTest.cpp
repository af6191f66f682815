/*
 * Tests Appliance against platform and release files written afresh in a scratch directory, a
 * deployment-type variable that only these tests set, and a chosen interface name. Most tests run
 * tables of cases through build. The tests that check logging go through buildCapturing, which
 * enables every log level and captures standard error while the object is built. The tables fix
 * model names and ids, the model predicates, version and build-date parsing, and which models read
 * a MAC address.
 */
#include "Appliance.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "ScratchDir.h"

namespace {

using VLQ::Appliance;

// A variable of its own, so the deployment variable of the real process never affects these tests.
const char* const kVariable = "VLQ_TEST_APPLIANCE_DEPLOYMENT_TYPE";
// An interface name expected to be absent, so a hardware model's address lookup must fail.
const char* const kMissingInterface = "vlqnoif0";
const std::string kBuildDateWarning = "Could not parse build date string\n";
// The exact line the failing address ioctl logs; "No such device" is the strerror text of ENODEV.
const std::string kIoctlError = "ioctl-SIOCGIFHWADDR failed: No such device\n";

// Platform and release descriptions in a scratch directory (none when the
// content is nullopt), a test-only deployment-type variable and an interface
// name ("lo" has a MAC address on every Linux host).
class ApplianceTest : public ::testing::Test {
protected:
    // Cleared on both sides so that a value one case sets never leaks into the next test.
    ApplianceTest() { ::unsetenv(kVariable); }
    ~ApplianceTest() override { ::unsetenv(kVariable); }

    Appliance build(const std::optional<std::string>& platform, const std::optional<std::string>& release = {},
                    const std::string& interfaceName = "lo")
    {
        Appliance::Sources sources;
        sources.platformFile = (dir_.path() / "zu-platform").string();
        sources.releaseFile = (dir_.path() / "zu-release").string();
        sources.deploymentTypeVariable = kVariable;
        sources.interfaceName = interfaceName;
        // The directory lives for the whole test, so files from an earlier case in a loop are
        // removed first; otherwise a nullopt case would still see them.
        std::filesystem::remove(sources.platformFile);
        std::filesystem::remove(sources.releaseFile);
        if (platform) {
            dir_.write("zu-platform", *platform);
        }
        if (release) {
            dir_.write("zu-release", *release);
        }
        // The object reads its sources when it is built, so the files must be in place before this
        // line.
        return Appliance(sources);
    }

    // Builds while standard error is captured, every level enabled.
    Appliance buildCapturing(std::string& log, const std::optional<std::string>& platform,
                             const std::optional<std::string>& release = {}, const std::string& interfaceName = "lo")
    {
        // The guard restores the log settings when the method returns, after the capture has
        // ended, since locals die in reverse order.
        const vlqtest::LogStateGuard state;
        vlqtest::LogStateGuard::setMasks(~0UL);
        vlqtest::StderrCapture capture;
        Appliance appliance = build(platform, release, interfaceName);
        // Taken before the capture ends; the returned object must be copyable or movable.
        log = capture.text();
        return appliance;
    }

    ScratchDir dir_;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(ApplianceTest, PlatformDescriptionGivesModelAndFlags)
{
    struct Case {
        std::optional<std::string> platform;
        std::string model;
        int id;
        bool hardware;
        bool fullAppliance;
        bool capability;
    };
    // Each row is one platform file content and what it must produce; the content is written as
    // given, so a line end is part of the input.
    const std::vector<Case> cases = {
        {std::nullopt, "Linux", 2, false, false, false},
        {"k12-x\n", "appliance-k12", 11, true, true, false},
        {"j85-nw1", "appliance-j85", 29, true, true, false},
        {"j85-ab", "appliance-j85", 29, true, true, true},
        {"j85-n", "appliance-j85", 29, true, true, true},
        // The suffix is tested as read, line feed included.
        {"j85-nw", "appliance-j85", 29, true, true, true},
        {"j85-nw\n", "appliance-j85", 29, true, true, false},
        {"j14-nw1", "appliance-j14", 9, true, true, true},
        {"p05-x", "appliance-p05", 33, false, false, false},
        {"hqf-x\n", "appliance-hqf", 39, false, false, false},
        {"tb6-1\n", "appliance-tb6", 22, false, true, false},
        // Not a parsed name: the generic id.
        {"j18-x", "appliance-j18", 17, false, true, true},
        {"zz9-x", "appliance-zz9", 17, false, true, false},
        {"-x", "appliance-", 17, false, true, false},
        {"k12-a-b", "appliance-k12", 11, true, true, false},
        {"k12\n", "Linux", 2, false, true, false},
        {"", "Linux", 2, false, true, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.platform ? "\"" + *c.platform + "\"" : "no platform file";
        const Appliance a = build(c.platform);
        EXPECT_EQ(a.model(), c.model) << name;
        EXPECT_EQ(a.modelId(), c.id) << name;
        EXPECT_EQ(a.isHardware(), c.hardware) << name;
        EXPECT_EQ(a.isFullAppliance(), c.fullAppliance) << name;
        EXPECT_EQ(a.fullAppliance(), c.fullAppliance) << name;
        EXPECT_EQ(a.capability(), c.capability) << name;
        // Presence of the file alone decides these two, even for an empty file or a text without a
        // dash.
        EXPECT_EQ(a.isApplianceOrContainer(), c.platform.has_value()) << name;
        EXPECT_EQ(a.platformFilePresent(), c.platform.has_value()) << name;
    }
}

TEST_F(ApplianceTest, EveryParsedModelCodeGivesItsId)
{
    // Ids 9 to 42 are all appliance names except 15, 16 and 17, whose names are "qvr",
    // "customApplianceType" and "Linux-64".
    for (int id = 9; id <= 42; ++id) {
        if (id == 15 || id == 16 || id == 17) {
            continue; // not appliance names
        }
        const std::string name = Appliance::modelName(static_cast<uint8_t>(id));
        ASSERT_EQ(name.rfind("appliance-", 0), 0u) << id;
        // The file holds the name's code plus a dash and a suffix: id 11's "appliance-k12" gives
        // "k12-rev\n".
        const Appliance a = build(name.substr(std::string("appliance-").size()) + "-rev\n");
        EXPECT_EQ(a.model(), name);
        EXPECT_EQ(a.modelId(), id) << name;
        // In this range only ids 33 to 39 are containers, and they are the only ones not counted
        // as full appliances.
        EXPECT_EQ(a.isContainer(), id >= 33 && id <= 39) << name;
        EXPECT_EQ(a.isFullAppliance(), !a.isContainer()) << name;
    }
}

TEST_F(ApplianceTest, ModelNames)
{
    // Ids outside the table, such as 43 and 255, give "unknown".
    const std::vector<std::pair<int, std::string>> names = {
        {0, "unknown"},        {1, "WinNT"},          {2, "Linux-32"},        {3, "HPux"},
        {4, "Mac"},            {5, "iOS"},            {6, "Solaris Intel"},   {7, "Solaris Sparc"},
        {8, "appliance-j18"},  {12, "appliance-k120"}, {13, "appliance-soft"}, {15, "qvr"},
        {16, "customApplianceType"}, {17, "Linux-64"}, {24, "appliance-sz0"},  {36, "appliance-hqe"},
        {42, "appliance-ta5"}, {43, "unknown"},       {255, "unknown"},
    };
    for (const auto& [id, name] : names) {
        EXPECT_EQ(Appliance::modelName(static_cast<uint8_t>(id)), name) << id;
    }
}

TEST_F(ApplianceTest, ModelPredicates)
{
    using Predicate = bool (*)(uint8_t);
    struct Case {
        const char* name;
        Predicate predicate;
        std::set<int> ids;
    };
    const std::vector<Case> cases = {
        {"isHardwareModel", &Appliance::isHardwareModel, {8, 9, 10, 11, 12, 18, 19, 20, 21, 28, 29, 30}},
        {"isModel8or9", &Appliance::isModel8or9, {8, 9}},
        {"isHardwareNot8or9", &Appliance::isHardwareNot8or9, {10, 11, 12, 18, 19, 20, 21, 28, 29, 30}},
        {"isVirtualModel", &Appliance::isVirtualModel, {13, 14, 22, 23, 26, 27, 31, 32, 40, 41, 42}},
        {"isModel22or23", &Appliance::isModel22or23, {22, 23}},
        {"isModel26or27", &Appliance::isModel26or27, {26, 27}},
        {"isModel31or32", &Appliance::isModel31or32, {31, 32}},
        {"isModel40to42", &Appliance::isModel40to42, {40, 41, 42}},
        {"isModel22_26_31", &Appliance::isModel22_26_31, {22, 26, 31}},
        {"isContainerModel", &Appliance::isContainerModel, {33, 34, 35, 36, 37, 38, 39}},
        {"isModel37or38", &Appliance::isModel37or38, {37, 38}},
        {"isGenericPlatform", &Appliance::isGenericPlatform, {1, 2, 4, 17}},
    };
    for (const Case& c : cases) {
        // Every uint8_t value is swept, so each predicate must be true for exactly its listed ids
        // and false for all others.
        for (int id = 0; id <= 255; ++id) {
            EXPECT_EQ(c.predicate(static_cast<uint8_t>(id)), c.ids.count(id) == 1) << c.name << " " << id;
        }
    }

    // The member forms read the object's own id.
    const Appliance container = build("p04-1\n");
    EXPECT_TRUE(container.isContainer());
    EXPECT_TRUE(container.isModel37or38());
    EXPECT_FALSE(container.isHardware() || container.isVirtual() || container.isGenericPlatform());
    // "td6" is a virtual model in the 31-or-32 pair and among 22, 26 and 31, but in none of the
    // other pairs.
    const Appliance virtualOne = build("td6-1\n");
    EXPECT_TRUE(virtualOne.isVirtual());
    EXPECT_TRUE(virtualOne.isModel31or32());
    EXPECT_TRUE(virtualOne.isModel22_26_31());
    EXPECT_FALSE(virtualOne.isModel22or23() || virtualOne.isModel26or27() || virtualOne.isModel40to42());
    // "j14" is id 9, so it falls in the 8-or-9 group and not in the other hardware group.
    const Appliance hardware = build("j14-1\n");
    EXPECT_TRUE(hardware.isModel8or9());
    EXPECT_FALSE(hardware.isHardwareNot8or9());
}

TEST_F(ApplianceTest, GenericPlatformNameAndNormalisation)
{
    Appliance a = build(std::nullopt);
    EXPECT_TRUE(a.isGenericPlatformName());
    EXPECT_TRUE(a.isGenericPlatform());
    // With no platform file the generic "Linux", id 2, becomes "Linux-64", id 17, and still counts
    // as a generic name.
    a.normalizePlatform();
    EXPECT_EQ(a.model(), "Linux-64");
    EXPECT_EQ(a.modelId(), 17);
    EXPECT_TRUE(a.isGenericPlatformName());
    // Looking the id up again from "Linux-64" must give the same 17.
    a.lookupModelId();
    EXPECT_EQ(a.modelId(), 17);

    Appliance hardware = build("k12-x\n");
    EXPECT_FALSE(hardware.isGenericPlatformName());
    // Normalisation leaves a parsed hardware model as it is.
    hardware.normalizePlatform();
    EXPECT_EQ(hardware.model(), "appliance-k12");
    EXPECT_EQ(hardware.modelId(), 11);
}

TEST_F(ApplianceTest, PlatformFileIsTestedAgainOnRequest)
{
    Appliance a = build(std::nullopt);
    EXPECT_FALSE(a.isFullAppliance());
    dir_.write("zu-platform", "k12-x\n");
    // Writing the file after construction changes nothing until checkPlatformFile tests for it
    // again.
    EXPECT_FALSE(a.isApplianceOrContainer()); // read at construction only
    a.checkPlatformFile();
    EXPECT_TRUE(a.isApplianceOrContainer());
    // The full-appliance flag is recomputed apart from the presence check; the model stays "Linux"
    // because the platform text is not parsed again.
    a.computeFullApplianceFlag();
    EXPECT_TRUE(a.isFullAppliance());
    EXPECT_EQ(a.model(), "Linux");
}

TEST_F(ApplianceTest, DeploymentTypeOnlyWithPlatformFile)
{
    struct Case {
        std::optional<std::string> platform;
        std::optional<std::string> variable;
        std::string deploymentType;
    };
    // The variable is honoured only when a platform file exists, even an empty or undashed one,
    // and its value is kept verbatim, blanks and line feed included; unset and empty both give "".
    const std::vector<Case> cases = {
        {"k12-x\n", "cloud", "cloud"},
        {"no dash\n", "cloud", "cloud"},
        {"", " edge \n", " edge \n"},
        {"k12-x\n", "", ""},
        {"k12-x\n", std::nullopt, ""},
        {std::nullopt, "cloud", ""},
    };
    for (const Case& c : cases) {
        if (c.variable) {
            ::setenv(kVariable, c.variable->c_str(), 1);
        } else {
            ::unsetenv(kVariable);
        }
        const Appliance a = build(c.platform);
        EXPECT_EQ(a.deploymentType(), c.deploymentType) << c.platform.value_or("no platform file");
    }
}

TEST_F(ApplianceTest, ReleaseDescriptionGivesVersionAndBuildDate)
{
    struct Case {
        std::optional<std::string> release;
        std::string version;
        std::string buildDate;
        bool warning;
    };
    // The version is the Project line's text after " - " joined by "." to the Build number, and
    // the Date line is reformatted. A Project or Build line without a line end is not taken, while
    // a last Date line without one is. Only a date that cannot be reformatted logs the warning and
    // is kept as read.
    const std::vector<Case> cases = {
        {"Project: Mirelund - 4.5.6\nBuild: 789\nDate: 3/15/2024 14:25\n", "4.5.6.789", "2024-3-15T14:25:00.000Z",
         false},
        {"Project: Mirelund - 4.5.6\r\nBuild: 789 \r\nDate:  3/15/2024 14:25 \r\n", "4.5.6.789",
         "2024-3-15T14:25:00.000Z", false},
        {"Build: 789\nDate: 3/15/2024 14:25\n", ".789", "2024-3-15T14:25:00.000Z", false},
        {"Project: Mirelund - 4.5.6", "", "", false},
        {"Project: Mirelund - 4.5.6\n", "4.5.6", "", false},
        {"Project: Mirelund - \n", "", "", false},
        // A line before the one it belongs after is not seen.
        {"Build: 111\nProject: Mirelund - 4.5.6\nDate: 3/15/2024 14:25\n", "4.5.6", "2024-3-15T14:25:00.000Z",
         false},
        {"Project: Mirelund - 1.2\nDate: 1/2/2023 10:00\nBuild: 5\n", "1.2.5", "", false},
        {"Project: Mirelund - 4.5.6\nBuild: 789", "4.5.6", "", false},
        {"Project: Mirelund - 4.5.6\nBuild: 789\nDate: 3/15/2024 14:25", "4.5.6.789", "2024-3-15T14:25:00.000Z",
         false},
        {"Project: Mirelund - 4.5.6\nBuild: 789\nDate: 2024-03-15\n", "4.5.6.789", "2024-03-15", true},
        {"Project: Mirelund - 4.5.6\nBuild: 789\nDate: 3/15 14:25\n", "4.5.6.789", "3/15 14:25", true},
        {"Other text\n", "", "", false},
        {"", "", "", false},
        {std::nullopt, "", "", false},
    };
    for (const Case& c : cases) {
        const std::string name = c.release ? "\"" + *c.release + "\"" : "no release file";
        std::string log;
        // No platform file is given, so the release file alone drives version and date.
        const Appliance a = buildCapturing(log, std::nullopt, c.release);
        EXPECT_EQ(a.version(), c.version) << name;
        EXPECT_EQ(a.buildDate(), c.buildDate) << name;
        EXPECT_EQ(contains(log, kBuildDateWarning), c.warning) << name << "\n" << log;
    }
}

TEST_F(ApplianceTest, BuildDateReformatting)
{
    struct Case {
        std::string text;
        std::string result;
        bool warning;
    };
    // Month, day and year are reordered without padding and only the first time token is kept, so
    // "PM" and anything after a third slash are dropped; a text not in the month/day/year and time
    // shape stays unchanged with a warning.
    const std::vector<Case> cases = {
        {"3/5/2024 14:25", "2024-3-5T14:25:00.000Z", false},
        {"03/15/2024   09:05 PM", "2024-03-15T09:05:00.000Z", false},
        {"3/15/2024/1 14:25", "2024-3-15T14:25:00.000Z", false},
        {"a/b/c d", "c-a-bTd:00.000Z", false}, // nothing is checked
        {"2024-03-15", "2024-03-15", true},
        {"3/15 14:25", "3/15 14:25", true},
        {"", "", true},
    };
    for (const Case& c : cases) {
        const vlqtest::LogStateGuard state;
        vlqtest::LogStateGuard::setMasks(~0UL);
        vlqtest::StderrCapture capture;
        std::string text = c.text;
        // Reformats the text in place; a warning, when logged, names this method.
        Appliance::reformatDateTime(text);
        const std::string log = capture.text();
        EXPECT_EQ(text, c.result) << c.text;
        EXPECT_EQ(contains(log, kBuildDateWarning), c.warning) << c.text << "\n" << log;
        if (c.warning) {
            EXPECT_TRUE(contains(log, "Appliance::reformatDateTime")) << log;
        }
    }
}

TEST_F(ApplianceTest, HardwareModelsReadTheMacAddress)
{
    std::string log;
    // A hardware model reads lo's address, which is all zeros, derives a fixed device UUID and
    // logs nothing.
    const Appliance a = buildCapturing(log, "k12-x\n", std::nullopt, "lo");
    EXPECT_EQ(a.macAddress(), "00:00:00:00:00:00");
    EXPECT_EQ(a.deviceUuid(), "0ab0d275-f6dc-3e5f-b621-9550ec501889");
    EXPECT_EQ(log, "");
}

TEST_F(ApplianceTest, MissingInterfaceLeavesNoMacAddress)
{
    // A missing interface and a name too long for an interface both end in the same ENODEV ioctl
    // error.
    for (const std::string& interfaceName : {std::string(kMissingInterface), std::string("interface-name-too-long")}) {
        std::string log;
        const Appliance a = buildCapturing(log, "j85-ab\n", std::nullopt, interfaceName);
        EXPECT_EQ(a.macAddress(), "") << interfaceName;
        EXPECT_EQ(a.deviceUuid(), "") << interfaceName;
        // The failure is logged at error level with the method's name, and both address and UUID
        // stay empty.
        EXPECT_TRUE(contains(log, kIoctlError)) << log;
        EXPECT_TRUE(contains(log, "ERR")) << log;
        EXPECT_TRUE(contains(log, "Appliance::storeHwAddress")) << log;
        // The rest of the description stands.
        EXPECT_EQ(a.modelId(), 29);
        EXPECT_TRUE(a.capability());
    }
}

TEST_F(ApplianceTest, OtherModelsNeverLookForAnInterface)
{
    // A hardware model would log an error for this interface; these do not try.
    for (const std::optional<std::string>& platform :
         {std::optional<std::string>(), std::optional<std::string>("tb6-x\n"), std::optional<std::string>("p05-x\n"),
          std::optional<std::string>("j18-x\n")}) {
        // The rows are no platform file, the virtual "tb6", the container "p05" and the generic
        // "j18".
        std::string log;
        const Appliance a = buildCapturing(log, platform, std::nullopt, kMissingInterface);
        EXPECT_EQ(a.macAddress(), "");
        EXPECT_EQ(a.deviceUuid(), "");
        EXPECT_EQ(log, "") << platform.value_or("no platform file");
    }
}

TEST_F(ApplianceTest, EmptyCallbackCanBeCalled)
{
    // The callback must be non-empty, and calling it must return normally.
    const std::function<void()> callback = Appliance::makeEmptyCallback();
    ASSERT_TRUE(static_cast<bool>(callback));
    callback();
}
