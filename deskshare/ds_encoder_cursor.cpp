#include <algorithm>
#include <vector>

#include "deskshare/cursor_mask.h"
#include "deskshare/ds_desktop.h"
#include "deskshare/ds_encoder.h"
#include "deskshare/rfb_constants.h"
#include "deskshare/rfb_wire.h"

namespace torvex {
namespace {

void AppendHeader(std::vector<uint8_t>& out, int x, int y, int width, int height,
                  int32_t encoding) {
    uint8_t header[kRectHeaderSize];
    PutU16(header, static_cast<uint32_t>(x));
    PutU16(header + 2, static_cast<uint32_t>(y));
    PutU16(header + 4, static_cast<uint32_t>(width));
    PutU16(header + 6, static_cast<uint32_t>(height));
    PutU32(header + 8, static_cast<uint32_t>(encoding));
    out.insert(out.end(), header, header + kRectHeaderSize);
}

}  // namespace

bool DSEncoder::SendCursorShape(DSOutStream& connection, DSDesktop& desktop) {
    if (!xcursor_allowed_ && !richcursor_allowed_) {
        return false;
    }
    const platform::CursorHandle handle = desktop.CurrentCursor();
    const platform::CursorImage* cursor = desktop.CursorImage(handle);
    if (cursor == nullptr || cursor->width <= 0 || cursor->height <= 0 || cursor->width > 0xFFFF ||
        cursor->height > 0xFFFF) {
        return false;
    }
    const int width = cursor->width;
    const int height = cursor->height;
    const std::size_t mask_row_bytes = cursor->MaskRowBytes();
    if (cursor->mask.size() < mask_row_bytes * cursor->MaskHeight()) {
        return false;
    }
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    const std::size_t bitmap_bytes = row_bytes * height;
    const int hotspot_x = std::clamp(cursor->hotspot_x, 0, 0xFFFF);
    const int hotspot_y = std::clamp(cursor->hotspot_y, 0, 0xFFFF);
    std::vector<uint8_t> out;
    if (!cursor->IsColour() && xcursor_allowed_) {
        const std::vector<uint8_t> bits = ConvertCursorMask(cursor->mask.data(), {}, width, height,
                                                            static_cast<int>(mask_row_bytes));
        AppendHeader(out, hotspot_x, hotspot_y, width, height, ENC_X_CURSOR);
        // Foreground black, background white.
        out.insert(out.end(), {0, 0, 0, 255, 255, 255});
        out.insert(out.end(), bits.begin() + static_cast<std::ptrdiff_t>(bitmap_bytes), bits.end());
        out.insert(out.end(), bits.begin(),
                   bits.begin() + static_cast<std::ptrdiff_t>(bitmap_bytes));
        return connection.Write(out.data(), out.size());
    }
    if (!richcursor_allowed_ || !translator_ready_) {
        return false;
    }
    std::vector<uint8_t> image(static_cast<std::size_t>(width) * height * 4);
    if (!desktop.GetCursorImage(image.data(), handle, width, height)) {
        return false;
    }
    const std::vector<uint8_t> mask =
        ConvertCursorMask(cursor->mask.data(), {image.data(), local_format_.BytesPerPixel()}, width,
                          height, static_cast<int>(mask_row_bytes));
    AppendHeader(out, hotspot_x, hotspot_y, width, height, ENC_RICH_CURSOR);
    const std::size_t header_end = out.size();
    out.resize(header_end + static_cast<std::size_t>(width) * height * OutBytes());
    const std::size_t image_row =
        (static_cast<std::size_t>(width) * local_format_.BytesPerPixel() + 3) / 4 * 4;
    translate_(translate_table_, local_format_, output_format_, image.data(),
               out.data() + header_end, image_row, width, height);
    out.insert(out.end(), mask.begin(), mask.end());
    return connection.Write(out.data(), out.size());
}

void DSEncoder::SendEmptyCursorShape(DSOutStream& connection) {
    std::vector<uint8_t> out;
    AppendHeader(out, 0, 0, 0, 0, xcursor_allowed_ ? ENC_X_CURSOR : ENC_RICH_CURSOR);
    connection.Write(out.data(), out.size());
}

}  // namespace torvex
