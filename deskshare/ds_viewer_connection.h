#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deskshare/ds_event_listener.h"
#include "deskshare/ds_frame_bitmap.h"
#include "deskshare/ds_rect_decoder.h"
#include "deskshare/ds_socket.h"
#include "deskshare/ds_socket_stream.h"
#include "deskshare/rfb_codec.h"
#include "deskshare/viewer_input.h"
#include "deskshare/viewer_options.h"
#include "platform/viewer_window.h"

namespace torvex {

class DSPunchTransport;

// One viewer of a contact's screen server: connects over TCP or the UDP transport, speaks the
// viewer's side of RFB 3.3, keeps the remote frame in a bitmap that its window paints, reads the
// server's messages on a reader thread of its own and sends what the user does in the window.
//
// Run and the destructor belong to one thread (the session's); Stop may come from any thread,
// also while Run is still in the handshake. The window's callbacks come on the user-interface
// thread. Listeners hear the codes below from any of these threads.
class DSViewerConnection : private platform::ViewerWindow::Listener, private platform::ViewerFrame {
public:
    // Reported to the listeners.
    static constexpr int32_t kEventStarted = 0;
    static constexpr int32_t kEventEnded = 1;
    static constexpr int32_t kEventFailed = 2;
    static constexpr int32_t kEventPassword = 4;
    static constexpr int32_t kEventWindow = 10;

    // Run's results.
    static constexpr int kRunOk = 0;
    static constexpr int kRunNoConnection = 3;
    static constexpr int kRunBadVersion = 4;
    static constexpr int kRunRefused = 5;
    static constexpr int kRunNoFrame = 6;

    static constexpr uint8_t kTransportTcp = 0;
    static constexpr uint8_t kTransportUdp = 1;
    // The longest peer host name taken.
    static constexpr std::size_t kMaxHost = 251;
    // The largest frame side taken from a server; a larger one ends the connection.
    static constexpr int kMaxFrameSide = 8192;
    // How long Run waits for its window to open.
    static constexpr std::chrono::seconds kWindowWait{10};

    // make_window: the window maker; empty, or a maker that gives none, runs without a window.
    explicit DSViewerConnection(platform::ViewerWindowMaker make_window = {});
    ~DSViewerConnection() override;

    DSViewerConnection(const DSViewerConnection&) = delete;
    DSViewerConnection& operator=(const DSViewerConnection&) = delete;

    // transport: the hole-punching transport the UDP kind connects through.
    void Configure(const ViewerOptions& options, uint32_t local_port, const std::string& peer_host,
                   uint32_t peer_port, uint8_t transport_kind, DSPunchTransport* transport);
    // A socket connected already; Run then does not connect.
    void UseSocket(std::unique_ptr<DSSocket> socket);

    // Connects, shakes hands, opens the window and starts the reader. own_id and peer_id go to
    // the UDP virtual socket.
    int Run(uint32_t own_id, uint32_t peer_id);
    // Ends the reader and the connection; Run, when still busy, fails.
    void Stop();

    void AddListener(DSEventListener* listener);
    void RemoveListener(DSEventListener* listener);
    void NotifyListeners(int32_t code);

    platform::WindowHandle Window() const;
    bool IsRunning() const { return running_; }
    const ViewerOptions& Options() const { return options_; }
    // The frame's size and one pixel of it as 0x00RRGGBB; 0 x 0 before the handshake.
    int FrameWidth();
    int FrameHeight();
    uint32_t Pixel(int x, int y);
    // Updates read so far.
    uint64_t Updates() const { return updates_; }

    // What the window passes on; public for drivers without a window.
    void OnKey(const platform::ViewerKey& key) override;
    void OnPointer(const platform::ViewerPointer& pointer) override;
    void OnLocalClipboard(const std::string& text) override;
    void OnFocusLost() override;
    void OnPainted() override;
    void OnMinimised(bool minimised) override;

private:
    void OnOpened() override;
    void OnTimer() override;
    void OnClosed() override;
    void Read(const std::function<void(const uint32_t*, int, int)>& paint) override;

    bool Connect(uint32_t own_id, uint32_t peer_id);
    int Handshake();
    bool NegotiateVersion();
    bool Authenticate();
    bool OpenWindow();
    bool ReadServerInit();
    // False when the frame cannot be allocated.
    bool CreateFrameBuffer(int width, int height);
    void SendFormatAndEncodings();

    void ReaderLoop();
    void ReadServerMessage();
    void ReadFramebufferUpdate();
    void SetLocalClipboard(const std::string& text);
    void RequestUpdate(bool incremental);

    void ReadExact(void* buffer, std::size_t length);
    void WriteExact(const std::vector<uint8_t>& bytes);
    void Send(const ClientMessage& message) { WriteExact(RfbCodec::EncodeClientMessage(message)); }
    // Sends from the window's thread; a failure closes the window.
    void SendInput(const std::vector<ClientMessage>& messages);
    void SendPointer(const platform::ViewerPointer& pointer);
    void Fail();

    platform::ViewerWindowMaker make_window_;
    ViewerOptions options_;
    uint32_t local_port_ = 0;
    std::string peer_host_;
    uint32_t peer_port_ = 0;
    uint8_t transport_kind_ = kTransportUdp;
    DSPunchTransport* transport_ = nullptr;

    // The socket, the stop flag and the reader, as Stop meets them.
    std::mutex state_lock_;
    std::condition_variable opened_;
    bool window_open_ = false;
    bool stopped_ = false;
    std::unique_ptr<DSSocket> socket_;
    std::unique_ptr<DSSocketStream> stream_;
    std::thread reader_;
    std::atomic<bool> reader_told_to_stop_ = false;
    std::atomic<bool> running_ = false;
    std::atomic<bool> paused_ = false;
    std::atomic<uint64_t> updates_ = 0;

    std::unique_ptr<platform::ViewerWindow> window_;
    std::mutex write_lock_;

    ServerInit init_;
    PixelFormat format_;
    int major_ = 3;
    int minor_ = 3;
    std::string failure_reason_;

    // The frame and its decoders: replaced only by the reader, read by the window under it.
    std::mutex frame_lock_;
    std::unique_ptr<DSFrameBitmap> bitmap_;
    std::unique_ptr<DSRectDecoder> decoder_;

    std::unique_ptr<PointerEmulation> emulation_;

    std::mutex listener_lock_;
    std::vector<DSEventListener*> listeners_;
};

}  // namespace torvex
