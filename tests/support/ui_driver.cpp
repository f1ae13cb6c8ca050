#include "tests/support/ui_driver.h"

#include "platform/message_box.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace torvex::test::ui_driver {

using platform::ChildWindow;
using platform::Rect;
using platform::ScreenPoint;

namespace {

Display* XDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display)
                                                             : nullptr;
}

KeySym KeySymOf(char ch) {
    switch (ch) {
        case '\b':
            return XK_BackSpace;
        case '\t':
            return XK_Tab;
        case '\r':
            return XK_Return;
        case '\x1b':
            return XK_Escape;
        default:
            // Printable ASCII characters are their own key symbols.
            return ch >= 0x20 && ch < 0x7F ? static_cast<KeySym>(ch) : NoSymbol;
    }
}

bool PressKey(Display* display, KeySym symbol, bool control) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (code == 0) {
        return false;
    }
    const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
    const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode control_code = XKeysymToKeycode(display, XK_Control_L);
    if (control) {
        XTestFakeKeyEvent(display, control_code, True, CurrentTime);
    }
    if (shift) {
        XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift) {
        XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
    }
    if (control) {
        XTestFakeKeyEvent(display, control_code, False, CurrentTime);
    }
    XFlush(display);
    return true;
}

bool PointerButton(ScreenPoint where, bool right_button, bool down) {
    Display* display = XDisplay();
    if (display == nullptr) {
        return false;
    }
    XTestFakeMotionEvent(display, -1, where.x, where.y, CurrentTime);
    XTestFakeButtonEvent(display, right_button ? 3 : 1, down ? True : False, CurrentTime);
    XFlush(display);
    return true;
}

std::optional<ScreenPoint> OriginOf(GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GdkWindow* window = gtk_widget_get_window(top);
    if (window == nullptr || !gtk_widget_get_mapped(widget)) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) {
        return std::nullopt;
    }
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    return ScreenPoint{origin_x + x, origin_y + y};
}

GtkResponseType ResponseOf(int answer) {
    switch (answer) {
        case platform::kAnswerYes:
            return GTK_RESPONSE_YES;
        case platform::kAnswerNo:
            return GTK_RESPONSE_NO;
        default:
            return GTK_RESPONSE_OK;
    }
}

struct PendingAnswer {
    GtkResponseType response;
    SeenMessageBox* seen;
    gint64 deadline;
};

gboolean TryAnswer(gpointer data) {
    auto* pending = static_cast<PendingAnswer*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* button = nullptr;
    GtkWidget* box = nullptr;
    for (GList* item = windows; item != nullptr && button == nullptr; item = item->next) {
        auto* widget = static_cast<GtkWidget*>(item->data);
        if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_mapped(widget)) {
            continue;
        }
        box = widget;
        button = gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), pending->response);
    }
    g_list_free(windows);
    std::optional<ScreenPoint> origin =
        button != nullptr ? OriginOf(button) : std::optional<ScreenPoint>();
    if (!origin) {
        if (g_get_monotonic_time() < pending->deadline) {
            return G_SOURCE_CONTINUE;
        }
        delete pending;
        return G_SOURCE_REMOVE;
    }
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    pending->seen->title = gtk_window_get_title(GTK_WINDOW(box));
    pending->seen->text = text != nullptr ? text : "";
    g_free(text);
    GtkAllocation size;
    gtk_widget_get_allocation(button, &size);
    pending->seen->answered =
        Click({origin->x + size.width / 2, origin->y + size.height / 2}, false);
    delete pending;
    return G_SOURCE_REMOVE;
}

std::string WithoutMnemonics(const char* label) {
    std::string out;
    for (const char* c = label; c != nullptr && *c != '\0'; ++c) {
        if (*c != '_') {
            out += *c;
        }
    }
    return out;
}

