// Numbered file families on real temporary trees: names, removal, appending
// across files and unique directories with rotation.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "IoUtilFixture.h"

namespace ioutil_test {
namespace {

namespace fs = std::filesystem;

// Lets the rotation tests tell directory generations apart: each directory holds a file named mark
// whose content names its generation, while plain files carry the mark as their own content.
class IoUtilNumberedTest : public IoUtilFixture {
protected:
    // A directory holding one file whose content tells its generation.
    void makeGeneration(const std::string& dir, const std::string& mark)
    {
        fs::create_directories(dir);
        spit(dir + "/mark", mark);
    }
    std::string markOf(const std::string& dir) const { return slurp(dir + "/mark"); }
};

// The cases show the rule. The number goes, after an underscore, before the last extension only,
// zero-padded to digits. A number wider than digits is kept whole (100 with 2 digits gives
// app_100), 0 digits means no padding, and a path without a directory gains ./.
TEST_F(IoUtilNumberedTest, NumberedNames)
{
    const struct {
        std::string path;
        uint32_t number, digits;
        std::string name;
    } cases[] = {
        {"logs/app.log", 3, 2, "logs/app_03.log"},
        {"app", 3, 0, "./app_3"},
        {"archive.tar.gz", 1, 1, "./archive.tar_1.gz"},
        {"/var/x.log", 12, 1, "/var/x_12.log"},
        {"app", 100, 2, "./app_100"},
        {"app", 0, 3, "./app_000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IoUtil::numberedName(c.path, c.number, c.digits), c.name) << c.path;
    }
}

TEST_F(IoUtilNumberedTest, RemovesARangeOfSlots)
{
    const std::string plain = path("app.log");
    auto makeAll = [&] {
        for (const char* name : {"app.log", "app_1.log", "app_2.log", "app_3.log"}) {
            spit(path(name), "x");
        }
    };
    makeAll();
    // From 3 down to 2 is an empty range, so nothing is removed.
    IoUtil::removeNumberedFiles(plain, 3, 2, 0);
    EXPECT_TRUE(fs::exists(path("app_3.log")));
    // Both ends count: slots 2 and 3 go, and slot 1 below the range stays.
    IoUtil::removeNumberedFiles(plain, 2, 3, 0);
    EXPECT_FALSE(fs::exists(path("app_2.log")));
    EXPECT_FALSE(fs::exists(path("app_3.log")));
    EXPECT_TRUE(fs::exists(path("app_1.log")));

    // Slot 0 is the plain name itself.
    makeAll();
    IoUtil::removeNumberedFiles(plain, 0, 1, 0);
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_FALSE(fs::exists(path("app_1.log")));
    EXPECT_TRUE(fs::exists(path("app_2.log")));
}

// With only file 0 full, adding five bytes would take it to 105 of 100, so the text goes to a new
// file 1 and file 2 is never made. A missing file takes a text of any size, yet a text over the
// limit is written nowhere.
TEST_F(IoUtilNumberedTest, AppendsToTheFirstFileWithRoom)
{
    const std::string base = path("app.log");
    const std::string full(100, 'f');
    auto file = [&](int n) { return path("app_" + std::to_string(n) + ".log"); };
    // Each row lists the files that already hold 100 bytes, the same as the limit passed to the
    // call, so none of them has room left, and then what must be true after one append.
    const struct {
        std::string title;
        std::vector<int> fullFiles; // existing, each at the maximum
        std::string text;
        int digits;
        int written;             // the file that receives the text, -1: none
        std::vector<int> absent; // files that must not exist afterwards
        bool tooMany;            // the ERR line is written
        std::vector<int> empty;  // files created on the way and left empty
    } cases[] = {
        {"only file 0, full", {0}, "hello", 1, 1, {2}, false, {}},
        // The last number stays unwritten while file 0 exists.
        {"files 0 to 8 full", {0, 1, 2, 3, 4, 5, 6, 7, 8}, "hello", 1, -1, {}, true, {9}},
        {"wraps to a missing file 0", {5, 6, 7, 8, 9}, "hello", 1, 0, {1}, false, {}},
        {"no file yet takes any size", {}, std::string(150, 'b'), 1, 0, {1}, false, {}},
        {"negative digits: file 0 unchecked", {0}, "hello", -1, 0, {1}, false, {}},
        {"skips full files up to the first with room", {2, 3}, "hello", 1, 4, {0, 1, 5}, false, {}},
        // A text no file can hold creates no files on the way.
        {"text larger than any file", {0}, std::string(101, 'b'), 1, -1, {1, 2, 9}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        for (const auto& entry : fs::directory_iterator(root_)) {
            fs::remove(entry.path());
        }
        for (int n : c.fullFiles) {
            spit(file(n), full);
        }
        // The folder is emptied and refilled before each row, so each case sees only its own
        // files.
        const std::string log = captureStderr([&] { IoUtil::appendToNextFile(base, c.text, 100, c.digits); });
        if (c.written >= 0) {
            // A file that was full keeps its 100 bytes with the text after them; a new file holds
            // only the text.
            const bool wasFull = std::find(c.fullFiles.begin(), c.fullFiles.end(), c.written) != c.fullFiles.end();
            EXPECT_EQ(slurp(file(c.written)), (wasFull ? full : std::string()) + c.text);
        }
        for (int n : c.fullFiles) {
            if (n != c.written) {
                EXPECT_EQ(slurp(file(n)), full) << n;
            }
        }
        for (int n : c.absent) {
            EXPECT_FALSE(fs::exists(file(n))) << n;
        }
        for (int n : c.empty) {
            EXPECT_TRUE(fs::exists(file(n)) && fs::is_empty(file(n))) << n;
        }
        // hasLogLine matches the level at the start of a line and the label and text at its end,
        // so the error line must appear exactly in the rows marked tooMany.
        EXPECT_EQ(hasLogLine(log, "ERR", "IoUtil::appendToNextFile", "Too many files - not writing to " + base),
                  c.tooMany);
    }
}

// getUniqueDir rewrites the string it is given to the directory it made. Here run exists, so slot
// 1 is created and logged at debug level.
TEST_F(IoUtilNumberedTest, UniqueDirTakesTheFirstFreeSlot)
{
    std::string dir = path("run");
    fs::create_directory(dir);
    const std::string log = captureStderr([&] { IoUtil::getUniqueDir(dir, 3, false); });
    EXPECT_EQ(dir, path("run_1"));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::getUniqueDir", "Created directory " + path("run_1")));

    fs::create_directory(path("run_2"));
    std::string all = path("run");
    // With run_2 made as well, no slot of three is free, so the failure names the base path with
    // EEXIST and the string is left as it was.
    expectOpenFailure([&] { IoUtil::getUniqueDir(all, 3, false); }, 608, "IoUtil::getUniqueDir", path("run"), EEXIST);
    EXPECT_EQ(all, path("run"));

    std::string none = path("other");
    // A count of zero leaves no slot at all, even with rotation asked for, so nothing is created.
    expectOpenFailure([&] { IoUtil::getUniqueDir(none, 0, true); }, 608, "IoUtil::getUniqueDir", path("other"), EEXIST);
    EXPECT_FALSE(fs::exists(path("other")));

    std::string empty;
    IoUtil::getUniqueDir(empty, 3, true);
    EXPECT_EQ(empty, "");
}

// The folders are made by the test's own user and closed to others. The block then runs as another
// user through runAsNobody and returns what it saw as text.
TEST_F(IoUtilNumberedTest, UniqueDirPassesOverSlotsItMayNotEnter)
{
    // Root's own folders, which another user may not enter.
    fs::create_directory(path("run"));
    fs::create_directories(path("closed/run"));
    for (const char* locked : {"run", "closed"}) {
        fs::permissions(path(locked), fs::perms(0700));
    }
    // The temporary folder is opened to everyone so the other user can create run_1 beside run.
    fs::permissions(root_, fs::perms(0777));
    const std::string report = vlqtest::runAsNobody([&] {
        std::string dir = path("run");
        IoUtil::getUniqueDir(dir, 3, false);
        std::string text = dir + "\n";
        // Slots that cannot even be looked at count as taken, not as failed.
        std::string hidden = path("closed/run");
        try {
            // With a count of 2 the slots are closed/run and closed/run_1; neither can be
            // examined, so the report ends in File exists.
            IoUtil::getUniqueDir(hidden, 2, false);
            text += "created " + hidden;
        } catch (const VLQ::FileOpenFailure& e) {
            text += std::to_string(e.getLine()) + ": " + std::strerror(e.getErrno());
        }
        return text;
    });
    VLQTEST_SKIP_IF_UNAVAILABLE(report);
    EXPECT_EQ(report, path("run_1") + "\n608: File exists");
    EXPECT_TRUE(fs::is_directory(path("run_1")));
}

// The directory and the new-file rotations keep the same family of
// generations: slot 0 is new, the others move one up, the oldest and any
// stale higher slots go.
TEST_F(IoUtilNumberedTest, RotationKeepsCountGenerations)
{
    // Each row gives one kind of generation: how to make one with a mark, how to read the mark
    // back and how to rotate. The same checks then run on directories and on files.
    const struct {
        std::string title;
        std::function<void(const std::string&, const std::string&)> make; // a generation with a mark
        std::function<std::string(const std::string&)> mark;
        std::function<void(std::string&, uint32_t)> rotate;
    } rotators[] = {
        {"directories", [this](const std::string& dir, const std::string& m) { makeGeneration(dir, m); },
         [this](const std::string& dir) { return markOf(dir); },
         [](std::string& dir, uint32_t count) { IoUtil::getUniqueDir(dir, count, true); }},
        {"files", [](const std::string& file, const std::string& m) { spit(file, m); },
         [](const std::string& file) { return slurp(file); },
         [](std::string& file, uint32_t count) {
             std::ofstream out;
             IoUtil::getExclusiveNewWriteSoft(out, file, count, true);
         }},
    };
    for (const auto& r : rotators) {
        SCOPED_TRACE(r.title);
        const std::string family = path(r.title);
        // With a count of 3 the slots are 0 to 2, so slot 3 belongs to no generation and the
        // rotation must remove it.
        const std::string stale = IoUtil::numberedName(family, 3, 0); // of a family of more generations
        r.make(family, "gen0");
        r.make(IoUtil::numberedName(family, 1, 0), "gen1");
        r.make(IoUtil::numberedName(family, 2, 0), "gen2");
        r.make(stale, "stale");
        std::string rotated = family;
        // Rotating with 3 moves gen0 to slot 1 and gen1 to slot 2, drops gen2 from the oldest
        // slot, and starts slot 0 empty under the same name.
        r.rotate(rotated, 3);
        EXPECT_EQ(rotated, family);
        EXPECT_TRUE(fs::is_empty(family));
        EXPECT_EQ(r.mark(IoUtil::numberedName(family, 1, 0)), "gen0");
        EXPECT_EQ(r.mark(IoUtil::numberedName(family, 2, 0)), "gen1");
        EXPECT_FALSE(fs::exists(stale));

        // One generation: replaced by a fresh one.
        const std::string single = family + ".single";
        r.make(single, "old");
        std::string replaced = single;
        // With one slot there is nothing to move up: the old generation goes and an empty one
        // takes its name.
        r.rotate(replaced, 1);
        EXPECT_EQ(replaced, single);
        EXPECT_TRUE(fs::is_empty(single));
    }
}

TEST_F(IoUtilNumberedTest, UniqueDirRotatesTheSlotsItCreates)
{
    // 100 generations use two digits; rotation must name slots the same way.
    std::string first = path("big");
    // big does not exist yet, so the first call makes slot 0 itself and leaves the name as given.
    IoUtil::getUniqueDir(first, 100, false);
    std::string second = path("big");
    IoUtil::getUniqueDir(second, 100, false);
    EXPECT_EQ(second, path("big_01"));
    spit(path("big/mark"), "gen0");
    spit(path("big_01/mark"), "gen1");

    std::string rotated = path("big");
    IoUtil::getUniqueDir(rotated, 100, true);
    EXPECT_EQ(rotated, path("big"));
    EXPECT_EQ(markOf(path("big_01")), "gen0");
    EXPECT_EQ(markOf(path("big_02")), "gen1");
    EXPECT_FALSE(fs::exists(path("big_1")));
    EXPECT_FALSE(fs::exists(path("big_2")));
}

// With a count of 2, run_1 is the oldest slot and holds a link to a directory outside the family.
// Rotation removes the link alone, so the linked directory keeps its content, and run then moves
// into slot 1.
TEST_F(IoUtilNumberedTest, UniqueDirUnlinksALinkInTheOldestSlot)
{
    makeGeneration(path("outside"), "keep");
    makeGeneration(path("run"), "gen0");
    fs::create_directory_symlink(path("outside"), path("run_1"));
    std::string dir = path("run");
    IoUtil::getUniqueDir(dir, 2, true);
    EXPECT_EQ(markOf(path("outside")), "keep");
    EXPECT_FALSE(fs::is_symlink(path("run_1")));
    EXPECT_EQ(markOf(path("run_1")), "gen0");
    EXPECT_TRUE(fs::is_empty(path("run")));
}

} // namespace
} // namespace ioutil_test
