#pragma once

#include <string>

#include "platform/printer.h"

namespace torvex::platform {

// Prints through GTK's print dialog: the text laid out by Pango in the paper's width less the
// margins, broken into pages between lines.
class DesktopPrinter : public Printer {
public:
    // With an export path no dialog runs and the pages go to that PDF file instead.
    explicit DesktopPrinter(std::string export_path = {}) : export_path_(std::move(export_path)) {}

    bool Print(ChildWindow* owner, const std::string& job_name, const RichText& text) override;

private:
    std::string export_path_;
};

}  // namespace torvex::platform
