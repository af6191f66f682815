/*
 * Checks TCPInfo in two ways: parse() fed a buffer laid out by the kernel's own struct tcp_info
 * and cut at each length a kernel may return, and the constructor run on real loopback sockets.
 * sampleFields() picks figures whose derived percentages and rates are easy to trace. printed()
 * captures the single line print() writes through a StreamLog. A live connection, a closed
 * descriptor and an unconnected socket are then checked, including the exact lines each failure
 * logs.
 */
#include "TCPInfo.h"

#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelTcpInfo.h"
#include "LogUtil.h"
#include "Loopback.h"
#include "NetUtil.h"
#include "StreamLog.h"

using httptest::KernelTcpInfoFields;
using httptest::StreamLog;

namespace {

// Options set timestamps, SACK and ECN-seen and leave window scale, ECN and SYN data clear, which
// the flag checks below rely on.
KernelTcpInfoFields sampleFields()
{
    KernelTcpInfoFields f;
    f.options = TCPI_OPT_TIMESTAMPS | TCPI_OPT_SACK | TCPI_OPT_ECN_SEEN;
    f.sndMss = 1448;
    f.rcvMss = 536;
    f.rtt = 1500;
    f.rttVar = 750;
    f.rcvRtt = 2000;
    // Chosen so the ratios come out whole: 3 over 60 segments is 5%, 3 over 30 data segments is
    // 10%, and 5 out-of-order packets over 20 data segments in is 25%.
    f.totalRetrans = 3;
    f.bytesReceived = 5000;
    f.segsOut = 60;
    f.segsIn = 40;
    f.minRtt = 900;
    f.dataSegsIn = 20;
    f.dataSegsOut = 30;
    f.deliveryRate = 1250000;
    f.bytesSent = 9000;
    f.dsackDups = 2;
    f.rcvOoopack = 5;
    return f;
}

// valid is set by hand after parse, because print writes only "failed to retrieve statistics" for
// a record that is not valid, as the last PrintLines case shows.
TCPInfo parsed(const KernelTcpInfoFields& fields, size_t length)
{
    const std::vector<unsigned char> buffer = httptest::kernelTcpInfo(fields);
    TCPInfo info;
    info.parse(buffer.data(), length);
    info.valid = true;
    return info;
}

ACE_INET_Addr loopbackAddr(uint16_t port)
{
    ACE_INET_Addr addr = NetUtil::addrFromString("127.0.0.1");
    addr.set_port_number(port);
    return addr;
}

// The message of the one line print writes; checks its level and label.
std::string printed(const TCPInfo& info, int priority = LogUtil::INF)
{
    // A fresh StreamLog per call, so only the lines this print wrote are counted.
    StreamLog log;
    info.print(priority, log.stream());
    const std::vector<httptest::LogLine> lines = log.lines();
    EXPECT_EQ(1u, lines.size()) << log.text();
    // Returning early keeps lines[0] from being read when nothing was written; the size check has
    // already reported the failure.
    if (lines.empty())
        return std::string();
    EXPECT_EQ("TCPInfo::print", lines[0].label);
    EXPECT_EQ(priority == LogUtil::INF ? "INF" : "DBG", lines[0].tag);
    return lines[0].message;
}

// Builds the "what: (errno) text" shape the failure lines are expected to have, with strerror's
// text for that errno.
std::string errnoText(const char* what, int error)
{
    return std::string(what) + ": (" + std::to_string(error) + ") " + std::strerror(error);
}

} // namespace

// A default record is not valid and marks unmeasured figures with -1, except minRtt, which starts
// at 0.
TEST(TCPInfoTest, InitialValues)
{
    const TCPInfo info;
    EXPECT_FALSE(info.valid);
    EXPECT_EQ(-1, info.rtt);
    EXPECT_EQ(-1, info.rttVar);
    EXPECT_EQ(0, info.minRtt);
    EXPECT_EQ(-1.0, info.retransPercent);
    EXPECT_EQ(-1.0, info.inRetransPercent);
    EXPECT_EQ(-1.0, info.reorderPercent);
    EXPECT_EQ(-1, info.dsackDups);
}

