/*
 * Tests NetUtil's address helpers: splitting host and port text, building ACE_INET_Addr values
 * from numeric text, raw bytes or sockaddr data, printing addresses, subnet and link-local checks,
 * mask and prefix conversions, name resolution, and an ordering for sorting. Most tests are tables
 * of cases run through a loop, each failure message naming the input text. addr parses numeric
 * text and also checks that isIpAddress accepts it, so every table address is known to be numeric.
 * in6WithScope fills a sockaddr_in6 by hand because addrFromString rejects text carrying a "%"
 * zone, which leaves raw data as the way to give an address a scope id.
 */
#include "NetUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/utsname.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

ACE_INET_Addr addr(const char* text)
{
    // A table case whose text isIpAddress rejects fails here as well as in its own check.
    ACE_INET_Addr a = NetUtil::addrFromString(text);
    EXPECT_TRUE(NetUtil::isIpAddress(text)) << text;
    return a;
}

ACE_INET_Addr in6WithScope(const char* text, uint32_t scope, uint16_t port = 0)
{
    // Zero-initialised so flow info and every byte not set below are 0.
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(port);
    sin6.sin6_scope_id = scope;
    EXPECT_EQ(1, inet_pton(AF_INET6, text, &sin6.sin6_addr)) << text;
    // The cast matches this ACE_INET_Addr constructor's parameter; the real size of the
    // sockaddr_in6 goes alongside it.
    return ACE_INET_Addr(reinterpret_cast<const sockaddr_in*>(&sin6), sizeof sin6);
}

bool isV4Mapped(const ACE_INET_Addr& a)
{
    // True only for an AF_INET6 address of the mapped form, never for a plain AF_INET one.
    return a.get_type() == AF_INET6 && a.is_ipv4_mapped_ipv6();
}

} // namespace

TEST(NetUtilTest, ParseHostPortTable)
{
    struct Case {
        const char* text;
        int rc;
        const char* host; // expected host; "<unset>" when it must stay untouched
        uint16_t port;    // expected port; the default is 443
    };
    // The rows show host is stored before the port is checked: with a bad port rc is -1 but host
    // is already set and port keeps 443. Port text is read as a number up to its first non-digit
    // ("80abc" gives 80), a leading space or "+" is accepted, and 0 or anything above 65535 fails.
    // A bracketed name that is not IPv6 keeps its brackets, and a broken bracket layout fails
    // before host is touched.
    const Case cases[] = {
        {"host1:8443", 0, "host1", 8443},
        {"host1", 0, "host1", 443},
        {"host1:", 0, "host1", 443},
        {"host1:0", -1, "host1", 443},
        {"host1:65536", -1, "host1", 443},
        {"host1:99999999999", -1, "host1", 443},
        {"host1:99999999999999999999999", -1, "host1", 443},
        {"host1:-1", -1, "host1", 443},
        {"host1:abc", -1, "host1", 443},
        {"host1:80abc", 0, "host1", 80},
        {"host1: 80", 0, "host1", 80},
        {"host1:+80", 0, "host1", 80},
        {"host1:65535", 0, "host1", 65535},
        {"host1:1", 0, "host1", 1},
        {"[2001:db8::1]:8443", 0, "2001:db8::1", 8443},
        {"2001:db8::1", 0, "2001:db8::1", 443},
        {"[2001:db8::1]", -1, "2001:db8::1", 443}, // the host is already set
        {"[::1]:", 0, "::1", 443},
        {"]x[:1:2", -1, "<unset>", 443},
        {"[x:1:2", -1, "<unset>", 443},
        {"[host1]:80", 0, "[host1]", 80},
        {"", 0, "", 443},
    };
    for (const Case& c : cases) {
        // host starts as "<unset>" and port as 443 so each row can tell which outputs
        // parseHostPort wrote.
        std::string host = "<unset>";
        uint16_t port = 443;
        EXPECT_EQ(c.rc, NetUtil::parseHostPort(c.text, host, port)) << c.text;
        EXPECT_EQ(c.host, host) << c.text;
        EXPECT_EQ(c.port, port) << c.text;
    }
}

