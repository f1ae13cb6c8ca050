// Two copies of the real program on one display, signed in through their own forms against the
// local service and driven with the X server's pointer and keyboard, as their users would.
// What each window shows is read back from the pages the copies trace into their homes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/ui_driver.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/program_home.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/traced_program.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = platform::ui_driver;

// The sign-in page's background at its top, and the top band's presence link.
constexpr uint32_t kSignInBlue = 0xC7D3F7;
constexpr uint32_t kStatusBlue = 0x3A5FA8;
constexpr uint32_t kButtonBorder = 0x2F4F8F;
// The disc of the fixture picture tests/fixtures/pictures/square.png.
constexpr uint32_t kPictureOrange = 0xF08C1E;
// Text fields and the framed links of a contact request; a text field with the focus.
constexpr uint32_t kFieldBorder = 0xAEBBE0;
constexpr uint32_t kFocusedFieldBorder = 0x3A5FA8;
// The middle of a contact's state mark in the list: online, and blocked.
constexpr uint32_t kStateOnlineGreen = 0x3FBF4A;
constexpr uint32_t kStateBlockedRed = 0xC2332B;
// Wider than a main window: the copies' windows lie side by side.
constexpr int kColumnWidth = 420;

// The top-left corner of the page below the top band, the sign-in form or the contact list: down
// the window's left edge, the band's light blue fading to white, then the page's own light blue.
std::optional<platform::ScreenPoint> PagePane(const platform::Rect& window) {
    const auto below = [&](int y, uint32_t colour, int tolerance) {
        return driver::FindColour({window.left + 5, y, window.left + 6, window.bottom}, colour,
                                  tolerance);
    };
    const std::optional<platform::ScreenPoint> band = below(window.top, kSignInBlue, 2);
    if (!band) {
        return std::nullopt;
    }
    const std::optional<platform::ScreenPoint> faded = below(band->y, 0xFFFFFF, 8);
    if (!faded) {
        return std::nullopt;
    }
    const std::optional<platform::ScreenPoint> page = below(faded->y, kSignInBlue, 2);
    if (!page) {
        return std::nullopt;
    }
    return platform::ScreenPoint{window.left, page->y};
}

// The top border of the first text field in the area, whether it has the focus or not.
std::optional<platform::ScreenPoint> FirstField(const platform::Rect& area) {
    const std::optional<platform::ScreenPoint> plain = driver::FindColour(area, kFieldBorder);
    const std::optional<platform::ScreenPoint> focused =
        driver::FindColour(area, kFocusedFieldBorder);
    return !plain || (focused && focused->y < plain->y) ? focused : plain;
}

// One copy of the program, with a home, a configuration and a page trace of its own, on its own
// loopback address. Ended when dropped.
class RunningCopy {
public:
    // The column of a copy that runs without a display (TORVEX_HEADLESS).
    static constexpr int kNoDisplay = -1;

    // column: where on the screen its main window goes, from 0 at the left, or kNoDisplay.
    RunningCopy(const test::LocalServiceProcess& service, int host, std::string name, int column)
        : name_(std::move(name)), column_(column) {
        const std::filesystem::path config = folder_.Path() / "local-service.conf";
        test::WriteLocalServiceConfiguration(config, service.BaseUrl(), service.Address(1),
                                             service.Address(host));
        environment_ = test::EnvironmentWith(
            {"TORVEX_HOME=" + (folder_.Path() / "home").string(),
             "TORVEX_CONFIG=" + config.string(), "TORVEX_PAGE_TRACE=" + Trace().string(),
             "NO_AT_BRIDGE=1",
             // The toolkit's own leaks are not the scenarios'.
             "ASAN_OPTIONS=detect_leaks=0",
             column == kNoDisplay ? "TORVEX_HEADLESS=1" : "TORVEX_HEADLESS="});
    }
    ~RunningCopy() { Stop(); }
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

