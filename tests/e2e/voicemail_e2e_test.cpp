// A voice mail between copies of the real program in their windows, each with a sound server of
// its own: bob leaves alice one from his contact list with a tone on his microphone, alice's top
// band counts it, she opens her voicemails, plays it so that her speaker carries the tone, and
// deletes it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/pulse_audio_devices.h"
#include "platform/wav_file.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/tone_measure.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr int kRate = 16000;
constexpr double kTone = 440;
// The voicemail page's links, and its header.
constexpr uint32_t kLinkBlue = 0x2F5FB3;
constexpr uint32_t kHeaderBlue = 0x3A5FA8;

// How many voice mails the service keeps for the login.
std::string StoredFor(const test::LocalServiceProcess& service, const std::string& login) {
    std::istringstream counts(service.ControlGet("counts?login=" + login));
    std::string count;
    for (int i = 0; i < 5; ++i) {
        counts >> count;
    }
    return count;
}

// Two seconds of the tone, as a file the sound server plays over and over.
std::string WriteTone(const std::filesystem::path& folder) {
    const std::string path = (folder / "tone.wav").string();
    std::vector<int16_t> samples(2 * kRate);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(
            10000 * std::sin(2 * std::numbers::pi * kTone * static_cast<double>(i) / kRate));
    }
    platform::WavWriter writer;
    EXPECT_TRUE(writer.Open(path, kRate, 1));
    EXPECT_TRUE(writer.Write(samples));
    EXPECT_TRUE(writer.Close());
    return path;
}

// The samples are loud enough and most of their energy is the tone's.
bool HoldsTone(std::span<const int16_t> samples) {
    return test::Rms(samples) > 500 && test::ToneShare(samples, kTone, kRate) > 0.5;
}

// Keeps the window as <step>.png once its page shows the colour, or, with `absent`, no longer
// shows it; the display may lag behind the page for a moment.
void KeepWindowPicture(const driver::ShownWindow& window, const std::string& step,
                       uint32_t colour = kHeaderBlue, bool absent = false) {
    EXPECT_TRUE(driver::RunUntil(
        [&] { return driver::FindColour(window.area, colour, 8).has_value() != absent; }, 30s))
        << step << ": the window did not show its page";
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        window.area, test::ArtifactPath("e2e_voicemail_" + step + ".png").string()));
}

// Alice and bob, each with a sound server of its own.
class VoicemailE2eTest : public ScenarioTest {
protected:
    VoicemailE2eTest() : ScenarioTest({.sound = Cast::Sound::kEach}) {}
};

