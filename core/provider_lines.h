#pragma once

#include "core/commands/command_table.h"
#include "core/commands/provider_commands.h"

namespace torvex {

class CallTable;
class ContactBook;
class EventOutlet;
struct SessionBlock;

// What the provider agent reports about the user's lines: an account's registration state, which
// the contact book keeps, and the calls that come in or are lost through an account, which the
// contact book's names resolve for the call table. Worker thread.
class ProviderLines {
public:
    // events carries the state changes to the user interface; session holds the telephone
    // account's domain.
    ProviderLines(ContactBook& contacts, CallTable& calls, const SessionBlock& session,
                  EventOutlet& events)
        : contacts_(contacts), calls_(calls), session_(session), events_(events) {}

    ProviderLines(const ProviderLines&) = delete;
    ProviderLines& operator=(const ProviderLines&) = delete;

    void RegisterCommands(CommandTable& table);

    // Every stored account of that id takes the state, and the user interface hears it.
    void UpdateProviderState(ProviderStateCommand& command);
    // The caller named as the account's domain gives it, and as the SIP contact it is, if any.
    void OnPstnIncomingCall(PstnIncomingCallCommand& command);
    // The agent's result is the account's state too: registered (2) or not (0), which decides
    // whether the account's SIP contacts can be called.
    void OnPstnCallDropped(PstnCallDroppedCommand& command);

private:
    ContactBook& contacts_;
    CallTable& calls_;
    const SessionBlock& session_;
    EventOutlet& events_;
};

}  // namespace torvex
