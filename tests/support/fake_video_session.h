#pragma once

#include <cstdint>
#include <string>

#include "calls/video_session.h"

namespace torvex::test {

// A video session whose camera and media are there and do nothing; tests override what they
// watch.
class FakeVideoSession : public VideoSession {
public:
    bool Init() override { return true; }
    bool IsMediaGraphAvailable() override { return true; }
    bool HasCaptureDevice() override { return true; }
    bool SetCaptureFormat(int32_t, int32_t, int32_t) override { return true; }
    bool SetCaptureFormatOf(const std::string&, int32_t, int32_t, int32_t) override { return true; }
    void StopSending() override {}
    void StopReceiving() override {}
    void Close() override {}
    bool SetReceiveFormat(int32_t, int32_t, int32_t) override { return true; }
    bool StartReceiving(const std::string&, int32_t, const std::string&) override { return true; }
    bool SetSendDestination(const std::string&, int32_t) override { return true; }
    void SetStreamKeys(const std::string&, const std::string&) override {}
    bool SetSendCodec(int32_t, int32_t, int32_t, int32_t) override { return true; }
    bool SetReceiveMode(int32_t) override { return true; }
    bool BuildSendGraph() override { return true; }
    bool BuildReceiveGraph() override { return true; }
    bool RunSendGraph() override { return true; }
    bool RunReceiveGraph() override { return true; }
    platform::ChildWindow* SendPicture() override { return nullptr; }
    platform::ChildWindow* ReceivePicture() override { return nullptr; }
    int64_t FramesReceived() const override { return 0; }
    bool SendFailed() const override { return false; }
    bool ReceiveFailed() const override { return false; }
};

}  // namespace torvex::test
