#pragma once

#include <string>
#include <string_view>

#include "shell/template_store.h"

namespace torvex {

// The page templates of the running program, which the windows that are not screens (the main
// window's popups, the small dialogs) read their pages from. The application object names its
// store while it lives; the latest store named counts. User-interface thread.

void NameProgramTemplates(const TemplateStore& store);
// Forgets the store when it is the one named.
void ForgetProgramTemplates(const TemplateStore& store);

// out = a copy of the named template of the store named ("MAINSIGNIN.HTM", exact); "" when none
// is named or it has no such template.
void GetProgramTemplate(std::string_view name, std::string& out);

}  // namespace torvex
