#pragma once

#include <array>
#include <string_view>

namespace torvex::platform {

// The skins the program carries as "SKIN" resources, by skin number.
inline constexpr std::array<std::string_view, 6> kSkinNames = {
    "DEFAULTSKIN", "KROMOYELLOWSKIN", "KROMOBLUESKIN", "DEVIORSKIN", "GREANSKIN", "BLUESTEEL",
};

// The skin of a skin number; a number outside 0 to 5 has the default skin.
constexpr std::string_view SkinName(long number) {
    if (number < 0 || number >= static_cast<long>(kSkinNames.size())) {
        return kSkinNames[0];
    }
    return kSkinNames[static_cast<std::size_t>(number)];
}

// The skinning kit: gives every window of the program the look of one of the program's skins.
// User-interface thread only.
class Skin {
public:
    virtual ~Skin() = default;

    // Readies the kit for the windows of the program of that name.
    virtual void Init(std::string_view application_name) = 0;

    // Gives every window the look of the "SKIN" resource of that name, in place of the skin
    // before. False, and the look unchanged, when there is no such resource or it is unusable.
    virtual bool LoadSkin(std::string_view name) = 0;

    // The windows get the toolkit's own look back.
    virtual void Shutdown() = 0;
};

}  // namespace torvex::platform
