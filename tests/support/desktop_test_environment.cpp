#include "tests/support/desktop_test_environment.h"

#include <cstdlib>

#include "platform/desktop/desktop_toolkit.h"
#include "platform/display.h"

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
