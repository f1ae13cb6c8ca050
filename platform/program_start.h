#pragma once

#include <string>
#include <vector>

namespace torvex::platform {

// Starts the program at the absolute path with the arguments, in a session of its own, and does
// not wait for it; nobody needs to reap it. False when the path names no program this user may
// run or no process could be made.
bool StartProgram(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace torvex::platform
