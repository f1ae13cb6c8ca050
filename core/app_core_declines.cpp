#include <memory>
#include <string>

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "core/commands/provider_commands.h"
#include "net/proxy_user_agent.h"
#include "presence/peer_document.h"
#include "presence/peer_message_commands.h"

namespace torvex {

// TODO(scaffold): the telephone calls' issue (57) rings the user here; until then a call from
// the provider is refused at once, so the caller hears that the user cannot take it.
void AppCore::DeclineProviderCall(PstnIncomingCallCommand& command) {
    if (ProxyUserAgent* agent = ProviderAgent()) {
        agent->DeclineCall(command.GetCallId(), 480);
    }
}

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
    table.Register(CMD_PSTN_INCOMING_CALL, &AppCore::DeclineProviderCall);
    table.Register(CMD_SEND_VIDEO_MESSAGE, &AppCore::DeclineVideoRequest);
}

}  // namespace torvex
