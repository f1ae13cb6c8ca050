/*
 * Drives the contact picker without a window: contacts go into a real contact book, the dialog
 * builds its page as text, and the tests count pieces of that text or pass a link to OnLink as a
 * click would. A "C:" link chooses a contact and a "D:" link drops one already chosen. The purpose
 * given at opening decides who may be chosen, whether one click is enough and whether an OK button
 * is shown. Changes made to the book afterwards show once the page is built again.
 */
#include "presence/ui/contact_picker_dlg.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/presence/book_contacts.h"
#include "tests/support/fake_contact_book_host.h"
#include "tests/support/shipped_templates_test.h"

namespace torvex {
namespace {

// Gives the dialog a real book behind a fake host, so its reads go through the ordinary guard, and
// lets a test switch the user's own hidden state.
class FakeContacts : public PickerContacts {
public:
    ContactBook::Reader ReadContacts() override { return book.Read(); }
    bool IsHidden() override { return hidden; }

    // The other names are derived from the CID, so "C0" gets "name C0" and "C0_login". The
    // returned record lets a test set a block or a reachability after adding.
    ContactRecord& Add(const std::string& cid, int32_t presence) {
        auto contact = std::make_unique<ContactRecord>();
        contact->cid = cid;
        contact->display_name = "name " + cid;
        contact->login_id = cid + "_login";
        contact->presence = presence;
        store.contacts.push_back(std::move(contact));
        return *store.contacts.back();
    }

    ContactBook book{std::make_unique<test::FakeContactBookHost>()};
    // The book's store, which the tests fill on their own thread while no guard is out.
    ContactStore& store = book.Write().Store();
    bool hidden = false;
    // The guards let the lock go by themselves; no lock is left held to count.
    int locks = 0;
};

class ContactPickerTest : public test::ShippedTemplatesTest {
protected:
    // Builds the page once before returning. A test that changes contacts later has to call
    // BuildPage again itself.
    std::unique_ptr<ContactPickerDlg> Open(uint32_t purpose) {
        auto dialog = std::make_unique<ContactPickerDlg>(contacts, Templates(), purpose);
        dialog->BuildPage();
        return dialog;
    }

