#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "presence/contact_book.h"
#include "presence/peer_families.h"
#include "presence/peer_sender.h"
#include "service/subsystem_host.h"

namespace torvex {

class CommandTable;
class IncomingMessageCommand;
struct PeerElement;

// The peer documents that contacts send in SIP MESSAGEs: each document is read and every family
// in it handed to its owner, the call code, the chat windows, the pictures, the video session, or
// the feature a follow-up command goes to. Who may send what is decided in peer_sender.h alone.
// The inbox keeps only the sources it dropped, to log each once; it takes the contact lock for its
// look-ups.
class PeerInbox {
public:
    // The owners of the families, as the core that owns the inbox reaches them. All are called
    // on the worker.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // Plays a sound-bank entry once.
        virtual void PlaySoundEntry(int32_t sound_id) = 0;
        // The call code's answers to a peer's call messages, with the sending contact's CID:
        // the call code acts only on a call with that peer. media is "IP:port:codec digit",
        // empty for a codec other than iLBC (0) and IPCMWB (1).
        virtual void OnCallInvite(const std::string& sender_cid, const std::string& who,
                                  const std::string& key, const std::string& media,
                                  const std::string& payload) = 0;
        virtual void OnCallAnswered(const std::string& sender_cid, const std::string& key,
                                    const std::string& media) = 0;
        virtual void OnPeerCallRejected(const std::string& sender_cid, const std::string& key) = 0;
        virtual void OnPeerCallEnded(const std::string& sender_cid, const std::string& key) = 0;
        // A contact's picture set (removed false) or removed.
        virtual void OnPeerPicture(const PeerElement& element, bool removed) = 0;
        // The contact of that CID ended the video, busy when it is in another video session: the
        // video session with it ends and the user interface hears of it.
        virtual void EndVideoWithPeer(const std::string& cid, bool busy) = 0;
    };

    // The book must outlive the inbox.
    PeerInbox(std::unique_ptr<Host> host, ContactBook& contacts)
        : host_(std::move(host)), contacts_(contacts) {}

    PeerInbox(const PeerInbox&) = delete;
    PeerInbox& operator=(const PeerInbox&) = delete;

    // Makes the reading of a peer document the handler of its command.
    void RegisterCommands(CommandTable& table);

    // The families the inbox reads; the features that own follow-up families add theirs here
    // before the first document comes.
    PeerFamilyTable& Families() { return families_; }

    // Worker thread: reads one peer document and hands each family to its owner. Nothing is
    // believed from a sender that is not a known, unblocked contact sending from its own address;
    // a family that names another writer is dropped, and a refused chat line takes the rest of
    // its document with it.
    void OnIncomingMessage(IncomingMessageCommand& command);

private:
    std::unique_ptr<Host> host_;
    ContactBook& contacts_;
    PeerFamilyTable families_;
    DroppedSources dropped_;
};

}  // namespace torvex
