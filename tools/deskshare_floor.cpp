/*
 * Measures the processor time that a bare copy, encode and UDP send of a changing screen costs per
 * frame, over loopback. RunFloor starts Receive in a child and learns its port over the link, then
 * answers with the datagrams per frame, the frame count and whether to acknowledge. For each frame
 * it copies the touched area, runs Encoder over it and hands the bytes to SendBytes, then waits
 * for the child's end-of-frame note before starting the next. Both ends keep running datagram
 * counts across frames, and the run counts as good only if the two totals agree.
 */
#include "tools/deskshare_floor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "deskshare/ds_punch_datagram.h"
#include "deskshare/jpeg_codec.h"

namespace torvex::bench {
namespace {

// Both addresses lie in the loopback block, so the datagrams stay on this machine.
constexpr const char* kSenderIp = "127.77.48.4";
constexpr const char* kReceiverIp = "127.77.48.3";
// Each datagram carries as many of the frame's bytes as a chunk of the transport and is as long
// on the wire as the transport's datagram of that chunk (but for the cipher's padding of a short
// last chunk), so that the floor sends as many datagrams of the same lengths as the session does.
constexpr std::size_t kChunk = kPunchMaxPayload;
constexpr std::size_t kDatagram = kPunchMaxWire;
// The transport's acknowledgement: a header and its check.
constexpr std::size_t kAcknowledgement = kPunchHeaderSize + kPunchCheckSize;
// Datagrams sent beyond those the receiver has reported read; they fit its socket's buffer.
constexpr std::size_t kWindow = 128;
// Must not exceed kWindow: a sender that has stopped at a full window is released only by a
// credit, which would then never fall due.
constexpr std::size_t kCreditEvery = 32;
constexpr int kTile = 16;

// The port is left at zero so that the kernel picks a free one; getsockname then writes the chosen
// port into address. An invalid descriptor comes back if any step fails.
platform::UniqueFd BoundSocket(const char* ip, sockaddr_in& address) {
    platform::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &address.sin_addr);
    socklen_t length = sizeof address;
    if (!socket.valid() ||
        bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    return socket;
}

// The receiving end, in the child: reads every datagram of every frame, acknowledges each when
// asked to, reports how many it has read now and then, and each frame's end.
int Receive(ChildLink& link) {
    sockaddr_in address;
    platform::UniqueFd socket = BoundSocket(kReceiverIp, address);
    // Set before the port is announced, so that the size is requested before the first datagram
    // can arrive.
    const int buffer = 4 << 20;
    setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (!socket.valid() || !link.Send(Note::kPort, {double(ntohs(address.sin_port))})) {
        return 1;
    }
    const std::optional<Note> start = link.Expect(Note::kStart);
    if (!start) {
        return 1;
    }
    const auto per_frame = static_cast<std::size_t>(start->values[0]);
    const auto frames = static_cast<int>(start->values[1]);
    const bool acknowledge = start->values[2] != 0;
    std::vector<uint8_t> datagram(kDatagram);
    std::size_t read = 0;
    for (int frame = 0; frame < frames; ++frame) {
        // Datagrams are counted, not inspected. A lost one leaves the count short, so the poll
        // runs out after five seconds and the child returns 1. Datagrams of the next frame cannot
        // be mistaken for this one's, since the sender waits for kDone first.
        for (std::size_t i = 0; i < per_frame; ++i) {
            pollfd ready{socket.get(), POLLIN, 0};
            sockaddr_in from{};
            socklen_t from_length = sizeof from;
            // The acknowledgement is just the first bytes of the buffer sent back to where the
            // datagram came from; only its length matters to the sender.
            if (poll(&ready, 1, 5000) != 1 ||
                recvfrom(socket.get(), datagram.data(), kDatagram, 0,
                         reinterpret_cast<sockaddr*>(&from), &from_length) < 0 ||
                (acknowledge &&
                 sendto(socket.get(), datagram.data(), kAcknowledgement, 0,
                        reinterpret_cast<const sockaddr*>(&from), from_length) < 0)) {
                return 1;
            }
            // The count runs on over all frames, so each credit replaces the one before. With 40
            // datagrams a frame, credits of 32, 64 and 96 fall in the first, second and third
            // frames.
            if (++read % kCreditEvery == 0 && !link.Send(Note::kCredit, {double(read)})) {
                return 1;
            }
        }
        if (!link.Send(Note::kDone)) {
            return 1;
        }
    }
    return link.Send(Note::kResult, {double(read)}) ? 0 : 1;
}

// One instance serves the whole run, since the zlib stream carries its history from rectangle to
// rectangle. It cannot be copied because the stream owns memory that deflateEnd frees.
class Encoder {
public:
    Encoder(FloorEncoder kind, int level, int quality) : kind_(kind), quality_(quality) {
        deflateInit(&stream_, level);
    }
    ~Encoder() { deflateEnd(&stream_); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // The rect's pixels of the frame, encoded into out; its length.
    std::size_t Encode(const test::Frame& frame, const DSRect& rect, std::vector<uint8_t>& out) {
        const std::size_t raw = static_cast<std::size_t>(rect.Area()) * 4;
        // Twice the raw size and some slack holds the worst tile output, which adds one byte per
        // tile, and lets deflate finish in one call. The check is needed on every call because
        // RunFloor trims out to the encoded length after each frame.
        if (out.size() < 2 * raw + 4096) {
            out.resize(2 * raw + 4096);
        }
        switch (kind_) {
            case FloorEncoder::kRaw:
                return Raw(frame, rect, out.data());
            case FloorEncoder::kTiles:
                return Tiles(frame, rect, out.data());
            case FloorEncoder::kZlib:
                // The argument is evaluated first, so packed_ already holds the pixels when
                // Deflate reads it.
                return Deflate(out, Raw(frame, rect, packed_));
            case FloorEncoder::kZlib24:
                return Deflate(out, Packed24(frame, rect));
            case FloorEncoder::kJpeg:
                return Jpeg(frame, rect, out);
        }
        return 0;
    }

private:
    static const uint8_t* Row(const test::Frame& frame, int x, int y) {
        return frame.bytes.data() + (static_cast<std::size_t>(y) * frame.width + x) * 4;
    }

    // Rows are copied one at a time because the frame's rows are as long as the whole screen,
    // while the output holds the rectangle's rows with no gap.
    std::size_t Raw(const test::Frame& frame, const DSRect& rect, uint8_t* out) {
        const std::size_t row = static_cast<std::size_t>(rect.Width()) * 4;
        for (int y = rect.top; y < rect.bottom; ++y, out += row) {
            std::memcpy(out, Row(frame, rect.left, y), row);
        }
        return row * rect.Height();
    }

    std::size_t Raw(const test::Frame& frame, const DSRect& rect, std::vector<uint8_t>& out) {
        out.resize(static_cast<std::size_t>(rect.Area()) * 4);
        return Raw(frame, rect, out.data());
    }

    std::size_t Tiles(const test::Frame& frame, const DSRect& rect, uint8_t* out) {
        uint32_t tile[kTile * kTile];
        std::size_t at = 0;
        for (int ty = rect.top; ty < rect.bottom; ty += kTile) {
            for (int tx = rect.left; tx < rect.right; tx += kTile) {
                // Tiles at the right and bottom edges are cut to the rectangle: a width of 40
                // gives tiles 16, 16 and 8 wide.
                const DSRect t{tx, ty, std::min(tx + kTile, rect.right),
                               std::min(ty + kTile, rect.bottom)};
                const std::size_t count = Raw(frame, t, reinterpret_cast<uint8_t*>(tile)) / 4;
                const bool solid =
                    std::all_of(tile, tile + count, [&](uint32_t p) { return p == tile[0]; });
                // A leading byte tells the two forms apart. A full tile of one colour takes 1 + 4
                // = 5 bytes, any other full tile 1 + 1024 = 1025.
                out[at++] = solid ? 2 : 1;
                const std::size_t bytes = solid ? 4 : count * 4;
                std::memcpy(out + at, tile, bytes);
                at += bytes;
            }
        }
        return at;
    }

    // Drops each pixel's fourth byte and reverses the order of the other three, so 100 pixels
    // shrink from 400 bytes to 300 before compression.
    std::size_t Packed24(const test::Frame& frame, const DSRect& rect) {
        packed_.resize(static_cast<std::size_t>(rect.Area()) * 3);
        uint8_t* out = packed_.data();
        for (int y = rect.top; y < rect.bottom; ++y) {
            const uint8_t* in = Row(frame, rect.left, y);
            for (int x = 0; x < rect.Width(); ++x, in += 4, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
        return packed_.size();
    }

    // Onto the one stream that lives as long as the connection, flushed at the end of each
    // rectangle, as the encodings do.
    std::size_t Deflate(std::vector<uint8_t>& out, std::size_t length) {
        // The input is always packed_, so the caller must have filled it with length bytes. The
        // sync flush pushes out everything pending but keeps the dictionary, so later rectangles
        // can still refer back to earlier ones.
        stream_.next_in = packed_.data();
        stream_.avail_in = static_cast<uInt>(length);
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(out.size());
        deflate(&stream_, Z_SYNC_FLUSH);
        return out.size() - stream_.avail_out;
    }

    std::size_t Jpeg(const test::Frame& frame, const DSRect& rect, std::vector<uint8_t>& out) {
        // The row callback captures nothing and gets the frame and rectangle through its context
        // pointer. It is asked for rows counted from the rectangle's top, hence the added offset.
        struct Rows {
            const test::Frame* frame;
            DSRect rect;
        } rows{&frame, rect};
        const auto source = [](void* context, int y, uint8_t* rgb) {
            const auto* r = static_cast<const Rows*>(context);
            const uint8_t* in = Row(*r->frame, r->rect.left, r->rect.top + y);
            for (int x = 0; x < r->rect.Width(); ++x, in += 4, rgb += 3) {
                rgb[0] = in[2];
                rgb[1] = in[1];
                rgb[2] = in[0];
            }
        };
        return JpegCodec::Compress(rect.Width(), rect.Height(), quality_, source, &rows, out);
    }

    const FloorEncoder kind_;
    const int quality_;
    // Zeroed because deflateInit reads the allocator fields, where null selects zlib's own
    // allocator.
    z_stream stream_{};
    std::vector<uint8_t> packed_;
};

// Sends length bytes of data, repeated as needed, in datagrams to the receiver, keeping no more
// than the window ahead of what it has read, or waiting for each one's acknowledgement.
bool SendBytes(int socket, const sockaddr_in& to, ChildLink& link, const std::vector<uint8_t>& data,
               std::size_t length, FloorPacing pacing, std::size_t& sent, std::size_t& credited) {
    uint8_t acknowledgement[kAcknowledgement];
    std::size_t offset = 0;
    // Runs once per started chunk, the same rounding up as per_frame in RunFloor; if the two
    // differed, the child would wait for datagrams that never come or leave some unread.
    for (std::size_t done = 0; done < length; done += kChunk, ++sent) {
        // At 128 sent and none credited the loop waits; a credit of 32 brings the gap to 96 and
        // lets 32 more go. Only credits can be queued here, since the previous frame's kDone has
        // been read and this frame's needs all its datagrams.
        while (sent - credited >= kWindow) {
            const std::optional<Note> credit = link.Expect(Note::kCredit);
            if (!credit) {
                return false;
            }
            credited = static_cast<std::size_t>(credit->values[0]);
        }
        // The transport's overhead is added to every payload, the last one included: a remainder
        // of 100 bytes goes out as 100 plus that overhead.
        const std::size_t size = std::min(kChunk, length - done) + kDatagram - kChunk;
        // Starts over instead of reading past the end, which requires data to hold at least
        // kDatagram bytes; RunFloor sees to that.
        if (offset + size > data.size()) {
            offset = 0;
        }
        if (sendto(socket, data.data() + offset, size, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to) != static_cast<ssize_t>(size) ||
            (pacing == FloorPacing::kOneInFlight &&
             recv(socket, acknowledgement, sizeof acknowledgement, 0) !=
                 static_cast<ssize_t>(sizeof acknowledgement))) {
            return false;
        }
        offset += size;
    }
    return true;
}

}  // namespace

FloorFigures RunFloor(const Scene& scene, FloorEncoder kind, int level, int quality,
                      std::size_t bytes_per_frame, bool copy_rect, FloorPacing pacing) {
    Child receiver = Child::Start(Receive);
    if (!receiver.link) {
        return {};
    }
    ChildLink& link = *receiver.link;
    sockaddr_in own;
    platform::UniqueFd socket = BoundSocket(kSenderIp, own);
    const std::optional<Note> port = link.Expect(Note::kPort);
    // Rounds up, so one byte more than two chunks makes three datagrams.
    const std::size_t per_frame = (bytes_per_frame + kChunk - 1) / kChunk;
    // An acknowledgement that does not come ends the run.
    const timeval patience{5, 0};
    const bool one_in_flight = pacing == FloorPacing::kOneInFlight;
    if (!socket.valid() || !port ||
        setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience) != 0 ||
        !link.Send(Note::kStart,
                   {double(per_frame), double(scene.frames), one_in_flight ? 1.0 : 0.0})) {
        receiver.Wait();
        return {};
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port->values[0]));
    inet_pton(AF_INET, kReceiverIp, &to.sin_addr);

