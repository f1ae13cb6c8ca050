/*
 * Moves RTF one chunk per call between a control and a string, noting on the way out whether an
 * embedded object appears.
 */
#include "im/rtf_stream_buffer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace torvex {
namespace {

constexpr std::string_view kObjectMark = "{\\object";

}  // namespace

std::size_t RtfStreamBuffer::Callback(char* buffer, std::size_t count) {
    if (!outbound) {
        const std::size_t handed = std::min(count, data.size());
        std::memcpy(buffer, data.data(), handed);
        data.erase(0, handed);
        return handed;
    }
    const std::size_t before = data.size();
    data.append(buffer, strnlen(buffer, count));
    if (!object_seen) {
        // Where a mark could begin that the new bytes complete.
        const std::size_t from = before - std::min(before, kObjectMark.size() - 1);
        object_seen = data.find(kObjectMark, from) != std::string::npos;
    }
    // The full count is reported even when a zero byte cut the append short, so the chunk counts
    // as taken.
    return count;
}

}  // namespace torvex
