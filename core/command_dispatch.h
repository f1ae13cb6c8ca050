#pragma once

#include <cstdint>
#include <span>

#include "commands/command_table.h"

namespace torvex {

// Every code of the program that a handler takes: the hub's own and each subsystem's list of the
// codes it declares in its folder, checked at compile time to be distinct.
std::span<const uint32_t> ProgramCommandRows();

}  // namespace torvex
