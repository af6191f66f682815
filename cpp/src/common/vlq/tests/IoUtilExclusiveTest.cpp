// The exclusive writers on real temporary trees, with symbolic links and
// special files planted at the names they try.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "IoUtilFixture.h"

namespace ioutil_test {
namespace {

namespace fs = std::filesystem;

class IoUtilExclusiveTest : public IoUtilFixture {
protected:
    void SetUp() override
    {
        IoUtilFixture::SetUp();
        spit(path("secret"), "secret");
    }
    // Writes through the stream and closes it; the file must hold just that.
    void expectWritesTo(std::ofstream& out, const std::string& file)
    {
        ASSERT_TRUE(out.is_open());
        out << "written";
        out.close();
        EXPECT_EQ(slurp(file), "written");
    }
    void expectSecretIntact() { EXPECT_EQ(slurp(path("secret")), "secret"); }
};

TEST_F(IoUtilExclusiveTest, StrictWriterCreatesOrEmptiesTheFile)
{
    std::ofstream out;
    IoUtil::getExclusiveWriteStrict(out, path("new/dir/file.txt"));
    expectWritesTo(out, path("new/dir/file.txt"));

    spit(path("old"), "a much longer old content");
    std::ofstream reused(path("elsewhere"));
    IoUtil::getExclusiveWriteStrict(reused, path("old"));
    expectWritesTo(reused, path("old"));
    EXPECT_EQ(slurp(path("elsewhere")), "");
}

TEST_F(IoUtilExclusiveTest, StrictWriterRefusesLinksAndSpecialFiles)
{
    fs::create_symlink(path("secret"), path("link"));
    fs::create_symlink(path("planted"), path("dangling"));
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    fs::create_directory(path("dir"));
    const struct {
        std::string name;
        int error;
        std::string text;
    } cases[] = {
        {"link", ELOOP, "Too many levels of symbolic links"},
        {"dangling", ELOOP, "Too many levels of symbolic links"},
        {"pipe", EINVAL, "Invalid argument"},
        {"dir", EISDIR, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream out;
        const std::string log = expectOpenFailure([&] { IoUtil::getExclusiveWriteStrict(out, path(c.name)); }, 787,
                                                  "IoUtil::getExclusiveWriteStrict", path(c.name), c.error);
        EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::getExclusiveWriteStrict",
                               "Oops: invalid handle! Failed to open " + path(c.name) + ". open: " + c.text));
        EXPECT_FALSE(out.is_open());
    }
    expectSecretIntact();
    EXPECT_FALSE(fs::exists(path("planted")));
}

TEST_F(IoUtilExclusiveTest, SoftWriterPassesOverTakenNames)
{
    std::string plain = path("out.log");
    std::ofstream out;
    IoUtil::getExclusiveWriteSoft(out, plain);
    EXPECT_EQ(plain, path("out.log"));
    expectWritesTo(out, plain);

    // A link at the name and a directory at the next one.
    fs::create_symlink(path("secret"), path("link.log"));
    fs::create_directory(path("link_01.log"));
    std::string linked = path("link.log");
    IoUtil::getExclusiveWriteSoft(out, linked);
    EXPECT_EQ(linked, path("link_02.log"));
    expectWritesTo(out, linked);
    expectSecretIntact();
}

TEST_F(IoUtilExclusiveTest, SoftWriterFailsWhenNoNameOpens)
{
    spit(path("plain"), "x");
    std::string below = path("plain/out.log");
    std::ofstream out;
    const std::string log = expectOpenFailure([&] { IoUtil::getExclusiveWriteSoft(out, below); }, 843,
                                              "IoUtil::getExclusiveWriteSoft", path("plain/out.log"), EEXIST);
    // The last failure was the creation of the directory "plain".
    EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::getExclusiveWriteSoft", "Exception: File exists"));
    EXPECT_EQ(below, path("plain/out.log"));
}

TEST_F(IoUtilExclusiveTest, NewWriterOpensTheFirstAbsentSlot)
{
    spit(path("app.log"), "gen0");
    spit(path("app_1.log"), "gen1");
    // A link counts as taken, whatever it points to.
    fs::create_symlink(path("secret"), path("app_2.log"));
    std::string name = path("app.log");
    std::ofstream out;
    const std::string log = captureStderr([&] { IoUtil::getExclusiveNewWriteSoft(out, name, 5, false); });
    EXPECT_EQ(name, path("app_3.log"));
    EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::getExclusiveNewWriteSoft",
                           "About to call getExclusiveWriteStrict(" + path("app_3.log") + ")"));
    EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::getExclusiveNewWriteSoft", "Success!"));
    expectWritesTo(out, name);
    EXPECT_EQ(slurp(path("app.log")), "gen0");
    EXPECT_EQ(slurp(path("app_1.log")), "gen1");
    expectSecretIntact();
}

TEST_F(IoUtilExclusiveTest, NewWriterRotationMovesLinksNotTargets)
{
    fs::create_symlink(path("secret"), path("app.log"));
    std::string name = path("app.log");
    std::ofstream out;
    IoUtil::getExclusiveNewWriteSoft(out, name, 2, true);
    EXPECT_EQ(name, path("app.log"));
    EXPECT_TRUE(fs::is_symlink(path("app_1.log")));
    expectWritesTo(out, name);
    expectSecretIntact();
}

TEST_F(IoUtilExclusiveTest, NewWriterFailsWhenEverySlotIsTaken)
{
    spit(path("app.log"), "gen0");
    spit(path("app_1.log"), "gen1");
    for (uint32_t count : {2u, 0u}) {
        SCOPED_TRACE(count);
        std::string name = path("app.log");
        std::ofstream out;
        const std::string log =
            expectOpenFailure([&] { IoUtil::getExclusiveNewWriteSoft(out, name, count, false); }, 929,
                              "IoUtil::getExclusiveNewWriteSoft", path("app.log"), EEXIST);
        EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::getExclusiveNewWriteSoft",
                               "Exception: " + path("app.log") + ": failed to open"))
            << log;
        EXPECT_EQ(name, path("app.log"));
    }
    EXPECT_EQ(slurp(path("app.log")), "gen0");
}

} // namespace
} // namespace ioutil_test
