#pragma once

#include "core/commands/command_table.h"

namespace torvex {

class AppCore;

// The core's own handlers. Each further subsystem keeps one such function beside its handlers
// and adds one call to it where the table is built.
void RegisterCoreCommands(CommandTable& table, AppCore& core);
// The provider accounts' state (core/app_core_providers.cpp).
void RegisterProviderAccountCommands(CommandTable& table, AppCore& core);

// The provider agent's calls that the contact book's names resolve
// (core/app_core_provider_calls.cpp).
void RegisterProviderCallCommands(CommandTable& table, AppCore& core);

}  // namespace torvex