// Each length a kernel may return, around each field the reader depends on.
TEST(TCPInfoTest, ParseByReturnedLength)
{
    // Each row gives the figures expected when the record ends after length bytes; a figure whose
    // field lies past that length keeps its default of 0 or -1.
    struct Case {
        size_t length;
        uint64_t bytesReceived;
        uint64_t segsOut;
        int64_t minRtt;
        uint64_t dataSegsIn;
        uint64_t dataSegsOut;
        double retrans;
        uint64_t deliveryRate;
        uint64_t bytesSent;
        int64_t dsackDups;
        double reorder;
    };
    // Neighbouring rows show where each field starts counting: 148 adds bytesReceived, segsOut and
    // segsIn; 152 adds minRtt; 156 dataSegsIn; 160 dataSegsOut; 216 deliveryRate and bytesSent;
    // 220 dsackDups; 228 the out-of-order count. retransPercent is 3 of 60 segments (5%) until
    // dataSegsOut is inside the length, then 3 of 30 (10%).
    const Case cases[] = {
        {104, 0, 0, 0, 0, 0, -1, 0, 0, -1, -1},
        {148, 5000, 60, 0, 0, 0, 5, 0, 0, -1, -1},
        {152, 5000, 60, 900, 0, 0, 5, 0, 0, -1, -1},
        {156, 5000, 60, 900, 20, 0, 5, 0, 0, -1, -1},      // retransmissions over all segments
        {160, 5000, 60, 900, 20, 30, 10, 0, 0, -1, -1},    // over data segments
        {216, 5000, 60, 900, 20, 30, 10, 1250000, 9000, -1, -1},
        {220, 5000, 60, 900, 20, 30, 10, 1250000, 9000, 2, -1},
        {224, 5000, 60, 900, 20, 30, 10, 1250000, 9000, 2, -1},
        {228, 5000, 60, 900, 20, 30, 10, 1250000, 9000, 2, 25},
        {232, 5000, 60, 900, 20, 30, 10, 1250000, 9000, 2, 25},
        {248, 5000, 60, 900, 20, 30, 10, 1250000, 9000, 2, 25}, // a newer kernel's longer struct
    };
    const KernelTcpInfoFields fields = sampleFields();
    std::vector<unsigned char> buffer = httptest::kernelTcpInfo(fields);
    // Bytes past the kernel struct are filled with 0xee. The 248 row still expects the 232 row's
    // figures, so bytes beyond the struct must not change any figure.
    buffer.resize(256, 0xee);
    for (const Case& c : cases) {
        TCPInfo info;
        // One full buffer serves every case; only the length passed changes, so fields past it are
        // in memory but must be ignored.
        info.parse(buffer.data(), c.length);
        SCOPED_TRACE(c.length);
        // The MSS and RTT figures are expected in every row, the 104-byte one included.
        EXPECT_EQ(1448u, info.sendMss);
        EXPECT_EQ(536u, info.recvMss);
        EXPECT_EQ(1500, info.rtt);
        EXPECT_EQ(750, info.rttVar);
        EXPECT_EQ(2000, info.rcvRtt);
        EXPECT_EQ(c.bytesReceived, info.bytesReceived);
        EXPECT_EQ(c.segsOut, info.segsOut);
        EXPECT_EQ(c.length >= 148 ? 40u : 0u, info.segsIn);
        EXPECT_EQ(c.minRtt, info.minRtt);
        EXPECT_EQ(c.dataSegsIn, info.dataSegsIn);
        EXPECT_EQ(c.dataSegsOut, info.dataSegsOut);
        EXPECT_DOUBLE_EQ(c.retrans, info.retransPercent);
        EXPECT_EQ(c.deliveryRate, info.deliveryRate);
        EXPECT_EQ(c.bytesSent, info.bytesSent);
        EXPECT_EQ(c.dsackDups, info.dsackDups);
        EXPECT_DOUBLE_EQ(c.reorder, info.reorderPercent);
        EXPECT_EQ(-1.0, info.inRetransPercent);
        // The TCPI_OPT bits from sampleFields: only timestamps, SACK and ECN-seen are set.
        EXPECT_TRUE(info.optTimestamps);
        EXPECT_TRUE(info.optSack);
        EXPECT_FALSE(info.optWscale);
        EXPECT_FALSE(info.optEcn);
        EXPECT_TRUE(info.optEcnSeen);
        EXPECT_FALSE(info.optSynData);
    }
}

