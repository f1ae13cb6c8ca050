#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/commands/core_command.h"
#include "core/foundation/address_profile.h"
#include "core/foundation/contact_records.h"

namespace torvex {

// Notification subtypes.
inline constexpr uint32_t kNotifyUpdateProfile = 11;
inline constexpr uint32_t kNotifyPc = 14;
inline constexpr uint32_t kNotifySignIn = 16;

// TODO(scaffold): the command of the peer notifications; its own issue may add what further
// subtypes carry. Everything is copied when the command is built.
class PeerNotifyCommand : public CoreCommand {
public:
    PeerNotifyCommand() : CoreCommand(CMD_NOTIFY_PEERS) {}

    uint32_t subtype = 0;
    std::string login;                      // the user's own login
    AddressProfile address;                 // the user's own network facts
    std::unique_ptr<ContactRecord> target;  // null: the handler chooses the contacts
    std::string first_name;
    std::string last_name;
    std::string display_name;
    uint32_t presence = 0;  // the user's own presence, for NotifySignIn
};

}  // namespace torvex
