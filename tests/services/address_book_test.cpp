#include "services/address_book.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/app_core_probe.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using ::testing::ElementsAre;

// Knows one contact, c1 with the login "bob".
class JournalHost : public AddressBook::Host {
public:
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool lock) override {
        journal.push_back("contact " + std::string(cid) + (lock ? " locked" : ""));
        if (cid != "c1") {
            return nullptr;
        }
        auto contact = std::make_unique<ContactRecord>();
        contact->login_id = "bob";
        return contact;
    }

    std::vector<std::string> journal;
};

std::unique_ptr<AddressBookEntry> Entry(std::string id, std::string nick, std::string cid) {
    auto entry = std::make_unique<AddressBookEntry>();
    entry->id = std::move(id);
    entry->nick_name = std::move(nick);
    entry->cid = std::move(cid);
    return entry;
}

// Each entry as "id nick linked-login".
std::vector<std::string> Entries(AddressBook& book) {
    std::vector<std::string> out;
    for (const auto& [id, entry] : AppCoreProbe::AddressBook(book)) {
        out.push_back(id + " " + entry->nick_name + " " + entry->linked_login);
    }
    return out;
}

TEST(AddressBookTest, AnEntryIsLinkedToTheContactItNamesAndInsertKeepsTheFirst) {
    JournalHost host;
    AddressBook book(host);
    book.Insert(Entry("e1", "Bobby", "c1"));
    book.Insert(Entry("e1", "Robert", "c1"));
    book.Insert(Entry("e2", "Stranger", "c9"));
    book.Insert(Entry("e3", "Plain", ""));
    book.Replace(Entry("e2", "Known", "c1"));
    book.Delete("e3");

    EXPECT_THAT(Entries(book), ElementsAre("e1 Bobby bob", "e2 Known bob"));
    EXPECT_THAT(host.journal, ElementsAre("contact c1 locked", "contact c1 locked",
                                          "contact c9 locked", "contact c1 locked"));
    EXPECT_FALSE(book.UnlinkContact("c1"));
    book.Reset();
    EXPECT_TRUE(Entries(book).empty());
}

}  // namespace
}  // namespace torvex
