#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/video_formats.h"
#include "calls/video_session.h"
#include "platform/media_graph.h"
#include "platform/unique_fd.h"

namespace torvex {

// The video session over the media layer's graphs: the session owns the socket and the graphs'
// settings, and builds, runs and ends the graphs. User-interface thread.
class GraphVideoSession : public VideoSession {
public:
    // Called on a thread of the media layer with kVideoSendFailedCode or kVideoReceiveFailedCode
    // when a graph stops on an error.
    using FailureReport = std::function<void(int32_t code)>;

    // The media layer must outlive the session.
    explicit GraphVideoSession(platform::MediaSystem& media, FailureReport report = {})
        : media_(media), report_(std::move(report)) {}
    ~GraphVideoSession() override;

    bool Init() override;
    bool IsMediaGraphAvailable() override;
    bool HasCaptureDevice() override;
    bool SetCaptureFormat(int32_t width, int32_t height, int32_t frames_per_second) override;
    bool SetCaptureFormatOf(const std::string& camera, int32_t width, int32_t height,
                            int32_t frames_per_second) override;
    void StopSending() override;
    void StopReceiving() override;
    void Close() override;

    bool SetReceiveFormat(int32_t width, int32_t height, int32_t frames_per_second) override;
    bool StartReceiving(const std::string& ip, int32_t port, const std::string& peer_ip) override;
    bool SetSendDestination(const std::string& ip, int32_t port) override;
    void SetStreamKeys(const std::string& send_key, const std::string& receive_key) override;
    bool SetSendCodec(int32_t mode, int32_t codec_frames_per_second, int32_t bits_per_second,
                      int32_t value) override;
    bool SetReceiveMode(int32_t mode) override;
    bool BuildSendGraph() override;
    bool BuildReceiveGraph() override;
    bool RunSendGraph() override;
    bool RunReceiveGraph() override;
    platform::ChildWindow* SendPicture() override;
    platform::ChildWindow* ReceivePicture() override;
    int64_t FramesReceived() const override;
    bool SendFailed() const override;
    bool ReceiveFailed() const override;

private:
    // One direction: its settings until it is built, then its graph and whether that failed.
    struct Direction {
        VideoGraphSettings settings;
        std::string ip;
        int32_t port = 0;
        std::unique_ptr<platform::MediaGraph> graph;
        std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
    };

    // What the direction's graph calls when it stops on an error.
    platform::GraphFailure FailureOf(const Direction& direction, int32_t code) const;
    static bool Failed(const std::optional<Direction>& direction);

    bool SetOption(int name, int value);
    // Chooses among the devices the media layer lists, those of that name when one is given.
    bool ChooseCamera(const std::string* camera, int32_t width, int32_t height,
                      int32_t frames_per_second);
    void End(std::optional<Direction>& direction, int how);

    platform::MediaSystem& media_;
    FailureReport report_;
    bool initialised_ = false;
    platform::UniqueFd socket_;
    std::optional<Direction> send_;
    std::optional<Direction> receive_;
    std::optional<platform::VideoDevice> camera_;
};

}  // namespace torvex
