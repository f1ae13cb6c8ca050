#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// What the program signs in to another IM network with; the plug-in reads the texts through
// "QCS/Get/Attribute".
struct ImCredentials {
    std::string login;
    std::string password;
    std::string server_name;
    std::string server_port;
    std::string auth_server_name;
    std::string host;
    uint32_t sign_in_status = 0;  // the plug-in's status code to sign in with
};

// The own account on the network, as its plug-in reported it.
struct ImAccountInfo {
    std::string texts[4];  // from the sign-in report
    uint32_t status = 0;
    std::string status_text;
};

struct ImContact {
    std::string id;  // the contact's identifier on its network; the key
    std::string display_name;
    std::string extra1;
    std::string extra2;
    std::string extra3;
    int32_t status = 0;
    std::string status_text;
    bool blocked = false;
    int32_t auth_state = 0;
    std::vector<std::string> groups;  // ids of ImGroup
};

struct ImGroup {
    std::string id;
    std::string name;                  // the key of FindGroup
    std::vector<std::string> members;  // contact ids
};

// A group conversation.
struct ImConference {
    std::string id;
    std::string inviter;                    // empty when not opened by an invitation
    std::vector<std::string> participants;  // the inviter first
    std::vector<std::string> invited;       // invited, not joined yet
};

struct ImAuthRequest {
    std::string from;
    std::string message;
};

}  // namespace torvex
