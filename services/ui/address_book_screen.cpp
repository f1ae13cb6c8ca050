/*
 * Builds the address book page from the entry store and turns links, the submitted form and menu
 * choices into calls on the core. OnLink sets the mode and the ids, and Render redraws the whole
 * page from fresh copies of the entries. A submitted form is gathered in working_ and posted by
 * PostAddressEntry; nothing is stored here, so the page shows the result only once OnEvent
 * receives the answer. OnLink must set working_.id before the form comes back, because an empty id
 * means an addition and a filled one a change.
 */
#include "services/ui/address_book_screen.h"

#include <array>
#include <fstream>
#include <utility>

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "platform/message_box.h"
#include "services/address_book_export.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

// Message ids for GetString, ShowError and ShowInfo. PostAddressEntry returns some of them with 0
// standing for success, so none of those may be 0.
constexpr int32_t kExportTitleId = 10053;
constexpr int32_t kExportFailedId = 10057;
constexpr int32_t kDeleteFailedId = 10058;
constexpr int32_t kAddFailedId = 10059;
constexpr int32_t kModifyFailedId = 10060;
constexpr int32_t kNoFirstNameId = 10061;
constexpr int32_t kNoLastNameId = 10062;
constexpr int32_t kNoNickNameId = 10063;
constexpr int32_t kExportDoneId = 10131;
constexpr int32_t kConfirmDeleteId = 10142;
constexpr int32_t kAddHeaderId = 10182;
constexpr int32_t kModifyHeaderId = 10183;
constexpr int32_t kDetailsHeaderId = 10184;

constexpr uint32_t kFrameWidth = 750;
constexpr uint32_t kFrameHeight = 600;

constexpr char kForm[] = "addressbook";
// What a name, an address or a web address may not hold, and what a number may not.
constexpr char kTextRefused[] = "<>/\"";
// Blanks, parentheses, hyphens and dots are not in the list, so "(555) 010-1234" passes; "+" is.
constexpr char kNumberRefused[] = "!@#$%^&*_+=|[]\\:;'<>?,/~\"`";

// The map menu's commands, in the order of the map codes.
constexpr uint32_t kMapYahooCommand = 32940;
// Last of the consecutive commands 32940, 32941 and 32942. ShowLinkMenu takes the first and last
// as the accepted range and the distance from the first as a step in the map codes, so the run
// must stay unbroken.
constexpr uint32_t kMapMapQuestCommand = 32942;

// One text field of the form: its name (and placeholder ":NAME:"), the entry field it fills,
// and the characters it refuses.
struct FormField {
    // Two ways to reach the text: entry_field alone for a member of the entry itself, or block and
    // block_field together for one inside the home or work block. The unused pointers are null,
    // and Of relies on entry_field being null to take the second way.
    std::string_view name;
    std::string AddressBookEntry::*entry_field;
    ContactBlock AddressBookEntry::*block;
    std::string ContactBlock::*block_field;
    const char* refused;

    // Returns a reference into the entry, so Form reads through it and OnSubmit writes through it.
    // For "HP" it resolves to entry.home.phone.
    std::string& Of(AddressBookEntry& entry) const {
        return entry_field != nullptr ? entry.*entry_field : entry.*block.*block_field;
    }
};

