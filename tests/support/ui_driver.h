#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_window.h"
#include "platform/html_view.h"
#include "platform/rect.h"

struct _GdkDisplay;

// Drives the desktop user interface the way a user does, with real input events through the X
// server, and runs its events meanwhile. For tests of the desktop implementations.
namespace torvex::test::ui_driver {

// Runs the toolkit's events until done() is true (then true) or the time is up (then false).
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
void RunFor(std::chrono::milliseconds time);
// Handles what is pending, including the redraws it causes, so that what the display shows and
// where the toolkit put the windows is up to date.
void Settle();

// Where the window's top-left corner is on the screen; nullopt while it is not shown.
std::optional<platform::ScreenPoint> ScreenOrigin(platform::ChildWindow& window);
// The point at x, y of the window's own client coordinates; nullopt while it is not shown.
std::optional<platform::ScreenPoint> PointIn(platform::ChildWindow& window, int x, int y);
// True while the window (or a widget inside it) is its top-level window's focus widget: the
// click that gave it the focus has been handled, and keys typed now reach it.
bool HasKeyboardFocus(platform::ChildWindow& window);
// The name of the form field that has the focus inside a page view (WebHtmlView's widget);
// empty when none has, nullopt when the page cannot be asked.
std::optional<std::string> FocusedFieldName(platform::ChildWindow& page_view);
// The value of that field, on the same terms.
std::optional<std::string> FocusedFieldValue(platform::ChildWindow& page_view);
// The web view inside a page view (WebHtmlView's widget), watched without being kept: whether it
// is still there, and whether a page view shows its pages in it.
class WebViewWatch {
public:
    explicit WebViewWatch(platform::ChildWindow& page_view);
    ~WebViewWatch();

    WebViewWatch(const WebViewWatch&) = delete;
    WebViewWatch& operator=(const WebViewWatch&) = delete;

