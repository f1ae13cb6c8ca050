#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "im/net_library_records.h"

// The network library's text encodings for plug-ins: URL encoding and base64 into and out of the
// caller's buffers. Each answers 0 or the failure code.
namespace torvex {

// Letters and digits stay, a blank becomes "+", every other byte "%" and two upper-case hex
// digits: "a b/c" gives "a+b%2Fc".
std::string NetUrlEncode(std::string_view text);

// The bytes base64 of `length` input bytes needs, the terminating zero included:
// (length * 4 + 11) / 12 * 4 + 1.
int64_t Base64Capacity(int64_t length);

// Encodes with the standard alphabet and "=" padding into the record's output: 87 for a missing
// buffer or a negative length, 111 when the capacity is below Base64Capacity. On success the
// capacity field holds the bytes written with the zero.
uint32_t Base64EncodeInto(NetBase64EncodeRecord& record);

// Decodes groups of four characters: 87 for a missing buffer, 13 for a length that is not a
// multiple of 4, a character outside the alphabet or "=" in a group's first two places, 111 for
// a capacity below length / 4 * 3. A "=" in a group's third or fourth place ends the decoding; on
// success the capacity field holds the bytes decoded.
uint32_t Base64DecodeInto(NetBase64DecodeRecord& record);

// The same rules on texts: false for input the decoder refuses.
bool Base64DecodeStrict(std::string_view text, std::string& bytes);

}  // namespace torvex