    bool Start() {
        // A copy started again shows nothing of what it showed before.
        std::filesystem::remove_all(Trace());
        std::filesystem::create_directories(Trace());
        std::vector<char*> entries;
        for (std::string& entry : environment_) {
            entries.push_back(entry.data());
        }
        entries.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // A test that dies does not leave its copies behind.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            char* argv[] = {const_cast<char*>(TORVEX_PROGRAM), nullptr};
            execve(TORVEX_PROGRAM, argv, entries.data());
            _exit(127);
        }
        return pid_ > 0;
    }

    // The copy signs in by itself when it starts. Before Start.
    void RememberSignIn(const std::string& login, const std::string& password) {
        test::RememberSignIn(folder_.Path() / "home", login, password);
    }

    // Asked to end as the desktop asks; killed when it does not within the bound.
    void Stop() {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        if (!driver::RunUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 30s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    // The page the copy shows last for that screen key ("MAINVIEW"), or with ".box" after the
    // key the text of the message box that screen opened last; empty before there is one.
    std::string Page(const std::string& key) const {
        const bool box = key.ends_with(".box");
        std::ifstream in(Trace() / (box ? key : key + ".html"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Shows(const std::string& key, const std::string& text) const {
        return Page(key).find(text) != std::string::npos;
    }

    // The copy's largest window, its main one, in the copy's own column of the screen.
    std::optional<driver::ShownWindow> MainWindow() const {
        const std::vector<driver::ShownWindow> shown = driver::ShownWindowsOfProcess(pid_);
        const auto largest = std::max_element(shown.begin(), shown.end(), [](auto& a, auto& b) {
            return a.area.Width() * a.area.Height() < b.area.Width() * b.area.Height();
        });
        if (largest == shown.end()) {
            return std::nullopt;
        }
        const platform::ScreenPoint place{column_ * kColumnWidth, 0};
        if (largest->area.left != place.x || largest->area.top != place.y) {
            driver::MoveWindow(largest->id, place);
            return std::nullopt;
        }
        return *largest;
    }
    // A window of the copy that was not shown in `before`: a menu or a box it opened.
    std::optional<driver::ShownWindow> NewWindow(const std::vector<driver::ShownWindow>& before) {
        for (const driver::ShownWindow& window : driver::ShownWindowsOfProcess(pid_)) {
            // The toolkit's own one-pixel helper windows are not it.
            if (window.area.Width() > 20 && window.area.Height() > 20 &&
                std::none_of(before.begin(), before.end(),
                             [&](auto& old) { return old.id == window.id; })) {
                return window;
            }
        }
        return std::nullopt;
    }
    std::vector<driver::ShownWindow> Windows() const { return driver::ShownWindowsOfProcess(pid_); }
    // The menu a click at where() opens; a click that a busy machine lost is made again, as its
    // user would, where where() says then: the window may have been laid out anew meanwhile.
    // Nullopt when none opened.
    std::optional<driver::ShownWindow> OpenMenu(
        const std::function<std::optional<platform::ScreenPoint>()>& where,
        bool right_button = false) {
        const std::vector<driver::ShownWindow> before = Windows();
        std::optional<driver::ShownWindow> menu;
        for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
            const std::optional<platform::ScreenPoint> point = where();
            if (!point || !driver::Click(*point, right_button)) {
                break;
            }
            driver::RunUntil([&] { return (menu = NewWindow(before)).has_value(); }, 10s);
        }
        if (menu) {
            driver::Settle();
        }
        return menu;
    }

    // Keeps what the main window shows now as <step>.png among the test's artifacts.
    void KeepPicture(const std::string& step) const {
        driver::Settle();
        const std::optional<driver::ShownWindow> window = MainWindow();
        ASSERT_TRUE(window.has_value());
        EXPECT_TRUE(driver::SaveScreenPicture(
            window->area, test::ArtifactPath("e2e_" + step + "_" + name_ + ".png").string()));
    }

    using PageFinder = std::function<std::optional<platform::ScreenPoint>(const platform::Rect&)>;

    // The point `find` picks in the main view's page when the page holds `text`, given the
    // page's area below the top band.
    std::optional<platform::ScreenPoint> LocateInPage(const std::string& text,
                                                      const PageFinder& find) const {
        const std::optional<driver::ShownWindow> window = MainWindow();
        if (!window || !Shows("MAINVIEW", text)) {
            return std::nullopt;
        }
        const std::optional<platform::ScreenPoint> page = PagePane(window->area);
        return page ? find({page->x, page->y, window->area.right, window->area.bottom})
                    : std::nullopt;
    }
    // The same once there is one; nullopt when there is none within the bound.
    std::optional<platform::ScreenPoint> FindInPage(const std::string& text,
                                                    const PageFinder& find) const {
        std::optional<platform::ScreenPoint> found;
        driver::RunUntil([&] { return (found = LocateInPage(text, find)).has_value(); }, 60s);
        return found;
    }

    // Clicks into the text field whose top border `find` picks, and waits for the page to show
    // the focus in it: the page takes keys and clicks in separate queues, so keys typed before
    // it does could reach no field. The field is looked for again each time, as the page may
    // scroll to a form after it showed it; a click that a busy machine lost is made again.
    void FocusField(const std::string& text, const PageFinder& find) {
        const auto focused = [&] {
            const std::optional<platform::ScreenPoint> at = LocateInPage(text, find);
            return at &&
                   driver::FindColour({at->x, at->y, at->x + 1, at->y + 1}, kFocusedFieldBorder, 8);
        };
        bool done = false;
        for (int attempt = 0; attempt < 3 && !done; ++attempt) {
            const std::optional<platform::ScreenPoint> field = FindInPage(text, find);
            ASSERT_TRUE(field.has_value())
                << name_ << "'s page shows no field: " << Page("MAINVIEW");
            ASSERT_TRUE(driver::Click({field->x + 20, field->y + 10}));
            done = driver::RunUntil(focused, 10s);
        }
        ASSERT_TRUE(done) << name_ << "'s field took no focus";
    }

    // How a user ends the sign-in form.
    enum class Submit { kButton, kEnter };

    // Signs in through the form as its user does: into the name field, the password after it
    // with Tab, and then the Sign In button, reached with Tab and pressed with Space, or Enter.
    // Keys only, once the name field has the focus: they reach the page in order.
    void SignIn(const std::string& login, const std::string& password,
                Submit submit = Submit::kButton) {
        // The name field, the upper of the two labelled fields over the Sign In button.
        const PageFinder name = [](const platform::Rect& page) {
            const std::optional<platform::ScreenPoint> button =
                driver::FindColour(page, kButtonBorder);
            return button ? FirstField({page.left, button->y - 140, page.right, button->y})
                          : std::nullopt;
        };
        ASSERT_TRUE(FindInPage("name=\"signin\"", name).has_value())
            << name_ << "'s sign-in form did not show";
        ASSERT_NO_FATAL_FAILURE(KeepPicture("sign_in_form"));
        ASSERT_NO_FATAL_FAILURE(FocusField("name=\"signin\"", name));
        ASSERT_TRUE(driver::TypeWithControl('a'));
        ASSERT_TRUE(driver::TypeText(login + "\t" + password));
        ASSERT_NO_FATAL_FAILURE(KeepPicture("sign_in_typed"));
        ASSERT_TRUE(driver::TypeText(submit == Submit::kEnter ? "\r" : "\t "));
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                // The contact list, empty or not, under the user's presence.
                return Shows("MAINVIEW", "<div class=\"list\">") &&
                       Shows("MAINTOP", "<b>Online</b>");
            },
            60s))
            << name_ << " is not signed in: " << Page("MAINVIEW");
    }

    // The menu of the menu bar's entry that far from the window's left, kept as <step>.png.
    std::optional<driver::ShownWindow> OpenMenuBarEntry(int x, const std::string& step) {
        const std::optional<driver::ShownWindow> window = MainWindow();
        if (!window) {
            return std::nullopt;
        }
        const std::optional<driver::ShownWindow> menu = OpenMenu([&] {
            return std::optional<platform::ScreenPoint>(
                {window->area.left + x, window->area.top + 12});
        });
        if (menu) {
            EXPECT_TRUE(driver::SaveScreenPicture(
                menu->area, test::ArtifactPath("e2e_" + step + "_" + name_ + ".png").string()));
        }
        return menu;
    }

    // Sign Out, the first entry of the File menu, the menu bar's first.
    void SignOut(const std::string& step) {
        const std::optional<driver::ShownWindow> file = OpenMenuBarEntry(20, step);
        ASSERT_TRUE(file.has_value()) << name_ << "'s File menu did not open";
        ASSERT_TRUE(driver::Click({file->area.left + 40, file->area.top + 16}));
    }

    // Asks that login to become a contact: Add Contact from the Activity menu, the login into the
    // form that opens below the list, and the form's Add Contact button, reached with Tab past
    // Cancel and pressed with Space: a click could reach the page ahead of the keys typed before
    // it, and send the form without them.
    void AskToAdd(const std::string& login) {
        // Activity is the menu bar's second entry.
        const std::optional<driver::ShownWindow> menu = OpenMenuBarEntry(70, "05_activity_menu");
        ASSERT_TRUE(menu.has_value()) << name_ << "'s Activity menu did not open";
        // Eleven entries, a separator, then Add Contact: its middle lies 288 pixels down the
        // 352 of the menu.
        ASSERT_TRUE(driver::Click({(menu->area.left + menu->area.right) / 2,
                                   menu->area.top + menu->area.Height() * 288 / 352}));
        // The form's text field, above its only button in the strong border.
        ASSERT_NO_FATAL_FAILURE(FocusField("name=\"addcontact\"", [](const platform::Rect& page) {
            const std::optional<platform::ScreenPoint> button =
                driver::FindColour(page, kButtonBorder);
            return button ? FirstField({page.left, button->y - 60, button->x, button->y})
                          : std::nullopt;
        }));
        ASSERT_TRUE(driver::TypeText(login));
        ASSERT_NO_FATAL_FAILURE(KeepPicture("05_add_contact"));
        ASSERT_TRUE(driver::TypeText("\t\t "));
    }

    // Accepts the contact request the list shows: the first of the two framed links of its row.
    void AcceptRequest() {
        const std::optional<platform::ScreenPoint> accept = FindInPage(
            "href=\"AC:",
            [](const platform::Rect& page) { return driver::FindColour(page, kFieldBorder); });
        ASSERT_TRUE(accept.has_value()) << name_ << " was asked nothing: " << Page("MAINVIEW");
        ASSERT_NO_FATAL_FAILURE(KeepPicture("05_request"));
        ASSERT_TRUE(driver::Click({accept->x + 10, accept->y + 8}));
    }

private:
    std::filesystem::path Trace() const { return folder_.Path() / "pages"; }

    std::string name_;
    int column_ = 0;
    testing::TempFolder folder_;
    std::vector<std::string> environment_;
    pid_t pid_ = -1;
};

