#pragma once
// LogUtil: the process-wide log. Static functions write levelled, labelled
// lines through one writer that holds ACE's logging lock, expands the "$$"
// directives of a line (process id, kernel thread id, local time) and writes
// to standard error and/or the logger's output stream.
//
// A line looks like "ERR (pid|tid|yyyy-mm-dd hh:mm:ss.uuuuuu Class::method) text".
// Every function returns the number of characters written, 0 when the line was
// filtered out or empty, -1 when an exception was caught while writing; none
// throws (but a rate limiter's lock failure, see RateLimiter.h).
//
// A level is enabled for a logger when its bit is in (process mask | the
// logger's own mask); 1024 (EMG) always passes the priority forms. A null
// logger means the default logger. Forced ("Always") lines are written even
// when their level is masked, without touching any mask.
#include <cstdarg>
#include <string>
#include <string_view>

#include "Printf.h"

class ACE_Log_Msg;
class RateLimiter;

// The families of one level: basic, To, Always, AlwaysTo.
#define VLQ_LOG_CORE_DECLS(Name)                                                                        \
    static int log##Name(const char* label, const char* format, ...) VLQ_PRINTF(2, 3);                   \
    static int log##Name##To(ACE_Log_Msg* logger, const char* label, const char* format, ...)            \
        VLQ_PRINTF(3, 4);                                                                                \
    static int log##Name##Always(const char* label, const char* format, ...) VLQ_PRINTF(2, 3);           \
    static int log##Name##AlwaysTo(ACE_Log_Msg* logger, const char* label, const char* format, ...)      \
        VLQ_PRINTF(3, 4);

// If, IfTo (a condition first).
#define VLQ_LOG_IF_DECLS(Name)                                                                          \
    static int log##Name##If(int condition, const char* label, const char* format, ...) VLQ_PRINTF(3, 4); \
    static int log##Name##IfTo(int condition, ACE_Log_Msg* logger, const char* label, const char* format,  \
                               ...) VLQ_PRINTF(4, 5);

// Plain (the message alone) and the va_list form.
#define VLQ_LOG_PLAIN_DECLS(Name)                                                                       \
    static int log##Name##Plain(const char* format, ...) VLQ_PRINTF(1, 2);                               \
    static int vlog##Name(ACE_Log_Msg* logger, bool forced, const char* label, const char* format,       \
                          va_list args) VLQ_PRINTF(4, 0);

// The rate-limited forms of one level (defined in LogUtilLimited.cpp).
#define VLQ_LOG_LIMITED_DECLS(Name)                                                                     \
    static int log##Name##Limited(const char* label, const char* format, ...) VLQ_PRINTF(2, 3);          \
    static int log##Name##LimitedBy(RateLimiter& limiter, const char* label, const char* format, ...)     \
        VLQ_PRINTF(3, 4);                                                                                \
    static int log##Name##LimitedTo(ACE_Log_Msg* logger, const char* label, const char* format, ...)     \
        VLQ_PRINTF(3, 4);                                                                                \
    static int log##Name##AlwaysLimited(const char* label, const char* format, ...) VLQ_PRINTF(2, 3);    \
    static int log##Name##AlwaysLimitedTo(ACE_Log_Msg* logger, const char* label, const char* format,    \
                                          ...) VLQ_PRINTF(3, 4);                                         \
    static int log##Name##AlwaysLimitedByTo(RateLimiter& limiter, ACE_Log_Msg* logger, const char* label, \
                                            const char* format, ...) VLQ_PRINTF(4, 5);
// The two forms the Notice family lacks.
#define VLQ_LOG_LIMITED_EXTRA_DECLS(Name)                                                               \
    static int log##Name##LimitedByTo(RateLimiter& limiter, ACE_Log_Msg* logger, const char* label,      \
                                      const char* format, ...) VLQ_PRINTF(4, 5);                         \
    static int log##Name##AlwaysLimitedBy(RateLimiter& limiter, const char* label, const char* format,   \
                                          ...) VLQ_PRINTF(3, 4);

class LogUtil {
public:
    // ACE priorities.
    enum Priority : int {
        TRC = 2, DBG = 4, INF = 8, NTC = 16, WRN = 32, ERR = 128, CRI = 256, ALT = 512, EMG = 1024
    };

    VLQ_LOG_CORE_DECLS(Error)
    VLQ_LOG_CORE_DECLS(Warning)
    VLQ_LOG_CORE_DECLS(Notice)
    VLQ_LOG_CORE_DECLS(Info)
    VLQ_LOG_CORE_DECLS(Debug)
    VLQ_LOG_CORE_DECLS(Trace)

    VLQ_LOG_IF_DECLS(Warning)
    VLQ_LOG_IF_DECLS(Notice)
    VLQ_LOG_IF_DECLS(Info)
    VLQ_LOG_IF_DECLS(Debug)

