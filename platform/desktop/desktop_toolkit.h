#pragma once

#include <stop_token>

namespace torvex::platform {

// Opens the connection to the display for the desktop implementations and gives every window
// the program's icon. False when no display can be opened; the program then runs with the
// display-free implementations.
bool InitDesktopToolkit();

// Waits until InitDesktopToolkit has run, whatever its result, or until stop is requested; true
// when it has run. Libraries that a thread of the program starts beside the toolkit wait for it:
// their start and the toolkit's touch the process's locale and the type system unguarded.
bool AwaitDesktopToolkit(const std::stop_token& stop);

// Whether windows get the program's icon (after InitDesktopToolkit).
bool HasProgramIcon();

}  // namespace torvex::platform
