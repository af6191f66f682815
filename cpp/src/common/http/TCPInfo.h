#pragma once
// TCPInfo: one TCP connection's addresses and the kernel's statistics for it
// (getsockopt TCP_INFO and TCP_CONGESTION), with a one-line summary for the
// log. Figures the kernel does not report keep their initial values (-1 or 0
// for "not measured"). System-call failures are logged with errno and leave
// the fields as they were; making a record never throws, so it can be done
// inside a libcurl callback.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <ace/INET_Addr.h>

#include "LogStream.h"

class TCPInfo {
public:
    // A record with the initial values, tied to no socket.
    TCPInfo() = default;
    // Reads the addresses and the statistics of the socket now.
    TCPInfo(int socket, bool open, VLQ::LogStream& log) noexcept;

    // (local, peer); an address that cannot be read stays unset.
    static std::pair<ACE_INET_Addr, ACE_INET_Addr> getTuple(int socket, VLQ::LogStream& log);
    // Fills the figures; false when TCP_INFO cannot be read.
    bool read(int socket, VLQ::LogStream& log);
    // Fills the figures from a TCP_INFO buffer of which the kernel returned
    // length bytes (older kernels return a shorter struct tcp_info).
    void parse(const void* buffer, size_t length);
    // The summary line, at the given priority.
    void print(int priority, VLQ::LogStream& log) const;

    bool valid = false;
    bool open = false;
    ACE_INET_Addr local;
    ACE_INET_Addr peer;
    uint32_t sendMss = 0;
    uint32_t recvMss = 0;
    int64_t rtt = -1;    // microseconds
    int64_t rttVar = -1; // microseconds
    int64_t rcvRtt = 0;  // microseconds
    int64_t minRtt = 0;  // microseconds
    uint64_t bytesSent = 0;
    uint64_t dataSegsOut = 0;
    uint64_t segsOut = 0;
    double retransPercent = -1;
    uint64_t bytesReceived = 0;
    uint64_t dataSegsIn = 0;
    uint64_t segsIn = 0;
    double inRetransPercent = -1; // never measured
    double reorderPercent = -1;
    int64_t dsackDups = -1;
    uint64_t deliveryRate = 0; // bytes per second
    std::string congestionControl;
    bool optTimestamps = false;
    bool optSack = false;
    bool optWscale = false;
    bool optEcn = false;
    bool optEcnSeen = false;
    bool optSynData = false;
};

// Inserts NetUtil::addrToString of the address while the line is enabled.
VLQ::LogStream& operator<<(VLQ::LogStream& log, const ACE_INET_Addr& addr);

// Called for every new connection socket; a hook that does nothing here.
void noteConnectionSocket(int socket, VLQ::LogStream& log);
