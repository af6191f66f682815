#pragma once
// How a configured address that may carry credentials goes into a line:
// its password replaced by kPasswordMask. The text need not parse as a URL
// (a proxy address, an endpoint as written), so this works on the text
// alone.
#include <string>

namespace VLQ {

inline constexpr const char* kPasswordMask = "*********";

// In "[scheme://]user:password@rest" everything between the first ":" of
// the user part and the last "@" is shown as kPasswordMask; any other text
// (an empty password included) is returned as it is.
std::string maskPasswordInText(const std::string& text);

} // namespace VLQ
