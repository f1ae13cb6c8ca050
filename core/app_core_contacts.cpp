// The contact store of AppCore: look-ups, copies, updates and removals of the user's contact
// network. Operations that take no lock expect their caller to hold the contact lock, as must
// every use of a pointer they return.

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/app_core.h"

namespace torvex {
namespace {

// Holds the contact lock only when the caller asked for it.
std::unique_lock<qLock> OptionalLock(qLock& lock, bool take) {
    return take ? std::unique_lock<qLock>(lock) : std::unique_lock<qLock>(lock, std::defer_lock);
}

std::unique_ptr<ContactRecord> CopyOf(const ContactRecord* record) {
    return record ? std::make_unique<ContactRecord>(*record) : nullptr;
}

// True when path names a file directly inside folder. Both sides are resolved first, so that
// ".." or a linked folder cannot lead out of it.
bool IsFileInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (!path.has_filename() || path.filename() == "." || path.filename() == "..") {
        return false;
    }
    std::error_code error;
    auto parent = std::filesystem::canonical(path.parent_path(), error);
    if (error) {
        return false;
    }
    auto inside = std::filesystem::canonical(folder, error);
    return !error && parent == inside;
}

// Provider contacts are told apart by address and account together.
const SipContact* FindSipContactAt(const RecordList<SipContact>& list, std::string_view address,
                                   std::string_view pid) {
    for (const auto& contact : list) {
        if (contact->address == address && contact->pid == pid) {
            return contact.get();
        }
    }
    return nullptr;
}

}  // namespace

// --- Contacts ---

int32_t AppCore::CheckAddContact(std::string_view login) {
    std::lock_guard lock(contact_lock_);
    if (KeysMatch(own_profile_.login_id, login, KeyCase::kAny)) {
        return -1;
    }
    if (FindRecord(contacts_.sent_requests, &ContactRequest::login_id, login, KeyCase::kAny)) {
        return -2;
    }
    if (FindRecord(contacts_.contacts, &ContactRecord::login_id, login, KeyCase::kAny)) {
        return -3;
    }
    if (FindRecord(contacts_.received_requests, &ContactRequest::login_id, login, KeyCase::kAny)) {
        return -4;
    }
    return 0;
}

ContactRecord* AppCore::FindContactByCid(std::string_view cid) {
    return FindRecord(contacts_.contacts, &ContactRecord::cid, cid, KeyCase::kExact);
}

ContactRecord* AppCore::FindContactByLogin(std::string_view login) {
    return FindRecord(contacts_.contacts, &ContactRecord::login_id, login, KeyCase::kAny);
}

ContactRecord* AppCore::FindContactByAid(std::string_view aid) {
    return FindRecord(contacts_.contacts, &ContactRecord::aid, aid, KeyCase::kAny);
}

std::unique_ptr<ContactRecord> AppCore::CopyContactByCid(std::string_view cid, bool lock) {
    auto guard = OptionalLock(contact_lock_, lock);
    return CopyOf(FindContactByCid(cid));
}

std::unique_ptr<ContactRecord> AppCore::CopyContactByAid(std::string_view aid, bool lock) {
    auto guard = OptionalLock(contact_lock_, lock);
    return CopyOf(FindRecord(contacts_.contacts, &ContactRecord::aid, aid, KeyCase::kExact));
}

std::unique_ptr<ContactRecord> AppCore::CopyContactByLogin(std::string_view login) {
    std::lock_guard lock(contact_lock_);
    return CopyOf(FindContactByLogin(login));
}

bool AppCore::HasContactCid(std::string_view cid) {
    std::lock_guard lock(contact_lock_);
    return FindRecord(contacts_.contacts, &ContactRecord::cid, cid, KeyCase::kAny) != nullptr;
}

bool AppCore::IsContactAllowed(std::string_view cid) {
    std::lock_guard lock(contact_lock_);
    const ContactRecord* contact = FindContactByCid(cid);
    return contact && contact->blocked == 0;
}

bool AppCore::IsContactBlocked(std::string_view cid) {
    std::lock_guard lock(contact_lock_);
    const ContactRecord* contact = FindContactByCid(cid);
    return contact && contact->blocked == 1;
}

void AppCore::SetContactPresence(std::string_view login, int32_t presence, std::string& cid,
                                 std::string& gid) {
    std::lock_guard lock(contact_lock_);
    ContactRecord* contact = FindContactByLogin(login);
    if (!contact) {
        return;
    }
    contact->presence = presence;
    cid = contact->cid;
    gid = contact->gid;
}

