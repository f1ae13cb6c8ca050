#include "calls/ui/video_mail_screen.h"

#include <filesystem>
#include <utility>

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr uint32_t kFrameWidth = 750;
constexpr uint32_t kFrameHeight = 680;
constexpr char kForm[] = "email";
constexpr uint32_t kSegmentOff = 0xC0C0C0;
constexpr uint32_t kSegmentOn = 0x000000;

constexpr int32_t kStartRecordingId = 10222;
constexpr int32_t kStopRecordingId = 10318;
constexpr int32_t kCannotRecordId = 10319;
constexpr int32_t kCannotSendId = 10323;
constexpr int32_t kTooShortId = 10327;

constexpr char kPlayLink[] = "<a href=\"PLAY\" title=\"Play the recording\">&#x25B6; Play</a>";
constexpr char kPlayGreyed[] =
    "<span class=\"off\" title=\"Nothing recorded yet\">&#x25B6; Play</span>";

std::string Text(std::string_view text) {
    return HtmlEscape(text, true);
}

std::string Field(const FormValues& fields, const char* key) {
    const auto found = fields.find(key);
    return found == fields.end() ? std::string() : found->second;
}

void RemoveFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Whether the file holds more than a recording too short to send.
bool LongEnough(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size > VideoMailScreen::kShortestRecording;
}

}  // namespace

VideoMailScreen::VideoMailScreen(VideoMailCore& core, TemplateSource templates,
                                 platform::Loop& loop, platform::UiToolkit& toolkit)
    : core_(core), templates_(std::move(templates)), loop_(loop), toolkit_(toolkit) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    subscriptions_ = {"VIDEOMAILSENT", "VIDEOMAILDONE"};
}

VideoMailScreen::~VideoMailScreen() {
    StopPlaying();
    EndRecording();
    if (!recorded_file_.empty()) {
        RemoveFile(recorded_file_);
    }
}

std::string VideoMailScreen::Template(std::string_view name) const {
    std::string text;
    if (templates_) {
        templates_(name, text);
    }
    return text;
}

void VideoMailScreen::MakeCountdown() {
    if (countdown_ != nullptr || HtmlControl() == nullptr) {
        return;
    }
    countdown_ = std::make_unique<DurationDisplay>(loop_, toolkit_.CreateShapeWindow(),
                                                   kCountdownRect.Width(), kCountdownRect.Height());
    SegmentDisplay& display = countdown_->Display();
    display.SetTransparent(true);
    display.SetColor(kSegmentOff, kSegmentOn);
    display.ModifyDisplayStyle(0, SEG_HIDE_OFF);
    countdown_->SetCountdownEnd([this] { OnRecordingDone(); });
    HtmlControl()->PlaceOver(display.Window(), kCountdownRect);
}

void VideoMailScreen::Render() {
    MakeCountdown();
    if (countdown_ != nullptr) {
        countdown_->Display().Window().Show(recording_);
    }
    std::string labels;
    for (const std::string& aid : recipients_) {
        labels += core_.RecipientLabel(aid);
    }
    const bool can_play = !recording_ && !recorded_file_.empty();
    page_text_ = FillPlaceholders(
        Template("VIDEOMAIL.HTM"),
        {{":TO:", Text(labels)},
         {":CC:", Text(cc_)},
         {":SUBJECT:", Text(subject_)},
         {":MESSAGE:", Text(message_)},
         {":RECORDKEY:", recording_ ? "STOP" : "START"},
         {":RECORDNAME:", Text(GetString(recording_ ? kStopRecordingId : kStartRecordingId))},
         {":RECORDBUTTON:", recording_ ? "stop" : "record"},
         {":PLAY:", can_play ? kPlayLink : kPlayGreyed}});
    ReplaceImagesPath(page_text_);
    Redraw();
}

bool VideoMailScreen::OnLink(const std::string& href) {
    if (href == "TO") {
        if (!recording_) {
            PickRecipients();
        }
    } else if (href == "CLEARTO") {
        if (!recording_ && !recipients_.empty()) {
            recipients_.clear();
            SubmitForm(kForm);
        }
    } else if (href == "START") {
        if (recording_) {
            ShowError(kCannotRecordId);
        } else {
            StartRecording();
        }
    } else if (href == "STOP") {
        if (recording_) {
            EndRecording();
            SubmitForm(kForm);
        }
    } else if (href == "PLAY") {
        if (!recording_ && !recorded_file_.empty()) {
            Play();
        }
    } else {
        return false;
    }
    return true;
}

