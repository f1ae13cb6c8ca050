#include "shell/contact_picker_window.h"

#include <utility>

#include "core/core_for_shell.h"
#include "shell/page_trace.h"

namespace torvex {
namespace {

// The dialog's size in pixels.
constexpr int kWidth = 580;
constexpr int kHeight = 380;

// What lies between a page's <body ...> and </body>; the whole text when it has no body.
std::string BodyOf(const std::string& page) {
    const size_t open = page.find("<body");
    const size_t start = open == std::string::npos ? 0 : page.find('>', open);
    const size_t end = page.rfind("</body>");
    if (start == std::string::npos || end == std::string::npos || end < start) {
        return page;
    }
    return page.substr(start + 1, end - start - 1);
}

}  // namespace

class ContactPickerWindow::StoreOfCore : public PickerContacts {
public:
    explicit StoreOfCore(CoreForShell& core) : core_(core) {}
    ContactBook::Reader ReadContacts() override { return core_.ReadContacts(); }
    bool IsHidden() override { return core_.IsHidden(); }

private:
    CoreForShell& core_;
};

// One modal run of the dialog.
class ContactPickerWindow::Run : private platform::Frame::Listener,
                                 private platform::HtmlView::Listener {
public:
    Run(platform::Loop& loop, platform::UiToolkit& toolkit, ContactPickerDlg& dialog)
        : loop_(loop),
          dialog_(dialog),
          view_(toolkit.CreateHtmlView()),
          frame_(toolkit.CreateFrame()) {}

    ~Run() override {
        if (view_ != nullptr) {
            view_->SetListener(nullptr);
            view_->ReportLayout(nullptr);
        }
        if (frame_ != nullptr) {
            frame_->SetListener(nullptr);
            frame_->Hide();
        }
    }

    // True for OK.
    bool DoModal() {
        if (frame_ == nullptr || view_ == nullptr) {
            return false;
        }
        frame_->SetListener(this);
        frame_->SetTitle("My Contacts");
        frame_->SetModal(true);
        frame_->SetContent(*view_);
        frame_->CenterOnDesktop(kWidth, kHeight);
        view_->SetListener(this);
        if (PageTraceOn()) {
            view_->ReportLayout([](const std::string& layout) { TraceLayout(kTraceKey, layout); });
        }
        dialog_.BuildPage();
        ShowPage();
        frame_->Show();
        return loop_.Run() == 1;
    }

private:
    void OnCloseRequest() override { loop_.Quit(2); }

    void OnLinkClicked(const std::string& href, platform::ScreenPoint) override {
        if (href == "OK") {
            if (dialog_.OkShown() && dialog_.OkEnabled()) {
                loop_.Quit(1);
            }
        } else if (href == "CANCEL") {
            loop_.Quit(2);
        } else if (dialog_.OnLink(href)) {
            loop_.Quit(1);
        } else {
            ShowPage();
        }
    }

    void ShowPage() {
        const std::string page = DialogPage(dialog_);
        view_->LoadHtml(page);
        TracePage(kTraceKey, page);
    }

    // The name its pages are traced under, for tests that drive the program from outside.
    static constexpr const char* kTraceKey = "PICKER";

    // Enter ends the dialog only as the Ok button would.
    bool OnCharKey(char ch) override {
        if (ch == '\r' && dialog_.OkShown() && dialog_.OkEnabled()) {
            loop_.Quit(1);
        }
        return ch == '\r';
    }

    platform::Loop& loop_;
    ContactPickerDlg& dialog_;
    std::unique_ptr<platform::HtmlView> view_;
    std::unique_ptr<platform::Frame> frame_;
};

ContactPickerWindow::ContactPickerWindow(platform::Loop& loop, platform::UiToolkit& toolkit,
                                         CoreForShell& core, TemplateSource templates)
    : loop_(loop),
      toolkit_(toolkit),
      contacts_(std::make_unique<StoreOfCore>(core)),
      templates_(std::move(templates)) {}

ContactPickerWindow::~ContactPickerWindow() = default;

std::string ContactPickerWindow::DialogPage(const ContactPickerDlg& dialog) {
    std::string page = dialog.LowerPage();
    const size_t open = page.find("<body");
    const size_t start = open == std::string::npos ? std::string::npos : page.find('>', open);
    const std::string top = "<div class=\"top\">" + BodyOf(dialog.UpperPage()) + "</div>";
    if (start == std::string::npos) {
        page = top + page;
    } else {
        page.insert(start + 1, top);
    }
    if (dialog.OkShown()) {
        const std::string ok =
            dialog.OkEnabled() ? "<a href=\"OK\">Ok</a>" : "<font color=\"#6E6E6E\">Ok</font>";
        // In the window's corner (the page's style places them): picks make the page longer and
        // would move them away from the pointer on its way to Ok.
        const std::string buttons = "<div class=\"buttons\">" + ok +
                                    " &nbsp; <a href=\"CANCEL\">Cancel</a></div>";
        const size_t end = page.rfind("</body>");
        page.insert(end == std::string::npos ? page.size() : end, buttons);
    }
    return page;
}

std::optional<std::vector<std::string>> ContactPickerWindow::Pick(
    PickerPurpose purpose, platform::ChildWindow* /*parent*/) {
    ContactPickerDlg dialog(*contacts_, templates_, static_cast<uint32_t>(purpose));
    Run run(loop_, toolkit_, dialog);
    if (!run.DoModal()) {
        return std::nullopt;
    }
    if (dialog.OkShown()) {
        return dialog.selected_cids;
    }
    return std::vector<std::string>{dialog.selected_cid};
}

std::optional<DesktopOffer> ContactPickerWindow::PickDesktopOffer(
    platform::ChildWindow* /*parent*/) {
    ContactPickerDlg dialog(*contacts_, templates_, PICK_SHARE_DESKTOP);
    Run run(loop_, toolkit_, dialog);
    if (!run.DoModal()) {
        return std::nullopt;
    }
    return DesktopOffer{dialog.selected_cid, dialog.share_mode == 1};
}

}  // namespace torvex
