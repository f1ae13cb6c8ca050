// The address book, e-mail and portfolios of a signed-in core against the local service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "service/web_operations.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"

namespace torvex {
namespace {

using test::LocalServiceProcess;
using test::ProgramCopy;
using ::testing::ElementsAre;

// Fixed ids, so that the mail report can be compared as a literal.
constexpr char kAliceAid[] = "A11CE001-7D2E-4C1B-9F3A-5B8E2D4C6A01";
constexpr char kBobAid[] = "B0B00002-3C4D-4E5F-8A6B-7C8D9E0F1A02";

// Alice, with bob as her contact, signed in on a core of her own.
class ContentServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        ASSERT_EQ(service.AddAccount("alice", "secret1", "Alice", "Able", kAliceAid), kAliceAid);
        ASSERT_EQ(service.AddAccount("bob", "secret2", "Bob", "Baker", kBobAid), kBobAid);
        // Linked before alice signs in, because her core gets its contacts from the sign-in
        // answer.
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
        alice = std::make_unique<ProgramCopy>(service, 11);
        ASSERT_TRUE(alice->SignIn("alice", "secret1"));
        // Bob's cid is read from the signed-in core instead of being assumed, and the null check
        // stops the test before the copy is used.
        const std::unique_ptr<ContactRecord> bob = alice->core.CopyContactByLogin("bob");
        ASSERT_NE(bob, nullptr);
        bob_cid = bob->cid;
    }

    // The reports of that type, as {ok, code}.
    std::vector<std::vector<int32_t>> ReportsOf(ProgramCopy& copy, int32_t type) {
        // Keeps the order of Reports(), so back() on the result is the latest report of the type.
        // A report is {ok, code, type}, and the type is dropped here.
        std::vector<std::vector<int32_t>> out;
        for (const auto& r : copy.Reports()) {
            if (r[2] == type) {
                out.push_back({r[0], r[1]});
            }
        }
        return out;
    }

    // Declared before alice: members are destroyed in reverse order, so her core goes while the
    // service still exists.
    LocalServiceProcess service;
    // A pointer, because the copy can be made only once SetUp has started the service.
    std::unique_ptr<ProgramCopy> alice;
    std::string bob_cid;
};

TEST_F(ContentServicesTest, AnEntryIsAddedChangedAndDeletedAsTheServiceAnswers) {
    AddressBookEntry typed;
    typed.first_name = "Bob";
    typed.last_name = "Smith";
    // The ampersand here and the equals sign in the title separate fields in a form, so they come
    // back whole only if the values are escaped on the way.
    typed.nick_name = "Al & Co";
    typed.cid = bob_cid;
    typed.home.city = "Paris, Texas";
    typed.work.title = "R=D";
    // True means that the request went out. The outcome arrives later as a report, so the store is
    // read only after the wait.
    ASSERT_TRUE(alice->core.RequestAddAddressEntry(typed));
    ASSERT_TRUE(alice->WaitForType(WEB_ADD_ADDRESS_ENTRY));
    EXPECT_THAT(ReportsOf(*alice, WEB_ADD_ADDRESS_ENTRY), ElementsAre(ElementsAre(1, 0)));

    std::vector<AddressBookEntry> stored = alice->core.AddressEntries();
    ASSERT_EQ(stored.size(), 1u);
    const std::string id = stored[0].id;
    // The typed entry had no id; the service gave it one.
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(stored[0].nick_name, "Al & Co");
    EXPECT_EQ(stored[0].home.city, "Paris, Texas");
    EXPECT_EQ(stored[0].work.title, "R=D");
    // Nothing typed here names a login: it follows from the cid, which is bob's.
    EXPECT_EQ(stored[0].linked_login, "bob");

    // A change replaces the whole entry: a field the answer leaves empty is gone.
    AddressBookEntry changed = stored[0];
    changed.home.city.clear();
    changed.cid.clear();
    changed.home.phone = "555 0100";
    ASSERT_TRUE(alice->core.RequestModifyAddressEntry(changed));
    ASSERT_TRUE(alice->WaitForType(WEB_MODIFY_ADDRESS_ENTRY));
    stored = alice->core.AddressEntries();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, id);
    EXPECT_EQ(stored[0].home.city, "");
    EXPECT_EQ(stored[0].home.phone, "555 0100");
    // Clearing the cid also removes the login that was derived from it.
    EXPECT_EQ(stored[0].linked_login, "");

    // The service keeps it: a new sign-in brings it back.
    ProgramCopy again(service, 13);
    // Alice's second sign-in ends the first copy's session, so the deletion below goes through
    // this one.
    ASSERT_TRUE(again.SignIn("alice", "secret1"));
    stored = again.core.AddressEntries();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].nick_name, "Al & Co");
    EXPECT_EQ(stored[0].home.phone, "555 0100");

    ASSERT_TRUE(again.core.RequestDeleteAddressEntry(id));
    ASSERT_TRUE(again.WaitForType(WEB_DELETE_ADDRESS_ENTRY));
    EXPECT_THAT(ReportsOf(again, WEB_DELETE_ADDRESS_ENTRY), ElementsAre(ElementsAre(1, 0)));
    EXPECT_TRUE(again.core.AddressEntries().empty());
    // The id is no longer in the store, so the request is turned down without being posted.
    EXPECT_FALSE(again.core.RequestDeleteAddressEntry(id));
}