void VideoMailScreen::PickRecipients() {
    // The picker's loop may close the window, this screen with it.
    const LifeMark::Watch watch = LifeWatch();
    const std::optional<std::vector<std::string>> cids = core_.PickRecipients(GetHostWindow());
    if (watch.Gone() || !cids) {
        return;
    }
    for (const std::string& cid : *cids) {
        if (std::string aid = core_.AccountIdOf(cid); !aid.empty()) {
            recipients_.insert(std::move(aid));
        }
    }
    // Keeps what was typed: the form comes back to OnSubmit, which rebuilds the page.
    SubmitForm(kForm);
}

void VideoMailScreen::StartRecording() {
    StopPlaying();
    recorder_ = core_.CreateRecorder();
    if (recorder_ == nullptr) {
        ShowError(kCannotRecordId);
        return;
    }
    if (!recorded_file_.empty()) {
        RemoveFile(recorded_file_);
    }
    recorded_file_ = core_.NewRecordingPath();
    if (!recorder_->Setup(kPreviewRect, recorded_file_, kRecordQuality,
                          WebcamRecorder::kFileWebm)) {
        AbandonRecording();
        return;
    }
    // In the page before the graph starts: a picture that has no window of the program's when
    // its graph starts gets a window of the graph's own.
    if (platform::ChildWindow* preview = recorder_->Preview(); preview && HtmlControl()) {
        HtmlControl()->PlaceOver(*preview, kPreviewRect);
        preview->Show(true);
    }
    if (!recorder_->Start()) {
        AbandonRecording();
        return;
    }
    if (countdown_ != nullptr) {
        countdown_->SetCountdown(0, 0, kRecordSeconds);
        countdown_->Start(0);
    }
    recording_ = true;
    SubmitForm(kForm);
}

void VideoMailScreen::AbandonRecording() {
    recorder_.reset();
    RemoveFile(recorded_file_);
    ShowError(kCannotRecordId);
}

void VideoMailScreen::EndRecording() {
    if (recorder_ != nullptr) {
        recorder_->Stop();
        recorder_.reset();
    }
    recording_ = false;
    if (countdown_ != nullptr) {
        countdown_->Stop(0);
    }
}

void VideoMailScreen::Play() {
    StopPlaying();
    playback_ = core_.PlayRecording(recorded_file_, kPreviewRect.Width(), kPreviewRect.Height());
    if (playback_ == nullptr) {
        return;
    }
    if (HtmlControl() != nullptr) {
        HtmlControl()->PlaceOver(playback_->Picture(), kPreviewRect);
    }
    playback_->Picture().Show(true);
    if (!playback_->Run()) {
        playback_.reset();
    }
}

void VideoMailScreen::StopPlaying() {
    if (playback_ != nullptr) {
        playback_->Stop();
        playback_.reset();
    }
}

void VideoMailScreen::OnRecordingDone() {
    if (countdown_ != nullptr) {
        countdown_->Stop(0);
    }
    limit_reached_ = true;
    EndRecording();
    SubmitForm(kForm);
}

void VideoMailScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t b,
                              platform::Payload& /*payload*/) {
    if (name == "VIDEOMAILSENT") {
        HideProcessing();
        if (b == 0) {
            ShowError(kCannotSendId);
        } else {
            CloseFrame();
        }
    } else if (name == "VIDEOMAILDONE") {
        EndRecording();
        SubmitForm(kForm);
    }
}

void VideoMailScreen::OnSubmit(const FormValues& fields) {
    subject_ = Field(fields, "sub");
    message_ = Field(fields, "body");
    cc_ = Field(fields, "cc");
    if (submit_requested_ != 0 && !limit_reached_) {
        submit_requested_ = 0;
        Render();
        return;
    }
    submit_requested_ = 0;
    limit_reached_ = false;
    if (recipients_.empty() && cc_.empty()) {
        Render();
        return;
    }
    Send();
}

void VideoMailScreen::Send() {
    StopPlaying();
    EndRecording();
    Render();
    if (!LongEnough(recorded_file_)) {
        ShowError(kTooShortId);
        return;
    }
    // Without a session nothing would ever take the processing indicator away.
    if (!core_.QueueVideoMail(recipients_, cc_, subject_, message_, recorded_file_)) {
        ShowError(kCannotSendId);
        return;
    }
    ShowProcessing();
}

}  // namespace torvex
