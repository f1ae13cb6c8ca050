#pragma once

#include <memory>

#include "commands/command_table.h"
#include "commands/provider_commands.h"
#include "core/provider_answers.h"

namespace torvex {

class CallTable;
class ContactBook;
class EventOutlet;
class ProviderDesk;
class ProxyUserAgent;
class WebAnswerTable;
struct SessionBlock;

namespace test {
class AppCoreProbe;
}

// What the provider agent reports about the user's lines: an account's registration state, which
// the contact book keeps, and the calls that come in or are lost through an account, which the
// contact book's names resolve for the call table; and the service's answers about the accounts,
// the contacts reached through them and SMS. Worker thread.
class ProviderLines {
public:
    // events carries the state changes to the user interface; session holds the telephone
    // account's domain; agent is the session's provider agent, null outside a session; desk
    // reads the SMS answers. Every reference must outlive this object.
    ProviderLines(ContactBook& contacts, CallTable& calls, const SessionBlock& session,
                  EventOutlet& events, const std::unique_ptr<ProxyUserAgent>& agent,
                  ProviderDesk& desk)
        : contacts_(contacts),
          calls_(calls),
          session_(session),
          events_(events),
          answers_(contacts, agent, calls, desk, events) {}

    ProviderLines(const ProviderLines&) = delete;
    ProviderLines& operator=(const ProviderLines&) = delete;

    void RegisterCommands(CommandTable& table);
    // Makes the answers about the accounts, their contacts and SMS the readers of their
    // operations.
    void RegisterAnswers(WebAnswerTable& table) { answers_.RegisterAnswers(table); }

    // Every stored account of that id takes the state, and the user interface hears it.
    void UpdateProviderState(ProviderStateCommand& command);
    // The caller named as the account's domain gives it, and as the SIP contact it is, if any.
    void OnPstnIncomingCall(PstnIncomingCallCommand& command);
    // The agent's result is the account's state too: registered (2) or not (0), which decides
    // whether the account's SIP contacts can be called.
    void OnPstnCallDropped(PstnCallDroppedCommand& command);

private:
    // Tests read the answers one by one.
    friend class test::AppCoreProbe;

    ContactBook& contacts_;
    CallTable& calls_;
    const SessionBlock& session_;
    EventOutlet& events_;
    ProviderAnswers answers_;
};

}  // namespace torvex
