#include "shell/dialog_page.h"

#include <string>

#include "shell/program_templates.h"

namespace torvex {

void ShowDialogPage(platform::HtmlView& view, std::string_view template_name) {
    view.SetScrollbars(false);
    std::string page;
    GetProgramTemplate(template_name, page);
    view.LoadHtml(page);
}

}  // namespace torvex
