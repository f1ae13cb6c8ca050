// The audio and video set-up wizard without a display: its pages over scripted devices, the
// volume cells and device options, the buttons and what each test starts and stops, the saved
// choice, and the level meter it drives.

#include "calls/ui/audio_video_setup_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "foundation/reg_value.h"
#include "platform/file_registry.h"
#include "platform/headless/headless_html_view.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "platform/headless/recording_shape_window.h"
#include "platform/headless/scripted_audio_devices.h"
#include "platform/page_model.h"
#include "tests/support/fake_video_session.h"
#include "tests/support/shipped_templates_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tone_measure.h"

namespace torvex {
namespace {

using platform::MixerDeviceInfo;
using platform::ScriptedAudioDevices;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr char kRoot[] = "Software\\torvex";
// Short names for the two device makers, so that the device lists below read as Output("A") or
// Input("Microphone").
constexpr auto* Output = &ScriptedAudioDevices::Output;
constexpr auto* Input = &ScriptedAudioDevices::Input;

// The preview's picture window, told where it was placed.
class PreviewWindow : public platform::ChildWindow {
public:
    // The parameter hides the field of the same name, so the assignment needs this->.
    void Show(bool shown) override { this->shown = shown; }
    bool IsShown() const override { return shown; }
    void Placed(const platform::Rect& where) override { rect = where; }

    bool shown = false;
    platform::Rect rect{};
};

// The camera session, noting each step of the preview.
class NotingVideoSession : public test::FakeVideoSession {
public:
    // The notes belong to the core and are held by reference, so they can still be read after the
    // session that wrote them has been closed.
    explicit NotingVideoSession(std::vector<std::string>& notes) : notes_(notes) {}
    // The step is noted before the result is decided, so a camera that fails still leaves its line
    // in the notes. "Broken Cam" is the one name that is refused.
    bool SetCaptureFormatOf(const std::string& camera, int32_t w, int32_t h, int32_t r) override {
        Note("camera " + camera + " " + std::to_string(w) + "x" + std::to_string(h) + "@" +
             std::to_string(r));
        return camera != "Broken Cam";
    }
    bool SetReceiveFormat(int32_t w, int32_t h, int32_t r) override {
        Note("receive " + std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(r));
        return true;
    }
    bool SetSendDestination(const std::string& ip, int32_t port) override {
        Note("send to " + ip + ":" + std::to_string(port));
        return true;
    }
    bool StartReceiving(const std::string& ip, int32_t port, const std::string&) override {
        Note("receive on " + ip + ":" + std::to_string(port));
        return true;
    }
    bool SetSendCodec(int32_t mode, int32_t rate, int32_t bits, int32_t value) override {
        Note("codec " + std::to_string(mode) + " " + std::to_string(rate) + " " +
             std::to_string(bits) + " " + std::to_string(value));
        return true;
    }
    bool BuildSendGraph() override {
        Note("build");
        return true;
    }
    bool RunSendGraph() override {
        Note("run");
        return true;
    }
    // The window is a member of the session, so the pointer is good only until CloseVideoSession
    // destroys the session.
    platform::ChildWindow* SendPicture() override { return &picture; }

    PreviewWindow picture;

private:
    void Note(std::string line) { notes_.push_back(std::move(line)); }
    std::vector<std::string>& notes_;
};

// Stands in for the program around the wizard: it supplies devices, registry and cameras, and
// keeps one list of notes for both its own calls and the session's steps. That single list is what
// lets a test check the order from "open" to "close".
class FakeSetupCore : public AudioVideoSetupCore {
public:
    std::unique_ptr<AudioVideoSetup> MakeSetup() override {
        return std::make_unique<AudioVideoSetup>(&devices, registry, webcams, "/p/testsound.wav");
    }
    bool OpenVideoSession() override {
        // Noted before camera_works is looked at, so an attempt that fails shows as "open" with no
        // camera step after it.
        notes.push_back("open");
        if (!camera_works) {
            return false;
        }
        session = std::make_unique<NotingVideoSession>(notes);
        return true;
    }
    // Null whenever no session is open; the core keeps ownership. A test can also put a session
    // here itself, to play one that the wizard did not open.
    VideoSession* OpenedVideoSession() override { return session.get(); }
    void CloseVideoSession() override {
        notes.push_back("close");
        session.reset();
    }

