#include "deskshare/share_desk.h"

#include <functional>
#include <utility>

#include "commands/command_codes.h"
#include "commands/command_table.h"
#include "deskshare/share_command_codes.h"
#include "deskshare/share_commands.h"
#include "deskshare/share_documents.h"
#include "deskshare/share_peer_messages.h"
#include "foundation/session_key.h"
#include "net/stun_client.h"
#include "presence/peer_path.h"

namespace torvex {
namespace {

bool IsEligible(const ContactRecord& contact) {
    return contact.blocked == 0 && contact.presence != 0 && contact.reachability != 1;
}

bool IsShareType(int32_t type) {
    return type == DS_MODE_VIEW || type == DS_MODE_SHARE;
}

}  // namespace

ShareDesk::~ShareDesk() {
    Reset();
}

void ShareDesk::Reset() {
    if (std::unique_ptr<DSSession> session = TakeSession()) {
        session->Stop();
    }
}

std::unique_ptr<DSSession> ShareDesk::TakeSession() {
    std::lock_guard lock(lock_);
    return std::move(session_);
}

// --- The user-interface thread

bool ShareDesk::IsActive() const {
    std::lock_guard lock(lock_);
    return session_ != nullptr;
}

DesktopShareView ShareDesk::View() const {
    std::lock_guard lock(lock_);
    return session_ ? DesktopShareView{session_->Mode(), session_->PeerId()} : DesktopShareView{};
}

std::string ShareDesk::Key() const {
    std::lock_guard lock(lock_);
    return session_ ? session_->Key() : std::string();
}

bool ShareDesk::CanShareWith(const std::string& cid) {
    const std::unique_ptr<ContactRecord> contact = contacts_.CopyContactByCid(cid);
    if (!contact) {
        return false;
    }
    const AddressProfile& own = host_->OwnAddress();
    if (ChoosePeerPath(contact->nat_ip, own.nat_ip) == PEER_PATH_PRIVATE) {
        return true;
    }
    return !(own.nat_type == NAT_SYMMETRIC && contact->nat_type == NAT_SYMMETRIC);
}

void ShareDesk::Request(const std::string& cid, int32_t type, int32_t choice) {
    host_->Post(std::make_unique<RequestDesktopShareCommand>(cid, type, choice));
}

void ShareDesk::Accept(int32_t choice) {
    host_->Post(std::make_unique<StartDesktopShareCommand>(choice));
}

void ShareDesk::PostStop() {
    host_->Post(std::make_unique<CoreCommand>(CMD_STOP_DESKTOP_SHARE));
}

// --- Looking contacts up and choosing addresses

std::unique_ptr<ContactRecord> ShareDesk::EligibleByCid(const std::string& cid) const {
    std::unique_ptr<ContactRecord> contact = contacts_.CopyContactByCid(cid);
    return contact && IsEligible(*contact) ? std::move(contact) : nullptr;
}

std::optional<AnnouncedPort> ShareDesk::Announce(const ContactRecord& contact) {
    return AnnounceUdpPort(host_->Ports(), host_->OwnAddress(), contact.nat_ip,
                           std::bind_front(&Host::MapPublicPort, host_.get()));
}

std::string ShareDesk::OwnLogin() const {
    return host_->OwnProfile().login_id;
}

bool ShareDesk::FromPeer(const std::string& sender_cid) const {
    std::lock_guard lock(lock_);
    return session_ && !sender_cid.empty() && session_->PeerId() == sender_cid;
}

// --- The requesting side

void ShareDesk::OnRequest(const RequestDesktopShareCommand& command) {
    // One share at a time: a request that arrived meanwhile holds the session.
    if (IsActive() || !IsShareType(command.type)) {
        return;
    }
    const std::unique_ptr<ContactRecord> contact = EligibleByCid(command.cid);
    const std::optional<AnnouncedPort> port = contact ? Announce(*contact) : std::nullopt;
    if (!port) {
        return;
    }
    auto session =
        std::make_unique<DSSession>(*host_, contact->cid, command.type, true, ++sessions_made_);
    session->SetOwnAddress(port->local_ip, port->local_port);
    session->SetKey(NewSessionKey());
    session->SetShareChoice(command.choice);
    const std::string body =
        WriteShareRequest(OwnLogin(), port->ip, port->port, command.type, session->Key());
    {
        std::lock_guard lock(lock_);
        session_ = std::move(session);
    }
    host_->SendPeerMessageTo(*contact, body);
}

void ShareDesk::OnUpdate(const DesktopShareUpdateCommand& command) {
    if (!FromPeer(command.sender_cid) || !IsPortNumber(command.port)) {
        return;
    }
    // The viewer connects only to the contact's own computer.
    const std::unique_ptr<ContactRecord> contact = contacts_.CopyContactByCid(command.sender_cid);
    if (!contact || (command.ip != contact->ip && command.ip != contact->nat_ip)) {
        return;
    }
    // The contact has answered this request: a stop it sent for the share before was sent
    // before this answer, and any stop from now on is about this share.
    ended_by_itself_.clear();
    std::lock_guard lock(lock_);
    if (session_ && session_->IsRequester() && !session_->IsStarted()) {
        session_->SetPeerAddress(command.ip, static_cast<uint32_t>(command.port));
    }
}

void ShareDesk::OnStarted(const DesktopShareLoginCommand& command) {
    // Only the requester's session starts on the contact's word: the responder's starts when its
    // own user accepts.
    if (!FromPeer(command.sender_cid)) {
        return;
    }
    bool shows = false;
    {
        std::lock_guard lock(lock_);
        if (!session_ || !session_->IsRequester() || session_->IsStarted()) {
            return;
        }
        session_->Start();
        shows = session_->Mode() == DS_MODE_SHARE;
    }
    host_->ReportResult(true, 0, kReportStarted);
    // A user who offered the own desktop is told that it is shared, as one who accepted to show
    // it is.
    if (shows) {
        host_->ReportResult(true, 0, kReportAccepted);
    }
}

// --- The answering side

void ShareDesk::OnOffer(const DesktopShareOfferCommand& command) {
    const std::unique_ptr<ContactRecord> contact = contacts_.CopyContactByLogin(command.login_id);
    if (!contact || !IsEligible(*contact) || contact->cid != command.sender_cid) {
        return;
    }
    if (IsActive()) {
        host_->SendPeerMessageTo(*contact, WriteShareAbort(OwnLogin()));
        return;
    }
    // The sharing side serves only the contact's own computer, under a key of the agreed form;
    // a request of another type than the two asks for no role this side could take.
    if ((command.ip != contact->ip && command.ip != contact->nat_ip) ||
        !IsPortNumber(command.port) || !IsShareKey(command.key) || !IsShareType(command.type)) {
        return;
    }
    const std::optional<AnnouncedPort> port = Announce(*contact);
    if (!port) {
        return;
    }
    const int32_t mode = command.type == DS_MODE_SHARE ? DS_MODE_VIEW : DS_MODE_SHARE;
    auto session = std::make_unique<DSSession>(*host_, contact->cid, mode, false, ++sessions_made_);
    session->SetOwnAddress(port->local_ip, port->local_port);
    session->SetPeerAddress(command.ip, static_cast<uint32_t>(command.port));
    session->SetKey(command.key);
    session->SetShareChoice(0);
    {
        std::lock_guard lock(lock_);
        session_ = std::move(session);
    }
    // The contact sent its stop of the share before, if any, ahead of this request: any stop
    // from now on ends this share, which a stop taken for a crossing one would leave running.
    ended_by_itself_.clear();
    host_->SendPeerMessageTo(*contact, WriteShareUpdate(OwnLogin(), port->ip, port->port));
    host_->ReportResult(true, 0, kReportOffer);
}

void ShareDesk::OnStart(const StartDesktopShareCommand& command) {
    std::string peer;
    bool shows = false;
    {
        std::lock_guard lock(lock_);
        if (!session_ || session_->IsRequester() || session_->IsStarted()) {
            return;
        }
        session_->SetShareChoice(command.choice);
        session_->Start();
        peer = session_->PeerId();
        shows = session_->Mode() == DS_MODE_SHARE;
    }
    const std::unique_ptr<ContactRecord> contact = EligibleByCid(peer);
    if (!contact) {
        return;
    }
    host_->SendPeerMessageTo(*contact, WriteShareStart(OwnLogin()));
    // The bar that tells of a shared desktop is for the side whose desktop is shared: a user
    // who accepted to watch the contact's has the viewer window.
    if (shows) {
        host_->ReportResult(true, 0, kReportAccepted);
    }
}

// --- The ends

void ShareDesk::OnStop() {
    std::unique_ptr<DSSession> session = TakeSession();
    if (!session) {
        return;
    }
    const std::string peer = session->PeerId();
    ended_by_itself_ = peer;
    ended_at_ = std::chrono::steady_clock::now();
    session->Stop();
    session.reset();
    if (const std::unique_ptr<ContactRecord> contact = EligibleByCid(peer)) {
        host_->SendPeerMessageTo(*contact, WriteShareStop(OwnLogin()));
    }
}

void ShareDesk::OnStopped(const DesktopShareLoginCommand& command) {
    EndFromPeer(command.sender_cid, kReportStopped);
}

void ShareDesk::OnAborted(const DesktopShareLoginCommand& command) {
    EndFromPeer(command.sender_cid, kReportAborted);
}

void ShareDesk::EndFromPeer(const std::string& sender_cid, int32_t report) {
    // A share that this side ended, or whose own end was reported, ends once: the peer's stop
    // that crossed ours is not reported again, and it ends no share begun since with the same
    // contact (the documents name no session).
    const bool crossed = ended_by_itself_ == sender_cid &&
                         std::chrono::steady_clock::now() - ended_at_ < kCrossingStopWindow;
    std::unique_ptr<DSSession> session;
    {
        std::lock_guard lock(lock_);
        // Another contact's word changes nothing about the share.
        if (session_ && session_->PeerId() != sender_cid) {
            return;
        }
        if (!crossed) {
            session = std::move(session_);
        }
    }
    ended_by_itself_.clear();
    if (crossed) {
        return;
    }
    if (session) {
        session->Stop();
    }
    host_->ReportResult(true, 0, report);
}

void ShareDesk::OnWindow(const DesktopShareWindowCommand& command) {
    if (const std::unique_ptr<ContactRecord> contact = contacts_.CopyContactByCid(command.cid)) {
        host_->AnnounceShareWindow(contact->login_id, command.window);
    }
}

void ShareDesk::OnClosed(const DesktopShareClosedCommand& command) {
    // The end of an earlier session must not end the one that runs now, and a session's end is
    // told once, however often its parts report it before the stop takes it away.
    bool current = false;
    {
        std::lock_guard lock(lock_);
        current =
            session_ && session_->Number() == command.session && command.session != closed_session_;
    }
    if (current) {
        closed_session_ = command.session;
        Abort();
    }
}

void ShareDesk::StopWithPeer(const std::string& cid) {
    if (FromPeer(cid)) {
        Abort();
    }
}

void ShareDesk::Abort() {
    {
        std::lock_guard lock(lock_);
        ended_by_itself_ = session_ ? session_->PeerId() : std::string();
    }
    ended_at_ = std::chrono::steady_clock::now();
    PostStop();
    host_->ReportResult(true, 0, kReportStopped);
}

void ShareDesk::RegisterCommands(CommandTable& table) {
    table.Register(CMD_REQUEST_DESKTOP_SHARE, *this, &ShareDesk::OnRequest);
    table.Register<CoreCommand>(CMD_STOP_DESKTOP_SHARE, [this](CoreCommand&) { OnStop(); });
    table.Register(CMD_DESKTOP_SHARE_OFFER, *this, &ShareDesk::OnOffer);
    table.Register(CMD_DESKTOP_SHARE_STOPPED, *this, &ShareDesk::OnStopped);
    table.Register(CMD_DESKTOP_SHARE_ABORTED, *this, &ShareDesk::OnAborted);
    table.Register(CMD_DESKTOP_SHARE_UPDATE, *this, &ShareDesk::OnUpdate);
    table.Register(CMD_START_DESKTOP_SHARE, *this, &ShareDesk::OnStart);
    table.Register(CMD_DESKTOP_SHARE_STARTED, *this, &ShareDesk::OnStarted);
    table.Register(CMD_DESKTOP_SHARE_EVENT, *this, &ShareDesk::OnWindow);
    table.Register(CMD_DESKTOP_SHARE_CLOSED, *this, &ShareDesk::OnClosed);
}

}  // namespace torvex