// The first mapped menu item below the widget whose label is that.
// The first mapped widget below widget (itself included) that matches.
GtkWidget* FindShownIn(GtkWidget* widget, const std::function<bool(GtkWidget*)>& matches) {
    if (!gtk_widget_get_mapped(widget)) {
        return nullptr;
    }
    if (matches(widget)) {
        return widget;
    }
    if (!GTK_IS_CONTAINER(widget)) {
        return nullptr;
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
        found = FindShownIn(static_cast<GtkWidget*>(child->data), matches);
    }
    g_list_free(children);
    return found;
}

// The screen rectangle of the first shown widget of any window that matches.
std::optional<std::pair<GtkWidget*, Rect>> FindShown(
    const std::function<bool(GtkWidget*)>& matches) {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* window = windows; window != nullptr && found == nullptr; window = window->next) {
        found = FindShownIn(static_cast<GtkWidget*>(window->data), matches);
    }
    g_list_free(windows);
    const std::optional<ScreenPoint> origin =
        found != nullptr ? OriginOf(found) : std::optional<ScreenPoint>();
    if (!origin) {
        return std::nullopt;
    }
    GtkAllocation size;
    gtk_widget_get_allocation(found, &size);
    return std::make_pair(
        found, Rect{origin->x, origin->y, origin->x + size.width, origin->y + size.height});
}

struct PendingChoice {
    std::string label;
    bool* seen;
    gint64 deadline;
};

}  // namespace

std::optional<ShownMenuItem> FindShownMenuItem(std::string_view label) {
    const auto item = FindShown([label](GtkWidget* widget) {
        return GTK_IS_MENU_ITEM(widget) &&
               WithoutMnemonics(gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) == label;
    });
    if (!item) {
        return std::nullopt;
    }
    return ShownMenuItem{item->second, gtk_widget_is_sensitive(item->first) != FALSE};
}

std::optional<Rect> FindShownButton(std::string_view text) {
    const auto button = FindShown([text](GtkWidget* widget) {
        if (!GTK_IS_BUTTON(widget)) {
            return false;
        }
        gchar* tooltip = gtk_widget_get_tooltip_text(widget);
        const bool by_tooltip = tooltip != nullptr && text == tooltip;
        g_free(tooltip);
        return by_tooltip || WithoutMnemonics(gtk_button_get_label(GTK_BUTTON(widget))) == text;
    });
    if (!button) {
        return std::nullopt;
    }
    return button->second;
}

namespace {

gboolean TryChoose(gpointer data) {
    auto* pending = static_cast<PendingChoice*>(data);
    const std::optional<ShownMenuItem> item = FindShownMenuItem(pending->label);
    if (!item) {
        if (g_get_monotonic_time() < pending->deadline) {
            return G_SOURCE_CONTINUE;
        }
        delete pending;
        return G_SOURCE_REMOVE;
    }
    const ScreenPoint middle{(item->rect.left + item->rect.right) / 2,
                             (item->rect.top + item->rect.bottom) / 2};
    // A menu takes the release over an entry as the choice, so the pointer goes there first.
    *pending->seen = MovePointer(middle) && Click(middle, false);
    delete pending;
    return G_SOURCE_REMOVE;
}

}  // namespace

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The tick wakes the blocking iteration up to look at the clock. It has the lowest priority:
    // an iteration dispatches only the most urgent of the sources that are ready, so a tick of
    // default priority that is due again whenever the check took longer than its period would
    // starve the redraws and the posted window messages, and the windows would stand still.
    const guint tick = g_timeout_add_full(
        G_PRIORITY_LOW, 10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr,
        nullptr);
    bool met = done();
    while (!met && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        met = done();
    }
    g_source_remove(tick);
    return met;
}

void RunFor(std::chrono::milliseconds time) {
    RunUntil([] { return false; }, time);
}

void Settle() {
    // A redraw waits for the next frame of the frame clock, so a few rounds with short pauses
    // let the display catch up.
    GdkDisplay* display = gdk_display_get_default();
    for (int round = 0; round < 10; ++round) {
        if (display != nullptr) {
            gdk_display_sync(display);
        }
        while (gtk_events_pending()) {
            gtk_main_iteration_do(FALSE);
        }
        g_usleep(10 * 1000);
    }
}

