#pragma once

#include <memory>
#include <vector>

#include "platform/media_graph.h"

namespace torvex::platform {

// The video media on GStreamer: the camera through v4l2src (or videotestsrc when there is no
// camera or TORVEX_VIDEO_TEST_PICTURE=1 asks for it), VP8 over RTP sent and received on the
// session's one UDP socket; recordings are VP8 and Vorbis in WebM, from the camera and the
// microphone (pulsesrc, or audiotestsrc beside the test picture). With windows the pictures are
// drawn into GTK widgets (gtksink); without, they are counted and dropped, for tests and the
// display-free program.
class GstMediaSystem : public MediaSystem {
public:
    explicit GstMediaSystem(bool with_windows) : with_windows_(with_windows) {}

    uint64_t Version() const override;
    bool IsAvailable() override;
    std::vector<VideoDevice> VideoInputDevices() override;
    std::unique_ptr<MediaGraph> BuildSendGraph(const SendGraphSettings& settings) override;
    std::unique_ptr<MediaGraph> BuildReceiveGraph(const ReceiveGraphSettings& settings) override;
    bool CanRecord() override;
    std::vector<AudioDevice> AudioInputDevices() override;
    std::unique_ptr<MediaGraph> BuildRecordGraph(const RecordGraphSettings& settings) override;
    std::unique_ptr<MediaGraph> BuildPlaybackGraph(const std::string& path, int32_t width,
                                                   int32_t height) override;

private:
    bool with_windows_;
};

}  // namespace torvex::platform
