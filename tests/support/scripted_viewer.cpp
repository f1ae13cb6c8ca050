/*
 * Plays the viewer's side of an RFB connection for tests. A reader thread does the handshake,
 * decodes updates into a bitmap and queues one message for each server message; the test's thread
 * sends requests and takes the queue with Next. The queue and the closed flag are shared under one
 * lock with a condition variable. Bitmap and decoder exist only once the server init message has
 * been queued, so take that message before asking for pixels.
 */
#include "tests/support/scripted_viewer.h"

#include <exception>

#include "deskshare/ds_memory_stream.h"
#include "deskshare/ds_socket_stream.h"
#include "deskshare/rfb_constants.h"
#include "deskshare/rfb_wire.h"

namespace torvex::test {
namespace {

ScriptedViewer::Message MessageOf(ScriptedViewer::Message::Kind kind) {
    ScriptedViewer::Message message;
    message.kind = kind;
    return message;
}

// The connection's stream, counting what it reads.
class CountingStream : public DSInStream {
public:
    CountingStream(DSSocket& socket, std::atomic<uint64_t>& count)
        : stream_(socket), count_(count) {}
    // Only complete reads are counted; one that fails partway adds nothing.
    bool ReadExact(void* buffer, std::size_t length) override {
        if (!stream_.ReadExact(buffer, length)) {
            return false;
        }
        count_ += length;
        return true;
    }

private:
    DSSocketStream stream_;
    std::atomic<uint64_t>& count_;
};

// Red 0x12, green 0x34 and blue 0x56 give 0x00123456, whatever order the frame itself keeps them
// in.
uint32_t Rgb(FrameColour colour) {
    return (uint32_t{FrameRed(colour)} << 16) | (uint32_t{FrameGreen(colour)} << 8) |
           FrameBlue(colour);
}

}  // namespace

// The thread starts here and uses the lock, queue and flag at once, so thread_ must stay the last
// member declared: members are constructed in that order.
ScriptedViewer::ScriptedViewer(std::unique_ptr<DSSocket> socket, const PixelFormat& format)
    : socket_(std::move(socket)), format_(format), thread_([this] { Run(); }) {}

ScriptedViewer::~ScriptedViewer() {
    // Shutting a TCP connection down wakes the reader without taking its descriptor away.
    if (socket_->GetKind() == DSSocket::kKindTcp) {
        socket_->Shutdown();
    } else {
        socket_->Close();
    }
    // The reader uses the other members until it ends, so it is joined before they are destroyed.
    thread_.join();
}

bool ScriptedViewer::Send(const ClientMessage& message) {
    if (const auto* pointer = std::get_if<PointerEventMessage>(&message); pointer && decoder_) {
        decoder_->Cursor().Move(pointer->x, pointer->y);
    }
    return SendBytes(RfbCodec::EncodeClientMessage(message));
}

bool ScriptedViewer::SendBytes(const std::vector<uint8_t>& bytes) {
    return socket_->SendExact(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool ScriptedViewer::Configure(const std::vector<int32_t>& encodings) {
    // The encodings are not sent if the pixel format fails. Call this before the first request, as
    // the decoder reads pixels in format_ only.
    return Send(SetPixelFormatMessage{format_}) && Send(SetEncodingsMessage{encodings});
}

bool ScriptedViewer::Request(bool incremental, const DSRect& area) {
    return Send(UpdateRequestMessage{incremental, area});
}

ScriptedViewer::Message ScriptedViewer::Next() {
    std::unique_lock lock(lock_);
    // Wakes for a message or the end of the connection. Messages queued before the end are still
    // handed out first; kClosed comes once the queue is empty, and also after a mere timeout, so
    // use WaitForClose to tell the two apart.
    arrived_.wait_for(lock, kWait, [this] { return !messages_.empty() || closed_; });
    if (messages_.empty()) {
        return Message{};
    }
    Message message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

bool ScriptedViewer::WaitForClose() {
    std::unique_lock lock(lock_);
    return arrived_.wait_for(lock, kWait, [this] { return closed_; });
}

uint32_t ScriptedViewer::Pixel(int x, int y) {
    std::lock_guard lock(bitmap_->Lock());
    return Rgb(bitmap_->Pixel(x, y));
}

std::vector<uint32_t> ScriptedViewer::Picture(const DSRect& area) {
    std::lock_guard lock(bitmap_->Lock());
    // The area is clipped, so rows can be shorter than asked: 10 pixels from x = 95 in a picture
    // 100 wide give 5 per row.
    const DSRect part = area.Intersect(bitmap_->Bounds());
    std::vector<uint32_t> picture;
    picture.reserve(static_cast<std::size_t>(part.Area()));
    for (int y = part.top; y < part.bottom; ++y) {
        for (int x = part.left; x < part.right; ++x) {
            picture.push_back(Rgb(bitmap_->Pixel(x, y)));
        }
    }
    return picture;
}

void ScriptedViewer::Push(Message message) {
    {
        std::lock_guard lock(lock_);
        messages_.push_back(std::move(message));
    }
    arrived_.notify_all();
}

void ScriptedViewer::Run() {
    try {
        Read();
    } catch (const std::exception&) {
        // A decoder that met bytes no sound server sends: the connection is over.
    }
    {
        // Reached however Read ends, by return or exception. Setting the flag under the lock keeps
        // a waiter from missing it between its check and its sleep.
        std::lock_guard lock(lock_);
        closed_ = true;
    }
    arrived_.notify_all();
}

void ScriptedViewer::Read() {
    CountingStream in(*socket_, received_);
    uint8_t version[RfbCodec::kVersionSize];
    uint8_t security[4];
    const uint8_t shared = 1;
    // Version 3.3 is answered whatever the server offers; in it the server picks the security type
    // and sends it as one 32-bit number, so there is no list to choose from.
    const std::string answer = RfbCodec::FormatVersion(3, 3);
    if (!in.ReadExact(version, sizeof version) ||
        !socket_->SendExact(answer.data(), static_cast<uint32_t>(answer.size())) ||
        !in.ReadExact(security, sizeof security) || GetU32(security) != RfbCodec::kSecurityNone ||
        !socket_->SendExact(&shared, 1)) {
        return;
    }
    Message init = MessageOf(Message::Kind::kServerInit);
    init.init_bytes.resize(24);
    if (!in.ReadExact(init.init_bytes.data(), 24)) {
        return;
    }
    // The fixed part is width and height (4 bytes), pixel format (16) and name length (4), hence
    // offset 20. The length is checked before it sizes the buffer; a name of 5 bytes makes 29 in
    // all.
    const uint32_t name_length = GetU32(init.init_bytes.data() + 20);
    if (name_length > RfbCodec::kMaxNameLength) {
        return;
    }
    init.init_bytes.resize(24 + name_length);
    DSMemoryInStream parsed(init.init_bytes);
    if (!in.ReadExact(init.init_bytes.data() + 24, name_length) ||
        !RfbCodec::ReadServerInit(parsed, init.init)) {
        return;
    }
    bitmap_ = std::make_unique<DSFrameBitmap>(init.init.width, init.init.height);
    decoder_ = std::make_unique<DSRectDecoder>(in, *bitmap_, format_);
    DSRectDecoder& decoder = *decoder_;
    // Queued only after bitmap and decoder are made, so a test that has received this message may
    // use them.
    Push(std::move(init));

    uint8_t type = 0;
    while (in.ReadExact(&type, 1)) {
        if (type == RFB_FRAMEBUFFER_UPDATE) {
            uint8_t head[3];
            if (!in.ReadExact(head, sizeof head)) {
                return;
            }
            // The first byte is padding; the count follows in two bytes, high byte first.
            const int count = GetU16(head + 1);
            Message update = MessageOf(Message::Kind::kUpdate);
            for (int i = 0; i < count; ++i) {
                uint8_t header[kRectHeaderSize];
                if (!in.ReadExact(header, sizeof header)) {
                    return;
                }
                // Position and size take two bytes each; the encoding is signed because
                // pseudo-encodings have negative numbers.
                const Rect rect{DSRect::FromSize(GetU16(header), GetU16(header + 2),
                                                 GetU16(header + 4), GetU16(header + 6)),
                                GetS32(header + 8)};
                update.rects.push_back(rect);
                // This marker ends an update whose count was not known in advance: with 65535
                // announced and the marker third, rects holds three entries, the marker included.
                if (rect.encoding == ENC_LAST_RECT) {
                    break;
                }
                if (!decoder.DecodeRect(rect.encoding, rect.area.left, rect.area.top,
                                        rect.area.Width(), rect.area.Height())) {
                    return;
                }
            }
            // Queued after the last rectangle is decoded, so the bitmap already shows the whole
            // update when Next returns it.
            Push(std::move(update));
        } else if (type == RFB_SET_COLOUR_MAP_ENTRIES) {
            uint8_t head[5];
            if (!in.ReadExact(head, sizeof head)) {
                return;
            }
            // Each entry is three 16-bit values, so 256 entries take 1536 bytes. They are read and
            // dropped to bring the stream to the next message type.
            std::vector<uint8_t> entries(static_cast<std::size_t>(GetU16(head + 3)) * 6);
            if (!entries.empty() && !in.ReadExact(entries.data(), entries.size())) {
                return;
            }
            Push(MessageOf(Message::Kind::kColourMap));
        } else if (type == RFB_SERVER_CUT_TEXT) {
            Message cut = MessageOf(Message::Kind::kCutText);
            if (!RfbCodec::ReadServerCutText(in, cut.text)) {
                return;
            }
            Push(std::move(cut));
        } else {
            // The length of an unknown message cannot be told, so the next one could not be found;
            // reading ends here.
            return;
        }
    }
}

}  // namespace torvex::test