std::optional<ScreenPoint> ScreenOrigin(ChildWindow& window) {
    auto* native = static_cast<GtkWidget*>(window.ToolkitWidget());
    return native != nullptr ? OriginOf(native) : std::nullopt;
}

std::optional<ScreenPoint> PointIn(ChildWindow& window, int x, int y) {
    const std::optional<ScreenPoint> origin = ScreenOrigin(window);
    if (!origin) {
        return std::nullopt;
    }
    return ScreenPoint{origin->x + x, origin->y + y};
}

bool HasKeyboardFocus(ChildWindow& window) {
    auto* native = static_cast<GtkWidget*>(window.ToolkitWidget());
    if (native == nullptr) {
        return false;
    }
    GtkWidget* top = gtk_widget_get_toplevel(native);
    if (!GTK_IS_WINDOW(top)) {
        return false;
    }
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
    return focus != nullptr && (focus == native || gtk_widget_is_ancestor(focus, native));
}

namespace {

// The web view that shows the page view's pages; null when there is none.
WebKitWebView* WebViewIn(ChildWindow& page_view) {
    auto* native = static_cast<GtkWidget*>(page_view.ToolkitWidget());
    // A page view holds its web view under the windows placed over the page.
    if (native != nullptr && GTK_IS_OVERLAY(native)) {
        native = gtk_bin_get_child(GTK_BIN(native));
    }
    return native != nullptr && WEBKIT_IS_WEB_VIEW(native) ? WEBKIT_WEB_VIEW(native) : nullptr;
}

// What a script evaluated in the page gives, as text; nullopt when the page cannot be asked.
std::optional<std::string> PageText(ChildWindow& page_view, const char* script) {
    WebKitWebView* native = WebViewIn(page_view);
    if (native == nullptr) {
        return std::nullopt;
    }
    struct Answer {
        bool done = false;
        std::optional<std::string> text;
    } answer;
    webkit_web_view_evaluate_javascript(
        native, script, -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            if (value != nullptr) {
                char* text = jsc_value_to_string(value);
                answer->text = text != nullptr ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            answer->done = true;
        },
        &answer);
    // The answer is the page's to give; its callback must run before answer goes.
    while (!answer.done) {
        g_main_context_iteration(nullptr, TRUE);
    }
    return answer.text;
}

}  // namespace

WebViewWatch::WebViewWatch(ChildWindow& page_view) : view_(WebViewIn(page_view)) {
    if (view_ != nullptr) {
        g_object_add_weak_pointer(G_OBJECT(view_), &view_);
    }
}

WebViewWatch::~WebViewWatch() {
    if (view_ != nullptr) {
        g_object_remove_weak_pointer(G_OBJECT(view_), &view_);
    }
}

bool WebViewWatch::Shows(ChildWindow& page_view) const {
    return view_ != nullptr && WebViewIn(page_view) == view_;
}

std::optional<std::string> FocusedFieldName(ChildWindow& page_view) {
    return PageText(page_view, "(document.activeElement && document.activeElement.name) || ''");
}

std::optional<std::string> FocusedFieldValue(ChildWindow& page_view) {
    return PageText(page_view, "(document.activeElement && document.activeElement.value) || ''");
}

Rect Allocation(ChildWindow& window) {
    auto* native = static_cast<GtkWidget*>(window.ToolkitWidget());
    if (native == nullptr) {
        return {};
    }
    GtkAllocation allocation;
    gtk_widget_get_allocation(native, &allocation);
    return {allocation.x, allocation.y, allocation.x + allocation.width,
            allocation.y + allocation.height};
}

bool MovePointer(ScreenPoint where) {
    Display* display = XDisplay();
    if (display == nullptr) {
        return false;
    }
    XTestFakeMotionEvent(display, -1, where.x, where.y, CurrentTime);
    XFlush(display);
    return true;
}

