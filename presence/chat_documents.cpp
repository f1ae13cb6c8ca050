/*
 * Composes the IM and MultiIM documents as text and turns received elements back into events. The
 * two halves mirror each other: field names have to match, and chat lines are Base64 on the way
 * out and decoded on the way in. Each MultiIM document starts with a Type, on which ReadMultiIM
 * branches to decide which other fields to read. The functions share no state, so they need no
 * order of calls.
 */
#include "presence/chat_documents.h"

#include <algorithm>

#include "foundation/text_helpers.h"

namespace torvex {
namespace {

// Works by length, so zero bytes inside the line survive. "Hi" becomes "SGk=".
std::string Encode(const std::string& line) {
    return Base64Encode(line.data(), line.size());
}

// Returns the writer still open; the caller adds its fields and must end with Finish to get the
// text.
PeerDocumentWriter MultiIM(std::string_view type) {
    PeerDocumentWriter writer("MultiIM");
    writer.Text("Type", type);
    return writer;
}

// Keeps the low 16 bits of a number that came from the peer: 2 stays 2, while -1 becomes 65535 and
// 65536 becomes 0.
uint16_t StateNumber(int32_t value) {
    return static_cast<uint16_t>(value);
}

}  // namespace

std::string WriteIMDocument(const std::string& own_login, const std::string& line,
                            int32_t sound_id) {
    return PeerDocumentWriter("IM")
        .Text("LoginID", ToUpper(own_login))
        .Text("Data", Encode(line))
        .Number("DUMDUM", sound_id)
        .Finish();
}

std::string WriteMultiIMInvite(const std::string& own_login, const std::string& key,
                               const std::string& participants_key,
                               const std::vector<InvitedParticipant>& participants) {
    PeerDocumentWriter writer = MultiIM("Invite");
    writer.Text("LoginID", ToUpper(own_login)).Text("Key", key).Text("PKey", participants_key);
    for (const InvitedParticipant& participant : participants) {
        // Each participant is an element of its own, closed before the next opens, so that the
        // reader can pair a Name with its ID and ST.
        writer.Open("Participant")
            .Text("Name", participant.name)
            .Text("ID", participant.id)
            .Number("ST", participant.state)
            .Close("Participant");
    }
    return writer.Finish();
}

std::string WriteMultiIMReply(const std::string& key, const std::string& own_aid, bool accept) {
    // The answer lies in the Type alone; ID tells the receiver which member gave it.
    return MultiIM(accept ? "Accept" : "Decline").Text("Key", key).Text("ID", own_aid).Finish();
}

std::string WriteMultiIMStatus(const std::string& key, const std::string& participant_id,
                               int32_t state) {
    return MultiIM("Status")
        .Text("Key", key)
        .Text("ID", participant_id)
        .Number("ST", state)
        .Finish();
}

std::string WriteMultiIMEnd(const std::string& key) {
    return MultiIM("End").Text("Key", key).Finish();
}

std::string WriteMultiIMData(const std::string& key, const std::string& writer_aid,
                             const std::string& line, int32_t sound_id) {
    return MultiIM("Data")
        .Text("Key", key)
        .Text("ID", writer_aid)
        .Text("Data", Encode(line))
        .Number("DUMDUM", sound_id)
        .Finish();
}

// Sorting a private copy makes the key independent of the order in which members were collected.
// The comparison is of text, not of numbers: "9" and "10" give "109", because "1" sorts before
// "9". An id given twice appears twice.
std::string MakeParticipantsKey(std::vector<std::string> member_aids) {
    std::sort(member_aids.begin(), member_aids.end());
    std::string key;
    for (const std::string& aid : member_aids) {
        key += aid;
    }
    return key;
}

// A document without a sound number reads as kNoSound.
std::unique_ptr<IncomingIMEvent> ReadIM(const PeerElement& element) {
    return std::make_unique<IncomingIMEvent>(Base64Decode(element.Field("Data")),
                                             element.Field("LoginID"),
                                             element.Number("DUMDUM", kNoSound));
}

std::unique_ptr<MultiIMEvent> ReadMultiIM(const PeerElement& element, const std::string& own_aid) {
    const std::string& type = element.Field("Type");
    auto event = std::make_unique<MultiIMEvent>();
    event->key = element.Field("Key");
    if (type == "Invite") {
        event->kind = MULTIIM_INVITE;
        event->pkey = element.Field("PKey");
        event->login_id = element.Field("LoginID");
        for (const PeerElement* participant : element.All("Participant")) {
            const std::string& id = participant->Field("ID");
            // Invitations name the receiving user as well, who is left out here so that the map
            // holds just the others.
            if (id != own_aid) {
                // The first entry of an id stays.
                event->participants.emplace(
                    id, ShortStringPair{StateNumber(participant->Number("ST", 0)),
                                        participant->Field("Name")});
            }
        }
    } else if (type == "Accept" || type == "Decline") {
        event->kind = type == "Accept" ? MULTIIM_ACCEPT : MULTIIM_DECLINE;
        event->id = element.Field("ID");
    } else if (type == "Status") {
        event->kind = MULTIIM_STATUS;
        event->id = element.Field("ID");
        // A Status without a state counts as having left (2), whereas an invitation entry without
        // one counts as invited (0).
        event->status = StateNumber(element.Number("ST", kParticipantLeft));
    } else if (type == "End") {
        event->kind = MULTIIM_END;
    } else if (type == "Data") {
        event->kind = MULTIIM_DATA;
        event->id = element.Field("ID");
        event->data = Base64Decode(element.Field("Data"));
        event->sound_id = element.Number("DUMDUM", kNoSound);
    } else {
        // The key has already been read by now, but the half-filled event is discarded; callers
        // must check for null.
        return nullptr;
    }
    return event;
}

}  // namespace torvex
