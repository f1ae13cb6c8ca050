#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "deskshare/ds_frame_bitmap.h"
#include "deskshare/ds_rect.h"
#include "deskshare/ds_rect_decoder.h"
#include "deskshare/ds_socket.h"
#include "deskshare/pixel_format.h"
#include "deskshare/rfb_codec.h"

namespace torvex::test {

// A viewer of the screen server made of the program's own RFB codec and rectangle decoders,
// driven step by step by a test over one connection. Its thread speaks the viewer's side of
// the handshake and then reads every server message, decoding updates into its bitmap; the
// test sends messages and waits for what arrives, each wait bounded.
class ScriptedViewer {
public:
    struct Rect {
        DSRect area;
        int32_t encoding = 0;
        bool operator==(const Rect&) const = default;
    };
    struct Message {
        enum class Kind { kServerInit, kUpdate, kColourMap, kCutText, kClosed };
        Kind kind = Kind::kClosed;
        // kServerInit: the 24 fixed bytes and the name as they came.
        std::vector<uint8_t> init_bytes;
        ServerInit init;
        std::vector<Rect> rects;  // kUpdate: the rectangles' headers, in order
        std::string text;         // kCutText
    };

    static constexpr std::chrono::seconds kWait{10};

    // socket: a connected one; format: the pixel format the viewer will ask for, in which it
    // decodes.
    ScriptedViewer(std::unique_ptr<DSSocket> socket, const PixelFormat& format);
    ~ScriptedViewer();

    ScriptedViewer(const ScriptedViewer&) = delete;
    ScriptedViewer& operator=(const ScriptedViewer&) = delete;

    // A PointerEvent also moves the viewer's own drawing of the cursor, as a viewer's window
    // does with the local pointer.
    bool Send(const ClientMessage& message);
    bool SendBytes(const std::vector<uint8_t>& bytes);
    // The usual start: the pixel format, then the encodings.
    bool Configure(const std::vector<int32_t>& encodings);
    bool Request(bool incremental, const DSRect& area);

    // The next message, waiting up to kWait; a kClosed message when none came.
    Message Next();
    // Waits until the connection has ended.
    bool WaitForClose();
    // Every byte the server sent so far.
    uint64_t BytesReceived() const { return received_; }

    // What the updates drew, as 0x00RRGGBB: one pixel, and those of an area row by row.
    uint32_t Pixel(int x, int y);
    std::vector<uint32_t> Picture(const DSRect& area);

private:
    void Run();
    void Read();
    void Push(Message message);

    const std::unique_ptr<DSSocket> socket_;
    std::atomic<uint64_t> received_ = 0;
    const PixelFormat format_;
    std::unique_ptr<DSFrameBitmap> bitmap_;
    std::unique_ptr<DSRectDecoder> decoder_;

    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<Message> messages_;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace torvex::test