bool Press(ScreenPoint where, bool right_button) {
    return PointerButton(where, right_button, true);
}

bool Release(ScreenPoint where, bool right_button) {
    return PointerButton(where, right_button, false);
}

bool Click(ScreenPoint where, bool right_button) {
    return Press(where, right_button) && Release(where, right_button);
}

bool ScrollDown(ScreenPoint where, int notches) {
    Display* display = XDisplay();
    if (display == nullptr) {
        return false;
    }
    // X reports the wheel turned towards the user as presses of button 5.
    XTestFakeMotionEvent(display, -1, where.x, where.y, CurrentTime);
    for (int notch = 0; notch < notches; ++notch) {
        XTestFakeButtonEvent(display, 5, True, CurrentTime);
        XTestFakeButtonEvent(display, 5, False, CurrentTime);
    }
    XFlush(display);
    return true;
}

bool TypeText(std::string_view text) {
    Display* display = XDisplay();
    if (display == nullptr) {
        return false;
    }
    for (char ch : text) {
        const KeySym symbol = KeySymOf(ch);
        if (symbol == NoSymbol || !PressKey(display, symbol, false)) {
            return false;
        }
    }
    return true;
}

bool TypeWithControl(char key) {
    Display* display = XDisplay();
    const KeySym symbol = KeySymOf(key);
    return display != nullptr && symbol != NoSymbol && PressKey(display, symbol, true);
}

bool OwnWindowAt(ScreenPoint where) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    Display* display = XDisplay();
    if (display == nullptr) {
        return false;
    }
    // Down the tree from the root to the deepest mapped window under the point.
    Window window = DefaultRootWindow(display);
    Window child = None;
    int x = 0;
    int y = 0;
    while (XTranslateCoordinates(display, DefaultRootWindow(display), window, where.x, where.y, &x,
                                 &y, &child) != False &&
           child != None) {
        window = child;
    }
    return gdk_x11_window_lookup_for_display(gdk_display, window) != nullptr;
}

std::optional<uint32_t> PixelAt(ScreenPoint where) {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr) {
        return std::nullopt;
    }
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(gdk_screen_get_root_window(screen), where.x, where.y, 1, 1);
    if (picture == nullptr) {
        return std::nullopt;
    }
    const guchar* pixel = gdk_pixbuf_get_pixels(picture);
    const uint32_t colour = (pixel[0] << 16) | (pixel[1] << 8) | pixel[2];
    g_object_unref(picture);
    return colour;
}

std::vector<uint32_t> ScreenPixels(const Rect& area) {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr || area.IsEmpty()) {
        return {};
    }
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(gdk_screen_get_root_window(screen), area.left,
                                                    area.top, area.Width(), area.Height());
    if (picture == nullptr) {
        return {};
    }
    const guchar* pixels = gdk_pixbuf_get_pixels(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    const int channels = gdk_pixbuf_get_n_channels(picture);
    std::vector<uint32_t> colours;
    colours.reserve(static_cast<std::size_t>(area.Width()) * area.Height());
    for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(picture); ++x) {
            const guchar* pixel = pixels + y * stride + x * channels;
            colours.push_back((pixel[0] << 16) | (pixel[1] << 8) | pixel[2]);
        }
    }
    g_object_unref(picture);
    return colours;
}

