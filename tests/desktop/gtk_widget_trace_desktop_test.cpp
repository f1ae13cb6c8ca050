// The toolkit's windows trace where their widgets lie, for the scenarios that drive the program
// from outside: a frame's menu bar entries and its buttons by their labels and tooltips, where the
// screen shows them, a grayed button marked as soon as it is grayed, and nothing once the frame
// is hidden.

#include "platform/desktop/gtk_widget_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop_message_box.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "tests/e2e/page_layout.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// The ids the two buttons are enabled and grayed by; Open starts enabled and Later grayed.
constexpr uint32_t kOpen = 1;
constexpr uint32_t kLater = 2;

TEST(GtkWidgetTraceDesktopTest, AFrameTracesItsNamedWidgetsWhereTheScreenShowsThemUntilHidden) {
    // The newest layout of each window, keyed by its id in decimal; a later trace replaces the
    // earlier one.
    std::map<std::string, std::string> traced;
    platform::TraceWidgetLayouts(
        [&](const std::string& window, const std::string& layout) { traced[window] = layout; });
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the frame needs one (run under xvfb-run)";
    }
    platform::DesktopUiToolkit toolkit;
    const std::unique_ptr<platform::Frame> frame = toolkit.CreateFrame();
    const std::unique_ptr<platform::StackView> buttons = toolkit.CreateStackView();
    using Kind = platform::StackCell::Kind;
    buttons->AddRow({{Kind::kButton, nullptr, kOpen, "Open", "Open a file", 0},
                     {Kind::kButton, nullptr, kLater, "Later", "", 0}},
                    40);
    // Grayed before the frame shows, so the very first layout has to carry the mark.
    buttons->EnableButton(kLater, false);
    // The ampersands are not part of the traced label: the entry is looked up below as "File".
    frame->SetMenuBar({{"&File", 0, {{"&Close", 7, {}}}}});
    frame->SetContent(*buttons);
    frame->SetBounds({100, 100, 400, 300});
    frame->Show();

    std::optional<driver::ShownWindow> window;
    std::optional<e2e::PageLayout> layout;
    // Looks only into the layout that trace() parsed last, and finds nothing while there is none.
    const auto picked = [&](const std::string& selector) {
        return layout ? e2e::Picked(*layout, selector) : std::vector<e2e::LaidOutElement>{};
    };
    // Refreshes window and layout together from the last window listed for this process. A window
    // that has not traced yet reads as an empty string, since the map's lookup adds the missing
    // entry.
    const auto trace = [&] {
        const std::vector<driver::ShownWindow> shown = driver::ShownWindowsOfProcess(getpid());
        window = shown.empty() ? std::nullopt : std::optional(shown.back());
        layout = window ? e2e::ParsePageLayout(traced[std::to_string(window->id)]) : std::nullopt;
        return layout.has_value();
    };
    // The window can be on the screen before its buttons are traced, so both are waited for. Once
    // this holds, window and layout are set and Open is in the layout, which the lines below rely
    // on.
    ASSERT_TRUE(
        driver::RunUntil([&] { return trace() && !picked("button[label=Open]").empty(); }, 20s));
    EXPECT_EQ(layout->window, window->id);
    EXPECT_EQ(layout->view.Width(), window->area.Width());
    // Where the screen shows them, once placed on the window.
    const auto on_screen = [&](const platform::Rect& box) {
        // Traced boxes count from the window's corner. In a window at 100, 100 a box of {10, 20,
        // 60, 50} lies at {110, 120, 160, 150} on the screen.
        return platform::Rect{box.left + window->area.left, box.top + window->area.top,
                              box.right + window->area.left, box.bottom + window->area.top};
    };
    const e2e::LaidOutElement open = picked("button[label=Open]").front();
    // A button not found on the screen gives an empty optional, which fails this comparison.
    EXPECT_EQ(on_screen(open.box), driver::FindShownButton("Open"));
    EXPECT_EQ(open.attributes.at("tooltip"), "Open a file");
    // An enabled button has no such attribute at all; only a grayed one carries it, as 0.
    EXPECT_FALSE(open.attributes.contains("sensitive"));
    EXPECT_EQ(picked("button[label=Later][sensitive=0]").size(), 1u);
    ASSERT_EQ(picked("menuitem[label=File]").size(), 1u);
    const std::optional<driver::ShownMenuItem> file = driver::FindShownMenuItem("File");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(on_screen(picked("menuitem[label=File]").front().box), file->rect);
    // The boxes that only hold the others name nothing.
    EXPECT_TRUE(picked("box").empty()) << traced[std::to_string(window->id)];

    // Grayed, the button is traced so though nothing moved.
    buttons->EnableButton(kOpen, false);
    // Each round calls trace() anew; picked alone would go on looking at the layout from before
    // the graying.
    EXPECT_TRUE(driver::RunUntil(
        [&] { return trace() && picked("button[label=Open][sensitive=0]").size() == 1; }, 20s));

    // The id is kept because trace() cannot follow the window any further: once hidden it is no
    // longer among the shown ones. The wait therefore reads the map itself.
    const std::string id = std::to_string(window->id);
    frame->Hide();
    EXPECT_TRUE(driver::RunUntil([&] { return traced[id].empty(); }, 20s)) << traced[id];
}

// Show returns only once the box is answered, so the checks are handed over beforehand and run
// from within the box's own loop.
TEST(GtkWidgetTraceDesktopTest, AMessageBoxTracesItsButtonsWhileItsLoopRuns) {
    std::map<std::string, std::string> traced;
    platform::TraceWidgetLayouts(
        [&](const std::string& window, const std::string& layout) { traced[window] = layout; });
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the box needs one (run under xvfb-run)";
    }
    std::string seen;
    driver::WhenMessageBoxShows(
        [&] {
            // The outcome is not checked here, so that the box is still answered when no trace
            // comes; the empty seen then fails the test at its end.
            driver::RunUntil(
                [&] {
                    for (const driver::ShownWindow& shown :
                         driver::ShownWindowsOfProcess(getpid())) {
                        const std::optional<e2e::PageLayout> layout =
                            e2e::ParsePageLayout(traced[std::to_string(shown.id)]);
                        // Both buttons have to be in the layout of one and the same window, which
                        // tells the box from any other window of the process.
                        if (layout && !e2e::Picked(*layout, "button[label=Yes]").empty() &&
                            !e2e::Picked(*layout, "button[label=No]").empty()) {
                            // Copied while the box is up, as a window's entry becomes empty once
                            // it is hidden.
                            seen = traced[std::to_string(shown.id)];
                            return true;
                        }
                    }
                    return false;
                },
                20s);
            std::optional<platform::Rect> no;
            // The click needs the button's place on the screen, which is looked up apart from the
            // trace.
            driver::RunUntil([&] { return (no = driver::FindShownButton("No")).has_value(); }, 5s);
            ASSERT_TRUE(no.has_value());
            driver::Click(e2e::MiddleOf(*no));
        },
        20s);
    platform::DesktopMessageBox box;
    // Answered by the click above: No has to come back as the result.
    EXPECT_EQ(box.Show(nullptr, "torvex", "Delete it?", platform::MessageIcon::kQuestion,
                       platform::MessageButtons::kYesNo),
              platform::kAnswerNo);
    EXPECT_FALSE(seen.empty()) << "the box traced no Yes and No";
}

}  // namespace
}  // namespace torvex
