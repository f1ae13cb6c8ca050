#pragma once

#include <cstdint>
#include <string>

#include "platform/child_window.h"

namespace torvex {

// The codes a video window is told (with the session's update) when a graph of the open session
// stopped on an error: the camera's side, or the peer's pictures.
inline constexpr int32_t kVideoSendFailedCode = 901;
inline constexpr int32_t kVideoReceiveFailedCode = 902;
// The code of the session's end when the contact asked is in another video session: the window
// that asked stays to say so.
inline constexpr int32_t kVideoPeerBusyCode = 903;

// The video session's media: one UDP socket, the send graph (camera, preview, coder, network)
// and the receive graph (network, decoder, picture). The window manager owns the one open
// session; the video window drives it with what the signalling settled. Operations on a graph
// that does not exist, or before Init, answer false.
class VideoSession {
public:
    virtual ~VideoSession() = default;

    // A new socket and new graph settings; a second Init drops what the first made.
    virtual bool Init() = 0;
    // Whether the media layer that carries the video is there, new enough and complete.
    virtual bool IsMediaGraphAvailable() = 0;
    virtual bool HasCaptureDevice() = 0;
    // Chooses the camera and its format: the first that gives YV12, or else I420, at that size
    // and rate.
    virtual bool SetCaptureFormat(int32_t width, int32_t height, int32_t frames_per_second) = 0;
    // The same among the cameras of that name only; false when none of them gives a format.
    virtual bool SetCaptureFormatOf(const std::string& camera, int32_t width, int32_t height,
                                    int32_t frames_per_second) = 0;
    // Ends the graph of that direction and shuts that direction of the socket.
    virtual void StopSending() = 0;
    virtual void StopReceiving() = 0;
    virtual void Close() = 0;

    // The picture the receive graph expects.
    virtual bool SetReceiveFormat(int32_t width, int32_t height, int32_t frames_per_second) = 0;
    // Binds the socket to the local address (empty: any) and port; only datagrams from the peer's
    // address are shown.
    virtual bool StartReceiving(const std::string& ip, int32_t port,
                                const std::string& peer_ip) = 0;
    virtual bool SetSendDestination(const std::string& ip, int32_t port) = 0;
    // The pictures are encrypted with the send key and must decrypt with the receive key; an
    // empty key clears that direction's key and its pictures travel plain.
    virtual void SetStreamKeys(const std::string& send_key, const std::string& receive_key) = 0;
    virtual bool SetSendCodec(int32_t mode, int32_t codec_frames_per_second,
                              int32_t bits_per_second, int32_t value) = 0;
    virtual bool SetReceiveMode(int32_t mode) = 0;
    virtual bool BuildSendGraph() = 0;
    virtual bool BuildReceiveGraph() = 0;
    virtual bool RunSendGraph() = 0;
    virtual bool RunReceiveGraph() = 0;
    // The windows the graphs show their pictures in (the camera's, the peer's); null without the
    // built graph.
    virtual platform::ChildWindow* SendPicture() = 0;
    virtual platform::ChildWindow* ReceivePicture() = 0;
    // How many of the peer's pictures have been shown.
    virtual int64_t FramesReceived() const = 0;
    // Whether that direction's graph stopped on an error since it was built.
    virtual bool SendFailed() const = 0;
    virtual bool ReceiveFailed() const = 0;
};

}  // namespace torvex