TEST_F(ContentServicesTest, ARefusalLeavesTheStoreAsItWas) {
    // The operation is the name under which the service queues an answer, the type is what the
    // core reports. The two have to describe the same request.
    struct Case {
        const char* operation;
        int32_t type;
        const char* demand;  // "err": a refusal; "empty": an answer that cannot be read
    };
    AddressBookEntry entry;
    entry.first_name = "Al";
    ASSERT_TRUE(alice->core.RequestAddAddressEntry(entry));
    ASSERT_TRUE(alice->WaitForType(WEB_ADD_ADDRESS_ENTRY));
    // Taken back from the store because changing and deleting need the id that the service
    // assigned.
    entry = alice->core.AddressEntries().at(0);
    entry.first_name = "Changed";

    // WaitForType is given the total number of reports of a type. One add has already been
    // reported, so the two failing adds wait for 2 and 3, while the change and the deletion wait
    // for their first.
    size_t adds = 1;
    for (const Case& c : {Case{"add_address_entry", WEB_ADD_ADDRESS_ENTRY, "err"},
                          Case{"add_address_entry", WEB_ADD_ADDRESS_ENTRY, "empty"},
                          Case{"modify_address_entry", WEB_MODIFY_ADDRESS_ENTRY, "err"},
                          Case{"delete_address_entry", WEB_DELETE_ADDRESS_ENTRY, "err"}}) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.demand);
        // Has to be queued before the request is made, as it replaces the service's answer to it.
        ASSERT_EQ(service.Control("queue",
                                  std::string("operation=") + c.operation + "&answer=" + c.demand),
                  "ok\n");
        const bool posted =
            c.type == WEB_ADD_ADDRESS_ENTRY      ? alice->core.RequestAddAddressEntry(entry)
            : c.type == WEB_MODIFY_ADDRESS_ENTRY ? alice->core.RequestModifyAddressEntry(entry)
                                                 : alice->core.RequestDeleteAddressEntry(entry.id);
        ASSERT_TRUE(posted);
        adds += c.type == WEB_ADD_ADDRESS_ENTRY ? 1 : 0;
        ASSERT_TRUE(alice->WaitForType(c.type, c.type == WEB_ADD_ADDRESS_ENTRY ? adds : 1));
        // The last report is the one to check, since the list of adds still begins with the
        // successful {1, 0}.
        EXPECT_THAT(ReportsOf(*alice, c.type).back(), ElementsAre(0, 0));
        const std::vector<AddressBookEntry> stored = alice->core.AddressEntries();
        // One entry still named "Al" rules out all three effects: a second entry, the name
        // "Changed" and a deletion.
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].first_name, "Al");
    }
}

