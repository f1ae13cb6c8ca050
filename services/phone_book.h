#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvex {

// The letter groups of a telephone keypad, 0 "ABC" to 7 "WXYZ".
inline constexpr int32_t kKeypadGroups = 8;

// The link word of a group ("ABC" ... "WXYZ"); empty outside 0..7.
std::string_view KeypadGroupLink(int32_t group);
// The group whose letters begin the (upper-case) initial; 0 for anything else, also empty.
int32_t KeypadGroupOfInitial(std::string_view initial);
// The first name begins with a letter of the group, in either case.
bool InKeypadGroup(std::string_view first_name, int32_t group);

// One address-book entry as the phone book shows it, copied out of the store.
struct PhoneBookRecord {
    std::string id;
    std::string nick_name;
    std::string first_name;
    std::string last_name;
    std::string login;  // of the linked contact, empty when none
    std::string home_phone;
    std::string home_mobile;
    std::string work_phone;
    std::string work_mobile;
};

}  // namespace torvex
