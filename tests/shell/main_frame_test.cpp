/*
 * Checks the main window from outside: panes, placement, closing, skins, menus, titles, sign-out,
 * exit, suspend and the idle timer. A test pushes something in, such as a menu command, a tray
 * click, a core report or a new sign-in state, then usually runs the loop, because much of the
 * effect arrives through it. The outcome is read back from the headless frames, the sink's notes,
 * the registry or the skin. Sign-in state 0 is signed out and 2 is signed in; a started sign-out
 * holds state 1 until the core reports EVT_SIGNOUT.
 */
#include "shell/main_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/reg_value.h"
#include "platform/headless/headless_splitter_view.h"
#include "shell/base_frame.h"
#include "shell/c_bi_splitter_wnd.h"
#include "shell/core_message_dispatch.h"
#include "shell/main_menu.h"
#include "tests/shell/main_window_fixture.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/app_core_probe.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using platform::Rect;

using MainFrameTest = test::MainWindowTest;

// Where the splitter placed the window, in its own client coordinates; empty when it is none of
// its children.
Rect PlacementIn(CBiSplitterWnd& splitter, platform::ChildWindow* window) {
    // The cast is unchecked and holds only while the splitter runs on the headless toolkit, whose
    // view records where each child was put.
    auto& view = static_cast<platform::HeadlessSplitterView&>(*splitter.View());
    // A null window is answered without asking the view, so a missing pane shows up as a failed
    // comparison with an empty rectangle, not as a crash.
    const Rect* placed = window != nullptr ? view.PlacementOf(*window) : nullptr;
    return placed != nullptr ? *placed : Rect{};
}

TEST_F(MainFrameTest, ThreePanesTheTabsColumnHiddenUntilAsked) {
    BaseView* top = Main().GetPaneView(0);
    BaseView* tabs = Main().GetPaneView(1);
    BaseView* contacts = Main().GetPaneView(2);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(tabs, nullptr);
    ASSERT_NE(contacts, nullptr);
    EXPECT_NE(top, tabs);
    EXPECT_NE(tabs, contacts);
    // Valid pane numbers are 0 to 2; a number on either side must give null instead of reading
    // past the panes.
    EXPECT_EQ(Main().GetPaneView(3), nullptr);
    EXPECT_EQ(Main().GetPaneView(-1), nullptr);

    // The layout is two nested splitters: the outer holds the top pane and, as its pane 1, the
    // inner one, which holds the tabs and the contacts. The casts prove that nesting before
    // anything is measured.
    auto* outer = dynamic_cast<CBiSplitterWnd*>(MainWindow().content());
    ASSERT_NE(outer, nullptr);
    auto* inner = dynamic_cast<CBiSplitterWnd*>(outer->GetPane(1));
    ASSERT_NE(inner, nullptr);
    // Placing the outer splitter lays out the inner one too. The top pane takes 160 of the 700,
    // leaving 540, and since each splitter measures from its own corner, the contacts run from 0
    // to 540 and not from 160 to 700.
    outer->Placed({0, 0, 380, 700});
    EXPECT_EQ(PlacementIn(*outer, top), (Rect{0, 0, 380, 160}));
    EXPECT_EQ(PlacementIn(*outer, inner), (Rect{0, 160, 380, 700}));
    EXPECT_FALSE(inner->IsPaneVisible(0));
    EXPECT_EQ(PlacementIn(*inner, contacts), (Rect{0, 0, 380, 540}));

    manager->ShowTabsPane();
    loop.RunPending();
    // The tabs take 44 of the 380 and the contacts keep the other 336. Nobody calls Placed again,
    // so showing the pane must renew the layout by itself.
    EXPECT_EQ(PlacementIn(*inner, tabs), (Rect{0, 0, 44, 540}));
    EXPECT_EQ(PlacementIn(*inner, contacts), (Rect{44, 0, 380, 540}));

    manager->HideTabsPane();
    loop.RunPending();
    EXPECT_FALSE(inner->IsPaneVisible(0));
    EXPECT_EQ(PlacementIn(*inner, contacts), (Rect{0, 0, 380, 540}));
}

