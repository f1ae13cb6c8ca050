// The viewer's window on the display, in front of the program's screen server over the UDP
// transport: it shows the shared screen in memory, and its pointer, keyboard and clipboard reach
// that screen.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "deskshare/ds_viewer_connection.h"
#include "platform/desktop/desktop_clipboard.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/gtk_viewer_window.h"
#include "platform/desktop/ui_driver.h"
#include "tests/deskshare/share_rig.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"

namespace torvex {
namespace {

using namespace share_test;
namespace driver = platform::ui_driver;

// A colour no window of the toolkit's theme paints.
constexpr uint32_t kMarker = 0xE0287A;
constexpr platform::Rect kWholeScreen{0, 0, 1280, 1024};

bool JournalHas(ShareRig& rig, const std::string& line) {
    const std::vector<std::string> journal = rig.screen.Journal();
    return std::find(journal.begin(), journal.end(), line) != journal.end();
}

TEST(ViewerWindowDesktopTest, TheWindowShowsTheSharedScreenAndPassesInputOn) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the viewer's window needs one (run under xvfb-run)";
    }
    ShareRig rig(true);
    rig.screen.FillRect({100, 60, 140, 100}, kMarker);
    ASSERT_TRUE(rig.Listen());
    ASSERT_EQ(rig.AddViewerPeer(true), DSServer::kOk);
    DSPunchTransport& transport = *rig.viewer_transports.back();

    platform::DesktopLoop loop;
    Events events;
    DSViewerConnection viewer(
        [&](platform::ViewerWindow::Listener& listener, platform::ViewerFrame& frame) {
            return platform::CreateGtkViewerWindow(loop, listener, frame);
        });
    viewer.Configure(ViewerOptions{}, transport.LocalPort(), kShareIp,
                     rig.share_transport.LocalPort(), DSViewerConnection::kTransportUdp,
                     &transport);
    viewer.AddListener(&events);
    // Run waits for the window, which opens on this thread's loop.
    std::optional<int> result;
    std::thread session([&] { result = viewer.Run(0, 0); });
    driver::RunUntil([&] { return events.Codes().size() >= 2; }, 20s);
    session.join();
    ASSERT_EQ(result, DSViewerConnection::kRunOk);
    EXPECT_FALSE(viewer.Window().IsNull());

    std::optional<platform::ScreenPoint> marker;
    ASSERT_TRUE(driver::RunUntil(
        [&] { return (marker = driver::FindColour(kWholeScreen, kMarker)).has_value(); }, 20s));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveScreenPicture({marker->x - 110, marker->y - 70, marker->x + 80, marker->y + 80},
                                  test::ArtifactPath("viewer_window.png").string()));
    // The backdrop lies left of the marker, as on the shared screen.
    EXPECT_EQ(driver::PixelAt({marker->x - 50, marker->y + 10}), kBackdrop);

    // A click, a key and the clipboard reach the shared screen.
    ASSERT_TRUE(driver::Click({marker->x + 5, marker->y + 5}));
    ASSERT_TRUE(driver::RunUntil([&] { return JournalHas(rig, "button 1 up"); }, 10s));
    EXPECT_TRUE(JournalHas(rig, "move 105,65"));
    EXPECT_TRUE(JournalHas(rig, "button 1 down"));
    ASSERT_TRUE(driver::TypeText("k"));
    EXPECT_TRUE(driver::RunUntil([&] { return JournalHas(rig, "k up"); }, 10s));

    platform::DesktopClipboard clipboard;
    clipboard.SetText("from\r\nbob");
    EXPECT_TRUE(driver::RunUntil([&] { return rig.screen.ClipboardText() == "from\nbob"; }, 10s));
    // The viewer puts the text up with carriage returns; the toolkit hands it to readers with
    // the desktop's own line ends.
    rig.screen.CopyText("to\nbob");
    EXPECT_TRUE(driver::RunUntil(
        [&] { return RfbCodec::StripCarriageReturns(clipboard.Text()) == "to\nbob"; }, 10s))
        << clipboard.Text();

    viewer.Stop();
    EXPECT_EQ(events.Codes(), (std::vector<int32_t>{10, 0, 1}));
}

}  // namespace
}  // namespace torvex
