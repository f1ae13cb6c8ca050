/*
 * Fills the header template with the other party's name, picture and session state, and answers
 * its links. A "WBREFRESH" event carries a session key; a matching or first key leads to Render,
 * which rebuilds the page from fresh facts of the core. The accept and reject links go back to the
 * core under that same key.
 */
#include "transfer/ui/wb_top_screen.h"

#include <memory>
#include <utility>

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "shell/page_fill.h"
#include "transfer/wb_session.h"

namespace torvex {
namespace {

constexpr int32_t kAcceptId = 10171;
constexpr int32_t kRejectId = 10173;

// The result goes into the page as markup, so the two strings looked up for the links are escaped
// here and BuildPage inserts the whole unescaped.
std::string StateText(int32_t state) {
    switch (state) {
        case kWBRequested:
            return "Waiting For Response...";
        case kWBActive:
            return "Session Active";
        case kWBInvited:
            return "<a href=\"ACCEPT\" title=\"\">" + HtmlEscape(GetString(kAcceptId), false) +
                   "</a> &nbsp;|&nbsp;<a href=\"REJECT\" title=\"\">" +
                   HtmlEscape(GetString(kRejectId), false) + "</a> ";
        case kWBEnded:
            return "Session Terminated";
        default:
            return {};
    }
}

}  // namespace

WbTopScreen::WbTopScreen(WhiteboardCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    subscriptions_ = {"WBREFRESH"};
}

void WbTopScreen::Render() {
    page_text_ = BuildPage();
    Redraw();
}

std::string WbTopScreen::BuildPage() {
    std::string page;
    templates_("WBTOP.HTM", page);
    const WBSessionFacts facts = key_.empty() ? WBSessionFacts{} : core_.SessionFacts(key_);
    if (!facts.found) {
        // Without a key or a known session the placeholders are still replaced, by nothing, so
        // their names do not show.
        page = FillPlaceholders(page, {{":NAME:", ""}, {":ACCEPTREJECT:", ""}, {":PIC:", ""}});
        ReplaceImagesPath(page);
        return page;
    }
    const std::string name = facts.first_name + " " + facts.last_name;
    const std::string picture =
        facts.picture_file.empty() ? StockPicture(facts.picture_id) : facts.picture_file;
    page = FillPlaceholders(page, {{":NAME:", HtmlEscape(name, false)},
                                   {":ACCEPTREJECT:", StateText(facts.state)},
                                   {":PIC:", HtmlEscape(picture, true)}});
    ReplaceImagesPath(page);
    return page;
}

bool WbTopScreen::OnLink(const std::string& href) {
    if (key_.empty()) {
        return true;
    }
    if (href == "ACCEPT") {
        core_.AcceptSession(key_);
        Render();
    } else if (href == "REJECT") {
        core_.EndSession(key_);
    }
    return true;
}

void WbTopScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t /*b*/,
                          platform::Payload& payload) {
    if (name != "WBREFRESH") {
        return;
    }
    const std::unique_ptr<std::string> key = payload.Take<std::string>();
    // An unbound header takes the first key that arrives; a bound one ignores other keys.
    if (key == nullptr || (!key_.empty() && *key != key_)) {
        return;
    }
    key_ = *key;
    Render();
}

}  // namespace torvex
