/*
 * Drives the video mail screen from recording to sending without a real camera, picker or mail
 * service. A test presses links, submits the form or delivers an event, and then reads two
 * journals: one of the requests the screen made of the core, one of what it showed. The media
 * layer writes no recording, so the fixture puts a file of a chosen size where the screen expects
 * it. Reading a journal empties it, so a test that judges one step first reads away what earlier
 * steps left.
 */
#include "calls/ui/video_mail_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/message_strings.h"
#include "platform/headless/headless_html_view.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "tests/support/remembering_media.h"
#include "tests/support/shipped_templates_test.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The core as the screen sees it, over a media layer that only remembers; every request is kept
// in one journal.
class FakeVideoMailCore : public VideoMailCore {
public:
    // One camera and one microphone, because recording is refused when a device is missing; a test
    // takes the microphone away to see that.
    explicit FakeVideoMailCore(const std::filesystem::path& folder) : folder_(folder) {
        media.devices = {{"Camera", "/dev/video0", {}}};
        media.microphones = {{"Microphone", "mic"}};
    }

    std::optional<std::vector<std::string>> PickRecipients(platform::ChildWindow*) override {
        asked.push_back("pick");
        return picked;
    }
    // Maps "c-bob" to "A-bob". "c-none" plays a contact without an account, whose empty id must
    // not reach the recipients.
    std::string AccountIdOf(const std::string& cid) override {
        return cid == "c-none" ? "" : "A-" + cid.substr(2);
    }
    std::string RecipientLabel(const std::string& aid) override {
        return aid == "A-zed" ? "Zed <Z>(zed)," : aid.substr(2) + " " + aid.substr(2) + "(x),";
    }
    // Each id is followed by a comma, and the folder is dropped from the file name so that an
    // entry reads the same in whatever temporary folder the test runs. With no recipients, two
    // spaces stand before "cc". The result plays whether a session exists to take the mail.
    bool QueueVideoMail(const std::set<std::string>& recipients, const std::string& cc,
                        const std::string& subject, const std::string& message,
                        const std::string& file) override {
        std::string to;
        for (const std::string& aid : recipients) {
            to += aid + ",";
        }
        asked.push_back("queue " + to + " cc " + cc + " " + subject + "/" + message + " " +
                        std::filesystem::path(file).filename().string());
        return signed_in;
    }
    std::unique_ptr<WebcamRecorder> CreateRecorder() override {
        return WebcamRecorder::Create(media);
    }
    std::unique_ptr<platform::MediaGraph> PlayRecording(const std::string& path, int32_t width,
                                                        int32_t height) override {
        asked.push_back("play " + std::filesystem::path(path).filename().string() + " " +
                        std::to_string(width) + "x" + std::to_string(height));
        return std::make_unique<test::RememberingMedia::Graph>();
    }
    // Counts up before naming, so the first file is rec1. Only the name is made here; Record
    // writes the file.
    std::string NewRecordingPath() override {
        return (folder_ / ("rec" + std::to_string(++files))).string();
    }

    test::RememberingMedia media;
    std::optional<std::vector<std::string>> picked;
    bool signed_in = true;
    int files = 0;
    std::vector<std::string> asked;

private:
    std::filesystem::path folder_;
};

class RecordedScreen : public VideoMailScreen {
public:
    using VideoMailScreen::VideoMailScreen;

    void ShowError(int32_t id) override { shown.push_back("error " + std::to_string(id)); }
    void ShowProcessing() override { shown.push_back("processing"); }
    void HideProcessing() override { shown.push_back("hide processing"); }
    // The page sends the form back at once, marked as the screen's own.
    void SubmitForm(const std::string& name) override {
        shown.push_back("submit " + name);
        // Set before OnSubmit, which runs inside this call. It marks the submit as one that
        // carries the fields over and does not by itself send the mail, unlike Send below.
        submit_requested_ = 1;
        OnSubmit(form);
    }
    void CloseFrame() override { shown.push_back("close"); }
    void Redraw() override {}

    std::vector<std::string> shown;
    // What the page's fields hold.
    FormValues form{{"to", "ignored"}, {"cc", ""}, {"sub", "Hi"}, {"body", "Look"}};
};

class VideoMailScreenTest : public test::ShippedTemplatesTest {
protected:
    // Also called again by a test that wants a new screen for each row, without the recipients or
    // recording of the row before. The core is kept then, so its file numbers go on.
    void SetUp() override {
        LoadStrings();
        screen = std::make_unique<RecordedScreen>(core, Templates(), loop, toolkit);
        screen->AttachHost({{}, &view, &view, nullptr});
        screen->Render();
    }

