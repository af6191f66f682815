#pragma once
// The host name that goes into the stored archive's name.
#include <cstddef>
#include <string>

namespace log_upload {

constexpr size_t kMaxHostNameLength = 50;

// The node name reported by uname, cut to its first 50 characters; empty
// when uname fails.
std::string nodeHostName();

} // namespace log_upload
