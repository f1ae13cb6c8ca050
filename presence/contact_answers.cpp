/*
 * Applies the web service's answers on contacts, groups and contact requests to the contact book,
 * then passes the outcome on as events and as notices to other users. RegisterAnswers ties each
 * operation to its parser, and most parsers hand a step to WalkContactAnswer, which runs it for
 * the children of the answer's root under one writer of the book. Steps change the book directly
 * and leave in local variables what must wait until the walk is over. A parser returns false when
 * the answer is refused or cannot be read; changes made by earlier children are not undone.
 */
#include "presence/contact_answers.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/peer_user_agent.h"
#include "service/contact_answer.h"
#include "service/contact_events.h"
#include "service/service_answer.h"
#include "service/web_answer_table.h"
#include "service/web_operations.h"

namespace torvex {
namespace {

constexpr int32_t kPresenceOffline = 0;

// Walk stops and returns false as soon as the callback does. The callback returns false on the
// wanted name, hence the negation: with children "CID" and "F", looking for "F" stops at the
// second and yields true.
bool HasChild(const AnswerNode& element, std::string_view wanted) {
    return !element.Walk([&](std::string_view name, const AnswerNode&) { return name != wanted; });
}

// The text between the first opening and the first closing marker of the raw answer; false when
// either is missing.
bool TextBetween(const std::string& answer, std::string_view open, std::string_view close,
                 std::string& text) {
    const size_t start = answer.find(open);
    const size_t end = answer.find(close);
    if (start == std::string::npos || end == std::string::npos) {
        return false;
    }
    const size_t from = start + open.size();
    // In "<RID>42</RID>" the text starts at 5 and the closing marker at 7, so two characters are
    // taken. The comparison keeps the unsigned subtraction from wrapping when the closing marker
    // comes first; text is then empty and the result still true.
    text = end > from ? answer.substr(from, end - from) : std::string();
    return true;
}

}  // namespace

// Returns true only if the step accepted all children. An unparsable text, an "err" child while
// refusals is set, a step returning false and an exception all end in false, and the caller cannot
// tell them apart.
bool WalkContactAnswer(ContactBook& book, const std::string& answer,
                       const ContactAnswerStep& handle, bool refusals) {
    // Held until the return, so other threads never see an answer half applied.
    // ParseAcceptContactResponse holds a writer of its own when it calls this, so Write must allow
    // a second one on the same thread.
    ContactBook::Writer contacts = book.Write();
    try {
        ServiceAnswer document;
        if (!document.Parse(answer)) {
            return false;
        }
        return document.Root().Walk(
            [&handle, &contacts, refusals](std::string_view name, const AnswerNode& child) {
                // The name is tested first, so a step never gets to see an "err" child while
                // refusals is set.
                return (!refusals || name != "err") && handle(contacts, name, child);
            });
    } catch (const std::exception&) {
        // A value the neighbours refuse (an account id too short for a key) ends the answer
        // like a refusal.
        return false;
    }
}

// Walks through to the end: of several children with that name the last one counts, and with none
// the result is empty.
std::string LastChildValue(const AnswerNode& element, std::string_view wanted) {
    std::string value;
    element.Walk([&](std::string_view name, const AnswerNode& child) {
        if (name == wanted) {
            value = child.Value();
        }
        return true;
    });
    return value;
}

// One unset address of the two is enough. Callers turn the result into reachability 1, which keeps
// SendPeerMessageTo from sending.
bool HasNoAddress(const ContactRecord& contact) {
    return contact.ip == "0.0.0.0" || contact.nat_ip == "0.0.0.0";
}

// Both ends count: 1, 2 and 3 are online, while 0 and 4 are not.
bool IsOnlinePresence(int32_t presence) {
    return presence >= 1 && presence <= 3;
}

void ContactAnswers::RegisterAnswers(WebAnswerTable& table) {
    table.Register(WEB_ACCEPT_CONTACT, *this, &ContactAnswers::ParseAcceptContactResponse);
    table.Register(WEB_REJECT_CONTACT, *this, &ContactAnswers::ParseRejectContactResponse);
    table.Register(WEB_CANCEL_CONTACT_REQUEST, *this, &ContactAnswers::ParseCancelContactResponse);
    table.Register(WEB_ADD_GROUP, *this, &ContactAnswers::ParseAddGroupResponse);
    table.Register(WEB_RENAME_GROUP, *this, &ContactAnswers::ParseRenameGroupResponse);
    table.Register(WEB_DELETE_GROUP, *this, &ContactAnswers::ParseDeleteGroupResponse);
    table.Register(WEB_MOVE_CONTACT, *this, &ContactAnswers::ParseMoveContactResponse);
    table.Register(WEB_BLOCK_CONTACT, *this, &ContactAnswers::ParseBlockContactResponse);
    // Blocking and unblocking share a parser because the answer itself carries the resulting flag,
    // in "F".
    table.Register(WEB_UNBLOCK_CONTACT, *this, &ContactAnswers::ParseBlockContactResponse);
    table.Register(WEB_DELETE_CONTACT, *this, &ContactAnswers::ParseDeleteContactResponse);
    table.Register(WEB_GET_CONTACT, *this, &ContactAnswers::ParseGetContactResponse);
}

// Gives the agent the contact's keys and renews its relay routes. Callers pass the stored record
// rather than the one just read, so the keys are those the book holds after the merge. Without an
// agent the routes stay as they are, too.
void ContactAnswers::KeyContact(const ContactRecord& contact) {
    PeerUserAgent* agent = host_->PeerAgent();
    if (agent == nullptr) {
        return;
    }
    agent->SetPeerKey(contact.login_id, contact.aid);
    agent->SetPairKey(contact.login_id, contact.aid, contact.pair_key, contact.seals != 0);
    // Removal comes first: the other way round, it would take away the routes just added, as both
    // go by the same contact.
    host_->RemoveRelayRoutes(contact.login_id);
    host_->AddRelayRoutes(contact, -1);
}

// The walk removes each cancelled request from the book, and the notice to the other user waits
// until the whole answer has been accepted. Only the last "IR" is kept for that notice.
bool ContactAnswers::ParseCancelContactResponse(const std::string& answer) {
    std::unique_ptr<ContactRequest> last;
    bool online = false;
    const bool accepted = WalkContactAnswer(
        contacts_, answer,
        [&](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name == "IR") {
                // Read into a record of its own before the removal, since the id to remove comes
                // from it and the notice needs it afterwards.
                last = std::make_unique<ContactRequest>(ReadContactRequest(child));
                // Only a user the service shows online can be told.
                online = online || HasChild(child, "IP");
                contacts.RemoveSentRequest(last->rid);
            }
            return true;
        });
    if (!accepted) {
        return false;
    }
    // last is null when the answer held no "IR"; the answer still counts as a success.
    if (last && online) {
        host_->NotifyPeerCancelPending(std::move(last));
    }
    return true;
}

