#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/foundation/contact_records.h"
#include "services/content_records.h"

namespace torvex {

namespace test {
class AppCoreProbe;
}

// The user's address book in a session, by entry id, filled by the sign-in answer and the
// address-book answers. An entry that names one of the user's contacts is linked to that
// contact's login when it is stored.
//
// Its lock guards the entries. The sign-in answer stores entries while it holds the contact
// lock, so the contact lock comes first; the book asks its host for the contact before it takes
// its own lock, never under it.
class AddressBook {
public:
    // What the book needs of the core that owns it.
    class Host {
    public:
        virtual ~Host() = default;
        // A copy of the contact with that CID (exact); null when there is none.
        virtual std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid,
                                                                bool lock) = 0;
    };

    explicit AddressBook(Host& host) : host_(host) {}

    AddressBook(const AddressBook&) = delete;
    AddressBook& operator=(const AddressBook&) = delete;

    // Insert keeps an entry already stored under the id, Replace takes the new one.
    void Insert(std::unique_ptr<AddressBookEntry> entry);
    void Replace(std::unique_ptr<AddressBookEntry> entry);
    void Delete(const std::string& id);
    // TODO(scaffold): the address book's issue unlinks the entries of a contact that is gone.
    // True when an entry was linked to the contact; until then none is.
    bool UnlinkContact(const std::string& cid);

    // Forgets every entry.
    void Reset();

private:
    // Tests look at the entries.
    friend class test::AppCoreProbe;

    // The login of the contact the entry names, when the user has that contact.
    void Link(AddressBookEntry& entry);

    Host& host_;
    std::mutex lock_;
    std::map<std::string, std::unique_ptr<AddressBookEntry>> entries_;
};

}  // namespace torvex
