// A video mail from a copy of the real program in its window: alice opens Send Video Mail, picks
// bob (a copy without a window), records five seconds of the test picture and sound, plays the
// recording back in the window and sends it; the service refuses it once, and the recording stays
// for another try, then takes it, and the window closes with the recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base64_file.h"
#include "foundation/text_helpers.h"
#include "tests/e2e/menu_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"
#include "tools/local_service/form_fields.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The page's header, and its dark camera screen.
constexpr uint32_t kHeaderBlue = 0x3A5FA8;
constexpr uint32_t kScreenDark = 0x1D2433;
// Where the camera's picture lies in the window.
constexpr platform::Rect kPicture{37, 255, 302, 450};
// The yellow bar of the test picture, as its encoder may shade it.
constexpr uint32_t kTestPictureYellow = 0xFFFF00;
constexpr int kShading = 40;
// Right of alice's main window and below the menus it opened.
constexpr platform::ScreenPoint kWindowPlace{530, 340};

constexpr local_service::FieldSpec kBodyOrder[] = {{"sid"},        {"aid"},     {"tolist"},
                                                   {"cclist"},     {"subject"}, {"message", true},
                                                   {"file", true}, {"format"}};

platform::Rect PictureIn(const driver::ShownWindow& window) {
    return {window.area.left + kPicture.left, window.area.top + kPicture.top,
            window.area.left + kPicture.right, window.area.top + kPicture.bottom};
}

void KeepWindowPicture(const driver::ShownWindow& window, const std::string& step) {
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        window.area, test::ArtifactPath("e2e_video_mail_" + step + ".png").string()));
}

// Clicks the video-mail page's link to that target until the page shows `then`.
void ClickVideoMailLink(RunningCopy& copy, const std::string& target, const std::string& then) {
    ASSERT_TRUE(copy.ClickElement("VIDEOMAIL", "a[href=" + target + "]", [&] {
        return copy.Shows("VIDEOMAIL", then);
    })) << copy.Page("VIDEOMAIL");
}

// Send Video Mail, from Activity's Video; the window it opens, in its place.
std::optional<driver::ShownWindow> OpenVideoMail(RunningCopy& alice) {
    return OpenActivitySubmenuEntry(alice, "Video", "Send Video Mail",
                                    "video_mail_00_activity_menu", kWindowPlace,
                                    [&] { return alice.Shows("VIDEOMAIL", "name=\"email\""); });
}

// Picks bob, the one online contact, in the picker the Contacts link opens, and Ok with Enter.
void PickBob(RunningCopy& alice) {
    const std::vector<driver::ShownWindow> before = alice.Windows();
    std::optional<driver::ShownWindow> picker;
    ASSERT_TRUE(alice.ClickElement("VIDEOMAIL", "a[href=TO]", [&] {
        return (picker = alice.NewWindow(before)).has_value();
    })) << "the contact picker did not open";
    ASSERT_TRUE(alice.FindElement("PICKER", "a[href^=C:]", 20s).has_value())
        << "the picker shows no online contact: " << alice.Page("PICKER");
    KeepWindowPicture(*picker, "02_picker");
    ASSERT_TRUE(alice.ClickElement("PICKER", "a[href^=C:]",
                                   [&] { return !alice.Shows("PICKER", "href=\"C:"); }));
    ASSERT_TRUE(driver::TypeText("\r"));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("VIDEOMAIL", "Bob Baker(bob),"); }, 20s))
        << alice.Page("VIDEOMAIL");
}

// The recordings in the folder: files named by a bare UUID.
std::vector<std::filesystem::path> Recordings(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string().size() == 36) {
            found.push_back(entry.path());
        }
    }
    return found;
}

std::string LastBody(const test::LocalServiceProcess& service) {
    std::istringstream bodies(service.ControlGet("requests?operation=send_videomail"));
    std::string last;
    for (std::string body; std::getline(bodies, body);) {
        last = body;
    }
    return last;
}

// Alice's copy with a sound server of its own; no camera is used even where the machine has one:
// the recording is of the test picture.
class VideoMailE2eTest : public ScenarioTest {
protected:
    VideoMailE2eTest() : ScenarioTest({.sound = Cast::Sound::kAlice}) {
        alice.SetEnvironment("TORVEX_VIDEO_TEST_PICTURE=1");
        alice.SetEnvironment("TMPDIR=" + alice_temp.Path().string());
    }

    testing::TempFolder alice_temp;
};

