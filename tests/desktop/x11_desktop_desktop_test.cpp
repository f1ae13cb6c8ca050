/*
 * Drives the screen server against a real X display, with a scripted viewer at the other end of a
 * UDP transport in the same process. X11Share joins the two ends; its Start has to succeed first,
 * since it makes the viewer and learns the screen's size. The tests then draw, take focus or
 * change the cursor through a small X window, and pull updates until the viewer's picture or the
 * cursor shape matches. Input goes the other way, from the viewer to the window. The last test
 * needs no server: it applies and restores the sharing settings on the desktop object itself.
 */
#include "platform/desktop/x11_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deskshare/ds_punch_transport.h"
#include "deskshare/ds_server.h"
#include "deskshare/ds_udp_socket.h"
#include "deskshare/rfb_constants.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/scripted_viewer.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"
#include "tests/support/x11_test_window.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using test::ScriptedViewer;
using Kind = ScriptedViewer::Message::Kind;

constexpr const char* kKey = "k3y-of-16-chars!";
// Two loopback addresses, so that server and viewer have one each on the same machine.
constexpr const char* kShareIp = "127.77.47.2";
constexpr const char* kViewerIp = "127.77.47.1";
constexpr unsigned int kHandCursor = 60;  // XC_hand2 of the cursor font

// The screen server showing the test display's real desktop to a viewer over the UDP
// transport.
class X11Share {
public:
    // The viewer connected, past the first update, which showed the whole screen.
    ::testing::AssertionResult Start(const std::vector<int32_t>& encodings, bool control) {
        // Both ends get the same key, and before either of them starts to send.
        share_transport_.SetCipherKey(kKey);
        viewer_transport_.SetCipherKey(kKey);
        // The viewer's transport starts first because AddPeer is told its port, and the server
        // listens before the share's port is read for Connect below. The chain stops at the first
        // step that fails.
        if (!viewer_transport_.Start(0, 0) ||
            !server_.SetListenParams(DSServer::kModeUdp, kShareIp, 0) || !server_.Listen(true) ||
            server_.AddPeer(kViewerIp, viewer_transport_.LocalPort(), control, 0) !=
                DSServer::kOk) {
            return ::testing::AssertionFailure() << "the server did not listen";
        }
        auto socket = std::make_unique<DSUdpSocket>(viewer_transport_, 0, 0);
        if (!socket->Bind(viewer_transport_.LocalPort(), false) ||
            !socket->Connect(kShareIp, share_transport_.LocalPort())) {
            return ::testing::AssertionFailure() << "the viewer did not connect";
        }
        viewer_ = std::make_unique<ScriptedViewer>(std::move(socket), PixelFormat::TrueColour32());
        // ServerInit has to be the first message; its width and height become the area of every
        // later request.
        const ScriptedViewer::Message init = viewer_->Next();
        if (init.kind != Kind::kServerInit || !viewer_->Configure(encodings)) {
            return ::testing::AssertionFailure() << "no ServerInit";
        }
        screen_rect_ = DSRect{0, 0, init.init.width, init.init.height};
        // False asks for the full screen, not only for changes. Taking that update here leaves the
        // later ones to carry just what changed since, which the drawing test depends on.
        if (!viewer_->Request(false, screen_rect_) || viewer_->Next().kind != Kind::kUpdate) {
            return ::testing::AssertionFailure() << "no first update";
        }
        return ::testing::AssertionSuccess();
    }

    // Asks for what changed until an update satisfies the test; false when none did in time.
    bool UpdateUntil(const std::function<bool(const ScriptedViewer::Message&)>& wanted) {
        // One deadline covers all rounds together; it is looked at between messages, not while
        // Next waits.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!viewer_->Request(true, screen_rect_)) {
                return false;
            }
            const ScriptedViewer::Message update = viewer_->Next();
            // Messages of other kinds are passed over. An update that does not satisfy the test is
            // not lost, as the viewer's picture builds up over the rounds.
            if (update.kind == Kind::kUpdate && wanted(update)) {
                return true;
            }
        }
        return false;
    }

    void KeepPicture(const std::string& name) {
        EXPECT_TRUE(test::ui_driver::SavePixelsPicture(viewer_->Picture(screen_rect_),
                                                       screen_rect_.right, screen_rect_.bottom,
                                                       test::ArtifactPath(name).string()));
    }

    ScriptedViewer& Viewer() { return *viewer_; }

private:
    // The order of these members matters: the server is built on the screen and the share's
    // transport, and the viewer's socket on the viewer's transport. Being destroyed in reverse,
    // each user goes before what it uses.
    platform::X11Desktop screen_;
    DSPunchTransport share_transport_{kShareIp};
    DSPunchTransport viewer_transport_{kViewerIp};
    DSServer server_{screen_, share_transport_};
    std::unique_ptr<ScriptedViewer> viewer_;
    DSRect screen_rect_;
};

// The toolkit's own connection stays open from here on, so that the X server does not reset
// between two tests, when no other client is left.
bool HasDisplay() {
    return test::StartDesktopForTest();
}

