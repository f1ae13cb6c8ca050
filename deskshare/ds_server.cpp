#include "deskshare/ds_server.h"

#include <algorithm>
#include <new>
#include <utility>

#include "deskshare/ds_client.h"
#include "deskshare/ds_client_buffer.h"
#include "deskshare/ds_desktop.h"
#include "deskshare/ds_event_listener.h"
#include "deskshare/ds_listener.h"
#include "deskshare/ds_region.h"
#include "deskshare/ds_socket.h"
#include "deskshare/ds_udp_socket.h"
#include "platform/log.h"

namespace torvex {

// One permitted peer.
struct DSServer::PeerEntry {
    std::string address;
    uint32_t peer_id = 0;
    uint32_t port = 0;
    bool input_allowed = false;
    // The virtual connection toward the peer (UDP mode): it waits in the transport's table
    // and becomes connected when the peer's viewer connects.
    std::shared_ptr<DSUdpSocket> socket;
    std::shared_ptr<DSClient> client;
    bool ready = false;
    // The entry leaves the table when its client has ended.
    bool remove_on_exit = false;
};

DSServer::DSServer(platform::Desktop& screen, DSPunchTransport& transport,
                   uint32_t own_transport_id)
    : screen_(screen), transport_(transport), own_transport_id_(own_transport_id) {}

DSServer::~DSServer() {
    {
        std::lock_guard lock(setup_lock_);
        listener_.reset();
    }
    DisconnectAll();
    WaitForNoClients();
    {
        std::lock_guard lock(desktop_lock_);
        desktop_.reset();
    }
    std::vector<std::unique_ptr<PeerEntry>> peers;
    {
        std::lock_guard lock(peers_lock_);
        peers.swap(peers_);
    }
}

void DSServer::SetName(const std::string& name) {
    std::lock_guard lock(desktop_lock_);
    name_ = name;
}

bool DSServer::SetListenParams(uint32_t transport_mode, const std::string& address, uint32_t port) {
    std::lock_guard lock(setup_lock_);
    if (transport_mode == mode_ && address == address_ && port == port_) {
        return true;
    }
    mode_ = transport_mode;
    address_ = address;
    port_ = port;
    const bool was_listening = listener_ != nullptr;
    StopListening();
    return was_listening ? StartListening() : true;
}

uint32_t DSServer::AddPeer(const std::string& address, uint32_t port, bool input_allowed,
                           uint32_t peer_id) {
    {
        std::lock_guard lock(peers_lock_);
        if (FindByPeerId(peer_id) >= 0) {
            return kDuplicatePeer;
        }
        if (peers_.size() >= kMaxPeers) {
            return kTableFull;
        }
        auto entry = std::make_unique<PeerEntry>();
        entry->address = address.substr(0, 64);
        entry->peer_id = peer_id;
        entry->port = port;
        entry->input_allowed = input_allowed;
        peers_.push_back(std::move(entry));
    }
    std::lock_guard lock(setup_lock_);
    if (mode_ == kModeUdp && listener_) {
        AddPeerSockets();
    }
    return kOk;
}

void DSServer::AddPeerSockets() {
    std::vector<std::pair<uint32_t, std::string>> wanted;
    std::vector<uint32_t> ports;
    {
        std::lock_guard lock(peers_lock_);
        for (const auto& entry : peers_) {
            if (!entry->socket && !entry->client) {
                wanted.emplace_back(entry->peer_id, entry->address);
                ports.push_back(entry->port);
            }
        }
    }
    // Made without the peers lock: the transport's thread takes its own lock before it hands
    // a connecting peer to the server.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        auto socket = std::make_shared<DSUdpSocket>(transport_, wanted[i].second, ports[i],
                                                    own_transport_id_, wanted[i].first);
        std::lock_guard lock(peers_lock_);
        const int index = FindByPeerId(wanted[i].first);
        if (index >= 0 && !peers_[index]->socket) {
            peers_[index]->socket = std::move(socket);
        }
    }
}

bool DSServer::AddListener(DSEventListener* listener) {
    std::lock_guard lock(listeners_lock_);
    listeners_.push_back(listener);
    return true;
}

void DSServer::FireEvent(int32_t code) {
    std::vector<DSEventListener*> listeners;
    {
        std::lock_guard lock(listeners_lock_);
        listeners = listeners_;
    }
    for (DSEventListener* listener : listeners) {
        listener->OnEvent(code);
    }
}

bool DSServer::Listen(bool on) {
    std::lock_guard lock(setup_lock_);
    if (!on) {
        StopListening();
        return true;
    }
    if (listener_) {
        return true;
    }
    return StartListening();
}

