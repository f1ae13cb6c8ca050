// The address book, phone book, stock and e-mail screens over stand-ins of the core, their pages
// read back with the page model.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "platform/message_box.h"
#include "platform/page_model.h"
#include "services/ui/address_book_screen.h"
#include "services/ui/email_screen.h"
#include "services/ui/phone_book_screen.h"
#include "services/ui/stock_screen.h"
#include "tests/support/shipped_templates_test.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The store and the contacts as the screens see them, and what they asked for.
class FakeBookCore : public PhoneBookCore {
public:
    // Follows the order of the map, which compares ids as text: "10", "100", "9".
    std::vector<AddressBookEntry> AddressEntries() override {
        std::vector<AddressBookEntry> out;
        for (const auto& [id, entry] : entries) {
            out.push_back(entry);
        }
        return out;
    }
    std::vector<ContactChoice> ContactChoices() override { return contacts; }
    bool RequestAddAddressEntry(const AddressBookEntry& entry) override {
        journal.push_back("add " + entry.first_name + " cid=" + entry.cid);
        // The result tells whether the request could be posted, not how it ended. The service's
        // answer comes later as an event, which tests send with Notify.
        return signed_in;
    }
    bool RequestModifyAddressEntry(const AddressBookEntry& entry) override {
        // Keeps the whole entry, because the journal line shows just a few of its fields.
        modified = entry;
        journal.push_back("modify " + entry.id + " " + entry.first_name + " cid=" + entry.cid +
                          " city=" + entry.home.city);
        return signed_in;
    }
    bool RequestDeleteAddressEntry(const std::string& id) override {
        journal.push_back("delete " + id);
        return signed_in;
    }
    std::optional<std::string> ChooseExportFile(platform::ChildWindow*,
                                                const std::string& title) override {
        journal.push_back("choose " + title);
        // The callback runs before the choice is returned, so a test can destroy the screen while
        // the chooser is still open.
        RunWhileOpen();
        return export_path;
    }
    uint32_t TrackMenu(const std::vector<platform::MenuItem>& items, int, int,
                       platform::ChildWindow*) override {
        // Notes the label of the second item; at() throws if the menu has fewer than two.
        journal.push_back("menu " + items.at(1).label);
        RunWhileOpen();
        return menu_choice;
    }
    void OpenLink(const std::string& address) override { journal.push_back("open " + address); }
    int32_t PhoneBookInitialGroup() override { return 0; }
    std::vector<PhoneBookRecord> CollectPhoneBookRecords(int32_t group) override {
        // Records exist for group 0 alone, which is also the group the screen is told to start
        // with.
        return group == 0 ? records : std::vector<PhoneBookRecord>{};
    }
    void CallNumber(const std::string& number) override { journal.push_back("call " + number); }

    // Returns a reference so that a test can fill in further fields. It stays valid when more
    // entries are added, since a std::map does not move its elements.
    AddressBookEntry& Add(const std::string& id, const std::string& first,
                          const std::string& last) {
        AddressBookEntry& entry = entries[id];
        entry.id = id;
        entry.first_name = first;
        entry.last_name = last;
        return entry;
    }

    std::map<std::string, AddressBookEntry> entries;
    std::vector<ContactChoice> contacts = {{"c1", "bob"}, {"c2", "carol"}};
    std::vector<PhoneBookRecord> records;
    std::vector<std::string> journal;
    AddressBookEntry modified;
    // Empty stands for a chooser the user cancelled.
    std::optional<std::string> export_path;
    // 0 stands for a menu dismissed without a choice.
    uint32_t menu_choice = 0;
    bool signed_in = true;
    // What the program's loop runs while the chooser or the menu is open.
    std::function<void()> while_open;

private:
    void RunWhileOpen() const {
        if (while_open) {
            while_open();
        }
    }
};

// Message boxes and the processing dialog recorded instead of shown.
template <class Base>
class Recorded : public Base {
public:
    using Base::Base;