// Swaps a received request for a contact. The merge and the removal of the request happen under
// one writer, so no other thread sees both or neither; the notice and the event follow once that
// writer is gone.
bool ContactAnswers::ParseAcceptContactResponse(const std::string& answer) {
    std::string rid;
    std::string cid;
    bool added = false;
    bool tell_peer = false;
    {
        // Held across the walk and the request's removal.
        const ContactBook::Writer guard = contacts_.Write();
        // A refusal is an answer without the markers.
        if (!TextBetween(answer, "<RID>", "</RID>", rid)) {
            // Leaves before the walk, so a refused acceptance changes nothing and the request
            // stays in the list.
            return false;
        }
        // An "err" among the children does not make the answer a refusal.
        const bool read = WalkContactAnswer(
            contacts_, answer,
            [&](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
                if (name == "CT") {
                    // The mere presence of "CT" asks for the notice; its content is not read.
                    tell_peer = true;
                } else if (name == "CTT") {
                    ContactRecord record = ReadContact(child);
                    // 1 stands for unreachable, 0 for reachable.
                    record.reachability = HasNoAddress(record) ? 1 : 0;
                    ContactRecord& stored = contacts.MergeContact(record, added);
                    // Taken from the stored record, so the event names the contact as the book
                    // knows it. It also marks that a "CTT" was seen at all.
                    cid = stored.cid;
                    KeyContact(stored);
                } else if (name == "CCP") {
                    host_->StoreContactPicture(contacts, child);
                }
                return true;
            },
            false);
        if (!read) {
            return false;
        }
        contacts_.RemoveReceivedRequest(rid);
    }
    // Without a "CTT" there is no contact to speak of: the request is gone and the answer counts
    // as a success, but nobody is told.
    if (!cid.empty()) {
        if (tell_peer) {
            host_->NotifyPeerAllow(rid, cid);
        }
        if (added) {
            host_->Deliver(std::make_unique<ContactReceivedEvent>(cid));
        } else {
            host_->Deliver(std::make_unique<ContactUpdatedEvent>(cid));
        }
    }
    return true;
}