TEST(TCPInfoTest, ParseUnmeasuredFigures)
{
    KernelTcpInfoFields fields = sampleFields();
    // All ones marks a missing sample and is expected to read back as 0.
    fields.minRtt = 0xffffffffu; // no sample yet
    // With no data segments out or in, both percentages lack a denominator and stay -1.
    fields.dataSegsOut = 0;      // nothing sent
    fields.dataSegsIn = 0;
    const TCPInfo info = parsed(fields, 232);
    EXPECT_EQ(0, info.minRtt);
    EXPECT_EQ(-1.0, info.retransPercent);
    EXPECT_EQ(-1.0, info.reorderPercent);
    // At 156 bytes the out-of-order count lies past the length, so reorderPercent is -1 regardless
    // of the counts.
    EXPECT_EQ(-1.0, parsed(fields, 156).reorderPercent);
    // At 156 bytes dataSegsOut is cut off, so retransmissions are taken over all segments; zeroing
    // segsOut leaves no denominator.
    fields.segsOut = 0;
    EXPECT_EQ(-1.0, parsed(fields, 156).retransPercent);
}

TEST(TCPInfoTest, PrintLines)
{
    // rtt 1500 prints as 1.5ms and minRtt 900 as 0.9ms; deliveryRate 1250000 times 8 gives
    // upload=10Mbps. Only set option bits print as words.
    TCPInfo full = parsed(sampleFields(), 232);
    full.local = loopbackAddr(1111);
    full.peer = loopbackAddr(2222);
    full.congestionControl = "cubic";
    EXPECT_EQ("127.0.0.1:1111 -> 127.0.0.1:2222: sendMss=1448 recvMss=536 out(bytes=9000 packets=30 totalPackets=60 "
              "retransmissions=10%) in(bytes=5000 packets=20 totalPackets=40 retransmissions=-1% reordered=25%) "
              "rtt=1.5ms rttVar=0.75ms rcvRtt=2ms minRtt=0.9ms dsackDups=2 upload=10Mbps cc=cubic ts sack ecn-seen",
              printed(full));

    // A 104-byte record keeps the MSS and RTT figures, prints zero counts and -1%, and its line
    // omits minRtt, dsackDups, upload and cc. It is printed at DBG level.
    TCPInfo shortRecord = parsed(sampleFields(), 104);
    shortRecord.local = loopbackAddr(1111);
    shortRecord.peer = loopbackAddr(2222);
    EXPECT_EQ("127.0.0.1:1111 -> 127.0.0.1:2222: sendMss=1448 recvMss=536 out(bytes=0 packets=0 totalPackets=0 "
              "retransmissions=-1%) in(bytes=0 packets=0 totalPackets=0 retransmissions=-1% reordered=-1%) "
              "rtt=1.5ms rttVar=0.75ms rcvRtt=2ms ts sack ecn-seen",
              printed(shortRecord, LogUtil::DBG));

    // 0x3f sets all six TCPI_OPT bits, so every flag word prints. rcvRtt and the other unset
    // figures drop out of the line, while rtt and rttVar still show 0ms.
    KernelTcpInfoFields flagsOnly;
    flagsOnly.options = 0x3f;
    const TCPInfo allFlags = parsed(flagsOnly, 232);
    // The default address is compared as addrToString renders it rather than spelled out.
    const std::string unset = NetUtil::addrToString(ACE_INET_Addr());
    EXPECT_EQ(unset + " -> " + unset + ": sendMss=0 recvMss=0 out(bytes=0 packets=0 totalPackets=0 "
              "retransmissions=-1%) in(bytes=0 packets=0 totalPackets=0 retransmissions=-1% reordered=-1%) "
              "rtt=0ms rttVar=0ms ts sack wscale ecn ecn-seen syn-data",
              printed(allFlags));

    // A record that is not valid prints only the two addresses and the failure.
    EXPECT_EQ(unset + " -> " + unset + ": failed to retrieve statistics", printed(TCPInfo()));
}