TEST(NetUtilTest, SplitHostPortLeavesPortTextWithoutColon)
{
    std::string host;
    std::string port = "keep";
    // With no colon, or with an IPv6 text of several colons, the whole text is the host and port
    // keeps its old text.
    EXPECT_EQ(0, NetUtil::splitHostPort("host1", host, port));
    EXPECT_EQ("host1", host);
    EXPECT_EQ("keep", port);
    EXPECT_EQ(0, NetUtil::splitHostPort("fe80::1", host, port));
    EXPECT_EQ("fe80::1", host);
    EXPECT_EQ("keep", port);
    // A single colon splits the text into host and port.
    EXPECT_EQ(0, NetUtil::splitHostPort("a:b", host, port));
    EXPECT_EQ("a", host);
    EXPECT_EQ("b", port);
    // Null text returns -1.
    EXPECT_EQ(-1, NetUtil::splitHostPort(nullptr, host, port));
}

TEST(NetUtilTest, SubnetTable)
{
    struct Case {
        const char* a;
        const char* b;
        unsigned prefix;
        bool same;
    };
    // Prefix 0 matches any two addresses of one family, but an IPv4 and an IPv6 address never
    // match, not even ::ffff:10.1.2.3. 0x0db8 and 0x0db9 differ only in the last bit of the second
    // group, bit 32, so /31 matches and /32 does not. 0x2001 and 0x3001 begin 0010 and 0011, so /3
    // matches and /4 does not. Prefixes past 128 compare all 128 bits, which is why fe80::1 and
    // fe80::2 differ at 200.
    const Case cases[] = {
        {"10.1.2.3", "10.1.9.9", 16, true},
        {"10.1.2.3", "10.1.9.9", 24, false},
        {"10.1.2.3", "192.168.0.1", 0, true},
        {"10.1.2.3", "10.1.2.3", 32, true},
        {"10.1.2.3", "10.1.2.2", 32, false},
        {"10.1.2.3", "10.1.2.2", 31, true},
        {"10.1.2.3", "10.1.2.2", 33, false}, // beyond 32 compares every bit
        {"10.1.2.3", "10.1.2.3", 99, true},
        {"10.1.2.3", "::ffff:10.1.2.3", 0, false},
        {"10.1.2.3", "2001:db8::1", 8, false},
        {"fe80::1", "fe80::2", 64, true},
        {"fe80::1", "fe80::2", 128, false},
        {"fe80::1", "fe80::2", 200, false},
        {"2001:db8::", "2001:db9::", 31, true}, // differ in bit 32 only
        {"2001:db8::", "2001:db9::", 32, false},
        {"2001:db8::", "3001:db8::", 0, true},
        {"2001:db8::", "3001:db8::", 3, true},
        {"2001:db8::", "3001:db8::", 4, false},
    };
    for (const Case& c : cases) {
        // Each case runs both ways round, so the result must not depend on argument order.
        EXPECT_EQ(c.same, NetUtil::isInSubnet(addr(c.a), addr(c.b), c.prefix)) << c.a << " " << c.b << "/" << c.prefix;
        EXPECT_EQ(c.same, NetUtil::isInSubnet(addr(c.b), addr(c.a), c.prefix)) << c.b << " " << c.a << "/" << c.prefix;
    }
    // The zone is not compared.
    EXPECT_TRUE(NetUtil::isInSubnet(in6WithScope("fe80::1", 1), in6WithScope("fe80::1", 2), 128));
}

TEST(NetUtilTest, LinkLocalTable)
{
    const std::pair<const char*, bool> cases[] = {
        {"169.254.10.1", true}, {"169.254.0.0", true}, {"169.255.0.1", false}, {"169.253.255.255", false},
        {"10.0.0.1", false},    {"fe80::1", true},     {"febf::1", true},      {"fec0::1", false},
        {"fe7f::1", false},     {"::1", false},        {"127.0.0.1", false},
    };
    for (const auto& [text, linkLocal] : cases)
        EXPECT_EQ(linkLocal, NetUtil::isLinkLocal(addr(text))) << text;
}