using E = AddressBookEntry;
using B = ContactBlock;
// The single list of form fields: the constructor takes the input filters from it, Form the
// placeholders and OnSubmit the targets. A new field needs a row here and the same name in the
// form's template, and the array size must match the number of rows.
constexpr std::array<FormField, 25> kFields = {{
    {"F", &E::first_name, nullptr, nullptr, kTextRefused},
    {"L", &E::last_name, nullptr, nullptr, kTextRefused},
    {"N", &E::nick_name, nullptr, nullptr, kTextRefused},
    {"HP", nullptr, &E::home, &B::phone, kNumberRefused},
    {"HM", nullptr, &E::home, &B::mobile, kNumberRefused},
    {"HF", nullptr, &E::home, &B::fax, kNumberRefused},
    {"WP", nullptr, &E::work, &B::phone, kNumberRefused},
    {"WM", nullptr, &E::work, &B::mobile, kNumberRefused},
    {"WF", nullptr, &E::work, &B::fax, kNumberRefused},
    {"HE", nullptr, &E::home, &B::email, kTextRefused},
    {"WE", nullptr, &E::work, &B::email, kTextRefused},
    {"HST", nullptr, &E::home, &B::street, kTextRefused},
    {"HC", nullptr, &E::home, &B::city, kTextRefused},
    {"HS", nullptr, &E::home, &B::state, kTextRefused},
    {"HZ", nullptr, &E::home, &B::zip, kTextRefused},
    {"HCY", nullptr, &E::home, &B::country, kTextRefused},
    {"HW", nullptr, &E::home, &B::website, kTextRefused},
    {"WST", nullptr, &E::work, &B::street, kTextRefused},
    {"WC", nullptr, &E::work, &B::city, kTextRefused},
    {"WS", nullptr, &E::work, &B::state, kTextRefused},
    {"WZ", nullptr, &E::work, &B::zip, kTextRefused},
    {"WCY", nullptr, &E::work, &B::country, kTextRefused},
    {"WY", nullptr, &E::work, &B::name, kTextRefused},
    {"WT", nullptr, &E::work, &B::title, kTextRefused},
    {"WW", nullptr, &E::work, &B::website, kTextRefused},
}};

std::string Text(std::string_view text) {
    return HtmlEscape(text, true);
}

std::string FullName(const AddressBookEntry& entry) {
    return entry.first_name + " " + entry.last_name;
}

// City, state, zip and country joined by single blanks, an empty part keeping its blank.
std::string SecondLine(const ContactBlock& block) {
    return block.city + " " + block.state + " " + block.zip + " " + block.country;
}