// A second copy of the program opens its window beside the first one's (place 1), a third
// beside that, and so on while the desktop has room.
TEST(MainFramePlacementTest, NarrowAndTallNextToTheDesktopsRightEdge) {
    struct Case {
        Rect desktop;
        Rect expected;
        // Rows that give no place test the first window, at the desktop's right edge.
        int place = 0;
    };
    // The window is 380 wide and 720 tall, 10 short of the right edge and centred vertically: on
    // 1024x768 the left is 1024 - 10 - 380 = 634 and the top (768 - 720) / 2 = 24. A desktop too
    // low for 720 gives its height less 10, so 600 becomes 590 from 5 down. Each further place
    // moves 390 left: 890, 500, 110; place 3 would start at -280, so it returns to 890. On a
    // desktop 300 wide the width shrinks to 290 and place 1 changes nothing.
    const Case cases[] = {
        {{0, 0, 1024, 768}, {634, 24, 1014, 744}},
        {{0, 0, 800, 600}, {410, 5, 790, 595}},
        {{0, 0, 1280, 720}, {890, 0, 1270, 720}},
        {{0, 0, 300, 400}, {0, 5, 290, 395}},
        {{1280, 0, 2304, 768}, {1914, 24, 2294, 744}},  // a second monitor
        {{}, {380, 10, 760, 730}},                      // the desktop cannot be read
        {{0, 0, 1280, 720}, {500, 0, 880, 720}, 1},
        {{0, 0, 1280, 720}, {110, 0, 490, 720}, 2},
        {{0, 0, 1280, 720}, {890, 0, 1270, 720}, 3},  // no room left: from the right again
        {{0, 0, 800, 600}, {20, 5, 400, 595}, 1},
        {{0, 0, 300, 400}, {0, 5, 290, 395}, 1},
    };
    LoadStrings();
    for (const Case& c : cases) {
        // Each row gets a fresh set of objects. The manager is declared last and so destroyed
        // first, while the loop, toolkit, core and skin it was built on still exist.
        platform::HeadlessLoop loop;
        test::MainWindowToolkit toolkit;
        toolkit.desktop = c.desktop;
        test::FakeCoreEnvironment environment;
        AppCore core(environment);
        platform::HeadlessSkin skin;
        WindowManager manager(loop, toolkit, core, skin);
        // The desktop and the place must both be set before CreateMainFrame, since the bounds are
        // already checked before the loop has run.
        manager.SetMainWindowPlace(c.place);
        ASSERT_TRUE(manager.CreateMainFrame(true));
        EXPECT_EQ(toolkit.frames.front()->Bounds(), c.expected)
            << c.desktop.Width() << "x" << c.desktop.Height() << " place " << c.place;
        // The minimum height is the same on every desktop of the table, even where the window
        // itself had to shrink.
        EXPECT_EQ(toolkit.frames.front()->minimum_size().Height(), 225);
        // Work posted by the creation runs here, before the end of the round destroys the objects
        // it may need.
        loop.RunPending();
    }
}

// Closing only hides the window; the tray icon opens it again. Where no notification area holds
// the icon, a hidden window could not come back, so closing ends the program as Exit does.
class MainFrameCloseTest : public MainFrameTest, public ::testing::WithParamInterface<bool> {
protected:
    // Closes the window by the menu's command when the parameter is true and by the window's own
    // close request when false. Each test below runs once with either, so both ways must lead to
    // the same end.
    void CloseWindow() {
        if (GetParam()) {
            MainWindow().ChooseMenuCommand(kFrameCloseCommand);
        } else {
            MainWindow().RequestClose();
        }
        loop.RunPending();
    }
};

TEST_P(MainFrameCloseTest, ClosingHidesTheWindowAndTheTrayIconOpensItAgain) {
    ASSERT_TRUE(MainWindow().IsVisible());
    CloseWindow();
    // Hidden is not destroyed: the frame still has its window, no exit is pending and the icon
    // stays, which is what lets the double click below bring the same window back.
    EXPECT_FALSE(MainWindow().IsVisible());
    EXPECT_FALSE(Main().ExitPending());
    ASSERT_NE(Main().Window(), nullptr);
    EXPECT_FALSE(toolkit.tray_icons.front()->removed);

    ASSERT_TRUE(
        platform::ActOnTrayIcon(*toolkit.tray_icons.front(), platform::kTrayLeftDoubleClick));
    loop.RunPending();
    EXPECT_TRUE(MainWindow().IsVisible());
}

