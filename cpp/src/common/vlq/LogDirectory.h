#pragma once
// The product's log directory: "/var/log/mirelund" unless a test points it
// elsewhere. Only code may change it (never the environment), because the
// log-file rotator removes a legacy folder below it, often as root.
#include <string>

namespace VLQ {

std::string getLogDirectory();
// Points the log directory elsewhere; an empty path restores the default.
void setLogDirectory(const std::string& path);

} // namespace VLQ
