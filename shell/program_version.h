#pragma once

namespace torvex {

// The program's version as the application object hands it to the core at start, and as the
// About screen shows it (with "." for ", ").
inline constexpr char kProgramVersion[] = "2, 6, 37";

}  // namespace torvex
