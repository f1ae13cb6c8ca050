/*
 * Tests AddressBook and the functions around it: linking entries to contacts, phone book groups,
 * request forms, posted commands, export lines and map links. JournalHost answers the book's
 * questions and records look-ups, posted commands, started requests and reports for the tests to
 * compare. The book owns its host, so a test that wants to read the record takes a reference
 * before handing the host over. A change travels in two steps: a Request method posts a command
 * holding a copy of the data, and a Send method later turns that command into a web request.
 */
#include "services/address_book.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/address_book_export.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/recording_host.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using ::testing::ElementsAre;

// Knows one contact, c1 with the login "bob"; keeps what is posted and started.
class JournalHost : public AddressBook::Host, public test::RecordingHost {
public:
    // Hands the caller a copy of its own, or null for any other cid. The lock flag goes into the
    // journal so that a test can see how the book asked.
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool lock) override {
        Note("contact " + std::string(cid) + (lock ? " locked" : ""));
        if (cid != "c1") {
            return nullptr;
        }
        auto contact = std::make_unique<ContactRecord>();
        contact->login_id = "bob";
        return contact;
    }
    std::string ConfigurationText(std::string_view name) const override {
        return name == "service_address" ? "http://svc" : "/" + std::string(name);
    }
};

// The home and work blocks stay empty; a test that needs them fills them in afterwards.
std::unique_ptr<AddressBookEntry> Entry(std::string id, std::string first, std::string last,
                                        std::string cid = "", std::string nick = "") {
    auto entry = std::make_unique<AddressBookEntry>();
    entry->id = std::move(id);
    entry->first_name = std::move(first);
    entry->last_name = std::move(last);
    entry->cid = std::move(cid);
    entry->nick_name = std::move(nick);
    return entry;
}

// Each entry as "id nick linked-login cid".
std::vector<std::string> Entries(AddressBook& book) {
    std::vector<std::string> out;
    for (const auto& [id, entry] : AppCoreProbe::AddressBook(book)) {
        // Empty parts keep their blanks: an entry without a login reads "3 other  c2", and one
        // without a cid ends in a blank.
        out.push_back(id + " " + entry->nick_name + " " + entry->linked_login + " " + entry->cid);
    }
    return out;
}

TEST(AddressBookTest, AnEntryIsLinkedToTheContactItNamesAndInsertKeepsTheFirst) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    // Taken before the move. The reference stays good as long as the book lives, since the book
    // then owns the host.
    JournalHost& host = *made_host;
    AddressBook book(std::move(made_host));
    book.Insert(Entry("e1", "", "", "c1", "Bobby"));
    // Discarded because e1 exists, yet its contact is still looked up, which accounts for the
    // second "contact c1 locked" in the journal.
    book.Insert(Entry("e1", "", "", "c1", "Robert"));
    book.Insert(Entry("e2", "", "", "c9", "Stranger"));
    book.Insert(Entry("e3", "", "", "", "Plain"));
    // Unlike Insert, Replace overwrites the stored entry and links it anew: e2 had no login under
    // c9 and gets "bob" under c1.
    book.Replace(Entry("e2", "", "", "c1", "Known"));
    book.Delete("e3");

    EXPECT_THAT(Entries(book), ElementsAre("e1 Bobby bob c1", "e2 Known bob c1"));
    // Five inserts and replacements make four look-ups, because "Plain" names no contact and the
    // host is not asked.
    EXPECT_THAT(host.journal, ElementsAre("contact c1 locked", "contact c1 locked",
                                          "contact c9 locked", "contact c1 locked"));
    book.Reset();
    EXPECT_TRUE(Entries(book).empty());
}

TEST(AddressBookTest, UnlinkingAContactClearsOnlyTheFirstLinkInIdOrderAndKeepsTheLogin) {
    AddressBook book(std::make_unique<JournalHost>());
    book.Insert(Entry("20", "", "", "c1", "second"));
    book.Insert(Entry("100", "", "", "c1", "first"));  // "100" sorts before "20"
    book.Insert(Entry("3", "", "", "c2", "other"));

    // One call clears one link: the first takes "100", the second "20", and the third finds
    // nothing left and returns false.
    EXPECT_TRUE(book.UnlinkContact("c1"));
    // Entry 100 has lost its cid but still shows the login "bob".
    EXPECT_THAT(Entries(book), ElementsAre("100 first bob ", "20 second bob c1", "3 other  c2"));
    EXPECT_TRUE(book.UnlinkContact("c1"));
    EXPECT_FALSE(book.UnlinkContact("c1"));
    EXPECT_FALSE(book.UnlinkContact(""));  // entries that link nobody are no match for nobody
}

