/*
 * Lets the user write one mail: recipients are kept as account ids in to_ and cc_, and the page is
 * rebuilt from those sets and the stored subject and message. Typed text lives only in the page
 * until the form is submitted, so a change of recipients submits the form first and lets OnSubmit
 * redraw. A real send goes to the core, and "SENDEMAIL" later closes the screen or leaves the mail
 * for another try.
 */
#include "services/ui/email_screen.h"

#include <memory>
#include <utility>

#include "foundation/html_escape.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr uint32_t kFrameWidth = 625;
constexpr uint32_t kFrameHeight = 675;
constexpr char kForm[] = "email";
constexpr int32_t kSentId = 10391;
constexpr int32_t kSendFailedId = 10373;
constexpr int32_t kNotSignedInId = 10374;
constexpr int32_t kNoRecipientId = 10378;

std::string Text(std::string_view text) {
    return HtmlEscape(text, true);
}

// A field missing from the form reads as empty text.
std::string Field(const FormValues& fields, const char* key) {
    const auto found = fields.find(key);
    return found == fields.end() ? std::string() : found->second;
}

}  // namespace

EmailScreen::EmailScreen(EmailCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    subscriptions_ = {"OPENEMAIL", "SENDEMAIL", "EMAILDATA"};
}

std::string EmailScreen::Template(std::string_view name) const {
    std::string text;
    if (templates_) {
        templates_(name, text);
    }
    return text;
}

std::string EmailScreen::Labels(const std::set<std::string>& aids) const {
    std::string labels;
    // Labels follow the order of the account ids, not the order of picking, and are joined with
    // nothing between them.
    for (const std::string& aid : aids) {
        labels += core_.RecipientLabel(aid);
    }
    return labels;
}

void EmailScreen::Render() {
    page_text_ = FillPlaceholders(Template("MAINEMAIL.HTM"), {{":TO:", Text(Labels(to_))},
                                                              {":CC:", Text(Labels(cc_))},
                                                              {":SUBJECT:", Text(subject_)},
                                                              {":MESSAGE:", Text(message_)}});
    Redraw();
}

bool EmailScreen::OnLink(const std::string& href) {
    std::set<std::string>* list = nullptr;
    if (href == "TO" || href == "CLEARTO") {
        list = &to_;
    } else if (href == "CC" || href == "CLEARCC") {
        list = &cc_;
    } else {
        return false;
    }
    if (href.starts_with("CLEAR")) {
        // Clearing an empty list changes nothing, so the form is not submitted.
        if (!list->empty()) {
            list->clear();
            SubmitForm(kForm);
        }
    } else {
        AddRecipients(*list);
    }
    return true;
}

void EmailScreen::AddRecipients(std::set<std::string>& list) {
    // The picker's loop may close the window, this screen and the list with it.
    const LifeMark::Watch watch = LifeWatch();
    const std::optional<std::vector<std::string>> cids = core_.PickRecipients(GetHostWindow());
    if (watch.Gone() || !cids) {
        return;
    }
    for (const std::string& cid : *cids) {
        // A contact without an account id is skipped silently; one picked twice, or already
        // listed, stays once because the list is a set.
        if (std::string aid = core_.AccountIdOf(cid); !aid.empty()) {
            list.insert(std::move(aid));
        }
    }
    // Keeps what was typed: the form comes back to OnSubmit, which rebuilds the page.
    SubmitForm(kForm);
}

void EmailScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t b,
                          platform::Payload& payload) {
    if (name == "OPENEMAIL") {
        const std::unique_ptr<std::string> aid = payload.Take<std::string>();
        // A new mail must not replace one whose answer is still awaited. The payload has already
        // been taken, so it is freed on this return too.
        if (sending_ || !aid) {
            return;
        }
        to_ = {*aid};
        cc_.clear();
        subject_.clear();
        message_.clear();
        Render();
    } else if (name == "SENDEMAIL") {
        sending_ = false;
        HideProcessing();
        // The message shown next may outlast this screen. The weak pointer is a local copy, so it
        // can be tested without touching the object.
        const std::weak_ptr<bool> alive = alive_;
        if (b != 0) {
            ShowInfo(kSentId);
            if (!alive.expired()) {
                CloseFrame();
            }
            return;
        }
        // Refused: the mail stays as it was, to be sent again or changed.
        ShowError(kSendFailedId);
        // Redraws from the members, which OnSubmit filled before sending.
        if (!alive.expired()) {
            Render();
        }
    } else if (name == "EMAILDATA") {
        if (const std::unique_ptr<std::string> text = payload.Take<std::string>()) {
            message_ = *text;
            Render();
        }
    }
}

void EmailScreen::OnSubmit(const FormValues& fields) {
    // Stored before any check, so each path below works with the latest text.
    subject_ = Field(fields, "sub");
    message_ = Field(fields, "body");
    // The submission came from a change of recipients, not from the user sending. Clearing the
    // mark lets the next submission send the mail.
    if (submit_requested_ != 0) {
        submit_requested_ = 0;
        Render();
        return;
    }
    // A mail with only CC recipients is refused as well.
    if (to_.empty()) {
        ShowError(kNoRecipientId);
        return;
    }
    // Without a session nothing would close the processing dialog; the mail stays on the page.
    if (!core_.RequestSendEmail(to_, cc_, subject_, message_)) {
        ShowError(kNotSignedInId);
        return;
    }
    // Set only once the request has started; until "SENDEMAIL" clears it, "OPENEMAIL" is ignored.
    sending_ = true;
    ShowProcessing();
}

}  // namespace torvex
