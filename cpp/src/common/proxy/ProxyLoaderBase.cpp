/*
 * Matching rules for proxy exceptions: local targets, substring lists, "*" wildcards, and address
 * texts with or without a prefix length, plus trimming of configured entries. The functions keep
 * no shared state. numericAddress decides whether a text is handled as an address, which happens
 * only when the whole text is an IP address, or else as a name. parseAddressForProxy produces the
 * address and prefix length that addressMatches later compares with a target.
 */
#include "ProxyLoaderBase.h"

#include <netinet/in.h>

#include <cstdlib>

#include "LogUtil.h"
#include "NetUtil.h"

namespace {

const char* const kParseLabel = "ProxyLoaderBase::parseAddressForProxy";
constexpr unsigned long kMaxPrefixNumber = 65534;
constexpr unsigned kIpv4Bits = 32;
constexpr unsigned kIpv6Bits = 128;

// The address of a text that is wholly a numeric address.
bool numericAddress(const std::string& text, ACE_INET_Addr& address)
{
    if (!NetUtil::isIpAddress(text.c_str()))
        return false;
    address = NetUtil::addrFromString(text.c_str());
    return true;
}

bool isLoopback(const ACE_INET_Addr& address)
{
    if (address.get_type() == AF_INET)
        return (address.get_ip_address() >> 24) == 127;
    // The pointer is only dereferenced when the family is AF_INET6, because the && below
    // short-circuits for other families.
    const auto* in6 = static_cast<const sockaddr_in6*>(address.get_addr());
    return address.get_type() == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
}

unsigned familyBits(const ACE_INET_Addr& address)
{
    return address.get_type() == AF_INET6 ? kIpv6Bits : kIpv4Bits;
}

bool isTrimmed(char c)
{
    // Through signed char, bytes 0x80..0xFF become negative, so non-ASCII bytes are trimmed
    // together with 0x00..0x20.
    return static_cast<signed char>(c) <= 0x20;
}

bool endsWith(const std::string& text, size_t from, const std::string& tail)
{
    // The tail must fit after from, so it cannot overlap text already matched. For example, "aba"
    // against "ab*ba" leaves one character after position 2, which is too few for "ba".
    return text.size() - from >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

bool ProxyLoaderBase::isLocalTarget(const std::string& host)
{
    ACE_INET_Addr address;
    if (numericAddress(host, address))
        return NetUtil::isLinkLocal(address) || isLoopback(address);
    // A name with no dot, an empty one included, counts as local: "intranet" does,
    // "intranet.local" does not.
    return host.find('.') == std::string::npos;
}

bool ProxyLoaderBase::matchesAnySubstring(const std::string& text, const std::vector<std::string>& list)
{
    if (list.empty())
        return false;
    // An empty text is contained in every entry, so it matches as soon as the list has one.
    if (text.empty())
        return true;
    for (const std::string& entry : list) {
        // The text is searched inside each entry, not the entry inside the text.
        if (entry.find(text) != std::string::npos)
            return true;
    }
    return false;
}

bool ProxyLoaderBase::wildcardMatch(const std::string& text, const std::string& pattern)
{
    if (text == pattern)
        return true;
    size_t star = pattern.find('*');
    if (star == std::string::npos)
        return false; // the empty pattern too
    // The part before the first "*" must be a prefix of the text; a text shorter than that part
    // compares unequal.
    if (text.compare(0, star, pattern, 0, star) != 0)
        return false;
    size_t position = star; // in the text, behind what has matched
    // Each middle part is taken at its first occurrence after position, and the last part must end
    // the text. Trace "api.example.com" against "*.example.*": the prefix is empty, ".example." is
    // found at 3 so position becomes 12, and the trailing "*" accepts the rest.
    for (;;) {
        if (star == pattern.size() - 1)
            return true;
        const size_t partStart = star + 1;
        star = pattern.find('*', partStart);
        if (star == std::string::npos)
            return endsWith(text, position, pattern.substr(partStart));
        const std::string part = pattern.substr(partStart, star - partStart);
        const size_t found = text.find(part, position);
        if (found == std::string::npos)
            return false;
        position = found + part.size();
    }
}

bool ProxyLoaderBase::parseAddressForProxy(const std::string& text, ACE_INET_Addr& address, uint16_t& prefixLength)
{
    const char* textC = text.c_str();
    const size_t slash = text.find('/');
    std::string host;
    std::string port;
    ACE_INET_Addr parsed;
    if (slash == std::string::npos) {
        // Without a slash the text may carry a port, which splitHostPort separates and the result
        // drops; a host name instead of an address fails.
        if (NetUtil::splitHostPort(textC, host, port) != 0 || !numericAddress(host, parsed)) {
            LogUtil::logDebug(kParseLabel, "mask-free address could not be parsed into an IP address: %s\n", textC);
            return false;
        }
        address = parsed;
        // A lone address stands for itself: 32 bits for IPv4, 128 for IPv6.
        prefixLength = static_cast<uint16_t>(familyBits(parsed));
        LogUtil::logDebug(kParseLabel, "mask-free address parsed into an IP address: %s\n", textC);
        return true;
    }
    // An address that does not parse must not stand for 0.0.0.0, which with
    // a short prefix would match every target.
    if (NetUtil::splitHostPort(text.substr(0, slash).c_str(), host, port) != 0 || !numericAddress(host, parsed)) {
        LogUtil::logDebug(kParseLabel, "address-with-mask could not be parsed into an IP address: %s\n", textC);
        return false;
    }
    // The prefix text starts right after the first "/"; the host and port part before it was
    // checked above.
    const char* number = textC + slash + 1;
    char* end = nullptr;
    const unsigned long bits = std::strtoul(number, &end, 10);
    if (end == number || (*end != '\0' && *end != ' ') || bits > kMaxPrefixNumber || bits > familyBits(parsed)) {
        LogUtil::logDebug(kParseLabel,
                          "address-with-port-and-mask's port number could not be parsed into a valid number: %s\n",
                          textC);
        return false;
    }
    if (parsed.get_type() == AF_INET && bits < kIpv4Bits &&
        (parsed.get_ip_address() & ~NetUtil::prefixToMask(static_cast<unsigned>(bits))) != 0) {
        LogUtil::logDebug(kParseLabel,
                          "address-with-port-and-mask's address had non-zero bits in the masked-out part: %s\n",
                          textC);
        return false;
    }
    // The outputs are written only after every check passed, here and in the mask-free branch.
    address = parsed;
    prefixLength = static_cast<uint16_t>(bits);
    LogUtil::logDebug(kParseLabel, "address-with-mask parsed into an IP address: %s\n", textC);
    return true;
}

bool ProxyLoaderBase::addressMatches(const ACE_INET_Addr& a, const ACE_INET_Addr& b, uint16_t prefixLength)
{
    // For a prefix that isHostPrefix accepts, the comparison is full equality, ports included;
    // otherwise isInSubnet compares only the leading bits.
    if (NetUtil::isHostPrefix(a.get_type(), prefixLength))
        return a == b;
    return NetUtil::isInSubnet(a, b, prefixLength);
}

void ProxyLoaderBase::trimEntry(std::string& text)
{
    // Trailing bytes go first, so the single erase at the front removes only the leading run.
    while (!text.empty() && isTrimmed(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && isTrimmed(text[start]))
        ++start;
    text.erase(0, start);
}