// Does without WalkContactAnswer, because the walk only gathers the requester and the book is
// touched just once, by the removal at the end. An "err" child is not looked for; the missing
// <RID> markers are what shows a refusal.
bool ContactAnswers::ParseRejectContactResponse(const std::string& answer) {
    std::string rid;
    std::unique_ptr<ContactRecord> requester;
    {
        ServiceAnswer document;
        if (!document.Parse(answer) || !TextBetween(answer, "<RID>", "</RID>", rid)) {
            return false;
        }
        document.Root().Walk([&requester](std::string_view name, const AnswerNode& child) {
            if (name == "CT") {
                // Only what PeerAddressOf keeps of the record is passed on. A later "CT" replaces
                // an earlier one.
                requester = std::make_unique<ContactRecord>(PeerAddressOf(ReadContact(child)));
            }
            return true;
        });
    }
    // Happens for every answer that gets this far, even if it names no requester and the notice
    // below is left out.
    contacts_.RemoveReceivedRequest(rid);
    if (requester) {
        host_->NotifyPeerDeny(rid, std::move(requester));
    }
    return true;
}

bool ContactAnswers::ParseAddGroupResponse(const std::string& answer) {
    return WalkContactAnswer(
        contacts_, answer,
        [](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name == "GP") {
                auto group = std::make_unique<ContactGroup>();
                group->gid = LastChildValue(child, "GID");
                group->group_name = LastChildValue(child, "GN");
                // Goes to the end, so a group already in front stays the one that takes in the
                // contacts of a deleted group.
                contacts.Store().groups.push_back(std::move(group));
            }
            return true;
        });
}

bool ContactAnswers::ParseRenameGroupResponse(const std::string& answer) {
    return WalkContactAnswer(
        contacts_, answer,
        [](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name != "GP") {
                return true;
            }
            ContactGroup* group = contacts.FindGroupById(LastChildValue(child, "GID"));
            if (group == nullptr) {
                // An unknown group ends the walk, and the whole answer is reported as failed.
                // Deleting an unknown group, by contrast, passes as done.
                return false;
            }
            group->group_name = LastChildValue(child, "GN");
            return true;
        });
}

bool ContactAnswers::ParseDeleteGroupResponse(const std::string& answer) {
    return WalkContactAnswer(
        contacts_, answer,
        [](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name != "GP") {
                return true;
            }
            const std::string gid = LastChildValue(child, "GID");
            if (contacts.FindGroupById(gid) == nullptr) {
                // Already gone, so there is nothing to do, and its contacts are not moved.
                return true;
            }
            contacts.RemoveGroup(gid);
            // A contact whose group is gone would be shown nowhere: like the service, the first
            // group takes it in.
            ContactStore& store = contacts.Store();
            // Read after the removal, so it can never be the deleted group itself. With groups
            // "1", "2", "3" and "1" deleted, first is "2" and the contacts of "1" move there. If
            // no group remains, first is empty and the contacts keep their old id.
            const std::string first = store.groups.empty() ? "" : store.groups.front()->gid;
            for (auto& contact : store.contacts) {
                if (contact->gid == gid && !first.empty()) {
                    contact->gid = first;
                }
            }
            return true;
        });
}

