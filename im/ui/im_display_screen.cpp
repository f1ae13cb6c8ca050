#include "im/ui/im_display_screen.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "im/im_account.h"
#include "im/im_network_event.h"
#include "im/im_network_table.h"
#include "im/ui/im_network_presence.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr int32_t kSigningInId = 10227;
constexpr int32_t kSigningOutId = 10228;
constexpr int32_t kNoGroupNameId = 10089;
constexpr int32_t kGroupExistsId = 10147;
constexpr int32_t kNoContactId = 10103;
constexpr int32_t kWrongCredentialsId = 10316;
constexpr int32_t kCannotSignInId = 10079;
constexpr int32_t kNoPluginId = 10390;

// The add-contact refusals and what each tells the user.
struct AddContactError {
    int32_t error;
    int32_t message;
};
constexpr AddContactError kAddContactErrors[] = {
    {-1, 10100},  // already a contact
    {-2, 10098},  // the user's own login
    {-3, 10099},  // invited already
    {-4, 10101},  // asking to add the user
};

bool Contains(const std::vector<std::string>& ids, const std::string& id) {
    for (const std::string& each : ids) {
        if (each == id) {
            return true;
        }
    }
    return false;
}

// The rows wrapped in the list template, or nothing when there are none.
std::string Wrapped(const std::string& list_template, const std::string& rows) {
    if (rows.empty()) {
        return {};
    }
    std::string list = list_template;
    ReplaceAll(list, ":CONTACT:", rows);
    return list;
}

}  // namespace

ImDisplayScreen::ImDisplayScreen(ImDisplayCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    subscriptions_ = {"CONNECTSVCSSIGNIN", "CONNECTSVCSREFRESH", "CONNECTSVCSSIGNOUT",
                      "ACTIONADDGROUP", "ACTIONADDCONTACT"};
}

std::string ImDisplayScreen::Template(std::string_view name) const {
    std::string text;
    if (templates_) {
        templates_(name, text);
    }
    return text;
}

void ImDisplayScreen::Render() {
    const std::optional<ImNetworkSnapshot> network = core_.ReadNetwork(network_type_);
    if (!network) {
        return;
    }
    ClearPage(0);
    std::string page;
    switch (network->state) {
        case IMSLOT_CREATED:
        case IMSLOT_SIGNED_OUT:
            page = SignInPage();
            break;
        case IMSLOT_SIGNING_IN:
        case IMSLOT_SIGNING_OUT:
            page = Template("IMACTIVITY.HTM");
            ReplaceAll(
                page, ":ACTION:",
                GetString(network->state == IMSLOT_SIGNING_IN ? kSigningInId : kSigningOutId));
            break;
        case IMSLOT_SIGNED_IN:
            page = ContactListPage(*network);
            ClearPage(1);
            break;
        default:
            break;
    }
    ReplaceAll(page, ":SERVICE:", ImNetworkName(network_type_));
    page_text_ = std::move(page);
    Redraw();
}

std::string ImDisplayScreen::SignInPage() {
    std::string login;
    std::string password;
    core_.LoadImCredentials(ImNetworkCode(network_type_), login, password);
    return FillPlaceholders(Template("IMSIGNIN.HTM"),
                            {{":IMID:", PageValue(login)},
                             {":PASSWORD:", PageValue(password)},
                             {":REMEMBER:", login.empty() ? "" : "checked"}});
}

std::string ImDisplayScreen::ContactListPage(const ImNetworkSnapshot& network) {
    std::string name;
    if (network_type_ == IMNET_MSN) {
        name = network.profile.texts[0];
    } else if (network_type_ == IMNET_GOOGLE) {
        name = network.profile.texts[1];
    } else {
        name = network.login;
    }
    const ImPresence own =
        OwnImPresence(network_type_, static_cast<int32_t>(network.profile.status));
    return FillPlaceholders(Template("IMCONTACTVIEW.HTM"), {{":NAME:", PageValue(name)},
                                                            {":PRESENCE:", ToUpper(own.word)},
                                                            {":PINWORDS:", PageValue(own.words)},
                                                            {":CONTACTVIEW:", ContactList(network)},
                                                            {":FORM:", Form(network)},
                                                            {":SEARCH:", SearchButton()}});
}

