#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/event_outlet.h"
#include "core/hosts/hub_host.h"
#include "presence/peer_notifier.h"

namespace torvex {

class VoicemailBox;

// What the peer notifier asks of the hub: the user's presence, the SIP agent between users,
// which comes and goes with the session, the relay routes and hole punches, the sessions held
// with a contact, the alert of a contact coming online and the voice-mail notices.
class PeerNotifierHost final : public PeerNotifier::Host, public HubHost {
public:
    // events says whether the user interface takes events now.
    PeerNotifierHost(AppCore& hub, HttpRequestRegistry& requests,
                     const std::unique_ptr<PeerUserAgent>& peer_agent, VoicemailBox& voicemails,
                     const EventOutlet& events)
        : HubHost(hub, requests),
          peer_agent_(peer_agent),
          voicemails_(voicemails),
          events_(events) {}

    uint32_t OwnPresence() const override;
    PeerUserAgent* PeerAgent() override { return peer_agent_.get(); }
    void AddRelayRoutes(const ContactRecord& contact, int32_t port) override;
    void RemoveRelayRoutes(const std::string& login) override;
    void PunchToContact(const ContactRecord& contact) override;
    void NotifyContactOfSelf(const std::string& cid) override;
    void PostSignOutRequest() override;
    void RequestContactDetails(const std::string& login) override;
    void EndPeerSessions(const std::string& cid, const std::string& aid) override;
    void RenameCallParty(const std::string& name, const std::string& cid) override;
    void AlertContactOnline(const std::string& spoken) override;
    void AddVoicemailNotice(const std::string& vmid, const std::string& time,
                            const std::string& subject, const std::string& sender_aid) override;

private:
    const std::unique_ptr<PeerUserAgent>& peer_agent_;
    VoicemailBox& voicemails_;
    const EventOutlet& events_;
};

}  // namespace torvex
