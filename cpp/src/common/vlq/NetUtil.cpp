#include "NetUtil.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The largest name getnameinfo returns, with its terminator.
constexpr size_t HOST_NAME_SIZE = 1025;
// An IPv6 text with its terminator.
constexpr size_t ADDR_TEXT_SIZE = 46;
// ACE's address-and-port text.
constexpr size_t ADDR_PORT_TEXT_SIZE = 256;
// Longest IPv4 and IPv6 candidates parseAddress accepts.
constexpr size_t MAX_IPV4_TEXT = 15;
constexpr size_t MAX_IPV6_TEXT = 39;

ACE_INET_Addr fromIn4(const in_addr& in4)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr = in4;
    return ACE_INET_Addr(&sin, sizeof sin);
}

ACE_INET_Addr fromIn6(const in6_addr& in6, uint32_t scopeId = 0)
{
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_addr = in6;
    sin6.sin6_scope_id = scopeId;
    return ACE_INET_Addr(reinterpret_cast<const sockaddr_in*>(&sin6), sizeof sin6);
}

ACE_INET_Addr fromIpv4Number(uint32_t ipv4)
{
    in_addr in4{};
    in4.s_addr = htonl(ipv4);
    return fromIn4(in4);
}

// A numeric address of one family into out; no resolver involved.
bool numericAddr(const char* text, int family, ACE_INET_Addr& out)
{
    if (family == AF_INET) {
        in_addr in4{};
        if (inet_pton(AF_INET, text, &in4) != 1)
            return false;
        out = fromIn4(in4);
        return true;
    }
    in6_addr in6{};
    if (inet_pton(AF_INET6, text, &in6) != 1)
        return false;
    out = fromIn6(in6);
    return true;
}

const sockaddr_in& in4Of(const ACE_INET_Addr& addr)
{
    return *static_cast<const sockaddr_in*>(addr.get_addr());
}

const sockaddr_in6& in6Of(const ACE_INET_Addr& addr)
{
    return *static_cast<const sockaddr_in6*>(addr.get_addr());
}

uint32_t ipv4Number(const ACE_INET_Addr& addr)
{
    return ntohl(in4Of(addr).sin_addr.s_addr);
}

const uint8_t* ipv6Bytes(const ACE_INET_Addr& addr)
{
    return in6Of(addr).sin6_addr.s6_addr;
}

bool isIpv6LinkLocal(const ACE_INET_Addr& addr)
{
    const uint8_t* b = ipv6Bytes(addr);
    return b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
}

} // namespace

std::string NetUtil::hostName(const ACE_INET_Addr& addr)
{
    char name[HOST_NAME_SIZE] = {};
    if (addr.get_host_name(name, sizeof name) != 0)
        return std::string();
    return std::string(name);
}

std::string NetUtil::hostName(uint32_t ipv4)
{
    return hostName(fromIpv4Number(ipv4));
}

std::string NetUtil::hostAddr(const ACE_INET_Addr& addr)
{
    char text[ADDR_TEXT_SIZE] = {};
    if (addr.get_host_addr(text, sizeof text) == nullptr)
        return std::string();
    std::string result(text);
    if (addr.get_type() == AF_INET6 && isIpv6LinkLocal(addr)) {
        const size_t zone = result.find('%');
        if (zone != std::string::npos)
            result.erase(zone);
    }
    return result;
}

std::string NetUtil::hostAddr(const sockaddr* addr, socklen_t length)
{
    if (addr == nullptr)
        return std::string();
    if (addr->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in)))
        return hostAddr(ACE_INET_Addr(reinterpret_cast<const sockaddr_in*>(addr), sizeof(sockaddr_in)));
    if (addr->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6)))
        return hostAddr(ACE_INET_Addr(reinterpret_cast<const sockaddr_in*>(addr), sizeof(sockaddr_in6)));
    return std::string();
}

std::string NetUtil::hostAddr(uint32_t ipv4)
{
    return hostAddr(fromIpv4Number(ipv4));
}

std::string NetUtil::macToString(const unsigned char mac[6])
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return std::string(text);
}

bool NetUtil::isLinkLocal(const ACE_INET_Addr& addr)
{
    switch (addr.get_type()) {
    case AF_INET:
        return (ipv4Number(addr) >> 16) == 0xa9feu;
    case AF_INET6:
        return isIpv6LinkLocal(addr);
    default:
        return false;
    }
}

bool NetUtil::isInSubnet(const ACE_INET_Addr& a, const ACE_INET_Addr& b, unsigned prefixLength)
{
    if (a.get_type() != b.get_type())
        return false;
    if (a.get_type() == AF_INET) {
        const uint32_t mask = prefixToMask(prefixLength > 32 ? 32 : prefixLength);
        return (ipv4Number(a) & mask) == (ipv4Number(b) & mask);
    }
    if (a.get_type() == AF_INET6) {
        const uint8_t* x = ipv6Bytes(a);
        const uint8_t* y = ipv6Bytes(b);
        unsigned bits = prefixLength > 128 ? 128 : prefixLength;
        for (size_t i = 0; bits > 0; ++i) {
            if (bits >= 8) {
                if (x[i] != y[i])
                    return false;
                bits -= 8;
            } else {
                const uint8_t mask = static_cast<uint8_t>(0xff << (8 - bits));
                return (x[i] & mask) == (y[i] & mask);
            }
        }
        return true;
    }
    return true;
}

bool NetUtil::isIpAddress(const char* text)
{
    if (text == nullptr)
        return false;
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text, buffer) == 1 || inet_pton(AF_INET6, text, buffer) == 1;
}

