/*
 * Runs two whiteboard windows, alice's and bob's, against each other on a headless toolkit. What
 * one board sends goes through its PeerCore, as Base64 text, straight into the other window's
 * incoming data, and is handled when the shared loop runs. A test therefore drives menus, toolbars
 * or the pointer on one side, calls RunPending, and compares the two boards' models or what their
 * canvases paint. Dialogs, choosers and popup menus answer from scripts, which have to be set
 * before the command or click that opens them.
 */
#include "transfer/ui/wb_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "platform/headless/headless_drawing_canvas.h"
#include "platform/headless/headless_frame.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "shell/template_store.h"
#include "tests/shell/recording_screen.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The core of one side: the data it sends goes to the other side's window, as the peers'
// messages and the window manager would carry it.
class PeerCore : public WhiteboardCore {
public:
    // The key is ignored, as each core serves a single session.
    WBSessionFacts SessionFacts(const std::string& /*key*/) override { return facts; }
    void AcceptSession(const std::string& key) override { calls.push_back("accept " + key); }
    void EndSession(const std::string& key) override { calls.push_back("end " + key); }
    void SendData(const std::string& /*key*/, std::string_view data, uint32_t length) override {
        // The length passed along counts the decoded bytes, not the Base64 characters. The first
        // decoded byte is the record's type; at(0) throws on an empty record instead of reading
        // past its end.
        const std::string bytes = Base64Decode(data);
        EXPECT_EQ(bytes.size(), length);
        sent.push_back(static_cast<uint8_t>(bytes.at(0)));
        if (peer != nullptr) {
            peer->PostIncomingData(std::string(data), length);
        }
    }

    WBClipboard& Clipboard() override { return clipboard; }

    WBSessionFacts facts;
    WBClipboard clipboard;
    // Not owned, and null until SetUp has loaded both frames. Data sent while it is null is
    // recorded but goes nowhere.
    WBWindow* peer = nullptr;
    std::vector<std::string> calls;
    std::vector<uint8_t> sent;  // the type of each record sent
};

class WBWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadStrings();
        alice_core.facts = {true, "Bob", "Builder", "Bobby", "", 3, 2};
        bob_core.facts = {true, "Alice", "Adams", "", "", 1, 2};
        // The second argument is the sender number, which ends up in the top byte of the ids a
        // side hands out: 0 for alice, 1 for bob. That keeps shapes drawn at the same time on both
        // sides from sharing an id.
        alice.SetSession("ALICEBOB", 0);
        bob.SetSession("ALICEBOB", 1);
        ASSERT_TRUE(alice.LoadFrame());
        ASSERT_TRUE(bob.LoadFrame());
        alice_core.peer = &bob;
        bob_core.peer = &alice;
    }

    // The reference cast throws if the window's canvas is not the headless one, so a wrong setup
    // ends the test at once.
    static platform::HeadlessDrawingCanvas& Canvas(WBWindow& window) {
        return dynamic_cast<platform::HeadlessDrawingCanvas&>(window.Canvas());
    }

    // Presses at the first point, moves through the whole path, the first point included, and
    // releases at the last. The path must not be empty, because front and back are read without a
    // check.
    static void Drag(WBWindow& window, std::vector<std::pair<int, int>> path) {
        auto& canvas = Canvas(window);
        canvas.Pointer(platform::PointerAction::kPress, path.front().first, path.front().second,
                       true);
        for (const auto& [x, y] : path) {
            canvas.Pointer(platform::PointerAction::kMove, x, y, true);
        }
        canvas.Pointer(platform::PointerAction::kRelease, path.back().first, path.back().second,
                       false);
    }

    // A drag with one point, so it also sends a move at the place of the press.
    static void Click(WBWindow& window, int x, int y) { Drag(window, {{x, y}}); }

    // Each shape of the board as both boards must hold it, bottom first: kind, id, bounds,
    // points and the styles the records carry.
    static std::vector<std::string> Shared(WBWindow& window) {
        std::vector<std::string> shapes;
        for (const auto& shape : window.Board().Model().Shapes()) {
            const WBBounds& b = shape->bounds;
            std::string line = std::to_string(shape->kit_type) + " #" +
                               std::to_string(shape->wb_id) + " " + std::to_string(b.left) + "," +
                               std::to_string(b.top) + "," + std::to_string(b.right) + "," +
                               std::to_string(b.bottom);
            for (const WBCanvasPoint& point : shape->points) {
                line += " " + std::to_string(point.x) + "," + std::to_string(point.y);
            }
            // Fill colour, font face, italic, underline and strike-out are not part of this text.
            // A test that is about one of them has to read the property from the shape itself.
            for (const uint32_t property :
                 {kWBPropLineWidth, kWBPropLineColour, kWBPropLineStyle, kWBPropTextColour}) {
                line += " " + std::to_string(shape->Number(property));
            }
            // Weights are reduced to bold or not, with 700 as the limit.
            line += shape->Number(kWBPropFontWeight) >= 700 ? " bold" : "";
            shapes.push_back(line + " " + shape->Text(kWBPropCaption));
        }
        return shapes;
    }

    // Both boards editable, with alice's rectangle (10, 20)-(110, 70) under a freehand line
    // and bob's text.
    void DrawThree() {
        alice.SetEditable(true);
        bob.SetEditable(true);
        alice.OnCommand(WBWindow::kRectangle);
        Drag(alice, {{10, 20}, {110, 70}});
        alice.OnCommand(WBWindow::kFreeLine);
        Drag(alice, {{200, 50}, {220, 80}, {260, 60}});
        // Lets alice's shapes reach bob before he adds his text. Otherwise his board would hold
        // the text below them and the two stacking orders would differ.
        loop.RunPending();
        // The text dialog opens from within bob's click, so its answer has to be ready by then:
        // field 1 takes the text and button 2 confirms.
        toolkit.dialog_script = [](platform::HeadlessFormDialog& dialog) {
            dialog.SetText(1, "hi");
            dialog.Press(2);
        };
        bob.OnCommand(WBWindow::kText);
        Click(bob, 300, 200);
        loop.RunPending();
        alice.OnCommand(WBWindow::kSelect);
    }

    // The windows below are built from references to the loop, the toolkit, the screens and the
    // cores, so these are declared first and outlive them.
    platform::HeadlessLoop loop;
    platform::HeadlessUiToolkit toolkit;
    test::FakeScreenWindows screens;
    PeerCore alice_core;
    PeerCore bob_core;
    WBWindow alice{alice_core, toolkit, loop, screens};
    WBWindow bob{bob_core, toolkit, loop, screens};
};

