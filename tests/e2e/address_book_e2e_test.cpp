// The address book, the phone book, e-mail and stock portfolios of the real program in their
// windows, against the local service: alice adds an entry, changes it, finds it in the phone
// book, exports it to a file and deletes it; she mails bob, and she keeps two portfolios whose
// quotes show. What each request carried is read back from the service.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "tests/e2e/form_steps.h"
#include "tests/e2e/menu_steps.h"
#include "tests/e2e/picker_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"
#include "tools/local_service/form_fields.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The list's Delete links.
constexpr uint32_t kDeleteRed = 0xB3403A;

// Keeps the window as e2e_content_<step>.png once the display shows its page's header and what
// `shown` looks for: a copy paints a new page some time after it has traced it.
void KeepWindowPicture(
    const driver::ShownWindow& window, const std::string& step,
    const std::function<bool()>& shown = [] { return true; }) {
    // Into the window's empty lower right corner, so that no tooltip covers what it shows: the
    // keyboard follows the pointer, and keys typed next are still for the window.
    driver::MovePointer({window.area.right - 4, window.area.bottom - 4});
    EXPECT_TRUE(driver::RunUntil(
        [&] { return driver::FindColour(window.area, kHeaderBlue).has_value() && shown(); }, 30s))
        << step << ": the window did not show its page";
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        window.area, test::ArtifactPath("e2e_content_" + step + ".png").string()));
}

// Keeps a box as e2e_content_<step>.png once its text is painted.
void KeepBoxPicture(const driver::ShownWindow& box, const std::string& step) {
    EXPECT_TRUE(driver::RunUntil(
        [&] { return driver::FindColour(box.area, 0x000000, 0x60).has_value(); }, 30s))
        << step << ": the box showed no text";
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        box.area, test::ArtifactPath("e2e_content_" + step + ".png").string()));
}

// The keys of an added entry after "sid" and the account's "aid" (or a changed one's "abid").
const std::vector<std::string> kEntryKeys = {
    "cid",         "FirstName", "LastName",    "NickName",   "HomePhone", "HomeCell",  "HomeFax",
    "WorkPhone",   "WorkCell",  "WorkFax",     "HomeStreet", "HomeCity",  "HomeState", "HomeZip",
    "HomeCountry", "HomeEmail", "HomeWebsite", "WorkStreet", "WorkCity",  "WorkState", "WorkZip",
    "WorkCountry", "WorkEmail", "WorkWebsite", "WorkName",   "WorkTitle"};

std::vector<std::string> EntryKeys(const std::string& second) {
    std::vector<std::string> keys = {"sid", second};
    keys.insert(keys.end(), kEntryKeys.begin(), kEntryKeys.end());
    return keys;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Alice alone, signed in, her main window in the left column.
void StartAlice(RunningCopy& alice) {
    alice.RememberSignIn("alice", "secret1");
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("MAINTOP", "<b>Online</b>"); }, 60s))
        << alice.Page("MAINVIEW") << "\n"
        << alice.LogTail();
    ASSERT_TRUE(driver::RunUntil([&] { return alice.MainWindow().has_value(); }, 30s));
}

// Alice and bob in each other's lists.
using AddressBookE2eTest = ScenarioTest;

