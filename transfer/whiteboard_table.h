#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "presence/contact_book.h"
#include "service/subsystem_host.h"
#include "transfer/wb_session.h"
#include "transfer/whiteboard_peer_messages.h"

namespace torvex {

class CommandTable;

namespace test {
class AppCoreProbe;
}

// The whiteboard sessions of a session, by key, and the messages that open, answer, end and
// feed them. The whiteboard windows call the senders on the user-interface thread while the
// worker runs the handlers, so one lock guards the map and any thread may call in.
//
// A document acts only when it comes from the contact it names, and, for a session that exists,
// only when that contact is the session's peer. Board data flows only while the session is
// active, both ways. A contact holds a few sessions at a time: its further invitations are
// answered as a refusal is.
//
// Lock order: a caller may hold the contact lock when it calls in (the peer messages look a
// session up under it); the table takes no other lock while it holds its own, so its lock always
// comes last. Documents are queued and events delivered after the lock is released.
class WhiteboardTable {
public:
    // What the table needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // Queues one document for the contact with that CID; nothing without a worker.
        virtual void QueuePeerMessage(const std::string& cid, std::string body) = 0;
    };

    // Both must outlive the table.
    WhiteboardTable(std::unique_ptr<Host> host, const ContactBook& contacts)
        : host_(std::move(host)), contacts_(contacts) {}

    WhiteboardTable(const WhiteboardTable&) = delete;
    WhiteboardTable& operator=(const WhiteboardTable&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);
    // Adds its peer families to the reader's; a re-invitation is one only to a session it holds.
    void AddPeerFamilies(PeerFamilyTable& families);

    // The sessions one contact may hold at a time. The program opens one per pair of users.
    static constexpr std::size_t kMaxSessionsPerContact = 3;

    // Forgets every session.
    void Reset();

    // The key of the session held with that contact (CID, exact); empty when none.
    std::string FindKey(std::string_view cid) const;
    // The session of the key, or null. Only whether there is one is safe to use: another thread
    // may end it as soon as this returns.
    WBSession* Find(std::string_view key);
    // The state of the session of the key; 0 when there is none.
    int32_t State(std::string_view key) const;
    // The CID of the session's peer; empty when there is no session.
    std::string Peer(std::string_view key) const;
    // Sets the state of the session of the key when there is one; 4 marks it ended.
    void SetState(std::string_view key, int32_t state);

    // --- The senders ---

    // Opens a session with the contact under the key, in the given state, and invites the
    // contact; false, nothing sent, when a session of the key exists.
    bool Request(std::string_view key, const std::string& cid, int32_t state = kWBRequested);
    // Invites the peer of a session again; nothing when there is none.
    void Reinvite(std::string_view key);
    // The user accepts the peer's invitation: the session becomes active.
    void Accept(std::string_view key);
    // Ends the session of the key and tells its peer; nothing when there is none.
    void Reject(std::string_view key);
    // Ends every session that has not ended and tells each peer, as when the user goes Hidden.
    // The sessions stay, ended, until their windows close.
    void EndAll();
    // One record of board data to the given peer, only while the session is active.
    void SendData(std::string_view key, const std::string& cid, std::string_view data,
                  uint32_t length);

    // --- The worker's handlers of the peers' documents ---

    // A new session, or, for a session of the key that this side holds ended or waiting for its
    // own invitation's answer, an invitation again: the peer's copy holds no session of the key,
    // so no other answer would come.
    void OnRequest(const WBCommand& command);
    void OnReject(const WBCommand& command);
    void OnAccept(const WBCommand& command);
    void OnData(const WBDataCommand& command);
    void OnReinvite(const WBCommand& command);

private:
    // Tests set up the sessions the peers' messages would open.
    friend class test::AppCoreProbe;

    // What an invitation from a contact does to the table.
    enum class Admission { kOpened, kInvitedAgain, kRefused, kIgnored };
    Admission Admit(const std::string& key, const std::string& sender);

    // The CID of the contact the document names (its login in any case), when that contact is
    // the one who sent it.
    std::optional<std::string> Sender(const WBCommand& command) const;
    // Moves the session of the key to the state when the sender is its peer; the peer, or
    // nothing when the document does not act.
    std::optional<std::string> Answer(const WBCommand& command, int32_t state);
    // The peer of the session after the change; nothing when there is no session.
    std::optional<std::string> ChangeState(std::string_view key, int32_t state);
    void Tell(const std::string& cid, std::string_view family, std::string_view key);
    void Raise(uint32_t type, std::string first, std::string second, uint32_t number);

    std::unique_ptr<Host> host_;
    const ContactBook& contacts_;
    mutable std::mutex lock_;
    std::map<std::string, std::unique_ptr<WBSession>> sessions_;
};

}  // namespace torvex
