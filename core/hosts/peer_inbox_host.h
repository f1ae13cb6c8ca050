#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/hosts/hub_host.h"
#include "presence/peer_inbox.h"

namespace torvex {

class PictureDesk;
class VideoDesk;

// What the peer inbox asks of the hub: the sounds and the call code's answers to a peer's
// messages, and the pictures and the video a peer ends.
class PeerInboxHost final : public PeerInbox::Host, public HubHost {
public:
    PeerInboxHost(AppCore& hub, HttpRequestRegistry& requests, PictureDesk& pictures,
                  VideoDesk& video)
        : HubHost(hub, requests), pictures_(pictures), video_(video) {}

    void PlaySoundEntry(int32_t sound_id) override;
    void OnCallInvite(const std::string& sender_cid, const std::string& who, const std::string& key,
                      const std::string& media, const std::string& payload) override;
    void OnCallAnswered(const std::string& sender_cid, const std::string& key,
                        const std::string& media) override;
    void OnPeerCallRejected(const std::string& sender_cid, const std::string& key) override;
    void OnPeerCallEnded(const std::string& sender_cid, const std::string& key) override;
    void OnPeerPicture(const PeerElement& element, bool removed) override;
    void EndVideoWithPeer(const std::string& cid, bool busy) override;

private:
    PictureDesk& pictures_;
    VideoDesk& video_;
};

}  // namespace torvex
