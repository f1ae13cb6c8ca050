#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvex {

class ViewEventSink;

// What views and frames ask of the window manager, which implements it. All on the
// user-interface thread.
class ScreenWindows {
public:
    virtual ~ScreenWindows() = default;

    // Registers the sink under each name that has none yet.
    virtual void RegisterSink(const std::vector<std::string>& names, ViewEventSink* sink) = 0;
    // Removes each name, whichever sink it belongs to.
    virtual void UnregisterSink(const std::vector<std::string>& names) = 0;

    // Opens the screen's frame, or shows or hides the open one.
    virtual void ShowScreen(const std::string& key, bool show) = 0;
    // Closes the screen's frame when it is open; the frame, its view and the screen go.
    virtual void CloseScreen(const std::string& key) = 0;

    // The address of a page of the service's web site, as the configuration names the site.
    virtual std::string WebSitePage(std::string_view path) const = 0;
};

}  // namespace torvex