bool ContactAnswers::ParseMoveContactResponse(const std::string& answer) {
    return WalkContactAnswer(
        contacts_, answer,
        [this](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name != "CP") {
                return true;
            }
            const std::string gid = LastChildValue(child, "GID");
            const std::string cid = LastChildValue(child, "CID");
            // Never into a group the list does not hold, where the contact would be shown nowhere.
            if (contacts.FindGroupById(gid) == nullptr) {
                // Skips the event as well, so listeners never hear of a move the book did not
                // make.
                return true;
            }
            if (ContactRecord* contact = contacts.FindContactByCid(cid)) {
                contact->gid = gid;
            } else {
                // A CID that is not among the ordinary contacts is tried as a SIP contact. The
                // event below goes out on either path.
                contacts.MoveSipContact(cid, gid);
            }
            host_->Deliver(std::make_unique<ContactMovedEvent>(cid, gid));
            return true;
        });
}

// Serves both directions. The children work together through the book: "CTT" refreshes the
// contact, "IAB" may set it offline, and "CT" applies the flag to whatever is stored by then, so
// their order in the answer matters.
bool ContactAnswers::ParseBlockContactResponse(const std::string& answer) {
    std::string last_aid;
    std::vector<std::string> pictures;
    const bool accepted = WalkContactAnswer(
        contacts_, answer,
        [&](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name == "CTT") {
                ContactRecord record = ReadContact(child);
                // Remembered for a later "IAB", which is compared with the last "CTT" before it.
                last_aid = record.aid;
                record.reachability = HasNoAddress(record) ? 1 : 0;
                PeerUserAgent* agent = host_->PeerAgent();
                // Only a contact that now has both addresses is taken off the agent's pending
                // peers.
                if (record.reachability == 0 && agent != nullptr) {
                    agent->RemovePendingPeer(record.cid);
                }
                contacts.UpdateContact(record);
            } else if (name == "IAB") {
                // The result of this inner walk is ignored on purpose: false merely ends the
                // search after the match, and the outer walk goes on.
                child.Walk([&](std::string_view inner, const AnswerNode& value) {
                    if (inner != "AID" || value.Value() != last_aid) {
                        return true;
                    }
                    if (ContactRecord* contact = contacts.FindContactByAid(last_aid)) {
                        contact->presence = kPresenceOffline;
                    }
                    return false;
                });
            } else if (name == "CT") {
                // A missing "F" reads as "0", which means not blocked.
                ApplyBlockFlag(contacts, LastChildValue(child, "CID"),
                               HasChild(child, "F") ? LastChildValue(child, "F") : "0");
            } else if (name == "CCP") {
                host_->CheckContactPicture(contacts, child, pictures);
            }
            return true;
        });
    if (!accepted) {
        return false;
    }
    // The step only collects, so all pictures are asked for in one request, and none if the answer
    // was refused.
    if (!pictures.empty()) {
        host_->RequestCustomPictures(pictures);
    }
    return true;
}

// Sets the flag on the stored contact and carries out what follows from it. The caller must hold
// the writer, because the record is changed in place.
void ContactAnswers::ApplyBlockFlag(ContactBook::Writer& contacts, const std::string& cid,
                                    const std::string& flag) {
    ContactRecord* contact = contacts.FindContactByCid(cid);
    if (contact == nullptr) {
        return;
    }
    // Anything but exactly "0" blocks, so "1" and "2" have the same effect.
    contact->blocked = flag == "0" ? 0 : 1;
    if (contact->blocked != 0) {
        host_->EndCallsWithContact(cid);
        host_->CancelFileTransfersWith(contact->aid);
        host_->StopDesktopShareWithPeer(cid);
        // Does not open the way for messages: SendPeerMessageTo refuses a blocked contact whatever
        // its reachability.
        contact->reachability = 0;
    } else {
        // Unreachable until it answers the notice below.
        if (IsOnlinePresence(contact->presence)) {
            // With presence 2 the contact becomes unreachable for now; with presence 0 the stored
            // value stays, as an offline contact is not sent to anyway.
            contact->reachability = 1;
        }
        host_->AddRelayRoutes(*contact, -1);
    }
    // The book, the calls and the routes are already settled at this point. What is skipped is
    // everything below, the sign-in notice to the contact included.
    if (!host_->TakesEvents()) {
        return;
    }
    // Copied now so that the steps after the event need not go back to the stored record.
    const uint8_t blocked = contact->blocked;
    auto event = std::make_unique<ContactBlockedEvent>();
    event->gid = contact->gid;
    event->cid = contact->cid;
    event->blocked = contact->blocked;
    event->presence = contact->presence;
    event->unreachable = contact->reachability;
    host_->Deliver(std::move(event));
    // Sent in both directions with the new flag; only an unblocked contact gets the further update
    // event.
    host_->NotifyPeerSignIn(cid, blocked);
    if (blocked == 0) {
        host_->Deliver(std::make_unique<ContactUpdatedEvent>(cid));
    }
}

