#pragma once

#include <functional>
#include <string>

namespace torvex::platform {

// For tests that drive the program from outside: each shown top-level window of the toolkit
// (a frame, a dialog, a message box, a file chooser, a menu) reports where its widgets lie, in
// the lines of HtmlView::ReportLayout: a "view" line with the window's X id and size, then one line
// per widget, "<kind>\t<left>\t<top>\t<width>\t<height>" in the window, with the attributes that
// name it: "label=" its text as shown, "name=" a name the program gave it, "tooltip=",
// "editable=1" for a field that takes text, "sensitive=0" for one that is grayed. Each report is
// keyed by the window's X id; a window that is hidden reports an empty layout. Reported once the
// toolkit has laid a window out anew. Before InitDesktopToolkit; nothing is reported without it.
void TraceWidgetLayouts(
    std::function<void(const std::string& window, const std::string& layout)> report);

// Called by InitDesktopToolkit: starts the reports asked for.
void StartWidgetTrace();

}  // namespace torvex::platform
