// The media a contact names for its end of a call ("address:port:codec digit"), as the call code
// reads it from an invitation or an answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "calls/call_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<torvex::PeerMedia> media = torvex::ReadPeerMedia(text);
    if (!media) {
        return 0;
    }
    // What was read names a real port and reads back the same when written plainly.
    const std::optional<torvex::PeerMedia> again =
        torvex::ReadPeerMedia(media->address + ":" + std::to_string(media->port) + ":0");
    if (media->port == 0 || media->address.empty() || !again || again->address != media->address ||
        again->port != media->port) {
        __builtin_trap();
    }
    return 0;
}
