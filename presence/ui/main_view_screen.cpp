#include "presence/ui/main_view_screen.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "commands/report_callbacks.h"
#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/resource_helpers.h"
#include "foundation/text_helpers.h"
#include "net/uat.h"
#include "presence/ui/contact_state.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr int32_t kSigningInId = 10227;
constexpr int32_t kSigningOutId = 10228;
constexpr int32_t kRingtoneId = 10229;
constexpr int32_t kOnlineId = 10163;
constexpr int32_t kBusyId = 10164;
constexpr int32_t kAwayId = 10165;
constexpr int32_t kOfflineId = 10272;
constexpr int32_t kBlockedId = 10274;
constexpr int32_t kDeletePendingId = 10294;
constexpr int32_t kSmsSentId = 10392;
constexpr int32_t kAddSipContactFailedId = 10084;
constexpr int32_t kDeleteSipContactId = 10143;
// What a sign-in given up at its deadline was doing, by its result code.
constexpr std::array<int32_t, 3> kSignInOverdueIds = {10393, 10394, 10395};
// The quick-dial box's length, as its field takes it.
constexpr std::size_t kQuickDialLength = 25;

// Characters the fields refuse as they are typed.
constexpr char kLoginChars[] = "~`!@#$%^&*()-+={}|[]\\:\";'<>?,/ ";
constexpr char kGroupChars[] = "<>/\"";
constexpr char kDigitsOnlyChars[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ !@#$%^&*()_+-={}|[]\\:\";'<>?,./~`";

// What a phone contact's address may not hold: anything but a plain SIP user part, which is what
// the provider is called with, and "&", which the service drops.
std::string SipAddressRejects() {
    std::string rejected;
    for (char c = ' '; c <= '~'; ++c) {
        if (c == '&' || !IsSipUserText(std::string(1, c))) {
            rejected += c;
        }
    }
    return rejected;
}

struct FormInfo {
    const char* template_name;
    const char* anchor;
};
// By MainFormMode; the form and its anchor bear the same name.
constexpr std::array<FormInfo, 9> kForms = {{
    {"", ""},
    {"MAINADDGROUP.HTM", "addgroup"},
    {"MAINRENAMEGROUP.HTM", "renamegroup"},
    {"MAINCHANGEPASSWORD.HTM", "changepwd"},
    {"MAINADDCONTACT.HTM", "addcontact"},
    {"MAINSENDSMS.HTM", "sendsms"},
    {"MAINADDSIPCONTACT.HTM", "addsipcontact"},
    {"MAINLIVETRAFFIC.HTM", "livetraffic"},
    {"MAINWEATHERFORECAST.HTM", "weatherforecast"},
}};

// The sound bank filled at sign-in: entry and the number of its "WAVE" resource.
struct SoundEntry {
    int32_t entry;
    uint16_t resource;
};
constexpr int kChatSounds = 20;
std::vector<SoundEntry> SignInSounds() {
    std::vector<SoundEntry> sounds = {{0, 66}, {1, 65}, {2, 64}, {3, 92}, {4, 91}};
    for (int k = 0; k < kChatSounds; ++k) {
        sounds.push_back({13000 + k, static_cast<uint16_t>(136 + k)});
    }
    return sounds;
}

// Escaped for the page and for attributes in either quote; the colon too, so that no inserted
// value can read as a placeholder that a later step fills.
std::string Text(std::string_view text) {
    std::string escaped = HtmlEscape(text, true);
    ReplaceAll(escaped, "'", "&#39;");
    ReplaceAll(escaped, ":", "&#58;");
    return escaped;
}

std::string FullName(const std::string& first, const std::string& last) {
    return first + " " + last;
}

}  // namespace