TEST_F(AddressBookE2eTest, AnEntryIsAddedChangedFoundExportedAndDeleted) {
    ASSERT_NO_FATAL_FAILURE(StartAlice(alice));

    // Address Book, from Activity's Personalize.
    const std::optional<driver::ShownWindow> book = OpenActivitySubmenuEntry(
        alice, "Personalize", "Address Book", "01_activity_menu", {kColumnWidth + 10, 0},
        [&] { return alice.Shows("ADDRESSBOOK", "Contact Details for"); });
    ASSERT_TRUE(book.has_value()) << "the address book did not open";
    // Below the frame's menu bar the page's header, then the list on the left and the details
    // or the form on the right.
    const platform::Rect list{book->area.left, book->area.top + 100, book->area.left + 270,
                              book->area.bottom};
    const platform::Rect content{book->area.left + 280, book->area.top + 100, book->area.right - 10,
                                 book->area.bottom - 10};
    const auto form_shown = [&] { return alice.Shows("ADDRESSBOOK", "name=\"F\""); };
    // What the display shows: the list's rows, each with its Delete link, and the details or the
    // form, whose fields alone are framed in their blue.
    const auto painted = [&](bool rows, bool form) {
        return [&, rows, form] {
            return driver::FindColour(list, kDeleteRed, 24).has_value() == rows &&
                   driver::FindColour(content, kFormBorder).has_value() == form;
        };
    };

    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*book, "01_book_empty", painted(false, false)));

    // The form's first field takes the keyboard as the page shows.
    const auto first_field_focused = [&] {
        return alice.FieldFocused("ADDRESSBOOK", "addressbook", "F");
    };

    // The header's Add a Contact; the names, typed at once, then Enter, which sends the form as
    // its Ok button does.
    ASSERT_TRUE(alice.ClickElement("ADDRESSBOOK", "a[href=ADD]", form_shown))
        << alice.Page("ADDRESSBOOK");
    ASSERT_TRUE(driver::RunUntil(first_field_focused, 30s)) << alice.Page("ADDRESSBOOK");
    ASSERT_TRUE(driver::TypeText("Robert\tSmith\tBob"));
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*book, "02_book_typed", painted(false, true)));
    ASSERT_TRUE(driver::TypeText("\r"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return !form_shown() && alice.Shows("ADDRESSBOOK", ">Robert Smith</a>") &&
                   alice.Shows("ADDRESSBOOK", ">Bob<");
        },
        30s))
        << alice.Page("ADDRESSBOOK") << alice.Page("ADDRESSBOOK.box");
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*book, "03_book_added", painted(true, false)));

    // Its Edit link; four fields on from the first name, where the keys start at once (last, nick,
    // the linked contact), is the home phone, and Enter there sends the change.
    ASSERT_TRUE(alice.ClickElement("ADDRESSBOOK", "a[class=edit]", [&] {
        return alice.Shows("ADDRESSBOOK", "value=\"Robert\"") && form_shown() &&
               first_field_focused();
    })) << alice.Page("ADDRESSBOOK");
    ASSERT_TRUE(driver::TypeText("\t\t\t\t555 0100\r"));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return !form_shown() && alice.Shows("ADDRESSBOOK", ">555 0100<"); }, 30s))
        << alice.Page("ADDRESSBOOK") << alice.Page("ADDRESSBOOK.box");
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*book, "04_book_changed", painted(true, false)));

    // Phone Book, the next entry: it opens on the keys of R, with the entry's number to call.
    const std::optional<driver::ShownWindow> phones = OpenActivitySubmenuEntry(
        alice, "Personalize", "Phone Book", "05_activity_menu", {870, 399},
        [&] { return alice.Shows("PHONEBOOK", "Robert&nbsp;Smith&nbsp;(Bob)"); });
    ASSERT_TRUE(phones.has_value()) << "the phone book did not open: " << alice.Page("PHONEBOOK");
    EXPECT_TRUE(alice.Shows("PHONEBOOK", "href=\"C:555 0100\"")) << alice.Page("PHONEBOOK");
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*phones, "05_phone_book"));

    // Its header's Add: the form's first name takes what is typed at once. The form is left
    // unsent.
    ASSERT_TRUE(alice.ClickElement("PHONEBOOK", "a[href=ADD]", [&] {
        return alice.FieldFocused("PHONEBOOK", "phonebook", "F");
    })) << alice.Page("PHONEBOOK");
    ASSERT_TRUE(driver::TypeText("Ann"));
    EXPECT_TRUE(driver::RunUntil(
        [&] { return alice.ElementOnScreen("PHONEBOOK", "input[name=F][typed=Ann]").has_value(); },
        20s))
        << "the phone book's first field did not take the keys";
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*phones, "05_phone_book_typed"));

    // The header's Export, into a file chosen in the desktop's chooser.
    testing::TempFolder folder;
    const std::filesystem::path exported = folder.Path() / "book.txt";
    const std::vector<driver::ShownWindow> before_chooser = alice.Windows();
    std::optional<driver::ShownWindow> chooser;
    ASSERT_TRUE(alice.ClickElement("ADDRESSBOOK", "a[href=EXPORT]", [&] {
        return (chooser = alice.NewWindow(before_chooser)).has_value();
    })) << "the file chooser did not open";
    driver::Settle();
    ASSERT_NO_FATAL_FAILURE(alice.ChooseInChooser(
        *chooser, exported.string(),
        [&] { return alice.Page("ADDRESSBOOK.box") == "Export Complete."; },
        "content_06_export_chooser"))
        << alice.Page("ADDRESSBOOK.box");
    // The nick, first and last name and the home phone, and every other field empty, the two web
    // sites left as the form starts them too: 25 fields.
    EXPECT_EQ(ReadFile(exported), "Bob,Robert,Smith,555 0100" + std::string(21, ',') + "\r\n");
    std::optional<driver::ShownWindow> done_box;
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            done_box = alice.NewWindow(before_chooser);
            return done_box && done_box->id != chooser->id;
        },
        20s));
    KeepBoxPicture(*done_box, "07_exported");
    ASSERT_TRUE(alice.AnswerBox("OK")) << "the box's OK did not close it";
    ASSERT_TRUE(driver::RunUntil([&] { return !alice.NewWindow(before_chooser); }, 20s));

    // Its Delete link asks first; the box's Yes takes it out.
    const std::vector<driver::ShownWindow> before_box = alice.Windows();
    ASSERT_TRUE(alice.ClickElement("ADDRESSBOOK", "a[class=delete]", [&] {
        return alice.Page("ADDRESSBOOK.box") ==
               "Do you wish to delete [Robert Smith] from your Address Book?";
    })) << alice.Page("ADDRESSBOOK.box");
    std::optional<driver::ShownWindow> question;
    ASSERT_TRUE(driver::RunUntil(
        [&] { return (question = alice.NewWindow(before_box)).has_value(); }, 20s));
    KeepBoxPicture(*question, "08_delete_question");
    ASSERT_TRUE(alice.AnswerBox("Yes")) << "the box's Yes did not close it";
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return !alice.Shows("ADDRESSBOOK", "href=\"D:") &&
                   !alice.Shows("PHONEBOOK", "Robert&nbsp;Smith");
        },
        30s))
        << alice.Page("ADDRESSBOOK");
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*book, "09_book_deleted", painted(false, false)));

    // What the service took: 28 pairs for the addition and the change, 2 for the deletion.
    const std::vector<std::string> added = BodiesOf(service, "add_address_entry");
    const std::vector<std::string> changed = BodiesOf(service, "modify_address_entry");
    const std::vector<std::string> deleted = BodiesOf(service, "delete_address_entry");
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(changed.size(), 1u);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(KeysOf(added[0]), EntryKeys("aid"));
    EXPECT_EQ(ValueOf(added[0], "NickName"), "Bob");
    EXPECT_EQ(ValueOf(added[0], "HomeWebsite"), "http://");
    EXPECT_EQ(KeysOf(changed[0]), EntryKeys("abid"));
    EXPECT_EQ(ValueOf(changed[0], "HomePhone"), "555 0100");
    EXPECT_EQ(KeysOf(deleted[0]), (std::vector<std::string>{"sid", "abid"}));
    EXPECT_EQ(ValueOf(deleted[0], "abid"), ValueOf(changed[0], "abid"));
    // The service holds no entry of hers any more: the eighth of her counts.
    std::istringstream counts(service.ControlGet("counts?login=alice"));
    const std::vector<int> numbers{std::istream_iterator<int>(counts), {}};
    ASSERT_GE(numbers.size(), 8u);
    EXPECT_EQ(numbers[7], 0);
}

