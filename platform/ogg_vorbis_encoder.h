#pragma once

#include <cstdint>
#include <string>

namespace torvex::platform {

inline constexpr int32_t kEncodeDone = 0;
// The input cannot be read, is neither WAV nor AIFF, or the output cannot be created.
inline constexpr int32_t kEncodeUnreadable = 1;
// The encoder refused the input's rate or channels, or a page could not be written.
inline constexpr int32_t kEncodeFailed = 2;

// Encodes a WAV file (8-, 16- or 24-bit PCM, or 32-bit float) or an AIFF/AIFC file into an Ogg
// Vorbis file at out_path at the input's own rate and channels, with Vorbis's quality 0.3, no
// tags and a stream serial number drawn at random. Memory does not grow with the input's length.
// On any failure nothing is left at out_path.
int32_t EncodeOggVorbis(const std::string& in_path, const std::string& out_path);

}  // namespace torvex::platform