MainViewScreen::MainViewScreen(MainViewCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    subscriptions_ = {"LOGINCOMPLETE",
                      "FROMHIDDEN",
                      "REFRESHCONTACTVIEW",
                      "SIGNOUT",
                      "SIGNOUTCOMPLETE",
                      "ACTIONADDGROUP",
                      "ACTIONCHANGEPASWD",
                      "CHANGEPASSWORD",
                      "ACTIONADDCONTACT",
                      "ADDCONTACT",
                      "SENDSMS",
                      "ACTIONSENDSMS",
                      "SHUTDOWN",
                      "ADDSIPCONTACT",
                      "CUSTOMPICTURENOTIFY",
                      "LIVETRAFFIC",
                      "WEATHERFORECAST",
                      "NOTIFYHIDDEN",
                      "MAINVIEWPSTNBALANCE"};
    AddInputFilter("signin", "name", kLoginChars);
    AddInputFilter("signin", "password", " ");
    AddInputFilter("addcontact", "did", kLoginChars);
    AddInputFilter("addgroup", "group", kGroupChars);
    AddInputFilter("renamegroup", "group", kGroupChars);
    AddInputFilter("changepwd", "old", " ");
    AddInputFilter("changepwd", "new", " ");
    AddInputFilter("changepwd", "cnf", " ");
    AddInputFilter("addsipcontact", "did", SipAddressRejects());
    AddInputFilter("livetraffic", "zip", kDigitsOnlyChars);
    AddInputFilter("weatherforecast", "zip", kDigitsOnlyChars);
    AddInputFilter("pstn", "pstn", kDigitsOnlyChars);
    remembered_login_ = core_.Setting(SettingSlot::kLastLogin);
    hidden_banner_ = Template("IAMHIDDEN.HTM");
}

std::string MainViewScreen::Template(std::string_view name) const {
    std::string text;
    if (templates_) {
        templates_(name, text);
    }
    return text;
}

void MainViewScreen::Render() {
    std::string page;
    quick_dial_shown_ = false;
    switch (page_mode_) {
        case MAINPAGE_SIGNIN:
            group_menu_items_.clear();
            quick_dial_number_.clear();
            ClearPage(0);
            page = Template("MAINSIGNIN.HTM");
            ReplaceAll(page, ":REMEMBER:", remembered_login_.empty() ? "" : "checked");
            ReplaceAll(page, ":DID:", Text(remembered_login_));
            // The keyboard goes where the user types first: the password of a remembered login.
            ReplaceAll(page,
                       remembered_login_.empty() ? ":NAMEFOCUS:" : ":PASSWORDFOCUS:", "autofocus");
            ReplaceAll(page, ":NAMEFOCUS:", "");
            ReplaceAll(page, ":PASSWORDFOCUS:", "");
            break;
        case MAINPAGE_SIGNING_IN:
        case MAINPAGE_SIGNING_OUT:
            group_menu_items_.clear();
            ClearPage(0);
            page = Template("MAINACTIVITY.HTM");
            ReplaceAll(page, ":ACTION:",
                       GetString(page_mode_ == MAINPAGE_SIGNING_IN ? kSigningInId : kSigningOutId));
            if (page_mode_ == MAINPAGE_SIGNING_OUT) {
                form_mode_ = MAINFORM_NONE;
            }
            break;
        case MAINPAGE_CONTACTS:
            page = BuildContactView();
            ClearPage(1);
            break;
        default:
            break;
    }
    page_text_ = std::move(page);
    Redraw();
    if (form_mode_ >= MAINFORM_ADD_GROUP && form_mode_ <= MAINFORM_WEATHER_FORECAST) {
        GotoAnchor(kForms[form_mode_].anchor);
    }
    if (page_mode_ == MAINPAGE_SIGNIN && auto_sign_in_used_ == 0 &&
        !core_.Setting(SettingSlot::kRememberedPassword).empty()) {
        SubmitForm("signin");
    }
}

std::string MainViewScreen::QuickDialBox() {
    quick_dial_shown_ = true;
    // What the box held when the pane was read before this build, once: a build for the user's
    // own step shows the box empty, as a page of the user's making starts.
    const std::string number = std::exchange(quick_dial_number_, {});
    std::string box = Template("MAINPSTN.HTM");
    ReplaceAll(box, ":NUMBER:", Text(number));
    // The user was typing the number: the keyboard stays in the box, after it. A small form that
    // is open keeps the keyboard its own way.
    ReplaceAll(box, ":FOCUS:", !number.empty() && form_mode_ == MAINFORM_NONE ? "autofocus" : "");
    return box;
}

