// The other networks' chat window in the program on the desktop, with the tests' protocol plug-in
// as the network: a contact's message opens the window, an answer typed there reaches the
// plug-in, a conference is joined and left, and a network that signed out gets nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/app_core.h"
#include "im/im_account.h"
#include "im/plugin_interface.h"
#include "platform/desktop/desktop_ui_platform.h"
#include "platform/message_box.h"
#include "shell/main_frame.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/test_plugin_control.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;
using ::testing::HasSubstr;

constexpr int32_t kYahoo = 1;
constexpr uint32_t kLinkBlue = 0x3A5FA8;

// The program on the desktop with a lock and a window place of the test's own.
class ChatDesktopEnvironment : public AppEnvironment {
public:
    ChatDesktopEnvironment(platform::UiPlatform& ui, test::FakeCoreEnvironment& core,
                           std::filesystem::path lock)
        : AppEnvironment(ui, core), lock_(std::move(lock)) {}

    std::unique_ptr<platform::InstanceLock> LockInstance() override {
        return platform::InstanceLock::Acquire(lock_);
    }
    platform::WindowPlace TakeWindowPlace() override {
        return platform::TakeWindowPlace(lock_.parent_path());
    }

private:
    std::filesystem::path lock_;
};

class ImChatDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the chat window needs one (run under xvfb-run)";
        }
        // The program reads where to trace its pages once: one folder for every test here.
        std::filesystem::remove_all(Trace());
        std::filesystem::create_directories(Trace());
        setenv("TORVEX_PAGE_TRACE", Trace().c_str(), 1);
        // The program loads its plug-ins from beside itself: there the tests' own, the very
        // library the test drives.
        std::filesystem::create_directory_symlink(TORVEX_TEST_PLUGIN_DIR,
                                                  core_env.ProgramFolder() + "/plugins");
        plugin.TakeCalls();
        ASSERT_TRUE(app.InitInstance());
        core = app.GetCore();
        ASSERT_TRUE(test::AppCoreProbe::StartWorker(*core));
        core->StartImNetworks();
        ASSERT_TRUE(core->SignInImNetwork(kYahoo, "me", "secret", false));
        ASSERT_TRUE(Expect([&] {
            std::lock_guard lock(core->ImNetworkLock());
            const ImNetworkSlot* slot = core->GetImNetworkSlot(kYahoo);
            return slot != nullptr && slot->state == IMSLOT_SIGNED_IN;
        }));
        // The sign-in's contact list has arrived when a report made after it is done.
        plugin.Sync();
        ASSERT_TRUE(Expect([&] {
            std::lock_guard lock(core->ImNetworkLock());
            ImAccount* account = core->GetImNetworkSlot(kYahoo)->account.get();
            std::lock_guard lists(account->ListLock());
            return account->FindContact("ann") != nullptr && account->FindContact("bob") != nullptr;
        }));
    }

    void TearDown() override {
        if (core != nullptr) {
            core->StopImNetworks();
            app.GetMainWindow()->Exit();
            ui.GetLoop().Run();
            app.ExitInstance();
        }
    }

    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 20s); }

    static std::filesystem::path Trace() {
        static const testing::TempFolder traces;
        return traces.Path() / "trace";
    }

    std::string Page(const std::string& key) const {
        std::ifstream in(Trace() / (key + ".html"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Every call the program made into the plug-in so far.
    const std::vector<std::string>& Calls() {
        for (std::string& call : plugin.TakeCalls()) {
            calls.push_back(std::move(call));
        }
        return calls;
    }
    bool Called(const std::string& start) {
        for (const std::string& call : Calls()) {
            if (call.starts_with(start)) {
                return true;
            }
        }
        return false;
    }

    // A window of this process that was not shown before, moved to the place given.
    std::optional<driver::ShownWindow> NewWindow(platform::ScreenPoint place) {
        for (const driver::ShownWindow& window : driver::ShownWindowsOfProcess(getpid())) {
            if (known.contains(window.id) || window.area.Width() < 400) {
                continue;
            }
            if (window.area.left != place.x || window.area.top != place.y) {
                driver::MoveWindow(window.id, place);
                return std::nullopt;
            }
            known.insert(window.id);
            return window;
        }
        return std::nullopt;
    }

    void Remember(const std::vector<driver::ShownWindow>& windows) {
        for (const driver::ShownWindow& window : windows) {
            known.insert(window.id);
        }
    }

    bool TypeInto(const driver::ShownWindow& window, const std::string& text) {
        // The input box lies above the status line at the window's bottom.
        const platform::Rect& area = window.area;
        return driver::FocusWindow(window.id) &&
               driver::Click({area.left + 60, area.bottom - 70}) && driver::TypeText(text);
    }

    testing::TempFolder folder;
    test::FakeCoreEnvironment core_env;
    platform::DesktopUiPlatform ui;
    ChatDesktopEnvironment environment{ui, core_env, folder.Path() / "instance.lock"};
    App app{environment};
    AppCore* core = nullptr;
    test::TestPlugin plugin{TORVEX_TEST_PLUGIN_DIR, kYahoo};
    std::vector<std::string> calls;
    std::set<unsigned long> known;
};

TEST_F(ImChatDesktopTest, AMessageOpensTheChatAndTheAnswerReachesTheNetwork) {
    Remember(driver::ShownWindowsOfProcess(getpid()));
    const MessageReportRecord hello{"ann", "hello from <b>ann</b>", 0, 0, nullptr};
    ASSERT_EQ(plugin.Report("QCS/Message/Received", &hello), 1);
    std::optional<driver::ShownWindow> chat;
    ASSERT_TRUE(Expect([&] { return (chat = NewWindow({40, 40})).has_value(); }));
    ASSERT_TRUE(
        Expect([&] { return Page("IMTRANSCRIPTSVC").find("hello from") != std::string::npos; }));
    EXPECT_THAT(Page("IMTRANSCRIPTSVC"), HasSubstr("ann said:"));
    // Yahoo's tags other than FONT are its markup, not text.
    EXPECT_THAT(Page("IMTRANSCRIPTSVC"), HasSubstr("hello from ann"));
    EXPECT_THAT(Page("IMVIEWSVC"), HasSubstr("STATE_ONLINE.BMP"));
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(chat->area, test::ArtifactPath("im_chat_message.png")));

    // Typing sends one notice, Enter the line, in Yahoo's text. The input box has the keyboard
    // as the window opens: no click into it comes first.
    ASSERT_TRUE(driver::FocusWindow(chat->id));
    ASSERT_TRUE(driver::TypeText("hi ann\r"));
    ASSERT_TRUE(Expect([&] { return Called("/SendMsg"); }));
    EXPECT_TRUE(Called("/UserIsTyping"));
    std::string sent;
    for (const std::string& call : Calls()) {
        if (call.starts_with("/SendMsg")) {
            sent = call;
        }
    }
    EXPECT_THAT(sent, HasSubstr("{ann,"));
    EXPECT_THAT(sent, HasSubstr("<font face=\""));
    EXPECT_THAT(sent, HasSubstr("\">hi ann"));
    ASSERT_TRUE(
        Expect([&] { return Page("IMTRANSCRIPTSVC").find("me said:") != std::string::npos; }));
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(chat->area, test::ArtifactPath("im_chat_answer.png")));

    // Signed out by the network with reason 0, the window stays and sends nowhere.
    const SignoutReportRecord gone{0, "bye"};
    plugin.Report("QCS/Signout", &gone);
    ASSERT_TRUE(Expect([&] {
        std::lock_guard lock(core->ImNetworkLock());
        return core->GetImNetworkSlot(kYahoo)->state == IMSLOT_SIGNED_OUT;
    }));
    Calls();
    calls.clear();
    ASSERT_TRUE(TypeInto(*chat, "anyone\r"));
    ASSERT_TRUE(
        Expect([&] { return Page("IMTRANSCRIPTSVC").find("anyone") != std::string::npos; }));
    plugin.Sync();
    for (const std::string& call : Calls()) {
        EXPECT_FALSE(call.starts_with("/SendMsg") || call.starts_with("/UserIsTyping")) << call;
    }
}