TEST_F(WBWindowTest, TheWindowIsNamedForThePeerAndKeepsItsIdsApart) {
    alice.UpdateTitle();
    bob.UpdateTitle();
    EXPECT_EQ(alice.Title(), "Bobby - Whiteboard");
    // Bob's facts leave the name used in the title empty, and the title does not fall back to
    // Alice's first name.
    EXPECT_EQ(bob.Title(), " - Whiteboard");
    EXPECT_EQ(dynamic_cast<platform::HeadlessFrame&>(alice.FrameWindow()).minimum_size().bottom,
              225);
    EXPECT_EQ(alice.SenderNumber(), 0u);
    EXPECT_EQ(bob.SenderNumber(), 1u);
    EXPECT_EQ(Canvas(alice).Width(), 2000);
    EXPECT_EQ(Canvas(alice).Height(), 2000);
    // The drawing pointer only while a drawing tool may draw.
    alice.OnCommand(WBWindow::kRectangle);
    EXPECT_EQ(alice.StatusLine(), "Tool: Rectangle");
    EXPECT_FALSE(Canvas(alice).DrawingCursor());
    // The tool was chosen before the board became editable, so the pointer has to change here too
    // and not just when a tool is picked.
    alice.SetEditable(true);
    EXPECT_TRUE(Canvas(alice).DrawingCursor());
    alice.OnCommand(WBWindow::kSelect);
    EXPECT_FALSE(Canvas(alice).DrawingCursor());
}

TEST_F(WBWindowTest, WhatThePointerDrawsReachesThePeersCanvasAndNothingComesBack) {
    // Read-only: the pointer draws nothing.
    alice.OnCommand(WBWindow::kRectangle);
    Drag(alice, {{10, 20}, {110, 70}});
    loop.RunPending();
    EXPECT_THAT(alice_core.sent, IsEmpty());

    alice.SetEditable(true);
    bob.SetEditable(true);
    Drag(alice, {{10, 20}, {60, 40}, {110, 70}});
    alice.OnCommand(WBWindow::kFreeLine);
    std::vector<std::pair<int, int>> stroke;
    // Three hundred points are more than two records of 115 can hold, so this stroke goes out as
    // three: 115, 115 and 70.
    for (int n = 0; n < 300; ++n) {
        stroke.emplace_back(200 + n, 300 + n % 23);
    }
    Drag(alice, stroke);
    loop.RunPending();
    // The rectangle's path had a point halfway, yet there is one record for it: the shape is sent
    // when it is finished, not while it is dragged.
    EXPECT_THAT(alice_core.sent,
                ElementsAre(WB_OP_RECT, WB_OP_FREEHAND, WB_OP_FREEHAND, WB_OP_FREEHAND));
    // Bob's board drew what it received without sending it on. An echo would reach alice as a new
    // change, and she would get her own shapes back.
    EXPECT_THAT(bob_core.sent, IsEmpty());
    const auto& shapes = bob.Board().Model().Shapes();
    ASSERT_THAT(shapes, SizeIs(2));
    EXPECT_EQ(shapes[0]->bounds, (WBBounds{10, 20, 110, 70}));
    // The top byte is the sender number, so the shape keeps alice's 0 on bob's board.
    EXPECT_EQ(shapes[0]->wb_id >> 24, 0u);
    EXPECT_THAT(shapes[1]->points, SizeIs(300));
    const std::vector<std::string> painted = Canvas(bob).Paint();
    EXPECT_THAT(painted, testing::Contains("move 10 20"));
    // The last point is n = 299: x is 200 + 299 = 499, and as 299 is 13 times 23 the remainder is
    // 0 and y is 300.
    EXPECT_THAT(painted, testing::Contains("line 499 300"));

    // Bob moves the rectangle with the select tool; alice's follows.
    bob.OnCommand(WBWindow::kSelect);
    // The press lies inside the rectangle and the pointer travels (30, 20), so (10, 20)-(110, 70)
    // becomes (40, 40)-(140, 90). That bob may move a shape alice drew, and that she follows, is
    // the point here.
    Drag(bob, {{50, 40}, {80, 60}});
    loop.RunPending();
    EXPECT_THAT(bob_core.sent, ElementsAre(WB_OP_MOVE));
    EXPECT_EQ(alice.Board().Model().Shapes()[0]->bounds, (WBBounds{40, 40, 140, 90}));

    // Clear All empties both.
    bob.OnCommand(WBWindow::kClearAll);
    loop.RunPending();
    EXPECT_THAT(alice.Board().Model().Shapes(), IsEmpty());
    EXPECT_THAT(bob.Board().Model().Shapes(), IsEmpty());
}