std::string MainViewScreen::BuildContactView() {
    std::string page = Template("MAINCONTACTVIEW.HTM");
    const bool hidden = core_.IsHidden();
    std::string form;
    if (form_mode_ >= MAINFORM_ADD_GROUP && form_mode_ <= MAINFORM_WEATHER_FORECAST) {
        form = "<tr><td>" + Template(kForms[form_mode_].template_name) + "</td></tr>";
        if (form_mode_ == MAINFORM_RENAME_GROUP) {
            ReplaceAll(form, ":NAME:", Text(rename_group_name_));
        } else if (form_mode_ == MAINFORM_SEND_SMS) {
            ReplaceAll(form, ":SMS:", Text(sms_contact_name_));
        }
    }
    ReplaceAll(page, ":FORM:", form);
    ReplaceAll(page, ":PSTN:", core_.HasTelephoneAccount() ? QuickDialBox() : "");
    ReplaceAll(page, ":HIDDENDISPLAY:", hidden ? hidden_banner_ : "");

    std::string view;
    bool has_provider_account = false;
    const std::string contacts_table = Template("MAINCONTACTS.HTM");
    const auto append_rows = [&view, &contacts_table](const std::string& rows) {
        if (!rows.empty()) {
            std::string table = contacts_table;
            ReplaceAll(table, ":CONTACT:", rows);
            view += table;
        }
    };
    {
        const ContactBook::Reader contacts = core_.ReadContacts();
        const ContactStore& store = contacts.Store();
        has_provider_account = !store.provider_accounts.empty();
        if (!store.received_requests.empty()) {
            view += Template("MAINAUTHORIZEGROUPS.HTM");
            std::string rows;
            const std::string row_template = Template("MAINAUTHORIZECONTACT.HTM");
            for (const auto& request : store.received_requests) {
                std::string row = row_template;
                ReplaceAll(row, ":RID:", Text(request->rid));
                ReplaceAll(row,
                           ":INVINFO:", Text(FullName(request->first_name, request->last_name)));
                ReplaceAll(row, ":ID:", Text(request->login_id));
                rows += row;
            }
            append_rows(rows);
        }
        const std::string group_template = Template("MAINGROUPS.HTM");
        const auto add_group = [&](const std::string& gid, const std::string& name, int online,
                                   int total, const std::string& rows) {
            const bool collapsed = collapsed_groups_.contains(gid);
            std::string header = group_template;
            ReplaceAll(header, ":COLLAPSE:", collapsed ? "GroupCollapse.bmp" : "GroupExpand.bmp");
            ReplaceAll(header, ":ONLINE:", hidden ? "0" : std::to_string(online));
            ReplaceAll(header, ":TOTAL:", std::to_string(total));
            ReplaceAll(header, ":GID:", Text(gid));
            ReplaceAll(header, ":GNAME:", Text(name));
            view += header;
            if (!collapsed) {
                append_rows(rows);
            }
        };
        for (const auto& group : store.groups) {
            int total = 0;
            int online = 0;
            std::string rows;
            for (const auto& contact : store.contacts) {
                if (contact->gid != group->gid) {
                    continue;
                }
                ++total;
                if (contact->blocked == 0 && contact->reachability == 0 && contact->presence == 1) {
                    ++online;
                }
                rows += ContactRow(*contact, hidden);
            }
            rows += SipContactRows(contacts, &group->gid, hidden, online, total);
            add_group(group->gid, group->group_name, online, total, rows);
        }
        // Phone contacts belong in the group "Other"; those whose group is gone show under that
        // name all the same.
        int orphans_online = 0;
        int orphans = 0;
        const std::string orphan_rows =
            SipContactRows(contacts, nullptr, hidden, orphans_online, orphans);
        if (orphans > 0) {
            add_group("", "Other", orphans_online, orphans, orphan_rows);
        }
        if (!store.sent_requests.empty()) {
            view += Template("MAINPENDINGGROUPS.HTM");
            std::string rows;
            const std::string row_template = Template("MAINPENDINGCONTACT.HTM");
            for (const auto& request : store.sent_requests) {
                std::string row = row_template;
                ReplaceAll(row, ":RID:", Text(request->rid));
                ReplaceAll(row, ":ID:", Text(request->login_id));
                rows += row;
            }
            append_rows(rows);
        }
    }
    ReplaceAll(page, ":CONTACTVIEW:", view);
    ReplaceAll(page, ":ADDSIP:",
               has_provider_account ? "<div class=\"addsip\"><a class=\"button secondary\" "
                                      "href=\"ADDSIP\">Add a phone contact</a></div>"
                                    : "");
    return page;
}

