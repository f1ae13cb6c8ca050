/*
 * Turns the provider agent's reports into contact book states and call table events. The command
 * table brings in state changes, incoming calls and registration results; the last are rewritten
 * as state changes and take the same path. Incoming calls are first matched to a stored contact
 * and a domain.
 */
#include "core/provider_lines.h"

#include <memory>
#include <string>

#include "calls/call_table.h"
#include "core/event_outlet.h"
#include "core/session_block.h"
#include "presence/contact_book.h"
#include "service/provider_events.h"

namespace torvex {
namespace {

constexpr const char* kTelephoneAccount = "PSTN";

}  // namespace

void ProviderLines::RegisterCommands(CommandTable& table) {
    table.Register(CMD_PROVIDER_STATE, *this, &ProviderLines::UpdateProviderState);
    table.Register(CMD_PSTN_INCOMING_CALL, *this, &ProviderLines::OnPstnIncomingCall);
    table.Register(CMD_PSTN_CALL_DROPPED, *this, &ProviderLines::OnPstnCallDropped);
}

void ProviderLines::UpdateProviderState(ProviderStateCommand& command) {
    ContactBook::Writer contacts = contacts_.Write();
    // There is no early exit, so accounts that share a pid are all updated, and an unknown pid
    // changes nothing.
    for (const auto& account : contacts.Store().provider_accounts) {
        if (account->pid == command.GetAccount()) {
            account->state = command.GetState();
            events_.Deliver([&] {
                return std::make_unique<ProviderStateEvent>(account->pid, command.GetState());
            });
        }
    }
}

void ProviderLines::OnPstnIncomingCall(PstnIncomingCallCommand& command) {
    // The text starts as the bare caller and stays so when no domain is found.
    ProviderParty caller{command.GetAccount(), command.GetCaller(), {}, command.GetCaller()};
    {
        const ContactBook::Reader contacts = contacts_.Read();
        std::string domain;
        // The telephone account takes its domain from the session, not from a provider entry.
        if (command.GetAccount() == kTelephoneAccount) {
            domain = session_.domain;
        } else if (const ProviderEntry* entry =
                       contacts.FindProviderEntryFor(command.GetAccount())) {
            domain = entry->domain;
        }
        if (!domain.empty()) {
            caller.text += "@" + domain;
        }
        for (const auto& sip : contacts.Store().provider_contacts) {
            // Both account and address must match, since the same address may exist under another
            // provider; the first match wins.
            if (sip->pid == command.GetAccount() && sip->address == command.GetCaller()) {
                caller.cid = sip->cid;
                break;
            }
        }
    }
    // The reader's scope has ended, so the call table runs without the book's lock.
    calls_.OnProviderCallIn(command.GetCallId(), caller, command.GetSdp());
}

void ProviderLines::OnPstnCallDropped(PstnCallDroppedCommand& command) {
    // Only a result of 1 becomes state 2; any other value becomes 0.
    ProviderStateCommand state(command.GetAccount(), command.GetSuccess() == 1 ? 2 : 0);
    UpdateProviderState(state);
    if (command.GetAccount() == kTelephoneAccount && command.GetSuccess() == 0) {
        calls_.OnProviderRegistrationLost();
    }
}

}  // namespace torvex
