#pragma once

#include "platform/bitmap.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace torvex::platform {

// A new pixbuf of the bitmap's pixels, owned by the caller.
GdkPixbuf* PixbufOf(const Bitmap& bitmap);
// The pixbuf's pixels, without its alpha.
Bitmap BitmapOf(GdkPixbuf* pixbuf);

}  // namespace torvex::platform