// The service with alice and bob in each other's lists.
bool StartService(test::LocalServiceProcess& service) {
    if (!service.Start()) {
        return false;
    }
    service.AddAccount("alice", "secret1", "Alice", "Able");
    service.AddAccount("bob", "secret2", "Bob", "Baker");
    return service.Control("link", "a=alice&b=bob") == "ok\n";
}

// The service with alice and carol, who are not in each other's lists.
bool StartServiceWithCarol(test::LocalServiceProcess& service) {
    if (!service.Start()) {
        return false;
    }
    service.AddAccount("alice", "secret1", "Alice", "Able");
    service.AddAccount("carol", "secret3", "Carol", "Cole");
    return true;
}

// The contact's row, as the list shows it, names that presence.
bool ShowsContactAs(const RunningCopy& copy, const std::string& name, const std::string& state) {
    const std::string page = copy.Page("MAINVIEW");
    const size_t at = page.find("<span class=\"name\">" + name + "</span>");
    if (at == std::string::npos) {
        return false;
    }
    const size_t row = page.rfind("class=\"row\"", at);
    return row != std::string::npos &&
           page.substr(row, at - row).find("STATE_" + state + ".BMP") != std::string::npos;
}

TEST(TwoCopiesE2eTest, SignInSeeEachOtherGoAwayAndSignOut) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(StartService(service));
    RunningCopy alice(service, 11, "alice", 0);
    RunningCopy bob(service, 12, "bob", 1);
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(bob.Start());

    // Both sign in through their forms, and each sees the other online.
    ASSERT_NO_FATAL_FAILURE(alice.SignIn("alice", "secret1"));
    ASSERT_NO_FATAL_FAILURE(bob.SignIn("bob", "secret2"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return ShowsContactAs(alice, "Bob", "ONLINE") && ShowsContactAs(bob, "Alice", "ONLINE");
        },
        30s))
        << alice.Page("MAINVIEW") << "\n"
        << bob.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("01_signed_in"));
    ASSERT_NO_FATAL_FAILURE(bob.KeepPicture("01_signed_in"));

    // Bob chooses Away from the presence menu of his top band, and alice sees it.
    const auto status = [&]() -> std::optional<platform::ScreenPoint> {
        std::optional<platform::ScreenPoint> link;
        driver::RunUntil(
            [&] {
                const std::optional<driver::ShownWindow> window = bob.MainWindow();
                if (!window) {
                    return false;
                }
                // Only the band's top rows: below them the signed-out band, still on the screen
                // of a busy machine, shows its logo in the same blue.
                const platform::Rect band{window->area.left + 100, window->area.top,
                                          window->area.left + 260, window->area.top + 80};
                link = driver::FindColour(band, kStatusBlue);
                return link.has_value();
            },
            30s);
        return link ? std::optional<platform::ScreenPoint>({link->x + 5, link->y + 5}) : link;
    };
    const std::optional<driver::ShownWindow> menu = bob.OpenMenu(status);
    ASSERT_TRUE(menu.has_value()) << "bob's presence menu did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(menu->area,
                                          test::ArtifactPath("e2e_02_presence_menu.png").string()));
    // Online, Busy, Away, Hidden: the third of four rows.
    ASSERT_TRUE(driver::Click(
        {(menu->area.left + menu->area.right) / 2, menu->area.top + menu->area.Height() * 5 / 8}));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return bob.Shows("MAINTOP", "<b>Away</b>") && ShowsContactAs(alice, "Bob", "AWAY"); },
        30s))
        << bob.Page("MAINTOP") << "\n"
        << alice.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(bob.KeepPicture("02_away"));
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("02_bob_away"));

    // Alice signs out from her File menu, and bob sees her offline.
    ASSERT_NO_FATAL_FAILURE(alice.SignOut("03_file_menu"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return alice.Shows("MAINVIEW", "name=\"signin\"") &&
                   ShowsContactAs(bob, "Alice", "OFFLINE");
        },
        30s))
        << alice.Page("MAINVIEW") << "\n"
        << bob.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("03_signed_out"));
    ASSERT_NO_FATAL_FAILURE(bob.KeepPicture("03_alice_offline"));
}

