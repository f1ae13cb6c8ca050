#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "deskshare/ds_client_buffer.h"
#include "deskshare/ds_keymap.h"
#include "deskshare/ds_rect.h"
#include "deskshare/ds_region.h"
#include "deskshare/rfb_codec.h"

namespace torvex {

class DSServer;
class DSSocket;

// Serves one viewer of the screen server. Its thread speaks the server side of the RFB
// handshake and then reads the viewer's messages: pixel formats and encodings go to the frame
// store, update requests are recorded, keyboard and pointer input is injected while the viewer
// may control, and cut text goes to the local clipboard. The desktop's thread, through the
// server, tells it what changed on the screen and makes it send the updates
// (ds_client_updates.cpp).
//
// The lock guards the regions, the flags of the update and every send to the viewer; the frame
// store is used only under it.
class DSClient {
public:
    // Time the handshake may take, in milliseconds.
    static constexpr uint32_t kHandshakeTimeoutMs = 30000;

    DSClient(DSServer& server, std::shared_ptr<DSSocket> connection);
    ~DSClient();

    DSClient(const DSClient&) = delete;
    DSClient& operator=(const DSClient&) = delete;

    // Starts the thread; false when it cannot be started.
    bool Init();
    // Ends the connection, and with it the thread. Any thread.
    void Kill();
    // Waits for the thread to end. Not from the client's own thread.
    void Join();
    void SetBuffer(std::unique_ptr<DSClientBuffer> buffer);
    // Once the viewer is admitted and has its frame store: the ServerInit, then the viewer's
    // messages read from in until one of them, or the stream, ends the connection. The client's
    // thread runs it over the connection after the handshake.
    void Converse(DSInStream& in);
    void SetKeyboardEnabled(bool on) { keyboard_enabled_ = on; }
    void SetPointerEnabled(bool on) { pointer_enabled_ = on; }
    const std::string& PeerName() const { return peer_name_; }

    // Update tracking, from the desktop's thread.
    void ProcessUpdates();
    void CursorMoved();
    void AddChangedRect(const DSRect& rect);
    void AddChangedRegion(const DSRegion& region);
    void AddCopyHint(const DSRect& dest, int source_x, int source_y);
    void SendClipboardText(const std::string& text);
    void ColourMapChanged();

private:
    class UpdateWriter;

    void Run();
    // The handshake, then the conversation.
    void Serve();
    bool NegotiateVersion();
    bool SendSecurity();
    bool SendServerInit();
    // False when the message ends the connection.
    bool Handle(const ClientMessage& message);
    bool HandlePixelFormat(const SetPixelFormatMessage& message);
    bool HandleEncodings(const SetEncodingsMessage& message);
    void HandleUpdateRequest(const UpdateRequestMessage& message);
    void HandleKey(const KeyEventMessage& message);
    void HandlePointer(const PointerEventMessage& message);
    void HandleCutText(const ClientCutTextMessage& message);

    // Under the lock.
    void AddChangedRectLocked(const DSRect& rect);
    void CursorMovedLocked();
    void PollQuarter();
    bool SendUpdate();
    void SendRects(const std::vector<DSRect>& rects, int count, UpdateWriter& out);
    bool SendColourMap();
    bool QueueBytes(std::span<const uint8_t> bytes);

    DSServer& server_;
    const std::shared_ptr<DSSocket> connection_;
    const std::string peer_name_;
    DSKeymap keymap_;
    std::thread thread_;
    std::atomic<bool> keyboard_enabled_ = false;
    std::atomic<bool> pointer_enabled_ = false;
    uint8_t last_buttons_ = 0;

    std::mutex lock_;
    std::unique_ptr<DSClientBuffer> buffer_;
    bool protocol_ready_ = false;
    bool copy_rect_enabled_ = false;
    DSRegion changed_;
    DSRegion requested_;
    DSRegion full_;
    bool update_requested_ = false;
    bool copy_pending_ = false;
    DSRect copy_dest_;
    int copy_source_x_ = 0;
    int copy_source_y_ = 0;
    DSRect screen_;
    int poll_quarter_ = 0;
    bool colour_map_pending_ = false;
    DSRect cursor_rect_;
    bool cursor_redraw_pending_ = false;
    bool cursor_shape_pending_ = false;
    bool cursor_shape_delivered_ = false;
    bool pointer_pos_enabled_ = false;
    bool pointer_pos_pending_ = false;
    int last_pointer_x_ = -1;
    int last_pointer_y_ = -1;
    // Where an update's bytes gather before they go, kept from one update to the next.
    std::vector<uint8_t> update_bytes_;
};

}  // namespace torvex