TEST_F(WBWindowTest, ATextTypedOnOneBoardShowsOnTheOther) {
    alice.SetEditable(true);
    bob.SetEditable(true);
    toolkit.dialog_script = [](platform::HeadlessFormDialog& dialog) {
        dialog.SetText(1, "hello alice");
        dialog.Press(2);
    };
    bob.OnCommand(WBWindow::kText);
    Canvas(bob).Pointer(platform::PointerAction::kPress, 300, 200, true);
    Canvas(bob).Pointer(platform::PointerAction::kRelease, 300, 200, false);
    loop.RunPending();
    ASSERT_THAT(alice.Board().Model().Shapes(), SizeIs(1));
    EXPECT_EQ(alice.Board().Model().Shapes()[0]->Text(kWBPropCaption), "hello alice");
    // Bob's text keeps his sender number, 1, on alice's board.
    EXPECT_EQ(alice.Board().Model().Shapes()[0]->wb_id >> 24, 1u);
}

TEST_F(WBWindowTest, ClosingEndsTheSessionOnce) {
    alice.OnCommand(WBWindow::kClose);
    // Exactly one entry is allowed, so closing must not end the session a second time on its way
    // to hiding the frame.
    EXPECT_THAT(alice_core.calls, ElementsAre("end ALICEBOB"));
    EXPECT_FALSE(alice.FrameWindow().IsVisible());
}

// Each edit alice makes is taken back and done again on both boards; bob's board follows every
// step through the records alice's board sends.
TEST_F(WBWindowTest, EveryEditIsTakenBackAndDoneAgainOnBothBoards) {
    struct Case {
        const char* name;
        std::function<void(WBWindow&)> edit;
    };
    const Case cases[] = {
        {"move",
         [](WBWindow& a) {
             // A drag that starts inside the rectangle both selects and moves it, so no click is
             // needed first.
             Drag(a, {{50, 40}, {80, 90}});
         }},
        {"resize by the handle",
         [](WBWindow& a) {
             // The handles belong to a selected shape, hence the click. The drag then takes the
             // lower right corner, (110, 70), to (160, 140).
             Click(a, 50, 40);
             Drag(a, {{110, 70}, {160, 140}});
         }},
        {"delete",
         [](WBWindow& a) {
             Click(a, 50, 40);
             a.OnCommand(WBWindow::kDelete);
         }},
        {"erase",
         [](WBWindow& a) {
             // This leaves the eraser as the tool, one reason why the loop below goes back to the
             // select tool after each case.
             a.OnCommand(WBWindow::kEraser);
             Click(a, 50, 40);
         }},
        {"flip",
         [](WBWindow& a) {
             // Within the freehand line's box, (200, 50)-(260, 80). The points are part of the
             // compared text, so a mirrored line counts as changed even if its box stays the same.
             Click(a, 210, 60);
             a.OnCommand(WBWindow::kFlipHorizontal);
         }},
        {"to the back",
         [](WBWindow& a) {
             // The text is the topmost shape and goes to the bottom. Shapes are compared bottom
             // first, so the new order alone makes the difference.
             Click(a, 300, 210);
             a.OnCommand(WBWindow::kToBack);
         }},
        {"to the front",
         [](WBWindow& a) {
             Click(a, 50, 40);
             a.OnCommand(WBWindow::kToFront);
         }},
        {"select all, move",
         [](WBWindow& a) {
             // Dragging one selected shape takes the others along by (10, 5), bob's text included.
             // The single undo below has to bring all three back.
             a.OnCommand(WBWindow::kSelectAll);
             Drag(a, {{50, 40}, {60, 45}});
         }},
        {"band, align left",
         [](WBWindow& a) {
             // A drag from an empty spot draws a selection band. It encloses the rectangle and the
             // line, which reach no further than (260, 80), but not the text at (300, 200).
             Drag(a, {{0, 0}, {270, 100}});
             a.OnCommand(WBWindow::ArrangeCommand(WBArrange::kAlignLeft));
         }},
        {"band, same size",
         [](WBWindow& a) {
             Drag(a, {{0, 0}, {270, 100}});
             a.OnCommand(WBWindow::kSameSize);
         }},
        {"nudge",
         [](WBWindow& a) {
             a.OnCommand(WBWindow::kSelectAll);
             a.OnCommand(WBWindow::ArrangeCommand(WBArrange::kNudgeDown));
         }},
        {"clear all", [](WBWindow& a) { a.OnCommand(WBWindow::kClearAll); }},
        {"cut",
         [](WBWindow& a) {
             // As with a delete, the shape has to come back on both boards, though it was taken to
             // the clipboard.
             Click(a, 210, 60);
             a.OnCommand(WBWindow::kCut);
         }},
        {"copy, paste",
         [](WBWindow& a) {
             // The text was bob's, but the copy is alice's own step, so she can undo it without
             // touching the original.
             Click(a, 300, 210);
             a.OnCommand(WBWindow::kCopy);
             a.OnCommand(WBWindow::kPaste);
         }},
    };
    DrawThree();
    const std::vector<std::string> drawn = Shared(alice);
    ASSERT_THAT(drawn, SizeIs(3));
    // Stops here if the boards differ from the start, as each case is measured against this state.
    ASSERT_EQ(Shared(bob), drawn);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit(alice);
        loop.RunPending();
        const std::vector<std::string> edited = Shared(alice);
        // Guards against an edit that missed its shape. Without a change, the undo checks that
        // follow would pass without proving anything.
        EXPECT_NE(edited, drawn);
        EXPECT_EQ(Shared(bob), edited);
        // One undo for each case: an edit that touches several shapes still has to be a single
        // step.
        alice.OnCommand(WBWindow::kUndo);
        loop.RunPending();
        EXPECT_EQ(Shared(alice), drawn);
        EXPECT_EQ(Shared(bob), drawn);
        alice.OnCommand(WBWindow::kRedo);
        loop.RunPending();
        EXPECT_EQ(Shared(alice), edited);
        EXPECT_EQ(Shared(bob), edited);
        // Takes the redone edit back, so that the next case starts from the three shapes as they
        // were drawn.
        alice.OnCommand(WBWindow::kUndo);
        loop.RunPending();
        // Drops what the case left behind: the tool, and with a click on an empty part of the
        // board the selection. A later drag would otherwise move shapes selected earlier.
        alice.OnCommand(WBWindow::kSelect);
        Click(alice, 1500, 1500);
    }
    // Nothing went back to alice that she had sent.
    EXPECT_EQ(Shared(alice), drawn);
}