TEST(NetUtilTest, MasksAndPrefixes)
{
    const std::pair<unsigned, const char*> prefixes[] = {
        {0, "0.0.0.0"}, {1, "128.0.0.0"}, {8, "255.0.0.0"}, {24, "255.255.255.0"},
        {25, "255.255.255.128"}, {31, "255.255.255.254"}, {32, "255.255.255.255"}, {33, "0.0.0.0"},
        {1000, "0.0.0.0"},
    };
    for (const auto& [prefix, mask] : prefixes) {
        EXPECT_EQ(mask, NetUtil::hostAddr(NetUtil::prefixToMask(prefix))) << prefix;
        if (prefix <= 32) {
            EXPECT_EQ(prefix, NetUtil::maskToPrefix(NetUtil::prefixToMask(prefix))) << prefix;
        }
    }
    EXPECT_EQ(8u, NetUtil::maskToPrefix(0xff00ff00u)); // only the leading run counts
    // 0x7fffffff has a leading zero bit, so its leading run of ones is empty.
    EXPECT_EQ(0u, NetUtil::maskToPrefix(0x7fffffffu));

    // A host prefix is the full width of its family: 32 for AF_INET, 128 for AF_INET6; the other
    // family's width does not count.
    EXPECT_TRUE(NetUtil::isHostPrefix(AF_INET, 32));
    EXPECT_TRUE(NetUtil::isHostPrefix(AF_INET6, 128));
    EXPECT_FALSE(NetUtil::isHostPrefix(AF_INET, 128));
    EXPECT_FALSE(NetUtil::isHostPrefix(AF_INET6, 32));
    EXPECT_FALSE(NetUtil::isHostPrefix(AF_INET, 24));
}

TEST(NetUtilTest, AddressTexts)
{
    ACE_INET_Addr v4 = addr("192.0.2.7");
    v4.set_port_number(8080);
    ACE_INET_Addr v6 = addr("2001:db8::1");
    v6.set_port_number(8443);

    // addrToString brackets an IPv6 address before the port; hostOf gives the address alone;
    // hostPortString uses the given port, not the address's own.
    EXPECT_EQ("192.0.2.7:8080", NetUtil::addrToString(v4));
    EXPECT_EQ("[2001:db8::1]:8443", NetUtil::addrToString(v6));
    EXPECT_EQ("192.0.2.7", NetUtil::hostOf(v4));
    EXPECT_EQ("2001:db8::1", NetUtil::hostOf(v6));
    EXPECT_EQ("192.0.2.7:443", NetUtil::hostPortString(v4, 443));
    EXPECT_EQ("[2001:db8::1]:443", NetUtil::hostPortString(v6, 443));

    EXPECT_EQ("192.0.2.7", NetUtil::hostAddr(v4));
    // The integer form takes a host-order value: 0x0a010203 prints as 10.1.2.3.
    EXPECT_EQ("10.1.2.3", NetUtil::hostAddr(0x0a010203u));
    // The zone is cut for link-local addresses only.
    EXPECT_EQ("fe80::1", NetUtil::hostAddr(in6WithScope("fe80::1", 1)));
    EXPECT_EQ("2001:db8::1", NetUtil::hostAddr(v6));
    // A long link-local address with a long zone stays within the text buffer.
    EXPECT_EQ("fe80:1111:2222:3333:4444:5555:6666:7777",
              NetUtil::hostAddr(in6WithScope("fe80:1111:2222:3333:4444:5555:6666:7777", 4000000000u)));

    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(0x7f000001u);
    EXPECT_EQ("127.0.0.1", NetUtil::hostAddr(reinterpret_cast<const sockaddr*>(&sin), sizeof sin));
    // A length one byte short of sockaddr_in gives empty text, as do an AF_UNIX family and a null
    // pointer.
    EXPECT_EQ("", NetUtil::hostAddr(reinterpret_cast<const sockaddr*>(&sin), sizeof sin - 1));
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_addr = in6addr_loopback;
    EXPECT_EQ("::1", NetUtil::hostAddr(reinterpret_cast<const sockaddr*>(&sin6), sizeof sin6));
    sockaddr unknown{};
    unknown.sa_family = AF_UNIX;
    EXPECT_EQ("", NetUtil::hostAddr(&unknown, sizeof unknown));
    EXPECT_EQ("", NetUtil::hostAddr(nullptr, 0));

    const unsigned char mac[6] = {0x00, 0x1a, 0x2B, 0xc3, 0xFF, 0x09};
    // Each byte is two lowercase hex digits, separated by colons.
    EXPECT_EQ("00:1a:2b:c3:ff:09", NetUtil::macToString(mac));
}

