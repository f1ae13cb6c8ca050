/*
 * Tests DSTcpSocket and DSListener over real loopback connections, with plain system sockets as
 * the other end. In the socket tests a thread plays the peer while the test's own thread blocks in
 * SendExact or RecvExact, and the thread is joined before its buffer is compared. The listener
 * tests run in a private network, and RecordingServer keeps the sockets handed to it so that a
 * test can wait for them. Ports are mostly left to the system and read back, so runs do not
 * collide.
 */
#include "deskshare/ds_tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "deskshare/ds_listener.h"
#include "deskshare/ds_punch_transport.h"
#include "platform/unique_fd.h"
#include "tests/deskshare/ds_test_server.h"
#include "tests/deskshare/private_network.h"

namespace torvex {
namespace {

using platform::UniqueFd;

constexpr const char* kServerIp = "127.77.45.1";
constexpr const char* kClientIp = "127.77.45.2";

// Takes the port in host order and turns it round; port 0 asks the system for a free one.
sockaddr_in Address(const char* ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

// A listening socket of the test's own on ip; small receive buffers make its peers wait.
UniqueFd ListenOn(const char* ip, uint16_t& port, int receive_buffer = 0) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local = Address(ip, 0);
    socklen_t length = sizeof local;
    // Has to come before listen: accepted connections take their buffer size from the listening
    // socket, and the window is agreed while connecting.
    if (receive_buffer > 0) {
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    // On failure the returned descriptor is invalid and port keeps its old value, so callers check
    // valid() first. getsockname comes last because the port chosen by the system is known only
    // after bind.
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(fd.get(), 1) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return UniqueFd();
    }
    port = ntohs(local.sin_port);
    return fd;
}

// A plain client connection from source_ip; invalid when refused.
UniqueFd ConnectFrom(const char* source_ip, const char* ip, uint16_t port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in local = Address(source_ip, 0);
    const sockaddr_in remote = Address(ip, port);
    // Binding before connecting fixes the address the server sees; otherwise the system would
    // choose one.
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        return UniqueFd();
    }
    return fd;
}

// recv may return less than was asked for, so the loop goes on until length bytes are in. It gives
// up at 0, when the peer has closed, and on an error. A small piece makes a slow reader, as each
// call takes no more than that.
bool ReadAll(int fd, uint8_t* buffer, std::size_t length, std::size_t piece = 65536) {
    for (std::size_t at = 0; at < length;) {
        const ssize_t count = recv(fd, buffer + at, std::min(piece, length - at), 0);
        if (count <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(count);
    }
    return true;
}

// Remembers the size of every piece handed to the system.
class RecordingTcpSocket : public DSTcpSocket {
public:
    // Passes each call on unchanged and notes two figures: the size offered, even if the system
    // took nothing, and the size accepted, if it took something. A piece taken only in part is
    // offered again, so the offered sizes may add up to more than the data.
    int32_t SendRaw(const void* data, uint32_t length) override {
        const int32_t sent = DSTcpSocket::SendRaw(data, length);
        // Taken only after the send, so the lock is not held during the system call.
        std::lock_guard lock(lock_);
        offered.push_back(length);
        if (sent > 0) {
            accepted.push_back(static_cast<uint32_t>(sent));
        }
        return sent;
    }

    std::mutex lock_;
    std::vector<uint32_t> offered;
    std::vector<uint32_t> accepted;
};

// The values run from 0 to 255 and wrap round to 0, so bytes that are swapped or shifted by a few
// places no longer match.
std::vector<uint8_t> Counting(std::size_t size) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

TEST(DSTcpSocketTest, SendExactToASlowReaderGoesOutInPiecesOfAtMostThirtyTwoKibibytes) {
    uint16_t port = 0;
    // With a 4096-byte buffer and reads of 1000 bytes the peer falls behind, so the sender has to
    // wait for room and resume in the middle of the data.
    const UniqueFd listening = ListenOn(kServerIp, port, 4096);
    ASSERT_TRUE(listening.valid());
    const std::vector<uint8_t> sent = Counting(100000);
    std::vector<uint8_t> received(sent.size());
    std::thread reader([&] {
        const UniqueFd peer(accept(listening.get(), nullptr, nullptr));
        ReadAll(peer.get(), received.data(), received.size(), 1000);
    });

    RecordingTcpSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect(kServerIp, port));
    EXPECT_TRUE(socket.SendExact(sent.data(), static_cast<uint32_t>(sent.size())));
    reader.join();

    EXPECT_EQ(received, sent);
    // 100000 bytes in pieces of at most 32768 need at least four; partial sends only make it more.
    EXPECT_GE(socket.accepted.size(), 4u);
    EXPECT_EQ(std::accumulate(socket.accepted.begin(), socket.accepted.end(), 0u), 100000u);
    for (const uint32_t piece : socket.offered) {
        EXPECT_LE(piece, DSTcpSocket::kFlushPiece);
    }
}

TEST(DSTcpSocketTest, RecvExactSendsQueuedOutputWhileItWaits) {
    uint16_t port = 0;
    const UniqueFd listening = ListenOn(kServerIp, port);
    ASSERT_TRUE(listening.valid());
    const std::vector<uint8_t> queued = Counting(50000);
    std::vector<uint8_t> received(queued.size());
    std::thread peer_side([&] {
        // Answers only once everything queued has arrived.
        const UniqueFd peer(accept(listening.get(), nullptr, nullptr));
        if (ReadAll(peer.get(), received.data(), received.size())) {
            send(peer.get(), "0123456789", 10, MSG_NOSIGNAL);
        }
    });

    DSTcpSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect(kServerIp, port));
    // Queued data is not sent by a call of its own here. The peer answers only after all 50000
    // bytes, so if RecvExact did not send them while waiting, both sides would wait for each other
    // for ever.
    ASSERT_TRUE(socket.Queue(queued.data(), static_cast<uint32_t>(queued.size())));
    char answer[10] = {};
    EXPECT_TRUE(socket.RecvExact(answer, 10));
    // After the join the peer's end is out of scope and closed, and its buffer can be read without
    // a lock.
    peer_side.join();
    EXPECT_EQ(received, queued);
    EXPECT_EQ(std::string(answer, 10), "0123456789");
    EXPECT_EQ(socket.PeerName(), kServerIp);

