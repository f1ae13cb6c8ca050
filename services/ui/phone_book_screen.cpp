/*
 * Shows the phone book of one keypad group above a form that adds or edits an address entry.
 * selected_ decides which: empty means a new entry, otherwise it holds the id of the one being
 * edited. Links change group_, selected_ and form_opened_ and rebuild the page. Saving and
 * deleting only send a request and show the processing state; the PHONEBOOKUPDATE event later ends
 * that state, resets the form and draws the new records.
 */
#include "services/ui/phone_book_screen.h"

#include <utility>

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "platform/message_box.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr int32_t kDeleteFailedId = 10058;
constexpr int32_t kConfirmDeleteId = 10142;
constexpr int32_t kAddTitleId = 10288;
constexpr int32_t kEditTitleId = 10289;

constexpr uint32_t kFrameWidth = 400;
constexpr uint32_t kFrameHeight = 625;

constexpr char kForm[] = "phonebook";
constexpr char kAnchor[] = "ADD";
constexpr char kNameRefused[] = "<>/\"";
// Spaces, hyphens, dots and parentheses are not refused, so a number can be typed in a readable
// form; the "C:" link takes the spaces out before calling.
constexpr char kNumberRefused[] = "!@#$%^&*_+=|[]\\:;'<>?,/~\"`";

std::string Text(std::string_view text) {
    return HtmlEscape(text, true);
}

// A number as a link that calls it; "&nbsp;" when there is none.
std::string NumberLink(const std::string& number) {
    if (number.empty()) {
        return "&nbsp;";
    }
    // The prefix and number are escaped together for the link, and the number again as the visible
    // text.
    return "<a href=\"" + Text("C:" + number) + "\" title=\"\">" + Text(number) + "</a>";
}

std::string Field(const FormValues& fields, const char* key) {
    // A field the form did not send reads as empty, the same as one left blank.
    const auto found = fields.find(key);
    return found == fields.end() ? std::string() : found->second;
}

}  // namespace

PhoneBookScreen::PhoneBookScreen(PhoneBookCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    subscriptions_ = {"PHONEBOOKUPDATE"};
    // The keys are the form's field names, the same ones OnSubmit reads.
    for (const char* field : {"F", "L", "N"}) {
        AddInputFilter(kForm, field, kNameRefused);
    }
    for (const char* field : {"HP", "HM", "WP", "WM"}) {
        AddInputFilter(kForm, field, kNumberRefused);
    }
    group_ = core_.PhoneBookInitialGroup();
}

std::string PhoneBookScreen::Template(std::string_view name) const {
    std::string text;
    if (templates_) {
        templates_(name, text);
    }
    return text;
}

std::string PhoneBookScreen::Rows() const {
    const std::string row = Template("PHONEBOOK2.HTM");
    std::string rows;
    for (const PhoneBookRecord& r : core_.CollectPhoneBookRecords(group_)) {
        // The pieces are escaped one by one and joined with ready markup, so the whole must not be
        // escaped again.
        std::string name = Text(r.first_name) + "&nbsp;" + Text(r.last_name);
        if (!r.nick_name.empty()) {
            name += "&nbsp;(" + Text(r.nick_name) + ")";
        }
        rows += FillPlaceholders(row, {{":NFL:", name},
                                       {":FIRST:", Text(r.first_name)},
                                       {":LAST:", Text(r.last_name)},
                                       {":ABID:", Text(r.id)},
                                       {":DID:", Text(r.login)},
                                       {":HOMEP:", NumberLink(r.home_phone)},
                                       {":HOMEM:", NumberLink(r.home_mobile)},
                                       {":WORKP:", NumberLink(r.work_phone)},
                                       {":WORKM:", NumberLink(r.work_mobile)}});
    }
    return rows;
}

void PhoneBookScreen::Render() {
    // Stays blank unless the selected entry is found, and a blank entry gives the empty form for
    // adding.
    AddressBookEntry edited;
    bool editing = false;
    if (!selected_.empty()) {
        for (const AddressBookEntry& entry : core_.AddressEntries()) {
            if (entry.id == selected_) {
                edited = entry;
                editing = true;
            }
        }
    }
    std::string options;
    // Remembers whether the edited entry's contact is among the choices, so that "None" is
    // preselected only when no contact is.
    bool contact_chosen = false;
    for (const ContactChoice& contact : core_.ContactChoices()) {
        const bool chosen = editing && contact.cid == edited.cid;
        contact_chosen = contact_chosen || chosen;
        options += "<option value=\"" + Text(contact.cid) + "\"" + (chosen ? " selected" : "") +
                   ">" + Text(contact.login) + "</option>";
    }
    // Put in front only after the loop, because its selected mark depends on all the contacts. Its
    // empty value comes back in OnSubmit as no linked contact.
    options = std::string("<option value=\"\"") + (contact_chosen ? "" : " selected") +
              ">None</option>" + options;
    page_text_ =
        FillPlaceholders(Template("PHONEBOOK1.HTM"),
                         {{":DETAILS:", Rows()},
                          {":OP:", Text(GetString(selected_.empty() ? kAddTitleId : kEditTitleId))},
                          {":OPTION:", options},
                          {":FOCUS:", form_opened_ ? "autofocus" : ""},
                          {":FIRST:", Text(edited.first_name)},
                          {":LAST:", Text(edited.last_name)},
                          {":NICK:", Text(edited.nick_name)},
                          {":HOMEP:", Text(edited.home.phone)},
                          {":HOMEM:", Text(edited.home.mobile)},
                          {":WORKP:", Text(edited.work.phone)},
                          {":WORKM:", Text(edited.work.mobile)}});
    Redraw();
}