TEST(NetUtilTest, HostNameOfAnyAddressIsNodeName)
{
    utsname node{};
    ASSERT_EQ(0, uname(&node));
    // The any address, 0 either as a number or as an ACE_INET_Addr, gives the machine's own node
    // name as uname reports it.
    EXPECT_EQ(node.nodename, NetUtil::hostName(0u));
    EXPECT_EQ(node.nodename, NetUtil::hostName(ACE_INET_Addr(static_cast<u_short>(0), static_cast<ACE_UINT32>(0))));
}

TEST(NetUtilTest, AddressesKeepTheirFamily)
{
    // With no port in the text the port is 0.
    const ACE_INET_Addr v4 = NetUtil::addrFromString("10.0.0.1");
    EXPECT_EQ(AF_INET, v4.get_type());
    EXPECT_EQ(0, v4.get_port_number());
    const ACE_INET_Addr v6 = NetUtil::addrFromString("::1");
    EXPECT_EQ(AF_INET6, v6.get_type());
    EXPECT_TRUE(v6.is_loopback());
    // Names and partial numbers are not addresses: ACE's empty address.
    for (const char* text : {"localhost", "1.2.3", "999.1.1.1", "", "fe80::1%lo"})
        EXPECT_EQ(ACE_INET_Addr(), NetUtil::addrFromString(text)) << text;
    // A null pointer also gives the empty address.
    EXPECT_EQ(ACE_INET_Addr(), NetUtil::addrFromString(nullptr));

    in6_addr bytes{};
    ASSERT_EQ(1, inet_pton(AF_INET6, "2001:db8::42", &bytes));
    // fromIn6Addr builds an AF_INET6 address with port 0 from the 16 raw bytes.
    const ACE_INET_Addr fromBytes = NetUtil::fromIn6Addr(bytes);
    EXPECT_EQ(AF_INET6, fromBytes.get_type());
    EXPECT_EQ("[2001:db8::42]:0", NetUtil::addrToString(fromBytes));

    for (const char* text : {"10.0.0.1", "::1", "::ffff:1.2.3.4", "2001:db8::1"})
        EXPECT_TRUE(NetUtil::isIpAddress(text)) << text;
    // Text carrying a port, brackets or a zone is not a bare address.
    for (const char* text : {"localhost", "1.2.3", "10.0.0.1:80", "[::1]", "", "fe80::1%lo"})
        EXPECT_FALSE(NetUtil::isIpAddress(text)) << text;
    EXPECT_FALSE(NetUtil::isIpAddress(nullptr));
}

TEST(NetUtilTest, ResolveWithExplicitFamily)
{
    ACE_INET_Addr out;
    // The explicit AF_INET family gives the IPv4 loopback for localhost.
    ASSERT_TRUE(NetUtil::resolve("localhost", out, AF_INET));
    EXPECT_EQ(AF_INET, out.get_type());
    EXPECT_EQ("127.0.0.1", NetUtil::hostAddr(out));

    // With no family, localhost still gives a loopback address that is not an IPv4 address mapped
    // into IPv6.
    ASSERT_TRUE(NetUtil::resolve("localhost", out));
    EXPECT_TRUE(out.is_loopback()) << NetUtil::addrToString(out);
    EXPECT_FALSE(isV4Mapped(out)) << NetUtil::addrToString(out);

    ASSERT_TRUE(NetUtil::resolve("::1", out, AF_INET6));
    EXPECT_EQ("::1", NetUtil::hostAddr(out));
    // A numeric IPv4 literal keeps its family when no family is asked for.
    ASSERT_TRUE(NetUtil::resolve("127.0.0.1", out));
    EXPECT_EQ(AF_INET, out.get_type());

    // Wrong family or nothing to look up: false, out unchanged.
    const ACE_INET_Addr before = out;
    EXPECT_FALSE(NetUtil::resolve("10.0.0.1", out, AF_INET6));
    EXPECT_FALSE(NetUtil::resolve("::1", out, AF_INET));
    EXPECT_FALSE(NetUtil::resolve("", out));
    EXPECT_FALSE(NetUtil::resolve(nullptr, out));
    // After all four failures out still equals the IPv4 loopback it held before.
    EXPECT_EQ(before, out);
}

