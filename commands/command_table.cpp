/*
 * Keeps at most one handler per command code and runs it when a command of that code arrives. The
 * constructor fixes which codes may have a handler, and Register fills their slots without
 * replacing one. Dispatch looks the command up by its type and destroys it unrun when no handler
 * is there.
 */
#include "commands/command_table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <utility>

#include "platform/log.h"

namespace torvex {
CommandTable::CommandTable(std::span<const uint32_t> rows) {
    for (uint32_t code : rows) {
        if (code >= kFirstDispatchedCommand && code <= kLastDispatchedCommand) {
            rows_.set(code);
        }
    }
}

bool CommandTable::HasRow(uint32_t code) const {
    // The range test comes first because bitset::test throws for a position past its end.
    return code <= kLastDispatchedCommand && rows_.test(code);
}

bool CommandTable::Register(uint32_t code, Handler handler) {
    if (!HasRow(code) || !handler || handlers_[code]) {
        return false;
    }
    handlers_[code] = std::move(handler);
    return true;
}

bool CommandTable::IsRegistered(uint32_t code) const {
    return HasRow(code) && handlers_[code];
}

void CommandTable::Dispatch(std::unique_ptr<CoreCommand> command) const {
    if (!command) {
        return;
    }
    uint32_t type = command->GetType();
    if (IsRegistered(type)) {
        handlers_[type](*command);
    } else {
        ReportUnhandled(type);
    }
}

void CommandTable::ReportUnhandled(uint32_t code) {
    // One mark per code, and one for every code beyond the table, for every worker of the process.
    static std::array<std::atomic<bool>, kLastDispatchedCommand + 2> logged{};
    // Codes past the table share the last mark: 160 and 5000 both use index 160.
    const size_t mark = std::min<size_t>(code, logged.size() - 1);
    // The exchange returns the earlier value, so when several threads meet the same code, one of
    // them logs it.
    if (!logged[mark].exchange(true)) {
        LogLine("command " + std::to_string(code) + " has no handler; dropped");
    }
}

void CommandTable::ReportClassMismatch(uint32_t code) {
    LogLine("command " + std::to_string(code) + " is not of its handler's class; dropped");
}

}  // namespace torvex