// Carol asks alice, who accepts; the service then dies as a crash would end it and starts again
// on its data, and both sign out and in again to find each other where they were.
TEST(TwoCopiesE2eTest, AnAcceptedRequestLinksBothAndOutlivesTheServicesRestart) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(StartServiceWithCarol(service));
    RunningCopy alice(service, 11, "alice", 0);
    RunningCopy carol(service, 13, "carol", 1);
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(carol.Start());
    ASSERT_NO_FATAL_FAILURE(alice.SignIn("alice", "secret1"));
    ASSERT_NO_FATAL_FAILURE(carol.SignIn("carol", "secret3", RunningCopy::Submit::kEnter));

    ASSERT_NO_FATAL_FAILURE(carol.AskToAdd("alice"));
    ASSERT_NO_FATAL_FAILURE(alice.AcceptRequest());
    const auto linked = [&] {
        return ShowsContactAs(alice, "Carol", "ONLINE") && ShowsContactAs(carol, "Alice", "ONLINE");
    };
    ASSERT_TRUE(driver::RunUntil(linked, 30s)) << alice.Page("MAINVIEW") << "\n"
                                               << carol.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("05_accepted"));
    ASSERT_NO_FATAL_FAILURE(carol.KeepPicture("05_accepted"));

    service.Kill();
    ASSERT_TRUE(service.Start());
    // Alice leaves first, so that carol, still signed in, sees her go through the new service.
    ASSERT_NO_FATAL_FAILURE(alice.SignOut("06_file_menu"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return alice.Shows("MAINVIEW", "name=\"signin\"") &&
                   ShowsContactAs(carol, "Alice", "OFFLINE");
        },
        30s))
        << carol.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(carol.SignOut("06_file_menu"));
    ASSERT_TRUE(driver::RunUntil([&] { return carol.Shows("MAINVIEW", "name=\"signin\""); }, 30s));
    ASSERT_NO_FATAL_FAILURE(alice.SignIn("alice", "secret1"));
    ASSERT_NO_FATAL_FAILURE(carol.SignIn("carol", "secret3"));
    ASSERT_TRUE(driver::RunUntil(linked, 30s)) << alice.Page("MAINVIEW") << "\n"
                                               << carol.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("06_after_restart"));
    ASSERT_NO_FATAL_FAILURE(carol.KeepPicture("06_after_restart"));
}

