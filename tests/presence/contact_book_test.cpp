/*
 * Checks the contact book through its guards: Read and Write hand out objects that hold the
 * contact lock for as long as they live, and both give access to the same store. The tests fill
 * the store's lists directly, then ask the book to look up, check or remove. A fake host supplies
 * the own login, the group limit and the picture folder, which the book asks for when it needs
 * them. The last two tests use a second thread to show when the lock is held and when it is let
 * go.
 */
#include "presence/contact_book.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/fake_contact_book_host.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

namespace fs = std::filesystem;

// Bounds a wait for a thread that must come through; only a broken lock reaches it.
constexpr auto kBound = std::chrono::seconds(10);

// Returns the stored record itself. It lives on the heap behind a unique_ptr, so the reference
// stays good when the list grows, and tests can compare addresses or set further fields.
template <typename Record>
Record& Append(RecordList<Record>& list, Record record) {
    list.push_back(std::make_unique<Record>(std::move(record)));
    return *list.back();
}

ContactRecord Contact(std::string login, std::string cid, std::string aid) {
    ContactRecord contact;
    contact.login_id = std::move(login);
    contact.cid = std::move(cid);
    contact.aid = std::move(aid);
    return contact;
}

ContactRequest Request(std::string rid, std::string login) {
    ContactRequest request;
    request.rid = std::move(rid);
    request.login_id = std::move(login);
    return request;
}

class ContactBookTest : public ::testing::Test {
protected:
    // The writer guard ends with this statement, so the reference is used with no lock held. That
    // suits tests that stay on one thread; the threaded ones keep a named guard instead.
    ContactStore& Store() { return book.Write().Store(); }

    // Members are built in this order: the host is made, a reference to it is kept, and then the
    // book takes ownership. With the book declared first, it would be handed a pointer not yet
    // made.
    std::unique_ptr<test::FakeContactBookHost> made_host =
        std::make_unique<test::FakeContactBookHost>();
    test::FakeContactBookHost& host = *made_host;
    ContactBook book{std::move(made_host)};
};

TEST_F(ContactBookTest, EachLookUpKeepsItsKeyRuleAndTheFirstMatchInListOrderWins) {
    ContactStore& store = Store();
    // The pairs differ only in letter case. An exact look-up can therefore reach the second
    // record, while one that ignores case must stop at the first.
    const ContactRecord& upper = Append(store.contacts, Contact("Bob", "Cid-1", "Aid-1"));
    const ContactRecord& lower = Append(store.contacts, Contact("bob", "cid-1", "aid-1"));
    const ContactGroup& friends = Append(store.groups, ContactGroup{"G-1", "Friends"});
    const ContactGroup& shouting = Append(store.groups, ContactGroup{"g-1", "FRIENDS"});
    const ContactRequest& sent_upper = Append(store.sent_requests, Request("R-1", "carol"));
    const ContactRequest& sent_lower = Append(store.sent_requests, Request("r-1", "dave"));
    const ContactRequest& got_upper = Append(store.received_requests, Request("R-1", "erin"));
    const ContactRequest& got_lower = Append(store.received_requests, Request("r-1", "frank"));
    ProviderAccount provider;
    provider.pid = "Pid-1";
    const ProviderAccount& account = Append(store.provider_accounts, std::move(provider));
    const SipContact& sip = Append(store.provider_contacts, SipContact{"sip:1@x", "S-1", "", ""});

    using Find = std::function<const void*(const ContactBook::Reader&)>;
    // The expected record is held as a plain address, so that contacts, groups, requests and
    // accounts fit one table and two records with similar text cannot be mistaken for each other.
    struct Case {
        const char* name;
        Find find;
        const void* expected;
    };
    const Case cases[] = {
        {"CID exact", [](auto& r) { return r.FindContactByCid("cid-1"); }, &lower},
        {"CID exact, no fold", [](auto& r) { return r.FindContactByCid("CID-1"); }, nullptr},
        {"login any case", [](auto& r) { return r.FindContactByLogin("BOB"); }, &upper},
        {"AID any case", [](auto& r) { return r.FindContactByAid("aid-1"); }, &upper},
        {"AID exact", [](auto& r) { return r.FindContactByAidExact("aid-1"); }, &lower},
        {"group id exact", [](auto& r) { return r.FindGroupById("g-1"); }, &shouting},
        {"group name any case", [](auto& r) { return r.FindGroupByName("FRIENDS"); }, &friends},
        {"sent exact", [](auto& r) { return r.FindSentRequest("r-1"); }, &sent_lower},
        {"sent exact, first", [](auto& r) { return r.FindSentRequest("R-1"); }, &sent_upper},
        {"received exact", [](auto& r) { return r.FindReceivedRequest("r-1"); }, &got_lower},
        {"received exact, first", [](auto& r) { return r.FindReceivedRequest("R-1"); }, &got_upper},
        {"provider exact", [](auto& r) { return r.FindProviderByText("PID-1"); }, nullptr},
        {"provider", [](auto& r) { return r.FindProviderByText("Pid-1"); }, &account},
        {"SIP contact exact", [](auto& r) { return r.FindSipContact("s-1"); }, nullptr},
        {"SIP contact", [](auto& r) { return r.FindSipContact("S-1"); }, &sip},
    };
    const ContactBook::Reader reader = book.Read();
    for (const Case& c : cases) {
        EXPECT_EQ(c.find(reader), c.expected) << c.name;
    }
}

