#include "transfer/ui/wb_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/message_strings.h"
#include "core/foundation/text_helpers.h"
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
    WBSessionFacts SessionFacts(const std::string& /*key*/) override { return facts; }
    void AcceptSession(const std::string& key) override { calls.push_back("accept " + key); }
    void EndSession(const std::string& key) override { calls.push_back("end " + key); }
    void SendData(const std::string& /*key*/, std::string_view data, uint32_t length) override {
        const std::string bytes = Base64Decode(data);
        EXPECT_EQ(bytes.size(), length);
        sent.push_back(static_cast<uint8_t>(bytes.at(0)));
        if (peer != nullptr) {
            peer->PostIncomingData(std::string(data), length);
        }
    }

    WBSessionFacts facts;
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
        alice.SetSession("ALICEBOB", "bob", 1);
        bob.SetSession("ALICEBOB", "c-alice", 3);
        ASSERT_TRUE(alice.LoadFrame());
        ASSERT_TRUE(bob.LoadFrame());
        alice_core.peer = &bob;
        bob_core.peer = &alice;
    }

    static platform::HeadlessDrawingCanvas& Canvas(WBWindow& window) {
        return dynamic_cast<platform::HeadlessDrawingCanvas&>(window.Canvas());
    }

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
    for (int n = 0; n < 300; ++n) {
        stroke.emplace_back(200 + n, 300 + n % 23);
    }
    Drag(alice, stroke);
    loop.RunPending();
    EXPECT_THAT(alice_core.sent,
                ElementsAre(WB_OP_RECT, WB_OP_FREEHAND, WB_OP_FREEHAND, WB_OP_FREEHAND));
    EXPECT_THAT(bob_core.sent, IsEmpty());
    const auto& shapes = bob.Board().Model().Shapes();
    ASSERT_THAT(shapes, SizeIs(2));
    EXPECT_EQ(shapes[0]->bounds, (WBBounds{10, 20, 110, 70}));
    EXPECT_EQ(shapes[0]->wb_id >> 24, 0u);
    EXPECT_THAT(shapes[1]->points, SizeIs(300));
    const std::vector<std::string> painted = Canvas(bob).Paint();
    EXPECT_THAT(painted, testing::Contains("move 10 20"));
    EXPECT_THAT(painted, testing::Contains("line 499 300"));

    // Bob moves the rectangle with the select tool; alice's follows.
    bob.OnCommand(WBWindow::kSelect);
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
    EXPECT_EQ(alice.Board().Model().Shapes()[0]->wb_id >> 24, 1u);
}

TEST_F(WBWindowTest, ClosingEndsTheSessionOnce) {
    alice.OnCommand(WBWindow::kClose);
    EXPECT_THAT(alice_core.calls, ElementsAre("end ALICEBOB"));
    EXPECT_FALSE(alice.FrameWindow().IsVisible());
}

}  // namespace
}  // namespace torvex
