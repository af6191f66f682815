// What may be used as an input file, and why not.
#include "ReadableFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "ScratchDir.h"

// Each case names an entry in the scratch directory and gives the single reason checkReadableFile
// must return, or nullopt if the entry is usable. Where an entry could fail on several grounds,
// the case fixes which reason is reported.
TEST(ReadableFileTest, ReasonsInOrder)
{
    ScratchDir dir;
    const std::filesystem::path file = dir.write("file", "x");
    dir.write("empty", "");
    dir.write("five", "12345");
    // A FIFO with no writer: opening it for reading would normally block, so it must be judged
    // without waiting.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "dir");
    std::filesystem::create_symlink(file, dir.path() / "link");
    std::filesystem::create_symlink(dir.path() / "missing", dir.path() / "dangling");
    std::filesystem::create_symlink(dir.path() / "dir", dir.path() / "dirlink");
    struct Case {
        const char* name;
        std::optional<std::string> reason;
        // The limit defaults to none. "five" passes at 5 and is refused at 4, so a file exactly at
        // the limit is allowed.
        uint64_t maxBytes = InputFile::kNoLimit;
    };
    const Case cases[] = {
        {"file", std::nullopt},
        {"link", std::nullopt}, // links are followed
        {"missing", std::string("No such file or directory")},
        {"dangling", std::string("No such file or directory")},
        {"file/below", std::string("Not a directory")},
        {"dir", std::string("not a regular file")},
        {"dirlink", std::string("not a regular file")},
        {"empty", std::string("empty")},
        // Judged without waiting for a writer that never comes.
        {"fifo", std::string("not a regular file")},
        {"five", std::nullopt, 5},
        {"five", std::string("larger than 4 bytes"), 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkReadableFile(dir.path() / c.name, c.maxBytes), c.reason) << c.name << " " << c.maxBytes;
    }
    // The one-argument form, with no limit, still refuses a device.
    EXPECT_EQ(checkReadableFile("/dev/null"), std::optional<std::string>("not a regular file"));
}

TEST(ReadableFileTest, UnreadableForThisUser)
{
    ScratchDir dir;
    const std::filesystem::path file = dir.write("secret", "x");
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    // The directory is made traversable for other users, so the file's mode 0 is the only thing in
    // the way.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Root reads anything, so the test takes another user in a child.
    const std::string text = vlqtest::runInChild([&]() -> std::string {
        // The group is dropped before the user, because after setuid to an unprivileged user the
        // process can no longer change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return "skip: cannot become nobody";
        // value_or turns a usable result into "(usable)", so the child always returns text to
        // compare.
        return checkReadableFile(file).value_or("(usable)");
    });
    VLQTEST_SKIP_IF_UNAVAILABLE(text);
    EXPECT_EQ(text, "cannot be opened for reading");
}
