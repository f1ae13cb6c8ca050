#pragma once

#include <string>

#include "platform/child_window.h"
#include "platform/rich_text.h"

namespace torvex::platform {

// The desktop's printing: a document of rich text laid out on as many pages as it needs, each
// with a margin of one inch on every side.
class Printer {
public:
    virtual ~Printer() = default;

    // Runs the print dialog modally over the owner (which may be null) and prints the text as a
    // job of that name on the printer chosen there. False when the user cancelled or the job
    // failed.
    virtual bool Print(ChildWindow* owner, const std::string& job_name, const RichText& text) = 0;
};

}  // namespace torvex::platform
