// IoUtil's file reads, writes, sizes, copies and the name sanitiser, on real
// temporary files.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "IoUtilFixture.h"
#include "String.h"

namespace ioutil_test {
namespace {

// The explicit length of 15 keeps the embedded NUL. Together with CR LF and the 0xff byte, it
// shows that reads and copies are byte-exact.
const std::string kBinary("bin\0ary\r\n\xff tail", 15);

using IoUtilReadTest = IoUtilFixture;

TEST_F(IoUtilReadTest, AppendsWholeContentAndLeavesOutputAloneOnFailure)
{
    spit(path("data"), kBinary);
    std::string out = "keep:";
    IoUtil::readFile(path("data"), out);
    // The two reads land after the existing prefix, which shows that readFile appends rather than
    // replaces.
    IoUtil::readFile(path("data"), out);
    EXPECT_EQ(out, "keep:" + kBinary + kBinary);

    ::mkdir(path("dir").c_str(), 0755);
    // A missing file, a directory and the empty path must all leave the output alone and log
    // nothing.
    for (const std::string& unreadable : {path("missing"), path("dir"), std::string()}) {
        std::string untouched = "as before";
        const std::string log = captureStderr([&] { IoUtil::readFile(unreadable, untouched); });
        EXPECT_EQ(untouched, "as before") << unreadable;
        EXPECT_EQ(log, "") << unreadable;
    }
}

using IoUtilWriteTest = IoUtilFixture;

TEST_F(IoUtilWriteTest, RewritesInPlaceKeepingInodeOwnerAndMode)
{
    const std::string token = path("token.jwt");
    spit(token, "old");
    ::chmod(token.c_str(), 0640);
    // chown to another owner needs root, as this suite runs. It lets the test check that the owner
    // survives the rewrites.
    ASSERT_EQ(::chown(token.c_str(), 65534, 65534), 0);
    const struct stat before = statOf(token);

    const std::string longText(5000, 'L');
    // The text shrinks from 5000 bytes to 5, then to 0, then grows to 5. Without truncation, bytes
    // of the long text would remain after "short".
    for (const std::string& text : {longText, std::string("short"), std::string(), std::string("again")}) {
        const std::string log = captureStderr([&] { EXPECT_TRUE(IoUtil::writeToTextFile(token, text)); });
        EXPECT_EQ(slurp(token), text) << "no trace of an old tail may remain";
        const struct stat after = statOf(token);
        // The same inode, owner, group and mode show the file was rewritten in place, not replaced
        // by a new file.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, 65534u);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(log, "");
    }
}

TEST_F(IoUtilWriteTest, CreatesMissingFileForItsOwnerOnly)
{
    ::umask(0); // the mode must not depend on a kind umask
    EXPECT_TRUE(IoUtil::writeToTextFile(path("new.jwt"), "secret"));
    EXPECT_EQ(slurp(path("new.jwt")), "secret");
    // With umask 0, the mode 0600 can only come from the mode the writer requests itself.
    EXPECT_EQ(statOf(path("new.jwt")).st_mode & 07777, 0600u);
}

TEST_F(IoUtilWriteTest, ThrowsWhenTheFileCannotBeOpened)
{
    spit(path("plain"), "x");
    ::mkdir(path("dir").c_str(), 0755);
    const struct {
        std::string target;
        int error;
    } cases[] = {
        {path("dir"), EISDIR},
        {path("plain/below"), ENOTDIR},
        {path("missing/file"), ENOENT},
    };
    for (const auto& c : cases) {
        // The cases are a directory, a regular file used as a directory, and a missing parent.
        // Each is thrown with its errno and logged at ERR in this exact format.
        const std::string log = expectOpenFailure([&] { IoUtil::writeToTextFile(c.target, "text"); }, 646,
                                                  "IoUtil::writeToTextFile", c.target, c.error);
        EXPECT_TRUE(hasLogLine(log, "ERR", "IoUtil::writeToTextFile",
                               VLQ::String<char>().format("Failed to open %s: (%d) %s", c.target.c_str(), c.error,
                                                          std::strerror(c.error))));
    }
    // Failing to open below plain must not change plain itself.
    EXPECT_EQ(slurp(path("plain")), "x");
}

TEST_F(IoUtilWriteTest, ReportsAFailedWrite)
{
    bool written = true;
    // /dev/full opens normally, but every write fails with ENOSPC. The log must show that zero
    // bytes were written.
    const std::string log = captureStderr([&] { written = IoUtil::writeToTextFile("/dev/full", "token"); });
    EXPECT_FALSE(written);
    EXPECT_TRUE(hasLogLine(log, "ERR", "IoUtil::writeToTextFile",
                           "Failed to write to /dev/full: ret=0: (28) No space left on device"));
}

// A filesystem that runs full half-way through a rewrite, in a private mount
// namespace of a child process. The child's status says which check failed.
TEST_F(IoUtilWriteTest, ReportsAWriteThatRunsOutOfSpace)
{
    const std::string mountPoint = path("small");
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
    const std::string token = mountPoint + "/token.jwt";
    EXPECT_EXIT(
        {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=8k") != 0) {
                std::_Exit(10);
            }
            // One page for the token, one for a filler: the filesystem is full.
            spit(token, std::string(4000, 'o'));
            spit(mountPoint + "/filler", std::string(4096, 'f'));
            const ino_t inode = statOf(token).st_ino;
            // The old token's page is reused: a shorter token still fits.
            if (!IoUtil::writeToTextFile(token, "fresh") || slurp(token) != "fresh" || statOf(token).st_ino != inode) {
                std::_Exit(11);
            }
            if (IoUtil::writeToTextFile(token, std::string(10000, 'n'))) {
                std::_Exit(12);
            }
            // What failed to land must not pass as a whole token of the new length.
            if (IoUtil::fileSize(token) != 4096) {
                std::_Exit(13);
            }
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "ERR [^\n]*IoUtil::writeToTextFile\\) Failed to write to [^\n]*/small/token\\.jwt: ret=4096: \\(28\\) No "
        "space left on device");
}

using IoUtilAppendTest = IoUtilFixture;

TEST_F(IoUtilAppendTest, CreatesAndAppendsWithoutNewline)
{
    // Each call appends the text exactly as given, with no newline added.
    IoUtil::appendToTextFile(path("log"), "one");
    IoUtil::appendToTextFile(path("log"), "two\n");
    EXPECT_EQ(slurp(path("log")), "onetwo\n");
}

TEST_F(IoUtilAppendTest, ThrowsWhenTheFileCannotBeOpened)
{
    ::mkdir(path("dir").c_str(), 0755);
    // The DBG text names the ofstream call opened with ios::app.
    const std::string log = expectOpenFailure([&] { IoUtil::appendToTextFile(path("dir"), "x"); }, 698,
                                              "IoUtil::appendToTextFile", path("dir"), EISDIR);
    EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::appendToTextFile",
                           "Failed to open " + path("dir") + ". std::ofstream (name.c_str (), ios::app): Is a directory"));
}