std::string MainViewScreen::SipContactRows(const ContactBook::Reader& contacts,
                                           const std::string* gid, bool hidden, int& callable,
                                           int& total) {
    std::string rows;
    const std::string row_template = Template("MAINSIPCONTACT.HTM");
    for (const auto& sip : contacts.Store().provider_contacts) {
        const bool member =
            gid != nullptr ? sip->gid == *gid : contacts.FindGroupById(sip->gid) == nullptr;
        if (!member) {
            continue;
        }
        ++total;
        const std::string state =
            SipContactStateWord(contacts.FindProviderByText(sip->pid), hidden);
        const bool can_call = state == "ONLINE";
        callable += can_call ? 1 : 0;
        const std::string call = "SIPCALL:" + Text(sip->cid);
        rows += FillPlaceholders(
            row_template,
            {{":ROWLINK:", can_call ? " href=\"" + call + "\"" : std::string()},
             // A telephone has no presence: the mark only says whether it can be called.
             {":PHONE:", can_call ? "phone callable" : "phone"},
             {":ADDRESS:", Text(sip->address)},
             {":CALL:", can_call ? "<a href=\"" + call + "\">Call</a>" : std::string()},
             {":CID:", Text(sip->cid)}});
    }
    return rows;
}

std::string MainViewScreen::ContactRow(const ContactRecord& contact, bool hidden) {
    std::string word = "OFFLINE";
    int32_t presence_id = kOfflineId;
    if (contact.presence == 1) {
        word = "ONLINE";
        presence_id = kOnlineId;
    } else if (contact.presence == 2) {
        word = "BUSY";
        presence_id = kBusyId;
    } else if (contact.presence == 3) {
        word = "AWAY";
        presence_id = kAwayId;
    }
    if (contact.reachability != 0) {
        word = "OFFLINE";
        presence_id = kOfflineId;
    }
    if (contact.blocked != 0) {
        word = "BLOCKED";
        presence_id = kBlockedId;
    }
    if (hidden) {
        word = "HIDDEN";
    }
    const std::string state = "STATE_" + word + ".BMP";

    std::string tooltip = Template(hidden ? "VIEWCONTACTINFOHIDDEN.HTM" : "VIEWCONTACTINFO.HTM");
    std::string picture;
    if (!contact.picture_path.empty()) {
        picture = "'" + Text(contact.picture_path) + "'";
    } else {
        picture = "'" + StockPicture(contact.picture_id) + "' width=88 height=67";
    }
    ReplaceAll(tooltip, ":IMAGE:", picture);
    ReplaceImagesPath(tooltip);
    ReplaceAll(tooltip, ":STATE:", state);
    ReplaceAll(tooltip, ":PRESENCE:", Text(GetString(presence_id)));
    ReplaceAll(tooltip, ":FNAME:", Text(FullName(contact.first_name, contact.last_name)));
    ReplaceAll(tooltip, ":DNAME:", Text(contact.display_name));
    ReplaceAll(tooltip, ":DID:", Text(contact.login_id));

    std::string ring_tone_marker;
    const std::string ring_tone = core_.GetRingTone(contact.login_id);
    if (!ring_tone.empty()) {
        ring_tone_marker = "&nbsp;&nbsp;<a href=\"#\" title=\"<b>" + Text(GetString(kRingtoneId)) +
                           "</b><br>" + Text(ring_tone) +
                           "\"><img src=\":IMAGES:/RINGTONE.GIF\" transparent-color='white'></a>";
        ReplaceImagesPath(ring_tone_marker);
    }

    std::string row = Template("MAINCONTACT.HTM");
    ReplaceAll(row, ":STATE:", state);
    ReplaceAll(row, ":RINGTONE:", ring_tone_marker);
    ReplaceAll(row, ":CID:", Text(contact.cid));
    ReplaceAll(row, ":CTITLE:", tooltip);
    ReplaceAll(row, ":CNAME:", Text(contact.display_name));
    return row;
}

