/*
 * Copies rectangles of the X root window into a caller's buffer that is laid out as the whole
 * screen. Open checks the pixel format, records the layout and tries to set up shared memory;
 * Capture reads through that memory when it is attached and by plain image requests otherwise, and
 * both ways end in CopyRows. A null display marks the capture as closed. The connection given to
 * Open must outlast Close, which still talks to the server when memory is attached.
 */
#include "platform/desktop/x11_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstring>
#include <string>

#include "platform/log.h"

namespace torvex::platform {

X11Capture::~X11Capture() {
    Close();
}

bool X11Capture::Open(X11Connection& connection) {
    // Lets go of an earlier segment and leaves the display null, so after a refusal below Capture
    // does nothing.
    Close();
    Display* display = connection.Get();
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    int bits = 0;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    // Depth counts the meaningful bits, not the stored ones: a depth of 24 listed with 32 bits per
    // pixel gives 32 here. A depth that is not listed leaves 0, which is refused below.
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth) {
            bits = formats[i].bits_per_pixel;
        }
    }
    if (formats != nullptr) {
        XFree(formats);
    }
    // True when server and host agree on byte order. An MSBFirst server with a little-endian host
    // gives false == true, so the screen is refused: its pixels could not be read as native
    // integers under the colour masks.
    const bool host_order =
        (ImageByteOrder(display) == LSBFirst) == (std::endian::native == std::endian::little);
    if ((visual->c_class != TrueColor && visual->c_class != DirectColor) ||
        (bits != 16 && bits != 32) || !host_order) {
        LogLine("the X screen's pixels (depth " + std::to_string(depth) + ", " +
                std::to_string(bits) + " bits) cannot be shared");
        return false;
    }
    display_ = display;
    visual_ = visual;
    depth_ = depth;
    layout_ = ScreenLayout{};
    layout_.width = DisplayWidth(display, screen);
    layout_.height = DisplayHeight(display, screen);
    layout_.bits_per_pixel = bits;
    layout_.depth = depth;
    layout_.red_mask = static_cast<uint32_t>(visual->red_mask);
    layout_.green_mask = static_cast<uint32_t>(visual->green_mask);
    layout_.blue_mask = static_cast<uint32_t>(visual->blue_mask);
    // Failing here does not fail Open, as Capture has its second way.
    if (!AttachSharedMemory(connection)) {
        LogLine("the X server shares no memory with us: the screen is read by image requests");
    }
    return true;
}

bool X11Capture::AttachSharedMemory(X11Connection& connection) {
    if (XShmQueryExtension(display_) == False) {
        return false;
    }
    // Bytes for one full screen: 1920 by 1080 at 32 bits gives 1920 * 1080 * 4 = 8294400.
    const std::size_t size =
        static_cast<std::size_t>(layout_.width) * layout_.height * (layout_.bits_per_pixel / 8);
    shm_id_ = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shm_id_ < 0) {
        return false;
    }
    void* address = shmat(shm_id_, nullptr, 0);
    XShmSegmentInfo info{};
    info.shmid = shm_id_;
    info.shmaddr = static_cast<char*>(address);
    info.readOnly = False;
    // XShmAttach only queues the request, and a refusal arrives later as an X error, so the errors
    // are checked too. The order matters: a failed mapping is never offered to the server.
    const bool attached = address != reinterpret_cast<void*>(-1) &&
                          XShmAttach(display_, &info) != False && connection.SyncErrors() == 0;
    // Marked for removal at once: it goes when the last of us and the server lets go.
    shmctl(shm_id_, IPC_RMID, nullptr);
    if (!attached) {
        if (address != reinterpret_cast<void*>(-1)) {
            shmdt(address);
        }
        shm_id_ = -1;
        return false;
    }
    shm_address_ = info.shmaddr;
    shm_segment_ = info.shmseg;
    return true;
}

void X11Capture::Close() {
    if (shm_address_ != nullptr) {
        XShmSegmentInfo info{};
        info.shmseg = shm_segment_;
        info.shmid = shm_id_;
        info.shmaddr = shm_address_;
        XShmDetach(display_, &info);
        // The detach is only queued until this round trip, which has the server drop the segment
        // before we unmap it.
        XSync(display_, False);
        shmdt(shm_address_);
        shm_address_ = nullptr;
        shm_id_ = -1;
    }
    display_ = nullptr;
}

// The area is in screen coordinates and must lie within the screen, since nothing here clips it.
// When the read fails, the frame keeps its old pixels.
void X11Capture::Capture(const Rect& area, uint8_t* frame) {
    if (display_ == nullptr || area.IsEmpty()) {
        return;
    }
    const Window root = DefaultRootWindow(display_);
    auto* visual = static_cast<Visual*>(visual_);
    if (shm_address_ != nullptr) {
        XShmSegmentInfo info{};
        info.shmseg = shm_segment_;
        info.shmid = shm_id_;
        info.shmaddr = shm_address_;
        // Only a header over the segment: the area's rows are packed from the segment's start,
        // wherever the area lies on the screen.
        XImage* image = XShmCreateImage(display_, visual, static_cast<unsigned>(depth_), ZPixmap,
                                        shm_address_, &info, static_cast<unsigned>(area.Width()),
                                        static_cast<unsigned>(area.Height()));
        if (image == nullptr) {
            return;
        }
        if (XShmGetImage(display_, root, image, area.left, area.top, AllPlanes) != False) {
            CopyRows(image->data, image->bytes_per_line, area, frame);
        }
        // The pixels are the segment's, not the image's to free.
        image->data = nullptr;
        XDestroyImage(image);
        return;
    }
    XImage* image =
        XGetImage(display_, root, area.left, area.top, static_cast<unsigned>(area.Width()),
                  static_cast<unsigned>(area.Height()), AllPlanes, ZPixmap);
    if (image != nullptr) {
        CopyRows(image->data, image->bytes_per_line, area, frame);
        XDestroyImage(image);
    }
}

// The source starts at the area's corner, the frame at the screen's. With 1920 pixels of 4 bytes
// the stride is 7680, so an area at left 10, top 5 begins at 5 * 7680 + 40 = 38440. Source lines
// may be padded, so they advance by bytes_per_line.
void X11Capture::CopyRows(const char* data, int bytes_per_line, const Rect& area,
                          uint8_t* frame) const {
    const std::size_t bytes = layout_.bits_per_pixel / 8;
    const std::size_t stride = bytes * layout_.width;
    for (int row = 0; row < area.Height(); ++row) {
        std::memcpy(frame + (area.top + row) * stride + area.left * bytes,
                    data + static_cast<std::size_t>(row) * bytes_per_line, area.Width() * bytes);
    }
}

}  // namespace torvex::platform