TEST_F(WBWindowTest, TheMenusShortcutsActOnlyWhileTheirEntriesAreEnabled) {
    auto& frame = dynamic_cast<platform::HeadlessFrame&>(alice.FrameWindow());
    // Read-only, the entries are grayed and their keys do nothing.
    EXPECT_FALSE(frame.PressShortcut("Ctrl+A"));
    DrawThree();
    struct Step {
        const char* keys;
        bool taken;
        std::size_t shapes;  // on bob's board afterwards
    };
    // The steps build on each other. Delete empties the board, undo, redo and undo again end at
    // three, and pasting the copied three makes six. The pasted ones are then the selection, so
    // cutting goes back to three. The lower-case ctrl+z shows that case doesn't matter; the last
    // three keys have no entry and change nothing.
    const Step steps[] = {
        {"Ctrl+A", true, 3},    {"Ctrl+C", true, 3},  {"Del", true, 0},    {"Ctrl+Z", true, 3},
        {"Ctrl+Y", true, 0},    {"ctrl+z", true, 3},  {"Ctrl+V", true, 6}, {"Ctrl+X", true, 3},
        {"Shift+Del", true, 0}, {"Ctrl+Q", false, 0}, {"Z", false, 0},     {"", false, 0},
    };
    for (const Step& step : steps) {
        // The result tells whether an enabled entry took the key, which is separate from whether
        // the board changed: Ctrl+A is taken but leaves three shapes.
        EXPECT_EQ(frame.PressShortcut(step.keys), step.taken) << step.keys;
        loop.RunPending();
        EXPECT_THAT(Shared(bob), SizeIs(step.shapes)) << step.keys;
    }
    EXPECT_EQ(Shared(alice), Shared(bob));
}

TEST_F(WBWindowTest, ColourAndFillAskTheColourDialogFromTheColourInUse) {
    alice.SetEditable(true);
    bob.SetEditable(true);
    // The dialog speaks 0xRRGGBB; orange, then a cancel, then green.
    toolkit.font_chooser.colours = {0xFF8000, std::nullopt, 0x00C000};
    alice.OnCommand(WBWindow::kLineColour);
    alice.OnCommand(WBWindow::kLineColour);
    alice.OnCommand(WBWindow::kFillColour);
    // The second call starts from the orange chosen in the first. The fill has a colour of its own
    // and starts from white, whatever was picked for the line.
    EXPECT_THAT(toolkit.font_chooser.colour_starts, ElementsAre(0x000000u, 0xFF8000u, 0xFFFFFFu));
    alice.OnCommand(WBWindow::kRectangle);
    Drag(alice, {{10, 20}, {110, 70}});
    loop.RunPending();
    ASSERT_THAT(bob.Board().Model().Shapes(), SizeIs(1));
    const WBShape& shape = *bob.Board().Model().Shapes()[0];
    // Shapes keep colours with red in the lowest byte, so the dialog's 0xFF8000 is stored as
    // 0x0080FF. In 0x00C000 red and blue are equal, and it reads the same both ways.
    EXPECT_EQ(shape.Number(kWBPropLineColour), 0x0080FF);
    EXPECT_EQ(shape.Number(kWBPropFillColour), 0x00C000);
}

