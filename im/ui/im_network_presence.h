#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// The other IM networks by type, as the tabs and the network screens number them.
inline constexpr int32_t IMNET_YAHOO = 1;
inline constexpr int32_t IMNET_MSN = 2;
inline constexpr int32_t IMNET_GOOGLE = 3;
inline constexpr int32_t IMNET_AOL = 4;

// How a status code of a network is shown: the word of its state picture ("Online", "Busy",
// "Away", "Hidden", "Offline", "Blocked") and the words the user reads.
struct ImPresence {
    std::string word;
    std::string words;
};

// What each network calls itself in its pages; empty for another type.
std::string ImNetworkName(int32_t network);

// The user's own status code on the network; both texts empty for a code the network does not
// report for its users.
ImPresence OwnImPresence(int32_t network, int32_t status);
// A contact's status code; "Offline" with no words for a code the network does not know.
ImPresence ContactImPresence(int32_t network, int32_t status);

// Whether a contact with the code counts among the online members of its group.
bool CountsAsOnlineInGroup(int32_t network, int32_t status);
// Whether a chat may be opened with a contact of the code, on a network that only reaches
// online contacts.
bool IsOnlineForChat(int32_t network, int32_t status);
// Yahoo and AOL take messages for offline contacts too.
bool TakesOfflineMessages(int32_t network);

// One entry of the presence menu: its words and the status code it asks for.
struct ImStatusChoice {
    const char* words;
    int32_t status;
};
// The presences the user may choose on the network, in menu order.
std::vector<ImStatusChoice> ImStatusChoices(int32_t network);

}  // namespace torvex