// Grayed where the network's plug-in does not look for users.
std::string ImDisplayScreen::SearchButton() {
    return core_.CanSearch(network_type_)
               ? "<a class=\"button secondary\" href=\"SEARCH\">Search</a>"
               : "<span class=\"button off\" title=\"This network cannot be "
                 "searched\">Search</span>";
}

std::string ImDisplayScreen::ContactList(const ImNetworkSnapshot& network) {
    const std::string list_template = Template("IMCONTACTS.HTM");
    std::string view;
    if (!network.invitations.empty()) {
        view += Template("IMAUTHORIZATIONS.HTM");
        const std::string row_template = Template("IMAUTHORIZECONTACT.HTM");
        std::string rows;
        for (const std::string& id : network.invitations) {
            rows += FillPlaceholders(row_template, {{":ID:", PageValue(id)}});
        }
        view += Wrapped(list_template, rows);
    }
    std::string ungrouped;
    for (const ImContact& contact : network.contacts) {
        if (contact.groups.empty() && contact.auth_state == 0) {
            ungrouped += ContactRow(contact, "");
        }
    }
    view += Wrapped(list_template, ungrouped);
    for (const ImGroup& group : network.groups) {
        view += GroupRows(network, group);
    }
    const std::string pending_template = Template("IMPENDINGCONTACT.HTM");
    std::string pending;
    for (const ImContact& contact : network.contacts) {
        if (contact.auth_state == 1) {
            pending +=
                FillPlaceholders(pending_template, {{":ID:", PageValue(ShownName(contact))}});
        }
    }
    if (!pending.empty()) {
        view += Template("MAINPENDINGGROUPS.HTM") + Wrapped(list_template, pending);
    }
    return view;
}

std::string ImDisplayScreen::GroupRows(const ImNetworkSnapshot& network, const ImGroup& group) {
    int32_t total = 0;
    int32_t online = 0;
    std::string rows;
    const bool collapsed = collapsed_groups_.contains(group.id);
    for (const ImContact& contact : network.contacts) {
        if (!Contains(contact.groups, group.id)) {
            continue;
        }
        ++total;
        if (!contact.blocked && CountsAsOnlineInGroup(network_type_, contact.status)) {
            ++online;
        }
        if (!collapsed) {
            rows += ContactRow(contact, group.id);
        }
    }
    const std::string header =
        FillPlaceholders(Template("IMGROUPS.HTM"),
                         {{":GNAME:", PageValue(group.name)},
                          {":GID:", PageValue(group.id)},
                          {":ONLINE:", std::to_string(online)},
                          {":TOTAL:", std::to_string(total)},
                          {":COLLAPSE:", collapsed ? "GroupCollapse.bmp" : "GroupExpand.bmp"}});
    return header + Wrapped(Template("IMCONTACTS.HTM"), rows);
}

std::string ImDisplayScreen::ContactRow(const ImContact& contact, const std::string& group_id) {
    ImPresence presence = ContactImPresence(network_type_, contact.status);
    if (contact.blocked) {
        presence = {"Blocked", "Blocked"};
    }
    std::string words;
    if (network_type_ == IMNET_YAHOO) {
        words = "- " + presence.words;
    } else if (network_type_ == IMNET_MSN) {
        words = "(" + presence.words + ")";
    }
    return FillPlaceholders(Template("IMCONTACT.HTM"),
                            {{":PTEXT:", PageValue(words)},
                             {":STATE:", "STATE_" + ToUpper(presence.word) + ".BMP"},
                             {":CNAME:", PageValue(ShownName(contact))},
                             {":CID:", PageValue(contact.id + "|" + group_id)},
                             {":CTITLE:", ""},
                             {":CUSTOM:", PageValue(contact.status_text)}});
}

