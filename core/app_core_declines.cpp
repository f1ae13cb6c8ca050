#include <memory>
#include <string>

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "presence/peer_document.h"
#include "presence/peer_message_commands.h"

namespace torvex {

// TODO(scaffold): the video calls' issue (60) opens the video window here; until then a
// contact's video request is answered with the end of the session, so the contact does not wait.
void AppCore::DeclineVideoRequest(VideoMessageCommand& command) {
    if (command.kind != kVideoRequested) {
        return;
    }
    if (const std::unique_ptr<ContactRecord> contact = CopyContactByCid(command.sender_cid, true)) {
        SendPeerMessageTo(*contact, "<torvex><VideoEnd><AID>" + XmlEscape(OwnProfile().aid) +
                                        "</AID></VideoEnd></torvex>");
    }
}

void RegisterDeclinedRequests(CommandTable& table) {
    table.Register(CMD_SEND_VIDEO_MESSAGE, &AppCore::DeclineVideoRequest);
}

}  // namespace torvex
