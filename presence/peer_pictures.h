#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// The contacts' custom pictures as their owners announce them in peer messages: one file per
// picture in the contact-picture folder, named by the picture's id.
namespace torvex {

inline constexpr std::size_t kMaxPictureIdLength = 64;
inline constexpr std::size_t kMaxPictureBytes = 1024 * 1024;

// Letters, digits, "-" and "_" only, and not empty: a picture id that may name a file.
bool IsPlainPictureId(std::string_view pid);

// Writes the announced picture (base64 with "+" sent as "_" and perhaps broken by blanks) as the
// file pid in the folder and makes it the contact's picture, removing the old file. False, with
// the old picture kept as it was, when the id is no plain name, the text is no base64 or decodes
// to nothing or too much, or the file cannot be written in full.
bool StorePeerPicture(const std::filesystem::path& folder, std::string_view pid,
                      std::string_view encoded, std::string& picture_path);

// The file in the folder of a picture id the service hands out: a short run of digits. Empty for
// any other id, which never becomes a file name.
std::string ServicePictureFile(const std::string& folder, std::string_view pid);

// Removes the contact's picture file, when it lies in the folder, and forgets it.
void RemovePeerPicture(const std::filesystem::path& folder, std::string& picture_path);

}  // namespace torvex
