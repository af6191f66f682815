#pragma once
// Which texts may stand as the host of a URL exactly as written, so that the
// host shown is the host reached: nothing here is decoded or looked up, and
// a text that libcurl would decode, cut or refuse does not pass.
#include <string>

namespace VLQ {

// An IPv6 address, bare or in brackets, without a zone index.
bool isIpv6Literal(const std::string& host);

// A host name or an IPv6 literal. A host name is labels of 1 to 63 bytes,
// each of ASCII letters, digits, "-" and "_" and neither starting nor ending
// with "-", joined by single dots, with at most one trailing dot, and at
// most 253 bytes in all. An IPv4 address passes as a name by its bytes.
bool isHostNameOrAddress(const std::string& host);

} // namespace VLQ
