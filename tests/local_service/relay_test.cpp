#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/blowfish.h"
#include "net/forwarding_header.h"
#include "net/service_notice.h"
#include "net/sip_relay.h"
#include "net/stun_codec.h"
#include "net/stun_nat_detection.h"
#include "platform/unique_fd.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/nat_lab.h"

namespace torvex {
namespace {

using test::Between;
using test::LocalServiceProcess;

constexpr int kWaitMs = 5000;

// A UDP socket on a free port of one address.
struct UdpEndpoint {
    explicit UdpEndpoint(const std::string& address, int bind_port = 0) : address(address) {
        fd = platform::UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(bind_port));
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

    std::optional<std::string> Receive(int timeout_ms = kWaitMs,
                                       std::string* from = nullptr) const {
        pollfd watched{fd.get(), POLLIN, 0};
        if (poll(&watched, 1, timeout_ms) <= 0) {
            return std::nullopt;
        }
        char buffer[2048];
        sockaddr_in source{};
        socklen_t source_length = sizeof source;
        const ssize_t got = recvfrom(fd.get(), buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&source), &source_length);
        if (from) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
            *from = std::string(text) + ":" + std::to_string(ntohs(source.sin_port));
        }
        return got < 0 ? std::nullopt
                       : std::optional(std::string(buffer, static_cast<size_t>(got)));
    }

    std::string address;
    platform::UniqueFd fd;
    int port = 0;
};

// The relay's stamp in front of what it forwards, naming where the datagram came from.
std::string StampOf(const std::string& relay, const std::string& address, int port) {
    return EncodeForwardingHeader(
        {relay, kForwardingStunPort, address, static_cast<uint32_t>(port)}, kDefaultRelayKey);
}

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Start()); }

    std::string Header(const UdpEndpoint& peer, std::string_view key = kDefaultRelayKey) {
        return EncodeForwardingHeader({service.Address(1), kForwardingStunPort, peer.address,
                                       static_cast<uint32_t>(peer.port)},
                                      key);
    }

    // A new account signed in at the endpoint, as a client there would; the session's id.
    std::string SignInAt(const std::string& login, const UdpEndpoint& at) {
        service.AddAccount(login, "pw-" + login, login, "Test");
        return Between(
            service.Post("signin", test::SignInBody(login, "pw-" + login, at.address, at.port)),
            "<SID>", "</SID>");
    }

    LocalServiceProcess service;
};

