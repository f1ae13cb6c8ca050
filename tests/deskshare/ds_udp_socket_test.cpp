#include "deskshare/ds_udp_socket.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <thread>
#include <vector>

#include "deskshare/ds_recv_buffer.h"
#include "deskshare/ds_socket_stream.h"
#include "deskshare/rfb_codec.h"
#include "deskshare/rfb_wire.h"
#include "tests/deskshare/punch_pair.h"

namespace torvex {
namespace {

using test::PunchPair;

std::vector<uint8_t> Counting(std::size_t size, uint8_t from = 0) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), from);
    return bytes;
}

TEST(DSRecvBufferTest, AnExactReadWaitsForTheRestOfItsBytes) {
    DSRecvBuffer buffer;
    const std::vector<uint8_t> bytes = Counting(12);
    ASSERT_TRUE(buffer.Deliver(bytes.data(), 5));
    std::array<uint8_t, 12> read{};
    bool done = false;
    std::thread reader([&] { done = buffer.ReadExact(read.data(), 12); });
    ASSERT_TRUE(buffer.Deliver(bytes.data() + 5, 7));
    reader.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read.begin()));
    EXPECT_EQ(buffer.Read(read.data(), 12), 0);
}

TEST(DSRecvBufferTest, ClosingEndsReadsAndWakesAWaitingReader) {
    DSRecvBuffer buffer;
    uint8_t byte = 0;
    EXPECT_EQ(buffer.Read(&byte, 1), 0);
    bool done = true;
    std::thread reader([&] { done = buffer.ReadExact(&byte, 1); });
    buffer.Close();
    reader.join();
    EXPECT_FALSE(done);
    EXPECT_EQ(buffer.Read(&byte, 1), -1);
    EXPECT_FALSE(buffer.Deliver(&byte, 1));
    // A new connection starts empty and open.
    buffer.Reset();
    EXPECT_EQ(buffer.Read(&byte, 1), 0);
}

TEST(DSRecvBufferTest, GrowsForUnreadBytesWithinItsBound) {
    DSRecvBuffer buffer;
    const std::vector<uint8_t> bytes = Counting(300000, 7);
    for (std::size_t at = 0; at < bytes.size(); at += 1416) {
        ASSERT_TRUE(
            buffer.Deliver(bytes.data() + at, std::min<std::size_t>(1416, bytes.size() - at)));
    }
    EXPECT_GT(buffer.Capacity(), DSRecvBuffer::kInitialSize);
    // Half read, then more: the unread half moves to the front instead of the block growing.
    std::vector<uint8_t> read(bytes.size());
    ASSERT_EQ(buffer.Read(read.data(), 150000), 150000);
    const std::size_t capacity = buffer.Capacity();
    ASSERT_TRUE(buffer.Deliver(bytes.data(), 100000));
    EXPECT_EQ(buffer.Capacity(), capacity);
    ASSERT_TRUE(buffer.ReadExact(read.data() + 150000, 150000));
    EXPECT_EQ(read, bytes);

    std::vector<uint8_t> flood(DSRecvBuffer::kMaxUnread);
    EXPECT_FALSE(buffer.Deliver(flood.data(), flood.size()));
    EXPECT_TRUE(buffer.ReadExact(read.data(), 100000));
}

TEST(DSUdpSocketTest, PeerSocketsNeitherBindNorConnect) {
    DSPunchTransport transport(PunchPair::kShareIp);
    DSUdpSocket peer(transport, "127.77.44.1", 5901, 0, 3);
    EXPECT_FALSE(peer.Bind(5900, false));
    EXPECT_FALSE(peer.Connect("127.77.44.1", 5901));
    EXPECT_EQ(peer.GetKind(), DSSocket::kKindUdp);
    EXPECT_EQ(peer.GetPeerId(), 3u);
    EXPECT_EQ(peer.PeerName(), "127.77.44.1");
    EXPECT_EQ(peer.OwnName(), "<unavailable>");
    // Not connected: nothing moves.
    uint8_t byte = 0;
    EXPECT_EQ(peer.SendRaw(&byte, 1), 0);
    EXPECT_EQ(peer.RecvRaw(&byte, 1), 0);
    EXPECT_FALSE(peer.RecvExact(&byte, 1));

    // An outgoing socket connects only to an address it can make out.
    DSUdpSocket outgoing(transport, 0, 0);
    ASSERT_TRUE(outgoing.Bind(0, false));
    EXPECT_FALSE(outgoing.Connect("127.77.44.1", 70000));
}

