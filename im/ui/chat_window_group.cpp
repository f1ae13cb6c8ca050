// Group conversations in a chat window: a star around its host, who shows every member's line
// and passes it on to the other members who accepted.

#include <ctime>
#include <vector>

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/resource_helpers.h"
#include "foundation/text_helpers.h"
#include "im/ui/chat_lines.h"
#include "im/ui/chat_window.h"
#include "shell/page_fill.h"
#include "shell/page_trace.h"
#include "shell/template_store.h"

namespace torvex {
namespace {

constexpr int32_t kGroupTitle = 10049;
constexpr int32_t kStartSpeaking = 10168;
constexpr int32_t kStopSpeaking = 10169;
constexpr int32_t kJoinTitle = 10170;
constexpr int32_t kAccept = 10171;
constexpr int32_t kRejectTitle = 10172;
constexpr int32_t kReject = 10173;

std::string FullName(const ContactRecord& contact) {
    return contact.first_name + " " + contact.last_name;
}

// Status is 0 until a member answers, 1 once it has accepted and 2 when it has declined or gone;
// the returned name fills the picture placeholder of the member's row.
const char* StatusPicture(uint16_t status) {
    switch (status) {
        case 0:
            return "mim_wait";
        case 1:
            return "mim_ok";
        case 2:
            return "mim_nok";
        default:
            return "MIM_WAIT";
    }
}

// A member counts as gone when the contact book no longer has it, or when its contact is blocked,
// has a nonzero reachability or has presence 0. The pointer comes from a contact reader, so the
// caller keeps that reader alive during the call.
bool HasGone(const ContactRecord* contact) {
    return contact == nullptr || contact->blocked != 0 || contact->reachability != 0 ||
           contact->presence == 0;
}

}  // namespace

// Used with ids the contact book can resolve: an id without a contact is skipped and uses up no
// colour, so of three ids with the middle one unknown the others get colours 0 and 1. Everyone
// starts at status 0, waiting for an answer.
void ChatWindow::SetParticipants(const std::vector<std::string>& aids) {
    const ContactBook::Reader contacts = core_.ReadContacts();
    int32_t colour = 0;
    for (const std::string& aid : aids) {
        if (const ContactRecord* contact = contacts.FindContactByAid(aid)) {
            participants_[contact->aid] = {0, FullName(*contact), colour++};
        }
    }
}

// Unlike SetParticipants this takes name and status from the invitation itself, so members who are
// not in the user's own contact book are listed too. Colours follow the key order of the map,
// starting at 0.
void ChatWindow::SetInvitedParticipants(
    const std::map<std::string, ShortStringPair>& participants) {
    int32_t colour = 0;
    for (const auto& [aid, entry] : participants) {
        participants_[aid] = {entry.number, entry.text, colour++};
    }
}

// Empty once joined_ is set, so the links disappear from the header with the next rebuild after
// the answer or the end of the conference.
std::string ChatWindow::GroupAnswerLinks() const {
    if (joined_) {
        return "";
    }
    return "&nbsp;&nbsp;<a href=\"ACCEPT\" title=\"" + HtmlEscape(GetString(kJoinTitle), true) +
           "\">" + HtmlEscape(GetString(kAccept), false) +
           "</a> &nbsp;|&nbsp;<a href=\"REJECT\" title=\"" +
           HtmlEscape(GetString(kRejectTitle), true) + "\">" +
           HtmlEscape(GetString(kReject), false) + "</a> ";
}

// Fills the header and the participant list anew from the current flags and participants_, so
// callers change that state first and ask for the rebuild afterwards.
void ChatWindow::RebuildGroup() {
    parts_.stack->ShowCell(*parts_.participants, true);
    std::string host_name;
    if (host_) {
        host_name = core_.OwnProfile().first_name + " " + core_.OwnProfile().last_name;
    } else {
        // The reader lives only in this branch: the contact lock is released before the templates
        // are filled and the pages loaded.
        const ContactBook::Reader contacts = core_.ReadContacts();
        if (const ContactRecord* host = contacts.FindContactByCid(peer_id_)) {
            host_name = FullName(*host);
        }
    }
    std::string page;
    templates_("IMMULTI.HTM", page);
    header_page_ =
        FillPlaceholders(page, {{":SPEAK:", GetString(speak_ ? kStopSpeaking : kStartSpeaking)},
                                {":HOST:", HtmlEscape(host_name, false)},
                                {":ANSWER:", host_ ? "" : GroupAnswerLinks()}});
    ReplaceImagesPath(header_page_, GetProgramFolder());
    parts_.header->LoadHtml(header_page_);
    TracePage("IMVIEW", header_page_);
    SetTitle(GetString(kGroupTitle));

    std::string row;
    templates_("IMMULTIPARTICIPANT.HTM", row);
    std::string rows;
    for (const auto& [aid, participant] : participants_) {
        // Names are escaped because they go into HTML. The row is red only while the answer is
        // outstanding, at status 0, and black for every other status.
        rows += FillPlaceholders(row, {{":NAME:", HtmlEscape(participant.name, false)},
                                       {":STATUS:", StatusPicture(participant.status)},
                                       {":TRCOLOR:", participant.status == 0 ? "red" : "black"}});
    }
    std::string list;
    templates_("IMPARTICIPANTS.HTM", list);
    participants_page_ = FillPlaceholders(list, {{":WHO:", rows}});
    ReplaceImagesPath(participants_page_, GetProgramFolder());
    parts_.participants->LoadHtml(participants_page_);
    TracePage("IMPARTICIPANTS", participants_page_);
}

// Takes only the replies 1 and 2 from a known member. The host also tells the other members whose
// status is 0 or 1: when A replies 1 while B is at 0 and C at 2, B hears of it and C does not.
void ChatWindow::OnParticipantReply(const std::string& participant, int32_t reply) {
    const auto found = participants_.find(participant);
    if (found == participants_.end() || (reply != 1 && reply != 2)) {
        return;
    }
    found->second.status = static_cast<uint16_t>(reply);
    if (host_) {
        for (const auto& [aid, other] : participants_) {
            if (aid != participant && other.status <= 1) {
                core_.SendMultiIMStatus(key_, participant, reply, aid);
            }
        }
    }
    PostRebuild();
}

// Records a status without passing it on, unlike OnParticipantReply, and leaves an unknown member
// out instead of adding it.
void ChatWindow::SetParticipantStatus(const std::string& participant, uint16_t status) {
    const auto found = participants_.find(participant);
    if (found == participants_.end()) {
        return;
    }
    found->second.status = status;
    PostRebuild();
}

// Shows a member's line and, on the host, relays it. A line from someone outside participants_ or
// after the end is dropped before it is spoken, shown or passed on.
void ChatWindow::AppendGroupMessage(const std::string& sender, const std::string& text,
                                    int32_t sound_id) {
    const auto found = participants_.find(sender);
    if (!group_ || ended_ || found == participants_.end()) {
        return;
    }
    const ChatParticipant& participant = found->second;
    SpeakOrChime(participant.name, text, sound_id);
    AppendLine(ParticipantHeading(participant.name, participant.colour_index), IndentBody(text),
               sound_id != -1);
    parts_.input->Control().Focus();
    ShowReceivedTime();
    if (!host_) {
        return;
    }
    // The reader stays for the whole loop because the contact pointers come from it. Only members
    // at status 1 get the line, and the sender is left out so that its own line does not come back
    // to it.
    const ContactBook::Reader contacts = core_.ReadContacts();
    for (const auto& [aid, other] : participants_) {
        if (other.status != 1 || aid == sender) {
            continue;
        }
        if (const ContactRecord* contact = contacts.FindContactByAid(aid)) {
            core_.SendMultiIMDataFrom(key_, contact->cid, sender, text, sound_id);
        }
    }
}

// Decides whether a group document may be acted on. A guest listens to the host alone; the host
// listens to a listed member, and only to an answer or a line that the member sends about itself.
bool ChatWindow::AcceptsGroupDocument(int32_t kind, const GroupSender& from,
                                      const std::string& about) const {
    if (!group_ || from.cid.empty()) {
        return false;
    }
    if (!host_) {
        return EqualsNoCase(from.cid, peer_id_, 1);
    }
    const bool about_itself =
        kind == MULTIIM_ACCEPT || kind == MULTIIM_DECLINE || kind == MULTIIM_DATA;
    // Comparing the two ids keeps a member from answering or writing in another's name: a document
    // from "7" about "8" is refused even when both take part.
    return about_itself && about == from.aid && participants_.contains(about);
}

// Brings the conference in line with presence: a hidden host ends it for everyone, a guest ends it
// when the host has gone or the guest is hidden, and otherwise the host drops the members who have
// gone.
void ChatWindow::RecheckParticipants() {
    if (!group_ || ended_) {
        return;
    }
    if (host_ && core_.IsHidden()) {
        EndConference();
        OnConferenceEnded();
        return;
    }
    if (!host_) {
        bool host_here = false;
        {
            // The inner block gives the contact lock back before the window is changed below.
            const ContactBook::Reader contacts = core_.ReadContacts();
            host_here = !HasGone(contacts.FindContactByCid(peer_id_)) && !core_.IsHidden();
        }
        if (host_here) {
            PostRebuild();
        } else {
            OnConferenceEnded();
        }
        return;
    }
    // Marking comes first and telling second, so members found gone in the same pass get no
    // notices. With A and B gone and C still there, C receives two statuses of 2, and A and B
    // receive nothing.
    std::vector<std::string> gone;
    {
        const ContactBook::Reader contacts = core_.ReadContacts();
        for (auto& [aid, participant] : participants_) {
            if (participant.status <= 1 && HasGone(contacts.FindContactByAid(aid))) {
                participant.status = 2;
                gone.push_back(aid);
            }
        }
    }
    for (const auto& [aid, participant] : participants_) {
        if (participant.status > 1) {
            continue;
        }
        for (const std::string& id : gone) {
            core_.SendMultiIMStatus(key_, id, 2, aid);
        }
    }
    PostRebuild();
}

// Also reaches members at status 0, whose invitation is still open. It changes no state here;
// RecheckParticipants calls OnConferenceEnded afterwards to close the host's own side.
void ChatWindow::EndConference() {
    for (const auto& [aid, participant] : participants_) {
        if (participant.status <= 1) {
            core_.SendMultiIMEnd(key_, aid);
        }
    }
}

// A guest leaves by sending the host a refusal. With group_ cleared, later group lines, documents
// and presence checks are ignored by their methods.
void ChatWindow::LeaveConference() {
    core_.SendMultiIMReply(key_, peer_id_, false);
    group_ = false;
}

void ChatWindow::OnConferenceEnded() {
    // The host's End and the host's going offline both end it: the line is shown once.
    if (ended_) {
        return;
    }
    parts_.input->SetContent("");
    parts_.input->Control().SetReadOnly(true);
    parts_.stack->EnableButton(kSend, false);
    parts_.transcript->AppendText(ConferenceEndedLine());
    parts_.transcript->AppendText("\r\n");
    parts_.transcript->ScrollToEnd();
    TraceTranscript();
    ShowReceivedTime();
    ended_ = true;
    // Counts as answered so that GroupAnswerLinks offers nothing for a conference that is over,
    // even if the invitation was still open.
    joined_ = true;
    PostRebuild();
}

}  // namespace torvex
