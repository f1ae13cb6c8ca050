#include <cstddef>
#include <cstdint>
#include <string>

#include "im/rtf_reader.h"
#include "im/rtf_writer.h"
#include "platform/rich_text.h"

// A peer's chat RTF read into the text model and written back: reading what was written must
// give the same text again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string rtf(reinterpret_cast<const char*>(data), size);
    torvex::platform::RichText read;
    if (!torvex::ReadRtf(rtf, read)) {
        return 0;
    }
    torvex::platform::RichText again;
    if (!torvex::ReadRtf(torvex::WriteRtf(read), again) || !(again == read)) {
        __builtin_trap();
    }
    return 0;
}