std::optional<ScreenPoint> FindColour(const Rect& area, uint32_t colour, int tolerance) {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr || area.IsEmpty()) {
        return std::nullopt;
    }
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(gdk_screen_get_root_window(screen), area.left,
                                                    area.top, area.Width(), area.Height());
    if (picture == nullptr) {
        return std::nullopt;
    }
    const guchar* pixels = gdk_pixbuf_get_pixels(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    const int channels = gdk_pixbuf_get_n_channels(picture);
    const auto near = [tolerance](int a, uint32_t b) {
        return std::abs(a - static_cast<int>(b & 0xFF)) <= tolerance;
    };
    std::optional<ScreenPoint> found;
    for (int y = 0; y < gdk_pixbuf_get_height(picture) && !found; ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(picture); ++x) {
            const guchar* pixel = pixels + y * stride + x * channels;
            if (near(pixel[0], colour >> 16) && near(pixel[1], colour >> 8) &&
                near(pixel[2], colour)) {
                found = ScreenPoint{area.left + x, area.top + y};
                break;
            }
        }
    }
    g_object_unref(picture);
    return found;
}

bool DestroyWidget(ChildWindow& window) {
    auto* native = static_cast<GtkWidget*>(window.ToolkitWidget());
    if (native == nullptr) {
        return false;
    }
    gtk_widget_destroy(native);
    return true;
}

bool SaveWindowPicture(ChildWindow& window, const std::string& path) {
    auto* native = static_cast<GtkWidget*>(window.ToolkitWidget());
    if (native == nullptr) {
        return false;
    }
    GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(native));
    if (top == nullptr) {
        return false;
    }
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(top, 0, 0, gdk_window_get_width(top),
                                                    gdk_window_get_height(top));
    if (picture == nullptr) {
        return false;
    }
    const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(picture);
    return saved;
}

void AnswerNextMessageBox(int answer, SeenMessageBox& seen, std::chrono::milliseconds limit) {
    auto* pending =
        new PendingAnswer{ResponseOf(answer), &seen, g_get_monotonic_time() + limit.count() * 1000};
    g_timeout_add(20, &TryAnswer, pending);
}

namespace {

// Runs act once, while it shows, when a mapped top-level window that `matches` shows within the
// time.
void WhenShown(std::function<bool(GtkWidget*)> matches, std::function<void()> act,
               std::chrono::milliseconds limit) {
    struct Pending {
        std::function<bool(GtkWidget*)> matches;
        std::function<void()> act;
        gint64 deadline;
    };
    auto* pending = new Pending{std::move(matches), std::move(act),
                                g_get_monotonic_time() + limit.count() * 1000};
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* waiting = static_cast<Pending*>(data);
            GList* windows = gtk_window_list_toplevels();
            bool shown = false;
            for (GList* item = windows; item != nullptr && !shown; item = item->next) {
                auto* widget = static_cast<GtkWidget*>(item->data);
                shown = gtk_widget_get_mapped(widget) && waiting->matches(widget);
            }
            g_list_free(windows);
            if (!shown && g_get_monotonic_time() < waiting->deadline) {
                return G_SOURCE_CONTINUE;
            }
            if (shown) {
                waiting->act();
            }
            delete waiting;
            return G_SOURCE_REMOVE;
        },
        pending);
}

}  // namespace

void WhenMessageBoxShows(std::function<void()> act, std::chrono::milliseconds limit) {
    WhenShown([](GtkWidget* widget) { return GTK_IS_MESSAGE_DIALOG(widget) != FALSE; },
              std::move(act), limit);
}

void WhenWindowShows(const std::string& title, std::function<void()> act,
                     std::chrono::milliseconds limit) {
    WhenShown(
        [title](GtkWidget* widget) {
            const char* shown = gtk_window_get_title(GTK_WINDOW(widget));
            return shown != nullptr && title == shown;
        },
        std::move(act), limit);
}

namespace {

// To be called before a modal file chooser of that title opens: when it shows within the time,
// act runs once on it.
void WhenFileChooserShows(const std::string& title, std::function<void(GtkWidget*)> act,
                          std::chrono::milliseconds limit) {
    auto chooser = std::make_shared<GtkWidget*>(nullptr);
    WhenShown(
        [title, chooser](GtkWidget* widget) {
            const char* shown = gtk_window_get_title(GTK_WINDOW(widget));
            if (!GTK_IS_FILE_CHOOSER_DIALOG(widget) || shown == nullptr || title != shown) {
                return false;
            }
            *chooser = widget;
            return true;
        },
        [chooser, act = std::move(act)] { act(*chooser); }, limit);
}

std::string TakeText(gchar* text) {
    std::string taken = text != nullptr ? text : "";
    g_free(text);
    return taken;
}

}  // namespace