    // Declared ahead of registry, whose initialiser uses the folder's path.
    testing::TempFolder folder;
    platform::FileRegistry registry{folder.Path() / "registry"};
    ScriptedAudioDevices devices;
    std::vector<std::string> webcams{"Cam A", "Cam B"};
    bool camera_works = true;
    std::unique_ptr<NotingVideoSession> session;
    std::vector<std::string> notes;
};

// Turns error messages and the closing of the frame into recorded values, so a test can compare
// the ids in the order they were raised.
class RecordedSetupScreen : public AudioVideoSetupScreen {
public:
    using AudioVideoSetupScreen::AudioVideoSetupScreen;

    void ShowError(int32_t id) override { errors.push_back(id); }
    void CloseFrame() override { closed = true; }

    std::vector<int32_t> errors;
    bool closed = false;
};

class AudioVideoSetupScreenTest : public test::ShippedTemplatesTest {
protected:
    AudioVideoSetupScreenTest() {
        LoadStrings();
        // The positions in this list are the device numbers seen in the journal: Headset is 1 and
        // Microphone is 2.
        core.devices.SetDevices({Output("Speakers"), Output("Headset"), Input("Microphone")});
    }

    RecordedSetupScreen& Open() {
        // Each call replaces the screen, so a test that calls Open again gets a new setup over
        // whatever the registry and devices hold by then. Links clicked and fields sent to the old
        // screen are not carried over.
        screen = std::make_unique<RecordedSetupScreen>(core, Templates(), loop, toolkit);
        screen->AttachHost({{}, &view, &view, nullptr});
        screen->Render();
        return *screen;
    }
    // Presses the button of that caption with the fields given.
    void Press(const std::string& caption, FormValues fields = {}) {
        // Set last, so the caption replaces any "submit" field the caller passed.
        fields["submit"] = caption;
        screen->OnSubmit(fields);
    }
    const std::string& Page() const { return screen->PageText(); }
    size_t LitCells() const {
        size_t lit = 0;
        // Counts the pictures of lit cells in the page text. The slash keeps out file names that
        // merely end in "volume.gif".
        for (size_t at = Page().find("/volume.gif"); at != std::string::npos;
             at = Page().find("/volume.gif", at + 1)) {
            ++lit;
        }
        return lit;
    }
    std::vector<std::string> Options() const {
        std::vector<std::string> options;
        const std::string& page = Page();
        for (size_t at = page.find("<option"); at != std::string::npos;
             at = page.find("<option", at + 1)) {
            // Keeps the opening tag and the text but drops the closing tag, so a result such as
            // "<option selected>Speakers" shows the selection and the escaping exactly as the page
            // has them.
            options.push_back(page.substr(at, page.find("</option>", at) - at));
        }
        return options;
    }
    platform::ShapeWindow& MeterWindow() { return screen->LevelMeter().Window(); }
    // Keeps a value that was never written (nullopt) apart from one written as empty text, a
    // difference the saving test relies on.
    std::optional<std::string> Saved(const char* name) {
        RegValue value(std::string(kRoot) + "\\" + name, core.registry);
        return value.Exists() ? std::optional(value.ReadString()) : std::nullopt;
    }