TEST_F(AddressBookE2eTest, AMailGoesToBobsAddress) {
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));

    // Send Email, from Activity's Communicate.
    const std::optional<driver::ShownWindow> mail = OpenActivitySubmenuEntry(
        alice, "Communicate", "Send Email", "10_activity_menu", {kColumnWidth + 10, 0},
        [&] { return alice.Shows("EMAIL", "name=\"email\""); });
    ASSERT_TRUE(mail.has_value()) << "the mail did not open";
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*mail, "10_mail"));

    // The To row's Choose link opens the picker; bob, the only contact online, is picked.
    const std::vector<driver::ShownWindow> before_picker = alice.Windows();
    std::optional<driver::ShownWindow> picker;
    ASSERT_TRUE(alice.ClickElement("EMAIL", "a[href=TO]", [&] {
        return (picker = alice.NewWindow(before_picker)).has_value();
    }));
    ASSERT_NO_FATAL_FAILURE(PickEveryOnlineContact(alice, *picker, "content_11_mail"));
    ASSERT_TRUE(
        driver::RunUntil([&] { return alice.Shows("EMAIL", "value=\"Bob Baker(bob),\""); }, 30s))
        << alice.Page("EMAIL");

    // Into the subject, the third field, then on with Tab to the message and to Send, which Space
    // presses: keys alone, as the page takes keys and clicks in separate queues, so a click
    // could overtake the keys typed before it.
    const std::optional<platform::Rect> message = alice.FindElement("EMAIL", "textarea[name=body]");
    ASSERT_TRUE(message.has_value());
    ASSERT_NO_FATAL_FAILURE(alice.FocusField("EMAIL", "email", "sub"));
    ASSERT_TRUE(driver::TypeText("Lunch\tSee you at noon & bring the plans."));
    // Kept once the end of the message shows in its first line.
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*mail, "12_mail_typed", [&] {
        return driver::FindColour(
                   {message->left + 220, message->top + 4, message->right, message->top + 30},
                   0x1D2433, 0x40)
            .has_value();
    }));
    ASSERT_TRUE(driver::TypeText("\t "));

    // Sent, a box says so and the screen closes after its Ok; the service took bob's account as
    // the one address.
    const std::string bob_aid = service.ControlGet("aid?login=bob");
    const std::string alice_aid = service.ControlGet("aid?login=alice");
    ASSERT_TRUE(driver::RunUntil([&] { return BodiesOf(service, "send_email").size() == 1; }, 30s));
    const std::string body = BodiesOf(service, "send_email")[0];
    EXPECT_EQ(KeysOf(body),
              (std::vector<std::string>{"sid", "SMTPServer", "FromAddress", "ToAddress",
                                        "CcAddress", "Subject", "EmailMessage", "tid"}));
    EXPECT_EQ(ValueOf(body, "FromAddress"), alice_aid);
    EXPECT_EQ(ValueOf(body, "ToAddress"), bob_aid + ",");
    EXPECT_EQ(ValueOf(body, "CcAddress"), "");
    EXPECT_EQ(ValueOf(body, "Subject"), "Lunch");
    EXPECT_EQ(ValueOf(body, "EmailMessage"), "See you at noon & bring the plans.");
    ASSERT_TRUE(driver::RunUntil(
        [&] { return alice.Page("EMAIL.box") == "Your Email has been Sent"; }, 30s))
        << alice.Page("EMAIL.box");
    // The box, over the processing window that waits for it to close.
    const std::optional<driver::ShownWindow> sent_box = alice.WindowWithButton("OK");
    ASSERT_TRUE(sent_box.has_value()) << "no box showed";
    KeepBoxPicture(*sent_box, "13_mail_sent_box");
    ASSERT_TRUE(alice.AnswerBox("OK")) << "the box's OK did not close it";
    EXPECT_TRUE(driver::RunUntil(
        [&] {
            const std::vector<driver::ShownWindow> shown = alice.Windows();
            return std::none_of(shown.begin(), shown.end(),
                                [&](const auto& window) { return window.id == mail->id; });
        },
        30s))
        << "the mail's window stayed open";
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("content_13_mail_sent"));
}

