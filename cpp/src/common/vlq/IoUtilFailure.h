#pragma once
// The failure every directory and numbered-file function of the file
// group reports: a VLQ::FileOpenFailure from the group's fixed source place,
// carrying the errno of the failure that caused it.
#include <cerrno>
#include <string>

#include "Exceptions.h"

namespace VLQ {

// The fixed place that the file group's exceptions name.
inline constexpr const char* kIoUtilSource = "cpp/src/common/vlq/IoUtil";

[[noreturn]] inline void throwIoUtilFailure(unsigned line, const char* label, const std::string& path, int err)
{
    errno = err;
    throw FileOpenFailure(kIoUtilSource, line, label, path);
}

} // namespace VLQ