// The result points into the vector passed in, so it is good only while the caller keeps that
// vector alive and unchanged. Null when no entry has the id; with duplicates the first wins.
const AddressBookEntry* FindIn(const std::vector<AddressBookEntry>& entries,
                               const std::string& id) {
    for (const AddressBookEntry& entry : entries) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

AddressBookScreen::AddressBookScreen(AddressBookCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    // OnEvent has a branch for each of these names; a new event needs both.
    subscriptions_ = {"DELADDRESSENTRY", "ABCIDCHANGE", "ADDADDRESSENTRYUI", "MODADDRESSENTRYUI"};
    for (const FormField& field : kFields) {
        AddInputFilter(kForm, std::string(field.name), field.refused);
    }
}

std::string AddressBookScreen::Template(std::string_view name) const {
    std::string text;
    // Calling an empty std::function throws, so a screen without a template source gets empty
    // pages instead.
    if (templates_) {
        templates_(name, text);
    }
    return text;
}

void AddressBookScreen::Render() {
    const std::vector<AddressBookEntry> entries = core_.AddressEntries();
    // Runs on first display and after a deletion, which clears the selection. With an empty book
    // selected_ stays empty and shown is null.
    if (selected_.empty() && !entries.empty()) {
        selected_ = entries.front().id;
    }
    const AddressBookEntry* shown = FindIn(entries, selected_);

    std::string header = GetString(kDetailsHeaderId);
    if (mode_ == Mode::kAdd) {
        header = GetString(kAddHeaderId);
    } else if (mode_ == Mode::kModify) {
        header = GetString(kModifyHeaderId);
    }
    // An addition names nobody, even though an entry may still be selected in the list. The
    // quotation marks are added before the escaping, so they are escaped with the name.
    const std::string name = mode_ != Mode::kAdd && shown != nullptr
                                 ? Text(" \"" + FullName(*shown) + "\"")
                                 : std::string();
    std::string page =
        FillPlaceholders(Template("ADDRESSBOOK1.HTM"), {{":HDR:", Text(header)}, {":NAME:", name}});
    const std::string row = Template("ADDRESSBOOK2A.HTM");
    for (const AddressBookEntry& entry : entries) {
        // Compares addresses, not ids: shown points into this same vector, so at most one row is
        // marked.
        page += FillPlaceholders(row, {{":ABID:", Text(entry.id)},
                                       {":NAME:", Text(FullName(entry))},
                                       {":SELECTED:", &entry == shown ? "selected" : ""}});
    }
    page += Template("ADDRESSBOOK2B.HTM");
    const std::string content = mode_ == Mode::kDetails ? Details(shown) : Form(entries);
    page += FillPlaceholders(Template("ADDRESSBOOK2C.HTM"), {{":CONTENT:", content}});
    page += Template("ADDRESSBOOK4.HTM");
    page_text_ = std::move(page);
    Redraw();
}

std::string AddressBookScreen::Details(const AddressBookEntry* entry) const {
    // Stands in for a missing entry, so every placeholder is still replaced, with the texts of an
    // empty entry.
    const AddressBookEntry none;
    const AddressBookEntry& e = entry != nullptr ? *entry : none;
    // SecondLine of an empty block would give three blanks, hence a truly empty text when there is
    // no entry.
    const std::string empty_line;
    return FillPlaceholders(
        Template("ADDRESSBOOK2C_A.HTM"),
        {{":FIRST:", Text(e.first_name)},
         {":LAST:", Text(e.last_name)},
         {":NICK:", Text(e.nick_name)},
         {":DID:", Text(e.linked_login)},
         {":HOMEPHONE:", Text(e.home.phone)},
         {":HOMEMOBILE:", Text(e.home.mobile)},
         {":HOMEFAX:", Text(e.home.fax)},
         {":WORKPHONE:", Text(e.work.phone)},
         {":WORKMOBILE:", Text(e.work.mobile)},
         {":WORKFAX:", Text(e.work.fax)},
         {":HOMEEMAIL:", Text(e.home.email)},
         {":WORKEMAIL:", Text(e.work.email)},
         {":HOMEADDR1:", Text(e.home.street)},
         {":HOMEADDR2:", entry != nullptr ? Text(SecondLine(e.home)) : empty_line},
         {":WORKADDR1:", Text(e.work.street)},
         {":WORKADDR2:", entry != nullptr ? Text(SecondLine(e.work)) : empty_line},
         {":COMPANY:", Text(e.work.name)},
         {":TITLE:", Text(e.work.title)},
         {":HWEB:", Text(EntryWebSite(e.home.website))},
         {":WWEB:", Text(EntryWebSite(e.work.website))}});
}

std::string AddressBookScreen::Form(const std::vector<AddressBookEntry>& entries) const {
    // The form is filled from the stored entry, not from what was typed into working_. Any Render
    // while the form is open therefore discards unsent input. An entry that has meanwhile left the
    // store gives blank fields.
    const AddressBookEntry* edited =
        mode_ == Mode::kModify ? FindIn(entries, working_.id) : nullptr;
    AddressBookEntry values = edited != nullptr ? *edited : AddressBookEntry();
    if (mode_ == Mode::kAdd) {
        values.home.website = "http://";
        values.work.website = "http://";
    }
    const std::vector<ContactChoice> contacts = core_.ContactChoices();
    const bool adding = mode_ == Mode::kAdd;
    // The first choice has an empty value, meaning no linked contact. It is preselected for an
    // addition and for an entry whose cid is empty.
    std::string options =
        std::string("<option value=\"\"") +
        (adding || (edited != nullptr && edited->cid.empty()) ? " selected" : "") +
        ">None</option>";
    for (const ContactChoice& contact : contacts) {
        const bool chosen = !adding && edited != nullptr && contact.cid == edited->cid;
        // The padding is appended after Text has run, so it stays markup; inside the call its "&"
        // would be escaped and shown literally.
        options += "<option value=\"" + Text(contact.cid) + "\"" + (chosen ? " selected" : "") +
                   ">" + Text(contact.login) + (adding ? "&nbsp;&nbsp;&nbsp;&nbsp;" : "") +
                   "</option>";
    }
    // One pass: a stored value that reads like a placeholder (a street ":WT:") shows, and is
    // sent back, as it is.
    std::vector<std::string> names;
    std::vector<std::string> texts;
    names.reserve(kFields.size());
    texts.reserve(kFields.size());
    // The two vectors run in step: for "HP", names receives ":HP:" and texts the escaped home
    // phone at the same index.
    for (const FormField& field : kFields) {
        names.push_back(":" + std::string(field.name) + ":");
        texts.push_back(Text(field.Of(values)));
    }
    std::vector<Placeholder> placeholders;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        placeholders.emplace_back(names[i], texts[i]);
    }
    placeholders.emplace_back(":OPTION:", options);
    return FillPlaceholders(Template("ADDRESSBOOK2C_B.HTM"), placeholders);
}

