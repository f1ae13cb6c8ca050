#pragma once

#include <string_view>

namespace torvex::platform {

// The name of the script world the view's own script runs in, apart from the page, and of the
// message channel through which it reports to the view.
inline constexpr const char* kPageScriptWorld = "torvex";
inline constexpr const char* kPageScriptChannel = "torvex";

// The view's own script, injected into every page before the page is parsed. It reports clicked
// links, link right-clicks and form submissions as messages {type: "link" | "menu" | "submit" |
// "ready", ...}, gives the keyboard to the field a page marks autofocus (its "ready" says so),
// keeps rejected characters out of filtered fields, and offers torvexView.submit,
// torvexView.gotoAnchor and torvexView.setRejected to the view. Once torvexView.reportLayout is
// called, it also reports where the page's links and form controls lie ({type: "layout", text}:
// the focus line and the element lines of HtmlView::ReportLayout).
std::string_view PageScript();

}  // namespace torvex::platform
