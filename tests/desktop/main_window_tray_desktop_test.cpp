/*
 * Checks on a real display that a tray icon reports what the pointer did, that a closed main
 * window returns through the tray menu, and that a contact coming online raises a popup. The tray
 * tests start a panel process in SetUp and wait for its window, since an icon needs an area to
 * dock in; the popup test needs no panel. Clicks go to screen points, and the fixture is itself
 * the message target: what comes back lands in OnMessage, which records icon events or runs the
 * test's tick. Waits poll a condition up to a time limit.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "commands/core_event.h"
#include "foundation/contact_records.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_platform.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "shell/main_frame.h"
#include "shell/window_manager.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

// Handed to the panel process, which finds the display through the environment it inherits.
extern char** environ;

namespace torvex {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using platform::ScreenPoint;
namespace driver = test::ui_driver;

// Message id the icon reports under. OnMessage records a message only when both this id and
// kIconId match.
constexpr uint32_t kCallback = 0x2B03;
constexpr uint32_t kIconId = 128;
// Colour of the popup's title band as 0xRRGGBB. The popup test takes its presence near the corner
// as the sign that a popup is up.
constexpr uint32_t kToastBand = 0x3A5FA8;

// A notification area at the bottom-right corner of the screen, as a desktop panel gives one.
class TrayHost {
public:
    TrayHost() {
        // With the width type "request" the panel is only as wide as its icons need, which is what
        // lets HoldsAnIcon read the width as a sign of an icon.
        std::vector<std::string> args = {"trayer",   "--edge",        "bottom",  "--align",
                                         "right",    "--widthtype",   "request", "--height",
                                         "32",       "--margin",      "0",       "--distance",
                                         "0",        "--SetDockType", "true",    "--tint",
                                         "0xffffff", "--transparent", "false"};
        // The pointers lead into the strings of args, so args must stay unchanged until the spawn
        // call has returned.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        // posix_spawnp finds the end of the arguments by this null entry.
        argv.push_back(nullptr);
        // On failure the content of pid_ is not specified, so it is set back to 0, the value
        // Started and the destructor read as "no process".
        if (posix_spawnp(&pid_, "trayer", nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
        }
    }
    ~TrayHost() {
        // The guard matters: kill with pid 0 would signal the test's own process group.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Reaps the child, so no zombie stays behind and the panel has ended before another
            // test starts its own.
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would stop and wait for the same process a second time.
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool Started() const { return pid_ > 0; }
    // The panel's window, once it shows.
    std::optional<Rect> Area() const {
        const std::vector<driver::ShownWindow> shown = driver::ShownWindowsOfProcess(pid_);
        if (shown.empty()) {
            return std::nullopt;
        }
        // When the process shows several windows, the last one listed counts as the panel.
        return shown.back().area;
    }

private:
    pid_t pid_ = 0;
};

// Integer halves: edges at 100 and 133 give 116.
ScreenPoint Centre(const Rect& area) {
    return {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
}

class TrayIconDesktopTest : public ::testing::Test, public platform::MessageTarget {
protected:
    // A skip or a failed ASSERT returns from here and keeps the test body from running, so the
    // bodies and helpers use host_ and its area without checking them again.
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display to show the notification area on";
        }
        host_ = std::make_unique<TrayHost>();
        if (!host_->Started()) {
            GTEST_SKIP() << "no notification area: trayer is not installed";
        }
        ASSERT_TRUE(driver::RunUntil([this] { return host_->Area().has_value(); }, 10s));
    }

    // Saves the 240 by 260 pixels that end at the panel's bottom-right corner, which takes in what
    // opens above the 32 pixel high panel, such as the menu.
    void Screenshot(const char* name) {
        driver::Settle();
        const Rect panel = *host_->Area();
        EXPECT_TRUE(driver::SaveScreenPicture(
            {panel.right - 240, panel.bottom - 260, panel.right, panel.bottom},
            test::ArtifactPath(name).string()));
    }

    // The panel widens from a sliver when it takes the icon, and the icon takes the pointer once
    // the panel has mapped it.
    bool HoldsAnIcon() const {
        const std::optional<Rect> area = host_->Area();
        return area && area->Width() >= 24 && driver::OwnWindowAt(Centre(*area));
    }
    // Holds for a panel with a single icon, where the panel's centre is the icon's too.
    ScreenPoint IconCentre() { return Centre(*host_->Area()); }

    // An icon message carries the icon id in wparam and the pointer event in lparam, so pointer_
    // lists the events in order of arrival. Ticks that come while on_tick_ is empty are dropped.
    void OnMessage(platform::Message& message) override {
        if (message.id == kCallback && message.wparam == kIconId) {
            pointer_.push_back(message.lparam);
        } else if (message.id == platform::kTimerMessage && on_tick_) {
            on_tick_();
        }
    }

    std::unique_ptr<TrayHost> host_;
    std::vector<intptr_t> pointer_;
    std::function<void()> on_tick_;
};

TEST_F(TrayIconDesktopTest, TheIconTellsItsOwnerWhatThePointerDid) {
    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    platform::MessageWindow owner(loop, *this);
    std::unique_ptr<platform::TrayIcon> icon = toolkit.CreateTrayIcon();
    ASSERT_TRUE(icon->Add(owner.Handle(), kCallback, kIconId, "torvex Communicator"));
    // An icon that is already added refuses a second Add, and the first registration stays in
    // force: the clicks below still arrive under its ids.
    EXPECT_FALSE(icon->Add(owner.Handle(), kCallback, kIconId, "again"));
    // A successful Add does not yet mean that the panel has taken the icon in, so the clicks wait
    // for this.
    ASSERT_TRUE(driver::RunUntil([&] { return icon->IsReachable(); }, 10s));
    Screenshot("tray_icon.png");

    const ScreenPoint centre = IconCentre();
    ASSERT_TRUE(driver::Click(centre, true));
    ASSERT_TRUE(driver::RunUntil([&] { return !pointer_.empty(); }, 10s));
    // The whole list is compared: a report of the press ahead of the release would fail here.
    EXPECT_EQ(pointer_, std::vector<intptr_t>{platform::kTrayRightButtonUp});
    EXPECT_NEAR(icon->LastPointer().x, centre.x, 1);
    EXPECT_NEAR(icon->LastPointer().y, centre.y, 1);

    // A double-click is told as one, never as a click before it.
    pointer_.clear();
    ASSERT_TRUE(driver::Click(centre));
    ASSERT_TRUE(driver::Click(centre));
    ASSERT_TRUE(driver::RunUntil([&] { return !pointer_.empty(); }, 10s));
    // Only the first report is compared. A single click told ahead of the double-click fails,
    // while reports after it do not matter.
    EXPECT_EQ(pointer_.front(), platform::kTrayLeftDoubleClick);

    pointer_.clear();
    ASSERT_TRUE(driver::Click(centre));
    ASSERT_TRUE(driver::RunUntil([&] { return !pointer_.empty(); }, 10s));
    EXPECT_EQ(pointer_, std::vector<intptr_t>{platform::kTrayLeftButtonUp});

    icon->Remove();
    // Checked without a wait: the icon counts as unreachable as soon as Remove returns.
    EXPECT_FALSE(icon->IsReachable());
}

// The program with its panes' screens stood in for, and its own lock.
class TrayEnvironment : public AppEnvironment {
public:
    TrayEnvironment(platform::UiPlatform& ui, test::FakeCoreEnvironment& core,
                    std::filesystem::path lock)
        : AppEnvironment(ui, core), lock_(std::move(lock)) {}

    // The base builds its manager first, then these three keys get blank white pages. Other
    // screens keep what the base registered.
    std::unique_ptr<WindowManager> MakeWindowManager(AppCore& core) override {
        auto manager = AppEnvironment::MakeWindowManager(core);
        for (const char* key : {"MAINTOP", "IMTABS", "MAINVIEW"}) {
            manager->Screens().RegisterFactory(key, [] {
                return std::make_unique<test::RecordingScreen>(
                    "<html><body style='background:#ffffff'></body></html>");
            });
        }
        return manager;
    }
    // The lock file lies in the test's own temporary folder, so a running copy of the program does
    // not keep the test from starting.
    std::unique_ptr<platform::InstanceLock> LockInstance() override {
        return platform::InstanceLock::Acquire(lock_);
    }

private:
    std::filesystem::path lock_;
};

TEST_F(TrayIconDesktopTest, ClosedMainWindowComesBackThroughTheTrayMenu) {
    // Locals go in reverse order: app is destroyed first, while the environment, platform and
    // folder it uses still exist.
    testing::TempFolder folder;
    test::FakeCoreEnvironment core;
    platform::DesktopUiPlatform ui;
    TrayEnvironment environment(ui, core, folder.Path() / "instance.lock");
    App app(environment);
    ASSERT_TRUE(app.InitInstance());
    MainFrame* main_window = app.GetMainWindow();
    ASSERT_NE(main_window, nullptr);
    platform::Frame& frame = *main_window->Window();
    ASSERT_TRUE(driver::RunUntil([&] { return frame.IsVisible() && HoldsAnIcon(); }, 10s));

    main_window->Close();
    // Close only hides the window; the program lives on behind its icon with no exit pending.
    EXPECT_FALSE(frame.IsVisible());
    EXPECT_FALSE(main_window->ExitPending());

    // The menu runs modally, so what is done in it is done from a timer: the menu shows at the
    // icon, signed out (Sign In and Exit on, Sign Out grayed), and "Open torvex" is chosen.
    // A menu takes a release that comes soon after it opened as the end of the press that opened
    // it, so an entry that is still shown a second after its click is clicked again, as a user
    // would.
    platform::MessageWindow ticks(ui.GetLoop(), *this);
    int clicks = 0;
    // A default time point is the clock's epoch, normally long past, so the one-second pause does
    // not hold back the first click.
    auto last_click = std::chrono::steady_clock::time_point();
    std::optional<driver::ShownMenuItem> sign_in;
    std::optional<driver::ShownMenuItem> sign_out;
    std::optional<driver::ShownMenuItem> exit;
    on_tick_ = [&] {
        const std::optional<driver::ShownMenuItem> open = driver::FindShownMenuItem("Open torvex");
        // After a click at 5.00 s the ticks before 6.00 s return here; the next one clicks again
        // if the entry still shows. With the menu gone, open is empty and nothing is clicked.
        if (!open || std::chrono::steady_clock::now() - last_click < 1s) {
            return;
        }
        // The other entries are read before the first click, since that click may close the menu.
        if (clicks == 0) {
            sign_in = driver::FindShownMenuItem("Sign In");
            sign_out = driver::FindShownMenuItem("Sign Out");
            exit = driver::FindShownMenuItem("Exit");
            Screenshot("tray_menu.png");
        }
        const ScreenPoint middle = Centre(open->rect);
        // A failed ASSERT in here records the failure but leaves only this tick, not the test
        // body.
        ASSERT_TRUE(driver::MovePointer(middle) && driver::Click(middle));
        ++clicks;
        last_click = std::chrono::steady_clock::now();
    };
    ASSERT_TRUE(ui.GetLoop().SetTimer(ticks.Handle(), 1, 20ms, platform::TimerMode::kPeriodic));
    // The timer has to be running before this click, because once the menu's modal loop has
    // control only the ticks can act.
    ASSERT_TRUE(driver::Click(IconCentre(), true));
    ASSERT_TRUE(driver::RunUntil([&] { return clicks > 0 && frame.IsVisible(); }, 15s))
        << clicks << " clicks on the entry; the menu is "
        << (driver::FindShownMenuItem("Open torvex") ? "still shown" : "gone");
    // The tick refers to this test's locals and would go on running in the loop below, so it ends
    // here.
    ui.GetLoop().KillTimer(ticks.Handle(), 1);
    ASSERT_TRUE(sign_in && sign_out && exit);
    EXPECT_TRUE(sign_in->enabled);
    EXPECT_FALSE(sign_out->enabled);
    EXPECT_TRUE(exit->enabled);

    // Unlike Close, this ends the program: Run returns 0, and only then is the instance taken
    // down.
    main_window->Exit();
    EXPECT_EQ(ui.GetLoop().Run(), 0);
    EXPECT_EQ(app.ExitInstance(), 0);
}

// A contact coming online shows its popup in the bottom-right corner of the work area; it goes
// after its time, but not while the pointer rests on it.
TEST(MainWindowPopupDesktopTest, AContactComingOnlineShowsAPopupThatHoveringKeeps) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display to show popups on";
    }
    testing::TempFolder folder;
    test::FakeCoreEnvironment core;
    platform::DesktopUiPlatform ui;
    TrayEnvironment environment(ui, core, folder.Path() / "instance.lock");
    App app(environment);
    ASSERT_TRUE(app.InitInstance());
    // The contact is put straight into the core's store, so no sign-in is needed. Its cid must
    // match the one in the event below.
    auto contact = std::make_unique<ContactRecord>();
    contact->cid = "C1";
    contact->first_name = "Ann";
    contact->last_name = "Lee";
    contact->picture_id = 3;
    test::AppCoreProbe::Store(*app.GetCore()).contacts.push_back(std::move(contact));
    platform::ScreenAreas areas;
    ASSERT_TRUE(ui.Toolkit().GetScreenAreas(areas));
    const Rect& work = areas.work;
    // The opposite corner: a pointer left where the popup opens would keep it up, and the first
    // half could not see it go.
    const ScreenPoint away{work.left + 5, work.top + 5};
    ASSERT_TRUE(driver::MovePointer(away));

    // The page's title band, in the corner below the main window.
    const Rect corner{work.right - 260, work.bottom - 260, work.right, work.bottom};
    // Only the lowest 140 rows are searched, so the same colour higher up is not taken for a
    // popup. With a work area ending at 1024, 768 that is x from 764 and y from 628.
    const Rect band_area{corner.left, work.bottom - 140, corner.right, corner.bottom};
    const auto shown = [&band_area] {
        return driver::FindColour(band_area, kToastBand, 8).has_value();
    };
    // Each call builds a new event, so the same contact can come online twice.
    const auto come_online = [&app] {
        app.GetCore()->DeliverEvent([] {
            auto event = std::make_unique<PresenceEvent>("C1", "G1", "Friends", 1);
            event->came_online = 1;
            return event;
        });
    };

    come_online();
    ASSERT_TRUE(driver::RunUntil(shown, 10s));
    const std::optional<uint32_t> bottom_right = driver::PixelAt({work.right - 2, work.bottom - 2});
    EXPECT_TRUE(bottom_right && *bottom_right != 0) << "the popup reaches the corner";
    driver::Settle();
    ASSERT_TRUE(driver::SaveScreenPicture(corner, test::ArtifactPath("contact_online_popup.png")));
    // The pointer is still away, so the popup has to go by its time alone.
    ASSERT_TRUE(driver::RunUntil([&] { return !shown(); }, 20s));

    come_online();
    ASSERT_TRUE(driver::RunUntil(shown, 10s));
    // Moved only once the popup shows, onto a point inside it, and before its time runs out.
    ASSERT_TRUE(driver::MovePointer({work.right - 40, work.bottom - 20}));
    driver::RunFor(6000ms);  // well past its time
    EXPECT_TRUE(shown());
    // Leaving the popup ends the hold, and it has to go without any click.
    ASSERT_TRUE(driver::MovePointer(away));
    ASSERT_TRUE(driver::RunUntil([&] { return !shown(); }, 20s));

    app.GetMainWindow()->Exit();
    EXPECT_EQ(ui.GetLoop().Run(), 0);
    EXPECT_EQ(app.ExitInstance(), 0);
}

}  // namespace
}  // namespace torvex
