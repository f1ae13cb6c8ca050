// A whiteboard shared by two copies of the real program in their windows: alice invites bob from
// his row's menu, bob accepts in the header, alice draws with the pointer and takes a line back
// from her Edit menu, bob writes a text, each canvas showing what the other drew; alice lines
// everything up with Ctrl+A and the Align toolbar; bob's closing leaves alice's board read-only;
// alice invites bob again from his row, bob accepts on a new board, both draw and both canvases
// show the same; then alice zooms in and shows a grid from her View menu, which bob's canvas does
// not follow.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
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

// The places of the drawing tools in their row, and the stroke of alice's rectangle.
constexpr int kRectangleTool = 2;
constexpr int kFreehandTool = 4;
const std::vector<platform::ScreenPoint> kRectangleStroke = {{40, 30}, {120, 70}, {200, 110}};
// The rows' borders (the window's own layout).
constexpr int kBorder = 5;
// Where the whiteboard windows lie: side by side, below the main windows.
constexpr int kBoardTop = 440;
constexpr int kBoardWidth = 640;

// The middle of the button at that place along the screen's row y between left and right: each
// button is a run of other colours than the row's background at `left`.
std::optional<platform::ScreenPoint> ButtonAlong(int left, int right, int y, int place) {
    const std::vector<uint32_t> line = driver::ScreenPixels({left, y, right, y + 1});
    int start = -1;
    int found = 0;
    for (int x = 2; x < static_cast<int>(line.size()); ++x) {
        const bool face = line[x] != line[2];
        if (face && start < 0) {
            start = x;
        } else if (!face && start >= 0) {
            if (x - start >= 20 && found++ == place) {
                return platform::ScreenPoint{left + (start + x) / 2, y};
            }
            start = -1;
        }
    }
    return std::nullopt;
}

// A whiteboard window as the screen shows it, its canvas's top-left on the screen and the
// screen's column just right of the canvas.
struct Board {
    driver::ShownWindow window;
    platform::ScreenPoint canvas;
    int canvas_right = 0;

    platform::ScreenPoint At(int x, int y) const { return {canvas.x + x, canvas.y + y}; }
    // The middle of the tool button of that row (0 the drawing tools, 1 the palette) and place,
    // counted along the row: each button is a run of other colours than the row's background.
    std::optional<platform::ScreenPoint> Button(int row, int place) const {
        const int y = canvas.y - 2 * kBorder - 15 - (1 - row) * (30 + 2 * kBorder);
        return ButtonAlong(window.area.left, window.area.right, y, place);
    }
    // The middle of the Align toolbar's button in its first row at that place: the toolbar
    // stands between the canvas and the window's right edge.
    std::optional<platform::ScreenPoint> AlignButton(int place) const {
        return ButtonAlong(canvas_right, window.area.right, canvas.y + kBorder + 12, place);
    }
    // The tools take the pointer: the first tool's caption is dark, not grayed. The header may
    // tell that the session is active a moment before the window hears of it.
    bool Editable() const {
        const std::optional<platform::ScreenPoint> select = Button(0, 0);
        return select &&
               driver::FindColour({select->x - 20, select->y - 8, select->x + 20, select->y + 8},
                                  0x000000, 0x40)
                   .has_value();
    }
};

// The canvas's place: up the middle of the window from its status line, the first long run of
// pure white (the top of the window may lie under another copy's board, whose canvas is white
// too), then along the run's top row to either side as far as it stays white. The toolbars
// beside the canvas decide where it lies across the window.
std::optional<platform::Rect> CanvasOf(const driver::ShownWindow& window) {
    const int middle = (window.area.left + window.area.right) / 2;
    const std::vector<uint32_t> column =
        driver::ScreenPixels({middle, window.area.top, middle + 1, window.area.bottom});
    int run = 0;
    for (int y = static_cast<int>(column.size()) - 1; y >= 0; --y) {
        if (column[y] == 0xFFFFFFu) {
            ++run;
            continue;
        }
        if (run < 80) {
            run = 0;
            continue;
        }
        const int top = window.area.top + y + 1;
        const std::vector<uint32_t> row =
            driver::ScreenPixels({window.area.left, top, window.area.right, top + 1});
        const auto white = [](uint32_t pixel) { return pixel == 0xFFFFFFu; };
        const auto at_middle = row.begin() + (middle - window.area.left);
        const auto right = std::find_if_not(at_middle, row.end(), white);
        const auto left =
            std::find_if_not(std::make_reverse_iterator(at_middle), row.rend(), white).base();
        return platform::Rect{window.area.left + static_cast<int>(left - row.begin()), top,
                              window.area.left + static_cast<int>(right - row.begin()), top + run};
    }
    return std::nullopt;
}

// The copy's whiteboard window, once it shows its header, moved to its place.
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
            driver::Settle();
            const std::optional<platform::Rect> canvas = CanvasOf(*window);
            if (canvas) {
                board = Board{*window, {canvas->left, canvas->top}, canvas->right};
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

void ClickButton(const Board& board, int row, int place) {
    const std::optional<platform::ScreenPoint> button = board.Button(row, place);
    ASSERT_TRUE(button.has_value()) << "no button " << place << " in row " << row;
    ASSERT_TRUE(driver::Click(*button));
}

void Keep(const Board& board, const std::string& step) {
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        board.window.area, test::ArtifactPath("e2e_whiteboard_" + step + ".png").string()));
}

