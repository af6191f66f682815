// The archive opened once: what it refuses at open, and what it tells of
// changes made to the file after that.
#include "ArchiveFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ScratchDir.h"

namespace fs = std::filesystem;

// Each bad path fails at open without blocking. A missing path gives the system's message. A
// directory, a FIFO and a character device all give "not a regular file". Every refused archive
// reports descriptor -1.
TEST(ArchiveFile, RefusedAtOpen)
{
    ScratchDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {dir.path() / "missing", "No such file or directory"},
        {dir.path(), "not a regular file"},
        // A FIFO without a writer would block a plain open for reading.
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
    };
    for (const auto& [path, reason] : cases) {
        const ArchiveFile archive(path);
        EXPECT_FALSE(archive.isOpen()) << path;
        EXPECT_EQ(-1, archive.fd()) << path;
        EXPECT_EQ(reason, archive.openError()) << path;
    }
}

// Each case opens a fresh ten-byte archive and applies one change. It then checks which message
// changeSinceOpen gives, and whether replacedAtPath sees a different file now at the path.
TEST(ArchiveFile, ChangesAfterOpen)
{
    ScratchDir dir;
    struct Case {
        const char* name;
        std::function<void(const fs::path& archive, const fs::path& other)> change;
        const char* expected; // null: no change seen
        // Only the rename case expects replacedAtPath to be true; removing the file or changing
        // its mode does not count as a replacement.
        bool replaced;
    };
    const auto append = [](const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
    };
    // Reading counts as no change. A size change is reported with both sizes in bytes, and a write
    // of the same size as "written to". A rename over the file, an unlink and a mode change all
    // share one status message.
    const std::vector<Case> cases = {
        {"untouched", [](const fs::path&, const fs::path&) {}, nullptr, false},
        {"read only", [](const fs::path& archive, const fs::path&) { std::ifstream(archive).get(); }, nullptr, false},
        {"grown", [&](const fs::path& archive, const fs::path&) { append(archive, "more"); },
         "its size went from 10 to 14 bytes", false},
        {"shrunk", [](const fs::path& archive, const fs::path&) { fs::resize_file(archive, 4); },
         "its size went from 10 to 4 bytes", false},
        {"written in place",
         [](const fs::path& archive, const fs::path&) {
             // Overwrites the first byte in place, so the size stays at 10 and only the write
             // itself can be detected.
             std::fstream(archive, std::ios::binary | std::ios::in | std::ios::out) << "X";
         },
         "it was written to", false},
        {"renamed over", [](const fs::path& archive, const fs::path& other) { fs::rename(other, archive); },
         "its status changed (it was renamed over, unlinked or its attributes set)", true},
        {"removed", [](const fs::path& archive, const fs::path&) { fs::remove(archive); },
         "its status changed (it was renamed over, unlinked or its attributes set)", false},
        {"mode changed",
         [](const fs::path& archive, const fs::path&) { fs::permissions(archive, fs::perms::owner_read); },
         "its status changed (it was renamed over, unlinked or its attributes set)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written again for every case, because earlier cases shrank, removed or
        // renamed over the archive.
        const fs::path path = dir.write("archive", "0123456789");
        const fs::path other = dir.write("other", "other");
        const ArchiveFile archive(path);
        ASSERT_TRUE(archive.isOpen()) << archive.openError();
        EXPECT_EQ(10u, archive.size());
        // Time stamps come from a clock that may not have moved yet.
        ::usleep(20000);
        // The change comes after the sleep, so any time stamp it sets differs from the one taken
        // at open.
        c.change(path, other);
        const std::optional<std::string> change = archive.changeSinceOpen();
        if (c.expected == nullptr)
            EXPECT_FALSE(change) << *change;
        else
            EXPECT_EQ(c.expected, change.value_or("(none)"));
        // Checked for every case, so the no-change and in-place cases also prove that no
        // replacement is reported.
        EXPECT_EQ(c.replaced, archive.replacedAtPath());
    }
}
