/*
 * Keeps the signed-in user's address entries by id and turns changes to them into web requests.
 * The Request methods only post a command; the Send methods, registered in RegisterCommands, later
 * handle it and start the request, and the store itself changes through Insert, Replace and
 * Delete. lock_ guards entries_ and is not held during calls to the host. Readers get copies, so
 * their results stay usable after the lock is released.
 */
#include "services/address_book.h"

#include <algorithm>
#include <set>
#include <utility>

#include "commands/command_table.h"
#include "commands/report_callbacks.h"
#include "foundation/configuration_texts.h"
#include "foundation/text_helpers.h"

namespace torvex {

void AddressBook::Insert(std::unique_ptr<AddressBookEntry> entry) {
    // Linking asks the host for a contact, so it is done before lock_ is taken.
    Link(*entry);
    std::lock_guard lock(lock_);
    // The id is copied first because the entry is moved away in the next statement. emplace keeps
    // an entry already stored under that id, whereas Replace overwrites it.
    const std::string id = entry->id;
    entries_.emplace(id, std::move(entry));
}

void AddressBook::Replace(std::unique_ptr<AddressBookEntry> entry) {
    Link(*entry);
    std::lock_guard lock(lock_);
    const std::string id = entry->id;
    entries_[id] = std::move(entry);
}

void AddressBook::Delete(const std::string& id) {
    std::lock_guard lock(lock_);
    entries_.erase(id);
}

bool AddressBook::UnlinkContact(const std::string& cid) {
    // An entry without a link links nobody, not a contact without a CID.
    if (cid.empty()) {
        return false;
    }
    std::lock_guard lock(lock_);
    for (auto& [id, entry] : entries_) {
        // Stops at the first entry that carries the CID; others with the same one keep it.
        if (entry->cid == cid) {
            entry->cid.clear();
            return true;
        }
    }
    return false;
}

std::optional<AddressBookEntry> AddressBook::Find(const std::string& id) const {
    std::lock_guard lock(lock_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return *found->second;
}

std::vector<AddressBookEntry> AddressBook::Entries() const {
    std::lock_guard lock(lock_);
    std::vector<AddressBookEntry> out;
    out.reserve(entries_.size());
    for (const auto& [id, entry] : entries_) {
        out.push_back(*entry);
    }
    return out;
}

// The set sorts the upper-case initials, so its first element is the lowest: "Bob" and "adam" give
// "A", and the group is that of "A". An empty book gives 0.
int32_t AddressBook::PhoneBookInitialGroup() const {
    std::set<std::string> initials;
    {
        std::lock_guard lock(lock_);
        for (const auto& [id, entry] : entries_) {
            initials.insert(ToUpper(entry->first_name.substr(0, 1)));
        }
    }
    return initials.empty() ? 0 : KeypadGroupOfInitial(*initials.begin());
}

// Works in two passes: the first copies matching entries and their CIDs under lock_, the second
// looks up the linked contacts through the host with the lock released.
std::vector<PhoneBookRecord> AddressBook::CollectPhoneBookRecords(int32_t group) const {
    std::vector<std::pair<PhoneBookRecord, std::string>> found;  // with the entry's CID
    {
        std::lock_guard lock(lock_);
        for (const auto& [id, e] : entries_) {
            if (InKeypadGroup(e->first_name, group)) {
                // The fields are filled by position; the empty fifth one is the login, set in the
                // second pass if the contact is found.
                found.push_back({{id,
                                  e->nick_name,
                                  e->first_name,
                                  e->last_name,
                                  {},
                                  e->home.phone,
                                  e->home.mobile,
                                  e->work.phone,
                                  e->work.mobile},
                                 e->cid});
            }
        }
    }
    std::vector<PhoneBookRecord> records;
    records.reserve(found.size());
    for (auto& [record, cid] : found) {
        if (const auto contact = cid.empty() ? nullptr : host_->CopyContactByCid(cid, true)) {
            record.login = contact->login_id;
        }
        records.push_back(std::move(record));
    }
    // Stable: records equal in both names keep the store's id order.
    std::stable_sort(records.begin(), records.end(),
                     [](const PhoneBookRecord& a, const PhoneBookRecord& b) {
                         // Case is ignored: "ann" and "Ann" count as equal, and the last name then
                         // decides.
                         const std::string a_first = ToUpper(a.first_name);
                         const std::string b_first = ToUpper(b.first_name);
                         if (a_first != b_first) {
                             return a_first < b_first;
                         }
                         return ToUpper(a.last_name) < ToUpper(b.last_name);
                     });
    return records;
}

bool AddressBook::RequestAdd(const AddressBookEntry& entry) {
    return host_->Post(std::make_unique<AddressEntryCommand>(
        CMD_ADD_ADDRESS_ENTRY, host_->SessionIds(), FormFieldsOf(entry)));
}

bool AddressBook::RequestModify(const AddressBookEntry& entry) {
    AddressBookEntry fields = FormFieldsOf(entry);
    // Set separately so that the command names the entry to change, whatever FormFieldsOf copies.
    fields.id = entry.id;
    return host_->Post(std::make_unique<AddressEntryCommand>(
        CMD_MODIFY_ADDRESS_ENTRY, host_->SessionIds(), std::move(fields)));
}

// False for an unknown id or when the host does not take the command. The entry stays in the store
// for now.
bool AddressBook::RequestDelete(const std::string& id) {
    {
        std::lock_guard lock(lock_);
        if (!entries_.contains(id)) {
            return false;
        }
    }
    return host_->Post(std::make_unique<DeleteAddressEntryCommand>(host_->SessionIds(), id));
}

void AddressBook::SendAddRequest(AddressEntryCommand& command) {
    Send(WEB_ADD_ADDRESS_ENTRY, AddAddressEntryForm(command));
}

void AddressBook::SendModifyRequest(AddressEntryCommand& command) {
    Send(WEB_MODIFY_ADDRESS_ENTRY, ModifyAddressEntryForm(command));
}

void AddressBook::SendDeleteRequest(DeleteAddressEntryCommand& command) {
    Send(WEB_DELETE_ADDRESS_ENTRY, DeleteAddressEntryForm(command));
}

// type must have a row with a service path, since the row is used without a null check and only
// its first path is read.
void AddressBook::Send(WebRequestType type, std::string body) {
    WebRequestSpec spec;
    spec.type = type;
    spec.url = host_->ConfigurationText(kConfigServiceAddress) +
               host_->ConfigurationText(FindWebOperation(type)->paths[0]);
    spec.body = std::move(body);
    // A request that never started brings no answer to report on, so the failure is reported here.
    if (!host_->StartRequest(std::move(spec))) {
        host_->ReportResult(false, kResultNeverStarted, type);
    }
}

void AddressBook::Reset() {
    std::lock_guard lock(lock_);
    entries_.clear();
}

void AddressBook::Link(AddressBookEntry& entry) {
    if (entry.cid.empty()) {
        return;
    }
    // Without a matching contact, linked_login keeps the value it came with.
    if (const std::unique_ptr<ContactRecord> contact = host_->CopyContactByCid(entry.cid, true)) {
        entry.linked_login = contact->login_id;
    }
}

void AddressBook::RegisterCommands(CommandTable& table) {
    table.Register(CMD_ADD_ADDRESS_ENTRY, *this, &AddressBook::SendAddRequest);
    table.Register(CMD_MODIFY_ADDRESS_ENTRY, *this, &AddressBook::SendModifyRequest);
    table.Register(CMD_DELETE_ADDRESS_ENTRY, *this, &AddressBook::SendDeleteRequest);
    // Mail commands go to mail_, not to this object.
    table.Register(CMD_SEND_EMAIL, mail_, &MailDesk::Send);
}

}  // namespace torvex