void MainViewScreen::OnEvent(const std::string& name, uint32_t a, uint32_t b,
                             platform::Payload& payload) {
    if (name == "LOGINCOMPLETE") {
        OnLoginComplete(a, b);
    } else if (name == "FROMHIDDEN" || name == "REFRESHCONTACTVIEW" ||
               name == "CUSTOMPICTURENOTIFY" || name == "MAINVIEWPSTNBALANCE") {
        RebuildForChange();
    } else if (name == "SIGNOUT") {
        page_mode_ = MAINPAGE_SIGNING_OUT;
        Render();
        core_.SignOut();
    } else if (name == "SIGNOUTCOMPLETE") {
        page_mode_ = MAINPAGE_SIGNIN;
        Render();
    } else if (name == "ACTIONADDGROUP") {
        OpenForm(MAINFORM_ADD_GROUP, "addgroup");
    } else if (name == "ACTIONCHANGEPASWD") {
        OpenForm(MAINFORM_CHANGE_PASSWORD, "changepwd");
    } else if (name == "CHANGEPASSWORD") {
        if (a == 1) {
            ShowError(10082);
        } else if (b == 0) {
            ShowError(10083);
        } else {
            ShowInfo(10136);
        }
    } else if (name == "ACTIONADDCONTACT") {
        OpenForm(MAINFORM_ADD_CONTACT, "addcontact");
    } else if (name == "LIVETRAFFIC") {
        OpenForm(MAINFORM_LIVE_TRAFFIC, "livetraffic");
    } else if (name == "WEATHERFORECAST") {
        OpenForm(MAINFORM_WEATHER_FORECAST, "weatherforecast");
    } else if (name == "ADDSIPCONTACT" || name == "ADDCONTACT") {
        if (b == 0) {
            ShowError(name == "ADDSIPCONTACT" ? 10084 : 10085);
        } else {
            RebuildForChange();
        }
    } else if (name == "SENDSMS") {
        if (b == 0) {
            ShowError(10086);
        } else {
            ShowInfo(kSmsSentId);
        }
    } else if (name == "ACTIONSENDSMS") {
        OnSendSmsAction(payload);
    } else if (name == "SHUTDOWN") {
        OnShutdown(b);
    } else if (name == "NOTIFYHIDDEN") {
        if (core_.IsHidden()) {
            RebuildForChange();
        }
    }
}

void MainViewScreen::OpenForm(uint32_t mode, const char* anchor) {
    form_mode_ = mode;
    Render();
    GotoAnchor(anchor);
}

void MainViewScreen::OnLoginComplete(uint32_t code, uint32_t ok) {
    if (code == 600) {
        page_mode_ = MAINPAGE_SIGNIN;
        Render();
        return;
    }
    if (code == 500 || code == 999) {
        page_mode_ = MAINPAGE_SIGNIN;
        Render();
        ShowError(10079);
        return;
    }
    // A sign-in given up at its deadline says what it was waiting for.
    if (const auto overdue = std::find(kResultSignInOverdue.begin(), kResultSignInOverdue.end(),
                                       static_cast<int32_t>(code));
        overdue != kResultSignInOverdue.end()) {
        page_mode_ = MAINPAGE_SIGNIN;
        Render();
        ShowError(kSignInOverdueIds[overdue - kResultSignInOverdue.begin()]);
        return;
    }
    if (ok == 0) {
        page_mode_ = MAINPAGE_SIGNIN;
        Render();
        ShowError(code == 10000 ? 10080 : 10081);
        return;
    }
    page_mode_ = MAINPAGE_CONTACTS;
    core_.NotifyPeersOfSignIn(1);
    for (const SoundEntry& sound : SignInSounds()) {
        core_.LoadSoundEntry(sound.entry, LoadResourceBytes(sound.resource, "WAVE"));
    }
    core_.PostSignInState(2);
    Render();
}

