/*
 * Checks a drawing canvas from the outside, by the pixels it puts on the screen, the pointer
 * events it reports and the picture file it saves. A single listener serves both tests: it paints
 * a fixed scene whose coordinates the probes rely on, and records pointer events in the order they
 * arrive. The first test shows the canvas in a frame, samples the scene and then makes a drag,
 * waiting for its move before letting go. The second saves the scene without any frame and reads
 * the file's leading bytes. A change to the scene must be matched in the probed points.
 */
#include "platform/desktop/gtk_drawing_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/desktop_frame.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

namespace driver = test::ui_driver;
using namespace std::chrono_literals;

// Paints a red filled square, a blue line and a text, and keeps what the pointer does.
class Painting : public platform::DrawingCanvas::Listener {
public:
    void OnPaint(platform::CanvasPainter& painter) override {
        painter.MoveTo(20, 20);
        painter.LineTo(80, 20);
        painter.LineTo(80, 80);
        painter.LineTo(20, 80);
        painter.ClosePath();
        painter.SetColour(0xFF0000);
        painter.Fill(false);
        painter.SetColour(0x0000FF);
        // A width of 4 around y = 50 covers about 48 to 52, so a probe at y = 50 falls well inside
        // the line and reads pure blue.
        painter.SetLineWidth(4);
        painter.MoveTo(120, 50);
        painter.LineTo(220, 50);
        painter.Stroke();
        painter.SetColour(0x000000);
        painter.Text(20, 100, "Whiteboard", "Sans", 14, true, false);
    }
    void OnPointer(const platform::PointerEvent& event) override { events.push_back(event); }

    std::vector<platform::PointerEvent> events;
};

TEST(GtkDrawingCanvasDesktopTest, PaintsWhatItsListenerDrawsAndReportsThePointer) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display to show windows on";
    }
    std::unique_ptr<platform::DrawingCanvas> canvas = platform::CreateGtkDrawingCanvas();
    Painting painting;
    canvas->SetListener(&painting);
    canvas->SetCanvasSize(2000, 2000);
    platform::DesktopFrame frame;
    frame.SetContent(*canvas);
    frame.SetBounds({0, 0, 320, 240});
    frame.Show();
    driver::Settle();

    // Turns canvas coordinates into a screen point. When the canvas has no such point, it gives
    // (-1, -1) instead of dereferencing an empty optional, so it can be used while polling.
    const auto at = [&](int x, int y) {
        return driver::PointIn(*canvas, x, y).value_or(platform::ScreenPoint{-1, -1});
    };
    // The first paint may come some time after Show, so the square's middle is polled. The probes
    // that follow need no wait of their own, as the same OnPaint call draws the rest.
    ASSERT_TRUE(driver::RunUntil([&] { return driver::PixelAt(at(50, 50)) == 0xFF0000u; }, 10s));
    EXPECT_EQ(driver::PixelAt(at(170, 50)), 0x0000FFu);
    // 30 below the line and right of the square, where the listener paints nothing: the background
    // must be white.
    EXPECT_EQ(driver::PixelAt(at(170, 80)), 0xFFFFFFu);
    // Which pixels the letters cover depends on the font, so black is searched for in a box from
    // (20, 100) to (150, 125) rather than read at one point.
    EXPECT_TRUE(driver::FindColour({at(20, 100).x, at(20, 100).y, at(150, 125).x, at(150, 125).y},
                                   0x000000, 40)
                    .has_value());
    EXPECT_TRUE(driver::SaveWindowPicture(
        *canvas, test::ArtifactPath("gtk_drawing_canvas_painted.png").string()));

    ASSERT_TRUE(driver::Press(at(30, 40)));
    ASSERT_TRUE(driver::MovePointer(at(60, 70)));
    // A drag reports the pointer with the button down.
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return std::any_of(painting.events.begin(), painting.events.end(), [](auto& e) {
                return e.action == platform::PointerAction::kMove && e.button_down && e.x == 60 &&
                       e.y == 70;
            });
        },
        10s));
    ASSERT_TRUE(driver::Release(at(90, 100)));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            // The release has to be the last event before the checks below, which read its
            // position from the back of the list.
            return !painting.events.empty() &&
                   painting.events.back().action == platform::PointerAction::kRelease;
        },
        10s));
    // Moves come before and between; the press and release come where they were made.
    const auto press = std::find_if(painting.events.begin(), painting.events.end(), [](auto& e) {
        return e.action == platform::PointerAction::kPress;
    });
    // Guards the dereferences below, since find_if gives end() when no press was recorded.
    ASSERT_NE(press, painting.events.end());
    EXPECT_EQ(press->x, 30);
    EXPECT_EQ(press->y, 40);
    EXPECT_TRUE(press->button_down);
    EXPECT_EQ(painting.events.back().x, 90);
    EXPECT_EQ(painting.events.back().y, 100);
    // The painting is declared after the canvas and so destroyed before it; detaching it here
    // leaves the canvas no pointer to a dead listener.
    canvas->SetListener(nullptr);
}

// The picture file holds what the listener paints, at the size asked for; a file that cannot be
// written says so.
TEST(GtkDrawingCanvasDesktopTest, SavesWhatItsListenerDrawsAsAPicture) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display to show windows on";
    }
    std::unique_ptr<platform::DrawingCanvas> canvas = platform::CreateGtkDrawingCanvas();
    Painting painting;
    canvas->SetListener(&painting);
    const std::string path = test::ArtifactPath("gtk_drawing_canvas_saved.png").string();
    // Removes a picture left by an earlier run, so the bytes read below can only come from this
    // save.
    std::filesystem::remove(path);
    // 230 by 130 takes in the line's end at x = 220 and the text that starts at y = 100.
    ASSERT_TRUE(canvas->SaveImage(path, 230, 130));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // The checks below read up to byte 23, so a shorter file must stop the test here.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8),
              (std::vector<unsigned char>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    // The header's width and height, most significant byte first.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 16, bytes.begin() + 24),
              (std::vector<unsigned char>{0, 0, 0, 230, 0, 0, 0, 130}));
    EXPECT_FALSE(canvas->SaveImage("/nonexistent-folder/board.png", 230, 130));
    // A zero width is refused even though the path itself has just been written successfully.
    EXPECT_FALSE(canvas->SaveImage(path, 0, 130));
    canvas->SetListener(nullptr);
}

}  // namespace
}  // namespace torvex
