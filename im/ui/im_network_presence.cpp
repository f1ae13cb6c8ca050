#include "im/ui/im_network_presence.h"

#include <array>

namespace torvex {
namespace {

struct PresenceRow {
    int32_t network;
    int32_t status;
    const char* word;
    const char* words;
};

// The Yahoo codes 0 to 9 read the same for the user and for contacts.
constexpr std::array kYahoo = {
    PresenceRow{1, 0, "Online", "Available"},    PresenceRow{1, 1, "Busy", "Be Right Back"},
    PresenceRow{1, 2, "Busy", "Busy"},           PresenceRow{1, 3, "Busy", "Not At Home"},
    PresenceRow{1, 4, "Busy", "Not At My Desk"}, PresenceRow{1, 5, "Busy", "Not In Office"},
    PresenceRow{1, 6, "Busy", "On The Phone"},   PresenceRow{1, 7, "Busy", "On Vacation"},
    PresenceRow{1, 8, "Busy", "Out To Lunch"},   PresenceRow{1, 9, "Busy", "Stepped Out"},
};

// MSN codes but 27, which reads apart for the user and for contacts.
constexpr std::array kMsn = {
    PresenceRow{2, 21, "Online", "Online"},     PresenceRow{2, 29, "Online", "Online"},
    PresenceRow{2, 22, "Busy", "Busy"},         PresenceRow{2, 23, "Away", "Be Right Back"},
    PresenceRow{2, 24, "Away", "Away"},         PresenceRow{2, 28, "Away", "Away"},
    PresenceRow{2, 25, "Busy", "On The Phone"}, PresenceRow{2, 26, "Away", "Out To Lunch"},
};

constexpr std::array kOwnOnly = {
    PresenceRow{1, 12, "Hidden", "Invisible To Everyone"},
    PresenceRow{2, 27, "Hidden", "Appear Offline"},
    PresenceRow{3, 31, "Online", "Available"},
    PresenceRow{3, 32, "Busy", "Busy"},
    PresenceRow{3, 33, "Away", "Away"},
    PresenceRow{4, 16, "Online", "Available"},
    PresenceRow{4, 48, "Away", "Away"},
};

constexpr int32_t kYahooOffline = 0x5A55AA56;

constexpr std::array kContactOnly = {
    PresenceRow{1, 12, "Offline", "Offline"},
    PresenceRow{1, kYahooOffline, "Offline", "Offline"},
    PresenceRow{1, 99, "Busy", "Custom Message"},
    PresenceRow{1, 999, "Online", "Idle"},
    PresenceRow{2, 27, "Offline", "Offline"},
    PresenceRow{3, 31, "Online", "Online"},
    PresenceRow{3, 32, "Busy", "Busy"},
    PresenceRow{3, 33, "Away", "Away"},
    PresenceRow{3, 34, "Offline", "Offline"},
    PresenceRow{4, 16, "Online", "Online"},
    PresenceRow{4, 40, "Offline", "Offline"},
    PresenceRow{4, 41, "Away", "Idle"},
    PresenceRow{4, 48, "Away", "Away"},
};

template <class Table>
const PresenceRow* Find(const Table& table, int32_t network, int32_t status) {
    for (const PresenceRow& row : table) {
        if (row.network == network && row.status == status) {
            return &row;
        }
    }
    return nullptr;
}

const PresenceRow* FindShared(int32_t network, int32_t status) {
    if (const PresenceRow* row = Find(kYahoo, network, status)) {
        return row;
    }
    return Find(kMsn, network, status);
}

bool InRange(int32_t status, int32_t first, int32_t last) {
    return status >= first && status <= last;
}

}  // namespace

std::string ImNetworkName(int32_t network) {
    switch (network) {
        case IMNET_YAHOO:
            return "Yahoo";
        case IMNET_MSN:
            return "MSN";
        case IMNET_GOOGLE:
            return "Google Talk";
        case IMNET_AOL:
            return "AOL";
        default:
            return {};
    }
}

ImPresence OwnImPresence(int32_t network, int32_t status) {
    const PresenceRow* row = FindShared(network, status);
    if (row == nullptr) {
        row = Find(kOwnOnly, network, status);
    }
    return row == nullptr ? ImPresence{} : ImPresence{row->word, row->words};
}

ImPresence ContactImPresence(int32_t network, int32_t status) {
    const PresenceRow* row = FindShared(network, status);
    if (row == nullptr) {
        row = Find(kContactOnly, network, status);
    }
    return row == nullptr ? ImPresence{"Offline", ""} : ImPresence{row->word, row->words};
}

bool CountsAsOnlineInGroup(int32_t network, int32_t status) {
    switch (network) {
        case IMNET_YAHOO:
            return InRange(status, 0, 9) || status == 99 || status == 999;
        case IMNET_MSN:
            return InRange(status, 21, 26) || status == 28 || status == 29;
        case IMNET_GOOGLE:
            return InRange(status, 31, 33);
        case IMNET_AOL:
            return status == 16 || status == 41 || status == 48;
        default:
            return false;
    }
}

bool IsOnlineForChat(int32_t network, int32_t status) {
    switch (network) {
        case IMNET_YAHOO:
            return InRange(status, 0, 9);
        case IMNET_AOL:
            return status == 16 || status == 48;
        default:
            return CountsAsOnlineInGroup(network, status);
    }
}

bool TakesOfflineMessages(int32_t network) {
    return network == IMNET_YAHOO || network == IMNET_AOL;
}

std::vector<ImStatusChoice> ImStatusChoices(int32_t network) {
    switch (network) {
        case IMNET_YAHOO:
            return {{"Available", 0},
                    {"Busy", 2},
                    {"Stepped Out", 9},
                    {"Be Right Back", 1},
                    {"Not At My Desk", 4},
                    {"On The Phone", 6},
                    {"Invisible To Everyone", 12}};
        case IMNET_MSN:
            return {{"Online", 21},       {"Busy", 22},         {"Be Right Back", 23}, {"Away", 24},
                    {"On The Phone", 25}, {"Out To Lunch", 26}, {"Appear Offline", 27}};
        case IMNET_GOOGLE:
            return {{"Available", 31}, {"Busy", 32}};
        case IMNET_AOL:
            return {{"Available", 16}, {"Away", 48}};
        default:
            return {};
    }
}

}  // namespace torvex
