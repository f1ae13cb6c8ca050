// The calls to SIP contacts.

#include "core/app_core.h"

namespace torvex {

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

}  // namespace torvex
