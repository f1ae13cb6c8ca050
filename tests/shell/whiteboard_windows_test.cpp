// Whiteboards between the programs of alice, bob and carol, without a display, each program as
// it runs: its core with the whiteboard sessions, its main window handing the core's events to
// the window manager, and the whiteboard windows with their header pages as the program registers
// them. The documents one core sends are carried to the contact's program and read there as its
// peer agent hands them over, from the contact's own address.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/screen_cores/whiteboard_screen_core.h"
#include "commands/incoming_message_command.h"
#include "commands/incoming_notify_command.h"
#include "core/app_core.h"
#include "foundation/message_strings.h"
#include "platform/headless/headless_drawing_canvas.h"
#include "platform/headless/headless_html_view.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_skin.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "presence/notify_documents.h"
#include "presence/peer_message_command.h"
#include "service/web_operations.h"
#include "shell/chat_keys.h"
#include "shell/program_templates.h"
#include "shell/window_manager.h"
#include "tests/shell/main_window_fixture.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/shipped_templates_test.h"
#include "tests/support/temp_folder.h"
#include "transfer/ui/wb_window.h"
#include "transfer/whiteboard_table.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// One document carried: who sent it to whom, and its family ("WBREQUEST").
struct Carried {
    std::string from;
    std::string to;
    std::string family;
};

// The family of a peer document: the name of its root's first child.
std::string FamilyOf(const std::string& body) {
    const std::size_t start = body.find('<', 1) + 1;
    return body.substr(start, body.find('>', start) - start);
}

// The core, its worker's commands run at once; the documents it sends to contacts are kept
// until the test carries them.
class CarryingCore : public AppCore {
public:
    using AppCore::AppCore;

    std::deque<std::unique_ptr<PeerMessageCommand>> outbox;

private:
    bool Post(std::unique_ptr<CoreCommand> command) override {
        if (command->GetType() == CMD_SEND_PEER_MESSAGE) {
            outbox.emplace_back(static_cast<PeerMessageCommand*>(command.release()));
        } else {
            DispatchCommand(std::move(command));
        }
        return true;
    }
};

// An html view that is listed while it is open.
class ListedView : public platform::HeadlessHtmlView {
public:
    explicit ListedView(std::set<platform::HeadlessHtmlView*>& open) : open_(open) {
        open_.insert(this);
    }
    ~ListedView() override { open_.erase(this); }

private:
    std::set<platform::HeadlessHtmlView*>& open_;
};

class ListingToolkit : public platform::HeadlessUiToolkit {
public:
    std::unique_ptr<platform::HtmlView> CreateHtmlView() override {
        return std::make_unique<ListedView>(open_views);
    }
    std::set<platform::HeadlessHtmlView*> open_views;
};

// The program's whiteboard window, filed under its session key while it is open.
class FiledBoard : public WBWindow {
public:
    FiledBoard(std::map<std::string, WBWindow*>& open, WhiteboardCore& core,
               platform::UiToolkit& toolkit, platform::Loop& loop, ScreenWindows& windows)
        : WBWindow(core, toolkit, loop, windows), open_(open) {}
    ~FiledBoard() override {
        if (const auto filed = open_.find(key_); filed != open_.end() && filed->second == this) {
            open_.erase(filed);
        }
    }

    void SetSession(const std::string& key, uint32_t sender_number) override {
        key_ = key;
        open_[key] = this;
        WBWindow::SetSession(key, sender_number);
    }

private:
    std::map<std::string, WBWindow*>& open_;
    std::string key_;
};

// One user's program.
class Program {
public:
    Program(std::string login, std::string address) : login(std::move(login)) {
        source.address = std::move(address);
        source.port = 5060;
        AppCoreProbe::Profile(core).login_id = this->login;
        core.SetConfigurationTexts(test::SiteTexts());
        manager.Screens().RegisterFactory(
            "WBTOP", [this] { return std::make_unique<WbTopScreen>(view, &GetProgramTemplate); });
        manager.SetWhiteboardFactory([this]() -> std::unique_ptr<WBFrame> {
            ++boards_made;
            return std::make_unique<FiledBoard>(boards, view, toolkit, loop, manager);
        });
        EXPECT_TRUE(manager.CreateMainFrame(false));
        loop.RunPending();
    }

    std::string Cid() const { return "c-" + login; }

