#include "deskshare/ds_punch_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "deskshare/ds_punch_datagram.h"
#include "deskshare/ds_udp_socket.h"
#include "platform/unique_fd.h"
#include "tests/deskshare/punch_pair.h"

namespace torvex {
namespace {

using test::PunchPair;
using test::ShufflingUdpRelay;
using Action = ShufflingUdpRelay::Action;
using Direction = ShufflingUdpRelay::Direction;

std::vector<uint8_t> Pattern(std::size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (auto& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

// What a relay saw pass, deciphered with the session key.
struct Seen {
    Direction direction;
    std::size_t wire_size;
    DSPunchHeader header;
};

class Journal {
public:
    std::optional<DSPunchHeader> Add(Direction direction, std::span<const uint8_t> wire) {
        static const DSPunchCipher cipher(PunchPair::kKey);
        std::vector<uint8_t> copy(wire.begin(), wire.end());
        const auto datagram = DecodePunchDatagram(copy, &cipher);
        if (!datagram) {
            return std::nullopt;
        }
        std::lock_guard lock(lock_);
        seen_.push_back({direction, wire.size(), datagram->header});
        return datagram->header;
    }
    std::vector<Seen> Of(Direction direction, uint32_t type) {
        std::lock_guard lock(lock_);
        std::vector<Seen> found;
        for (const Seen& seen : seen_) {
            if (seen.direction == direction && seen.header.type == type) {
                found.push_back(seen);
            }
        }
        return found;
    }

private:
    std::mutex lock_;
    std::vector<Seen> seen_;
};

TEST(DSPunchTransportTest, CarriesFourMebibytesInOrderAcrossALossyReorderingRelay) {
    std::mt19937 random(44);
    std::atomic<int> dropped = 0, held = 0, doubled = 0;
    PunchPair pair;
    ASSERT_TRUE(pair.Connect([&](Direction, std::span<const uint8_t>) {
        const auto roll = random() % 100;
        if (roll < 10) {
            ++dropped;
            return Action::kDrop;
        }
        if (roll < 12) {
            ++held;
            return Action::kHold;
        }
        if (roll < 14) {
            ++doubled;
            return Action::kDuplicate;
        }
        return Action::kPass;
    }));

    const std::vector<uint8_t> sent = Pattern(4 << 20, 1);
    std::vector<uint8_t> received(sent.size());
    std::thread reader([&] {
        // Uneven reads, so that chunk edges and read edges never line up.
        std::size_t at = 0;
        std::mt19937 sizes(2);
        while (at < received.size()) {
            const std::size_t piece =
                std::min<std::size_t>(1 + sizes() % 5000, received.size() - at);
            if (!pair.share_socket->RecvExact(received.data() + at, static_cast<uint32_t>(piece))) {
                break;
            }
            at += piece;
        }
    });
    EXPECT_TRUE(pair.viewer_socket->SendExact(sent.data(), static_cast<uint32_t>(sent.size())));
    reader.join();

    EXPECT_TRUE(received == sent);
    EXPECT_GT(dropped.load(), 100);
    EXPECT_GT(held.load(), 10);
    EXPECT_GT(doubled.load(), 10);
    EXPECT_GT(pair.viewer_transport.GetCounters().retransmissions, 0u);
}

TEST(DSPunchTransportTest, SplitsASendIntoChunksWithConsecutiveSequences) {
    Journal journal;
    PunchPair pair;
    ASSERT_TRUE(pair.Connect([&](Direction direction, std::span<const uint8_t> wire) {
        journal.Add(direction, wire);
        return Action::kPass;
    }));

    const std::vector<uint8_t> sent = Pattern(3000, 3);
    ASSERT_TRUE(pair.viewer_socket->SendExact(sent.data(), 3000));
    std::vector<uint8_t> received(3000);
    ASSERT_TRUE(pair.share_socket->RecvExact(received.data(), 3000));
    EXPECT_EQ(received, sent);

    // A slow moment may have made a chunk go twice; each sequence counts once.
    std::vector<Seen> data = journal.Of(Direction::kToB, PUNCH_DATA);
    data.erase(std::unique(data.begin(), data.end(),
                           [](const Seen& a, const Seen& b) {
                               return a.header.sequence == b.header.sequence;
                           }),
               data.end());
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].header.payload_length, 1416u);
    EXPECT_EQ(data[1].header.payload_length, 1416u);
    EXPECT_EQ(data[2].header.payload_length, 168u);
    // The keep-alive punches draw on the same counter: one may fall between two chunks.
    const std::vector<Seen> punches = journal.Of(Direction::kToB, PUNCH_PUNCH);
    const auto punched = [&](uint32_t sequence) {
        return std::any_of(punches.begin(), punches.end(),
                           [&](const Seen& punch) { return punch.header.sequence == sequence; });
    };
    for (std::size_t i = 1; i < data.size(); ++i) {
        const uint32_t from = data[i - 1].header.sequence;
        const uint32_t to = data[i].header.sequence;
        ASSERT_GT(to - from, 0u);
        ASSERT_LT(to - from, 8u);
        for (uint32_t between = from + 1; between != to; ++between) {
            EXPECT_TRUE(punched(between)) << "sequence " << between << " went out as no punch";
        }
    }
    // 24 + 168 bytes enciphered, then the check.
    EXPECT_EQ(data[2].wire_size, 192 + kPunchCheckSize);
    EXPECT_EQ(data[0].wire_size, 1440 + kPunchCheckSize);
}

TEST(DSPunchTransportTest, ARetransmittedChunkIsAcknowledgedAgainAndDeliveredOnce) {
    Journal journal;
    // On the relay's thread: the first data chunk and whether its acknowledgement was lost.
    std::optional<uint32_t> first_data;
    bool ack_dropped = false;
    PunchPair pair;
    ASSERT_TRUE(pair.Connect([&](Direction direction, std::span<const uint8_t> wire) {
        const std::optional<DSPunchHeader> header = journal.Add(direction, wire);
        if (header && header->type == PUNCH_DATA && !first_data) {
            first_data = header->sequence;
        }
        if (header && header->type == PUNCH_ACK && header->sequence == first_data && !ack_dropped) {
            ack_dropped = true;
            return Action::kDrop;
        }
        return Action::kPass;
    }));

    const uint64_t retransmitted = pair.viewer_transport.GetCounters().retransmissions;
    const std::vector<uint8_t> sent = Pattern(100, 4);
    ASSERT_TRUE(pair.viewer_socket->SendExact(sent.data(), 100));
    EXPECT_GE(pair.viewer_transport.GetCounters().retransmissions, retransmitted + 1);

    // The next send's bytes follow the first copy directly: the second was not delivered.
    const std::vector<uint8_t> next = Pattern(10, 5);
    ASSERT_TRUE(pair.viewer_socket->SendExact(next.data(), 10));
    std::vector<uint8_t> received(110);
    ASSERT_TRUE(pair.share_socket->RecvExact(received.data(), 110));
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), received.begin()));
    EXPECT_TRUE(std::equal(next.begin(), next.end(), received.begin() + 100));
    uint8_t extra = 0;
    EXPECT_EQ(pair.share_socket->RecvRaw(&extra, 1), 0);

    // Every copy of the first chunk was acknowledged. The sharing side answered them all
    // before the next chunk, whose acknowledgement has come back.
    const std::vector<Seen> data = journal.Of(Direction::kToB, PUNCH_DATA);
    ASSERT_GE(data.size(), 3u);
    std::size_t copies = 0;
    for (const Seen& seen : data) {
        copies += seen.header.sequence == data.front().header.sequence;
    }
    std::size_t acks = 0;
    for (const Seen& ack : journal.Of(Direction::kToA, PUNCH_ACK)) {
        acks += ack.header.sequence == data.front().header.sequence;
    }
    EXPECT_GE(copies, 2u);
    EXPECT_EQ(acks, copies);
}