TEST(AddressBookTest, ThePhoneBookOpensOnTheGroupOfTheFirstInitial) {
    struct Case {
        std::vector<std::string> first_names;
        int32_t group;
    };
    const Case cases[] = {
        {{}, 0},
        {{"bob", "alice"}, 0},
        {{"Dave", "Zoe"}, 1},
        {{"9lives", "Zoe"}, 0},
        {{"zoe", "tom"}, 6},
        {{"Sam", "peter"}, 5},
        {{"", "Zoe"}, 0},
        {{"Walter"}, 7},
    };
    for (const Case& c : cases) {
        // A fresh book for each case, so no names carry over from the one before.
        AddressBook book(std::make_unique<JournalHost>());
        int id = 0;
        for (const std::string& name : c.first_names) {
            // Ids count up in the order of the names, so the case {zoe, tom} shows that the
            // alphabetically first name decides, not the lowest id: group 6 is tom's. A name that
            // sorts first but does not start with a letter, such as "9lives" or an empty one,
            // gives group 0 even with Zoe in the book.
            book.Insert(Entry(std::to_string(id++), name, ""));
        }
        EXPECT_EQ(book.PhoneBookInitialGroup(), c.group) << testing::PrintToString(c.first_names);
    }
}

TEST(AddressBookTest, APhoneBookGroupListsItsLettersInEitherCaseByFirstThenLastName) {
    AddressBook book(std::make_unique<JournalHost>());
    book.Insert(Entry("1", "Bob", "Young"));
    book.Insert(Entry("2", "Anna", "Z", "c1"));
    book.Insert(Entry("3", "ann", "Zed"));
    book.Insert(Entry("4", "Ann", "Abbot", "c9"));
    book.Insert(Entry("5", "Dave", "Day"));
    book.Insert(Entry("6", "charlie", "C"));
    book.Insert(Entry("7", "Ann", "abbot"));

    std::vector<std::string> rows;
    for (const PhoneBookRecord& r : book.CollectPhoneBookRecords(0)) {
        // The login is that of the linked contact. Anna has "bob" through c1, while entry 4 names
        // the unknown c9 and shows none.
        rows.push_back(r.id + " " + r.first_name + " " + r.last_name + " " + r.login);
    }
    // ANN before ANNA; the two Ann Abbots (any case) keep their id order.
    EXPECT_THAT(rows, ElementsAre("4 Ann Abbot ", "7 Ann abbot ", "3 ann Zed ", "2 Anna Z bob",
                                  "1 Bob Young ", "6 charlie C "));
    // A group number past the last group gives an empty list. Dave, missing from group 0 above, is
    // the one entry of group 1.
    EXPECT_TRUE(book.CollectPhoneBookRecords(8).empty());
    EXPECT_EQ(book.CollectPhoneBookRecords(1).size(), 1u);
}

TEST(AddressBookTest, TheFormsCarryEveryKeyInTheServicesOrderWithValuesEncoded) {
    AddressBookEntry all_empty;
    // The pair holds the values sent as sid and aid. The add form carries both, whereas the modify
    // form replaces aid with the entry's abid.
    AddressEntryCommand empty(CMD_ADD_ADDRESS_ENTRY, {"S1", "A1"}, all_empty);
    EXPECT_EQ(AddAddressEntryForm(empty),
              "sid=S1&aid=A1&cid=&FirstName=&LastName=&NickName=&HomePhone=&HomeCell=&HomeFax=&"
              "WorkPhone=&WorkCell=&WorkFax=&HomeStreet=&HomeCity=&HomeState=&HomeZip=&"
              "HomeCountry=&HomeEmail=&HomeWebsite=&WorkStreet=&WorkCity=&WorkState=&WorkZip=&"
              "WorkCountry=&WorkEmail=&WorkWebsite=&WorkName=&WorkTitle=");

    // Each field lands under its own key: the value names the field it came from.
    AddressBookEntry e;
    e.id = "ab7";
    e.cid = "c1";
    e.first_name = "F";
    e.last_name = "L";
    e.nick_name = "N";
    // A value is the block's letter followed by a short form of the field, so the work fax is
    // "wf", and two swapped fields would show. The home name and title are filled as well, though
    // the form has no key for them, so "hn" and "ht" must not turn up in it.
    for (auto [block, prefix] : {std::pair{&e.home, "h"}, std::pair{&e.work, "w"}}) {
        block->phone = std::string(prefix) + "p";
        block->mobile = std::string(prefix) + "m";
        block->fax = std::string(prefix) + "f";
        block->street = std::string(prefix) + "s";
        block->city = std::string(prefix) + "c";
        block->state = std::string(prefix) + "st";
        block->zip = std::string(prefix) + "z";
        block->country = std::string(prefix) + "cy";
        block->email = std::string(prefix) + "e";
        block->website = std::string(prefix) + "w";
        block->name = std::string(prefix) + "n";
        block->title = std::string(prefix) + "t";
    }
    // Set after the loop, which would overwrite it. The "&" and "=" must arrive as %26 and %3d, or
    // they would split the form into further fields.
    e.work.title = "R&D=1";
    const AddressEntryCommand modify(CMD_MODIFY_ADDRESS_ENTRY, {"S1", "A1"}, e);
    EXPECT_EQ(ModifyAddressEntryForm(modify),
              "sid=S1&abid=ab7&cid=c1&FirstName=F&LastName=L&NickName=N&HomePhone=hp&HomeCell=hm&"
              "HomeFax=hf&WorkPhone=wp&WorkCell=wm&WorkFax=wf&HomeStreet=hs&HomeCity=hc&"
              "HomeState=hst&HomeZip=hz&HomeCountry=hcy&HomeEmail=he&HomeWebsite=hw&"
              "WorkStreet=ws&WorkCity=wc&WorkState=wst&WorkZip=wz&WorkCountry=wcy&WorkEmail=we&"
              "WorkWebsite=ww&WorkName=wn&WorkTitle=R%26D%3d1");
    // Deleting needs just the session and the entry's id; the second value of the pair is not
    // sent.
    EXPECT_EQ(DeleteAddressEntryForm(DeleteAddressEntryCommand({"S1", "A1"}, "ab7")),
              "sid=S1&abid=ab7");
}

