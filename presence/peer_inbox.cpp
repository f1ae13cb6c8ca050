/*
 * Turns one incoming peer document into calls, events and commands for the owners of its families.
 * The document is parsed first, then its sender is looked up, and after that the families run in
 * document order through an IncomingDispatch made for this document. The sender has to be found
 * before anything is handed on, and each family's claimed writer is then checked against it. An
 * element name without a family is skipped, while a false from Run ends the document.
 */
#include "presence/peer_inbox.h"

#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "commands/incoming_message_command.h"
#include "foundation/text_helpers.h"
#include "platform/log.h"
#include "presence/chat_documents.h"
#include "presence/peer_document.h"
#include "presence/peer_families.h"
#include "presence/peer_sender.h"

namespace torvex {
namespace {

// A peer's text made fit for one log line: printable, and not long.
std::string ForLog(std::string_view text) {
    std::string shown;
    for (char c : text.substr(0, 64)) {
        // A line break in a peer's text becomes a question mark, so it cannot start a log line of
        // its own.
        shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return shown;
}

// Reads one document's families in order and hands each to its owner.
class IncomingDispatch {
public:
    IncomingDispatch(PeerInbox::Host& host, ContactBook& contacts, const PeerFamilyTable& families,
                     PeerSender sender)
        : host_(host), contacts_(contacts), families_(families), sender_(std::move(sender)) {}

    // False when the document is to be dropped from this family on.
    bool Run(const PeerFamily& family, const PeerElement& element) {
        if (!WriterIsSender(family, element, sender_)) {
            LogOnce("names another writer than its sender");
            // A chat line that is refused takes the rest of its document with it.
            return family.route != PeerFamilyRoute::kChatLine;
        }
        switch (family.route) {
            case PeerFamilyRoute::kChatLine:
                return ChatLine(element);
            case PeerFamilyRoute::kCall:
                Call(family, element);
                break;
            case PeerFamilyRoute::kPicture:
                // The second argument is the removed flag: false for SetCustomPic, true for
                // DelCustomPic, the other name on this route.
                host_.OnPeerPicture(element, family.name != "SetCustomPic");
                break;
            case PeerFamilyRoute::kVideoEnd:
                VideoEnd(element);
                break;
            case PeerFamilyRoute::kGroupChat:
                GroupChat(element);
                break;
            case PeerFamilyRoute::kFollowUp:
                FollowUp(family, element);
                break;
        }
        return true;
    }

private:
    void LogOnce(std::string_view why) {
        // The flag lives as long as the dispatch, so a document with five refused pictures logs
        // one line.
        if (!logged_) {
            logged_ = true;
            LogLine("peer message from " + ForLog(sender_.login) + " dropped in part: it " +
                    std::string(why));
        }
    }

    bool ChatLine(const PeerElement& element) {
        // A false here also drops the families that follow the chat line in the document.
        if (sender_.presence == 0 || sender_.unreachable != 0) {
            return false;
        }
        std::unique_ptr<IncomingIMEvent> event = ReadIM(element);
        // Read out first, because the event is given away on the next line.
        const int32_t sound = event->sound_id;
        host_.Deliver(std::move(event));
        if (sound != kNoSound) {
            host_.PlaySoundEntry(sound);
        }
        return true;
    }

    void Call(const PeerFamily& family, const PeerElement& element) {
        const std::string& key = element.Field("Key");
        // The CID comes from the sender look-up, not from the element, so a peer cannot choose it.
        const std::string& from = sender_.cid;
        if (family.name == "INVITE_CALL") {
            host_.OnCallInvite(from, element.Field("WHO"), key, MediaDescriptor(element),
                               Base64Decode(element.Field("PAYLOAD")));
        } else if (family.name == "ANSWER_CALL") {
            host_.OnCallAnswered(from, key, MediaDescriptor(element));
        } else if (family.name == "END_CALL") {
            host_.OnPeerCallEnded(from, key);
        } else {
            // Reached by REJECT_CALL, the one call name left; a further family on this route would
            // land here unless it gets a branch.
            host_.OnPeerCallRejected(from, key);
        }
    }

    static std::string MediaDescriptor(const PeerElement& element) {
        const std::string& codec = element.Field("CODEC");
        // The codec name must match exactly in case. With IPCMWB and port 4000 the descriptor ends
        // in ":4000:1".
        const char* digit = codec == "iLBC" ? "0" : codec == "IPCMWB" ? "1" : nullptr;
        if (digit == nullptr) {
            return {};
        }
        return element.Field("SDP_IP") + ":" + element.Field("SDP_PORT") + ":" + digit;
    }

    void VideoEnd(const PeerElement& element) {
        // The CID is copied out so that the contact reader is gone before the host is called; an
        // unknown AID leaves it empty and nothing happens.
        std::string cid;
        if (const ContactBook::Reader contacts = contacts_.Read();
            const ContactRecord* contact = contacts.FindContactByAid(element.Field("AID"))) {
            cid = contact->cid;
        }
        if (!cid.empty()) {
            host_.EndVideoWithPeer(cid, element.Field("Busy") == "1");
        }
    }

    void GroupChat(const PeerElement& element) {
        std::unique_ptr<MultiIMEvent> event = ReadMultiIM(element, host_.OwnProfile().aid);
        if (event == nullptr) {
            return;
        }
        event->from = {sender_.cid, sender_.aid};
        // Kind and sound are read before the event is moved away. Kinds other than MULTIIM_DATA
        // are delivered without a sound.
        const bool line = event->kind == MULTIIM_DATA;
        const int32_t sound = event->sound_id;
        host_.Deliver(std::move(event));
        if (line && sound != kNoSound) {
            host_.PlaySoundEntry(sound);
        }
    }

    void FollowUp(const PeerFamily& family, const PeerElement& element) {
        std::unique_ptr<PeerFollowUpCommand> command = families_.MakeFollowUp(family, element);
        if (command == nullptr) {
            return;
        }
        // Set after the maker has run, so the looked-up sender replaces whatever the maker put
        // there.
        command->sender_cid = sender_.cid;
        host_.Post(std::move(command));
    }

    PeerInbox::Host& host_;
    ContactBook& contacts_;
    const PeerFamilyTable& families_;
    const PeerSender sender_;
    bool logged_ = false;
};

}  // namespace

void PeerInbox::RegisterCommands(CommandTable& table) {
    table.Register(CMD_INCOMING_MESSAGE, *this, &PeerInbox::OnIncomingMessage);
}

void PeerInbox::OnIncomingMessage(IncomingMessageCommand& command) {
    std::vector<PeerElement> families;
    // Parsing comes before the sender look-up, so an unreadable body is dropped here without a log
    // line.
    if (!ReadPeerDocument(command.GetBody(), families)) {
        return;
    }
    PeerSender sender;
    if (!FindPeerSender(contacts_, command.GetFromUser(), command.GetSource(), sender)) {
        if (dropped_.First(command.GetSource())) {
            LogLine("peer messages from " + SourceForLog(command.GetSource()) +
                    " dropped: " + ForLog(command.GetFromUser()) +
                    " is no unblocked contact at its own address there");
        }
        return;
    }
    IncomingDispatch dispatch(*host_, contacts_, families_, std::move(sender));
    for (const PeerElement& element : families) {
        const PeerFamily* family = families_.Find(element.name);
        // Families before a refused chat line have already been acted on and stay so; those after
        // it are not looked at.
        if (family != nullptr && !dispatch.Run(*family, element)) {
            return;
        }
    }
}

}  // namespace torvex