// Clears away all that hangs on the contact: address entries, calls, the book's record, transfers,
// desktop share, ring tone and routes. It works from the answer alone, so it runs through even if
// the book no longer holds the contact.
bool ContactAnswers::ParseDeleteContactResponse(const std::string& answer) {
    return WalkContactAnswer(
        contacts_, answer,
        [this](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name != "CTT") {
                return true;
            }
            // Every value comes from the answer, not from the stored contact.
            auto former = std::make_unique<ContactRecord>(ReadContact(child));
            // Copies, because the record itself is handed over to the notice further down, while
            // the login is still needed after that.
            const std::string cid = former->cid;
            const std::string login = former->login_id;
            if (host_->UnlinkAddressEntries(cid)) {
                host_->Deliver(std::make_unique<AddressBookChangedEvent>(cid));
            }
            host_->EndCallsWithContact(cid);
            contacts.RemoveContactByCid(cid);
            host_->CancelFileTransfersWith(former->aid);
            host_->StopDesktopShareWithPeer(cid);
            host_->SetRingTone(login, "");
            host_->Deliver(std::make_unique<ContactDeletedEvent>(cid));
            // Decided by the presence in the answer: at 0 the former contact is not told.
            if (former->presence != kPresenceOffline) {
                host_->NotifyPeerContactDeleted(std::move(former));
            }
            if (host_->PeerAgent() != nullptr) {
                // Must use the copied login, since former may have been moved away just above.
                host_->RemoveRelayRoutes(login);
            }
            return true;
        });
}

// Merges each fetched contact and keys it inside the walk, while the follow-up by login waits
// until the answer has been accepted.
bool ContactAnswers::ParseGetContactResponse(const std::string& answer) {
    std::string last_cid;
    bool added = false;
    std::vector<std::string> fetched;
    const bool accepted = WalkContactAnswer(
        contacts_, answer,
        [&](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name == "CT") {
                ContactRecord record = ReadContact(child);
                record.reachability = HasNoAddress(record) ? 1 : 0;
                ContactRecord& stored = contacts.MergeContact(record, added);
                last_cid = stored.cid;
                // Collected for every "CT", unlike last_cid, which keeps just the last one.
                fetched.push_back(stored.login_id);
                KeyContact(stored);
                // A contact already listed hears of the user when its own sign-in is believed.
                if (added) {
                    host_->NotifyContactOfSelf(stored.cid);
                }
            } else if (name == "CCP") {
                host_->StoreContactPicture(contacts, child);
            }
            return true;
        });
    if (!accepted) {
        return false;
    }
    // Runs after WalkContactAnswer has returned and its writer is released, once for each contact
    // read.
    for (const std::string& login : fetched) {
        host_->OnContactFetched(login);
    }
    // An answer without contacts is still a success; there is just no event to deliver.
    if (last_cid.empty()) {
        return true;
    }
    // A single event closes the answer. It names the last contact read, so with two "CT" children
    // the second one is reported.
    if (added) {
        host_->Deliver(std::make_unique<ContactReceivedEvent>(last_cid));
    } else {
        host_->Deliver(std::make_unique<ContactUpdatedEvent>(last_cid));
    }
    return true;
}

}  // namespace torvex