using IoUtilStatusTest = IoUtilFixture;

TEST_F(IoUtilStatusTest, ExistenceEmptinessAndSize)
{
    spit(path("empty"), "");
    spit(path("five"), "12345");
    ::mkdir(path("dir").c_str(), 0755);
    std::filesystem::create_symlink(path("five"), path("link"));
    std::filesystem::create_symlink(path("gone"), path("dangling"));
    const struct {
        std::string name;
        bool exists;
        bool empty;
        int64_t size;
    } cases[] = {
        {"missing", false, false, -1},
        {"empty", true, true, 0},
        {"five", true, false, 5},
        {"link", true, false, 5},
        {"dangling", false, false, -1},
        {"dir", true, false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IoUtil::exists(path(c.name)), c.exists) << c.name;
        EXPECT_EQ(IoUtil::isEmptyFile(path(c.name)), c.empty) << c.name;
        EXPECT_EQ(IoUtil::fileSize(path(c.name)), c.size) << c.name;
    }
}

TEST_F(IoUtilStatusTest, StreamSizeMovesToTheEnd)
{
    spit(path("data"), "0123456789");
    std::ifstream in(path("data"));
    // Taking the size leaves the read position at the end, 10, and does not restore it.
    EXPECT_EQ(IoUtil::fileSize(in), 10);
    EXPECT_EQ(in.tellg(), 10);

    // Opening with in|out keeps the content. fileSize moves to the end, so "AB" is appended rather
    // than overwriting the start.
    std::ofstream out(path("data"), std::ios::in | std::ios::out);
    EXPECT_EQ(IoUtil::fileSize(out), 10);
    out << "AB";
    out.close();
    EXPECT_EQ(slurp(path("data")), "0123456789AB");

    std::ostringstream text;
    text << "abc";
    text.seekp(0);
    // A string stream works too. The size is 3 even after seekp(0) moved back to the start.
    EXPECT_EQ(IoUtil::fileSize(text), 3);
}

using IoUtilCopyTest = IoUtilFixture;

TEST_F(IoUtilCopyTest, CopiesEveryByteOverALongerTarget)
{
    // A 200030-byte source over a 300000-byte target: the target must be cut to the source's
    // length, with no tail left over.
    const std::string big = kBinary + std::string(200000, 'b') + kBinary;
    spit(path("source"), big);
    spit(path("target"), std::string(300000, 't'));
    EXPECT_TRUE(IoUtil::copyFile(path("source"), path("target")));
    EXPECT_EQ(slurp(path("target")), big);

    spit(path("empty"), "");
    // Copying an empty file empties the target.
    EXPECT_TRUE(IoUtil::copyFile(path("empty"), path("target")));
    EXPECT_EQ(slurp(path("target")), "");

    // A missing target is created.
    EXPECT_TRUE(IoUtil::copyFile(path("source"), path("fresh")));
    EXPECT_EQ(slurp(path("fresh")), big);
}

