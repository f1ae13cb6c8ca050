#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "deskshare/ds_rect.h"
#include "deskshare/pixel_format.h"
#include "deskshare/pixel_translation.h"
#include "platform/desktop.h"

namespace torvex {

class DSServer;

// The captured screen's layout, which every frame store copies.
struct DSFrameFormat {
    uint16_t width = 0;
    uint16_t height = 0;
    PixelFormat format;

    std::size_t FrameSize() const {
        return static_cast<std::size_t>(format.BytesPerPixel()) * width * height;
    }
    bool operator==(const DSFrameFormat&) const = default;
};

// The screen server's view of the local screen while at least one viewer is ready. Its thread
// applies the sharing display settings, sets the capture up and then loops: whenever no notice
// of the desktop is waiting, it runs one update cycle in which every ready client collects what
// changed and sends what its viewer asked for. Notices that arrive in a burst are merged into
// one cycle; a cycle also runs at least once a second.
//
// The captured frame is kept in one block that the frame stores share, unless the desktop is
// made without one (or the block cannot be had): then each store captures into its own.
class DSDesktop : private platform::DesktopNotices {
public:
    static constexpr std::chrono::milliseconds kCycleInterval{1000};

    explicit DSDesktop(platform::Desktop& screen, bool shared_bits = true);
    // Stops the thread, which closes the capture and restores the display settings.
    ~DSDesktop() override;

    DSDesktop(const DSDesktop&) = delete;
    DSDesktop& operator=(const DSDesktop&) = delete;

    // Starts the desktop thread and waits until it has set itself up; false, with no thread
    // left, when the screen cannot be captured (the server's listeners have then heard 3).
    bool Start(DSServer& server, const platform::SharingSettings& settings);

    // The capture alone, without the thread and the display settings: for a desktop that only
    // tells the screen's format, and for tests. On the thread that captures.
    bool OpenCapture();
    void CloseCapture();

    DSFrameFormat GetFrameFormat() const;
    std::size_t FrameSize() const { return GetFrameFormat().FrameSize(); }
    // The shared frame, or null when captures go to each frame store's own block.
    uint8_t* Bits();
    ScreenPalette Palette() const;

    // Captures rect of the screen into destination, a frame in the frame format.
    void CaptureRect(const DSRect& rect, uint8_t* destination);

    // The cursor the screen shows now, and its picture (null when the handle names none).
    platform::CursorHandle CurrentCursor();
    const platform::CursorImage* CursorImage(platform::CursorHandle cursor);
    // Draws the current cursor into the captured frame at the pointer, then copies the area
    // into destination; GetCursorRect() is then where it went, clipped to the frame.
    void DrawCursor(uint8_t* destination);
    DSRect GetCursorRect() const;
    // Renders the cursor's colours in the frame format, rows padded to 4 bytes, into the
    // zeroed destination of width x height x 4 bytes; false when it cannot.
    bool GetCursorImage(uint8_t* destination, platform::CursorHandle cursor, int width, int height);

    // Makes the thread run an update cycle soon. Any thread.
    void PostWakeUp();
    // Puts a viewer's text on the local clipboard. Any thread.
    void SetClipboardText(const std::string& text);

private:
    struct WindowMove {
        DSRect area;
        int from_x = 0;
        int from_y = 0;
    };

    void Run();
    // Applies the display settings and opens the capture; undoes both when the capture fails.
    bool Init();
    void Shutdown();
    void Loop();
    void RunUpdateCycle();
    // After a display change: true when the capture works again with the same frame format.
    bool Reinit();
    void ReportStart(bool started);

    void OnAreaChanged(const platform::Rect& area) override;
    void OnWindowMoved(const platform::Rect& area, int from_x, int from_y) override;
    void OnCursorChanged() override;
    void OnDisplayChanged() override;
    void OnClipboardText(const std::string& text) override;

    void CopyRows(const DSRect& rect, const uint8_t* from, uint8_t* to) const;
    void DrawCursorPixel(uint8_t* frame, const platform::CursorImage& cursor, int x, int y,
                         int frame_x, int frame_y) const;

    platform::Desktop& screen_;
    const bool shared_bits_;
    DSServer* server_ = nullptr;
    platform::SharingSettings settings_;

    // Guards the frame format, the shared frame and the cursor rectangle.
    mutable std::mutex lock_;
    DSFrameFormat format_;
    ScreenPalette palette_{};
    std::vector<uint8_t> bits_;
    DSRect cursor_rect_;

    std::thread thread_;
    std::thread::id own_thread_;
    std::atomic<bool> stop_ = false;
    std::mutex start_lock_;
    std::condition_variable started_;
    std::optional<bool> start_result_;

    // The desktop thread's own: what the notices told since the last cycle.
    std::vector<DSRect> changed_;
    std::vector<WindowMove> moves_;
    bool cursor_changed_ = true;
    bool display_changed_ = false;
};

}  // namespace torvex
