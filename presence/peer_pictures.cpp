/*
 * Keeps picture files announced by contacts in one folder, one per picture id. StorePeerPicture
 * checks the id, restores and decodes the text, writes the bytes beside the target and renames
 * them into place; after that it removes the old file and changes the caller's path, so a failure
 * on the way leaves that path as it was. Nothing is remembered between calls and no lock is taken:
 * the path string belongs to the caller, who must keep others from changing it meanwhile.
 */
#include "presence/peer_pictures.h"

#include <cctype>
#include <fstream>
#include <system_error>

#include "foundation/text_helpers.h"
#include "platform/log.h"

namespace torvex {
namespace {

bool IsBase64Character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
}

// The base64 text as it was before the transfer changed it, or empty when it is not base64.
std::string RestoreBase64(std::string_view encoded) {
    std::string text;
    text.reserve(encoded.size());
    for (char c : encoded) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
            continue;
        }
        text += c == '_' ? '+' : c;
    }
    // At most two "=" at the end count as padding. A third one, or one inside the text, reaches
    // the check below and empties the result: "QQ===" leaves "QQ=" to be checked and is refused.
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (!IsBase64Character(text[i])) {
            return {};
        }
    }
    return text;
}

// Compares the direct parent by its path text, without asking the disk: a file in a subfolder does
// not count as lying in the folder.
bool InFolder(const std::filesystem::path& folder, const std::filesystem::path& file) {
    return !file.empty() && file.parent_path() == folder;
}

bool WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails this late, as on a full disk, still shows
    // in the test below. A failed open shows there too.
    out.close();
    return !out.fail();
}

}  // namespace

std::string ServicePictureFile(const std::string& folder, std::string_view pid) {
    // Picture ids are numbers; a longer run of digits is no id the service hands out.
    constexpr size_t kMaxServicePictureIdLength = 20;
    if (pid.empty() || pid.size() > kMaxServicePictureIdLength || !IsAllDigits(pid)) {
        return {};
    }
    return folder + "/" + std::string(pid);
}

bool IsPlainPictureId(std::string_view pid) {
    if (pid.empty() || pid.size() > kMaxPictureIdLength) {
        return false;
    }
    for (char c : pid) {
        // Without "." and "/" an id can neither leave the folder nor equal the ".tmp" name of
        // another picture. The cast is needed because isalnum is undefined for negative char
        // values.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

bool StorePeerPicture(const std::filesystem::path& folder, std::string_view pid,
                      std::string_view encoded, std::string& picture_path) {
    if (!IsPlainPictureId(pid)) {
        LogLine("peer picture refused: its id is not a plain name");
        return false;
    }
    const std::string text = RestoreBase64(encoded);
    const std::string bytes = Base64Decode(text);
    if (bytes.empty() || bytes.size() > kMaxPictureBytes) {
        LogLine("peer picture refused: not base64, empty or too large");
        return false;
    }
    const std::filesystem::path target = folder / std::string(pid);
    const std::filesystem::path partial = folder / (std::string(pid) + ".tmp");
    std::error_code error;
    if (!WriteWhole(partial, bytes)) {
        std::filesystem::remove(partial, error);
        LogLine("peer picture not stored: the file cannot be written");
        return false;
    }
    // The rename replaces a file of the same name in one step, so the target holds either its
    // former content or the complete new picture.
    std::filesystem::rename(partial, target, error);
    if (error) {
        std::filesystem::remove(partial, error);
        LogLine("peer picture not stored: " + error.message());
        return false;
    }
    const std::filesystem::path old = picture_path;
    // When the same id is announced again, old and target are one file, already overwritten;
    // removing it would delete the new picture.
    if (old != target && InFolder(folder, old)) {
        std::filesystem::remove(old, error);
    }
    picture_path = target.string();
    return true;
}

void RemovePeerPicture(const std::filesystem::path& folder, std::string& picture_path) {
    const std::filesystem::path old = picture_path;
    if (InFolder(folder, old)) {
        std::error_code error;
        std::filesystem::remove(old, error);
    }
    picture_path.clear();
}

}  // namespace torvex
