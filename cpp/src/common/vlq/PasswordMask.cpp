#include "PasswordMask.h"

namespace VLQ {

std::string maskPasswordInText(const std::string& text)
{
    // The last "@": a password may hold "@" itself; masking too much is safe.
    const size_t at = text.rfind('@');
    if (at == std::string::npos)
        return text;
    const size_t schemeEnd = text.find("://");
    const size_t userStart = schemeEnd != std::string::npos && schemeEnd < at ? schemeEnd + 3 : 0;
    const size_t colon = text.find(':', userStart);
    // No password, or an empty one: shown as it is, as a parsed URL's masked text is.
    if (colon == std::string::npos || colon + 1 >= at)
        return text;
    return text.substr(0, colon + 1) + kPasswordMask + text.substr(at);
}

} // namespace VLQ
