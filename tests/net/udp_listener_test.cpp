/*
 * Drives a UDP listener over loopback in its two ways of use: receiving in the background through
 * overridden callbacks, and reading directly with a timeout. In the first, the callbacks turn what
 * arrives into text notes under a mutex, and the test waits on a condition variable until enough
 * have come, then compares the whole sequence. Sender addressing is switched on before the socket
 * is created in both, so the sender's address precedes each payload.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "net/udp_listener.h"
#include "tests/support/sip_udp_peer.h"

namespace torvex {
namespace {

constexpr char kHost[] = "127.77.47.30";

// Notes each datagram's payload (after the sender's address) and each event, in order.
class NotingListener : public UdpListener {
public:
    // Receiving has to end while the notes, the mutex and the overrides still exist; the base
    // destructor would run after they are gone.
    ~NotingListener() override { StopReceiving(); }

    // Waits (bounded) until `count` notes were made.
    std::vector<std::string> WaitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate also covers notes made before the wait began. After five seconds whatever
        // has come is returned, so a missing note shows up in the caller's comparison.
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return notes_.size() >= count; });
        return notes_;
    }

protected:
    void OnDataReceived(const uint8_t* data, std::size_t length) override {
        // Relies on sender addressing being on: with a length below kAddressSize the unsigned
        // subtraction would wrap round.
        Note("data " + std::string(reinterpret_cast<const char*>(data) + kAddressSize,
                                   length - kAddressSize));
    }
    void OnEvent(int code) override { Note("event " + std::to_string(code)); }

private:
    void Note(std::string line) {
        std::lock_guard lock(mutex_);
        notes_.push_back(std::move(line));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> notes_;
};

TEST(UdpListenerTest, EmptyAndOversizedDatagramsAreReportedAndReadingGoesOn) {
    NotingListener listener;
    // There is no socket yet, so receiving cannot start. Below, a second socket and a second start
    // are refused in the same way.
    EXPECT_FALSE(listener.StartReceiving());
    listener.SetSenderAddressing(true);
    ASSERT_TRUE(listener.CreateSocket(kHost, "0", AF_INET, SOCK_DGRAM, UdpListener::kBroadcast));
    EXPECT_FALSE(listener.CreateSocket(kHost, "0", AF_INET, SOCK_DGRAM, 0));
    ASSERT_TRUE(listener.StartReceiving());
    EXPECT_FALSE(listener.StartReceiving());

    test::UdpPeer first(kHost);
    test::UdpPeer second(kHost);
    const int port = listener.LocalPort();
    ASSERT_TRUE(first.SendTo("", port, kHost));
    ASSERT_TRUE(first.SendTo(std::string(261, 'x'), port, kHost));
    ASSERT_TRUE(second.SendTo(std::string(260, 'y'), port, kHost));
    ASSERT_TRUE(first.SendTo("last", port, kHost));
    const std::vector<std::string> notes = listener.WaitFor(4);
    // The empty datagram gives event 3 and the one of 261 bytes event 2, while 260 bytes still
    // arrive whole.
    EXPECT_EQ(notes, (std::vector<std::string>{"event 3", "event 2",
                                               "data " + std::string(260, 'y'), "data last"}));
    EXPECT_EQ(listener.OversizedDatagrams(), 1u);

    // Each sender once, the most recent last.
    const std::vector<SocketAddress> senders = listener.Senders();
    ASSERT_EQ(senders.size(), 2u);
    // first sent before second but also after it, so its last datagram moves it to the end.
    EXPECT_EQ(senders[0].Port(), second.Port());
    EXPECT_EQ(senders[1].Port(), first.Port());
    EXPECT_EQ(senders[1].Host(), kHost);

    listener.StopReceiving();
    EXPECT_FALSE(listener.IsOpen());
    EXPECT_TRUE(listener.Senders().empty());
}

TEST(UdpListenerTest, ReadKeepsRoomForTheSenderAndTakesPortsAndServiceNames) {
    UdpListener listener;
    listener.SetSenderAddressing(true);
    ASSERT_TRUE(listener.CreateSocket(kHost, "0", AF_INET, SOCK_DGRAM, 0));
    test::UdpPeer peer(kHost);
    ASSERT_TRUE(peer.SendTo("hi", listener.LocalPort(), kHost));
    uint8_t small[8];
    // Eight bytes cannot hold the sender's address. The datagram stays queued, and the next read
    // returns it as 18 bytes: 16 of address and 2 of payload.
    EXPECT_EQ(listener.Read(small, sizeof small, 1000), -1);
    EXPECT_EQ(listener.LastError(), UdpListener::kErrorBufferTooSmall);
    uint8_t buffer[64];
    EXPECT_EQ(listener.Read(buffer, sizeof buffer, 1000), 18);
    // Zero stands for nothing waiting, as opposed to -1 for an error.
    EXPECT_EQ(listener.Read(buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(listener.Read(nullptr, 10, 0), 0);

    SocketAddress address;
    EXPECT_TRUE(address.Assign("10.1.2.3", "5060"));
    EXPECT_EQ(address.Host(), "10.1.2.3");
    EXPECT_EQ(address.Port(), 5060);
    EXPECT_TRUE(address.Assign("127.0.0.2", "sip"));
    EXPECT_EQ(address.Port(), 5060);
    EXPECT_FALSE(address.Assign("0.0.0.0", "0"));
    // 70000 is above 65535, the highest port there is.
    EXPECT_FALSE(address.Assign("10.1.2.3", "70000"));
}

}  // namespace
}  // namespace torvex