void CancelNextFileChooser(const std::string& title, SeenFileChooser& seen,
                           std::chrono::milliseconds limit, const std::string& wander_to) {
    WhenFileChooserShows(
        title,
        [&seen, wander_to](GtkWidget* widget) {
            GtkFileChooser* dialog = GTK_FILE_CHOOSER(widget);
            const bool save = gtk_file_chooser_get_action(dialog) == GTK_FILE_CHOOSER_ACTION_SAVE;
            // The dialog takes up the folder it was sent to only once it has looked the folder up,
            // a moment after it shows; until then it names none, or the one it showed before.
            RunUntil(
                [dialog] { return !TakeText(gtk_file_chooser_get_current_folder(dialog)).empty(); },
                std::chrono::seconds(5));
            Settle();
            seen.folder = TakeText(gtk_file_chooser_get_current_folder(dialog));
            seen.name = save ? TakeText(gtk_file_chooser_get_current_name(dialog)) : "";
            seen.filters.clear();
            GSList* filters = gtk_file_chooser_list_filters(dialog);
            for (GSList* filter = filters; filter != nullptr; filter = filter->next) {
                seen.filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(filter->data)));
            }
            g_slist_free(filters);
            seen.dialog = widget;
            if (!wander_to.empty()) {
                gtk_file_chooser_set_current_folder(dialog, wander_to.c_str());
                if (save) {
                    gtk_file_chooser_set_current_name(dialog, "elsewhere.txt");
                }
            }
            seen.cancelled = true;
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
        },
        limit);
}

void MakeToolkitCriticalsFatal() {
    g_log_set_always_fatal(
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR | G_LOG_FATAL_MASK));
}

void ChooseNextMenuItem(const std::string& label, bool& seen, std::chrono::milliseconds limit) {
    auto* pending = new PendingChoice{label, &seen, g_get_monotonic_time() + limit.count() * 1000};
    g_timeout_add(20, &TryChoose, pending);
}

namespace {

// Whether the toolkit marked the window a tooltip: one that shows while the pointer rests on a
// control, and nothing the program opened.
bool IsTooltip(Display* display, Window window) {
    const Atom type_atom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom tooltip = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* value = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, window, type_atom, 0, 8, False, XA_ATOM, &type, &format, &items,
                           &left, &value) == Success &&
        value != nullptr && format == 32) {
        // Format 32 comes as longs whatever the width of a long.
        const auto* atoms = reinterpret_cast<const unsigned long*>(value);
        found = std::find(atoms, atoms + items, tooltip) != atoms + items;
    }
    if (value != nullptr) {
        XFree(value);
    }
    return found;
}

}  // namespace

std::vector<ShownWindow> ShownWindowsOfProcess(int pid) {
    std::vector<ShownWindow> shown;
    Display* display = XDisplay();
    if (display == nullptr) {
        return shown;
    }
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    // The other processes' windows come and go meanwhile: one gone is skipped, not an error.
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
        return shown;
    }
    // XQueryTree lists the root's children bottom to top.
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long left = 0;
        unsigned char* value = nullptr;
        const bool has_pid =
            XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &left, &value) == Success &&
            value != nullptr && format == 32 && items == 1;
        // Format 32 comes as longs whatever the width of a long.
        const bool same =
            has_pid && static_cast<long>(*reinterpret_cast<unsigned long*>(value)) == pid;
        if (value != nullptr) {
            XFree(value);
        }
        if (same) {
            shown.push_back({children[i],
                             {attributes.x, attributes.y, attributes.x + attributes.width,
                              attributes.y + attributes.height},
                             attributes.override_redirect != False,
                             IsTooltip(display, children[i])});
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    return shown;
}