bool DSServer::StartListening() {
    // The peers' connections are there before the transport takes datagrams: a viewer's connect
    // arriving first would be acknowledged for no connection, and the viewer would wait for a
    // server that never heard of it.
    if (mode_ == kModeUdp) {
        AddPeerSockets();
    }
    auto listener = std::make_unique<DSListener>(mode_, own_transport_id_, transport_);
    if (!listener->Start(*this, port_)) {
        return false;
    }
    listener_ = std::move(listener);
    FireEvent(DS_SRV_EVT_LISTENING);
    return true;
}

void DSServer::StopListening() {
    // No viewer can come while the others are sent away.
    listener_.reset();
    DisconnectAll();
    WaitForNoClients();
    FireEvent(DS_SRV_EVT_STOPPED_LISTENING);
}

uint16_t DSServer::TcpPort() const {
    std::lock_guard lock(setup_lock_);
    return listener_ ? listener_->TcpPort() : 0;
}

void DSServer::SetDisplaySettings(const platform::SharingSettings& settings) {
    std::lock_guard lock(desktop_lock_);
    display_settings_ = settings;
}

void DSServer::Stop() {
    DisconnectAll();
    Listen(false);
}

void DSServer::DisconnectAll() {
    Clients clients;
    {
        std::lock_guard lock(peers_lock_);
        // A client already told to go is not told again.
        for (const auto& entry : peers_) {
            if (entry->client && !entry->remove_on_exit) {
                entry->remove_on_exit = true;
                clients.push_back(entry->client);
            }
        }
    }
    for (const auto& client : clients) {
        FireEvent(DS_SRV_EVT_CLIENT_CLOSING);
        client->Kill();
    }
}

void DSServer::WaitForNoClients() {
    {
        std::unique_lock lock(peers_lock_);
        no_clients_.wait(lock, [this] {
            return std::none_of(peers_.begin(), peers_.end(),
                                [](const auto& entry) { return entry->client != nullptr; });
        });
    }
    ReapClients();
}

void DSServer::ReapClients() {
    Clients ended;
    {
        std::lock_guard lock(peers_lock_);
        ended.swap(ended_);
    }
    for (const auto& client : ended) {
        client->Join();
    }
}

uint32_t DSServer::SetPeerAllowInput(uint32_t peer_id, bool allowed) {
    std::shared_ptr<DSClient> client;
    {
        std::lock_guard lock(peers_lock_);
        const int index = FindByPeerId(peer_id);
        if (index < 0) {
            return kUnknownPeer;
        }
        peers_[index]->input_allowed = allowed;
        client = peers_[index]->client;
    }
    if (client) {
        client->SetKeyboardEnabled(allowed);
        client->SetPointerEnabled(allowed);
    }
    FireEvent(DS_SRV_EVT_CLIENT_CLOSING);
    return kOk;
}

uint32_t DSServer::DisconnectPeer(uint32_t peer_id) {
    std::shared_ptr<DSClient> client;
    {
        std::lock_guard lock(peers_lock_);
        const int index = FindByPeerId(peer_id);
        if (index < 0) {
            return kUnknownPeer;
        }
        client = peers_[index]->client;
        peers_[index]->remove_on_exit = client != nullptr;
    }
    if (client) {
        client->Kill();
    }
    return kOk;
}

int DSServer::GetPeerCount() {
    std::lock_guard lock(peers_lock_);
    return static_cast<int>(peers_.size());
}

