// The internet radio and the media player of the real program in their windows, with a sound
// server of the copy's own: a station of the local service's own directory is chosen on the radio
// screen, its sound reaches the sound server's sink and its titles show as they change; then
// the media player plays an MP3 file of the user's playlist, shows its tag and pauses it. The
// volume sliders of both and the media player's bar of the song's place are moved with the
// pointer, and the sink hears what they say.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/md5.h"
#include "platform/desktop/pulse_audio_devices.h"
#include "tests/e2e/menu_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/support/icy_stream_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/tone_measure.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr int kRate = 16000;
// The pages' header.
constexpr uint32_t kHeaderBlue = 0x3A5FA8;
// The pages' volume sliders.
constexpr char kVolume[] = "input[data-link=VOLUME:]";
// The song is this many seconds of the tone.
constexpr int kSongSeconds = 60;

// kSongSeconds of the tone, encoded as one stream so that its header tells its whole length,
// followed by an ID3v1 tag.
std::string WriteTaggedMp3(const std::filesystem::path& folder) {
    const std::vector<uint8_t> song = test::MakeToneMp3(folder, kSongSeconds);
    if (song.empty()) {
        return {};
    }
    const std::string path = (folder / "tone song.mp3").string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(song.data()),
              static_cast<std::streamsize>(song.size()));
    std::string tag = "TAG";
    for (const std::string field : {"Concert A <live>", "The Tuning Forks", "Reference"}) {
        tag += field + std::string(30 - field.size(), '\0');
    }
    tag += std::string(128 - tag.size(), '\0');
    out << tag;
    return path;
}

// Whether the sink carries sound within about `tenths` tenths of a second.
bool SinkBecomesLoud(platform::CaptureStream& sink, int tenths) {
    std::vector<int16_t> block(kRate / 10);
    for (int i = 0; i < tenths && sink.Read(block); ++i) {
        if (test::Rms(block) > 1000) {
            return true;
        }
    }
    return false;
}

// Whether the sink falls quiet within about `tenths` tenths of a second.
bool SinkBecomesQuiet(platform::CaptureStream& sink, int tenths) {
    std::vector<int16_t> block(kRate / 10);
    for (int i = 0; i < tenths && sink.Read(block); ++i) {
        if (test::Rms(block) < 50) {
            return true;
        }
    }
    return false;
}

// The loudest tenth of a second of the next `tenths`.
double LoudestOf(platform::CaptureStream& sink, int tenths) {
    double loudest = 0;
    std::vector<int16_t> block(kRate / 10);
    for (int i = 0; i < tenths && sink.Read(block); ++i) {
        loudest = std::max(loudest, test::Rms(block));
    }
    return loudest;
}

// A slider of a page as the page lays it out: its thumb's middle, and the ends of its track on
// that row.
struct Slider {
    platform::ScreenPoint thumb;
    int left = 0;
    int right = 0;

    // Where the thumb's middle stands at that share of the track (the thumb is 12 wide).
    platform::ScreenPoint At(double share) const {
        return {left + 6 + static_cast<int>((right - left - 12) * share), thumb.y};
    }
};

// The slider the selector picks on that screen's page, its thumb where its value (of 0 to 100)
// puts it.
std::optional<Slider> SliderOf(const RunningCopy& copy, const std::string& key,
                               const std::string& selector) {
    const std::optional<LaidOutElement> slider = copy.ElementOnScreen(key, selector);
    if (!slider) {
        return std::nullopt;
    }
    const auto value = slider->attributes.find("value");
    Slider found{
        {0, (slider->box.top + slider->box.bottom) / 2}, slider->box.left, slider->box.right};
    found.thumb.x =
        found.At(value != slider->attributes.end() ? std::atoi(value->second.c_str()) / 100.0 : 0)
            .x;
    return found;
}

// Clicks the middle of the element the selector picks on that screen's page until `then` holds.
void ClickOnPageUntil(RunningCopy& copy, const std::string& key, const std::string& selector,
                      const std::function<bool()>& then) {
    ASSERT_TRUE(copy.ClickElement(key, selector, then)) << copy.Page(key);
}

