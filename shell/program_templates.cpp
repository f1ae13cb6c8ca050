#include "shell/program_templates.h"

namespace torvex {
namespace {

const TemplateStore* named_store = nullptr;

}  // namespace

void NameProgramTemplates(const TemplateStore& store) {
    named_store = &store;
}

void ForgetProgramTemplates(const TemplateStore& store) {
    if (named_store == &store) {
        named_store = nullptr;
    }
}

void GetProgramTemplate(std::string_view name, std::string& out) {
    out.clear();
    if (named_store != nullptr) {
        named_store->GetTemplate(name, out);
    }
}

}  // namespace torvex