    void ShowError(int32_t id) override { boxes.push_back("error " + std::to_string(id)); }
    void ShowInfo(int32_t id) override { boxes.push_back("info " + std::to_string(id)); }
    int AskYesNo(const std::string& text) override {
        boxes.push_back("ask " + text);
        // Each question is answered with yes, so a deletion goes on to its request without a user.
        return platform::kAnswerYes;
    }
    void ShowProcessing() override { boxes.push_back("processing"); }
    void HideProcessing() override { boxes.push_back("hide processing"); }
    // Marks the submission as asked for by the screen, but does not call OnSubmit; the test does
    // that with the field values it wants. The member is reached through this because the base
    // class is a template parameter.
    void SubmitForm(const std::string& form) override {
        boxes.push_back("submit " + form);
        this->submit_requested_ = 1;
    }
    void CloseFrame() override { boxes.push_back("close"); }

    std::vector<std::string> boxes;
};

class ContentScreensTest : public test::ShippedTemplatesTest {
protected:
    // Screens take their message texts from the loaded strings, so these come before any page is
    // built.
    void SetUp() override { LoadStrings(); }

    // Renders anew before parsing. Tests that check the page a link has just produced parse
    // PageText() directly instead.
    static platform::PageModel Page(Screen& screen) {
        screen.Render();
        return platform::PageModel::Parse(screen.PageText());
    }

    static std::vector<std::string> Links(const platform::PageModel& page,
                                          const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& link : page.links()) {
            if (link.starts_with(prefix)) {
                found.push_back(link);
            }
        }
        return found;
    }

    static std::string Value(const platform::PageModel& page, const std::string& form,
                             const std::string& field) {
        const platform::PageField* found = page.Field(page.FindField(form, field));
        // "(none)" distinguishes a field the form lacks from one whose value is empty.
        return found == nullptr ? "(none)" : found->value;
    }

    static std::vector<std::string> Selected(const platform::PageModel& page,
                                             const std::string& form, const std::string& field) {
        const platform::PageField* found = page.Field(page.FindField(form, field));
        return found == nullptr ? std::vector<std::string>{"(none)"} : found->selected;
    }

    // Delivers the service's answer to a request: b is 1 for success and 0 for failure, and the
    // payload is empty.
    static void Notify(Screen& screen, const std::string& name, uint32_t b) {
        platform::Payload payload;
        screen.OnEvent(name, 0, b, payload);
    }

    FakeBookCore book;
};

TEST_F(ContentScreensTest, TheAddressBookListsItsEntriesInIdOrderAndShowsTheFirst) {
    Recorded<AddressBookScreen> screen(book, Templates());
    EXPECT_EQ(screen.Width(), 750u);
    EXPECT_THAT(screen.Subscriptions(), ElementsAre("DELADDRESSENTRY", "ABCIDCHANGE",
                                                    "ADDADDRESSENTRYUI", "MODADDRESSENTRYUI"));
    platform::PageModel page = Page(screen);
    EXPECT_THAT(Links(page, "V:"), IsEmpty());
    // With no entry chosen, the heading ends right where the name would stand.
    EXPECT_THAT(screen.PageText(), HasSubstr("Contact Details for </h2>"));

    // The entries are added out of order so that the list shows its own sorting.
    book.Add("10", "Ann", "Ten");
    book.Add("9", "Nina", "Nine");
    book.Add("100", "<b>Hun</b>", "Dred").home = {
        "", "", "", "1 Elm", "Paris", "", "75", "FR", "http://x.test", "", "", ""};
    page = Page(screen);  // an empty book chose nobody, so the first entry is taken now
    // Ids are compared as text, so "100" stands before "9".
    EXPECT_THAT(Links(page, "V:"), ElementsAre("V:10", "V:100", "V:9"));
    EXPECT_EQ(screen.SelectedId(), "10");
    ASSERT_TRUE(screen.OnLink("V:100"));
    // Stored text is escaped on its way into the page, so a name with tags in it is shown and not
    // interpreted.
    EXPECT_THAT(screen.PageText(), HasSubstr("&lt;b&gt;Hun&lt;/b&gt;"));
    EXPECT_THAT(screen.PageText(), Not(HasSubstr("<b>Hun")));
    // An empty state keeps its blank: city, two blanks, zip, blank, country.
    EXPECT_THAT(screen.PageText(), HasSubstr("Paris  75 FR"));
    // The screen answers false to an ordinary web address and so leaves it to its caller. Such an
    // address has no menu of its own either.
    EXPECT_FALSE(screen.OnLink("http://x.test"));
    EXPECT_TRUE(screen.HasLinkMenu("HOME"));
    EXPECT_FALSE(screen.HasLinkMenu("http://x.test"));

    // The map menu opens the shown entry's map; a dismissed menu opens nothing.
    book.menu_choice = 32942;
    screen.ShowLinkMenu("HOME", 5, 5, nullptr);
    book.menu_choice = 0;
    screen.ShowLinkMenu("WORK", 5, 5, nullptr);
    // Both menus are noted, but just the first leads to a link. The blank in "1 Elm" ends up as
    // "%2b", and the empty state stays in the address as an empty parameter.
    EXPECT_THAT(book.journal,
                ElementsAre("menu Map It - Google",
                            "open http://www.mapquest.com/maps/map.adp?address=1%2bElm&"
                            "city=Paris&state=&zipcode=75&country=FR&zoom=9",
                            "menu Map It - Google"));
}

