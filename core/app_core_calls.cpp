// The parties of the call log.

#include "core/app_core.h"
#include "foundation/text_helpers.h"

namespace torvex {

bool AppCore::IsRecordingVoicemail() {
    return voicemails_.IsRecording();
}

bool AppCore::ResolveCallLogParty(const std::string& party, std::string& target) {
    if (own_profile_.hidden != 0) {
        return false;
    }
    const ContactBook::Reader contacts = ReadContacts();
    if (const ContactRecord* contact = contacts.FindContactByLogin(party)) {
        if (contact->blocked != 0 || contact->presence == 0 || contact->reachability == 1) {
            return false;
        }
        target = contact->cid;
        return true;
    }
    // A party at a provider: the SIP contact whose address at the provider's domain it is,
    // callable while its account is registered.
    const std::string wanted = ToUpper(party);
    for (const auto& sip : contacts.Store().provider_contacts) {
        const ProviderAccount* account = contacts.FindProviderByText(sip->pid);
        const ProviderEntry* entry = contacts.FindProviderEntryFor(sip->pid);
        if (entry != nullptr && ToUpper(sip->address + "@" + entry->domain) == wanted) {
            if (account == nullptr || account->state != 2) {
                return false;
            }
            target = sip->cid;
            return true;
        }
    }
    return false;
}

}  // namespace torvex
