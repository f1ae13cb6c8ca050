// What each viewer must see, and the FramebufferUpdates that show it: the changed, requested
// and must-send areas, window moves sent as CopyRect, and the cursor, drawn into the picture or
// sent as a shape. Everything here runs under the client's lock, on the desktop's thread.

#include <algorithm>

#include "deskshare/ds_client.h"
#include "deskshare/ds_punch_datagram.h"
#include "deskshare/ds_server.h"
#include "deskshare/ds_socket.h"
#include "deskshare/rfb_constants.h"

namespace torvex {
namespace {

// The count field of a FramebufferUpdate; its largest value announces an update of unknown
// length that ends with the end-of-update rectangle.
constexpr int kUnknownCount = 0xFFFF;

DSRect Union(const DSRect& a, const DSRect& b) {
    if (a.IsEmpty()) {
        return b;
    }
    if (b.IsEmpty()) {
        return a;
    }
    return DSRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
}

bool Meets(const DSRegion& region, const DSRect& rect) {
    DSRegion part;
    part.AddRect(rect);
    part.Intersect(region);
    return !part.IsEmpty();
}

}  // namespace

// Collects an update's bytes and hands them to the connection in large pieces, so that a
// virtual connection, which sends each piece acknowledged, is not held up by every header.
// Every piece but an update's last is a whole number of the UDP transport's chunks: the short
// rest waits for the bytes that follow, so that only an update's last chunk goes short of a
// full datagram.
// The first failure kills the client; everything written after it is dropped. The bytes gather
// in the client's own buffer, which keeps its room for the next update unless a large one
// grew it.
class DSClient::UpdateWriter : public DSOutStream {
public:
    explicit UpdateWriter(DSClient& client) : client_(client), pending_(client.update_bytes_) {
        pending_.clear();
    }
    ~UpdateWriter() override {
        Send(pending_.size());
        if (pending_.capacity() > kKeptRoom) {
            pending_ = std::vector<uint8_t>();
        }
    }

