#include "calls/webcam_recorder.h"

#include <array>
#include <atomic>

#include "platform/log.h"

namespace torvex {
namespace {

// The profiles, from the broadband one down to the one for slow links.
constexpr std::array<RecordingProfile, 4> kProfiles{{
    {1, 320, 240, 15, 300000, 0.2},
    {6, 320, 240, 15, 160000, 0.1},
    {7, 176, 144, 15, 96000, 0.0},
    {8, 176, 144, 10, 48000, -0.1},
}};

// Whether a recorder exists in the process.
std::atomic<bool> recorder_exists{false};

const RecordingProfile& ProfileAt(int32_t index) {
    for (const RecordingProfile& profile : kProfiles) {
        if (profile.index == index) {
            return profile;
        }
    }
    return kProfiles[0];
}

}  // namespace

const RecordingProfile& RecordingProfileOfQuality(int32_t quality) {
    switch (quality) {
        case 0:
            return ProfileAt(8);
        case 2:
            return ProfileAt(7);
        case 3:
            return ProfileAt(6);
        default:
            return ProfileAt(1);
    }
}

std::unique_ptr<WebcamRecorder> WebcamRecorder::Create(platform::MediaSystem& media) {
    if (recorder_exists.exchange(true)) {
        return nullptr;
    }
    return std::unique_ptr<WebcamRecorder>(new WebcamRecorder(media));
}

WebcamRecorder::~WebcamRecorder() {
    Stop();
    graph_.reset();
    recorder_exists = false;
}

bool WebcamRecorder::Setup(const platform::Rect& preview, const std::string& path, int32_t quality,
                           int32_t file_type) {
    running_ = false;
    graph_.reset();
    if (path.empty()) {
        return false;
    }
    const std::vector<platform::AudioDevice> microphones = media_.AudioInputDevices();
    if (microphones.empty()) {
        LogLine("video mail: no microphone");
        return false;
    }
    const RecordingProfile& profile = RecordingProfileOfQuality(quality);
    platform::RecordGraphSettings settings;
    settings.microphone = microphones.front();
    settings.picture.width = profile.width;
    settings.picture.height = profile.height;
    settings.picture.frames_per_second = profile.frames_per_second;
    settings.video_bit_rate = profile.video_bit_rate;
    settings.sound_quality = profile.sound_quality;
    settings.container = file_type == kFileWebm ? platform::RecordingContainer::kWebm
                                                : platform::RecordingContainer::kMatroska;
    settings.path = path;
    settings.preview_width = preview.Width();
    settings.preview_height = preview.Height();
    for (const platform::VideoDevice& camera : media_.VideoInputDevices()) {
        settings.camera = camera;
        graph_ = media_.BuildRecordGraph(settings);
        if (graph_ != nullptr) {
            return true;
        }
    }
    LogLine("video mail: no camera can be recorded");
    return false;
}

bool WebcamRecorder::Start() {
    if (running_) {
        return true;
    }
    if (graph_ == nullptr || !graph_->Run()) {
        return false;
    }
    running_ = true;
    return true;
}

bool WebcamRecorder::Stop() {
    if (!running_) {
        return true;
    }
    const bool stopped = graph_->Stop();
    graph_->Picture().Show(false);
    if (!stopped) {
        return false;
    }
    running_ = false;
    return true;
}

platform::ChildWindow* WebcamRecorder::Preview() {
    return graph_ != nullptr ? &graph_->Picture() : nullptr;
}

int64_t WebcamRecorder::FramesShown() const {
    return graph_ != nullptr ? graph_->FramesShown() : 0;
}

}  // namespace torvex
