// Only the kernel's declaration here: glibc's <netinet/tcp.h> declares a
// shorter struct tcp_info of the same name.
#include "KernelTcpInfo.h"

#include <linux/tcp.h>

#include <cstring>

namespace httptest {

// Stops the build if the kernel headers' struct ends before tcpi_snd_wnd, so each test length up
// to 232 lies inside real struct bytes.
static_assert(sizeof(tcp_info) >= 232, "the kernel headers lack the fields up to tcpi_snd_wnd");

std::vector<unsigned char> kernelTcpInfo(const KernelTcpInfoFields& f)
{
    tcp_info info;
    // Zeroing first makes every field not set from f, and any padding, read as 0 in the returned
    // bytes.
    std::memset(&info, 0, sizeof info);
    info.tcpi_options = f.options;
    info.tcpi_snd_mss = f.sndMss;
    info.tcpi_rcv_mss = f.rcvMss;
    info.tcpi_rtt = f.rtt;
    info.tcpi_rttvar = f.rttVar;
    info.tcpi_rcv_rtt = f.rcvRtt;
    info.tcpi_total_retrans = f.totalRetrans;
    info.tcpi_bytes_received = f.bytesReceived;
    info.tcpi_segs_out = f.segsOut;
    info.tcpi_segs_in = f.segsIn;
    info.tcpi_min_rtt = f.minRtt;
    info.tcpi_data_segs_in = f.dataSegsIn;
    info.tcpi_data_segs_out = f.dataSegsOut;
    info.tcpi_delivery_rate = f.deliveryRate;
    info.tcpi_bytes_sent = f.bytesSent;
    info.tcpi_dsack_dups = f.dsackDups;
    info.tcpi_rcv_ooopack = f.rcvOoopack;
    // The bytes are returned in host order, as getsockopt(TCP_INFO) fills them.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    return std::vector<unsigned char>(bytes, bytes + sizeof info);
}

} // namespace httptest
