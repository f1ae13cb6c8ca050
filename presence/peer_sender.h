#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "commands/peer_source.h"
#include "presence/contact_book.h"
#include "presence/peer_document.h"
#include "presence/peer_families.h"

namespace torvex {

// Who sent a peer document, and whether each family's word about its writer is that sender's.
// Every check of a peer document's sender is made here but its seal, which the SIP agent checks
// as it takes the document (net/peer_seal.h): the document is believed only from a known contact
// that is not blocked, sent from that contact's own address, and each family only when the writer
// it names is that contact.

// The contact who sent a document, as it was when the document was read.
struct PeerSender {
    std::string login;  // upper case
    std::string cid;
    std::string aid;
    int32_t presence = 0;
    uint8_t unreachable = 0;
};

// True when the source is one of the contact's own SIP endpoints as its presence and the sign-in
// list gave them: its private address and port, or its public (NAT) address and port. Anyone may
// write any From user, but only the relay's stamp or the datagram itself names its source.
bool IsAtContact(const ContactRecord& contact, const PeerSource& source);

// The known, unblocked contact whose login is the request's From user (any case) and at whose
// own address the request was sent; false, sender untouched, for an empty user, a stranger, a
// blocked contact or another source. Takes the contact lock.
bool FindPeerSender(const ContactBook& book, const std::string& from_user, const PeerSource& source,
                    PeerSender& sender);

// The sources whose documents were dropped, remembered so that each is logged once; when too
// many are remembered they are all forgotten. Worker thread.
class DroppedSources {
public:
    // True the first time for the source: the caller logs the drop then.
    bool First(const PeerSource& source);

private:
    static constexpr size_t kMaxRemembered = 256;
    std::set<std::string> logged_;
};

// A source for a log line: "address:port", the service's marked.
std::string SourceForLog(const PeerSource& source);

// True when the writer the family names in the element is the sender: a login or an account id,
// compared in any case. A group-chat invitation names its host and an answer the one who answers;
// lines and states relayed by the host name their first writer, whom the host vouches for, and a
// family that names nobody leaves the check to its owner.
bool WriterIsSender(const PeerFamily& family, const PeerElement& element, const PeerSender& sender);

}  // namespace torvex