TEST_P(MainFrameCloseTest, WithoutANotificationAreaClosingEndsTheProgram) {
    // The icon becomes unreachable only after the window was created, so the window has to ask at
    // closing time; an answer remembered from the start would hide it for good.
    toolkit.tray_icons.front()->reachable = false;
    CloseWindow();
    EXPECT_TRUE(Main().ExitPending());
    EXPECT_EQ(Main().Window(), nullptr);
    EXPECT_TRUE(toolkit.tray_icons.front()->removed);
    EXPECT_EQ(loop.Run(), 0);  // the loop was told to end
}

// The names replace the bare index in the test names; gtest requires them to be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Forms, MainFrameCloseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "FileClose" : "TitleBarButton";
                         });

TEST_F(MainFrameTest, WithoutANotificationAreaClosingWhileSignedInSignsOutFirst) {
    toolkit.tray_icons.front()->reachable = false;
    SetSignInState(2);
    MainWindow().RequestClose();
    loop.RunPending();
    // The first pass of the loop only asks for the sign-out, and only once. The window must
    // outlive it, because the exit is completed by the core's report of EVT_SIGNOUT.
    EXPECT_NE(Main().Window(), nullptr);
    EXPECT_EQ(std::count(sink.notes.begin(), sink.notes.end(), "SIGNOUT 0 0"), 1);
    Report(true, 0, EVT_SIGNOUT);
    EXPECT_EQ(Main().Window(), nullptr);
}

TEST_F(MainFrameTest, ASkinIsLoadedAndKeptForTheNextStart) {
    // An index outside the skin table, above or below, falls back to skin 0, and it is that 0
    // which is saved, not the index asked for. So 7 stores "0", and the next start never meets a
    // bad value.
    const struct {
        int index;
        const char* skin;
        const char* saved;
    } cases[] = {{3, "DEVIORSKIN", "3"}, {7, "DEFAULTSKIN", "0"}, {-1, "DEFAULTSKIN", "0"}};
    for (const auto& c : cases) {
        Main().ApplySkin(c.index);
        EXPECT_EQ(skin.Loaded(), c.skin) << c.index;
        EXPECT_EQ(RegValue("Software\\torvex\\LastSkin", environment.registry).ReadString(),
                  c.saved);
    }
    // The menu takes the same path: a command's position in kSkinCommands is the skin's index, so
    // entry 5 loads that skin and saves "5".
    MainWindow().ChooseMenuCommand(kSkinCommands[5]);
    EXPECT_EQ(skin.Loaded(), "BLUESTEEL");
    EXPECT_EQ(RegValue("Software\\torvex\\LastSkin", environment.registry).ReadString(), "5");
}

// The enabled state of a command in the main window's menu bar as shown.
bool Enabled(const std::vector<platform::MenuItem>& items, uint32_t command) {
    // Looks through three levels in menu order and returns the first match's own flag, whatever
    // the submenus above it say. At the top level only entries without a command of their own are
    // opened.
    for (const platform::MenuItem& item : items) {
        if (item.command == command) {
            return item.enabled;
        }
        if (!item.items.empty() && item.command == 0) {
            for (const platform::MenuItem& inner : item.items) {
                if (inner.command == command) {
                    return inner.enabled;
                }
                for (const platform::MenuItem& deeper : inner.items) {
                    if (deeper.command == command) {
                        return deeper.enabled;
                    }
                }
            }
        }
    }
    // A command that is not found must fail here: the false returned alone would pass for a grayed
    // entry in the rows that expect false.
    ADD_FAILURE() << "no command " << command;
    return false;
}

