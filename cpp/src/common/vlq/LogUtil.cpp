/*
 * Implements LogUtil's logging over ACE_Log_Msg loggers, with a null logger meaning the process
 * default. A level call goes through levelLine, which tests the masks and picks a tag, then
 * logFunctionName, which pastes the tag and label before the format. logFunction takes the
 * LoggingLock, expands the "$$" directives and chooses the outputs, and formatAndWrite applies the
 * arguments and writes the line. The lockless calls skip the lock and append to the default log
 * file instead. The default logger and the file path live until the process ends.
 */
#include "LogUtil.h"

#include <ace/ACE.h>
#include <ace/Log_Msg.h>
#include <ace/Trace.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "LoggingLock.h"
#include "String.h"

namespace {

const char* prefixOf(int priority)
{
    // The prefix opens "(" after the tag and directives, and logFunctionName closes it after the
    // label. CRI, ALT, EMG and unknown levels get an empty prefix.
    switch (priority) {
    case LogUtil::ERR: return "ERR$$I ($$P|$$t|$$D ";
    case LogUtil::WRN: return "WRN$$I ($$P|$$t|$$D ";
    case LogUtil::NTC: return "NTC$$I ($$P|$$t|$$D ";
    case LogUtil::INF: return "INF$$I ($$P|$$t|$$D ";
    case LogUtil::DBG: return "DBG$$I ($$P|$$t|$$D ";
    case LogUtil::TRC: return "TRC$$I ($$P|$$t|$$D ";
    default: return "";
    }
}

ACE_Log_Msg* orDefault(ACE_Log_Msg* logger)
{
    return logger ? logger : LogUtil::defaultLogMsg();
}

// Runs one write; any exception becomes a line on std::cerr and -1.
template <class Write>
int guarded(const char* where, Write write)
{
    try {
        return write();
    } catch (const std::ios_base::failure& e) {
        std::cerr << where << ": caught std:::ios_base::failure " << e.what() << std::endl;
    } catch (const std::bad_alloc& e) {
        std::cerr << where << ": caught std::bad_alloc " << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << where << ": caught:std::exception " << e.what() << std::endl;
    } catch (...) {
        std::cerr << where << ": caught ellipsis" << std::endl;
    }
    return -1;
}

bool priorityPasses(ACE_Log_Msg* logger, int priority)
{
    // A level is one bit, and it passes when either the process or the thread mask has that bit,
    // so a thread mask can enable a level the process mask leaves off.
    return (static_cast<u_long>(priority) &
            (logger->priority_mask(ACE_Log_Msg::PROCESS) | logger->priority_mask(ACE_Log_Msg::THREAD))) != 0;
}

std::string timeText()
{
    char buffer[27] = {};
    // When no timestamp can be had, $$D becomes empty and the line is still written.
    if (ACE::timestamp(buffer, sizeof buffer) == nullptr) {
        return std::string();
    }
    return std::string(buffer); // the whole buffer: date and time
}

// Replaces the "$$" directives of a line; empty when the line is filtered out.
// A forced line passes the level test.
std::string expandDirectives(const std::string& format, ACE_Log_Msg* logger, int priority, bool forced)
{
    // Forced lines and EMG skip the mask test. An empty result also comes from an empty format,
    // and callers treat both cases as nothing to write.
    if (!forced && priority != LogUtil::EMG && !priorityPasses(logger, priority)) {
        return std::string();
    }
    std::string out;
    size_t copyFrom = 0;   // start of the text not yet copied
    size_t searchFrom = 0; // where the next "$$" is looked for
    size_t found;
    while ((found = format.find("$$", searchFrom)) != std::string::npos) {
        out.append(format, copyFrom, found - copyFrom);
        // A "$$" at the very end has no letter, so it is treated as unknown and kept.
        const char letter = found + 2 < format.size() ? format[found + 2] : '\0';
        std::string replacement;
        bool directive = true;
        switch (letter) {
        // Example: "INF$$P x" becomes "INF", then the process id, then " x".
        case 'P': replacement = std::to_string(::getpid()); break;
        case 't': replacement = std::to_string(::syscall(SYS_gettid)); break;
        case 'D': replacement = timeText(); break;
        case 'I': {
            // A nesting indent of zero or less gives no spaces.
            const int indent = ACE_Trace::get_nesting_indent();
            replacement.assign(indent > 0 ? copyFrom % static_cast<size_t>(indent) : 0, ' ');
            break;
        }
        // These become printf conversions, which formatAndWrite later fills from args, so each one
        // uses up an argument.
        case 'B': replacement = "%lu"; break;
        case 'b': replacement = "%ld"; break;
        default: directive = false; break;
        }
        if (directive) {
            out += replacement;
            copyFrom = found + 3;
            searchFrom = copyFrom + 1;
        } else {
            // An unknown letter is not replaced: "$$" is copied, and the letter stays in the text
            // still to be copied.
            out.append("$$");
            copyFrom = found + 2;
            searchFrom = copyFrom + 1;
        }
        // The directive ended the format, and there is nothing left to search.
        if (copyFrom >= format.size()) {
            break;
        }
    }
    if (copyFrom < format.size()) {
        out.append(format, copyFrom, std::string::npos);
    }
    return out;
}

int formatAndWrite(u_long flags, std::ostream* stream, const std::string& text, va_list args)
{
    // The arguments are applied only here, after the directives are expanded. An empty result
    // writes nothing and returns 0.
    const std::string line = VLQ::String<char>::expand(text.c_str(), args);
    if (line.empty()) {
        return 0;
    }
    // The count is the line's length, unless the line went to stderr, in which case it is
    // fprintf's result.
    int count = static_cast<int>(line.size());
    if (flags & ACE_Log_Msg::STDERR) {
        count = std::fprintf(stderr, "%s", line.c_str());
        std::fflush(stderr);
    }
    // The stream is written only when the OSTREAM flag is set, the stream is non-null and it is
    // good. It is flushed after every line.
    if ((flags & ACE_Log_Msg::OSTREAM) && stream && stream->good()) {
        *stream << line;
        stream->flush();
    }
    return count;
}

int logFunction(ACE_Log_Msg* logger, bool forced, int priority, const char* format, va_list args)
{
    logger = orDefault(logger);
    return guarded("::logFunction", [&] {
        // The lock on the logger is held across both the directive expansion and the writes.
        LoggingLock lock(logger);
        const std::string text = expandDirectives(format ? format : "", logger, priority, forced);
        if (text.empty()) {
            return 0;
        }
        u_long flags = logger->flags();
        if (logger != LogUtil::defaultLogMsg()) {
            // A line for another logger goes only to that logger's stream.
            flags &= ~static_cast<u_long>(ACE_Log_Msg::STDERR);
        }
        return formatAndWrite(flags, logger->msg_ostream(), text, args);
    });
}

int logFunctionName(ACE_Log_Msg* logger, bool forced, int priority, const char* prefix, const char* label,
                    const char* format, va_list args)
{
    // With no label, the prefix and ") " are dropped too, so the line is the bare format with no
    // level tag.
    if (label == nullptr || *label == '\0') {
        return logFunction(logger, forced, priority, format, args);
    }
    return guarded("::logFunctionName", [&] {
        std::ostringstream line;
        // Example: prefix "INF$$I ($$P|$$t|$$D ", label "Foo::bar" and format "x=%d" give "INF$$I
        // ($$P|$$t|$$D Foo::bar) x=%d". The label becomes format text.
        line << prefix << label << ") " << (format ? format : "");
        return logFunction(logger, forced, priority, line.str().c_str(), args);
    });
}

int levelLine(ACE_Log_Msg* logger, bool forced, int priority, const char* label, const char* format, va_list args)
{
    // An early test on the masks avoids building the line at all. logFunction tests the masks
    // again.
    if (!forced && !priorityPasses(orDefault(logger), priority)) {
        return 0;
    }
    return logFunctionName(logger, forced, priority, prefixOf(priority), label, format, args);
}

// Takes no LoggingLock. The level test runs against the default logger, unforced.
// logLocklessAlways passes EMG whatever priority it is given, so its lines pass that test.
int locklessLine(const char* where, int priority, const char* format, va_list args)
{
    return guarded(where, [&] {
        const std::string& path = LogUtil::defaultLogFile();
        // With no default log file set, nothing is written and the call returns 0.
        if (path.empty()) {
            return 0;
        }
        const std::string text = expandDirectives(format ? format : "", LogUtil::defaultLogMsg(), priority, false);
        if (text.empty()) {
            return 0;
        }
        // The file is opened for appending and closed for each line. If it cannot be opened the
        // stream is not good, so nothing is written, but the count is still the line's length.
        std::ofstream file(path, std::ios::app);
        const int count = formatAndWrite(ACE_Log_Msg::OSTREAM, &file, text, args);
        file.close();
        return count;
    });
}

} // namespace