// Alice blocks carol from the menu of carol's row in her list: carol sees alice offline, and
// alice sees carol blocked.
TEST(TwoCopiesE2eTest, AliceBlocksCarolWhoThenSeesHerOffline) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(StartServiceWithCarol(service));
    ASSERT_EQ(service.Control("link", "a=alice&b=carol"), "ok\n");
    RunningCopy alice(service, 11, "alice", 0);
    RunningCopy carol(service, 13, "carol", 1);
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(carol.Start());
    ASSERT_NO_FATAL_FAILURE(alice.SignIn("alice", "secret1"));
    ASSERT_NO_FATAL_FAILURE(carol.SignIn("carol", "secret3"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return ShowsContactAs(alice, "Carol", "ONLINE") &&
                   ShowsContactAs(carol, "Alice", "ONLINE");
        },
        30s))
        << alice.Page("MAINVIEW") << "\n"
        << carol.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("07_carol_online"));
    ASSERT_NO_FATAL_FAILURE(carol.KeepPicture("07_alice_online"));

    // Carol's name, right of her row's online mark, the list's only one; the right button opens
    // the row's menu.
    const auto carol_row = [&] {
        return alice.FindInPage(
            "<span class=\"name\">Carol</span>",
            [](const platform::Rect& page) -> std::optional<platform::ScreenPoint> {
                const std::optional<platform::ScreenPoint> mark =
                    driver::FindColour(page, kStateOnlineGreen, 8);
                if (!mark) {
                    return std::nullopt;
                }
                return platform::ScreenPoint{mark->x + 40, mark->y};
            });
    };
    const std::optional<driver::ShownWindow> menu = alice.OpenMenu(carol_row, true);
    ASSERT_TRUE(menu.has_value()) << "the menu of carol's row did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        menu->area, test::ArtifactPath("e2e_07_contact_menu_alice.png").string()));
    // Eight entries, a separator, Add, Delete and Move Contact, then Block Contact: its middle
    // lies 288 pixels down the 428 of the menu.
    ASSERT_TRUE(driver::Click({(menu->area.left + menu->area.right) / 2,
                               menu->area.top + menu->area.Height() * 288 / 428}));

    // Blocking asks nothing: the list shows carol blocked, her mark red, and carol sees alice go.
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return ShowsContactAs(alice, "Carol", "BLOCKED") &&
                   ShowsContactAs(carol, "Alice", "OFFLINE");
        },
        30s))
        << alice.Page("MAINVIEW") << "\n"
        << carol.Page("MAINVIEW");
    EXPECT_TRUE(alice
                    .FindInPage("STATE_BLOCKED.BMP",
                                [](const platform::Rect& page) {
                                    return driver::FindColour(page, kStateBlockedRed, 8);
                                })
                    .has_value());
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("08_carol_blocked"));
    ASSERT_NO_FATAL_FAILURE(carol.KeepPicture("08_alice_offline"));
}

