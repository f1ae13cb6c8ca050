// A settings file of the registry as it is read back from the disk; what reads is written again.
// The input goes in as it came and with its checksum line made right, so that the reader gets
// past the checksum to the lengths and values behind it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/registry_format.h"

namespace {

// The file's checksum line: FNV-1a of everything before it, 64 bits, in hexadecimal.
std::string EndLine(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("end ") + digits + "\n";
}

void Decode(const std::string& text) {
    if (auto values = torvex::platform::DecodeValues(text)) {
        torvex::platform::EncodeValues(*values);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Decode(text);
    Decode(text + EndLine(text));
    return 0;
}
