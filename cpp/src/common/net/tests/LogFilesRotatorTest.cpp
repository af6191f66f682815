// The log-file rotator on real files in a temporary folder: numbered copies,
// closed and held-open files, the legacy folder of the log directory.
#include <ace/Log_Msg.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "IoUtilFixture.h"
#include "LogCapture.h"
#include "LogDirectory.h"
#include "LogFilesRotator.h"
#include "ScratchDir.h"

using VLQ::LogFilesRotator;

namespace {

// The marker works both ways. layOut writes no file for it, and readAll returns it for a file it
// cannot open, so expected vectors use M to mean "absent".
const char* const kMissing = "-";
const std::string M = kMissing;
// At 12 bytes it exceeds the 5- and 8-byte limits used below. It does not exceed a 12-byte limit,
// which the UnderTheLimit case uses to show that a file equal to its limit stays put.
const std::string kLive = "live-content"; // 12 bytes

std::string readAll(const std::filesystem::path& path)
{
    // Any failure to open, most often a file that does not exist, reads as kMissing rather than as
    // empty text.
    std::ifstream in(path);
    if (!in) {
        return kMissing;
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string numbered(const std::filesystem::path& live, size_t n)
{
    // Index 0 is the live path itself. For live "app.log" and n 3 the result is "app.log.3".
    return n == 0 ? live.string() : live.string() + "." + std::to_string(n);
}

// contents[0] is the live file, contents[n] "<live>.n"; "-" lays out nothing.
void layOut(const std::filesystem::path& live, const std::vector<std::string>& contents)
{
    // A "-" entry leaves a gap in the numbering, which lets cases such as RunEndsAtTheFirstGap
    // build broken runs.
    for (size_t n = 0; n < contents.size(); ++n) {
        if (contents[n] != kMissing) {
            std::ofstream(numbered(live, n)) << contents[n];
        }
    }
}

std::vector<std::string> contentsOf(const std::filesystem::path& live, size_t copies)
{
    std::vector<std::string> contents;
    // Returns copies + 1 entries with the live file first, so contentsOf(live, 3) has four.
    for (size_t n = 0; n <= copies; ++n) {
        contents.push_back(readAll(numbered(live, n)));
    }
    return contents;
}

LogFilesRotator::LogRotationItem closedItem(const std::string& path, unsigned maxFiles, uint64_t maxSize)
{
    // Only the path, the limits and an hour's interval are set; logger keeps its default, and
    // tests of held-open files assign it afterwards. Because of the hour, a second rotate within
    // one test is held back unless interval is changed.
    LogFilesRotator::LogRotationItem item;
    item.path = path;
    item.maxFiles = maxFiles;
    item.maxSize = maxSize;
    item.interval = ACE_Time_Value(3600);
    return item;
}

} // namespace

TEST(LogFilesRotatorShift, MakesRoomForTheNewestCopy)
{
    // Cases for shiftNumberedFiles. With a live file and maxFiles 3, the run moves up and c2,
    // which would become copy 3, is dropped. With maxFiles of 1 or 0, only copy 1 is removed and
    // copy 2 stays where it was. Without a live file nothing moves.
    const struct {
        const char* title;
        std::vector<std::string> before;
        unsigned maxFiles;
        std::vector<std::string> after; // the live file and copies 1 to 3
    } cases[] = {
        {"the unbroken run moves up one number", {"live", "c1", "c2"}, 3, {"live", M, "c1", M}},
        {"without a live file no copy is given up", {M, "c1"}, 3, {M, "c1", M, M}},
        {"one file keeps no copy", {"live", "c1", "c2"}, 1, {"live", M, "c2", M}},
        {"zero files keep no copy either", {"live", "c1", "c2"}, 0, {"live", M, "c2", M}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh folder for each case keeps one layout from leaking into the next.
        ScratchDir dir;
        const auto live = dir.path() / "app.log";
        layOut(live, c.before);
        // The returned path is "<live>.1" in every case, even when there is no live file and copy
        // 1 was left in place.
        EXPECT_EQ(LogFilesRotator::shiftNumberedFiles(live.string(), c.maxFiles), live.string() + ".1");
        EXPECT_EQ(contentsOf(live, 3), c.after);
    }
}

// One case of rotate() on a closedItem: the layout, the file and size limits, and the expected
// live file plus copies 1 to 10.
struct ClosedCase {
    const char* name;
    std::vector<std::string> before;
    unsigned maxFiles;
    uint64_t maxSize;
    std::vector<std::string> after; // the live file and copies 1 to 10
};

class LogFilesRotatorClosed : public testing::TestWithParam<ClosedCase> {};

TEST_P(LogFilesRotatorClosed, KeepsTheCopiesItShould)
{
    const ClosedCase& c = GetParam();
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
    layOut(live, c.before);
    LogFilesRotator::LogRotationItem item = closedItem(live.string(), c.maxFiles, c.maxSize);
    item.rotate();
    EXPECT_EQ(contentsOf(live, 10), c.after);
    // lastRotation is checked in every case, including those where nothing moved, so rotate
    // records the time of the check whether or not it rotated.
    EXPECT_NE(item.lastRotation, ACE_Time_Value::zero);
}

// The cases in order. A full run of ten drops c9, so nine copies remain. A shorter run just moves
// up. 12 bytes against a 12-byte limit stay. maxFiles 1 deletes the live file and leaves c1. A
// zero limit leaves a closed file alone. A missing live file moves nothing. Only the unbroken run
// from copy 1 shifts, so c1 fills the gap at copy 2 while c3 keeps number 3. The lambda turns each
// name field into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFilesRotatorClosed,
    testing::Values(
        ClosedCase{"TenFilesRunFull", {kLive, "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"}, 10, 5,
                   {M, kLive, "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", M}},
        ClosedCase{"FewerCopiesThanTheLimit", {kLive, "c1", "c2"}, 10, 5, {M, kLive, "c1", "c2", M, M, M, M, M, M, M}},
        ClosedCase{"UnderTheLimit", {kLive, "c1"}, 10, 12, {kLive, "c1", M, M, M, M, M, M, M, M, M}},
        ClosedCase{"OneFileKeptIsDeleted", {kLive, "c1"}, 1, 5, {M, "c1", M, M, M, M, M, M, M, M, M}},
        ClosedCase{"ZeroLimitNeverRotatesAClosedFile", {kLive}, 10, 0, {kLive, M, M, M, M, M, M, M, M, M, M}},
        ClosedCase{"MissingLiveFileKeepsItsCopies", {M, "c1", "c2"}, 10, 5, {M, "c1", "c2", M, M, M, M, M, M, M, M}},
        ClosedCase{"RunEndsAtTheFirstGap", {kLive, "c1", M, "c3"}, 10, 5, {M, kLive, "c1", "c3", M, M, M, M, M, M, M}}),
    [](const testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

TEST(LogFilesRotatorItem, ChecksAtMostOncePerInterval)
{
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
    layOut(live, {"small"});
    LogFilesRotator::LogRotationItem item = closedItem(live.string(), 5, 8);
    item.rotate(); // under the limit, yet the interval starts now
    layOut(live, {kLive});
    // kLive's 12 bytes exceed the 8-byte limit, but the hour since the first check has not passed,
    // so this call leaves the file alone.
    item.rotate();
    EXPECT_EQ(contentsOf(live, 1), (std::vector<std::string>{kLive, M}));

    // A zero interval makes the next check due at once, so the 12-byte file moves to copy 1.
    item.interval = ACE_Time_Value::zero;
    item.rotate();
    EXPECT_EQ(contentsOf(live, 1), (std::vector<std::string>{M, kLive}));
}

TEST(LogFilesRotatorClosedFile, MovesWhateverItsSize)
{
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
    // rotateClosedFile takes no size limit, so even the one-byte file "x" moves to copy 1, and c1
    // moves to copy 2.
    layOut(live, {"x", "c1"});
    LogFilesRotator::rotateClosedFile(live.string(), 3);
    EXPECT_EQ(contentsOf(live, 3), (std::vector<std::string>{M, "x", "c1", M}));
    LogFilesRotator::rotateClosedFile(live.string(), 3); // nothing left to move
    EXPECT_EQ(contentsOf(live, 3), (std::vector<std::string>{M, "x", "c1", M}));
}

TEST(LogFilesRotatorStream, ReopensTheStreamOnANewFile)
{
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
    std::ofstream out(live);
    out << kLive << std::flush;
    LogFilesRotator::rotateStream(out, live.string(), 3, 100); // under the limit
    // At a 5-byte limit the 12 bytes move to copy 1 and the stream is reopened on a new live file,
    // so afterwards the live file holds only "next".
    LogFilesRotator::rotateStream(out, live.string(), 3, 5);
    out << "next" << std::flush;
    EXPECT_EQ(contentsOf(live, 2), (std::vector<std::string>{"next", kLive, M}));
}

namespace {

// A logger of its own writing to an ofstream on the path; the process-wide
// flags let its lines reach only that stream. For a child process.
struct FileLogger {
    // The true argument gives the logger the heap stream to own. All process-wide flags are
    // cleared before OSTREAM is set, so no line also reaches stderr, and every priority is
    // unmasked. None of this is undone, which is why it is used only in a child process.
    explicit FileLogger(const std::string& path) : out(new std::ofstream(path, std::ios::app))
    {
        logger.msg_ostream(out, true);
        ACE_Log_Msg::instance()->clr_flags(~0UL);
        ACE_Log_Msg::instance()->set_flags(ACE_Log_Msg::OSTREAM);
        vlqtest::LogStateGuard::setMasks(~0UL);
    }
    std::ofstream* out;
    ACE_Log_Msg logger;
};

// Sends the default logger's lines to an ofstream on the path and nowhere
// else, as the default-logging start-up does. For a child process.
std::ostream& logDefaultTo(const std::string& path)
{
    // Works like FileLogger, but for the default logger. The returned reference lets the caller
    // flush before reading the file back.
    auto* out = new std::ofstream(path, std::ios::app);
    LogUtil::defaultLogMsg()->msg_ostream(out, true);
    ACE_Log_Msg::instance()->clr_flags(~0UL);
    ACE_Log_Msg::instance()->set_flags(ACE_Log_Msg::OSTREAM);
    vlqtest::LogStateGuard::setMasks(~0UL);
    return *out;
}

} // namespace

TEST(LogFilesRotatorOpenFile, LosesNoLineWhileTheFileMoves)
{
    ScratchDir dir;
    const std::string live = (dir.path() / "app.log").string();
    // A writer thread logs 3000 numbered lines while this thread rotates the held-open file with a
    // zero limit, so each call moves the file. Rotations stop when the writer finishes or after
    // kFiles - 2, that is 198. With 200 files kept, no copy holding lines is ever dropped, so
    // every line number must turn up exactly once across the live file and copies 1 to 199.
    constexpr int kLines = 3000;
    constexpr unsigned kFiles = 200;
    const std::string result = vlqtest::runInChild([&] {
        FileLogger file(live);
        file.logger.priority_mask(~0UL, ACE_Log_Msg::THREAD);
        std::atomic<bool> done(false);
        std::thread writer([&] {
            for (int i = 0; i < kLines; ++i) {
                LogUtil::logInfoAlwaysTo(&file.logger, "Writer::run", "line %d\n", i);
            }
            done = true;
        });
        for (unsigned rotations = 0; !done && rotations < kFiles - 2; ++rotations) {
            LogFilesRotator::rotateOpenFile(live, &file.logger, kFiles, 0);
            // The pause gives the writer time to add lines to each file between moves.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        writer.join();
        // The stream is buffered, so its tail must be flushed before the files are read.
        file.out->flush();
        std::map<int, int> seen;
        for (size_t n = 0; n < kFiles; ++n) {
            std::istringstream text(readAll(numbered(live, n)));
            for (std::string line; std::getline(text, line);) {
                // The message follows the logger's prefix, which ends in ")". 7 is the length of
                // ") line ", so substr starts at the number.
                const size_t at = line.find(") line ");
                if (at != std::string::npos) {
                    ++seen[std::stoi(line.substr(at + 7))];
                }
            }
        }
        // A copy 2 proves at least two rotations happened; without one, the report says no
        // rotation was exercised.
        std::string report = readAll(numbered(live, 2)) == kMissing ? "no rotation\n" : "";
        for (int i = 0; i < kLines; ++i) {
            // seen[i] is 0 for a lost line and 2 or more for a line written twice; both are
            // reported.
            if (seen[i] != 1) {
                report += "line " + std::to_string(i) + " seen " + std::to_string(seen[i]) + " times\n";
            }
        }
        return report;
    });
    // An empty report from the child means every line was seen exactly once.
    EXPECT_EQ(result, "");
}

TEST(LogFilesRotatorOpenFile, AFailedStreamCostsNoCopy)
{
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
    layOut(live, {kLive, "c1", "c2"});
    const std::string result = vlqtest::runInChild([&] {
        FileLogger file(live.string());
        // With the stream failed, rotateOpenFile moves nothing. The live file and both copies keep
        // their places, and no copy 3 appears.
        file.out->setstate(std::ios::failbit);
        LogFilesRotator::rotateOpenFile(live.string(), &file.logger, 3, 0);
        std::string all;
        for (const std::string& text : contentsOf(live, 3)) {
            all += text + "|";
        }
        return all;
    });
    EXPECT_EQ(result, kLive + "|c1|c2|-|");
}

TEST(LogFilesRotatorOpenFile, AFileThatCannotMoveKeepsItsLines)
{
    // Two ways for the move of the live file to fail. In the first, the folder is set to 0755, the
    // live file's owner is changed with chown, and the body runs through runAsNobody, so it may
    // write the file but may not rename entries in the folder. In the second, a non-empty
    // directory sits at "<live>.1".
    const struct {
        const char* title;
        bool asNobody; // else "<path>.1" is a non-empty directory
        std::string reason;
    } cases[] = {
        {"a writer that may not write to the folder", true, "Permission denied"},
        {"a directory in the way", false, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDir dir;
        const std::string live = (dir.path() / "app.log").string();
        layOut(live, {"kept line\n"});
        if (c.asNobody) {
            std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
            ASSERT_EQ(::chown(live.c_str(), 65534, 65534), 0);
        } else {
            std::filesystem::create_directories(live + ".1/sub");
        }
        const auto body = [&] {
            std::ostream& out = logDefaultTo(live);
            LogUtil::logInfo("T::t", "before\n");
            // The move fails, so the error is logged and the logger keeps writing to the same
            // file.
            LogFilesRotator::rotateOpenFile(live, LogUtil::defaultLogMsg(), 2, 0);
            LogUtil::logInfo("T::t", "after\n");
            out.flush();
            return readAll(live);
        };
        const std::string text = c.asNobody ? vlqtest::runAsNobody(body) : vlqtest::runInChild(body);
        VLQTEST_SKIP_IF_UNAVAILABLE(text);
        // rfind from position 0 tests that the text starts with the original line, so the file was
        // neither moved nor truncated. The lines that follow check that "before", the error and
        // "after" all landed in this one file.
        EXPECT_EQ(text.rfind("kept line\n", 0), 0u) << text;
        EXPECT_TRUE(ioutil_test::hasLogLine(text, "INF", "T::t", "before"));
        EXPECT_TRUE(ioutil_test::hasLogLine(text, "ERR", "LogFilesRotator::rotateOpenFile",
                                            "Unable to rotate file " + live + ": " + c.reason));
        EXPECT_TRUE(ioutil_test::hasLogLine(text, "INF", "T::t", "after"));
    }
}

TEST(LogFilesRotatorStream, AFileThatCannotMoveKeepsItsLines)
{
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
    std::filesystem::create_directories(live.string() + ".1/sub");
    std::ofstream out(live);
    out << kLive << std::flush;
    vlqtest::LogStateGuard state;
    vlqtest::LogStateGuard::setMasks(~0UL);
    vlqtest::StderrCapture capture;
    // Copy 1 is a non-empty directory, so the move fails. The error goes to stderr, which is
    // captured here, and the stream stays on the original file, which then holds kLive followed by
    // "next".
    LogFilesRotator::rotateStream(out, live.string(), 2, 5);
    out << "next" << std::flush;
    EXPECT_TRUE(ioutil_test::hasLogLine(capture.text(), "ERR", "LogFilesRotator::rotateStream",
                                        "Unable to rotate file " + live.string() + ": Is a directory"));
    EXPECT_EQ(readAll(live), kLive + "next");
}

TEST(LogFilesRotatorOpenFile, ADeletedFileIsReopened)
{
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
    layOut(live, {M, "c1"});
    const std::string text = vlqtest::runInChild([&] {
        std::ostream& before = logDefaultTo(live.string());
        LogUtil::logInfo("T::t", "before\n");
        before.flush();
        // The logger still holds the removed file open, so "before" exists only in that unlinked
        // file.
        std::filesystem::remove(live);
        // Held open with no size limit: checked at every interval.
        LogFilesRotator::LogRotationItem item = closedItem(live.string(), 3, 0);
        item.logger = LogUtil::defaultLogMsg();
        item.interval = ACE_Time_Value::zero;
        // Finding the live file gone, rotate reopens it and logs the notice into the new file.
        item.rotate();
        LogUtil::logInfo("T::t", "after\n");
        LogUtil::defaultLogMsg()->msg_ostream()->flush();
        return readAll(live);
    });
    const std::string reopened = "Reopened log file " + live.string() + ": it was missing";
    EXPECT_TRUE(ioutil_test::hasLogLine(text, "INF", "LogFilesRotator::rotateOpenFile", reopened));
    // The first and last matches coincide, so the notice was logged only once.
    EXPECT_EQ(text.find(reopened), text.rfind(reopened)) << text;
    EXPECT_TRUE(ioutil_test::hasLogLine(text, "INF", "T::t", "after"));
    // The reopened file starts empty, because "before" went to the removed one.
    EXPECT_EQ(text.find("before"), std::string::npos) << text;
    // A missing file is over no limit: no copy moved.
    EXPECT_EQ(readAll(numbered(live, 1)), "c1");
    EXPECT_EQ(readAll(numbered(live, 2)), M);
}

TEST(LogFilesRotatorOpenFile, ZeroLimitRotatesAtEveryInterval)
{
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
    const std::string result = vlqtest::runInChild([&] {
        FileLogger file(live.string());
        // The file is held open with a zero limit, so it is moved at every due check. After two
        // rotations, "first" is in copy 2, "second" in copy 1 and "third" in the live file.
        LogFilesRotator::LogRotationItem item = closedItem(live.string(), 5, 0);
        item.logger = &file.logger;
        item.interval = ACE_Time_Value::zero;
        for (const char* text : {"first\n", "second\n"}) {
            LogUtil::logInfoAlwaysTo(&file.logger, "T::t", "%s", text);
            item.rotate();
        }
        LogUtil::logInfoAlwaysTo(&file.logger, "T::t", "third\n");
        file.out->flush();
        std::string all;
        for (size_t n : {0, 1, 2}) {
            const std::string text = readAll(numbered(live, n));
            // Each file holds one line. Cutting at ") " drops the logger's prefix and keeps the
            // message.
            all += text.substr(text.find(") ") + 2);
        }
        return all;
    });
    EXPECT_EQ(result, "third\nsecond\nfirst\n");
}

class LogFilesRotatorLegacy : public testing::Test {
protected:
    // Each test points the log directory at its own scratch folder and clears it afterwards.
    void SetUp() override { VLQ::setLogDirectory(dir.path().string()); }
    void TearDown() override { VLQ::setLogDirectory(""); }

    std::string constructAndCapture()
    {
        vlqtest::LogStateGuard state;
        vlqtest::LogStateGuard::setMasks(~0UL);
        vlqtest::StderrCapture capture;
        {
            // The inner scope builds and destroys a rotator while stderr is captured, so the
            // capture holds whatever it logged.
            LogFilesRotator rotator;
        }
        return capture.text();
    }

    ScratchDir dir;
};

TEST_F(LogFilesRotatorLegacy, RemovesTheLegacyFolderWithEverythingInIt)
{
    // A nested file checks that the folder is removed along with everything it contains.
    std::filesystem::create_directories(dir.path() / "kestrelmap" / "sub");
    dir.write("kestrelmap/sub/old.log", "old");
    const std::string log = constructAndCapture();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "kestrelmap"));
    EXPECT_NE(log.find("LogFilesRotator::LogFilesRotator) Retired legacy " + (dir.path() / "kestrelmap").string() +
                       " directory\n"),
              std::string::npos)
        << log;
}

TEST_F(LogFilesRotatorLegacy, WithoutTheFolderSaysNothingOfIt)
{
    EXPECT_EQ(constructAndCapture().find("legacy"), std::string::npos);
}

TEST_F(LogFilesRotatorLegacy, ALinkInItsPlaceGoesButNotWhatItNames)
{
    ScratchDir outside;
    outside.write("keep.txt", "keep");
    // The legacy name is a link to a folder outside the log directory. The rotator removes the
    // link and leaves keep.txt in place.
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "kestrelmap");
    constructAndCapture();
    EXPECT_EQ(readAll(outside.path() / "keep.txt"), "keep");
    // symlink_status looks at the link itself, not at its target.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / "kestrelmap")));
}

namespace {

// Makes the protected stopPasses callable from a test.
class StoppableRotator : public LogFilesRotator {
public:
    using LogFilesRotator::stopPasses;
};

// A rotator's log directory in a scratch folder, and a live file there over
// a limit of 5 bytes.
class LogFilesRotatorItems : public testing::Test {
protected:
    void SetUp() override
    {
        VLQ::setLogDirectory(dir.path().string());
        // kLive's 12 bytes are over the fixture's limit of 5.
        layOut(live, {kLive});
    }
    void TearDown() override { VLQ::setLogDirectory(""); }

    ScratchDir dir;
    // Declared after dir so that its initializer can use dir.path(), since members are initialized
    // in declaration order.
    const std::filesystem::path live = dir.path() / "app.log";
};

} // namespace

TEST_F(LogFilesRotatorItems, AStoppedRotatorChecksNothing)
{
    StoppableRotator rotator;
    // addFile checks at once, which moves the 12-byte file to copy 1.
    rotator.addFile(live.string(), nullptr, 3, 5, ACE_Time_Value::zero);
    layOut(live, {"second-content"});
    // After stopPasses the timeout runs no pass, so the 14-byte second file stays live even though
    // it is over the limit.
    rotator.stopPasses();
    rotator.onTimeout();
    EXPECT_EQ(contentsOf(live, 2), (std::vector<std::string>{"second-content", kLive, M}));
}

TEST_F(LogFilesRotatorItems, AddChecksAtOnceAndTimeoutsCheckAgain)
{
    LogFilesRotator rotator;
    rotator.addFile(live.string(), nullptr, 3, 5, ACE_Time_Value::zero);
    EXPECT_EQ(contentsOf(live, 1), (std::vector<std::string>{M, kLive}));
    // items() is keyed by path, and holds one entry for the added file.
    ASSERT_EQ(rotator.items().count(live.string()), 1u);

    layOut(live, {"second-content"});
    // The zero interval makes this timeout due, so the new file moves to copy 1 and kLive goes up
    // to copy 2.
    rotator.onTimeout();
    EXPECT_EQ(contentsOf(live, 2), (std::vector<std::string>{M, "second-content", kLive}));

    // After removeFile the path is no longer checked, so the over-limit third file stays live.
    rotator.removeFile(live.string());
    layOut(live, {"third-content"});
    rotator.onTimeout();
    EXPECT_EQ(readAll(live), "third-content");
}
