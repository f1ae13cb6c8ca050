// A conference invitation's document, as the invited program reads the key and the parties.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "calls/call_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string key;
    std::vector<std::string> names;
    const bool read = torvex::ParseConferenceCall(text, key, names);
    // An accepted key is always sixteen digits, and the names stay bounded.
    if ((read && key.size() != 16) || names.size() > torvex::kMaxConferenceNames) {
        __builtin_trap();
    }
    return 0;
}
