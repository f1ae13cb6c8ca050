#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/event_outlet.h"
#include "core/hosts/hub_host.h"
#include "presence/contact_answers.h"

namespace torvex {

class PeerNotifier;
class PictureDesk;

// What the contact answers ask of the hub: the SIP agent between users, which comes and goes with
// the session, the relay routes, the contacts' picture files, the sessions, address-book links
// and ring tones of a contact, and the peer notices.
class ContactAnswersHost final : public ContactAnswers::Host, public HubHost {
public:
    // events says whether the user interface takes events now.
    ContactAnswersHost(AppCore& hub, HttpRequestRegistry& requests,
                       const std::unique_ptr<PeerUserAgent>& peer_agent, PeerNotifier& notifier,
                       PictureDesk& pictures, const EventOutlet& events)
        : HubHost(hub, requests),
          peer_agent_(peer_agent),
          notifier_(notifier),
          pictures_(pictures),
          events_(events) {}

    bool TakesEvents() const override { return events_.TakesEvents(); }
    PeerUserAgent* PeerAgent() override { return peer_agent_.get(); }
    void AddRelayRoutes(const ContactRecord& contact, int32_t port) override;
    void RemoveRelayRoutes(const std::string& login) override;
    void StoreContactPicture(ContactBook::Writer& contacts, const AnswerNode& element) override;
    void CheckContactPicture(ContactBook::Writer& contacts, const AnswerNode& element,
                             std::vector<std::string>& to_fetch) override;
    void RequestCustomPictures(const std::vector<std::string>& aids) override;
    void EndCallsWithContact(const std::string& cid) override;
    void CancelFileTransfersWith(const std::string& aid) override;
    void StopDesktopShareWithPeer(const std::string& cid) override;
    bool UnlinkAddressEntries(const std::string& cid) override;
    bool SetRingTone(const std::string& login, const std::string& file) override;
    void NotifyPeerSignIn(const std::string& cid, uint8_t blocked) override;
    void NotifyPeerContactDeleted(std::unique_ptr<ContactRecord> former) override;
    void NotifyContactOfSelf(const std::string& cid) override;
    void NotifyPeerAllow(const std::string& rid, const std::string& cid) override;
    void NotifyPeerDeny(const std::string& rid, std::unique_ptr<ContactRecord> requester) override;
    void NotifyPeerCancelPending(std::unique_ptr<ContactRequest> request) override;
    void OnContactFetched(const std::string& login) override;

private:
    const std::unique_ptr<PeerUserAgent>& peer_agent_;
    PeerNotifier& notifier_;
    PictureDesk& pictures_;
    const EventOutlet& events_;
};

}  // namespace torvex
