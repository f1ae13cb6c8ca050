// The fixture of the desktop tests that show one screen in a frame of its own, as the window
// manager would, with the program's templates and strings.

#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "shell/base_frame.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/shipped_templates_test.h"

namespace torvex::test {

class ScreenFrameTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        if (!StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the screens need one (run under xvfb-run)";
        }
        LoadStrings();
    }

    void TearDown() override { frame.reset(); }

    // Shows the screen in a frame named and titled `title`; the view it is shown in.
    BaseView& Show(std::unique_ptr<Screen> screen, const char* title) {
        frame = std::make_unique<BaseFrame>(context);
        frame->SetName(title);
        EXPECT_TRUE(frame->LoadFrame());
        BaseView& view = *frame->GetActiveView();
        view.SetScreen(std::move(screen));
        frame->Window()->SetTitle(title);
        view.OnInitialUpdate();
        frame->Window()->Show();
        return view;
    }

    // The program's templates, as a screen asks for them.
    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    FakeScreenWindows windows;
    ViewContext context{loop, toolkit, windows};
    std::unique_ptr<BaseFrame> frame;
};

}  // namespace torvex::test
