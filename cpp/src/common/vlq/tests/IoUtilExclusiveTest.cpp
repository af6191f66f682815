// The exclusive writers on real temporary trees, with symbolic links and
// special files planted at the names they try.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IoUtilFixture.h"
#include "Random.h"

namespace ioutil_test {
namespace {

namespace fs = std::filesystem;

// Every test gets a file secret holding "secret". Links planted at the names being opened point at
// it, so any write through such a link would show up in its content.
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
        // A stream that failed to open would make the writes below fail silently, so the test
        // stops here instead of reporting a misleading content mismatch.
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
    // The missing directories new and dir are created on the way to the file.
    IoUtil::getExclusiveWriteStrict(out, path("new/dir/file.txt"));
    expectWritesTo(out, path("new/dir/file.txt"));

    spit(path("old"), "a much longer old content");
    // reused is already open on elsewhere. The strict writer must reopen it on old and cut old's
    // longer content. elsewhere stays empty because nothing was written to it before the switch.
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
    // Each kind of planted name has its own errno, and both the thrown failure and the DBG line
    // must carry it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream out;
        const std::string log = expectOpenFailure([&] { IoUtil::getExclusiveWriteStrict(out, path(c.name)); }, 787,
                                                  "IoUtil::getExclusiveWriteStrict", path(c.name), c.error);
        EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::getExclusiveWriteStrict",
                               "Oops: invalid handle! Failed to open " + path(c.name) + ". open: " + c.text));
        // After a refusal the stream must be left closed, not open on some other file.
        EXPECT_FALSE(out.is_open());
    }
    expectSecretIntact();
    // The dangling link must not have been followed to create its target.
    EXPECT_FALSE(fs::exists(path("planted")));
}

TEST_F(IoUtilExclusiveTest, SoftWriterPassesOverTakenNames)
{
    std::string plain = path("out.log");
    std::ofstream out;
    IoUtil::getExclusiveWriteSoft(out, plain);
    // A free name is used as given, and the string is left unchanged.
    EXPECT_EQ(plain, path("out.log"));
    expectWritesTo(out, plain);

    // A link at the name and a directory at the next one.
    fs::create_symlink(path("secret"), path("link.log"));
    fs::create_directory(path("link_01.log"));
    std::string linked = path("link.log");
    // link.log is taken by a link and link_01.log by a directory, so the first usable name is
    // link_02.log. It is written back into linked.
    IoUtil::getExclusiveWriteSoft(out, linked);
    EXPECT_EQ(linked, path("link_02.log"));
    expectWritesTo(out, linked);
    expectSecretIntact();
}

TEST_F(IoUtilExclusiveTest, SoftWriterFailsWhenNoNameOpens)
{
    spit(path("plain"), "x");
    // plain is a regular file, so no name below it can ever be opened.
    std::string below = path("plain/out.log");
    std::ofstream out;
    const std::string log = expectOpenFailure([&] { IoUtil::getExclusiveWriteSoft(out, below); }, 843,
                                              "IoUtil::getExclusiveWriteSoft", path("plain/out.log"), EEXIST);
    // The last failure was the creation of the directory "plain".
    EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::getExclusiveWriteSoft", "Exception: File exists"));
    // On failure the caller's name is left as it was passed in.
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
    // Names are tried in order: app.log, app_1.log, app_2.log. The first absent one is app_3.log,
    // which still fits within a count of 5.
    const std::string log = captureStderr([&] { IoUtil::getExclusiveNewWriteSoft(out, name, 5, false); });
    EXPECT_EQ(name, path("app_3.log"));
    EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::getExclusiveNewWriteSoft",
                           "About to call getExclusiveWriteStrict(" + path("app_3.log") + ")"));
    EXPECT_TRUE(hasLogLine(log, "DBG", "IoUtil::getExclusiveNewWriteSoft", "Success!"));
    expectWritesTo(out, name);
    // The taken names keep their old content.
    EXPECT_EQ(slurp(path("app.log")), "gen0");
    EXPECT_EQ(slurp(path("app_1.log")), "gen1");
    expectSecretIntact();
}

