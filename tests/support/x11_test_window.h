#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/desktop/x11_connection.h"
#include "platform/rect.h"

// A plain X client for tests of the desktop's X11 form, on a connection of its own.
namespace torvex::test {

// A window that no window manager places or decorates: it is drawn on, shows a cursor of the
// cursor font, takes the keyboard and the pointer and tells which keys and clicks it got.
class X11TestWindow {
public:
    // Shown at once, at area's place on the screen of that display (":5"; null for DISPLAY's).
    explicit X11TestWindow(const platform::Rect& area, const char* display_name = nullptr);
    ~X11TestWindow();

    X11TestWindow(const X11TestWindow&) = delete;
    X11TestWindow& operator=(const X11TestWindow&) = delete;

    bool IsOpen() const { return window_ != 0; }
    // Fills part (window coordinates) with 0xRRGGBB; returns once the server has drawn it.
    void Fill(const platform::Rect& part, uint32_t rgb);
    // Shows the cursor font's shape (XC_watch is 150) over the window.
    void ShowCursor(unsigned int shape);
    void Focus();
    // The text the next key pressed in the window types; nothing when none came in time.
    std::optional<std::string> NextKey(std::chrono::milliseconds limit);
    // Where in the window the next button press was, and which button; nothing when none came
    // in time.
    struct Click {
        int x = 0;
        int y = 0;
        unsigned int button = 0;
    };
    std::optional<Click> NextClick(std::chrono::milliseconds limit);

    // The root window: a wallpaper of one colour, as wallpaper setters leave one; taken away
    // again with the window.
    void SetWallpaper(uint32_t rgb);
    void SetScreenSaverTimeout(int seconds);
    int ScreenSaverTimeout();

private:
    // The first event `take` makes something of, within the limit; other events are dropped.
    template <class Result, class Take>
    std::optional<Result> Next(std::chrono::milliseconds limit, Take take);
    unsigned long PixelOf(uint32_t rgb) const;

    platform::X11Connection connection_;
    unsigned long window_ = 0;
    unsigned long wallpaper_ = 0;
};

}  // namespace torvex::test
