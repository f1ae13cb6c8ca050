// Offline messages between copies of the real program in their windows: alice writes to bob
// while he is signed out, and bob reads and deletes the messages when he is back.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/chat_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The offline-messages page's delete buttons.
constexpr uint32_t kDeleteRed = 0xB03A2E;

// How many offline messages the service keeps for the login.
int StoredFor(const test::LocalServiceProcess& service, const std::string& login) {
    std::istringstream counts(service.ControlGet("counts?login=" + login));
    int contacts = 0;
    int sent = 0;
    int received = 0;
    int messages = -1;
    counts >> contacts >> sent >> received >> messages;
    return messages;
}

// The body of the last request of that operation that reached the service.
std::string LastBody(const test::LocalServiceProcess& service, const std::string& operation) {
    std::istringstream bodies(service.ControlGet("requests?operation=" + operation));
    std::string body;
    std::string last;
    while (std::getline(bodies, body)) {
        last = body;
    }
    return last;
}

// An AID as a form carries it: its "-" percent-encoded.
std::string FormValue(std::string aid) {
    for (size_t at = aid.find('-'); at != std::string::npos; at = aid.find('-', at)) {
        aid.replace(at, 1, "%2d");
    }
    return aid;
}

// The session id the service holds for the login.
std::string SidOf(const test::LocalServiceProcess& service, const std::string& login) {
    const std::string session = service.ControlGet("session?login=" + login);
    return session.substr(session.find(' ') + 1);
}

void KeepWindowPicture(const driver::ShownWindow& window, const std::string& step) {
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        window.area, test::ArtifactPath("e2e_offline_" + step + ".png").string()));
}

// Where the list's window goes: at the right edge of the screen, clear of the main windows' menus
// and of the top band's count.
constexpr int kListLeft = 1280 - 600;

// Once the top band counts that many messages, a click on the count opens the list.
void OpenOfflineMessages(RunningCopy& copy, int count, std::optional<driver::ShownWindow>& list) {
    const std::string counted = "<b>" + std::to_string(count) + " Offline Messages</b>";
    ASSERT_TRUE(driver::RunUntil([&] { return copy.Shows("MAINTOP", counted); }, 30s))
        << copy.Page("MAINTOP");
    ASSERT_NO_FATAL_FAILURE(copy.KeepPicture("offline_count_" + std::to_string(count)));
    list = copy.OpenMenu([&]() -> std::optional<platform::ScreenPoint> {
        const std::optional<platform::Rect> link = copy.FindElement("MAINTOP", "a[href=OM]", 30s);
        return link ? std::optional<platform::ScreenPoint>(
                          {(link->left + link->right) / 2, (link->top + link->bottom) / 2})
                    : std::nullopt;
    });
    if (!list) {
        copy.KeepPicture("offline_count_missed");
    }
    ASSERT_TRUE(list.has_value()) << "the count opened no window";
    // The list goes where it covers none of the main windows' menus.
    const platform::ScreenPoint place{kListLeft, 0};
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            for (const driver::ShownWindow& window : copy.Windows()) {
                if (window.id == list->id && window.area.left == place.x &&
                    window.area.top == place.y) {
                    list = window;
                    return true;
                }
            }
            driver::MoveWindow(list->id, place);
            return false;
        },
        20s));
}

// Closes the list's window with Close, the only entry of its File menu, and waits until it is
// gone.
void CloseList(RunningCopy& copy, const driver::ShownWindow& list) {
    const std::optional<driver::ShownWindow> file = copy.OpenMenu([&] {
        return std::optional<platform::ScreenPoint>({list.area.left + 20, list.area.top + 12});
    });
    ASSERT_TRUE(file.has_value()) << "the list's File menu did not open";
    ASSERT_TRUE(driver::Click({file->area.left + 40, file->area.top + 16}));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            const std::vector<driver::ShownWindow> shown = copy.Windows();
            return std::none_of(shown.begin(), shown.end(),
                                [&](const driver::ShownWindow& w) { return w.id == list.id; });
        },
        20s))
        << "the list's window stayed";
}

// Waits until the window shows no patch of that colour any more.
bool ShowsNoMore(const driver::ShownWindow& window, uint32_t colour) {
    return driver::RunUntil([&] { return !driver::FindColour(window.area, colour); }, 20s);
}

// Alice and bob in each other's lists.
using OfflineMessagesE2eTest = ScenarioTest;

