#pragma once

#include <string>

namespace torvex {

inline constexpr int kThumbnailWidth = 75;
inline constexpr int kThumbnailHeight = 56;

// Writes the picture of the source file, whatever its format, stretched to 75 by 56 pixels as a
// JPEG file at destination. False when the format is not known or loading, scaling or writing
// fails.
bool MakePictureThumbnail(const std::string& source, const std::string& destination);

}  // namespace torvex
