/*
 * Implements the look-ups and changes of one shared contact store, where a guard object holding
 * the book's lock is the way in. Free functions at the top fix which field a look-up compares and
 * whether case counts, and Reader and Writer both forward to them, so the two cannot drift apart.
 * Writer methods change records in place or add and remove them. The book's own operations take a
 * guard, do one complete piece of work and hand back copies, codes or flags instead of pointers
 * into the store.
 */
#include "presence/contact_book.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace torvex {
namespace {

// The key rules of the look-ups, once for the Reader and the Writer. Records are held by
// pointer, so a look-up in a list it may only read still finds a record the Writer may change.

// Every field of a record the service sent, but the picture file: that is ours, and a refreshed
// record knows nothing of it.
void TakeRefreshed(ContactRecord& contact, const ContactRecord& parsed) {
    // Has to be saved before the assignment, which overwrites the whole record with whatever path
    // the parsed one carries. A field added to ContactRecord later is taken from the service too,
    // unless it is saved and restored here in the same way.
    std::string picture_path = std::move(contact.picture_path);
    contact = parsed;
    contact.picture_path = std::move(picture_path);
}

ContactRecord* ContactByCid(const ContactStore& store, std::string_view cid) {
    return FindRecord(store.contacts, &ContactRecord::cid, cid, KeyCase::kExact);
}

ContactRecord* ContactByLogin(const ContactStore& store, std::string_view login) {
    return FindRecord(store.contacts, &ContactRecord::login_id, login, KeyCase::kAny);
}

// The caller picks the key rule, because account ids are looked up both ways: FindContactByAid
// ignores case, while FindContactByAidExact and the removal by AID do not.
ContactRecord* ContactByAid(const ContactStore& store, std::string_view aid, KeyCase key_case) {
    return FindRecord(store.contacts, &ContactRecord::aid, aid, key_case);
}

ContactGroup* GroupById(const ContactStore& store, std::string_view gid) {
    return FindRecord(store.groups, &ContactGroup::gid, gid, KeyCase::kExact);
}

ContactGroup* GroupByName(const ContactStore& store, std::string_view name) {
    return FindRecord(store.groups, &ContactGroup::group_name, name, KeyCase::kAny);
}

ContactRequest* ReceivedRequest(const ContactStore& store, std::string_view rid) {
    return FindRecord(store.received_requests, &ContactRequest::rid, rid, KeyCase::kExact);
}

ProviderAccount* ProviderByText(const ContactStore& store, std::string_view pid) {
    return FindRecord(store.provider_accounts, &ProviderAccount::pid, pid, KeyCase::kExact);
}

ProviderEntry* EntryOf(const ContactStore& store, const ProviderAccount& account) {
    return FindRecord(store.provider_types, &ProviderEntry::id, account.apid, KeyCase::kExact);
}

// Two steps: the PID leads to the account, and the account's APID leads to the entry. Null when
// either step finds nothing, so a null answer does not tell a missing account from a missing
// entry.
ProviderEntry* EntryFor(const ContactStore& store, std::string_view pid) {
    const ProviderAccount* account = ProviderByText(store, pid);
    return account ? EntryOf(store, *account) : nullptr;
}

SipContact* SipContactByCid(const ContactStore& store, std::string_view cid) {
    return FindRecord(store.provider_contacts, &SipContact::cid, cid, KeyCase::kExact);
}

// Provider contacts are told apart by address and account together.
const SipContact* FindSipContactAt(const RecordList<SipContact>& list, std::string_view address,
                                   std::string_view pid) {
    // Needs its own loop because two fields must match on the same record. With the same address
    // stored under accounts 1 and 2, asking for account 2 passes over the first record and returns
    // the second.
    for (const auto& contact : list) {
        if (contact->address == address && contact->pid == pid) {
            return contact.get();
        }
    }
    return nullptr;
}

std::unique_ptr<ContactRecord> CopyOf(const ContactRecord* record) {
    return record ? std::make_unique<ContactRecord>(*record) : nullptr;
}

// True when path names a file directly inside folder. Both sides are resolved first, so that
// ".." or a linked folder cannot lead out of it.
bool IsFileInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // The last name is tested as text because only the parent is resolved below. A path such as
    // pictures/.. has the parent pictures and would pass the comparison although it names the
    // folder above.
    if (!path.has_filename() || path.filename() == "." || path.filename() == "..") {
        return false;
    }
    std::error_code error;
    // Resolving needs folders that exist, so a missing parent counts as not inside. With the
    // folder /p, the path /p/sub/../a.png resolves to the parent /p and is accepted, while
    // /p/sub/a.png has the parent /p/sub and is refused.
    auto parent = std::filesystem::canonical(path.parent_path(), error);
    if (error) {
        return false;
    }
    auto inside = std::filesystem::canonical(folder, error);
    return !error && parent == inside;
}

}  // namespace