void AppCore::UpdateContactFromNotify(const ContactRecord& notified, std::string& cid,
                                      const std::string& gid) {
    std::lock_guard lock(contact_lock_);
    ContactRecord* contact = FindContactByLogin(notified.login_id);
    if (!contact) {
        return;
    }
    contact->presence = notified.presence;
    contact->ip = notified.ip;
    contact->port = notified.port;
    contact->time_zone = notified.time_zone;
    contact->dns = notified.dns;
    contact->gateway = notified.gateway;
    contact->domain_name = notified.domain_name;
    contact->nat_ip = notified.nat_ip;
    contact->nat_type = notified.nat_type;
    contact->nat_port = notified.nat_port;
    contact->machine_type = notified.machine_type;
    contact->hairpin = notified.hairpin;
    contact->preserve_port = notified.preserve_port;
    contact->reachability = notified.reachability;
    contact->gid = gid;
    cid = contact->cid;
}

void AppCore::UpdateContactProfile(std::string_view login, const std::string& cid,
                                   const std::string& first_name, const std::string& last_name,
                                   const std::string& display_name, int32_t picture_id) {
    ContactRecord* contact = FindContactByLogin(login);
    if (!contact) {
        return;
    }
    contact->cid = cid;
    contact->first_name = first_name;
    contact->last_name = last_name;
    contact->display_name = display_name;
    contact->picture_id = picture_id;
}

void AppCore::UpdateContact(const ContactRecord& parsed) {
    ContactRecord* contact = FindContactByCid(parsed.cid);
    if (!contact) {
        return;
    }
    // The picture file is ours, not the service's: a refreshed record knows nothing of it.
    std::string picture_path = std::move(contact->picture_path);
    *contact = parsed;
    contact->picture_path = std::move(picture_path);
}

void AppCore::RemoveContactByCid(std::string_view cid) {
    const ContactRecord* contact = FindContactByCid(cid);
    if (!contact) {
        return;
    }
    // The path comes with the contact's data; only a file in our own picture folder is ours to
    // delete. A file that cannot be deleted stays.
    if (!contact->picture_path.empty() &&
        IsFileInside(contact->picture_path, ContactPicturesFolder())) {
        std::error_code ignored;
        std::filesystem::remove(contact->picture_path, ignored);
    }
    RemoveRecord(contacts_.contacts, &ContactRecord::cid, cid, KeyCase::kExact);
}

void AppCore::RemoveContactByAid(std::string_view aid, std::string& cid, std::string& login) {
    const ContactRecord* contact =
        FindRecord(contacts_.contacts, &ContactRecord::aid, aid, KeyCase::kExact);
    if (!contact) {
        return;
    }
    cid = contact->cid;
    login = contact->login_id;
    RemoveRecord(contacts_.contacts, &ContactRecord::aid, aid, KeyCase::kExact);
}

// --- Groups ---

int32_t AppCore::CheckAddGroup(std::string_view name) {
    std::lock_guard lock(contact_lock_);
    if (FindRecord(contacts_.groups, &ContactGroup::group_name, name, KeyCase::kExact)) {
        return 1;
    }
    // A service that lowered the limit below the groups held still allows no further one.
    if (own_profile_.number_of_groups >= 0 &&
        contacts_.groups.size() >= static_cast<size_t>(own_profile_.number_of_groups)) {
        return 2;
    }
    return 0;
}

ContactGroup* AppCore::FindGroupById(std::string_view gid) {
    return FindRecord(contacts_.groups, &ContactGroup::gid, gid, KeyCase::kExact);
}

ContactGroup* AppCore::FindGroupByName(std::string_view name) {
    return FindRecord(contacts_.groups, &ContactGroup::group_name, name, KeyCase::kAny);
}

void AppCore::GetGroupIdByName(std::string_view name, std::string& gid) {
    std::lock_guard lock(contact_lock_);
    if (const ContactGroup* group = FindGroupByName(name)) {
        gid = group->gid;
    }
}

void AppCore::GetGroupNameById(std::string& name, std::string_view gid, bool lock) {
    auto guard = OptionalLock(contact_lock_, lock);
    const ContactGroup* group =
        FindRecord(contacts_.groups, &ContactGroup::gid, gid, KeyCase::kAny);
    name = group ? group->group_name : std::string();
}

bool AppCore::IsGroupEmpty(std::string_view gid) {
    std::lock_guard lock(contact_lock_);
    return !FindRecord(contacts_.contacts, &ContactRecord::gid, gid, KeyCase::kExact);
}

void AppCore::RemoveGroup(std::string_view gid) {
    RemoveRecord(contacts_.groups, &ContactGroup::gid, gid, KeyCase::kExact);
}

