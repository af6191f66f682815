#pragma once
// Test helpers for log output: capture what is written to standard error
// (fd 2) and put the process-wide log state back after a test.
#include <ace/Log_Msg.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "LogUtil.h"

namespace vlqtest {

// Redirects a file descriptor (standard error unless told otherwise) to a
// temporary file from construction until text() or the destructor.
class FdCapture {
public:
    explicit FdCapture(int fd = 2) : fd_(fd)
    {
        char name[] = "/tmp/vlq-capture-XXXXXX";
        file_ = ::mkstemp(name);
        path_ = name;
        flushAll();
        saved_ = ::dup(fd_);
        ::dup2(file_, fd_);
    }
    ~FdCapture()
    {
        restore();
        ::close(file_);
        ::unlink(path_.c_str());
    }
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;
    // Everything written so far; ends the capture.
    std::string text()
    {
        restore();
        std::ifstream in(path_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    static void flushAll()
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }
    void restore()
    {
        if (saved_ >= 0) {
            flushAll();
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
        }
    }
    int fd_;
    int file_ = -1;
    int saved_ = -1;
    std::string path_;
};

using StderrCapture = FdCapture;

// Saves the process mask, the default logger's own mask and the process-wide
// flags, and restores them (and the default logger's stream) at the end.
class LogStateGuard {
public:
    LogStateGuard()
        : logger_(LogUtil::defaultLogMsg()),
          processMask_(logger_->priority_mask(ACE_Log_Msg::PROCESS)),
          ownMask_(logger_->priority_mask(ACE_Log_Msg::THREAD)),
          flags_(logger_->flags()),
          stream_(logger_->msg_ostream())
    {
    }
    ~LogStateGuard()
    {
        logger_->priority_mask(processMask_, ACE_Log_Msg::PROCESS);
        logger_->priority_mask(ownMask_, ACE_Log_Msg::THREAD);
        logger_->clr_flags(~0UL);
        logger_->set_flags(flags_);
        logger_->msg_ostream(stream_);
    }
    static void setMasks(unsigned long mask)
    {
        LogUtil::defaultLogMsg()->priority_mask(mask, ACE_Log_Msg::PROCESS);
        LogUtil::defaultLogMsg()->priority_mask(mask, ACE_Log_Msg::THREAD);
    }

private:
    ACE_Log_Msg* logger_;
    unsigned long processMask_;
    unsigned long ownMask_;
    unsigned long flags_;
    std::ostream* stream_;
};

// A second logger whose lines go to a string stream.
class StreamLogger {
public:
    StreamLogger() { logger_.msg_ostream(&out_); }
    ~StreamLogger() { logger_.msg_ostream(nullptr); }
    ACE_Log_Msg* get() { return &logger_; }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
    ACE_Log_Msg logger_;
};

} // namespace vlqtest