TEST_F(MainFrameTest, TheMenuFollowsTheSignInState) {
    struct Case {
        uint32_t command;
        // Indexed by the sign-in state, so {true, false, true} for Exit means grayed only in state
        // 1.
        bool in_state[3];
    };
    const Case cases[] = {
        {kSignOutCommand, {false, false, true}},
        {32788, {false, false, true}},  // Preferences
        {kExitCommand, {true, false, true}},
        {32909, {false, false, true}},  // Away
        {32963, {true, false, false}},  // Audio/Video Setup
        {kVoiceTrainingCommand, {false, false, true}},
        {kCallContactCommand, {false, false, true}},
        {32974, {false, false, false}},  // IPTV: no online-TV page is configured
        {32906, {false, false, true}},   // Change Password
        {32789, {true, true, true}},     // Create Account
        {kSkinCommands[3], {true, true, true}},
        {kFrameCloseCommand, {true, true, true}},
        {kFrameHelpCommand, {true, true, true}},
        {kFrameHomeCommand, {true, true, true}},
        {32805, {true, true, true}},  // About
    };
    for (int32_t state : {0, 1, 2}) {
        SetSignInState(state);
        EXPECT_EQ(Main().SignInState(), state);
        for (const Case& c : cases) {
            EXPECT_EQ(Enabled(MainWindow().menus(), c.command), c.in_state[state])
                << "command " << c.command << " in state " << state;
        }
    }
    // Other states keep the menu as it was.
    SetSignInState(5);
    // The new state is taken over even though the menu is not rebuilt for it. The loop above ended
    // in state 2, hence Sign Out is still enabled.
    EXPECT_EQ(Main().SignInState(), 5);
    EXPECT_TRUE(Enabled(MainWindow().menus(), kSignOutCommand));
}

// The commands of the menu bar that are marked, in menu order.
std::vector<uint32_t> Marked(const std::vector<platform::MenuItem>& items) {
    // Collects depth first, each entry before those of its own submenu, at any depth. An entry
    // without a submenu adds an empty list, which ends the recursion.
    std::vector<uint32_t> marked;
    for (const platform::MenuItem& item : items) {
        if (item.checked) {
            marked.push_back(item.command);
        }
        const std::vector<uint32_t> inner = Marked(item.items);
        marked.insert(marked.end(), inner.begin(), inner.end());
    }
    return marked;
}

// A submenu that holds no entry to choose is grayed, whatever holds it.
void ExpectSubmenusFollowTheirEntries(const std::vector<platform::MenuItem>& items) {
    for (const platform::MenuItem& item : items) {
        // An entry without a submenu has nothing to derive its state from, so the rule does not
        // apply to it.
        if (item.items.empty()) {
            continue;
        }
        // Entries with an empty label do not count, even if enabled. Only direct entries are
        // looked at, but a grayed inner submenu counts as not enabled, so graying travels upwards:
        // if all of its entries are grayed submenus, the outer one must be gray too.
        EXPECT_EQ(item.enabled, std::any_of(item.items.begin(), item.items.end(),
                                            [](const platform::MenuItem& inner) {
                                                return !inner.label.empty() && inner.enabled;
                                            }))
            << item.label;
        ExpectSubmenusFollowTheirEntries(item.items);
    }
}

TEST_F(MainFrameTest, SubmenusFollowTheirEntriesAndTheCurrentChoicesAreMarked) {
    for (int32_t state : {0, 1, 2}) {
        SCOPED_TRACE(state);
        SetSignInState(state);
        ExpectSubmenusFollowTheirEntries(MainWindow().menus());
        ExpectSubmenusFollowTheirEntries(TrayMenu(state));
    }
    // Signed out, nothing of Activity can be chosen.
    SetSignInState(0);
    EXPECT_FALSE(MainWindow().menus()[1].enabled);
    // Signed out, the skin is the only marked choice; no presence is marked.
    EXPECT_EQ(Marked(MainWindow().menus()), std::vector<uint32_t>{kSkinCommands[0]});

    // Presence values count from 1 and the command tables from 0, so presence 3 marks entry 2. It
    // is written into the core before the sign-in, after which the menu must show it.
    test::AppCoreProbe::OwnPresence(core) = 3;
    SetSignInState(2);
    EXPECT_EQ(Marked(MainWindow().menus()),
              (std::vector<uint32_t>{kPresenceCommands[2], kSkinCommands[0]}));
    // The mark moves from skin 0 to skin 4 without the loop running, and the old mark goes, so one
    // skin at most is marked.
    MainWindow().ChooseMenuCommand(kSkinCommands[4]);
    EXPECT_EQ(Marked(MainWindow().menus()),
              (std::vector<uint32_t>{kPresenceCommands[2], kSkinCommands[4]}));
    // The tray menu marks the presence through a command table of its own and carries no skin
    // mark.
    EXPECT_EQ(Marked(TrayMenu(2, 3)), std::vector<uint32_t>{kTrayPresenceCommands[2]});
    EXPECT_TRUE(Marked(TrayMenu(0)).empty());
}

