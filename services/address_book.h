#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/core_command.h"
#include "foundation/contact_records.h"
#include "service/service_session.h"
#include "service/web_operations.h"
#include "services/address_book_commands.h"
#include "services/content_records.h"
#include "services/mail_desk.h"
#include "services/phone_book.h"

namespace torvex {

class CommandTable;

namespace test {
class AppCoreProbe;
}

// The user's address book in a session, by entry id, filled by the sign-in answer and the
// address-book answers, and the three requests that change it at the service. An entry that
// names one of the user's contacts is linked to that contact's login when it is stored. The
// screens read copies; the store changes only when the service's answer says so.
//
// Its lock guards the entries. The sign-in answer stores entries while it holds the contact
// lock, so the contact lock comes first; the book asks its host for contacts before or after it
// holds its own lock, never under it.
class AddressBook {
public:
    // What the book needs of the core that owns it: the service requests the mail desk makes,
    // and the contacts its entries link to.
    class Host : public MailDesk::Host {
    public:
        // A copy of the contact with that CID (exact); null when there is none.
        virtual std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid,
                                                                bool lock) = 0;
    };

    explicit AddressBook(std::unique_ptr<Host> host) : host_(std::move(host)), mail_(*host_) {}

    AddressBook(const AddressBook&) = delete;
    AddressBook& operator=(const AddressBook&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);

    MailDesk& Mail() { return mail_; }

    // Insert keeps an entry already stored under the id, Replace takes the new one.
    void Insert(std::unique_ptr<AddressBookEntry> entry);
    void Replace(std::unique_ptr<AddressBookEntry> entry);
    void Delete(const std::string& id);
    // The first entry in id order that links the contact loses its link (its login stays); true
    // when there was one.
    bool UnlinkContact(const std::string& cid);

    // Copies: the entry of that id, and every entry in id order (plain byte order).
    std::optional<AddressBookEntry> Find(const std::string& id) const;
    std::vector<AddressBookEntry> Entries() const;

    // The keypad group of the alphabetically first initial of the first names; 0 for an empty
    // book.
    int32_t PhoneBookInitialGroup() const;
    // The entries of the group, ordered by upper-case first name, then upper-case last name,
    // then id; each with the login of its linked contact as the contacts now are.
    std::vector<PhoneBookRecord> CollectPhoneBookRecords(int32_t group) const;

    // Posters, on the user-interface thread: each copies what its request needs and queues it;
    // false and nothing queued without a worker, and for a deletion of an id the book lacks.
    bool RequestAdd(const AddressBookEntry& entry);
    bool RequestModify(const AddressBookEntry& entry);
    bool RequestDelete(const std::string& id);
    // The worker's builders of the three requests; a request that cannot start reports
    // (false, 999, its type).
    void SendAddRequest(AddressEntryCommand& command);
    void SendModifyRequest(AddressEntryCommand& command);
    void SendDeleteRequest(DeleteAddressEntryCommand& command);

    // Forgets every entry.
    void Reset();

private:
    // Tests look at the entries.
    friend class test::AppCoreProbe;

    // The login of the contact the entry names, when the user has that contact.
    void Link(AddressBookEntry& entry);
    void Send(WebRequestType type, std::string body);

    std::unique_ptr<Host> host_;
    // E-mail to the contacts the book knows.
    MailDesk mail_;
    mutable std::mutex lock_;
    std::map<std::string, std::unique_ptr<AddressBookEntry>> entries_;
};

}  // namespace torvex
