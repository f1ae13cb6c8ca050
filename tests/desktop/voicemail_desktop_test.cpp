// The voicemail window in a real frame, opened to leave a contact a voice mail: the list with an
// unheard voice mail, the form, and its Start Recording link clicked with the pointer, which
// starts the recording and its count-down.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/ui/voicemail_screen.h"
#include "foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/web_html_view.h"
#include "shell/base_frame.h"
#include "shell/duplicate_string.h"
#include "shell/template_store.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// Tells that the page is painted: the test looks for it three pixels inside the view's top-left
// corner. The red below finds the link to click.
constexpr uint32_t kHeaderBlue = 0x3A5FA8;
constexpr uint32_t kRecordRed = 0xC2332B;

// Two voice mails and a recorder that only notes what it is asked.
class ListedVoicemails : public VoicemailCore {
public:
    std::vector<VoicemailEntry> Voicemails() override {
        // The third value differs between the two, 0 and 1, so that the list has both states to
        // show. The second subject holds angle brackets, which mean markup in the HTML page the
        // list is drawn in.
        return {{"v1", "12/15/2026 09:41:07", 0, "Lunch on Friday?", "A-bob"},
                {"v2", "12/14/2026 17:02:55", 1, "Call me <back>", "A-bob"}};
    }
    // This lookup and the next answer with Bob whatever id they get, so "c-bob" from the opening
    // event and "A-bob" from the entries name the same contact.
    std::optional<VoicemailParty> ContactByCid(const std::string&) override {
        return VoicemailParty{"Bob Baker", "bob"};
    }
    std::optional<VoicemailParty> ContactByAid(const std::string&) override {
        return VoicemailParty{"Bob Baker", "bob"};
    }
    bool GetVoicemailFilePath(const std::string&, std::string&) override { return false; }
    void PostGetVoicemail(const std::string&) override {}
    bool PostDeleteVoicemail(const std::string&) override { return false; }
    void PostForwardVoicemail(const std::string&, const std::string&) override {}
    void PostSendVoicemail(const std::string&, const std::string&, const std::string&) override {}
    bool PlayVoicemailFile(const std::string&) override { return false; }
    void StopVoicemailFile() override {}
    bool IsVoicemailPlaying() override { return false; }
    bool SetVoicemailRecordFile(const std::string&) override { return true; }
    // Setting the file, preparing and starting each report success without touching a sound device
    // or a file. A false here would tell the screen that recording cannot go on.
    bool PrepareVoicemailRecording(const std::string&) override { return true; }
    bool StartVoicemailRecording() override {
        started = true;
        return true;
    }
    bool EndVoicemailRecording(bool) override { return true; }
    void StopVoicemailRecording() override {}
    // The path lies in a folder that need not exist, since no method of this class opens or writes
    // it.
    std::string NewRecordFile() override { return "/nonexistent/r.wav"; }
    std::optional<std::string> PickContact(platform::ChildWindow*) override { return std::nullopt; }

    // Set once the screen asks for the recording to start; the test polls it to know that the
    // click got through.
    bool started = false;
};

TEST(VoicemailDesktopTest, TheListAndTheLeaveFormShowAndRecordingStartsWithAClick) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the voicemail window needs one (run under xvfb-run)";
    }
    LoadStrings();
    TemplateStore templates;
    templates.LoadTemplates();
    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    test::FakeScreenWindows windows;
    ViewContext context{loop, toolkit, windows};
    ListedVoicemails core;
    auto made = std::make_unique<VoicemailScreen>(
        core, [&](std::string_view name, std::string& out) { templates.GetTemplate(name, out); });
    // Taken before the pointer is moved into the view below, as the test still sends the event to
    // the screen and reads its page text later. The screen was built on core and templates, which
    // are declared earlier and so outlive it.
    VoicemailScreen& screen = *made;
    auto frame = std::make_unique<BaseFrame>(context);
    frame->SetName("VM");
    ASSERT_TRUE(frame->LoadFrame());
    BaseView& view = *frame->GetActiveView();
    view.SetScreen(std::move(made));
    // Opened as after an unanswered call to bob.
    platform::Payload cid(DuplicateString("c-bob"));
    screen.OnEvent("LEAVEVM", 0, 0, cid);
    frame->Window()->SetTitle("Voicemails");
    view.OnInitialUpdate();
    frame->Window()->Show();
    // The cast is unchecked: it relies on the toolkit in the context being the desktop one, whose
    // HTML control is a WebHtmlView.
    auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
    // The view's rectangle in screen coordinates, with width and height taken as differences. An
    // origin of 100, 50 and an allocation from 0, 0 to 400, 300 give 100, 50 to 500, 350. The
    // origin is read without a check, so this may run only once painted has held.
    const auto area = [&] {
        const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
        const platform::Rect size = driver::Allocation(view);
        return platform::Rect{origin.x, origin.y, origin.x + size.right - size.left,
                              origin.y + size.bottom - size.top};
    };
    // A page that is ready may not be on the display yet, so the header's colour is looked for as
    // well. A view with no origin so far counts as not painted.
    const auto painted = [&] {
        const std::optional<platform::ScreenPoint> origin = driver::ScreenOrigin(view);
        return html.PageReady() && origin &&
               driver::PixelAt({origin->x + 3, origin->y + 3}) == kHeaderBlue;
    };
    std::optional<platform::ScreenPoint> record;
    // The order matters: area is evaluated only after painted has found an origin. The assignment
    // keeps the place of the red pixel for the click below.
    ASSERT_TRUE(driver::RunUntil(
        [&] { return painted() && (record = driver::FindColour(area(), kRecordRed, 8)); }, 60s));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("voicemail_leave_form.png").string()));
    // Six pixels right and down from the red pixel found, to click inside the link and not on its
    // edge.
    ASSERT_TRUE(driver::Click({record->x + 6, record->y + 6}));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return core.started && screen.PageText().find("60 seconds") != std::string::npos; },
        60s));
    // Seeing 59 after 60 shows that the count-down runs on the loop and is not just a fixed text.
    ASSERT_TRUE(driver::RunUntil(
        [&] { return screen.PageText().find("59 seconds") != std::string::npos; }, 60s));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("voicemail_recording.png").string()));
    // Closes the frame while the core, templates, windows and loop it uses still exist. The
    // references view, screen and html must not be used after this.
    frame.reset();
}

}  // namespace
}  // namespace torvex