// --- Reader ---

ContactBook::Reader::Reader(const ContactBook& book) : store_(&book.store_), lock_(book.lock_) {}

const ContactRecord* ContactBook::Reader::FindContactByCid(std::string_view cid) const {
    return ContactByCid(*store_, cid);
}

const ContactRecord* ContactBook::Reader::FindContactByLogin(std::string_view login) const {
    return ContactByLogin(*store_, login);
}

const ContactRecord* ContactBook::Reader::FindContactByAid(std::string_view aid) const {
    return ContactByAid(*store_, aid, KeyCase::kAny);
}

const ContactRecord* ContactBook::Reader::FindContactByAidExact(std::string_view aid) const {
    return ContactByAid(*store_, aid, KeyCase::kExact);
}

const ContactGroup* ContactBook::Reader::FindGroupById(std::string_view gid) const {
    return GroupById(*store_, gid);
}

const ContactGroup* ContactBook::Reader::FindGroupByName(std::string_view name) const {
    return GroupByName(*store_, name);
}

// Looks only at the contacts, not at the groups or the provider contacts, so a GID that belongs to
// no group counts as empty as well.
bool ContactBook::Reader::IsGroupEmpty(std::string_view gid) const {
    return !FindRecord(store_->contacts, &ContactRecord::gid, gid, KeyCase::kExact);
}

const ContactRequest* ContactBook::Reader::FindSentRequest(std::string_view rid) const {
    return FindRecord(store_->sent_requests, &ContactRequest::rid, rid, KeyCase::kExact);
}

const ContactRequest* ContactBook::Reader::FindReceivedRequest(std::string_view rid) const {
    return ReceivedRequest(*store_, rid);
}

const ProviderAccount* ContactBook::Reader::FindProviderByText(std::string_view pid) const {
    return ProviderByText(*store_, pid);
}

const ProviderEntry* ContactBook::Reader::FindProviderEntry(const ProviderAccount& account) const {
    return EntryOf(*store_, account);
}

const ProviderEntry* ContactBook::Reader::FindProviderEntryFor(std::string_view pid) const {
    return EntryFor(*store_, pid);
}

const SipContact* ContactBook::Reader::FindSipContact(std::string_view cid) const {
    return SipContactByCid(*store_, cid);
}

// --- Writer: look-ups ---

ContactBook::Writer::Writer(ContactBook& book) : Reader(book), book_(&book) {}

// This and the look-ups below hide the Reader's of the same name instead of overriding them. A
// call through a Reader reference to a Writer therefore still gets the const version.
ContactRecord* ContactBook::Writer::FindContactByCid(std::string_view cid) {
    return ContactByCid(Store(), cid);
}

ContactRecord* ContactBook::Writer::FindContactByLogin(std::string_view login) {
    return ContactByLogin(Store(), login);
}

ContactRecord* ContactBook::Writer::FindContactByAid(std::string_view aid) {
    return ContactByAid(Store(), aid, KeyCase::kAny);
}

ContactRecord* ContactBook::Writer::FindContactByAidExact(std::string_view aid) {
    return ContactByAid(Store(), aid, KeyCase::kExact);
}

ContactGroup* ContactBook::Writer::FindGroupById(std::string_view gid) {
    return GroupById(Store(), gid);
}

ContactGroup* ContactBook::Writer::FindGroupByName(std::string_view name) {
    return GroupByName(Store(), name);
}

ContactRequest* ContactBook::Writer::FindReceivedRequest(std::string_view rid) {
    return ReceivedRequest(Store(), rid);
}

ProviderAccount* ContactBook::Writer::FindProviderByText(std::string_view pid) {
    return ProviderByText(Store(), pid);
}

ProviderEntry* ContactBook::Writer::FindProviderEntry(const ProviderAccount& account) {
    return EntryOf(Store(), account);
}