TEST(AddressBookTest, PostersCopyTheFormAndRefuseWithoutAWorkerOrAStoredId) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    AddressBook book(std::move(made_host));
    // RequestDelete accepts only an id the book holds, so "ab7" has to be stored first; "ab8"
    // below is refused and posts nothing.
    book.Insert(Entry("ab7", "Al", "Smith"));
    AddressBookEntry typed = *Entry("ab7", "Al", "Smith", "c1");
    // The linked login and the home name are filled in to show that the posted command leaves them
    // out.
    typed.linked_login = "bob";
    typed.home.name = "not sent";

    ASSERT_TRUE(book.RequestAdd(typed));
    ASSERT_TRUE(book.RequestModify(typed));
    EXPECT_FALSE(book.RequestDelete("ab8"));
    ASSERT_TRUE(book.RequestDelete("ab7"));
    // Two changes and one delete; the refused delete has left no command. The casts below rely on
    // this order.
    ASSERT_EQ(host.posted.size(), 3u);
    const auto& add = static_cast<AddressEntryCommand&>(*host.posted[0]);
    const auto& modify = static_cast<AddressEntryCommand&>(*host.posted[1]);
    EXPECT_EQ(add.GetType(), CMD_ADD_ADDRESS_ENTRY);
    // The service has yet to give a new entry its id, so the add command drops "ab7", while the
    // modify command keeps it.
    EXPECT_EQ(add.entry.id, "");
    EXPECT_EQ(add.entry.linked_login, "");
    EXPECT_EQ(add.entry.home.name, "");
    EXPECT_EQ(add.entry.cid, "c1");
    EXPECT_EQ(modify.entry.id, "ab7");
    EXPECT_EQ(static_cast<DeleteAddressEntryCommand&>(*host.posted[2]).id, "ab7");

    // A request that cannot start is reported as never started.
    host.starts = false;
    // Called directly with the posted command, as nothing here runs the commands the host keeps.
    book.SendDeleteRequest(static_cast<DeleteAddressEntryCommand&>(*host.posted[2]));
    // The host records the attempt even though it refuses to start it, so URL and body can still
    // be checked.
    ASSERT_EQ(host.started.size(), 1u);
    EXPECT_EQ(host.started[0].url + " " + host.started[0].body,
              "http://svc/delete_address_entry sid=S1&abid=ab7");
    // Failure, the code 999 and the report type 49, which is also the code of the delete operation
    // in the web operation table.
    EXPECT_THAT(host.reports, ElementsAre(ElementsAre(0, 999, 49)));

    // With no worker running the three methods return false, so the caller learns that its command
    // was not taken.
    host.worker_runs = false;
    EXPECT_FALSE(book.RequestAdd(typed));
    EXPECT_FALSE(book.RequestModify(typed));
    EXPECT_FALSE(book.RequestDelete("ab7"));
}

