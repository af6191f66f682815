// IoUtil's directory scans on real temporary trees: total size and the
// oldest file.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Dir.h"
#include "IoUtilFixture.h"

namespace ioutil_test {
namespace {

namespace fs = std::filesystem;

// Sets the modification time in whole seconds.
void setMtime(const std::string& path, time_t seconds)
{
    // Access time and modification time both get the same whole second with zero nanoseconds. Flag
    // 0 makes utimensat follow a symbolic link at path instead of stamping the link itself.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

using IoUtilDirScanTest = IoUtilFixture;

TEST_F(IoUtilDirScanTest, DirSizeCountsTheEntryAndItsFilesOnly)
{
    fs::create_directories(path("d/sub"));
    spit(path("d/a"), std::string(100, 'a'));
    spit(path("d/b"), std::string(23, 'b'));
    spit(path("d/sub/deep"), std::string(5000, 'c'));
    fs::create_symlink(path("d/a"), path("d/alink"));
    ASSERT_EQ(::mkfifo(path("d/pipe").c_str(), 0644), 0);

    // A link to a file counts as the file; subdirectories add nothing.
    const int64_t expected = statOf(path("d")).st_size + 100 + 23 + 100;
    // With the tree above, the sum is the directory's own st_size plus 100 for a, 23 for b and 100
    // more for alink through its target. The 5000 bytes in sub/deep and the FIFO are left out.
    EXPECT_EQ(IoUtil::dirSize(path("d")), expected);
    // A regular file given directly yields its own size, not zero.
    EXPECT_EQ(IoUtil::dirSize(path("d/a")), 100);
    // A missing path and the empty string both yield 0 rather than an error.
    EXPECT_EQ(IoUtil::dirSize(path("missing")), 0);
    EXPECT_EQ(IoUtil::dirSize(""), 0);
}

TEST_F(IoUtilDirScanTest, OldestFileTakesTheSmallestSecond)
{
    fs::create_directories(path("d/sub"));
    spit(path("d/new"), "x");
    spit(path("d/old"), "x");
    spit(path("d/mid"), "x");
    setMtime(path("d/new"), 3000);
    setMtime(path("d/old"), 1000);
    setMtime(path("d/mid"), 2000);
    setMtime(path("d/sub"), 10); // directories never count
    EXPECT_EQ(IoUtil::oldestFile(path("d")), path("d/old"));

    // Once old (second 1000) is gone, the smallest remaining second is 2000, so mid must win and
    // not sub.
    IoUtil::removeOldestFile(path("d"));
    EXPECT_FALSE(fs::exists(path("d/old")));
    EXPECT_EQ(IoUtil::oldestFile(path("d")), path("d/mid"));
}

TEST_F(IoUtilDirScanTest, OldestFileOfEqualSecondsIsTheFirstListed)
{
    fs::create_directory(path("d"));
    for (const char* name : {"p", "q", "r"}) {
        spit(path("d/") + name, "x");
        setMtime(path("d/") + name, 5000);
    }
    // With all seconds equal, the tie follows the listing order. The expected name is therefore
    // taken from Dir::getList filtered to S_IFREG, not assumed to be alphabetical.
    const std::string first = Dir::getList(path("d"), S_IFREG, 0, true, false).front();
    EXPECT_EQ(IoUtil::oldestFile(path("d")), first);
}

TEST_F(IoUtilDirScanTest, NoOldestFileWithoutRegularFiles)
{
    fs::create_directories(path("d/sub"));
    spit(path("plain"), "x");
    // An empty tree, a missing path, a plain file and the empty string each yield no oldest file.
    // removeOldestFile on each must return without throwing, and the checks after the loop confirm
    // it deleted nothing.
    for (const std::string& dir : {path("d"), path("missing"), path("plain"), std::string()}) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(IoUtil::oldestFile(dir), "");
        IoUtil::removeOldestFile(dir);
    }
    EXPECT_TRUE(fs::exists(path("d/sub")));
    EXPECT_TRUE(fs::exists(path("plain")));
}

} // namespace
} // namespace ioutil_test
