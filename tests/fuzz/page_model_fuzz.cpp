// A page from the web service or a template: its links, anchors and forms, every field found,
// addressed and submitted.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/page_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using torvex::platform::PageModel;
    const PageModel page =
        PageModel::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const torvex::platform::PageForm& form : page.forms()) {
        for (const torvex::platform::PageField& field : form.fields) {
            page.Field(field.id);
            page.FormOf(field.id);
            page.AddressOf(field.id);
            page.FindField(form.name, field.name);
            Submission(form, &field);
        }
        Submission(form, form.DefaultButton());
    }
    return 0;
}