namespace {

// Makes one request of the X server on a window; false when there is no display or the server
// refused it (the window is gone).
template <typename Request>
bool WindowRequest(const Request& request) {
    Display* display = XDisplay();
    if (display == nullptr) {
        return false;
    }
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    request(display);
    XSync(display, False);
    return gdk_x11_display_error_trap_pop(gdk_display) == 0;
}

}  // namespace

bool MoveWindow(unsigned long id, ScreenPoint where) {
    return WindowRequest([&](Display* display) { XMoveWindow(display, id, where.x, where.y); });
}

bool FocusWindow(unsigned long id) {
    return WindowRequest(
        [&](Display* display) { XSetInputFocus(display, id, RevertToPointerRoot, CurrentTime); });
}

bool RaiseWindow(unsigned long id) {
    return WindowRequest([&](Display* display) { XRaiseWindow(display, id); });
}

bool CloseWindow(unsigned long id) {
    return WindowRequest([&](Display* display) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, id, False, NoEventMask, &event);
    });
}

bool DestroyWindow(unsigned long id) {
    return WindowRequest([&](Display* display) { XDestroyWindow(display, id); });
}

bool ChooseInFontDialog(const Rect& dialog, std::string_view face) {
    // The search field at the top, the list below it, and Select at the bottom right.
    if (!Click({dialog.left + 100, dialog.top + 27})) {
        return false;
    }
    Settle();
    // The list filters as the face is typed, on the dialog's own time: its first row is taken
    // only once the list has changed and then held still for a moment.
    const Rect list{dialog.left + 20, dialog.top + 60, dialog.right - 20, dialog.top + 200};
    const std::vector<uint32_t> unfiltered = ScreenPixels(list);
    if (!TypeText(face)) {
        return false;
    }
    std::vector<uint32_t> last = unfiltered;
    for (int look = 0; look < 30; ++look) {
        RunFor(std::chrono::milliseconds(300));
        std::vector<uint32_t> now = ScreenPixels(list);
        if (now != unfiltered && now == last) {
            break;
        }
        last = std::move(now);
    }
    if (!Click({dialog.left + 100, dialog.top + 78})) {
        return false;
    }
    Settle();
    return Click({dialog.right - 45, dialog.bottom - 24});
}

bool SaveScreenPicture(const Rect& area, const std::string& path) {
    GdkWindow* root = gdk_get_default_root_window();
    if (root == nullptr || area.IsEmpty()) {
        return false;
    }
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(root, area.left, area.top, area.Width(), area.Height());
    if (picture == nullptr) {
        return false;
    }
    const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(picture);
    return saved;
}

bool SavePixelsPicture(const std::vector<uint32_t>& pixels, int width, int height,
                       const std::string& path) {
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * height) {
        return false;
    }
    std::vector<guchar> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const uint32_t pixel : pixels) {
        rgb.insert(rgb.end(), {static_cast<guchar>(pixel >> 16), static_cast<guchar>(pixel >> 8),
                               static_cast<guchar>(pixel)});
    }
    GdkPixbuf* picture = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width,
                                                  height, width * 3, nullptr, nullptr);
    const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(picture);
    return saved;
}

OtherDisplay::OtherDisplay(const std::string& name)
    : display_(name.empty() ? nullptr : gdk_display_open(name.c_str())) {}

OtherDisplay::~OtherDisplay() {
    if (display_ != nullptr) {
        gdk_display_close(display_);
    }
}

void OtherDisplay::Run(const std::function<void()>& work) {
    if (display_ == nullptr) {
        return;
    }
    GdkDisplayManager* manager = gdk_display_manager_get();
    GdkDisplay* first = gdk_display_manager_get_default_display(manager);
    gdk_display_manager_set_default_display(manager, display_);
    work();
    gdk_display_manager_set_default_display(manager, first);
}

}  // namespace torvex::test::ui_driver