TEST_F(VoicemailE2eTest, BobLeavesAliceAVoicemailSheHearsAndDeletes) {
    ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));

    // Bob's microphone, the monitor of his sound server's only sink, hears the tone.
    testing::TempFolder folder;
    platform::PulseAudioDevices bob_devices(bob_sound->Address());
    ASSERT_TRUE(bob_devices.PlayTestSound(0, WriteTone(folder.Path())));

    // The menu of alice's row in bob's list: its sixth entry, Leave Voicemail, lies 140 pixels
    // down the 428 of the menu.
    const std::vector<driver::ShownWindow> bob_before = bob.Windows();
    const std::optional<driver::ShownWindow> menu =
        bob.OpenMenu([&] { return OnlineRow(bob, "Alice"); }, true);
    ASSERT_TRUE(menu.has_value()) << "the menu of alice's row did not open";
    ASSERT_TRUE(bob.ChooseEntry(*menu,
                                {(menu->area.left + menu->area.right) / 2,
                                 menu->area.top + menu->area.Height() * 140 / 428},
                                [&] { return bob.Shows("VM", "name=\"sendvm\""); }))
        << "bob's voicemail window did not open: " << bob.Page("VM");
    const std::optional<driver::ShownWindow> bob_vm =
        bob.NewWindowAt(bob_before, {560, 0}, [&] { return bob.Shows("VM", "name=\"sendvm\""); });
    ASSERT_TRUE(bob_vm.has_value()) << "bob's voicemail window did not open: " << bob.Page("VM");
    EXPECT_TRUE(bob.Shows("VM", "Alice Able"));
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*bob_vm, "02_leave_form_bob"));

    // Ten seconds of recording, then Send, the first of the form's two buttons.
    ASSERT_TRUE(bob.ClickElement("VM", "a[href=RECORD]", [&] {
        return bob.Shows("VM", "seconds remaining");
    })) << bob.Page("VM");
    ASSERT_TRUE(driver::RunUntil([&] { return bob.Shows("VM", "50 seconds remaining"); }, 60s))
        << bob.Page("VM");
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*bob_vm, "03_recording_bob"));
    ASSERT_TRUE(bob.ClickElement("VM", "input[value= Send ]", [&] {
        return StoredFor(service, "alice") == "1";
    })) << bob.Page("VM");
    bob_devices.StopTestSound();

    // Alice's top band counts it.
    ASSERT_TRUE(
        driver::RunUntil([&] { return alice.Shows("MAINTOP", "<b>1 New Voicemail</b>"); }, 60s))
        << alice.Page("MAINTOP");
    std::optional<driver::ShownWindow> alice_main;
    ASSERT_TRUE(
        driver::RunUntil([&] { return (alice_main = alice.MainWindow()).has_value(); }, 30s));
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*alice_main, "04_counted_alice", kStatusBlue));

    // Activity, the menu bar's second entry; its seventh entry, Voicemail, and that one's
    // second, View Voicemails.
    const std::optional<driver::ShownWindow> activity =
        alice.OpenMenuBarEntry(70, "voicemail_05_activity_menu");
    ASSERT_TRUE(activity.has_value()) << "alice's Activity menu did not open";
    const std::vector<driver::ShownWindow> alice_before = alice.Windows();
    const std::optional<driver::ShownWindow> submenu = alice.OpenMenu([&] {
        return std::optional<platform::ScreenPoint>(
            {(activity->area.left + activity->area.right) / 2,
             activity->area.top + activity->area.Height() * 160 / 352});
    });
    ASSERT_TRUE(submenu.has_value()) << "the Voicemail entry opened nothing";
    ASSERT_TRUE(driver::Click({(submenu->area.left + submenu->area.right) / 2,
                               submenu->area.top + submenu->area.Height() * 3 / 4}));
    const std::optional<driver::ShownWindow> alice_vm =
        alice.NewWindowAt(alice_before, {0, 500}, [&] { return alice.Shows("VM", "href=\"P:"); });
    ASSERT_TRUE(alice_vm.has_value())
        << "alice's voicemail window did not open: " << alice.Page("VM");
    EXPECT_TRUE(alice.Shows("VM", "<b>Bob Baker"));
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*alice_vm, "06_list_alice", kLinkBlue));

    // Play, the first link of the row: fetched, then played; her speaker's monitor hears the
    // tone.
    platform::PulseAudioDevices alice_devices(alice_sound->Address());
    const std::unique_ptr<platform::CaptureStream> speaker =
        alice_devices.OpenCapture(1, kRate, kRate / 10, 4);
    ASSERT_TRUE(speaker);
    ASSERT_TRUE(alice.ClickElement("VM", "a[href^=P:]", [&] {
        return alice.Shows("VM", "href=\"S:");
    })) << alice.Page("VM");
    bool heard = false;
    std::vector<int16_t> block(kRate / 2);
    for (int i = 0; i < 60 && !heard && speaker->Read(block); ++i) {
        heard = HoldsTone(block);
    }
    EXPECT_TRUE(heard) << "alice's speaker did not carry the tone";
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*alice_vm, "07_playing_alice", kLinkBlue));

    // Delete, the last link of the row, and Yes, the box's right button.
    const std::vector<driver::ShownWindow> before_box = alice.Windows();
    std::optional<driver::ShownWindow> box;
    ASSERT_TRUE(alice.ClickElement("VM", "a[href^=D:]", [&] {
        return (box = alice.NewWindow(before_box)).has_value();
    })) << alice.Page("VM");
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        box->area, test::ArtifactPath("e2e_voicemail_08_delete_box_alice.png").string()));
    ASSERT_TRUE(driver::Click({box->area.right - 45, box->area.bottom - 25}));
    ASSERT_TRUE(driver::RunUntil([&] { return StoredFor(service, "alice") == "0"; }, 60s));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("VM", "<b>0</b> in all"); }, 60s))
        << alice.Page("VM");
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*alice_vm, "09_deleted_alice", kLinkBlue, true));
}

}  // namespace
}  // namespace torvex
