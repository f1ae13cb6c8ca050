#include "transfer/file_peer_messages.h"

#include <memory>

namespace torvex {
namespace {

std::unique_ptr<PeerFollowUpCommand> MakeFileOffer(const PeerElement& element) {
    auto command = std::make_unique<FileOfferedCommand>();
    command->login_id = element.Field("LoginID");
    command->file = element.Field("File");
    command->bytes = element.Number("Bytes", 0);
    command->fid = element.Field("FID");
    command->ip = element.Field("IP");
    command->port = element.Number("Port", -1);
    command->speed = element.Number("Speed", 0);
    command->key = element.Field("KEY");
    return command;
}

std::unique_ptr<PeerFollowUpCommand> MakeFileAddress(const PeerElement& element) {
    auto command = std::make_unique<FilePeerAddressCommand>();
    command->fid = element.Field("FID");
    command->ip = element.Field("IP");
    command->port = element.Number("Port", -1);
    command->speed = element.Number("Speed", 0);
    return command;
}

template <class Command>
std::unique_ptr<PeerFollowUpCommand> MakeFileId(const PeerElement& element) {
    auto command = std::make_unique<Command>();
    command->fid = element.Field("FID");
    return command;
}

}  // namespace

void AddFilePeerFamilies(PeerFamilyTable& families) {
    using Claim = PeerSenderClaim;
    // Only the offer names its writer; the desk checks that the others come from the
    // transfer's contact.
    families.AddFollowUp("FILETREQ", Claim::kLogin, "LoginID", MakeFileOffer);
    families.AddFollowUp("FILETUPDATE", Claim::kNone, "", MakeFileAddress);
    families.AddFollowUp("FILETREJECT", Claim::kNone, "", MakeFileId<FileRejectedCommand>);
    families.AddFollowUp("FILETACCEPT", Claim::kNone, "", MakeFileId<FileAcceptedCommand>);
    families.AddFollowUp("FILETCOMPLETE", Claim::kNone, "", MakeFileId<FileCompleteCommand>);
}

}  // namespace torvex