TEST_F(IoUtilExclusiveTest, NewWriterRotationMovesLinksNotTargets)
{
    fs::create_symlink(path("secret"), path("app.log"));
    std::string name = path("app.log");
    std::ofstream out;
    // With rotation on, the link at app.log is moved to app_1.log and is still a link. The fresh
    // app.log is then a new file, so secret is never opened for writing.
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
    // Count 2 covers exactly app.log and app_1.log, both taken. Count 0 must fail the same way
    // rather than open any name.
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
        // After the failure the name is restored to the original.
        EXPECT_EQ(name, path("app.log"));
    }
    EXPECT_EQ(slurp(path("app.log")), "gen0");
}

// Every word the kernel gives is 100000, so the new-file writer's pauses
// are all 0 and competing writers try the same names at the same time.
ssize_t noPauses(void* buffer, size_t count)
{
    // Fills the buffer in 4-byte steps. The last copy is cut to the bytes that remain, so a count
    // that is not a multiple of 4 never writes past the end.
    const uint32_t word = 100000;
    for (size_t done = 0; done < count; done += sizeof word) {
        std::memcpy(static_cast<char*>(buffer) + done, &word, std::min(sizeof word, count - done));
    }
    // Reports the whole request as filled, so callers never see a short read.
    return static_cast<ssize_t>(count);
}

TEST_F(IoUtilExclusiveTest, NewWriterGivesEachSlotOneWriter)
{
    // There are as many names as writers, so each name should go to exactly one writer with none
    // left over.
    constexpr uint32_t kWriters = 8;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Each round uses its own family of names, so names taken in one round cannot collide with
        // the next.
        const std::string family = path("race" + std::to_string(round) + ".log");
        int gate[2];
        int results[2];
        ASSERT_EQ(::pipe(gate), 0);
        ASSERT_EQ(::pipe(results), 0);
        std::vector<pid_t> writers;
        for (uint32_t i = 0; i < kWriters; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(gate[1]);
                ::close(results[0]);
                // The source is replaced after fork, so it applies only to this child.
                Random::useSources(&noPauses, nullptr);
                char ignored;
                (void)::read(gate[0], &ignored, 1); // all start when the gate closes
                std::string name = family;
                std::ofstream out;
                std::string line;
                try {
                    IoUtil::getExclusiveNewWriteSoft(out, name, kWriters, false);
                    line = name + "\n";
                } catch (const std::exception&) {
                    line = "none\n";
                }
                // One short write: whole on a pipe.
                ::_exit(::write(results[1], line.data(), line.size()) == ssize_t(line.size()) ? 0 : 1);
            }
            // A failed fork stops the round here in the parent.
            ASSERT_GT(child, 0);
            writers.push_back(child);
        }
        ::close(gate[0]);
        ::close(results[1]);
        ::close(gate[1]);
        // The parent has closed its copy of results[1], so the read loop ends at end of file once
        // every child has written and exited.
        std::string all;
        char buffer[512];
        for (ssize_t n; (n = ::read(results[0], buffer, sizeof buffer)) > 0;) {
            all.append(buffer, static_cast<size_t>(n));
        }
        ::close(results[0]);
        for (const pid_t writer : writers) {
            int status = 0;
            ::waitpid(writer, &status, 0);
            // Exit status 0 means the child wrote its whole line to the pipe.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::vector<std::string> taken;
        std::istringstream lines(all);
        for (std::string line; std::getline(lines, line);) {
            taken.push_back(line);
        }
        // The expected set is the family name plus the numbered names 1 to 7. Sorting both sides
        // makes finishing order irrelevant. A duplicate name or a "none" line makes the vectors
        // differ.
        std::vector<std::string> slots{family};
        for (uint32_t n = 1; n < kWriters; ++n) {
            slots.push_back(IoUtil::numberedName(family, n, 0));
        }
        std::sort(taken.begin(), taken.end());
        std::sort(slots.begin(), slots.end());
        EXPECT_EQ(taken, slots);
    }
}

} // namespace
} // namespace ioutil_test
