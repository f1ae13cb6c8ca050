#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "net/peer_user_agent.h"
#include "platform/unique_fd.h"
#include "tests/support/sip_udp_peer.h"

namespace torvex {
namespace {

// A keep-alive from the SIP port, as a user without network rights sends it: the STUN server's
// socket must see it come from the agent's own SIP port. Empty when it did, else what went wrong.
std::string KeepAliveLeavesFromTheSipPort() {
    test::UdpPeer stun("127.77.46.20");
    PeerUserAgent agent;
    agent.SetAddresses("127.77.46.1", 0, "127.77.46.1", 0, "ALICE", "127.77.46.21", "127.77.46.20");
    if (!agent.Start()) {
        return "the agent did not start";
    }
    const std::array<uint8_t, 1> keep_alive = {0};
    if (!agent.SendFromSipPort(keep_alive, "127.77.46.20", stun.Port())) {
        return "the keep-alive was not sent";
    }
    const std::optional<test::UdpPeer::Datagram> seen = stun.Receive(5000);
    agent.Stop();
    if (!seen) {
        return "nothing arrived";
    }
    if (seen->port != agent.LocalPort() || seen->bytes != std::string(1, '\0')) {
        return "it came from port " + std::to_string(seen->port) + ", not the SIP port " +
               std::to_string(agent.LocalPort());
    }
    return {};
}

// Runs in a child that has given up root first, when the test runs as root.
TEST(KeepAliveTest, AUserWithoutNetworkRightsSendsKeepAlivesFromTheSipPort) {
    if (::geteuid() != 0) {
        EXPECT_EQ(KeepAliveLeavesFromTheSipPort(), "");
        return;
    }
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    platform::UniqueFd read_end(fds[0]);
    platform::UniqueFd write_end(fds[1]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string outcome = "cannot give up root";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
            ::setresuid(65534, 65534, 65534) == 0) {
            outcome = KeepAliveLeavesFromTheSipPort();
        }
        static_cast<void>(::write(write_end.get(), outcome.data(), outcome.size()));
        ::_exit(0);
    }
    write_end.reset();
    std::string outcome;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(read_end.get(), buffer, sizeof buffer)) > 0) {
        outcome.append(buffer, static_cast<size_t>(got));
    }
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(outcome, "");
}

}  // namespace
}  // namespace torvex
