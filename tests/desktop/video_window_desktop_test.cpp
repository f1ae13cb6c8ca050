// Two video windows in real frames, each with its own session over GStreamer, sending their test
// pictures to each other on loopback under the stream keys. Then the toolkit takes away a widget
// that a running graph draws into, and the graph's error reaches the window: the side whose
// peer's picture went ends the session and says so; the side whose camera picture went goes on
// without the camera and says so on its page.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calls/graph_video_session.h"
#include "calls/ui/video_screen.h"
#include "foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/gst_media_system.h"
#include "platform/message_box.h"
#include "shell/base_frame.h"
#include "shell/duplicate_string.h"
#include "shell/template_store.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/full_stack_run.h"
#include "tests/support/loopback_networks.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
namespace driver = test::ui_driver;

// One side's core: the record of a session with the other side, and the media a real session
// over GStreamer carries; what its graphs report is kept for the test to hand to the window.
class LoopbackVideoCore : public VideoCore {
public:
    LoopbackVideoCore(platform::MediaSystem& media, VideoSessionInfo session)
        : media_(media), session_(std::move(session)) {
        peer_.cid = session_.peer_cid;
        peer_.first_name = "Peer";
        peer_.last_name = session_.peer_cid;
        peer_.presence = 1;
    }

    VideoSessionInfo CopyVideoSession() override { return session_; }
    std::unique_ptr<ContactRecord> CopyContactByCid(const std::string& cid) override {
        return cid == peer_.cid ? std::make_unique<ContactRecord>(peer_) : nullptr;
    }
    bool IsHidden() override { return false; }
    std::string ConnectionSpeed() override { return "3"; }
    bool PrepareVideoSession(const std::string&) override { return true; }
    void RequestVideoSession(const std::string&) override {}
    void AcceptVideoSession(const std::string&) override { session_.state = VIDEO_ACTIVE; }
    void StopVideoSession() override {
        asked.push_back("stop");
        session_.state = VIDEO_IDLE;
    }
    void ResetVideoSession() override { session_.state = VIDEO_IDLE; }
    bool OpenVideoSession() override {
        auto session = std::make_unique<GraphVideoSession>(
            media_, [this](int32_t code) { reported.store(code); });
        if (!session->Init() || !session->IsMediaGraphAvailable() || !session->HasCaptureDevice() ||
            !session->SetCaptureFormat(176, 144, 30)) {
            return false;
        }
        opened_ = std::move(session);
        return true;
    }
    bool OpenVideoSessionNoCamera() override { return false; }
    VideoSession* OpenedVideoSession() override { return opened_.get(); }
    void CloseVideoSession() override {
        asked.push_back("close media");
        opened_.reset();
    }

    std::atomic<int32_t> reported{0};
    std::vector<std::string> asked;

private:
    platform::MediaSystem& media_;
    VideoSessionInfo session_;
    ContactRecord peer_;
    std::unique_ptr<GraphVideoSession> opened_;
};

// A video window in a frame of its own, with its own sinks for the notifications.
struct Side {
    Side(platform::DesktopLoop& loop, platform::DesktopUiToolkit& toolkit,
         platform::MediaSystem& media, const TemplateStore& templates, VideoSessionInfo session)
        : core(media, std::move(session)), context{loop, toolkit, windows} {
        auto made = std::make_unique<VideoScreen>(
            core, [&templates](std::string_view name, std::string& out) {
                templates.GetTemplate(name, out);
            });
        screen = made.get();
        frame = std::make_unique<BaseFrame>(context);
        frame->SetName("VIDEO");
        frame->LoadFrame();
        view = frame->GetActiveView();
        view->SetScreen(std::move(made));
        frame->Window()->SetTitle("Video");
        view->OnInitialUpdate();
        frame->Window()->Show();
    }

    void Notify(const char* name, uint32_t a, uint32_t b, platform::Payload payload = {}) {
        windows.Notify(name, a, b, std::move(payload));
    }
    VideoSession& Session() { return *core.OpenedVideoSession(); }
    void Keep(const char* name) {
        driver::Settle();
        EXPECT_TRUE(driver::SaveWindowPicture(*view, test::ArtifactPath(name).string()));
    }

    LoopbackVideoCore core;
    test::FakeScreenWindows windows;
    ViewContext context;
    std::unique_ptr<BaseFrame> frame;
    BaseView* view = nullptr;
    VideoScreen* screen = nullptr;
};

VideoSessionInfo SessionWith(const std::string& peer, const std::string& own_ip, int32_t own_port,
                             const std::string& peer_ip, int32_t peer_port,
                             const std::string& send_key, const std::string& receive_key) {
    VideoSessionInfo session;
    session.state = VIDEO_PENDING;
    session.peer_cid = peer;
    session.local_ip = own_ip;
    session.local_port = own_port;
    session.remote_ip = peer_ip;
    session.remote_port = peer_port;
    session.send_key = send_key;
    session.receive_key = receive_key;
    return session;
}

