#include "tools/lzw_encoder.h"

#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace torvex::tools {
namespace {

constexpr unsigned kMinWidth = 9;
constexpr unsigned kMaxWidth = 25;

// Appends w-bit codes from the lowest bit on.
class CodeWriter {
public:
    CodeWriter(std::vector<uint8_t>& bytes, unsigned width) : bytes_(bytes), width_(width) {}

    void Put(uint32_t code) {
        pending_ |= static_cast<uint64_t>(code) << pending_bits_;
        pending_bits_ += width_;
        while (pending_bits_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(pending_));
            pending_ >>= 8;
            pending_bits_ -= 8;
        }
    }

    // Writes the last bits, padded with zeros.
    void Flush() {
        if (pending_bits_ > 0) {
            bytes_.push_back(static_cast<uint8_t>(pending_));
        }
        pending_ = 0;
        pending_bits_ = 0;
    }

private:
    std::vector<uint8_t>& bytes_;
    unsigned width_;
    uint64_t pending_ = 0;
    unsigned pending_bits_ = 0;
};

}  // namespace

std::vector<uint8_t> LzwEncode(std::string_view text, unsigned width) {
    if (width < kMinWidth || width > kMaxWidth) {
        throw std::invalid_argument("LZW code width must be 9 to 25");
    }
    if (text.size() > std::numeric_limits<uint32_t>::max()) {
        throw std::invalid_argument("text too long for the LZW length field");
    }
    const auto length = static_cast<uint32_t>(text.size());
    std::vector<uint8_t> packed = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                   static_cast<uint8_t>(length >> 16),
                                   static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(width)};
    if (text.empty()) {
        return packed;
    }

    const uint32_t capacity = (uint32_t{1} << width) - 256;
    // (code of a prefix) << 8 | next byte -> code of the longer string.
    std::unordered_map<uint64_t, uint32_t> dictionary;
    uint32_t entries = 0;
    CodeWriter codes(packed, width);
    uint32_t prefix = static_cast<uint8_t>(text[0]);
    for (std::size_t k = 1; k < text.size(); ++k) {
        const auto byte = static_cast<uint8_t>(text[k]);
        const uint64_t key = (static_cast<uint64_t>(prefix) << 8) | byte;
        const auto known = dictionary.find(key);
        if (known != dictionary.end()) {
            prefix = known->second;
            continue;
        }
        codes.Put(prefix);
        if (entries == capacity) {
            dictionary.clear();
            entries = 0;
            if (prefix >= 256) {
                // The prefix's code named an entry of the emptied dictionary and will name
                // another one soon, so the new entry cannot be found by it: it takes its number
                // (the decoder defines it) without becoming findable here.
                ++entries;
                prefix = byte;
                continue;
            }
        }
        dictionary.emplace(key, 256 + entries++);
        prefix = byte;
    }
    codes.Put(prefix);
    codes.Flush();
    return packed;
}

}  // namespace torvex::tools
