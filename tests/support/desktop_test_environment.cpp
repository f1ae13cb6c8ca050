#include "tests/support/desktop_test_environment.h"

#include <cstdlib>

#include "platform/desktop/desktop_toolkit.h"
#include "platform/display.h"

// The font configuration library and the web views' script engine keep their caches until the
// process ends; those are no leaks of ours. Defined here so that every test program that opens
// the desktop links it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n";
}

namespace torvex::test {

bool StartDesktopForTest() {
    if (!platform::DesktopRequested()) {
        return false;
    }
    // Tests need no accessibility bus, and its bridge keeps allocations for the whole process.
    setenv("NO_AT_BRIDGE", "1", 0);
    return platform::InitDesktopToolkit();
}

}  // namespace torvex::test
