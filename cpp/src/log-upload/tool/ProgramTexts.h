#pragma once
// logship's fixed texts: its version, its default configuration directory and
// its usage text.
#include <ostream>

namespace log_upload {

// Shown by -V and sent to the Comms Endpoint with token requests.
constexpr const char* versionString = "17.2.1.59703";

constexpr const char* kDefaultConfigDir = "/opt/mirelund/config";

// The usage text, every line ending in a newline.
void printUsage(std::ostream& out);

} // namespace log_upload
