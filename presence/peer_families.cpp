#include "presence/peer_families.h"

#include <array>

namespace torvex {
namespace {

using Route = PeerFamilyRoute;
using Claim = PeerSenderClaim;

// In the order in which the names are tested.
constexpr std::array<PeerFamily, 26> kFamilies = {{
    {"IM", Route::kChatLine, Claim::kLogin, "LoginID"},
    {"INVITE_CALL", Route::kCall, Claim::kLogin, "WHO"},
    {"ANSWER_CALL", Route::kCall, Claim::kNone, ""},
    {"END_CALL", Route::kCall, Claim::kNone, ""},
    {"REJECT_CALL", Route::kCall, Claim::kNone, ""},
    {"SetCustomPic", Route::kPicture, Claim::kAid, "AID"},
    {"DelCustomPic", Route::kPicture, Claim::kAid, "AID"},
    {"VideoEnd", Route::kVideoEnd, Claim::kAid, "AID"},
    {"VideoRequest", Route::kFollowUp, Claim::kAid, "AID"},
    {"VideoAccept", Route::kFollowUp, Claim::kAid, "AID"},
    // Who a group-chat message claims to come from depends on its type.
    {"MultiIM", Route::kGroupChat, Claim::kNone, ""},
    {"FILETREQ", Route::kFollowUp, Claim::kLogin, "LoginID"},
    {"FILETUPDATE", Route::kFollowUp, Claim::kNone, ""},
    {"FILETREJECT", Route::kFollowUp, Claim::kNone, ""},
    {"FILETACCEPT", Route::kFollowUp, Claim::kNone, ""},
    {"FILETCOMPLETE", Route::kFollowUp, Claim::kNone, ""},
    {"DSREQUEST", Route::kFollowUp, Claim::kLogin, "LoginID"},
    {"DSSTOP", Route::kFollowUp, Claim::kLogin, "LoginID"},
    {"DSABORT", Route::kFollowUp, Claim::kLogin, "LoginID"},
    {"DSUPDATE", Route::kFollowUp, Claim::kLogin, "LoginID"},
    {"DSSTART", Route::kFollowUp, Claim::kLogin, "LoginID"},
    {"WBREQUEST", Route::kFollowUp, Claim::kLogin, "WHO"},
    {"WBREJECT", Route::kFollowUp, Claim::kLogin, "WHO"},
    {"WBREINVITE", Route::kFollowUp, Claim::kLogin, "WHO"},
    {"WBACCEPT", Route::kFollowUp, Claim::kLogin, "WHO"},
    {"WBDATA", Route::kFollowUp, Claim::kLogin, "WHO"},
}};

std::unique_ptr<PeerFollowUpCommand> MakeVideo(const PeerElement& element, uint16_t kind) {
    auto command = std::make_unique<VideoMessageCommand>();
    command->kind = kind;
    command->aid = element.Field("AID");
    command->ip = element.Field("IP");
    command->port = element.Number("Port", -1);
    return command;
}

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

template <class Command>
std::unique_ptr<PeerFollowUpCommand> MakeShareLogin(const PeerElement& element) {
    auto command = std::make_unique<Command>();
    command->login_id = element.Field("LoginID");
    return command;
}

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

const PeerFamily* FindPeerFamily(std::string_view name) {
    for (const PeerFamily& family : kFamilies) {
        if (family.name == name) {
            return &family;
        }
    }
    return nullptr;
}

std::unique_ptr<PeerFollowUpCommand> MakeFollowUpCommand(const PeerFamily& family,
                                                         const PeerElement& element,
                                                         bool whiteboard_known) {
    const std::string_view name = family.name;
    if (name == "VideoRequest") {
        return MakeVideo(element, kVideoRequested);
    }
    if (name == "VideoAccept") {
        return MakeVideo(element, kVideoAccepted);
    }
    if (name == "FILETREQ") {
        return MakeFileOffer(element);
    }
    if (name == "FILETUPDATE") {
        return MakeFileAddress(element);
    }
    if (name == "FILETREJECT") {
        return MakeFileId<FileRejectedCommand>(element);
    }
    if (name == "FILETACCEPT") {
        return MakeFileId<FileAcceptedCommand>(element);
    }
    if (name == "FILETCOMPLETE") {
        return MakeFileId<FileCompleteCommand>(element);
    }
    if (name == "DSREQUEST") {
        return MakeShareOffer(element);
    }
    if (name == "DSSTOP") {
        return MakeShareLogin<DesktopShareStoppedCommand>(element);
    }
    if (name == "DSABORT") {
        return MakeShareLogin<DesktopShareAbortedCommand>(element);
    }
    if (name == "DSUPDATE") {
        return MakeShareUpdate(element);
    }
    if (name == "DSSTART") {
        return MakeShareLogin<DesktopShareStartedCommand>(element);
    }
    if (name == "WBREQUEST") {
        return MakeWhiteboard<WBRequestCommand>(element);
    }
    if (name == "WBREJECT") {
        return MakeWhiteboard<WBRejectCommand>(element);
    }
    if (name == "WBREINVITE") {
        if (whiteboard_known) {
            return MakeWhiteboard<WBReinviteCommand>(element);
        }
        return MakeWhiteboard<WBRequestCommand>(element);
    }
    if (name == "WBACCEPT") {
        return MakeWhiteboard<WBAcceptCommand>(element);
    }
    if (name == "WBDATA") {
        return MakeWhiteboardData(element);
    }
    return nullptr;
}

}  // namespace torvex