TEST(DSPunchTransportTest, DataThatOvertakesTheConnectsAcknowledgementIsDeliveredOnce) {
    // The sharing side answers the connect at once. The relay holds the connect's
    // acknowledgement back until that answer has passed, and loses the viewer's acknowledgement
    // of the answer, so a second copy of it comes once the viewer's connect is done.
    Journal journal;
    std::optional<uint32_t> connect;
    bool connect_ack_held = false;
    bool data_ack_dropped = false;
    PunchPair pair;
    ASSERT_TRUE(pair.Prepare([&](Direction direction, std::span<const uint8_t> wire) {
        const std::optional<DSPunchHeader> header = journal.Add(direction, wire);
        if (!header) {
            return Action::kPass;
        }
        if (direction == Direction::kToB && header->type == PUNCH_CONNECT) {
            connect = header->sequence;
        }
        if (direction == Direction::kToA && header->type == PUNCH_ACK &&
            header->sequence == connect && !connect_ack_held) {
            connect_ack_held = true;
            return Action::kHold;
        }
        if (direction == Direction::kToB && header->type == PUNCH_ACK && !data_ack_dropped) {
            data_ack_dropped = true;
            return Action::kDrop;
        }
        return Action::kPass;
    }));
    std::thread answer([&] {
        DSSocket* socket = pair.server.WaitForConnection(0);
        ASSERT_NE(socket, nullptr);
        ASSERT_TRUE(socket->SendExact("hello", 5));
    });
    ASSERT_TRUE(pair.viewer_socket->Connect(pair.viewer_sees, pair.viewer_sees_port));
    answer.join();
    EXPECT_GE(journal.Of(Direction::kToA, PUNCH_DATA).size(), 2u);
    char received[5] = {};
    ASSERT_TRUE(pair.viewer_socket->RecvExact(received, 5));
    EXPECT_EQ(std::string(received, 5), "hello");
    uint8_t extra = 0;
    EXPECT_EQ(pair.viewer_socket->RecvRaw(&extra, 1), 0);
}

