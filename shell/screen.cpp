#include "shell/screen.h"

#include <utility>

#include "foundation/message_strings.h"
#include "foundation/resource_helpers.h"
#include "foundation/text_helpers.h"
#include "shell/duplicate_string.h"
#include "shell/page_trace.h"
#include "shell/template_store.h"
#include "shell/ui_messages.h"

namespace torvex {
namespace {

// The program's name, the caption of every message box of a screen.
constexpr int32_t kCaptionId = 10030;

}  // namespace

std::string FormValue(const FormValues& fields, const char* name) {
    const auto found = fields.find(name);
    return found != fields.end() ? found->second : std::string();
}

bool PressedCancel(const FormValues& fields) {
    std::string value = ToUpper(FormValue(fields, "submit"));
    Trim(value, " \t\r");
    return value == "CANCEL";
}

void Screen::Redraw() {
    Post(UM_VIEW_REDRAW, 0, 0);
}

void Screen::ShowError(const std::string& text) {
    Box(text, platform::MessageIcon::kError, platform::MessageButtons::kOk);
}

void Screen::ShowError(int32_t message_id) {
    Box(GetString(message_id), platform::MessageIcon::kError, platform::MessageButtons::kOk);
}

void Screen::ShowWarning(int32_t message_id) {
    Box(GetString(message_id), platform::MessageIcon::kWarning, platform::MessageButtons::kOk);
}

int Screen::AskYesNo(const std::string& text) {
    return Box(text, platform::MessageIcon::kQuestion, platform::MessageButtons::kYesNo);
}

int Screen::AskYesNo(int32_t message_id) {
    return Box(GetString(message_id), platform::MessageIcon::kQuestion,
               platform::MessageButtons::kYesNo);
}

void Screen::ShowInfo(int32_t message_id) {
    Box(GetString(message_id), platform::MessageIcon::kInformation, platform::MessageButtons::kOk);
}

void Screen::ShowProcessing() {
    Post(UM_VIEW_PROCESSING, 0, 0);
}

void Screen::HideProcessing() {
    Post(UM_VIEW_PROCESSING, 0, 1);
}

void Screen::StartTimer(uint32_t ms) {
    Post(UM_VIEW_TIMER, 0, ms);
}

void Screen::StopTimer() {
    Post(UM_VIEW_TIMER, 1, 0);
}

void Screen::SubmitForm(const std::string& form_name) {
    submit_requested_ = 1;
    Post(UM_VIEW_SUBMIT_FORM, 0, 0, platform::Payload(DuplicateString(form_name)));
}

void Screen::CloseFrame() {
    Post(UM_VIEW_CLOSE, 0, 0);
}

void Screen::GotoAnchor(const std::string& anchor_name) {
    Post(UM_VIEW_GOTO_ANCHOR, 0, 0, platform::Payload(DuplicateString(anchor_name)));
}

void Screen::ClearPage(uint8_t flag) {
    Post(UM_VIEW_CLEAR, 0, flag == 1 ? 1 : 0);
}

void Screen::AddInputFilter(const std::string& form_name, const std::string& field_name,
                            const std::string& rejected_chars) {
    input_filters_.push_back(std::make_unique<ScreenInputFilter>(
        ScreenInputFilter{form_name, field_name, rejected_chars}));
}

void Screen::ReplaceImagesPath(std::string& page) {
    ::torvex::ReplaceImagesPath(page, GetProgramFolder());
}

bool Screen::MapFilterWindow(platform::FieldId field, const ScreenInputFilter* filter) {
    return filter_windows_.emplace(field, filter).second;
}

bool Screen::GetRejectedChars(platform::FieldId field, std::string& out) const {
    auto found = filter_windows_.find(field);
    if (found == filter_windows_.end()) {
        return false;
    }
    out = found->second->rejected_chars;
    return true;
}

// An empty text counts as found in any set, so it is never allowed into a filtered field.
bool Screen::IsCharAllowed(platform::FieldId field, const std::string& text) const {
    std::string rejected;
    if (!GetRejectedChars(field, rejected)) {
        return true;
    }
    return rejected.find(text) == std::string::npos;
}

void Screen::Post(uint32_t id, uintptr_t wparam, intptr_t lparam, platform::Payload payload) const {
    if (!host_.window.IsNull()) {
        platform::PostMessage(host_.window, id, wparam, lparam, std::move(payload));
    }
}

int Screen::Box(const std::string& text, platform::MessageIcon icon,
                platform::MessageButtons buttons) const {
    if (host_.window.IsNull() || host_.message_box == nullptr) {
        return -1;
    }
    TraceMessageBox(key_, text);
    const LifeMark::Watch watch = life_.Take();
    const int answer =
        host_.message_box->Show(host_.window_object, GetString(kCaptionId), text, icon, buttons);
    return watch.Gone() ? -1 : answer;
}

}  // namespace torvex
