#pragma once

#include <string>

#include "core/foundation/contact_records.h"

namespace torvex {

// The word of a contact's state picture ("STATE_" + word + ".BMP"): OFFLINE, ONLINE, BUSY or AWAY
// by its presence, then UNREACHABLE, then BLOCKED, then HIDDEN while the user is Hidden; the
// last that applies wins.
std::string ContactStateWord(const ContactRecord& contact, bool own_hidden);

}  // namespace torvex
