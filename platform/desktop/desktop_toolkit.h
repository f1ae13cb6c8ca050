#pragma once

namespace torvex::platform {

// Opens the connection to the display for the desktop implementations and gives every window
// the program's icon. False when no display can be opened; the program then runs with the
// display-free implementations.
bool InitDesktopToolkit();

// Whether windows get the program's icon (after InitDesktopToolkit).
bool HasProgramIcon();

}  // namespace torvex::platform