TEST_F(AddressBookE2eTest, TwoPortfoliosShowTheirQuotes) {
    ASSERT_NO_FATAL_FAILURE(StartAlice(alice));

    // Stocks, from Personalize.
    const std::optional<driver::ShownWindow> stocks = OpenActivitySubmenuEntry(
        alice, "Personalize", "Stocks", "14_activity_menu", {kColumnWidth + 10, 0},
        [&] { return alice.Shows("STOCK", "name=\"managestock\""); });
    ASSERT_TRUE(stocks.has_value()) << "the stocks did not open";
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*stocks, "14_stocks_empty"));

    // Each portfolio: its name into the first field, then on with Tab to its symbols and to the
    // form's Ok, which Space presses. The form stays below the tables.
    const auto create = [&](const std::string& name, const std::string& symbols,
                            const std::string& shown) {
        ASSERT_NO_FATAL_FAILURE(alice.FocusField("STOCK", "managestock", "T1"));
        ASSERT_TRUE(driver::TypeText(name + "\t" + symbols + "\t "));
        ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("STOCK", shown); }, 30s))
            << alice.Page("STOCK") << alice.Page("STOCK.box");
    };
    ASSERT_NO_FATAL_FAILURE(create("Index", "^DJI,IBM", "href=\"E:Index\""));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("STOCK", "2/6/2007 4:00PM"); }, 30s))
        << alice.Page("STOCK");
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*stocks, "15_stocks_index"));
    ASSERT_NO_FATAL_FAILURE(create("Tech", "IBM", "href=\"E:Tech\""));
    ASSERT_TRUE(
        driver::RunUntil([&] { return BodiesOf(service, "/d/quotes.xml").size() >= 2; }, 30s));
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*stocks, "16_stocks_both"));

    // Both portfolios asked for; IBM once, ^DJI as the service's address needs it.
    EXPECT_EQ(BodiesOf(service, "/d/quotes.xml").back(), "f=sl1d1t1c1ohgv&e=xml&s=%5EDJI,IBM,");
    const std::vector<std::string> created = BodiesOf(service, "create_portfolio");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(KeysOf(created[0]),
              (std::vector<std::string>{"sid", "aid", "portfolioname", "stocks"}));
    EXPECT_EQ(ValueOf(created[0], "stocks"), "^DJI,IBM,");
    // Every stock shows a quote.
    EXPECT_FALSE(alice.Shows("STOCK", "N/A")) << alice.Page("STOCK");
}

}  // namespace
}  // namespace torvex
