// KeyValueFile on real files: loading, the exact bytes written back, and
// saves that cannot write.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "IoUtilFixture.h"
#include "KeyValueFile.h"

namespace ioutil_test {
namespace {

namespace fs = std::filesystem;

using KeyValueFileTest = IoUtilFixture;

// In a child limited to files of `limit` bytes: loads the file, adds enough
// entries to pass the limit and saves. The save meets SIGXFSZ, ignored (the
// write fails) or turned into SIGKILL (the process dies part-way). The
// child's wait status: exit 0 when save returned false and left the object
// dirty.
int saveBeyondALimit(const std::string& file, rlim_t limit, bool killed)
{
    // The child does the save and leaves with _exit, so it runs none of the test program's exit
    // handlers. The parent only waits and returns the status.
    const pid_t child = ::fork();
    if (child == 0) {
        // The soft and hard limits are both set, so any write past limit bytes raises SIGXFSZ.
        const struct rlimit fileSize = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        if (killed) {
            ::signal(SIGXFSZ, [](int) { ::kill(::getpid(), SIGKILL); });
        } else {
            ::signal(SIGXFSZ, SIG_IGN);
        }
        KeyValueFile kv(file);
        // Each entry is about 50 bytes ("key1999: " plus 40 letters and a newline is 50). The 2000
        // entries therefore come to far more than the 8192-byte limit the test uses.
        for (int i = 0; i < 2000; ++i) {
            kv.set("key" + std::to_string(i), std::string(40, 'v'));
        }
        const bool saved = kv.save();
        ::_exit(!saved && kv.isDirty() ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return status;
}

TEST_F(KeyValueFileTest, RoundTripGivesExactBytes)
{
    spit(path("settings"),
         "b: 2\n"
         "a: 1\n"
         "b: 3\n"
         "lonely\n"
         "key:value\n"
         "x: b: c\n"
         "\n"
         "crlf: yes\r\n"
         "  padded: value  \n"
         "colon: \n"
         "space : kept\n"
         "\n"
         "Upper: first");
    // The loaded values show the rules. A later line for the same key wins, and a line splits at
    // its first colon and blank. A line without one is a key with an empty value. Surrounding
    // blanks and a final carriage return are removed before splitting, so "colon: " gives the key
    // "colon:". Keys keep their case and inner blanks.
    KeyValueFile file(path("settings"));
    EXPECT_EQ(file.get("a"), "1");
    EXPECT_EQ(file.get("b"), "3");
    EXPECT_EQ(file.get("lonely"), "");
    EXPECT_EQ(file.get("key:value"), "");
    EXPECT_EQ(file.get("x"), "b: c");
    EXPECT_EQ(file.get("crlf"), "yes");
    EXPECT_EQ(file.get("padded"), "value");
    EXPECT_EQ(file.get("colon:"), "");
    EXPECT_EQ(file.get("space "), "kept");
    EXPECT_EQ(file.get("Upper"), "first");
    EXPECT_FALSE(file.isDirty());

    file.set("new", "");
    ASSERT_TRUE(file.save());
    EXPECT_FALSE(file.isDirty());
    // Saved lines come in byte order of keys: the empty key from the blank lines comes first, and
    // Upper comes before a. An empty value is written as the key alone.
    EXPECT_EQ(slurp(path("settings")),
              "\n"
              "Upper: first\n"
              "a: 1\n"
              "b: 3\n"
              "colon:\n"
              "crlf: yes\n"
              "key:value\n"
              "lonely\n"
              "new\n"
              "padded: value\n"
              "space : kept\n"
              "x: b: c\n");
    // What was written loads back and is written again byte for byte.
    const std::string written = slurp(path("settings"));
    KeyValueFile again(path("settings"));
    // Changing and restoring a value still marks the object dirty, so the save really writes, and
    // the bytes must equal those of the first save.
    again.set("a", "changed");
    again.set("a", "1");
    ASSERT_TRUE(again.save());
    EXPECT_EQ(slurp(path("settings")), written);
}

TEST_F(KeyValueFileTest, OnlyRealChangesAreSaved)
{
    spit(path("empty"), "");
    KeyValueFile empty(path("empty"));
    empty.set("k", "v");
    ASSERT_TRUE(empty.save());
    EXPECT_EQ(slurp(path("empty")), "k: v\n");

    KeyValueFile missing(path("dir/missing"));
    // Nothing was set, so saving succeeds without creating the missing directory or the file.
    ASSERT_TRUE(missing.save());
    EXPECT_FALSE(fs::exists(path("dir")));
    EXPECT_EQ(missing.get("absent"), "");
    EXPECT_FALSE(missing.isDirty());

    spit(path("kv"), "a: 1\n");
    KeyValueFile file(path("kv"));
    // Setting the value already loaded is not a change.
    file.set("a", "1");
    EXPECT_FALSE(file.isDirty());
    // A change undone still counts as a change.
    file.set("a", "2");
    file.set("a", "1");
    EXPECT_TRUE(file.isDirty());

    missing.set("k", "v");
    // Once something is set, the save makes the missing directory and then the file.
    ASSERT_TRUE(missing.save());
    EXPECT_EQ(slurp(path("dir/missing")), "k: v\n");
}

TEST_F(KeyValueFileTest, ASaveThatCannotWriteStaysUnsaved)
{
    // A directory at the path: it exists, but cannot be opened for writing.
    fs::create_directory(path("kv"));
    KeyValueFile file(path("kv"));
    file.set("k", "v");
    // The failed open is reported by the return value, not by an exception, and the entry waits
    // for the next save.
    EXPECT_FALSE(file.save());
    EXPECT_TRUE(file.isDirty());

    fs::remove(path("kv"));
    EXPECT_TRUE(file.save());
    EXPECT_FALSE(file.isDirty());
    EXPECT_EQ(slurp(path("kv")), "k: v\n");
}

TEST_F(KeyValueFileTest, ASaveWhoseDirectoryCannotBeMadeThrows)
{
    spit(path("plain"), "x");
    KeyValueFile file(path("plain/kv"));
    file.set("k", "v");
    // Here the save throws instead, because the folder that would hold the file cannot be made
    // while a plain file has its name.
    expectOpenFailure([&] { file.save(); }, 472, "IoUtil::checkDir", path("plain"), EEXIST);
    EXPECT_TRUE(file.isDirty());
}

TEST_F(KeyValueFileTest, ASaveCutShortLeavesTheOldFile)
{
    const std::string old = "a: 1\nb: 2\n";
    const struct {
        const char* title;
        bool killed;
    } cases[] = {{"the write fails", false}, {"the process dies", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(path("d"));
        fs::create_directory(path("d"));
        spit(path("d/kv"), old);
        ::chmod(path("d/kv").c_str(), 0640);
        // The old file has mode 0640. The child's save must go past 8192 bytes, so it cannot
        // finish.
        const int status = saveBeyondALimit(path("d/kv"), 8192, c.killed);
        if (c.killed) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            // The temporary left behind was never readable by more users
            // than the old file.
            bool temporaryLeft = false;
            for (const auto& entry : fs::directory_iterator(path("d"))) {
                if (entry.path().filename() != "kv") {
                    temporaryLeft = true;
                    // Masking with the complement of 0640 leaves only the permission bits the old
                    // file lacked, and none of those may be set.
                    EXPECT_EQ(statOf(entry.path().string()).st_mode & 07777 & ~0640u, 0u) << entry.path();
                }
            }
            EXPECT_TRUE(temporaryLeft);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            // Nothing of the failed save is left behind.
            EXPECT_EQ(std::distance(fs::directory_iterator(path("d")), fs::directory_iterator()), 1);
        }
        // Either way the old content and mode survive, so the save does not write into the file in
        // place.
        const std::string left = slurp(path("d/kv"));
        EXPECT_TRUE(left == old) << left.size() << " bytes, beginning " << left.substr(0, 40);
        EXPECT_EQ(statOf(path("d/kv")).st_mode & 07777, 0640u);
    }
}

TEST_F(KeyValueFileTest, ASaveKeepsTheFileMode)
{
    // 0604 differs from the 0644 the umask would give a new file, so seeing it kept shows the mode
    // is carried over.
    spit(path("kv"), "a: 1\n");
    ::chmod(path("kv").c_str(), 0604);
    KeyValueFile file(path("kv"));
    file.set("b", "2");
    ASSERT_TRUE(file.save());
    EXPECT_EQ(slurp(path("kv")), "a: 1\nb: 2\n");
    EXPECT_EQ(statOf(path("kv")).st_mode & 07777, 0604u);

    // A new file gets what the umask (022 here) leaves.
    KeyValueFile fresh(path("fresh"));
    fresh.set("k", "v");
    ASSERT_TRUE(fresh.save());
    EXPECT_EQ(statOf(path("fresh")).st_mode & 07777, 0644u);
    // Only kv and fresh remain, so no temporary file outlives a successful save.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
}

TEST_F(KeyValueFileTest, SetRefusesWhatWouldNotLoadBack)
{
    spit(path("kv"), "user: alice\n");
    const struct {
        std::string key;
        std::string value;
    } refused[] = {
        {"user", "alice\nrole: admin"}, {"user", "alice\r"}, {"role: admin", "x"},
        {"a\nb", "x"},                  {"a\rb", "x"},       {"user: x", ""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE("key '" + c.key + "' value '" + c.value + "'");
        KeyValueFile file(path("kv"));
        // Each refused pair holds a line break, a carriage return, or a key with a colon and
        // blank, any of which would read back as something else. A refusal leaves the values and
        // the dirty state as loaded.
        EXPECT_FALSE(file.set(c.key, c.value));
        EXPECT_FALSE(file.isDirty());
        EXPECT_EQ(file.get("user"), "alice");
        EXPECT_EQ(file.get(c.key), c.key == "user" ? "alice" : "");
    }
    KeyValueFile file(path("kv"));
    EXPECT_TRUE(file.set("user", "alice"));
    EXPECT_FALSE(file.isDirty());
    // A colon and blank inside a value is allowed, since a line splits at its first one.
    EXPECT_TRUE(file.set("note", "a: b"));
    ASSERT_TRUE(file.save());
    EXPECT_EQ(slurp(path("kv")), "note: a: b\nuser: alice\n");
}

} // namespace
} // namespace ioutil_test
