#pragma once

#include <string>

namespace torvex::platform {

// Encodes a 16-bit PCM WAV file (as ReadWav reads it) into an Ogg Vorbis file at out_path.
// False when the WAV file cannot be read or the output cannot be written; a half-written output
// is removed.
bool EncodeOggVorbis(const std::string& wav_path, const std::string& out_path);

}  // namespace torvex::platform