ProviderEntry* ContactBook::Writer::FindProviderEntryFor(std::string_view pid) {
    return EntryFor(Store(), pid);
}

SipContact* ContactBook::Writer::FindSipContact(std::string_view cid) {
    return SipContactByCid(Store(), cid);
}

// --- Writer: contacts ---

void ContactBook::Writer::UpdateContactProfile(std::string_view login, const std::string& cid,
                                               const std::string& first_name,
                                               const std::string& last_name,
                                               const std::string& display_name,
                                               int32_t picture_id) {
    // The login is the key here because the CID is among the fields replaced. Once this has run, a
    // look-up by the former CID no longer finds this contact. An unknown login changes nothing.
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

// Refreshes only a contact already in the list. An unknown CID is dropped without a sign to the
// caller; MergeContact is the one that adds.
void ContactBook::Writer::UpdateContact(const ContactRecord& parsed) {
    if (ContactRecord* contact = FindContactByCid(parsed.cid)) {
        TakeRefreshed(*contact, parsed);
    }
}

// The CID is tried before the login, so when the two point to different entries the CID's entry is
// refreshed and the other stays. An entry found by login takes the parsed CID with the other
// fields. The reference stays good while later contacts are appended, since the list holds
// pointers, but not past the contact's removal or the end of the guard.
ContactRecord& ContactBook::Writer::MergeContact(const ContactRecord& parsed, bool& added) {
    ContactRecord* contact = FindContactByCid(parsed.cid);
    if (contact == nullptr) {
        contact = FindContactByLogin(parsed.login_id);
    }
    added = contact == nullptr;
    if (added) {
        Store().contacts.push_back(std::make_unique<ContactRecord>(parsed));
        return *Store().contacts.back();
    }
    TakeRefreshed(*contact, parsed);
    return *contact;
}

void ContactBook::Writer::RemoveContactByCid(std::string_view cid) {
    const ContactRecord* contact = FindContactByCid(cid);
    if (!contact) {
        return;
    }
    // The path comes with the contact's data; only a file in our own picture folder is ours to
    // delete. A file that cannot be deleted stays.
    if (!contact->picture_path.empty() &&
        IsFileInside(contact->picture_path, book_->host_->PicturesFolder())) {
        // The overload with an error code does not throw when the file is missing or in use, so a
        // failed deletion cannot keep the record from being removed below.
        std::error_code ignored;
        std::filesystem::remove(contact->picture_path, ignored);
    }
    // Comes last, because the record owns the picture path read above and the pointer to it is
    // dead after this.
    RemoveRecord(Store().contacts, &ContactRecord::cid, cid, KeyCase::kExact);
}

void ContactBook::Writer::RemoveContactByAid(std::string_view aid, std::string& cid,
                                             std::string& login) {
    const ContactRecord* contact = FindContactByAidExact(aid);
    if (!contact) {
        return;
    }
    // Copied out before the removal destroys the record. When no contact matches, both strings
    // keep what the caller put in them, so a caller can detect a miss by passing them in empty.
    cid = contact->cid;
    login = contact->login_id;
    RemoveRecord(Store().contacts, &ContactRecord::aid, aid, KeyCase::kExact);
}

// Takes away only the group itself. Contacts that carry its GID stay in the list and keep that
// GID.
void ContactBook::Writer::RemoveGroup(std::string_view gid) {
    RemoveRecord(Store().groups, &ContactGroup::gid, gid, KeyCase::kExact);
}

// --- Writer: requests ---

void ContactBook::Writer::ReplaceSentRequests(RecordList<ContactRequest> requests) {
    // The former records are destroyed here, so a request pointer obtained earlier under the same
    // guard must not be used afterwards.
    Store().sent_requests = std::move(requests);
}

void ContactBook::Writer::ReplaceReceivedRequests(RecordList<ContactRequest> requests) {
    Store().received_requests = std::move(requests);
}

// Ignores case, unlike FindSentRequest: an RID that differs only in case is removed here though
// that look-up does not find it.
void ContactBook::Writer::RemoveSentRequest(std::string_view rid) {
    RemoveRecord(Store().sent_requests, &ContactRequest::rid, rid, KeyCase::kAny);
}

// --- Writer: provider accounts, their contacts and offline messages ---

void ContactBook::Writer::UpdateProvider(const ProviderAccount& modified) {
    ProviderAccount* account = FindProviderByText(modified.pid);
    if (!account) {
        return;
    }
    // Only these three fields are taken. The account's APID stays as it was, and with it the
    // provider entry the account leads to.
    account->user_name = modified.user_name;
    account->password = modified.password;
    account->connect_at_sign_in = modified.connect_at_sign_in;
}

// The provider contacts stored under this PID are not touched and stay in their list.
void ContactBook::Writer::RemoveProvider(std::string_view pid) {
    RemoveRecord(Store().provider_accounts, &ProviderAccount::pid, pid, KeyCase::kExact);
}

void ContactBook::Writer::StoreSipContact(std::string pid, std::string cid, std::string gid,
                                          std::string address) {
    // The record's fields stand in another order than the parameters: address, CID, PID, GID. All
    // four are strings, so a mix-up here would still compile.
    Store().provider_contacts.push_back(std::make_unique<SipContact>(
        SipContact{std::move(address), std::move(cid), std::move(pid), std::move(gid)}));
}

void ContactBook::Writer::MoveSipContact(std::string_view cid, const std::string& gid) {
    if (SipContact* contact = FindSipContact(cid)) {
        contact->gid = gid;
    }
}

void ContactBook::Writer::RemoveSipContact(std::string_view cid) {
    RemoveRecord(Store().provider_contacts, &SipContact::cid, cid, KeyCase::kExact);
}

void ContactBook::Writer::RemoveOfflineMessage(std::string_view mid) {
    RemoveRecord(Store().offline_messages, &OfflineMessage::mid, mid, KeyCase::kExact);
}

// --- Operations that take a guard of their own ---

int32_t ContactBook::CheckAddContact(std::string_view login) const {
    const Reader contacts = Read();
    const ContactStore& store = contacts.Store();
    // The host is asked while the contact lock is held, so its OwnLogin must not wait for a thread
    // that needs this lock.
    if (KeysMatch(host_->OwnLogin(), login, KeyCase::kAny)) {
        return -1;
    }
    if (FindRecord(store.sent_requests, &ContactRequest::login_id, login, KeyCase::kAny)) {
        return -2;
    }
    if (contacts.FindContactByLogin(login)) {
        return -3;
    }
    if (FindRecord(store.received_requests, &ContactRequest::login_id, login, KeyCase::kAny)) {
        return -4;
    }
    return 0;
}

std::unique_ptr<ContactRecord> ContactBook::CopyContactByCid(std::string_view cid) const {
    // The temporary Reader lives to the end of the full expression, so the record is copied before
    // the lock is released. Keeping the found pointer and copying in a later statement would read
    // the store without the lock.
    return CopyOf(Read().FindContactByCid(cid));
}

std::unique_ptr<ContactRecord> ContactBook::CopyContactByAid(std::string_view aid) const {
    return CopyOf(Read().FindContactByAidExact(aid));
}

std::unique_ptr<ContactRecord> ContactBook::CopyContactByLogin(std::string_view login) const {
    return CopyOf(Read().FindContactByLogin(login));
}

bool ContactBook::HasContactCid(std::string_view cid) const {
    const Reader contacts = Read();
    // Broader than the exact look-ups: for a stored CID "ab", asking for "AB" gives true here,
    // while CopyContactByCid gives null.
    return FindRecord(contacts.Store().contacts, &ContactRecord::cid, cid, KeyCase::kAny) !=
           nullptr;
}

bool ContactBook::IsContactAllowed(std::string_view cid) const {
    const Reader contacts = Read();
    const ContactRecord* contact = contacts.FindContactByCid(cid);
    // Not the opposite of IsContactBlocked. Both are false for an unknown CID, and also for a
    // blocked value other than 0 and 1.
    return contact && contact->blocked == 0;
}

bool ContactBook::IsContactBlocked(std::string_view cid) const {
    const Reader contacts = Read();
    const ContactRecord* contact = contacts.FindContactByCid(cid);
    return contact && contact->blocked == 1;
}

void ContactBook::SetContactPresence(std::string_view login, int32_t presence, std::string& cid,
                                     std::string& gid) {
    Writer contacts = Write();
    ContactRecord* contact = contacts.FindContactByLogin(login);
    if (!contact) {
        return;
    }
    // Presence is set and the ids are read under one guard, so they belong to the same state of
    // the contact. For an unknown login the function has returned above and both strings are
    // unchanged.
    contact->presence = presence;
    cid = contact->cid;
    gid = contact->gid;
}

void ContactBook::UpdateContactFromNotify(const ContactRecord& notified, std::string& cid,
                                          const std::string& gid) {
    Writer contacts = Write();
    ContactRecord* contact = contacts.FindContactByLogin(notified.login_id);
    if (!contact) {
        return;
    }
    // Fields are copied one by one, not as a whole record, so that the names, the block flag, the
    // picture and the CID already stored survive a notification.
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
    // The group comes from the parameter; the GID inside the notified record is ignored.
    contact->gid = gid;
    cid = contact->cid;
}

int32_t ContactBook::CheckAddGroup(std::string_view name) const {
    const Reader contacts = Read();
    const RecordList<ContactGroup>& groups = contacts.Store().groups;
    // Tested before the limit, so a taken name gives 1 even when the list is full. The comparison
    // is exact: next to a group "Work", the name "work" passes, although GetGroupIdByName would
    // find "Work" for it.
    if (FindRecord(groups, &ContactGroup::group_name, name, KeyCase::kExact)) {
        return 1;
    }
    // A service that lowered the limit below the groups held still allows no further one.
    const int32_t limit = host_->GroupLimit();
    // The sign is tested first because a negative limit cast to size_t would become a huge number
    // instead of meaning no limit. A limit of 0 refuses the very first group, and 5 groups held
    // under a limit of 3 give 2.
    if (limit >= 0 && groups.size() >= static_cast<size_t>(limit)) {
        return 2;
    }
    return 0;
}

void ContactBook::GetGroupIdByName(std::string_view name, std::string& gid) const {
    const Reader contacts = Read();
    // An unknown name leaves gid as the caller passed it, whereas GetGroupNameById overwrites its
    // answer with an empty name.
    if (const ContactGroup* group = contacts.FindGroupByName(name)) {
        gid = group->gid;
    }
}

void ContactBook::GetGroupNameById(std::string& name, std::string_view gid) const {
    const Reader contacts = Read();
    const ContactGroup* group =
        FindRecord(contacts.Store().groups, &ContactGroup::gid, gid, KeyCase::kAny);
    name = group ? group->group_name : std::string();
}

void ContactBook::GetSentRequestLogin(std::string_view rid, std::string& login) const {
    const Reader contacts = Read();
    if (const ContactRequest* request =
            FindRecord(contacts.Store().sent_requests, &ContactRequest::rid, rid, KeyCase::kAny)) {
        login = request->login_id;
    }
}

bool ContactBook::HasReceivedRequest(std::string_view rid) const {
    return Read().FindReceivedRequest(rid) != nullptr;
}

bool ContactBook::RemoveReceivedRequest(std::string_view rid) {
    // One guard covers both the search and the removal, so a separate HasReceivedRequest
    // beforehand is not needed, and its answer could be outdated by the time of this call.
    Writer contacts = Write();
    return RemoveRecord(contacts.Store().received_requests, &ContactRequest::rid, rid,
                        KeyCase::kExact);
}

bool ContactBook::HasProviderAccount(std::string_view user_name, std::string_view pid) const {
    const Reader contacts = Read();
    for (const auto& account : contacts.Store().provider_accounts) {
        // Both keys must match on the same account. The same user name under another PID does not
        // count.
        if (KeysMatch(account->pid, pid, KeyCase::kExact) &&
            KeysMatch(account->user_name, user_name, KeyCase::kAny)) {
            return true;
        }
    }
    return false;
}

bool ContactBook::HasSipContact(std::string_view address, std::string_view pid) const {
    const Reader contacts = Read();
    return FindSipContactAt(contacts.Store().provider_contacts, address, pid) != nullptr;
}

void ContactBook::GetSipContactCid(std::string& cid, std::string_view address,
                                   std::string_view pid) const {
    const Reader contacts = Read();
    // The CID is written only on a match, so an unknown pair leaves the caller's string alone.
    if (const SipContact* contact =
            FindSipContactAt(contacts.Store().provider_contacts, address, pid)) {
        cid = contact->cid;
    }
}

void ContactBook::Clear() {
    // The temporary Writer holds the lock until the store's Clear has returned. Pointers that an
    // outer guard of the same thread obtained from the emptied lists are dead afterwards.
    Write().Store().Clear();
}

}  // namespace torvex
