// The log-file rotator on real files in a temporary folder: numbered copies,
// closed and held-open files, the legacy folder of the log directory.
#include <ace/Log_Msg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "LogDirectory.h"
#include "LogFilesRotator.h"
#include "ScratchDir.h"

using VLQ::LogFilesRotator;

namespace {

const char* const kMissing = "-";

std::string readAll(const std::filesystem::path& path)
{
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
    return n == 0 ? live.string() : live.string() + "." + std::to_string(n);
}

// contents[0] is the live file, contents[n] "<live>.n"; "-" lays out nothing.
void layOut(const std::filesystem::path& live, const std::vector<std::string>& contents)
{
    for (size_t n = 0; n < contents.size(); ++n) {
        if (contents[n] != kMissing) {
            std::ofstream(numbered(live, n)) << contents[n];
        }
    }
}

std::vector<std::string> contentsOf(const std::filesystem::path& live, size_t copies)
{
    std::vector<std::string> contents;
    for (size_t n = 0; n <= copies; ++n) {
        contents.push_back(readAll(numbered(live, n)));
    }
    return contents;
}

LogFilesRotator::LogRotationItem closedItem(const std::string& path, unsigned maxFiles, uint64_t maxSize)
{
    LogFilesRotator::LogRotationItem item;
    item.path = path;
    item.maxFiles = maxFiles;
    item.maxSize = maxSize;
    item.interval = ACE_Time_Value(3600);
    return item;
}

} // namespace

TEST(LogFilesRotatorShift, MovesTheUnbrokenRunUpOneNumber)
{
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
    layOut(live, {"live", "c1", "c2"});
    EXPECT_EQ(LogFilesRotator::shiftNumberedFiles(live.string(), 3), live.string() + ".1");
    EXPECT_EQ(contentsOf(live, 3), (std::vector<std::string>{"live", kMissing, "c1", kMissing}));
}

TEST(LogFilesRotatorShift, WithoutALiveFileGivesUpNoCopy)
{
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
    layOut(live, {kMissing, "c1"});
    LogFilesRotator::shiftNumberedFiles(live.string(), 3);
    EXPECT_EQ(readAll(numbered(live, 1)), "c1");
}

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
    EXPECT_NE(item.lastRotation, ACE_Time_Value::zero);
}

const std::string kLive = "live-content"; // 12 bytes
const std::string M = kMissing;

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
    item.rotate();
    EXPECT_EQ(contentsOf(live, 1), (std::vector<std::string>{kLive, M}));

    item.interval = ACE_Time_Value::zero;
    item.rotate();
    EXPECT_EQ(contentsOf(live, 1), (std::vector<std::string>{M, kLive}));
}

TEST(LogFilesRotatorClosedFile, MovesWhateverItsSize)
{
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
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
    LogFilesRotator::rotateStream(out, live.string(), 3, 5);
    out << "next" << std::flush;
    EXPECT_EQ(contentsOf(live, 2), (std::vector<std::string>{"next", kLive, M}));
}

namespace {

// A logger of its own writing to an ofstream on the path; the process-wide
// flags let its lines reach only that stream. For a child process.
struct FileLogger {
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

} // namespace

TEST(LogFilesRotatorOpenFile, LosesNoLineWhileTheFileMoves)
{
    ScratchDir dir;
    const std::string live = (dir.path() / "app.log").string();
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
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        writer.join();
        file.out->flush();
        std::map<int, int> seen;
        for (size_t n = 0; n < kFiles; ++n) {
            std::istringstream text(readAll(numbered(live, n)));
            for (std::string line; std::getline(text, line);) {
                const size_t at = line.find(") line ");
                if (at != std::string::npos) {
                    ++seen[std::stoi(line.substr(at + 7))];
                }
            }
        }
        std::string report = readAll(numbered(live, 2)) == kMissing ? "no rotation\n" : "";
        for (int i = 0; i < kLines; ++i) {
            if (seen[i] != 1) {
                report += "line " + std::to_string(i) + " seen " + std::to_string(seen[i]) + " times\n";
            }
        }
        return report;
    });
    EXPECT_EQ(result, "");
}

TEST(LogFilesRotatorOpenFile, AFailedStreamCostsNoCopy)
{
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
    layOut(live, {kLive, "c1", "c2"});
    const std::string result = vlqtest::runInChild([&] {
        FileLogger file(live.string());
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

TEST(LogFilesRotatorOpenFile, ZeroLimitRotatesAtEveryInterval)
{
    ScratchDir dir;
    const auto live = dir.path() / "app.log";
    const std::string result = vlqtest::runInChild([&] {
        FileLogger file(live.string());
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
            all += text.substr(text.find(") ") + 2);
        }
        return all;
    });
    EXPECT_EQ(result, "third\nsecond\nfirst\n");
}

class LogFilesRotatorLegacy : public testing::Test {
protected:
    void SetUp() override { VLQ::setLogDirectory(dir.path().string()); }
    void TearDown() override { VLQ::setLogDirectory(""); }

    std::string constructAndCapture()
    {
        vlqtest::LogStateGuard state;
        vlqtest::LogStateGuard::setMasks(~0UL);
        vlqtest::StderrCapture capture;
        {
            LogFilesRotator rotator;
        }
        return capture.text();
    }

    ScratchDir dir;
};

TEST_F(LogFilesRotatorLegacy, RemovesTheLegacyFolderWithEverythingInIt)
{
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
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "kestrelmap");
    constructAndCapture();
    EXPECT_EQ(readAll(outside.path() / "keep.txt"), "keep");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / "kestrelmap")));
}

TEST(LogFilesRotatorItems, AddChecksAtOnceAndTimeoutsCheckAgain)
{
    ScratchDir dir;
    VLQ::setLogDirectory(dir.path().string());
    const auto live = dir.path() / "app.log";
    layOut(live, {kLive});
    {
        LogFilesRotator rotator;
        rotator.addFile(live.string(), nullptr, 3, 5, ACE_Time_Value::zero);
        EXPECT_EQ(contentsOf(live, 1), (std::vector<std::string>{M, kLive}));
        ASSERT_EQ(rotator.items().count(live.string()), 1u);

        layOut(live, {"second-content"});
        rotator.onTimeout();
        EXPECT_EQ(contentsOf(live, 2), (std::vector<std::string>{M, "second-content", kLive}));

        rotator.removeFile(live.string());
        layOut(live, {"third-content"});
        rotator.onTimeout();
        EXPECT_EQ(readAll(live), "third-content");
    }
    VLQ::setLogDirectory("");
}