TEST(DSUdpSocketTest, ConnectedSocketsNameTheirPeerAndCloseEachOther) {
    PunchPair pair;
    ASSERT_TRUE(pair.Connect());
    EXPECT_EQ(pair.share_socket->PeerName(), PunchPair::kViewerIp);
    EXPECT_EQ(pair.viewer_socket->PeerName(), PunchPair::kShareIp);

    uint8_t byte = 0;
    bool read = true;
    std::thread reader([&] { read = pair.viewer_socket->RecvExact(&byte, 1); });
    pair.share_socket->Close();
    reader.join();
    EXPECT_FALSE(read);
    EXPECT_EQ(pair.viewer_socket->RecvRaw(&byte, 1), 0);  // no longer connected
}

// The opening of an RFB 3.3 session, each side through the codec over its virtual socket.
TEST(DSUdpSocketTest, CarriesTheRfbHandshake) {
    PunchPair pair;
    ASSERT_TRUE(pair.Connect());
    const ServerInit offered{1920, 1080, PixelFormat::TrueColour32(), "sharing-desk"};

    std::thread server([&] {
        DSSocketStream stream(*pair.share_socket);
        const std::string version = RfbCodec::FormatVersion(3, 3);
        ASSERT_TRUE(stream.Write(version.data(), version.size()));
        std::array<uint8_t, RfbCodec::kVersionSize> answer;
        ASSERT_TRUE(stream.ReadExact(answer.data(), answer.size()));
        int major = 0;
        int minor = 0;
        ASSERT_TRUE(RfbCodec::ParseVersion(answer, major, minor));
        EXPECT_EQ(minor, 3);
        uint8_t security[4];
        PutU32(security, RfbCodec::kSecurityNone);
        ASSERT_TRUE(stream.Write(security, 4));
        uint8_t shared = 0;
        ASSERT_TRUE(stream.ReadExact(&shared, 1));
        EXPECT_EQ(shared, 1);
        const std::vector<uint8_t> init = RfbCodec::EncodeServerInit(offered);
        ASSERT_TRUE(stream.Write(init.data(), init.size()));
        ClientMessage message;
        ASSERT_TRUE(RfbCodec::ReadClientMessage(stream, message));
        ASSERT_TRUE(std::holds_alternative<UpdateRequestMessage>(message));
        EXPECT_EQ(std::get<UpdateRequestMessage>(message).area.right, 1920);
    });

    DSSocketStream stream(*pair.viewer_socket);
    std::array<uint8_t, RfbCodec::kVersionSize> version;
    ASSERT_TRUE(stream.ReadExact(version.data(), version.size()));
    int major = 0;
    int minor = 0;
    ASSERT_TRUE(RfbCodec::ParseVersion(version, major, minor));
    RfbCodec::ViewerVersion(major, minor, major, minor);
    const std::string answer = RfbCodec::FormatVersion(major, minor);
    ASSERT_TRUE(stream.Write(answer.data(), answer.size()));
    uint8_t security[4];
    ASSERT_TRUE(stream.ReadExact(security, 4));
    EXPECT_EQ(GetU32(security), RfbCodec::kSecurityNone);
    const uint8_t shared = 1;
    ASSERT_TRUE(stream.Write(&shared, 1));
    ServerInit init;
    ASSERT_TRUE(RfbCodec::ReadServerInit(stream, init));
    const auto request = RfbCodec::EncodeClientMessage(
        UpdateRequestMessage{false, DSRect{0, 0, init.width, init.height}});
    ASSERT_TRUE(stream.Write(request.data(), request.size()));
    server.join();

    EXPECT_EQ(init.width, 1920);
    EXPECT_EQ(init.height, 1080);
    EXPECT_EQ(init.format, offered.format);
    EXPECT_EQ(init.name, "sharing-desk");
}

}  // namespace
}  // namespace torvex