TEST(NetUtilTest, ParseAddressTable)
{
    struct Case {
        const char* text;
        const char* address; // nullptr: no address found
        int family;
    };
    const std::string longHex(60, 'a');
    const std::string longDigits(100, '7');
    // The rows show the parser skips leading spaces only, reads an address from the start of what
    // remains and ignores what follows ("extra", ":80", "%eth0"), and rejects names, bad octets
    // and runs too long for either family. Case of hex digits does not matter: "2001:DB8::A"
    // prints as 2001:db8::a.
    const Case cases[] = {
        {"  192.168.1.20 extra", "192.168.1.20", AF_INET},
        {"192.168.1.20", "192.168.1.20", AF_INET},
        {"10.0.0.1:80", "10.0.0.1", AF_INET},
        {"fe80::1%eth0", "fe80::1", AF_INET6},
        {"::1 rest", "::1", AF_INET6},
        // The "." ends the IPv6 candidate: ::ffff:1, which prints as ::255.255.0.1.
        {"::ffff:1.2.3.4", "::255.255.0.1", AF_INET6},
        {"2001:DB8::A", "2001:db8::a", AF_INET6},
        {"1.2.3", nullptr, 0},                     // too short for IPv4
        {"1234567", nullptr, 0},                   // IPv4 length, not an address
        {"999.1.1.1", nullptr, 0},
        {"1.2.3.4.5.6.7.8", nullptr, 0},           // 15 characters, not an address
        {"1.2.3.4.5.6.7.89", nullptr, 0},          // too long for IPv4
        {"cdn.example.com", nullptr, 0},           // "cd" is no address
        {"c", nullptr, 0},
        {"\t10.0.0.1", nullptr, 0},                // only spaces are skipped
        {"", nullptr, 0},
        {"    ", nullptr, 0},
        {longHex.c_str(), nullptr, 0},
        {longDigits.c_str(), nullptr, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a known address so a failed parse can be seen to leave out
        // unchanged.
        const ACE_INET_Addr untouched = NetUtil::addrFromString("203.0.113.9");
        ACE_INET_Addr out = untouched;
        const bool found = NetUtil::parseAddress(c.text, out);
        EXPECT_EQ(c.address != nullptr, found) << c.text;
        if (c.address != nullptr) {
            EXPECT_EQ(c.address, NetUtil::hostAddr(out)) << c.text;
            EXPECT_EQ(c.family, out.get_type()) << c.text;
            // A found address has port 0 even when its text went on with ":80".
            EXPECT_EQ(0, out.get_port_number()) << c.text;
        } else {
            EXPECT_EQ(untouched, out) << c.text;
        }
    }
    ACE_INET_Addr out;
    // Null text is not parsed and gives false.
    EXPECT_FALSE(NetUtil::parseAddress(nullptr, out));
}

TEST(NetUtilTest, AddrLessOrdersFamilyThenAddressIgnoringPorts)
{
    ACE_INET_Addr v4high = addr("192.168.0.1");
    v4high.set_port_number(1);
    ACE_INET_Addr v4low = addr("10.0.0.1");
    v4low.set_port_number(65000);
    std::vector<ACE_INET_Addr> list = {
        addr("2001:db8::2"), in6WithScope("fe80::1", 2), v4high, in6WithScope("fe80::1", 1), addr("2001:db8::1"),
        v4low, addr("128.0.0.1"),
    };
    // The expected order puts IPv4 before IPv6, orders within a family by address, and places
    // fe80::1%1 before fe80::1%2; the ports, such as 65000 on the lowest IPv4 address, play no
    // part.
    std::sort(list.begin(), list.end(), NetUtil::addrLess);
    std::vector<std::string> texts;
    for (const ACE_INET_Addr& a : list)
        texts.push_back(NetUtil::addrToString(a));
    EXPECT_EQ((std::vector<std::string>{"10.0.0.1:65000", "128.0.0.1:0", "192.168.0.1:1", "[2001:db8::1]:0",
                                        "[2001:db8::2]:0", "[fe80::1%1]:0", "[fe80::1%2]:0"}),
              texts);

    ACE_INET_Addr samePort80 = addr("10.0.0.1");
    samePort80.set_port_number(80);
    // Same address with ports 65000 and 80: neither is less, so addrLess treats them as equal.
    EXPECT_FALSE(NetUtil::addrLess(v4low, samePort80));
    EXPECT_FALSE(NetUtil::addrLess(samePort80, v4low));
}
