#include "services/address_book.h"

#include <utility>

namespace torvex {

void AddressBook::Insert(std::unique_ptr<AddressBookEntry> entry) {
    Link(*entry);
    std::lock_guard lock(lock_);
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

bool AddressBook::UnlinkContact(const std::string& /*cid*/) {
    return false;
}

void AddressBook::Reset() {
    std::lock_guard lock(lock_);
    entries_.clear();
}

void AddressBook::Link(AddressBookEntry& entry) {
    if (entry.cid.empty()) {
        return;
    }
    if (const std::unique_ptr<ContactRecord> contact = host_.CopyContactByCid(entry.cid, true)) {
        entry.linked_login = contact->login_id;
    }
}

}  // namespace torvex
