#include "calls/video_peer_messages.h"

namespace torvex {
namespace {

template <uint16_t kKind>
std::unique_ptr<PeerFollowUpCommand> MakeVideo(const PeerElement& element) {
    auto command = std::make_unique<VideoMessageCommand>();
    command->kind = kKind;
    command->aid = element.Field("AID");
    command->ip = element.Field("IP");
    command->port = element.Number("Port", -1);
    return command;
}

}  // namespace

void AddVideoPeerFamilies(PeerFamilyTable& families) {
    using Claim = PeerSenderClaim;
    families.AddFollowUp("VideoRequest", Claim::kAid, "AID", MakeVideo<kVideoRequested>);
    families.AddFollowUp("VideoAccept", Claim::kAid, "AID", MakeVideo<kVideoAccepted>);
}

}  // namespace torvex
