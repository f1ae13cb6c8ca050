#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace torvex {

// A key of the settings store held open, so that values can be written below it.
class RegKey {
public:
    // Creates the key, or opens it when it exists. False, and no key held, when it cannot be made.
    bool Create(platform::Registry& root, std::string_view path);

    // Lets go of the key; false when none was held.
    bool Close();

    bool IsOpen() const { return path_.has_value(); }

private:
    std::optional<std::string> path_;
};

}  // namespace torvex
