/*
 * Ties the keypad's letter groups to names, with one table of eight letter strings behind the
 * group's link word, the group of an initial and the test of a first name.
 */
#include "services/phone_book.h"

#include <array>

namespace torvex {
namespace {

constexpr std::array<std::string_view, kKeypadGroups> kGroupLetters = {
    "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ"};

}  // namespace

std::string_view KeypadGroupLink(int32_t group) {
    return group >= 0 && group < kKeypadGroups ? kGroupLetters[static_cast<size_t>(group)]
                                               : std::string_view();
}

int32_t KeypadGroupOfInitial(std::string_view initial) {
    if (initial.empty()) {
        return 0;
    }
    for (int32_t group = 0; group < kKeypadGroups; ++group) {
        // The search is for capitals alone: "S" gives 5, while "s" matches nothing and ends as 0.
        if (kGroupLetters[static_cast<size_t>(group)].find(initial.front()) !=
            std::string_view::npos) {
            return group;
        }
    }
    return 0;
}

bool InKeypadGroup(std::string_view first_name, int32_t group) {
    if (first_name.empty() || group < 0 || group >= kKeypadGroups) {
        return false;
    }
    const char first = first_name.front();
    for (char letter : kGroupLetters[static_cast<size_t>(group)]) {
        // The table holds capitals, so the small letter is computed: 'D' (68) also lets 'd' (68 -
        // 65 + 97 = 100) match.
        if (first == letter || first == letter - 'A' + 'a') {
            return true;
        }
    }
    return false;
}

}  // namespace torvex
