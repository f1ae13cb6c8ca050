#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace torvex {

// The RTF a chat window moves into or out of a chat text control, chunk by chunk.
struct RtfStreamBuffer {
    bool outbound = false;     // true while a control streams out into the buffer
    bool object_seen = false;  // the RTF streamed out holds an embedded object (a picture)
    std::string data;

    // The control's side of one chunk; returns how many bytes were taken or handed out.
    // Outbound: the count bytes (up to a zero byte among them) are appended to data, and the
    // object-seen flag is set once data holds "{\object", also when the mark spans two chunks.
    // Inbound: up to count bytes are handed out from the front of data and removed from it.
    std::size_t Callback(char* buffer, std::size_t count);
};

}  // namespace torvex
