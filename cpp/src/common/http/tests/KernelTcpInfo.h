#pragma once
// A TCP_INFO buffer laid out by the kernel's own struct tcp_info, so that
// tests check the reader's offsets against the kernel's declaration.
#include <cstdint>
#include <vector>

namespace httptest {

struct KernelTcpInfoFields {
    uint8_t options = 0;
    uint32_t sndMss = 0;
    uint32_t rcvMss = 0;
    uint32_t rtt = 0;
    uint32_t rttVar = 0;
    uint32_t rcvRtt = 0;
    uint32_t totalRetrans = 0;
    uint64_t bytesReceived = 0;
    uint32_t segsOut = 0;
    uint32_t segsIn = 0;
    uint32_t minRtt = 0;
    uint32_t dataSegsIn = 0;
    uint32_t dataSegsOut = 0;
    uint64_t deliveryRate = 0;
    uint64_t bytesSent = 0;
    uint32_t dsackDups = 0;
    uint32_t rcvOoopack = 0;
};

// The whole struct (at least 232 bytes) with these fields set.
std::vector<unsigned char> kernelTcpInfo(const KernelTcpInfoFields& fields);

} // namespace httptest
