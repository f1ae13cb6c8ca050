#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/viewer_window.h"

namespace torvex::test {

// A viewer window without a display: open at once, every update painted at once, and what the
// viewer asked of it kept for the test.
class RecordingViewerWindow : public platform::ViewerWindow {
public:
    RecordingViewerWindow(Listener& listener, platform::ViewerFrame& frame)
        : listener_(listener), frame_(frame) {
        listener_.OnOpened();
    }

    platform::WindowHandle Handle() const override { return {}; }
    void SetDisplay(const platform::ViewerDisplay& shown) override { display = shown; }
    void SetFrameSize(int /*width*/, int /*height*/) override {}
    void Invalidate(int /*x*/, int /*y*/, int /*width*/, int /*height*/) override {}
    void Updated() override {
        ++updates;
        listener_.OnPainted();
    }
    void SetClipboardText(const std::string& text) override {
        std::lock_guard lock(lock_);
        clipboard_ = text;
    }
    void Bell() override {}
    void Close() override { ++closes; }
    bool StartTimer(uint32_t /*milliseconds*/) override { return true; }
    void StopTimer() override {}

    // A key the user pressed or released in the window.
    void Type(const platform::ViewerKey& key) { listener_.OnKey(key); }

    // The frame's pixel as 0x00RRGGBB; 0 outside it.
    uint32_t Pixel(int x, int y) {
        uint32_t rgb = 0;
        frame_.Read([&](const uint32_t* pixels, int width, int height) {
            if (x >= 0 && y >= 0 && x < width && y < height) {
                const uint32_t c = pixels[static_cast<std::size_t>(y) * width + x];
                rgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
            }
        });
        return rgb;
    }
    std::string Clipboard() {
        std::lock_guard lock(lock_);
        return clipboard_;
    }

    platform::ViewerDisplay display;
    std::atomic<int> updates = 0;
    std::atomic<int> closes = 0;

private:
    Listener& listener_;
    platform::ViewerFrame& frame_;
    std::mutex lock_;
    std::string clipboard_;
};

}  // namespace torvex::test
