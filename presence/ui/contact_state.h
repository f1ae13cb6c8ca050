#pragma once

#include <string>

#include "foundation/contact_records.h"

namespace torvex {

// The word of a contact's state picture ("STATE_" + word + ".BMP"): OFFLINE, ONLINE, BUSY or AWAY
// by its presence, then UNREACHABLE, then BLOCKED, then HIDDEN while the user is Hidden; the
// last that applies wins.
std::string ContactStateWord(const ContactRecord& contact, bool own_hidden);

// The same for a contact reached through a provider account (null when the contact's account is
// gone): ONLINE while the account is registered with its provider, so that the contact can be
// called, else OFFLINE; HIDDEN while the user is Hidden.
std::string SipContactStateWord(const ProviderAccount* account, bool own_hidden);

}  // namespace torvex
