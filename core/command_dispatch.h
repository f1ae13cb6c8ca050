#pragma once

#include <cstdint>
#include <span>

#include "core/commands/command_table.h"

namespace torvex {

class AppCore;

// The core's own handlers. Each further subsystem keeps one such function beside its handlers
// and adds one call to it where the table is built.
void RegisterCoreCommands(CommandTable& table, AppCore& core);

// Every code of the program that a handler takes: the hub's own and each subsystem's list of the
// codes it declares in its folder, checked at compile time to be distinct.
std::span<const uint32_t> ProgramCommandRows();

}  // namespace torvex