    // The other as a contact, online at its own address.
    void AddContact(const Program& other) { AddContact(other.login, other.source.address); }
    void AddContact(const std::string& contact_login, const std::string& address) {
        auto contact = std::make_unique<ContactRecord>();
        contact->login_id = contact_login;
        contact->cid = "c-" + contact_login;
        contact->aid = "A-" + contact_login;
        contact->first_name = contact_login;
        contact->last_name = "Smith";
        contact->display_name = contact_login;
        contact->presence = 1;
        contact->ip = address;
        contact->port = 5060;
        AppCoreProbe::Store(core).contacts.push_back(std::move(contact));
    }

    // A document from the contact of that login, as the peer agent hands it over.
    void Receive(const std::string& body, const std::string& from_login, const PeerSource& from) {
        core.DispatchCommand(std::make_unique<IncomingMessageCommand>(body, from_login, from));
    }

    // The board shared with the contact of that login; fails the test when none is open.
    WBWindow& Board(const Program& peer) {
        const auto open = boards.find(ConversationKeyWith(peer));
        EXPECT_NE(open, boards.end()) << login << " has no board with " << peer.login;
        return *open->second;
    }
    bool HasBoard(const Program& peer) const {
        return boards.count(ConversationKeyWith(peer)) != 0;
    }
    int32_t State(const Program& peer) { return core.GetWBSessionState(ConversationKeyWith(peer)); }
    std::string ConversationKeyWith(const Program& peer) const {
        return ConversationKey(login, peer.login);
    }

    // The header page of the board shared with the contact of that login, by the name it shows;
    // null when no open page shows it.
    platform::HeadlessHtmlView* Header(const std::string& contact_login) {
        for (platform::HeadlessHtmlView* view : toolkit.open_views) {
            if (view->html().find(contact_login + " Smith") != std::string::npos) {
                return view;
            }
        }
        return nullptr;
    }
    std::string HeaderText(const std::string& contact_login) {
        platform::HeadlessHtmlView* header = Header(contact_login);
        return header != nullptr ? header->html() : std::string();
    }

    const std::string login;
    PeerSource source;
    platform::HeadlessLoop loop{[] { return std::chrono::steady_clock::time_point{}; }};
    ListingToolkit toolkit;
    platform::HeadlessSkin skin;
    test::FakeCoreEnvironment environment;
    CarryingCore core{environment};
    std::map<std::string, WBWindow*> boards;
    int boards_made = 0;
    // Before the manager, which it only keeps a reference to: the windows use it until they go.
    WhiteboardScreenCore view{core, manager, loop};
    WindowManager manager{loop, toolkit, core, skin};
};

class WhiteboardWindowsTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        LoadStrings();
        NameProgramTemplates(templates);
        for (Program* program : {&alice, &bob, &carol}) {
            for (Program* other : {&alice, &bob, &carol}) {
                if (other != program) {
                    program->AddContact(*other);
                }
            }
        }
    }

    void TearDown() override { ForgetProgramTemplates(templates); }

    // Runs the programs and carries their documents until none has anything left to do.
    void Settle() {
        for (bool busy = true; busy;) {
            busy = false;
            for (Program* program : programs_) {
                busy = program->loop.RunPending() > 0 || busy;
            }
            for (Program* from : programs_) {
                while (!from->core.outbox.empty()) {
                    const std::unique_ptr<PeerMessageCommand> message =
                        std::move(from->core.outbox.front());
                    from->core.outbox.pop_front();
                    Program* to = ProgramOf(message->target);
                    carried.push_back({from->login, to != nullptr ? to->login : message->target,
                                       FamilyOf(message->body)});
                    if (to != nullptr) {
                        to->Receive(message->body, from->login, from->source);
                    }
                    busy = true;
                }
            }
        }
    }

    Program* ProgramOf(const std::string& cid) {
        for (Program* program : programs_) {
            if (program->Cid() == cid) {
                return program;
            }
        }
        return nullptr;
    }

    // The user of `from` chooses Start Whiteboard Session on the row of `to`.
    void Start(Program& from, const Program& to) {
        from.manager.ShowWhiteboard(to.Cid());
        Settle();
    }

    // The invited user clicks Accept in the header of the board shared with `inviter`.
    void Accept(Program& invited, const Program& inviter) {
        platform::HeadlessHtmlView* header = invited.Header(inviter.login);
        ASSERT_NE(header, nullptr) << invited.login << " shows no header for " << inviter.login;
        ASSERT_TRUE(header->ClickLink("ACCEPT")) << header->html();
        Settle();
    }

    // The user closes the board shared with `peer` from its File menu.
    void Close(Program& program, const Program& peer) {
        program.Board(peer).OnCommand(WBWindow::kClose);
        Settle();
    }

    // Draws a rectangle with the pointer.
    static void DrawRectangle(WBWindow& board, int x, int y) {
        board.OnCommand(WBWindow::kRectangle);
        auto& canvas = dynamic_cast<platform::HeadlessDrawingCanvas&>(board.Canvas());
        canvas.Pointer(platform::PointerAction::kPress, x, y, true);
        canvas.Pointer(platform::PointerAction::kMove, x + 20, y + 15, true);
        canvas.Pointer(platform::PointerAction::kRelease, x + 20, y + 15, false);
    }

    static std::vector<uint32_t> Ids(WBWindow& board) {
        std::vector<uint32_t> ids;
        for (const auto& shape : board.Board().Model().Shapes()) {
            ids.push_back(shape->wb_id);
        }
        return ids;
    }

    static std::set<uint32_t> IdSet(WBWindow& board) {
        const std::vector<uint32_t> ids = Ids(board);
        return {ids.begin(), ids.end()};
    }

    static bool Active(const std::string& header) {
        return header.find("Session Active") != std::string::npos;
    }
    static bool Ended(const std::string& header) {
        return header.find("Session Terminated") != std::string::npos;
    }
    static bool Invited(const std::string& header) {
        return header.find("href=\"ACCEPT\"") != std::string::npos;
    }

    // Carried documents from `from` to `to`, by family.
    std::vector<std::string> Sent(const Program& from, const std::string& to) const {
        std::vector<std::string> families;
        for (const Carried& one : carried) {
            if (one.from == from.login && one.to == to) {
                families.push_back(one.family);
            }
        }
        return families;
    }

    Program alice{"alice", "192.0.2.1"};
    Program bob{"bob", "192.0.2.2"};
    Program carol{"carol", "192.0.2.3"};
    std::vector<Carried> carried;

private:
    std::vector<Program*> programs_{&alice, &bob, &carol};
};

// The invited side's Start Whiteboard Session on the same contact is the one board: it raises it
// while the session runs, and invites again once the session has ended.
TEST_F(WhiteboardWindowsTest, TheInvitedSidesStartRaisesTheOneBoardAndInvitesAgainOnceEnded) {
    Start(alice, bob);
    ASSERT_TRUE(bob.HasBoard(alice));
    EXPECT_TRUE(Invited(bob.HeaderText("alice")));
    // Each side's window is titled with the other.
    EXPECT_EQ(alice.Board(bob).Title(), "bob - Whiteboard");
    EXPECT_EQ(bob.Board(alice).Title(), "alice - Whiteboard");
    WBWindow* const first = &bob.Board(alice);

    carried.clear();
    Start(bob, alice);
    EXPECT_EQ(bob.boards_made, 1);
    EXPECT_EQ(&bob.Board(alice), first);
    EXPECT_THAT(carried, IsEmpty());
    EXPECT_TRUE(Invited(bob.HeaderText("alice")));

    Accept(bob, alice);
    EXPECT_TRUE(Active(alice.HeaderText("bob")));
    Close(alice, bob);
    EXPECT_FALSE(alice.HasBoard(bob));
    EXPECT_TRUE(Ended(bob.HeaderText("alice")));
    EXPECT_FALSE(bob.Board(alice).View().IsEditable());

    // Ended: the same board is invited again, and alice's program opens one for it.
    carried.clear();
    Start(bob, alice);
    EXPECT_EQ(bob.boards_made, 1);
    EXPECT_EQ(Sent(bob, "alice"), std::vector<std::string>{"WBREINVITE"});
    ASSERT_TRUE(alice.HasBoard(bob));
    EXPECT_TRUE(Invited(alice.HeaderText("bob")));
    Accept(alice, bob);
    EXPECT_TRUE(Active(bob.HeaderText("alice")));
    DrawRectangle(alice.Board(bob), 10, 10);
    DrawRectangle(bob.Board(alice), 100, 10);
    Settle();
    EXPECT_THAT(Ids(bob.Board(alice)), SizeIs(2));
    EXPECT_EQ(IdSet(bob.Board(alice)), IdSet(alice.Board(bob)));
}

