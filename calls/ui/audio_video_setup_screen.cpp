/*
 * Draws a wizard for sound and video devices from HTML templates and turns its links and submitted
 * forms into changes on a set-up object. Links change the page or a volume and redraw. A submitted
 * form first stores the selected devices and then passes at most one button to Act, which runs a
 * test, moves on or saves. The microphone test feeds the level meter, a separate window laid over
 * the page, and the webcam test borrows the program's one video session, with a flag that records
 * whether the wizard opened it.
 */
#include "calls/ui/audio_video_setup_screen.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "calls/voice_engine_adapter.h"
#include "foundation/html_escape.h"
#include "foundation/text_helpers.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr uint32_t kFrameWidth = 472;
constexpr uint32_t kFrameHeight = 475;
constexpr int32_t kSpeakerPage = 2;
constexpr int32_t kMicrophonePage = 3;
constexpr int32_t kWebcamPage = 4;
constexpr int32_t kNoSpeakerId = 10292;
constexpr int32_t kNoMicrophoneId = 10293;
constexpr int32_t kNoCameraId = 10107;
// Where the pages leave room for the level meter and for the camera's picture.
constexpr platform::Rect kMeterRect{110, 245, 350, 257};
constexpr platform::Rect kPreviewRect{53, 181, 226, 324};
// The preview's picture and coding; it is sent to the session's own socket on the loopback.
constexpr int32_t kPreviewWidth = 176;
constexpr int32_t kPreviewHeight = 144;
constexpr int32_t kPreviewRate = 15;
constexpr int32_t kPreviewBitRate = 128000;
constexpr int32_t kPreviewKeyFrames = 60;
constexpr char kLoopback[] = "127.0.0.1";
constexpr int32_t kPreviewPort = 65534;

// Ten volume cells, the lit ones first (the volume is 0 to 100); each link names its cell.
std::string VolumeCells(const char* prefix, int32_t volume) {
    // Whole tenths only: a volume of 75 lights seven cells, 0 to 6, and a volume of 9 lights none.
    const int32_t lit = volume * 10 / 100;
    std::string cells;
    for (int32_t cell = 0; cell < 10; ++cell) {
        // The link, for example "S:6", comes back through OnLink, which reads the number after the
        // prefix.
        cells += "<td width=\"15\" align=\"center\"><a href=\"" + std::string(prefix) +
                 std::to_string(cell) + "\" title=\"\"><img src=\":IMAGES:/" +
                 (cell < lit ? "volume.gif\" border=\"0\"" : "volume-white.gif\"") +
                 " width=\"15\" height=\"15\"></a></td>";
    }
    return cells;
}

// The options of a device select: the chosen name selected; the one device there is, whatever
// was chosen; the chosen name alone when there is none.
std::string DeviceOptions(const std::vector<std::string>& names, const std::string& chosen) {
    const auto option = [](const std::string& name, bool selected) {
        // Device names come from the machine and may hold markup characters, so they are escaped
        // before they enter the page.
        return std::string(selected ? "<option selected>" : "<option>") + HtmlEscape(name, false) +
               "</option>";
    };
    if (names.empty()) {
        return option(chosen, true);
    }
    if (names.size() == 1) {
        return option(names.front(), true);
    }
    std::string options;
    for (const std::string& name : names) {
        // With several devices and a chosen name that is not among them, no option is marked as
        // selected.
        options += option(name, name == chosen);
    }
    return options;
}

// The pressed button's caption as the form handler compares it.
std::string Button(std::string caption) {
    Trim(caption, " \t\r");
    return ToUpper(caption);
}

}  // namespace

AudioVideoSetupScreen::AudioVideoSetupScreen(AudioVideoSetupCore& core, TemplateSource templates,
                                             platform::Loop& loop, platform::UiToolkit& toolkit)
    : core_(core),
      templates_(std::move(templates)),
      meter_(std::make_unique<SenseBar>(loop, toolkit.CreateShapeWindow())),
      setup_(core.MakeSetup()) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
}

AudioVideoSetupScreen::~AudioVideoSetupScreen() {
    // The capture stops before the meter it sets goes.
    setup_.reset();
    // Not StopTests, which would go through the set-up object that has just been released.
    ClosePreview();
    meter_.reset();
}

// A name for which the source writes nothing gives an empty text.
std::string AudioVideoSetupScreen::Template(std::string_view name) const {
    std::string text;
    templates_(name, text);
    return text;
}

