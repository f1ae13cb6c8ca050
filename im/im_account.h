#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/event_handle.h"
#include "foundation/q_lock.h"
#include "im/im_account_records.h"
#include "im/im_event_commands.h"
#include "im/plugin_interface.h"

namespace torvex {

class CommandWorker;
class PluginCallQueue;
class PluginLinkObject;

// Where an account finds its plug-in and how long it waits for it.
struct ImPluginOptions {
    std::string folder;  // the program's plug-in folder
    // How long Unload waits for the plug-in to report "QCS/Terminated".
    std::chrono::milliseconds terminate_wait{std::chrono::seconds(5)};
    // How long a caller waits for a call into the plug-in.
    std::chrono::milliseconds call_wait{std::chrono::seconds(1)};
};

// The plug-in folder: "plugins" in the program's folder.
std::string ImPluginFolderIn(const std::string& program_folder);
// The file of the network's plug-in in the plug-in folder ("<folder>/qY.so" for type 1); empty
// for another type.
std::string ImPluginPath(const std::string& folder, int32_t type);

// One other IM network the user signs in to: it loads the network's plug-in, asks it to sign in
// and out, calls its services for what the user does there, and keeps the contacts, groups,
// group conversations and authorisation requests the plug-in reports through the "QCS/"
// services, turning each report into a command for the worker.
//
// The account's handle, which the plug-in passes back as lParam of every "QCS/" call, is looked
// up among the live accounts: a report with a handle of an account that is gone is refused, and
// an account stays alive while a report about it runs. Accounts are therefore made with
// std::make_shared.
//
// Threads: the core calls the operations (under its IM-network lock); the plug-in's threads call
// the handlers. The list lock guards the four lists, the signed-in flag and the held-back
// events; the core takes it around FindContact, FindGroup and its own reads of the lists, and
// no plug-in call is made while it is held. Every call into the plug-in (Load, its services,
// Unload) runs on the account's plug-in call thread, and its caller waits for it within the
// options' call bound: a plug-in that blocks inside a call costs its caller that bound once.
class ImAccount : public std::enable_shared_from_this<ImAccount> {
public:
    ImAccount(CommandWorker* worker, int32_t network_type,
              std::unique_ptr<ImCredentials> credentials, ImPluginOptions options);
    virtual ~ImAccount();

    ImAccount(const ImAccount&) = delete;
    ImAccount& operator=(const ImAccount&) = delete;

    // The live account with that handle, or null.
    static std::shared_ptr<ImAccount> FromHandle(intptr_t handle);
    intptr_t Handle() const { return reinterpret_cast<intptr_t>(this); }

    // Loads the network's plug-in ("qY", "qM", "qG", "qA" + ".so" in the plug-in folder), starts
    // delivering events and calls its Load. False, with the reason logged, when the network type
    // is unknown, the library cannot be loaded or exports no Load: the network stays unavailable
    // and nothing of the plug-in is called.
    bool LoadPlugin();
    // "/SetStatus" with the sign-in status.
    void SignIn();
    // "/SetStatus" with the network's offline status.
    void SignOut();
    // BeginUnload, then FinishUnload within the options' bound.
    void Unload();
    // Asks the plug-in to sign out when signed in, and does not wait for it.
    void BeginUnload();
    // Waits, until the deadline at most, for "QCS/Terminated" and then for the plug-in's Unload.
    // A plug-in that does not report its end in time is left running and never unloaded; the
    // account goes on without it. Frees the lists. Accounts that end together wait until one
    // deadline.
    void FinishUnload(std::chrono::steady_clock::time_point deadline);

    // Events are handed to the worker only while set.
    void SetDeliver(bool deliver);

    int32_t NetworkType() const { return network_type_; }
    const ImCredentials& Credentials() const { return *credentials_; }
    // The plug-in's protocol name; empty before the plug-in is loaded.
    const std::string& ProtocolName() const { return protocol_; }

    // The list lock. The finders and list readers below want it held.
    qLock& ListLock() { return list_lock_; }
    ImContact* FindContact(const std::string& id);
    ImGroup* FindGroup(const std::string& name);
    bool GetConferenceParticipants(const std::string& id, std::vector<std::string>& out) const;
    const std::vector<ImGroup>& Groups() const { return groups_; }
    const std::vector<ImContact>& Contacts() const { return contacts_; }
    const std::vector<ImAuthRequest>& AuthRequests() const { return auth_requests_; }
    const std::vector<ImConference>& Conferences() const { return conferences_; }
    bool IsSignedIn() const;
    ImAccountInfo Info() const;
    bool IsTerminated() const { return terminated_.IsSet(); }

