/*
 * Sorts what peer messages ask for among three receivers: sounds and call signals go to the hub,
 * pictures to the picture desk and the end of a video to the video desk. Arguments are passed on
 * unchanged, and none of these functions returns a result, so the inbox is not told here whether a
 * call, picture or video was found.
 */
#include "core/hosts/peer_inbox_host.h"

#include "calls/video_desk.h"
#include "core/app_core.h"
#include "presence/picture_desk.h"

namespace torvex {

void PeerInboxHost::PlaySoundEntry(int32_t sound_id) {
    hub_.PlaySoundEntry(sound_id);
}

void PeerInboxHost::OnCallInvite(const std::string& sender_cid, const std::string& who,
                                 const std::string& key, const std::string& media,
                                 const std::string& payload) {
    hub_.OnCallInvite(sender_cid, who, key, media, payload);
}

void PeerInboxHost::OnCallAnswered(const std::string& sender_cid, const std::string& key,
                                   const std::string& media) {
    hub_.OnCallAnswered(sender_cid, key, media);
}

void PeerInboxHost::OnPeerCallRejected(const std::string& sender_cid, const std::string& key) {
    hub_.OnPeerCallRejected(sender_cid, key);
}

void PeerInboxHost::OnPeerCallEnded(const std::string& sender_cid, const std::string& key) {
    hub_.OnPeerCallEnded(sender_cid, key);
}

void PeerInboxHost::OnPeerPicture(const PeerElement& element, bool removed) {
    pictures_.OnPeerPicture(element, removed);
}

// The busy flag travels on to the video desk, which alone decides here what it means for the
// video.
void PeerInboxHost::EndVideoWithPeer(const std::string& cid, bool busy) {
    video_.OnPeerEnded(cid, busy);
}

}  // namespace torvex