// Without a hosting view there is no control, so the flag stays false and the next Render tries
// again. Once placed, the window is not placed a second time.
void AudioVideoSetupScreen::PlaceLevelMeter() {
    if (!meter_placed_ && HtmlControl() != nullptr) {
        HtmlControl()->PlaceOver(meter_->Window(), kMeterRect);
        meter_placed_ = true;
    }
}

// Every page takes the wizard's one style sheet; the device pages fill their select and their
// volume cells.
std::string AudioVideoSetupScreen::BuildPage() const {
    // A page number outside the wizard gives an empty page instead of asking for a template by
    // that number.
    if (page_ < kFirstPage || page_ > kLastPage) {
        return {};
    }
    const AudioVideoChoice& choice = setup_->Choice();
    std::string options;
    std::string cells;
    if (page_ == kSpeakerPage) {
        options = DeviceOptions(setup_->SpeakerNames(), choice.speaker_name);
        cells = VolumeCells("S:", choice.speaker_volume);
    } else if (page_ == kMicrophonePage) {
        options = DeviceOptions(setup_->MicrophoneNames(), choice.mic_name);
        cells = VolumeCells("M:", choice.mic_volume);
    } else if (page_ == kWebcamPage) {
        options = DeviceOptions(setup_->Webcams(), choice.cam_name);
    }
    // Page 3 loads AUDIOVIDEO3.HTM. The speaker and microphone placeholders may share one text,
    // since a page fills cells for its own device only; on the other pages it is empty.
    std::string page = FillPlaceholders(Template("AUDIOVIDEO" + std::to_string(page_) + ".HTM"),
                                        {{":STYLE:", Template("AUDIOVIDEOSTYLE.HTM")},
                                         {":OPTIONS:", options},
                                         {":SPKR:", cells},
                                         {":MIC:", cells}});
    // Runs after the filling, because the volume cells bring image paths of their own into the
    // page.
    ReplaceImagesPath(page);
    return page;
}

void AudioVideoSetupScreen::Render() {
    PlaceLevelMeter();
    // The meter is a window of its own and does not vanish with the page text, so each redraw
    // shows or hides it.
    meter_->Window().Show(page_ == kMicrophonePage);
    page_text_ = BuildPage();
    Redraw();
}

// Handles the links to the device pages and the volume cells, each followed by a full redraw so
// that the new state shows. For another link it returns false and draws nothing.
bool AudioVideoSetupScreen::OnLink(const std::string& href) {
    if (StartsWith(href, "D_SPEAKER")) {
        page_ = kSpeakerPage;
    } else if (StartsWith(href, "D_MICROPHONE")) {
        page_ = kMicrophonePage;
    } else if (StartsWith(href, "D_CAMERA")) {
        page_ = kWebcamPage;
    } else if (StartsWith(href, "S:")) {
        setup_->SetSpeakerCell(LeadingNumber(href.substr(2)));
    } else if (StartsWith(href, "M:")) {
        setup_->SetMicCell(LeadingNumber(href.substr(2)));
    } else {
        return false;
    }
    Render();
    return true;
}

// Device choices are stored while the fields are read and the button acts only afterwards, so
// "PLAY SOUND" sent along with a newly selected speaker already uses that speaker, whatever the
// order of the fields.
void AudioVideoSetupScreen::OnSubmit(const FormValues& fields) {
    std::set<std::string> pressed;
    for (const auto& [name, value] : fields) {
        const std::string field = ToUpper(name);
        if (field == "SUBMIT") {
            pressed.insert(Button(value));
        } else if (field == "SPEAKER") {
            setup_->ChooseSpeaker(value);
        } else if (field == "MIC") {
            setup_->ChooseMicrophone(value);
        } else if (field == "CAM") {
            setup_->ChooseWebcam(value);
        }
    }
    // One action, the first of this order that was pressed: the tests before the navigation.
    for (const char* button : {"TEST WEBCAM", "TEST MICROPHONE", "STOP TEST", "STOP SOUND",
                               "PLAY SOUND", "NEXT", "BACK", "FINISH"}) {
        if (pressed.contains(button)) {
            Act(button);
            return;
        }
    }
}

