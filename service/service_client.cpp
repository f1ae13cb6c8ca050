/*
 * Carries the account's requests to the service: signing out, presence, contacts, groups, profile,
 * usage and call reports, and the telephone credit. Posters put the user's arguments and the
 * session's ids into a command and post it; the command table later calls the matching builder,
 * which makes the form and starts the web request through the host. Lookups such as a group's id
 * or a contact's login are made in the builder, so they see the state of that moment. Answers come
 * back as a command through the same table, and a table of reports decides which results are
 * passed on. The lock guards the balance, its failure mark and the service links.
 */
#include "service/service_client.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "commands/command_codes.h"
#include "commands/command_table.h"
#include "commands/end_session_command.h"
#include "commands/report_callbacks.h"
#include "foundation/configuration_texts.h"
#include "foundation/text_helpers.h"
#include "service/contact_events.h"
#include "service/web_response_command.h"

namespace torvex {
namespace {

// Indexes into the paths of the move operation, which has one path for a contact the host holds
// and another for one it does not; their order must match that table.
constexpr size_t kMoveOwnContactPath = 0;
constexpr size_t kMoveOtherContactPath = 1;
constexpr char kCreditScript[] = "/cgi-bin/torvex/LeftCredit.pl?";
constexpr char kSessionInvalid[] = "<torvex>SessionInvalid</torvex>";

// The credit script's answer once blanks and line breaks are gone: a decimal amount such as
// "12.50" or "-3", of a bounded length.
bool IsAmount(std::string_view text) {
    // The limit counts the sign and the point as well as the digits.
    constexpr size_t kMaxAmountLength = 20;
    const auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (text.size() > kMaxAmountLength) {
        return false;
    }
    // One minus is taken off; a second one, or a plus, fails the digit test.
    if (text.starts_with('-')) {
        text.remove_prefix(1);
    }
    // Both sides of the point need a digit, so "12." and ".5" are refused. "1.2.3" is refused too,
    // because the part after the first point still holds a point.
    const size_t point = text.find('.');
    return point == std::string_view::npos
               ? digits(text)
               : digits(text.substr(0, point)) && digits(text.substr(point + 1));
}

// Decides whether one report of an operation applies, from the reader's success and the value it
// gave. The last return covers a setting outside the listed cases.
bool ShouldReport(const WebReport& report, bool ok, int32_t value) {
    switch (report.when) {
        case ReportWhen::kNever:
            return false;
        case ReportWhen::kAlways:
            return true;
        case ReportWhen::kReaderSucceeded:
            return ok;
        case ReportWhen::kReaderFailed:
            return !ok;
        // This case looks at the value alone and ignores whether the reader succeeded.
        case ReportWhen::kNoDeletion:
            return value == 0;
    }
    return false;
}

// A command of the session: its ids are those of the moment it is queued.
template <class Command, class... Args>
std::unique_ptr<Command> SessionCommand(const ServiceSession& session, Args&&... args) {
    // The extra arguments go to the constructor, for command classes that serve several codes:
    // GroupCommand, for example, is told whether it adds, renames or deletes.
    auto command = std::make_unique<Command>(std::forward<Args>(args)...);
    command->sid = session.sid;
    command->aid = session.aid;
    return command;
}

}  // namespace

// --- Requests ---

bool ServiceClient::StartOperation(WebRequestType type, std::string body, size_t path,
                                   std::string tag) {
    // An unknown operation or a path index beyond its list starts nothing and returns false, like
    // a request the host could not start. An operation with one path accepts index 0 alone.
    const WebOperation* operation = FindWebOperation(type);
    if (operation == nullptr || path >= operation->paths.size()) {
        return false;
    }
    WebRequestSpec spec;
    spec.type = type;
    // Only the configured service address: passwords travel in these forms.
    spec.url = host_->ConfigurationText(kConfigServiceAddress) +
               host_->ConfigurationText(operation->paths[path]);
    spec.body = std::move(body);
    spec.tag = std::move(tag);
    return host_->StartRequest(std::move(spec));
}

void ServiceClient::SendRequest(WebRequestType type, std::string body) {
    // Reports the failed start under the operation's own type, so whoever waits for that result
    // gets one. Builders that call StartOperation directly either give their own sign of failure
    // or give none.
    if (!StartOperation(type, std::move(body))) {
        host_->ReportResult(false, kResultNeverStarted, type);
    }
}

// One answer can give several reports or none, in the order the operation lists them. For each,
// the flag is the reader's success, a fixed true or a fixed false, and the code is the reader's
// value or 0.
void ServiceClient::ReportAnswer(const WebOperation& operation, bool ok, int32_t value) const {
    for (const WebReport& report : operation.reports) {
        if (ShouldReport(report, ok, value)) {
            const bool flag =
                report.flag == ReportFlag::kReader ? ok : report.flag == ReportFlag::kTrue;
            host_->ReportResult(flag, report.code == ReportCode::kReader ? value : 0, report.type);
        }
    }
}

bool ServiceClient::EndsSession(const WebOperation* operation, const std::string& answer) const {
    // The mark is searched for as plain text, so it is found without parsing the answer. During a
    // sign-out it is ignored, as the session is already being ended, and so are operations that
    // are not answered by the service itself.
    return !signing_out_ && operation != nullptr && operation->AnswersFromService() &&
           answer.find(kSessionInvalid) != std::string::npos;
}

// --- Posters ---

void ServiceClient::PostSignOut() {
    // Built without SessionCommand because a sign-out is given the sid alone.
    auto command = std::make_unique<SignOutCommand>();
    command->sid = host_->SessionIds().sid;
    host_->Post(std::move(command));
}

void ServiceClient::SetPresence(int32_t presence) {
    auto command = SessionCommand<SetPresenceCommand>(host_->SessionIds());
    command->presence = presence;
    host_->Post(std::move(command));
}

void ServiceClient::AddContact(const std::string& login) {
    // Four requests share this command class and differ by code. Its id is a login here, but the
    // request's rid when accepting, rejecting or cancelling.
    auto command = SessionCommand<ContactRequestCommand>(host_->SessionIds(), CMD_ADD_CONTACT);
    command->id = login;
    host_->Post(std::move(command));
}

void ServiceClient::AcceptContactRequest(const std::string& rid) {
    auto command = SessionCommand<ContactRequestCommand>(host_->SessionIds(), CMD_ACCEPT_CONTACT);
    command->id = rid;
    host_->Post(std::move(command));
}

void ServiceClient::RejectContactRequest(const std::string& rid) {
    auto command = SessionCommand<ContactRequestCommand>(host_->SessionIds(), CMD_REJECT_CONTACT);
    command->id = rid;
    host_->Post(std::move(command));
}

void ServiceClient::CancelContactRequest(const std::string& rid) {
    auto command =
        SessionCommand<ContactRequestCommand>(host_->SessionIds(), CMD_CANCEL_CONTACT_REQUEST);
    command->id = rid;
    host_->Post(std::move(command));
}

void ServiceClient::AddGroup(const std::string& name) {
    auto command = SessionCommand<GroupCommand>(host_->SessionIds(), CMD_ADD_GROUP);
    command->name = name;
    host_->Post(std::move(command));
}

void ServiceClient::RenameGroup(const std::string& current_name, const std::string& new_name) {
    auto command = SessionCommand<GroupCommand>(host_->SessionIds(), CMD_RENAME_GROUP);
    // The group is known by its name here; SendRenameGroupRequest finds its id later, so the name
    // has to be the one in force when the request is built.
    command->name = current_name;
    command->new_name = new_name;
    host_->Post(std::move(command));
}

void ServiceClient::DeleteGroup(const std::string& gid) {
    auto command = SessionCommand<GroupCommand>(host_->SessionIds(), CMD_DELETE_GROUP);
    command->gid = gid;
    host_->Post(std::move(command));
}

void ServiceClient::MoveContactToGroup(const std::string& cid, const std::string& gid) {
    // The contact operations share this command class; of the posters here, only the move fills in
    // the gid.
    auto command = SessionCommand<ContactCommand>(host_->SessionIds(), CMD_MOVE_CONTACT);
    command->cid = cid;
    command->gid = gid;
    host_->Post(std::move(command));
}

void ServiceClient::BlockContact(const std::string& cid) {
    auto command = SessionCommand<ContactCommand>(host_->SessionIds(), CMD_BLOCK_CONTACT);
    command->cid = cid;
    host_->Post(std::move(command));
}

void ServiceClient::UnblockContact(const std::string& cid) {
    auto command = SessionCommand<ContactCommand>(host_->SessionIds(), CMD_UNBLOCK_CONTACT);
    command->cid = cid;
    host_->Post(std::move(command));
}

void ServiceClient::DeleteContact(const std::string& cid) {
    auto command = SessionCommand<ContactCommand>(host_->SessionIds(), CMD_DELETE_CONTACT);
    command->cid = cid;
    host_->Post(std::move(command));
}

void ServiceClient::RequestContactDetails(const std::string& login) {
    // The operation takes the login in the CID's place.
    auto command = SessionCommand<ContactCommand>(host_->SessionIds(), CMD_GET_CONTACT);
    command->cid = login;
    host_->Post(std::move(command));
}

void ServiceClient::UpdateProfile(const std::map<std::string, std::string>& fields) {
    auto command = SessionCommand<UpdateProfileCommand>(host_->SessionIds());
    // The map is copied, so the caller may change or drop its own once this returns.
    command->fields = fields;
    host_->Post(std::move(command));
}

void ServiceClient::ChangePassword(const std::string& old_password,
                                   const std::string& new_password) {
    auto command = SessionCommand<ChangePasswordCommand>(host_->SessionIds());
    command->old_password = old_password;
    command->new_password = new_password;
    host_->Post(std::move(command));
}

void ServiceClient::ReportUsageMinutes(int32_t minutes) {
    auto command = SessionCommand<UsageReportCommand>(host_->SessionIds());
    command->minutes = minutes;
    host_->Post(std::move(command));
}

// --- Builders ---

ServiceClient::ServiceClient(std::unique_ptr<Host> host)
    : host_(std::move(host)),
      sign_in_([this](SignInStep step, bool sent) { OnSignInOverdue(step, sent); }) {
    // Ties the credit answer to its reader by request type. The table and the sign-in callback
    // above both refer to this object, which therefore must not move.
    answers_.Register(WEB_GET_BALANCE, *this, &ServiceClient::ParseBalanceResponse);
}

void ServiceClient::RegisterCommands(CommandTable& table) {
    // The posters name a code and these rows tie that code to its builder, so a new code needs a
    // row with the method that takes its command class. Answers and the end of the session enter
    // through the same table as the user's changes.
    table.Register(CMD_WEB_RESPONSE, *this, &ServiceClient::OnWebResponse);
    table.Register(CMD_END_SESSION, *this, &ServiceClient::OnEndSession);
    table.Register(CMD_ABANDON_SIGN_IN, [this](CoreCommand&) { AbandonSignIn(); });
    table.Register(CMD_SIGNOUT, *this, &ServiceClient::SendSignOutRequest);
    table.Register(CMD_SET_PRESENCE, *this, &ServiceClient::SendPresenceRequest);
    table.Register(CMD_ADD_CONTACT, *this, &ServiceClient::SendAddContactRequest);
    table.Register(CMD_ACCEPT_CONTACT, *this, &ServiceClient::SendAcceptContactRequest);
    table.Register(CMD_REJECT_CONTACT, *this, &ServiceClient::SendRejectContactRequest);
    table.Register(CMD_CANCEL_CONTACT_REQUEST, *this, &ServiceClient::SendCancelContactRequest);
    table.Register(CMD_ADD_GROUP, *this, &ServiceClient::SendAddGroupRequest);
    table.Register(CMD_RENAME_GROUP, *this, &ServiceClient::SendRenameGroupRequest);
    table.Register(CMD_DELETE_GROUP, *this, &ServiceClient::SendDeleteGroupRequest);
    table.Register(CMD_MOVE_CONTACT, *this, &ServiceClient::SendMoveContactRequest);
    table.Register(CMD_BLOCK_CONTACT, *this, &ServiceClient::SendBlockContactRequest);
    table.Register(CMD_UNBLOCK_CONTACT, *this, &ServiceClient::SendUnblockContactRequest);
    table.Register(CMD_DELETE_CONTACT, *this, &ServiceClient::SendDeleteContactRequest);
    table.Register(CMD_GET_CONTACT, *this, &ServiceClient::SendGetContactRequest);
    table.Register(CMD_UPDATE_PROFILE, *this, &ServiceClient::SendUpdateProfileRequest);
    table.Register(CMD_CHANGE_PASSWORD, *this, &ServiceClient::SendChangePasswordRequest);
    table.Register(CMD_REPORT_USAGE, *this, &ServiceClient::SendUsageReport);
    table.Register(CMD_REPORT_CALL_BEGIN, *this, &ServiceClient::SendCallBeginReport);
    table.Register(CMD_REPORT_CALL_END, *this, &ServiceClient::SendCallEndReport);
    // A lambda drops the command, since the credit request takes nothing from it and reads the
    // account from the host.
    table.Register(CMD_GET_BALANCE, [this](CoreCommand&) { SendBalanceRequest(); });
    table.Register(CMD_SEND_OFFLINE_MESSAGE, *this, &ServiceClient::SendOfflineMessage);
    table.Register(CMD_DELETE_OFFLINE_MESSAGE, *this, &ServiceClient::DeleteOfflineMessage);
}

void ServiceClient::SendSignOutRequest(SignOutCommand& command) {
    // Set before the request starts, so that an answer saying the session is invalid no longer
    // counts as its unexpected end in EndsSession. Reset clears it for the next session.
    signing_out_ = true;
    SendRequest(WEB_SIGNOUT, SignOutForm(command));
}

void ServiceClient::SendPresenceRequest(SetPresenceCommand& command) {
    // The hidden flag of the moment decides: leaving Hidden asks for the whole list again.
    const bool started =
        host_->IsProfileHidden()
            ? StartOperation(WEB_UNHIDE, UnhideForm(command))
            : StartOperation(WEB_SET_PRESENCE,
                             SetPresenceForm(command, static_cast<int32_t>(host_->OwnPresence())));
    // Either branch reports under the presence type, even when the request that failed to start
    // was the one to unhide. That is why SendRequest, which reports under the type it is given, is
    // not used.
    if (!started) {
        host_->ReportResult(false, kResultNeverStarted, WEB_SET_PRESENCE);
    }
}

void ServiceClient::SendAddContactRequest(ContactRequestCommand& command) {
    SendRequest(WEB_ADD_CONTACT, AddContactForm(command));
}

void ServiceClient::SendAcceptContactRequest(ContactRequestCommand& command) {
    // The command holds just the rid; the login the form also needs is looked up among the
    // received requests now.
    SendRequest(WEB_ACCEPT_CONTACT,
                AcceptContactForm(command, host_->ReceivedRequestLogin(command.id)));
}

void ServiceClient::SendRejectContactRequest(ContactRequestCommand& command) {
    SendRequest(WEB_REJECT_CONTACT, RejectContactForm(command));
}

void ServiceClient::SendCancelContactRequest(ContactRequestCommand& command) {
    // Started without SendRequest, so a cancellation that cannot start gives no report.
    StartOperation(WEB_CANCEL_CONTACT_REQUEST, CancelContactRequestForm(command));
}

void ServiceClient::SendAddGroupRequest(GroupCommand& command) {
    SendRequest(WEB_ADD_GROUP, AddGroupForm(command));
}

void ServiceClient::SendRenameGroupRequest(GroupCommand& command) {
    // Turns the current name into the group's id. An unknown name is reported just like a request
    // that did not start, so the caller has one failure to handle.
    const std::optional<std::string> gid = host_->FindGroupId(command.name);
    if (!gid || !StartOperation(WEB_RENAME_GROUP, RenameGroupForm(command, *gid))) {
        host_->ReportResult(false, kResultNeverStarted, WEB_RENAME_GROUP);
    }
}

void ServiceClient::SendDeleteGroupRequest(GroupCommand& command) {
    // The group's id goes along as the request's tag, beside the form. A failed start is told by
    // an event that carries the same id and a 0, not by ReportResult.
    if (!StartOperation(WEB_DELETE_GROUP, DeleteGroupForm(command), 0, command.gid)) {
        host_->Deliver(std::make_unique<GroupsChangedEvent>(command.gid, static_cast<uint8_t>(0)));
    }
}

void ServiceClient::SendMoveContactRequest(ContactCommand& command) {
    // Whether the host holds the contact picks the service path, and it is checked at build time
    // because the contact list may have changed since the command was queued.
    const size_t path =
        host_->HasContact(command.cid) ? kMoveOwnContactPath : kMoveOtherContactPath;
    StartOperation(WEB_MOVE_CONTACT, MoveContactForm(command), path);
}

void ServiceClient::SendBlockContactRequest(ContactCommand& command) {
    // Blocking and unblocking share one form function; the flag tells them apart, and the request
    // type has to agree with it. A failed start of either is not reported.
    StartOperation(WEB_BLOCK_CONTACT, BlockContactForm(command, true));
}

void ServiceClient::SendUnblockContactRequest(ContactCommand& command) {
    StartOperation(WEB_UNBLOCK_CONTACT, BlockContactForm(command, false));
}

void ServiceClient::SendDeleteContactRequest(ContactCommand& command) {
    // The form needs the contact's login besides its CID. If the contact is gone by now, the
    // request is still sent, with an empty login.
    const std::unique_ptr<ContactRecord> contact = host_->CopyContactByCid(command.cid, true);
    SendRequest(WEB_DELETE_CONTACT,
                DeleteContactForm(command, contact ? contact->login_id : std::string()));
}

void ServiceClient::SendGetContactRequest(ContactCommand& command) {
    // For this command the cid field holds a login, put there by RequestContactDetails.
    SendRequest(WEB_GET_CONTACT, GetContactForm(command));
}

void ServiceClient::SendUpdateProfileRequest(UpdateProfileCommand& command) {
    SendRequest(WEB_UPDATE_PROFILE, UpdateProfileForm(command));
}

void ServiceClient::SendChangePasswordRequest(ChangePasswordCommand& command) {
    SendRequest(WEB_CHANGE_PASSWORD, ChangePasswordForm(command));
}

void ServiceClient::SendUsageReport(UsageReportCommand& command) {
    // Usage and call reports go through StartOperation, so one that cannot start is dropped
    // without a result.
    StartOperation(WEB_REPORT_USAGE, UsageReportForm(command));
}

void ServiceClient::SendCallBeginReport(CallBeginReportCommand& command) {
    StartOperation(WEB_REPORT_CALL_BEGIN, CallBeginReportForm(command));
}

void ServiceClient::SendCallEndReport(CallEndReportCommand& command) {
    StartOperation(WEB_REPORT_CALL_END, CallEndReportForm(command));
}

// --- The telephone credit ---

void ServiceClient::RequestBalance() {
    // Without a telephone account there is no credit to ask for, so nothing is queued and the
    // stored balance stays as it is. The command carries no session ids because the credit request
    // does not use them.
    if (!host_->TelephoneAccount().empty()) {
        host_->Post(std::make_unique<CoreCommand>(CMD_GET_BALANCE));
    }
}

void ServiceClient::SendBalanceRequest() {
    // Filled in by hand because StartOperation would use the service address and a form. This
    // request goes to the credit address, with the account in lower case after the question mark:
    // an account "AB12" ends the URL in "LeftCredit.pl?ab12".
    WebRequestSpec spec;
    spec.type = WEB_GET_BALANCE;
    spec.url = host_->ConfigurationText(kConfigCreditAddress) + kCreditScript +
               ToLower(host_->TelephoneAccount());
    // The partner's certificate is checked like any other: against the configured authorities,
    // or the system's own when none are configured.
    spec.ca_file = host_->ConfigurationText(kConfigCreditAuthorities);
    host_->StartRequest(std::move(spec));
}

bool ServiceClient::ParseBalanceResponse(const std::string& answer) {
    // Works on a copy, from which line breaks and blanks are removed wherever they stand: "
    // 12.50\r\n" becomes "12.50". A tab is left in and makes the amount invalid.
    std::string amount = answer;
    ReplaceAll(amount, "\r\n", "");
    ReplaceAll(amount, "\r", "");
    ReplaceAll(amount, "\n", "");
    ReplaceAll(amount, " ", "");
    // One hold of the lock covers the amount and its failure mark, so BalanceText cannot pair a
    // new amount with an old mark.
    std::lock_guard lock(lock_);
    // A transfer that failed leaves nothing, and an error page is no amount: either way the last
    // known credit stays, marked as not brought up to date.
    if (!IsAmount(amount)) {
        balance_failed_ = true;
        return false;
    }
    // Storing a good amount also clears the mark, so one success ends the "update failed" state.
    balance_ = std::move(amount);
    balance_failed_ = false;
    return true;
}

std::string ServiceClient::CopyBalance() const {
    std::lock_guard lock(lock_);
    return balance_;
}

std::string ServiceClient::BalanceText() const {
    std::lock_guard lock(lock_);
    // Four texts are possible. With no failure, an empty balance shows as "0.00" and a known one
    // as it is, say "12.50". After a failure these become "? (update failed)" and "12.50 (update
    // failed)".
    if (!balance_failed_) {
        return balance_.empty() ? "0.00" : balance_;
    }
    return (balance_.empty() ? "?" : balance_) + " (update failed)";
}

// --- The session ---

void ServiceClient::SetServiceLinks(std::string link_u, std::string link_s) {
    // Both links are replaced under one hold of the lock, and the getters return copies, so a
    // caller keeps no reference into guarded text.
    std::lock_guard lock(lock_);
    service_link_u_ = std::move(link_u);
    service_link_s_ = std::move(link_s);
}

std::string ServiceClient::ServiceLinkU() const {
    std::lock_guard lock(lock_);
    return service_link_u_;
}

std::string ServiceClient::ServiceLinkS() const {
    std::lock_guard lock(lock_);
    return service_link_s_;
}

void ServiceClient::Reset() {
    // The sign-in watch is stopped and the sign-out flag cleared before the lock is taken; here
    // the lock covers just the balance and its mark. Afterwards BalanceText gives "0.00" again,
    // not the last account's credit. The service links are left in place.
    sign_in_.Stop();
    signing_out_ = false;
    std::lock_guard lock(lock_);
    balance_.clear();
    balance_failed_ = false;
}

}  // namespace torvex
