/*
 * Turns a contact's network number, status code and names into the words, HTML and RTF that
 * ImChatWindow puts into its header, title and transcript. The functions keep no state; they
 * choose by network number, from 1 to 4, and fall back to a default for others. Names returned on
 * their own are raw and must be escaped by the caller, while the typing notice and the join line
 * escape the name themselves. The typing gate is the one part with memory: the time of the last
 * notice it let through.
 */
#include "im/ui/im_chat_texts.h"

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "im/chat_text_helpers.h"

namespace torvex {
namespace {

constexpr int32_t kJoinConference = 10170;
constexpr int32_t kAccept = 10171;
constexpr int32_t kRejectConference = 10172;
constexpr int32_t kReject = 10173;

// Codes outside the listed ones give an empty word: 9 is "Busy", 10 is empty and 12 is "Offline".
std::string YahooState(int32_t status) {
    if (status == 0 || status == 999) {
        return "Online";
    }
    if ((status >= 1 && status <= 9) || status == 99) {
        return "Busy";
    }
    if (status == 12 || status == static_cast<int32_t>(0x5A55AA56)) {
        return "Offline";
    }
    return "";
}

std::string MsnState(int32_t status) {
    switch (status) {
        case 21:
        case 29:
            return "Online";
        case 22:
        case 25:
            return "Busy";
        case 23:
        case 24:
        case 26:
        case 28:
            return "Away";
        case 27:
            return "Offline";
        default:
            return "";
    }
}

std::string GoogleState(int32_t status) {
    switch (status) {
        case 31:
            return "Online";
        case 32:
            return "Busy";
        case 33:
            return "Away";
        case 34:
            return "Offline";
        default:
            return "";
    }
}

std::string AolState(int32_t status) {
    switch (status) {
        case 16:
            return "Online";
        case 40:
            return "Offline";
        case 41:
        case 48:
            return "Away";
        default:
            return "";
    }
}

}  // namespace

// Blocked is tested before the network, so it wins even for an unknown network. Codes are read per
// network: 31 is "Online" on network 3 but empty on network 2.
std::string ImStateWord(int32_t network, int32_t status, bool blocked) {
    if (blocked) {
        return "Blocked";
    }
    switch (network) {
        case 1:
            return YahooState(status);
        case 2:
            return MsnState(status);
        case 3:
            return GoogleState(status);
        case 4:
            return AolState(status);
        default:
            return "";
    }
}

std::string OwnImName(int32_t network, const ImChatSnapshot& snapshot) {
    switch (network) {
        case 2:
            return snapshot.texts[0];
        case 3:
            return snapshot.texts[1];
        // Networks 1 and 4 land here, and so does an unknown number.
        default:
            return snapshot.login;
    }
}

std::string ImContactName(int32_t network, const ImChatContact& contact) {
    return network == 1 ? contact.id : contact.display_name;
}

// The path is escaped as an attribute value and the name as page text, so the caller passes both
// raw.
std::string TypingNoticeHtml(std::string_view name, std::string_view program_folder) {
    return "<table width=\"100%\" border=\"0\" cellspacing=\"2\" cellpadding=\"2\"><tr>"
           "<td width=\"20\"><img src=\"" +
           HtmlEscape(std::string(program_folder) + "/Images/typing.gif", true) +
           "\" transparent-color=\"white\"></td><td align=\"left\" valign=\"bottom\">"
           "&nbsp;&nbsp;<strong><font color=\"#0000A0\">" +
           HtmlEscape(name, false) + " is typing a message</font></strong></td></tr></table>";
}

// ImChatWindow::OnLink compares these two targets exactly, case included; a change here needs the
// same change there.
std::string ConferenceAnswerLinks() {
    return "&nbsp;&nbsp;<a href=\"ACCEPT\" title=\"" + GetString(kJoinConference) + "\">" +
           GetString(kAccept) + "</a> &nbsp;|&nbsp;<a href=\"REJECT\" title=\"" +
           GetString(kRejectConference) + "\">" + GetString(kReject) + "</a> ";
}

// A complete RTF document with its own font table, so it does not depend on what the transcript
// holds already. RTF sizes are half points: the name is bold at 12 points and the text after it
// returns to 11.
std::string JoinLeaveLine(std::string_view name, bool joined) {
    return "{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\viewkind4\\uc1\\pard\\f0\\fs20"
           "\\par\\fs22 --- \\b\\fs24 " +
           RtfEscape(name) + " \\b0\\fs22 has " + (joined ? "joined" : "left") +
           " the conference ---\\par}\r\n";
}

// A refused call leaves last_ alone, so steady typing cannot put the next notice off. Calls at 0,
// 1000, 2000 and 2500 ms give true, false, false and true, since exactly 2500 ms is enough.
bool TypingNoticeGate::ShouldSend(std::chrono::steady_clock::time_point now) {
    if (last_ && now - *last_ < kInterval) {
        return false;
    }
    last_ = now;
    return true;
}

}  // namespace torvex