// Expects a caption already in upper case. Only moving to another page redraws; the test buttons
// leave the page as it stands.
void AudioVideoSetupScreen::Act(std::string_view button) {
    if (button == "TEST WEBCAM") {
        TestWebcam();
    } else if (button == "TEST MICROPHONE") {
        TestMicrophone();
    } else if (button == "STOP TEST") {
        // The capture stops first, so that a late level does not fill the meter again after it was
        // emptied.
        setup_->StopMicTest();
        meter_->SetLevel(0);
    } else if (button == "STOP SOUND") {
        setup_->StopTestSound();
    } else if (button == "PLAY SOUND") {
        PlaySound();
    } else if (button == "NEXT" || button == "BACK") {
        // Tests belong to the page being left, so they end before the number changes. The clamp
        // keeps BACK on page 1 at 1 and NEXT on page 5 at 5.
        LeavePage();
        page_ = std::clamp(page_ + (button == "NEXT" ? 1 : -1), kFirstPage, kLastPage);
        Render();
    } else if (button == "FINISH") {
        // Saves before the tests are stopped and the frame closes.
        setup_->Save();
        StopTests();
        CloseFrame();
    }
}

void AudioVideoSetupScreen::PlaySound() {
    if (!setup_->PlayTestSound()) {
        ShowError(kNoSpeakerId);
    }
}

void AudioVideoSetupScreen::TestMicrophone() {
    meter_->SetLevel(0);
    SenseBar* meter = meter_.get();
    // The callback holds the bare meter pointer, which stays valid because the destructor releases
    // the set-up object before the meter.
    if (!setup_->StartMicTest([meter](int32_t cells) { meter->SetLevel(cells); })) {
        ShowError(kNoMicrophoneId);
    }
}

// The preview shows the chosen camera's picture over the black box of the page; its stream goes
// to the session's own socket on the loopback. A video session that a call holds is left alone.
void AudioVideoSetupScreen::TestWebcam() {
    // Ends the wizard's own earlier preview first, so that a session still open in the check below
    // belongs to someone else.
    ClosePreview();
    const std::string& camera = setup_->Choice().cam_name;
    // The order counts: OpenVideoSession is tried last, so no session is opened when there is no
    // camera, no chosen device or a session already in use.
    if (setup_->Webcams().empty() || camera == kNoDeviceName ||
        core_.OpenedVideoSession() != nullptr || !core_.OpenVideoSession()) {
        ShowError(kNoCameraId);
        return;
    }
    // Set as soon as the session is open, so that ClosePreview also closes it when the camera
    // refuses the format.
    previewing_ = true;
    VideoSession& session = *core_.OpenedVideoSession();
    if (!session.SetCaptureFormatOf(camera, kPreviewWidth, kPreviewHeight, kPreviewRate)) {
        ClosePreview();
        ShowError(kNoCameraId);
        return;
    }
    // Receiving uses the same size, rate, address and port as sending, as the stream comes back to
    // the session that sends it.
    session.SetReceiveFormat(kPreviewWidth, kPreviewHeight, kPreviewRate);
    session.SetSendDestination(kLoopback, kPreviewPort);
    session.StartReceiving(kLoopback, kPreviewPort, kLoopback);
    session.SetSendCodec(0, kPreviewRate, kPreviewBitRate, kPreviewKeyFrames);
    session.BuildSendGraph();
    // Asked for after the graph is built and before it runs, so the picture is in place when the
    // stream starts. Without a picture or a hosting view the graph still runs.
    if (platform::ChildWindow* picture = session.SendPicture();
        picture != nullptr && HtmlControl() != nullptr) {
        HtmlControl()->PlaceOver(*picture, kPreviewRect);
        picture->Show(true);
    }
    session.RunSendGraph();
}

// The flag makes repeated calls harmless and keeps a call's video session open, since only a
// session opened by TestWebcam is closed here. It is cleared before the session closes.
void AudioVideoSetupScreen::ClosePreview() {
    if (previewing_) {
        previewing_ = false;
        core_.CloseVideoSession();
    }
}

// Ends both kinds of test: those of the set-up object and the camera preview, which runs through
// the core instead.
void AudioVideoSetupScreen::StopTests() {
    setup_->StopTests();
    ClosePreview();
}

void AudioVideoSetupScreen::LeavePage() {
    StopTests();
    // Emptied after the tests have stopped, so that the meter does not show an old level when the
    // microphone page comes back.
    meter_->SetLevel(0);
}

}  // namespace torvex
