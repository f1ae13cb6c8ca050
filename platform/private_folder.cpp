#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace torvex::platform {
namespace {

constexpr mode_t kOwnerOnly = 0700;

// Creates the folder owner-only, with the missing ones above it; true when it is there.
bool MakeMissing(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return true;
    }
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !MakeMissing(parent)) {
        return false;
    }
    if (::mkdir(folder.c_str(), kOwnerOnly) == 0) {
        // The umask may have taken the owner's own bits too.
        return ::chmod(folder.c_str(), kOwnerOnly) == 0;
    }
    return errno == EEXIST && std::filesystem::is_directory(folder, error);
}

}  // namespace

bool MakePrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty() || !MakeMissing(folder)) {
        return false;
    }
    struct stat state {};
    if (::stat(folder.c_str(), &state) != 0) {
        return false;
    }
    if (state.st_uid == ::getuid() && (state.st_mode & 0777) != kOwnerOnly) {
        return ::chmod(folder.c_str(), kOwnerOnly) == 0;
    }
    return true;
}

}  // namespace torvex::platform
