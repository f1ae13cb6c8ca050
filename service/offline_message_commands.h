#pragma once

#include <string>

#include "commands/core_command.h"
#include "foundation/contact_records.h"

namespace torvex {

// A line left with the service for a contact who cannot take it now. "sid" and "aid" are the
// session's when it was queued; the data is the line's bytes in base64.
class OfflineMessageCommand : public CoreCommand {
public:
    OfflineMessageCommand() : CoreCommand(CMD_SEND_OFFLINE_MESSAGE) {}
    std::string sid;
    std::string aid;
    std::string contact_aid;
    std::string data;
};

// Deletes one stored message (its id), or all of the account's when the id is empty.
class DeleteOfflineMessageCommand : public CoreCommand {
public:
    DeleteOfflineMessageCommand() : CoreCommand(CMD_DELETE_OFFLINE_MESSAGE) {}
    std::string sid;
    std::string aid;
    std::string mid;
};

// The service keeps a line only for a contact who is not blocked and is offline or cannot be
// reached; a line for anyone else goes straight to the contact.
bool TakesOfflineMessage(const ContactRecord& contact);

// The tag of the request that deletes all of the account's messages.
inline constexpr const char* kDeleteAllOfflineMessagesTag = "all";

std::string OfflineMessageForm(const OfflineMessageCommand& command);
// With an id the form names the message; without, the account whose messages all go.
std::string DeleteOfflineMessageForm(const DeleteOfflineMessageCommand& command);

}  // namespace torvex
