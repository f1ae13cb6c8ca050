#pragma once

#include <string>

#include "platform/child_window.h"

namespace torvex::platform {

// Shows ordinary web pages from the web, as a browser does: the pages' scripts run, links are
// followed inside the view, and nothing of the program is reachable from a page. Its context
// menu never opens. It sits in a frame and is shown until hidden.
class WebBrowser : public ChildWindow {
public:
    // Loads the page at that address; an empty address loads nothing.
    virtual void Navigate(const std::string& address) = 0;
    // The address of the page asked for last; empty before the first.
    virtual std::string Address() const = 0;
};

}  // namespace torvex::platform