    bool Write(const void* data, std::size_t length) override {
        if (failed_) {
            return false;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        pending_.insert(pending_.end(), bytes, bytes + length);
        return pending_.size() < kPiece ||
               Send(pending_.size() / kPunchMaxPayload * kPunchMaxPayload);
    }
    bool Write(const std::vector<uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }

    bool Failed() const { return failed_; }

private:
    // Hands the first length bytes pending to the connection and keeps the rest; after a
    // failure, drops them all.
    bool Send(std::size_t length) {
        if (!failed_ && length > 0 && !client_.QueueBytes(std::span(pending_).first(length))) {
            failed_ = true;
            client_.Kill();
        }
        pending_.erase(
            pending_.begin(),
            failed_ ? pending_.end() : pending_.begin() + static_cast<std::ptrdiff_t>(length));
        return !failed_;
    }

    static constexpr std::size_t kPiece = 256 * 1024;
    static constexpr std::size_t kKeptRoom = 4 * kPiece;

    DSClient& client_;
    std::vector<uint8_t>& pending_;
    bool failed_ = false;
};

void DSClient::AddChangedRect(const DSRect& rect) {
    std::lock_guard lock(lock_);
    AddChangedRectLocked(rect);
}

void DSClient::AddChangedRectLocked(const DSRect& rect) {
    const DSRect part = rect.Intersect(screen_);
    if (!part.IsEmpty()) {
        changed_.AddRect(part);
    }
}

void DSClient::AddChangedRegion(const DSRegion& region) {
    if (region.IsEmpty()) {
        return;
    }
    std::lock_guard lock(lock_);
    DSRegion part;
    part.AddRect(screen_);
    part.Intersect(region);
    changed_.Union(part);
}

void DSClient::ColourMapChanged() {
    std::lock_guard lock(lock_);
    colour_map_pending_ = true;
}

void DSClient::CursorMoved() {
    std::lock_guard lock(lock_);
    CursorMovedLocked();
}

void DSClient::CursorMovedLocked() {
    if (!cursor_redraw_pending_ && !cursor_shape_delivered_) {
        // The cursor is part of the picture: where it was must be sent again.
        AddChangedRectLocked(cursor_rect_);
        cursor_redraw_pending_ = true;
    } else if (pointer_pos_enabled_) {
        pointer_pos_pending_ = true;
    }
}

void DSClient::AddCopyHint(const DSRect& dest, int source_x, int source_y) {
    std::lock_guard lock(lock_);
    if (!copy_rect_enabled_) {
        AddChangedRectLocked(dest);
        return;
    }
    DSRect to = dest.Intersect(screen_);
    if (to.IsEmpty()) {
        return;
    }
    int from_x = source_x + (to.left - dest.left);
    int from_y = source_y + (to.top - dest.top);
    // The same window moved again before the first move was sent: it comes from where it was.
    if (copy_pending_ && copy_dest_.left == from_x && copy_dest_.top == from_y) {
        from_x = copy_source_x_;
        from_y = copy_source_y_;
    }
    const DSRect from =
        DSRect::FromSize(from_x, from_y, to.Width(), to.Height()).Intersect(screen_);
    if (from.IsEmpty()) {
        return;
    }
    to = DSRect::FromSize(to.left + (from.left - from_x), to.top + (from.top - from_y),
                          from.Width(), from.Height());
    // Only the largest move waiting is kept.
    if (copy_pending_ && to.Area() < copy_dest_.Area()) {
        return;
    }
    copy_pending_ = true;
    copy_dest_ = to;
    copy_source_x_ = from.left;
    copy_source_y_ = from.top;
}

void DSClient::PollQuarter() {
    const int middle_x = screen_.left + screen_.Width() / 2;
    const int middle_y = screen_.top + screen_.Height() / 2;
    const bool right = (poll_quarter_ & 1) != 0;
    const bool lower = (poll_quarter_ & 2) != 0;
    AddChangedRectLocked(DSRect{right ? middle_x : screen_.left, lower ? middle_y : screen_.top,
                                right ? screen_.right : middle_x,
                                lower ? screen_.bottom : middle_y});
    poll_quarter_ = (poll_quarter_ + 1) % 4;
}

void DSClient::ProcessUpdates() {
    std::lock_guard lock(lock_);
    if (!protocol_ready_ || !update_requested_ || !buffer_) {
        return;
    }
    if (server_.GetPollFullScreen()) {
        PollQuarter();
    }
    cursor_shape_pending_ = buffer_->CursorShapeChanged();
    if (changed_.IsEmpty() && full_.IsEmpty() && !copy_pending_ && !cursor_shape_pending_ &&
        !pointer_pos_pending_) {
        return;
    }
    if (colour_map_pending_) {
        colour_map_pending_ = false;
        if (!SendColourMap()) {
            return;
        }
    }
    update_requested_ = !SendUpdate();
}

bool DSClient::SendUpdate() {
    if (pointer_pos_pending_) {
        const platform::ScreenPoint pointer = server_.Screen().PointerPosition();
        if (pointer.x == last_pointer_x_ && pointer.y == last_pointer_y_) {
            pointer_pos_pending_ = false;
        } else {
            last_pointer_x_ = pointer.x;
            last_pointer_y_ = pointer.y;
        }
    }
    if (changed_.IsEmpty() && full_.IsEmpty() && !copy_pending_ && !cursor_shape_pending_ &&
        !pointer_pos_pending_) {
        return false;
    }
    // A move into an area that must be sent whole is sent as changed instead.
    if (copy_pending_ && !full_.IsEmpty() && Meets(full_, copy_dest_)) {
        changed_.AddRect(copy_dest_);
        copy_pending_ = false;
    }
    DSRegion send;
    if (copy_pending_) {
        // What the move uncovers and changes is compared with the moved picture next time.
        buffer_->CopyShadow(copy_dest_, copy_source_x_, copy_source_y_);
    } else if (!changed_.IsEmpty() || !full_.IsEmpty()) {
        DSRegion asked = requested_;
        asked.Subtract(full_);
        asked.Intersect(changed_);
        DSRegion captured = full_;
        captured.Union(asked);
        // Merged into horizontal bands, to limit the number of screen copies.
        std::vector<DSRect> rects = captured.Rects();
        std::stable_sort(rects.begin(), rects.end(),
                         [](const DSRect& a, const DSRect& b) { return a.top < b.top; });
        DSRect band;
        for (const DSRect& rect : rects) {
            if (rect.top > band.bottom) {
                if (!band.IsEmpty()) {
                    buffer_->GrabRect(band);
                }
                band = rect;
            } else {
                band = Union(band, rect);
            }
        }
        if (!band.IsEmpty()) {
            buffer_->GrabRect(band);
        }
        for (const DSRect& rect : full_.Rects()) {
            buffer_->MarkSent(rect);
        }
        send.AddRects(full_.Rects());
        for (const DSRect& rect : asked.Rects()) {
            buffer_->CheckChanges(send, rect);
        }
        changed_.Subtract(requested_);
        changed_.Subtract(full_);
        if (!send.IsEmpty()) {
            full_.Clear();
            requested_.Clear();
        }
        if (!cursor_shape_delivered_ && !cursor_shape_pending_) {
            // The cursor is part of the picture: drawn again wherever the picture is sent.
            cursor_redraw_pending_ = cursor_redraw_pending_ || Meets(send, cursor_rect_);
            if (cursor_redraw_pending_) {
                cursor_rect_ = buffer_->RedrawCursor().Intersect(screen_);
                if (!cursor_rect_.IsEmpty()) {
                    buffer_->CheckChanges(send, cursor_rect_);
                }
                cursor_redraw_pending_ = false;
            }
        }
    }
    std::vector<DSRect> rects;
    send.GetRects(rects);
    const int extras =
        (cursor_shape_pending_ ? 1 : 0) + (pointer_pos_pending_ ? 1 : 0) + (copy_pending_ ? 1 : 0);
    if (rects.empty() && extras == 0) {
        return false;
    }
    UpdateWriter out(*this);
    SendRects(rects, extras, out);
    return true;
}

void DSClient::SendRects(const std::vector<DSRect>& rects, int extras, UpdateWriter& out) {
    std::vector<int> counts;
    bool unknown = false;
    long long total = extras;
    for (const DSRect& rect : rects) {
        counts.push_back(buffer_->NumCodedRects(rect));
        unknown = unknown || counts.back() == 0;
        total += counts.back();
    }
    const bool last_rect = buffer_->Encoder() != nullptr && buffer_->Encoder()->LastRectAllowed();
    // Counts that do not fit are announced as unknown to a viewer that takes the end-of-update
    // rectangle; any other gets several updates instead, each with a count that fits.
    unknown = unknown || (total >= kUnknownCount && last_rect);
    std::size_t next = 0;
    bool first = true;
    while (first || next < rects.size()) {
        int count = first ? extras : 0;
        std::size_t end = next;
        if (unknown) {
            end = rects.size();
            count = kUnknownCount;
        } else {
            while (end < rects.size() && (end == next || count + counts[end] < kUnknownCount)) {
                count += counts[end];
                ++end;
            }
        }
        if (!out.Write(RfbCodec::EncodeUpdateHeader(static_cast<uint16_t>(count)))) {
            return;
        }
        if (first) {
            if (cursor_shape_pending_) {
                cursor_shape_pending_ = false;
                cursor_shape_delivered_ = buffer_->SendCursorShape(out);
                if (!cursor_shape_delivered_) {
                    buffer_->SendEmptyCursorShape(out);
                }
            }
            if (pointer_pos_pending_) {
                pointer_pos_pending_ = false;
                out.Write(RfbCodec::EncodePointerPos(last_pointer_x_, last_pointer_y_));
            }
            if (copy_pending_) {
                copy_pending_ = false;
                out.Write(RfbCodec::EncodeCopyRect(copy_dest_, copy_source_x_, copy_source_y_));
            }
        }
        for (; next < end && !out.Failed(); ++next) {
            const std::size_t n = buffer_->EncodeRect(rects[next], out);
            out.Write(buffer_->OutputBuffer(), n);
        }
        if (unknown) {
            out.Write(RfbCodec::EncodeLastRect());
        }
        if (out.Failed()) {
            return;
        }
        first = false;
    }
}

bool DSClient::SendColourMap() {
    std::vector<PaletteColour> colours;
    if (!buffer_->GetColourMap(colours)) {
        // A true-colour viewer needs none.
        return true;
    }
    return QueueBytes(RfbCodec::EncodeColourMap(colours));
}

}  // namespace torvex
