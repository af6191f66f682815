// Dir on real temporary trees: listing by file type, deleting trees (never
// through a symbolic link) and deleting files by suffix.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Dir.h"
#include "IoUtilFixture.h"

namespace ioutil_test {
namespace {

namespace fs = std::filesystem;

// A socket file at the path, left behind when the socket is closed.
void makeSocket(const std::string& path)
{
    // Binding creates the socket file at the path and closing the descriptor leaves the file in
    // place; the ASSERTs end only this helper on failure, not the calling test.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so the path must be strictly shorter than the
    // array before strcpy copies it.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
}

// Takes its argument by value and returns it sorted, so a listing can be compared with the
// expected names whatever order the directory read gave.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The tests build trees with the fixture's path, spit and slurp helpers, and read Dir's log lines
// through captureStderr and hasLogLine.
class DirTest : public IoUtilFixture {
protected:
    // A folder holding one entry of every kind.
    void makeMixedFolder(const std::string& dir)
    {
        // Makes one of each kind: a regular file, a hidden file, a subdirectory, links to that
        // file and to that directory, a link to nothing, a FIFO and a socket.
        fs::create_directory(dir);
        spit(dir + "/reg", "regular");
        spit(dir + "/.dot", "hidden");
        fs::create_directory(dir + "/sub");
        fs::create_symlink(dir + "/reg", dir + "/linkfile");
        fs::create_directory_symlink(dir + "/sub", dir + "/linkdir");
        fs::create_symlink(dir + "/gone", dir + "/dangling");
        ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0644), 0);
        makeSocket(dir + "/sock");
    }
};

// Each case lists the mixed folder with one include mask. The dots flag adds "." and "..", and
// S_IFLNK matches nothing because a link is classed by its target.
TEST_F(DirTest, ListsEntriesOfTheWholeFileType)
{
    makeMixedFolder(path("mixed"));
    const struct {
        uint16_t include;
        bool dots;
        std::vector<std::string> names; // sorted
    } cases[] = {
        // A link counts as what it points to; a socket is neither a file nor
        // a directory.
        {S_IFREG, false, {".dot", "linkfile", "reg"}},
        {S_IFDIR, false, {"linkdir", "sub"}},
        {S_IFDIR, true, {".", "..", "linkdir", "sub"}},
        {S_IFIFO, false, {"pipe"}},
        {S_IFSOCK, false, {"sock"}},
        {S_IFLNK, false, {}},
        {S_IFBLK, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.include);
        std::vector<std::string> names;
        // The prefix flag is false here, so the listing holds bare names rather than paths.
        const std::string log =
            captureStderr([&] { names = Dir::getList(path("mixed"), c.include, 0, false, c.dots); });
        EXPECT_EQ(sorted(names), c.names);
        // The dangling link is refused with its own line.
        EXPECT_TRUE(hasLogLine(log, "DBG", "Dir::selector",
                               "ACE_OS::stat (pathName.c_str (), &fileStat) failed: No such file or directory"));
    }
    // An exclude mask of the same type refuses what the include mask takes.
    EXPECT_TRUE(Dir::getList(path("mixed"), S_IFREG, S_IFREG, false, false).empty());
}

// The prefix is the directory text exactly as given plus a slash, so "d/" yields "d//f". With an
// empty text the prefix is "./", and the expected lists require the working directory to hold
// "top" as its only regular file.
TEST_F(DirTest, PrefixesTheDirectoryAsGiven)
{
    fs::create_directory(path("d"));
    spit(path("d/f"), "x");
    spit(path("top"), "x");
    EXPECT_EQ(Dir::getList(path("d"), S_IFREG, 0, true, false), std::vector<std::string>{path("d/f")});
    EXPECT_EQ(Dir::getList(path("d/"), S_IFREG, 0, true, false), std::vector<std::string>{path("d//f")});
    // An empty directory text is the working directory.
    EXPECT_EQ(Dir::getList("", S_IFREG, 0, true, false), std::vector<std::string>{"./top"});
    EXPECT_EQ(Dir::getList("", S_IFREG, 0, false, false), std::vector<std::string>{"top"});
}

TEST_F(DirTest, MissingDirectoryListsNothing)
{
    // Starting from a non-empty vector shows that getList returns a fresh list rather than adding
    // to what the caller held.
    std::vector<std::string> names{"stale"};
    const std::string log = captureStderr([&] { names = Dir::getList(path("none"), S_IFREG, 0, true, false); });
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(hasLogLine(log, "DBG", "Dir::getList",
                           "Failed to list the directory " + path("none") +
                               ". errno: 2. ACE_Dirent_Selector::open: No such file or directory"));
}

