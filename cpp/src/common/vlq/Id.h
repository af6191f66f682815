#pragma once
// Id: identifiers unique within the process ("_1", "_2", "_task_3": one
// counter for both forms) and time-stamped identifiers ("240315_142530_004711",
// local time to the microsecond) that differ from the previous one. Each
// kind is serialised by its own process-wide recursive mutex; a lock that
// cannot be taken throws VLQ::LogicError.
#include <string>

class Id {
public:
    // "_<n>" with the next counter value.
    static std::string makeId();
    // "_<prefix>_<n>" with the next counter value.
    static std::string makeId(const std::string& prefix);
    static void assignNewId(std::string& id);
    // True when the text is not empty and begins with "_".
    static bool isGeneratedId(const std::string& text);
    // Waits in steps of 100 microseconds (at most 99 of them) while the time
    // text equals the previous result.
    static std::string makeTimeBasedId();
};
