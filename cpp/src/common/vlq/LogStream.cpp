#include "LogStream.h"

#include <pthread.h>

#include <iostream>

#include "LogUtil.h"
#include "RateLimiter.h"

namespace VLQ {

namespace {

const char* tagOf(int priority)
{
    switch (priority) {
    case LogUtil::TRC: return "TRC";
    case LogUtil::DBG: return "DBG";
    case LogUtil::INF: return "INF";
    case LogUtil::NTC: return "NTC";
    case LogUtil::WRN: return "WRN";
    case LogUtil::ERR: return "ERR";
    case LogUtil::CRI: return "CRI";
    case LogUtil::ALT: return "ALT";
    case LogUtil::EMG: return "EMG";
    default: return "";
    }
}

// The thread's stream and a fast pointer to it. When the holder is destroyed
// at thread exit, the pointer is cleared so that a late user on the thread
// (a destructor running after it) never reaches a freed stream.
thread_local LogStream* threadStream = nullptr;
thread_local bool threadStreamGone = false;

struct ThreadStreamHolder {
    std::shared_ptr<LogStream> stream;
    ~ThreadStreamHolder()
    {
        threadStream = nullptr;
        threadStreamGone = true;
    }
};
thread_local ThreadStreamHolder threadStreamHolder;

// The stream of lines logged on a thread after its own stream is gone (by
// destructors that run at thread exit). A pthread key owns it: the key's
// destructor runs after every thread_local destructor of the thread, and a
// stream made again by a later key destructor is freed in the next round.
// On the main thread keys are not cleaned at exit; the stream stays
// reachable until the process ends.
void deleteLateStream(void* stream)
{
    delete static_cast<LogStream*>(stream);
}

struct LateStreamKey {
    pthread_key_t key{};
    bool valid = ::pthread_key_create(&key, &deleteLateStream) == 0;
};

LogStream* lateStream()
{
    static const LateStreamKey owner;
    if (owner.valid) {
        if (auto* stream = static_cast<LogStream*>(::pthread_getspecific(owner.key))) {
            return stream;
        }
        auto fresh = std::make_unique<LogStream>();
        if (::pthread_setspecific(owner.key, fresh.get()) == 0) {
            return fresh.release();
        }
    }
    // Nothing to own it (no key could be had): it outlives the thread.
    thread_local LogStream* unowned = nullptr;
    return unowned ? unowned : (unowned = new LogStream());
}

} // namespace

LogStream::LogStream(bool forced, bool rateLimited, ACE_Log_Msg* logger)
    : priority_(LogUtil::DBG),
      enabled_(false),
      printFailureReported_(false),
      forced_(forced),
      limited_(false),
      defaultForced_(forced),
      rateLimitedMode_(rateLimited),
      logger_(logger ? logger : LogUtil::defaultLogMsg())
{
}

LogStream& LogStream::threadInstance()
{
    if (threadStream) {
        return *threadStream;
    }
    return *threadInstancePtr();
}

std::shared_ptr<LogStream> LogStream::threadInstancePtr()
{
    if (!threadStreamGone) {
        if (!threadStreamHolder.stream) {
            threadStreamHolder.stream = std::make_shared<LogStream>();
            threadStream = threadStreamHolder.stream.get();
        }
        return threadStreamHolder.stream;
    }
    // The thread is ending: a stream of its own for the last lines.
    return std::shared_ptr<LogStream>(lateStream(), [](LogStream*) {});
}

void LogStream::start(int priority, const std::string& label)
{
    if (!isEmpty()) {
        reset();
    }
    priority_ = priority;
    label_ = label;
    enabled_ = !isSuppressed();
}

LogStream& LogStream::operator<<(std::ostream& (*manipulator)(std::ostream&))
{
    if (enabled_) {
        try {
            buffer_ << manipulator;
        } catch (const std::ios_base::failure& e) {
            reportPrintFailure(e);
        }
    }
    return *this;
}

bool LogStream::isSuppressed()
{
    if (!forced_ && !LogUtil::isEnabledFor(logger_, priority_)) {
        return true;
    }
    if (!rateLimitedMode_) {
        return false;
    }
    if (!forced_ && !LogUtil::isEnabledOrAlways(logger_, priority_)) {
        limited_ = true;
        return true;
    }
    const bool allowed = LogRateLimiter::rateLimiter(logger_, label_);
    limited_ = !allowed;
    return !allowed;
}

void LogStream::flush()
{
    const std::string text = buffer_.str();
    if (!text.empty()) {
        // Label and text are arguments, so a "%" or "$$" in them stays as it is.
        if (label_.empty()) {
            forced_ ? LogUtil::logPriorityAlwaysTo(logger_, priority_, "%s", text.c_str())
                    : LogUtil::logPriorityTo(logger_, priority_, "%s", text.c_str());
        } else {
            const char* format = "%s$$I ($$P|$$t|$$D %s) %s";
            forced_ ? LogUtil::logPriorityAlwaysTo(logger_, priority_, format, tagOf(priority_), label_.c_str(),
                                                   text.c_str())
                    : LogUtil::logPriorityTo(logger_, priority_, format, tagOf(priority_), label_.c_str(),
                                             text.c_str());
        }
    }
    reset();
}

void LogStream::reset()
{
    buffer_.str(std::string());
    buffer_.clear();
    label_.clear();
    priority_ = LogUtil::DBG;
    forced_ = defaultForced_;
    limited_ = rateLimitedMode_;
    enabled_ = false;
    printFailureReported_ = false;
}

bool LogStream::isEmpty() const
{
    return buffer_.str().empty();
}

void LogStream::reportPrintFailure(const std::exception& e)
{
    if (!printFailureReported_) {
        std::cerr << "LogStream::print() caught std:::ios_base::failure " << e.what() << std::endl;
        printFailureReported_ = true;
    }
}

LogStream& LogStream::force()
{
    if (!limited_) {
        enabled_ = true;
        forced_ = true;
    }
    return *this;
}

LogStream& LogStream::checkRateLimit()
{
    if (!limited_) {
        const bool answer = (forced_ || LogUtil::isEnabledOrAlways(logger_, priority_))
                                ? LogRateLimiter::rateLimiter(logger_, label_)
                                : false;
        enabled_ = answer;
        limited_ = true;
    }
    return *this;
}

} // namespace VLQ
