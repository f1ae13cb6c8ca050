#include "core/command_dispatch.h"

#include <utility>

#include "core/app_core.h"
#include "core/commands/end_session_command.h"
#include "core/commands/peer_state_command.h"
#include "core/commands/speak_command.h"
#include "core/commands/timer_command.h"
#include "net/keep_nat_open_command.h"
#include "platform/thread_check.h"
#include "service/web_response_command.h"
#include "services/radio_status_command.h"
#include "transfer/transfer_commands.h"

namespace torvex {

const CommandTable& AppCommandTable() {
    static const CommandTable table = [] {
        CommandTable built;
        RegisterCoreCommands(built);
        RegisterPeerMessageCommands(built);
        RegisterPresenceCommands(built);
        RegisterPictureCommands(built);
        RegisterProviderAgentCommands(built);
        RegisterProviderAccountCommands(built);
        RegisterContactOperationCommands(built);
        RegisterFeedCommands(built);
        RegisterContentCommands(built);
        RegisterCallCommands(built);
        RegisterProviderCallCommands(built);
        RegisterVoicemailCommands(built);
        RegisterVideoMailCommands(built);
        RegisterFileTransferCommands(built);
        RegisterDesktopShareCommands(built);
        RegisterWhiteboardCommands(built);
        RegisterVideoCommands(built);
        RegisterImNetworkCommands(built);
        RegisterVoiceCommandCommands(built);
        return built;
    }();
    return table;
}

void RegisterCoreCommands(CommandTable& table) {
    table.Register(CMD_TIMER, &AppCore::OnNamedTimer);
    table.Register(CMD_RADIO_STATUS, &AppCore::OnRadioStatus);
    table.Register(CMD_FETCH_STATION_PLAYLIST, &AppCore::SendStationPlaylistRequest);
    table.Register(CMD_GET_STATIONS, &AppCore::SendStationListRequest);
    table.Register(CMD_WEB_RESPONSE, &AppCore::OnWebResponse);
    table.Register(CMD_END_SESSION, &AppCore::OnEndSession);
    table.Register(CMD_KEEP_NAT_OPEN, &AppCore::OnFirewallTimer);
    table.Register(CMD_PEER_STATE, &AppCore::OnPeerStateCommand);
    table.Register(CMD_SPEAK, &AppCore::OnSpeak);
    table.Register(CMD_CREATE_SPEECH, &AppCore::CreateSpeech);
    table.Register(CMD_SCAN_RESULT, &AppCore::OnFileScanResult);
    // New mail on an IM network is taken and ignored; a mail notification has no handler at all.
    table.Register(CMD_IMNET_NEW_MAIL, [](AppCore&, CoreCommand&) {});
}

void AppCore::DispatchCommand(std::unique_ptr<CoreCommand> command) {
    TORVEX_ASSERT_THREAD(OnWorkerThread());
    AppCommandTable().Dispatch(*this, std::move(command));
}

bool AppCore::OnWorkerThread() const {
    return worker_ == nullptr || worker_->GetId() == 0 || !worker_->DispatchesTo(this) ||
           worker_->OnOwnThread();
}

}  // namespace torvex