    std::string Page() {
        screen->Render();
        return screen->PageText();
    }
    // The user types into the fields.
    void Type(const std::string& cc, const std::string& subject = "Hi",
              const std::string& body = "Look") {
        screen->form["cc"] = cc;
        screen->form["sub"] = subject;
        screen->form["body"] = body;
    }
    // The user presses Send.
    void Send() { screen->OnSubmit(screen->form); }
    // Records, and leaves a recording of that many bytes behind.
    void Record(size_t bytes) {
        // START comes first because it makes the screen choose the file name that is then written.
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(screen->OnLink("START"));
        ASSERT_TRUE(screen->IsRecording());
        std::ofstream(screen->RecordedFile(), std::ios::binary) << std::string(bytes, 'v');
    }
    void Pick(std::vector<std::string> cids) {
        core.picked = std::move(cids);
        EXPECT_TRUE(screen->OnLink("TO"));
    }
    // Hands over the journal and leaves it empty, so the next call returns only what came after.
    std::vector<std::string> Asked() { return std::exchange(core.asked, {}); }
    std::vector<std::string> Shown() { return std::exchange(screen->shown, {}); }
    static bool Has(const std::string& page, const std::string& part) {
        return page.find(part) != std::string::npos;
    }

    // Members are destroyed in reverse order: the screen goes first, while the core, view, toolkit
    // and loop it was given still exist, and the folder goes last.
    testing::TempFolder folder;
    platform::HeadlessLoop loop;
    platform::HeadlessUiToolkit toolkit;
    platform::HeadlessHtmlView view;
    FakeVideoMailCore core{folder.Path()};
    std::unique_ptr<RecordedScreen> screen;
};

TEST_F(VideoMailScreenTest, ThePageFollowsTheRecordingAndEscapesTexts) {
    std::string page = Page();
    EXPECT_TRUE(Has(page, "<form name=\"email\""));
    EXPECT_TRUE(Has(page, "href=\"START\" title=\"Start Recording\""));
    EXPECT_TRUE(Has(page, "button_record.png"));
    EXPECT_FALSE(Has(page, "href=\"PLAY\""));  // nothing recorded yet
    EXPECT_TRUE(Has(page, "value=\" Send Video Mail \""));

    Type("a&b", "<s>", "</textarea>");
    Pick({"c-zed"});
    // Read without a Render here: picking submits the form, and that must have brought both the
    // label and the typed fields onto the page.
    page = screen->PageText();
    EXPECT_TRUE(Has(page, "value=\"Zed &lt;Z&gt;(zed),\""));
    EXPECT_TRUE(Has(page, "value=\"a&amp;b\""));
    EXPECT_TRUE(Has(page, "value=\"&lt;s&gt;\""));
    EXPECT_TRUE(Has(page, "&lt;/textarea&gt;</textarea>"));

    Record(100);
    page = Page();
    EXPECT_TRUE(Has(page, "href=\"STOP\" title=\"Stop Recording\""));
    EXPECT_TRUE(Has(page, "button_stop.png"));
    EXPECT_FALSE(Has(page, "href=\"PLAY\""));
    EXPECT_TRUE(screen->OnLink("STOP"));
    EXPECT_TRUE(Has(Page(), "href=\"PLAY\""));
    EXPECT_FALSE(screen->OnLink("http://example.org/"));
}

TEST_F(VideoMailScreenTest, RecipientsAreKeptOnceInTextOrderAndLockedWhileRecording) {
    // "c-none" has no account and is left out, and the second "c-bob" adds nothing, so the two
    // picks leave three ids in text order.
    Pick({"c-mia", "c-bob", "c-none"});
    Pick({"c-bob", "c-amy"});
    EXPECT_THAT(screen->Recipients(), ElementsAre("A-amy", "A-bob", "A-mia"));
    EXPECT_THAT(Shown(), ElementsAre("submit email", "submit email"));
    core.picked.reset();
    EXPECT_TRUE(screen->OnLink("TO"));
    EXPECT_THAT(Shown(), IsEmpty());  // cancelled

    Record(100);
    Asked();
    Shown();
    EXPECT_TRUE(screen->OnLink("TO"));
    EXPECT_TRUE(screen->OnLink("CLEARTO"));
    EXPECT_THAT(Asked(), IsEmpty());
    EXPECT_EQ(screen->Recipients().size(), 3u);
    EXPECT_TRUE(screen->OnLink("STOP"));
    Shown();
    EXPECT_TRUE(screen->OnLink("CLEARTO"));
    EXPECT_TRUE(screen->Recipients().empty());
    EXPECT_TRUE(screen->OnLink("CLEARTO"));
    EXPECT_THAT(Shown(), ElementsAre("submit email"));  // only the first cleared anything
}

TEST_F(VideoMailScreenTest, RecordingNeedsTheOneRecorderAndADevice) {
    // Another recorder holds the place.
    {
        // Holds the recorder's place until the end of the block, so that the missing microphone is
        // the sole cause of the second refusal.
        const std::unique_ptr<WebcamRecorder> other = WebcamRecorder::Create(core.media);
        EXPECT_TRUE(screen->OnLink("START"));
        EXPECT_FALSE(screen->IsRecording());
        EXPECT_THAT(Shown(), ElementsAre("error 10319"));
    }
    core.media.microphones.clear();
    EXPECT_TRUE(screen->OnLink("START"));
    EXPECT_FALSE(screen->IsRecording());
    EXPECT_THAT(Shown(), ElementsAre("error 10319"));
    // STOP outside a recording does nothing.
    EXPECT_TRUE(screen->OnLink("STOP"));
    EXPECT_THAT(Shown(), IsEmpty());
}

