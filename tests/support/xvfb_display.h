#pragma once

#include <sys/types.h>

#include <string>

namespace torvex::test {

// An X server of the test's own, on a display number it picks itself, with one screen of that
// size: for a copy of the program that must not share the test's display. Stopped with the
// object.
class XvfbDisplay {
public:
    explicit XvfbDisplay(const std::string& screen = "1280x1024x24");
    ~XvfbDisplay();

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N" once the server takes clients; empty when it did not start.
    const std::string& Name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace torvex::test