// A UDP socket of the test's own on the relay's address, sending what it is given.
class Sender {
public:
    explicit Sender(const char* ip) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &local.sin_addr);
        bind(fd_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    void SendTo(const char* ip, uint16_t port, std::span<const uint8_t> bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, ip, &to.sin_addr);
        sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
    }
    bool HasPending() {
        uint8_t byte = 0;
        return recv(fd_.get(), &byte, 1, MSG_DONTWAIT) >= 0;
    }

private:
    platform::UniqueFd fd_;
};

std::vector<uint8_t> Forge(DSPunchType type, std::span<const uint8_t> payload,
                           const DSPunchCipher* cipher) {
    DSPunchHeader header;
    header.sequence = 0x7fffffff;
    header.type = type;
    DSPunchWire wire;
    const std::size_t length = EncodePunchDatagram(header, payload, cipher, wire);
    return {wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(length)};
}

TEST(DSPunchTransportTest, FollowsANewSourcePortOnlyForAnAuthenticDatagram) {
    PunchPair pair;
    ASSERT_TRUE(pair.Connect([](Direction, std::span<const uint8_t>) { return Action::kPass; }));
    const uint16_t share_port = pair.share_transport.LocalPort();
    const uint16_t first_port = pair.relay->PortFacingB();

    // Forgeries from the peer's IP address but another port: under a wrong key and in clear.
    Sender forger(PunchPair::kRelayIp);
    const DSPunchCipher wrong_key("not-the-real-key");
    const std::vector<uint8_t> text = {'f', 'o', 'r', 'g', 'e', 'd'};
    for (const DSPunchType type : {PUNCH_DATA, PUNCH_PUNCH, PUNCH_CLOSE, PUNCH_CONNECT}) {
        forger.SendTo(PunchPair::kShareIp, share_port, Forge(type, text, &wrong_key));
        forger.SendTo(PunchPair::kShareIp, share_port, Forge(type, text, nullptr));
    }
    // An exchange each way after them: the sharing side has read them by then.
    const std::vector<uint8_t> ping = Pattern(50, 6);
    ASSERT_TRUE(pair.viewer_socket->SendExact(ping.data(), 50));
    ASSERT_TRUE(pair.share_socket->SendExact(ping.data(), 50));
    std::vector<uint8_t> got(50);
    ASSERT_TRUE(pair.share_socket->RecvExact(got.data(), 50));
    EXPECT_EQ(got, ping);
    ASSERT_TRUE(pair.viewer_socket->RecvExact(got.data(), 50));
    EXPECT_EQ(pair.share_socket->PeerAddress().port, first_port);
    EXPECT_TRUE(pair.share_socket->IsConnected());
    EXPECT_FALSE(forger.HasPending()) << "a forged datagram was acknowledged";
    uint8_t extra = 0;
    EXPECT_EQ(pair.share_socket->RecvRaw(&extra, 1), 0);

    // The viewer's NAT maps it anew: its next datagram moves the connection, and the answers
    // go to the new port.
    ASSERT_TRUE(pair.relay->MoveFacingB());
    ASSERT_TRUE(pair.viewer_socket->SendExact(ping.data(), 50));
    EXPECT_EQ(pair.share_socket->PeerAddress().port, pair.relay->PortFacingB());
    EXPECT_NE(pair.relay->PortFacingB(), first_port);
    const std::vector<uint8_t> answer = Pattern(3000, 7);
    ASSERT_TRUE(pair.share_socket->SendExact(answer.data(), 3000));
    std::vector<uint8_t> answered(3000);
    ASSERT_TRUE(pair.viewer_socket->RecvExact(answered.data(), 3000));
    EXPECT_EQ(answered, answer);
}

