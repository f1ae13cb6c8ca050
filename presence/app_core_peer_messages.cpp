#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "core/commands/incoming_message_command.h"
#include "core/foundation/text_helpers.h"
#include "net/peer_user_agent.h"
#include "platform/log.h"
#include "presence/chat_documents.h"
#include "presence/peer_document.h"
#include "presence/peer_families.h"
#include "presence/peer_message_command.h"
#include "presence/peer_path.h"
#include "presence/peer_pictures.h"

namespace torvex {
namespace {

// The contact who sent a document, as it was when the document was read.
struct PeerSender {
    std::string login;  // upper case
    std::string cid;
    std::string aid;
    int32_t presence = 0;
    uint8_t unreachable = 0;
};

// A peer's text made fit for one log line: printable, and not long.
std::string ForLog(std::string_view text) {
    std::string shown;
    for (char c : text.substr(0, 64)) {
        shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return shown;
}

bool SameInAnyCase(std::string_view a, std::string_view b) {
    return ToUpper(std::string(a)) == ToUpper(std::string(b));
}

// Reads one document's families in order and hands each to its owner.
class IncomingDispatch {
public:
    IncomingDispatch(AppCore& core, ContactBook& contacts, PeerSender sender)
        : core_(core), contacts_(contacts), sender_(std::move(sender)) {}

    // False when the document is to be dropped from this family on.
    bool Run(const PeerFamily& family, const PeerElement& element) {
        if (!ClaimHolds(family, element)) {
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
                Picture(family, element);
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

    void LogOnce(std::string_view why) {
        if (!logged_) {
            logged_ = true;
            LogLine("peer message from " + ForLog(sender_.login) + " dropped in part: it " +
                    std::string(why));
        }
    }

private:
    bool ClaimHolds(const PeerFamily& family, const PeerElement& element) const {
        switch (family.claim) {
            case PeerSenderClaim::kLogin:
                return SameInAnyCase(element.Field(family.claim_field), sender_.login);
            case PeerSenderClaim::kAid:
                return SameInAnyCase(element.Field(family.claim_field), sender_.aid);
            case PeerSenderClaim::kNone:
                break;
        }
        if (family.route == PeerFamilyRoute::kGroupChat) {
            // An invitation names its host, an answer the one who answers; lines and states
            // relayed by the host name their first writer, whom the host vouches for.
            const std::string& type = element.Field("Type");
            if (type == "Invite") {
                return SameInAnyCase(element.Field("LoginID"), sender_.login);
            }
            if (type == "Accept" || type == "Decline") {
                return SameInAnyCase(element.Field("ID"), sender_.aid);
            }
        }
        return true;
    }

    bool ChatLine(const PeerElement& element) {
        if (sender_.presence == 0 || sender_.unreachable != 0) {
            return false;
        }
        std::unique_ptr<IncomingIMEvent> event = ReadIM(element);
        const int32_t sound = event->sound_id;
        core_.DeliverEvent([&event]() -> std::unique_ptr<CoreEvent> { return std::move(event); });
        if (sound != kNoSound) {
            core_.PlaySoundEntry(sound);
        }
        return true;
    }

    void Call(const PeerFamily& family, const PeerElement& element) {
        const std::string& key = element.Field("Key");
        if (family.name == "INVITE_CALL") {
            core_.OnCallInvite(element.Field("WHO"), key, MediaDescriptor(element),
                               Base64Decode(element.Field("PAYLOAD")));
        } else if (family.name == "ANSWER_CALL") {
            core_.OnCallAnswered(key, MediaDescriptor(element));
        } else if (family.name == "END_CALL") {
            core_.OnPeerCallEnded(key);
        } else {
            core_.OnPeerCallRejected(key);
        }
    }

    static std::string MediaDescriptor(const PeerElement& element) {
        const std::string& codec = element.Field("CODEC");
        const char* digit = codec == "iLBC" ? "0" : codec == "IPCMWB" ? "1" : nullptr;
        if (digit == nullptr) {
            return {};
        }
        return element.Field("SDP_IP") + ":" + element.Field("SDP_PORT") + ":" + digit;
    }

    // The file is written with the contact lock free, so that neither a slow disk nor a fault
    // keeps the user interface waiting for it: the contact's picture path is copied out, the
    // files are changed, and the new path is put back.
    void Picture(const PeerFamily& family, const PeerElement& element) {
        const std::filesystem::path folder = core_.ContactPicturesFolder();
        const std::string& aid = element.Field("AID");
        std::optional<std::string> picture_path;
        if (const ContactBook::Reader contacts = contacts_.Read();
            const ContactRecord* contact = contacts.FindContactByAid(aid)) {
            picture_path = contact->picture_path;
        }
        bool stored = true;
        if (picture_path) {
            if (family.name == "SetCustomPic") {
                stored = StorePeerPicture(folder, element.Field("PID"), element.Field("D"),
                                          *picture_path);
            } else {
                RemovePeerPicture(folder, *picture_path);
            }
        }
        if (picture_path && stored) {
            ContactBook::Writer contacts = contacts_.Write();
            if (ContactRecord* contact = contacts.FindContactByAid(aid)) {
                contact->picture_path = std::move(*picture_path);
            } else {
                // The contact went meanwhile: nobody would ever delete the new file.
                RemovePeerPicture(folder, *picture_path);
            }
        }
        core_.ReportResult(stored, 0, kReportPeerPictureChanged);
    }

    void VideoEnd(const PeerElement& element) {
        std::string cid;
        if (const ContactBook::Reader contacts = contacts_.Read();
            const ContactRecord* contact = contacts.FindContactByAid(element.Field("AID"))) {
            cid = contact->cid;
        }
        if (cid.empty()) {
            return;
        }
        if (core_.CopyVideoSession().peer == cid) {
            core_.ResetVideoSession(0);
        }
        core_.ReportResult(true, 0, kReportVideoClose);
    }

    void GroupChat(const PeerElement& element) {
        std::unique_ptr<MultiIMEvent> event = ReadMultiIM(element, core_.OwnProfile().aid);
        if (event == nullptr) {
            return;
        }
        const bool line = event->kind == MULTIIM_DATA;
        const int32_t sound = event->sound_id;
        core_.DeliverEvent([&event]() -> std::unique_ptr<CoreEvent> { return std::move(event); });
        if (line && sound != kNoSound) {
            core_.PlaySoundEntry(sound);
        }
    }

    void FollowUp(const PeerFamily& family, const PeerElement& element) {
        bool whiteboard_known = false;
        if (family.name == "WBREINVITE") {
            // The contact lock guards the whiteboard sessions too.
            const ContactBook::Writer guard = contacts_.Write();
            whiteboard_known = core_.FindWBSession(element.Field("KEY")) != nullptr;
        }
        std::unique_ptr<PeerFollowUpCommand> command =
            MakeFollowUpCommand(family, element, whiteboard_known);
        if (command == nullptr) {
            return;
        }
        command->sender_cid = sender_.cid;
        if (CommandWorker* worker = core_.Worker()) {
            worker->Post(std::move(command));
        }
    }

    AppCore& core_;
    ContactBook& contacts_;
    const PeerSender sender_;
    bool logged_ = false;
};

// The known, unblocked contact whose login is the request's From user.
bool FindSender(const ContactBook& book, const std::string& from_user, PeerSender& sender) {
    if (from_user.empty()) {
        return false;
    }
    const ContactBook::Reader contacts = book.Read();
    const ContactRecord* contact = contacts.FindContactByLogin(from_user);
    const bool allowed = contact != nullptr && contact->blocked == 0;
    if (allowed) {
        sender = {ToUpper(contact->login_id), contact->cid, contact->aid, contact->presence,
                  contact->reachability};
    }
    return allowed;
}

}  // namespace

void RegisterPeerMessageCommands(CommandTable& table) {
    table.Register(CMD_INCOMING_MESSAGE, &AppCore::OnIncomingMessage);
    table.Register(CMD_SEND_PEER_MESSAGE, &AppCore::OnSendPeerMessage);
}

void AppCore::OnIncomingMessage(IncomingMessageCommand& command) {
    std::vector<PeerElement> families;
    if (!ReadPeerDocument(command.GetBody(), families)) {
        return;
    }
    PeerSender sender;
    if (!FindSender(contacts_, command.GetFromUser(), sender)) {
        LogLine("peer message from " + ForLog(command.GetFromUser()) +
                " dropped: not a contact, or blocked");
        return;
    }
    IncomingDispatch dispatch(*this, contacts_, std::move(sender));
    for (const PeerElement& element : families) {
        const PeerFamily* family = FindPeerFamily(element.name);
        if (family != nullptr && !dispatch.Run(*family, element)) {
            return;
        }
    }
}

void AppCore::OnSendPeerMessage(PeerMessageCommand& command) {
    command.contact = contacts_.CopyContactByCid(command.target);
    if (command.contact != nullptr) {
        SendPeerMessageTo(*command.contact, command.body);
    }
}

void AppCore::SendPeerMessageTo(const ContactRecord& contact, const std::string& body) {
    if (contact.blocked != 0 || contact.presence == 0 || contact.reachability != 0) {
        return;
    }
    if (peer_user_agent_ != nullptr) {
        peer_user_agent_->SendMessage(ToPeerContact(contact), ChoosePeerPath(contact), body);
    }
}

void AppCore::QueuePeerMessage(const std::string& cid, std::string body) {
    if (CommandWorker* worker = Worker()) {
        worker->Post(std::make_unique<PeerMessageCommand>(cid, std::move(body)));
    }
}

int32_t AppCore::ChoosePeerPath(const ContactRecord& contact) const {
    return torvex::ChoosePeerPath(contact.nat_ip, own_address_.nat_ip);
}

}  // namespace torvex
