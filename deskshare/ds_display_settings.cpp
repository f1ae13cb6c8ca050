#include "deskshare/ds_display_settings.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace torvex {
namespace {

// The values are read into 80-byte buffers: at most 79 characters, up to the first NUL.
constexpr std::size_t kValueLength = 79;

std::optional<std::string> StringValue(platform::Registry& registry, const char* name) {
    const std::optional<platform::RegData> data = registry.QueryValue(kDisplaySettingsKey, name);
    if (!data || data->type != platform::RegType::kString) {
        return std::nullopt;
    }
    const std::string& bytes = data->bytes;
    return bytes.substr(0, std::min(bytes.find('\0'), kValueLength));
}

bool SaysYes(platform::Registry& registry, const char* name) {
    const std::optional<std::string> value = StringValue(registry, name);
    return value && !value->empty() && (value->front() == 'Y' || value->front() == 'y');
}

// The decimal number the value begins with; 0 when there is none or it is out of range.
int Dimension(platform::Registry& registry, const char* name) {
    int number = 0;
    for (const char c : StringValue(registry, name).value_or("")) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        number = number * 10 + (c - '0');
        if (number > 0xFFFF) {
            return 0;
        }
    }
    return number;
}

}  // namespace

platform::SharingSettings ReadDisplaySettings(platform::Registry& registry) {
    platform::SharingSettings settings;
    const int width = Dimension(registry, "ResWidth");
    const int height = width != 0 ? Dimension(registry, "ResHeight") : 0;
    if (width != 0 && height != 0) {
        settings.width = width;
        settings.height = height;
    }
    const bool all = SaysYes(registry, "OptimizeDesktop");
    settings.no_wallpaper = all || SaysYes(registry, "DisableWallpaper");
    settings.no_pattern = all || SaysYes(registry, "DisablePattern");
    settings.no_font_smoothing = all || SaysYes(registry, "DisableFontSmoothing");
    settings.no_full_window_drag = all || SaysYes(registry, "DisableFullWindowDrag");
    return settings;
}

}  // namespace torvex
