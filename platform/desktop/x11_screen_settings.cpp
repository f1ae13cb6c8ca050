/*
 * Changes the display for the time of sharing and puts it back afterwards. Apply records what it
 * finds before each change, and Restore undoes only what was recorded, clearing each record as it
 * goes. Each opens a connection of its own for the call, so the records in the object are all that
 * links them. An Apply needs its Restore before the next Apply, which would otherwise record
 * values already changed.
 */
#include "platform/desktop/x11_screen_settings.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>

#include <string>

#include "platform/desktop/x11_connection.h"
#include "platform/log.h"

namespace torvex::platform {
namespace {

// The pixmap a wallpaper setter put on the root window, or none.
std::optional<unsigned long> WallpaperPixmap(Display* display) {
    // Asks for the name only if it exists: without it, no client has set such a property.
    const Atom name = XInternAtom(display, "_XROOTPMAP_ID", True);
    if (name == None) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> pixmap;
    // The call also succeeds when the property is missing, so the type, format and count are
    // checked before the data is read. Xlib hands out 32-bit items as unsigned longs, whatever
    // their size on the host.
    if (XGetWindowProperty(display, DefaultRootWindow(display), name, 0, 1, False, XA_PIXMAP, &type,
                           &format, &items, &after, &data) == Success &&
        type == XA_PIXMAP && format == 32 && items == 1 && data != nullptr) {
        pixmap = *reinterpret_cast<const unsigned long*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pixmap;
}

// Switches the screen to the size at index; false when the server refuses.
bool SetSize(Display* display, int index, unsigned short rotation) {
    const Window root = DefaultRootWindow(display);
    // Read anew for each switch, because the request carries the configuration's timestamp and the
    // server refuses an outdated one.
    XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
    if (config == nullptr) {
        return false;
    }
    const bool set =
        XRRSetScreenConfig(display, config, root, index, rotation, CurrentTime) == Success;
    XRRFreeScreenConfigInfo(config);
    return set;
}

}  // namespace

void X11ScreenSettings::Apply(const SharingSettings& settings) {
    X11Connection connection;
    Display* display = connection.Get();
    if (display == nullptr) {
        return;
    }
    // A running screen saver ends, and none starts while the desktop is shared.
    XForceScreenSaver(display, ScreenSaverReset);
    ScreenSaver saver;
    XGetScreenSaver(display, &saver.timeout, &saver.interval, &saver.prefer_blanking,
                    &saver.allow_exposures);
    // A timeout of 0 turns the saver off; the other values stay as they were.
    XSetScreenSaver(display, 0, saver.interval, saver.prefer_blanking, saver.allow_exposures);
    screen_saver_ = saver;
    int event_base = 0;
    int error_base = 0;
    if (DPMSQueryExtension(display, &event_base, &error_base) && DPMSCapable(display)) {
        CARD16 level = 0;
        BOOL on = False;
        DPMSInfo(display, &level, &on);
        power_saving_was_on_ = on != False;
        if (power_saving_was_on_) {
            // The screen is switched on first, because a power level can only be forced while DPMS
            // is enabled.
            DPMSForceLevel(display, DPMSModeOn);
            DPMSDisable(display);
        }
    }

    if (settings.width > 0 && settings.height > 0) {
        const Window root = DefaultRootWindow(display);
        XRRScreenConfiguration* config = XRRQueryExtension(display, &event_base, &error_base)
                                             ? XRRGetScreenInfo(display, root)
                                             : nullptr;
        // Stays -1 without RANDR or without a matching size; before is read only when a match was
        // found, and so only after it was filled.
        int wanted = -1;
        Size before;
        if (config != nullptr) {
            int count = 0;
            // The list belongs to config, so it is searched before config is freed.
            const XRRScreenSize* sizes = XRRConfigSizes(config, &count);
            before.index = XRRConfigCurrentConfiguration(config, &before.rotation);
            for (int i = 0; i < count; ++i) {
                if (sizes[i].width == settings.width && sizes[i].height == settings.height) {
                    wanted = i;
                }
            }
            XRRFreeScreenConfigInfo(config);
        }
        const std::string size =
            std::to_string(settings.width) + "x" + std::to_string(settings.height);
        if (wanted < 0) {
            LogLine("the display has no size " + size + ": its size is left as it is");
        } else if (wanted != before.index && SetSize(display, wanted, before.rotation)) {
            size_ = before;
        } else if (wanted != before.index) {
            LogLine("the display refused the size " + size + ": its size is left as it is");
        }
    }

    if (settings.no_wallpaper) {
        wallpaper_ = WallpaperPixmap(display);
        // Only a wallpaper whose pixmap is known is covered, since Restore needs that pixmap to
        // bring it back.
        if (wallpaper_) {
            const Window root = DefaultRootWindow(display);
            XSetWindowBackground(display, root, BlackPixel(display, DefaultScreen(display)));
            // A new background is not drawn by itself; clearing the window paints it.
            XClearWindow(display, root);
        } else {
            LogLine("no wallpaper is set on the root window: the desktop's own is left as it is");
        }
    }
    if (settings.no_pattern || settings.no_font_smoothing || settings.no_full_window_drag) {
        LogLine(
            "the desktop pattern, font smoothing and full-window dragging are the desktop "
            "environment's settings: left as they are");
    }
    // Waits until the server has handled the changes; errors are logged as they arrive, and their
    // count is not used here.
    connection.SyncErrors();
}

void X11ScreenSettings::Restore() {
    X11Connection connection;
    Display* display = connection.Get();
    // The records stay as they are, so a later call can still put them back.
    if (display == nullptr) {
        return;
    }
    if (screen_saver_) {
        XSetScreenSaver(display, screen_saver_->timeout, screen_saver_->interval,
                        screen_saver_->prefer_blanking, screen_saver_->allow_exposures);
        screen_saver_.reset();
    }
    // Set only if Apply found power saving on and turned it off, so a display that had it off
    // keeps it off.
    if (power_saving_was_on_) {
        DPMSEnable(display);
        power_saving_was_on_ = false;
    }
    if (size_ && !SetSize(display, size_->index, size_->rotation)) {
        LogLine("the display's size before sharing could not be put back");
    }
    // Cleared even after a refusal, so the size is tried once only.
    size_.reset();
    if (wallpaper_) {
        const Window root = DefaultRootWindow(display);
        XSetWindowBackgroundPixmap(display, root, *wallpaper_);
        XClearWindow(display, root);
        wallpaper_.reset();
    }
    // These requests have no result of their own, so a failure, such as a wallpaper pixmap that is
    // gone by now, shows only in this count.
    if (connection.SyncErrors() != 0) {
        LogLine("some display settings from before sharing could not be put back");
    }
}

}  // namespace torvex::platform