void MainViewScreen::OnSendSmsAction(platform::Payload& payload) {
    HeapText cid = payload.Take<std::string>();
    OpenSmsForm(cid ? *cid : std::string());
}

void MainViewScreen::OpenSmsForm(const std::string& cid) {
    sms_contact_name_.clear();
    sms_contact_cid_ = cid;
    if (const ContactBook::Reader contacts = core_.ReadContacts();
        const ContactRecord* contact = contacts.FindContactByCid(sms_contact_cid_)) {
        sms_contact_name_ = FullName(contact->first_name, contact->last_name);
    }
    if (!sms_contact_name_.empty()) {
        OpenForm(MAINFORM_SEND_SMS, "sendsms");
    }
}

void MainViewScreen::OnShutdown(uint32_t reason) {
    form_mode_ = MAINFORM_NONE;
    menu_target_.clear();
    rename_group_name_.clear();
    sms_contact_name_.clear();
    sms_contact_cid_.clear();
    group_menu_items_.clear();
    page_mode_ = MAINPAGE_SIGNIN;
    Render();
    if (reason == 0) {
        ShowWarning(10087);
    } else if (reason == 1) {
        ShowWarning(10088);
    }
}

bool MainViewScreen::OnLink(const std::string& href) {
    if (href == "FORGOT") {
        core_.OpenLink(core_.WebSiteAddress() + "forgotpassword.aspx");
        return true;
    }
    if (href == "CREATE") {
        core_.OpenLink(core_.WebSiteAddress() + "register.aspx");
        return true;
    }
    if (href.starts_with("CT:")) {
        OnContactClick(href.substr(3));
        return true;
    }
    if (href.starts_with("AC:")) {
        core_.AcceptContact(href.substr(3));
        return true;
    }
    if (href.starts_with("RJ:")) {
        core_.RejectContact(href.substr(3));
        return true;
    }
    if (href.starts_with("DELP:")) {
        const std::string rid = href.substr(5);
        const std::string login = core_.GetSentRequestText(rid);
        if (AskYesNo(GetString(kDeletePendingId, login)) == platform::kAnswerYes) {
            core_.CancelContactRequest(rid);
        }
        return true;
    }
    if (href.starts_with("GR:")) {
        const std::string gid = href.substr(3);
        if (!collapsed_groups_.erase(gid)) {
            collapsed_groups_.insert(gid);
        }
        Render();
        return true;
    }
    if (href.starts_with("SIPCALL:")) {
        core_.CallContact(href.substr(8));
        return true;
    }
    if (href.starts_with("SIPDEL:")) {
        DeleteSipContact(href.substr(7));
        return true;
    }
    if (href == "ADDSIP") {
        OpenForm(MAINFORM_ADD_SIP_CONTACT, "addsipcontact");
        return true;
    }
    if (href == "DIAL") {
        // The page is built anew once the box's number has come: a page built before would
        // replace the box, and the number with it, while the form is read.
        form_mode_ = MAINFORM_NONE;
        dial_asked_ = true;
        SubmitForm("pstn");
        return true;
    }
    return false;
}

void MainViewScreen::OnContactClick(const std::string& cid) {
    const long setting =
        std::strtol(core_.Setting(SettingSlot::kContactClick).c_str(), nullptr, 10);
    bool blocked = false;
    bool callable = false;
    int32_t presence = 0;
    {
        const ContactBook::Reader contacts = core_.ReadContacts();
        const ContactRecord* contact = contacts.FindContactByCid(cid);
        if (contact == nullptr) {
            return;
        }
        blocked = contact->blocked != 0;
        callable = contact->reachability != 1 && !blocked;
        presence = contact->presence;
    }
    if (setting == 0) {
        if (!blocked) {
            core_.OpenChat(cid);
        }
        return;
    }
    if (callable && setting == 1 && presence >= 1 && presence <= 3 && !core_.IsHidden()) {
        core_.CallContact(cid);
    }
}