TEST_F(ImChatDesktopTest, AConferenceIsJoinedAndLeft) {
    Remember(driver::ShownWindowsOfProcess(getpid()));
    const ConfInviteRecord invite{"conf-7", "ann", "join us"};
    ASSERT_EQ(plugin.Report("QCS/Conf/Invite", &invite), 1);
    std::optional<driver::ShownWindow> conference;
    ASSERT_TRUE(Expect([&] { return (conference = NewWindow({40, 40})).has_value(); }));
    ASSERT_TRUE(Expect([&] { return Page("IMVIEWSVC").find("ACCEPT") != std::string::npos; }));
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(conference->area,
                                          test::ArtifactPath("im_conference_invited.png")));

    // Accept is the first link of the header, left of Reject.
    const platform::Rect& area = conference->area;
    std::optional<platform::ScreenPoint> accept;
    ASSERT_TRUE(Expect([&] {
        accept =
            driver::FindColour({area.left, area.top, area.right, area.top + 70}, kLinkBlue, 24);
        return accept.has_value();
    }));
    ASSERT_TRUE(driver::FocusWindow(conference->id));
    ASSERT_TRUE(driver::Click({accept->x + 3, accept->y + 3}));
    ASSERT_TRUE(Expect([&] { return Called("/ConfAccept conf-7"); }));
    ASSERT_TRUE(Expect([&] { return Page("IMVIEWSVC").find("ACCEPT") == std::string::npos; }));

    const ConfEventRecord joined{3, "conf-7", "bob", nullptr};
    plugin.Report("QCS/Conf/Event", &joined);
    const MessageReportRecord hello{"bob", "hello all", 0, 0, "conf-7"};
    plugin.Report("QCS/Message/Received", &hello);
    ASSERT_TRUE(Expect([&] {
        const std::string transcript = Page("IMTRANSCRIPTSVC");
        return transcript.find("bob has joined the conference") != std::string::npos &&
               transcript.find("hello all") != std::string::npos;
    }));
    ASSERT_TRUE(Expect([&] { return Page("IMVIEWSVCWHO").find("bob") != std::string::npos; }));
    ASSERT_TRUE(TypeInto(*conference, "hi both\r"));
    ASSERT_TRUE(Expect([&] { return Called("/SendConfIm conf-7"); }));
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(conference->area,
                                          test::ArtifactPath("im_conference_joined.png")));

    // Escape asks whether to leave; Yes leaves the conference and closes the window.
    driver::SeenMessageBox seen;
    driver::AnswerNextMessageBox(platform::kAnswerYes, seen, 20s);
    ASSERT_TRUE(driver::FocusWindow(conference->id));
    ASSERT_TRUE(driver::TypeText("\x1b"));
    ASSERT_TRUE(Expect([&] { return Called("/ConfExit conf-7"); }));
    EXPECT_TRUE(seen.answered);
    EXPECT_EQ(seen.text, "Leave this Conference.");
    EXPECT_TRUE(Expect([&] {
        for (const driver::ShownWindow& window : driver::ShownWindowsOfProcess(getpid())) {
            if (window.id == conference->id) {
                return false;
            }
        }
        return true;
    }));
}

}  // namespace
}  // namespace torvex
