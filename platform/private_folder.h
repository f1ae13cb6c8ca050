#pragma once

#include <filesystem>

namespace torvex::platform {

// Makes the folder and every missing folder above it owner-only (0700), whatever the umask, and
// takes group and other access away from the folder itself when it is there already and the
// user's. The folders above it that exist are left as they are. False when the folder cannot be
// made.
bool MakePrivateFolder(const std::filesystem::path& folder);

}  // namespace torvex::platform