bool AddressBookScreen::OnLink(const std::string& href) {
    if (href == "EXPORT") {
        ExportAddressBook();
        return true;
    }
    if (href.starts_with("V:")) {
        const std::string id = href.substr(2);
        // Clicking the entry already shown in detail does nothing; the same click from a form
        // leaves the form and drops its input.
        if (mode_ != Mode::kDetails || id != selected_) {
            selected_ = id;
            mode_ = Mode::kDetails;
            Render();
        }
        return true;
    }
    if (href.starts_with("D:")) {
        AskToDelete(href.substr(2));
        return true;
    }
    if (href == "ADD") {
        // The empty id is what makes PostAddressEntry treat the coming form as an addition.
        // selected_ is kept, so the list still marks the earlier entry.
        working_.id.clear();
        mode_ = Mode::kAdd;
        Render();
        return true;
    }
    if (href.starts_with("E:")) {
        // "E:12" puts "12" in both ids: working_.id directs the change, and selected_ marks the
        // row and is what the details show after the answer.
        working_.id = href.substr(2);
        selected_ = working_.id;
        mode_ = Mode::kModify;
        Render();
        return true;
    }
    return false;
}

// Looks the entry up first, since the question quotes its name; an id no longer in the store ends
// here without a question. The entry leaves the list only when "DELADDRESSENTRY" reports success.
void AddressBookScreen::AskToDelete(const std::string& id) {
    const std::vector<AddressBookEntry> entries = core_.AddressEntries();
    const AddressBookEntry* entry = FindIn(entries, id);
    if (entry == nullptr || AskYesNo(GetString(kConfirmDeleteId, entry->first_name,
                                               entry->last_name)) != platform::kAnswerYes) {
        return;
    }
    if (core_.RequestDeleteAddressEntry(id)) {
        ShowProcessing();
    } else {
        ShowError(kDeleteFailedId);
    }
}

void AddressBookScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t b,
                                platform::Payload& /*payload*/) {
    // The changed-link event is the payload of "ABCIDCHANGE"; leaving it here destroys it.
    if (name == "ABCIDCHANGE") {
        mode_ = Mode::kDetails;
        Render();
        return;
    }
    int32_t failed = 0;
    if (name == "DELADDRESSENTRY") {
        failed = kDeleteFailedId;
    } else if (name == "ADDADDRESSENTRYUI") {
        failed = kAddFailedId;
    } else if (name == "MODADDRESSENTRYUI") {
        failed = kModifyFailedId;
    } else {
        return;
    }
    // Closes the dialog opened when the request was posted, before any error is shown.
    HideProcessing();
    // A zero b means failure. Returning without Render leaves the mode and the page as they are,
    // so a refused form keeps what was typed.
    if (b == 0) {
        ShowError(failed);
        return;
    }
    // The selected entry may be the deleted one, so Render is left to choose the first remaining
    // entry.
    if (name == "DELADDRESSENTRY") {
        selected_.clear();
    }
    mode_ = Mode::kDetails;
    Render();
}

