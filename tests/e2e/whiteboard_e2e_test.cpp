// A whiteboard shared by two copies of the real program in their windows: alice invites bob from
// his row's menu, bob accepts in the header, alice draws with the pointer and takes a line back
// from her Edit menu, bob writes a text, each canvas showing what the other drew; alice lines
// everything up with Ctrl+A and the Align toolbar; bob's closing leaves alice's board read-only;
// alice invites bob again from his row, bob accepts on a new board, both draw and both canvases
// show the same; then alice zooms in and shows a grid from her View menu, which bob's canvas does
// not follow.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The drawing tools' buttons by their tooltips, and the stroke of alice's rectangle.
constexpr char kRectangleTool[] = "Rectangle";
constexpr char kFreehandTool[] = "Free Line";
const std::vector<platform::ScreenPoint> kRectangleStroke = {{40, 30}, {120, 70}, {200, 110}};
// Where the whiteboard windows lie: side by side, below the main windows.
constexpr int kBoardTop = 440;
constexpr int kBoardWidth = 640;

// A whiteboard window of a copy as the screen shows it, and its canvas's top-left on the screen.
struct Board {
    const RunningCopy* copy;
    driver::ShownWindow window;
    platform::ScreenPoint canvas;

    platform::ScreenPoint At(int x, int y) const { return {canvas.x + x, canvas.y + y}; }
    // The middle of the tool button of that tooltip: in the rows of tools above the canvas or in
    // the Align toolbar beside it.
    std::optional<platform::ScreenPoint> Tool(const std::string& tip) const {
        const std::optional<platform::Rect> button =
            copy->FindWidget("button[tooltip=" + tip + "]", 10s, window.id);
        return button ? std::optional<platform::ScreenPoint>(MiddleOf(*button)) : std::nullopt;
    }
    // The tools take the pointer: the Select tool is not grayed. The header may tell that the
    // session is active a moment before the window hears of it.
    bool Editable() const {
        const std::optional<LaidOutElement> select =
            copy->WidgetOnScreen("button[tooltip=Select]", window.id);
        return select && !select->attributes.contains("sensitive");
    }
};

// The copy's whiteboard window, once it shows its header, moved to its place, with its canvas
// where the window lays it out.
std::optional<Board> BoardOf(RunningCopy& copy, const std::vector<driver::ShownWindow>& before,
                             int place) {
    const platform::ScreenPoint where{place * kBoardWidth, kBoardTop};
    std::optional<Board> board;
    driver::RunUntil(
        [&] {
            const std::optional<driver::ShownWindow> window = copy.NewWindow(before);
            if (!window || !copy.Shows("WBTOP", "Whiteboard Session")) {
                return false;
            }
            if (window->area.left != where.x || window->area.top != where.y) {
                driver::MoveWindow(window->id, where);
                return false;
            }
            const std::optional<platform::Rect> canvas =
                copy.FindWidget("drawingarea", 0s, window->id);
            if (canvas) {
                board = Board{&copy, *window, {canvas->left, canvas->top}};
            }
            return board.has_value();
        },
        60s);
    return board;
}

// The whole screen as it is when the scenario fails: which window lies over which tells more
// than the boards alone.
struct ScreenOnFailure {
    ~ScreenOnFailure() {
        if (::testing::Test::HasFailure()) {
            driver::SaveScreenPicture({0, 0, 2 * kBoardWidth, 1024},
                                      test::ArtifactPath("e2e_whiteboard_failed.png").string());
        }
    }
};

void ClickTool(const Board& board, const std::string& tip) {
    const std::optional<platform::ScreenPoint> button = board.Tool(tip);
    ASSERT_TRUE(button.has_value()) << "no tool " << tip;
    ASSERT_TRUE(driver::Click(*button));
}

void Keep(const Board& board, const std::string& step) {
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        board.window.area, test::ArtifactPath("e2e_whiteboard_" + step + ".png").string()));
}

