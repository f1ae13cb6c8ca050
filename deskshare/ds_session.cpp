#include "deskshare/ds_session.h"

#include <utility>

#include "deskshare/ds_punch_transport.h"
#include "deskshare/ds_server.h"
#include "deskshare/ds_viewer_connection.h"
#include "deskshare/share_commands.h"

namespace torvex {

DSSession::DSSession(Host& host, std::string peer_id, int32_t mode, bool requester, uint32_t number)
    : host_(host),
      peer_id_(std::move(peer_id)),
      mode_(mode),
      requester_(requester),
      number_(number) {}

DSSession::~DSSession() {
    Stop();
}

void DSSession::SetOwnAddress(const std::string& ip, uint32_t port) {
    own_ip_ = ip;
    own_port_ = port;
}

void DSSession::SetPeerAddress(const std::string& ip, uint32_t port) {
    peer_ip_ = ip;
    peer_port_ = port;
}

void DSSession::Start() {
    if (!thread_.joinable() && !stopping_) {
        thread_ = std::thread([this] { Run(); });
    }
}

void DSSession::Stop() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        if (viewer_) {
            viewer_->Stop();
        }
    }
    stop_asked_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void DSSession::Run() {
    if (mode_ == DS_MODE_SHARE && !stopping_) {
        Share();
    } else if (mode_ == DS_MODE_VIEW && !stopping_) {
        View();
    }
    std::unique_lock lock(lock_);
    stop_asked_.wait(lock, [this] { return stopping_.load(); });
    lock.unlock();
    TearDown();
}

void DSSession::Share() {
    transport_ = std::make_unique<DSPunchTransport>(own_ip_);
    transport_->SetCipherKey(key_);
    desktop_ = host_.MakeSharedDesktop();
    if (!desktop_) {
        OnEvent(DS_SRV_EVT_DISPLAY_UNSUPPORTED);
        return;
    }
    server_ = std::make_unique<DSServer>(*desktop_, *transport_);
    server_->SetName(kServerName);
    server_->SetDisplaySettings(host_.SharingDisplaySettings());
    server_->SetListenParams(DSServer::kModeUdp, own_ip_, own_port_);
    server_->AddPeer(peer_ip_, peer_port_, choice_ == DS_CHOICE_SHAREMODE, 0);
    server_->AddListener(this);
    if (!server_->Listen(true)) {
        OnEvent(DS_SRV_EVT_STOPPED_LISTENING);
    }
}

void DSSession::View() {
    transport_ = std::make_unique<DSPunchTransport>(own_ip_);
    transport_->SetCipherKey(key_);
    if (!transport_->Start(own_port_, 0)) {
        OnEvent(DSViewerConnection::kEventFailed);
        return;
    }
    DSViewerConnection* viewer = nullptr;
    {
        std::lock_guard lock(lock_);
        if (stopping_) {
            return;
        }
        viewer_ = std::make_unique<DSViewerConnection>(
            [this](platform::ViewerWindow::Listener& listener, platform::ViewerFrame& frame) {
                return host_.MakeViewerWindow(listener, frame);
            });
        viewer = viewer_.get();
    }
    viewer->Configure(ViewerOptions{}, transport_->LocalPort(), peer_ip_, peer_port_,
                      DSViewerConnection::kTransportUdp, transport_.get());
    viewer->AddListener(this);
    // A handshake that fails reports nothing itself: the session ends as the viewer does.
    if (viewer->Run(0, 0) != DSViewerConnection::kRunOk) {
        OnEvent(DSViewerConnection::kEventFailed);
    }
}

void DSSession::TearDown() {
    std::unique_ptr<DSViewerConnection> viewer;
    {
        std::lock_guard lock(lock_);
        viewer = std::move(viewer_);
    }
    viewer.reset();
    if (server_) {
        server_->Stop();
        server_.reset();
    }
    desktop_.reset();
    if (transport_) {
        transport_->Stop();
        transport_.reset();
    }
}

void DSSession::OnEvent(int32_t code) {
    if (stopping_) {
        return;
    }
    if (mode_ == DS_MODE_VIEW && code == DSViewerConnection::kEventWindow) {
        // Told on the session's thread, from the viewer's Run: the viewer stays while it runs.
        host_.Post(std::make_unique<DesktopShareWindowCommand>(peer_id_, viewer_->Window()));
        return;
    }
    if (code == DS_SRV_EVT_STOPPED_LISTENING || code == DS_SRV_EVT_CLIENT_REMOVED ||
        code == DS_SRV_EVT_DISPLAY_UNSUPPORTED) {
        host_.Post(std::make_unique<DesktopShareClosedCommand>(peer_id_, number_));
    }
}

}  // namespace torvex
