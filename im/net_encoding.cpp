/*
 * Turns text and bytes into URL encoding and base64 and back, working in buffers the caller owns.
 * The record functions check their arguments first, then the length, then the capacity, and write
 * to the output only after all checks pass. Both decoders share one group decoder, so they refuse
 * the same malformed input. The capacity field goes in as the room available and comes back as the
 * bytes used.
 */
#include "im/net_encoding.h"

#include <cstring>

#include "foundation/text_helpers.h"
#include "im/net_last_error.h"

namespace torvex {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Spelled out as ASCII ranges, so the result does not change with the locale and bytes from 128 up
// are never letters.
bool IsAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The value of one alphabet character, or -1.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    return c == '/' ? 63 : -1;
}

// Decodes whole groups into `out` (room for length / 4 * 3 bytes); answers the bytes written.
bool DecodeGroups(const char* in, size_t length, uint8_t* out, size_t& written) {
    written = 0;
    for (size_t group = 0; group < length; group += 4) {
        int values[4];
        size_t count = 4;  // characters before the padding
        // "=" is padding only from the third place on; earlier it reaches Sextet, gets -1 and
        // fails the decoding.
        for (size_t i = 0; i < 4; ++i) {
            const char c = in[group + i];
            if (c == '=' && i >= 2) {
                count = i;
                break;
            }
            values[i] = Sextet(c);
            if (values[i] < 0) {
                return false;
            }
        }
        // The four 6-bit values form one 24-bit number, cut into bytes from the top. "TWE=" has
        // the values 19, 22 and 4 and count 3, which gives the two bytes "Ma".
        const uint32_t bits = static_cast<uint32_t>(values[0]) << 18 |
                              static_cast<uint32_t>(values[1]) << 12 |
                              (count > 2 ? static_cast<uint32_t>(values[2]) << 6 : 0) |
                              (count > 3 ? static_cast<uint32_t>(values[3]) : 0);
        out[written++] = static_cast<uint8_t>(bits >> 16);
        if (count > 2) {
            out[written++] = static_cast<uint8_t>(bits >> 8);
        }
        if (count > 3) {
            out[written++] = static_cast<uint8_t>(bits);
        }
        // A padded group is the last one decoded, and characters after it are not looked at.
        if (count < 4) {
            break;
        }
    }
    return true;
}

}  // namespace

std::string NetUrlEncode(std::string_view text) {
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (char c : text) {
        // Unsigned, because a negative char would shift to a negative index into kHex; the byte C3
        // becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (IsAlnum(byte)) {
            encoded.push_back(c);
        } else if (c == ' ') {
            encoded.push_back('+');
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 15]);
        }
    }
    return encoded;
}

int64_t Base64Capacity(int64_t length) {
    // Rounds up to whole groups: 3 bytes give 23 / 12 = 1 group and 5 bytes with the zero, 4 bytes
    // give 27 / 12 = 2 groups and 9, and no bytes give 1.
    return (length * 4 + 11) / 12 * 4 + 1;
}

uint32_t Base64EncodeInto(NetBase64EncodeRecord& record) {
    if (!record.output || !record.input || record.input_length < 0) {
        return kNetErrorBadArgument;
    }
    const int64_t needed = Base64Capacity(record.input_length);
    if (record.output_capacity < needed) {
        return kNetErrorBufferTooSmall;
    }
    const std::string text = Base64Encode(record.input, static_cast<size_t>(record.input_length));
    std::memcpy(record.output, text.c_str(), text.size() + 1);
    record.output_capacity = static_cast<int32_t>(needed);
    return kNetErrorNone;
}

uint32_t Base64DecodeInto(NetBase64DecodeRecord& record) {
    if (!record.input || !record.output || record.input_length < 0) {
        return kNetErrorBadArgument;
    }
    if (record.input_length % 4 != 0) {
        return kNetErrorBadData;
    }
    // The room is checked for unpadded groups, so "TQ==" needs a capacity of 3 although one byte
    // is written.
    if (record.output_capacity < record.input_length / 4 * 3) {
        return kNetErrorBufferTooSmall;
    }
    size_t written = 0;
    if (!DecodeGroups(record.input, static_cast<size_t>(record.input_length), record.output,
                      written)) {
        return kNetErrorBadData;
    }
    record.output_capacity = static_cast<int32_t>(written);
    return kNetErrorNone;
}

bool Base64DecodeStrict(std::string_view text, std::string& bytes) {
    if (text.size() % 4 != 0) {
        return false;
    }
    // Sized for the unpadded case first, then cut to what was decoded. After a failure the string
    // holds leftovers and must not be used.
    bytes.assign(text.size() / 4 * 3, '\0');
    size_t written = 0;
    if (!DecodeGroups(text.data(), text.size(), reinterpret_cast<uint8_t*>(bytes.data()),
                      written)) {
        return false;
    }
    bytes.resize(written);
    return true;
}

}  // namespace torvex