// Alice shares one board with bob and one with carol. Bob closes his and starts again: alice's
// board with bob is cleared and waits for her answer; her board with carol stays editable with
// its drawing, and carol hears nothing of it.
TEST_F(WhiteboardWindowsTest, AReinvitationTouchesOnlyTheBoardOfItsKey) {
    for (Program* peer : {&bob, &carol}) {
        Start(alice, *peer);
        Accept(*peer, alice);
    }
    DrawRectangle(alice.Board(bob), 10, 10);
    DrawRectangle(alice.Board(carol), 10, 10);
    Settle();
    const std::vector<uint32_t> with_carol = Ids(alice.Board(carol));
    ASSERT_THAT(with_carol, SizeIs(1));

    Close(bob, alice);
    carried.clear();
    Start(bob, alice);
    EXPECT_TRUE(Invited(alice.HeaderText("bob")));
    EXPECT_THAT(Ids(alice.Board(bob)), IsEmpty());
    EXPECT_FALSE(alice.Board(bob).View().IsEditable());
    EXPECT_TRUE(alice.Board(carol).View().IsEditable());
    EXPECT_EQ(Ids(alice.Board(carol)), with_carol);
    EXPECT_EQ(Ids(carol.Board(alice)), with_carol);
    EXPECT_TRUE(Active(alice.HeaderText("carol")));
    EXPECT_THAT(Sent(alice, "carol"), IsEmpty());

    // Carol goes offline: her board at alice's says that the session ended.
    alice.core.DispatchCommand(std::make_unique<IncomingNotifyCommand>(
        WriteNotifyChangePresence("carol", 0, "alice"), "carol", carol.source));
    Settle();
    EXPECT_TRUE(Ended(alice.HeaderText("carol"))) << alice.HeaderText("carol");
    EXPECT_FALSE(alice.Board(carol).View().IsEditable());
}

// Each side closes once and invites again; then each draws 60 shapes. Both boards hold all 120,
// each under an id of its own, the same on both.
TEST_F(WhiteboardWindowsTest, AfterEachSideClosedAndInvitedAgainBothBoardsHoldEveryShape) {
    Start(alice, bob);
    Accept(bob, alice);
    DrawRectangle(alice.Board(bob), 10, 10);
    DrawRectangle(bob.Board(alice), 40, 10);
    Settle();

    Close(bob, alice);
    Start(bob, alice);
    Accept(alice, bob);
    Close(alice, bob);
    Start(alice, bob);
    Accept(bob, alice);
    ASSERT_TRUE(Active(alice.HeaderText("bob")));
    ASSERT_TRUE(Active(bob.HeaderText("alice")));

    for (int n = 0; n < 60; ++n) {
        DrawRectangle(alice.Board(bob), 10 + (n % 10) * 50, 10 + (n / 10) * 40);
        DrawRectangle(bob.Board(alice), 10 + (n % 10) * 50, 300 + (n / 10) * 40);
        Settle();
    }
    EXPECT_THAT(Ids(alice.Board(bob)), SizeIs(120));
    EXPECT_THAT(Ids(bob.Board(alice)), SizeIs(120));
    EXPECT_THAT(IdSet(alice.Board(bob)), SizeIs(120));
    EXPECT_EQ(IdSet(alice.Board(bob)), IdSet(bob.Board(alice)));
}

// A contact sends 500 invitations under keys of its own: a few boards open, the rest are refused,
// and another contact's invitation still opens its board.
TEST_F(WhiteboardWindowsTest, AFloodOfInvitationsFromOneContactOpensOnlyAFewBoards) {
    bob.AddContact("mallory", "192.0.2.9");
    const PeerSource mallory{"192.0.2.9", 5060};
    for (int n = 0; n < 500; ++n) {
        bob.Receive("<torvex><WBREQUEST><KEY>BOBMALLORY" + std::to_string(n) +
                        "</KEY><WHO>MALLORY</WHO></WBREQUEST></torvex>",
                    "mallory", mallory);
    }
    Settle();
    EXPECT_EQ(bob.boards_made, static_cast<int>(WhiteboardTable::kMaxSessionsPerContact));
    EXPECT_EQ(Sent(bob, "c-mallory"),
              std::vector<std::string>(500 - WhiteboardTable::kMaxSessionsPerContact, "WBREJECT"));

    Start(alice, bob);
    EXPECT_TRUE(bob.HasBoard(alice));
    EXPECT_TRUE(Invited(bob.HeaderText("alice")));
}

