#include "platform/desktop/x11_connection.h"

#include <gtest/gtest.h>
// Xlib makes None a macro: the test framework, which has a type of that name, comes first.
#include <X11/Xlib.h>

#include "tests/support/desktop_test_environment.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

namespace driver = test::ui_driver;

// The toolkit traps errors around its own requests all the time, and sets the process's error
// handler again each time; the errors of a connection of the program's own are still counted on
// that connection, and the toolkit's trap still takes its own.
TEST(X11ConnectionDesktopTest, CountsItsErrorsWhileTheToolkitTrapsItsOwn) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display to ask";
    }
    platform::X11Connection connection;
    Display* display = connection.Get();
    ASSERT_NE(display, nullptr);
    const Window gone =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    EXPECT_EQ(connection.SyncErrors(), 0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(driver::MoveWindow(gone, {0, 0}));
        XMapWindow(display, gone);
        EXPECT_EQ(connection.SyncErrors(), 1) << "round " << round;
    }
}

}  // namespace
}  // namespace torvex
