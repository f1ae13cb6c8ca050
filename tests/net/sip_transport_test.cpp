#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/sip_transport.h"
#include "tests/support/sip_udp_peer.h"

namespace torvex {
namespace {

using test::UdpPeer;
using test::WaitReadable;

// Records what the transport hands it; its answers are set by the test.
class RecordingHook : public ISBC {
public:
    explicit RecordingHook(int32_t mode) { SetMode(mode); }

    void RewriteOutgoing(std::string& text) override {
        rewritten.push_back(text);
        text = "REWRITTEN " + text;
    }
    bool FilterIncoming(char* buffer, int32_t& length, std::string& source_address,
                        int& source_port) override {
        filtered.push_back({std::string(buffer, static_cast<size_t>(length)), source_port});
        filtered_from.push_back(source_address);
        buffer[0] = 'X';
        if (keep >= 0) {
            length = keep;
        }
        if (!named_source.empty()) {
            source_address = named_source;
            source_port = named_port;
        }
        return accept;
    }
    bool SendOutgoing(std::string& text, int socket, const std::string& address,
                      int port) override {
        sent.push_back({text, port});
        last_socket = socket;
        last_address = address;
        text += " (changed)";
        return take_over;
    }

    struct Seen {
        std::string text;
        int port;
    };
    std::vector<std::string> rewritten;
    std::vector<Seen> filtered;
    std::vector<std::string> filtered_from;
    std::vector<Seen> sent;
    int last_socket = -1;
    std::string last_address;
    bool accept = true;
    bool take_over = false;
    // What the hook leaves of each datagram (-1: all of it), and the source it names instead.
    int32_t keep = -1;
    std::string named_source;
    int named_port = 0;
};

class SipTransportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(transport_.Open("127.0.0.1", 0)); }

    // Sends the bytes from the peer and runs one receive step once they have arrived.
    std::optional<SipDatagram> Deliver(const std::string& bytes) {
        EXPECT_TRUE(peer_.SendTo(bytes, transport_.Port()));
        if (!WaitReadable(transport_.Socket(), 1000)) {
            return std::nullopt;
        }
        std::optional<SipDatagram> taken;
        EXPECT_EQ(
            transport_.ReceiveWaiting(1, [&](const SipDatagram& datagram) { taken = datagram; }),
            1);
        return taken;
    }

    SipTransport transport_;
    UdpPeer peer_;
};

TEST_F(SipTransportTest, RelayHookSeesOnlyWholeBlocksWithTheSourceAddressAndPort) {
    RecordingHook hook(SBC_MODE_RELAY);
    transport_.SetSbc(&hook);

    EXPECT_FALSE(Deliver(std::string(37, 'a')));
    EXPECT_TRUE(hook.filtered.empty());

    auto accepted = Deliver(std::string(40, 'b'));
    ASSERT_EQ(hook.filtered.size(), 1u);
    EXPECT_EQ(hook.filtered[0].text, std::string(40, 'b'));
    EXPECT_EQ(hook.filtered[0].port, peer_.Port());
    EXPECT_EQ(hook.filtered_from.at(0), "127.0.0.1");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->length, 40u);
    // The hook's changes in place reach the stack, with a NUL after the last byte.
    EXPECT_EQ(std::string(accepted->data), "X" + std::string(39, 'b'));
    EXPECT_EQ(accepted->source_port, peer_.Port());
    EXPECT_EQ(accepted->source_address, "127.0.0.1");

    hook.accept = false;
    EXPECT_FALSE(Deliver(std::string(48, 'c')));
    EXPECT_EQ(hook.filtered.size(), 2u);
}

