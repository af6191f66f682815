#pragma once
// A line builder whose lines go to a string instead of standard error.
#include <ace/Log_Msg.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LogStream.h"

namespace httptest {

// One written line: "TAG (pid|tid|date time Label) message".
struct LogLine {
    std::string tag;
    std::string label;
    std::string message;
};

class StreamLog {
public:
    StreamLog() : savedFlags_(logger_.flags())
    {
        logger_.msg_ostream(&out_);
        logger_.clr_flags(ACE_Log_Msg::STDERR);
        logger_.set_flags(ACE_Log_Msg::OSTREAM);
    }
    // The flags are process-wide: put them back for the tests that follow.
    ~StreamLog()
    {
        logger_.msg_ostream(nullptr);
        logger_.clr_flags(~0UL);
        logger_.set_flags(savedFlags_);
    }
    StreamLog(const StreamLog&) = delete;
    StreamLog& operator=(const StreamLog&) = delete;

    VLQ::LogStream& stream() { return stream_; }
    // Everything written so far.
    std::string text() const { return out_.str(); }
    void clear() { out_.str(std::string()); }
    // The written lines, split into their parts; a line of another shape
    // comes back whole as the message.
    std::vector<LogLine> lines() const
    {
        static const std::regex shape(R"(([A-Z]{3}) \(\d+\|\d+\|\S+ \S+ (\S+)\) (.*))");
        std::vector<LogLine> result;
        std::istringstream in(out_.str());
        std::string line;
        std::smatch match;
        while (std::getline(in, line)) {
            if (std::regex_match(line, match, shape))
                result.push_back({match[1], match[2], match[3]});
            else
                result.push_back({"", "", line});
        }
        return result;
    }

private:
    std::ostringstream out_;
    ACE_Log_Msg logger_;
    unsigned long savedFlags_;
    VLQ::LogStream stream_{false, false, &logger_};
};

} // namespace httptest
