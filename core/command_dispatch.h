#pragma once

#include "core/command_table.h"

namespace torvex {

// The handlers every AppCore dispatches to; built on first use.
const CommandTable& AppCommandTable();

// The core's own handlers. Each further subsystem keeps one such function beside its handlers
// and adds one call to it where the table is built.
void RegisterCoreCommands(CommandTable& table);

// The RSS feed commands (services/app_core_feeds.cpp).
void RegisterFeedCommands(CommandTable& table);

}  // namespace torvex