TEST_F(RelayTest, BothRelaysForwardBetweenSignedInUsersBehindTheSendersStamp) {
    const UdpEndpoint sender(service.Address(11));
    const UdpEndpoint peer(service.Address(12));
    ASSERT_FALSE(SignInAt("alice", sender).empty());
    ASSERT_FALSE(SignInAt("bob", peer).empty());
    const std::string payload = std::string("\x00\x01", 2) + " enciphered \xff bytes";
    for (int relay_port : {4100, 4400}) {
        SCOPED_TRACE(relay_port);
        // A bare header, a header under another key and a header with a wrong STUN port are
        // dropped; only the last datagram arrives, behind the relay's stamp naming the sender.
        sender.SendTo(service.Address(1), relay_port, Header(peer));
        sender.SendTo(service.Address(1), relay_port, Header(peer, "0000000000000000") + payload);
        sender.SendTo(service.Address(1), relay_port,
                      EncodeForwardingHeader({service.Address(1), 3479, peer.address,
                                              static_cast<uint32_t>(peer.port)},
                                             kDefaultRelayKey) +
                          payload);
        sender.SendTo(service.Address(1), relay_port, Header(peer) + payload);
        EXPECT_EQ(peer.Receive(),
                  StampOf(service.Address(1), sender.address, sender.port) + payload);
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
    const std::string first_answer =
        service.Post("signin", test::SignInBody("alice", "secret1", first.address, first.port));
    const std::string first_sid = Between(first_answer, "<SID>", "</SID>");
    ASSERT_FALSE(first_sid.empty());
    const std::string second =
        service.Post("signin", test::SignInBody("alice", "secret1", service.Address(21), 52000));
    EXPECT_NE(second.find("<PS><NatIP>" + first.address + "</NatIP><NATPort>" +
                          std::to_string(first.port) + "</NATPort><AID>" + aid + "</AID></PS>"),
              std::string::npos);

    // Stamped as from the service itself, carrying the first session's id and the service's
    // stamp under the first session's key.
    const std::optional<std::string> shutdown = first.Receive();
    const std::string relay_stamp =
        StampOf(service.Address(1), service.Address(1), kSipRelayServerPort);
    ASSERT_TRUE(shutdown && shutdown->starts_with(relay_stamp));
    std::string text = shutdown->substr(relay_stamp.size());
    const std::string key = SipRelay::UserKey(aid);
    Blowfish(key.data(), key.size()).Decrypt(text.data(), text.size(), CIPHER_MODE_CBC);
    while (text.ends_with(' ')) {
        text.pop_back();
    }
    ServiceNoticeCheck check;
    check.SetKey(Between(first_answer, "<SK><K>", "</K>"), 0);
    EXPECT_EQ(check.TakeFromShutdown(text), ServiceNoticeCheck::Verdict::kHolds) << text;
    EXPECT_EQ(text, SipRelay::ShutdownText(aid, first_sid));
    EXPECT_EQ(service.Post("signout", "sid=" + first_sid), "<torvex/>");
    EXPECT_NE(service.ControlGet("session?login=alice"), "0 ");
}

// The public endpoint a client behind a NAT has towards the service's STUN port, asked with a
// Binding Request; the answer also shows the NAT now lets in datagrams from that port.
std::optional<std::pair<std::string, uint32_t>> PublicEndpoint(const UdpEndpoint& client,
                                                               const std::string& stun) {
    StunRecord request;
    StunCodec::BuildBindingRequest(request, "", false, false, 1);
    std::array<uint8_t, 512> wire{};
    const int size = StunCodec::Encode(request, wire, "", false);
    client.SendTo(
        stun, static_cast<int>(kForwardingStunPort),
        std::string(reinterpret_cast<const char*>(wire.data()), static_cast<std::size_t>(size)));
    const std::optional<std::string> answer = client.Receive();
    StunRecord record;
    if (!answer ||
        !StunCodec::Parse({reinterpret_cast<const uint8_t*>(answer->data()), answer->size()},
                          record, false) ||
        !record.has_mapped_address) {
        return std::nullopt;
    }
    in_addr address{htonl(record.mapped_address.endpoint.address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return std::pair{std::string(text), uint32_t{record.mapped_address.endpoint.port}};
}

// A client behind a port-restricted NAT keeps only the service's STUN port open. Forwarded as
// usual, a relayed datagram comes from the relay's port and the NAT does not pass it on: it lands
// on the router itself, where a socket on the public port catches it. Forwarded as from STUN, it
// reaches the client.
TEST(RelayNatTest, OnlyDatagramsForwardedAsFromStunPassAPortRestrictedNat) {
    if (const std::string why = test::NatLab::Unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    test::NatLab lab(test::kLabPortRestricted);
    ASSERT_TRUE(lab.Ready());
    const std::string payload = "relayed payload 0123456789abcdef";
    const std::string relay = test::kLabServer;
    for (bool as_stun : {false, true}) {
        SCOPED_TRACE(as_stun ? "as from STUN" : "from the relay port");
        // The accounts are made through the test-control paths, which serve loopback only.
        LocalServiceProcess service;
        ASSERT_TRUE(service.Start());
        service.AddAccount("alice", "secret1", "Alice", "Able");
        service.AddAccount("bob", "secret2", "Bob", "Baker");
        service.Stop();
        service.PlaceIn(lab.Server(), relay);
        ASSERT_TRUE(service.Start(as_stun ? std::vector<std::string>{"--relay-as-stun"}
                                          : std::vector<std::string>{}));

        std::optional<UdpEndpoint> client;
        std::optional<UdpEndpoint> router;
        std::optional<UdpEndpoint> sender;
        test::InNamespace(lab.Client(), [&] { client.emplace(test::kLabClientAddress); });
        test::InNamespace(lab.Nat(), [&] { router.emplace(test::kLabNatPublic, client->port); });
        test::InNamespace(lab.Server(), [&] { sender.emplace(relay); });
        ASSERT_TRUE(client->fd.valid() && router->fd.valid() && sender->fd.valid());

        const auto mapped = PublicEndpoint(*client, relay);
        ASSERT_TRUE(mapped);
        EXPECT_EQ(mapped->first, test::kLabNatPublic);
        // The router would not catch what its NAT lets through under another port.
        ASSERT_EQ(mapped->second, static_cast<uint32_t>(client->port));

        // Both sign in from where they are, the client through its NAT.
        std::string client_answer;
        std::string sender_answer;
        test::InNamespace(lab.Client(), [&] {
            client_answer =
                service.Post("signin", test::SignInBody("alice", "secret1", mapped->first,
                                                        static_cast<int>(mapped->second)));
        });
        test::InNamespace(lab.Server(), [&] {
            sender_answer =
                service.Post("signin", test::SignInBody("bob", "secret2", relay, sender->port));
        });
        ASSERT_NE(client_answer.find("<SID>"), std::string::npos) << client_answer;
        ASSERT_NE(sender_answer.find("<SID>"), std::string::npos) << sender_answer;

        sender->SendTo(
            relay, 4100,
            EncodeForwardingHeader({relay, kForwardingStunPort, mapped->first, mapped->second},
                                   kDefaultRelayKey) +
                payload);
        const std::string stamped = StampOf(relay, relay, sender->port) + payload;
        std::string from;
        if (as_stun) {
            EXPECT_EQ(client->Receive(kWaitMs, &from), stamped);
            EXPECT_EQ(from, relay + ":3478");
        } else {
            EXPECT_EQ(router->Receive(kWaitMs, &from), stamped);
            EXPECT_EQ(from, relay + ":4100");
        }
    }
}

}  // namespace
}  // namespace torvex