    // The plug-in's services for what the user does on the network.
    void SetAwayMessage(uint32_t status, const std::string& text);
    void SendMessage(const std::string& contact, const std::string& text);
    void SendNudge(const std::string& contact);
    void SendTyping(const std::string& contact);
    void AddContact(const std::string& contact, const std::string& group,
                    const std::string& message);
    void DeleteContact(const std::string& contact);
    void AddGroup(const std::string& name);
    void DeleteGroup(const std::string& name);
    void RenameGroup(const std::string& old_name, const std::string& new_name);
    void MoveContact(const std::string& contact, const std::string& from_group,
                     const std::string& to_group);
    void AddContactToGroup(const std::string& contact, const std::string& group);
    void RemoveContactFromGroup(const std::string& contact, const std::string& group);
    // Each only when a request from the contact is pending; the request is then dropped.
    void DenyAuthorization(const std::string& contact);
    void Authorize(const std::string& contact);
    void BlockContact(const std::string& contact);
    void UnblockContact(const std::string& contact);
    void SendConferenceMessage(const std::string& conference, const std::string& text);
    // Both then close the conference here as if the plug-in had reported it.
    void LeaveConference(const std::string& conference);
    void AcceptConference(const std::string& conference);
    void DeclineConference(const std::string& conference);
    // Whether the plug-in registered "/SearchUsers"; Search asks it to look for users, who
    // come back one by one as search results.
    bool CanSearch() const;
    void Search(const std::string& words);

    // The host services: wParam is the report, lParam the account handle. Any thread.
    static intptr_t OnGetAttribute(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnSignin(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnSignout(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnNewGroup(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnAddContact(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnStatusChange(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnMailNotify(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnNewMail(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnContactBlocked(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnRequestPending(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnMessageReceived(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnNudgeReceived(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnPresenceChange(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnRename(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnConfEvent(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnConfInvite(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnSearchResult(uintptr_t wparam, intptr_t lparam);
    static intptr_t OnTerminated(uintptr_t wparam, intptr_t lparam);

private:
    class PluginServices;
    using PluginCalls = std::function<void(const PluginServices& services)>;

    // Hands the calls to the plug-in call thread and waits for them within the call bound. They
    // reach the services through what they are given, and own what they pass.
    void CallPlugin(PluginCalls calls);
    // The same without waiting.
    void PostToPlugin(PluginCalls calls);
    std::function<void()> WithServices(PluginCalls calls) const;
    // Empty for an unknown network.
    PluginCalls SignOutCall() const;
    // Hands the command to the worker when delivering, else drops it.
    void PostEvent(std::unique_ptr<ImEventCommand> event);
    // Posts it when signed in, else drops it.
    void PostWhenSignedIn(std::unique_ptr<ImEventCommand> event);
    // Takes the pending request of the contact; false when there is none.
    bool TakeAuthRequest(const std::string& contact);
    void FreeLists();

    // The reports, each with its record.
    intptr_t GetAttribute(AttributeRecord& record) const;
    intptr_t Signin(const SigninReportRecord& report);
    intptr_t Signout(const SignoutReportRecord& report);
    intptr_t NewGroup(const GroupReportRecord& report);
    intptr_t AddMembership(const MembershipReportRecord& report);
    intptr_t StatusChange(const ContactReportRecord& report);
    intptr_t MailNotify(const MailNoticeRecord& report);
    intptr_t NewMail(const NewMailRecord& report);
    intptr_t ContactBlocked(const BlockReportRecord& report);
    intptr_t RequestPending(const AuthReportRecord& report);
    intptr_t MessageReceived(const MessageReportRecord& report);
    intptr_t NudgeReceived(const char* from);
    intptr_t PresenceChange(const PresenceReportRecord& report);
    intptr_t Rename(const RenameReportRecord& report);
    intptr_t ConfEvent(const ConfEventRecord& report);
    intptr_t ConfInvite(const ConfInviteRecord& report);
    intptr_t SearchResult(const SearchResultRecord& report);
    intptr_t Terminated();

    std::shared_ptr<PluginLinkObject> link_;
    std::unique_ptr<PluginCallQueue> calls_;  // from the plug-in's load
    const int32_t network_type_;
    const std::unique_ptr<ImCredentials> credentials_;
    const ImPluginOptions options_;
    std::string protocol_;
    CommandWorker* const worker_;

    mutable qLock list_lock_;
    std::vector<ImGroup> groups_;
    std::vector<ImContact> contacts_;
    std::vector<ImAuthRequest> auth_requests_;
    std::vector<ImConference> conferences_;
    std::vector<std::unique_ptr<ImEventCommand>> pending_;
    ImAccountInfo info_;
    bool signed_in_ = false;

    std::mutex deliver_lock_;  // a post in progress finishes before delivering stops
    bool deliver_ = false;
    EventHandle terminated_;
};

}  // namespace torvex
