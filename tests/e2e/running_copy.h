// One copy of the real program on the shared display, signed in against the local service and
// driven with the X server's pointer and keyboard, for the end-to-end scenarios of several copies.
// What each window shows is read back from the pages the copies trace into their homes, and what
// a scenario clicks on a page is found where the copy traces the page's layout.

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
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/e2e/page_layout.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/program_home.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/traced_program.h"
#include "tests/support/ui_driver.h"

namespace torvex::e2e {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// The top band's presence link.
constexpr uint32_t kStatusBlue = 0x3A5FA8;
// The disc of the fixture picture tests/fixtures/pictures/square.png.
constexpr uint32_t kPictureOrange = 0xF08C1E;
// The middle of a blocked contact's state mark in the list.
constexpr uint32_t kStateBlockedRed = 0xC2332B;
// Wider than a main window: the copies' windows lie side by side.
constexpr int kColumnWidth = 420;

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
            // The toolkit's own leaks are not the scenarios'. What the sanitizers find goes to
            // files that the copy's end reads ("sanitizer.<pid>"), not to a stream nobody reads.
            "ASAN_OPTIONS=detect_leaks=0:log_path=" + SanitizerReports().string(),
            "UBSAN_OPTIONS=print_stacktrace=1:log_path=" + SanitizerReports().string(),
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
        // The copy's log, what it writes to its standard error, goes to a file of its own.
        platform::UniqueFd log(
            open(LogFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        if (!log.valid()) {
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // A test that dies does not leave its copies behind.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(log.get(), STDOUT_FILENO);
            dup2(log.get(), STDERR_FILENO);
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
    // was still running and ended as asked, with exit code 0. However it ended, a copy that a
    // signal ended, that had to be killed or that left a sanitizer's report fails the test.
    bool Stop() {
        if (pid_ <= 0) {
            return false;
        }
        std::optional<int> status = Reaped();
        const bool running = !status.has_value();
        if (running) {
            kill(pid_, SIGTERM);
            if (!driver::RunUntil([&] { return (status = Reaped()).has_value(); }, 30s)) {
                ADD_FAILURE() << name_ << " did not end within 30 s of being asked to\n"
                              << LogTail();
                kill(pid_, SIGKILL);
                int killed = 0;
                waitpid(pid_, &killed, 0);
                status = killed;
            }
        }
        CheckEnd(*status);
        return running && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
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
        std::optional<int> status;
        if (pid_ <= 0 ||
            !driver::RunUntil([&] { return (status = Reaped()).has_value(); }, within)) {
            return false;
        }
        CheckEnd(*status);
        return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    // The last lines of the copy's log, under a line that names the copy, for a failure's
    // message.
    std::string LogTail(std::size_t lines = 40) const {
        std::ifstream in(LogFile(), std::ios::binary);
        std::deque<std::string> last;
        for (std::string line; std::getline(in, line);) {
            last.push_back(std::move(line));
            if (last.size() > lines) {
                last.pop_front();
            }
        }
        std::string out = name_ + "'s log, its last " + std::to_string(last.size()) + " lines:\n";
        for (const std::string& line : last) {
            out += "  " + line + "\n";
        }
        return out;
    }

    // Every line of the copy's log that tells a step of a sign-in, with its time since the
    // sign-in began, under a line that names the copy: where a sign-in that did not end spent its
    // time, however much the copy logged after.
    std::string SignInSteps() const {
        std::ifstream in(LogFile(), std::ios::binary);
        std::string out = name_ + "'s sign-in steps:\n";
        for (std::string line; std::getline(in, line);) {
            if (line.find("] sign-in: ") != std::string::npos) {
                out += "  " + line + "\n";
            }
        }
        return out;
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

    // Where that screen's page lays out its links and form controls, as the copy traced it
    // last; nullopt before it did.
    std::optional<PageLayout> Layout(const std::string& key) const {
        std::ifstream in(Trace() / (key + ".layout"), std::ios::binary);
        return ParsePageLayout(
            {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    }

    // The first element of that screen's page that the selector picks (page_layout.h), its box
    // on the screen as the page lays it out, while its middle lies within the view and the
    // view's window is shown; nullopt otherwise.
    std::optional<LaidOutElement> ElementOnScreen(const std::string& key,
                                                  const std::string& selector) const {
        const std::optional<PageLayout> layout = Layout(key);
        if (!layout) {
            return std::nullopt;
        }
        const std::vector<LaidOutElement> picked = Picked(*layout, selector);
        if (picked.empty()) {
            return std::nullopt;
        }
        LaidOutElement element = picked.front();
        const platform::Rect& box = element.box;
        const platform::ScreenPoint middle{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
        if (middle.x < 0 || middle.y < 0 || middle.x >= layout->view.Width() ||
            middle.y >= layout->view.Height()) {
            return std::nullopt;
        }
        for (const driver::ShownWindow& window : Windows()) {
            if (window.id == layout->window) {
                const int dx = window.area.left + layout->view.left;
                const int dy = window.area.top + layout->view.top;
                element.box = {box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
                return element;
            }
        }
        return std::nullopt;
    }
    // Its box alone.
    std::optional<platform::Rect> ElementBox(const std::string& key,
                                             const std::string& selector) const {
        const std::optional<LaidOutElement> element = ElementOnScreen(key, selector);
        return element ? std::optional<platform::Rect>(element->box) : std::nullopt;
    }
    // The same once there is one; nullopt when there is none within the bound.
    std::optional<platform::Rect> FindElement(const std::string& key, const std::string& selector,
                                              std::chrono::milliseconds within = 60s) const {
        std::optional<platform::Rect> found;
        driver::RunUntil([&] { return (found = ElementBox(key, selector)).has_value(); }, within);
        return found;
    }

    // Clicks the middle of the element until `done` holds: a click that a busy machine lost is
    // made again, where the page lays the element out then. False when the element did not show
    // or `done` never held.
    bool ClickElement(const std::string& key, const std::string& selector,
                      const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<platform::Rect> box = FindElement(key, selector, 30s);
            if (!box ||
                !driver::Click({(box->left + box->right) / 2, (box->top + box->bottom) / 2})) {
                return false;
            }
            if (driver::RunUntil(done, 20s)) {
                return true;
            }
        }
        return false;
    }

    // The first widget that the selector picks (page_layout.h) in the copy's shown windows, the
    // topmost first, or in that window alone, where the window reports its widgets' layout
    // ("WINDOW_<X id>.layout": a widget's kind, and "label", "name", "tooltip", "editable" and
    // "sensitive"), its box on the screen; nullopt when none shows.
    std::optional<LaidOutElement> WidgetOnScreen(const std::string& selector,
                                                 unsigned long window = 0) const {
        const std::vector<driver::ShownWindow> shown = Windows();
        for (auto at = shown.rbegin(); at != shown.rend(); ++at) {
            if (window != 0 && at->id != window) {
                continue;
            }
            const std::optional<PageLayout> layout = Layout("WINDOW_" + std::to_string(at->id));
            if (!layout || layout->window != at->id) {
                continue;
            }
            const std::vector<LaidOutElement> picked = Picked(*layout, selector);
            if (!picked.empty()) {
                LaidOutElement widget = picked.front();
                const platform::Rect& box = widget.box;
                widget.box = {box.left + at->area.left, box.top + at->area.top,
                              box.right + at->area.left, box.bottom + at->area.top};
                return widget;
            }
        }
        return std::nullopt;
    }
    // Its box, once there is one; nullopt when there is none within the bound.
    std::optional<platform::Rect> FindWidget(const std::string& selector,
                                             std::chrono::milliseconds within = 30s,
                                             unsigned long window = 0) const {
        std::optional<LaidOutElement> found;
        driver::RunUntil([&] { return (found = WidgetOnScreen(selector, window)).has_value(); },
                         within);
        return found ? std::optional<platform::Rect>(found->box) : std::nullopt;
    }

    // Clicks the middle of the widget until `done` holds, as ClickElement does on a page.
    bool ClickWidget(const std::string& selector, const std::function<bool()>& done,
                     unsigned long window = 0) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<platform::Rect> box = FindWidget(selector, 30s, window);
            if (!box || !driver::Click(MiddleOf(*box))) {
                return false;
            }
            if (driver::RunUntil(done, 20s)) {
                return true;
            }
        }
        return false;
    }

    // The menu that the entry of that label opens in the window: an entry of its menu bar, or of
    // the menu (a window too) that holds a submenu's entry.
    std::optional<driver::ShownWindow> OpenMenuNamed(const std::string& label,
                                                     unsigned long window) {
        return OpenMenu([&]() -> std::optional<platform::ScreenPoint> {
            const std::optional<platform::Rect> entry =
                FindWidget("*[label=" + label + "]", 10s, window);
            return entry ? std::optional<platform::ScreenPoint>(MiddleOf(*entry)) : std::nullopt;
        });
    }
    // The main window's menu bar's entry of that label opens its menu, kept as
    // e2e_<step>_<copy>.png.
    std::optional<driver::ShownWindow> OpenMainMenu(const std::string& label,
                                                    const std::string& step) {
        std::optional<driver::ShownWindow> window;
        if (!driver::RunUntil([&] { return (window = MainWindow()).has_value(); }, 30s)) {
            return std::nullopt;
        }
        const std::optional<driver::ShownWindow> menu = OpenMenuNamed(label, window->id);
        if (menu) {
            EXPECT_TRUE(driver::SaveScreenPicture(
                menu->area, test::ArtifactPath("e2e_" + step + "_" + name_ + ".png").string()));
        }
        return menu;
    }
    // Chooses the open menu's entry of that label, as ChooseEntry does; false when the menu
    // shows no such entry.
    bool ChooseEntryNamed(const driver::ShownWindow& menu, const std::string& label,
                          const std::function<bool()>& done) {
        const std::optional<platform::Rect> entry =
            FindWidget("*[label=" + label + "]", 10s, menu.id);
        return entry && ChooseEntry(menu, MiddleOf(*entry), done);
    }
    // Clicks the open menu's entry of that label once; false when the menu shows none.
    bool ClickEntryNamed(const driver::ShownWindow& menu, const std::string& label) {
        const std::optional<platform::Rect> entry =
            FindWidget("*[label=" + label + "]", 10s, menu.id);
        return entry && driver::Click(MiddleOf(*entry));
    }

    // Whether the page of that screen has the keyboard in the field of that form and name.
    bool FieldFocused(const std::string& key, const std::string& form,
                      const std::string& name) const {
        const std::optional<PageLayout> layout = Layout(key);
        return layout && layout->has_keyboard && layout->focus_form == form &&
               layout->focus_name == name;
    }

    // Clicks into the field until the page says that it has the focus: the page takes keys and
    // clicks in separate queues, so keys typed before it does could reach no field. A field that
    // has the keyboard already, as a page gives it to its first field, is left alone: the page
    // would say so before the click reached it, and the click, overtaken by the keys typed next,
    // would take the caret back into the field behind them.
    void FocusField(const std::string& key, const std::string& form, const std::string& name) {
        if (FieldFocused(key, form, name)) {
            return;
        }
        ASSERT_TRUE(ClickElement(key, "*[form=" + form + "][name=" + name + "]",
                                 [&] { return FieldFocused(key, form, name); }))
            << name_ << "'s field " << name << " of the form " << form << " took no focus:\n"
            << Layout(key).value_or(PageLayout{}).focus_name << "\n"
            << Page(key);
    }

    // How a user ends the sign-in form.
    enum class Submit { kButton, kEnter };

    // Signs in through the form as its user does: into the name field, the password after it
    // with Tab, and then the Sign In button, reached with Tab and pressed with Space, or Enter.
    // Keys only, once the name field has the focus: they reach the page in order.
    void SignIn(const std::string& login, const std::string& password,
                Submit submit = Submit::kButton) {
        // The main window in its column first: the form lies where the window does.
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                return MainWindow().has_value() &&
                       ElementBox("MAINVIEW", "input[form=signin][name=name]").has_value();
            },
            60s))
            << name_ << "'s sign-in form did not show";
        ASSERT_NO_FATAL_FAILURE(KeepPicture("sign_in_form"));
        ASSERT_NO_FATAL_FAILURE(FocusField("MAINVIEW", "signin", "name"));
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
            << name_ << " is not signed in: " << Page("MAINVIEW") << "\n"
            << SignInSteps() << LogTail();
    }

    // The presence menu of the top band's status link: Online, Busy, Away and Hidden, in rows of
    // equal height.
    std::optional<driver::ShownWindow> OpenPresenceMenu() {
        return OpenMenu([&]() -> std::optional<platform::ScreenPoint> {
            const std::optional<platform::Rect> link =
                FindElement("MAINTOP", "a[href=STATUS]", 30s);
            return link ? std::optional<platform::ScreenPoint>(
                              {(link->left + link->right) / 2, (link->top + link->bottom) / 2})
                        : std::nullopt;
        });
    }

    // Sign Out, from the menu bar's File menu.
    void SignOut(const std::string& step) {
        const std::optional<driver::ShownWindow> file = OpenMainMenu("File", step);
        ASSERT_TRUE(file.has_value()) << name_ << "'s File menu did not open";
        ASSERT_TRUE(ClickEntryNamed(*file, "Sign Out")) << name_ << "'s File menu has no Sign Out";
    }

    // Asks that login to become a contact: Add Contact from the Activity menu, the login into the
    // form that opens below the list, and the form's Add Contact button, reached with Tab past
    // Cancel and pressed with Space: a click could reach the page ahead of the keys typed before
    // it, and send the form without them.
    void AskToAdd(const std::string& login) {
        const std::optional<driver::ShownWindow> menu =
            OpenMainMenu("Activity", "05_activity_menu");
        ASSERT_TRUE(menu.has_value()) << name_ << "'s Activity menu did not open";
        ASSERT_TRUE(ClickEntryNamed(*menu, "Add Contact"))
            << name_ << "'s Activity menu has no Add Contact";
        ASSERT_NO_FATAL_FAILURE(FocusField("MAINVIEW", "addcontact", "did"));
        ASSERT_TRUE(driver::TypeText(login));
        ASSERT_NO_FATAL_FAILURE(KeepPicture("05_add_contact"));
        ASSERT_TRUE(driver::TypeText("\t\t "));
    }

    // Accepts the contact request the list shows: the first of the two links of its row.
    void AcceptRequest() {
        ASSERT_TRUE(FindElement("MAINVIEW", "a[href^=AC:]").has_value())
            << name_ << " was asked nothing: " << Page("MAINVIEW");
        ASSERT_NO_FATAL_FAILURE(KeepPicture("05_request"));
        ASSERT_TRUE(ClickElement("MAINVIEW", "a[href^=AC:]",
                                 [&] { return !Shows("MAINVIEW", "href=\"AC:"); }))
            << name_ << "'s request stayed: " << Page("MAINVIEW");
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
    // is given the keys as one would give them, with the pointer over it. Its location field
    // takes the path typed after Control+L; on a busy machine keys typed before the field is up
    // are lost, so the path is typed again. Then its Open (or Save) button.
    void ChooseInChooser(const driver::ShownWindow& chooser, const std::string& path,
                         const std::function<bool()>& chosen, const std::string& step) {
        const auto accept = [&](std::chrono::milliseconds within) {
            std::optional<platform::Rect> button;
            driver::RunUntil(
                [&] {
                    return (button = FindWidget("button[label=Open]", 0s, chooser.id)) ||
                           (button = FindWidget("button[label=Save]", 0s, chooser.id));
                },
                within);
            return button;
        };
        bool done = false;
        for (int typed = 0; typed < 3 && !done; ++typed) {
            const std::optional<platform::Rect> button = accept(30s);
            ASSERT_TRUE(button.has_value()) << name_ << "'s chooser shows no Open or Save";
            ASSERT_TRUE(driver::MovePointer(MiddleOf(*button)));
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
            // The first click may only close the list of completions that the typed path
            // opened.
            for (int attempt = 0; attempt < 2 && !done; ++attempt) {
                const std::optional<platform::Rect> again = accept(10s);
                ASSERT_TRUE(again.has_value()) << name_ << "'s chooser lost its Open button";
                ASSERT_TRUE(driver::Click(MiddleOf(*again)));
                done = driver::RunUntil(chosen, 10s);
            }
        }
        ASSERT_TRUE(done) << name_ << "'s chooser did not take " << path;
    }

    // The topmost window of the copy that shows a button of that label: the message box it
    // opened, for "OK", "Yes" or "No"; nullopt when none does within the bound.
    std::optional<driver::ShownWindow> WindowWithButton(const std::string& label,
                                                        std::chrono::milliseconds within = 30s) {
        std::optional<driver::ShownWindow> found;
        driver::RunUntil(
            [&] {
                const std::vector<driver::ShownWindow> shown = Windows();
                for (auto at = shown.rbegin(); at != shown.rend() && !found; ++at) {
                    if (WidgetOnScreen("button[label=" + label + "]", at->id)) {
                        found = *at;
                    }
                }
                return found.has_value();
            },
            within);
        return found;
    }

    // Clicks the button of that label of the message box that shows one, until the box has gone:
    // a click that a busy machine lost is made again.
    bool AnswerBox(const std::string& label) {
        const std::optional<driver::ShownWindow> box = WindowWithButton(label);
        if (!box) {
            ADD_FAILURE() << name_ << " shows no box with " << label << "; its windows:\n"
                          << WindowsTraced();
            return false;
        }
        const auto gone = [&] {
            return std::ranges::none_of(
                Windows(), [&](const driver::ShownWindow& window) { return window.id == box->id; });
        };
        if (ClickWidget("button[label=" + label + "]", gone, box->id)) {
            return true;
        }
        ADD_FAILURE() << name_ << "'s box " << box->id << " stayed; its windows:\n"
                      << WindowsTraced();
        return false;
    }

    // Each shown window of the copy with the widgets it traced last, for a failure's message.
    std::string WindowsTraced() const {
        std::string shown;
        for (const driver::ShownWindow& window : Windows()) {
            shown += std::to_string(window.id) + " at " + std::to_string(window.area.left) + "," +
                     std::to_string(window.area.top) + " " + std::to_string(window.area.Width()) +
                     "x" + std::to_string(window.area.Height()) + ":\n" + WidgetsOf(window.id);
        }
        return shown;
    }

    // What the window traced of its widgets last, for a failure's message.
    std::string WidgetsOf(unsigned long window) const {
        std::ifstream in(Trace() / ("WINDOW_" + std::to_string(window) + ".layout"),
                         std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path Trace() const { return folder_.Path() / "pages"; }
    std::filesystem::path LogFile() const { return folder_.Path() / "program.log"; }
    // The prefix of the sanitizers' report files, to which each process adds its id.
    std::filesystem::path SanitizerReports() const { return folder_.Path() / "sanitizer"; }

    // The copy's wait status once it has ended; nullopt while it runs.
    std::optional<int> Reaped() const {
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == pid_ ? std::optional<int>(status) : std::nullopt;
    }

    // Fails the test when the copy, now ended with that wait status, was ended by a signal or
    // left a sanitizer's report (from it or a process it started); each report is told once.
    void CheckEnd(int status) {
        pid_ = -1;
        if (WIFSIGNALED(status)) {
            ADD_FAILURE() << name_ << " was ended by signal " << WTERMSIG(status) << " ("
                          << strsignal(WTERMSIG(status)) << ")\n"
                          << LogTail();
        }
        const std::string prefix = SanitizerReports().filename().string() + ".";
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
            if (!entry.path().filename().string().starts_with(prefix)) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string report{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
            ADD_FAILURE() << name_ << " left a sanitizer's report (" << entry.path().filename()
                          << "):\n"
                          << report.substr(0, 16000);
            std::filesystem::remove(entry.path());
        }
    }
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
        << bob.Page("MAINVIEW") << "\n"
        << alice.SignInSteps() << bob.SignInSteps() << alice.LogTail() << bob.LogTail();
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
        << carol.Page("MAINVIEW") << "\n"
        << alice.SignInSteps() << carol.SignInSteps() << alice.LogTail() << carol.LogTail();
}

// The middle of the contact's row, once the list shows the contact online; nullopt when it does
// not within the bound.
inline std::optional<platform::ScreenPoint> OnlineRow(const RunningCopy& copy,
                                                      const std::string& name) {
    std::optional<platform::Rect> row;
    driver::RunUntil(
        [&] {
            return ShowsContactAs(copy, name, "ONLINE") &&
                   (row = copy.ElementBox("MAINVIEW", "a[class=row][text^=" + name + "]"))
                       .has_value();
        },
        60s);
    return row ? std::optional<platform::ScreenPoint>(
                     {(row->left + row->right) / 2, (row->top + row->bottom) / 2})
               : std::nullopt;
}

}  // namespace torvex::e2e
