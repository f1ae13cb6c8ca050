#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media_graph.h"
#include "platform/rect.h"

namespace torvex {

// What a recording quality selects: the picture, and how pictures and sound are coded.
struct RecordingProfile {
    int32_t index = 1;
    int32_t width = 320;
    int32_t height = 240;
    int32_t frames_per_second = 15;
    int32_t video_bit_rate = 256000;
    // Vorbis quality, from -0.1 to 1.
    double sound_quality = 0.1;
};

// Quality 0 selects profile 8, 2 profile 7, 3 profile 6 and any other value profile 1.
const RecordingProfile& RecordingProfileOfQuality(int32_t quality);

// Records the camera and the microphone into a file while the camera's picture shows in a
// preview window. Only one recorder exists at a time in the process. Created -> set up ->
// running -> stopped -> destroyed; the file is complete once Stop has returned. User-interface
// thread.
class WebcamRecorder {
public:
    // The file type of a WebM recording; any other type writes Matroska.
    static constexpr int32_t kFileWebm = 1;

    // Null while another recorder exists. The media layer must outlive the recorder.
    static std::unique_ptr<WebcamRecorder> Create(platform::MediaSystem& media);
    // Stops the recording and frees the place for the next recorder.
    ~WebcamRecorder();

    WebcamRecorder(const WebcamRecorder&) = delete;
    WebcamRecorder& operator=(const WebcamRecorder&) = delete;

    // Builds the graph from the first camera and the first microphone the media layer lists that
    // it can build one with; the preview shows the picture at the rectangle's size. False for an
    // empty path, without a camera or a microphone, or when no graph can be built; the recorder
    // then holds nothing.
    bool Setup(const platform::Rect& preview, const std::string& path, int32_t quality,
               int32_t file_type);
    // Nothing while running; false when the graph cannot run.
    bool Start();
    // Ends the file and hides the preview; true when not running.
    bool Stop();

    bool IsRunning() const { return running_; }
    // The camera's picture; null until the recorder is set up. The caller places it.
    platform::ChildWindow* Preview();
    int64_t FramesShown() const;

private:
    explicit WebcamRecorder(platform::MediaSystem& media) : media_(media) {}

    platform::MediaSystem& media_;
    std::unique_ptr<platform::MediaGraph> graph_;
    bool running_ = false;
};

}  // namespace torvex
