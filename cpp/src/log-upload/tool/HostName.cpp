/*
 * Returns this machine's uname node name, cut to kMaxHostNameLength characters, or empty when
 * uname fails.
 */
#include "HostName.h"

#include <sys/utsname.h>

namespace log_upload {

std::string nodeHostName()
{
    utsname names{};
    if (::uname(&names) != 0)
        return std::string();
    return std::string(names.nodename).substr(0, kMaxHostNameLength);
}

} // namespace log_upload
