#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/q_lock.h"
#include "im/im_event_commands.h"
#include "im/im_network_slot.h"
#include "im/im_protocol_host.h"
#include "service/subsystem_host.h"

namespace torvex {

class CommandTable;
class AudioPlayer;
class CommandWorker;
class CoreEvent;

// The network codes ("IMCY", "IMCM", "IMCG", "IMCA" for types 1 to 4) name the remembered
// credentials and the IM screens; empty for another type.
std::string ImNetworkCode(int32_t type);

// The other IM networks of a session: one slot per network type from the session's start to its
// reset, the plug-in host, signing in and out of each network, the operations on a signed-in
// network, and the handlers of the events the plug-ins report (im_network_events.cpp).
//
// The IM-network lock guards the slots. Lock order: the IM-network lock, then an account's
// list lock, then the core's event-sink lock. The plug-ins' threads never take the IM-network
// lock. A plug-in is only waited for within a bound, and never while the IM-network lock is
// held: accounts are taken out of their slots before they are unloaded.
class ImNetworkTable {
public:
    // What the table needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        virtual CommandWorker* Worker() const = 0;
        // The remembered login and password of the network code; both empty when none.
        virtual void RememberedImAccount(std::string_view code, std::string& login,
                                         std::string& password) = 0;
        // Stores the remembered value (base64 of login "|" password; empty forgets).
        virtual void RememberImAccount(std::string_view code, std::string_view value) = 0;
        // True while the user interface takes events.
        virtual bool TakesEvents() = 0;
        virtual AudioPlayer* Player() = 0;
        // The folder the plug-ins are loaded from.
        virtual std::string ImPluginFolder() const = 0;
        // The sound a nudge plays.
        virtual std::string NudgeSoundPath() const = 0;
    };

    // The request types of the result reports.
    static constexpr int32_t kRefreshReport = 129;
    static constexpr int32_t kSignedOutReport = 130;

    explicit ImNetworkTable(std::unique_ptr<Host> host,
                            std::chrono::milliseconds plugin_wait = std::chrono::seconds(5))
        : host_(std::move(host)), plugin_wait_(plugin_wait) {}
    ~ImNetworkTable();

    ImNetworkTable(const ImNetworkTable&) = delete;
    ImNetworkTable& operator=(const ImNetworkTable&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);

    // Creates the four slots and starts the plug-in host.
    void Start();
    // Unloads and drops every account and slot, then stops the plug-in host.
    void Stop();

    qLock& Lock() { return lock_; }
    // The slot of the type, or null. The caller holds the lock while it uses it.
    ImNetworkSlot* Slot(int32_t type);

    void SetServerParameters(int32_t type, const std::string& text);
    // Empty for a type without a slot.
    std::string ServerParameters(int32_t type);
    // Stops every account's delivering to the session.
    void DetachAccounts();
    // Queues the automatic sign-in on the worker.
    void PostAutoSignIn();
    // Worker thread: signs in to each network whose credentials are remembered, "IMCA" to "IMCY".
    void AutoSignIn();

    // False when the type has no slot or its plug-in cannot be loaded (the slot then stays as
    // it was); else the network is signing in.
    bool SignIn(int32_t type, const std::string& login, const std::string& password, bool remember);
    // True when the type has a slot.
    bool SignOut(int32_t type);

    // Operations on a signed-in network; on any other they do nothing.
    bool SendMessage(int32_t type, const std::string& contact, const std::string& text);
    void SendTyping(int32_t type, const std::string& contact);
    bool SendNudge(int32_t type, const std::string& contact);
    bool SendConferenceMessage(int32_t type, const std::string& conference,
                               const std::string& text);
    // Action 0 accepts, 1 declines, 2 leaves.
    void SendConferenceAction(int32_t type, const std::string& conference, int32_t action);
    bool Authorize(int32_t type, const std::string& contact);
    bool Deny(int32_t type, const std::string& contact);
    bool DeleteContact(int32_t type, const std::string& contact);
    bool RemoveContactFromGroup(int32_t type, const std::string& contact, const std::string& group);
    // An empty from-group adds the contact to the to-group.
    bool MoveContact(int32_t type, const std::string& contact, const std::string& from_group,
                     const std::string& to_group);
    bool BlockContact(int32_t type, const std::string& contact, int32_t block);
    void SetStatus(int32_t type, int32_t status);
    // Whether the signed-in network's plug-in looks for users; Search asks it to, and each user
    // found comes to the user interface as a search result.
    bool CanSearch(int32_t type);
    void Search(int32_t type, const std::string& words);
    // False when a group of that name, in any letter case, exists.
    bool AddGroup(int32_t type, const std::string& name);
    bool RenameGroup(int32_t type, const std::string& old_name, const std::string& new_name);
    bool IsGroupEmpty(int32_t type, const std::string& name);
    bool DeleteGroup(int32_t type, const std::string& name);
    // False with the result code -1 (listed), -2 (the own login), -3 (listed, authState 1) or
    // -4 (listed with authState 2, or asking for authorisation).
    bool AddContact(int32_t type, const std::string& contact, const std::string& group,
                    int32_t& result);

    // Worker thread: the handlers of the plug-ins' events.
    void OnSignInResult(const ImSignedInCommand& command);
    void OnSignedOut(const ImSignedOutCommand& command);
    void OnContactListChanged(const ImContactsChangedCommand& command);
    void OnMessageReceived(const ImMessageCommand& command);
    void OnContactChanged(const ImEventCommand& command);
    void OnTyping(const ImTypingCommand& command);
    void OnConferenceEvent(const ImConfEventCommand& command);
    void OnConferenceInvite(const ImConfInviteCommand& command);
    void OnNudge(const ImNudgeCommand& command);
    void OnSearchResult(const ImSearchResultCommand& command);

private:
    // Under the lock: the account of a signed-in network, or null.
    ImAccount* SignedInAccount(int32_t type);
    // Under the lock: the action on the account of a signed-in network; nothing on another.
    template <class Action>
    void OnSignedIn(int32_t type, Action act);
    // Unloads accounts taken out of their slots, outside the lock, within one bound.
    void UnloadAll(std::vector<std::shared_ptr<ImAccount>> accounts) const;

    std::unique_ptr<Host> host_;
    const std::chrono::milliseconds plugin_wait_;
    qLock lock_;
    std::map<int32_t, ImNetworkSlot> slots_;
    ImProtocolHost plugin_host_;
    int32_t host_started_ = 0;
};

}  // namespace torvex
