#pragma once

#include "core/command_table.h"

namespace torvex {

// The handlers every AppCore dispatches to; built on first use.
const CommandTable& AppCommandTable();

// The core's own handlers. Each further subsystem keeps one such function beside its handlers
// and adds one call to it where the table is built.
void RegisterCoreCommands(CommandTable& table);
// The peer messages' handlers and the presence notifications' (core/app_core_presence.cpp).
void RegisterPeerMessageCommands(CommandTable& table);
void RegisterPresenceCommands(CommandTable& table);
// The custom pictures' (core/app_core_pictures.cpp).
void RegisterPictureCommands(CommandTable& table);
// The provider user agent's (net/app_core_provider_agent.cpp) and the provider accounts' and SMS
// (service/app_core_provider_accounts.cpp).
void RegisterProviderAgentCommands(CommandTable& table);
void RegisterProviderAccountCommands(CommandTable& table);
// The account and contact operations (service/app_core_contact_operations.cpp).
void RegisterContactOperationCommands(CommandTable& table);

// The address book's, the e-mail's and the portfolios' (core/app_core_content.cpp).
void RegisterContentCommands(CommandTable& table);

// The RSS feed commands (services/app_core_feeds.cpp).
void RegisterFeedCommands(CommandTable& table);
// The file transfers' (core/app_core_transfers.cpp).
void RegisterFileTransferCommands(CommandTable& table);
// The desktop share's (core/app_core_desktop_share.cpp).
void RegisterDesktopShareCommands(CommandTable& table);

// The whiteboard sessions' (core/app_core_whiteboard.cpp).
void RegisterWhiteboardCommands(CommandTable& table);

// The video session's signalling (core/app_core_video.cpp).
void RegisterVideoCommands(CommandTable& table);

// The call-log commands (core/app_core_calls.cpp).
void RegisterCallCommands(CommandTable& table);
void RegisterProviderCallCommands(CommandTable& table);
void RegisterVoicemailCommands(CommandTable& table);
// The other IM networks' events and automatic sign-in (core/app_core_im_networks.cpp).
void RegisterImNetworkCommands(CommandTable& table);
void RegisterVideoMailCommands(CommandTable& table);

// The voice commands' results and their pauses for calls (core/app_core_voice_commands.cpp).
void RegisterVoiceCommandCommands(CommandTable& table);

}  // namespace torvex
