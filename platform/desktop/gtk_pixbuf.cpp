#include "platform/desktop/gtk_pixbuf.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>

namespace torvex::platform {

GdkPixbuf* PixbufOf(const Bitmap& bitmap) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, bitmap.width, bitmap.height);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const uint32_t color = bitmap.At(x, y);
            guchar* pixel = pixels + static_cast<ptrdiff_t>(y) * stride + x * 3;
            pixel[0] = static_cast<guchar>(color >> 16);
            pixel[1] = static_cast<guchar>(color >> 8);
            pixel[2] = static_cast<guchar>(color);
        }
    }
    return pixbuf;
}

Bitmap BitmapOf(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    Bitmap bitmap = Bitmap::Filled(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* pixel = pixels + static_cast<ptrdiff_t>(y) * stride + x * channels;
            bitmap.Set(x, y,
                       static_cast<uint32_t>(pixel[0]) << 16 |
                           static_cast<uint32_t>(pixel[1]) << 8 | pixel[2]);
        }
    }
    return bitmap;
}

}  // namespace torvex::platform
