#include "shell/dialog_page.h"

#include <string>

#include "shell/app.h"

namespace torvex {

void ShowDialogPage(platform::HtmlView& view, std::string_view template_name) {
    view.SetScrollbars(false);
    std::string page;
    if (const App* app = GetApp()) {
        app->GetTemplate(template_name, page);
    }
    view.LoadHtml(page);
}

}  // namespace torvex
