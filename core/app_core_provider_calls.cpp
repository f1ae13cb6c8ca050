// The provider agent's commands about calls, and the calls to SIP contacts.

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "core/commands/provider_commands.h"
#include "net/proxy_user_agent.h"

namespace torvex {
namespace {

constexpr const char* kTelephoneAccount = "PSTN";

}  // namespace

void RegisterProviderCallCommands(CommandTable& table, AppCore& core) {
    table.Register(CMD_PSTN_INCOMING_CALL, core, &AppCore::OnPstnIncomingCall);
    table.Register(CMD_PSTN_CALL_DROPPED, core, &AppCore::OnPstnCallDropped);
}

bool AppCore::CallSipContact(std::string& key, const std::string& cid,
                             const std::string& provider_id) {
    ProviderParty party;
    {
        const ContactBook::Reader contacts = ReadContacts();
        const SipContact* contact = contacts.FindSipContact(cid);
        if (contact == nullptr) {
            return false;
        }
        const ProviderEntry* entry = contacts.FindProviderEntryFor(contact->pid);
        party = {provider_id, contact->address + (entry ? "@" + entry->domain : std::string()), cid,
                 contact->address};
    }
    return calls_.CallSipContact(key, party);
}

bool AppCore::CanCallParty(const std::string& id) {
    if (own_profile_.hidden != 0) {
        return false;
    }
    const ContactBook::Reader contacts = ReadContacts();
    if (const ContactRecord* contact = contacts.FindContactByCid(id)) {
        return contact->blocked == 0 && contact->presence != 0 && contact->reachability != 1;
    }
    if (const SipContact* sip = contacts.FindSipContact(id)) {
        const ProviderAccount* account = contacts.FindProviderByText(sip->pid);
        return account != nullptr && account->state == 2;
    }
    return false;
}

void AppCore::OnPstnIncomingCall(PstnIncomingCallCommand& command) {
    ProviderParty caller{command.GetAccount(), command.GetCaller(), {}, command.GetCaller()};
    {
        const ContactBook::Reader contacts = ReadContacts();
        std::string domain;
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
            if (sip->pid == command.GetAccount() && sip->address == command.GetCaller()) {
                caller.cid = sip->cid;
                break;
            }
        }
    }
    calls_.OnProviderCallIn(command.GetCallId(), caller, command.GetSdp());
}

void AppCore::OnPstnCallDropped(PstnCallDroppedCommand& command) {
    // The agent's result is the account's state in the contact book too: registered (2) or not
    // (0), which decides whether the account's SIP contacts can be called.
    ProviderStateCommand state(command.GetAccount(), command.GetSuccess() == 1 ? 2 : 0);
    UpdateProviderState(state);
    if (command.GetAccount() == kTelephoneAccount && command.GetSuccess() == 0) {
        calls_.OnProviderRegistrationLost();
    }
}

}  // namespace torvex
