#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "commands/core_command.h"
#include "foundation/address_profile.h"
#include "foundation/contact_records.h"

namespace torvex {

// Notification subtypes: which document the command becomes and who receives it. They never
// travel.
inline constexpr uint32_t kNotifySignInAll = 1;
inline constexpr uint32_t kNotifySignOutAll = 2;
inline constexpr uint32_t kNotifyPresenceAll = 3;
inline constexpr uint32_t kNotifyAddContact = 4;
inline constexpr uint32_t kNotifyAllow = 5;
inline constexpr uint32_t kNotifyDeny = 6;
inline constexpr uint32_t kNotifyPresenceOne = 9;
inline constexpr uint32_t kNotifyDeleteContact = 10;
inline constexpr uint32_t kNotifyUpdateProfile = 11;
inline constexpr uint32_t kNotifySilent = 12;
inline constexpr uint32_t kNotifyVoicemail = 13;
inline constexpr uint32_t kNotifyPc = 14;
inline constexpr uint32_t kNotifySignInOne = 16;
inline constexpr uint32_t kNotifyCancelPending = 17;

// One notification for the worker. Everything is copied when the command is built; a contact
// that lives in the store is named by its CID and found again when the command is handled, since
// it may have been removed meanwhile.
class PeerNotifyCommand : public CoreCommand {
public:
    PeerNotifyCommand() : CoreCommand(CMD_NOTIFY_PEERS) {}

    uint32_t subtype = 0;
    int32_t presence = 0;                   // what the sign-in and presence subtypes announce
    std::string login;                      // the user's own login
    AddressProfile address;                 // the user's own network facts
    std::unique_ptr<ContactRecord> target;  // a copy of the one recipient, where one is copied
    std::string target_cid;                 // the store's recipient (acceptance, voicemail)
    std::string rid;                        // a contact request's id
    std::string first_name;
    std::string last_name;
    std::string display_name;
    int32_t picture_id = 0;
    std::string aid;  // the user's own account id
    std::string vmid;
    std::string time;
    std::string subject;
    std::unique_ptr<ContactRequest> request;  // a withdrawn request
};

}  // namespace torvex
