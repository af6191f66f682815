/*
 * Checks host texts without any lookup. An IPv6 literal goes to NetUtil::isIpAddress once its
 * brackets are stripped; any other text must pass the label rules byte by byte.
 */
#include "HostSyntax.h"

#include <algorithm>
#include <string_view>

#include "NetUtil.h"

namespace VLQ {

namespace {

constexpr size_t kMaxNameBytes = 253;
constexpr size_t kMaxLabelBytes = 63;

bool isLabelByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isLabel(std::string_view label)
{
    return !label.empty() && label.size() <= kMaxLabelBytes && label.front() != '-' && label.back() != '-' &&
           std::all_of(label.begin(), label.end(), isLabelByte);
}

bool isHostName(std::string_view name)
{
    // The limit is checked before the trailing dot is dropped, so that dot counts toward the 253
    // bytes.
    if (name.size() > kMaxNameBytes)
        return false;
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    for (size_t start = 0;;) {
        const size_t dot = name.find('.', start);
        // An empty label fails isLabel, so an empty name, a leading dot, ".." or a second trailing
        // dot is rejected; the last label runs to the end.
        if (!isLabel(name.substr(start, dot == std::string_view::npos ? dot : dot - start)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

} // namespace

bool isIpv6Literal(const std::string& host)
{
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    // A colon is required, so an IPv4 address never passes here and counts only as a host name.
    const std::string bare = bracketed ? host.substr(1, host.size() - 2) : host;
    // The address test reads a C string: a NUL byte would hide what follows it.
    return bare.find(':') != std::string::npos && bare.find('\0') == std::string::npos &&
           NetUtil::isIpAddress(bare.c_str());
}

bool isHostNameOrAddress(const std::string& host)
{
    return isIpv6Literal(host) || isHostName(host);
}

} // namespace VLQ
