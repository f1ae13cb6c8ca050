/*
 * Decides whether a peer document can be believed, by comparing where it came from and whom it
 * names with the contact book. FindPeerSender comes first and copies the matching contact into a
 * PeerSender; WriterIsSender then holds the writer named in an element against that copy, without
 * the book or its lock. Sources that were turned away can be passed to DroppedSources, which keeps
 * the log from repeating them.
 */
#include "presence/peer_sender.h"

#include <string>
#include <string_view>

#include "foundation/text_helpers.h"

namespace torvex {
namespace {

bool SameInAnyCase(std::string_view a, std::string_view b) {
    return ToUpper(std::string(a)) == ToUpper(std::string(b));
}

}  // namespace

bool IsAtContact(const ContactRecord& contact, const PeerSource& source) {
    // A source without a real address or port is turned away first, or it could match a contact
    // whose own fields are just as blank.
    if (source.port <= 0 || source.address.empty() || source.address == "0.0.0.0") {
        return false;
    }
    // Address and port must come from the same pair: the private address with the public port is
    // no match.
    return (source.address == contact.ip && source.port == contact.port) ||
           (source.address == contact.nat_ip && source.port == contact.nat_port);
}

bool FindPeerSender(const ContactBook& book, const std::string& from_user, const PeerSource& source,
                    PeerSender& sender) {
    if (from_user.empty()) {
        return false;
    }
    // The record pointer is good only while this reader lives, so the fields are copied into
    // sender before returning.
    const ContactBook::Reader contacts = book.Read();
    const ContactRecord* contact = contacts.FindContactByLogin(from_user);
    const bool allowed =
        contact != nullptr && contact->blocked == 0 && IsAtContact(*contact, source);
    if (allowed) {
        sender = {ToUpper(contact->login_id), contact->cid, contact->aid, contact->presence,
                  contact->reachability};
    }
    return allowed;
}

bool WriterIsSender(const PeerFamily& family, const PeerElement& element,
                    const PeerSender& sender) {
    switch (family.claim) {
        case PeerSenderClaim::kLogin:
            return SameInAnyCase(element.Field(family.claim_field), sender.login);
        case PeerSenderClaim::kAid:
            return SameInAnyCase(element.Field(family.claim_field), sender.aid);
        case PeerSenderClaim::kNone:
            break;
    }
    // Reached when the family itself claims no writer. Group-chat types other than these three
    // fall through to true.
    if (family.route == PeerFamilyRoute::kGroupChat) {
        const std::string& type = element.Field("Type");
        if (type == "Invite") {
            return SameInAnyCase(element.Field("LoginID"), sender.login);
        }
        if (type == "Accept" || type == "Decline") {
            return SameInAnyCase(element.Field("ID"), sender.aid);
        }
    }
    return true;
}

bool DroppedSources::First(const PeerSource& source) {
    // The size is tested before the insert, so with 256 sources held the next call forgets them,
    // and even a source logged before counts as new again.
    if (logged_.size() >= kMaxRemembered) {
        logged_.clear();
    }
    return logged_.insert(SourceForLog(source)).second;
}

std::string SourceForLog(const PeerSource& source) {
    return source.address + ":" + std::to_string(source.port) +
           (source.service ? " (service)" : "");
}

}  // namespace torvex