// Two copies signed in as two users tell whose each window is.
TEST_F(MainFrameTest, EveryTitleNamesTheSignedInUser) {
    // Knowing the login id is not enough: the title stays plain until the state turns to 2, and
    // drops the name again at 0.
    test::AppCoreProbe::Profile(core).login_id = "alice";
    EXPECT_EQ(MainWindow().title(), "torvex");
    SetSignInState(2);
    EXPECT_EQ(MainWindow().title(), "torvex - alice");
    ASSERT_TRUE(manager->Screens().RegisterFactory(
        "RSS", [] { return std::make_unique<test::RecordingScreen>("<p>RSS</p>"); }));
    manager->ShowScreen("RSS", true);
    // The last frame in the toolkit is the one ShowScreen just opened; it carries the screen's
    // title, not the name it was registered under.
    EXPECT_EQ(toolkit.frames.back()->title(), "RSS Reader - alice");
    SetSignInState(0);
    EXPECT_EQ(MainWindow().title(), "torvex");
}

TEST_F(MainFrameTest, TheHelpMenuOpensTheServicesPagesAndTheAboutScreen) {
    const struct {
        uint32_t command;
        const char* page;
    } cases[] = {
        {kFrameHelpCommand, "https://site.test/general_faq.htm"},
        {kFrameTermsCommand, "https://site.test/terms.htm"},
        {kFramePrivacyCommand, "https://site.test/privacy.htm"},
        {kFrameHomeCommand, "https://site.test/"},
    };
    for (const auto& c : cases) {
        MainWindow().ChooseMenuCommand(c.command);
        ASSERT_FALSE(toolkit.opener.opened.empty()) << c.command;
        EXPECT_EQ(toolkit.opener.opened.back(), c.page);
    }
    // Checking the last page alone would miss a command that opens two, so the total is compared
    // as well.
    EXPECT_EQ(toolkit.opener.opened.size(), std::size(cases));
    MainWindow().ChooseMenuCommand(kFrameAboutCommand);
    loop.RunPending();
    EXPECT_TRUE(manager->IsScreenOpen("ABOUT"));
}

TEST_F(MainFrameTest, SignOutThenTheCoreReportsItsEnd) {
    SetSignInState(2);
    manager->ShowScreen("ABOUT", true);
    MainWindow().ChooseMenuCommand(kSignOutCommand);
    loop.RunPending();
    EXPECT_FALSE(manager->IsScreenOpen("ABOUT"));
    EXPECT_EQ(Main().SignInState(), 1);
    // The whole list is compared, so the order of the notices counts and an extra one fails the
    // test.
    EXPECT_EQ(sink.notes,
              (std::vector<std::string>{"RESETIMTABS 0 0", "SIGNOUTHDR 0 0", "SIGNOUT 0 0"}));

    sink.notes.clear();
    Report(true, 0, EVT_SIGNOUT);
    EXPECT_EQ(Main().SignInState(), 0);
    EXPECT_EQ(sink.notes, (std::vector<std::string>{"SIGNOUTCOMPLETE 0 0"}));
    // A plain sign-out leaves the window open with no exit pending; the same report ends the
    // program only when an exit was asked for before.
    EXPECT_NE(Main().Window(), nullptr);
    EXPECT_FALSE(Main().ExitPending());
}