TEST(DSPunchTransportTest, RefusesTheSeventeenthConnection) {
    DSPunchTransport transport(PunchPair::kViewerIp);
    std::vector<std::unique_ptr<DSUdpSocket>> peers;
    for (int i = 0; i < 16; ++i) {
        peers.push_back(std::make_unique<DSUdpSocket>(transport, "127.77.44.9",
                                                      static_cast<uint32_t>(5000 + i), 0,
                                                      static_cast<uint32_t>(i)));
    }
    DSUdpSocket outgoing(transport, 0, 0);
    EXPECT_FALSE(transport.AddConnection(outgoing, 0));
    // The outgoing socket cannot connect without an entry: its connect never leaves.
    ASSERT_TRUE(outgoing.Bind(0, false));
    EXPECT_FALSE(outgoing.Connect("127.77.44.9", 5999));

    peers.pop_back();
    EXPECT_TRUE(transport.AddConnection(outgoing, 0));
}

TEST(DSPunchTransportTest, StopEndsAWaitingTransportAndStartRunsItOnAnotherPort) {
    PunchPair pair;
    ASSERT_TRUE(pair.Connect());
    // The viewer goes; its close datagram wakes the sharing side's reader.
    pair.viewer_socket.reset();
    uint8_t byte = 0;
    EXPECT_FALSE(pair.share_socket->RecvExact(&byte, 1));
    EXPECT_FALSE(pair.viewer_transport.IsRunning());

    const uint16_t first_port = pair.share_transport.LocalPort();
    pair.share_transport.Stop();
    EXPECT_FALSE(pair.share_transport.IsRunning());
    ASSERT_TRUE(pair.share_transport.Start(0, 0));
    EXPECT_NE(pair.share_transport.LocalPort(), first_port);

    // A new viewer socket, on a new port of its own, connects to the new port: the sharing
    // side follows the viewer's port and its peer socket becomes connected again.
    DSUdpSocket again(pair.viewer_transport, 0, 0);
    ASSERT_TRUE(again.Bind(0, false));
    ASSERT_TRUE(again.Connect(PunchPair::kShareIp, pair.share_transport.LocalPort()));
    ASSERT_EQ(pair.server.WaitForConnection(1), pair.share_socket.get());
    EXPECT_EQ(pair.share_socket->PeerAddress().port, pair.viewer_transport.LocalPort());
    const std::vector<uint8_t> sent = Pattern(5000, 8);
    ASSERT_TRUE(again.SendExact(sent.data(), 5000));
    std::vector<uint8_t> received(5000);
    ASSERT_TRUE(pair.share_socket->RecvExact(received.data(), 5000));
    EXPECT_EQ(received, sent);
    ASSERT_TRUE(pair.share_socket->SendExact(sent.data(), 5000));
    ASSERT_TRUE(again.RecvExact(received.data(), 5000));
    EXPECT_EQ(received, sent);
}

TEST(DSPunchTransportTest, StoppingClosesConnectionsAndThePeerHearsThePortIsUnreachable) {
    PunchPair pair;
    ASSERT_TRUE(pair.Connect());
    // Stopping a transport ends the reads waiting on its connections.
    bool read = true;
    std::thread reader([&] {
        uint8_t byte = 0;
        read = pair.share_socket->RecvExact(&byte, 1);
    });
    pair.share_transport.Stop();
    reader.join();
    EXPECT_FALSE(read);
    // The sharing side's host answers the next chunk with port unreachable: the send fails
    // and the connection ends, without the remaining attempts.
    uint8_t byte = 1;
    EXPECT_FALSE(pair.viewer_socket->SendExact(&byte, 1));
    EXPECT_FALSE(pair.viewer_socket->IsConnected());
}

TEST(DSPunchTransportTest, AnUnansweredConnectFailsAfterItsAttempts) {
    DSPunchTransport transport(PunchPair::kViewerIp);
    transport.SetCipherKey(PunchPair::kKey);
    DSUdpSocket outgoing(transport, 0, 0);
    ASSERT_TRUE(outgoing.Bind(0, false));
    // A bound socket that never answers stands for a peer that is not there.
    test::ShufflingUdpRelay silent(
        PunchPair::kRelayIp, PunchPair::kViewerIp, 1, PunchPair::kShareIp, 1,
        [](Direction, std::span<const uint8_t>) { return Action::kDrop; });
    EXPECT_FALSE(outgoing.Connect(PunchPair::kRelayIp, silent.PortFacingA()));
    EXPECT_FALSE(outgoing.IsConnected());
    const DSPunchTransport::Counters counters = transport.GetCounters();
    EXPECT_EQ(counters.retransmissions, 7u);
    EXPECT_EQ(counters.failures, 1u);
}

}  // namespace
}  // namespace torvex