TEST_F(WBWindowTest, TheOtherShapesAndAlignToolbarsDrawAndLineUpOnBothBoards) {
    // The toolbar of alice's window that has the button.
    const auto press = [this](uint32_t id) {
        // The toolkit holds the toolbars of both windows. The select button is on one toolbar per
        // window, and alice's frame was loaded first, so mains[0] is hers; her other toolbars are
        // found by sharing its listener.
        std::vector<platform::HeadlessStackState*> mains;
        for (const auto& state : toolkit.stack_views) {
            if (state->HasButton(WBWindow::kSelect)) {
                mains.push_back(state.get());
            }
        }
        // A failed ASSERT returns from the lambda alone, not from the test, and for that the
        // lambda must return nothing.
        ASSERT_THAT(mains, SizeIs(2));
        for (const auto& state : toolkit.stack_views) {
            if (state->listener == mains[0]->listener && state->HasButton(id)) {
                state->Press(id);
                return;
            }
        }
        ADD_FAILURE() << "alice's window has no button " << id;
    };
    DrawThree();
    // Pressed by its number; the status line on the next line confirms which tool it is.
    press(32985);
    EXPECT_EQ(alice.StatusLine(), "Tool: Hexagon");
    Drag(alice, {{400, 300}, {460, 350}});
    loop.RunPending();
    ASSERT_THAT(bob.Board().Model().Shapes(), SizeIs(4));
    EXPECT_EQ(bob.Board().Model().Shapes()[3]->kit_type, kWBKitHexagon);

    // The rectangle and the freehand line, lined up on their left edges.
    alice.OnCommand(WBWindow::kSelect);
    // The band takes in the rectangle and the line, and leaves out the text and the new hexagon,
    // which starts at (400, 300).
    Drag(alice, {{0, 0}, {270, 100}});
    press(WBWindow::ArrangeCommand(WBArrange::kAlignLeft));
    loop.RunPending();
    const auto& shapes = bob.Board().Model().Shapes();
    EXPECT_EQ(shapes[1]->bounds.left, shapes[0]->bounds.left);
    EXPECT_EQ(Shared(alice), Shared(bob));
    // Read-only, the toolbars' buttons are grayed.
    alice.SetEditable(false);
    const std::vector<std::string> before = Shared(bob);
    // The two shapes aligned above were the last selection, so a nudge that got through would have
    // something to move. The tool button must be ignored as well, which the unchanged status line
    // shows.
    press(WBWindow::ArrangeCommand(WBArrange::kNudgeDown));
    press(32980);
    loop.RunPending();
    EXPECT_EQ(Shared(bob), before);
    EXPECT_EQ(alice.StatusLine(), "Tool: Select");
}

TEST_F(WBWindowTest, UndoTakesBackOnlyTheUsersOwnSteps) {
    // Looks the command up in the menu as it stands at the time of the call. A command without an
    // entry fails the test rather than passing for a disabled one.
    const auto entry = [](const WBWindow& window, uint32_t command) {
        for (const platform::MenuItem& menu : window.Menu()) {
            for (const platform::MenuItem& item : menu.items) {
                if (item.command == command) {
                    return item.enabled;
                }
            }
        }
        ADD_FAILURE() << "no entry " << command;
        return false;
    };
    EXPECT_FALSE(entry(alice, WBWindow::kUndo));
    EXPECT_FALSE(entry(alice, WBWindow::kPaste));
    DrawThree();
    EXPECT_TRUE(entry(alice, WBWindow::kUndo));
    EXPECT_FALSE(entry(alice, WBWindow::kRedo));
    // Bob's move of alice's rectangle is no step of hers: her two steps back take away her
    // freehand line and then her rectangle, on both boards.
    bob.OnCommand(WBWindow::kSelect);
    Drag(bob, {{50, 40}, {70, 40}});
    loop.RunPending();
    // Had bob's move been recorded as a step of alice's, the first undo would take back the move
    // and her rectangle would still be there after the second. Bob's text is the one shape left.
    alice.OnCommand(WBWindow::kUndo);
    alice.OnCommand(WBWindow::kUndo);
    loop.RunPending();
    EXPECT_THAT(Shared(alice), SizeIs(1));
    EXPECT_EQ(Shared(bob), Shared(alice));
    EXPECT_TRUE(entry(alice, WBWindow::kRedo));
    // A new step forgets what was taken back.
    alice.OnCommand(WBWindow::kEllipse);
    Drag(alice, {{400, 400}, {450, 430}});
    loop.RunPending();
    EXPECT_FALSE(entry(alice, WBWindow::kRedo));
    // The entry is disabled, and the command itself must do nothing either: the count stays at
    // bob's text and the new ellipse.
    alice.OnCommand(WBWindow::kRedo);
    loop.RunPending();
    EXPECT_THAT(Shared(alice), SizeIs(2));
    // Read-only, nothing is taken back.
    alice.SetEditable(false);
    // There is still a step to take back, the ellipse, so it is the read-only state that stops the
    // undo.
    alice.OnCommand(WBWindow::kUndo);
    loop.RunPending();
    EXPECT_THAT(Shared(bob), SizeIs(2));
    EXPECT_FALSE(entry(alice, WBWindow::kUndo));
}

TEST_F(WBWindowTest, PastedCopiesKeepTheirStyleUnderNewIds) {
    DrawThree();
    // Set after the shapes are drawn, so the rectangle has width 1 and new shapes would get 5. A
    // copy built from the defaults instead of the original would give itself away.
    alice.Board().Model().SetDefaultLineWidth(5);
    Click(alice, 50, 40);
    alice.OnCommand(WBWindow::kCopy);
    // Each copy ten pixels further on.
    alice.OnCommand(WBWindow::kPaste);
    alice.OnCommand(WBWindow::kPaste);
    loop.RunPending();
    const auto& shapes = bob.Board().Model().Shapes();
    ASSERT_THAT(shapes, SizeIs(5));
    // The original is at (10, 20)-(110, 70). The first copy is ten further right and down, the
    // second twenty, although the clipboard was filled once.
    EXPECT_EQ(shapes[3]->bounds, (WBBounds{20, 30, 120, 80}));
    EXPECT_EQ(shapes[4]->bounds, (WBBounds{30, 40, 130, 90}));
    // Alice's rectangle and line used up her first two ids and the first copy the third. Bob's
    // text counts in his own range and takes none of hers.
    EXPECT_EQ(shapes[4]->wb_id, 4u);
    EXPECT_EQ(shapes[4]->Number(kWBPropLineWidth), 1);
    // After a paste the newest copy alone is selected; the earlier one has been let go.
    EXPECT_THAT(alice.View().Selection(), ElementsAre(shapes[4]->wb_id));
    EXPECT_EQ(Shared(bob), Shared(alice));
}

