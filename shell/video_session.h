#pragma once

#include <cstdint>

namespace torvex {

// The video session's media: the camera and its capture, and the sending and receiving of
// pictures. The window manager owns the one open session.
class VideoSession {
public:
    virtual ~VideoSession() = default;

    virtual bool Init() = 0;
    // Whether the media framework that carries the video is there.
    virtual bool IsMediaGraphAvailable() = 0;
    virtual bool HasCaptureDevice() = 0;
    virtual bool SetCaptureFormat(int32_t width, int32_t height, int32_t frames_per_second) = 0;
    virtual void StopSending() = 0;
    virtual void StopReceiving() = 0;
    virtual void Close() = 0;
};

}  // namespace torvex