std::string ImDisplayScreen::ShownName(const ImContact& contact) const {
    return network_type_ == IMNET_YAHOO ? contact.id : contact.display_name;
}

std::string ImDisplayScreen::Form(const ImNetworkSnapshot& network) {
    std::string form;
    switch (form_mode_) {
        case IM_FORM_ADD_GROUP:
            form = Template("IMADDGROUP.HTM");
            break;
        case IM_FORM_RENAME_GROUP:
            form = FillPlaceholders(Template("IMRENAMEGROUP.HTM"),
                                    {{":NAME:", PageValue(GroupName(renamed_group_))}});
            break;
        case IM_FORM_ADD_CONTACT:
            form = TakesOfflineMessages(network_type_) ? AddContactWithGroups(network)
                                                       : Template("IMADDCONTACT.HTM");
            break;
        default:
            return {};
    }
    return "<tr><td>" + form + "</td></tr>";
}

// Yahoo and AOL add a contact to a group: an existing one or a new one.
std::string ImDisplayScreen::AddContactWithGroups(const ImNetworkSnapshot& network) {
    if (network.groups.empty()) {
        return FillPlaceholders(Template("IMADDCONTACTGROUP.HTM"),
                                {{":GROUPSELECT:", ""}, {":GROUPSELECT2:", ""}});
    }
    std::string entries;
    for (const ImGroup& group : network.groups) {
        entries += "<option value=\"" + PageValue(group.id) + "\"" +
                   (entries.empty() ? " selected" : "") + ">" + PageValue(group.name) + "</option>";
    }
    const std::string select =
        FillPlaceholders(Template("IMADDCONTACTGROUPSELECT.HTM"), {{":GENTRY:", entries}});
    return FillPlaceholders(
        Template("IMADDCONTACTGROUP.HTM"),
        {{":GROUPSELECT:", select},
         {":GROUPSELECT2:", "<input type=\"radio\" name=\"groupsel\" value=\"1\">"}});
}

// The account keeps its groups by name; the page names them by id.
std::string ImDisplayScreen::GroupName(const std::string& group_id) {
    const std::optional<ImNetworkSnapshot> network = core_.ReadNetwork(network_type_);
    if (network) {
        for (const ImGroup& group : network->groups) {
            if (group.id == group_id) {
                return group.name;
            }
        }
    }
    return group_id;
}

void ImDisplayScreen::OnEvent(const std::string& name, uint32_t a, uint32_t /*b*/,
                              platform::Payload& payload) {
    const bool mine = static_cast<int32_t>(a) == network_type_;
    if (name == "CONNECTSVCSSIGNIN") {
        OnSignInOutcome(payload);
    } else if (name == "CONNECTSVCSSIGNOUT") {
        if (mine) {
            form_mode_ = IM_FORM_NONE;
            Render();
        }
    } else if (name == "CONNECTSVCSREFRESH") {
        if (mine) {
            Render();
        }
    } else if (name == "ACTIONADDGROUP") {
        if (IsSignedIn()) {
            OpenForm(IM_FORM_ADD_GROUP, "addgroup");
        }
    } else if (name == "ACTIONADDCONTACT") {
        if (IsSignedIn()) {
            OpenForm(IM_FORM_ADD_CONTACT, "addcontact");
        }
    }
}

void ImDisplayScreen::OnSignInOutcome(platform::Payload& payload) {
    const std::unique_ptr<CoreEvent> event = payload.Take<CoreEvent>();
    const auto* outcome = dynamic_cast<const ImNetworkEvent*>(event.get());
    if (outcome == nullptr || outcome->network != network_type_) {
        return;
    }
    Render();
    if (outcome->flag) {
        return;
    }
    if (outcome->value == 0) {
        ShowError(kWrongCredentialsId);
    } else if (outcome->value > 0) {
        ShowError(kCannotSignInId);
    }
}