void MainViewScreen::OnEnterKey() {
    if (page_mode_ == MAINPAGE_SIGNIN) {
        SubmitForm("signin");
    }
}

void MainViewScreen::OnSubmit(const FormValues& fields) {
    if (fields.contains("pstn")) {
        OnQuickDialNumber(FormValue(fields, "pstn"));
        return;
    }
    if (form_mode_ == MAINFORM_NONE) {
        if (page_mode_ != MAINPAGE_CONTACTS) {
            SubmitSignIn(fields);
        }
        return;
    }
    SubmitSmallForm(fields);
}

void MainViewScreen::RebuildForChange() {
    if (page_mode_ == MAINPAGE_CONTACTS && quick_dial_shown_) {
        ++box_reads_asked_;
        SubmitForm("pstn");
    } else {
        Render();
    }
}

void MainViewScreen::OnQuickDialNumber(const std::string& number) {
    // The Call link's read and the user's Enter in the box dial; a read for a build keeps.
    const bool read_for_build = !std::exchange(dial_asked_, false) && box_reads_asked_ > 0;
    if (read_for_build) {
        --box_reads_asked_;
    }
    if (page_mode_ != MAINPAGE_CONTACTS) {
        // The pane went meanwhile (a sign-out): nothing is dialled, and nothing kept.
        return;
    }
    if (read_for_build) {
        quick_dial_number_ = number.substr(0, kQuickDialLength);
    } else if (!number.empty()) {
        core_.ShowScreen("CALL");
        core_.Notify("CALLPSTN", 0, DuplicateString(number));
    }
    Render();
}

void MainViewScreen::SubmitSignIn(const FormValues& fields) {
    const std::string login = FormValue(fields, "name");
    std::string password = FormValue(fields, "password");
    const bool hidden = fields.contains("hidden");
    const bool remember = fields.contains("remember");
    const std::string remembered_password = core_.Setting(SettingSlot::kRememberedPassword);
    if (auto_sign_in_used_ == 0 && !remembered_password.empty()) {
        password = remembered_password;
        auto_sign_in_used_ = 1;
    }
    if (login.empty() || password.empty()) {
        return;
    }
    if (remember) {
        core_.SaveUserSettings("LOGIN", login);
        remembered_login_ = login;
    } else {
        core_.SaveUserSettings("LOGIN", "");
        core_.SaveUserSettings("AUTOL", "");
        remembered_login_.clear();
    }
    core_.PostSignInState(1);
    core_.StartSignIn(SignInRequest(login, password, hidden));
    page_mode_ = MAINPAGE_SIGNING_IN;
    Render();
}

void MainViewScreen::CloseForm() {
    form_mode_ = MAINFORM_NONE;
    Render();
}

