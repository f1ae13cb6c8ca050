#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/commands/command_codes.h"
#include "core/commands/core_command.h"

namespace torvex {

class AppCore;

// Which handler each command type reaches. Every subsystem registers the handlers of its own
// commands, so each can land without the others; a code nobody registered simply has no handler.
class CommandTable {
public:
    using Handler = std::function<void(AppCore&, CoreCommand&)>;

    // True for the codes that a handler may take: the dispatched range less the codes that are
    // left free.
    static bool HasRow(uint32_t code);

    // Installs the handler of a code. False, leaving the table as it was, for a code without a
    // row, a code already taken, or an empty handler.
    bool Register(uint32_t code, Handler handler);

    // Installs a member of AppCore that takes the command as its own class. A command of another
    // class under that code is dropped unhandled rather than read as the wrong class.
    template <class Command>
    bool Register(uint32_t code, void (AppCore::*handler)(Command&)) {
        return Register(code, [handler, code](AppCore& core, CoreCommand& command) {
            if (auto* own = dynamic_cast<Command*>(&command)) {
                (core.*handler)(*own);
            } else {
                ReportClassMismatch(code);
            }
        });
    }

    bool IsRegistered(uint32_t code) const;

    // Runs the handler of the command's type, if there is one, and deletes the command afterwards
    // in every case, also when the handler throws. A null command is ignored; a code without a
    // handler is logged the first time it comes.
    void Dispatch(AppCore& core, std::unique_ptr<CoreCommand> command) const;

private:
    static void ReportClassMismatch(uint32_t code);
    static void ReportUnhandled(uint32_t code);

    std::array<Handler, kLastDispatchedCommand + 1> handlers_;
};

}  // namespace torvex