TEST(TCPInfoTest, AddressInsertionOnlyWhileTheLineIsEnabled)
{
    StreamLog log;
    VLQ::LogStream& s = log.stream();
    s.start(LogUtil::INF, "Test::addr");
    // An IPv4 address prints as address:port, and an IPv6 one in brackets, port 0 included.
    s << loopbackAddr(80) << " " << NetUtil::addrFromString("::1") << std::endl;
    s.flush();
    ASSERT_EQ(1u, log.lines().size());
    EXPECT_EQ("127.0.0.1:80 [::1]:0", log.lines()[0].message);

    // Both masks are raised to ERR so INF lines are disabled; they are saved first and restored
    // afterwards so the tests that follow are not affected.
    ACE_Log_Msg* logger = s.getLogger();
    const u_long processMask = logger->priority_mask(ACE_Log_Msg::PROCESS);
    const u_long ownMask = logger->priority_mask(ACE_Log_Msg::THREAD);
    logger->priority_mask(LogUtil::ERR, ACE_Log_Msg::PROCESS);
    logger->priority_mask(LogUtil::ERR, ACE_Log_Msg::THREAD);
    s.start(LogUtil::INF, "Test::addr");
    s << loopbackAddr(80);
    // With the line disabled, the address is not formatted into the stream at all.
    EXPECT_TRUE(s.isEmpty());
    s.flush();
    logger->priority_mask(processMask, ACE_Log_Msg::PROCESS);
    logger->priority_mask(ownMask, ACE_Log_Msg::THREAD);
    // Still one line: the disabled start and flush wrote nothing.
    EXPECT_EQ(1u, log.lines().size());
}

TEST(TCPInfoTest, DescribesALoopbackConnection)
{
    const int listener = httptest::listenOnLoopback();
    ASSERT_GE(listener, 0);
    const uint16_t serverPort = httptest::localPort(listener);
    const int client = httptest::connectToLoopback(serverPort);
    ASSERT_GE(client, 0);
    const int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);

    // 1000 bytes out and 500 back, each read in full by the other side.
    std::vector<char> data(1000, 'x');
    // Sending data both ways makes the byte and data-segment counts non-zero on each end.
    ASSERT_EQ(1000, write(client, data.data(), 1000));
    // read may return fewer bytes than asked, so it loops until all 1000 have arrived; data is
    // reused as the buffer since its content no longer matters.
    for (size_t got = 0; got < 1000;) {
        const ssize_t n = ::read(server, data.data(), 1000 - got);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }
    ASSERT_EQ(500, write(server, data.data(), 500));
    for (size_t got = 0; got < 500;) {
        const ssize_t n = ::read(client, data.data(), 500 - got);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }

    StreamLog log;
    // An empty log means no step of the constructor failed on this connected socket.
    const TCPInfo info(client, true, log.stream());
    EXPECT_EQ("", log.text());
    EXPECT_TRUE(info.valid);
    EXPECT_TRUE(info.open);
    EXPECT_EQ(AF_INET, info.local.get_type());
    const std::string local = "127.0.0.1:" + std::to_string(httptest::localPort(client));
    const std::string peer = "127.0.0.1:" + std::to_string(serverPort);
    EXPECT_EQ(local, NetUtil::addrToString(info.local));
    EXPECT_EQ(peer, NetUtil::addrToString(info.peer));
    EXPECT_EQ(1000u, info.bytesSent);
    EXPECT_EQ(500u, info.bytesReceived);
    EXPECT_GE(info.dataSegsOut, 1u);
    EXPECT_GE(info.dataSegsIn, 1u);
    EXPECT_GT(info.sendMss, 0u);
    EXPECT_GE(info.rtt, 0);
    // A short loopback exchange is expected to need no retransmissions, so the ratio is 0 rather
    // than -1.
    EXPECT_EQ(0.0, info.retransPercent);
    EXPECT_FALSE(info.congestionControl.empty());
    // The congestion-control name must stop at its terminator, with no NUL bytes carried into the
    // string.
    EXPECT_EQ(std::string::npos, info.congestionControl.find('\0'));

    const std::string line = printed(info);
    // rfind from position 0 tests that the line starts with the address pair.
    EXPECT_EQ(0u, line.rfind(local + " -> " + peer + ": sendMss=", 0)) << line;
    EXPECT_NE(std::string::npos, line.find(" out(bytes=1000 ")) << line;
    EXPECT_NE(std::string::npos, line.find(" in(bytes=500 ")) << line;
    EXPECT_NE(std::string::npos, line.find(" cc=" + info.congestionControl)) << line;

    // The same connection from the other end.
    const TCPInfo serverSide(server, true, log.stream());
    // From the server's end, local and peer swap and the byte counts mirror the client's.
    EXPECT_EQ(peer, NetUtil::addrToString(serverSide.local));
    EXPECT_EQ(local, NetUtil::addrToString(serverSide.peer));
    EXPECT_EQ(500u, serverSide.bytesSent);
    EXPECT_EQ(1000u, serverSide.bytesReceived);

    close(server);
    close(client);
    close(listener);
}

