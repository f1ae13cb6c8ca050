// Reads arbitrary bytes as a station's playlist answer (PLS or M3U).

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "services/playlist_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::list<std::string> entries;
    torvex::PlaylistParser().ParseAnswer(
        std::string_view(reinterpret_cast<const char*>(data), size), entries);
    return 0;
}
