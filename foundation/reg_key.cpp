/*
 * Remembers the path of a settings key once the store has created it, and forgets it on Close.
 */
#include "foundation/reg_key.h"

namespace torvex {

bool RegKey::Create(platform::Registry& root, std::string_view path) {
    path_.reset();
    if (!root.CreateKey(path)) {
        return false;
    }
    path_ = std::string(path);
    return true;
}

bool RegKey::Close() {
    bool was_open = IsOpen();
    path_.reset();
    return was_open;
}

}  // namespace torvex
