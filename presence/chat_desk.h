#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/contact_records.h"
#include "presence/contact_book.h"
#include "service/subsystem_host.h"

namespace torvex {

class CommandTable;
class PeerMessageCommand;
class PeerUserAgent;

// The chat windows' writers, of one-to-one chats and of group conversations, and the one path
// every peer document leaves by: a writer queues its document for a contact, and the worker
// sends it when the contact, as it is then, may and can be reached. The desk keeps no state of
// its own; each writer takes the contact lock for its own look-ups.
class ChatDesk {
public:
    // What the desk needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // The SIP agent between users; null while no session runs.
        virtual PeerUserAgent* PeerAgent() = 0;
    };

    // The book must outlive the desk.
    ChatDesk(std::unique_ptr<Host> host, ContactBook& contacts)
        : host_(std::move(host)), contacts_(contacts) {}

    ChatDesk(const ChatDesk&) = delete;
    ChatDesk& operator=(const ChatDesk&) = delete;

    // --- The writers; each sends nothing without a worker. Any thread.

    void SendIM(const std::string& cid, const std::string& line, int32_t sound_id);
    // A new group conversation with the contacts of those CIDs: its key, the key of its members
    // (the user among them) and the account ids of the contacts found.
    void CreateMultiIMSession(std::string& key, std::string& participants_key,
                              const std::vector<std::string>& cids, std::vector<std::string>& aids);
    // The invitation to each contact of those account ids, naming every one of them and the user.
    void SendMultiIMInvite(const std::string& key, const std::string& participants_key,
                           const std::vector<std::string>& aids);
    void SendMultiIMReply(const std::string& key, const std::string& cid, bool accept);
    void SendMultiIMStatus(const std::string& key, const std::string& participant_id, int32_t state,
                           const std::string& target_aid);
    void SendMultiIMEnd(const std::string& key, const std::string& target_aid);
    // A line the user wrote.
    void SendMultiIMData(const std::string& key, const std::string& cid, const std::string& line,
                         int32_t sound_id);
    // A line of that writer, which the host of the conversation relays.
    void SendMultiIMDataFrom(const std::string& key, const std::string& cid,
                             const std::string& writer_aid, const std::string& line,
                             int32_t sound_id);

    // The contact's CID and login, for a chat window; false when there is none.
    bool LookUpContactByCid(std::string_view cid, std::string& found_cid,
                            std::string& found_login);  // exact
    bool LookUpContactByLogin(std::string_view login, std::string& found_cid,
                              std::string& found_login);  // any case

    // --- The sending path

    // Makes the send below the handler of its command.
    void RegisterCommands(CommandTable& table);
    // Queues one document for the contact with that CID.
    void QueuePeerMessage(const std::string& cid, std::string body);
    // Worker thread: sends one queued document when its contact, as it is now, may and can be
    // reached.
    void OnSendPeerMessage(PeerMessageCommand& command);
    // The checks and the send of OnSendPeerMessage, for writers on the worker that hold a copy
    // of the contact already.
    void SendPeerMessageTo(const ContactRecord& contact, const std::string& body);

private:
    std::unique_ptr<Host> host_;
    ContactBook& contacts_;
};

}  // namespace torvex