// Start Whiteboard Session, from the menu of the contact's row; `step` names the menu's picture.
void StartWhiteboard(RunningCopy& copy, const std::string& contact, const std::string& step) {
    const std::optional<driver::ShownWindow> menu =
        copy.OpenMenu([&] { return OnlineRow(copy, contact); }, true);
    ASSERT_TRUE(menu.has_value()) << "the menu of " << contact << "'s row did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        menu->area, test::ArtifactPath("e2e_whiteboard_" + step + ".png").string()));
    ASSERT_TRUE(copy.ClickEntryNamed(*menu, "Start Whiteboard Session"));
}

// Accept, the first link of the invited board's header.
void AcceptInvitation(RunningCopy& invited) {
    ASSERT_TRUE(invited.ClickElement("WBTOP", "a[href=ACCEPT]",
                                     [&] { return !invited.Shows("WBTOP", "href=\"ACCEPT\""); }))
        << "the invited board's header shows no Accept: " << invited.Page("WBTOP");
}

// The invited user's header offers the invitation, as both boards are kept in the pictures
// named; the user accepts it, and both headers say that the session is active and both boards
// take the pointer.
void AcceptUntilActive(RunningCopy& inviter, const Board& inviter_board,
                       const std::string& inviter_picture, RunningCopy& invited,
                       const Board& invited_board, const std::string& invited_picture) {
    ASSERT_TRUE(driver::RunUntil([&] { return invited.Shows("WBTOP", "href=\"ACCEPT\""); }, 30s))
        << invited.Page("WBTOP");
    ASSERT_NO_FATAL_FAILURE(Keep(inviter_board, inviter_picture));
    ASSERT_NO_FATAL_FAILURE(Keep(invited_board, invited_picture));
    ASSERT_NO_FATAL_FAILURE(AcceptInvitation(invited));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return inviter.Shows("WBTOP", "Session Active") &&
                   invited.Shows("WBTOP", "Session Active") && inviter_board.Editable() &&
                   invited_board.Editable();
        },
        30s))
        << inviter.Page("WBTOP") << "\n"
        << invited.Page("WBTOP");
}

// A freehand wave from x 230 to 380 of the canvas, between y and y + 30.
std::vector<platform::ScreenPoint> Wave(int y) {
    std::vector<platform::ScreenPoint> wave;
    for (int x = 230; x <= 380; x += 6) {
        wave.push_back({x, y + ((x / 6) % 2 == 0 ? 0 : 30)});
    }
    return wave;
}

// Presses at the first point, moves through the others and releases at the last.
void Stroke(const Board& board, const std::vector<platform::ScreenPoint>& path) {
    ASSERT_TRUE(driver::Press(board.At(path.front().x, path.front().y)));
    for (const platform::ScreenPoint& point : path) {
        ASSERT_TRUE(driver::MovePointer(board.At(point.x, point.y)));
        driver::RunFor(10ms);
    }
    ASSERT_TRUE(driver::Release(board.At(path.back().x, path.back().y)));
}

// Draws along the path with the drawing tool of that tooltip.
void Draw(const Board& board, const std::string& tool,
          const std::vector<platform::ScreenPoint>& path) {
    ASSERT_NO_FATAL_FAILURE(ClickTool(board, tool));
    driver::Settle();
    ASSERT_NO_FATAL_FAILURE(Stroke(board, path));
}

// How many pixels of the canvas's area (canvas coordinates) are not white.
int Marked(const Board& board, const platform::Rect& area) {
    const std::vector<uint32_t> pixels =
        driver::ScreenPixels({board.canvas.x + area.left, board.canvas.y + area.top,
                              board.canvas.x + area.right, board.canvas.y + area.bottom});
    return static_cast<int>(
        std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0xFFFFFFu; }));
}

// The canvas's pixels over the area the scenario draws in.
std::vector<uint32_t> Sample(const Board& board) {
    return driver::ScreenPixels(
        {board.canvas.x, board.canvas.y, board.canvas.x + 400, board.canvas.y + 240});
}

bool SameDrawing(const Board& a, const Board& b) {
    const std::vector<uint32_t> shown = Sample(a);
    return !shown.empty() && shown == Sample(b);
}