bool PhoneBookScreen::OnLink(const std::string& href) {
    // Tried before the other links. Changing the group keeps selected_, so an edit stays an edit,
    // but the form no longer takes the focus.
    for (int32_t group = 0; group < kKeypadGroups; ++group) {
        if (href == KeypadGroupLink(group)) {
            group_ = group;
            form_opened_ = false;
            Render();
            return true;
        }
    }
    if (href.starts_with("ADD")) {
        // Leaving an id here would make the next submit overwrite that entry instead of adding
        // one.
        selected_.clear();
        form_opened_ = true;
        Render();
        GotoAnchor(kAnchor);
        return true;
    }
    if (href.starts_with("C:")) {
        std::string number = href.substr(2);
        // "C:555 0100" calls 5550100; a number of nothing but spaces is not called.
        ReplaceAll(number, " ", "");
        if (!number.empty()) {
            core_.CallNumber(number);
        }
        return true;
    }
    if (href.starts_with("D:")) {
        AskToDelete(href.substr(2));
        return true;
    }
    if (href.starts_with("E:")) {
        // Render looks this id up in the address entries and fills the form from the match;
        // OnSubmit uses the same id to save.
        selected_ = href.substr(2);
        form_opened_ = true;
        Render();
        GotoAnchor(kAnchor);
        return true;
    }
    return false;
}

// The entry is looked up first because the question names the person. An id that is not in the
// address book asks nothing.
void PhoneBookScreen::AskToDelete(const std::string& id) {
    for (const AddressBookEntry& entry : core_.AddressEntries()) {
        if (entry.id != id) {
            continue;
        }
        if (AskYesNo(GetString(kConfirmDeleteId, entry.first_name, entry.last_name)) !=
            platform::kAnswerYes) {
            return;
        }
        // The row stays until the service's update arrives; only a request that could not be made
        // is reported here.
        if (core_.RequestDeleteAddressEntry(id)) {
            ShowProcessing();
        } else {
            ShowError(kDeleteFailedId);
        }
        return;
    }
}

void PhoneBookScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t /*b*/,
                              platform::Payload& /*payload*/) {
    if (name != "PHONEBOOKUPDATE") {
        return;
    }
    // An update sets everything back, so an edit in progress is dropped and the group returns to
    // the core's initial one.
    group_ = core_.PhoneBookInitialGroup();
    HideProcessing();
    selected_.clear();
    form_opened_ = false;
    Render();
}

void PhoneBookScreen::OnSubmit(const FormValues& fields) {
    // An edit starts from the stored entry, so that the fields this form does not show (the
    // addresses, the e-mails) are not wiped at the service.
    AddressBookEntry entry;
    for (const AddressBookEntry& stored : core_.AddressEntries()) {
        // The check for an empty selected_ keeps a new entry from starting out as a copy of some
        // stored one.
        if (!selected_.empty() && stored.id == selected_) {
            entry = stored;
        }
    }
    // Empty for a new entry. For an edit it is the stored id, so the request concerns that entry.
    entry.id = selected_;
    entry.first_name = Field(fields, "F");
    entry.last_name = Field(fields, "L");
    entry.nick_name = Field(fields, "N");
    entry.home.phone = Field(fields, "HP");
    entry.home.mobile = Field(fields, "HM");
    entry.work.phone = Field(fields, "WP");
    entry.work.mobile = Field(fields, "WM");
    const std::string linked = Field(fields, "ID");
    // An empty value and "None" in any case both unlink the contact; anything else is taken as its
    // CID.
    entry.cid = ToUpper(linked) == "NONE" ? std::string() : linked;
    // Zero means the entry was accepted for sending; any other value is the id of the message to
    // show. After a refusal selected_ is kept and the page is not rebuilt, so the user can correct
    // the form and submit again.
    if (const int32_t refused = PostAddressEntry(core_, entry); refused != 0) {
        ShowError(refused);
    } else {
        ShowProcessing();
    }
}

}  // namespace torvex