TEST_F(DirTest, AddTrailingSlash)
{
    // A trailing backslash also counts as a separator, so no slash is added after it.
    EXPECT_EQ(Dir::addTrailingSlash("a"), "a/");
    EXPECT_EQ(Dir::addTrailingSlash("a/"), "a/");
    EXPECT_EQ(Dir::addTrailingSlash("a\\"), "a\\");
}

// The tree holds links to outside at two depths and a link to one of its files. Deleting the tree
// must remove those links without going through them, and must write nothing to the log.
TEST_F(DirTest, DeletingATreeLeavesWhatItsLinksPointTo)
{
    fs::create_directories(path("outside/deeper"));
    spit(path("outside/keep"), "keep");
    spit(path("outside/deeper/keep"), "keep");
    fs::create_directories(path("tree/a/b"));
    spit(path("tree/a/b/file"), "x");
    spit(path("tree/top"), "x");
    spit(path("tree/.hidden"), "x");
    fs::create_directory_symlink(path("outside"), path("tree/out"));
    fs::create_directory_symlink(path("outside"), path("tree/a/b/out"));
    fs::create_symlink(path("outside/keep"), path("tree/a/keeplink"));

    const std::string log = captureStderr([&] { Dir::deleteDirectory(path("tree")); });

    EXPECT_EQ(log, "");
    // symlink_status does not follow links, so even a leftover link named tree would count as
    // existing and fail this check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("tree"))));
    EXPECT_EQ(slurp(path("outside/keep")), "keep");
    EXPECT_EQ(slurp(path("outside/deeper/keep")), "keep");
}

// Given a link, deleteDirectory removes the link only; the directory it points to keeps its file.
TEST_F(DirTest, DeletingALinkRemovesOnlyTheLink)
{
    fs::create_directory(path("target"));
    spit(path("target/keep"), "keep");
    fs::create_directory_symlink(path("target"), path("link"));
    Dir::deleteDirectory(path("link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("link"))));
    EXPECT_EQ(slurp(path("target/keep")), "keep");
}

// Turns the directory at `target` into a link to `outside` once, at the
// moment the delete walk has just checked it.
class SwapAtCheck {
public:
    // An empty target installs no hook, which is how the cases that need no swap are written.
    SwapAtCheck(const std::string& target, const std::string& outside)
    {
        if (target.empty()) {
            return;
        }
        // The mutable done flag limits the swap to the first check of the target, so a later check
        // of the same path finds the link in place and does not rename again.
        Dir::entryChecked = [target, outside, done = false](const std::string& path) mutable {
            if (path == target && !done) {
                done = true;
                // The real directory and its contents move aside, so the walk meets a link to
                // outside at the path it has just checked.
                fs::rename(target, target + ".moved");
                fs::create_directory_symlink(outside, target);
            }
        };
    }
    // Clearing the static hook keeps later cases and tests free of the swap. Copying is deleted so
    // that only one object clears it.
    ~SwapAtCheck() { Dir::entryChecked = nullptr; }
    SwapAtCheck(const SwapAtCheck&) = delete;
    SwapAtCheck& operator=(const SwapAtCheck&) = delete;
};

// Each case either swaps a directory for a link to outside while the walk is under way, or hands a
// link to outside directly to the call. In every case outside must keep its files.
TEST_F(DirTest, DeletingNeverLeavesTheTree)
{
    const std::string tree = path("tree");
    const std::string link = path("link");
    const struct {
        std::string title;
        std::string swapped; // the directory turned into a link at its check
        std::function<void()> act;
    } cases[] = {
        {"a subdirectory swapped", tree + "/sub", [&] { Dir::deleteDirectory(tree); }},
        {"the directory given swapped", tree, [&] { Dir::deleteDirectory(tree); }},
        {"the directory given swapped, contents", tree, [&] { Dir::deleteDirectoryContents(tree); }},
        {"a subdirectory swapped, contents", tree + "/sub", [&] { Dir::deleteDirectoryContents(tree); }},
        {"a link given with a trailing slash", "", [&] { Dir::deleteDirectory(link + "/"); }},
        {"a link given with a trailing slash, contents", "", [&] { Dir::deleteDirectoryContents(link + "/"); }},
        {"a link given, contents", "", [&] { Dir::deleteDirectoryContents(link); }},
        {"a link given with a trailing slash, unique directory", "", [&] {
             // Called with the link plus a slash, getUniqueDir must leave a real directory at the
             // link's path, not the link.
             std::string dir = link + "/";
             EXPECT_NO_THROW(IoUtil::getUniqueDir(dir, 1, true));
             EXPECT_TRUE(fs::is_directory(fs::symlink_status(link)));
         }},
    };
    // Each case starts from scratch: leftovers from earlier cases, including the moved-aside
    // directories, are removed and the tree, outside and link are rebuilt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        for (const char* name : {"outside", "tree", "tree.moved", "tree/sub.moved", "link"}) {
            fs::remove_all(path(name));
        }
        fs::create_directories(path("outside/deeper"));
        spit(path("outside/keep"), "keep");
        spit(path("outside/deeper/keep"), "keep");
        fs::create_directories(tree + "/sub");
        spit(tree + "/sub/file", "x");
        spit(tree + "/file", "x");
        fs::create_directory_symlink(path("outside"), link);
        {
            // The inner scope ends the SwapAtCheck object before the checks below, so its hook is
            // already cleared when they run.
            SwapAtCheck swap(c.swapped, path("outside"));
            captureStderr(c.act);
        }
        // The hook moved the directory away: the walk met the swap.
        if (!c.swapped.empty()) {
            // The moved-aside copy shows that the walk actually reached the swapped path; without
            // it, an untouched outside would prove nothing.
            EXPECT_TRUE(fs::exists(c.swapped + ".moved"));
        }
        EXPECT_EQ(slurp(path("outside/keep")), "keep");
        EXPECT_EQ(slurp(path("outside/deeper/keep")), "keep");
        if (c.swapped.empty()) {
            // In the cases given a link, the path must no longer be a link once the call returns.
            EXPECT_FALSE(fs::is_symlink(link));
        }
    }
}