bool NetUtil::isHostPrefix(int family, unsigned prefixLength)
{
    return (family == AF_INET && prefixLength == 32) || (family == AF_INET6 && prefixLength == 128);
}

int NetUtil::splitHostPort(const char* text, std::string& host, std::string& port)
{
    if (text == nullptr)
        return -1;
    const std::string s(text);
    const size_t first = s.find(':');
    const size_t last = s.rfind(':');
    if (first == std::string::npos) {
        host = s;
        return 0;
    }
    if (first == last) {
        host = s.substr(0, first);
        port = s.substr(first + 1);
        return 0;
    }
    const size_t open = s.find('[');
    if (open == std::string::npos) {
        host = s; // a bare IPv6 address
        return 0;
    }
    const size_t close = s.rfind(']');
    if (close == std::string::npos || close < open)
        return -1;
    host = s.substr(open + 1, close - open - 1);
    if (last < close)
        return -1; // bracketed address without a port
    port = s.substr(last + 1);
    return 0;
}

int NetUtil::parseHostPort(const char* text, std::string& host, uint16_t& port)
{
    std::string portText;
    if (splitHostPort(text, host, portText) != 0)
        return -1;
    if (portText.empty())
        return 0;
    // strtol saturates at LONG_MIN/LONG_MAX, so any huge number stays out of range.
    const long value = std::strtol(portText.c_str(), nullptr, 10);
    if (value < 1 || value > 65535)
        return -1;
    port = static_cast<uint16_t>(value);
    return 0;
}

VLQ::String<char> NetUtil::addrToString(const ACE_INET_Addr& addr)
{
    char text[ADDR_PORT_TEXT_SIZE] = {};
    if (addr.addr_to_string(text, sizeof text, 1) != 0)
        return VLQ::String<char>();
    return VLQ::String<char>(text);
}

VLQ::String<char> NetUtil::hostOf(const ACE_INET_Addr& addr)
{
    VLQ::String<char> text = addrToString(addr);
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return text;
    text.erase(colon);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    return text;
}

VLQ::String<char> NetUtil::hostPortString(const ACE_INET_Addr& addr, uint16_t port)
{
    VLQ::String<char> result;
    if (addr.get_type() == AF_INET6)
        result.format("[%s]:%u", hostOf(addr).c_str(), static_cast<unsigned>(port));
    else
        result.format("%s:%u", hostOf(addr).c_str(), static_cast<unsigned>(port));
    return result;
}

ACE_INET_Addr NetUtil::fromIn6Addr(const in6_addr& addr)
{
    return fromIn6(addr);
}

ACE_INET_Addr NetUtil::addrFromString(const char* text)
{
    ACE_INET_Addr addr;
    if (text != nullptr && !numericAddr(text, AF_INET, addr))
        numericAddr(text, AF_INET6, addr);
    return addr;
}

unsigned NetUtil::maskToPrefix(uint32_t mask)
{
    unsigned prefix = 0;
    while (prefix < 32 && (mask & (0x80000000u >> prefix)) != 0)
        ++prefix;
    return prefix;
}

uint32_t NetUtil::prefixToMask(unsigned prefixLength)
{
    if (prefixLength == 0 || prefixLength > 32)
        return 0;
    return 0xffffffffu << (32 - prefixLength);
}

bool NetUtil::addrLess(const ACE_INET_Addr& a, const ACE_INET_Addr& b)
{
    if (a.get_type() != b.get_type())
        return a.get_type() < b.get_type();
    if (a.get_type() == AF_INET)
        return ipv4Number(a) < ipv4Number(b);
    const int order = std::memcmp(ipv6Bytes(a), ipv6Bytes(b), sizeof(in6_addr));
    if (order != 0)
        return order < 0;
    return in6Of(a).sin6_scope_id < in6Of(b).sin6_scope_id;
}

bool NetUtil::parseAddress(const char* text, ACE_INET_Addr& out)
{
    if (text == nullptr)
        return false;
    while (*text == ' ')
        ++text;
    if (*text == '\0')
        return false;

    bool ipv6 = false;
    bool dotSeen = false;
    size_t length = 0;
    // Only the length is counted here; the copy below is bounded by it.
    for (const char* p = text;; ++p, ++length) {
        const char c = *p;
        if (std::isdigit(static_cast<unsigned char>(c)))
            continue;
        if (c == ':' || std::isxdigit(static_cast<unsigned char>(c))) {
            if (dotSeen)
                break;
            ipv6 = true;
            continue;
        }
        if (c == '.' && !ipv6) {
            dotSeen = true;
            continue;
        }
        break;
    }
    const size_t minimum = ipv6 ? 2 : 7;
    const size_t maximum = ipv6 ? MAX_IPV6_TEXT : MAX_IPV4_TEXT;
    if (length < minimum || length > maximum)
        return false;

    char candidate[ADDR_TEXT_SIZE] = {};
    std::memcpy(candidate, text, length);
    return numericAddr(candidate, ipv6 ? AF_INET6 : AF_INET, out);
}

bool NetUtil::resolve(const char* host, ACE_INET_Addr& out, int family)
{
    if (host == nullptr || *host == '\0')
        return false;
    if ((family != AF_INET6 && numericAddr(host, AF_INET, out)) ||
        (family != AF_INET && numericAddr(host, AF_INET6, out)))
        return true;

    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &results) != 0)
        return false;
    bool found = false;
    for (const addrinfo* ai = results; ai != nullptr && !found; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            out = fromIn4(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr);
            found = true;
        } else if (ai->ai_family == AF_INET6) {
            const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            out = fromIn6(sin6->sin6_addr, sin6->sin6_scope_id);
            found = true;
        }
    }
    freeaddrinfo(results);
    return found;
}
