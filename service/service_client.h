#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/contact_records.h"
#include "service/contact_commands.h"
#include "service/offline_message_commands.h"
#include "service/sign_in_watch.h"
#include "service/subsystem_host.h"
#include "service/web_answer_table.h"
#include "service/web_operations.h"

namespace torvex {

class CommandTable;
class EndSessionCommand;
class HttpRequestRegistry;
class WebResponseCommand;

namespace test {
class AppCoreProbe;
}

// The session's side of the web service's own operations: the requests on an operation's
// configured path, the account and contact operations (the user's posters, which queue a command
// for the worker, and the worker's builders, which send the operation's form), the reports that
// follow an answer, the telephone credit, and what the sign-in answer gave the session (the
// service links).
//
// Its lock guards the credit and the links, so the user interface may read them while the worker
// writes; it is never held while the host is called.
class ServiceClient {
public:
    // What the client needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // A configuration text, deciphered: the service address, an operation's path, the credit
        // script's address and authorities.
        virtual std::string ConfigurationText(std::string_view name) const = 0;
        // The profile's hidden flag: the user signed in hidden or chose Hidden since.
        virtual bool IsProfileHidden() const = 0;
        // The presence the service confirmed last.
        virtual uint32_t OwnPresence() const = 0;
        // The account the user calls telephones with; empty when there is none.
        virtual std::string TelephoneAccount() const = 0;
        // The look-ups the forms need; each takes the contact lock for its own call.
        virtual std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid,
                                                                bool lock) = 0;  // exact
        virtual bool HasContact(std::string_view cid) = 0;                       // any case
        // The login of the received request with that RID (exact); empty when there is none.
        virtual std::string ReceivedRequestLogin(std::string_view rid) = 0;
        // The id of the group with that name (any case); none when no group has it.
        virtual std::optional<std::string> FindGroupId(std::string_view name) = 0;
        // The web requests, which take new ones while a session is open.
        virtual HttpRequestRegistry& Requests() = 0;
        // Ends the session: the engines stop and what the session knew is forgotten.
        virtual void ResetSession() = 0;
        // The service confirmed the user's presence.
        virtual void ConfirmPresence(uint32_t presence) = 0;
        // The call log's fetch is over, whatever its answer said.
        virtual void EndCallLogFetch() = 0;
    };

    // Registers the credit's answer; the other owners register theirs through Answers().
    explicit ServiceClient(std::unique_ptr<Host> host);

    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // --- Requests of the service's own operations ---

    // Starts one request on the operation's path of that index; false when the type is no
    // operation, has no such path, or the request cannot start.
    bool StartOperation(WebRequestType type, std::string body, size_t path = 0,
                        std::string tag = {});
    // Starts one request on the operation's first path; reports (false, 999, type) when it cannot
    // start.
    void SendRequest(WebRequestType type, std::string body);

    // The reports the operation's row prescribes once its answer was read: ok is the reader's
    // outcome, value its code, flag or deletion mark.
    void ReportAnswer(const WebOperation& operation, bool ok, int32_t value) const;
    // The answer says the session is no longer valid. Only the service's own answers speak for
    // the session: a feed or a weather report that happens to hold the words cannot end it. Once
    // the user's sign-out is sent, a request still under way may be answered so: that is the
    // sign-out itself, not a lost session.
    bool EndsSession(const WebOperation* operation, const std::string& answer) const;

    // --- The service's answers ---

    // The reader of every answer, each bound to the object that holds the state it changes.
    WebAnswerTable& Answers() { return answers_; }

    // The answer of a finished web request, on the worker thread: a "SessionInvalid" answer ends
    // the session unread; otherwise the request type's reader runs, the work its row does around
    // the reader follows, the report is made and the request leaves the registry. A command whose
    // request a reset has already deleted is dropped.
    void OnWebResponse(const WebResponseCommand& command);
    // The end of the session (CMD_END_SESSION): the reset, then (true, reason, 100).
    void OnEndSession(EndSessionCommand& command);

    // --- The sign-in ---

    // The steps of the sign-in under way and its deadline. A sign-in its deadline ends is told
    // to the user interface as (false, the code of the step it was in, 1), once the session it
    // began to build is reset: by the sign-in's own thread while the request has not gone, else
    // by the worker (CMD_ABANDON_SIGN_IN). An answer that comes after is dropped.
    SignInWatch& SignInSteps() { return sign_in_; }
    // The worker's part of a sign-in its deadline ended: the reset, then the report.
    void AbandonSignIn();

    // --- The user's posters; each queues nothing without a worker ---

    void PostSignOut();
    void SetPresence(int32_t presence);
    void AddContact(const std::string& login);
    void AcceptContactRequest(const std::string& rid);
    void RejectContactRequest(const std::string& rid);
    void CancelContactRequest(const std::string& rid);
    void AddGroup(const std::string& name);
    void RenameGroup(const std::string& current_name, const std::string& new_name);
    void DeleteGroup(const std::string& gid);
    void MoveContactToGroup(const std::string& cid, const std::string& gid);
    void BlockContact(const std::string& cid);
    void UnblockContact(const std::string& cid);
    void DeleteContact(const std::string& cid);
    void RequestContactDetails(const std::string& login);
    void UpdateProfile(const std::map<std::string, std::string>& fields);
    void ChangePassword(const std::string& old_password, const std::string& new_password);
    void ReportUsageMinutes(int32_t minutes);
    // Queues the line for the contact with that CID (exact) when the service keeps lines for it
    // (TakesOfflineMessage); false when it does not, or when nothing was queued.
    bool PostOfflineMessage(const std::string& cid, const std::string& text);
    // One stored message by its id, or all of them for an empty id.
    void PostDeleteOfflineMessage(const std::string& mid);

    // --- The worker's builders ---

    // Makes the answer dispatch, the end of the session, the builders and the credit's request
    // the handlers of their commands.
    void RegisterCommands(CommandTable& table);

    void SendSignOutRequest(SignOutCommand& command);
    void SendPresenceRequest(SetPresenceCommand& command);
    void SendAddContactRequest(ContactRequestCommand& command);
    void SendAcceptContactRequest(ContactRequestCommand& command);
    void SendRejectContactRequest(ContactRequestCommand& command);
    void SendCancelContactRequest(ContactRequestCommand& command);
    void SendAddGroupRequest(GroupCommand& command);
    void SendRenameGroupRequest(GroupCommand& command);
    void SendDeleteGroupRequest(GroupCommand& command);
    void SendMoveContactRequest(ContactCommand& command);
    void SendBlockContactRequest(ContactCommand& command);
    void SendUnblockContactRequest(ContactCommand& command);
    void SendDeleteContactRequest(ContactCommand& command);
    void SendGetContactRequest(ContactCommand& command);
    void SendUpdateProfileRequest(UpdateProfileCommand& command);
    void SendChangePasswordRequest(ChangePasswordCommand& command);
    void SendUsageReport(UsageReportCommand& command);
    void SendCallBeginReport(CallBeginReportCommand& command);
    void SendCallEndReport(CallEndReportCommand& command);
    void SendOfflineMessage(OfflineMessageCommand& command);
    void DeleteOfflineMessage(DeleteOfflineMessageCommand& command);

    // --- The telephone credit ---

    // Queues the credit's request when the account has a telephone account.
    void RequestBalance();
    // Asks the partner's credit script for the telephone account's credit.
    void SendBalanceRequest();
    // The script's plain answer without line breaks and blanks becomes the credit when it is an
    // amount. Anything else (a failed transfer leaves an empty answer) is false and keeps the
    // last known credit, marked as not brought up to date.
    bool ParseBalanceResponse(const std::string& answer);
    // The last amount the script gave; empty before the first.
    std::string CopyBalance() const;
    // The credit as the user sees it: "0.00" until the script gave one, and after a failed
    // fetch the last known credit ("?" when none) followed by " (update failed)".
    std::string BalanceText() const;

    // --- What the sign-in answer gave the session ---

    void SetServiceLinks(std::string link_u, std::string link_s);
    std::string ServiceLinkU() const;
    std::string ServiceLinkS() const;

    // Forgets the credit and the sign-out under way, and ends the sign-in under way.
    void Reset();

private:
    // Tests set up what the credit answer would give, and may give their own answer readers.
    friend class test::AppCoreProbe;

    // The deadline of the sign-in passed in that step.
    void OnSignInOverdue(SignInStep step, bool sent);
    // The user interface's report of a sign-in its deadline ended in that step.
    void ReportSignInOverdue(SignInStep step) const;

    std::unique_ptr<Host> host_;
    WebAnswerTable answers_;
    const WebAnswerTable* readers_ = &answers_;
    mutable std::mutex lock_;
    std::string balance_;
    // The last fetch of the credit failed.
    bool balance_failed_ = false;
    std::string service_link_u_;
    std::string service_link_s_;
    std::atomic<bool> signing_out_ = false;
    // After the host, whose reports its deadline makes.
    SignInWatch sign_in_;
};

}  // namespace torvex