TEST_F(MainFrameTest, ExitWhileSignedOutEndsAtOnce) {
    MainWindow().ChooseMenuCommand(kExitCommand);
    // The exit is pending at once, but the window goes only when the loop runs.
    EXPECT_TRUE(Main().ExitPending());
    loop.RunPending();
    EXPECT_EQ(Main().Window(), nullptr);
    EXPECT_EQ(loop.Run(), 0);  // the loop was told to end
    EXPECT_EQ(std::count(sink.notes.begin(), sink.notes.end(), "SIGNOUT 0 0"), 0);
    // A late report reaches nobody.
    core.ReportResult(true, 0, EVT_SIGN_IN);
    loop.RunPending();
    EXPECT_EQ(std::count(sink.notes.begin(), sink.notes.end(), "LOGINCOMPLETE 0 1"), 0);
}

TEST_F(MainFrameTest, ExitWhileSignedInWaitsForTheSignOutsEnd) {
    SetSignInState(2);
    Main().Exit();
    loop.RunPending();
    EXPECT_NE(Main().Window(), nullptr);
    EXPECT_EQ(std::count(sink.notes.begin(), sink.notes.end(), "SIGNOUT 0 0"), 1);

    Report(true, 0, EVT_SIGNOUT);
    EXPECT_EQ(Main().Window(), nullptr);
    EXPECT_EQ(loop.Run(), 0);
}

TEST_F(MainFrameTest, ExitWhoseSignOutIsNeverReportedEndsAfterABound) {
    SetSignInState(2);
    Main().Exit();
    loop.RunPending();
    // The bound is 15 seconds after Exit: the window is still there at 14 and gone at 14 + 1.
    Advance(14s);
    EXPECT_NE(Main().Window(), nullptr);
    Advance(1s);
    EXPECT_EQ(Main().Window(), nullptr);
    // The end reported late changes nothing more.
    Report(true, 0, EVT_SIGNOUT);
    EXPECT_EQ(Main().Window(), nullptr);
}

TEST_F(MainFrameTest, SuspendSignsOutOnlyWhileSignedIn) {
    ASSERT_NE(toolkit.power, nullptr);
    toolkit.power->Suspend();
    loop.RunPending();
    // Signed out, a suspend must neither send a notice nor move the state to 1, since no end of a
    // session would ever be reported to bring it back.
    EXPECT_TRUE(sink.notes.empty());
    EXPECT_EQ(Main().SignInState(), 0);

    SetSignInState(2);
    toolkit.power->Suspend();
    loop.RunPending();
    // The suspend gives the same notices in the same order as the Sign Out command.
    EXPECT_EQ(sink.notes,
              (std::vector<std::string>{"RESETIMTABS 0 0", "SIGNOUTHDR 0 0", "SIGNOUT 0 0"}));
    EXPECT_EQ(Main().SignInState(), 1);
}

TEST_F(MainFrameTest, TheMainPaneSwitchesTabsAndTheSessionsEndResetsIt) {
    test::RecordingScreen* contacts = nullptr;
    test::RecordingScreen* network = nullptr;
    ASSERT_TRUE(manager->Screens().RegisterFactory("MAINVIEW", [&contacts] {
        auto screen = std::make_unique<test::RecordingScreen>("<p>contacts</p>");
        // The address is taken before the return hands the screen's ownership away. The test only
        // watches the object through it.
        contacts = screen.get();
        return screen;
    }));
    ASSERT_TRUE(manager->Screens().RegisterFactory("IMDISPLAY", [&network] {
        auto screen = std::make_unique<test::RecordingScreen>("<p>network</p>");
        network = screen.get();
        // Clearing the pointer on destruction lets the test see that the screen was really
        // deleted, not just taken out of the pane.
        screen->on_destroyed = [&network] { network = nullptr; };
        return screen;
    }));
    BaseView& pane = *Main().GetPaneView(2);
    pane.SetScreen(manager->CreateScreen("MAINVIEW"));
    // Kept apart from contacts, which the factory would overwrite if it ran again. The session's
    // end must bring back this very object, not a new one.
    test::RecordingScreen* first = contacts;

    ASSERT_TRUE(manager->SwitchMainPane(0, 2));
    loop.RunPending();
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(pane.GetScreen(), network);

    // The report must do both: put the first screen back and destroy the one that had replaced it.
    Report(true, 1, EVT_END_SESSION);
    EXPECT_EQ(pane.GetScreen(), first);
    EXPECT_EQ(network, nullptr);
}

