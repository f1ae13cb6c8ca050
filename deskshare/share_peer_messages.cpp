/*
 * Registers the builders that turn five kinds of peer message into commands for the share desk. A
 * builder reads the fields of one element into a new command, whose constructor has already set
 * its type code, and returns it as the base pointer that the table's builders share. The
 * registrations all name LoginID under the login claim, the same field the builders copy into
 * login_id.
 */
#include "deskshare/share_peer_messages.h"

#include <memory>

namespace torvex {
namespace {

std::unique_ptr<PeerFollowUpCommand> MakeShareOffer(const PeerElement& element) {
    auto command = std::make_unique<DesktopShareOfferCommand>();
    command->login_id = element.Field("LoginID");
    command->ip = element.Field("IP");
    command->port = element.Number("Port", 0);
    command->type = element.Number("Type", 0);
    command->key = element.Field("Key");
    return command;
}

std::unique_ptr<PeerFollowUpCommand> MakeShareUpdate(const PeerElement& element) {
    auto command = std::make_unique<DesktopShareUpdateCommand>();
    command->login_id = element.Field("LoginID");
    command->ip = element.Field("IP");
    command->port = element.Number("Port", 0);
    return command;
}

// Command must have a login_id and convert to PeerFollowUpCommand, as the classes derived from
// DesktopShareLoginCommand do.
template <class Command>
std::unique_ptr<PeerFollowUpCommand> MakeShareLogin(const PeerElement& element) {
    auto command = std::make_unique<Command>();
    command->login_id = element.Field("LoginID");
    return command;
}

}  // namespace

void AddSharePeerFamilies(PeerFamilyTable& families) {
    using Claim = PeerSenderClaim;
    families.AddFollowUp("DSREQUEST", Claim::kLogin, "LoginID", MakeShareOffer);
    families.AddFollowUp("DSSTOP", Claim::kLogin, "LoginID",
                         MakeShareLogin<DesktopShareStoppedCommand>);
    families.AddFollowUp("DSABORT", Claim::kLogin, "LoginID",
                         MakeShareLogin<DesktopShareAbortedCommand>);
    families.AddFollowUp("DSUPDATE", Claim::kLogin, "LoginID", MakeShareUpdate);
    families.AddFollowUp("DSSTART", Claim::kLogin, "LoginID",
                         MakeShareLogin<DesktopShareStartedCommand>);
}

}  // namespace torvex