TEST_F(ContentScreensTest, TheAddressFormAddsAndChangesEntriesAndChecksTheNamesFirst) {
    Recorded<AddressBookScreen> screen(book, Templates());
    // Linked to contact c2, so that the change form further down has a contact to preselect.
    book.Add("1", "Al", "Smith").cid = "c2";
    ASSERT_TRUE(screen.OnLink("ADD"));
    platform::PageModel page = platform::PageModel::Parse(screen.PageText());
    EXPECT_EQ(Value(page, "addressbook", "HW"), "http://");
    EXPECT_EQ(Value(page, "addressbook", "F"), "");
    EXPECT_THAT(Selected(page, "addressbook", "ID"), ElementsAre(""));
    EXPECT_THAT(screen.PageText(), HasSubstr(">bob&nbsp;&nbsp;&nbsp;&nbsp;</option>"));

    // Pairs the submitted fields with the one box that must appear for them.
    struct Case {
        FormValues fields;
        const char* outcome;
    };
    // The first three rows each lack one of the three names and get that name's own error. In the
    // last, single blanks pass as names, and "NoNe" is read without regard to case as no contact.
    const Case cases[] = {
        {{{"F", ""}, {"L", "X"}, {"N", "x"}}, "error 10061"},
        {{{"F", "Jo"}, {"L", ""}, {"N", "x"}}, "error 10062"},
        {{{"F", "Jo"}, {"L", "X"}, {"N", ""}}, "error 10063"},
        {{{"F", " "}, {"L", " "}, {"N", " "}, {"ID", "NoNe"}}, "processing"},
    };
    for (const Case& c : cases) {
        screen.boxes.clear();
        screen.OnSubmit(c.fields);
        EXPECT_THAT(screen.boxes, ElementsAre(c.outcome));
    }
    // One request for four submissions: the refused ones did not get as far as the core. The
    // blanks are the first name and the separators around it, and the contact id is empty.
    EXPECT_THAT(book.journal, ElementsAre("add   cid="));

    // A change is filled from the stored entry and keeps its id.
    ASSERT_TRUE(screen.OnLink("E:1"));
    page = platform::PageModel::Parse(screen.PageText());
    EXPECT_EQ(Value(page, "addressbook", "F"), "Al");
    EXPECT_EQ(Value(page, "addressbook", "HW"), "");
    EXPECT_THAT(Selected(page, "addressbook", "ID"), ElementsAre("c2"));
    EXPECT_THAT(screen.PageText(),
                HasSubstr("Modify Address Book Entry for  &quot;Al Smith&quot;"));
    // Links the entry to the other contact and adds a home city; the id comes from the entry being
    // changed, as the form does not send it.
    screen.OnSubmit({{"F", "Al"}, {"L", "Smith"}, {"N", "al"}, {"ID", "c1"}, {"HC", "Rome"}});
    EXPECT_EQ(book.journal.back(), "modify 1 Al cid=c1 city=Rome");

    // Stored values that read like the form's placeholders show, and go back, as they are.
    AddressBookEntry& odd = book.Add("2", "Ed", ":L:");
    // These values look like the template's own markers. Were the template filled in several
    // passes, a value put in early, such as ":WT:", would be replaced by a later one, here "Boss".
    odd.nick_name = "ed";
    odd.home.street = ":WT:";
    odd.work.title = "Boss";
    odd.work.website = ":OPTION:";
    ASSERT_TRUE(screen.OnLink("E:2"));
    page = platform::PageModel::Parse(screen.PageText());
    EXPECT_EQ(Value(page, "addressbook", "HST"), ":WT:");
    EXPECT_EQ(Value(page, "addressbook", "WT"), "Boss");
    EXPECT_EQ(Value(page, "addressbook", "L"), ":L:");
    EXPECT_EQ(Value(page, "addressbook", "WW"), ":OPTION:");
    EXPECT_THAT(Selected(page, "addressbook", "ID"), ElementsAre(""));
    FormValues sent;
    // Collects the fields as the page itself would submit them, so the values make the full way
    // from store to form and back.
    for (const auto& [name, value] : platform::Submission(*page.FindForm("addressbook"), nullptr)) {
        sent[name] = value;
    }
    screen.OnSubmit(sent);
    EXPECT_EQ(book.modified.home.street, ":WT:");
    EXPECT_EQ(book.modified.work.title, "Boss");
    EXPECT_EQ(book.modified.last_name, ":L:");
    EXPECT_EQ(book.modified.work.website, ":OPTION:");
    ASSERT_TRUE(screen.OnLink("E:1"));

    // A failed answer keeps the form; a successful one shows the details again.
    screen.boxes.clear();
    Notify(screen, "MODADDRESSENTRYUI", 0);
    // The processing dialog goes away before the error is shown.
    EXPECT_THAT(screen.boxes, ElementsAre("hide processing", "error 10060"));
    // The form stays open after a failure so that the user can try again with what was typed.
    EXPECT_EQ(screen.CurrentMode(), AddressBookScreen::Mode::kModify);
    Notify(screen, "MODADDRESSENTRYUI", 1);
    EXPECT_EQ(screen.CurrentMode(), AddressBookScreen::Mode::kDetails);

    // Not signed in: the posters refuse and no processing dialog opens.
    book.signed_in = false;
    screen.boxes.clear();
    // The question comes first and is answered with yes; then the core refuses, and the error
    // takes the place of the processing dialog.
    screen.OnLink("D:1");
    // An id that is not in the book brings neither a question nor an error.
    screen.OnLink("D:404");
    EXPECT_THAT(
        screen.boxes,
        ElementsAre("ask Do you wish to delete [Al Smith] from your Address Book?", "error 10058"));
}