TEST(TwoCopiesE2eTest, SigningInElsewhereEndsTheFirstCopysSession) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(StartService(service));
    RunningCopy first(service, 11, "alice_first", 0);
    RunningCopy second(service, 13, "alice_second", 1);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    ASSERT_NO_FATAL_FAILURE(first.SignIn("alice", "secret1"));
    const std::vector<driver::ShownWindow> before = first.Windows();

    ASSERT_NO_FATAL_FAILURE(second.SignIn("alice", "secret1"));
    // The first copy is back at its form, and says why in a box of its own.
    std::optional<driver::ShownWindow> box;
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            box = first.NewWindow(before);
            return box && first.Shows("MAINVIEW", "name=\"signin\"") &&
                   first.Page("MAINVIEW.box") ==
                       "You have been signed out, as you have logged in at a different location";
        },
        60s))
        << first.Page("MAINVIEW.box");
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        box->area, test::ArtifactPath("e2e_04_signed_in_elsewhere.png").string()));
    ASSERT_NO_FATAL_FAILURE(second.KeepPicture("04_signed_in"));
}

// Alice sets a custom picture through the picture screen, choosing the file in the desktop's
// file chooser; bob's contact list shows it without signing in again.
TEST(TwoCopiesE2eTest, ACustomPictureSetByAliceShowsInBobsList) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
    }
    test::LocalServiceProcess service;
    ASSERT_TRUE(StartService(service));
    RunningCopy alice(service, 11, "alice", 0);
    RunningCopy bob(service, 12, "bob", 1);
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(bob.Start());
    ASSERT_NO_FATAL_FAILURE(alice.SignIn("alice", "secret1"));
    ASSERT_NO_FATAL_FAILURE(bob.SignIn("bob", "secret2"));
    ASSERT_TRUE(driver::RunUntil([&] { return ShowsContactAs(bob, "Alice", "ONLINE"); }, 30s));

    // The own picture at the left of the top band opens the picture screen.
    std::optional<platform::ScreenPoint> status;
    std::optional<driver::ShownWindow> main;
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            main = alice.MainWindow();
            if (!main) {
                return false;
            }
            const platform::Rect band{main->area.left + 100, main->area.top, main->area.left + 260,
                                      main->area.top + 150};
            status = driver::FindColour(band, kStatusBlue);
            return status.has_value();
        },
        30s));
    const std::vector<driver::ShownWindow> before = alice.Windows();
    std::optional<driver::ShownWindow> screen;
    for (int attempt = 0; attempt < 3 && !screen; ++attempt) {
        ASSERT_TRUE(driver::Click({main->area.left + 40, status->y}));
        driver::RunUntil(
            [&] {
                screen = alice.NewWindow(before);
                return screen && alice.Shows("CUSTOMPICTURE", "href=\"BROWSE\"");
            },
            10s);
    }
    ASSERT_TRUE(screen.has_value()) << "alice's picture screen did not open";

    // Browse: the first of the page's three buttons.
    std::optional<platform::ScreenPoint> browse;
    ASSERT_TRUE(driver::RunUntil(
        [&] { return (browse = driver::FindColour(screen->area, kStatusBlue)).has_value(); }, 30s));
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        screen->area, test::ArtifactPath("e2e_05_picture_screen.png").string()));
    const std::vector<driver::ShownWindow> with_screen = alice.Windows();
    std::optional<driver::ShownWindow> chooser;
    for (int attempt = 0; attempt < 3 && !chooser; ++attempt) {
        ASSERT_TRUE(driver::Click({browse->x + 8, browse->y + 6}));
        driver::RunUntil([&] { return (chooser = alice.NewWindow(with_screen)).has_value(); }, 10s);
    }
    ASSERT_TRUE(chooser.has_value()) << "the file chooser did not open";
    driver::Settle();
    // Without a window manager the keys go to the window clicked last. The chooser's location
    // field takes the path typed after Control+L; on a busy machine keys typed before the field
    // is up are lost, so the path is typed again until the screen shows it chosen.
    const std::string picture = std::string(TORVEX_FIXTURES_DIR) + "/pictures/square.png";
    bool chosen = false;
    for (int typed = 0; typed < 3 && !chosen; ++typed) {
        ASSERT_TRUE(driver::Click({chooser->area.left + 600, chooser->area.top + 12}));
        driver::Settle();
        ASSERT_TRUE(driver::TypeWithControl('l'));
        driver::Settle();
        ASSERT_TRUE(driver::TypeWithControl('a'));
        ASSERT_TRUE(driver::TypeText(picture));
        driver::Settle();
        if (typed == 0) {
            EXPECT_TRUE(driver::SaveScreenPicture(
                chooser->area, test::ArtifactPath("e2e_06_file_chooser.png").string()));
        }
        // Open, at the chooser's lower right corner; the first click may only close the list of
        // completions that the typed path opened.
        for (int attempt = 0; attempt < 2 && !chosen; ++attempt) {
            ASSERT_TRUE(driver::Click({chooser->area.right - 45, chooser->area.bottom - 24}));
            chosen = driver::RunUntil([&] { return alice.Shows("CUSTOMPICTURE", picture); }, 10s);
        }
    }
    ASSERT_TRUE(chosen) << alice.Page("CUSTOMPICTURE.box");
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        screen->area, test::ArtifactPath("e2e_07_picture_chosen.png").string()));

    // Save: the next button to the right of Browse.
    const std::optional<platform::ScreenPoint> save = driver::FindColour(
        {browse->x + 90, browse->y, screen->area.right, browse->y + 1}, kStatusBlue);
    ASSERT_TRUE(save.has_value());
    ASSERT_TRUE(driver::Click({save->x + 8, save->y + 6}));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return alice.Shows("MAINTOP", "/cpics/") && bob.Shows("MAINVIEW", "/cpics/"); }, 60s))
        << alice.Page("MAINTOP") << "\n"
        << bob.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("05_own_picture"));
    // Alice's card, with her picture, shows while the pointer rests on her row.
    const std::optional<driver::ShownWindow> bob_window = bob.MainWindow();
    ASSERT_TRUE(bob_window.has_value());
    ASSERT_TRUE(driver::MovePointer({bob_window->area.left + 105, bob_window->area.top + 238}));
    // The picture's orange disc, in the card that fades in after a moment below her row.
    EXPECT_TRUE(driver::RunUntil(
        [&] {
            const platform::Rect list{bob_window->area.left, bob_window->area.top + 190,
                                      bob_window->area.right, bob_window->area.bottom};
            return driver::FindColour(list, kPictureOrange, 24).has_value();
        },
        30s));
    ASSERT_NO_FATAL_FAILURE(bob.KeepPicture("05_alice_picture"));
}

