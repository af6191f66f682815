// A file opened once: what it refuses at open, how much it reads, and what it
// tells of changes made to the file after that.
#include "InputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ScratchDir.h"

namespace fs = std::filesystem;

TEST(InputFile, RefusedAtOpen)
{
    // Every case is opened with a 10-byte limit. A refusal leaves the file unopened with
    // descriptor -1, sets fault, reason and faultText, and makes read return nothing.
    ScratchDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    using Fault = InputFile::Fault;
    const struct {
        fs::path path;
        Fault fault;
        std::string reason;
        std::string faultText;
    } cases[] = {
        {dir.path() / "missing", Fault::OpenFailed, "No such file or directory",
         "could not be read: No such file or directory"},
        {dir.path(), Fault::NotRegular, "not a regular file", "is not a regular file"},
        // A FIFO without a writer would block a plain open for reading.
        {fifo, Fault::NotRegular, "not a regular file", "is not a regular file"},
        {"/dev/zero", Fault::NotRegular, "not a regular file", "is not a regular file"},
        {dir.write("eleven", "01234567890"), Fault::TooLarge, "larger than 10 bytes", "is larger than 10 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        InputFile file(c.path, 10);
        EXPECT_EQ(static_cast<int>(c.fault), static_cast<int>(file.fault()));
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(-1, file.fd());
        EXPECT_EQ(c.reason, file.reason());
        EXPECT_EQ(c.faultText, file.faultText());
        EXPECT_FALSE(file.read());
    }
}

// The limit holds for what is read, not only for what fstat said.
TEST(InputFile, ReadStopsAtTheLimit)
{
    // Each case opens within the limit. A nullopt content means read must refuse and switch the
    // fault to TooLarge after a successful open.
    ScratchDir dir;
    const fs::path grows = dir.write("grows", "01234");
    const struct {
        const char* name;
        fs::path path;
        uint64_t limit;
        std::function<void()> afterOpen;
        std::optional<std::string> content;
    } cases[] = {
        {"within", dir.write("ten", "0123456789"), 10, [] {}, std::string("0123456789")},
        {"empty", dir.write("empty", ""), 10, [] {}, std::string()},
        {"grown past the limit after fstat", grows, 10,
         [&] { std::ofstream(grows, std::ios::binary | std::ios::app) << "567890"; }, std::nullopt},
        // fstat gives 0 for files under /proc, whatever they hold.
        {"under /proc, holding more", "/proc/self/maps", 16, [] {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputFile file(c.path, c.limit);
        ASSERT_TRUE(file.isOpen()) << file.reason();
        c.afterOpen();
        EXPECT_EQ(c.content, file.read());
        if (!c.content) {
            EXPECT_EQ(static_cast<int>(InputFile::Fault::TooLarge), static_cast<int>(file.fault()));
            EXPECT_EQ("larger than " + std::to_string(c.limit) + " bytes", file.reason());
        }
    }
}

// Opening records the file's size and status; changeSinceOpen reports in words what differs since
// then, and isAtPath tells whether the path still names the opened file. Reading does not count as
// a change. Rewriting one byte in place keeps the size and is reported as written. Renaming over
// the file or removing it also makes isAtPath false.
TEST(InputFile, ChangesAfterOpen)
{
    ScratchDir dir;
    struct Case {
        const char* name;
        std::function<void(const fs::path& archive, const fs::path& other)> change;
        const char* expected; // null: no change seen
        bool atPath;
    };
    const auto append = [](const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
    };
    const std::vector<Case> cases = {
        {"untouched", [](const fs::path&, const fs::path&) {}, nullptr, true},
        {"read only", [](const fs::path& archive, const fs::path&) { std::ifstream(archive).get(); }, nullptr, true},
        {"grown", [&](const fs::path& archive, const fs::path&) { append(archive, "more"); },
         "its size went from 10 to 14 bytes", true},
        {"shrunk", [](const fs::path& archive, const fs::path&) { fs::resize_file(archive, 4); },
         "its size went from 10 to 4 bytes", true},
        {"written in place",
         [](const fs::path& archive, const fs::path&) {
             std::fstream(archive, std::ios::binary | std::ios::in | std::ios::out) << "X";
         },
         "it was written to", true},
        {"renamed over", [](const fs::path& archive, const fs::path& other) { fs::rename(other, archive); },
         "its status changed (it was renamed over, unlinked or its attributes set)", false},
        {"removed", [](const fs::path& archive, const fs::path&) { fs::remove(archive); },
         "its status changed (it was renamed over, unlinked or its attributes set)", false},
        {"mode changed",
         [](const fs::path& archive, const fs::path&) { fs::permissions(archive, fs::perms::owner_read); },
         "its status changed (it was renamed over, unlinked or its attributes set)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The archive and the other file are written again for each case, so one case's change
        // does not reach the next.
        const fs::path path = dir.write("archive", "0123456789");
        const fs::path other = dir.write("other", "other");
        const InputFile archive(path);
        ASSERT_TRUE(archive.isOpen()) << archive.reason();
        EXPECT_EQ(10u, archive.size());
        // Time stamps come from a clock that may not have moved yet.
        ::usleep(20000);
        c.change(path, other);
        const std::optional<std::string> change = archive.changeSinceOpen();
        // The streamed *change is evaluated only when the expectation fails, that is when change
        // holds a value.
        if (c.expected == nullptr)
            EXPECT_FALSE(change) << *change;
        else
            EXPECT_EQ(c.expected, change.value_or("(none)"));
        EXPECT_EQ(c.atPath, archive.isAtPath());
    }
}
