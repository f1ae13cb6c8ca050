#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace torvex {

// One value of the settings store, addressed by a backslash path whose last part names the value
// and whose front names its key ("Software\\torvex\\LastSkin").
class RegValue {
public:
    // A path without a backslash names both the key and the value.
    RegValue(std::string_view path, platform::Registry& root);

    const std::string& KeyPath() const { return key_path_; }
    const std::string& ValueName() const { return value_name_; }

    // With create, creates or opens the key for writing, falling back to opening it for reading;
    // without, opens it for reading. True when the key is open; it stays open until Close.
    bool Open(bool create);
    void Close() { open_ = false; }

    // The value from the open key; nothing when no key is open or the value is missing.
    std::optional<platform::RegData> Query() const;

    // Writes the value into the open key; false when no key is open or the write failed.
    bool Set(platform::RegType type, std::string_view bytes);

    // The value's text up to its first NUL; empty when the key or the value is missing.
    std::string ReadString();

    bool Exists();

    // Writes text as a string value with its terminating NUL, creating the key when missing.
    bool WriteText(std::string_view text);

private:
    platform::Registry& root_;
    std::string key_path_;
    std::string value_name_;
    bool open_ = false;
};

}  // namespace torvex
