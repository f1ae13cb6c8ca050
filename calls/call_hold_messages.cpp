#include "calls/call_hold_messages.h"

#include <memory>

#include "presence/peer_document.h"

namespace torvex {
namespace {

constexpr char kHoldFamily[] = "HOLD_CALL";

std::unique_ptr<PeerFollowUpCommand> MakePeerHoldsCall(const PeerElement& element) {
    auto command = std::make_unique<PeerHoldsCallCommand>();
    command->key = element.Field("Key");
    command->held = element.Number("Held", 0) == 1;
    return command;
}

}  // namespace

std::string WriteHoldCall(const std::string& key, bool held) {
    return PeerDocumentWriter(kHoldFamily).Text("Key", key).Number("Held", held ? 1 : 0).Finish();
}

void AddCallHoldPeerFamily(PeerFamilyTable& families) {
    families.AddFollowUp(kHoldFamily, PeerSenderClaim::kNone, "", MakePeerHoldsCall);
}

}  // namespace torvex
