#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvex {

// MD5 (RFC 1321): password fields, per-user key and folder names, and the node of MakeUuid.
struct Md5Context {
    uint32_t state[4];
    uint32_t count[2];  // bits added so far, low word first
    uint8_t buffer[64];
};

void Md5Init(Md5Context& context);
void Md5Update(Md5Context& context, const void* bytes, size_t length);
// Writes the 16-byte digest and wipes the context.
void Md5Final(uint8_t digest[16], Md5Context& context);

// The digest of the text's bytes as 32 lower-case hexadecimal digits.
void Md5Hex(std::string_view text, std::string& result);

// Md5Hex of the upper-case text: names that must not depend on how a login or path was typed
// (per-user keys and folders, ring tones, playlists).
void HashName(std::string_view text, std::string& result);

}  // namespace torvex