    VLQ_LOG_PLAIN_DECLS(Error)
    VLQ_LOG_PLAIN_DECLS(Warning)
    VLQ_LOG_PLAIN_DECLS(Notice)
    VLQ_LOG_PLAIN_DECLS(Info)
    VLQ_LOG_PLAIN_DECLS(Debug)

    VLQ_LOG_LIMITED_DECLS(Error)
    VLQ_LOG_LIMITED_DECLS(Warning)
    VLQ_LOG_LIMITED_DECLS(Notice)
    VLQ_LOG_LIMITED_DECLS(Info)
    VLQ_LOG_LIMITED_DECLS(Debug)
    VLQ_LOG_LIMITED_EXTRA_DECLS(Error)
    VLQ_LOG_LIMITED_EXTRA_DECLS(Warning)
    VLQ_LOG_LIMITED_EXTRA_DECLS(Info)
    VLQ_LOG_LIMITED_EXTRA_DECLS(Debug)

    // Lines whose format carries its own prefix and label.
    static int logPriority(int priority, const char* format, ...) VLQ_PRINTF(2, 3);
    static int logPriorityTo(ACE_Log_Msg* logger, int priority, const char* format, ...) VLQ_PRINTF(3, 4);
    static int logPriorityAlways(int priority, const char* format, ...) VLQ_PRINTF(2, 3);
    static int logPriorityAlwaysTo(ACE_Log_Msg* logger, int priority, const char* format, ...) VLQ_PRINTF(3, 4);
    static int vlogPriority(ACE_Log_Msg* logger, bool forced, int priority, const char* format, va_list args)
        VLQ_PRINTF(4, 0);

    // Rate-limited priority lines; the label is taken from the format.
    static int logPriorityLimited(int priority, const char* format, ...) VLQ_PRINTF(2, 3);
    static int logPriorityLimitedBy(RateLimiter& limiter, int priority, const char* format, ...) VLQ_PRINTF(3, 4);
    static int logPriorityLimitedTo(ACE_Log_Msg* logger, int priority, const char* format, ...) VLQ_PRINTF(3, 4);
    static int logPriorityLimitedByTo(RateLimiter& limiter, ACE_Log_Msg* logger, int priority, const char* format,
                                      ...) VLQ_PRINTF(4, 5);
    static int logPriorityAlwaysLimited(int priority, const char* format, ...) VLQ_PRINTF(2, 3);
    static int logPriorityAlwaysLimitedBy(RateLimiter& limiter, int priority, const char* format, ...)
        VLQ_PRINTF(3, 4);
    static int logPriorityAlwaysLimitedTo(ACE_Log_Msg* logger, int priority, const char* format, ...)
        VLQ_PRINTF(3, 4);
    static int logPriorityAlwaysLimitedByTo(RateLimiter& limiter, ACE_Log_Msg* logger, int priority,
                                            const char* format, ...) VLQ_PRINTF(4, 5);

    // A caller-given prefix; the writer's test filters.
    static int logWithPrefix(int priority, const char* prefix, const char* label, const char* format, ...)
        VLQ_PRINTF(4, 5);
    static int logWithPrefixTo(ACE_Log_Msg* logger, int priority, const char* prefix, const char* label,
                               const char* format, ...) VLQ_PRINTF(5, 6);

    static bool isEnabled(int priority);
    static bool isEnabledFor(ACE_Log_Msg* logger, int priority);
    static bool isEnabledOrAlways(ACE_Log_Msg* logger, int priority);

    // The logger every null logger stands for; lives until the process ends.
    static ACE_Log_Msg* defaultLogMsg();

    // No line of any logger is written anywhere after this (lines are still
    // formatted and counted).
    static void silence(ACE_Log_Msg* logger);

    // One line appended to the default log file without any lock; 0 when no
    // default log file is set. The Always form writes at 1024.
    static int logLockless(int priority, const char* format, ...) VLQ_PRINTF(2, 3);
    static int logLocklessAlways(int priority, const char* format, ...) VLQ_PRINTF(2, 3);

    // The default log file (empty until default logging is started).
    static const std::string& defaultLogFile();
    static void setDefaultLogFile(const std::string& path);
    // Its directory: the text before the last "/", "." without any "/".
    static std::string defaultLogDirectory();

    // Sends the default logger's lines to the log file that the "Logger"
    // service of the ACE service configuration file names, and registers
    // that file for rotation. logFile: the default path on entry, the path
    // in use on return. Defined with the log-file rotator (net library).
    static void startDefaultLogging(const std::string& serviceConfigFile, std::string& logFile);
};

#undef VLQ_LOG_CORE_DECLS
#undef VLQ_LOG_IF_DECLS
#undef VLQ_LOG_PLAIN_DECLS
#undef VLQ_LOG_LIMITED_DECLS
#undef VLQ_LOG_LIMITED_EXTRA_DECLS
