#pragma once

#include <filesystem>

namespace torvex {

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

}  // namespace torvex