bool ImDisplayScreen::IsSignedIn() {
    const std::optional<ImNetworkSnapshot> network = core_.ReadNetwork(network_type_);
    return network && network->state == IMSLOT_SIGNED_IN;
}

void ImDisplayScreen::OpenForm(int32_t mode, const char* anchor) {
    form_mode_ = mode;
    Render();
    GotoAnchor(anchor);
}

void ImDisplayScreen::CloseForm() {
    form_mode_ = IM_FORM_NONE;
    renamed_group_.clear();
    Render();
}

void ImDisplayScreen::OnEnterKey() {
    const std::optional<ImNetworkSnapshot> network = core_.ReadNetwork(network_type_);
    if (network && (network->state == IMSLOT_CREATED || network->state == IMSLOT_SIGNED_OUT)) {
        SubmitForm("signin");
    }
}

void ImDisplayScreen::OnSubmit(const FormValues& fields) {
    switch (form_mode_) {
        case IM_FORM_NONE:
            SubmitSignIn(fields);
            break;
        case IM_FORM_ADD_GROUP:
        case IM_FORM_RENAME_GROUP:
            SubmitGroupForm(fields);
            break;
        case IM_FORM_ADD_CONTACT:
            SubmitAddContact(fields);
            break;
        default:
            break;
    }
}

void ImDisplayScreen::SubmitSignIn(const FormValues& fields) {
    const std::string login = FormValue(fields, "name");
    const std::string password = FormValue(fields, "password");
    if (login.empty() || password.empty()) {
        return;
    }
    const bool started = core_.SignIn(network_type_, login, password, fields.contains("remember"));
    Render();
    // Without the network's plug-in nothing would answer: the user is told at once, and where
    // it belongs.
    if (!started) {
        ShowError(GetString(kNoPluginId, ImNetworkName(network_type_),
                            ImPluginPath(core_.PluginFolder(), network_type_)));
    }
}

void ImDisplayScreen::SubmitGroupForm(const FormValues& fields) {
    if (PressedCancel(fields)) {
        CloseForm();
        return;
    }
    const std::string name = FormValue(fields, "group");
    if (name.empty()) {
        ShowError(kNoGroupNameId);
        return;
    }
    const bool done = form_mode_ == IM_FORM_ADD_GROUP
                          ? core_.AddGroup(network_type_, name)
                          : core_.RenameGroup(network_type_, GroupName(renamed_group_), name);
    if (!done) {
        ShowError(GetString(kGroupExistsId, name));
        return;
    }
    CloseForm();
}

void ImDisplayScreen::SubmitAddContact(const FormValues& fields) {
    if (PressedCancel(fields)) {
        CloseForm();
        return;
    }
    const std::string id = FormValue(fields, "did");
    if (id.empty()) {
        ShowError(kNoContactId);
        return;
    }
    const std::string new_group = FormValue(fields, "gname");
    const auto choice = fields.find("groupsel");
    const long group_choice =
        choice == fields.end() ? 1 : std::strtol(choice->second.c_str(), nullptr, 10);
    if (TakesOfflineMessages(network_type_) && group_choice == 1 && new_group.empty()) {
        ShowError(kNoGroupNameId);
        return;
    }
    std::string group;
    if (group_choice == 0) {
        group = FormValue(fields, "group");
    } else if (group_choice == 1) {
        group = new_group;
    }
    int32_t error = 0;
    if (core_.AddContact(network_type_, id, group, error)) {
        CloseForm();
        return;
    }
    for (const AddContactError& refusal : kAddContactErrors) {
        if (refusal.error == error) {
            ShowError(refusal.message);
        }
    }
}

}  // namespace torvex
