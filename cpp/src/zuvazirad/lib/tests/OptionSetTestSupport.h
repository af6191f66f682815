#pragma once
// Helpers for the option-set tests: run one handler call and keep what it
// wrote to standard error and where its abort says it came from, and render
// every field of a ParamDef for whole-record comparisons.
#include <string>
#include <utility>
#include <vector>

#include "Exceptions.h"
#include "LogCapture.h"
#include "ProgOptions.h"

namespace optsettest {

using ParamDef = VLQ::ProgOptImpl::ParamDef;

struct HandlerOutcome {
    std::string stderrText;
    bool aborted = false;
    std::string file; // of the abort
    unsigned line = 0;
    std::string method;
    std::string message;
};

// Runs the call with standard error captured; an AbortApp is caught and
// described, anything else passes.
template <class Call>
HandlerOutcome runHandler(Call&& call)
{
    HandlerOutcome outcome;
    vlqtest::StderrCapture capture;
    try {
        std::forward<Call>(call)();
    } catch (const VLQ::AbortApp& e) {
        outcome.aborted = true;
        outcome.file = e.getFile();
        outcome.line = e.getLine();
        outcome.method = e.getMethod();
        outcome.message = e.getMessage();
    }
    outcome.stderrText = capture.text();
    return outcome;
}

// Every field in declaration order, one text each.
inline std::vector<std::string> fieldsOf(const ParamDef& def)
{
    return {std::string(1, def.shortName),  def.longName,
            def.fileName,                   std::to_string(def.optArgMode),
            def.argName,                    def.help,
            def.group,                      def.defaultValue,
            std::to_string(def.hidden),     std::to_string(def.mandatory),
            std::to_string(def.bracketed),  std::to_string(def.strict),
            std::to_string(def.raw),        std::to_string(def.usageLine),
            std::to_string(def.usageLine2), def.after,
            std::to_string(def.position)};
}

inline std::vector<std::vector<std::string>> fieldsOf(const std::vector<ParamDef>& defs)
{
    std::vector<std::vector<std::string>> all;
    for (const ParamDef& def : defs) {
        all.push_back(fieldsOf(def));
    }
    return all;
}

} // namespace optsettest