// The core's reports never reach a main window that has gone, however they race its going.
// The reporter sends a bounded number of reports: one that never stopped could post faster than
// the loop delivers, and the loop would never find its queue empty.
TEST_F(MainFrameTest, ReportsRacingTheWindowsEndReachNothingOfIt) {
    constexpr int kRounds = 20000;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread reporter([&] {
        for (int round = 0; round < kRounds && !stop; ++round) {
            core.ReportResult(true, 0, EVT_GET_BALANCE);
            core.PostEvent<CoreEvent>(CEV_CONFCALLENDED);
            // Counted after both posts, so 100 here means 100 results and 100 events have been
            // handed over.
            sent = round + 1;
        }
    });
    // Without this wait the window could be gone before the reporter had started, and nothing
    // would race.
    while (sent < 100) {
        std::this_thread::yield();
    }
    loop.RunPending();
    Main().Exit();
    loop.RunPending();
    // The manager is destroyed while the reporter may still be posting; the core must stay alive,
    // as the thread keeps calling it.
    manager.reset();
    stop = true;
    // The thread uses locals and the core, and destroying an unjoined std::thread ends the
    // process, so the join comes first. The last loop run then delivers what was still queued; the
    // test passes if none of it touches the destroyed window.
    reporter.join();
    loop.RunPending();
}

TEST_F(MainFrameTest, IdleChecksOnceAMinuteAgainstTheIdleMinutes) {
    test::NoteSink idle;
    // A sink of its own, registered for this one notice, keeps the sign-in and sign-out notices
    // out of the count.
    manager->RegisterSink({"IDLECHANGEPRESENCE"}, &idle);
    struct Case {
        const char* option;
        const char* minutes;
        // The idle time at each of three checks, and how many notices they give.
        std::chrono::seconds at_checks[3];
        size_t notices;
    };
    // Five minutes are 300 seconds and the limit itself counts: 299 gives nothing, 300 and 360 one
    // notice each. A notice comes at every check that finds the user idle, not once per absence.
    // Leading digits are enough, so "5min" works as 5, with 300 and 900 over the limit and 0 under
    // it.
    const Case cases[] = {
        {"1", "5", {299s, 300s, 360s}, 2},
        {"1", "5", {10s, 20s, 30s}, 0},
        {"1", "5min", {300s, 0s, 900s}, 2},
        // No minutes set: never idle, whatever the idle time.
        {"1", "0", {0s, 3600s, 86400s}, 0},
        {"1", "", {0s, 3600s, 86400s}, 0},
        {"1", "x", {86400s, 86400s, 86400s}, 0},
        {"1", "99999999999999999999999", {86400s, 86400s, 86400s}, 0},
        // Not asked for: the timer does not run.
        {"0", "5", {3600s, 3600s, 3600s}, 0},
        {"", "5", {3600s, 3600s, 3600s}, 0},
    };
    for (const Case& c : cases) {
        // The settings go in before the state turns to 2, the moment from which the minutes are
        // counted.
        core.GetSettings().SetSlot(SettingSlot::kIdleOption, c.option);
        core.GetSettings().SetSlot(SettingSlot::kIdleMinutes, c.minutes);
        idle.notes.clear();
        SetSignInState(2);
        for (const std::chrono::seconds at : c.at_checks) {
            // Set before the clock moves, so that the check due at the end of this minute, and no
            // other, sees this value.
            toolkit.idle_time.idle = at;
            Advance(59999ms);
            Advance(1ms);
        }
        EXPECT_EQ(idle.notes.size(), c.notices) << c.option << " " << c.minutes;
        // Signed out, the checks stop.
        SetSignInState(0);
        // An hour of idle time over three minutes would add three notices in the first rows if the
        // timer still ran, so an unchanged count shows that signing out stopped it.
        toolkit.idle_time.idle = 3600s;
        Advance(180s);
        EXPECT_EQ(idle.notes.size(), c.notices) << c.option << " " << c.minutes;
    }
}

}  // namespace
}  // namespace torvex