// Each level gets four functions: the plain one, To (a given logger), Always (forced) and
// AlwaysTo. For example, VLQ_DEFINE_CORE(Error, ERR) yields logError, logErrorTo, logErrorAlways
// and logErrorAlwaysTo.
#define VLQ_DEFINE_CORE(Name, P)                                                                        \
    int LogUtil::log##Name(const char* label, const char* format, ...)                                  \
        VLQ_WITH_ARGS(format, levelLine(nullptr, false, P, label, format, args))                         \
    int LogUtil::log##Name##To(ACE_Log_Msg* logger, const char* label, const char* format, ...)         \
        VLQ_WITH_ARGS(format, levelLine(logger, false, P, label, format, args))                          \
    int LogUtil::log##Name##Always(const char* label, const char* format, ...)                          \
        VLQ_WITH_ARGS(format, levelLine(nullptr, true, P, label, format, args))                          \
    int LogUtil::log##Name##AlwaysTo(ACE_Log_Msg* logger, const char* label, const char* format, ...)   \
        VLQ_WITH_ARGS(format, levelLine(logger, true, P, label, format, args))

// When the condition is zero, the call returns 0 and does not touch the logger.
#define VLQ_DEFINE_IF(Name, P)                                                                          \
    int LogUtil::log##Name##If(int condition, const char* label, const char* format, ...)               \
        VLQ_WITH_ARGS(format, condition ? levelLine(nullptr, false, P, label, format, args) : 0)         \
    int LogUtil::log##Name##IfTo(int condition, ACE_Log_Msg* logger, const char* label, const char* format, ...) \
        VLQ_WITH_ARGS(format, condition ? levelLine(logger, false, P, label, format, args) : 0)

