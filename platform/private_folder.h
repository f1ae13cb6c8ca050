#pragma once

#include <filesystem>

namespace torvex::platform {

// Creates every missing folder of the path readable by its owner alone (0700); folders that exist
// are left as they are. False when the path is not a folder afterwards.
bool MakePrivateFolders(const std::filesystem::path& path);

}  // namespace torvex::platform