void MainViewScreen::SubmitSmallForm(const FormValues& fields) {
    const bool cancelled = PressedCancel(fields);
    switch (form_mode_) {
        case MAINFORM_ADD_GROUP:
        case MAINFORM_RENAME_GROUP: {
            const bool rename = form_mode_ == MAINFORM_RENAME_GROUP;
            if (cancelled) {
                if (rename) {
                    rename_group_name_.clear();
                }
                CloseForm();
                return;
            }
            const std::string name = FormValue(fields, "group");
            if (name.empty()) {
                ShowError(10089);
                return;
            }
            const int32_t check = core_.CheckAddGroup(name);
            if (check == 1) {
                ShowError(GetString(10147, name));
            } else if (check == 2) {
                // Also for a rename: the limit is the service's, and the user learns why.
                ShowError(10090);
            } else if (rename) {
                core_.RenameGroup(rename_group_name_, name);
                rename_group_name_.clear();
                CloseForm();
            } else {
                core_.AddGroup(name);
                CloseForm();
            }
            return;
        }
        case MAINFORM_CHANGE_PASSWORD: {
            if (cancelled) {
                CloseForm();
                return;
            }
            const std::string old_password = FormValue(fields, "old");
            const std::string new_password = FormValue(fields, "new");
            const std::string confirmed = FormValue(fields, "cnf");
            if (old_password.empty() || new_password.empty() || confirmed.empty()) {
                ShowError(10091);
            } else if (old_password.find(' ') != std::string::npos) {
                ShowWarning(10092);
            } else if (new_password.find(' ') != std::string::npos) {
                ShowWarning(10093);
            } else if (confirmed.find(' ') != std::string::npos) {
                ShowWarning(10094);
            } else if (old_password.size() < 6 || new_password.size() < 6 || confirmed.size() < 6) {
                ShowWarning(10095);
            } else if (new_password != confirmed) {
                ShowError(10096);
            } else {
                core_.ChangePassword(old_password, new_password);
                CloseForm();
            }
            return;
        }
        case MAINFORM_ADD_CONTACT: {
            if (cancelled) {
                CloseForm();
                return;
            }
            const std::string login = FormValue(fields, "did");
            if (login.empty()) {
                ShowError(10097);
                return;
            }
            const int32_t check = core_.CheckAddContact(login);
            if (check == 0) {
                core_.AddContact(login);
                CloseForm();
            } else if (check >= -4 && check <= -1) {
                // -1 gives 10098 ... -4 gives 10101.
                ShowError(10097 - check);
            }
            return;
        }
        case MAINFORM_SEND_SMS: {
            if (cancelled) {
                sms_contact_cid_.clear();
                sms_contact_name_.clear();
                CloseForm();
                return;
            }
            const std::string text = FormValue(fields, "sms");
            if (text.empty()) {
                ShowError(10102);
                return;
            }
            core_.SendSms(sms_contact_cid_, text);
            sms_contact_cid_.clear();
            sms_contact_name_.clear();
            CloseForm();
            return;
        }
        case MAINFORM_ADD_SIP_CONTACT:
            SubmitSipContact(fields);
            return;
        case MAINFORM_LIVE_TRAFFIC:
        case MAINFORM_WEATHER_FORECAST: {
            if (cancelled) {
                CloseForm();
                return;
            }
            const std::string typed = FormValue(fields, "zip");
            if (typed.empty()) {
                return;
            }
            // The page takes digits only; a submission that carries more stays inside the query.
            const std::string zip = UrlEncode(typed);
            if (form_mode_ == MAINFORM_LIVE_TRAFFIC) {
                core_.OpenLink(core_.TrafficMapAddress() + "maps_result?trf=1&csz=" + zip);
            } else {
                core_.OpenLink(core_.WeatherAddress() + "weather/tenday/" + zip +
                               "?from=36hr_topnav_undeclared");
            }
            CloseForm();
            return;
        }
        default:
            return;
    }
}

void MainViewScreen::SubmitSipContact(const FormValues& fields) {
    if (PressedCancel(fields)) {
        CloseForm();
        return;
    }
    // The contact is reached through the user's account, the one the Preferences keep.
    std::string account_id;
    if (const ContactBook::Reader contacts = core_.ReadContacts();
        !contacts.Store().provider_accounts.empty()) {
        account_id = contacts.Store().provider_accounts.front()->pid;
    }
    const std::string address = FormValue(fields, "did");
    if (account_id.empty() || !IsSipUserText(address) || address.find('&') != std::string::npos) {
        ShowError(kAddSipContactFailedId);
        return;
    }
    core_.AddSipContact(address, account_id);
    CloseForm();
}

void MainViewScreen::DeleteSipContact(const std::string& cid) {
    std::string address;
    {
        const ContactBook::Reader contacts = core_.ReadContacts();
        const SipContact* contact = contacts.FindSipContact(cid);
        if (contact == nullptr) {
            return;
        }
        address = contact->address;
    }
    if (AskYesNo(GetString(kDeleteSipContactId, address)) == platform::kAnswerYes) {
        core_.DeleteSipContact(cid);
    }
}

}  // namespace torvex