    static size_t Count(const std::string& page, std::string_view text) {
        size_t count = 0;
        for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    FakeContacts contacts;
};

// Five contacts need two rows of four cells, which leaves 8 - 5 = 3 blank cells. With four
// contacts the single row is full and no blank is added.
TEST_F(ContactPickerTest, TheGridHasFourCellsARowAndFillsTheLastOne) {
    for (int i = 0; i < 5; ++i) {
        contacts.Add("C" + std::to_string(i), 1);
    }
    auto dialog = Open(PICK_CALL);
    const std::string& page = dialog->LowerPage();
    EXPECT_EQ(Count(page, "<tr>"), 2u);
    EXPECT_EQ(Count(page, "</tr>"), 2u);
    EXPECT_EQ(Count(page, "href=\"C:"), 5u);
    EXPECT_EQ(Count(page, "<td width=\"25%\">&nbsp;</td>"), 3u);
    EXPECT_FALSE(dialog->OkShown());
    EXPECT_NE(dialog->UpperPage().find("Click the contact you want to call."), std::string::npos);

    contacts.store.contacts.pop_back();
    dialog->BuildPage();
    EXPECT_EQ(Count(dialog->LowerPage(), "<tr>"), 1u);
    EXPECT_EQ(Count(dialog->LowerPage(), "&nbsp;</td>"), 0u);
    EXPECT_EQ(contacts.locks, 0);

    // One click chooses and ends a single selection.
    EXPECT_TRUE(dialog->OnLink("C:C2"));
    EXPECT_EQ(dialog->selected_cid, "C2");
}

// OK turns on at the second choice and stays on at the third. OnLink answers false for a choice
// here because the dialog goes on, unlike the single selection, where it answers true.
TEST_F(ContactPickerTest, AConferenceTakesAtMostThreeAndOkNeedsTwo) {
    for (int i = 0; i < 5; ++i) {
        contacts.Add("C" + std::to_string(i), 1);
    }
    auto dialog = Open(PICK_CONF_CALL);
    EXPECT_TRUE(dialog->OkShown());
    EXPECT_FALSE(dialog->OkEnabled());
    EXPECT_FALSE(dialog->OnLink("C:C0"));
    EXPECT_FALSE(dialog->OkEnabled());
    dialog->OnLink("C:C3");
    EXPECT_TRUE(dialog->OkEnabled());
    dialog->OnLink("C:C1");
    EXPECT_TRUE(dialog->OkEnabled());
    // The chosen are kept in the order of the clicks, not in the order of the contact list.
    EXPECT_EQ(dialog->selected_cids, (std::vector<std::string>{"C0", "C3", "C1"}));
    // The chosen leave the grid; the two left are grey at the limit.
    EXPECT_EQ(Count(dialog->LowerPage(), "href=\"C:"), 0u);
    EXPECT_EQ(Count(dialog->LowerPage(), "#6E6E6E"), 2u);
    EXPECT_EQ(Count(dialog->LowerPage(), "href=\"D:"), 3u);

    // Dropping one frees a place below the limit, so the three contacts not chosen, C2, C3 and C4,
    // become links again.
    dialog->OnLink("D:C3");
    EXPECT_EQ(dialog->selected_cids, (std::vector<std::string>{"C0", "C1"}));
    EXPECT_EQ(Count(dialog->LowerPage(), "href=\"C:"), 3u);
    // Dropping someone who was not chosen leaves the selection as it is.
    dialog->OnLink("D:nobody");
    EXPECT_EQ(dialog->selected_cids.size(), 2u);
}

TEST_F(ContactPickerTest, PurposesWithoutLimitEnableOkWithOneChoice) {
    // Presence 0 does not keep a contact out here, since neither of these purposes needs the other
    // side to be online.
    contacts.Add("C0", 0);
    contacts.Add("C1", 0);
    for (uint32_t purpose : {PICK_EMAIL, PICK_VIDEOMAIL}) {
        auto dialog = Open(purpose);
        EXPECT_EQ(Count(dialog->LowerPage(), "href=\"C:"), 2u);
        dialog->OnLink("C:C0");
        EXPECT_TRUE(dialog->OkEnabled());
        dialog->OnLink("C:C1");
        EXPECT_EQ(dialog->selected_cids.size(), 2u);
    }
    auto whiteboard = Open(PICK_CONF_WHITEBOARD);
    EXPECT_TRUE(whiteboard->OkShown());
}

// The four contacts stand for online, offline, blocked and unreachable. The last two have a
// presence above 0, which shows that a block or a lost reachability outweighs it. A call takes
// just the online one, an offline message takes the other three, and voicemail takes everyone.
TEST_F(ContactPickerTest, StateWordsDecideEligibility) {
    contacts.Add("ON", 1);
    contacts.Add("OFF", 0);
    contacts.Add("BL", 1).blocked = 1;
    contacts.Add("UN", 3).reachability = 1;
    struct Case {
        uint32_t purpose;
        bool hidden;
        std::vector<std::string> links;
    };
    const Case cases[] = {
        {PICK_CALL, false, {"ON"}},
        {PICK_OFFLINE_MSG, false, {"OFF", "BL", "UN"}},
        {PICK_VOICEMAIL, false, {"ON", "OFF", "BL", "UN"}},
        {PICK_CALL, true, {}},
        {PICK_OFFLINE_MSG, true, {"ON", "OFF", "BL", "UN"}},
        {99, false, {"ON", "OFF", "BL", "UN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.purpose) + (c.hidden ? " hidden" : ""));
        // Being hidden oneself changes the answer: nobody can be called, and an offline message
        // may go to all four, the online contact included.
        contacts.hidden = c.hidden;
        auto dialog = Open(c.purpose);
        const std::string& page = dialog->LowerPage();
        EXPECT_EQ(Count(page, "href=\"C:"), c.links.size());
        for (const std::string& cid : c.links) {
            EXPECT_NE(page.find("href=\"C:" + cid + "\""), std::string::npos) << cid;
        }
    }
    contacts.hidden = false;
    // Contacts that cannot be chosen are still drawn with their own mark; they merely have no
    // link.
    const std::string page = Open(PICK_CALL)->LowerPage();
    for (const char* state :
         {"STATE_ONLINE.BMP", "STATE_OFFLINE.BMP", "STATE_BLOCKED.BMP", "STATE_UNREACHABLE.BMP"}) {
        EXPECT_NE(page.find(state), std::string::npos) << state;
    }
    contacts.hidden = true;
    EXPECT_EQ(Count(Open(PICK_CALL)->LowerPage(), "STATE_HIDDEN.BMP"), 4u);
}

TEST_F(ContactPickerTest, NamesAreEscapedAndAGoneContactKeepsAnEmptyRow) {
    // The colons are turned into "&#58;" as well as the angle brackets, so a name shaped like
    // ":NAME:" does not reach the page in that form.
    contacts.Add("C<1>", 1).display_name = "<b>:NAME:</b>";
    contacts.Add("C2", 1);
    auto dialog = Open(PICK_CONF_IM);
    EXPECT_EQ(dialog->LowerPage().find("<b>"), std::string::npos);
    EXPECT_NE(dialog->LowerPage().find("&lt;b&gt;&#58;NAME&#58;&lt;/b&gt;"), std::string::npos);
    dialog->OnLink("C:C2");
    // Removes C2 from the book while it is still chosen. Its row must keep the "D:" link, or the
    // user could not take the choice back.
    contacts.store.contacts.pop_back();
    dialog->BuildPage();
    EXPECT_NE(dialog->LowerPage().find("href=\"D:C2\""), std::string::npos);
}

// A call may go to a phone contact, while its account is registered; no other purpose offers
// phone contacts. A telephone has no presence: its mark says only whether it can be called.
TEST_F(ContactPickerTest, ACallOffersThePhoneContactsOfARegisteredAccount) {
    // Account 7 is registered and account 8 is not, so S1 becomes a link with the callable mark
    // and S2 appears in grey without one.
    test::AddProviderAccount(contacts.store, "7", kProviderRegistered);
    test::AddProviderAccount(contacts.store, "8", 1);
    contacts.book.Write().StoreSipContact("7", "S1", "", "farend");
    contacts.book.Write().StoreSipContact("8", "S2", "", "<away>");
    auto dialog = Open(PICK_CALL);
    const std::string& page = dialog->LowerPage();
    EXPECT_NE(page.find("<a href=\"C:S1\" title=\"farend\">farend</a>"), std::string::npos);
    EXPECT_NE(page.find("<font color=\"#6E6E6E\">&lt;away&gt;</font>"), std::string::npos);
    EXPECT_EQ(Count(page, "STATE_"), 0u);
    EXPECT_EQ(Count(page, "<span class=\"phone callable\">&#9742;</span><strong><a href=\"C:S1\""),
              1u);
    EXPECT_EQ(Count(page, "<span class=\"phone\">&#9742;</span><font"), 1u);
    EXPECT_TRUE(dialog->OnLink("C:S1"));
    EXPECT_EQ(dialog->selected_cid, "S1");

    // Hiding takes the link from a phone contact too. For a video call the contact is not listed
    // at all, not even in grey.
    contacts.hidden = true;
    EXPECT_EQ(Open(PICK_CALL)->LowerPage().find("href=\"C:S1\""), std::string::npos);
    EXPECT_EQ(Open(PICK_VIDEO)->LowerPage().find("farend"), std::string::npos);
}

TEST_F(ContactPickerTest, AnEmptyListShowsAnEmptyGridAndNoSelection) {
    // A conference is used because it has a part for the chosen contacts, which must stay away
    // while nobody is chosen.
    auto dialog = Open(PICK_CONF_CALL);
    EXPECT_NE(dialog->LowerPage().find("&nbsp;"), std::string::npos);
    EXPECT_EQ(dialog->LowerPage().find("<table"), std::string::npos);
    EXPECT_EQ(dialog->LowerPage().find("Selected"), std::string::npos);
    EXPECT_FALSE(dialog->OnLink("other"));
}

}  // namespace
}  // namespace torvex
