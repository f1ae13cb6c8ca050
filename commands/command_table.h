#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "commands/command_codes.h"
#include "commands/core_command.h"

namespace torvex {

// Which handler each command type reaches. Every subsystem registers the handlers of its own
// commands from its own folder, each bound to the object that keeps the state it changes, so each
// can land without the others; a code nobody registered simply has no handler. The hub builds one
// table and the worker's dispatch reads it; it is not changed while commands run.
class CommandTable {
public:
    using Handler = std::function<void(CoreCommand&)>;

    // rows: the codes that a handler may take; those outside the dispatched range are ignored.
    explicit CommandTable(std::span<const uint32_t> rows);

    bool HasRow(uint32_t code) const;

    // Installs the handler of a code. False, leaving the table as it was, for a code without a
    // row, a code already taken, or an empty handler.
    bool Register(uint32_t code, Handler handler);

    // Installs a member of the owner that takes the command as its own class. A command of
    // another class under that code is dropped unhandled rather than read as the wrong class. The
    // owner must outlive the table.
    template <class Owner, class Command>
    bool Register(uint32_t code, std::type_identity_t<Owner>& owner,
                  void (Owner::*handler)(Command&)) {
        return Register<Command>(
            code, [&owner, handler](Command& command) { (owner.*handler)(command); });
    }

    // Installs a function that takes the command as the class given, with the same check.
    template <class Command, class Function>
    requires std::is_invocable_v<Function&, Command&>
    bool Register(uint32_t code, Function function) {
        return Register(code, [function = std::move(function), code](CoreCommand& command) mutable {
            if (auto* own = dynamic_cast<Command*>(&command)) {
                function(*own);
            } else {
                ReportClassMismatch(code);
            }
        });
    }

    bool IsRegistered(uint32_t code) const;

    // Runs the handler of the command's type, if there is one, and deletes the command afterwards
    // in every case, also when the handler throws. A null command is ignored; a code without a
    // handler is logged the first time it comes.
    void Dispatch(std::unique_ptr<CoreCommand> command) const;

private:
    static void ReportClassMismatch(uint32_t code);
    static void ReportUnhandled(uint32_t code);

    std::bitset<kLastDispatchedCommand + 1> rows_;
    std::array<Handler, kLastDispatchedCommand + 1> handlers_;
};

}  // namespace torvex
