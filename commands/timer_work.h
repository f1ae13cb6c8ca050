#pragma once

#include <functional>
#include <map>
#include <string>

namespace torvex {

class CommandTable;
class TimerCommand;

// What each named timer of the session does when it fires. The owner of a timer's state adds the
// work under the timer's name, as it registers its commands; the table's one row, CMD_TIMER, runs
// it on the worker. Names compare whole and case-sensitively; a name nobody added, in any
// spelling, does nothing. Filled before the worker starts and not changed while commands run.
class TimerWorkTable {
public:
    using Work = std::function<void()>;

    // False, leaving the table as it was, for a name already taken or empty work.
    bool Add(std::string name, Work work);

    void RegisterCommands(CommandTable& table);

    // Worker thread.
    void OnTimer(const TimerCommand& command);

private:
    std::map<std::string, Work, std::less<>> work_;
};

}  // namespace torvex
