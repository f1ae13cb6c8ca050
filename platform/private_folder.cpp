#include "platform/private_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace torvex::platform {

bool MakePrivateFolders(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return true;
    }
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && parent != path && !MakePrivateFolders(parent)) {
        return false;
    }
    return ::mkdir(path.c_str(), 0700) == 0 ||
           (errno == EEXIST && std::filesystem::is_directory(path, error));
}

}  // namespace torvex::platform
