// IoUtil's directory tests and creation on real temporary folders. Every
// enter-test must leave the working directory where it was.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "IoUtilFixture.h"
#include "String.h"

namespace ioutil_test {
namespace {

// Each test starts with a real directory dir, a file plain holding "content", dirlink pointing at
// dir, and dangling pointing at the absent name gone.
class IoUtilDirTest : public IoUtilFixture {
protected:
    void SetUp() override
    {
        IoUtilFixture::SetUp();
        ::mkdir(path("dir").c_str(), 0755);
        spit(path("plain"), "content");
        std::filesystem::create_directory_symlink(path("dir"), path("dirlink"));
        std::filesystem::create_symlink(path("gone"), path("dangling"));
    }

    // Resolves name under the test folder and follows symbolic links, so a link to a directory
    // also counts.
    bool isDir(const std::string& name) const { return std::filesystem::is_directory(path(name)); }
};

TEST_F(IoUtilDirTest, CheckDirCreatesOneMissingDirectory)
{
    // Existing directories are accepted silently, whether named directly, through a link or with a
    // trailing slash, and so is the empty string. A dangling link gives EEXIST because mkdir does
    // not follow the link to create its target, which the later check on gone confirms.
    const struct {
        std::string target;
        unsigned throwLine; // 0: no exception
        int error;
        std::string log; // the one DBG text, or "" for none at all
    } cases[] = {
        {"", 0, 0, ""},
        {path("dir"), 0, 0, ""},
        {path("dirlink"), 0, 0, ""},
        {path("dir/"), 0, 0, ""},
        {path("fresh"), 0, 0, "Created directory " + path("fresh")},
        {path("missing/child"), 472, ENOENT,
         "Cannot create " + path("missing/child") + ". mkdir: No such file or directory"},
        {path("plain"), 472, EEXIST, "Cannot create " + path("plain") + ". mkdir: File exists"},
        {path("plain/below"), 472, ENOTDIR, "Cannot create " + path("plain/below") + ". mkdir: Not a directory"},
        {path("dangling"), 472, EEXIST, "Cannot create " + path("dangling") + ". mkdir: File exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // A zero number means the call must not throw and only its stderr is captured. Any other
        // number makes expectOpenFailure check the thrown failure's number, method, path and
        // errno. Both branches return the captured log for the checks below.
        const std::string log =
            c.throwLine == 0 ? captureStderr([&] { IoUtil::checkDir(c.target); })
                             : expectOpenFailure([&] { IoUtil::checkDir(c.target); }, c.throwLine, "IoUtil::checkDir",
                                                 c.target, c.error);
        if (c.log.empty()) {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::checkDir", c.log));
        }
        // Each call, failing or not, must leave the process in the folder it started from.
        expectCwdKept();
    }
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits, so the mode must be exactly 0755.
    EXPECT_EQ(statOf(path("fresh")).st_mode & 07777, 0755u);
    EXPECT_FALSE(IoUtil::exists(path("missing"))) << "checkDir creates no parents";
    EXPECT_FALSE(IoUtil::exists(path("gone")));
    // The refused attempt on plain must not touch the file's content.
    EXPECT_EQ(slurp(path("plain")), "content");
}

TEST_F(IoUtilDirTest, MakePathCreatesEveryMissingDirectory)
{
    // Relative targets land in the test folder because it is the working directory. Trailing and
    // doubled slashes must be tolerated, and the empty target only has to return without throwing.
    const struct {
        std::string target;
        std::string deepest; // relative to the test folder
    } cases[] = {
        {"rel/a/b", "rel/a/b"},
        {path("abs/x/y/"), "abs/x/y"},
        {path("dir/twice//z"), "dir/twice/z"},
        {"", "."},
    };
    for (const auto& c : cases) {
        IoUtil::makePath(c.target);
        EXPECT_TRUE(isDir(c.deepest)) << c.target;
        expectCwdKept();
    }
    // Calling makePath again on a complete path is a no-op, not an error.
    IoUtil::makePath(path("abs/x/y")); // already there
    EXPECT_TRUE(isDir("abs/x/y"));

    // The failure names plain, the first component that is not a directory, with EEXIST from
    // checkDir, not the full target path.
    expectOpenFailure([&] { IoUtil::makePath(path("plain/sub/more")); }, 472, "IoUtil::checkDir", path("plain"),
                      EEXIST);
    expectCwdKept();
}

TEST_F(IoUtilDirTest, EnsureFileExistsCreatesDirectoriesAndFile)
{
    // The relative targets are created under the working directory, including their missing
    // parents.
    for (const std::string& target : {std::string("bare"), std::string("x/y/f"), path("p/q/f")}) {
        IoUtil::ensureFileExists(target, false);
        EXPECT_TRUE(IoUtil::isEmptyFile(target)) << target;
        expectCwdKept();
    }
    EXPECT_TRUE(IoUtil::exists(path("bare")));

    // With false the existing content stays. With true the file is emptied in place: same inode,
    // not replaced by a new file.
    const ino_t inode = statOf(path("plain")).st_ino;
    IoUtil::ensureFileExists(path("plain"), false);
    EXPECT_EQ(slurp(path("plain")), "content");
    IoUtil::ensureFileExists(path("plain"), true);
    EXPECT_EQ(slurp(path("plain")), "");
    EXPECT_EQ(statOf(path("plain")).st_ino, inode);
}

TEST_F(IoUtilDirTest, EnsureFileExistsThrowsWhenTheFileCannotBeOpened)
{
    // Opening a directory as a file for writing fails with EISDIR. The exception and the DBG line
    // both name the directory.
    const std::string log = expectOpenFailure([&] { IoUtil::ensureFileExists(path("dir"), true); }, 428,
                                              "IoUtil::ensureFileExists", path("dir"), EISDIR);
    EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::ensureFileExists",
                           "No such file (" + path("dir") + "). std::ofstream: Is a directory"));
    // A directory on the way that cannot be made fails in checkDir.
    expectOpenFailure([&] { IoUtil::ensureFileExists(path("plain/f"), false); }, 472, "IoUtil::checkDir",
                      path("plain"), EEXIST);
    expectCwdKept();
}

TEST_F(IoUtilDirTest, IsAccessibleDir)
{
    const struct {
        std::string target;
        bool accessible;
    } cases[] = {
        {"", false},           {".", true},           {path("dir"), true},       {path("dirlink"), true},
        {path("plain"), false}, {path("missing"), false}, {path("dangling"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IoUtil::isAccessibleDir(c.target), c.accessible) << c.target;
        expectCwdKept();
    }
}

// A working directory that no longer exists cannot be recorded; the tests
// must leave the process in it all the same.
TEST_F(IoUtilDirTest, WorkingDirectoryKeptWhenItCannotBeRecorded)
{
    ::mkdir(path("doomed").c_str(), 0755);
    // The inode is recorded before the directory is removed because a removed directory has no
    // name to compare. The checks below compare inodes instead.
    std::filesystem::current_path(path("doomed"));
    const ino_t inode = statOf(".").st_ino;
    ::rmdir(path("doomed").c_str());

    EXPECT_TRUE(IoUtil::isAccessibleDir(path("dir")));
    IoUtil::checkDir(path("made"));
    IoUtil::makePath(path("m1/m2"));
    IoUtil::ensureFileExists(path("m3/f"), false);
    // The working directory must be kept even when the call throws.
    EXPECT_THROW(IoUtil::checkDir(path("plain")), VLQ::FileOpenFailure);

    EXPECT_EQ(statOf(".").st_ino, inode);
    EXPECT_TRUE(isDir("made") && isDir("m1/m2") && IoUtil::exists(path("m3/f")));
    // Moves back to the test folder so the rest of the suite runs from a directory that exists.
    std::filesystem::current_path(root_);
}

// Root enters every directory, so lack of permission is tested in a child
// that runs as nobody. Its exit status tells which check failed.
TEST_F(IoUtilDirTest, NoAccessThrowsWithoutCreating)
{
    // Mode 0711 lets the unprivileged child pass through the test folder to reach locked. Mode
    // 0700 on locked keeps the child out of it.
    ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
    ASSERT_EQ(::mkdir(path("locked").c_str(), 0700), 0);
    const std::string locked = path("locked");
    // Returns true only for a FileOpenFailure carrying the expected number, EACCES, the given path
    // and the method checkDir. No exception gives false. Any other exception escapes, and the
    // child then fails the exit-code check.
    auto throwsNoAccess = [](const std::function<void()>& action, const std::string& where) {
        try {
            action();
        } catch (const VLQ::FileOpenFailure& e) {
            return e.getLine() == 464 && e.getErrno() == EACCES && e.getPath() == where &&
                   std::string(e.getMethod()) == "IoUtil::checkDir";
        }
        return false;
    };
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                std::_Exit(10);
            }
            if (IoUtil::isAccessibleDir(locked)) {
                std::_Exit(11);
            }
            if (!throwsNoAccess([&] { IoUtil::checkDir(locked); }, locked)) {
                std::_Exit(12);
            }
            if (!throwsNoAccess([&] { IoUtil::checkDir(locked + "/sub"); }, locked + "/sub")) {
                std::_Exit(13);
            }
            if (!throwsNoAccess([&] { IoUtil::makePath(locked + "/a/b"); }, locked)) {
                std::_Exit(14);
            }
            if (!throwsNoAccess([&] { IoUtil::ensureFileExists(locked + "/f", false); }, locked)) {
                std::_Exit(15);
            }
            if (std::filesystem::current_path() != root_) {
                std::_Exit(16);
            }
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "DBG [^\n]*IoUtil::checkDir\\) No access to [^\n]*/locked/sub\\. chdir: Permission denied");
    // These run in the parent as root and confirm the child's failed calls created nothing inside
    // locked.
    EXPECT_FALSE(IoUtil::exists(locked + "/sub"));
    EXPECT_FALSE(IoUtil::exists(locked + "/a"));
}

} // namespace
} // namespace ioutil_test