// Drags the slider's thumb to that share of its track.
void DragSlider(const Slider& slider, double share) {
    const platform::ScreenPoint to = slider.At(share);
    ASSERT_TRUE(driver::Press(slider.thumb));
    for (int step = 1; step <= 8; ++step) {
        ASSERT_TRUE(driver::MovePointer(
            {slider.thumb.x + (to.x - slider.thumb.x) * step / 8, slider.thumb.y}));
        driver::RunFor(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(driver::Release(to));
}

// The value the media player's bar of the song's place shows, in tenths of a second; -1
// without one.
int PlaceShown(const std::string& page) {
    const std::size_t bar = page.find("class=\"position\"");
    const std::size_t value = page.find("value=\"", bar);
    if (bar == std::string::npos || value == std::string::npos) {
        return -1;
    }
    return std::atoi(page.c_str() + value + 7);
}

// Keeps the window as e2e_radio_media_<step>.png once the display shows the page's header.
void KeepWindowPicture(const driver::ShownWindow& window, const std::string& step) {
    EXPECT_TRUE(driver::RunUntil(
        [&] { return driver::FindColour(window.area, kHeaderBlue, 8).has_value(); }, 30s))
        << step << ": the window did not show its page";
    // Away from the window, so that no tooltip covers what it shows.
    driver::MovePointer({1270, 1010});
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        window.area, test::ArtifactPath("e2e_radio_media_" + step + ".png").string()));
}

// Alice and bob in each other's lists, alice's copy with a sound server of its own.
class RadioMediaE2eTest : public ScenarioTest {
protected:
    RadioMediaE2eTest() : ScenarioTest({.sound = Cast::Sound::kAlice}) {}
};