    bool Alive() const { return view_ != nullptr; }
    bool Shows(platform::ChildWindow& page_view) const;

private:
    void* view_ = nullptr;
};
// Where the toolkit put the window, in its container's client coordinates.
platform::Rect Allocation(platform::ChildWindow& window);

// The pointer and its buttons, through the X server itself, so that a press grabs the pointer as
// a real one does. Each returns false when there is no X display.
bool MovePointer(platform::ScreenPoint where);
bool Press(platform::ScreenPoint where, bool right_button = false);
bool Release(platform::ScreenPoint where, bool right_button = false);
// Moves the pointer there and clicks the left button (or the right one).
bool Click(platform::ScreenPoint where, bool right_button = false);
// Turns the mouse wheel there by that many notches towards the user, which scrolls down.
bool ScrollDown(platform::ScreenPoint where, int notches);
// Types printable ASCII text, '\b', '\t', '\r' and '\x1b' (Escape), with Shift where the keyboard
// layout needs it.
bool TypeText(std::string_view text);
// Presses the key with Control held, as for Ctrl+V.
bool TypeWithControl(char key);

// The colour of the screen's pixel there as 0xRRGGBB.
std::optional<uint32_t> PixelAt(platform::ScreenPoint where);

// The area's pixels as 0xRRGGBB, row by row from the top, read in one go; empty when the
// screen cannot be read.
std::vector<uint32_t> ScreenPixels(const platform::Rect& area);

// The first point of the area (row by row from the top) whose colour is within tolerance of
// 0xRRGGBB in each of red, green and blue; nullopt when none is.
std::optional<platform::ScreenPoint> FindColour(const platform::Rect& area, uint32_t colour,
                                                int tolerance = 0);

// Destroys the window's widget as the toolkit does when the window that holds it goes, so that
// what draws into it fails; the ChildWindow object stays its owner's. False without a widget.
bool DestroyWidget(platform::ChildWindow& window);

// Saves what the top-level window that holds the window shows as a PNG file.
bool SaveWindowPicture(platform::ChildWindow& window, const std::string& path);

struct SeenMessageBox {
    bool answered = false;
    std::string title;
    std::string text;
};

// To be called before a modal message box opens: when one shows within the time, its button of
// that answer (kAnswerOk, kAnswerYes, kAnswerNo) is clicked, and what the box said goes to seen,
// which must outlive the wait.
void AnswerNextMessageBox(int answer, SeenMessageBox& seen, std::chrono::milliseconds limit);

// To be called before a modal message box opens: when one shows within the time, act runs once,
// while the box is open. act must outlive the wait.
void WhenMessageBoxShows(std::function<void()> act, std::chrono::milliseconds limit);
// The same for a window of that title, a dialog of the toolkit's own.
void WhenWindowShows(const std::string& title, std::function<void()> act,
                     std::chrono::milliseconds limit);

// What a file chooser showed: the folder it opened in, the name it offered, the names of the
// filters it offered, and which dialog it was.
struct SeenFileChooser {
    bool cancelled = false;
    std::string folder;
    std::string name;
    std::vector<std::string> filters;
    const void* dialog = nullptr;
};

// To be called before a modal file chooser of that title opens: when it shows within the time,
// what it shows goes to seen and it is cancelled. With a folder to wander to, the user first goes
// there and (in a saving dialog) types another name, as one does before changing one's mind.
// seen must outlive the wait.
void CancelNextFileChooser(const std::string& title, SeenFileChooser& seen,
                           std::chrono::milliseconds limit, const std::string& wander_to = {});

// From now on a toolkit critical (a call on something that is no widget) ends the process, as
// G_DEBUG=fatal-criticals does for a program.
void MakeToolkitCriticalsFatal();

// An entry of a menu bar or an open menu as the screen shows it.
struct ShownMenuItem {
    platform::Rect rect;  // screen coordinates
    bool enabled = false;
};
// The shown entry with that label (mnemonic marks left out); nullopt while none is shown.
std::optional<ShownMenuItem> FindShownMenuItem(std::string_view label);

// A shown button whose label (mnemonic marks left out) or tooltip is the text: its screen
// rectangle; nullopt while none is shown.
std::optional<platform::Rect> FindShownButton(std::string_view text);

// To be called before a menu that runs modally opens: when an entry with that label shows
// within the time, it is clicked, and seen says so. seen must outlive the wait.
void ChooseNextMenuItem(const std::string& label, bool& seen, std::chrono::milliseconds limit);

// A shown top-level window of another process: the program's frames, dialogs and open menus.
struct ShownWindow {
    unsigned long id = 0;
    platform::Rect area;  // screen coordinates
    // Placed by its program alone (menus, notices): no window manager frames or closes it.
    bool override_redirect = false;
    // A tooltip the pointer resting on a control brought up.
    bool tooltip = false;
};
// Those of the process (by the _NET_WM_PID the toolkit sets on each), bottom to top.
std::vector<ShownWindow> ShownWindowsOfProcess(int pid);
// Moves the window's top-left corner there, so that windows of several processes lie side by
// side instead of over each other.
bool MoveWindow(unsigned long id, platform::ScreenPoint where);
// Gives the window the keyboard, as a window manager does on a click: without one, a window that
// the program raised keeps the keys whatever is clicked.
bool FocusWindow(unsigned long id);
// Puts the window over the others, as a window manager does on a click; without one, a window
// stays under those mapped after it.
bool RaiseWindow(unsigned long id);
// Asks another program's window to close, as a window manager's close button does.
bool CloseWindow(unsigned long id);
// Destroys another program's window from outside, as a window manager or a crashing helper may:
// its owner finds it gone.
bool DestroyWindow(unsigned long id);
// In GTK's font dialog shown on that area of the screen: types the face into the dialog's search,
// clicks the first face its list then shows and presses Select.
bool ChooseInFontDialog(const platform::Rect& dialog, std::string_view face);

// Another X display than the toolkit's first, such as one a test started for a copy of the
// program of its own: opened with the object and closed with it, before its server goes.
class OtherDisplay {
public:
    // name: ":5" and the like; none is opened for an empty one.
    explicit OtherDisplay(const std::string& name);
    ~OtherDisplay();

    OtherDisplay(const OtherDisplay&) = delete;
    OtherDisplay& operator=(const OtherDisplay&) = delete;

    bool IsOpen() const { return display_ != nullptr; }
    // Runs work with every function of the driver acting on and reading this display instead.
    void Run(const std::function<void()>& work);

private:
    _GdkDisplay* display_ = nullptr;
};

// Whether the window that takes the pointer at that point is one of this process's own: where
// another program (a panel, say) holds a window of ours, a click there reaches us only once it
// has mapped that window.
bool OwnWindowAt(platform::ScreenPoint where);

// Saves that area of the screen as a PNG file, with whatever windows lie over it.
bool SaveScreenPicture(const platform::Rect& area, const std::string& path);

// Saves width x height pixels of 0xRRGGBB, row by row from the top, as a PNG file.
bool SavePixelsPicture(const std::vector<uint32_t>& pixels, int width, int height,
                       const std::string& path);

}  // namespace torvex::test::ui_driver