void AddressBookScreen::OnSubmit(const FormValues& fields) {
    for (const auto& [name, value] : fields) {
        for (const FormField& field : kFields) {
            // Values whose name matches no row are skipped, and a field missing from the form
            // leaves its member of working_ as it was.
            if (field.name == name) {
                field.Of(working_) = value;
            }
        }
        // "ID" carries the linked contact's cid, not the entry's id, which OnLink has already set.
        // "None" in any case counts as no link, like the empty value of the first option.
        if (name == "ID") {
            working_.cid = ToUpper(value) == "NONE" ? std::string() : value;
        }
    }
    if (const int32_t refused = PostAddressEntry(core_, working_); refused != 0) {
        ShowError(refused);
    } else {
        ShowProcessing();
    }
}

int32_t PostAddressEntry(AddressBookCore& core, const AddressBookEntry& entry) {
    // Checked in this order and stopped at the first gap: with both last name and nick name empty,
    // only the last name is reported.
    for (const auto& [value, message] :
         {std::pair{&entry.first_name, kNoFirstNameId}, std::pair{&entry.last_name, kNoLastNameId},
          std::pair{&entry.nick_name, kNoNickNameId}}) {
        if (value->empty()) {
            return message;
        }
    }
    const bool adding = entry.id.empty();
    // True only means that the request was started; the service's verdict arrives later in
    // OnEvent.
    const bool posted =
        adding ? core.RequestAddAddressEntry(entry) : core.RequestModifyAddressEntry(entry);
    if (!posted) {
        return adding ? kAddFailedId : kModifyFailedId;
    }
    return 0;
}

bool AddressBookScreen::HasLinkMenu(const std::string& href) {
    return href == "HOME" || href == "WORK";
}

void AddressBookScreen::ShowLinkMenu(const std::string& href, int x, int y, BaseView* /*view*/) {
    if (!HasLinkMenu(href)) {
        return;
    }
    const std::vector<platform::MenuItem> items = {
        {"Map It - Yahoo", kMapYahooCommand, {}},
        {"Map It - Google", kMapYahooCommand + 1, {}},
        {"Map It - MapQuest", kMapMapQuestCommand, {}},
    };
    // The menu's loop may close the window, this screen with it.
    const LifeMark::Watch watch = LifeWatch();
    const uint32_t chosen = core_.TrackMenu(items, x, y, GetHostWindow());
    // The watch is tested first because nothing of this screen may be read once it is gone. A
    // dismissed menu returns 0, which falls below the range.
    if (watch.Gone() || chosen < kMapYahooCommand || chosen > kMapMapQuestCommand) {
        return;
    }
    const int32_t offset = href == "WORK" ? kMapWorkOffset : 0;
    // Choosing Google (32941) for "HOME" gives kMapHomeYahoo + 1; for "WORK" kMapWorkOffset is
    // added. The map codes must keep the menu's order.
    OpenMapLink(kMapHomeYahoo + static_cast<int32_t>(chosen - kMapYahooCommand) + offset);
}

void AddressBookScreen::OpenMapLink(int32_t code) {
    const std::vector<AddressBookEntry> entries = core_.AddressEntries();
    const AddressBookEntry* entry = FindIn(entries, selected_);
    if (entry == nullptr) {
        return;
    }
    const std::string address = MapAddress(code, *entry);
    if (!address.empty()) {
        core_.OpenLink(address);
    }
}

void AddressBookScreen::ExportAddressBook() {
    // The chooser's loop may close the window, this screen with it.
    const LifeMark::Watch watch = LifeWatch();
    const std::optional<std::string> path =
        core_.ChooseExportFile(GetHostWindow(), GetString(kExportTitleId));
    if (watch.Gone() || !path) {
        return;
    }
    // Binary: each line carries its own CR LF.
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    if (!out) {
        ShowError(kExportFailedId);
        return;
    }
    // The entries are fetched after the chooser has closed, so the file holds the book as it
    // stands then.
    for (const AddressBookEntry& entry : core_.AddressEntries()) {
        out << AddressExportLine(entry);
    }
    // Closing flushes the buffered text and sets the stream's fail state if that fails, so the
    // check has to come after it.
    out.close();
    // A write that failed (a full disk) is not reported as done.
    if (!out) {
        ShowError(kExportFailedId);
        return;
    }
    ShowInfo(kExportDoneId);
}

}  // namespace torvex
