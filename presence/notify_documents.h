#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/address_profile.h"

namespace torvex {

// What the receiving relay writes over, in the datagram, with the port the NOTIFY arrived from.
inline constexpr std::string_view kPortPlaceholder = "XXXXX";

// The presence and contact-request notifications a user sends its contacts, each one line
// "<torvex><NotifyX>...</NotifyX></torvex>". Values are escaped; numbers are decimal. Each
// writer takes the user's own facts and what the notification is about.

// placeholder: the last child is "<XPort>XXXXX</XPort>".
std::string WriteNotifySignIn(std::string_view login, int32_t presence, const AddressProfile& own,
                              bool placeholder);
std::string WriteNotifyChangePresence(std::string_view login, int32_t presence,
                                      std::string_view who);

struct OwnNames {
    std::string first_name;
    std::string last_name;
    std::string display_name;
};

// A request to become the receiver's contact, in the requester's name, with the requester's
// address facts (MachineType written 0) and account id.
std::string WriteNotifyAddContact(std::string_view rid, std::string_view login,
                                  const OwnNames& names, const AddressProfile& own,
                                  std::string_view aid);

// What the accepting user's program adds to its acceptance: its entry for the requester (left out
// when empty), where the requester punches towards, and whether the requester's relay is to write
// in the port the acceptance came from.
struct AcceptanceHelp {
    std::string_view cid;
    std::string_view ip;
    int32_t port = 0;
    bool placeholder = false;
};
// An acceptance in login's name; the service's own carries no help.
std::string WriteNotifyAllow(std::string_view rid, std::string_view login,
                             const std::optional<AcceptanceHelp>& help = std::nullopt);
std::string WriteNotifyDeny(std::string_view rid);
std::string WriteNotifyCancelPendingContact(std::string_view rid);
std::string WriteNotifyDeleteContact(std::string_view login, std::string_view aid);
std::string WriteNotifyUpdateProfile(std::string_view login, const OwnNames& names,
                                     int32_t picture_id);
std::string WriteNotifyMWI(std::string_view login, std::string_view vmid, std::string_view time,
                           std::string_view subject);
std::string WriteNotifyPC(std::string_view login);
// The empty element, which the readers pass over.
std::string WriteNotifySilent();
// The own public address, for the receiver to punch towards.
std::string WriteNotifyHF(std::string_view nat_ip, int32_t nat_port);

// True when a notification's login names the user who sent it (any case), the one sender whose
// word about itself is taken.
bool ClaimsSender(std::string_view claimed, std::string_view from);

}  // namespace torvex