    // The screen is given the core, the loop, the toolkit and the view, and is declared after them
    // all. Members are destroyed in reverse order, so it goes first, while they still exist.
    FakeSetupCore core;
    platform::HeadlessLoop loop;
    platform::HeadlessUiToolkit toolkit;
    platform::HeadlessHtmlView view;
    std::unique_ptr<RecordedSetupScreen> screen;
};

TEST_F(AudioVideoSetupScreenTest, AFirstRunWalksFivePagesOverTheFirstDevicesAndDefaultVolumes) {
    Open();
    EXPECT_EQ(screen->Width(), 472u);
    EXPECT_EQ(screen->Height(), 475u);
    EXPECT_FALSE(screen->WantsScrollbars());
    EXPECT_EQ(screen->Page(), 1);
    EXPECT_THAT(platform::PageModel::Parse(Page()).links(),
                ElementsAre("D_SPEAKER", "D_MICROPHONE", "D_CAMERA"));
    EXPECT_FALSE(MeterWindow().IsShown());

    // Captions are matched without their padding: this one and the plain "Next" below do the same.
    Press("     Next     ");
    EXPECT_EQ(screen->Page(), 2);
    EXPECT_THAT(Options(), ElementsAre("<option selected>Speakers", "<option>Headset"));
    // Five lit cells stand for the speakers' default of 50 percent, and the four on the microphone
    // page for 40.
    EXPECT_EQ(LitCells(), 5u);
    EXPECT_THAT(Page(), HasSubstr("href=\"S:9\""));
    EXPECT_FALSE(MeterWindow().IsShown());

    Press("Next");
    EXPECT_EQ(screen->Page(), 3);
    EXPECT_THAT(Options(), ElementsAre("<option selected>Microphone"));
    EXPECT_EQ(LitCells(), 4u);
    // The level meter is seen on the microphone page only; it is hidden before it and again on the
    // camera page.
    EXPECT_TRUE(MeterWindow().IsShown());

    Press("Next");
    EXPECT_THAT(Options(), ElementsAre("<option selected>Cam A", "<option>Cam B"));
    EXPECT_FALSE(MeterWindow().IsShown());
    Press("Next");
    EXPECT_EQ(screen->Page(), 5);
    EXPECT_THAT(Page(),
                HasSubstr("Please re-login into torvex for the new settings to take effect."));
    EXPECT_THAT(Page(), Not(HasSubstr(":IMAGES:")));
    Press("Back");
    EXPECT_EQ(screen->Page(), 4);
}

TEST_F(AudioVideoSetupScreenTest, DeviceOptionsShowTheChosenNameAsTheListAllows) {
    struct Case {
        std::vector<std::optional<MixerDeviceInfo>> devices;
        const char* saved;
        std::vector<std::string> options;
    };
    // The registry is kept across the cases, so the one with nothing saved has to come first: any
    // later case would find the name written by the one before it. The last case shows that "a"
    // does not select "A", and that the "&" of a name already containing "&amp;" is escaped once
    // more, so the page displays the name as it is.
    const Case cases[] = {
        {{}, nullptr, {"<option selected>No Device"}},
        // The one device there is, whatever was saved.
        {{Output("Speakers")}, "Old Speakers", {"<option selected>Speakers"}},
        // A saved name that matches none selects none: the select shows its first.
        {{Output("A"), Output("B")}, "C", {"<option>A", "<option>B"}},
        {{Output("A"), Output("B")}, "B", {"<option>A", "<option selected>B"}},
        // Names are compared exactly here, and escaped.
        {{Output("A"), Output("<b>B&amp;</b>")},
         "a",
         {"<option>A", "<option>&lt;b&gt;B&amp;amp;&lt;/b&gt;"}},
    };
    for (const Case& c : cases) {
        core.devices.SetDevices(c.devices);
        if (c.saved != nullptr) {
            RegValue(std::string(kRoot) + "\\Spkr", core.registry).WriteText(c.saved);
        }
        Open();
        // The link leads straight to the speaker page, without passing through Next.
        ASSERT_TRUE(screen->OnLink("D_SPEAKER"));
        EXPECT_EQ(Options(), c.options) << (c.saved ? c.saved : "nothing saved");
    }
}

TEST_F(AudioVideoSetupScreenTest, PicturesOpenTheirPagesAndVolumeCellsLightAsClicked) {
    Open();
    EXPECT_TRUE(screen->OnLink("D_CAMERA"));
    EXPECT_EQ(screen->Page(), 4);
    EXPECT_TRUE(screen->OnLink("D_MICROPHONE"));
    EXPECT_EQ(screen->Page(), 3);
    EXPECT_TRUE(screen->OnLink("D_SPEAKER"));
    EXPECT_EQ(screen->Page(), 2);
    struct Case {
        const char* link;
        size_t lit;
        int32_t volume;
    };
    // Cell n lights n + 1 cells and sets (n + 1) * 10 percent, so S:4 gives 5 cells and 50. The
    // lowest cell, S:0, still gives 10 percent; no cell sets 0.
    for (const Case& c : {Case{"S:9", 10, 100}, Case{"S:0", 1, 10}, Case{"S:4", 5, 50}}) {
        EXPECT_TRUE(screen->OnLink(c.link));
        EXPECT_EQ(LitCells(), c.lit) << c.link;
        EXPECT_EQ(screen->Setup().Choice().speaker_volume, c.volume) << c.link;
    }
    // Each click also reaches the devices at once, even though no test sound was started here.
    EXPECT_EQ(core.devices.Journal().back(), "test sound volume 50");
    EXPECT_TRUE(screen->OnLink("M:6"));
    EXPECT_EQ(screen->Setup().Choice().mic_volume, 70);
    // A link that is neither a picture nor a volume cell is reported as not handled, and false
    // tells the caller so.
    EXPECT_FALSE(screen->OnLink("http://example.com/"));
}

TEST_F(AudioVideoSetupScreenTest, ATestButtonTakesTheSelectionAndRunsAloneBeforeNavigation) {
    Open();
    screen->OnLink("D_SPEAKER");
    // A test and Next together: the test runs, the page stays.
    Press("  Play Sound  ", {{"speaker", "Headset"}, {"SUBMIT", "Next"}});
    EXPECT_EQ(screen->Page(), 2);
    // The selection sent along with the button is taken over before the sound starts, which is why
    // it plays on device 1, the Headset, and not on the first device.
    EXPECT_EQ(screen->Setup().Choice().speaker_name, "Headset");
    EXPECT_EQ(core.devices.Journal().back(), "test sound 1 /p/testsound.wav");
    Press("Stop Sound");
    EXPECT_EQ(core.devices.Journal().back(), "stop test sound");
    Press("Play Sound");
    // Leaving the page stops the sound.
    Press("Back");
    EXPECT_EQ(core.devices.Journal().back(), "stop test sound");
    EXPECT_EQ(screen->Page(), 1);

    // Field names count in any letter case: "SPEAKER" and "Mic" work here like the lower-case
    // names used elsewhere. Choosing "No Device" makes each test raise its own error, 10292 for
    // the speaker, 10293 for the microphone and 10107 for the camera, and the wizard stays open.
    Press("Play Sound", {{"SPEAKER", "No Device"}});
    Press("Test Microphone", {{"Mic", "No Device"}});
    Press("Test Webcam", {{"cam", "No Device"}});
    EXPECT_THAT(screen->errors, ElementsAre(10292, 10293, 10107));
    EXPECT_FALSE(screen->closed);
}

TEST_F(AudioVideoSetupScreenTest, TheMicrophoneMovesTheMeterUntilThePageIsLeft) {
    // Eight cells' worth at the default volume.
    core.devices.SetCaptureSamples(test::Tone(32, 1024, 1024, 4250));
    Open();
    screen->OnLink("D_MICROPHONE");
    Press("Test Microphone");
    ASSERT_TRUE(screen->Setup().MicTestRunning());
    // The meter moves only while the loop runs, so the test has to keep running it until the level
    // arrives. The deadline turns a level that never comes into a failure instead of an endless
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen->LevelMeter().Level() != 8 && std::chrono::steady_clock::now() < deadline) {
        loop.RunPending();
    }
    ASSERT_EQ(screen->LevelMeter().Level(), 8);
    // Eight lit cells: four green, four yellow, two unlit.
    const std::vector<platform::FilledOutline> cells = screen->LevelMeter().Paint();
    ASSERT_EQ(cells.size(), 10u);
    // Compares only the ends of each group and the borders between groups, at cells 3 to 4 and 7
    // to 8. The actual colours are checked in the SenseBar test at the end.
    EXPECT_EQ(cells[0].fill, cells[3].fill);
    EXPECT_EQ(cells[4].fill, cells[7].fill);
    EXPECT_EQ(cells[8].fill, cells[9].fill);
    EXPECT_NE(cells[3].fill, cells[4].fill);
    EXPECT_NE(cells[7].fill, cells[8].fill);

