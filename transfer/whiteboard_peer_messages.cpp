#include "transfer/whiteboard_peer_messages.h"

#include <memory>
#include <utility>

namespace torvex {
namespace {

template <class Command>
std::unique_ptr<Command> MakeWhiteboard(const PeerElement& element) {
    auto command = std::make_unique<Command>();
    command->who = element.Field("WHO");
    command->key = element.Field("KEY");
    return command;
}

std::unique_ptr<PeerFollowUpCommand> MakeWhiteboardData(const PeerElement& element) {
    auto command = MakeWhiteboard<WBDataCommand>(element);
    command->data = element.Field("DATA");
    command->len = element.Number("LEN", 0);
    return command;
}

}  // namespace

void AddWhiteboardPeerFamilies(PeerFamilyTable& families,
                               std::function<bool(std::string_view key)> session_known) {
    using Claim = PeerSenderClaim;
    families.AddFollowUp("WBREQUEST", Claim::kLogin, "WHO", MakeWhiteboard<WBRequestCommand>);
    families.AddFollowUp("WBREJECT", Claim::kLogin, "WHO", MakeWhiteboard<WBRejectCommand>);
    families.AddFollowUp("WBREINVITE", Claim::kLogin, "WHO",
                         [known = std::move(session_known)](
                             const PeerElement& element) -> std::unique_ptr<PeerFollowUpCommand> {
                             if (known(element.Field("KEY"))) {
                                 return MakeWhiteboard<WBReinviteCommand>(element);
                             }
                             return MakeWhiteboard<WBRequestCommand>(element);
                         });
    families.AddFollowUp("WBACCEPT", Claim::kLogin, "WHO", MakeWhiteboard<WBAcceptCommand>);
    families.AddFollowUp("WBDATA", Claim::kLogin, "WHO", MakeWhiteboardData);
}

}  // namespace torvex
