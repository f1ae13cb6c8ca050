#pragma once

#include <cstdint>
#include <string>

#include "presence/contact_book.h"
#include "presence/peer_document.h"
#include "presence/peer_families.h"

namespace torvex {

// Who sent a peer document, and whether each family's word about its writer is that sender's.
// Every check of a peer document's sender is made here: the document is believed only from a
// known contact that is not blocked, and each family only when the writer it names is that
// contact.

// The contact who sent a document, as it was when the document was read.
struct PeerSender {
    std::string login;  // upper case
    std::string cid;
    std::string aid;
    int32_t presence = 0;
    uint8_t unreachable = 0;
};

// The known, unblocked contact whose login is the request's From user (any case); false, sender
// untouched, for an empty user, a stranger or a blocked contact. Takes the contact lock.
bool FindPeerSender(const ContactBook& book, const std::string& from_user, PeerSender& sender);

// True when the writer the family names in the element is the sender: a login or an account id,
// compared in any case. A group-chat invitation names its host and an answer the one who answers;
// lines and states relayed by the host name their first writer, whom the host vouches for, and a
// family that names nobody leaves the check to its owner.
bool WriterIsSender(const PeerFamily& family, const PeerElement& element, const PeerSender& sender);

}  // namespace torvex