TEST_F(WBWindowTest, ZoomShowsTheBoardLargerOrSmallerAndThePointerDrawsInBoardUnits) {
    struct Step {
        uint32_t command;
        int32_t zoom;
    };
    // Starting from 100, command 41132 goes down by 25 and 41133 up by 25, while the others set a
    // fixed zoom. The repeated 41132 at 25 shows the lower limit: it stays there instead of
    // reaching 0. The last step leaves 200 for the drawing below.
    const Step steps[] = {{41132, 75},  {41129, 200}, {41133, 225}, {41125, 50},
                          {41132, 25},  {41132, 25},  {41128, 150}, {41126, 75},
                          {41127, 100}, {41133, 125}, {41129, 200}};
    for (const Step& step : steps) {
        alice.OnCommand(step.command);
        EXPECT_EQ(alice.View().Zoom(), step.zoom) << step.command;
        // The canvas grows with the zoom, 1500 wide at 75 and 4500 at 225.
        EXPECT_EQ(Canvas(alice).Width(), 2000 * step.zoom / 100) << step.command;
    }
    alice.SetEditable(true);
    bob.SetEditable(true);
    alice.OnCommand(WBWindow::kRectangle);
    Drag(alice, {{20, 40}, {220, 140}});
    loop.RunPending();
    ASSERT_THAT(bob.Board().Model().Shapes(), SizeIs(1));
    // At 200 percent two canvas pixels make one board unit, so (20, 40)-(220, 140) is stored and
    // sent as (10, 20)-(110, 70). Zoom belongs to the view: bob, still at 100, paints the shape at
    // its board position.
    EXPECT_EQ(bob.Board().Model().Shapes()[0]->bounds, (WBBounds{10, 20, 110, 70}));
    EXPECT_THAT(Canvas(alice).Paint(), testing::Contains("move 20 40"));
    EXPECT_THAT(Canvas(bob).Paint(), testing::Contains("move 10 20"));
}

TEST_F(WBWindowTest, TheGridSnapsThePointerAndThePageBoundsTheCanvas) {
    alice.SetEditable(true);
    bob.SetEditable(true);
    toolkit.dialog_script = [](platform::HeadlessFormDialog& dialog) {
        // Field 10 is the spacing, 11 and 12 the two switches. Both spellings, yes and Yes, turn a
        // switch on.
        dialog.SetText(10, "25");
        dialog.SetText(11, "yes");
        dialog.SetText(12, "Yes");
        dialog.Press(2);
    };
    alice.OnCommand(WBWindow::kGridSetup);
    EXPECT_EQ(alice.View().Grid(), (WBGrid{25, true, true}));
    alice.OnCommand(WBWindow::kRectangle);
    Drag(alice, {{12, 13}, {61, 88}});
    loop.RunPending();
    ASSERT_THAT(bob.Board().Model().Shapes(), SizeIs(1));
    // Each coordinate goes to the nearest multiple of 25: 12 to 0, 13 to 25, 61 to 50 and 88 to
    // 100.
    EXPECT_EQ(bob.Board().Model().Shapes()[0]->bounds, (WBBounds{0, 25, 50, 100}));
    // A grid line starts at (25, 0) on alice's canvas and not on bob's: the grid is a matter of
    // her view and isn't sent.
    EXPECT_THAT(Canvas(alice).Paint(), testing::Contains("move 25 0"));
    EXPECT_THAT(Canvas(bob).Paint(), testing::Not(testing::Contains("move 25 0")));

    // A spacing that is no number keeps the one there was; off, the grid neither shows nor
    // snaps.
    toolkit.dialog_script = [](platform::HeadlessFormDialog& dialog) {
        dialog.SetText(10, "2x");
        dialog.SetText(11, "no");
        dialog.SetText(12, "");
        dialog.Press(2);
    };
    alice.OnCommand(WBWindow::kGridSetup);
    EXPECT_EQ(alice.View().Grid(), (WBGrid{25, false, false}));

    // The page: the canvas takes its size (bounded), and centring centres on it.
    toolkit.dialog_script = [](platform::HeadlessFormDialog& dialog) {
        dialog.SetText(10, "800");
        dialog.SetText(11, "50");
        dialog.Press(2);
    };
    alice.OnCommand(WBWindow::kPageSetting);
    EXPECT_EQ(Canvas(alice).Width(), 800);
    // The height asked for, 50, is below the smallest allowed and becomes 100, while the width of
    // 800 is taken as given.
    EXPECT_EQ(Canvas(alice).Height(), 100);
    alice.OnCommand(WBWindow::kSelectAll);
    alice.OnCommand(WBWindow::ArrangeCommand(WBArrange::kCenterHorizontal));
    loop.RunPending();
    // The shape is 50 wide, so on a page of 800 its left edge goes to (800 - 50) / 2 = 375. Top
    // and bottom stay as they were.
    EXPECT_EQ(bob.Board().Model().Shapes()[0]->bounds, (WBBounds{375, 25, 425, 100}));
}