// The Plain form passes an empty label, so logFunctionName drops the level prefix as well:
// logErrorPlain writes no "ERR" tag. vlog##Name takes a va_list the caller has already started.
#define VLQ_DEFINE_PLAIN(Name, P)                                                                       \
    int LogUtil::log##Name##Plain(const char* format, ...)                                              \
        VLQ_WITH_ARGS(format, levelLine(nullptr, false, P, "", format, args))                            \
    int LogUtil::vlog##Name(ACE_Log_Msg* logger, bool forced, const char* label, const char* format, va_list args) \
    {                                                                                                    \
        return levelLine(logger, forced, P, label, format, args);                                        \
    }

// Error and Trace have no If form, and Trace has no Plain form.
VLQ_DEFINE_CORE(Error, ERR)
VLQ_DEFINE_CORE(Warning, WRN)
VLQ_DEFINE_CORE(Notice, NTC)
VLQ_DEFINE_CORE(Info, INF)
VLQ_DEFINE_CORE(Debug, DBG)
VLQ_DEFINE_CORE(Trace, TRC)

VLQ_DEFINE_IF(Warning, WRN)
VLQ_DEFINE_IF(Notice, NTC)
VLQ_DEFINE_IF(Info, INF)
VLQ_DEFINE_IF(Debug, DBG)