TEST_F(VideoMailE2eTest, AliceRecordsPlaysBackAndSendsAVideoMail) {
    // Bob is only there to be picked; his copy shows no window.
    RunningCopy bob(service, 24, "bob", RunningCopy::kNoDisplay);
    alice.RememberSignIn("alice", "secret1");
    bob.RememberSignIn("bob", "secret2");
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(bob.Start());
    ASSERT_TRUE(driver::RunUntil([&] { return ShowsContactAs(alice, "Bob", "ONLINE"); }, 60s))
        << alice.Page("MAINVIEW") << "\n"
        << alice.LogTail() << bob.LogTail();
    ASSERT_TRUE(driver::RunUntil([&] { return alice.MainWindow().has_value(); }, 30s));

    const std::optional<driver::ShownWindow> window = OpenVideoMail(alice);
    ASSERT_TRUE(window.has_value()) << "the video mail did not open: " << alice.Page("VIDEOMAIL");
    ASSERT_TRUE(driver::RunUntil(
        [&] { return driver::FindColour(window->area, kHeaderBlue, 8).has_value(); }, 30s));
    KeepWindowPicture(*window, "01_opened");
    ASSERT_NO_FATAL_FAILURE(PickBob(alice));

    // Five seconds of the test picture, which shows in the camera's place as it is recorded,
    // and in no window of its own.
    const std::vector<driver::ShownWindow> before_recording = alice.Windows();
    ASSERT_NO_FATAL_FAILURE(ClickVideoMailLink(alice, "START", "href=\"STOP\""));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(driver::RunUntil(
        [&] {
            return driver::FindColour(PictureIn(*window), kTestPictureYellow, kShading).has_value();
        },
        20s))
        << "the camera's picture did not show";
    KeepWindowPicture(*window, "03_recording");
    EXPECT_FALSE(alice.NewWindow(before_recording).has_value())
        << "the recording opened a window of its own";
    driver::SaveScreenPicture({0, 0, 1280, 1024},
                              test::ArtifactPath("e2e_video_mail_03_screen.png").string());
    std::this_thread::sleep_until(started + 5s);
    ASSERT_NO_FATAL_FAILURE(ClickVideoMailLink(alice, "STOP", "href=\"PLAY\""));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return driver::FindColour(PictureIn(*window), kScreenDark, 4).has_value(); }, 20s))
        << "the picture stayed after the recording";
    KeepWindowPicture(*window, "04_recorded");
    EXPECT_FALSE(alice.NewWindow(before_recording).has_value());
    const std::vector<std::filesystem::path> recordings = Recordings(alice_temp.Path());
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_GT(std::filesystem::file_size(recordings[0]), 8192u);

    // Played back in the same place.
    ASSERT_TRUE(alice.FindElement("VIDEOMAIL", "a[href=PLAY]").has_value());
    const std::optional<platform::Rect> play = alice.ElementBox("VIDEOMAIL", "a[href=PLAY]");
    ASSERT_TRUE(play.has_value());
    ASSERT_TRUE(driver::Click({(play->left + play->right) / 2, (play->top + play->bottom) / 2}));
    EXPECT_TRUE(driver::RunUntil(
        [&] {
            return driver::FindColour(PictureIn(*window), kTestPictureYellow, kShading).has_value();
        },
        20s))
        << "the recording did not play back";
    KeepWindowPicture(*window, "05_playing_back");

    // The service refuses it first: the window says so and keeps the recording for another try.
    ASSERT_EQ(service.Control("queue", "operation=send_videomail&answer=err"), "ok\n");
    const std::vector<driver::ShownWindow> before_box = alice.Windows();
    const std::string send = "input[value= Send Video Mail ]";
    ASSERT_TRUE(alice.ClickElement(
        "VIDEOMAIL", send,
        [&] { return alice.Page("VIDEOMAIL.box") == "Unable to Send Video Mail"; }))
        << "no message box said that the mail was not sent: " << alice.Page("VIDEOMAIL.box");
    const std::optional<driver::ShownWindow> box = alice.NewBox(before_box);
    ASSERT_TRUE(box.has_value()) << "no box showed";
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        box->area, test::ArtifactPath("e2e_video_mail_06_refused.png").string()));
    EXPECT_TRUE(std::filesystem::exists(recordings[0])) << "deleted without being sent";
    ASSERT_TRUE(alice.AnswerBox("OK")) << "the box's OK did not close it";
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            const std::vector<driver::ShownWindow> shown = alice.Windows();
            return std::none_of(shown.begin(), shown.end(),
                                [&](auto& other) { return other.id == box->id; });
        },
        20s));

    // Sent again, taken: the window closes and the recording goes with it.
    ASSERT_TRUE(alice.ClickElement("VIDEOMAIL", send, [&] {
        const std::vector<driver::ShownWindow> shown = alice.Windows();
        return std::none_of(shown.begin(), shown.end(),
                            [&](auto& other) { return other.id == window->id; });
    })) << "the window stayed after the mail went";
    EXPECT_TRUE(driver::RunUntil([&] { return !std::filesystem::exists(recordings[0]); }, 10s))
        << "the recording stayed";
    std::istringstream sent(service.ControlGet("requests?operation=send_videomail"));
    int bodies = 0;
    for (std::string line; std::getline(sent, line);) {
        ++bodies;
    }
    EXPECT_EQ(bodies, 2);

    const std::string body = LastBody(service);
    const auto fields = local_service::MatchFields(body, kBodyOrder, false);
    ASSERT_TRUE(fields.has_value()) << body.substr(0, 200);
    EXPECT_TRUE(body.ends_with("&format=asf"));
    const std::string session = service.ControlGet("session?login=alice");
    EXPECT_EQ(fields->at("sid"), session.substr(session.find(' ') + 1));
    EXPECT_FALSE(fields->at("aid").empty());
    EXPECT_TRUE(fields->at("tolist").ends_with(","));
    EXPECT_EQ(std::count(fields->at("tolist").begin(), fields->at("tolist").end(), ','), 1);
    EXPECT_EQ(fields->at("subject"), "");
    std::string file = fields->at("file");
    EXPECT_EQ(file.find('+'), std::string::npos);
    ReplaceAll(file, "_", "+");
    std::string recording;
    MimeBase64::DecodeText(file, recording);
    EXPECT_GT(recording.size(), 8192u);
    EXPECT_EQ(recording.substr(0, 4), "\x1A\x45\xDF\xA3");
}

}  // namespace
}  // namespace torvex