// Several logins match two rules, which fixes the order. "alice" is the own login and also has a
// sent request, and gives -1; "bob" has a sent request and is a contact, and gives -2; "carol" is
// a contact and has a received request, and gives -3. Letter case is ignored throughout.
TEST_F(ContactBookTest, TheAddChecksAnswerTheirCodesInOrder) {
    host.own_login = "Alice";
    ContactStore& store = Store();
    Append(store.sent_requests, Request("r1", "bob"));
    Append(store.sent_requests, Request("r2", "alice"));
    Append(store.contacts, Contact("Carol", "c1", "a1"));
    Append(store.contacts, Contact("bob", "c2", "a2"));
    Append(store.received_requests, Request("r3", "carol"));
    Append(store.received_requests, Request("r4", "dave"));
    for (const auto& [login, code] :
         {std::pair{"ALICE", -1}, std::pair{"Bob", -2}, std::pair{"carol", -3},
          std::pair{"DAVE", -4}, std::pair{"erin", 0}}) {
        EXPECT_EQ(book.CheckAddContact(login), code) << login;
    }

    Append(store.groups, ContactGroup{"g1", "Friends"});
    Append(store.groups, ContactGroup{"g2", "Work"});
    host.group_limit = -1;
    EXPECT_EQ(book.CheckAddGroup("Golf"), 0) << "no limit";
    host.group_limit = 2;
    EXPECT_EQ(book.CheckAddGroup("Work"), 1) << "an existing name wins over the limit";
    // Group names compare exactly here, so "WORK" counts as a new name and then meets the limit of
    // two.
    EXPECT_EQ(book.CheckAddGroup("WORK"), 2);
    // Two groups already exist under a limit of one. The check must therefore ask whether the
    // count has reached the limit, not whether it equals it.
    host.group_limit = 1;
    EXPECT_EQ(book.CheckAddGroup("Golf"), 2) << "a lowered limit allows no further group";
}

// Three contacts name pictures that all seem to lie below the picture folder: a plain file, one
// through a symbolic link, and one through "..". A check on the leading text of the path would
// delete all three; the paths have to be resolved first.
TEST_F(ContactBookTest, RemovalDeletesAPictureOnlyInsideThePictureFolder) {
    testing::TempFolder temp;
    const fs::path pictures = temp.Path() / "cpics";
    const fs::path outside = temp.Path() / "elsewhere";
    fs::create_directories(pictures);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, pictures / "link");
    fs::create_directory_symlink(pictures, temp.Path() / "pictures-link");
    // The book knows its folder by a linked name; a path through a link out of it is not its.
    host.pictures_folder = (temp.Path() / "pictures-link").string();
    const auto write = [](const fs::path& path) {
        std::ofstream(path) << "picture";
        return path;
    };
    const fs::path own = write(pictures / "bob.jpg");
    const fs::path linked_out = write(outside / "carol.jpg");
    const fs::path climbed_out = write(outside / "dave.jpg");
    {
        ContactBook::Writer contacts = book.Write();
        Append(contacts.Store().contacts, Contact("bob", "c1", "a1")).picture_path = own.string();
        Append(contacts.Store().contacts, Contact("carol", "c2", "a2")).picture_path =
            (pictures / "link" / "carol.jpg").string();
        Append(contacts.Store().contacts, Contact("dave", "c3", "a3")).picture_path =
            (pictures / ".." / "elsewhere" / "dave.jpg").string();
        for (const char* cid : {"c1", "c2", "c3"}) {
            contacts.RemoveContactByCid(cid);
        }
        // The contacts go in any case; a picture outside the folder is left on disk but does not
        // stop the removal.
        EXPECT_TRUE(contacts.Store().contacts.empty());
    }
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::exists(linked_out));
    EXPECT_TRUE(fs::exists(climbed_out));
}

TEST_F(ContactBookTest, AReaderKeepsAWriterOnAnotherThreadOutUntilItGoes) {
    // Moved into the optional: the move hands the lock over rather than letting it go.
    std::optional<ContactBook::Reader> reader = book.Read();
    // Tells the main thread that the writer has started, so the pause below is not spent waiting
    // for the thread to be created.
    std::promise<void> asking;
    std::atomic<bool> wrote = false;
    std::thread writer([&] {
        asking.set_value();
        ContactBook::Writer contacts = book.Write();
        Append(contacts.Store().contacts, Contact("bob", "c1", "a1"));
        wrote = true;
    });
    asking.get_future().wait();
    // A moment for the writer to reach the lock; it can only hide a fault, never invent one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(wrote);
    EXPECT_TRUE(reader->Store().contacts.empty());
    // The reader must go before the join, since the writer cannot finish while it is held and the
    // join would wait forever.
    reader.reset();
    writer.join();
    EXPECT_TRUE(wrote);
    EXPECT_EQ(book.Read().Store().contacts.size(), 1u);
}

// The guard is destroyed while the exception unwinds, and that is what frees the lock. The read
// runs on another thread with a bounded wait, so a lock still held is reported as a failure
// instead of hanging the test.
TEST_F(ContactBookTest, AnExceptionInsideAGuardedScopeLeavesTheBookFreeForOtherThreads) {
    EXPECT_THROW(
        {
            ContactBook::Writer contacts = book.Write();
            Append(contacts.Store().contacts, Contact("bob", "c1", "a1"));
            throw std::runtime_error("the disk is full");
        },
        std::runtime_error);

    auto read = std::async(std::launch::async, [this] { return book.CopyContactByCid("c1"); });
    if (read.wait_for(kBound) != std::future_status::ready) {
        ADD_FAILURE() << "the contact lock stayed held after the exception";
        // This thread still holds it; letting it go lets the reader finish.
        book.ContactLock().Unlock();
    }
    // The contact added before the throw is still there: a guard releases the lock but does not
    // roll back changes.
    const std::unique_ptr<ContactRecord> copy = read.get();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->login_id, "bob");
}

}  // namespace
}  // namespace torvex
