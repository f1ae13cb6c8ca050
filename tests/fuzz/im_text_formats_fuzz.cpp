#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "im/im_text_formats.h"
#include "im/rtf_to_html.h"

// Messages of the other IM networks as their plug-ins deliver them: the first byte picks the
// network, the rest is the message. The RTF made from them is read back as the chat windows do.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string rtf;
    std::string plain;
    if (torvex::ImNetworkTextToChatRtf(1 + data[0] % 4, text, rtf, plain)) {
        torvex::RtfToHtml converter;
        converter.SetInput(rtf);
        converter.Convert();
    }
    return 0;
}
