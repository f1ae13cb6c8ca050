#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvex::platform {

// Value types, numbered as the Windows registry numbers them so that stored types keep their
// meaning for code carried over from there.
enum class RegType : uint32_t {
    kString = 1,
    kBinary = 3,
    kDword = 4,
};

// One stored value: its type and its bytes exactly as written (a string value carries whatever
// terminating NUL its writer counted).
struct RegData {
    RegType type = RegType::kString;
    std::string bytes;

    bool operator==(const RegData&) const = default;
};

// The program's settings store: a tree of keys, each holding named values, below one root that
// stands in for HKEY_LOCAL_MACHINE. Key paths are backslash-separated ("Software\\torvex\\Fonts");
// empty path parts are ignored. Key and value names compare without regard to ASCII case. Each
// change is atomic and durable: other threads and processes see the old value or the new one,
// never a mix. Safe to use from several threads and processes at once.
class Registry {
public:
    virtual ~Registry() = default;

    // True when the key exists.
    virtual bool KeyExists(std::string_view key_path) = 0;

    // Creates the key and any missing key above it; true when the key exists afterwards.
    virtual bool CreateKey(std::string_view key_path) = 0;

    // The value, or nothing when the key or the value is missing.
    virtual std::optional<RegData> QueryValue(std::string_view key_path,
                                              std::string_view value_name) = 0;

    // Writes one value into an existing key, replacing a value of the same name (whose stored
    // name keeps its case). False, and nothing changed, when the key is missing or the write
    // fails.
    virtual bool SetValue(std::string_view key_path, std::string_view value_name,
                          const RegData& data) = 0;
};

// The folder of the program's own settings: $TORVEX_HOME when set, else ~/.config/torvex.
std::filesystem::path TorvexHome();

// The folder of everything else the program writes (pictures, recordings, voice mail, ring
// tones): $TORVEX_HOME/data when TORVEX_HOME is set, else $XDG_DATA_HOME/torvex, else
// ~/.local/share/torvex. Never the program's own folder.
std::filesystem::path TorvexDataHome();

// The process's settings store, kept in files below TorvexHome().
std::unique_ptr<Registry> OpenRegistry();

}  // namespace torvex::platform