// Going Hidden ends the sessions: the peer is told and its board says so; back from Hidden, the
// next session works.
TEST_F(WhiteboardWindowsTest, GoingHiddenEndsThePeersBoardAndTheNextSessionWorks) {
    Start(alice, bob);
    Accept(bob, alice);
    const auto presence = [&](int32_t wanted) {
        int32_t presence = 0;
        ASSERT_TRUE(alice.core.ParsePresenceResponse(
            "<torvex><ST><P>" + std::to_string(wanted) + "</P></ST></torvex>", presence));
        // As the answer to the presence request reports it.
        alice.core.ReportResult(true, presence, WEB_SET_PRESENCE);
        Settle();
    };
    carried.clear();
    presence(4);
    EXPECT_EQ(Sent(alice, "bob"), std::vector<std::string>{"WBREJECT"});
    EXPECT_TRUE(Ended(bob.HeaderText("alice")));
    EXPECT_FALSE(bob.Board(alice).View().IsEditable());
    EXPECT_FALSE(alice.Board(bob).View().IsEditable());
    EXPECT_EQ(alice.State(bob), 4);

    presence(1);
    Start(alice, bob);
    Accept(bob, alice);
    EXPECT_TRUE(alice.Board(bob).View().IsEditable());
    DrawRectangle(alice.Board(bob), 10, 10);
    Settle();
    EXPECT_THAT(Ids(bob.Board(alice)), SizeIs(1));
}

// A dialog of the board: the user opens it, the program's own loop runs `meanwhile` while it is
// open, and then the user answers it as the row says (a text and OK, a file, a colour, the menu's
// first entry). Files go to the folder.
struct BoardDialog {
    const char* name;
    void (*open)(Program& user, WBWindow& board, const std::function<void()>& meanwhile,
                 const std::filesystem::path& folder);
};

// The first field's text, then OK.
platform::HeadlessFormDialog::Script Answer(const std::string& text,
                                            const std::function<void()>& meanwhile) {
    return [text, meanwhile](platform::HeadlessFormDialog& dialog) {
        meanwhile();
        const auto& controls = dialog.Controls();
        const auto edit = std::find_if(controls.begin(), controls.end(), [](const auto& control) {
            return control.kind == platform::FormControl::Kind::kEdit;
        });
        if (edit != controls.end()) {
            dialog.Type(edit->id, text);
        }
        for (const platform::FormControl& control : controls) {
            if (control.text == "OK") {
                dialog.Press(control.id);
            }
        }
    };
}

// The menu's first entry, chosen once the menu shows.
void ChooseFirstEntry(Program& user, const std::function<void()>& meanwhile) {
    platform::ScriptedPopupMenu& menu = user.toolkit.popup_menu;
    menu.while_open = [&menu, meanwhile] {
        meanwhile();
        menu.answers = {menu.shown.back().items.front().command};
    };
}

const BoardDialog kBoardDialogs[] = {
    {"GridSetup",
     [](Program& user, WBWindow& board, const auto& meanwhile, const auto&) {
         user.toolkit.dialog_script = Answer("10", meanwhile);
         board.OnCommand(WBWindow::kGridSetup);
     }},
    {"PageSetting",
     [](Program& user, WBWindow& board, const auto& meanwhile, const auto&) {
         user.toolkit.dialog_script = Answer("900", meanwhile);
         board.OnCommand(WBWindow::kPageSetting);
     }},
    {"SaveBoard",
     [](Program& user, WBWindow& board, const auto& meanwhile, const auto& folder) {
         user.toolkit.dialog_script = Answer((folder / "saved.wbd").string(), meanwhile);
         board.OnCommand(WBWindow::kSaveBoard);
     }},
    {"TextPrompt",
     [](Program& user, WBWindow& board, const auto& meanwhile, const auto&) {
         user.toolkit.dialog_script = Answer("hello", meanwhile);
         board.OnCommand(WBWindow::kText);
         // Only the press: the window may be gone once it returns.
         dynamic_cast<platform::HeadlessDrawingCanvas&>(board.Canvas())
             .Pointer(platform::PointerAction::kPress, 50, 50, true);
     }},
    {"OpenBoard",
     [](Program& user, WBWindow& board, const auto& meanwhile, const auto& folder) {
         user.toolkit.file_chooser.answers = {(folder / "board.wbd").string()};
         user.toolkit.file_chooser.while_open = meanwhile;
         board.OnCommand(WBWindow::kOpenBoard);
     }},
    {"SaveAsImage",
     [](Program& user, WBWindow& board, const auto& meanwhile, const auto& folder) {
         user.toolkit.file_chooser.answers = {(folder / "board.png").string()};
         user.toolkit.file_chooser.while_open = meanwhile;
         board.OnCommand(WBWindow::kSaveImage);
     }},
    {"FillColour",
     [](Program& user, WBWindow& board, const auto& meanwhile, const auto&) {
         user.toolkit.font_chooser.colours = {0xFF0000};
         user.toolkit.font_chooser.while_open = meanwhile;
         board.OnCommand(WBWindow::kFillColour);
     }},
    {"Font",
     [](Program& user, WBWindow& board, const auto& meanwhile, const auto&) {
         user.toolkit.font_chooser.fonts = {platform::FontChoice{"DejaVu Sans", 20}};
         user.toolkit.font_chooser.while_open = meanwhile;
         board.OnCommand(WBWindow::kFont);
     }},
    {"Shapes",
     [](Program& user, WBWindow& board, const auto& meanwhile, const auto&) {
         ChooseFirstEntry(user, meanwhile);
         board.OnCommand(WBWindow::kShapes);
     }},
    {"LineWidth",
     [](Program& user, WBWindow& board, const auto& meanwhile, const auto&) {
         ChooseFirstEntry(user, meanwhile);
         board.OnCommand(WBWindow::kLineWidth);
     }},
};

