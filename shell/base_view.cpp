#include "shell/base_view.h"

#include <chrono>
#include <utility>

#include "foundation/text_helpers.h"
#include "shell/page_trace.h"
#include "shell/processing_dlg.h"
#include "shell/ui_messages.h"

namespace torvex {
namespace {

// The frame size of a view that shows no screen.
constexpr int kEmptyWidth = 500;
constexpr int kEmptyHeight = 250;

bool IsDialKey(char ch) {
    return (ch >= '0' && ch <= '9') || ch == '#' || ch == '*';
}

}  // namespace

BaseView::BaseView(const ViewContext& context)
    : context_(context),
      html_control_(context.toolkit.CreateHtmlView()),
      window_(context.loop, *this) {
    html_control_->SetListener(this);
    if (PageTraceOn()) {
        html_control_->ReportLayout([this](const std::string& layout) {
            if (screen_ != nullptr) {
                TraceLayout(screen_->Key(), layout);
            }
        });
    }
}

BaseView::~BaseView() {
    StopScreenTimer();
    CloseProcessing();
    DropScreens();
    html_control_->SetListener(nullptr);
    html_control_->ReportLayout(nullptr);
}

void BaseView::OnInitialUpdate() {
    if (screen_ != nullptr) {
        screen_->Render();
    }
    if (!centring_) {
        return;
    }
    if (screen_ != nullptr) {
        CenterFrameForScreen();
    } else {
        CenterFrame(kEmptyWidth, kEmptyHeight);
    }
}

void BaseView::SetScreen(std::unique_ptr<Screen> screen) {
    if (owned_screen_ != nullptr) {
        if (screen_ == owned_screen_.get()) {
            LeaveScreen();
            screen_ = nullptr;
        }
        Unregister(owned_screen_.get());
    }
    owned_screen_ = std::move(screen);
    Attach(owned_screen_.get());
}

void BaseView::Attach(Screen* screen) {
    screen_ = screen;
    if (screen == nullptr) {
        return;
    }
    screen->AttachHost({Handle(), this, html_control_.get(), &context_.toolkit.GetMessageBox()});
    html_control_->SetScrollbars(screen->WantsScrollbars());
    if (centring_) {
        CenterFrameForScreen();
    }
    screen->Render();
    timer_id_ = static_cast<uint32_t>(screen->TimerId());
    context_.windows.RegisterSink(screen->Subscriptions(), this);
}

void BaseView::ShowPage(const std::string& page) {
    html_control_->LoadHtml(page);
    if (screen_ == nullptr) {
        return;
    }
    TracePage(screen_->Key(), page);
    screen_->ClearFilterWindows();
    // Where two filters name one field, the first counts.
    for (const auto& filter : screen_->InputFilters()) {
        const platform::FieldId field =
            html_control_->FindField(filter->form_name, filter->field_name);
        if (field != 0 && screen_->MapFilterWindow(field, filter.get())) {
            html_control_->SetRejectedChars(field, filter->rejected_chars);
        }
    }
}

void BaseView::CenterFrame(int width, int height) {
    if (parent_frame_ != nullptr) {
        parent_frame_->CenterOnDesktop(width, height);
    }
}

void BaseView::CenterFrameForScreen() {
    if (screen_ != nullptr) {
        CenterFrame(static_cast<int>(screen_->Width()), static_cast<int>(screen_->Height()));
    }
}

bool BaseView::CanClose() const {
    return screen_ != nullptr && screen_->CanClose();
}

void BaseView::SwitchScreen(int previous_tab, int new_tab, std::unique_ptr<Screen> new_screen) {
    LeaveScreen();
    if (!tab_screens_.contains(previous_tab) && owned_screen_ != nullptr &&
        screen_ == owned_screen_.get()) {
        tab_screens_[previous_tab] = std::move(owned_screen_);
    }
    auto [tab, made] = tab_screens_.try_emplace(new_tab);
    if (made) {
        tab->second = std::move(new_screen);
    }
    Attach(tab->second.get());
}

void BaseView::ResetToFirstScreen() {
    if (tab_screens_.empty()) {
        return;
    }
    LeaveScreen();
    auto first = tab_screens_.find(0);
    if (first != tab_screens_.end()) {
        owned_screen_ = std::move(first->second);
        tab_screens_.erase(first);
        Attach(owned_screen_.get());
    }
    for (auto& [tab, screen] : tab_screens_) {
        if (screen.get() == screen_) {
            screen_ = nullptr;
        }
        Unregister(screen.get());
    }
    tab_screens_.clear();
}

bool BaseView::Deliver(const std::string& name, uint32_t a, uint32_t b, platform::Payload payload) {
    auto event = std::make_unique<ViewEvent>(ViewEvent{name, a, std::move(payload)});
    return platform::PostMessage(Handle(), UM_VIEW_EVENT, 0, b,
                                 platform::Payload(std::move(event)));
}

void BaseView::OnFormSubmit(const FormValues& fields) {
    auto submit = fields.find("submit");
    if (submit == fields.end()) {
        return;
    }
    std::string button = ToUpper(submit->second);
    Trim(button, " \t\r");
    if (button == "CANCEL" && screen_ != nullptr && screen_->CloseOnCancel()) {
        platform::PostMessage(frame_window_, kCloseMessage, 0, 0);
        return;
    }
    if (screen_ != nullptr) {
        screen_->OnSubmit(fields);
    }
}

void BaseView::Unregister(const Screen* screen) {
    if (screen != nullptr) {
        context_.windows.UnregisterSink(screen->Subscriptions());
    }
}

void BaseView::LeaveScreen() {
    StopScreenTimer();
    CloseProcessing();
    Unregister(screen_);
}

void BaseView::StopScreenTimer() {
    context_.loop.KillTimer(Handle(), timer_id_);
}

void BaseView::CloseProcessing() {
    if (processing_dialog_ != nullptr) {
        platform::PostMessage(processing_dialog_->Handle(), UM_CLOSE_PROCESSING, 0, 0);
    }
}

void BaseView::DropScreens() {
    screen_ = nullptr;
    for (auto& [tab, screen] : tab_screens_) {
        Unregister(screen.get());
    }
    tab_screens_.clear();
    Unregister(owned_screen_.get());
    owned_screen_.reset();
}

// A link the screen leaves alone goes to the user's browser or mail program, and only when it
// is a web or mail address: the opener refuses anything else.
void BaseView::OnLinkClicked(const std::string& href, platform::ScreenPoint where) {
    if (href.empty() || screen_ == nullptr) {
        return;
    }
    if (screen_->IsLeftClickMenuLink(href) && screen_->HasLinkMenu(href)) {
        screen_->ShowLinkMenu(href, where.x, where.y, this);
        return;
    }
    if (!screen_->OnLink(href)) {
        context_.toolkit.GetOpener().Open(href);
    }
}

void BaseView::OnLinkMenu(const std::string& href, platform::ScreenPoint where) {
    if (screen_ != nullptr && screen_->HasLinkMenu(href)) {
        screen_->ShowLinkMenu(href, where.x, where.y, this);
    }
}

void BaseView::OnFormSubmitted(const platform::FormFields& fields) {
    FormValues values;
    for (const platform::FormField& field : fields) {
        values.emplace(field.name, field.value);
    }
    OnFormSubmit(values);
}

// The field filters themselves are the HTML view's: it keeps rejected characters out of a field
// whether they are typed, pasted or dropped.
bool BaseView::OnCharKey(char ch) {
    if (screen_ == nullptr) {
        return false;
    }
    if (IsDialKey(ch)) {
        screen_->OnDialKey(ch);
    } else if (ch == '\b') {
        screen_->OnBackspaceKey();
    } else if (ch == '\r') {
        if (screen_->LeavesEnterToPage()) {
            return false;
        }
        screen_->OnEnterKey();
        return true;
    }
    return false;
}

void BaseView::OnMessage(platform::Message& message) {
    switch (message.id) {
        case UM_VIEW_CLEAR:
            OnViewClear(message.lparam);
            break;
        case UM_VIEW_GOTO_ANCHOR:
            OnViewGotoAnchor(message.payload);
            break;
        case UM_VIEW_CLOSE:
            OnViewClose();
            break;
        case UM_VIEW_SUBMIT_FORM:
            OnViewSubmitForm(message.payload);
            break;
        case UM_VIEW_TIMER:
            OnViewTimer(message.wparam, message.lparam);
            break;
        case UM_VIEW_PROCESSING:
            OnViewProcessing(message.lparam);
            break;
        case UM_VIEW_REDRAW:
            OnViewRedraw();
            break;
        case UM_VIEW_EVENT:
            OnViewEvent(message);
            break;
        case platform::kTimerMessage:
            OnTimer(static_cast<uint32_t>(message.wparam));
            break;
        default:
            break;
    }
}

void BaseView::OnViewClear(intptr_t scrollbars) {
    if (scrollbars == 0) {
        html_control_->LoadHtml(std::string(platform::kBlankPage));
        if (screen_ != nullptr) {
            screen_->ClearFilterWindows();
        }
    }
    html_control_->SetScrollbars(scrollbars != 0);
}

void BaseView::OnViewGotoAnchor(platform::Payload& payload) {
    if (auto anchor = payload.Take<std::string>()) {
        html_control_->GotoAnchor(*anchor);
    }
}

void BaseView::OnViewClose() {
    platform::PostMessage(frame_window_, kCloseMessage, 0, 0);
}

void BaseView::OnViewSubmitForm(platform::Payload& payload) {
    if (auto form = payload.Take<std::string>()) {
        html_control_->SubmitForm(*form);
    }
}

void BaseView::OnViewTimer(uintptr_t stop, intptr_t ms) {
    if (stop == 0) {
        context_.loop.SetTimer(Handle(), timer_id_,
                               std::chrono::milliseconds(static_cast<uint32_t>(ms)),
                               platform::TimerMode::kOnce);
    } else if (stop == 1) {
        StopScreenTimer();
    }
}

// The dialog's modal run goes on handling messages: one of them may destroy this view, or open
// another dialog over this one.
void BaseView::OnViewProcessing(intptr_t close) {
    if (close == 1) {
        CloseProcessing();
        return;
    }
    if (close != 0) {
        return;
    }
    const std::weak_ptr<bool> alive = alive_;
    ProcessingDlg* const outer = processing_dialog_;
    ProcessingDlg dialog(context_.loop, context_.toolkit, parent_frame_);
    processing_dialog_ = &dialog;
    dialog.DoModal();
    if (!alive.expired()) {
        processing_dialog_ = outer;
    }
}

void BaseView::OnViewRedraw() {
    if (screen_ != nullptr) {
        ShowPage(screen_->PageText());
    }
}

void BaseView::OnViewEvent(platform::Message& message) {
    std::unique_ptr<ViewEvent> event = message.payload.Take<ViewEvent>();
    if (event == nullptr || screen_ == nullptr) {
        return;
    }
    screen_->OnEvent(event->name, event->a, static_cast<uint32_t>(message.lparam), event->payload);
}

// The screen's timer fires once per start.
void BaseView::OnTimer(uint32_t id) {
    if (id != timer_id_) {
        return;
    }
    StopScreenTimer();
    if (screen_ != nullptr) {
        screen_->OnTimer(id);
    }
}

}  // namespace torvex