TEST_F(ContentScreensTest, TheExportWritesOneLinePerEntryWhereTheUserChose) {
    testing::TempFolder folder;
    Recorded<AddressBookScreen> screen(book, Templates());
    const std::string path = (folder.Path() / "book.txt").string();
    book.export_path = path;
    // The empty book goes first: it still creates the file, with nothing in it, and reports
    // success.
    for (bool with_entry : {false, true}) {
        if (with_entry) {
            AddressBookEntry& al = book.Add("1", "Bob", "Smith");
            al.nick_name = "Al";
            // The home site left as the add form starts it.
            al.home.website = "http://";
            al.work.website = "http://al.example";
        }
        screen.boxes.clear();
        ASSERT_TRUE(screen.OnLink("EXPORT"));
        std::ifstream in(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(text, with_entry ? "Al,Bob,Smith" + std::string(19, ',') + "http://al.example" +
                                         std::string(3, ',') + "\r\n"
                                   : "");
        EXPECT_THAT(screen.boxes, ElementsAre("info 10131"));
    }
    // The details show no site where there is none.
    screen.Render();
    EXPECT_THAT(screen.PageText(), HasSubstr("<a href=\"http://al.example\">"));
    EXPECT_THAT(screen.PageText(), Not(HasSubstr("<a href=\"http://\">")));
    // The folder does not exist, so the file cannot be opened and the export reports an error.
    book.export_path = (folder.Path() / "missing" / "book.txt").string();
    screen.boxes.clear();
    screen.OnLink("EXPORT");
    EXPECT_THAT(screen.boxes, ElementsAre("error 10057"));
    // Cancelling the chooser is no failure, so no box appears.
    book.export_path.reset();
    screen.boxes.clear();
    screen.OnLink("EXPORT");
    EXPECT_THAT(screen.boxes, IsEmpty());
}

TEST_F(ContentScreensTest, ThePhoneBookRowsCallTheirNumbersWithoutBlanks) {
    // Ann has no nickname and a number with blanks; Bob has a nickname, and his number stands in
    // another field. Both numbers must become links.
    book.records = {{"1", "", "Ann", "Lee", "", "555 01 02", "", "", ""},
                    {"2", "Bo", "Bob", "Ray", "bob", "", "", "7", ""}};
    // The entry that belongs to Bob's row, with a city that the phone book's form does not send.
    book.Add("2", "Bob", "Ray").home.city = "Kept";
    Recorded<PhoneBookScreen> screen(book, Templates());
    const platform::PageModel page = Page(screen);
    // The link carries the number as stored; the blanks are taken out when it is called.
    EXPECT_THAT(Links(page, "C:"), ElementsAre("C:555 01 02", "C:7"));
    EXPECT_THAT(screen.PageText(), HasSubstr("Ann&nbsp;Lee</b>"));
    EXPECT_THAT(screen.PageText(), HasSubstr("Bob&nbsp;Ray&nbsp;(Bo)</b>"));
    ASSERT_TRUE(screen.OnLink("C:555 01 02"));
    // A number of nothing but blanks is accepted as a link but dials nothing, as the journal at
    // the end shows.
    ASSERT_TRUE(screen.OnLink("C:   "));
    // The form's first field takes the keyboard once Edit (or Add) opens it, not with the list.
    EXPECT_THAT(screen.PageText(), Not(HasSubstr("autofocus")));
    ASSERT_TRUE(screen.OnLink("E:2"));
    EXPECT_THAT(screen.PageText(),
                HasSubstr("name=\"F\" maxlength=\"32\" value=\"Bob\" autofocus>"));
    // The submission has no city, so "Kept" has to come from the stored entry. A change that built
    // a new entry from the form alone would lose it.
    screen.OnSubmit({{"F", "Bob"}, {"L", "Ray"}, {"N", "Bo"}, {"ID", "none"}});
    EXPECT_THAT(book.journal, ElementsAre("call 5550102", "modify 2 Bob cid= city=Kept"));
}

// The portfolios as the stock screen sees them.
class FakePortfolioCore : public PortfolioCore {
public:
    std::vector<PortfolioView> CopyPortfolios() override { return portfolios; }
    // Compares names exactly, case included.
    bool PortfolioNameExists(const std::string& name) override {
        return std::any_of(portfolios.begin(), portfolios.end(),
                           [&](const PortfolioView& p) { return p.name == name; });
    }
    size_t CountPortfolioStocks(const std::string& name) override {
        for (const PortfolioView& p : portfolios) {
            if (p.name == name) {
                return p.stocks.size();
            }
        }
        // A name that is not found counts as a portfolio without stocks.
        return 0;
    }
    // Gives the same symbols for any name; the change form is expected to show them.
    std::string GetPortfolioSymbols(const std::string&) override { return "IBM,MSFT"; }
    bool RequestCreatePortfolio(const std::string& name, const std::string& stocks) override {
        journal.push_back("create " + name + " " + stocks);
        return true;
    }
    bool RequestChangePortfolio(const std::string& name, const std::string& stocks) override {
        journal.push_back("change " + name + " " + stocks);
        return true;
    }
    bool RequestDeletePortfolio(const std::string& name) override {
        journal.push_back("delete " + name);
        return true;
    }

    std::vector<PortfolioView> portfolios;
    std::vector<std::string> journal;
};

TEST_F(ContentScreensTest, TheStockFormRefusesWhatItMustAndSendsTheRest) {
    FakePortfolioCore core;
    Recorded<StockScreen> screen(core, Templates());
    platform::PageModel page = Page(screen);
    EXPECT_THAT(Links(page, "E:"), IsEmpty());
    // The form for a new portfolio is there even when none exists yet.
    EXPECT_NE(page.FindForm("managestock"), nullptr);

    // "Tech" holds one stock and "Big" holds 51, enough to be refused when it is changed.
    core.portfolios = {
        {"1", "Tech", {StockQuote{"IBM", "97.50", "", "", "", "", ""}}},
        {"2", "Big", std::vector<StockQuote>(51, StockQuote{"X", "", "", "", "", "", ""})}};
    page = Page(screen);
    // The links keep the core's order and are not sorted by name.
    EXPECT_THAT(Links(page, "E:"), ElementsAre("E:Tech", "E:Big"));
    EXPECT_THAT(screen.PageText(), HasSubstr("97.50"));

    struct Case {
        const char* edit;  // the portfolio being changed, or "" to create
        FormValues fields;
        const char* outcome;
    };
    // A new portfolio needs a name, at least one symbol and a name not yet taken. A change is sent
    // without T1, as the portfolio is known from the link. "Big" is turned down for its 51 stocks,
    // although the new list holds one symbol.
    const Case cases[] = {
        {"", {{"T1", ""}, {"S1", "IBM"}}, "error 10122"},
        {"", {{"T1", "New"}, {"S1", ""}}, "error 10140"},
        {"", {{"T1", "Tech"}, {"S1", "IBM"}}, "error 10123"},
        {"Big", {{"S1", "IBM"}}, "error 10124"},
        {"Tech", {{"S1", "IBM,AAPL"}}, "processing"},
        {"", {{"T1", "New"}, {"S1", "IBM"}}, "processing"},
    };
    for (const Case& c : cases) {
        // Each case opens its form anew, so none depends on the mode the one before it left.
        ASSERT_TRUE(
            screen.OnLink(std::string(c.edit).empty() ? "CREATE" : "E:" + std::string(c.edit)));
        // Cleared after the link, so just the submission's own box is compared.
        screen.boxes.clear();
        screen.OnSubmit(c.fields);
        EXPECT_THAT(screen.boxes, ElementsAre(c.outcome)) << c.edit;
    }
    // Of the six submissions, the two that passed the checks reached the core.
    EXPECT_THAT(core.journal, ElementsAre("change Tech IBM,AAPL", "create New IBM"));

    ASSERT_TRUE(screen.OnLink("E:Tech"));
    page = platform::PageModel::Parse(screen.PageText());
    EXPECT_EQ(page.Field(page.FindField("managestock", "S1"))->value, "IBM,MSFT");
    // The name cannot be edited during a change, and a disabled field is not part of a submission.
    EXPECT_TRUE(page.Field(page.FindField("managestock", "T1"))->disabled);
    ASSERT_TRUE(screen.OnLink("D:Tech"));
    // Deleting the portfolio being changed takes the screen back to creating a new one.
    EXPECT_TRUE(screen.CreateMode());
    EXPECT_EQ(core.journal.back(), "delete Tech");
}

// Contacts by CID and account id as the e-mail screen sees them.
class FakeEmailCore : public EmailCore {
public:
    std::optional<std::vector<std::string>> PickRecipients(platform::ChildWindow*) override {
        // Runs before the choice is returned, so a test can close the screen while the picker is
        // open.
        if (while_open) {
            while_open();
        }
        return picked;
    }
    std::string AccountIdOf(const std::string& cid) override {
        // A contact other than c1 and c2 has no account id, which stands for someone who cannot
        // get mail.
        return cid == "c1" ? "AID-B" : cid == "c2" ? "AID-C" : "";
    }
    std::string RecipientLabel(const std::string& aid) override {
        return aid == "AID-B" ? "Bob <B>(bob)," : "";
    }
    bool RequestSendEmail(const std::set<std::string>& to, const std::set<std::string>& cc,
                          const std::string& subject, const std::string& message) override {
        // Notes how many recipients there are, then the subject and the text. The line is added
        // even when the result is false, so signed-out attempts show up as well.
        sent.push_back(std::to_string(to.size()) + " " + std::to_string(cc.size()) + " " + subject +
                       " " + message);
        return signed_in;
    }

    std::optional<std::vector<std::string>> picked;
    std::vector<std::string> sent;
    bool signed_in = true;
    // What the program's loop runs while the picker is open.
    std::function<void()> while_open;
};

TEST_F(ContentScreensTest, TheMailKeepsWhatWasTypedWhileRecipientsChange) {
    FakeEmailCore core;
    Recorded<EmailScreen> screen(core, Templates());
    platform::Payload aid(std::make_unique<std::string>("AID-B"));
    screen.OnEvent("OPENEMAIL", 0, 0, aid);
    // The event's payload is the account id of the first recipient.
    EXPECT_THAT(screen.To(), ElementsAre("AID-B"));
    EXPECT_THAT(screen.PageText(), HasSubstr("value=\"Bob &lt;B&gt;(bob),\""));

    // c9 has no account id and must be left out of both lists.
    core.picked = std::vector<std::string>{"c1", "c2", "c9"};
    ASSERT_TRUE(screen.OnLink("CC"));
    // AID-B is already a recipient and is picked again; it still appears once.
    ASSERT_TRUE(screen.OnLink("TO"));
    EXPECT_THAT(screen.To(), ElementsAre("AID-B", "AID-C"));
    EXPECT_THAT(screen.Cc(), ElementsAre("AID-B", "AID-C"));
    // Adding recipients rebuilds the page, so the screen first submits the form to itself to save
    // what was typed. This submission fills the page and sends nothing; the next one is the
    // user's.
    screen.OnSubmit({{"sub", "Hi & bye"}, {"body", "<b>x</b>"}});  // asked for by the screen
    EXPECT_THAT(screen.PageText(), HasSubstr("&lt;b&gt;x&lt;/b&gt;</textarea>"));
    EXPECT_TRUE(core.sent.empty());

    screen.boxes.clear();
    screen.OnSubmit({{"sub", "Hi & bye"}, {"body", "text"}});
    // Subject and text go out as typed; the escaping is for the page alone.
    EXPECT_THAT(core.sent, ElementsAre("2 2 Hi & bye text"));
    EXPECT_THAT(screen.boxes, ElementsAre("processing"));
    // While the mail is on its way a new recipient does not replace it.
    platform::Payload other(std::make_unique<std::string>("AID-C"));
    screen.OnEvent("OPENEMAIL", 0, 0, other);
    EXPECT_THAT(screen.To(), ElementsAre("AID-B", "AID-C"));
    Notify(screen, "SENDEMAIL", 1);
    // Success takes down the dialog, reports it and then closes the window.
    EXPECT_THAT(screen.boxes, ElementsAre("processing", "hide processing", "info 10391", "close"));
}

// A mail with no one to go to (a transcript from a group conversation) says so and sends nothing.
TEST_F(ContentScreensTest, AMailWithoutRecipientsIsRefusedWithAMessage) {
    FakeEmailCore core;
    Recorded<EmailScreen> screen(core, Templates());
    platform::Payload transcript(std::make_unique<std::string>("Alice said:\r\nhello"));
    // Fills in the text but names no recipient.
    screen.OnEvent("EMAILDATA", 0, 0, transcript);
    screen.OnSubmit({{"sub", "Notes"}, {"body", "Alice said:\r\nhello"}});
    EXPECT_THAT(screen.boxes, ElementsAre("error 10378"));
    // The box is recorded by its number alone, so this makes sure that a text belongs to it.
    EXPECT_NE(GetString(10378), "");
    EXPECT_TRUE(core.sent.empty());
    EXPECT_THAT(screen.PageText(), HasSubstr(">Alice said:\r\nhello</textarea>"));
}

TEST_F(ContentScreensTest, ARefusedOrUnsentMailSaysSoAndKeepsItsRecipientsSubjectAndText) {
    FakeEmailCore core;
    Recorded<EmailScreen> screen(core, Templates());
    platform::Payload aid(std::make_unique<std::string>("AID-B"));
    screen.OnEvent("OPENEMAIL", 0, 0, aid);
    platform::Payload transcript(std::make_unique<std::string>("Alice said:\r\nhello & bye"));
    // A transcript that arrives after the recipient adds the text and leaves the recipient in
    // place.
    screen.OnEvent("EMAILDATA", 0, 0, transcript);
    EXPECT_THAT(screen.PageText(), HasSubstr(">Alice said:\r\nhello &amp; bye</textarea>"));

    // The service refuses: the box says so, and the form still holds the mail.
    screen.OnSubmit({{"sub", "Notes"}, {"body", "Alice said:\r\nhello & bye"}});
    // 0 is a refusal by the service, after the request itself had been posted.
    Notify(screen, "SENDEMAIL", 0);
    EXPECT_THAT(screen.boxes, ElementsAre("processing", "hide processing", "error 10373"));
    const platform::PageModel page = platform::PageModel::Parse(screen.PageText());
    // Read back from the page, not from the screen's members, as the page is what the user would
    // send again.
    EXPECT_EQ(Value(page, "email", "sub"), "Notes");
    EXPECT_EQ(Value(page, "email", "to"), "Bob <B>(bob),");
    EXPECT_THAT(screen.PageText(), HasSubstr(">Alice said:\r\nhello &amp; bye</textarea>"));
    EXPECT_THAT(screen.To(), ElementsAre("AID-B"));

    // Signed out: nothing goes, the box says why, and no processing dialog waits for an answer.
    core.signed_in = false;
    screen.boxes.clear();
    screen.OnSubmit({{"sub", "Notes"}, {"body", "again"}});
    // A request that could not be posted shows its own error, with no dialog before it.
    EXPECT_THAT(screen.boxes, ElementsAre("error 10374"));

    // Sent again once signed in, it says so and closes.
    core.signed_in = true;
    screen.boxes.clear();
    screen.OnSubmit({{"sub", "Notes"}, {"body", "again"}});
    Notify(screen, "SENDEMAIL", 1);
    EXPECT_THAT(screen.boxes, ElementsAre("processing", "hide processing", "info 10391", "close"));
    // The refused, the signed-out and the successful attempt each left a line, with the one
    // recipient kept throughout.
    EXPECT_THAT(core.sent, ElementsAre("1 0 Notes Alice said:\r\nhello & bye", "1 0 Notes again",
                                       "1 0 Notes again"));
}

// The session's or the program's end closes a screen's window while its menu, file chooser or
// contact picker is open: what the user then chose is dropped, and nothing of the screen is
// touched once the loop returns.
TEST_F(ContentScreensTest, AScreenClosedWhileItsMenuChooserOrPickerIsOpenActsOnNothing) {
    testing::TempFolder folder;
    const std::string path = (folder.Path() / "book.txt").string();
    // A full address, so that the map menu would have something to open.
    book.Add("100", "Ann", "Ten").home = {"",   "",   "", "1 Elm", "Paris", "",
                                          "75", "FR", "", "",      "",      ""};
    book.export_path = path;
    // The menu, the chooser and the picker are all given a real choice. If a screen still acted on
    // it, a link or a file would show that.
    book.menu_choice = 32942;
    FakeEmailCore mail;
    mail.picked = std::vector<std::string>{"c1"};
    // Each case makes its own screen and names the action that opens the menu, chooser or picker.
    const struct {
        const char* name;
        std::function<std::unique_ptr<Screen>()> open;
        std::function<void(Screen&)> act;
    } cases[] = {
        {"map menu",
         [&] { return std::make_unique<Recorded<AddressBookScreen>>(book, Templates()); },
         [](Screen& screen) { screen.ShowLinkMenu("HOME", 5, 5, nullptr); }},
        {"export chooser",
         [&] { return std::make_unique<Recorded<AddressBookScreen>>(book, Templates()); },
         [](Screen& screen) { screen.OnLink("EXPORT"); }},
        {"recipient picker",
         [&] { return std::make_unique<Recorded<EmailScreen>>(mail, Templates()); },
         [](Screen& screen) { screen.OnLink("TO"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        book.journal.clear();
        // A new screen for each case, since the one before it has been destroyed.
        std::unique_ptr<Screen> screen = c.open();
        // Rendering picks the first entry, which the map menu needs.
        screen->Render();
        // Destroys the screen while its own method is still running, as closing the window would.
        // After that, the method must not touch any member.
        book.while_open = [&] { screen.reset(); };
        mail.while_open = book.while_open;
        c.act(*screen);
        // Shows that the callback did run; otherwise the checks below would prove nothing.
        EXPECT_EQ(screen, nullptr);
        // Neither a map nor a file followed the choice.
        EXPECT_THAT(book.journal, Each(Not(StartsWith("open "))));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

}  // namespace
}  // namespace torvex