    // The peer has gone: the next read ends.
    EXPECT_FALSE(socket.RecvExact(answer, 1));
}

TEST(DSTcpSocketTest, ASocketWithoutAHandleDoesNothing) {
    DSTcpSocket socket;
    uint8_t byte = 0;
    EXPECT_FALSE(socket.Bind(0, false));
    EXPECT_FALSE(socket.Connect(kServerIp, 1));
    EXPECT_FALSE(socket.Listen());
    EXPECT_EQ(socket.Accept(), nullptr);
    EXPECT_FALSE(socket.SetTimeouts(100));
    EXPECT_FALSE(socket.SendExact(&byte, 1));
    EXPECT_FALSE(socket.RecvExact(&byte, 1));
    // Zero bytes are already there, so this succeeds even without a handle, unlike the one-byte
    // read above.
    EXPECT_TRUE(socket.RecvExact(&byte, 0));
    EXPECT_EQ(socket.PeerName(), "<unavailable>");
    EXPECT_EQ(socket.OwnName(), "<unavailable>");
    EXPECT_TRUE(socket.Close());
    // A name that does not resolve, a port out of range.
    ASSERT_TRUE(socket.Create());
    // 70000 does not fit into 16 bits; cut down it would be port 4464, so it must be refused and
    // not shortened.
    EXPECT_FALSE(socket.Connect(kServerIp, 70000));
}

constexpr const char* kNeedsRoot = "needs root to make a private network namespace";

