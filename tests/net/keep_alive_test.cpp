#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "net/peer_user_agent.h"
#include "tests/support/sip_udp_peer.h"
#include "tests/support/without_root.h"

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

TEST(KeepAliveTest, AUserWithoutNetworkRightsSendsKeepAlivesFromTheSipPort) {
    EXPECT_EQ(test::RunWithoutRoot(KeepAliveLeavesFromTheSipPort), "");
}

}  // namespace
}  // namespace torvex
