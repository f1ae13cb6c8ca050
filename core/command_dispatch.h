#pragma once

#include "core/commands/command_table.h"

namespace torvex {

class AppCore;

// The core's own handlers. Each further subsystem keeps one such function beside its handlers
// and adds one call to it where the table is built.
void RegisterCoreCommands(CommandTable& table, AppCore& core);

}  // namespace torvex