TEST_F(OfflineMessagesE2eTest, BobReadsAndDeletesWhatAliceWroteWhileHeWasAway) {
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));
    const std::optional<driver::ShownWindow> chat = OpenChatWith(alice, "Bob", 0);
    ASSERT_TRUE(chat.has_value()) << "alice's chat window did not open: " << alice.Page("MAINVIEW");

    // Bob signs out; alice's window says that her lines now go as offline messages.
    ASSERT_TRUE(driver::RunUntil([&] { return bob.MainWindow().has_value(); }, 20s));
    ASSERT_NO_FATAL_FAILURE(bob.SignOut("offline_01_file_menu"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return alice.Shows("IMVIEW", "STATE_OFFLINE.BMP") &&
                   alice.Shows("IMVIEW", "Your Contact is Offline.");
        },
        60s))
        << alice.Page("IMVIEW");
    ASSERT_NO_FATAL_FAILURE(SendLine(alice, *chat, "call me later", "call me later"));
    ASSERT_TRUE(driver::RunUntil([&] { return StoredFor(service, "bob") == 1; }, 30s));
    KeepWindowPicture(*chat, "02_written_alice");
    // The line went as its user's session to bob's account, as the chat window's rich text in
    // base64, every value of the form percent-encoded.
    const std::string alice_aid = FormValue(service.ControlGet("aid?login=alice"));
    const std::string bob_aid = FormValue(service.ControlGet("aid?login=bob"));
    EXPECT_EQ(LastBody(service, "send_offline_message"),
              "sid=" + SidOf(service, "alice") + "&aid=" + alice_aid + "&caid=" + bob_aid +
                  "&msgdata=e1xydGYxXGFuc2lcYW5zaWNwZzEyNTJcZGVmZjBcZGVmbGFuZzEwMzN7XGZvbnR0Ymx7X"
                  "GYwXGZuaWxcZmNoYXJzZXQwIEFyaWFsO319DQpcdmlld2tpbmQ0XHVjMVxwYXJkXGYwXGZzMjAgY2F"
                  "sbCBtZSBsYXRlclxwYXINCn0NCg%3d%3d");

    // Bob is back: the top band counts one message, and its count opens the list.
    ASSERT_NO_FATAL_FAILURE(bob.SignIn("bob", "secret2")) << bob.Page("MAINTOP");
    std::optional<driver::ShownWindow> list;
    ASSERT_NO_FATAL_FAILURE(OpenOfflineMessages(bob, 1, list));
    ASSERT_TRUE(driver::RunUntil([&] { return bob.Shows("OFFLINEMSG", "call me later"); }, 30s))
        << bob.Page("OFFLINEMSG");
    EXPECT_TRUE(bob.Shows("OFFLINEMSG", ">alice<"));
    KeepWindowPicture(*list, "04_list_bob");
    const std::string message_id = test::Between(bob.Page("OFFLINEMSG"), "href=\"D:", "\"");
    ASSERT_FALSE(message_id.empty()) << bob.Page("OFFLINEMSG");

    // Bob deletes it; the list and the service agree, and the request named that message alone.
    ASSERT_TRUE(bob.ClickElement("OFFLINEMSG", "a[href=D:" + message_id + "]", [&] {
        return !bob.Shows("OFFLINEMSG", "call me later") && StoredFor(service, "bob") == 0;
    })) << bob.Page("OFFLINEMSG");
    EXPECT_EQ(LastBody(service, "delete_offline_message"),
              "sid=" + SidOf(service, "bob") + "&msgid=" + message_id);
    EXPECT_TRUE(ShowsNoMore(*list, kDeleteRed));
    KeepWindowPicture(*list, "05_deleted_bob");
    // The list's window is the largest of bob's: it goes, so that his main window is his largest.
    ASSERT_NO_FATAL_FAILURE(CloseList(bob, *list));

    // Away again, bob gets two more; Delete All asks, and on Yes empties the list.
    ASSERT_TRUE(driver::RunUntil([&] { return bob.MainWindow().has_value(); }, 20s));
    ASSERT_NO_FATAL_FAILURE(bob.SignOut("offline_06_file_menu"));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("IMVIEW", "STATE_OFFLINE.BMP"); }, 60s))
        << alice.Page("IMVIEW");
    ASSERT_NO_FATAL_FAILURE(SendLine(alice, *chat, "second line", "second line"));
    ASSERT_NO_FATAL_FAILURE(SendLine(alice, *chat, "third line", "third line"));
    ASSERT_TRUE(driver::RunUntil([&] { return StoredFor(service, "bob") == 2; }, 30s));
    ASSERT_NO_FATAL_FAILURE(bob.SignIn("bob", "secret2")) << bob.Page("MAINTOP");
    ASSERT_NO_FATAL_FAILURE(OpenOfflineMessages(bob, 2, list));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return bob.Shows("OFFLINEMSG", "second line") && bob.Shows("OFFLINEMSG", "third line");
        },
        30s))
        << bob.Page("OFFLINEMSG");
    KeepWindowPicture(*list, "07_two_bob");
    const std::vector<driver::ShownWindow> before_box = bob.Windows();
    ASSERT_TRUE(bob.ClickElement("OFFLINEMSG", "a[href=DELALL]", [&] {
        return bob.Page("OFFLINEMSG.box") == "Do you wish to delete all your Offline Messages?";
    })) << bob.Page("OFFLINEMSG.box");
    std::optional<driver::ShownWindow> box;
    ASSERT_TRUE(
        driver::RunUntil([&] { return (box = bob.NewWindow(before_box)).has_value(); }, 20s));
    KeepWindowPicture(*box, "08_question_bob");
    // Yes is the right one of the box's two buttons along its foot.
    ASSERT_TRUE(driver::Click({box->area.right - box->area.Width() / 4, box->area.bottom - 18}));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return !bob.Shows("OFFLINEMSG", "second line") &&
                   !bob.Shows("OFFLINEMSG", "third line") && StoredFor(service, "bob") == 0;
        },
        30s))
        << bob.Page("OFFLINEMSG");
    EXPECT_TRUE(ShowsNoMore(*list, kDeleteRed));
    EXPECT_EQ(LastBody(service, "delete_all_offline_messages"),
              "sid=" + SidOf(service, "bob") + "&aid=" + bob_aid);
    KeepWindowPicture(*list, "09_emptied_bob");
    EXPECT_TRUE(bob.Shows("MAINTOP", "<b>0 Offline Messages</b>")) << bob.Page("MAINTOP");

    // Esc closes alice's chat window.
    ASSERT_TRUE(driver::Click({chat->area.left + 80, chat->area.bottom - 72}));
    ASSERT_TRUE(driver::TypeText("\x1b"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            const std::vector<driver::ShownWindow> shown = alice.Windows();
            return std::none_of(shown.begin(), shown.end(),
                                [&](const driver::ShownWindow& w) { return w.id == chat->id; });
        },
        20s))
        << "Esc left alice's chat window open";
}

}  // namespace
}  // namespace torvex
