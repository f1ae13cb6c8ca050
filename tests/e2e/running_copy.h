// One copy of the real program on the shared display, signed in against the local service and
// driven with the X server's pointer and keyboard, for the end-to-end scenarios of several copies.
// What each window shows is read back from the pages the copies trace into their homes.

#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/program_home.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/traced_program.h"
#include "tests/support/ui_driver.h"

namespace torvex::e2e {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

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
// the window's right edge (signed in, the network tabs stand at the left), the band's light blue
// fading to white, then the page's own light blue.
inline std::optional<platform::ScreenPoint> PagePane(const platform::Rect& window) {
    const auto below = [&](int y, uint32_t colour, int tolerance) {
        return driver::FindColour({window.right - 8, y, window.right - 7, window.bottom}, colour,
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
inline std::optional<platform::ScreenPoint> FirstField(const platform::Rect& area) {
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

    // column: where on the screen its main window goes, from 0 at the left, or kNoDisplay;
    // extra: more "NAME=value" entries of its environment (its sound server).
    RunningCopy(const test::LocalServiceProcess& service, int host, std::string name, int column,
                const std::vector<std::string>& extra = {})
        : name_(std::move(name)), column_(column) {
        test::WriteLocalServiceConfiguration(Configuration(), service.BaseUrl(), service.Address(1),
                                             service.Address(host));
        std::vector<std::string> changes{
            "TORVEX_HOME=" + (folder_.Path() / "home").string(),
            "TORVEX_CONFIG=" + Configuration().string(), "TORVEX_PAGE_TRACE=" + Trace().string(),
            "NO_AT_BRIDGE=1",
            // The desktop's download folder of the copy's user, where received files go.
            "XDG_DOWNLOAD_DIR=" + DownloadFolder().string(),
            // The toolkit's own leaks are not the scenarios'.
            "ASAN_OPTIONS=detect_leaks=0",
            column == kNoDisplay ? "TORVEX_HEADLESS=1" : "TORVEX_HEADLESS="};
        changes.insert(changes.end(), extra.begin(), extra.end());
        environment_ = test::EnvironmentWith(changes);
    }
    ~RunningCopy() { Stop(); }
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

    // Runs the copy inside a network namespace (a name under /run/netns) on an address there,
    // reaching the service where it was placed: its web address, and the address of its UDP
    // servers. Before Start.
    void PlaceIn(std::string network_namespace, const std::string& own_address,
                 const test::LocalServiceProcess& service, const std::string& service_address) {
        namespace_ = std::move(network_namespace);
        test::WriteLocalServiceConfiguration(Configuration(), service.BaseUrl(), service_address,
                                             own_address);
    }

    bool Start() {
        // A copy started again shows nothing of what it showed before.
        main_id_ = 0;
        std::filesystem::remove_all(Trace());
        std::filesystem::create_directories(Trace());
        std::vector<char*> entries;
        for (std::string& entry : environment_) {
            entries.push_back(entry.data());
        }
        entries.push_back(nullptr);
        platform::UniqueFd space;
        if (!namespace_.empty()) {
            space = platform::UniqueFd(
                open(("/run/netns/" + namespace_).c_str(), O_RDONLY | O_CLOEXEC));
            if (!space.valid()) {
                return false;
            }
        }
        pid_ = fork();
        if (pid_ == 0) {
            // A test that dies does not leave its copies behind.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (terminal_job_) {
                setpgid(0, 0);
            }
            if (space.valid() && setns(space.get(), CLONE_NEWNET) != 0) {
                _exit(127);
            }
            char* argv[] = {const_cast<char*>(TORVEX_PROGRAM), nullptr};
            execve(TORVEX_PROGRAM, argv, entries.data());
            _exit(127);
        }
        return pid_ > 0;
    }

    // A "NAME=value" entry of the copy's environment, in place of any of that name. Before Start.
    void SetEnvironment(const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment_, [&](const std::string& old) { return old.starts_with(name); });
        environment_.push_back(entry);
    }

    // One more line of the copy's configuration file, "name = value". Before Start.
    void Configure(const std::string& line) {
        std::ofstream(Configuration(), std::ios::app) << line << "\n";
    }

    // A toolkit critical (a call on something that is no longer a widget) ends the copy, so that
    // Stop finds it gone. Before Start.
    void MakeCriticalsFatal() { environment_.push_back("G_DEBUG=fatal-criticals"); }

    // The copy signs in by itself when it starts. Before Start.
    void RememberSignIn(const std::string& login, const std::string& password) {
        test::RememberSignIn(folder_.Path() / "home", login, password);
    }

    // The user's voice counts as trained, so that voice commands listen after the sign-in.
    // Before Start.
    void RememberVoiceTraining(const std::string& login, const std::string& profile) {
        test::RememberVoiceTraining(folder_.Path() / "home", login, profile);
    }

    // One of the user's Preferences values, as the Preferences window leaves it. Before Start.
    void RememberSetting(const std::string& login, const std::string& name,
                         const std::string& value) {
        test::RememberUserSetting(folder_.Path() / "home", login, name, value);
    }

    // Asked to end as the desktop asks; killed when it does not within the bound. True when it
    // was still running and ended as asked, with exit code 0.
    bool Stop() {
        if (pid_ <= 0) {
            return false;
        }
        const bool running = waitpid(pid_, nullptr, WNOHANG) == 0;
        int status = 0;
        kill(pid_, SIGTERM);
        if (!driver::RunUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 30s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status = -1;
        }
        pid_ = -1;
        return running && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    pid_t Pid() const { return pid_; }

    // The copy leads a process group of its own, with the helper processes it starts, as a
    // program started in a terminal does. Before Start.
    void RunAsTerminalJob() { terminal_job_ = true; }
    // Sends the copy a signal, as the desktop's end (SIGTERM) does; to a terminal job's whole
    // group, as the terminal's Ctrl+C (SIGINT) does.
    bool Signal(int signal) const {
        return pid_ > 0 && kill(terminal_job_ ? -pid_ : pid_, signal) == 0;
    }
    // Waits, within the bound, until the copy ends by itself; true when it ended with exit code
    // 0. A copy that ended is not stopped again.
    bool EndsCleanly(std::chrono::milliseconds within) {
        int status = 0;
        if (pid_ <= 0 ||
            !driver::RunUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, within)) {
            return false;
        }
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

    // The copy's main window, in the copy's own column of the screen: the largest window when
    // first asked for, and then that window for as long as it is shown, however large the
    // windows that the copy opens later.
    std::optional<driver::ShownWindow> MainWindow() const {
        const std::vector<driver::ShownWindow> shown = driver::ShownWindowsOfProcess(pid_);
        auto main = std::find_if(shown.begin(), shown.end(),
                                 [&](auto& window) { return window.id == main_id_; });
        if (main == shown.end()) {
            main = std::max_element(shown.begin(), shown.end(), [](auto& a, auto& b) {
                return a.area.Width() * a.area.Height() < b.area.Width() * b.area.Height();
            });
        }
        if (main == shown.end()) {
            return std::nullopt;
        }
        main_id_ = main->id;
        const platform::ScreenPoint place{column_ * kColumnWidth, 0};
        if (main->area.left != place.x || main->area.top != place.y) {
            driver::MoveWindow(main->id, place);
            return std::nullopt;
        }
        return *main;
    }
    // A window of the copy that was not shown in `before`: a menu or a box it opened. The
    // toolkit's own one-pixel helper windows are not it, nor a tooltip under the pointer, nor
    // any smaller than `least` pixels either way (a popup, when a frame is looked for).
    std::optional<driver::ShownWindow> NewWindow(const std::vector<driver::ShownWindow>& before,
                                                 int least = 21) {
        for (const driver::ShownWindow& window : driver::ShownWindowsOfProcess(pid_)) {
            if (!window.tooltip && window.area.Width() >= least && window.area.Height() >= least &&
                std::none_of(before.begin(), before.end(),
                             [&](auto& old) { return old.id == window.id; })) {
                return window;
            }
        }
        return std::nullopt;
    }
    std::vector<driver::ShownWindow> Windows() const { return driver::ShownWindowsOfProcess(pid_); }
    // A message box the copy opened since `before` (wider than a menu's helper windows), once it
    // shows; nullopt when none did within the bound.
    std::optional<driver::ShownWindow> NewBox(const std::vector<driver::ShownWindow>& before) {
        std::optional<driver::ShownWindow> box;
        driver::RunUntil(
            [&] {
                box = NewWindow(before);
                return box && box->area.Width() > 150;
            },
            30s);
        return box;
    }
    // A window of the copy not shown in `before` (and no smaller than `least` pixels either
    // way), once `ready` holds, moved to `place`; nullopt when none is there within the bound.
    std::optional<driver::ShownWindow> NewWindowAt(const std::vector<driver::ShownWindow>& before,
                                                   platform::ScreenPoint place,
                                                   const std::function<bool()>& ready,
                                                   int least = 21) {
        std::optional<driver::ShownWindow> found;
        driver::RunUntil(
            [&] {
                const std::optional<driver::ShownWindow> window = NewWindow(before, least);
                if (!window || !ready()) {
                    return false;
                }
                if (window->area.left != place.x || window->area.top != place.y) {
                    driver::MoveWindow(window->id, place);
                    return false;
                }
                found = window;
                return true;
            },
            60s);
        return found;
    }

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

    // Chooses the entry at `at` of an open menu, and waits until done() holds. A menu that has
    // only just opened on a busy machine can let the click go by and stay open; the click is then
    // made again, as its user would. Once the menu has gone, the choice was taken.
    bool ChooseEntry(const driver::ShownWindow& menu, platform::ScreenPoint at,
                     const std::function<bool()>& done) {
        const auto open = [&] {
            return std::ranges::any_of(
                Windows(), [&](const driver::ShownWindow& window) { return window.id == menu.id; });
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!driver::Click(at)) {
                return false;
            }
            if (driver::RunUntil([&] { return done() || !open(); }, 10s) && !open()) {
                return driver::RunUntil(done, 30s);
            }
            if (done()) {
                return true;
            }
        }
        return false;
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

    // The presence menu of the top band's status link: Online, Busy, Away and Hidden, in rows of
    // equal height.
    std::optional<driver::ShownWindow> OpenPresenceMenu() {
        return OpenMenu([&]() -> std::optional<platform::ScreenPoint> {
            std::optional<platform::ScreenPoint> link;
            driver::RunUntil(
                [&] {
                    const std::optional<driver::ShownWindow> window = MainWindow();
                    if (!window) {
                        return false;
                    }
                    // Only the band's top rows: below them the signed-out band, still on the
                    // screen of a busy machine, shows its logo in the same blue.
                    const platform::Rect band{window->area.left + 100, window->area.top,
                                              window->area.left + 260, window->area.top + 80};
                    link = driver::FindColour(band, kStatusBlue);
                    return link.has_value();
                },
                30s);
            return link ? std::optional<platform::ScreenPoint>({link->x + 5, link->y + 5}) : link;
        });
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

    // The user's name the copy's pictures carry ("alice").
    const std::string& Name() const { return name_; }

    // The copy's data folder, in its TORVEX_HOME.
    std::filesystem::path DataFolder() const { return folder_.Path() / "home" / "data"; }
    // The desktop's download folder of the copy's user.
    std::filesystem::path DownloadFolder() const { return folder_.Path() / "Downloads"; }
    // The folder the copy reads as the system's virus signatures, where its own have none.
    std::filesystem::path SystemSignatureFolder() const {
        return test::SystemSignatureFolder(Configuration());
    }

    // Chooses the file in the desktop's file chooser that the copy opened, until `chosen` holds;
    // the chooser's first picture is kept as <step>.png. Without a window manager the chooser
    // is given the keys as one would give them. Its location field takes the path typed after
    // Control+L; on a busy machine keys typed before the field is up are lost, so the path is
    // typed again.
    void ChooseInChooser(const driver::ShownWindow& chooser, const std::string& path,
                         const std::function<bool()>& chosen, const std::string& step) {
        bool done = false;
        for (int typed = 0; typed < 3 && !done; ++typed) {
            ASSERT_TRUE(driver::Click({chooser.area.left + 600, chooser.area.top + 12}));
            ASSERT_TRUE(driver::FocusWindow(chooser.id));
            driver::Settle();
            ASSERT_TRUE(driver::TypeWithControl('l'));
            driver::Settle();
            ASSERT_TRUE(driver::TypeWithControl('a'));
            ASSERT_TRUE(driver::TypeText(path));
            driver::Settle();
            if (typed == 0) {
                EXPECT_TRUE(driver::SaveScreenPicture(
                    chooser.area, test::ArtifactPath("e2e_" + step + ".png").string()));
            }
            // Open, at the chooser's lower right corner; the first click may only close the list
            // of completions that the typed path opened.
            for (int attempt = 0; attempt < 2 && !done; ++attempt) {
                ASSERT_TRUE(driver::Click({chooser.area.right - 45, chooser.area.bottom - 24}));
                done = driver::RunUntil(chosen, 10s);
            }
        }
        ASSERT_TRUE(done) << name_ << "'s chooser did not take " << path;
    }

private:
    std::filesystem::path Trace() const { return folder_.Path() / "pages"; }
    std::filesystem::path Configuration() const { return folder_.Path() / "local-service.conf"; }

    std::string name_;
    int column_ = 0;
    testing::TempFolder folder_;
    std::vector<std::string> environment_;
    std::string namespace_;
    bool terminal_job_ = false;
    pid_t pid_ = -1;
    // The main window's, once known.
    mutable unsigned long main_id_ = 0;
};

// The service with alice's account.
inline bool StartServiceWithAlice(test::LocalServiceProcess& service) {
    if (!service.Start()) {
        return false;
    }
    service.AddAccount("alice", "secret1", "Alice", "Able");
    return true;
}

// Bob's account, in alice's list.
inline bool AddBob(const test::LocalServiceProcess& service) {
    service.AddAccount("bob", "secret2", "Bob", "Baker");
    return service.Control("link", "a=alice&b=bob") == "ok\n";
}

// Carol's account, in alice's list or in no one's.
inline bool AddCarol(const test::LocalServiceProcess& service, bool alices_contact) {
    service.AddAccount("carol", "secret3", "Carol", "Cole");
    return !alices_contact || service.Control("link", "a=alice&b=carol") == "ok\n";
}

// The service with alice and bob in each other's lists.
inline bool StartService(test::LocalServiceProcess& service) {
    return StartServiceWithAlice(service) && AddBob(service);
}

// The contact's row, as the list shows it, names that presence.
inline bool ShowsContactAs(const RunningCopy& copy, const std::string& name,
                           const std::string& state) {
    const std::string page = copy.Page("MAINVIEW");
    const size_t at = page.find("<span class=\"name\">" + name + "</span>");
    if (at == std::string::npos) {
        return false;
    }
    const size_t row = page.rfind("class=\"row\"", at);
    return row != std::string::npos &&
           page.substr(row, at - row).find("STATE_" + state + ".BMP") != std::string::npos;
}

// Starts alice and bob, each signing in by itself, and waits until each lists the other online.
inline void StartSignedInPair(RunningCopy& alice, RunningCopy& bob) {
    alice.RememberSignIn("alice", "secret1");
    bob.RememberSignIn("bob", "secret2");
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(bob.Start());
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return ShowsContactAs(alice, "Bob", "ONLINE") && ShowsContactAs(bob, "Alice", "ONLINE");
        },
        60s))
        << alice.Page("MAINVIEW") << "\n"
        << bob.Page("MAINVIEW");
}

// Starts alice and bob as StartSignedInPair does, and puts each main window in its column.
inline void StartOnlinePair(RunningCopy& alice, RunningCopy& bob) {
    ASSERT_NO_FATAL_FAILURE(StartSignedInPair(alice, bob));
    // Each main window in its own column, so that neither lies over what the other copy shows.
    ASSERT_TRUE(driver::RunUntil(
        [&] { return alice.MainWindow().has_value() && bob.MainWindow().has_value(); }, 30s))
        << "the main windows did not take their places";
}

// Starts the pair, then carol, and waits until alice and carol list each other online.
inline void StartOnlineTrio(RunningCopy& alice, RunningCopy& bob, RunningCopy& carol) {
    carol.RememberSignIn("carol", "secret3");
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));
    ASSERT_TRUE(carol.Start());
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return ShowsContactAs(alice, "Carol", "ONLINE") &&
                   ShowsContactAs(carol, "Alice", "ONLINE");
        },
        60s))
        << alice.Page("MAINVIEW") << "\n"
        << carol.Page("MAINVIEW");
}

