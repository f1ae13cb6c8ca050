#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/q_lock.h"
#include "platform/registry.h"

namespace torvex {

inline constexpr char kRegistryRoot[] = "Software\\torvex";

// The settings texts the core keeps a copy of, each mirroring one stored value.
enum class SettingSlot {
    kLastLogin,           // "LastLogin": the login offered on the sign-in form
    kSkin,                // "LastSkin": index of the window skin
    kRememberedPassword,  // "AutoLogin", held deciphered
    kContactClick,        // "DCCO": 0 a click on a contact starts a chat, 1 a call
    kImSound,             // "WCSM": sound on an incoming message
    kOnlineAlert,         // "PSCO": 0 sound, 1 speak, 2 nothing when a contact comes online
    kConnectionSpeed,     // "ICOS": 0 LAN ... 3 dial-up
    kImHistory,           // "AIMS": save conversations
    kIdleOption,          // "IDSL": change the presence when idle
    kIdlePresence,        // "IDST": 0 Away, 1 Busy, 2 Hidden
    kIdleMinutes,         // "IDMN"
    kWeatherStation,      // "ICAO": the weather station's code
    kReceivedFolder,      // "RCVD": where received files go; empty: the desktop's download folder
};
inline constexpr size_t kSettingSlotCount = 13;

// One of the per-user settings the preferences show: its stored name, the value written when
// a user signs in without it, and the slot that mirrors it ("IDND" has none).
struct UserSetting {
    const char* name;
    const char* default_value;
    std::optional<SettingSlot> slot;
};
extern const std::array<UserSetting, 11> kUserSettings;

// What SaveUserSettings leaves to its caller, who owns the engines that must hear of the change.
enum class SettingFollowUp {
    kNone,
    kConnectionSpeed,  // hand the new "ICOS" to the media engine
    kWeatherStation,   // ask for the weather of the new "ICAO" station
};

// A chat font: "%u|%u|%u|%d|%d|%d|%s|" of these fields in this order, stored as base64.
struct ChatFont {
    uint32_t colour = 0;   // RGB colour value
    uint32_t mask = 0;     // which character-format fields are set
    uint32_t effects = 0;  // 1 bold, 2 italic, 4 underline, 8 strike-out
    int32_t height = 0;    // logical height
    int32_t charset = 0;
    int32_t pitch_family = 0;
    std::string face_name;

    bool operator==(const ChatFont&) const = default;
};

// The program's settings over the settings store: the global ones read at start, the signed-in
// user's ones below the user's key (named by HashName of the login), the chat fonts, and the
// settings key that hides remembered credentials. That key only obscures them; the store's
// owner-only files are what protects them. Every operation may be called from any thread.
class Settings {
public:
    explicit Settings(platform::Registry& registry, std::string root = kRegistryRoot);

    // Once at start: writes "LastLogin", "LastSkin" and "AutoLogin" with their defaults when
    // missing, then fills their slots. The settings key is read first, from the root's
    // "SettingsKey" when it holds one.
    void LoadGlobalSettings();

    // Stores the setting of that name (compared exactly) and its slot; an unknown name stores
    // nothing. A write that fails leaves the stored value as it was and is not reported.
    SettingFollowUp SaveUserSettings(std::string_view name, std::string_view value);

    // The signed-in user, whose key holds the per-user settings and fonts.
    void SetLogin(std::string_view login);
    // root + "\\" + HashName(login).
    std::string UserKeyPath() const;

    std::string Slot(SettingSlot slot) const;
    void SetSlot(SettingSlot slot, std::string value);

    std::string SettingsKey() const;
    // The stored form of a credential: the empty text stays empty. Nothing when it is too long
    // to encipher.
    std::optional<std::string> Encipher(std::string_view plain) const;
    // The plain form of a stored credential; the empty text for an empty or damaged one.
    std::string Decipher(std::string_view stored) const;

    // Reads a chat font of the signed-in user. False, and font untouched, when it is not stored;
    // fields missing from the stored text are left untouched too.
    bool LoadFontSetting(std::string_view name, ChatFont& font) const;
    void SaveFontSetting(std::string_view name, const ChatFont& font);
    // Replaces the colour of a stored font; nothing when the font is not stored.
    void SetFontSettingColour(std::string_view name, uint32_t colour);

private:
    std::string FontKeyPath() const;
    std::string FontValuePath(std::string_view name) const;
    void WriteEnciphered(const std::string& path, std::string_view value);

    platform::Registry& registry_;
    const std::string root_;

    // Held across each operation: the user-interface thread, the sign-in thread and the command
    // worker all save settings, and a slot must end up matching its stored value.
    mutable qLock lock_;
    std::string login_;
    std::string settings_key_;
    std::array<std::string, kSettingSlotCount> slots_;
};

}  // namespace torvex
