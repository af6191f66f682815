/*
 * Takes a snapshot of a TCP socket on Linux. The constructor records the local and peer addresses,
 * reads TCP_INFO as raw bytes, decodes fields at fixed offsets, and reads the congestion-control
 * name; print writes it all as one log line. The constructor is noexcept: an exception leaves
 * valid false and is logged at ERR. When the kernel returns a shorter TCP_INFO, the newer fields
 * read as zero, and minRtt, reorderPercent and dsackDups are set only when the returned length
 * covers them.
 */
#include "TCPInfo.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <tuple>

#include "LogUtil.h"
#include "NetUtil.h"

namespace {

// The layout of Linux's struct tcp_info, read by offset: glibc's own
// declaration is the short old one, and the kernel's clashes with it.
constexpr size_t TCP_INFO_SIZE = 232;
constexpr size_t OFF_OPTIONS = 5;
constexpr size_t OFF_SND_MSS = 16;
constexpr size_t OFF_RCV_MSS = 20;
constexpr size_t OFF_RTT = 68;
constexpr size_t OFF_RTTVAR = 72;
constexpr size_t OFF_RCV_RTT = 92;
constexpr size_t OFF_TOTAL_RETRANS = 100;
constexpr size_t OFF_BYTES_RECEIVED = 128;
constexpr size_t OFF_SEGS_OUT = 136;
constexpr size_t OFF_SEGS_IN = 140;
constexpr size_t OFF_MIN_RTT = 148;
constexpr size_t OFF_DATA_SEGS_IN = 152;
constexpr size_t OFF_DATA_SEGS_OUT = 156;
constexpr size_t OFF_DELIVERY_RATE = 160;
constexpr size_t OFF_BYTES_SENT = 200;
constexpr size_t OFF_DSACK_DUPS = 216;
constexpr size_t OFF_RCV_OOOPACK = 224;
// The kernel's min_rtt before the first sample.
constexpr uint32_t NO_RTT_SAMPLE = 0xffffffffu;
// A congestion-control name with its terminator.
constexpr size_t CC_NAME_SIZE = 17;
constexpr size_t SOCKADDR_SIZE = 128;

// memcpy reads the field whatever the alignment of its offset.
template <class T>
T fieldAt(const unsigned char* buffer, size_t offset)
{
    T value;
    std::memcpy(&value, buffer + offset, sizeof value);
    return value;
}

double percent(uint64_t part, uint64_t whole)
{
    // -1 marks a zero denominator. Example: 5 retransmissions out of 200 segments gives 2.5.
    return whole == 0 ? -1.0 : static_cast<double>(part) * 100.0 / static_cast<double>(whole);
}

void logErrno(VLQ::LogStream& log, int priority, const char* label, const char* what, int error)
{
    log.start(priority, label);
    log << what << ": (" << error << ") " << std::strerror(error) << std::endl;
    log.flush();
}

// The address of getsockname/getpeername; unset when the call fails.
ACE_INET_Addr socketAddress(int socket, int (*call)(int, sockaddr*, socklen_t*), const char* what, int priority,
                            VLQ::LogStream& log)
{
    // 128 bytes matches sockaddr_storage on Linux, which holds IPv6 addresses as well as IPv4.
    unsigned char buffer[SOCKADDR_SIZE] = {};
    socklen_t length = sizeof buffer;
    if (call(socket, reinterpret_cast<sockaddr*>(buffer), &length) != 0) {
        logErrno(log, priority, "TCPInfo::getTuple", what, errno);
        return ACE_INET_Addr();
    }
    const auto* address = reinterpret_cast<const sockaddr*>(buffer);
    // Families other than IPv4 and IPv6, such as Unix-domain sockets, give an unset address.
    if (address->sa_family != AF_INET && address->sa_family != AF_INET6)
        return ACE_INET_Addr();
    return ACE_INET_Addr(reinterpret_cast<const sockaddr_in*>(buffer), static_cast<int>(length));
}

} // namespace

TCPInfo::TCPInfo(int socket, bool isOpen, VLQ::LogStream& log) noexcept : open(isOpen)
{
    try {
        std::tie(local, peer) = getTuple(socket, log);
        valid = read(socket, log);
    } catch (const std::exception& e) {
        valid = false;
        try {
            log.start(LogUtil::ERR, "TCPInfo::TCPInfo");
            log << "failed to describe the connection: " << e.what() << std::endl;
            log.flush();
        } catch (...) {
        }
    }
}

std::pair<ACE_INET_Addr, ACE_INET_Addr> TCPInfo::getTuple(int socket, VLQ::LogStream& log)
{
    ACE_INET_Addr localAddr = socketAddress(socket, ::getsockname, "getsockname", LogUtil::ERR, log);
    // A missing peer, as on an unconnected socket, is logged only at NTC.
    ACE_INET_Addr peerAddr = socketAddress(socket, ::getpeername, "getpeername", LogUtil::NTC, log);
    return {localAddr, peerAddr};
}

bool TCPInfo::read(int socket, VLQ::LogStream& log)
{
    unsigned char info[TCP_INFO_SIZE] = {};
    socklen_t length = sizeof info;
    // length goes in as the buffer size and comes back as the number of bytes the kernel wrote.
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, info, &length) != 0) {
        logErrno(log, LogUtil::ERR, "TCPInfo::read", "failed to retrieve TCP_INFO", errno);
        return false;
    }
    parse(info, length);

    char name[CC_NAME_SIZE] = {};
    socklen_t nameLength = sizeof name;
    if (getsockopt(socket, IPPROTO_TCP, TCP_CONGESTION, name, &nameLength) != 0)
        logErrno(log, LogUtil::WRN, "TCPInfo::read", "failed to retrieve TCP_CONGESTION", errno);
    else
        congestionControl.assign(name, strnlen(name, std::min<size_t>(nameLength, sizeof name)));
    return true;
}

