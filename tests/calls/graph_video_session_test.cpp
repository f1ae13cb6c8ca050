#include "calls/graph_video_session.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/desktop/gst_media_system.h"
#include "platform/unique_fd.h"
#include "platform/voice/srtp_context.h"
#include "tests/support/loopback_networks.h"
#include "tests/support/remembering_media.h"

namespace torvex {
namespace {

using test::RememberingMedia;
using ::testing::ElementsAre;

constexpr char kAliceKey[] = "ALICE123ALICE789";
constexpr char kBobKey[] = "BOBBY123BOBBY789";

// A loopback address of the tests' own, different for each run.
std::string TestHost(int x) {
    static const int net = test::DrawTestNetwork();
    return "127.77." + std::to_string(net) + "." + std::to_string(x);
}

platform::VideoDevice Camera() {
    platform::VideoCapability i420;
    i420.code = platform::FourCc("I420");
    i420.min_width = i420.max_width = 176;
    i420.min_height = i420.max_height = 144;
    i420.min_frame_interval = 10'000'000 / 30;
    i420.max_frame_interval = 10'000'000 / 15;
    return {"Camera", "/dev/video9", {i420}};
}

TEST(GraphVideoSessionTest, OperationsNeedInitAndTheirGraph) {
    RememberingMedia media;
    GraphVideoSession session(media);
    EXPECT_FALSE(session.HasCaptureDevice());
    EXPECT_FALSE(session.SetSendCodec(0, 15, 64000, 60));
    EXPECT_FALSE(session.BuildReceiveGraph());
    ASSERT_TRUE(session.Init());
    EXPECT_TRUE(session.IsMediaGraphAvailable());
    media.version = MakeVersion64(1, 21, 9, 0);
    EXPECT_FALSE(session.IsMediaGraphAvailable());
    // Without a camera that gives the format, no send graph is built.
    EXPECT_FALSE(session.HasCaptureDevice());
    EXPECT_FALSE(session.SetCaptureFormat(176, 144, 30));
    EXPECT_FALSE(session.BuildSendGraph());
    media.devices = {Camera()};
    EXPECT_TRUE(session.SetCaptureFormat(176, 144, 30));
    // Stopping a direction ends its graph; its operations fail from then on.
    session.StopSending();
    EXPECT_FALSE(session.SetSendCodec(0, 15, 64000, 60));
    EXPECT_TRUE(session.SetReceiveMode(0));
}

// A socket option or address that fails fails its own direction only; a second Init starts
// again with both.
TEST(GraphVideoSessionTest, AFailedDirectionLeavesTheOtherAndInitStartsAgain) {
    RememberingMedia media;
    media.devices = {Camera()};
    GraphVideoSession session(media);
    ASSERT_TRUE(session.Init());
    ASSERT_TRUE(session.SetCaptureFormat(176, 144, 30));
    EXPECT_FALSE(session.StartReceiving(TestHost(1), 0, TestHost(2)));
    EXPECT_FALSE(session.BuildReceiveGraph());
    EXPECT_TRUE(session.SetSendDestination(TestHost(2), 47000));
    ASSERT_TRUE(session.BuildSendGraph());
    ASSERT_EQ(media.sends.size(), 1u);
    EXPECT_EQ(media.sends[0].peer_port, 47000);
    EXPECT_EQ(media.sends[0].device.id, "/dev/video9");

    ASSERT_TRUE(session.Init());
    ASSERT_TRUE(session.SetCaptureFormat(176, 144, 30));
    EXPECT_FALSE(session.SetSendDestination("not an address", 47000));
    EXPECT_FALSE(session.BuildSendGraph());
    EXPECT_TRUE(session.SetReceiveFormat(176, 144, 31));
    EXPECT_TRUE(session.StartReceiving(TestHost(3), 47002, TestHost(2)));
    ASSERT_TRUE(session.BuildReceiveGraph());
    ASSERT_EQ(media.receives.size(), 1u);
    EXPECT_EQ(media.receives[0].peer_ip, TestHost(2));
    EXPECT_EQ(media.receives[0].picture.frames_per_second, 15);
    EXPECT_GE(media.receives[0].socket, 0);
}

// A camera chosen by name is the one the send graph captures from; a name that no camera
// has, or a camera without the format, chooses none.
TEST(GraphVideoSessionTest, ACameraChosenByNameIsTheOneCaptured) {
    RememberingMedia media;
    platform::VideoDevice second = Camera();
    second.name = "Second Camera";
    second.id = "/dev/video10";
    platform::VideoDevice plain = Camera();
    plain.name = "Plain Camera";
    plain.capabilities.clear();
    media.devices = {Camera(), second, plain};
    GraphVideoSession session(media);
    ASSERT_TRUE(session.Init());
    EXPECT_FALSE(session.SetCaptureFormatOf("Gone Camera", 176, 144, 15));
    EXPECT_FALSE(session.SetCaptureFormatOf("Plain Camera", 176, 144, 15));
    ASSERT_TRUE(session.SetCaptureFormatOf("Second Camera", 176, 144, 15));
    ASSERT_TRUE(session.SetSendDestination(TestHost(4), 47004));
    ASSERT_TRUE(session.BuildSendGraph());
    ASSERT_EQ(media.sends.size(), 1u);
    EXPECT_EQ(media.sends[0].device.id, "/dev/video10");
}

// Two sessions on loopback, each sending its test picture to the other through GStreamer, with
// the stream keys given (none, or each side's own send key and the peer's): each shows the
// other's pictures (the benchmark measures how soon).
void ExpectPicturesBothWays(platform::MediaSystem& media, const std::string& a_key,
                            const std::string& b_key) {
    const std::string a_host = TestHost(1);
    const std::string b_host = TestHost(2);
    const int32_t a_port = 47000 + static_cast<int32_t>(std::random_device{}() % 5000) * 2;
    const int32_t b_port = a_port + 1;
    GraphVideoSession a(media);
    GraphVideoSession b(media);
    for (auto [session, own, own_port, peer, peer_port, send_key, receive_key] :
         {std::tuple{&a, a_host, a_port, b_host, b_port, a_key, b_key},
          std::tuple{&b, b_host, b_port, a_host, a_port, b_key, a_key}}) {
        ASSERT_TRUE(session->Init());
        ASSERT_TRUE(session->IsMediaGraphAvailable());
        ASSERT_TRUE(session->SetCaptureFormat(176, 144, 15));
        ASSERT_TRUE(session->SetReceiveFormat(176, 144, 15));
        ASSERT_TRUE(session->StartReceiving(own, own_port, peer));
        ASSERT_TRUE(session->SetSendDestination(peer, peer_port));
        session->SetStreamKeys(send_key, receive_key);
        ASSERT_TRUE(session->SetSendCodec(0, 15, 128000, 60));
        ASSERT_TRUE(session->BuildSendGraph());
        ASSERT_TRUE(session->BuildReceiveGraph());
        ASSERT_TRUE(session->RunSendGraph());
        ASSERT_TRUE(session->RunReceiveGraph());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((a.FramesReceived() == 0 || b.FramesReceived() == 0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(a.FramesReceived(), 0);
    EXPECT_GT(b.FramesReceived(), 0);
    EXPECT_FALSE(a.ReceiveFailed() || b.ReceiveFailed() || a.SendFailed() || b.SendFailed());
    a.Close();
    b.Close();
}

TEST(GraphVideoSessionTest, PicturesTravelBetweenTwoSessionsOnLoopback) {
    platform::GstMediaSystem media(false);
    if (!media.IsAvailable()) {
        GTEST_SKIP() << "GStreamer's video elements are not installed";
    }
    ExpectPicturesBothWays(media, "", "");
}

TEST(GraphVideoSessionTest, KeyedPicturesTravelBetweenTwoSessionsOnLoopback) {
    platform::GstMediaSystem media(false);
    if (!media.IsAvailable()) {
        GTEST_SKIP() << "GStreamer's video elements are not installed";
    }
    ExpectPicturesBothWays(media, kAliceKey, kBobKey);
}

// Each direction's graph gets the SRTP key of its own stream key, the same on both ends of a
// stream; a graph that stops on an error marks its direction failed and is reported once with
// its direction's code, and a new Init starts without failures.
TEST(GraphVideoSessionTest, StreamKeysReachTheGraphsAndFailuresAreReported) {
    RememberingMedia media;
    media.devices = {Camera()};
    std::vector<int32_t> reports;
    GraphVideoSession session(media, [&reports](int32_t code) { reports.push_back(code); });
    const auto build = [&](const std::string& send_key, const std::string& receive_key) {
        ASSERT_TRUE(session.Init());
        ASSERT_TRUE(session.SetCaptureFormat(176, 144, 30));
        ASSERT_TRUE(session.StartReceiving(TestHost(3), 47010, TestHost(4)));
        ASSERT_TRUE(session.SetSendDestination(TestHost(4), 47012));
        session.SetStreamKeys(send_key, receive_key);
        ASSERT_TRUE(session.BuildSendGraph());
        ASSERT_TRUE(session.BuildReceiveGraph());
    };
    build(kAliceKey, kBobKey);
    ASSERT_EQ(media.sends.size(), 1u);
    ASSERT_EQ(media.receives.size(), 1u);
    EXPECT_EQ(media.sends[0].srtp_key.size(), kVideoSrtpKeyBytes);
    EXPECT_EQ(media.sends[0].srtp_key, VideoSrtpKey(kAliceKey));
    EXPECT_EQ(media.receives[0].srtp_key, VideoSrtpKey(kBobKey));
    EXPECT_NE(media.sends[0].srtp_key, media.receives[0].srtp_key);

    EXPECT_FALSE(session.SendFailed() || session.ReceiveFailed());
    media.receives[0].on_failure();
    EXPECT_TRUE(session.ReceiveFailed());
    EXPECT_FALSE(session.SendFailed());
    media.sends[0].on_failure();
    EXPECT_TRUE(session.SendFailed());
    EXPECT_THAT(reports, ElementsAre(kVideoReceiveFailedCode, kVideoSendFailedCode));

    // A failure of the graphs of the session before changes nothing of the new one.
    build("", "");
    media.sends[0].on_failure();
    EXPECT_FALSE(session.SendFailed() || session.ReceiveFailed());
    EXPECT_TRUE(media.sends[1].srtp_key.empty());
    EXPECT_TRUE(media.receives[1].srtp_key.empty());
}

// A UDP socket of the test's own that takes what a send graph sends.
struct Capture {
    platform::UniqueFd socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)};
    std::string host = TestHost(6);
    int32_t port = 0;

    bool Bind() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        socklen_t length = sizeof address;
        if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        port = ntohs(address.sin_port);
        return true;
    }
    // The next datagram, or nothing within the bound.
    std::vector<uint8_t> Next(std::chrono::milliseconds bound) {
        pollfd ready{socket.get(), POLLIN, 0};
        std::vector<uint8_t> datagram(2048);
        if (poll(&ready, 1, static_cast<int>(bound.count())) != 1) {
            return {};
        }
        const ssize_t length = recv(socket.get(), datagram.data(), datagram.size(), 0);
        datagram.resize(length > 0 ? static_cast<size_t>(length) : 0);
        return datagram;
    }
};

constexpr size_t kRtpHeader = 12;
constexpr size_t kSrtpTag = 10;

// Where a VP8 key frame's start code sits in a packet that begins the frame: the RTP header, a
// one-byte payload descriptor, the three-byte frame tag.
bool BeginsKeyFrame(const std::vector<uint8_t>& packet) {
    constexpr size_t kStartCode = kRtpHeader + 1 + 3;
    return packet.size() > kStartCode + 3 && (packet[kRtpHeader] & 0x10) != 0 &&
           (packet[kRtpHeader + 1] & 0x01) == 0 && packet[kStartCode] == 0x9d &&
           packet[kStartCode + 1] == 0x01 && packet[kStartCode + 2] == 0x2a;
}

// What a keyed send graph puts on the wire is SRTP: the RTP header in the clear, the VP8 payload
// encrypted and followed by the tag. Only the stream's key opens it, and what it opens is the
// VP8 stream with its key frames.
TEST(GraphVideoSessionTest, KeyedPicturesAreNotPlainVp8OnTheWire) {
    platform::GstMediaSystem media(false);
    if (!media.IsAvailable()) {
        GTEST_SKIP() << "GStreamer's video elements are not installed";
    }
    Capture wire;
    ASSERT_TRUE(wire.socket.valid() && wire.Bind());
    platform::UniqueFd own(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    platform::SendGraphSettings settings;
    settings.device = media.VideoInputDevices().front();
    settings.device.id.clear();
    settings.socket = own.get();
    settings.peer_ip = wire.host;
    settings.peer_port = wire.port;
    settings.srtp_key = VideoSrtpKey(kAliceKey);
    std::unique_ptr<platform::MediaGraph> graph = media.BuildSendGraph(settings);
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(graph->Run());

    std::unique_ptr<platform::SrtpContext> opener = platform::SrtpContext::Create(
        platform::SrtpContext::Direction::kReceive, VideoSrtpKey(kAliceKey), kSrtpTag);
    ASSERT_NE(opener, nullptr);
    int32_t packets = 0;
    bool key_frame = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!key_frame && std::chrono::steady_clock::now() < deadline) {
        const std::vector<uint8_t> sealed = wire.Next(std::chrono::milliseconds(500));
        if (sealed.size() <= kRtpHeader + kSrtpTag) {
            continue;
        }
        ++packets;
        EXPECT_EQ(sealed[0] >> 6, 2);
        EXPECT_EQ(sealed[1] & 0x7f, 96);
        EXPECT_FALSE(BeginsKeyFrame(sealed));
        std::vector<uint8_t> wrong = sealed;
        std::unique_ptr<platform::SrtpContext> stranger = platform::SrtpContext::Create(
            platform::SrtpContext::Direction::kReceive, VideoSrtpKey(kBobKey), kSrtpTag);
        EXPECT_FALSE(stranger->UnprotectRtp(wrong));

        std::vector<uint8_t> plain = sealed;
        ASSERT_TRUE(opener->UnprotectRtp(plain));
        ASSERT_EQ(plain.size() + kSrtpTag, sealed.size());
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + kRtpHeader, sealed.begin()));
        EXPECT_FALSE(
            std::equal(plain.begin() + kRtpHeader, plain.end(), sealed.begin() + kRtpHeader));
        key_frame = BeginsKeyFrame(plain);
    }
    EXPECT_GT(packets, 0);
    EXPECT_TRUE(key_frame);
    graph->Stop();
}

}  // namespace
}  // namespace torvex
