#pragma once
// NetUtil: static functions over ACE_INET_Addr (IPv4 and IPv6) and address
// texts: "host:port" settings, link-local and subnet tests, address texts,
// IPv4 masks and prefix lengths, an ordering, and the address at the start of
// a line of text.
//
// Addresses are always built with their own family: an IPv4 address stays
// AF_INET and is never turned into a v4-mapped IPv6 address. Numeric texts
// are read with inet_pton; only resolve() consults the resolver.
// IPv4 numbers passed as integers are in host byte order. Failures are
// reported by results only (-1, false, an empty text or ACE's empty address);
// nothing logs or throws.
#include <cstdint>
#include <string>

#include <ace/INET_Addr.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "String.h"

class NetUtil {
public:
    // The name ACE_INET_Addr::get_host_name gives: the node name for the
    // any-address, else the resolver's name (numeric when it has none);
    // empty on failure.
    static std::string hostName(const ACE_INET_Addr& addr);
    static std::string hostName(uint32_t ipv4);

    // The numeric address text; the zone of an IPv6 link-local address is cut.
    static std::string hostAddr(const ACE_INET_Addr& addr);
    static std::string hostAddr(const sockaddr* addr, socklen_t length);
    static std::string hostAddr(uint32_t ipv4);

    // "aa:bb:cc:dd:ee:ff", lower case.
    static std::string macToString(const unsigned char mac[6]);

    // IPv4 169.254.0.0/16 or IPv6 fe80::/10.
    static bool isLinkLocal(const ACE_INET_Addr& addr);
    // Same family and equal leading prefixLength bits (the zone is not
    // compared). A prefix beyond the family's width compares every bit.
    static bool isInSubnet(const ACE_INET_Addr& a, const ACE_INET_Addr& b, unsigned prefixLength);
    // A numeric IPv4 or IPv6 address.
    static bool isIpAddress(const char* text);
    // (AF_INET, 32) or (AF_INET6, 128).
    static bool isHostPrefix(int family, unsigned prefixLength);

    // "host:port", "[v6]:port", a bare IPv6 address or a bare host. The port
    // text is left as it was when the text has none. -1 for a malformed
    // bracketed form (the host may already be set then).
    static int splitHostPort(const char* text, std::string& host, std::string& port);
    // As splitHostPort, with the port read the way strtol reads it; a port
    // outside 1..65535 gives -1 and leaves port unchanged, no port text keeps
    // the caller's default.
    static int parseHostPort(const char* text, std::string& host, uint16_t& port);

    // "address:port", the address in square brackets for IPv6.
    static VLQ::String<char> addrToString(const ACE_INET_Addr& addr);
    // The address part of addrToString, without brackets.
    static VLQ::String<char> hostOf(const ACE_INET_Addr& addr);
    // hostOf (bracketed for IPv6), ":" and the given port.
    static VLQ::String<char> hostPortString(const ACE_INET_Addr& addr, uint16_t port);

    // The IPv6 address, port 0.
    static ACE_INET_Addr fromIn6Addr(const in6_addr& addr);
    // A numeric IPv4 address (AF_INET), else a numeric IPv6 address
    // (AF_INET6), port 0; ACE's empty address otherwise.
    static ACE_INET_Addr addrFromString(const char* text);

    // Leading one bits of the mask (only the leading run counts).
    static unsigned maskToPrefix(uint32_t mask);
    // prefixLength leading one bits; 0 for 0 and for lengths above 32.
    static uint32_t prefixToMask(unsigned prefixLength);

    // Strict ordering: family number, then the address (IPv4 as a number,
    // IPv6 bytes big-endian, then the scope id). Ports are not compared.
    static bool addrLess(const ACE_INET_Addr& a, const ACE_INET_Addr& b);

    // The numeric address at the start of a line (after leading spaces), port
    // 0. False, with out unchanged, when no valid address starts the line.
    static bool parseAddress(const char* text, ACE_INET_Addr& out);

    // A numeric address or a host name looked up with the given family
    // (AF_UNSPEC: the resolver's first IPv4 or IPv6 answer, each in its own
    // family), port 0. False, with out unchanged, when nothing is found.
    static bool resolve(const char* host, ACE_INET_Addr& out, int family = AF_UNSPEC);
};
