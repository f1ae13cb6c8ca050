/*
 * Unpacks an LZW text whose header gives the unpacked length and the code width. Dictionary
 * entries hold no bytes of their own: each is a start and length within the output already
 * written, so growing the dictionary copies nothing. The main loop turns one code into one string,
 * records the entry completed by that string's first byte, and stops at the declared length.
 */
#include "services/lzw_decode.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace torvex {
namespace {

// Reads w-bit codes from the lowest bit on; bytes past the end read as zero.
class CodeReader {
public:
    CodeReader(const uint8_t* bytes, std::size_t size, unsigned width)
        : bytes_(bytes), size_(size), width_(width) {}

    uint32_t Next() {
        uint64_t window = 0;
        const uint64_t first_byte = bit_ / 8;
        // Five bytes always cover a code: it starts at most 7 bits into a byte and is at most 25
        // bits wide, 32 bits together.
        for (unsigned k = 0; k < 5; ++k) {
            const uint64_t at = first_byte + k;
            if (at < size_) {
                window |= static_cast<uint64_t>(bytes_[at]) << (8 * k);
            }
        }
        const auto code = static_cast<uint32_t>((window >> (bit_ % 8)) & ((1u << width_) - 1));
        bit_ += width_;
        return code;
    }

    void Skip(uint64_t bits) { bit_ += bits; }

private:
    const uint8_t* bytes_;
    std::size_t size_;
    unsigned width_;
    uint64_t bit_ = 0;
};

// A run of bytes already unpacked.
struct Span {
    uint32_t start;
    uint32_t length;
};

}  // namespace

bool LzwDecode(const uint8_t* packed, std::size_t size, uint8_t** out, uint32_t* out_length) {
    *out = nullptr;
    *out_length = 0;
    if (packed == nullptr || size < kLzwHeaderSize) {
        return false;
    }
    uint32_t length = 0;
    for (int k = 3; k >= 0; --k) {
        // Runs from the highest byte down, so header bytes 10 01 00 00 (hex) give 0x110, or 272.
        length = (length << 8) | packed[k];
    }
    const unsigned width = packed[4];
    // Checked before use: the width bounds keep the shifts valid and the capacity positive, and
    // the length bound limits the allocation.
    if (width < kLzwMinWidth || width > kLzwMaxWidth || length > kLzwMaxLength) {
        return false;
    }
    auto* text = static_cast<uint8_t*>(std::malloc(std::size_t{length} + 1));
    if (text == nullptr) {
        return false;
    }
    text[length] = '\0';

    // A declared length of 0 succeeds without reading a code and gives a buffer holding just the
    // NUL.
    if (length > 0) {
        CodeReader codes(packed, size, width);
        codes.Skip(8 * kLzwHeaderSize);
        const std::size_t capacity = (std::size_t{1} << width) - 256;
        std::vector<Span> dictionary;
        // Each entry comes from one code, and each code gives at least one byte.
        dictionary.reserve(length < capacity ? length : capacity);

        text[0] = static_cast<uint8_t>(codes.Next());
        Span previous{0, 1};
        // The next entry is the previous string plus one byte more, the first of the string that
        // follows it in the output. That byte is not written yet, so the entry waits here until
        // the next code is unpacked.
        Span pending{0, 2};
        uint32_t p = 1;
        while (p < length) {
            const uint32_t code = codes.Next();
            // Emptied before the code is looked up, so a code of 256 or more read at this point
            // takes the last branch.
            if (dictionary.size() == capacity) {
                dictionary.clear();
            }
            Span current{p, 0};
            if (code < 256) {
                text[p] = static_cast<uint8_t>(code);
                current.length = 1;
            } else if (code - 256 < dictionary.size()) {
                const Span entry = dictionary[code - 256];
                current.length = entry.length;
                // Entries lie wholly before p, so source and target never overlap.
                std::memcpy(text + p, text + entry.start,
                            entry.length < length - p ? entry.length : length - p);
            } else {
                // The entry being defined: the previous string and its own first byte.
                current.length = previous.length + 1;
                // Example: codes 97 and 256 with length 3. The dictionary is still empty at the
                // second code, so "a" is copied to position 1 and its first byte to position 2,
                // giving "aaa".
                const uint32_t room = length - p;
                std::memcpy(text + p, text + previous.start,
                            previous.length < room ? previous.length : room);
                if (previous.length < room) {
                    text[p + previous.length] = text[previous.start];
                }
            }
            dictionary.push_back(pending);
            pending = Span{current.start, current.length + 1};
            previous = current;
            // Comparing with the room left keeps p from passing length when the last string is cut
            // short.
            p = current.length < length - p ? p + current.length : length;
        }
    }
    *out = text;
    *out_length = length;
    return true;
}

}  // namespace torvex
