#pragma once
// Shared by the IoUtil tests: a fresh temporary folder that is also the
// working directory while a test runs, standard error of a block (where
// the log writes), and the check of a thrown VLQ::FileOpenFailure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "Exceptions.h"
#include "IoUtil.h"
#include "LogCapture.h"

namespace ioutil_test {

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline struct stat statOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Standard error of the block.
inline std::string captureStderr(const std::function<void()>& block)
{
    vlqtest::StderrCapture capture;
    block();
    return capture.text();
}

// Runs `action`, which must throw a FileOpenFailure from the fixed source
// place with this line, label, path and errno; returns its standard error.
inline std::string expectOpenFailure(const std::function<void()>& action, unsigned line, const std::string& method,
                                     const std::string& path, int error)
{
    return captureStderr([&] {
        try {
            action();
            ADD_FAILURE() << "no exception for " << path;
        } catch (const VLQ::FileOpenFailure& e) {
            EXPECT_STREQ(e.getFile(), "cpp/src/common/vlq/IoUtil");
            EXPECT_EQ(e.getLine(), line);
            EXPECT_EQ(e.getMethod(), method);
            EXPECT_EQ(e.getPath(), path);
            EXPECT_EQ(e.getMessage(), path + ": failed to open");
            EXPECT_EQ(e.getErrno(), error) << std::strerror(e.getErrno());
        }
    });
}

// A log line of this level and label holding exactly `text`.
inline ::testing::AssertionResult hasLogLine(const std::string& log, const std::string& level,
                                             const std::string& label, const std::string& text)
{
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end;
        const std::string line = log.substr(start, end - start);
        const std::string tail = " " + label + ") " + text;
        if (line.rfind(level + " ", 0) == 0 && line.size() >= tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
            return ::testing::AssertionSuccess();
        }
        start = end + 1;
    }
    return ::testing::AssertionFailure() << "no " << level << " line '" << label << ") " << text << "' in:\n" << log;
}

// Each test runs in its own temporary folder as working directory; it must
// be the working directory still when the test ends.
class IoUtilFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        before_ = std::filesystem::current_path();
        char pattern[] = "/tmp/ioutil-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::current_path(root_);
        oldMask_ = ::umask(022);
    }

    void TearDown() override
    {
        ::umask(oldMask_);
        expectCwdKept();
        std::filesystem::current_path(before_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    void expectCwdKept() const { EXPECT_EQ(std::filesystem::current_path(), root_); }

    std::string path(const std::string& name) const { return root_ + "/" + name; }

    std::string root_;

private:
    std::filesystem::path before_;
    mode_t oldMask_ = 022;
};

} // namespace ioutil_test