    // Again: a fresh capture, the meter back at 0 first.
    Press("Test Microphone");
    // The first number is the device, and 2 is the Microphone of the fixture's list.
    EXPECT_THAT(core.devices.Journal(), Contains("capture 2 11025 1024x16"));
    // Leaving the page has to do three things: end the capture, set the meter back to 0 and hide
    // its window.
    Press("Next");
    EXPECT_FALSE(screen->Setup().MicTestRunning());
    EXPECT_EQ(screen->LevelMeter().Level(), 0);
    EXPECT_FALSE(MeterWindow().IsShown());
    // Anything still queued on the loop now runs with the screen gone, so it must not reach for
    // the screen or its meter.
    screen.reset();
    loop.RunPending();
}

TEST_F(AudioVideoSetupScreenTest, TheWebcamTestPreviewsTheChosenCameraInThePageUntilLeft) {
    Open();
    screen->OnLink("D_CAMERA");
    Press("Test Webcam", {{"cam", "Cam B"}});
    // The preview is a loop within one machine: the picture is sent to the same loopback address
    // and port it is received on, in the same format both ways. The graph is built and run last,
    // after the formats, destination and codec are set.
    EXPECT_THAT(core.notes, ElementsAre("open", "camera Cam B 176x144@15", "receive 176x144@15",
                                        "send to 127.0.0.1:65534", "receive on 127.0.0.1:65534",
                                        "codec 0 15 128000 60", "build", "run"));
    // Stops the test here if no session was opened, as the next lines dereference it.
    ASSERT_NE(core.session, nullptr);
    EXPECT_TRUE(core.session->picture.shown);
    // The parentheses are needed: a macro splits its arguments at commas inside braces, but not at
    // those inside parentheses.
    EXPECT_EQ(core.session->picture.rect, (platform::Rect{53, 181, 226, 324}));
    EXPECT_THAT(screen->errors, IsEmpty());
    Press("Next");
    EXPECT_EQ(core.notes.back(), "close");
    EXPECT_EQ(core.session, nullptr);

    // A camera that gives no picture, no camera session, and a call's session left alone.
    core.notes.clear();
    screen->OnLink("D_CAMERA");
    Press("Test Webcam", {{"cam", "Broken Cam"}});
    // OpenVideoSession now fails, so the second attempt adds an "open" but no "close": there is
    // nothing to close.
    core.camera_works = false;
    Press("Test Webcam", {{"cam", "Cam A"}});
    // A session the wizard did not open, as during a call. The test is refused with 10107 before
    // another "open", and leaving the page adds no "close", so the session is still there at the
    // end.
    core.session = std::make_unique<NotingVideoSession>(core.notes);
    Press("Test Webcam");
    Press("Back");
    EXPECT_THAT(screen->errors, ElementsAre(10107, 10107, 10107));
    EXPECT_THAT(core.notes, ElementsAre("open", "camera Broken Cam 176x144@15", "close", "open"));
    EXPECT_NE(core.session, nullptr);
    EXPECT_EQ(screen->Page(), 3);
}

TEST_F(AudioVideoSetupScreenTest, FinishSavesTheChoiceAndClosesCancelSavesNothing) {
    core.devices.SetDevices({Output("Speakers")});
    Open();
    screen->OnLink("D_SPEAKER");
    // The eighth cell, so 80 percent, which is saved as "80" below.
    screen->OnLink("S:7");
    Press("Next", {{"speaker", "Speakers"}});
    Press("Next", {{"mic", "No Device"}});
    Press("Next", {{"cam", "Cam B"}});
    // Moving between the pages only changes the choice held by the setup; the registry is written
    // by Finish.
    EXPECT_EQ(Saved("Spkr"), std::nullopt);
    Press("    Finish    ");
    EXPECT_TRUE(screen->closed);
    EXPECT_EQ(Saved("Spkr"), "Speakers");
    // "No Device" is saved as empty text, not as its caption, and the value does exist.
    EXPECT_EQ(Saved("Mic"), "");
    EXPECT_EQ(Saved("Cam"), "Cam B");
    EXPECT_EQ(Saved("SV"), "80");
    // The microphone volume was not touched, yet its default of 40 is saved with the rest.
    EXPECT_EQ(Saved("MV"), "40");
}

TEST(SenseBarPaintTest, EachCellIsPaintedInItsColourForTheLevel) {
    platform::HeadlessLoop loop;
    // Shared between the test and the window, so the test can read what the window was last given
    // to paint.
    auto shapes = std::make_shared<platform::RecordedShapes>();
    SenseBar meter(loop, std::make_unique<platform::RecordingShapeWindow>(shapes));
    const auto shown = [&](int32_t level) {
        meter.SetLevel(level);
        // SetLevel's repaint comes through the loop, so the outlines are read only after it has
        // run. They have to hold the latest painting alone, or the text would grow beyond ten
        // letters.
        loop.RunPending();
        std::string fills;
        for (const platform::FilledOutline& cell : shapes->outlines) {
            // The fill colour picks an index into "-GYR": green gives 1 and so G, yellow 2, red 3,
            // and any other colour counts as an unlit cell.
            fills += "-GYR"[cell.fill == 0x35B24A   ? 1
                            : cell.fill == 0xF2C318 ? 2
                            : cell.fill == 0xE0402F ? 3
                                                    : 0];
        }
        return fills;
    };
    EXPECT_EQ(shapes->outlines.size(), 10u);
    // Cells light from the left: four green, four yellow, two red. The levels outside 0 to 10 have
    // results of their own: 12 lights the green and yellow cells but not the red, and -1 lights
    // none.
    const std::pair<int32_t, std::string> cases[] = {
        {0, "----------"},  {4, "GGGG------"},  {10, "GGGGYYYYRR"},
        {12, "GGGGYYYY--"}, {-1, "----------"},
    };
    for (const auto& [level, fills] : cases) {
        EXPECT_EQ(shown(level), fills) << level;
    }
    // Ten bars side by side within the 240 by 12 pixels, each 24 pixels on from the last.
    EXPECT_EQ(shapes->outlines.front().points.front(), (platform::WindowPoint{1, 1}));
    // The tenth bar's share of the width starts at 9 * 24 = 216, and its far corner at 238 stops
    // just short of the 240 edge.
    EXPECT_EQ(shapes->outlines.back().points[2], (platform::WindowPoint{238, 10}));
}

}  // namespace
}  // namespace torvex
