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

void RegisterDeclinedRequests(CommandTable& table) {
    table.Register(CMD_PSTN_INCOMING_CALL, &AppCore::DeclineProviderCall);
}

}  // namespace torvex