    test::Frame screen = scene.FirstScreen();
    // Starts equal to the screen, so copying only the touched area each frame keeps the two equal,
    // provided that Touched covers all that Move changes.
    test::Frame captured = screen;
    Encoder encoder(kind, level, quality);
    std::vector<uint8_t> out;
    FloorFigures figures;
    std::size_t sent = 0;
    std::size_t credited = 0;
    bool ok = true;
    for (int frame = 1; frame <= scene.frames && ok; ++frame) {
        // Done before the clock is read, so that drawing the scene is not charged to the encoder.
        scene.Move(screen, frame);
        const DSRect touched = scene.Touched(frame);
        const std::vector<DSRect> parts =
            copy_rect ? scene.Uncovered(frame) : std::vector<DSRect>{touched};
        const double start = ThreadCpuMs();
        const long switches_at = ContextSwitches();
        const std::size_t row = static_cast<std::size_t>(touched.Width()) * 4;
        for (int y = touched.top; y < touched.bottom; ++y) {
            const std::size_t at = (static_cast<std::size_t>(y) * screen.width + touched.left) * 4;
            std::memcpy(&captured.bytes[at], &screen.bytes[at], row);
        }
        // The bytes sent are the session's; the encoding only costs what the session's does.
        std::size_t encoded = 0;
        for (const DSRect& part : parts) {
            // Each part overwrites the start of out, so the longest length is kept, not the sum.
            // Parts of 3000 and 500 bytes leave 3000 to send from, the first 500 of them from the
            // second part.
            encoded = std::max(encoded, encoder.Encode(captured, part, out));
        }
        const double encoded_at = ThreadCpuMs();
        out.resize(std::max(encoded, kDatagram));
        ok = SendBytes(socket.get(), to, link, out, bytes_per_frame, pacing, sent, credited);
        const double sent_at = ThreadCpuMs();
        figures.encode_ms += encoded_at - start;
        figures.send_ms += sent_at - encoded_at;
        // Taken before the wait for the receiver below, so that wait adds nothing to the figures.
        figures.switches += ContextSwitches() - switches_at;
        // Credits may come before the frame's end.
        for (std::optional<Note> note = link.Receive(); ok; note = link.Receive()) {
            // A missing note or one of another kind ends the run.
            ok = note && (note->kind == Note::kDone || note->kind == Note::kCredit);
            if (ok && note->kind == Note::kDone) {
                break;
            }
            if (ok) {
                // Kept for the next frame's window. After a first frame of 40 datagrams this is
                // 32, so the next frame starts with 8 of the window in use although they have been
                // read.
                credited = static_cast<std::size_t>(note->values[0]);
            }
        }
    }
    const std::optional<Note> result = ok ? link.Expect(Note::kResult) : std::nullopt;
    // Wait comes first in the condition so that it runs even after a failed frame.
    figures.ok = receiver.Wait() && result && result->values[0] == double(sent);
    // The sums become averages per frame, so the scene needs at least one frame.
    figures.encode_ms /= scene.frames;
    figures.send_ms /= scene.frames;
    figures.switches /= scene.frames;
    return figures;
}

}  // namespace torvex::bench
