/*
 * Looks up the work stored under a fired timer's name and runs it, from the CMD_TIMER row that
 * RegisterCommands adds.
 */
#include "commands/timer_work.h"

#include <utility>

#include "commands/command_table.h"
#include "commands/timer_command.h"

namespace torvex {

bool TimerWorkTable::Add(std::string name, Work work) {
    if (!work) {
        return false;
    }
    // emplace leaves an existing entry alone, and `second` is then false.
    return work_.emplace(std::move(name), std::move(work)).second;
}

void TimerWorkTable::RegisterCommands(CommandTable& table) {
    table.Register(CMD_TIMER, *this, &TimerWorkTable::OnTimer);
}

void TimerWorkTable::OnTimer(const TimerCommand& command) {
    auto found = work_.find(command.GetName());
    if (found != work_.end()) {
        found->second();
    }
}

}  // namespace torvex
