#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace torvex {

// The MIME form of base64: groups of four characters for three bytes, "\r\n" after every 19
// groups (76 characters for 57 bytes), the last one or two bytes as a group padded with "==" or
// "=". Any instance serves; the operations keep no state.
class MimeBase64 {
public:
    static constexpr size_t kGroupsPerLine = 19;

    // The buffer EncodeBuffer fills for n bytes, its terminating zero included: 57 bytes 79,
    // 56 bytes 79, 114 bytes 157, 0 bytes 1.
    static size_t EncodedSize(size_t n);

    // One group of count (1 to 3) bytes into four characters.
    static void EncodeGroup(const uint8_t* bytes, size_t count, char out[4]);

    // Four characters into out; answers how many bytes it wrote: 1 when the third character is
    // "=", else 2 when the fourth is, else 3. Characters outside the alphabet count as 0.
    static size_t DecodeGroup(const char in[4], uint8_t out[3]);

    // Zero-fills EncodedSize(bytes.size()) characters of out and writes the text form into them.
    static void EncodeBuffer(std::span<const uint8_t> bytes, char* out);

    // A zeroed buffer of EncodedSize(n) characters; answers its size.
    static size_t AllocEncodeBuffer(size_t n, std::unique_ptr<char[]>& buffer);

    // Appends the bytes of the text to out, skipping every character outside the alphabet and
    // "="; answers how many were appended. An incomplete last group gives nothing.
    static size_t DecodeText(std::string_view text, std::string& out);
};

// Files that travel inside texts (voice mail, pictures, video mail) as MIME base64: lines of 76
// characters, each ended by "\r\n", except a shorter last line, which has no line break.
// Both stream the file, whatever its size. A write error of the target throws
// std::ios_base::failure.

// 0: done, or the source cannot be opened (then no target is made); 1: the target cannot be
// created.
int Base64EncodeFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Skips every byte outside the base64 alphabet and "=" (line breaks, blanks), so lines may be
// of any length and a group may run on into the next line. 0: done, or the source cannot be
// opened (no target is made); 1: the target cannot be created.
int Base64DecodeFile(const std::filesystem::path& source, const std::filesystem::path& target);

// The whole file as MIME base64 lines; false when it cannot be read or holds more than max_bytes.
bool ReadFileAsBase64(const std::filesystem::path& path, std::uintmax_t max_bytes,
                      std::string& text);

}  // namespace torvex
