#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "calls/call_state.h"
#include "commands/core_command.h"
#include "foundation/contact_records.h"
#include "presence/announced_port.h"
#include "presence/contact_book.h"
#include "service/subsystem_host.h"

namespace torvex {

class CommandTable;

namespace test {
class AppCoreProbe;
}

class PortTable;
class VideoMessageCommand;

// The key of the stream a user sends: the first eight and the last eight characters of the
// user's account id, upper-cased. An id shorter than eight characters is used whole for both.
std::string VideoStreamKey(std::string_view aid);

// The signalling of the one video session: the request, the acceptance and the end that the two
// users exchange, and the record of where each side receives. The media are the video window's.
//
// The user interface prepares, requests, accepts and stops; the worker runs the peers' messages.
// One lock guards the record, and it is never held while the contact lock is taken or a message
// goes out.
class VideoDesk {
public:
    // What the desk needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // The session's local ports; null while no session runs.
        virtual PortTable* Ports() = 0;
        // The public mapping of a local UDP port, asked of the STUN server; nothing when the
        // server cannot be used.
        virtual std::optional<PublicMapping> MapPublicPort(const std::string& local_ip,
                                                           int32_t local_port) = 0;
        // Sends a document to the contact when it may and can be reached.
        virtual void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) = 0;
    };

    // The book must outlive the desk.
    VideoDesk(std::unique_ptr<Host> host, ContactBook& contacts)
        : host_(std::move(host)), contacts_(contacts) {}

    VideoDesk(const VideoDesk&) = delete;
    VideoDesk& operator=(const VideoDesk&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);

    // Sets the record up for a session with the contact: a local port, what to tell the contact,
    // the two keys; pending. False, the record reset, when the contact is unknown or no usable
    // address can be had for it.
    bool Prepare(const std::string& cid);
    // Ask the worker to send the request, the acceptance or the end to the contact. Accepting
    // makes the session active; stopping ends it here at once.
    void Request(const std::string& cid);
    void Accept(const std::string& cid);
    void Stop();
    void Reset();
    // A copy of the record, for the user interface.
    VideoSessionInfo Copy() const;

    // Worker thread: CMD_SEND_VIDEO_MESSAGE, the user's messages going out and the peer's
    // requests and acceptances coming in.
    void OnVideoMessage(VideoMessageCommand& command);
    // Worker thread: the contact ended the video session, busy when it answered a request while
    // in another session. Only the current peer's end resets the record and closes the window
    // (or, for a request still unanswered that met a busy contact, tells the window so); anyone
    // else's changes nothing.
    void OnPeerEnded(const std::string& cid, bool busy);

private:
    // Tests set up the session a peer's message would end.
    friend class test::AppCoreProbe;

    void Post(const std::string& cid, uint16_t kind);
    void Send(const VideoMessageCommand& command);
    void OnRequested(const VideoMessageCommand& command);
    void OnAccepted(const VideoMessageCommand& command);
    // A copy of the contact that sent the command, when it is the one its account id names and
    // may take part in a session.
    std::unique_ptr<ContactRecord> Sender(const VideoMessageCommand& command) const;

    std::unique_ptr<Host> host_;
    ContactBook& contacts_;
    mutable std::mutex lock_;
    VideoSessionInfo record_;
};

}  // namespace torvex