// The font dialog gives the selected texts its font, flags and all, on both boards, and new
// texts its face and size; a flag taken off comes off on both.
TEST_F(WBWindowTest, TheFontDialogRestylesTheSelectedTextsOnBothBoards) {
    DrawThree();
    // Puts the font into words, as the text from Shared covers nothing of it but bold.
    const auto font = [](const WBShape& text) {
        return text.Text(kWBPropFontFace) + " " + std::to_string(text.Number(kWBPropPointSize)) +
               (text.Number(kWBPropFontWeight) >= 700 ? " bold" : "") +
               (text.Number(kWBPropItalic) != 0 ? " italic" : "") +
               (text.Number(kWBPropUnderline) != 0 ? " underline" : "") +
               (text.Number(kWBPropStrikeOut) != 0 ? " strike" : "");
    };
    // The chooser gives these out one per opening. The second drops italic and underline and adds
    // strike-out, so it shows flags going off as well as on.
    toolkit.font_chooser.fonts = {platform::FontChoice{"Serif", 20, true, true, true, false},
                                  platform::FontChoice{"Serif", 20, true, false, false, true}};
    Click(alice, 310, 210);
    alice.OnCommand(WBWindow::kFont);
    loop.RunPending();
    ASSERT_THAT(bob.Board().Model().Shapes(), SizeIs(3));
    EXPECT_EQ(font(*bob.Board().Model().Shapes()[2]), "Serif 20 bold italic underline");
    EXPECT_EQ(font(*alice.Board().Model().Shapes()[2]), "Serif 20 bold italic underline");
    // The dialog opens with the font the selected text has now, before the first choice is
    // applied.
    EXPECT_EQ(toolkit.font_chooser.font_starts.at(0),
              (platform::FontChoice{"Tahoma", 12, false, false, false, false}));
    // The text is painted 3 right and 2 down from its box corner at (300, 200).
    EXPECT_THAT(Canvas(bob).Paint(), testing::Contains("text 303 202 20 Serif bold italic hi"));

    alice.OnCommand(WBWindow::kFont);
    loop.RunPending();
    EXPECT_EQ(font(*bob.Board().Model().Shapes()[2]), "Serif 20 bold strike");
    // Undo restores the whole font of the step before, flags included, on bob's board too.
    alice.OnCommand(WBWindow::kUndo);
    loop.RunPending();
    EXPECT_EQ(font(*bob.Board().Model().Shapes()[2]), "Serif 20 bold italic underline");

    // A new text of alice's takes the face and size chosen last.
    toolkit.dialog_script = [](platform::HeadlessFormDialog& dialog) {
        dialog.SetText(1, "new");
        dialog.Press(2);
    };
    alice.OnCommand(WBWindow::kText);
    Click(alice, 500, 500);
    loop.RunPending();
    // Face and size carry over to new texts; bold, italic and the other flags do not.
    EXPECT_EQ(font(*bob.Board().Model().Shapes()[3]), "Serif 20");
}

TEST_F(WBWindowTest, TheHelpMenuOpensTheSitesPagesAndAbout) {
    for (const uint32_t command : {32802u, 32803u, 32804u, 32829u, 32805u}) {
        alice.OnCommand(command);
    }
    // Five commands, but four pages: the remaining one shows the ABOUT screen inside the program
    // and must not reach the opener.
    EXPECT_THAT(toolkit.opener.opened,
                ElementsAre("https://site.test/general_faq.htm", "https://site.test/terms.htm",
                            "https://site.test/privacy.htm", "https://site.test/"));
    EXPECT_THAT(screens.shown, ElementsAre(std::pair<std::string, bool>("ABOUT", true)));
}

// A curve drawn with the pointer is one curve through the stroke's ends and the points a third
// and two thirds along it, on both boards.
TEST_F(WBWindowTest, BezierToolsDrawOneCurveThroughTheStroke) {
    alice.SetEditable(true);
    bob.SetEditable(true);
    std::vector<std::pair<int, int>> stroke;
    // A parabola of 91 points. Both ends are at y = 200 + 2025 / 20 = 301 in whole numbers, and at
    // x = 30, a third of the way, y is 200 + 225 / 20 = 211.
    for (int x = 0; x <= 90; ++x) {
        stroke.emplace_back(100 + x, 200 + (x - 45) * (x - 45) / 20);
    }
    for (const auto& [command, kind] : {std::pair{WBWindow::kBezier, kWBKitBezier},
                                        std::pair{WBWindow::kClosedBezier, kWBKitClosedBezier}}) {
        // The curve tools are picked from the popup that the shapes command opens, so the answer
        // has to be set before the command is given.
        toolkit.popup_menu.answers = {command};
        alice.OnCommand(WBWindow::kShapes);
        Drag(alice, stroke);
    }
    loop.RunPending();
    const auto& shapes = bob.Board().Model().Shapes();
    ASSERT_THAT(shapes, SizeIs(2));
    EXPECT_EQ(shapes[0]->kit_type, kWBKitBezier);
    EXPECT_EQ(shapes[1]->kit_type, kWBKitClosedBezier);
    const std::vector<WBCanvasPoint>& points = shapes[0]->points;
    // The 91 points of the stroke come down to four: the two ends and two control points between
    // them.
    ASSERT_THAT(points, SizeIs(4));
    EXPECT_EQ(points[0], (WBCanvasPoint{100, 301}));
    EXPECT_EQ(points[3], (WBCanvasPoint{190, 301}));
    // At a third of the way the curve passes the stroke's point there, (130, 211).
    const auto at = [&](double t, auto coordinate) {
        const double u = 1 - t;
        return u * u * u * coordinate(points[0]) + 3 * u * u * t * coordinate(points[1]) +
               3 * u * t * t * coordinate(points[2]) + t * t * t * coordinate(points[3]);
    };
    // One unit of tolerance, since the control points are stored as whole numbers.
    EXPECT_NEAR(at(1.0 / 3, [](WBCanvasPoint p) { return p.x; }), 130, 1);
    EXPECT_NEAR(at(1.0 / 3, [](WBCanvasPoint p) { return p.y; }), 211, 1);
    EXPECT_EQ(Shared(bob), Shared(alice));
    const std::vector<std::string> painted = Canvas(bob).Paint();
    EXPECT_EQ(std::count_if(painted.begin(), painted.end(),
                            [](const std::string& call) { return call.starts_with("curve"); }),
              2);
}

