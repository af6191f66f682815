// The rate-limited families of LogUtil: each line is first offered to a
// RateLimiter (the process-wide one unless given).
#include <ace/Log_Msg.h>

#include <cstring>
#include <string>

#include "LogUtil.h"
#include "RateLimiter.h"

namespace {

using LevelWriter = int (*)(ACE_Log_Msg*, bool, const char*, const char*, va_list);

// The shared body of the level forms. It resolves a null logger to the default one and drops a
// non-forced line whose level is masked for that logger, so the limiter is never asked about it.
// Then it offers the line to the limiter under its label and writes it through the level's vlog
// function with the resolved logger. The result is 0 when either test filters the line, and the
// writer's count otherwise.
int limitedLevelLine(RateLimiter& limiter, ACE_Log_Msg* logger, bool always, int priority, LevelWriter write,
                     const char* label, const char* format, va_list args)
{
    ACE_Log_Msg* target = logger ? logger : LogUtil::defaultLogMsg();
    if (!always && !LogUtil::isEnabledOrAlways(target, priority)) {
        return 0;
    }
    // A null label is offered to the limiter as the empty label, so all unlabelled lines of one
    // logger go to the limiter under the same text.
    if (!LogRateLimiter::rateLimiter(limiter, target, label ? label : "")) {
        return 0;
    }
    // `always` goes on as the writer's forced flag, so a forced line is not dropped by the
    // writer's own mask test either.
    return write(target, always, label, format, args);
}

// The label of a line whose format carries a prefix, a label and ") ".
std::string labelOf(const char* format)
{
    // Finds the word before the first ')' of the raw format. For example, "ERR (%P|%t Foo::bar)
    // %s" gives close at that ')', blank at the space before "Foo", and so "Foo::bar". The label
    // comes from the format, not the formatted text, so it is the same for every call made with
    // that format, whatever the arguments.
    const std::string fallback = "log ratelimiter";
    const std::string text = format ? format : "";
    const size_t close = text.find(')');
    if (close == std::string::npos || close == 0) {
        return fallback;
    }
    // close is at least 1 here, so close - 1 cannot wrap. A format such as "(Foo) x", with no
    // blank before ')', takes the fallback.
    const size_t blank = text.rfind(' ', close - 1);
    if (blank == std::string::npos) {
        return fallback;
    }
    return text.substr(blank + 1, close - blank - 1);
}

// The priority counterpart of limitedLevelLine. It tests the resolved logger's mask first, then
// asks the limiter under the label parsed from the format, then passes `forced` on to
// vlogPriority.
int limitedPriorityLine(RateLimiter& limiter, ACE_Log_Msg* logger, bool forced, int priority, const char* format,
                        va_list args)
{
    ACE_Log_Msg* target = logger ? logger : LogUtil::defaultLogMsg();
    if (!LogUtil::isEnabledOrAlways(target, priority)) {
        return 0;
    }
    if (!LogRateLimiter::rateLimiter(limiter, target, labelOf(format))) {
        return 0;
    }
    return LogUtil::vlogPriority(target, forced, priority, format, args);
}

// The process-wide limiter used by every form that takes no RateLimiter argument.
RateLimiter& processLimiter()
{
    return LogRateLimiter::defaultLimiter();
}

} // namespace

// Uses the `label` and `format` parameters of the function it expands in, and the `args` list that
// the surrounding VLQ_WITH_ARGS supplies.
#define VLQ_LEVEL_LIMITED(Name, P, limiter, logger, always)                                             \
    limitedLevelLine(limiter, logger, always, P, &LogUtil::vlog##Name, label, format, args)

// The forms without a RateLimiter argument use processLimiter(); the forms without a logger pass
// null, meaning the default logger. The Always forms pass true, so the mask test is skipped.
#define VLQ_DEFINE_LIMITED(Name, P)                                                                     \
    int LogUtil::log##Name##Limited(const char* label, const char* format, ...)                         \
        VLQ_WITH_ARGS(format, VLQ_LEVEL_LIMITED(Name, P, processLimiter(), nullptr, false))              \
    int LogUtil::log##Name##LimitedBy(RateLimiter& limiter, const char* label, const char* format, ...)  \
        VLQ_WITH_ARGS(format, VLQ_LEVEL_LIMITED(Name, P, limiter, nullptr, false))                       \
    int LogUtil::log##Name##LimitedTo(ACE_Log_Msg* logger, const char* label, const char* format, ...)  \
        VLQ_WITH_ARGS(format, VLQ_LEVEL_LIMITED(Name, P, processLimiter(), logger, false))               \
    int LogUtil::log##Name##AlwaysLimited(const char* label, const char* format, ...)                   \
        VLQ_WITH_ARGS(format, VLQ_LEVEL_LIMITED(Name, P, processLimiter(), nullptr, true))               \
    int LogUtil::log##Name##AlwaysLimitedTo(ACE_Log_Msg* logger, const char* label, const char* format, ...) \
        VLQ_WITH_ARGS(format, VLQ_LEVEL_LIMITED(Name, P, processLimiter(), logger, true))                \
    int LogUtil::log##Name##AlwaysLimitedByTo(RateLimiter& limiter, ACE_Log_Msg* logger, const char* label, \
                                              const char* format, ...)                                   \
        VLQ_WITH_ARGS(format, VLQ_LEVEL_LIMITED(Name, P, limiter, logger, true))

