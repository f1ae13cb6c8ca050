#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/contact_records.h"
#include "presence/contact_book.h"
#include "service/subsystem_host.h"

namespace torvex {

class AnswerNode;
class PeerUserAgent;
class WebAnswerTable;

// The service's answers to the contact operations that change the contact list: requests
// accepted, refused and withdrawn, groups, moves, blocks, deletions and one fetched contact. They
// change the contact book under its lock, the peer agent's keys and the relay routes, and tell
// the sessions with a contact that end, the peers and the user interface. Worker thread.
class ContactAnswers {
public:
    // What the answers need beyond the contact book.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // Whether the user interface takes events now.
        virtual bool TakesEvents() const = 0;
        // The SIP agent between users; null outside a session.
        virtual PeerUserAgent* PeerAgent() = 0;
        virtual void AddRelayRoutes(const ContactRecord& contact, int32_t port) = 0;
        virtual void RemoveRelayRoutes(const std::string& login) = 0;
        // Writes the picture a CCP element carries for its contact.
        virtual void StoreContactPicture(ContactBook::Writer& contacts,
                                         const AnswerNode& element) = 0;
        // Records the picture file of a CCP element that exists, or adds the AID to fetch.
        virtual void CheckContactPicture(ContactBook::Writer& contacts, const AnswerNode& element,
                                         std::vector<std::string>& to_fetch) = 0;
        // Asks the service for the pictures of the contacts of those account ids.
        virtual void RequestCustomPictures(const std::vector<std::string>& aids) = 0;
        // The sessions held with a contact, each ended by its own subsystem.
        virtual void EndCallsWithContact(const std::string& cid) = 0;
        virtual void CancelFileTransfersWith(const std::string& aid) = 0;
        virtual void StopDesktopShareWithPeer(const std::string& cid) = 0;
        // The address book: the first entry linked to the contact loses its link; true when
        // there was one.
        virtual bool UnlinkAddressEntries(const std::string& cid) = 0;
        virtual bool SetRingTone(const std::string& login, const std::string& file) = 0;
        // The peer notices: the contact hears the user signed in (or, blocked, gone), a deleted
        // contact hears it, a contact new to the list hears of the user; the user who asked hears
        // the request accepted or refused, and the user asked hears it withdrawn.
        virtual void NotifyPeerSignIn(const std::string& cid, uint8_t blocked) = 0;
        virtual void NotifyPeerContactDeleted(std::unique_ptr<ContactRecord> former) = 0;
        virtual void NotifyContactOfSelf(const std::string& cid) = 0;
        virtual void NotifyPeerAllow(const std::string& rid, const std::string& cid) = 0;
        virtual void NotifyPeerDeny(const std::string& rid,
                                    std::unique_ptr<ContactRecord> requester) = 0;
        virtual void NotifyPeerCancelPending(std::unique_ptr<ContactRequest> request) = 0;
        // A contact the service was asked about has been read.
        virtual void OnContactFetched(const std::string& login) = 0;
    };

    // The book must outlive the answers.
    ContactAnswers(std::unique_ptr<Host> host, ContactBook& contacts)
        : host_(std::move(host)), contacts_(contacts) {}

    ContactAnswers(const ContactAnswers&) = delete;
    ContactAnswers& operator=(const ContactAnswers&) = delete;

    // Makes the answers below the readers of their operations.
    void RegisterAnswers(WebAnswerTable& table);

    // Each false for a broken answer, one without a root, or a refusal ("err"); what came before
    // a refusal has taken effect.
    bool ParseCancelContactResponse(const std::string& answer);
    bool ParseAcceptContactResponse(const std::string& answer);
    bool ParseRejectContactResponse(const std::string& answer);
    bool ParseAddGroupResponse(const std::string& answer);
    bool ParseRenameGroupResponse(const std::string& answer);
    bool ParseDeleteGroupResponse(const std::string& answer);
    bool ParseMoveContactResponse(const std::string& answer);
    // What the answer says decides, not whether a block or an unblock was asked.
    bool ParseBlockContactResponse(const std::string& answer);
    bool ParseDeleteContactResponse(const std::string& answer);
    bool ParseGetContactResponse(const std::string& answer);

private:
    // The block flag of a block answer's CT for the contact with that CID.
    void ApplyBlockFlag(ContactBook::Writer& contacts, const std::string& cid,
                        const std::string& flag);
    // The peer agent's keys and the relay routes of a contact the answer brought.
    void KeyContact(const ContactRecord& contact);

    std::unique_ptr<Host> host_;
    ContactBook& contacts_;
};

// The walk of the contact answers: the children of the root in document order, handed to handle
// with the book's writer, until a refusal (when refusals count) or until handle returns false.
// False then, and for a broken answer.
using ContactAnswerStep =
    std::function<bool(ContactBook::Writer&, std::string_view, const AnswerNode&)>;
bool WalkContactAnswer(ContactBook& book, const std::string& answer,
                       const ContactAnswerStep& handle, bool refusals = true);

// The value of the element's last child of that name, empty when there is none.
std::string LastChildValue(const AnswerNode& element, std::string_view wanted);
// Whether the contact's addresses say it cannot be reached directly.
bool HasNoAddress(const ContactRecord& contact);
// Whether the presence is one of the online ones (1 to 3).
bool IsOnlinePresence(int32_t presence);

}  // namespace torvex
