/*
 * Answers the service client's look-ups from the hub's profile, settings and contacts, and carries
 * back the effects of service answers: the session reset, the confirmed presence and the end of a
 * call-log fetch. The first two change the hub itself, while the last goes to the call table.
 */
#include "core/hosts/service_client_host.h"

#include "calls/call_table.h"
#include "core/app_core.h"

namespace torvex {

std::string ServiceClientHost::ConfigurationText(std::string_view name) const {
    return hub_.Configuration().Plain(name);
}

bool ServiceClientHost::IsProfileHidden() const {
    // Any value other than zero counts as hidden, not just 1.
    return hub_.OwnProfile().hidden != 0;
}

uint32_t ServiceClientHost::OwnPresence() const {
    return hub_.OwnPresence();
}

std::string ServiceClientHost::TelephoneAccount() const {
    return hub_.TelephoneAccount();
}

std::unique_ptr<ContactRecord> ServiceClientHost::CopyContactByCid(std::string_view cid,
                                                                   bool lock) {
    return hub_.CopyContactByCid(cid, lock);
}

bool ServiceClientHost::HasContact(std::string_view cid) {
    return hub_.HasContactCid(cid);
}

std::string ServiceClientHost::ReceivedRequestLogin(std::string_view rid) {
    const ContactBook::Reader contacts = hub_.ReadContacts();
    const ContactRequest* request = contacts.FindReceivedRequest(rid);
    // An unknown rid gives an empty string, the same as a request whose login is empty, so the
    // caller cannot tell the two apart. The login is copied while the reader still exists.
    return request == nullptr ? std::string() : request->login_id;
}

std::optional<std::string> ServiceClientHost::FindGroupId(std::string_view name) {
    return GroupIdNamed(name);
}

void ServiceClientHost::ResetSession() {
    hub_.Reset();
}

void ServiceClientHost::ConfirmPresence(uint32_t presence) {
    hub_.SetOwnPresence(presence);
}

void ServiceClientHost::EndCallLogFetch() {
    calls_.EndCallLogFetch();
}

}  // namespace torvex