TEST_F(RadioMediaE2eTest, AStationPlaysWithItsTitlesAndAFileWithItsTag) {
    testing::TempFolder folder;
    const std::string song = WriteTaggedMp3(folder.Path());
    ASSERT_FALSE(song.empty()) << "lame could not make the test's MP3";

    // The stations are the service's own, as a fresh machine has them. Her playlist holds the
    // song.
    std::string key;
    HashName("alice", key);
    std::filesystem::create_directories(alice.DataFolder());
    std::ofstream(alice.DataFolder() / (key + ".mpl"), std::ios::binary) << song << "\n";
    alice.RememberSignIn("alice", "secret1");
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("MAINTOP", "<b>Online</b>"); }, 60s))
        << alice.Page("MAINVIEW") << "\n"
        << alice.LogTail();
    ASSERT_TRUE(driver::RunUntil([&] { return alice.MainWindow().has_value(); }, 30s));

    platform::PulseAudioDevices devices(alice_sound->Address());
    const std::unique_ptr<platform::CaptureStream> sink =
        devices.OpenCapture(1, kRate, kRate / 10, 4);
    ASSERT_TRUE(sink);

    // Internet Radio, from the Personalize menu.
    const std::optional<driver::ShownWindow> radio = OpenActivitySubmenuEntry(
        alice, "Personalize", "Internet Radio", "01_activity_menu", {kColumnWidth + 10, 0},
        [&] { return alice.Shows("INTERNETRADIO", "href=\"PL:2\""); });
    ASSERT_TRUE(radio.has_value()) << "the radio did not open: " << alice.Page("INTERNETRADIO");
    EXPECT_TRUE(alice.Shows("INTERNETRADIO", "<b>News</b>"));
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*radio, "02_stations"));

    // The station's play picture.
    ASSERT_NO_FATAL_FAILURE(ClickOnPageUntil(alice, "INTERNETRADIO", "a[href^=PL:]", [&] {
        return alice.Shows("INTERNETRADIO", "STOPRADIO");
    }));
    ASSERT_TRUE(
        driver::RunUntil([&] { return alice.Shows("INTERNETRADIO", ">The Tuning Forks - "); }, 60s))
        << alice.Page("INTERNETRADIO");
    EXPECT_TRUE(SinkBecomesLoud(*sink, 100)) << "the station's sound did not reach the sink";
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*radio, "03_playing"));

    // The station plays its pieces round, each under its own title; the third comes last.
    ASSERT_TRUE(driver::RunUntil(
        [&] { return alice.Shows("INTERNETRADIO", ">The Tuning Forks - Walking Fifths<"); }, 60s))
        << alice.Page("INTERNETRADIO");
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*radio, "04_retitled"));

    // The playing row's volume slider, dragged from full to a quarter: the station goes on,
    // softer.
    std::optional<Slider> radio_volume;
    ASSERT_TRUE(driver::RunUntil(
        [&] { return (radio_volume = SliderOf(alice, "INTERNETRADIO", kVolume)).has_value(); },
        30s));
    const double station_full = LoudestOf(*sink, 10);
    ASSERT_NO_FATAL_FAILURE(DragSlider(*radio_volume, 0.25));
    // What the sound server held at full volume is heard out first.
    LoudestOf(*sink, 10);
    const double station_low = LoudestOf(*sink, 10);
    EXPECT_LT(station_low, station_full * 0.45) << "full " << station_full;
    EXPECT_GT(station_low, station_full * 0.1) << "full " << station_full;
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*radio, "04_softer"));

    // Media Player, from the Personalize menu.
    const std::optional<driver::ShownWindow> media = OpenActivitySubmenuEntry(
        alice, "Personalize", "Media Player", "05_activity_menu", {kColumnWidth + 10, 560},
        [&] { return alice.Shows("MEDIAPLAYER", "href=\"P:"); });
    ASSERT_TRUE(media.has_value())
        << "the media player did not open: " << alice.Page("MEDIAPLAYER");
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*media, "06_media_files"));
    // The radio stops first, as its user would, so the sink carries the file alone.
    ASSERT_NO_FATAL_FAILURE(ClickOnPageUntil(alice, "INTERNETRADIO", "a[href=STOPRADIO]", [&] {
        return !alice.Shows("INTERNETRADIO", "STOPRADIO");
    }));
    EXPECT_TRUE(SinkBecomesQuiet(*sink, 50)) << "the station went on sounding";

    // The song's row in the right-hand column.
    ASSERT_NO_FATAL_FAILURE(ClickOnPageUntil(alice, "MEDIAPLAYER", "a[href^=P:]", [&] {
        return alice.Shows("MEDIAPLAYER", "Now Playing...");
    }));
    EXPECT_TRUE(alice.Shows("MEDIAPLAYER", ">Concert A &lt;live&gt;<"));
    EXPECT_TRUE(alice.Shows("MEDIAPLAYER", ">The Tuning Forks (Reference)<"));
    EXPECT_TRUE(SinkBecomesLoud(*sink, 60)) << "the song's sound did not reach the sink";
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*media, "07_media_playing"));

    // Pause, the first link of the header's box; the song falls silent and stays shown.
    ASSERT_NO_FATAL_FAILURE(ClickOnPageUntil(alice, "MEDIAPLAYER", "a[href=PAUSE]", [&] {
        return alice.Shows("MEDIAPLAYER", ">Paused<");
    }));
    EXPECT_TRUE(SinkBecomesQuiet(*sink, 50)) << "the song went on sounding";
    EXPECT_TRUE(alice.Shows("MEDIAPLAYER", ">Concert A &lt;live&gt;<"));
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*media, "08_media_paused"));

    // Resume, where Pause was; once the song's length is known its bar shows.
    ASSERT_NO_FATAL_FAILURE(ClickOnPageUntil(alice, "MEDIAPLAYER", "a[href=RESUME]", [&] {
        return alice.Shows("MEDIAPLAYER", "data-running");
    }));
    ASSERT_TRUE(SinkBecomesLoud(*sink, 60)) << "the song did not play on";

    // The header's volume slider, clicked a quarter along its track: the song sounds softer.
    std::optional<Slider> song_volume;
    ASSERT_TRUE(driver::RunUntil(
        [&] { return (song_volume = SliderOf(alice, "MEDIAPLAYER", kVolume)).has_value(); }, 30s));
    const double song_full = LoudestOf(*sink, 10);
    ASSERT_TRUE(driver::Click(song_volume->At(0.25)));
    LoudestOf(*sink, 10);
    const double song_low = LoudestOf(*sink, 10);
    EXPECT_LT(song_low, song_full * 0.45) << "full " << song_full;
    EXPECT_GT(song_low, song_full * 0.1) << "full " << song_full;

    // The bar, clicked near its end: the song moves there and ends long before the most of a
    // minute it had left.
    std::optional<Slider> place;
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return (place = SliderOf(alice, "MEDIAPLAYER", "input[class=position]")).has_value();
        },
        30s));
    ASSERT_LT(PlaceShown(alice.Page("MEDIAPLAYER")), kSongSeconds * 10 / 2);
    ASSERT_TRUE(driver::Click(place->At(0.95)));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return PlaceShown(alice.Page("MEDIAPLAYER")) >= kSongSeconds * 10 * 85 / 100; }, 20s))
        << alice.Page("MEDIAPLAYER");
    ASSERT_NO_FATAL_FAILURE(KeepWindowPicture(*media, "09_media_moved_on"));
    EXPECT_TRUE(
        driver::RunUntil([&] { return !alice.Shows("MEDIAPLAYER", "Now Playing..."); }, 15s))
        << "the song did not end after its bar was moved near its end: "
        << alice.Page("MEDIAPLAYER");
}

}  // namespace
}  // namespace torvex
