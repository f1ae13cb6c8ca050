/*
 * Checks the look-ups, updates and removals that AppCore offers for contacts, groups, requests,
 * provider accounts and SIP contacts, without a sign-in. The fixture puts most records straight
 * into the core's ContactStore through AppCoreProbe, while requests go in through the core's
 * Replace methods; the tests then call the core and compare its answers with the store. Much of
 * this pins down which keys are compared exactly and which in any case, since that differs from
 * method to method. The removal tests write real files to see which pictures are deleted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"

namespace torvex {
namespace {

namespace fs = std::filesystem;

ContactRecord Contact(std::string login, std::string cid, std::string aid = "") {
    ContactRecord contact;
    contact.login_id = std::move(login);
    contact.cid = std::move(cid);
    contact.aid = std::move(aid);
    return contact;
}

// Returns an owning pointer because the request lists hold their records that way; the lists have
// to be moved into the core, not copied.
std::unique_ptr<ContactRequest> Request(std::string rid, std::string login) {
    auto request = std::make_unique<ContactRequest>();
    request->rid = std::move(rid);
    request->login_id = std::move(login);
    return request;
}

class ContactStoreTest : public ::testing::Test {
protected:
    // Stands in for the sign-in that would set the login. The capital letter matters: "ALICE" must
    // be recognised as the user's own login all the same.
    ContactStoreTest() { test::AppCoreProbe::Profile(core).login_id = "Alice"; }

    ContactStore& Store() { return test::AppCoreProbe::Store(core); }

    // The record lives on the heap, so the returned reference stays good while further contacts
    // are added. It dangles once the contact is removed.
    ContactRecord& Add(ContactRecord contact) {
        Store().contacts.push_back(std::make_unique<ContactRecord>(std::move(contact)));
        return *Store().contacts.back();
    }

    void AddGroup(std::string gid, std::string name) {
        Store().groups.push_back(
            std::make_unique<ContactGroup>(ContactGroup{std::move(gid), std::move(name)}));
    }

    // The parent folders come first, since a stream does not create them. The temporary stream is
    // closed at the end of its statement, so the file is complete on return.
    fs::path WriteFile(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "picture";
        return path;
    }

    // Declared before the core, which refers to it and so has to be destroyed first.
    test::FakeCoreEnvironment env;
    AppCore core{env};
};

// Logins match in any case, and the first hit decides: own login -1, sent request -2, contact -3,
// received request -4, otherwise 0. Bob is in all three lists and gives -2; Carol is both a
// contact and a received request and gives -3; Dave, with just a received request, gives -4.
TEST_F(ContactStoreTest, CheckAddContactTellsOwnLoginRequestsAndContactsApartInThatOrder) {
    RecordList<ContactRequest> sent;
    sent.push_back(Request("r1", "bob"));
    sent.push_back(Request("r2", "alice"));
    core.ReplaceSentRequests(std::move(sent));
    RecordList<ContactRequest> received;
    received.push_back(Request("r3", "bob"));
    received.push_back(Request("r4", "carol"));
    received.push_back(Request("r5", "dave"));
    core.ReplaceReceivedRequests(std::move(received));
    Add(Contact("Carol", "c1"));
    Add(Contact("alice", "c2"));
    Add(Contact("bob", "c3"));

    struct Case {
        const char* login;
        int32_t expected;
    };
    for (const Case& c : {Case{"ALICE", -1}, Case{"Bob", -2}, Case{"carol", -3}, Case{"DAVE", -4},
                          Case{"erin", 0}, Case{"", 0}}) {
        EXPECT_EQ(core.CheckAddContact(c.login), c.expected) << c.login;
    }
}

TEST_F(ContactStoreTest, GroupNamesAreExactForTheDuplicateTestAndAnyCaseForLookUps) {
    // This number is the limit. With two groups a new name is still accepted (0); with three it is
    // refused (2).
    test::AppCoreProbe::Profile(core).number_of_groups = 3;
    AddGroup("g1", "Friends");
    AddGroup("g2", "Work");

    EXPECT_EQ(core.CheckAddGroup("Friends"), 1);
    EXPECT_EQ(core.CheckAddGroup("FRIENDS"), 0);
    EXPECT_EQ(core.CheckAddGroup("Family"), 0);
    ASSERT_NE(core.FindGroupByName("FRIENDS"), nullptr);
    EXPECT_EQ(core.FindGroupByName("FRIENDS")->gid, "g1");

    AddGroup("g3", "Family");
    EXPECT_EQ(core.CheckAddGroup("Family"), 1) << "an existing name wins over the limit";
    // Not a duplicate, because the test is exact, so the name is treated as new and meets the
    // limit.
    EXPECT_EQ(core.CheckAddGroup("FAMILY"), 2);
    EXPECT_EQ(core.CheckAddGroup("Golf"), 2);
}

TEST_F(ContactStoreTest, GroupLookUpsByIdAndName) {
    AddGroup("g1", "Friends");
    // Both start with a recognisable text, since the two look-ups differ on a miss: the one by id
    // clears its output, the one by name leaves it alone.
    std::string name = "stale";
    std::string gid = "unchanged";

    core.GetGroupNameById(name, "G1", true);
    EXPECT_EQ(name, "Friends") << "the id matches in any case here";
    core.GetGroupNameById(name, "g9", false);
    EXPECT_EQ(name, "");
    core.GetGroupIdByName("nobody", gid);
    EXPECT_EQ(gid, "unchanged");
    core.GetGroupIdByName("friends", gid);
    EXPECT_EQ(gid, "g1");
    // Unlike the name look-up above, this one compares the id exactly.
    EXPECT_EQ(core.FindGroupById("G1"), nullptr);

    Add(Contact("bob", "c1")).gid = "g1";
    EXPECT_FALSE(core.IsGroupEmpty("g1"));
    // No contact carries the id in this spelling, so an unknown group counts as empty.
    EXPECT_TRUE(core.IsGroupEmpty("G1"));
    // Bob still names this group, so removing it does not require it to be empty.
    core.RemoveGroup("g1");
    EXPECT_EQ(core.FindGroupByName("Friends"), nullptr);
}

// The rules are not uniform: FindContactByCid is exact while HasContactCid takes any case, and
// FindContactByAid takes any case while the copy by aid here is exact. A caller cannot swap one
// for another without changing what matches.
TEST_F(ContactStoreTest, EachLookUpComparesItsKeyAsItsOwnRuleSays) {
    ContactRecord& bob = Add(Contact("Bob", "Cid-1", "Aid-1"));
    bob.picture_path = "/pictures/bob.jpg";
    bob.reachability = 1;
    bob.blocked = 1;

    EXPECT_EQ(core.FindContactByAid("AID-1"), &bob);
    EXPECT_EQ(core.FindContactByLogin("BOB"), &bob);
    EXPECT_EQ(core.FindContactByCid("CID-1"), nullptr);
    EXPECT_EQ(core.FindContactByCid("Cid-1"), &bob);
    EXPECT_TRUE(core.HasContactCid("CID-1"));
    EXPECT_TRUE(core.IsContactBlocked("Cid-1"));
    EXPECT_FALSE(core.IsContactBlocked("CID-1"));
    EXPECT_FALSE(core.IsContactAllowed("Cid-1"));
    // An unknown contact is not allowed either, so a false answer does not mean that the contact
    // is blocked.
    EXPECT_FALSE(core.IsContactAllowed("nobody"));

    EXPECT_EQ(core.CopyContactByAid("AID-1", true), nullptr);
    std::unique_ptr<ContactRecord> copies[] = {core.CopyContactByAid("Aid-1", true),
                                               core.CopyContactByCid("Cid-1", false),
                                               core.CopyContactByLogin("bob")};
    for (const auto& copy : copies) {
        ASSERT_NE(copy, nullptr);
        // A separate object, so the caller can keep or change it without touching the store.
        EXPECT_NE(copy.get(), &bob);
        EXPECT_EQ(copy->picture_path, "/pictures/bob.jpg");
        EXPECT_EQ(copy->reachability, 1);
        EXPECT_EQ(copy->blocked, 1);
    }

    RecordList<ContactRequest> sent;
    sent.push_back(Request("Rid-1", "carol"));
    core.ReplaceSentRequests(std::move(sent));
    RecordList<ContactRequest> received;
    received.push_back(Request("Rid-2", "dave"));
    core.ReplaceReceivedRequests(std::move(received));
    std::string login;
    // Sent requests are found and removed by id in any case, received ones by the exact id.
    core.GetSentRequestLogin("RID-1", login);
    EXPECT_EQ(login, "carol");
    EXPECT_FALSE(core.HasReceivedRequest("RID-2"));
    EXPECT_FALSE(core.RemoveReceivedRequest("RID-2"));
    EXPECT_TRUE(core.RemoveReceivedRequest("Rid-2"));
    core.RemoveSentRequest("rid-1");
    EXPECT_TRUE(Store().sent_requests.empty());
    EXPECT_TRUE(Store().received_requests.empty());
}

TEST_F(ContactStoreTest, ReplacingTheRequestsWithNoneLeavesNone) {
    RecordList<ContactRequest> sent;
    sent.push_back(Request("r1", "bob"));
    core.ReplaceSentRequests(std::move(sent));

    core.ReplaceSentRequests({});

    EXPECT_TRUE(Store().sent_requests.empty());
    // Bob's request was the only reason for a -2, so he can now be added again.
    EXPECT_EQ(core.CheckAddContact("bob"), 0);
}

TEST_F(ContactStoreTest, UpdatesKeepWhatTheServiceDoesNotKnow) {
    ContactRecord& bob = Add(Contact("bob", "c1", "a1"));
    bob.picture_path = "/pictures/bob.jpg";
    bob.first_name = "Bob";

    ContactRecord refreshed = Contact("bob", "c1", "a1");
    refreshed.first_name = "Robert";
    refreshed.presence = 2;
    // Written into the stored record in place, which is why bob shows the new values. The
    // refreshed record has no picture path, and that gap must not wipe out the stored one.
    core.UpdateContact(refreshed);
    EXPECT_EQ(bob.first_name, "Robert");
    EXPECT_EQ(bob.presence, 2);
    EXPECT_EQ(bob.picture_path, "/pictures/bob.jpg");

    // Found by login in any case; its differing cid and aid do not matter. Address, port and
    // reachability are taken over and the group comes from the argument, while names and ids stay.
    // The stored cid is handed back through the reference.
    ContactRecord notified = Contact("BOB", "other", "other");
    notified.first_name = "Not taken";
    notified.ip = "10.0.0.7";
    notified.nat_port = 5070;
    notified.reachability = 1;
    std::string cid;
    core.UpdateContactFromNotify(notified, cid, "g2");
    EXPECT_EQ(cid, "c1");
    EXPECT_EQ(bob.gid, "g2");
    EXPECT_EQ(bob.ip, "10.0.0.7");
    EXPECT_EQ(bob.nat_port, 5070);
    EXPECT_EQ(bob.reachability, 1);
    EXPECT_EQ(bob.first_name, "Robert");
    EXPECT_EQ(bob.cid, "c1");
}

TEST_F(ContactStoreTest, RemovingByCidDeletesThePictureOnlyInsideThePictureFolder) {
    const fs::path pictures = core.ContactPicturesFolder();
    const fs::path own = WriteFile(pictures / "bob.jpg");
    const fs::path outside = WriteFile(env.folder() / "precious.txt");
    const fs::path nested = WriteFile(pictures / "sub" / "nested.jpg");
    Add(Contact("bob", "c1")).picture_path = own.string();
    Add(Contact("carol", "c2")).picture_path = outside.string();
    Add(Contact("dave", "c3")).picture_path = (pictures / ".." / "precious.txt").string();
    // Below the picture folder but not directly in it, and therefore kept.
    Add(Contact("erin", "c4")).picture_path = nested.string();
    // No such file exists; the contact still has to go.
    Add(Contact("frank", "c5")).picture_path = (env.folder() / "missing.jpg").string();

    for (const char* cid : {"c1", "c2", "c3", "c4", "c5"}) {
        core.RemoveContactByCid(cid);
    }

    // Each contact is removed, whether or not its picture is.
    EXPECT_TRUE(Store().contacts.empty());
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(nested));
}

// The aid is compared exactly. A miss leaves both outputs and the store alone; a hit hands out cid
// and login, which could not be looked up after the removal.
TEST_F(ContactStoreTest, RemovingByAidAnswersTheContactAndKeepsItsPicture) {
    // Placed where removal by cid would delete it, so that its survival shows the difference
    // between the two ways of removing.
    const fs::path picture = WriteFile(fs::path(core.ContactPicturesFolder()) / "bob.jpg");
    Add(Contact("bob", "c1", "Aid-1")).picture_path = picture.string();
    std::string cid = "unchanged";
    std::string login = "unchanged";

    core.RemoveContactByAid("AID-1", cid, login);
    EXPECT_EQ(cid, "unchanged");
    ASSERT_EQ(Store().contacts.size(), 1u);

    core.RemoveContactByAid("Aid-1", cid, login);
    EXPECT_EQ(cid, "c1");
    EXPECT_EQ(login, "bob");
    EXPECT_TRUE(Store().contacts.empty());
    EXPECT_TRUE(fs::exists(picture));
}

TEST_F(ContactStoreTest, ProviderAccountsAndTheirContacts) {
    auto account = std::make_unique<ProviderAccount>();
    account->apid = "prov";
    account->user_name = "Ann";
    account->pid = "P1";
    Store().provider_accounts.push_back(std::move(account));
    Store().provider_types.push_back(std::make_unique<ProviderEntry>());
    Store().provider_types.back()->id = "prov";

    // The user name matches in any case, the pid exactly.
    EXPECT_TRUE(core.HasProviderAccount("ANN", "P1"));
    EXPECT_FALSE(core.HasProviderAccount("Ann", "p1"));
    // Goes in two steps: pid "P1" finds the account, and the account's apid "prov" finds the entry
    // with that id.
    ASSERT_NE(core.FindProviderEntryFor("P1"), nullptr);
    EXPECT_EQ(core.FindProviderEntryFor("P1")->id, "prov");
    EXPECT_EQ(core.FindProviderEntryFor("P2"), nullptr);

    ProviderAccount modified;
    modified.pid = "P1";
    modified.apid = "other";
    modified.user_name = "Bea";
    modified.password = "secret";
    modified.connect_at_sign_in = 1;
    // The pid selects the account. User name, password and the connect setting are taken over, but
    // the apid stays "prov", so the link to the provider entry holds.
    core.UpdateProvider(modified);
    const ProviderAccount* stored = core.FindProviderByText("P1");
    EXPECT_EQ(stored->user_name, "Bea");
    EXPECT_EQ(stored->password, "secret");
    EXPECT_EQ(stored->connect_at_sign_in, 1);
    EXPECT_EQ(stored->apid, "prov");

    core.StoreSipContact("P1", "s1", "g1", "sip:100@example.org");
    std::string cid;
    core.GetSipContactCid(cid, "sip:100@example.org", "P2");
    // The address exists but belongs to another account: both have to match.
    EXPECT_EQ(cid, "");
    EXPECT_TRUE(core.HasSipContact("sip:100@example.org", "P1"));
    // The address of a SIP contact is compared exactly, unlike the login of an ordinary contact.
    EXPECT_FALSE(core.HasSipContact("SIP:100@example.org", "P1"));
    core.GetSipContactCid(cid, "sip:100@example.org", "P1");
    EXPECT_EQ(cid, "s1");
    core.MoveSipContact("s1", "g2");
    EXPECT_EQ(core.FindSipContact("s1")->gid, "g2");
    core.RemoveSipContact("s1");
    core.RemoveProvider("P1");
    EXPECT_TRUE(Store().IsEmpty());
}

}  // namespace
}  // namespace torvex
