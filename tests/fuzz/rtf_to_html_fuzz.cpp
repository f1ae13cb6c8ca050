#include <cstddef>
#include <cstdint>
#include <string>

#include "im/rtf_to_html.h"

// The chat controls' RTF, which carries what peers wrote, converted to HTML.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    torvex::RtfToHtml converter;
    converter.SetInput(std::string(reinterpret_cast<const char*>(data), size));
    converter.Convert();
    // Whatever the document held, no tag but the converter's own may come out.
    const std::string& html = converter.Output();
    for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        std::string rest = html.substr(at + 1, 5);
        bool own = rest.rfind("font ", 0) == 0 || rest.rfind("/font", 0) == 0 ||
                   rest.rfind("br>", 0) == 0 || rest.rfind("b>", 0) == 0 ||
                   rest.rfind("/b>", 0) == 0 || rest.rfind("i>", 0) == 0 ||
                   rest.rfind("/i>", 0) == 0 || rest.rfind("u>", 0) == 0 ||
                   rest.rfind("/u>", 0) == 0;
        if (!own) {
            __builtin_trap();
        }
    }
    return 0;
}
