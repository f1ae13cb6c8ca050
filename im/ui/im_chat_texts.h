#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "im/ui/im_chat_window_core.h"

namespace torvex {

// The texts of the other networks' chat windows; display-free.

// The state word of a contact's status code on its network (1 Yahoo, 2 MSN, 3 Google Talk,
// 4 AOL): "Online", "Busy", "Away", "Offline", empty for a code the network does not use, and
// "Blocked" for a blocked contact whatever its code.
std::string ImStateWord(int32_t network, int32_t status, bool blocked);

// The user's name on the network: the login on Yahoo and AOL, the first profile text on MSN,
// the second on Google Talk.
std::string OwnImName(int32_t network, const ImChatSnapshot& snapshot);

// The name a contact goes by in its window: the id on Yahoo, the display name elsewhere.
std::string ImContactName(int32_t network, const ImChatContact& contact);

// The header's line that the contact is typing, with the typing picture below the folder; the
// name is escaped for the page.
std::string TypingNoticeHtml(std::string_view name, std::string_view program_folder);

// The header's Accept and Reject links of a conference invitation.
std::string ConferenceAnswerLinks();

// The transcript's rich-text line "--- name has joined the conference ---" (or "left"), after an
// empty paragraph; the name is escaped for RTF.
std::string JoinLeaveLine(std::string_view name, bool joined);

// At most one typing notice every 2500 ms: the first key press sends one, and later ones only
// once that time has passed since the last notice.
class TypingNoticeGate {
public:
    static constexpr std::chrono::milliseconds kInterval{2500};

    // True when a notice is to go out at that time; the time is then the last notice's.
    bool ShouldSend(std::chrono::steady_clock::time_point now);

private:
    std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace torvex