// Without a display nothing can be clicked: each copy signs in by itself with the sign-in it
// remembers as it starts, and signs out by ending as the desktop ends it.
TEST(TwoCopiesE2eTest, DisplayFreeCopiesSignInSeeEachOtherAndOutliveTheServicesRestart) {
    test::LocalServiceProcess service;
    ASSERT_TRUE(StartService(service));
    RunningCopy alice(service, 11, "alice", RunningCopy::kNoDisplay);
    RunningCopy bob(service, 12, "bob", RunningCopy::kNoDisplay);
    alice.RememberSignIn("alice", "secret1");
    bob.RememberSignIn("bob", "secret2");
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(bob.Start());
    const auto both_online = [&] {
        return ShowsContactAs(alice, "Bob", "ONLINE") && ShowsContactAs(bob, "Alice", "ONLINE");
    };
    ASSERT_TRUE(driver::RunUntil(both_online, 60s)) << alice.Page("MAINVIEW") << "\n"
                                                    << bob.Page("MAINVIEW");

    alice.Stop();
    ASSERT_TRUE(driver::RunUntil([&] { return ShowsContactAs(bob, "Alice", "OFFLINE"); }, 30s))
        << bob.Page("MAINVIEW");

    // Bob stays signed in across the service's crash; alice comes back after it.
    service.Kill();
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(driver::RunUntil(both_online, 60s)) << alice.Page("MAINVIEW") << "\n"
                                                    << bob.Page("MAINVIEW");

    // Bob signs in from a second copy, and the first ends its session with the message.
    RunningCopy second(service, 13, "bob_second", RunningCopy::kNoDisplay);
    second.RememberSignIn("bob", "secret2");
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return bob.Shows("MAINVIEW", "name=\"signin\"") &&
                   bob.Page("MAINVIEW.box") ==
                       "You have been signed out, as you have logged in at a different location" &&
                   ShowsContactAs(second, "Alice", "ONLINE");
        },
        60s))
        << bob.Page("MAINVIEW.box") << "\n"
        << second.Page("MAINVIEW");
}

}  // namespace
}  // namespace torvex