TEST(TCPInfoTest, ClosedDescriptorLogsEachFailure)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The descriptor is closed before the TCPInfo is built, so each system call on it fails with
    // EBADF.
    close(fd);

    StreamLog log;
    const TCPInfo info(fd, false, log.stream());
    EXPECT_FALSE(info.valid);
    EXPECT_FALSE(info.open);
    EXPECT_EQ(ACE_INET_Addr(), info.local);
    EXPECT_EQ(ACE_INET_Addr(), info.peer);

    const std::vector<httptest::LogLine> lines = log.lines();
    // Three lines in call order: getsockname at ERR, getpeername at NTC, then the TCP_INFO read at
    // ERR.
    ASSERT_EQ(3u, lines.size()) << log.text();
    EXPECT_EQ("ERR", lines[0].tag);
    EXPECT_EQ("TCPInfo::getTuple", lines[0].label);
    EXPECT_EQ(errnoText("getsockname", EBADF), lines[0].message);
    EXPECT_EQ("NTC", lines[1].tag);
    EXPECT_EQ("TCPInfo::getTuple", lines[1].label);
    EXPECT_EQ(errnoText("getpeername", EBADF), lines[1].message);
    EXPECT_EQ("ERR", lines[2].tag);
    EXPECT_EQ("TCPInfo::read", lines[2].label);
    EXPECT_EQ(errnoText("failed to retrieve TCP_INFO", EBADF), lines[2].message);

    const std::string unset = NetUtil::addrToString(ACE_INET_Addr());
    // print reports the failure instead of any figures.
    EXPECT_EQ(unset + " -> " + unset + ": failed to retrieve statistics", printed(info));
}

TEST(TCPInfoTest, UnconnectedSocketHasNoPeer)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    StreamLog log;
    const TCPInfo info(fd, true, log.stream());
    close(fd);
    EXPECT_TRUE(info.valid);
    EXPECT_EQ("0.0.0.0:0", NetUtil::addrToString(info.local));
    const std::vector<httptest::LogLine> lines = log.lines();
    ASSERT_EQ(1u, lines.size()) << log.text();
    EXPECT_EQ("NTC", lines[0].tag);
    EXPECT_EQ(errnoText("getpeername", ENOTCONN), lines[0].message);
}