// The regular file is deleted, but the FIFO and the socket stay. Each of their directories is
// therefore kept and logged with errno 39 (not empty), deepest first.
TEST_F(DirTest, WhatCannotBeDeletedKeepsItsDirectories)
{
    fs::create_directories(path("tree/sub"));
    spit(path("tree/sub/file"), "x");
    ASSERT_EQ(::mkfifo(path("tree/sub/pipe").c_str(), 0644), 0);
    makeSocket(path("tree/sock"));

    const std::string log = captureStderr([&] { Dir::deleteDirectory(path("tree")); });

    EXPECT_FALSE(fs::exists(path("tree/sub/file")));
    EXPECT_TRUE(fs::is_fifo(path("tree/sub/pipe")));
    EXPECT_TRUE(fs::is_socket(path("tree/sock")));
    for (const char* dir : {"tree/sub", "tree"}) {
        EXPECT_TRUE(hasLogLine(log, "DBG", "Dir::deleteDirectory",
                               "Failed to delete directory " + path(dir) +
                                   ". errno: 39. ::rmdir: Directory not empty"));
    }
}

// Everything inside is removed and the directory itself stays, now empty.
TEST_F(DirTest, DeletingContentsKeepsTheDirectory)
{
    fs::create_directories(path("tree/a"));
    spit(path("tree/a/f"), "x");
    spit(path("tree/g"), "x");
    Dir::deleteDirectoryContents(path("tree"));
    EXPECT_TRUE(fs::is_directory(path("tree")));
    EXPECT_TRUE(fs::is_empty(path("tree")));
}

// An empty path must remove nothing with any of the three calls, including deleteFilesOfType with
// a name that exists.
TEST_F(DirTest, AnEmptyPathDeletesNothing)
{
    spit(path("kept"), "x");
    fs::create_directory(path("keptdir"));
    Dir::deleteDirectory("");
    Dir::deleteDirectoryContents("");
    Dir::deleteFilesOfType("", "kept");
    EXPECT_TRUE(fs::exists(path("kept")));
    EXPECT_TRUE(fs::exists(path("keptdir")));
}

// Only regular files whose names end with the suffix are deleted; the directory and the socket
// named with .log stay. For ".log", the file "log" is shorter than the suffix and stays; for "log"
// it matches as a whole and goes. An empty suffix deletes nothing.
TEST_F(DirTest, DeletesRegularFilesBySuffix)
{
    const std::vector<std::string> files{"a.log", "b.tar.log", "x.log.log", "a.log.gz", "log", "c.txt"};
    const struct {
        std::string suffix;
        std::vector<std::string> left; // sorted
    } cases[] = {
        {".log", {"a.log.gz", "c.txt", "dir.log", "log", "sock.log"}},
        {"", {"a.log", "a.log.gz", "b.tar.log", "c.txt", "dir.log", "log", "sock.log", "x.log.log"}},
        {"log", {"a.log.gz", "c.txt", "dir.log", "sock.log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("suffix '" + c.suffix + "'");
        const std::string dir = path("by-suffix");
        fs::remove_all(dir);
        fs::create_directories(dir + "/dir.log");
        for (const auto& file : files) {
            spit(dir + "/" + file, "x");
        }
        makeSocket(dir + "/sock.log");
        Dir::deleteFilesOfType(dir, c.suffix);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir)) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(sorted(left), c.left);
    }
}

} // namespace
} // namespace ioutil_test
