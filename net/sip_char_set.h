#pragma once

#include <array>
#include <string_view>

namespace torvex {

// A set of characters looked up by table: the SIP readers check texts byte by byte against a few.
class CharSet {
public:
    constexpr explicit CharSet(std::string_view characters) {
        for (char c : characters) {
            in_[static_cast<unsigned char>(c)] = true;
        }
    }
    constexpr bool Holds(char c) const { return in_[static_cast<unsigned char>(c)]; }
    constexpr bool AnyIn(std::string_view text) const {
        for (char c : text) {
            if (Holds(c)) {
                return true;
            }
        }
        return false;
    }
    // Whether the text is not empty and every character of it is in the set.
    constexpr bool HoldsAll(std::string_view text) const {
        for (char c : text) {
            if (!Holds(c)) {
                return false;
            }
        }
        return !text.empty();
    }

private:
    std::array<bool, 256> in_{};
};

}  // namespace torvex