TEST(X11DesktopTest, ADrawnRectangleIsReportedAndReachesTheViewer) {
    if (!HasDisplay()) {
        GTEST_SKIP() << "no display to share";
    }
    X11Share share;
    ASSERT_TRUE(share.Start({ENC_HEXTILE}, false));
    test::X11TestWindow window({200, 150, 520, 390});
    ASSERT_TRUE(window.IsOpen());
    window.Fill({0, 0, 320, 240}, 0x2050C0);
    window.Fill({40, 60, 200, 120}, 0xF0A000);
    // Only what was drawn is sent, as the damage reports tell, never the whole screen again.
    bool whole_screen = false;
    // The flag gathers over all updates up to the wanted one, so a whole-screen rectangle in an
    // earlier update counts too.
    ASSERT_TRUE(share.UpdateUntil([&](const ScriptedViewer::Message& update) {
        whole_screen = whole_screen ||
                       std::any_of(update.rects.begin(), update.rects.end(), [](const auto& r) {
                           return r.area.Width() >= 1280 && r.area.Height() >= 1024;
                       });
        return share.Viewer().Pixel(300, 250) == 0xF0A000;
    }));
    EXPECT_FALSE(whole_screen);
    // The window starts at 200, 150, so the orange patch at 40, 60 inside it starts at 240, 210 on
    // the screen. The pixel at 239, 209 is just outside and still blue, which catches an offset of
    // a single pixel.
    EXPECT_EQ(share.Viewer().Pixel(210, 160), 0x2050C0u);
    EXPECT_EQ(share.Viewer().Pixel(239, 209), 0x2050C0u);
    EXPECT_EQ(share.Viewer().Pixel(240, 210), 0xF0A000u);
    share.KeepPicture("deskshare_x11_drawn_rectangle.png");
}

TEST(X11DesktopTest, AKeyFromTheViewerReachesTheFocusedWindow) {
    if (!HasDisplay()) {
        GTEST_SKIP() << "no display to share";
    }
    X11Share share;
    ASSERT_TRUE(share.Start({ENC_HEXTILE}, true));
    test::X11TestWindow window({100, 100, 300, 200});
    ASSERT_TRUE(window.IsOpen());
    window.Focus();
    // For these characters the keysym equals the character code, so the cast below gives the
    // expected text. On common layouts 'A' and '!' need Shift while 'b' does not. Each key is
    // awaited before the next is sent.
    for (const uint32_t keysym : {uint32_t{'A'}, uint32_t{'b'}, uint32_t{'!'}}) {
        ASSERT_TRUE(share.Viewer().Send(KeyEventMessage{true, keysym}));
        ASSERT_TRUE(share.Viewer().Send(KeyEventMessage{false, keysym}));
        EXPECT_EQ(window.NextKey(10s), std::string(1, static_cast<char>(keysym)));
    }
}

TEST(X11DesktopTest, ACursorChangeIsSentAsItsShape) {
    if (!HasDisplay()) {
        GTEST_SKIP() << "no display to share";
    }
    X11Share share;
    ASSERT_TRUE(share.Start({ENC_RICH_CURSOR, ENC_X_CURSOR, ENC_POINTER_POS, ENC_HEXTILE}, true));
    test::X11TestWindow window({300, 300, 500, 450});
    ASSERT_TRUE(window.IsOpen());
    window.Fill({0, 0, 200, 150}, 0xE0E0E0);
    window.ShowCursor(kHandCursor);
    // The viewer's pointer goes over the window, where the hand is shown.
    ASSERT_TRUE(share.Viewer().Send(PointerEventMessage{0, 400, 375}));
    // Kept outside the test below because the shape and the window's fill may come in different
    // updates; the latest shape counts, in either cursor encoding.
    ScriptedViewer::Rect shape;
    ASSERT_TRUE(share.UpdateUntil([&](const ScriptedViewer::Message& update) {
        for (const ScriptedViewer::Rect& rect : update.rects) {
            if (rect.encoding == ENC_RICH_CURSOR || rect.encoding == ENC_X_CURSOR) {
                shape = rect;
            }
        }
        // On the way the cursor may be the empty one for a moment.
        return share.Viewer().Pixel(350, 350) == 0xE0E0E0 && shape.area.Width() >= 8;
    }));
    EXPECT_GE(shape.area.Height(), 8);
    share.KeepPicture("deskshare_x11_hand_cursor.png");
}

TEST(X11DesktopTest, SharingSettingsAreUndoneWhenTheShareEnds) {
    if (!HasDisplay()) {
        GTEST_SKIP() << "no display to share";
    }
    test::X11TestWindow window({0, 0, 10, 10});
    ASSERT_TRUE(window.IsOpen());
    // A colour and a timeout, neither of them zero, so that the zeros expected during sharing and
    // the values expected after it can be told apart.
    window.SetWallpaper(0x00A040);
    window.SetScreenSaverTimeout(600);
    platform::X11Desktop desktop;
    ASSERT_TRUE(desktop.Open());
    const platform::ScreenLayout layout = desktop.Layout();
    std::vector<uint8_t> frame(static_cast<std::size_t>(layout.width) * layout.height * 4);
    // Captures one pixel of the bare desktop, away from the small window in the corner, and
    // returns its second byte, the green one: 0xA0 of 0x00A040. The frame is laid out for the
    // whole screen, so at a width of 1280 the byte lies at (500 * 1280 + 600) * 4 + 1 = 2562401.
    const auto root_pixel = [&] {
        desktop.Capture({600, 500, 601, 501}, frame.data());
        return frame[(500 * static_cast<std::size_t>(layout.width) + 600) * 4 + 1];
    };
    EXPECT_EQ(root_pixel(), 0xA0);

    desktop.ApplySharingSettings({0, 0, true, true, true, true});
    EXPECT_EQ(window.ScreenSaverTimeout(), 0);
    EXPECT_EQ(root_pixel(), 0x00);
    // Has to bring back the values found when the settings were applied, not defaults: the timeout
    // of 600 and the green wallpaper set above.
    desktop.RestoreSharingSettings();
    EXPECT_EQ(window.ScreenSaverTimeout(), 600);
    EXPECT_EQ(root_pixel(), 0xA0);
}

}  // namespace
}  // namespace torvex
