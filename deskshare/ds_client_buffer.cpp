/*
 * Holds two copies of the screen for a viewer, finds the tiles where they differ and feeds the
 * second copy to an exchangeable encoder. GrabRect and RedrawCursor write the current frame,
 * CheckChanges and MarkSent bring the shadow up to it, and EncodeRect reads the shadow. Levels,
 * cursor flags and the shared area are kept here as well as in the encoder, so SetEncoding can
 * replay them on whichever one takes over. Refresh sizes the frames and the output buffer; methods
 * that touch pixels ask Ready first.
 */
#include "deskshare/ds_client_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "deskshare/ds_corre_encoder.h"
#include "deskshare/ds_hextile_encoder.h"
#include "deskshare/ds_rre_encoder.h"
#include "deskshare/ds_tight_encoder.h"
#include "deskshare/ds_zlib_encoder.h"
#include "deskshare/ds_zlib_hex_encoder.h"
#include "deskshare/rfb_constants.h"

namespace torvex {
namespace {

constexpr int kCompareTile = 32;

std::unique_ptr<DSEncoder> MakeEncoder(int32_t number) {
    switch (number) {
        case ENC_RAW:
            return std::make_unique<DSEncoder>();
        case ENC_RRE:
            return std::make_unique<DSRREEncoder>();
        case ENC_CORRE:
            return std::make_unique<DSCoRREEncoder>();
        case ENC_HEXTILE:
            return std::make_unique<DSHextileEncoder>();
        case ENC_ZLIB:
            return std::make_unique<DSZlibEncoder>();
        case ENC_TIGHT:
            return std::make_unique<DSTightEncoder>();
        case ENC_ZLIBHEX:
            return std::make_unique<DSZlibHexEncoder>();
        default:
            return nullptr;
    }
}

}  // namespace

// A failed Refresh is not reported here; it leaves current_ null, which Ready and CurrentFrame
// show to later callers.
DSClientBuffer::DSClientBuffer(DSDesktop& desktop) : desktop_(desktop) {
    Refresh();
}

// Gives the place in parked_ for encoders that must outlive a switch, because their zlib streams
// continue across rectangles; -1 means the encoder is simply deleted.
int DSClientBuffer::ParkingSlot(int32_t number) {
    switch (number) {
        case ENC_ZLIB:
            return 0;
        case ENC_TIGHT:
            return 1;
        case ENC_ZLIBHEX:
            return 2;
        default:
            return -1;
    }
}

bool DSClientBuffer::Refresh() {
    frame_format_ = desktop_.GetFrameFormat();
    // Until SetClientFormat is called, the viewer's format is the one the desktop had at the first
    // Refresh.
    if (!client_format_known_) {
        client_format_ = frame_format_.format;
        client_format_known_ = true;
    }
    // SetEncoding ends by calling Refresh again. That inner call finds encoder_ set, so the
    // recursion goes one level deep.
    if (!encoder_ && !SetEncoding(ENC_RAW)) {
        return false;
    }
    const std::size_t bytes = frame_format_.format.BytesPerPixel();
    // Rows lie back to back without padding: 1920 pixels of 4 bytes make 7680 bytes. Every offset
    // into either frame is built on this.
    bytes_per_row_ = bytes * frame_format_.width;
    try {
        const std::size_t needed =
            encoder_->RequiredBufferSize(frame_format_.width, frame_format_.height);
        if (needed != output_.size()) {
            output_.assign(needed, 0);
        }
        const std::size_t size = frame_format_.FrameSize();
        // A private frame of unchanged size is kept along with its shadow, so a change of encoder
        // or client format does not lose what the viewer is known to show.
        if (size == frame_bytes_ && own_frame_) {
            return true;
        }
        // The old blocks are let go before new ones are made, so the two sets need not fit in
        // memory together. With frame_bytes_ at 0, a failure further down cannot leave a size that
        // looks valid.
        own_block_.clear();
        own_block_.shrink_to_fit();
        shadow_.clear();
        shadow_.shrink_to_fit();
        frame_bytes_ = 0;
        current_ = desktop_.Bits();
        // When the desktop exposes its own bits they serve directly as the current frame;
        // otherwise captures go into a private block.
        own_frame_ = current_ == nullptr;
        if (own_frame_) {
            own_block_.assign(size, 0);
            current_ = own_block_.data();
        }
        // The shadow starts equal to the current frame, so CheckChanges finds nothing right after
        // this. The first full picture has to come from the caller marking the area as changed.
        shadow_.assign(current_, current_ + size);
        frame_bytes_ = size;
        return true;
    } catch (const std::bad_alloc&) {
        current_ = nullptr;
        own_frame_ = false;
        return false;
    }
}

bool DSClientBuffer::Ready() {
    if (desktop_.Bits() != nullptr && desktop_.Bits() != current_ && !Refresh()) {
        return false;
    }
    // The size check catches a frame format that was read anew while the frames still have the old
    // size.
    return current_ != nullptr && frame_bytes_ == frame_format_.FrameSize();
}

bool DSClientBuffer::SetClientFormat(const PixelFormat& format) {
    client_format_ = format;
    client_format_known_ = true;
    const bool served = !encoder_ || encoder_->SetRemoteFormat(format);
    // Refresh stands first so that it runs even when the encoder refused the format. Parked
    // encoders are not told here; SetEncoding gives them the format when they return.
    return Refresh() && served;
}

bool DSClientBuffer::SetEncoding(int32_t number) {
    // The current encoder is put away before the new one is looked up. Going from Zlib to Hextile
    // and back parks the Zlib encoder in slot 0 and takes the same object out again, and so does
    // asking for Zlib twice in a row.
    if (encoder_) {
        const int slot = ParkingSlot(encoding_);
        if (slot >= 0) {
            parked_[slot] = std::move(encoder_);
        } else {
            encoder_->LogStats();
            encoder_.reset();
        }
        encoding_ = -1;
    }
    const int slot = ParkingSlot(number);
    std::unique_ptr<DSEncoder> encoder =
        slot >= 0 && parked_[slot] ? std::move(parked_[slot]) : MakeEncoder(number);
    if (!encoder) {
        return false;
    }
    encoder_ = std::move(encoder);
    encoding_ = number;
    // The setters reach only the current encoder, so one coming out of parking may have missed
    // changes. It is therefore given every setting again, just like a new one.
    encoder_->Init();
    encoder_->SetLocalPalette(desktop_.Palette());
    encoder_->SetLocalFormat(frame_format_.format, frame_format_.width, frame_format_.height);
    encoder_->SetCompressLevel(compress_level_);
    encoder_->SetQualityLevel(quality_level_);
    encoder_->SetXCursor(xcursor_);
    encoder_->SetRichCursor(richcursor_);
    encoder_->SetLastRect(lastrect_);
    if (shared_area_) {
        encoder_->SetOrigin(shared_area_->left, shared_area_->top);
    }
    // Until the viewer sends its format it works in the server's own.
    if (!encoder_->SetRemoteFormat(client_format_known_ ? client_format_ : frame_format_.format)) {
        return false;
    }
    return Refresh();
}

void DSClientBuffer::SetCompressLevel(int level) {
    // Levels outside 0 to 9 fall back to 6, so 12 becomes 6.
    compress_level_ = (level >= 0 && level <= 9) ? level : 6;
    if (encoder_) {
        encoder_->SetCompressLevel(compress_level_);
    }
}

void DSClientBuffer::SetQualityLevel(int level) {
    // Here -1 stands for no quality level, and anything outside 0 to 9 becomes that.
    quality_level_ = (level >= 0 && level <= 9) ? level : -1;
    if (encoder_) {
        encoder_->SetQualityLevel(quality_level_);
    }
}

void DSClientBuffer::SetXCursor(bool on) {
    xcursor_ = on;
    // With no remembered cursor, CursorShapeChanged reports a change even if the desktop's cursor
    // is still the same.
    last_cursor_.reset();
    if (encoder_) {
        encoder_->SetXCursor(on);
    }
}

void DSClientBuffer::SetRichCursor(bool on) {
    richcursor_ = on;
    last_cursor_.reset();
    if (encoder_) {
        encoder_->SetRichCursor(on);
    }
}

void DSClientBuffer::SetLastRect(bool on) {
    lastrect_ = on;
    if (encoder_) {
        encoder_->SetLastRect(on);
    }
}

void DSClientBuffer::SetSharedArea(const std::optional<DSRect>& area) {
    shared_area_ = area;
    if (encoder_) {
        encoder_->SetOrigin(area ? area->left : 0, area ? area->top : 0);
    }
}

// DSClient announces this rectangle's size to the viewer: a shared area from (100, 50) to (900,
// 650) is shown as an 800 x 600 screen.
DSRect DSClientBuffer::GetScreenRect() const {
    if (shared_area_) {
        return *shared_area_;
    }
    return DSRect{0, 0, frame_format_.width, frame_format_.height};
}

DSRect DSClientBuffer::Clip(const DSRect& rect) const {
    return rect.Intersect(DSRect{0, 0, frame_format_.width, frame_format_.height});
}

void DSClientBuffer::GrabRect(const DSRect& rect) {
    const DSRect r = Clip(rect);
    if (Ready() && !r.IsEmpty()) {
        desktop_.CaptureRect(r, current_);
    }
}

// Copies the current pixels into the shadow without comparing, for areas that are sent whatever
// they hold; CheckChanges will then not report them again.
void DSClientBuffer::MarkSent(const DSRect& rect) {
    const DSRect r = Clip(rect);
    if (!Ready() || r.IsEmpty()) {
        return;
    }
    const std::size_t bytes = frame_format_.format.BytesPerPixel();
    for (int y = r.top; y < r.bottom; ++y) {
        const std::size_t at = y * bytes_per_row_ + r.left * bytes;
        std::memcpy(shadow_.data() + at, current_ + at, r.Width() * bytes);
    }
}

void DSClientBuffer::CheckChanges(DSRegion& region, const DSRect& rect) {
    DSRect r = Clip(rect);
    if (!Ready() || r.IsEmpty()) {
        return;
    }
    const std::size_t bytes = frame_format_.format.BytesPerPixel();
    // Narrow pixels are compared from an aligned edge.
    if (bytes == 1) {
        // With 1-byte pixels a left edge of 7 moves to 4, with 2-byte pixels to 6. Both put the
        // start on a 4-byte boundary of the row, and the area found may begin slightly left of
        // rect.
        r.left -= r.left % 4;
    } else if (bytes == 2) {
        r.left -= r.left % 2;
    }
    std::vector<DSRect> changed;
    // The tiles are counted from the corner of the rectangle, not of the frame: columns 10 to 80
    // split into 10-42, 42-74 and 74-80.
    for (int top = r.top; top < r.bottom; top += kCompareTile) {
        const int bottom = std::min(top + kCompareTile, r.bottom);
        for (int left = r.left; left < r.right; left += kCompareTile) {
            const int right = std::min(left + kCompareTile, r.right);
            const std::size_t width_bytes = (right - left) * bytes;
            for (int y = top; y < bottom; ++y) {
                const std::size_t at = y * bytes_per_row_ + left * bytes;
                if (std::memcmp(current_ + at, shadow_.data() + at, width_bytes) == 0) {
                    continue;
                }
                // Changed tiles side by side go in as one rectangle: the region comes out the
                // same, and is made from far fewer pieces.
                if (!changed.empty() && changed.back().top == top && changed.back().right == left) {
                    changed.back().right = right;
                } else {
                    changed.push_back(DSRect{left, top, right, bottom});
                }
                // The rows above y compared equal, so the copy starts at the first one that
                // differs: if that is row 5 of 32, rows 5 to 31 are copied and the tile needs no
                // further comparing.
                for (int row = y; row < bottom; ++row) {
                    const std::size_t from = row * bytes_per_row_ + left * bytes;
                    std::memcpy(shadow_.data() + from, current_ + from, width_bytes);
                }
                break;
            }
        }
    }
    region.AddRects(changed);
}

// Repeats on the shadow the move the viewer makes on its own screen, so the two stay equal. A
// block that does not lie wholly inside the frame at both ends is left alone, not clipped.
void DSClientBuffer::CopyShadow(const DSRect& dest, int source_x, int source_y) {
    const DSRect frame{0, 0, frame_format_.width, frame_format_.height};
    const DSRect source = DSRect::FromSize(source_x, source_y, dest.Width(), dest.Height());
    if (!Ready() || dest.IsEmpty() || Clip(dest) != dest || source.Intersect(frame) != source) {
        return;
    }
    const std::size_t bytes = frame_format_.format.BytesPerPixel();
    const std::size_t row_bytes = dest.Width() * bytes;
    // Overlapping rows must be read before they are overwritten. Moving 5 rows from 10 down to 12
    // starts with row 14 going to 16; from the top, row 10 would land on row 12 before that was
    // read. Overlap within one row is left to memmove.
    const bool top_down = dest.top < source.top;
    for (int i = 0; i < dest.Height(); ++i) {
        const int row = top_down ? i : dest.Height() - 1 - i;
        std::memmove(shadow_.data() + (dest.top + row) * bytes_per_row_ + dest.left * bytes,
                     shadow_.data() + (source.top + row) * bytes_per_row_ + source.left * bytes,
                     row_bytes);
    }
}

DSRect DSClientBuffer::RedrawCursor() {
    if (!Ready()) {
        return {};
    }
    // Capturing where the cursor was drawn last takes it out of the frame.
    GrabRect(desktop_.GetCursorRect());
    // The order matters: before this call GetCursorRect still names the old place, after it the
    // new one.
    desktop_.DrawCursor(current_);
    return desktop_.GetCursorRect();
}

// An empty last_cursor_ equals no handle, so the first call after a reset returns true. Asking
// also uses the change up: a second call with the same cursor returns false, so the caller has to
// act on a true.
bool DSClientBuffer::CursorShapeChanged() {
    if (!xcursor_ && !richcursor_) {
        return false;
    }
    const platform::CursorHandle current = desktop_.CurrentCursor();
    if (last_cursor_ == current) {
        return false;
    }
    last_cursor_ = current;
    return true;
}

bool DSClientBuffer::SendCursorShape(DSOutStream& connection) {
    return encoder_ && encoder_->SendCursorShape(connection, desktop_);
}

void DSClientBuffer::SendEmptyCursorShape(DSOutStream& connection) {
    if (encoder_) {
        encoder_->SendEmptyCursorShape(connection);
    }
}

bool DSClientBuffer::GetColourMap(std::vector<PaletteColour>& colours) {
    return encoder_ && encoder_->GetColourMap(colours);
}

int DSClientBuffer::NumCodedRects(const DSRect& rect) {
    // Without an encoder the count is 1, the rectangle itself.
    return encoder_ ? encoder_->NumCodedRects(Clip(rect)) : 1;
}

// Reading the shadow means that what goes out is exactly what later comparisons start from, even
// if the screen changes meanwhile. An area not yet taken over by CheckChanges or MarkSent goes out
// with its old pixels. The result is 0 when there is no encoder or no usable frame.
std::size_t DSClientBuffer::EncodeRect(const DSRect& rect, DSOutStream& connection) {
    const DSRect r = Clip(rect);
    if (!encoder_ || !Ready()) {
        return 0;
    }
    return encoder_->EncodeRect(shadow_.data(), connection, output_, r);
}

}  // namespace torvex