TEST_F(IoUtilCopyTest, ReportsFailureAndSparesTheTargetWhenTheSourceFails)
{
    spit(path("source"), "content");
    spit(path("target"), "keep");
    ::mkdir(path("dir").c_str(), 0755);
    const struct {
        std::string source;
        std::string target;
    } cases[] = {
        {path("missing"), path("target")},
        {path("dir"), path("target")},
        {path("source"), path("source/below")},
        {path("source"), path("dir")},
    };
    for (const auto& c : cases) {
        const std::string log = captureStderr([&] { EXPECT_FALSE(IoUtil::copyFile(c.source, c.target)) << c.source; });
        EXPECT_EQ(log, "");
    }
    // The failed copies never open target, so its content stays.
    EXPECT_EQ(slurp(path("target")), "keep");
    EXPECT_EQ(slurp(path("source")), "content");
    EXPECT_FALSE(IoUtil::copyFile(path("source"), "/dev/full")) << "a failed write is a failed copy";
}

TEST_F(IoUtilCopyTest, RefusesToCopyAFileOntoItself)
{
    spit(path("source"), "content");
    ASSERT_EQ(::link(path("source").c_str(), path("hard").c_str()), 0);
    ASSERT_EQ(::symlink(path("source").c_str(), path("soft").c_str()), 0);
    ::mkdir(path("dir").c_str(), 0755);
    // The same file named directly, through "..", through a hard link and through a link must all
    // be refused by identity, not by path text. Otherwise emptying the target first would destroy
    // the source.
    const std::string targets[] = {path("source"), path("dir/../source"), path("hard"), path("soft")};
    for (const std::string& target : targets) {
        const std::string log = captureStderr([&] { EXPECT_FALSE(IoUtil::copyFile(path("source"), target)) << target; });
        EXPECT_EQ(log, "");
        EXPECT_EQ(slurp(path("source")), "content") << target;
    }
    // A target that is not a regular file is written, not emptied first.
    EXPECT_TRUE(IoUtil::copyFile(path("source"), "/dev/null"));
}

using IoUtilRemoveTest = IoUtilFixture;

TEST_F(IoUtilRemoveTest, RemovesFilesAndEmptyDirectoriesOnly)
{
    spit(path("file"), "x");
    ::mkdir(path("empty").c_str(), 0755);
    ::mkdir(path("full").c_str(), 0755);
    spit(path("full/inner"), "x");
    // A missing name and a non-empty directory are passed over silently. The directory and its
    // content stay.
    for (const char* name : {"file", "empty", "full", "missing"}) {
        IoUtil::remove(path(name));
    }
    EXPECT_FALSE(IoUtil::exists(path("file")));
    EXPECT_FALSE(IoUtil::exists(path("empty")));
    EXPECT_TRUE(IoUtil::exists(path("full/inner")));
}

using IoUtilProcessTest = IoUtilFixture;

TEST_F(IoUtilProcessTest, CurrentDirAndExecutablePath)
{
    // The fixture makes the test folder the working directory.
    EXPECT_EQ(IoUtil::getCurrentDir(), root_);
    EXPECT_EQ(IoUtil::executablePath(), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(std::filesystem::path(IoUtil::executablePath()).filename(), "vlq_tests");
}

TEST_F(IoUtilProcessTest, WorkingDirectoryTooLongIsEmptyNotCut)
{
    std::string deep = root_;
    const std::string step(100, 'd');
    // Adds 101 characters per step until the path is at least 1024 characters long. getCurrentDir
    // must then return the empty string rather than a cut path.
    while (deep.size() <= 1023) {
        deep += "/" + step;
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    }
    std::filesystem::current_path(deep);
    const std::string seen = IoUtil::getCurrentDir();
    // Moves back before checking, so a failed expectation cannot leave the process deep in the
    // tree.
    std::filesystem::current_path(root_);
    EXPECT_EQ(seen, "");
}

TEST(IoUtilSanitizeTest, MakesOneSafeFileName)
{
    // Each ".." becomes "_" and runs of "_" collapse to one. So "...." becomes "__", then "_", and
    // "..." keeps its last dot as "_.". Separators, wildcards, spaces and line breaks also become
    // "_". Tabs, other control bytes, high bytes and NUL are kept.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a/../b", "a_b"},
        {"a..b", "a_b"},
        {"a  b", "a_b"},
        {"a___b", "a_b"},
        {"...", "_."},
        {"....", "_"},
        {".....", "_."},
        {"file.tar.gz", "file.tar.gz"},
        {"", ""},
        {".", "."},
        {"/\\*?:|\"<> \n\r", "_"},
        {"x\ty\x01z\xe9", "x\ty\x01z\xe9"},
        {"../../etc/passwd", "_etc_passwd"},
        {"_a_", "_a_"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const auto& c : cases) {
        std::string plain = c.in;
        IoUtil::sanitizeFileName(plain);
        EXPECT_EQ(plain, c.out) << c.in;

        // The VLQ::String overload must give the same result as the std::string one.
        VLQ::String<char> text(c.in);
        IoUtil::sanitizeFileName(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

} // namespace
} // namespace ioutil_test
