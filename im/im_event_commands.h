#pragma once

#include <cstdint>
#include <string>

#include "commands/core_command.h"

namespace torvex {

// What a plug-in reported about its network, on its way to the worker. The account fills in the
// network type as it posts the command.
class ImEventCommand : public CoreCommand {
public:
    using CoreCommand::CoreCommand;

    int32_t network_type = 0;
};

class ImSignedInCommand : public ImEventCommand {
public:
    ImSignedInCommand() : ImEventCommand(CMD_IMNET_SIGNED_IN) {}
    bool ok = false;
    uint32_t code = 0;
    std::string text;
};

class ImSignedOutCommand : public ImEventCommand {
public:
    ImSignedOutCommand() : ImEventCommand(CMD_IMNET_SIGNED_OUT) {}
    uint32_t code = 0;
    std::string text;
};

// Changes of the contact list: 0 added, 1 removed, 2 status changed, 3 changed.
inline constexpr int32_t kImChangeAdded = 0;
inline constexpr int32_t kImChangeRemoved = 1;
inline constexpr int32_t kImChangeStatus = 2;
inline constexpr int32_t kImChangeOther = 3;

class ImContactsChangedCommand : public ImEventCommand {
public:
    ImContactsChangedCommand(bool is_contact, int32_t change, std::string id)
        : ImEventCommand(CMD_IMNET_CONTACTS_CHANGED),
          is_contact(is_contact),
          change(change),
          id(std::move(id)) {}
    bool is_contact;
    int32_t change;
    std::string id;  // the contact's or the group's
    std::string note;
    int32_t old_status = 0;
    int32_t new_status = 0;
};

class ImMessageCommand : public ImEventCommand {
public:
    ImMessageCommand() : ImEventCommand(CMD_IMNET_MESSAGE) {}
    std::string from;
    std::string conference;  // empty for a one-to-one message
    std::string text;
    uint32_t flags = 0;
};

class ImPresenceCommand : public ImEventCommand {
public:
    ImPresenceCommand() : ImEventCommand(CMD_IMNET_PRESENCE) {}
    uint32_t status = 0;
    std::string status_text;
};

class ImNewMailCommand : public ImEventCommand {
public:
    ImNewMailCommand() : ImEventCommand(CMD_IMNET_NEW_MAIL) {}
    std::string first;
    std::string second;
};

class ImMailNotifyCommand : public ImEventCommand {
public:
    ImMailNotifyCommand() : ImEventCommand(CMD_IMNET_MAIL_NOTIFY) {}
    uint32_t values[3] = {};
};

class ImAuthPendingCommand : public ImEventCommand {
public:
    ImAuthPendingCommand() : ImEventCommand(CMD_IMNET_AUTH_PENDING) {}
    std::string from;
    std::string message;
};

class ImRenameCommand : public ImEventCommand {
public:
    ImRenameCommand() : ImEventCommand(CMD_IMNET_RENAME) {}
    bool is_contact = false;
    std::string old_id;
    std::string new_id;
    std::string new_name;
};

class ImTypingCommand : public ImEventCommand {
public:
    ImTypingCommand() : ImEventCommand(CMD_IMNET_TYPING) {}
    std::string from;
    std::string conference;
};

// Kinds of a conference event.
inline constexpr uint32_t kImConfOpened = 0;
inline constexpr uint32_t kImConfClosed = 1;
inline constexpr uint32_t kImConfInvited = 2;
inline constexpr uint32_t kImConfJoined = 3;
inline constexpr uint32_t kImConfLeft = 4;

class ImConfEventCommand : public ImEventCommand {
public:
    ImConfEventCommand() : ImEventCommand(CMD_IMNET_CONF_EVENT) {}
    uint32_t kind = 0;
    std::string conference;
    std::string participant;
    std::string text;
};

class ImConfInviteCommand : public ImEventCommand {
public:
    ImConfInviteCommand() : ImEventCommand(CMD_IMNET_CONF_INVITE) {}
    std::string conference;
    std::string inviter;
    std::string text;
    bool network2 = false;  // the account's network is type 2
};

class ImNudgeCommand : public ImEventCommand {
public:
    ImNudgeCommand() : ImEventCommand(CMD_IMNET_NUDGE) {}
    std::string from;
};

// A user that a search of the network found, or the search's end.
class ImSearchResultCommand : public ImEventCommand {
public:
    ImSearchResultCommand() : ImEventCommand(CMD_IMNET_SEARCH_RESULT) {}
    std::string id;    // empty with done and no user
    std::string name;  // as the network shows the user
    bool done = false;
};

// Signs in to the networks whose credentials are remembered.
class ImAutoSignInCommand : public CoreCommand {
public:
    ImAutoSignInCommand() : CoreCommand(CMD_IMNET_AUTO_SIGNIN) {}
};

}  // namespace torvex
