// The account and contact operations: the user's posters, the worker's builders of their forms,
// the sign-out and the telephone credit.

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "core/commands/timer_service.h"
#include "core/foundation/text_helpers.h"
#include "core/web_answer_table.h"
#include "net/peer_user_agent.h"
#include "net/proxy_user_agent.h"
#include "service/contact_commands.h"
#include "service/web_operations.h"

namespace torvex {

namespace {

constexpr int32_t kMoveOwnContactPath = 0;
constexpr int32_t kMoveOtherContactPath = 1;
constexpr char kCreditScript[] = "/cgi-bin/torvex/LeftCredit.pl?";

}  // namespace

void RegisterContactOperationCommands(CommandTable& table) {
    table.Register(CMD_SIGNOUT, &AppCore::SendSignOutRequest);
    table.Register(CMD_SET_PRESENCE, &AppCore::SendPresenceRequest);
    table.Register(CMD_ADD_CONTACT, &AppCore::SendAddContactRequest);
    table.Register(CMD_ACCEPT_CONTACT, &AppCore::SendAcceptContactRequest);
    table.Register(CMD_REJECT_CONTACT, &AppCore::SendRejectContactRequest);
    table.Register(CMD_CANCEL_CONTACT_REQUEST, &AppCore::SendCancelContactRequest);
    table.Register(CMD_ADD_GROUP, &AppCore::SendAddGroupRequest);
    table.Register(CMD_RENAME_GROUP, &AppCore::SendRenameGroupRequest);
    table.Register(CMD_DELETE_GROUP, &AppCore::SendDeleteGroupRequest);
    table.Register(CMD_MOVE_CONTACT, &AppCore::SendMoveContactRequest);
    table.Register(CMD_BLOCK_CONTACT, &AppCore::SendBlockContactRequest);
    table.Register(CMD_UNBLOCK_CONTACT, &AppCore::SendUnblockContactRequest);
    table.Register(CMD_DELETE_CONTACT, &AppCore::SendDeleteContactRequest);
    table.Register(CMD_GET_CONTACT, &AppCore::SendGetContactRequest);
    table.Register(CMD_UPDATE_PROFILE, &AppCore::SendUpdateProfileRequest);
    table.Register(CMD_CHANGE_PASSWORD, &AppCore::SendChangePasswordRequest);
    table.Register(CMD_REPORT_USAGE, &AppCore::SendUsageReport);
    table.Register(CMD_REPORT_CALL_BEGIN, &AppCore::SendCallBeginReport);
    table.Register(CMD_REPORT_CALL_END, &AppCore::SendCallEndReport);
    table.Register(CMD_GET_BALANCE, &AppCore::SendBalanceRequest);
}

bool AppCore::StartServiceOperation(int32_t type, std::string body, size_t path, std::string tag) {
    const WebOperation* operation = FindWebOperation(type);
    if (operation == nullptr || path >= operation->paths.size() || !requests_ || !worker_) {
        return false;
    }
    WebRequestSpec spec;
    spec.type = type;
    spec.url =
        configuration_.Plain(kConfigServiceAddress) + configuration_.Plain(operation->paths[path]);
    spec.body = std::move(body);
    spec.tag = std::move(tag);
    return StartWebRequest(*requests_, *worker_, std::move(spec));
}

// --- Sign-out ---

void AppCore::SignOut() {
    {
        std::lock_guard lock(net_check_lock_);
        if (timer_service_) {
            timer_service_->Stop();
        }
    }
    if (!worker_) {
        return;
    }
    // No SIP traffic may post commands into the session that is ending.
    if (peer_user_agent_) {
        peer_user_agent_->SetCommandWorker(nullptr);
    }
    if (proxy_user_agent_) {
        proxy_user_agent_->SetCommandWorker(nullptr);
    }
    // Visible, the peers hear the sign-out first and the service's sign-out follows it.
    if (own_profile_.hidden != 0) {
        PostSignOutRequest();
    } else {
        NotifyPeersSignOut();
    }
}

void AppCore::PostSignOutRequest() {
    if (!worker_) {
        return;
    }
    auto command = std::make_unique<SignOutCommand>();
    command->sid = own_profile_.sid;
    worker_->Post(std::move(command));
}

void AppCore::SendSignOutRequest(SignOutCommand& command) {
    if (!StartServiceOperation(WEB_SIGNOUT, SignOutForm(command))) {
        ReportResult(false, 999, WEB_SIGNOUT);
    }
}

// --- Posters ---

namespace {

template <class Command>
std::unique_ptr<Command> WithSession(std::unique_ptr<Command> command, const AccountProfile& own) {
    command->sid = own.sid;
    command->aid = own.aid;
    return command;
}

}  // namespace

void AppCore::SetPresence(int32_t presence) {
    if (!worker_) {
        return;
    }
    auto command = WithSession(std::make_unique<SetPresenceCommand>(), own_profile_);
    command->presence = presence;
    worker_->Post(std::move(command));
}

#define TORVEX_REQUEST_POSTER(Name, code)                                                        \
    void AppCore::Name(const std::string& id) {                                                  \
        if (!worker_) {                                                                          \
            return;                                                                              \
        }                                                                                        \
        auto command = WithSession(std::make_unique<ContactRequestCommand>(code), own_profile_); \
        command->id = id;                                                                        \
        worker_->Post(std::move(command));                                                       \
    }

TORVEX_REQUEST_POSTER(AddContact, CMD_ADD_CONTACT)
TORVEX_REQUEST_POSTER(AcceptContactRequest, CMD_ACCEPT_CONTACT)
TORVEX_REQUEST_POSTER(RejectContactRequest, CMD_REJECT_CONTACT)
TORVEX_REQUEST_POSTER(CancelContactRequest, CMD_CANCEL_CONTACT_REQUEST)
#undef TORVEX_REQUEST_POSTER

void AppCore::AddGroup(const std::string& name) {
    if (!worker_) {
        return;
    }
    auto command = WithSession(std::make_unique<GroupCommand>(CMD_ADD_GROUP), own_profile_);
    command->name = name;
    worker_->Post(std::move(command));
}

void AppCore::RenameGroup(const std::string& current_name, const std::string& new_name) {
    if (!worker_) {
        return;
    }
    auto command = WithSession(std::make_unique<GroupCommand>(CMD_RENAME_GROUP), own_profile_);
    command->name = current_name;
    command->new_name = new_name;
    worker_->Post(std::move(command));
}

void AppCore::DeleteGroup(const std::string& gid) {
    if (!worker_) {
        return;
    }
    auto command = WithSession(std::make_unique<GroupCommand>(CMD_DELETE_GROUP), own_profile_);
    command->gid = gid;
    worker_->Post(std::move(command));
}

void AppCore::MoveContactToGroup(const std::string& cid, const std::string& gid) {
    if (!worker_) {
        return;
    }
    auto command = WithSession(std::make_unique<ContactCommand>(CMD_MOVE_CONTACT), own_profile_);
    command->cid = cid;
    command->gid = gid;
    worker_->Post(std::move(command));
}

#define TORVEX_CONTACT_POSTER(Name, code)                                                 \
    void AppCore::Name(const std::string& cid) {                                          \
        if (!worker_) {                                                                   \
            return;                                                                       \
        }                                                                                 \
        auto command = WithSession(std::make_unique<ContactCommand>(code), own_profile_); \
        command->cid = cid;                                                               \
        worker_->Post(std::move(command));                                                \
    }

TORVEX_CONTACT_POSTER(BlockContact, CMD_BLOCK_CONTACT)
TORVEX_CONTACT_POSTER(UnblockContact, CMD_UNBLOCK_CONTACT)
TORVEX_CONTACT_POSTER(DeleteContact, CMD_DELETE_CONTACT)
TORVEX_CONTACT_POSTER(RequestContactDetails, CMD_GET_CONTACT)
#undef TORVEX_CONTACT_POSTER

void AppCore::UpdateProfile(const std::map<std::string, std::string>& fields) {
    if (!worker_) {
        return;
    }
    auto command = WithSession(std::make_unique<UpdateProfileCommand>(), own_profile_);
    command->fields = fields;
    worker_->Post(std::move(command));
}

void AppCore::ChangePassword(const std::string& old_password, const std::string& new_password) {
    if (!worker_) {
        return;
    }
    auto command = WithSession(std::make_unique<ChangePasswordCommand>(), own_profile_);
    command->old_password = old_password;
    command->new_password = new_password;
    worker_->Post(std::move(command));
}

void AppCore::ReportUsageMinutes(int32_t minutes) {
    if (!worker_) {
        return;
    }
    auto command = WithSession(std::make_unique<UsageReportCommand>(), own_profile_);
    command->minutes = minutes;
    worker_->Post(std::move(command));
}

// --- Builders ---

void AppCore::SendPresenceRequest(SetPresenceCommand& command) {
    // The hidden flag of the moment decides: leaving Hidden asks for the whole list again.
    const bool hidden = own_profile_.hidden != 0;
    const bool started =
        hidden
            ? StartServiceOperation(WEB_UNHIDE, UnhideForm(command))
            : StartServiceOperation(WEB_SET_PRESENCE,
                                    SetPresenceForm(command, static_cast<int32_t>(own_presence_)));
    if (!started) {
        ReportResult(false, 999, WEB_SET_PRESENCE);
    }
}

void AppCore::SendAddContactRequest(ContactRequestCommand& command) {
    if (!StartServiceOperation(WEB_ADD_CONTACT, AddContactForm(command))) {
        ReportResult(false, 999, WEB_ADD_CONTACT);
    }
}

void AppCore::SendAcceptContactRequest(ContactRequestCommand& command) {
    std::string login;
    {
        const ContactBook::Reader contacts = contacts_.Read();
        if (const ContactRequest* request = contacts.FindReceivedRequest(command.id)) {
            login = request->login_id;
        }
    }
    if (!StartServiceOperation(WEB_ACCEPT_CONTACT, AcceptContactForm(command, login))) {
        ReportResult(false, 999, WEB_ACCEPT_CONTACT);
    }
}

void AppCore::SendRejectContactRequest(ContactRequestCommand& command) {
    if (!StartServiceOperation(WEB_REJECT_CONTACT, RejectContactForm(command))) {
        ReportResult(false, 999, WEB_REJECT_CONTACT);
    }
}

void AppCore::SendCancelContactRequest(ContactRequestCommand& command) {
    StartServiceOperation(WEB_CANCEL_CONTACT_REQUEST, CancelContactRequestForm(command));
}

void AppCore::SendAddGroupRequest(GroupCommand& command) {
    if (!StartServiceOperation(WEB_ADD_GROUP, AddGroupForm(command))) {
        ReportResult(false, 999, WEB_ADD_GROUP);
    }
}

void AppCore::SendRenameGroupRequest(GroupCommand& command) {
    std::string gid;
    bool found = false;
    {
        const ContactBook::Reader contacts = contacts_.Read();
        if (const ContactGroup* group = contacts.FindGroupByName(command.name)) {
            gid = group->gid;
            found = true;
        }
    }
    if (!found || !StartServiceOperation(WEB_RENAME_GROUP, RenameGroupForm(command, gid))) {
        ReportResult(false, 999, WEB_RENAME_GROUP);
    }
}

void AppCore::SendDeleteGroupRequest(GroupCommand& command) {
    if (!StartServiceOperation(WEB_DELETE_GROUP, DeleteGroupForm(command), 0, command.gid)) {
        PostEvent<GroupsChangedEvent>(command.gid, static_cast<uint8_t>(0));
    }
}

void AppCore::SendMoveContactRequest(ContactCommand& command) {
    const size_t path =
        contacts_.HasContactCid(command.cid) ? kMoveOwnContactPath : kMoveOtherContactPath;
    StartServiceOperation(WEB_MOVE_CONTACT, MoveContactForm(command), path);
}

void AppCore::SendBlockContactRequest(ContactCommand& command) {
    StartServiceOperation(WEB_BLOCK_CONTACT, BlockContactForm(command, true));
}

void AppCore::SendUnblockContactRequest(ContactCommand& command) {
    StartServiceOperation(WEB_UNBLOCK_CONTACT, BlockContactForm(command, false));
}

void AppCore::SendDeleteContactRequest(ContactCommand& command) {
    std::string login;
    {
        const ContactBook::Reader contacts = contacts_.Read();
        if (const ContactRecord* contact = contacts.FindContactByCid(command.cid)) {
            login = contact->login_id;
        }
    }
    if (!StartServiceOperation(WEB_DELETE_CONTACT, DeleteContactForm(command, login))) {
        ReportResult(false, 999, WEB_DELETE_CONTACT);
    }
}

void AppCore::SendGetContactRequest(ContactCommand& command) {
    if (!StartServiceOperation(WEB_GET_CONTACT, GetContactForm(command))) {
        ReportResult(false, 999, WEB_GET_CONTACT);
    }
}

void AppCore::SendUpdateProfileRequest(UpdateProfileCommand& command) {
    if (!StartServiceOperation(WEB_UPDATE_PROFILE, UpdateProfileForm(command))) {
        ReportResult(false, 999, WEB_UPDATE_PROFILE);
    }
}

void AppCore::SendChangePasswordRequest(ChangePasswordCommand& command) {
    if (!StartServiceOperation(WEB_CHANGE_PASSWORD, ChangePasswordForm(command))) {
        ReportResult(false, 999, WEB_CHANGE_PASSWORD);
    }
}

void AppCore::SendUsageReport(UsageReportCommand& command) {
    StartServiceOperation(WEB_REPORT_USAGE, UsageReportForm(command));
}

void AppCore::SendCallBeginReport(CallBeginReportCommand& command) {
    StartServiceOperation(WEB_REPORT_CALL_BEGIN, CallBeginReportForm(command));
}

void AppCore::SendCallEndReport(CallEndReportCommand& command) {
    StartServiceOperation(WEB_REPORT_CALL_END, CallEndReportForm(command));
}

// --- The telephone credit ---

void AppCore::RequestBalance() {
    if (telephone_account_.empty() || !worker_) {
        return;
    }
    worker_->Post(std::make_unique<CoreCommand>(CMD_GET_BALANCE));
}

void AppCore::SendBalanceRequest(CoreCommand& /*command*/) {
    if (!requests_ || !worker_) {
        return;
    }
    WebRequestSpec spec;
    spec.type = WEB_GET_BALANCE;
    spec.url =
        configuration_.Plain(kConfigCreditAddress) + kCreditScript + ToLower(telephone_account_);
    // The partner's certificate is checked like any other: against the configured authorities,
    // or the system's own when none are configured.
    spec.ca_file = configuration_.Plain(kConfigCreditAuthorities);
    StartWebRequest(*requests_, *worker_, std::move(spec));
}

bool AppCore::ParseBalanceResponse(const std::string& answer) {
    std::string amount = answer;
    ReplaceAll(amount, "\r\n", "");
    ReplaceAll(amount, "\r", "");
    ReplaceAll(amount, "\n", "");
    ReplaceAll(amount, " ", "");
    std::lock_guard lock(balance_lock_);
    balance_ = amount.empty() ? "0.00" : std::move(amount);
    return true;
}

std::string AppCore::CopyBalance() const {
    std::lock_guard lock(balance_lock_);
    return balance_;
}

std::string AppCore::BalanceText() const {
    std::string balance = CopyBalance();
    return balance.empty() ? "0.00" : balance;
}

}  // namespace torvex