void TCPInfo::parse(const void* buffer, size_t length)
{
    // Fields beyond what the kernel returned read as 0.
    unsigned char info[TCP_INFO_SIZE] = {};
    // Copies at most the fixed size into a zeroed buffer.
    std::memcpy(info, buffer, std::min(length, sizeof info));

    sendMss = fieldAt<uint32_t>(info, OFF_SND_MSS);
    recvMss = fieldAt<uint32_t>(info, OFF_RCV_MSS);
    rtt = fieldAt<uint32_t>(info, OFF_RTT);
    rttVar = fieldAt<uint32_t>(info, OFF_RTTVAR);
    rcvRtt = fieldAt<uint32_t>(info, OFF_RCV_RTT);
    bytesSent = fieldAt<uint64_t>(info, OFF_BYTES_SENT);
    dataSegsOut = fieldAt<uint32_t>(info, OFF_DATA_SEGS_OUT);
    segsOut = fieldAt<uint32_t>(info, OFF_SEGS_OUT);
    bytesReceived = fieldAt<uint64_t>(info, OFF_BYTES_RECEIVED);
    dataSegsIn = fieldAt<uint32_t>(info, OFF_DATA_SEGS_IN);
    segsIn = fieldAt<uint32_t>(info, OFF_SEGS_IN);
    deliveryRate = fieldAt<uint64_t>(info, OFF_DELIVERY_RATE);

    const uint32_t minRttSample = fieldAt<uint32_t>(info, OFF_MIN_RTT);
    // The sentinel, meaning no sample yet, leaves minRtt as it was.
    if (length > OFF_MIN_RTT && minRttSample != NO_RTT_SAMPLE)
        minRtt = minRttSample;

    // When data_segs_out is not covered, all segments sent are used instead. Example: 4
    // retransmissions out of 400 segments gives 1.0.
    const uint64_t sent = length > OFF_DATA_SEGS_OUT ? dataSegsOut : segsOut;
    retransPercent = percent(fieldAt<uint32_t>(info, OFF_TOTAL_RETRANS), sent);

    // dsack_dups sits below rcv_ooopack, so a length can cover dsack_dups alone; the else branch
    // handles that case.
    if (length > OFF_RCV_OOOPACK) {
        reorderPercent = percent(fieldAt<uint32_t>(info, OFF_RCV_OOOPACK), dataSegsIn);
        dsackDups = fieldAt<uint32_t>(info, OFF_DSACK_DUPS);
    } else if (length > OFF_DSACK_DUPS) {
        dsackDups = fieldAt<uint32_t>(info, OFF_DSACK_DUPS);
    }

    // The options byte is tested against the TCPI_OPT_* bits from netinet/tcp.h.
    const uint8_t options = info[OFF_OPTIONS];
    optTimestamps = (options & TCPI_OPT_TIMESTAMPS) != 0;
    optSack = (options & TCPI_OPT_SACK) != 0;
    optWscale = (options & TCPI_OPT_WSCALE) != 0;
    optEcn = (options & TCPI_OPT_ECN) != 0;
    optEcnSeen = (options & TCPI_OPT_ECN_SEEN) != 0;
    optSynData = (options & TCPI_OPT_SYN_DATA) != 0;
}

void TCPInfo::print(int priority, VLQ::LogStream& log) const
{
    log.start(priority, "TCPInfo::print");
    log << local << " -> " << peer << ": ";
    if (!valid) {
        log << "failed to retrieve statistics" << std::endl;
        log.flush();
        return;
    }
    // The rtt fields are in microseconds, shown here in ms.
    log << "sendMss=" << sendMss << " recvMss=" << recvMss << " out(bytes=" << bytesSent
        << " packets=" << dataSegsOut << " totalPackets=" << segsOut << " retransmissions=" << retransPercent
        << "%) in(bytes=" << bytesReceived << " packets=" << dataSegsIn << " totalPackets=" << segsIn
        << " retransmissions=" << inRetransPercent << "% reordered=" << reorderPercent << "%) rtt=" << rtt / 1000.0
        << "ms rttVar=" << rttVar / 1000.0 << "ms";
    if (rcvRtt != 0)
        log << " rcvRtt=" << rcvRtt / 1000.0 << "ms";
    if (minRtt != 0)
        log << " minRtt=" << minRtt / 1000.0 << "ms";
    if (dsackDups > 0)
        log << " dsackDups=" << dsackDups;
    if (deliveryRate != 0)
        log << " upload=" << static_cast<double>(deliveryRate) * 8 / 1000000 << "Mbps";
    if (!congestionControl.empty())
        log << " cc=" << congestionControl;
    const std::pair<bool, const char*> flags[] = {
        {optTimestamps, " ts"}, {optSack, " sack"},         {optWscale, " wscale"},
        {optEcn, " ecn"},       {optEcnSeen, " ecn-seen"}, {optSynData, " syn-data"},
    };
    for (const auto& [set, name] : flags) {
        if (set)
            log << name;
    }
    log << std::endl;
    log.flush();
}

VLQ::LogStream& operator<<(VLQ::LogStream& log, const ACE_INET_Addr& addr)
{
    // A disabled stream skips the address conversion entirely.
    if (log.isEnabled())
        log << static_cast<const std::string&>(NetUtil::addrToString(addr));
    return log;
}

void noteConnectionSocket(int, VLQ::LogStream&)
{
}
