/*
 * Keeps settings as registry values and mirrors some of them in slots, so that readers need not go
 * back to the store. LoadGlobalSettings chooses the key that Encipher and Decipher work with, so
 * it runs before credentials are read or saved. SetLogin decides which user's key the per-user
 * values and fonts go below. Methods call one another with lock_ already held, as
 * SetFontSettingColour does down to UserKeyPath, so the lock must let the same thread enter again.
 */
#include "foundation/settings.h"

#include <charconv>
#include <stdexcept>
#include <vector>

#include "foundation/hex_text.h"
#include "foundation/md5.h"
#include "foundation/reg_key.h"
#include "foundation/reg_value.h"
#include "foundation/text_helpers.h"
#include "platform/log.h"

namespace torvex {

// SaveUserSettings refuses a name that is neither listed here nor handled by one of its own
// branches. The lookup goes by name, so the order of the rows does not matter to it.
const std::array<UserSetting, 11> kUserSettings = {{
    {"DCCO", "0", SettingSlot::kContactClick},
    {"WCSM", "1", SettingSlot::kImSound},
    {"PSCO", "1", SettingSlot::kOnlineAlert},
    {"ICOS", "2", SettingSlot::kConnectionSpeed},
    {"AIMS", "0", SettingSlot::kImHistory},
    {"IDSL", "0", SettingSlot::kIdleOption},
    {"IDST", "0", SettingSlot::kIdlePresence},
    {"IDMN", "5", SettingSlot::kIdleMinutes},
    {"ICAO", "", SettingSlot::kWeatherStation},
    {"IDND", "0", std::nullopt},
    {"RCVD", "", SettingSlot::kReceivedFolder},
}};

namespace {

// The pointer leads into the static table, so it stays valid after the call; null means the name
// is not listed.
const UserSetting* FindUserSetting(std::string_view name) {
    for (const UserSetting& setting : kUserSettings) {
        if (name == setting.name) {
            return &setting;
        }
    }
    return nullptr;
}

// Leading digits (a sign too, for the signed fields); 0 when there are none or they overflow.
template <typename Number>
void ReadField(const std::string& field, Number& out) {
    // Parsing stops at the first byte that does not fit, so "12x" gives 12. For an unsigned field
    // "-5" has no leading digits and gives 0, as does 4294967296, which is too large for 32 bits.
    Number value = 0;
    bool read = std::from_chars(field.data(), field.data() + field.size(), value).ec == std::errc();
    out = read ? value : 0;
}

}  // namespace

Settings::Settings(platform::Registry& registry, std::string root)
    : registry_(registry), root_(std::move(root)), settings_key_(kDefaultSettingsKey) {
    // Until LoadGlobalSettings runs, the skin reads as its default and the other slots as empty.
    slots_[static_cast<size_t>(SettingSlot::kSkin)] = "0";
}

void Settings::LoadGlobalSettings() {
    std::lock_guard lock(lock_);
    std::string key = RegValue(root_ + "\\SettingsKey", registry_).ReadString();
    // This has to be settled before the loop below, which deciphers "AutoLogin" with it.
    settings_key_ = key.empty() ? kDefaultSettingsKey : key;

    struct Global {
        const char* name;
        const char* default_value;
        SettingSlot slot;
    };
    static constexpr Global kGlobals[] = {
        {"LastLogin", "", SettingSlot::kLastLogin},
        {"LastSkin", "0", SettingSlot::kSkin},
        {"AutoLogin", "", SettingSlot::kRememberedPassword},
    };
    for (const Global& global : kGlobals) {
        RegValue value(root_ + "\\" + global.name, registry_);
        // The default is written only when the value cannot be opened or queried, so an earlier
        // choice survives a restart.
        bool found = value.Open(false) && value.Query().has_value();
        value.Close();
        if (!found) {
            value.WriteText(global.default_value);
        }
        // Read from the store even after a default was written, so that both cases fill the slot
        // the same way.
        std::string text = value.ReadString();
        if (global.slot == SettingSlot::kRememberedPassword) {
            text = Decipher(text);
        }
        slots_[static_cast<size_t>(global.slot)] = std::move(text);
    }
}

SettingFollowUp Settings::SaveUserSettings(std::string_view name, std::string_view value) {
    std::lock_guard lock(lock_);
    auto store = [&](const char* value_name, SettingSlot slot) {
        RegValue(root_ + "\\" + value_name, registry_).WriteText(value);
        slots_[static_cast<size_t>(slot)] = std::string(value);
    };
    // The three names handled first are global: they go directly below the root and do not depend
    // on the login.
    if (name == "SKIN") {
        store("LastSkin", SettingSlot::kSkin);
        return SettingFollowUp::kNone;
    }
    if (name == "LOGIN") {
        store("LastLogin", SettingSlot::kLastLogin);
        return SettingFollowUp::kNone;
    }
    if (name == "AUTOL") {
        WriteEnciphered(root_ + "\\AutoLogin", value);
        // The slot takes the plain text, while the store gets the enciphered form.
        slots_[static_cast<size_t>(SettingSlot::kRememberedPassword)] = std::string(value);
        return SettingFollowUp::kNone;
    }

    std::string path = UserKeyPath() + "\\" + std::string(name);
    // Tested before the table, so a name with this prefix needs no row there; its value is
    // enciphered and has no slot.
    if (name.starts_with("IMC")) {
        WriteEnciphered(path, value);
        return SettingFollowUp::kNone;
    }
    const UserSetting* setting = FindUserSetting(name);
    if (setting == nullptr) {
        return SettingFollowUp::kNone;
    }
    RegValue(path, registry_).WriteText(value);
    if (setting->slot) {
        slots_[static_cast<size_t>(*setting->slot)] = std::string(value);
    }
    // Store and slot have been dealt with by now, so a caller acting on the answer can read the
    // new text with Slot.
    if (name == "ICOS") {
        return SettingFollowUp::kConnectionSpeed;
    }
    if (name == "ICAO") {
        return SettingFollowUp::kWeatherStation;
    }
    return SettingFollowUp::kNone;
}

void Settings::SetLogin(std::string_view login) {
    std::lock_guard lock(lock_);
    login_ = std::string(login);
}

// Computed from the login on each call, so a SetLogin redirects the per-user reads and writes that
// follow it.
std::string Settings::UserKeyPath() const {
    std::lock_guard lock(lock_);
    std::string user_key;
    HashName(login_, user_key);
    return root_ + "\\" + user_key;
}

std::string Settings::Slot(SettingSlot slot) const {
    std::lock_guard lock(lock_);
    return slots_[static_cast<size_t>(slot)];
}

void Settings::SetSlot(SettingSlot slot, std::string value) {
    std::lock_guard lock(lock_);
    slots_[static_cast<size_t>(slot)] = std::move(value);
}

std::string Settings::SettingsKey() const {
    std::lock_guard lock(lock_);
    return settings_key_;
}

// An empty credential gives an empty text rather than nothing, so WriteEnciphered can still store
// it and thereby clear an earlier one.
std::optional<std::string> Settings::Encipher(std::string_view plain) const {
    if (plain.empty()) {
        return std::string();
    }
    std::string stored;
    try {
        EncryptToHexString(SettingsKey(), plain, stored);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return stored;
}

// A failure is logged and turned into an empty text, so one damaged value does not stop
// LoadGlobalSettings with an exception.
std::string Settings::Decipher(std::string_view stored) const {
    if (stored.empty()) {
        return {};
    }
    std::string plain;
    try {
        DecryptHexString(SettingsKey(), stored, plain);
    } catch (const std::exception&) {
        LogLine("settings: a stored credential cannot be deciphered; it is taken as empty");
        return {};
    }
    return plain;
}

void Settings::WriteEnciphered(const std::string& path, std::string_view value) {
    std::optional<std::string> stored = Encipher(value);
    // Returning here leaves the previously stored credential in place.
    if (!stored) {
        LogLine("settings: a credential too long to store was not saved");
        return;
    }
    RegValue(path, registry_).WriteText(*stored);
}

// Ends in a backslash, so FontValuePath can append the value's name directly.
std::string Settings::FontKeyPath() const {
    return UserKeyPath() + "\\Fonts\\";
}

std::string Settings::FontValuePath(std::string_view name) const {
    std::string value_name;
    HashName(name, value_name);
    return FontKeyPath() + value_name;
}

bool Settings::LoadFontSetting(std::string_view name, ChatFont& font) const {
    std::lock_guard lock(lock_);
    RegValue value(FontValuePath(name), registry_);
    if (!value.Exists()) {
        return false;
    }
    std::string text = Base64Decode(value.ReadString());
    std::vector<std::string> fields;
    // The closing "|" yields an empty eighth field, which is ignored. A short text such as
    // "255|1|2|-12" has four fields: it sets the colour, mask, effects and height and leaves the
    // rest alone.
    size_t count = SplitString(fields, text.c_str(), '|');
    // A field that is missing leaves its output as it was.
    uint32_t* unsigned_fields[] = {&font.colour, &font.mask, &font.effects};
    int32_t* signed_fields[] = {&font.height, &font.charset, &font.pitch_family};
    for (size_t i = 0; i < 3 && i < count; ++i) {
        // Unlike a missing field, one that is present but unreadable sets its output to 0.
        ReadField(fields[i], *unsigned_fields[i]);
    }
    for (size_t i = 0; i < 3 && 3 + i < count; ++i) {
        ReadField(fields[3 + i], *signed_fields[i]);
    }
    if (count > 6) {
        font.face_name = fields[6];
    }
    return true;
}

void Settings::SaveFontSetting(std::string_view name, const ChatFont& font) {
    std::lock_guard lock(lock_);
    RegKey key;
    // The fonts key is created first, because a user who has not saved a font yet may have no key
    // for the value to go into.
    key.Create(registry_, FontKeyPath());
    std::string text = Format("%u|%u|%u|%d|%d|%d|%s|", font.colour, font.mask, font.effects,
                              font.height, font.charset, font.pitch_family, font.face_name.c_str());
    std::string stored = Base64Encode(text.data(), text.size());
    RegValue value(FontValuePath(name), registry_);
    if (value.Open(true)) {
        // The extra byte takes in the NUL behind the text, so the stored string is terminated.
        value.Set(platform::RegType::kString, std::string_view(stored.c_str(), stored.size() + 1));
        value.Close();
    }
    key.Close();
}

// The lock spans both the load and the save; otherwise a font saved by another thread in between
// would be overwritten with the older fields.
void Settings::SetFontSettingColour(std::string_view name, uint32_t colour) {
    std::lock_guard lock(lock_);
    ChatFont font;
    if (!LoadFontSetting(name, font)) {
        return;
    }
    font.colour = colour;
    SaveFontSetting(name, font);
}

}  // namespace torvex
