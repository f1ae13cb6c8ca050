// The steps of the call scenarios: placing a call from a contact's row, finding a copy's call
// window, pressing the call page's buttons, a tone crossing from one copy's
// sound server to another's, and the window's pictures.

#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/pulse_audio_devices.h"
#include "platform/wav_file.h"
#include "tests/e2e/running_copy.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/tone_measure.h"
#include "tests/support/ui_driver.h"

namespace torvex::e2e {

using namespace std::chrono_literals;

// The call page's own colours: its title band, the Accept button, the Hold and Un-Hold buttons
// and the end-call button.
constexpr uint32_t kAcceptGreen = 0x2E9D55;
constexpr uint32_t kHoldOrange = 0xE08A1E;
constexpr uint32_t kUnholdTeal = 0x1F8FA3;
constexpr uint32_t kEndCallRed = 0xD9413A;

// Bands of the call page, from its top: the party card with its options, the incoming block,
// the row of the end-call button, and the call timer's rectangle.
struct Band {
    int top;
    int bottom;
};
constexpr Band kCard{68, 156};
constexpr Band kWaiting{218, 302};
constexpr Band kActions{306, 346};
constexpr platform::Rect kTimer{10, 167, 90, 207};

// The copy's call window, once it shows, moved below the main windows into the copy's column:
// the new window of the call page's size (a menu that is closing may still show beside it).
inline std::optional<driver::ShownWindow> CallWindowOf(
    RunningCopy& copy, const std::vector<driver::ShownWindow>& before, int column) {
    const platform::ScreenPoint place{column * kColumnWidth, 360};
    std::optional<driver::ShownWindow> call;
    driver::RunUntil(
        [&] {
            std::optional<driver::ShownWindow> window;
            for (const driver::ShownWindow& shown : copy.Windows()) {
                if (shown.area.Width() == 375 && shown.area.Height() >= 620 &&
                    std::none_of(before.begin(), before.end(),
                                 [&](auto& old) { return old.id == shown.id; })) {
                    window = shown;
                }
            }
            if (!window || !copy.Shows("CALL", "E911")) {
                return false;
            }
            if (window->area.left != place.x || window->area.top != place.y) {
                driver::MoveWindow(window->id, place);
                return false;
            }
            call = window;
            return true;
        },
        60s);
    return call;
}

// The top of the call page in its window: the first row of its title band down the left edge,
// below the window's menu bar.
inline std::optional<int> PageTop(const driver::ShownWindow& window) {
    const std::optional<platform::ScreenPoint> band = driver::FindColour(
        {window.area.left + 5, window.area.top, window.area.left + 6, window.area.bottom},
        kStatusBlue, 2);
    return band ? std::optional<int>(band->y) : std::nullopt;
}

// Where the page shows that colour within the band, once it does.
inline std::optional<platform::ScreenPoint> FindInBand(const driver::ShownWindow& window, Band band,
                                                       uint32_t colour) {
    std::optional<platform::ScreenPoint> found;
    driver::RunUntil(
        [&] {
            const std::optional<int> top = PageTop(window);
            if (!top) {
                return false;
            }
            found = driver::FindColour(
                {window.area.left, *top + band.top, window.area.right, *top + band.bottom}, colour,
                8);
            return found.has_value();
        },
        30s);
    return found;
}

// The call page's buttons.
constexpr char kAcceptButton[] = "a[title=Accept the call]";
constexpr char kHoldButton[] = "a[href^=OH:]";
constexpr char kUnholdButton[] = "a[href^=HO:]";
constexpr char kEndCallButton[] = "a[href^=E:]";
constexpr char kDialButton[] = "a[href=DIAL]";

// Clicks the call page's button that the selector picks until the page holds `then`: a click
// that a busy machine lost is made again, as its user would.
inline void Press(RunningCopy& copy, const std::string& button, const std::string& then) {
    ASSERT_TRUE(copy.ClickElement("CALL", button, [&] { return copy.Shows("CALL", then); }))
        << copy.Name() << " pressed " << button << " in vain: " << copy.Page("CALL");
    // Out of the way, so that no tooltip covers the window's next picture.
    driver::MovePointer({1279, 1023});
}

// Places a call to the online contact of that name with "Place a Call", the first entry of the
// menu that the right button opens on the contact's row; the menu is kept as <picture>.png.
inline void PlaceCall(RunningCopy& caller, const std::string& name, const std::string& picture) {
    // A notice of the contact's sign-in may pop up meanwhile: the menu is the new window of the
    // menu's height, and a click that a busy machine lost is made again.
    std::optional<driver::ShownWindow> menu;
    for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
        const std::vector<driver::ShownWindow> shown = caller.Windows();
        const std::optional<platform::ScreenPoint> row = OnlineRow(caller, name);
        ASSERT_TRUE(row.has_value()) << caller.Page("MAINVIEW");
        ASSERT_TRUE(driver::Click(*row, true));
        driver::RunUntil(
            [&] {
                for (const driver::ShownWindow& window : caller.Windows()) {
                    if (window.area.Height() > 300 &&
                        std::none_of(shown.begin(), shown.end(),
                                     [&](auto& old) { return old.id == window.id; })) {
                        menu = window;
                    }
                }
                return menu.has_value();
            },
            10s);
    }
    driver::Settle();
    if (!menu) {
        // What the screen showed instead, for the reader of the failure.
        driver::SaveScreenPicture({0, 0, 1280, 1024},
                                  test::ArtifactPath(picture + "_missing.png").string());
    }
    ASSERT_TRUE(menu.has_value()) << "the menu of the contact's row did not open";
    EXPECT_TRUE(
        driver::SaveScreenPicture(menu->area, test::ArtifactPath(picture + ".png").string()));
    ASSERT_TRUE(driver::Click({(menu->area.left + menu->area.right) / 2,
                               menu->area.top + menu->area.Height() * 17 / 428}));
}

constexpr int kToneRate = 16000;

// Says a tone into the copy's sink, whose monitor is the copy's microphone, until the peer's sink
// carries that tone: the peer's voice engine played what this copy's sent. The sink is heard in
// tenths of a second, each within one syllable or across a pause, and the tone counts when one of
// them holds it. False when none did within the bound.
inline bool ToneCrosses(const test::PulseServer& from, const test::PulseServer& to,
                        double frequency, const std::filesystem::path& folder) {
    const std::string path = (folder / ("tone" + std::to_string(int(frequency)) + ".wav")).string();
    platform::WavWriter writer;
    if (!writer.Open(path, kToneRate, 1) ||
        !writer.Write(test::SpokenTone(frequency, kToneRate, kToneRate)) || !writer.Close()) {
        return false;
    }
    platform::PulseAudioDevices speaking(from.Address());
    platform::PulseAudioDevices hearing(to.Address());
    // The sink's monitor, after the sink itself.
    std::unique_ptr<platform::CaptureStream> monitor = hearing.OpenCapture(1, kToneRate, 1600, 4);
    if (!monitor || !speaking.PlayTestSound(0, path)) {
        return false;
    }
    bool heard = false;
    std::vector<int16_t> buffer(kToneRate / 10);
    for (int i = 0; i < 200 && !heard && monitor->Read(buffer); ++i) {
        heard = test::Rms(buffer) > 300 && test::ToneShare(buffer, frequency, kToneRate) > 0.3;
    }
    speaking.StopTestSound();
    return heard;
}

inline void KeepCallPicture(const driver::ShownWindow& window, const std::string& step) {
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        window.area, test::ArtifactPath("e2e_call_" + step + ".png").string()));
}

}  // namespace torvex::e2e
