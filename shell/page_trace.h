#pragma once

#include <string>
#include <string_view>

namespace torvex {

// For tests that drive the program from outside: when TORVEX_PAGE_TRACE names a folder, the page
// a view shows last for a screen key is kept there as "<key>.html", and the text of the message
// box the screen opened last as "<key>.box", each replaced whole on each change.
void TracePage(std::string_view screen_key, const std::string& page);
void TraceMessageBox(std::string_view screen_key, const std::string& text);
// Where the controls of that page lie, as its view reports them (HtmlView::ReportLayout), as
// "<key>.layout"; and whether the trace is on, so that a view is asked for it.
void TraceLayout(std::string_view screen_key, const std::string& layout);
bool PageTraceOn();

}  // namespace torvex