// The contact's name, right of the online mark of its row, when the list shows it; nullopt when
// it does not within the bound.
inline std::optional<platform::ScreenPoint> OnlineRow(const RunningCopy& copy,
                                                      const std::string& name) {
    return copy.FindInPage("<span class=\"name\">" + name + "</span>",
                           [](const platform::Rect& page) -> std::optional<platform::ScreenPoint> {
                               const std::optional<platform::ScreenPoint> mark =
                                   driver::FindColour(page, kStateOnlineGreen, 8);
                               if (!mark) {
                                   return std::nullopt;
                               }
                               return platform::ScreenPoint{mark->x + 40, mark->y};
                           });
}

// Clicks the middle of the first patch of that colour in the window until `done`, as a user
// would click again on a click that a busy machine lost.
inline bool ClickColourUntil(const driver::ShownWindow& window, uint32_t colour,
                             const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A busy machine may paint the page a while after it was given.
        std::optional<platform::ScreenPoint> patch;
        driver::RunUntil(
            [&] { return (patch = driver::FindColour(window.area, colour)).has_value(); }, 20s);
        if (!patch || !driver::Click({patch->x + 8, patch->y + 6})) {
            return false;
        }
        if (driver::RunUntil(done, 20s)) {
            return true;
        }
    }
    return false;
}

}  // namespace torvex::e2e
