/*
 * Runs the two screens of a desktop share request: one lets the user answer a contact, the other
 * waits for the contact's answer. Render builds its text through Page, stores it in page_text_ and
 * calls Redraw. Closing normally posts a stop, through CanClose and stop_on_close_; the paths that
 * accept, stop at once or hear that the share has started clear that flag before CloseFrame.
 */
#include "deskshare/ui/desktop_share_screens.h"

#include <utility>

#include "deskshare/share_commands.h"
#include "foundation/html_escape.h"
#include "foundation/text_helpers.h"
#include "shell/page_fill.h"

namespace torvex {

DesktopShareScreen::DesktopShareScreen(DesktopShareCore& core, TemplateSource templates,
                                       std::string notice)
    : core_(core), templates_(std::move(templates)) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    subscriptions_.push_back(std::move(notice));
}

std::string DesktopShareScreen::Page(std::string_view template_name) {
    std::string page;
    templates_(template_name, page);
    const DesktopShareView share = core_.GetDesktopShare();
    const std::unique_ptr<ContactRecord> contact =
        share.peer.empty() ? nullptr : core_.CopyContactByCid(share.peer);
    if (contact) {
        // The contact's own picture wins; the stock one stands in when the path is empty.
        const std::string picture = contact->picture_path.empty()
                                        ? StockPicture(contact->picture_id)
                                        : "file://" + HtmlEscape(contact->picture_path, true);
        page = FillPlaceholders(
            page, {{":NAME:", HtmlEscape(contact->first_name + " " + contact->last_name, false)},
                   {":IMAGE:", picture}});
    }
    ReplaceImagesPath(page);
    return page;
}

bool DesktopShareScreen::CanClose() {
    if (stop_on_close_) {
        // Cleared first, so that a second call posts no second stop.
        stop_on_close_ = false;
        core_.PostDesktopShareStop();
    }
    return true;
}

void DesktopShareScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t b,
                                 platform::Payload& /*payload*/) {
    // Only the notice the constructor subscribed to closes the screen.
    if (Subscriptions().empty() || name != Subscriptions().front()) {
        return;
    }
    // The peer started the share: the screen goes, the share stays.
    if (b == 1) {
        stop_on_close_ = false;
    }
    CloseFrame();
}

void DesktopShareScreen::StopAndClose() {
    stop_on_close_ = false;
    core_.PostDesktopShareStop();
    CloseFrame();
}

// --- DSIN

DsInScreen::DsInScreen(DesktopShareCore& core, TemplateSource templates)
    : DesktopShareScreen(core, std::move(templates), "CLOSEDSIN") {}

void DsInScreen::Render() {
    const int32_t mode = core_.GetDesktopShare().mode;
    // Without a request in either mode there is nothing to answer, so the page is blanked.
    if (mode != DS_MODE_SHARE && mode != DS_MODE_VIEW) {
        page_text_.clear();
        Redraw();
        return;
    }
    std::string page = Page(mode == DS_MODE_SHARE ? "DSINSERVER.HTM" : "DSINCLIENT.HTM");
    const bool view_only = choice_ == DS_CHOICE_VIEWONLY;
    page_text_ = FillPlaceholders(
        page, {{":RADIO1:", view_only ? "radio_button_on.png" : "radio_button_off.png"},
               {":RADIO2:", view_only ? "radio_button_off.png" : "radio_button_on.png"}});
    Redraw();
}

bool DsInScreen::OnLink(const std::string& href) {
    if (StartsWith(href, "VIEWONLY") || StartsWith(href, "SHAREMODE")) {
        // The choice is only kept here and shown by the radio buttons; the core gets it on ACCEPT.
        choice_ = StartsWith(href, "VIEWONLY") ? DS_CHOICE_VIEWONLY : DS_CHOICE_SHAREMODE;
        Render();
        return true;
    }
    if (href == "ACCEPT") {
        // Left set, this would let the close post a stop for the share just accepted.
        stop_on_close_ = false;
        core_.AcceptDesktopShare(choice_);
        CloseFrame();
        return true;
    }
    if (href == "REJECT") {
        StopAndClose();
        return true;
    }
    return false;
}

// --- DSWAIT

DsWaitScreen::DsWaitScreen(DesktopShareCore& core, TemplateSource templates)
    : DesktopShareScreen(core, std::move(templates), "CLOSEDSWAIT") {}

void DsWaitScreen::Render() {
    page_text_ = Page("DSWAITING.HTM");
    Redraw();
}

// The field values do not matter: any submit of this form cancels.
void DsWaitScreen::OnSubmit(const FormValues& /*fields*/) {
    StopAndClose();
}

}  // namespace torvex
