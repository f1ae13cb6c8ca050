#include "platform/linux_net_info.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "platform/unique_fd.h"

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
    // LOCALDOMAIN stands in for the search line of resolv.conf. The C library reads it only when it
    // first reads the resolver's settings in a process, so the domain is asked in a new one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("LOCALDOMAIN", "corp.example other.example", 1);
            const std::string domain = LinuxNetInfo().DomainName();
            std::fprintf(stderr, "domain: %s\n", domain.c_str());
            std::_Exit(domain == "corp.example" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "domain: corp.example");
}

// Empty when an echo to destination came back from it with its data; else what went wrong.
std::string EchoFault(LinuxNetInfo& net, const char* destination) {
    if (!net.EchoAvailable()) {
        return "no echo socket";
    }
    EchoRequest request;
    request.destination = inet_addr(destination);
    request.ttl = 10;
    request.timeout_ms = 2000;
    request.data.assign(33, 'E');
    std::vector<EchoReply> replies;
    if (!net.SendEcho(request, replies)) {
        return "no socket to send on";
    }
    if (replies.size() != 1 || replies[0].address != request.destination ||
        replies[0].status != 0 || replies[0].data != request.data) {
        return "no matching reply";
    }
    return {};
}

TEST(LinuxNetInfoTest, EchoToLoopbackComesBackWithItsData) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "ICMP echo needs a raw socket or a ping-socket group; not running as root";
    }
    LinuxNetInfo net;
    EXPECT_EQ(EchoFault(net, "127.77.9.1"), "");
}

// A child in a network namespace of its own admits every group to ping sockets there, gives up
// root (and with it raw sockets) and pings its loopback; its verdict comes back through a pipe.
TEST(LinuxNetInfoTest, AUserWithoutRawSocketsPingsThroughThePingSocket) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a network namespace";
    }
    if (std::system("command -v ip >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs iproute2's ip";
    }
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto verdict = [&](const std::string& text) {
            static_cast<void>(write(write_end.get(), text.data(), text.size()));
            _exit(0);
        };
        if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
            verdict("cannot make a network namespace");
        }
        std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647\n";
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0) {
            verdict("cannot give up root");
        }
        if (UniqueFd(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP)).valid()) {
            verdict("still has raw sockets");
        }
        LinuxNetInfo net;
        const std::string fault = EchoFault(net, "127.77.9.1");
        verdict(fault.empty() ? "echoed" : fault);
    }
    write_end.reset();
    std::string answer;
    char buffer[128];
    ssize_t got = 0;
    while ((got = read(read_end.get(), buffer, sizeof buffer)) > 0) {
        answer.append(buffer, static_cast<size_t>(got));
    }
    waitpid(child, nullptr, 0);
    EXPECT_EQ(answer, "echoed");
}

}  // namespace
}  // namespace torvex::platform