// Edit Points drags one point of a line; the other board's line takes it, and it is one step.
TEST_F(WBWindowTest, EditPointsMovesOnePointOnBothBoards) {
    alice.SetEditable(true);
    bob.SetEditable(true);
    alice.OnCommand(WBWindow::kLine);
    Drag(alice, {{10, 10}, {100, 100}});
    alice.OnCommand(WBWindow::kEditPoints);
    EXPECT_EQ(alice.StatusLine(), "Tool: Edit Points");
    // Selects the line by a point on it, so that its end points can be taken hold of.
    Click(alice, 50, 50);
    // The press misses the end at (100, 100) by one unit each way and still takes it. The point
    // then lands exactly at (150, 60), where the pointer is released; adding the pointer's travel
    // instead would give (149, 61).
    Drag(alice, {{101, 99}, {150, 60}});
    loop.RunPending();
    const WBShape& line = *bob.Board().Model().Shapes().at(0);
    EXPECT_EQ(line.points, (std::vector<WBCanvasPoint>{{10, 10}, {150, 60}}));
    // The box has to follow from the moved point, on the receiving board as well.
    EXPECT_EQ(line.bounds, (WBBounds{10, 10, 150, 60}));
    EXPECT_EQ(Shared(bob), Shared(alice));
    alice.OnCommand(WBWindow::kUndo);
    loop.RunPending();
    EXPECT_EQ(bob.Board().Model().Shapes().at(0)->points,
              (std::vector<WBCanvasPoint>{{10, 10}, {100, 100}}));
    // A point the line does not have moves nothing, whoever names it.
    WBShape& held = *bob.Board().Model().Shapes().at(0);
    // Point handles count from zero, so a line with two points has +0 and +1, and +2 is the first
    // one past the end.
    bob.Board().Model().OnResizeShape(held, kWBFirstPointHandle + 2, {500, 500});
    EXPECT_EQ(held.bounds, (WBBounds{10, 10, 100, 100}));
}

// What the peer does to a shape right after drawing it arrives before this board has drawn the
// shape: it waits behind the drawing instead of being lost, chunked shapes too.
TEST_F(WBWindowTest, AChangeRightBehindItsShapeIsNotLost) {
    alice.SetEditable(true);
    bob.SetEditable(true);
    alice.OnCommand(WBWindow::kRectangle);
    Drag(alice, {{10, 20}, {110, 70}});
    alice.OnCommand(WBWindow::kFreeLine);
    std::vector<std::pair<int, int>> stroke;
    for (int n = 0; n < 300; ++n) {
        stroke.emplace_back(200 + n, 300 + n % 17);
    }
    Drag(alice, stroke);
    alice.OnCommand(WBWindow::kSelect);
    // Moves the rectangle by (30, 20), and the next drag moves the stroke down by 100. The loop
    // has not run since the shapes were drawn, so bob has drawings and moves waiting together.
    Drag(alice, {{50, 40}, {80, 60}});
    Drag(alice, {{300, 305}, {300, 405}});
    // The one run of the loop in this test. An earlier one would let bob draw the shapes before
    // their moves came in, and the case would no longer be tested.
    loop.RunPending();
    EXPECT_EQ(bob.Board().Model().Shapes().at(0)->bounds, (WBBounds{40, 40, 140, 90}));
    EXPECT_EQ(Shared(bob), Shared(alice));
}

TEST_F(WBWindowTest, SaveAsImageKeepsTheDrawnArea) {
    DrawThree();
    // The first answer is a cancelled dialog, after which no image may be saved.
    toolkit.file_chooser.answers = {std::nullopt, "/tmp/board.png"};
    alice.OnCommand(WBWindow::kSaveImage);
    EXPECT_THAT(Canvas(alice).SavedImages(), IsEmpty());
    alice.OnCommand(WBWindow::kSaveImage);
    ASSERT_THAT(Canvas(alice).SavedImages(), SizeIs(1));
    const auto& saved = Canvas(alice).SavedImages()[0];
    EXPECT_EQ(saved.path, "/tmp/board.png");
    // Down to bob's text box (300, 200)-(340, 230), and a margin.
    EXPECT_EQ(saved.width, 350);
    EXPECT_EQ(saved.height, 240);
    EXPECT_THAT(saved.painted, testing::Contains("text 303 202 12 Tahoma hi"));
}

}  // namespace
}  // namespace torvex
