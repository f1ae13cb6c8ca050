#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "deskshare/ds_connection_acceptor.h"
#include "deskshare/ds_rect.h"
#include "platform/desktop.h"

namespace torvex {

class DSClient;
class DSDesktop;
class DSEventListener;
class DSListener;
class DSPunchTransport;
class DSRegion;
class DSSocket;
class DSUdpSocket;

// The screen server of one desktop share, on the side that shows its desktop. It admits only
// the peers it was told of, serves each one's viewer with a client of its own, captures the
// desktop while at least one viewer is ready, and reports its life to its listeners as event
// codes (ds_event_listener.h).
//
// The session uses it so: SetName, SetListenParams (1: the UDP transport, the own address and
// port), AddPeer (the peer's announced address and port, whether it may control, peer id 0),
// AddListener, Listen(true). In UDP mode each peer gets a virtual connection of the transport
// that becomes its viewer's connection when the viewer connects; in TCP mode a connection is
// admitted when it comes from a peer's address. SetPeerAllowInput gives or takes control while
// shared. Stop (DisconnectAll, then Listen(false)) ends it; the destructor does so too.
//
// Lock order: the desktop lock before the peers lock. Neither is held while calling a client,
// a socket or the transport, nor while reporting to listeners, so that the transport's thread
// may hand over a connection at any time.
class DSServer : public DSConnectionAcceptor {
public:
    static constexpr std::size_t kMaxPeers = 128;
    static constexpr uint32_t kDefaultPort = 5900;
    // Answers of AddPeer, SetPeerAllowInput and DisconnectPeer.
    static constexpr uint32_t kOk = 0;
    static constexpr uint32_t kTableFull = 2;
    static constexpr uint32_t kDuplicatePeer = 7;
    static constexpr uint32_t kUnknownPeer = 8;
    static constexpr uint32_t kModeTcp = 0;
    static constexpr uint32_t kModeUdp = 1;

    // screen: the desktop to show; transport: the one the UDP mode listens through.
    DSServer(platform::Desktop& screen, DSPunchTransport& transport, uint32_t own_transport_id = 0);
    ~DSServer() override;

    DSServer(const DSServer&) = delete;
    DSServer& operator=(const DSServer&) = delete;

    // Set-up.
    void SetName(const std::string& name);
    // Restarts listening when anything changed and the server was listening; the result of
    // the last Listen, or true when nothing changed.
    bool SetListenParams(uint32_t transport_mode, const std::string& address, uint32_t port);
    // kOk, kDuplicatePeer for a peer id already known, kTableFull past kMaxPeers.
    uint32_t AddPeer(const std::string& address, uint32_t port, bool input_allowed,
                     uint32_t peer_id);
    bool AddListener(DSEventListener* listener);
    // Off also disconnects every viewer and waits until their clients have ended.
    bool Listen(bool on);
    // The TCP listening port while listening in TCP mode (useful after port 0).
    uint16_t TcpPort() const;
    // TCP listens on every address.
    bool GetLoopbackOnly() const override { return false; }
    // What the desktop is made to look like while shared.
    void SetDisplaySettings(const platform::SharingSettings& settings);
    // Each update cycle also compares one quarter of the screen.
    void SetPollFullScreen(bool on) { poll_full_screen_ = on; }
    bool GetPollFullScreen() const { return poll_full_screen_; }

    // Ending.
    void Stop();
    // Tells every viewer's client to end; their peers leave the table when they have.
    void DisconnectAll();
    void WaitForNoClients();

    // Peers, by peer id. kUnknownPeer when no peer has the id.
    uint32_t SetPeerAllowInput(uint32_t peer_id, bool allowed);
    uint32_t DisconnectPeer(uint32_t peer_id);
    int GetPeerCount();

    // A viewer's connection, from the listener.
    void AcceptConnection(DSSocket* socket, uint32_t value) override;

    // From the clients' threads.
    bool OnClientAuthenticated(DSClient& client);
    void RemoveClient(DSClient& client);
    void TriggerUpdate();
    void SetClipboardText(const std::string& text);

    // From the desktop's thread, to every ready client.
    void ProcessUpdates();
    void AddChangedRect(const DSRect& rect);
    void AddChangedRegion(const DSRegion& region);
    void AddCopyHint(const DSRect& dest, int source_x, int source_y);
    void CursorMoved();
    void SendClipboardText(const std::string& text);
    void ColourMapChanged();

    void FireEvent(int32_t code);
    platform::Desktop& Screen() { return screen_; }

private:
    struct PeerEntry;
    using Clients = std::vector<std::shared_ptr<DSClient>>;

    // Index of the entry, or -1. Under the peers lock.
    int FindByPeerId(uint32_t peer_id) const;
    int FindByClient(const DSClient& client) const;
    int FindForConnection(const DSSocket& socket) const;
    // The clients of the ready entries, to be called without the lock.
    Clients ReadyClients();
    // Makes the virtual connection of each entry that has none (UDP mode, listening).
    void AddPeerSockets();
    // Joins the threads of clients that have ended.
    void ReapClients();
    bool StartListening();
    void StopListening();

    platform::Desktop& screen_;
    DSPunchTransport& transport_;
    const uint32_t own_transport_id_;

    std::atomic<bool> poll_full_screen_ = false;

    // Set-up and listening: the session's thread.
    mutable std::mutex setup_lock_;
    uint32_t mode_ = kModeTcp;
    std::string address_;
    uint32_t port_ = kDefaultPort;
    std::unique_ptr<DSListener> listener_;

    // Guards the desktop, the display settings and the name.
    std::mutex desktop_lock_;
    std::unique_ptr<DSDesktop> desktop_;
    platform::SharingSettings display_settings_;
    std::string name_;

    // Guards the peer table and the clients that have ended.
    mutable std::mutex peers_lock_;
    std::condition_variable no_clients_;
    std::vector<std::unique_ptr<PeerEntry>> peers_;
    Clients ended_;

    std::mutex listeners_lock_;
    std::vector<DSEventListener*> listeners_;
};

}  // namespace torvex