// What ends alice's session with bob while a dialog of her board is open.
enum class Meanwhile { kSessionEnded, kInvitedAgain, kProgramEnded };

class WhiteboardDialogTest : public WhiteboardWindowsTest,
                             public ::testing::WithParamInterface<std::tuple<int, Meanwhile>> {
protected:
    void Run(Meanwhile meanwhile) {
        switch (meanwhile) {
            case Meanwhile::kSessionEnded:
                Close(bob, alice);
                break;
            case Meanwhile::kInvitedAgain:
                Close(bob, alice);
                Start(bob, alice);
                break;
            case Meanwhile::kProgramEnded:
                alice.manager.CloseAll(true);
                break;
        }
    }

    testing::TempFolder folder;
};

// Whatever the loop of a dialog of the board runs may end the session, invite the board again
// or end the program and close the window: the answer then reaches nothing that went, and an
// ended board takes no drawing from it.
TEST_P(WhiteboardDialogTest, TheAnswerReachesNothingThatWentWhileTheDialogWasOpen) {
    const BoardDialog& dialog = kBoardDialogs[std::get<0>(GetParam())];
    const Meanwhile meanwhile = std::get<1>(GetParam());
    Start(alice, bob);
    Accept(bob, alice);
    // A saved board with a shape, for the dialog that opens one; the board itself left empty.
    DrawRectangle(alice.Board(bob), 10, 10);
    Settle();
    ASSERT_TRUE(alice.Board(bob).Board().Model().SaveBoard(folder.Path() / "board.wbd"));
    alice.Board(bob).OnCommand(WBWindow::kClearAll);
    Settle();
    ASSERT_THAT(Ids(bob.Board(alice)), IsEmpty());

    bool ran = false;
    dialog.open(
        alice, alice.Board(bob),
        [&] {
            ran = true;
            Run(meanwhile);
        },
        folder.Path());
    Settle();
    EXPECT_TRUE(ran) << dialog.name << " did not open";
    if (meanwhile == Meanwhile::kProgramEnded) {
        EXPECT_FALSE(alice.HasBoard(bob));
        return;
    }
    ASSERT_TRUE(alice.HasBoard(bob));
    EXPECT_FALSE(alice.Board(bob).View().IsEditable());
    EXPECT_THAT(Ids(alice.Board(bob)), IsEmpty());
}

std::string DialogCaseName(const ::testing::TestParamInfo<std::tuple<int, Meanwhile>>& info) {
    static const char* const kEnds[] = {"SessionEnded", "InvitedAgain", "ProgramEnded"};
    return std::string(kBoardDialogs[std::get<0>(info.param)].name) + "_" +
           kEnds[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    EachDialog, WhiteboardDialogTest,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kBoardDialogs))),
                       ::testing::Values(Meanwhile::kSessionEnded, Meanwhile::kInvitedAgain,
                                         Meanwhile::kProgramEnded)),
    DialogCaseName);

}  // namespace
}  // namespace torvex
