#include "platform/linux_net_info.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

namespace torvex::platform {
namespace {

TEST(LinuxNetInfoTest, DefaultRoutesComeLowestMetricFirst) {
    // The kernel's layout, little-endian words as an x86 machine prints them.
    const char* table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t000200C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"  // on-link
        "eth1\t00000000\t01000A0A\t0002\t0\t0\t50\t00000000\t0\t0\t0\n"   // not up
        "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"    // no gateway
        "eth2\t00000000\tZZ\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"          // damaged
        "eth3\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
    const std::vector<DefaultRoute> routes = ParseDefaultRoutes(table);
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_EQ(routes[0].interface, "eth0");
    EXPECT_EQ(routes[0].gateway, "192.0.2.1");
    EXPECT_EQ(routes[1].interface, "wlan0");
    EXPECT_EQ(routes[1].gateway, "192.168.1.1");
    EXPECT_EQ(routes[2].interface, "eth3");
    EXPECT_TRUE(ParseDefaultRoutes("").empty());
}

TEST(LinuxNetInfoTest, ListsInterfacesWithoutLoopback) {
    LinuxNetInfo net;
    std::vector<Adapter> adapters;
    ASSERT_TRUE(net.ListAdapters(adapters));
    std::set<uint32_t> indexes;
    for (const Adapter& adapter : adapters) {
        EXPECT_NE(adapter.name, "lo");
        EXPECT_EQ(adapter.name.find(':'), std::string::npos) << adapter.name;
        EXPECT_TRUE(indexes.insert(adapter.index).second) << "index listed twice";
        for (const AdapterAddress& address : adapter.addresses) {
            EXPECT_NE(address.address.rfind("127.", 0), 0u) << adapter.name;
        }
    }
    EXPECT_FALSE(net.MediaConnected("no-such-interface"));
}

TEST(LinuxNetInfoTest, DomainIsTheResolversFirstSearchDomain) {
    // LOCALDOMAIN stands in for the search line of resolv.conf.
    ASSERT_EQ(setenv("LOCALDOMAIN", "corp.example other.example", 1), 0);
    const std::string domain = LinuxNetInfo().DomainName();
    unsetenv("LOCALDOMAIN");
    EXPECT_EQ(domain, "corp.example");
}

TEST(LinuxNetInfoTest, EchoToLoopbackComesBackWithItsData) {
    LinuxNetInfo net;
    if (geteuid() != 0) {
        GTEST_SKIP() << "ICMP echo needs a raw socket, which needs root; not running as root";
    }
    ASSERT_TRUE(net.EchoAvailable());
    EchoRequest request;
    request.destination = inet_addr("127.0.0.1");
    request.ttl = 10;
    request.timeout_ms = 2000;
    request.data.assign(33, 'E');
    std::vector<EchoReply> replies;
    ASSERT_TRUE(net.SendEcho(request, replies));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].address, request.destination);
    EXPECT_EQ(replies[0].status, 0u);
    EXPECT_EQ(replies[0].data, request.data);
}

}  // namespace
}  // namespace torvex::platform
