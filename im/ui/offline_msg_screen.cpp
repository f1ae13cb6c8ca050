/*
 * Lists the messages left by contacts and lets the user delete one or all. Render joins a head,
 * one filled row per message and a tail; OfflineMessageHtml turns each text into a fragment that
 * goes into its row as it is. A delete only posts a request and shows the processing state; the
 * DELETEOFFLINEMSG notification ends that state, then redraws the page or reports the failure.
 */
#include "im/ui/offline_msg_screen.h"

#include <utility>

#include "foundation/html_escape.h"
#include "foundation/text_helpers.h"
#include "im/rtf_to_html.h"
#include "platform/message_box.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr int32_t kDeleteAllQuestion = 10139;
constexpr int32_t kDeleteFailed = 10108;
constexpr uint32_t kFrameWidth = 600;
constexpr uint32_t kFrameHeight = 500;

// The entities a sender's chat window writes for the characters that would be markup, read
// back: the converter escapes the whole text itself, so the page shows what the sender typed. No
// character put back can form another entity with its neighbours.
std::string ReadSenderEntities(std::string_view text) {
    std::string typed(text);
    // The ampersand's own entity is not in the list, so "&amp;lt;" stays as it is, while "a &lt;
    // b" becomes "a < b".
    for (const auto& [entity, character] :
         {std::pair<std::string_view, std::string_view>{"&quot;", "\""},
          {"&#39;", "'"},
          {"&lt;", "<"},
          {"&gt;", ">"},
          {"&#47;", "/"}}) {
        ReplaceAll(typed, entity, character);
    }
    return typed;
}

}  // namespace

std::string OfflineMessageHtml(std::string_view text) {
    const std::string typed = ReadSenderEntities(text);
    std::string rtf = typed;
    if (const size_t last = rtf.rfind('}'); last != std::string::npos) {
        // Everything from the last brace on gives way to colour 0, bold and italic off, 10 point
        // size (\fs counts half points) and a new closing brace: "{\rtf1 hi}" becomes "{\rtf1
        // hi\cf0\b0\i0\fs20  \par }".
        rtf.erase(last);
        rtf += "\\cf0\\b0\\i0\\fs20  \\par }";
    }
    std::string html;
    RtfToHtmlString(rtf, html);
    // The fallback uses typed rather than rtf, so the tail added above does not show up as text.
    return html.empty() ? HtmlEscape(typed, false) : html;
}

OfflineMsgScreen::OfflineMsgScreen(OfflineMessagesCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    subscriptions_ = {"DELETEOFFLINEMSG", "OMUPDATED"};
}

std::string OfflineMsgScreen::Template(std::string_view name) const {
    std::string text;
    // Calling an empty std::function would throw, so a screen built without a source gets empty
    // text instead.
    if (templates_) {
        templates_(name, text);
    }
    return text;
}

void OfflineMsgScreen::Render() {
    std::string page = Template("OFFLINEMSG1.HTM");
    const std::string row = Template("OFFLINEMSG2.HTM");
    for (const OfflineMessage& message : core_.CopyOfflineMessages()) {
        page += FillPlaceholders(row, {{":ID:", HtmlEscape(message.mid, true)},
                                       {":FROM:", HtmlEscape(message.sender, false)},
                                       {":DATE:", HtmlEscape(message.time, false)},
                                       {":MSG:", OfflineMessageHtml(message.text)}});
    }
    page += Template("OFFLINEMSG3.HTM");
    page_text_ = std::move(page);
    Redraw();
}

bool OfflineMsgScreen::OnLink(const std::string& href) {
    if (href.starts_with("D:")) {
        // An empty id would name every message.
        if (href.size() > 2) {
            core_.PostDeleteOfflineMessage(href.substr(2));
            ShowProcessing();
        }
        return true;
    }
    if (href == "DELALL") {
        if (AskYesNo(kDeleteAllQuestion) == platform::kAnswerYes) {
            core_.PostDeleteAllOfflineMessages();
            ShowProcessing();
        }
        return true;
    }
    return false;
}

void OfflineMsgScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t b,
                               platform::Payload& /*payload*/) {
    if (name == "DELETEOFFLINEMSG") {
        HideProcessing();
        // A non-zero b means the delete succeeded; on failure the page keeps the messages it
        // showed.
        if (b != 0) {
            Render();
        } else {
            ShowError(kDeleteFailed);
        }
    } else if (name == "OMUPDATED") {
        Render();
    }
}

}  // namespace torvex