// A relay's stamp comes off in the hook: the stack sees what is left, from the source it names.
TEST_F(SipTransportTest, RelayHookMayShortenTheDatagramAndNameItsSource) {
    RecordingHook hook(SBC_MODE_RELAY);
    transport_.SetSbc(&hook);
    hook.keep = 16;
    hook.named_source = "10.0.0.9";
    hook.named_port = 7000;
    auto accepted = Deliver(std::string(40, 'b'));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->length, 16u);
    EXPECT_EQ(std::string(accepted->data), "X" + std::string(15, 'b'));
    EXPECT_EQ(accepted->source_address, "10.0.0.9");
    EXPECT_EQ(accepted->source_port, 7000);

    // A hook can only shorten: a length beyond what arrived, or none left, drops it.
    for (int32_t keep : {41, 0}) {
        hook.keep = keep;
        EXPECT_FALSE(Deliver(std::string(40, 'c'))) << keep;
    }
}

TEST_F(SipTransportTest, DatagramsThatFillTheReceiveBufferAreDropped) {
    RecordingHook hook(SBC_MODE_RELAY);
    for (ISBC* attached : {static_cast<ISBC*>(nullptr), static_cast<ISBC*>(&hook)}) {
        transport_.SetSbc(attached);
        EXPECT_FALSE(Deliver(std::string(8191, 'a')));
        EXPECT_FALSE(Deliver(std::string(9000, 'a')));
        auto largest = Deliver(std::string(8184, 'a'));
        ASSERT_TRUE(largest);
        EXPECT_EQ(largest->length, 8184u);
    }
    EXPECT_EQ(hook.filtered.size(), 1u);  // only the 8184 bytes
}

// A turn takes what is waiting up to its bound, across receive calls, in the order it came; the
// rest waits for the next turn.
TEST_F(SipTransportTest, WaitingDatagramsAreTakenInOrderUpToTheBound) {
    const int sent = SipTransport::kReceiveSlots + 4;
    for (int i = 0; i < sent; ++i) {
        ASSERT_TRUE(peer_.SendTo(std::to_string(i), transport_.Port()));
    }
    ASSERT_TRUE(WaitReadable(transport_.Socket(), 1000));
    std::vector<std::string> taken;
    auto take = [&](const SipDatagram& datagram) { taken.emplace_back(datagram.data); };
    EXPECT_EQ(transport_.ReceiveWaiting(sent - 2, take), sent - 2);
    EXPECT_EQ(transport_.ReceiveWaiting(sent, take), 2);
    EXPECT_EQ(transport_.ReceiveWaiting(sent, take), 0);
    ASSERT_EQ(taken.size(), static_cast<size_t>(sent));
    for (int i = 0; i < sent; ++i) {
        EXPECT_EQ(taken[i], std::to_string(i));
    }
}

// A wait in the receive call ends with a datagram, with a wake from another thread (whose empty
// datagram nobody is given, the relay hook included) or at its time.
TEST_F(SipTransportTest, WaitInTheReceiveEndsWithADatagramAWakeOrItsTime) {
    RecordingHook hook(SBC_MODE_RELAY);
    transport_.SetSbc(&hook);
    std::vector<std::string> taken;
    auto take = [&](const SipDatagram& datagram) { taken.emplace_back(datagram.data); };
    const timeval long_wait{30, 0};

    auto started = std::chrono::steady_clock::now();
    std::thread waker([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        transport_.Wake();
    });
    EXPECT_EQ(transport_.ReceiveWithin(long_wait, 4, take), 1);
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(taken.empty());
    EXPECT_TRUE(hook.filtered.empty());

    ASSERT_TRUE(peer_.SendTo("12345678", transport_.Port()));
    EXPECT_EQ(transport_.ReceiveWithin(long_wait, 4, take), 1);
    EXPECT_EQ(taken, std::vector<std::string>{"X2345678"});

    started = std::chrono::steady_clock::now();
    EXPECT_EQ(transport_.ReceiveWithin({0, 30000}, 4, take), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30));
}

