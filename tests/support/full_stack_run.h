// Runs tests of this program again in a process of its own with full allocation stacks and the
// suppressions the program's own runs use. GLib keeps the first block of its name table, made as
// the library loads, unreachable on purpose once GStreamer and the web view together grow the
// table; only a full stack tells that block from a leak of ours.

#pragma once

#include <chrono>
#include <string>

namespace torvex::test {

// True in the process that RunWithFullStacks started for that variable.
bool InFullStackRun(const std::string& variable);

// Starts this program with the variable set and the gtest filter, waits up to `bound` for it to
// end and fails the calling test unless it ended well with one test passed; its output is kept
// as <log_name> among the test artifacts.
void RunWithFullStacks(const std::string& variable, const std::string& filter,
                       const std::string& log_name, std::chrono::seconds bound);

}  // namespace torvex::test