// The fields of one exported line, read as a reader of comma-separated files reads them: a field
// that starts with a quote runs to its closing quote, a doubled quote inside being one; the row
// ends at the first line break outside quotes. Nullopt when the text is not one row.
std::optional<std::vector<std::string>> ReadRow(const std::string& text) {
    // A row has at least one field, and each comma outside quotes adds another, so 24 commas make
    // 25 fields.
    std::vector<std::string> fields(1);
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // A quote opens a quoted field only while nothing has been read into it; one that turns up
        // later in a plain field makes the text invalid.
        if (c == '"' && fields.back().empty()) {
            for (++at;; ++at) {
                // The text ended inside quotes, so the closing quote is missing.
                if (at >= text.size()) {
                    return std::nullopt;
                }
                // A doubled quote yields one character and takes two steps, one here and one in
                // the loop header. This test must come before the one for a single quote, or the
                // first of the pair would end the field.
                if (text[at] == '"' && text.compare(at, 2, "\"\"") == 0) {
                    fields.back() += '"';
                    ++at;
                } else if (text[at] == '"') {
                    ++at;
                    break;
                } else {
                    fields.back() += text[at];
                }
            }
        } else if (c == ',') {
            fields.emplace_back();
            ++at;
        } else if (text.compare(at, std::string::npos, "\r\n") == 0) {
            // The line break has to be the very end of the text: anything after it fails the
            // comparison above and is taken for a stray break.
            return fields;
        } else if (c == '\r' || c == '\n' || c == '"') {
            return std::nullopt;
        } else {
            fields.back() += text[at++];
        }
    }
    // Reached when the text ends without a line break, or is empty.
    return std::nullopt;
}

TEST(AddressBookTest, AnExportLineHoldsTwentyFiveFieldsAndQuotesOnlyThoseThatNeedIt) {
    AddressBookEntry al = *Entry("ab1", "Bob", "Smith", "c1", "Al");
    al.linked_login = "bob";
    // "Al,Bob,Smith" has two commas and 22 follow, which makes 25 fields with the last 22 empty.
    // The id, the cid and the linked login are not exported.
    EXPECT_EQ(AddressExportLine(al), "Al,Bob,Smith" + std::string(22, ',') + "\r\n");

    struct Case {
        std::string title;
        std::string written;
    };
    // A comma, a double quote or a line break calls for quotes, and inner double quotes are
    // doubled; blanks and single quotes do not.
    const Case cases[] = {
        {"Paris, Texas", "\"Paris, Texas\""},
        {"He said \"hi\"", "\"He said \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"He said \"hi\",\nthen left", "\"He said \"\"hi\"\",\nthen left\""},
        {"plain 'text'", "plain 'text'"},
    };
    for (const Case& c : cases) {
        // The work title is the last field, so its written form stands right before the line break
        // and can be appended to the same prefix for every case.
        al.work.title = c.title;
        const std::string line = AddressExportLine(al);
        EXPECT_EQ(line, "Al,Bob,Smith" + std::string(22, ',') + c.written + "\r\n") << c.title;
        // Reading the line back shows that the title survives the trip unchanged, not just that it
        // is written as expected.
        const std::optional<std::vector<std::string>> row = ReadRow(line);
        ASSERT_TRUE(row.has_value()) << line;
        ASSERT_EQ(row->size(), 25u) << line;
        EXPECT_EQ(row->back(), c.title);
        EXPECT_EQ(row->front(), "Al");
    }
}

TEST(AddressBookTest, AMapLinkNamesTheBlockOfItsCodeAtItsProvider) {
    AddressBookEntry e;
    // Filled by position: three empty fields, then street, city, state, zip and country.
    // Reordering the block's fields would silently shift these values.
    e.home = {"", "", "", "12 Main St", "New York", "NY", "10001", "USA", "", "", "", ""};
    e.work.street = "1 Loop";
    e.work.city = "Cupertino";
    struct Case {
        int32_t code;
        const char* address;
    };
    // Codes 7044 to 7046 use the home block and 7055 the work block. A code without a map gives an
    // empty address. Parts that are empty still keep their separators, hence the three plus signs
    // after Cupertino.
    const Case cases[] = {
        {7044,
         "http://maps.yahoo.com/maps_result?addr=12+Main+St&csz=New%20York+NY+10001&"
         "country=USA"},
        {7045, "http://maps.google.com/maps?q=12+Main+St+New%20York+NY+10001+USA"},
        {7046,
         "http://www.mapquest.com/maps/map.adp?address=12%2bMain%2bSt&city=New%20York&"
         "state=NY&zipcode=10001&country=USA&zoom=9"},
        {7055, "http://maps.google.com/maps?q=1+Loop+Cupertino+++"},
        {0, ""},
        {7047, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapAddress(c.code, e), c.address) << c.code;
    }
    // A street cannot add a query field or leave the page's address.
    e.home.street = "1 A&q=x#y";
    // The first 42 characters end at the "%" that begins the encoded "#". The "&" and "=" have
    // become %26 and %3d by then, so the street stays inside the one query value.
    EXPECT_EQ(MapAddress(7045, e).substr(0, 42), "http://maps.google.com/maps?q=1+A%26q%3dx%");
}

}  // namespace
}  // namespace torvex
