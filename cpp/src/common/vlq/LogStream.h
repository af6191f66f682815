#pragma once
// VLQ::LogStream builds one log line at a time with stream insertion:
//   s.start(LogUtil::INF, "Class::method"); s << "text " << 42 << std::endl; s.flush();
// The line is written through LogUtil with the usual tag, process, thread and
// time prefix. While the line's level is masked every insertion is skipped.
// A stream may be forced (write every line whatever the masks) or rate-limited
// (each line offered to the process-wide log rate limiter first).
// Each thread has its own stream (threadInstance); a stream is not locked.
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "String.h"

class ACE_Log_Msg;

namespace VLQ {

class LogStream {
public:
    explicit LogStream(bool forced = false, bool rateLimited = false, ACE_Log_Msg* logger = nullptr);
    virtual ~LogStream() = default;
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    // The calling thread's own stream (not forced, not rate-limited, default
    // logger). It stays usable for the whole life of the thread.
    static LogStream& threadInstance();
    // The same stream as a shared pointer, for components that keep a weak
    // reference to the stream they were lent.
    static std::shared_ptr<LogStream> threadInstancePtr();

    // Begins a line; text still buffered from an unflushed line is discarded.
    void start(int priority, const std::string& label);

    template <class T>
    LogStream& operator<<(const T& value)
    {
        if (enabled_) {
            try {
                buffer_ << value;
            } catch (const std::ios_base::failure& e) {
                reportPrintFailure(e);
            }
        }
        return *this;
    }
    LogStream& operator<<(std::ostream& (*manipulator)(std::ostream&));

    // Writes the buffered text as one line (nothing when empty), then resets.
    virtual void flush();
    virtual bool isSuppressed();
    virtual void reset();
    bool isEmpty() const;

    void reportPrintFailure(const std::exception& e);
    LogStream& force();
    LogStream& checkRateLimit();

    int getPriority() const { return priority_; }
    const std::string& getLabel() const { return label_; }
    bool isEnabled() const { return enabled_; }
    ACE_Log_Msg* getLogger() const { return logger_; }
    // For tests that make insertions fail.
    std::ostringstream& buffer() { return buffer_; }

private:
    std::ostringstream buffer_;
    std::string label_;
    int priority_;
    bool enabled_;
    bool printFailureReported_;
    bool forced_;
    bool limited_;
    bool defaultForced_;
    bool rateLimitedMode_;
    ACE_Log_Msg* logger_;
};

} // namespace VLQ
