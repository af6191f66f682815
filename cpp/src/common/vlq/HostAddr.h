#pragma once
// HostAddr: the value of a host-and-port setting: the text as configured
// (typically host, ":" and port) and the address resolved from it. Whoever
// fills it decides whether the address is resolved; an unresolved one is
// ACE's empty address. A plain value, copied member by member.
#include <string>

#include <ace/INET_Addr.h>

struct HostAddr {
    std::string text;
    ACE_INET_Addr address;
};