TEST_F(ContentServicesTest, AMailGoesToTheAccountsOfTheChosenContacts) {
    ASSERT_TRUE(alice->core.RequestSendEmail({kBobAid, kAliceAid}, {}, "Lunch & more", "At 1?"));
    ASSERT_TRUE(alice->WaitForType(WEB_SEND_EMAIL));
    EXPECT_THAT(ReportsOf(*alice, WEB_SEND_EMAIL), ElementsAre(ElementsAre(1, 0)));
    // The line holds the sender's login, the account ids with a comma after each, and the subject.
    // Alice's id comes before bob's although the request names bob first.
    EXPECT_EQ(service.ControlGet("reports?kind=email"),
              std::string("alice ") + kAliceAid + "," + kBobAid + ", Lunch & more\n");
}

TEST_F(ContentServicesTest, APortfolioIsCreatedQuotedChangedAndDeleted) {
    // The symbols are put in capitals and the empty one is dropped, but the repeated one stays:
    // the portfolio shows IBM, ^DJI, IBM.
    ASSERT_TRUE(alice->core.RequestCreatePortfolio("Tech", "ibm,,^dji,ibm"));
    ASSERT_TRUE(alice->WaitForType(WEB_SAVE_PORTFOLIO));
    EXPECT_THAT(ReportsOf(*alice, WEB_SAVE_PORTFOLIO), ElementsAre(ElementsAre(1, 0)));
    // The creation's answer asks for the quotes at once.
    ASSERT_TRUE(alice->WaitForType(WEB_GET_STOCK_QUOTES));
    // The quote list names a repeated symbol once and escapes the caret as %5E, so three stocks
    // become two symbols.
    EXPECT_EQ(alice->core.BuildQuoteSymbols(), "IBM,%5EDJI,");
    std::vector<PortfolioView> shown = alice->core.CopyPortfolios();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].name, "Tech");
    ASSERT_EQ(shown[0].stocks.size(), 3u);
    EXPECT_EQ(shown[0].stocks[1].symbol, "^DJI");
    EXPECT_EQ(shown[0].stocks[1].at, "2/6/2007 4:00PM");
    EXPECT_EQ(shown[0].stocks[0].volume, "1234567");
    EXPECT_NE(shown[0].stocks[0].last_trade, "N/A");

    // A symbol the quote service does not know shows "N/A".
    ASSERT_TRUE(alice->core.RequestChangePortfolio("Tech", "IBM,TOO-LONG-A-SYMBOL"));
    // The second quote report belongs to the change; the creation's was the first.
    ASSERT_TRUE(alice->WaitForType(WEB_GET_STOCK_QUOTES, 2));
    shown = alice->core.CopyPortfolios();
    ASSERT_EQ(shown.at(0).stocks.size(), 2u);
    EXPECT_EQ(shown[0].stocks[1].symbol, "TOO-LONG-A-SYMBOL");
    EXPECT_EQ(shown[0].stocks[1].last_trade, "N/A");
    // Without the trailing comma and the escapes of the quote list.
    EXPECT_EQ(alice->core.GetPortfolioSymbols("Tech"), "IBM,TOO-LONG-A-SYMBOL");

    // The service keeps it: a new sign-in (which ends the first one) brings it back, and its
    // quotes are asked for at once.
    ProgramCopy again(service, 13);
    ASSERT_TRUE(again.SignIn("alice", "secret1"));
    EXPECT_EQ(again.core.GetPortfolioSymbols("Tech"), "IBM,TOO-LONG-A-SYMBOL");
    // Reports are kept per copy, so this one counts from its own sign-in and not from the first
    // copy's two quote reports.
    ASSERT_TRUE(again.WaitForType(WEB_GET_STOCK_QUOTES));

    // A deletion reports as a quote refresh, not as a save.
    ASSERT_TRUE(again.core.RequestDeletePortfolio("Tech"));
    // The sign-in's refresh was the first, so the deletion's is the second.
    ASSERT_TRUE(again.WaitForType(WEB_GET_STOCK_QUOTES, 2));
    EXPECT_TRUE(again.core.CopyPortfolios().empty());
    EXPECT_TRUE(ReportsOf(again, WEB_SAVE_PORTFOLIO).empty());
}

}  // namespace
}  // namespace torvex
