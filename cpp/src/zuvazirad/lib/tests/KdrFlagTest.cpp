// The KDR flag file: created and removed in a configuration directory,
// failures logged and never thrown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "GeneralConfigOptions.h"
#include "OptionSetTestSupport.h"
#include "ScratchDir.h"

using optsettest::HandlerOutcome;
using optsettest::runHandler;

namespace fs = std::filesystem;

namespace {

const char* const kFailure = "GeneralConfigOptions::qsrIsKdr) failed to modify KDR flag file: ";

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Warnings and errors only: the file functions' debug lines are no concern
// here.
class KdrFlagTest : public ::testing::Test {
protected:
    KdrFlagTest() { vlqtest::LogStateGuard::setMasks(verbosityToPriorityMask(2)); }
    vlqtest::LogStateGuard logState; // built first, so it saves the masks as they were
};

// Writes nothing and never throws.
void expectQuiet(bool on, const std::string& dir)
{
    const HandlerOutcome outcome = runHandler([&] { GeneralConfigOptions::qsrIsKdr(on, dir); });
    EXPECT_EQ(outcome.stderrText, "") << (on ? "on " : "off ") << dir;
}

// Logs the failure and throws nothing.
void expectFailureLogged(bool on, const std::string& dir)
{
    const HandlerOutcome outcome = runHandler([&] { GeneralConfigOptions::qsrIsKdr(on, dir); });
    EXPECT_FALSE(outcome.aborted);
    EXPECT_NE(outcome.stderrText.find(kFailure), std::string::npos) << outcome.stderrText;
    EXPECT_EQ(outcome.stderrText.rfind("ERR (", 0), 0u) << outcome.stderrText;
}

} // namespace

TEST_F(KdrFlagTest, SwitchedOnTwiceThenOffTwice)
{
    ScratchDir dir;
    const std::string configDir = dir.path().string();
    const fs::path flag = dir.path() / ".kdr";

    EXPECT_FALSE(GeneralConfigOptions::kdrFlagExists(configDir));
    expectQuiet(true, configDir);
    expectQuiet(true, configDir);
    EXPECT_TRUE(fs::is_regular_file(flag));
    EXPECT_EQ(fs::file_size(flag), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(GeneralConfigOptions::kdrFlagExists(configDir));

    expectQuiet(false, configDir);
    EXPECT_FALSE(fs::exists(fs::symlink_status(flag)));
    EXPECT_FALSE(GeneralConfigOptions::kdrFlagExists(configDir));
    expectQuiet(false, configDir); // already gone: nothing to do, nothing said
}

TEST_F(KdrFlagTest, OnKeepsAnExistingFileAndCreatesMissingDirectories)
{
    ScratchDir dir;
    dir.write(".kdr", "kept");
    expectQuiet(true, dir.path().string() + "/"); // one separator either way
    EXPECT_EQ(contentOf(dir.path() / ".kdr"), "kept");

    const fs::path nested = dir.path() / "a" / "b";
    expectQuiet(true, nested.string());
    EXPECT_TRUE(fs::is_regular_file(nested / ".kdr"));
    EXPECT_TRUE(GeneralConfigOptions::kdrFlagExists(nested.string()));
}

TEST_F(KdrFlagTest, AnythingAtThePathCountsAsTheFlag)
{
    ScratchDir dir;
    fs::create_directory(dir.path() / "withDir");
    fs::create_directory(dir.path() / "withDir" / ".kdr");
    fs::create_directory(dir.path() / "withLink");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "withLink" / ".kdr");

    EXPECT_TRUE(GeneralConfigOptions::kdrFlagExists((dir.path() / "withDir").string()));
    EXPECT_TRUE(GeneralConfigOptions::kdrFlagExists((dir.path() / "withLink").string()));
    EXPECT_FALSE(GeneralConfigOptions::kdrFlagExists((dir.path() / "missing").string()));

    // A link that leads nowhere is removed like a file.
    expectQuiet(false, (dir.path() / "withLink").string());
    EXPECT_FALSE(GeneralConfigOptions::kdrFlagExists((dir.path() / "withLink").string()));
}

TEST_F(KdrFlagTest, FailuresAreLoggedNotThrown)
{
    ScratchDir dir;
    // A non-empty directory where the flag file belongs already counts as
    // the flag, but cannot be removed.
    const fs::path blocked = dir.path() / "blocked";
    fs::create_directories(blocked / ".kdr");
    dir.write("blocked/.kdr/inside", "x");
    expectQuiet(true, blocked.string());
    expectFailureLogged(false, blocked.string());
    EXPECT_TRUE(fs::is_directory(blocked / ".kdr"));

    // A configuration "directory" below a regular file cannot be made.
    dir.write("plain", "x");
    expectFailureLogged(true, (dir.path() / "plain" / "config").string());
}
