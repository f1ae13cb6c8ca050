/*
 * Builds the chat documents and carries them out in two stages. A writer composes its document on
 * the calling thread and posts it under a CID; the command comes back through the table as
 * OnSendPeerMessage, which looks the contact up afresh and decides only then whether to send. A
 * group conversation begins with CreateMultiIMSession, whose two keys and account ids are the
 * input of SendMultiIMInvite; the later documents carry the session key but not the members' key.
 * RegisterCommands has to run first, since it ties the posted command to its handler.
 */
#include "presence/chat_desk.h"

#include <utility>

#include "commands/command_table.h"
#include "foundation/make_uuid.h"
#include "net/peer_user_agent.h"
#include "presence/chat_documents.h"
#include "presence/peer_message_command.h"
#include "presence/peer_path.h"

namespace torvex {
namespace {

std::string FullName(const std::string& first_name, const std::string& last_name) {
    return first_name + " " + last_name;
}

// The CID of the contact with that account id (any case); empty when there is none.
std::string CidOfAid(const ContactBook& book, const std::string& aid) {
    // The reader stays in scope until the CID has been copied into the result, so the record
    // pointer is never used outside the look-up.
    const ContactBook::Reader contacts = book.Read();
    const ContactRecord* contact = contacts.FindContactByAid(aid);
    return contact != nullptr ? contact->cid : std::string();
}

// Copies out of the record, so the caller must still hold the reader it found the contact with. On
// null both outputs keep their former values; callers must go by the return value.
bool LookUp(const ContactRecord* contact, std::string& found_cid, std::string& found_login) {
    if (contact == nullptr) {
        return false;
    }
    found_cid = contact->cid;
    found_login = contact->login_id;
    return true;
}

}  // namespace

void ChatDesk::SendIM(const std::string& cid, const std::string& line, int32_t sound_id) {
    QueuePeerMessage(cid, WriteIMDocument(host_->OwnProfile().login_id, line, sound_id));
}

bool ChatDesk::LookUpContactByCid(std::string_view cid, std::string& found_cid,
                                  std::string& found_login) {
    const ContactBook::Reader contacts = contacts_.Read();
    return LookUp(contacts.FindContactByCid(cid), found_cid, found_login);
}

bool ChatDesk::LookUpContactByLogin(std::string_view login, std::string& found_cid,
                                    std::string& found_login) {
    const ContactBook::Reader contacts = contacts_.Read();
    return LookUp(contacts.FindContactByLogin(login), found_cid, found_login);
}

// Only prepares the session; nothing is sent here. key and participants_key are overwritten, while
// aids is appended to. For a user "7" and contacts "9" and "3", aids gains "9", "3" and
// participants_key becomes "379". CIDs the book does not hold are skipped.
void ChatDesk::CreateMultiIMSession(std::string& key, std::string& participants_key,
                                    const std::vector<std::string>& cids,
                                    std::vector<std::string>& aids) {
    char uuid[UuidGenerator::kTextSize];
    MakeUuid(uuid);
    key = uuid;
    // The user counts as a member for the participants key but is left out of aids, which lists
    // just the people to invite.
    std::vector<std::string> members{host_->OwnProfile().aid};
    {
        const ContactBook::Reader contacts = contacts_.Read();
        for (const std::string& cid : cids) {
            if (const ContactRecord* contact = contacts.FindContactByCid(cid)) {
                members.push_back(contact->aid);
                aids.push_back(contact->aid);
            }
        }
    }
    participants_key = MakeParticipantsKey(std::move(members));
}

void ChatDesk::SendMultiIMInvite(const std::string& key, const std::string& participants_key,
                                 const std::vector<std::string>& aids) {
    // Two passes are needed: each invitation names all participants, so the list must be complete
    // before the one document is written that goes to every recipient.
    std::vector<InvitedParticipant> participants;
    std::vector<std::string> recipients;
    {
        const ContactBook::Reader contacts = contacts_.Read();
        for (const std::string& aid : aids) {
            // An account id that has left the book since the session was made is neither named nor
            // invited.
            if (const ContactRecord* contact = contacts.FindContactByAid(aid)) {
                participants.push_back(
                    {FullName(contact->first_name, contact->last_name), aid, kParticipantInvited});
                recipients.push_back(contact->cid);
            }
        }
    }
    const AccountProfile& own = host_->OwnProfile();
    // The user joins the list last and already as accepted, but is not added to recipients, so no
    // invitation goes to the user's own account.
    participants.push_back(
        {FullName(own.first_name, own.last_name), own.aid, kParticipantAccepted});
    const std::string document =
        WriteMultiIMInvite(own.login_id, key, participants_key, participants);
    for (const std::string& cid : recipients) {
        QueuePeerMessage(cid, document);
    }
}

void ChatDesk::SendMultiIMReply(const std::string& key, const std::string& cid, bool accept) {
    QueuePeerMessage(cid, WriteMultiIMReply(key, host_->OwnProfile().aid, accept));
}

void ChatDesk::SendMultiIMStatus(const std::string& key, const std::string& participant_id,
                                 int32_t state, const std::string& target_aid) {
    // The target is given by account id while the queue works by CID. Without a match the document
    // is dropped silently.
    if (const std::string cid = CidOfAid(contacts_, target_aid); !cid.empty()) {
        QueuePeerMessage(cid, WriteMultiIMStatus(key, participant_id, state));
    }
}

void ChatDesk::SendMultiIMEnd(const std::string& key, const std::string& target_aid) {
    if (const std::string cid = CidOfAid(contacts_, target_aid); !cid.empty()) {
        QueuePeerMessage(cid, WriteMultiIMEnd(key));
    }
}

void ChatDesk::SendMultiIMData(const std::string& key, const std::string& cid,
                               const std::string& line, int32_t sound_id) {
    SendMultiIMDataFrom(key, cid, host_->OwnProfile().aid, line, sound_id);
}

void ChatDesk::SendMultiIMDataFrom(const std::string& key, const std::string& cid,
                                   const std::string& writer_aid, const std::string& line,
                                   int32_t sound_id) {
    QueuePeerMessage(cid, WriteMultiIMData(key, writer_aid, line, sound_id));
}

// body is taken by value because the command must own its text: the caller may be gone before the
// worker gets to it.
void ChatDesk::QueuePeerMessage(const std::string& cid, std::string body) {
    host_->Post(std::make_unique<PeerMessageCommand>(cid, std::move(body)));
}

void ChatDesk::RegisterCommands(CommandTable& table) {
    table.Register(CMD_SEND_PEER_MESSAGE, *this, &ChatDesk::OnSendPeerMessage);
}

void ChatDesk::OnSendPeerMessage(PeerMessageCommand& command) {
    // The document is as old as the queue entry, but the contact is read now: one removed in
    // between gets nothing. The command keeps the copy, so no lock is needed during the send.
    command.contact = contacts_.CopyContactByCid(command.target);
    if (command.contact != nullptr) {
        SendPeerMessageTo(*command.contact, command.body);
    }
}

void ChatDesk::SendPeerMessageTo(const ContactRecord& contact, const std::string& body) {
    // Here reachability 0 means reachable. Presence 1 with reachability 1 sends nothing, and
    // neither does a blocked contact, whatever its other values. The document is dropped, not
    // queued again.
    if (contact.blocked != 0 || contact.presence == 0 || contact.reachability != 0) {
        return;
    }
    // The agent is null while no session runs; the document is then dropped too.
    if (PeerUserAgent* agent = host_->PeerAgent()) {
        agent->SendMessage(ToPeerContact(contact),
                           ChoosePeerPath(contact.nat_ip, host_->OwnAddress().nat_ip), body);
    }
}

}  // namespace torvex
