/*
 * Keeps the record of the one video session and exchanges its messages with the peer. Request,
 * Accept and Stop post a command, and OnVideoMessage, registered for that command, later sends it
 * or handles a message that came from the peer. Prepare fills the record and leaves it pending, an
 * acceptance from either side makes it active, and an end or a reset puts a default record back.
 * The record is read and written under lock_, and callers get copies. The peer's messages are
 * reported on through the host's ReportResult.
 */
#include "calls/video_desk.h"

#include <functional>
#include <optional>

#include "calls/video_command_codes.h"
#include "calls/video_peer_messages.h"
#include "calls/video_session.h"
#include "commands/command_table.h"
#include "foundation/text_helpers.h"
#include "net/peer_uat.h"
#include "presence/announced_port.h"
#include "presence/peer_document.h"

namespace torvex {
namespace {

constexpr size_t kKeyHalf = 8;

// All three conditions must hold; Sender drops the messages of a contact that fails one of them.
bool MayTakePart(const ContactRecord& contact) {
    return contact.blocked == 0 && contact.presence != 0 && contact.reachability != 1;
}

// The family becomes the element's tag as it stands, so it must be a fixed, valid name; the AID
// and the address are escaped.
std::string WriteAddressed(const char* family, const std::string& aid, const std::string& ip,
                           int32_t port) {
    return std::string("<torvex><") + family + "><AID>" + XmlEscape(aid) + "</AID><IP>" +
           XmlEscape(ip) + "</IP><Port>" + std::to_string(port) + "</Port></" + family +
           "></torvex>";
}

// The end that answers a request while the user is in another session says so in a child of its
// own, which a reader that knows only the AID passes over.
std::string WriteVideoEnd(const std::string& aid, bool busy) {
    return "<torvex><VideoEnd><AID>" + XmlEscape(aid) + "</AID>" + (busy ? "<Busy>1</Busy>" : "") +
           "</VideoEnd></torvex>";
}

}  // namespace

// Joins the first eight and the last eight characters in upper case. An AID of 8 or fewer is taken
// whole twice, so abc gives ABCABC; between 9 and 15 the halves overlap, so abcdefghijkl gives
// ABCDEFGHEFGHIJKL.
std::string VideoStreamKey(std::string_view aid) {
    const std::string_view first = aid.substr(0, kKeyHalf);
    const std::string_view last = aid.size() > kKeyHalf ? aid.substr(aid.size() - kKeyHalf) : aid;
    return ToUpper(std::string(first) + std::string(last));
}

bool VideoDesk::Prepare(const std::string& cid) {
    const std::unique_ptr<ContactRecord> contact = contacts_.CopyContactByCid(cid);
    std::optional<AnnouncedPort> port;
    if (contact != nullptr && contact->blocked == 0) {
        // The port is announced before the lock is taken, so readers of the record do not wait for
        // it. A missing or blocked contact gets no port.
        port = AnnounceUdpPort(host_->Ports(), host_->OwnAddress(), contact->nat_ip,
                               std::bind_front(&Host::MapPublicPort, host_.get()));
    }
    std::lock_guard lock(lock_);
    // The old record is dropped even when the preparation fails, so a false result leaves no
    // session behind.
    record_ = VideoSessionInfo{};
    if (!port) {
        return false;
    }
    record_.local_ip = port->local_ip;
    record_.local_port = static_cast<int32_t>(port->local_port);
    record_.advertised_ip = port->ip;
    record_.advertised_port = port->port;
    record_.state = VIDEO_PENDING;
    record_.peer_cid = cid;
    // Sending uses the user's own AID and receiving the contact's, so one end's send key is the
    // other end's receive key.
    record_.send_key = VideoStreamKey(host_->OwnProfile().aid);
    // The contact cannot be null here: the port is set only in the branch that tested it.
    record_.receive_key = VideoStreamKey(contact->aid);
    record_.peer_path = port->public_path ? PEER_PATH_PUBLIC : PEER_PATH_PRIVATE;
    return true;
}

void VideoDesk::Request(const std::string& cid) {
    Post(cid, kVideoSendRequest);
}

void VideoDesk::Accept(const std::string& cid) {
    {
        // The inner block releases the lock before Post, and the record is already active when the
        // command is sent.
        std::lock_guard lock(lock_);
        record_.state = VIDEO_ACTIVE;
    }
    Post(cid, kVideoSendAccept);
}

void VideoDesk::Stop() {
    // The contact is copied out before Reset empties the record. The end message carries only the
    // user's AID, so it can still be written after the reset.
    Post(Copy().peer_cid, kVideoSendEnd);
    Reset();
}

void VideoDesk::Reset() {
    std::lock_guard lock(lock_);
    record_ = VideoSessionInfo{};
}

VideoSessionInfo VideoDesk::Copy() const {
    std::lock_guard lock(lock_);
    return record_;
}

void VideoDesk::Post(const std::string& cid, uint16_t kind) {
    auto command = std::make_unique<VideoMessageCommand>();
    command->peer_cid = cid;
    command->kind = kind;
    host_->Post(std::move(command));
}

void VideoDesk::OnVideoMessage(VideoMessageCommand& command) {
    // The first three kinds are the user's own messages on their way out, the next two come from
    // the peer, and any other kind is ignored.
    switch (command.kind) {
        case kVideoSendRequest:
        case kVideoSendEnd:
        case kVideoSendAccept:
            Send(command);
            break;
        case kVideoRequested:
            OnRequested(command);
            break;
        case kVideoAccepted:
            OnAccepted(command);
            break;
        default:
            break;
    }
}

void VideoDesk::Send(const VideoMessageCommand& command) {
    const std::unique_ptr<ContactRecord> contact = contacts_.CopyContactByCid(command.peer_cid);
    if (contact == nullptr) {
        return;
    }
    const std::string& aid = host_->OwnProfile().aid;
    const VideoSessionInfo record = Copy();
    // An end needs no address; a request and an acceptance also tell the peer where to send, taken
    // from the record as it is when the command runs.
    if (command.kind == kVideoSendEnd) {
        host_->SendPeerMessageTo(*contact, WriteVideoEnd(aid, false));
    } else {
        const char* family = command.kind == kVideoSendRequest ? "VideoRequest" : "VideoAccept";
        host_->SendPeerMessageTo(
            *contact, WriteAddressed(family, aid, record.advertised_ip, record.advertised_port));
    }
}

std::unique_ptr<ContactRecord> VideoDesk::Sender(const VideoMessageCommand& command) const {
    std::unique_ptr<ContactRecord> contact;
    if (const ContactBook::Reader contacts = contacts_.Read();
        const ContactRecord* found = contacts.FindContactByAid(command.aid)) {
        // Copied while the reader is alive, so that the result does not depend on it afterwards.
        contact = std::make_unique<ContactRecord>(*found);
    }
    // The AID in the message finds the contact, and the sender's cid must be that same contact's,
    // so one contact cannot speak for another.
    if (contact == nullptr || contact->cid != command.sender_cid || !MayTakePart(*contact)) {
        return nullptr;
    }
    return contact;
}

void VideoDesk::OnRequested(const VideoMessageCommand& command) {
    const std::unique_ptr<ContactRecord> contact = Sender(command);
    if (contact == nullptr) {
        return;
    }
    // A second request leaves the running session alone and is answered with a busy end.
    if (Copy().state != VIDEO_IDLE) {
        host_->SendPeerMessageTo(*contact, WriteVideoEnd(host_->OwnProfile().aid, true));
        return;
    }
    // The pictures are sent only to the contact's own computer.
    if ((command.ip != contact->ip && command.ip != contact->nat_ip) ||
        !IsPortNumber(command.port)) {
        return;
    }
    if (!Prepare(contact->cid)) {
        return;
    }
    {
        // Prepare has started a new record, so the peer's address is written only after it.
        std::lock_guard lock(lock_);
        record_.remote_ip = command.ip;
        record_.remote_port = command.port;
    }
    host_->ReportResult(true, 0, kReportVideoOpen);
}

void VideoDesk::OnAccepted(const VideoMessageCommand& command) {
    const std::unique_ptr<ContactRecord> contact = Sender(command);
    if (contact == nullptr || (command.ip != contact->ip && command.ip != contact->nat_ip) ||
        !IsPortNumber(command.port)) {
        return;
    }
    {
        std::lock_guard lock(lock_);
        // Tested under the same lock as the writes below, so the session cannot change in between.
        // An acceptance from anyone but the contact of this session is dropped.
        if (record_.peer_cid.empty() || record_.peer_cid != contact->cid) {
            return;
        }
        record_.state = VIDEO_ACTIVE;
        record_.remote_ip = command.ip;
        record_.remote_port = command.port;
    }
    host_->ReportResult(true, kVideoAcceptedCode, kReportVideoUpdate);
}

void VideoDesk::OnPeerEnded(const std::string& cid, bool busy) {
    bool asked = false;
    {
        std::lock_guard lock(lock_);
        // Anyone else's end would close a session that is not theirs.
        if (record_.peer_cid.empty() || record_.peer_cid != cid) {
            return;
        }
        // Read before the record is reset. Busy is reported only for a session still pending; the
        // end of an active one reports 0 even when marked busy.
        asked = record_.state == VIDEO_PENDING;
        record_ = VideoSessionInfo{};
    }
    // Reported after the lock is released, so a receiver that copies the record does not wait on
    // it and finds it already reset.
    host_->ReportResult(true, busy && asked ? kVideoPeerBusyCode : 0, kReportVideoClose);
}

void VideoDesk::RegisterCommands(CommandTable& table) {
    table.Register(CMD_SEND_VIDEO_MESSAGE, *this, &VideoDesk::OnVideoMessage);
}

}  // namespace torvex