// A line passes there: one of the pixel and its neighbours is dark (a one-pixel line may lie
// half on each of two).
bool Dark(const Board& board, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const std::optional<uint32_t> pixel = driver::PixelAt(board.At(x + dx, y + dy));
            if (pixel && (*pixel & 0xFF) < 0xA0 && ((*pixel >> 8) & 0xFF) < 0xA0 &&
                ((*pixel >> 16) & 0xFF) < 0xA0) {
                return true;
            }
        }
    }
    return false;
}

// Alice and bob in each other's lists.
using WhiteboardE2eTest = ScenarioTest;

TEST_F(WhiteboardE2eTest, AliceAndBobDrawOnOneBoardAndAgainAfterBobLeaves) {
    // Kept before the copies end and take their windows with them.
    const ScreenOnFailure screen;
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));

    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    ASSERT_NO_FATAL_FAILURE(StartWhiteboard(alice, "Bob", "01_menu_alice"));

    const std::optional<Board> alice_board = BoardOf(alice, alice_before, 0);
    ASSERT_TRUE(alice_board.has_value()) << "alice's whiteboard did not open";
    ASSERT_TRUE(
        driver::RunUntil([&] { return alice.Shows("WBTOP", "Waiting For Response..."); }, 30s))
        << alice.Page("WBTOP");
    const std::optional<Board> bob_board = BoardOf(bob, bob_before, 1);
    ASSERT_TRUE(bob_board.has_value()) << "bob's whiteboard did not open";
    // Each board keeps to its column: one lying over the other would hide a part of its canvas.
    EXPECT_LE(alice_board->window.area.Width(), kBoardWidth);
    EXPECT_LE(bob_board->window.area.Width(), kBoardWidth);
    ASSERT_NO_FATAL_FAILURE(AcceptUntilActive(alice, *alice_board, "02_waiting_alice", bob,
                                              *bob_board, "02_invited_bob"));

    // Alice draws a rectangle and a freehand line; bob's canvas shows the same drawing.
    ASSERT_NO_FATAL_FAILURE(Draw(*alice_board, kRectangleTool, kRectangleStroke));
    ASSERT_NO_FATAL_FAILURE(Draw(*alice_board, kFreehandTool, Wave(60)));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return Dark(*bob_board, 40, 70) && Dark(*bob_board, 200, 70) &&
                   Dark(*bob_board, 230, 60) && SameDrawing(*alice_board, *bob_board);
        },
        60s))
        << "bob's canvas does not show alice's drawing";
    EXPECT_FALSE(Dark(*bob_board, 120, 70));
    ASSERT_NO_FATAL_FAILURE(Keep(*alice_board, "03_drawn_alice"));
    ASSERT_NO_FATAL_FAILURE(Keep(*bob_board, "03_drawn_bob"));

    // Alice takes her freehand line back: Undo, in her Edit menu. Bob's canvas loses it too.
    const std::optional<driver::ShownWindow> edit =
        alice.OpenMenuNamed("Edit", alice_board->window.id);
    ASSERT_TRUE(edit.has_value()) << "alice's Edit menu did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        edit->area, test::ArtifactPath("e2e_whiteboard_03_edit_menu_alice.png").string()));
    ASSERT_TRUE(alice.ClickEntryNamed(*edit, "Undo"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return !Dark(*bob_board, 230, 60) && Dark(*bob_board, 40, 70) &&
                   SameDrawing(*alice_board, *bob_board);
        },
        60s))
        << "bob's canvas still shows the line alice took back";
    ASSERT_NO_FATAL_FAILURE(Keep(*bob_board, "03_undone_bob"));

    // Bob writes a text, which alice's canvas shows.
    const std::vector<driver::ShownWindow> bob_dialogs = bob.Windows();
    ASSERT_NO_FATAL_FAILURE(ClickTool(*bob_board, "Text"));
    driver::Settle();
    ASSERT_TRUE(driver::Click(bob_board->At(60, 160)));
    std::optional<driver::ShownWindow> prompt;
    ASSERT_TRUE(
        driver::RunUntil([&] { return (prompt = bob.NewWindow(bob_dialogs)).has_value(); }, 30s))
        << "bob's text prompt did not open";
    driver::Settle();
    ASSERT_TRUE(driver::TypeText("hello alice\r"));
    ASSERT_TRUE(driver::RunUntil([&] { return Dark(*alice_board, 60, 175); }, 60s));
    ASSERT_TRUE(driver::RunUntil([&] { return SameDrawing(*alice_board, *bob_board); }, 60s))
        << "alice's canvas does not show bob's text";
    ASSERT_NO_FATAL_FAILURE(Keep(*alice_board, "04_text_alice"));
    ASSERT_NO_FATAL_FAILURE(Keep(*bob_board, "04_text_bob"));

    // Alice selects everything with Ctrl+A and lines it up on the left with the Align toolbar's
    // Align Left: bob's text moves under the rectangle's left edge on both canvases.
    ASSERT_NO_FATAL_FAILURE(ClickTool(*alice_board, "Select"));
    ASSERT_TRUE(driver::Click(alice_board->At(420, 230)));
    driver::Settle();
    ASSERT_TRUE(driver::TypeWithControl('a'));
    const std::vector<uint32_t> unaligned = Sample(*bob_board);
    const std::optional<platform::ScreenPoint> align_left = alice_board->Tool("Align Left");
    ASSERT_TRUE(align_left.has_value()) << "alice's window shows no Align toolbar";
    ASSERT_TRUE(driver::Click(*align_left));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return Sample(*bob_board) != unaligned && Dark(*bob_board, 40, 70) &&
                   Marked(*bob_board, {40, 150, 56, 200}) > 0 &&
                   Marked(*alice_board, {40, 150, 56, 200}) > 0;
        },
        60s))
        << "the canvases do not show the text moved under the rectangle's left edge";
    ASSERT_NO_FATAL_FAILURE(Keep(*alice_board, "05_aligned_alice"));
    ASSERT_NO_FATAL_FAILURE(Keep(*bob_board, "05_aligned_bob"));
    // Alice's selection shows on her canvas alone: once she lets go of it, both canvases match.
    ASSERT_TRUE(driver::Click(alice_board->At(420, 230)));
    ASSERT_TRUE(driver::RunUntil([&] { return SameDrawing(*alice_board, *bob_board); }, 30s))
        << "alice's canvas differs from bob's once she let go of her selection";

    // Bob closes his board: File, then Close. Alice's session ends and her board takes no more
    // drawing.
    const std::optional<driver::ShownWindow> file = bob.OpenMenuNamed("File", bob_board->window.id);
    ASSERT_TRUE(file.has_value()) << "bob's File menu did not open";
    ASSERT_TRUE(bob.ClickEntryNamed(*file, "Close"));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("WBTOP", "Session Terminated"); }, 30s))
        << alice.Page("WBTOP");
    const std::vector<uint32_t> ended = Sample(*alice_board);
    ASSERT_NO_FATAL_FAILURE(ClickTool(*alice_board, kRectangleTool));
    ASSERT_NO_FATAL_FAILURE(Stroke(*alice_board, {{60, 180}, {300, 230}}));
    driver::Settle();
    EXPECT_EQ(Sample(*alice_board), ended) << "alice's ended board took a drawing";
    ASSERT_NO_FATAL_FAILURE(Keep(*alice_board, "06_ended_alice"));

    // Alice invites bob again from his row: her board is cleared and waits for him, and bob's
    // program opens a new board for the invitation, which he accepts.
    const std::vector<driver::ShownWindow> bob_closed = bob.Windows();
    ASSERT_NO_FATAL_FAILURE(StartWhiteboard(alice, "Bob", "07_menu_again_alice"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return alice.Shows("WBTOP", "Waiting For Response...") &&
                   Marked(*alice_board, {0, 0, 400, 240}) == 0;
        },
        30s))
        << alice.Page("WBTOP");
    const std::optional<Board> bob_again = BoardOf(bob, bob_closed, 1);
    ASSERT_TRUE(bob_again.has_value()) << "bob's new whiteboard did not open";
    ASSERT_NO_FATAL_FAILURE(AcceptUntilActive(alice, *alice_board, "07_waiting_again_alice", bob,
                                              *bob_again, "07_invited_again_bob"));

    // Both draw: alice her rectangle again, bob a freehand line below it. Both canvases show
    // both, alike.
    ASSERT_NO_FATAL_FAILURE(Draw(*alice_board, kRectangleTool, kRectangleStroke));
    ASSERT_NO_FATAL_FAILURE(Draw(*bob_again, kFreehandTool, Wave(150)));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return Dark(*bob_again, 40, 70) && Dark(*bob_again, 200, 70) &&
                   Dark(*alice_board, 230, 150) && SameDrawing(*alice_board, *bob_again);
        },
        60s))
        << "the canvases do not both show alice's rectangle and bob's line";
    ASSERT_NO_FATAL_FAILURE(Keep(*alice_board, "08_drawn_again_alice"));
    ASSERT_NO_FATAL_FAILURE(Keep(*bob_again, "08_drawn_again_bob"));

    // View, then Zoom to 200% in its Zoom submenu. Alice's rectangle shows twice as large; bob's
    // stays as it was.
    std::optional<driver::ShownWindow> view = alice.OpenMenuNamed("View", alice_board->window.id);
    ASSERT_TRUE(view.has_value()) << "alice's View menu did not open";
    const std::optional<driver::ShownWindow> zoom = alice.OpenMenuNamed("Zoom", view->id);
    ASSERT_TRUE(zoom.has_value()) << "the Zoom submenu did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        zoom->area, test::ArtifactPath("e2e_whiteboard_09_zoom_menu_alice.png").string()));
    ASSERT_TRUE(alice.ClickEntryNamed(*zoom, "Zoom to 200%"));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return Dark(*alice_board, 80, 140) && Dark(*alice_board, 400, 140); }, 30s))
        << "alice's canvas is not shown at twice the size";
    EXPECT_TRUE(Dark(*bob_again, 40, 70));
    EXPECT_FALSE(Dark(*bob_again, 80, 140));

    // Grid Setup... in the View menu: a spacing of 10 shown, without snapping. The grid's lines
    // cross alice's empty corner; bob's stays white.
    ASSERT_EQ(Marked(*alice_board, {5, 5, 70, 50}), 0);
    const std::vector<driver::ShownWindow> alice_dialogs = alice.Windows();
    view = alice.OpenMenuNamed("View", alice_board->window.id);
    ASSERT_TRUE(view.has_value()) << "alice's View menu did not open again";
    ASSERT_TRUE(alice.ClickEntryNamed(*view, "Grid Setup..."));
    std::optional<driver::ShownWindow> grid;
    ASSERT_TRUE(
        driver::RunUntil([&] { return (grid = alice.NewWindow(alice_dialogs)).has_value(); }, 30s))
        << "the Grid Setup dialog did not open";
    driver::Settle();
    for (const char* field : {"10\t", "yes\t", "no\r"}) {
        ASSERT_TRUE(driver::TypeWithControl('a'));
        ASSERT_TRUE(driver::TypeText(field));
    }
    // The dialog first goes from over the canvas, whose corner it may cover.
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            const std::vector<driver::ShownWindow> shown = alice.Windows();
            return std::none_of(
                       shown.begin(), shown.end(),
                       [&](const driver::ShownWindow& window) { return window.id == grid->id; }) &&
                   Marked(*alice_board, {5, 5, 70, 50}) > 20;
        },
        30s))
        << "the Grid Setup dialog stayed or alice's canvas shows no grid";
    EXPECT_EQ(Marked(*bob_again, {5, 5, 35, 25}), 0);
    ASSERT_NO_FATAL_FAILURE(Keep(*alice_board, "09_zoomed_grid_alice"));
    ASSERT_NO_FATAL_FAILURE(Keep(*bob_again, "09_unzoomed_bob"));
}

}  // namespace
}  // namespace torvex