TEST_F(SipTransportTest, RewriteHookChangesOnlyOutgoingText) {
    RecordingHook hook(SBC_MODE_REWRITE);
    transport_.SetSbc(&hook);

    ASSERT_TRUE(transport_.Send("MESSAGE body", "127.0.0.1", peer_.Port()));
    auto out = peer_.Receive(1000);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bytes, "REWRITTEN MESSAGE body");
    EXPECT_EQ(out->port, transport_.Port());

    auto in = Deliver(std::string(37, 'a'));
    ASSERT_TRUE(in);  // no block rule and no filter outside relay mode
    EXPECT_EQ(std::string(in->data), std::string(37, 'a'));
    EXPECT_TRUE(hook.filtered.empty());
    EXPECT_TRUE(hook.sent.empty());
}

TEST_F(SipTransportTest, RelayHookThatSendsItselfSuppressesTheTransportsSend) {
    RecordingHook hook(SBC_MODE_RELAY);
    hook.take_over = true;
    transport_.SetSbc(&hook);

    EXPECT_TRUE(transport_.Send("NOTIFY text", "127.0.0.1", peer_.Port()));
    ASSERT_EQ(hook.sent.size(), 1u);
    EXPECT_EQ(hook.sent[0].text, "NOTIFY text");
    EXPECT_EQ(hook.sent[0].port, peer_.Port());
    EXPECT_EQ(hook.last_address, "127.0.0.1");
    EXPECT_EQ(hook.last_socket, transport_.Socket());
    EXPECT_FALSE(peer_.Receive(100));
    EXPECT_TRUE(hook.rewritten.empty());

    // A hook that declines leaves the sending to the transport, with the text as it left it.
    hook.take_over = false;
    EXPECT_TRUE(transport_.Send("NOTIFY text", "127.0.0.1", peer_.Port()));
    auto out = peer_.Receive(1000);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bytes, "NOTIFY text (changed)");
}

TEST_F(SipTransportTest, OutgoingTextEndsAtItsFirstNul) {
    RecordingHook hook(SBC_MODE_RELAY);
    transport_.SetSbc(&hook);
    EXPECT_TRUE(transport_.Send(std::string("abc\0def", 7), "127.0.0.1", peer_.Port()));
    ASSERT_EQ(hook.sent.size(), 1u);
    EXPECT_EQ(hook.sent[0].text, "abc");
}

TEST_F(SipTransportTest, DetachedOrUnknownModeHookLeavesDatagramsUnchanged) {
    RecordingHook hook(SBC_MODE_RELAY);
    RecordingHook odd(7);
    transport_.SetSbc(&hook);
    transport_.SetSbc(nullptr);
    for (ISBC* attached : {static_cast<ISBC*>(nullptr), static_cast<ISBC*>(&odd)}) {
        transport_.SetSbc(attached);
        ASSERT_TRUE(transport_.Send("plain", "127.0.0.1", peer_.Port()));
        auto out = peer_.Receive(1000);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->bytes, "plain");
        auto in = Deliver("odd length");
        ASSERT_TRUE(in);
        EXPECT_EQ(std::string(in->data), "odd length");
    }
    EXPECT_TRUE(hook.filtered.empty() && hook.sent.empty());
    EXPECT_TRUE(odd.filtered.empty() && odd.sent.empty() && odd.rewritten.empty());
}

TEST_F(SipTransportTest, MessageLongerThanTheSendBufferIsRefused) {
    EXPECT_FALSE(transport_.Send(std::string(SipTransport::kSendBufferSize, 'a'), "127.0.0.1",
                                 peer_.Port()));
    EXPECT_FALSE(peer_.Receive(100));

    EXPECT_TRUE(transport_.Send(std::string(SipTransport::kSendBufferSize - 1, 'a'), "127.0.0.1",
                                peer_.Port()));
    auto out = peer_.Receive(1000);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bytes.size(), SipTransport::kSendBufferSize - 1);
}

}  // namespace
}  // namespace torvex
