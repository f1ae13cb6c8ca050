#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "commands/core_command.h"
#include "deskshare/ds_session.h"
#include "foundation/address_profile.h"
#include "foundation/contact_records.h"
#include "platform/window_handle.h"
#include "presence/announced_port.h"
#include "presence/contact_book.h"
#include "service/account_profile.h"

namespace torvex {

class CommandTable;
class DesktopShareClosedCommand;
class DesktopShareLoginCommand;
class DesktopShareOfferCommand;
class DesktopShareUpdateCommand;
class DesktopShareWindowCommand;
class PortTable;
class RequestDesktopShareCommand;
class StartDesktopShareCommand;

// What the screens read of the share: its mode (0 without one) and the contact's CID.
struct DesktopShareView {
    int32_t mode = 0;
    std::string peer;
};

// The desktop sharing of a session: the one sharing session with a contact, from its request to
// its end, and the resource number the session hands to its window. The peers agree through
// documents; one about the running share acts only when it comes from that share's contact, and
// only the side whose user accepted, or asked to show the own desktop, ever shows it.
//
// The handlers run on the worker; the screens' queries and posters on the user-interface thread.
// One lock guards the session pointer; the session is stopped outside that lock, since it waits
// for threads of its own. Contacts are looked up as copies, so the contact lock is never held
// while a message is sent or the STUN server asked.
class ShareDesk {
public:
    // What the desk needs of the core that owns it, besides what its sessions need (Post: false
    // when no worker exists).
    class Host : public DSSession::Host {
    public:
        // The session's local ports; null while no session runs.
        virtual PortTable* Ports() = 0;
        virtual std::optional<PublicMapping> MapPublicPort(const std::string& local_ip,
                                                           int32_t local_port) = 0;
        // Sends a document to the contact when it may and can be reached.
        virtual void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) = 0;
        // The viewer's window is open: the user interface titles it with the contact's login.
        virtual void AnnounceShareWindow(const std::string& login_id,
                                         platform::WindowHandle window) = 0;
    };

    // The reports the user interface gets.
    static constexpr int32_t kReportOffer = 107;
    static constexpr int32_t kReportStopped = 108;
    static constexpr int32_t kReportAborted = 109;
    static constexpr int32_t kReportAccepted = 111;
    static constexpr int32_t kReportStarted = 112;

    // The book must outlive the desk.
    ShareDesk(std::unique_ptr<Host> host, ContactBook& contacts)
        : host_(std::move(host)), contacts_(contacts) {}
    ~ShareDesk();

    ShareDesk(const ShareDesk&) = delete;
    ShareDesk& operator=(const ShareDesk&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);

    // A start-up value, kept across sessions.
    void SetResourceId(uint32_t id) { resource_id_ = id; }
    uint32_t ResourceId() const { return resource_id_; }

    // Stops and deletes the session without a word to the peer; nothing when none runs.
    void Reset();

    // --- The user-interface thread ---

    bool IsActive() const;
    DesktopShareView View() const;
    // The key of the session, empty without one.
    std::string Key() const;
    // The contact can be reached for a share: on the same network, or not both behind
    // symmetric NATs.
    bool CanShareWith(const std::string& cid);
    // type 2 shows the own desktop, 1 views the contact's; choice 2 lets the contact control it.
    void Request(const std::string& cid, int32_t type, int32_t choice);
    void Accept(int32_t choice);
    // Queues the end of the session for the worker (CMD_STOP_DESKTOP_SHARE); nothing without a
    // worker.
    void PostStop();

    // --- The worker's handlers ---

    void OnRequest(const RequestDesktopShareCommand& command);  // 105
    void OnStop();                                              // 106
    void OnOffer(const DesktopShareOfferCommand& command);      // 107
    void OnStopped(const DesktopShareLoginCommand& command);    // 108
    void OnAborted(const DesktopShareLoginCommand& command);    // 109
    void OnUpdate(const DesktopShareUpdateCommand& command);    // 110
    void OnStart(const StartDesktopShareCommand& command);      // 111
    void OnStarted(const DesktopShareLoginCommand& command);    // 112
    void OnWindow(const DesktopShareWindowCommand& command);    // 113
    void OnClosed(const DesktopShareClosedCommand& command);    // 114
    // Ends the session held with that contact, which went away.
    void StopWithPeer(const std::string& cid);
    // Ends the session and tells the user interface so.
    void Abort();

private:
    // The contact, when it may take part in a share now.
    std::unique_ptr<ContactRecord> EligibleByCid(const std::string& cid) const;
    std::optional<AnnouncedPort> Announce(const ContactRecord& contact);
    // The document comes from the running session's contact.
    bool FromPeer(const std::string& sender_cid) const;
    // Takes the session out, to be stopped outside the lock.
    std::unique_ptr<DSSession> TakeSession();
    void EndFromPeer(const std::string& sender_cid, int32_t report);
    std::string OwnLogin() const;

    std::unique_ptr<Host> host_;
    ContactBook& contacts_;
    uint32_t resource_id_ = 0;
    mutable std::mutex lock_;
    std::unique_ptr<DSSession> session_;
    uint32_t sessions_made_ = 0;  // the worker's alone
    // The session whose own end was acted on: its viewer tells of it twice when its reader fails
    // (the failure, then the connection's end). The worker's alone.
    uint32_t closed_session_ = 0;
    // How long after a share ended here its peer's crossing stop may still come.
    static constexpr std::chrono::seconds kCrossingStopWindow{10};
    // The contact of the share this side ended, or that ended by itself, while its peer's stop
    // may still come, and when it ended: until the contact's first word about a new share (its
    // request, or its answer to ours). The worker's alone.
    std::string ended_by_itself_;
    std::chrono::steady_clock::time_point ended_at_;
};

}  // namespace torvex