VLQ_DEFINE_PLAIN(Error, ERR)
VLQ_DEFINE_PLAIN(Warning, WRN)
VLQ_DEFINE_PLAIN(Notice, NTC)
VLQ_DEFINE_PLAIN(Info, INF)
VLQ_DEFINE_PLAIN(Debug, DBG)

int LogUtil::vlogPriority(ACE_Log_Msg* logger, bool forced, int priority, const char* format, va_list args)
{
    // The priority functions add no tag or label; the caller's format supplies them, as in
    // LogStream::flush. EMG always passes here.
    if (!forced && !isEnabledOrAlways(orDefault(logger), priority)) {
        return 0;
    }
    return logFunction(logger, forced, priority, format, args);
}

int LogUtil::logPriority(int priority, const char* format, ...)
    VLQ_WITH_ARGS(format, vlogPriority(nullptr, false, priority, format, args))
int LogUtil::logPriorityTo(ACE_Log_Msg* logger, int priority, const char* format, ...)
    VLQ_WITH_ARGS(format, vlogPriority(logger, false, priority, format, args))
int LogUtil::logPriorityAlways(int priority, const char* format, ...)
    VLQ_WITH_ARGS(format, vlogPriority(nullptr, true, priority, format, args))
int LogUtil::logPriorityAlwaysTo(ACE_Log_Msg* logger, int priority, const char* format, ...)
    VLQ_WITH_ARGS(format, vlogPriority(logger, true, priority, format, args))

int LogUtil::logWithPrefix(int priority, const char* prefix, const char* label, const char* format, ...)
    VLQ_WITH_ARGS(format, logFunctionName(nullptr, false, priority, prefix, label, format, args))
int LogUtil::logWithPrefixTo(ACE_Log_Msg* logger, int priority, const char* prefix, const char* label,
                             const char* format, ...)
    VLQ_WITH_ARGS(format, logFunctionName(logger, false, priority, prefix, label, format, args))

int LogUtil::logLockless(int priority, const char* format, ...)
    VLQ_WITH_ARGS(format, locklessLine("LogUtil::logLockless", priority, format, args))
int LogUtil::logLocklessAlways(int, const char* format, ...)
    VLQ_WITH_ARGS(format, locklessLine("LogUtil::logLocklessAlways", EMG, format, args))

bool LogUtil::isEnabled(int priority)
{
    // Uses the default logger, with no exception for EMG.
    return priorityPasses(defaultLogMsg(), priority);
}

bool LogUtil::isEnabledFor(ACE_Log_Msg* logger, int priority)
{
    return priorityPasses(orDefault(logger), priority);
}

bool LogUtil::isEnabledOrAlways(ACE_Log_Msg* logger, int priority)
{
    // EMG counts as enabled whatever the masks say.
    return priority == EMG || isEnabledFor(logger, priority);
}

ACE_Log_Msg* LogUtil::defaultLogMsg()
{
    // Built on first use and kept to the very end of the process, so that
    // lines written from other objects' destructors still have a logger.
    static ACE_Log_Msg* const logger = new ACE_Log_Msg;
    return logger;
}

void LogUtil::silence(ACE_Log_Msg* logger)
{
    // With both output flags cleared, later lines write nothing, though formatAndWrite still
    // returns their length.
    logger = orDefault(logger);
    logger->clr_flags(ACE_Log_Msg::STDERR | ACE_Log_Msg::OSTREAM);
    logger->msg_ostream(nullptr, false); // deletes a stream the logger owns
    logger->set_flags(ACE_Log_Msg::SILENT);
}

namespace {
std::string& defaultLogFilePath()
{
    // Like the default logger, it is never freed, so the lockless calls can still read it during
    // exit.
    static std::string* const path = new std::string;
    return *path;
}
} // namespace

const std::string& LogUtil::defaultLogFile()
{
    return defaultLogFilePath();
}

void LogUtil::setDefaultLogFile(const std::string& path)
{
    defaultLogFilePath() = path;
}

std::string LogUtil::defaultLogDirectory()
{
    // For example, "/a/b/x.log" gives "/a/b".
    return ACE::dirname(defaultLogFile().c_str(), '/');
}
