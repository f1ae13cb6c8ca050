// The registration of the other IM networks' commands.

#include "core/app_core.h"
#include "core/command_dispatch.h"

namespace torvex {

void RegisterImNetworkCommands(CommandTable& table, AppCore& core) {
    table.Register(CMD_IMNET_SIGNED_IN, core, &AppCore::OnImSignInResult);
    table.Register(CMD_IMNET_SIGNED_OUT, core, &AppCore::OnImSignedOut);
    table.Register(CMD_IMNET_CONTACTS_CHANGED, core, &AppCore::OnImContactListChanged);
    table.Register(CMD_IMNET_MESSAGE, core, &AppCore::OnImMessageReceived);
    table.Register(CMD_IMNET_PRESENCE, core, &AppCore::OnImContactChanged);
    table.Register(CMD_IMNET_AUTH_PENDING, core, &AppCore::OnImContactChanged);
    table.Register(CMD_IMNET_RENAME, core, &AppCore::OnImContactChanged);
    table.Register(CMD_IMNET_TYPING, core, &AppCore::OnImTyping);
    table.Register(CMD_IMNET_CONF_EVENT, core, &AppCore::OnImConferenceEvent);
    table.Register(CMD_IMNET_CONF_INVITE, core, &AppCore::OnImConferenceInvite);
    table.Register(CMD_IMNET_NUDGE, core, &AppCore::OnImNudge);
    table.Register(CMD_IMNET_SEARCH_RESULT, core, &AppCore::OnImSearchResult);
    table.Register(CMD_IMNET_AUTO_SIGNIN, core, &AppCore::AutoSignInImNetworks);
}

}  // namespace torvex
