#include "transfer/received_files_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/private_folder.h"
#include "platform/user_folders.h"

namespace torvex {

std::string PrepareReceivedFilesFolder(const std::string& named) {
    std::string folder = named;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::error_code error;
    if (!folder.starts_with('/')) {
        folder = DefaultReceivedFilesFolder();
        platform::MakePrivateFolder(folder);
    } else if (!std::filesystem::is_directory(folder, error)) {
        platform::MakePrivateFolder(folder);
    }
    return folder == "/" ? folder : folder + "/";
}

std::string DefaultReceivedFilesFolder() {
    return platform::UserDownloadFolder() + "/torvex Received Files";
}

}  // namespace torvex
