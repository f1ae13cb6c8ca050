#include "calls/graph_video_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/desktop/gst_media_system.h"
#include "tests/support/remembering_media.h"

namespace torvex {
namespace {

using test::RememberingMedia;

// A loopback address of the tests' own, different for each run.
std::string TestHost(int x) {
    static std::mt19937 random{std::random_device{}()};
    static const int net = std::uniform_int_distribution<int>(1, 254)(random);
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

// Two sessions on loopback, each sending its test picture to the other through GStreamer: each
// shows the other's pictures (the benchmark measures how soon).
TEST(GraphVideoSessionTest, PicturesTravelBetweenTwoSessionsOnLoopback) {
    platform::GstMediaSystem media(false);
    if (!media.IsAvailable()) {
        GTEST_SKIP() << "GStreamer's video elements are not installed";
    }
    const std::string a_host = TestHost(1);
    const std::string b_host = TestHost(2);
    const int32_t a_port = 47000 + static_cast<int32_t>(std::random_device{}() % 5000) * 2;
    const int32_t b_port = a_port + 1;
    GraphVideoSession a(media);
    GraphVideoSession b(media);
    for (auto [session, own, own_port, peer, peer_port] :
         {std::tuple{&a, a_host, a_port, b_host, b_port},
          std::tuple{&b, b_host, b_port, a_host, a_port}}) {
        ASSERT_TRUE(session->Init());
        ASSERT_TRUE(session->IsMediaGraphAvailable());
        ASSERT_TRUE(session->SetCaptureFormat(176, 144, 15));
        ASSERT_TRUE(session->SetReceiveFormat(176, 144, 15));
        ASSERT_TRUE(session->StartReceiving(own, own_port, peer));
        ASSERT_TRUE(session->SetSendDestination(peer, peer_port));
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
    a.Close();
    b.Close();
}

}  // namespace
}  // namespace torvex