int DSServer::FindByPeerId(uint32_t peer_id) const {
    for (std::size_t i = 0; i < peers_.size(); ++i) {
        if (peers_[i]->peer_id == peer_id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int DSServer::FindByClient(const DSClient& client) const {
    for (std::size_t i = 0; i < peers_.size(); ++i) {
        if (peers_[i]->client.get() == &client) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int DSServer::FindForConnection(const DSSocket& socket) const {
    for (std::size_t i = 0; i < peers_.size(); ++i) {
        const PeerEntry& entry = *peers_[i];
        if (socket.GetKind() == DSSocket::kKindUdp ? entry.socket.get() == &socket
                                                   : entry.address == socket.PeerName()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void DSServer::AcceptConnection(DSSocket* socket, uint32_t /*value*/) {
    if (socket == nullptr) {
        return;
    }
    // A TCP connection is the server's from now on; a virtual one is its peer entry's.
    std::unique_ptr<DSSocket> owned(socket->GetKind() == DSSocket::kKindTcp ? socket : nullptr);
    std::shared_ptr<DSClient> client;
    {
        std::lock_guard lock(peers_lock_);
        const int index = FindForConnection(*socket);
        if (index >= 0 && !peers_[index]->client) {
            PeerEntry& entry = *peers_[index];
            std::shared_ptr<DSSocket> connection =
                owned ? std::shared_ptr<DSSocket>(std::move(owned)) : entry.socket;
            client = std::make_shared<DSClient>(*this, std::move(connection));
            client->SetKeyboardEnabled(entry.input_allowed);
            client->SetPointerEnabled(entry.input_allowed);
            entry.client = client;
            entry.ready = false;
            entry.remove_on_exit = false;
            if (!client->Init()) {
                entry.client.reset();
                client.reset();
            }
        }
    }
    if (!client) {
        // Not a permitted peer, or one that already has its viewer: refused, and a TCP
        // connection closed at once.
        FireEvent(DS_SRV_EVT_CLIENT_REFUSED);
        return;
    }
    FireEvent(DS_SRV_EVT_CLIENT_ADDED);
}

bool DSServer::OnClientAuthenticated(DSClient& client) {
    std::lock_guard desktop_lock(desktop_lock_);
    {
        std::lock_guard lock(peers_lock_);
        const int index = FindByClient(client);
        if (index < 0) {
            return false;
        }
        peers_[index]->ready = true;
    }
    if (!desktop_) {
        auto desktop = std::make_unique<DSDesktop>(screen_);
        if (!desktop->Start(*this, display_settings_)) {
            client.Kill();
            return false;
        }
        desktop_ = std::move(desktop);
    }
    try {
        client.SetBuffer(std::make_unique<DSClientBuffer>(*desktop_));
    } catch (const std::bad_alloc&) {
        client.Kill();
        return false;
    }
    LogLine("desktop-share: " + name_ + " shows the desktop to a viewer at " + client.PeerName());
    FireEvent(DS_SRV_EVT_CLIENT_READY);
    return true;
}

void DSServer::RemoveClient(DSClient& client) {
    // The frame store goes before the desktop it reads may go.
    client.SetBuffer(nullptr);
    std::lock_guard desktop_lock(desktop_lock_);
    std::unique_ptr<PeerEntry> removed;
    bool any_ready = false;
    {
        std::lock_guard lock(peers_lock_);
        const int index = FindByClient(client);
        if (index >= 0) {
            PeerEntry& entry = *peers_[index];
            ended_.push_back(std::move(entry.client));
            entry.ready = false;
            if (entry.remove_on_exit) {
                removed = std::move(peers_[index]);
                peers_.erase(peers_.begin() + index);
            }
        }
        any_ready = std::any_of(peers_.begin(), peers_.end(),
                                [](const auto& entry) { return entry->ready; });
    }
    no_clients_.notify_all();
    if (!any_ready) {
        desktop_.reset();
    }
    FireEvent(DS_SRV_EVT_CLIENT_REMOVED);
}

DSServer::Clients DSServer::ReadyClients() {
    Clients clients;
    std::lock_guard lock(peers_lock_);
    for (const auto& entry : peers_) {
        if (entry->client && entry->ready) {
            clients.push_back(entry->client);
        }
    }
    return clients;
}

void DSServer::TriggerUpdate() {
    std::lock_guard lock(desktop_lock_);
    if (desktop_) {
        desktop_->PostWakeUp();
    }
}

void DSServer::SetClipboardText(const std::string& text) {
    std::lock_guard lock(desktop_lock_);
    if (desktop_) {
        desktop_->SetClipboardText(text);
    }
}

void DSServer::ProcessUpdates() {
    for (const auto& client : ReadyClients()) {
        client->ProcessUpdates();
    }
}

void DSServer::AddChangedRect(const DSRect& rect) {
    for (const auto& client : ReadyClients()) {
        client->AddChangedRect(rect);
    }
}

void DSServer::AddChangedRegion(const DSRegion& region) {
    for (const auto& client : ReadyClients()) {
        client->AddChangedRegion(region);
    }
}

void DSServer::AddCopyHint(const DSRect& dest, int source_x, int source_y) {
    for (const auto& client : ReadyClients()) {
        client->AddCopyHint(dest, source_x, source_y);
    }
}

void DSServer::CursorMoved() {
    for (const auto& client : ReadyClients()) {
        client->CursorMoved();
    }
}

void DSServer::SendClipboardText(const std::string& text) {
    for (const auto& client : ReadyClients()) {
        client->SendClipboardText(text);
    }
}

void DSServer::ColourMapChanged() {
    for (const auto& client : ReadyClients()) {
        client->ColourMapChanged();
    }
}

}  // namespace torvex