TEST(DSListenerTest, HandsEachAcceptedViewerToTheServerWithItsAddress) {
    const bool ran = test::RunInPrivateNetwork([] {
        test::RecordingServer server;
        DSPunchTransport unused;
        // Declared after the server and the transport, so it is destroyed first and its accepting
        // thread cannot outlive either of them.
        DSListener listener(0, 0, unused);
        ASSERT_TRUE(listener.Start(server, 0));
        ASSERT_NE(listener.TcpPort(), 0);

        const UniqueFd client = ConnectFrom(kClientIp, kServerIp, listener.TcpPort());
        ASSERT_TRUE(client.valid());
        // Accepting happens on the listener's side, so the test waits for the first connection,
        // index 0, to be handed over.
        DSSocket* accepted = server.WaitForConnection(0);
        ASSERT_NE(accepted, nullptr);
        EXPECT_EQ(accepted->PeerName(), kClientIp);
        EXPECT_EQ(accepted->OwnName(), kServerIp);
        // The transport for UDP is only passed along; listening over TCP must not start it.
        EXPECT_FALSE(unused.IsRunning());
        ASSERT_TRUE(accepted->SendExact("hello", 5));
        char hello[5] = {};
        ASSERT_TRUE(ReadAll(client.get(), reinterpret_cast<uint8_t*>(hello), 5));
        EXPECT_EQ(std::string(hello, 5), "hello");
    });
    if (!ran) {
        GTEST_SKIP() << kNeedsRoot;
    }
}

TEST(DSListenerTest, StoppingABlockedAcceptHandsNothingOn) {
    const bool ran = test::RunInPrivateNetwork([] {
        test::RecordingServer server;
        DSPunchTransport unused;
        uint16_t port = 0;
        {
            // The inner block ends the listener while no viewer has come, so its accept is still
            // waiting and has to be woken. The port is saved first, to show afterwards that
            // nothing listens there any more.
            DSListener listener(0, 0, unused);
            ASSERT_TRUE(listener.Start(server, 0));
            port = listener.TcpPort();
        }
        EXPECT_EQ(server.Count(), 0u);
        EXPECT_FALSE(ConnectFrom(kClientIp, kServerIp, port).valid());
    });
    if (!ran) {
        GTEST_SKIP() << kNeedsRoot;
    }
}

TEST(DSListenerTest, ALoopbackOnlyListenerTakesOnlyLoopbackPeers) {
    const bool ran = test::RunInPrivateNetwork([] {
        test::RecordingServer server;
        server.loopback_only = true;
        DSPunchTransport unused;
        DSListener listener(0, 0, unused);
        ASSERT_TRUE(listener.Start(server, 0));
        EXPECT_FALSE(ConnectFrom(kClientIp, kServerIp, listener.TcpPort()).valid());
        const UniqueFd local = ConnectFrom("127.0.0.1", "127.0.0.1", listener.TcpPort());
        ASSERT_TRUE(local.valid());
        DSSocket* accepted = server.WaitForConnection(0);
        ASSERT_NE(accepted, nullptr);
        EXPECT_EQ(accepted->PeerName(), "127.0.0.1");
        EXPECT_EQ(server.Count(), 1u);
    });
    if (!ran) {
        GTEST_SKIP() << kNeedsRoot;
    }
}

TEST(DSListenerTest, APortThatCannotBeBoundFailsTheStart) {
    const bool ran = test::RunInPrivateNetwork([] {
        uint16_t port = 0;
        const UniqueFd taken = ListenOn("0.0.0.0", port);
        ASSERT_TRUE(taken.valid());
        test::RecordingServer server;
        DSPunchTransport unused;
        DSListener listener(0, 0, unused);
        EXPECT_FALSE(listener.Start(server, port));
        // A failed start leaves no port behind, so 0 also means that nothing is listening.
        EXPECT_EQ(listener.TcpPort(), 0);
    });
    if (!ran) {
        GTEST_SKIP() << kNeedsRoot;
    }
}

}  // namespace
}  // namespace torvex