TEST_F(VideoMailScreenTest, ASecondRecordingReplacesTheFirstFile) {
    Record(100);
    const std::string first = screen->RecordedFile();
    EXPECT_TRUE(screen->OnLink("STOP"));
    ASSERT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(screen->OnLink("PLAY"));
    EXPECT_TRUE(screen->IsPlaying());
    EXPECT_THAT(Asked(), ElementsAre("play rec1 265x195"));
    // Starting again while the first recording plays must end the playback and delete rec1,
    // otherwise a new take would leave the old file behind.
    Record(100);
    EXPECT_FALSE(screen->IsPlaying());
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_NE(screen->RecordedFile(), first);
    ASSERT_EQ(core.media.records.size(), 2u);
    EXPECT_EQ(core.media.records[1].path, screen->RecordedFile());
    EXPECT_EQ(core.media.records[1].container, platform::RecordingContainer::kWebm);
    EXPECT_EQ(core.media.records[1].picture.width, RecordingProfileOfQuality(3).width);
    EXPECT_EQ(core.media.records[1].preview_width, 265);
    EXPECT_EQ(core.media.records[1].preview_height, 195);
}

TEST_F(VideoMailScreenTest, SendingNeedsSomebodyAndALongEnoughRecording) {
    // The file must be larger than 8192 bytes: 8192 is refused and 8193 goes. No recording gives
    // the same error, while a missing recipient shows nothing at all.
    const struct {
        size_t bytes;
        bool addressed;
        bool recorded;
        std::vector<std::string> shown;
    } cases[] = {
        {0, true, false, {"error 10327"}},
        {8192, true, true, {"error 10327"}},
        {8193, false, true, {}},
        {8193, true, true, {"processing"}},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.addressed) {
            Pick({"c-bob"});
        }
        if (c.recorded) {
            Record(c.bytes);
            EXPECT_TRUE(screen->OnLink("STOP"));
        }
        Shown();
        Asked();
        Send();
        EXPECT_EQ(Shown(), c.shown) << c.bytes;
        EXPECT_EQ(Asked().size(), c.shown == std::vector<std::string>{"processing"} ? 1u : 0u);
    }
}

TEST_F(VideoMailScreenTest, SendStopsTheRecordingAndQueuesTheForm) {
    Pick({"c-bob", "c-amy"});
    Record(9000);
    Shown();
    Asked();
    Type("dan@example.org");
    Send();
    EXPECT_FALSE(screen->IsRecording());
    EXPECT_THAT(Asked(), ElementsAre("queue A-amy,A-bob, cc dan@example.org Hi/Look rec1"));
    EXPECT_THAT(Shown(), ElementsAre("processing"));

    // Refused: the form and the recording stay for another try.
    platform::Payload none;
    // The third argument is the outcome: 0 for refused, 1 for sent, which closes the window.
    // CloseFrame is only noted here, so the same screen can try again below.
    screen->OnEvent("VIDEOMAILSENT", 0, 0, none);
    EXPECT_THAT(Shown(), ElementsAre("hide processing", "error 10323"));
    EXPECT_TRUE(std::filesystem::exists(screen->RecordedFile()));
    screen->OnEvent("VIDEOMAILSENT", 0, 1, none);
    EXPECT_THAT(Shown(), ElementsAre("hide processing", "close"));

    // Without a session nothing would take the indicator away.
    core.signed_in = false;
    // QueueVideoMail now returns false, so the error comes at once with no "processing" before it.
    Send();
    EXPECT_THAT(Shown(), ElementsAre("error 10323"));
}

TEST_F(VideoMailScreenTest, WhenTheTimeRunsOutTheMailGoesOnlyIfAddressed) {
    Record(9000);
    Shown();
    // Called directly in place of waiting for the time limit. Nobody is addressed, so the form is
    // submitted and the recording ends, but nothing is queued and no error appears.
    screen->OnRecordingDone();
    EXPECT_FALSE(screen->IsRecording());
    EXPECT_THAT(Shown(), ElementsAre("submit email"));
    EXPECT_THAT(Asked(), IsEmpty());

    Type("dan@example.org");
    Record(9000);
    Shown();
    screen->OnRecordingDone();
    // A cc address alone is enough to send. The submit comes first, since it brings the typed
    // address into the screen.
    EXPECT_THAT(Asked(), ElementsAre("queue  cc dan@example.org Hi/Look rec2"));
    EXPECT_THAT(Shown(), ElementsAre("submit email", "processing"));
}

TEST_F(VideoMailScreenTest, ClosingDeletesTheRecording) {
    Record(9000);
    const std::string file = screen->RecordedFile();
    // Closes in mid-recording, so destroying the screen has to delete the file and give up the
    // recorder's place without a STOP before it.
    screen.reset();
    EXPECT_FALSE(std::filesystem::exists(file));
    // The place is free again.
    EXPECT_NE(WebcamRecorder::Create(core.media), nullptr);
}

}  // namespace
}  // namespace torvex