constexpr char kRunVariable[] = "TORVEX_VIDEO_WINDOW_RUN";

// Two windows' graphs and web views grow GLib's name table: the run has a process of its own
// with full stacks (see full_stack_run.h).
TEST(VideoWindowDesktopTest, AGraphThatFailsEndsTheSessionOrLeavesItWithoutTheCamera) {
    if (test::InFullStackRun(kRunVariable) || !test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display, or this is the run's own process";
    }
    test::RunWithFullStacks(kRunVariable, "VideoWindowRun.*", "video_window_run.log", 110s);
}

TEST(VideoWindowRun, AGraphThatFailsEndsTheSessionOrLeavesItWithoutTheCamera) {
    if (!test::InFullStackRun(kRunVariable)) {
        GTEST_SKIP() << "run by VideoWindowDesktopTest in a process of its own";
    }
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the video window needs one (run under xvfb-run)";
    }
    testing::ScopedEnv test_picture("TORVEX_VIDEO_TEST_PICTURE", "1");
    platform::GstMediaSystem media(true);
    if (!media.IsAvailable()) {
        GTEST_SKIP() << "GStreamer's video elements are not installed";
    }
    LoadStrings();
    TemplateStore templates;
    templates.LoadTemplates();
    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;

    std::mt19937 random{std::random_device{}()};
    const std::string net = std::to_string(test::DrawTestNetwork());
    const std::string a_ip = "127.77." + net + ".1";
    const std::string b_ip = "127.77." + net + ".2";
    const int32_t a_port = std::uniform_int_distribution<int32_t>(20000, 40000)(random);
    const int32_t b_port = a_port + 1;
    Side a(
        loop, toolkit, media, templates,
        SessionWith("c-bob", a_ip, a_port, b_ip, b_port, "ALICE123ALICE789", "BOBBY123BOBBY789"));
    Side b(
        loop, toolkit, media, templates,
        SessionWith("c-alice", b_ip, b_port, a_ip, a_port, "BOBBY123BOBBY789", "ALICE123ALICE789"));
    for (Side* side : {&a, &b}) {
        side->Notify("VIDEOINIT", 0, 0,
                     platform::Payload(DuplicateString(side->core.CopyVideoSession().peer_cid)));
        ASSERT_TRUE(side->screen->OnLink("ACCEPT"));
        ASSERT_NE(side->core.OpenedVideoSession(), nullptr);
    }
    ASSERT_TRUE(driver::RunUntil(
        [&] { return a.Session().FramesReceived() > 5 && b.Session().FramesReceived() > 5; }, 30s));
    // The frames lie over each other: b's, made last, is the one on top.
    b.Keep("video_window_keyed_b.png");

    // The peer's picture of b goes: b's session ends, its window closes and tells why.
    ASSERT_TRUE(driver::DestroyWidget(*b.Session().ReceivePicture()));
    ASSERT_TRUE(driver::RunUntil([&] { return b.core.reported.load() != 0; }, 30s));
    EXPECT_EQ(b.core.reported.load(), kVideoReceiveFailedCode);
    EXPECT_TRUE(b.Session().ReceiveFailed());
    driver::SeenMessageBox seen;
    driver::AnswerNextMessageBox(platform::kAnswerOk, seen, 30s);
    b.Notify("VIDEOUPDATE", 0, static_cast<uint32_t>(b.core.reported.load()));
    ASSERT_TRUE(driver::RunUntil([&] { return seen.answered; }, 30s));
    EXPECT_THAT(seen.text, HasSubstr("The video stopped"));
    EXPECT_EQ(b.core.asked, (std::vector<std::string>{"stop", "close media"}));
    ASSERT_TRUE(driver::RunUntil([&] { return !b.windows.closed.empty(); }, 30s));
    EXPECT_THAT(b.windows.closed, Contains("VIDEO"));

    // The camera's picture of a goes: a stops sending and says so; its session stays.
    ASSERT_TRUE(driver::DestroyWidget(*a.Session().SendPicture()));
    ASSERT_TRUE(driver::RunUntil([&] { return a.core.reported.load() != 0; }, 30s));
    EXPECT_EQ(a.core.reported.load(), kVideoSendFailedCode);
    a.Notify("VIDEOUPDATE", 0, static_cast<uint32_t>(a.core.reported.load()));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return a.screen->PageText().find("Your camera stopped") != std::string::npos; },
        30s));
    ASSERT_NE(a.core.OpenedVideoSession(), nullptr);
    EXPECT_EQ(a.Session().SendPicture(), nullptr);
    EXPECT_FALSE(a.Session().ReceiveFailed());
    EXPECT_THAT(a.screen->PageText(), HasSubstr("Your camera stopped"));
    EXPECT_TRUE(a.core.asked.empty());
    a.Keep("video_window_camera_stopped.png");

    a.core.CloseVideoSession();
}

}  // namespace
}  // namespace torvex