// The two forms declared only for Error, Warning, Info and Debug; Notice has no LimitedByTo or
// AlwaysLimitedBy.
#define VLQ_DEFINE_LIMITED_EXTRA(Name, P)                                                               \
    int LogUtil::log##Name##LimitedByTo(RateLimiter& limiter, ACE_Log_Msg* logger, const char* label,    \
                                        const char* format, ...)                                         \
        VLQ_WITH_ARGS(format, VLQ_LEVEL_LIMITED(Name, P, limiter, logger, false))                        \
    int LogUtil::log##Name##AlwaysLimitedBy(RateLimiter& limiter, const char* label, const char* format, ...) \
        VLQ_WITH_ARGS(format, VLQ_LEVEL_LIMITED(Name, P, limiter, nullptr, true))

// Each line defines every limited form of one level, tying the level's name to its Priority bit
// and its vlog writer.
VLQ_DEFINE_LIMITED(Error, ERR)
VLQ_DEFINE_LIMITED(Warning, WRN)
VLQ_DEFINE_LIMITED(Notice, NTC)
VLQ_DEFINE_LIMITED(Info, INF)
VLQ_DEFINE_LIMITED(Debug, DBG)
VLQ_DEFINE_LIMITED_EXTRA(Error, ERR)
VLQ_DEFINE_LIMITED_EXTRA(Warning, WRN)
VLQ_DEFINE_LIMITED_EXTRA(Info, INF)
VLQ_DEFINE_LIMITED_EXTRA(Debug, DBG)

int LogUtil::logPriorityLimited(int priority, const char* format, ...)
    VLQ_WITH_ARGS(format, limitedPriorityLine(processLimiter(), nullptr, false, priority, format, args))
int LogUtil::logPriorityLimitedBy(RateLimiter& limiter, int priority, const char* format, ...)
    VLQ_WITH_ARGS(format, limitedPriorityLine(limiter, nullptr, false, priority, format, args))
int LogUtil::logPriorityLimitedTo(ACE_Log_Msg* logger, int priority, const char* format, ...)
    VLQ_WITH_ARGS(format, limitedPriorityLine(processLimiter(), logger, true, priority, format, args))
int LogUtil::logPriorityLimitedByTo(RateLimiter& limiter, ACE_Log_Msg* logger, int priority, const char* format, ...)
    VLQ_WITH_ARGS(format, limitedPriorityLine(limiter, logger, true, priority, format, args))
int LogUtil::logPriorityAlwaysLimited(int priority, const char* format, ...)
    VLQ_WITH_ARGS(format, limitedPriorityLine(processLimiter(), nullptr, true, priority, format, args))
int LogUtil::logPriorityAlwaysLimitedBy(RateLimiter& limiter, int priority, const char* format, ...)
    VLQ_WITH_ARGS(format, limitedPriorityLine(limiter, nullptr, true, priority, format, args))
int LogUtil::logPriorityAlwaysLimitedTo(ACE_Log_Msg* logger, int priority, const char* format, ...)
    VLQ_WITH_ARGS(format, limitedPriorityLine(processLimiter(), logger, true, priority, format, args))
int LogUtil::logPriorityAlwaysLimitedByTo(RateLimiter& limiter, ACE_Log_Msg* logger, int priority,
                                          const char* format, ...)
    VLQ_WITH_ARGS(format, limitedPriorityLine(limiter, logger, true, priority, format, args))
