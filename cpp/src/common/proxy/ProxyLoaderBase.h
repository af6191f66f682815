#pragma once
// ProxyLoaderBase: the abstract source of proxies for a target URL, and the
// matching rules that proxy exceptions are written in: host names with "*"
// wildcards, substrings, and addresses with or without a prefix length.
//
// A host or address counts as numeric only when its whole text is an IPv4 or
// IPv6 address. The static operations keep no state and never throw.
#include <cstdint>
#include <string>
#include <vector>

#include <ace/INET_Addr.h>

#include "Proxy.h"
#include "Url.h"

namespace VLQ {
class LogStream;
}

class ProxyLoaderBase {
public:
    virtual ~ProxyLoaderBase() = default;

    // The proxies to try for the target, in order; the empty Proxy is a
    // direct connection. Trace lines go to the stream.
    virtual std::vector<Proxy> loadProxies(const Url& target, const std::string& interfaceName,
                                           VLQ::LogStream& log) = 0;

    // A target reached without proxy: a link-local address, ::1 or 127.x.x.x;
    // for a name, an empty one or one without any ".".
    static bool isLocalTarget(const std::string& host);
    // The text occurs inside an entry of the list (an empty text inside any);
    // never for an empty list.
    static bool matchesAnySubstring(const std::string& text, const std::vector<std::string>& list);
    // "*" in the pattern stands for any run of characters (the empty one
    // too); every other character matches itself, case-sensitively.
    static bool wildcardMatch(const std::string& text, const std::string& pattern);
    // "address" or "address:port" (the port is ignored), or "address/prefix"
    // with a prefix length that fits the family and no address bit set below
    // it. A lone address gives the family's full length (32 or 128). The
    // outputs are written only on success; DBG lines say what was found.
    static bool parseAddressForProxy(const std::string& text, ACE_INET_Addr& address, uint16_t& prefixLength);
    // Equal (address and port) for a full-length prefix, else the same
    // family and the same leading prefix bits.
    static bool addressMatches(const ACE_INET_Addr& a, const ACE_INET_Addr& b, uint16_t prefixLength);
    // Drops, from the end and then from the start, every byte that is a
    // control character, a blank or not ASCII.
    static void trimEntry(std::string& text);
};