// Start Whiteboard Session, the last entry of the menu of the contact's row; `step` names the
// menu's picture.
void StartWhiteboard(RunningCopy& copy, const std::string& contact, const std::string& step) {
    const std::optional<driver::ShownWindow> menu =
        copy.OpenMenu([&] { return OnlineRow(copy, contact); }, true);
    ASSERT_TRUE(menu.has_value()) << "the menu of " << contact << "'s row did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        menu->area, test::ArtifactPath("e2e_whiteboard_" + step + ".png").string()));
    ASSERT_TRUE(driver::Click({(menu->area.left + menu->area.right) / 2, menu->area.bottom - 14}));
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

// Draws along the path with the tool at that place of the drawing tools' row.
void Draw(const Board& board, int tool, const std::vector<platform::ScreenPoint>& path) {
    ASSERT_NO_FATAL_FAILURE(ClickButton(board, 0, tool));
    driver::Settle();
    ASSERT_NO_FATAL_FAILURE(Stroke(board, path));
}

// The entry of the menu at `offset` pixels below the top of the menu; the window it opens.
std::optional<driver::ShownWindow> OpenSubmenu(RunningCopy& copy, const driver::ShownWindow& menu,
                                               int offset) {
    return copy.OpenMenu([&] {
        return std::optional<platform::ScreenPoint>(
            {(menu.area.left + menu.area.right) / 2, menu.area.top + offset});
    });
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

    // Alice takes her freehand line back: Undo, the first entry of her Edit menu, the menu
    // bar's second. Bob's canvas loses it too.
    const std::optional<driver::ShownWindow> edit = alice.OpenMenu([&] {
        return std::optional<platform::ScreenPoint>(
            {alice_board->window.area.left + 57, alice_board->window.area.top + 12});
    });
    ASSERT_TRUE(edit.has_value()) << "alice's Edit menu did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        edit->area, test::ArtifactPath("e2e_whiteboard_03_edit_menu_alice.png").string()));
    ASSERT_TRUE(driver::Click({(edit->area.left + edit->area.right) / 2, edit->area.top + 16}));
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
    ASSERT_NO_FATAL_FAILURE(ClickButton(*bob_board, 0, 5));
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
    // third button: bob's text moves under the rectangle's left edge on both canvases.
    ASSERT_NO_FATAL_FAILURE(ClickButton(*alice_board, 0, 0));
    ASSERT_TRUE(driver::Click(alice_board->At(420, 230)));
    driver::Settle();
    ASSERT_TRUE(driver::TypeWithControl('a'));
    const std::vector<uint32_t> unaligned = Sample(*bob_board);
    const std::optional<platform::ScreenPoint> align_left = alice_board->AlignButton(2);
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

    // Bob closes his board: File, then Close, its last entry. Alice's session ends and her board
    // takes no more drawing.
    const std::optional<driver::ShownWindow> file = bob.OpenMenu([&] {
        return std::optional<platform::ScreenPoint>(
            {bob_board->window.area.left + 20, bob_board->window.area.top + 12});
    });
    ASSERT_TRUE(file.has_value()) << "bob's File menu did not open";
    ASSERT_TRUE(driver::Click({(file->area.left + file->area.right) / 2, file->area.bottom - 14}));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("WBTOP", "Session Terminated"); }, 30s))
        << alice.Page("WBTOP");
    const std::vector<uint32_t> ended = Sample(*alice_board);
    ASSERT_NO_FATAL_FAILURE(ClickButton(*alice_board, 0, kRectangleTool));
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

    // View, the menu bar's third entry: Zoom to 200%, the Zoom submenu's last entry. Alice's
    // rectangle shows twice as large; bob's stays as it was.
    const auto view_entry = [&] {
        return std::optional<platform::ScreenPoint>(
            {alice_board->window.area.left + 100, alice_board->window.area.top + 12});
    };
    std::optional<driver::ShownWindow> view = alice.OpenMenu(view_entry);
    ASSERT_TRUE(view.has_value()) << "alice's View menu did not open";
    const std::optional<driver::ShownWindow> zoom = OpenSubmenu(alice, *view, 16);
    ASSERT_TRUE(zoom.has_value()) << "the Zoom submenu did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        zoom->area, test::ArtifactPath("e2e_whiteboard_09_zoom_menu_alice.png").string()));
    ASSERT_TRUE(driver::Click({(zoom->area.left + zoom->area.right) / 2, zoom->area.bottom - 14}));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return Dark(*alice_board, 80, 140) && Dark(*alice_board, 400, 140); }, 30s))
        << "alice's canvas is not shown at twice the size";
    EXPECT_TRUE(Dark(*bob_again, 40, 70));
    EXPECT_FALSE(Dark(*bob_again, 80, 140));

    // Grid Setup..., the View menu's last entry: a spacing of 10 shown, without snapping. The
    // grid's lines cross alice's empty corner; bob's stays white.
    ASSERT_EQ(Marked(*alice_board, {5, 5, 70, 50}), 0);
    const std::vector<driver::ShownWindow> alice_dialogs = alice.Windows();
    view = alice.OpenMenu(view_entry);
    ASSERT_TRUE(view.has_value()) << "alice's View menu did not open again";
    ASSERT_TRUE(driver::Click({(view->area.left + view->area.right) / 2, view->area.bottom - 14}));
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