// --- Requests ---

void AppCore::ReplaceSentRequests(RecordList<ContactRequest> requests) {
    contacts_.sent_requests = std::move(requests);
}

void AppCore::ReplaceReceivedRequests(RecordList<ContactRequest> requests) {
    contacts_.received_requests = std::move(requests);
}

void AppCore::RemoveSentRequest(std::string_view rid) {
    RemoveRecord(contacts_.sent_requests, &ContactRequest::rid, rid, KeyCase::kAny);
}

void AppCore::GetSentRequestLogin(std::string_view rid, std::string& login) {
    std::lock_guard lock(contact_lock_);
    if (const ContactRequest* request =
            FindRecord(contacts_.sent_requests, &ContactRequest::rid, rid, KeyCase::kAny)) {
        login = request->login_id;
    }
}

ContactRequest* AppCore::FindReceivedRequest(std::string_view rid) {
    return FindRecord(contacts_.received_requests, &ContactRequest::rid, rid, KeyCase::kExact);
}

bool AppCore::HasReceivedRequest(std::string_view rid) {
    std::lock_guard lock(contact_lock_);
    return FindReceivedRequest(rid) != nullptr;
}

bool AppCore::RemoveReceivedRequest(std::string_view rid) {
    std::lock_guard lock(contact_lock_);
    return RemoveRecord(contacts_.received_requests, &ContactRequest::rid, rid, KeyCase::kExact);
}

// --- Provider accounts and their contacts ---

ProviderAccount* AppCore::FindProviderByText(std::string_view pid) {
    return FindRecord(contacts_.provider_accounts, &ProviderAccount::pid, pid, KeyCase::kExact);
}

ProviderEntry* AppCore::FindProviderEntry(const ProviderAccount& account) {
    return FindRecord(contacts_.provider_types, &ProviderEntry::id, account.apid, KeyCase::kExact);
}

ProviderEntry* AppCore::FindProviderEntryFor(std::string_view pid) {
    const ProviderAccount* account = FindProviderByText(pid);
    return account ? FindProviderEntry(*account) : nullptr;
}

bool AppCore::HasProviderAccount(std::string_view user_name, std::string_view pid) {
    std::lock_guard lock(contact_lock_);
    for (const auto& account : contacts_.provider_accounts) {
        if (KeysMatch(account->pid, pid, KeyCase::kExact) &&
            KeysMatch(account->user_name, user_name, KeyCase::kAny)) {
            return true;
        }
    }
    return false;
}

void AppCore::UpdateProvider(const ProviderAccount& modified) {
    ProviderAccount* account = FindProviderByText(modified.pid);
    if (!account) {
        return;
    }
    account->user_name = modified.user_name;
    account->password = modified.password;
    account->connect_at_sign_in = modified.connect_at_sign_in;
}

void AppCore::RemoveProvider(std::string_view pid) {
    RemoveRecord(contacts_.provider_accounts, &ProviderAccount::pid, pid, KeyCase::kExact);
}

void AppCore::StoreSipContact(std::string pid, std::string cid, std::string gid,
                              std::string address) {
    contacts_.provider_contacts.push_back(std::make_unique<SipContact>(
        SipContact{std::move(address), std::move(cid), std::move(pid), std::move(gid)}));
}

bool AppCore::HasSipContact(std::string_view address, std::string_view pid) {
    std::lock_guard lock(contact_lock_);
    return FindSipContactAt(contacts_.provider_contacts, address, pid) != nullptr;
}

void AppCore::GetSipContactCid(std::string& cid, std::string_view address, std::string_view pid) {
    std::lock_guard lock(contact_lock_);
    if (const SipContact* contact = FindSipContactAt(contacts_.provider_contacts, address, pid)) {
        cid = contact->cid;
    }
}

SipContact* AppCore::FindSipContact(std::string_view cid) {
    return FindRecord(contacts_.provider_contacts, &SipContact::cid, cid, KeyCase::kExact);
}

void AppCore::MoveSipContact(std::string_view cid, const std::string& gid) {
    if (SipContact* contact = FindSipContact(cid)) {
        contact->gid = gid;
    }
}

void AppCore::RemoveSipContact(std::string_view cid) {
    RemoveRecord(contacts_.provider_contacts, &SipContact::cid, cid, KeyCase::kExact);
}

// --- Offline messages ---

void AppCore::RemoveOfflineMessage(std::string_view mid) {
    RemoveRecord(contacts_.offline_messages, &OfflineMessage::mid, mid, KeyCase::kExact);
}

}  // namespace torvex
