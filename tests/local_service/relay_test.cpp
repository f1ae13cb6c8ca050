#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <string>

#include "core/foundation/text_helpers.h"
#include "net/forwarding_header.h"
#include "net/sip_relay.h"
#include "net/stun_nat_detection.h"
#include "platform/unique_fd.h"
#include "tests/local_service/local_service_process.h"

namespace torvex {
namespace {

using test::Between;
using test::LocalServiceProcess;

constexpr int kWaitMs = 5000;

// A UDP socket on a free port of one address.
struct UdpEndpoint {
    explicit UdpEndpoint(const std::string& address) : address(address) {
        fd = platform::UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
    }

    void SendTo(const std::string& to, int to_port, const std::string& bytes) const {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(to_port));
        inet_pton(AF_INET, to.c_str(), &target.sin_addr);
        sendto(fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target),
               sizeof target);
    }

    std::optional<std::string> Receive(int timeout_ms = kWaitMs) const {
        pollfd watched{fd.get(), POLLIN, 0};
        if (poll(&watched, 1, timeout_ms) <= 0) {
            return std::nullopt;
        }
        char buffer[2048];
        const ssize_t got = recv(fd.get(), buffer, sizeof buffer, 0);
        return got < 0 ? std::nullopt
                       : std::optional(std::string(buffer, static_cast<size_t>(got)));
    }

    std::string address;
    platform::UniqueFd fd;
    int port = 0;
};

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Start()); }

    std::string Header(const UdpEndpoint& peer, std::string_view key = kDefaultRelayKey) {
        return EncodeForwardingHeader({service.Address(1), kForwardingStunPort, peer.address,
                                       static_cast<uint32_t>(peer.port)},
                                      key);
    }

    LocalServiceProcess service;
};

TEST_F(RelayTest, BothRelaysForwardThePayloadUnchangedAndDropWhatTheyCannotUse) {
    const UdpEndpoint sender(service.Address(11));
    const UdpEndpoint peer(service.Address(12));
    const std::string payload = std::string("\x00\x01", 2) + " enciphered \xff bytes";
    for (int relay_port : {4100, 4400}) {
        SCOPED_TRACE(relay_port);
        // A bare header, a header under another key and a header with a wrong STUN port are
        // dropped; only the last datagram arrives.
        sender.SendTo(service.Address(1), relay_port, Header(peer));
        sender.SendTo(service.Address(1), relay_port, Header(peer, "0000000000000000") + payload);
        sender.SendTo(service.Address(1), relay_port,
                      EncodeForwardingHeader({service.Address(1), 3479, peer.address,
                                              static_cast<uint32_t>(peer.port)},
                                             kDefaultRelayKey) +
                          payload);
        sender.SendTo(service.Address(1), relay_port, Header(peer) + payload);
        EXPECT_EQ(peer.Receive(), payload);
        EXPECT_EQ(peer.Receive(200), std::nullopt);
    }
}

TEST_F(RelayTest, NatDetectionAgainstTheServiceFindsAnOpenAddress) {
    // A port pair free a moment ago, as the client's port table would hand it out.
    int port = 0;
    {
        const UdpEndpoint probe(service.Address(31));
        port = probe.port % 2 == 0 ? probe.port : probe.port - 1;
    }
    StunResult result;
    ASSERT_TRUE(DetectNat("", service.Address(1), result, port, service.Address(31), 3478));
    EXPECT_EQ(result.nat_type, NAT_OPEN);
    EXPECT_EQ(result.mapped_address, service.Address(31));
    EXPECT_EQ(result.mapped_port, port);
    EXPECT_TRUE(result.preserve_port);
}

TEST_F(RelayTest, ASecondSignInSendsShutdownToTheFirstCopy) {
    const std::string aid = service.AddAccount("alice", "secret1", "Alice", "Able");
    const UdpEndpoint first(service.Address(11));
    const std::string first_sid = Between(
        service.Post("signin", test::SignInBody("alice", "secret1", first.address, first.port)),
        "<SID>", "</SID>");
    ASSERT_FALSE(first_sid.empty());
    const std::string second =
        service.Post("signin", test::SignInBody("alice", "secret1", service.Address(21), 52000));
    EXPECT_NE(second.find("<PS><NatIP>" + first.address + "</NatIP><NATPort>" +
                          std::to_string(first.port) + "</NATPort><AID>" + aid + "</AID></PS>"),
              std::string::npos);

    const std::string upper = ToUpper(aid);
    const std::string own_key = upper.substr(0, 8) + upper.substr(upper.size() - 8);
    EXPECT_EQ(first.Receive(), SipRelay::EncipherMessage("SHUTDOWN" + upper + "G4bK", own_key));
    EXPECT_EQ(service.Post("signout", "sid=" + first_sid), "<torvex/>");
    EXPECT_NE(service.ControlGet("session?login=alice"), "0 ");
}

}  // namespace
}  // namespace torvex
