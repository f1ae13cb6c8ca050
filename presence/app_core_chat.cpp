#include <string>
#include <vector>

#include "core/app_core.h"
#include "core/foundation/make_uuid.h"
#include "presence/chat_documents.h"

namespace torvex {
namespace {

std::string FullName(const std::string& first_name, const std::string& last_name) {
    return first_name + " " + last_name;
}

// The CID of the contact with that account id (any case); empty when there is none.
std::string CidOfAid(const ContactBook& book, const std::string& aid) {
    const ContactBook::Reader contacts = book.Read();
    const ContactRecord* contact = contacts.FindContactByAid(aid);
    return contact != nullptr ? contact->cid : std::string();
}

}  // namespace

void AppCore::SendIM(const std::string& cid, const std::string& line, int32_t sound_id) {
    if (Worker() != nullptr) {
        QueuePeerMessage(cid, WriteIMDocument(own_profile_.login_id, line, sound_id));
    }
}

bool AppCore::LookUpContactByCid(std::string_view cid, std::string& found_cid,
                                 std::string& found_login) {
    const ContactBook::Reader contacts = contacts_.Read();
    const ContactRecord* contact = contacts.FindContactByCid(cid);
    if (contact == nullptr) {
        return false;
    }
    found_cid = contact->cid;
    found_login = contact->login_id;
    return true;
}

bool AppCore::LookUpContactByLogin(std::string_view login, std::string& found_cid,
                                   std::string& found_login) {
    const ContactBook::Reader contacts = contacts_.Read();
    const ContactRecord* contact = contacts.FindContactByLogin(login);
    if (contact == nullptr) {
        return false;
    }
    found_cid = contact->cid;
    found_login = contact->login_id;
    return true;
}

void AppCore::CreateMultiIMSession(std::string& key, std::string& participants_key,
                                   const std::vector<std::string>& cids,
                                   std::vector<std::string>& aids) {
    char uuid[UuidGenerator::kTextSize];
    MakeUuid(uuid);
    key = uuid;
    std::vector<std::string> members{own_profile_.aid};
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

void AppCore::SendMultiIMInvite(const std::string& key, const std::string& participants_key,
                                const std::vector<std::string>& aids) {
    if (Worker() == nullptr) {
        return;
    }
    std::vector<ChatParticipant> participants;
    std::vector<std::string> recipients;
    {
        const ContactBook::Reader contacts = contacts_.Read();
        for (const std::string& aid : aids) {
            if (const ContactRecord* contact = contacts.FindContactByAid(aid)) {
                participants.push_back(
                    {FullName(contact->first_name, contact->last_name), aid, kParticipantInvited});
                recipients.push_back(contact->cid);
            }
        }
    }
    participants.push_back({FullName(own_profile_.first_name, own_profile_.last_name),
                            own_profile_.aid, kParticipantAccepted});
    const std::string document =
        WriteMultiIMInvite(own_profile_.login_id, key, participants_key, participants);
    for (const std::string& cid : recipients) {
        QueuePeerMessage(cid, document);
    }
}

void AppCore::SendMultiIMReply(const std::string& key, const std::string& cid, bool accept) {
    if (Worker() != nullptr) {
        QueuePeerMessage(cid, WriteMultiIMReply(key, own_profile_.aid, accept));
    }
}

void AppCore::SendMultiIMStatus(const std::string& key, const std::string& participant_id,
                                int32_t state, const std::string& target_aid) {
    if (Worker() == nullptr) {
        return;
    }
    if (const std::string cid = CidOfAid(contacts_, target_aid); !cid.empty()) {
        QueuePeerMessage(cid, WriteMultiIMStatus(key, participant_id, state));
    }
}

void AppCore::SendMultiIMEnd(const std::string& key, const std::string& target_aid) {
    if (Worker() == nullptr) {
        return;
    }
    if (const std::string cid = CidOfAid(contacts_, target_aid); !cid.empty()) {
        QueuePeerMessage(cid, WriteMultiIMEnd(key));
    }
}

void AppCore::SendMultiIMData(const std::string& key, const std::string& cid,
                              const std::string& line, int32_t sound_id) {
    SendMultiIMDataFrom(key, cid, own_profile_.aid, line, sound_id);
}

void AppCore::SendMultiIMDataFrom(const std::string& key, const std::string& cid,
                                  const std::string& writer_aid, const std::string& line,
                                  int32_t sound_id) {
    if (Worker() != nullptr) {
        QueuePeerMessage(cid, WriteMultiIMData(key, writer_aid, line, sound_id));
    }
}

}  // namespace torvex
