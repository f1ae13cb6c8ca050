#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "deskshare/ds_event_listener.h"
#include "deskshare/ds_punch_transport.h"
#include "deskshare/ds_server.h"
#include "deskshare/ds_tcp_socket.h"
#include "deskshare/ds_udp_socket.h"
#include "platform/headless/memory_desktop.h"
#include "tests/deskshare/private_network.h"
#include "tests/support/scripted_viewer.h"

// A screen in memory shared by the program's screen server, for the tests of the server and of
// the viewer.
namespace torvex::share_test {

using namespace std::chrono_literals;
using test::ScriptedViewer;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr DSRect kScreen{0, 0, kWidth, kHeight};
constexpr uint32_t kBackdrop = 0x3A6EA5;
constexpr const char* kKey = "k3y-of-16-chars!";
constexpr const char* kShareIp = "127.77.46.2";
constexpr const char* kViewerIp = "127.77.46.1";
constexpr const char* kOtherViewerIp = "127.77.46.3";
// Inside a private network the TCP viewers connect from the loopback address.
constexpr const char* kTcpViewerIp = "127.0.0.1";

// Records the server's event codes.
class Events : public DSEventListener {
public:
    void OnEvent(int32_t code) override {
        {
            std::lock_guard lock(lock_);
            codes_.push_back(code);
        }
        changed_.notify_all();
    }
    std::vector<int32_t> Codes() {
        std::lock_guard lock(lock_);
        return codes_;
    }
    // Waits until the code has come count times.
    bool WaitFor(int32_t code, long count = 1) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(
            lock, 10s, [&] { return std::count(codes_.begin(), codes_.end(), code) >= count; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<int32_t> codes_;
};

// A screen in memory shared by a server, over TCP or over the UDP transport, and the viewers
// that connect to it.
struct ShareRig {
    explicit ShareRig(bool udp_mode) : udp(udp_mode) {
        screen.FillRect({0, 0, kWidth, kHeight}, kBackdrop);
        screen.FillRect({10, 10, 60, 50}, 0xFFFFFF);
        for (int x = 12; x < 58; x += 3) {
            screen.FillRect({x, 20 + x % 7, x + 2, 30 + x % 11}, 0x102030 * (x % 5));
        }
        share_transport.SetCipherKey(kKey);
        server->AddListener(&events);
    }

    bool Listen() {
        return server->SetListenParams(udp ? DSServer::kModeUdp : DSServer::kModeTcp, kShareIp,
                                       0) &&
               server->Listen(true);
    }

    // Makes the viewer's side known to the server as a permitted peer.
    uint32_t AddViewerPeer(bool control, uint32_t peer_id = 0, const char* ip = kViewerIp) {
        if (!udp) {
            return server->AddPeer(kTcpViewerIp, 0, control, peer_id);
        }
        auto& transport = *viewer_transports.emplace_back(std::make_unique<DSPunchTransport>(ip));
        transport.SetCipherKey(kKey);
        transport.Start(0, peer_id);
        return server->AddPeer(ip, transport.LocalPort(), control, peer_id);
    }

    // A viewer connected from the last peer added; its first message is the ServerInit.
    std::unique_ptr<ScriptedViewer> Connect() {
        std::unique_ptr<DSSocket> socket;
        if (udp) {
            DSPunchTransport& transport = *viewer_transports.back();
            socket = std::make_unique<DSUdpSocket>(transport, 0, 0);
            // The transport answers a connect to nobody too: that it was taken shows in the
            // ServerInit.
            if (!socket->Bind(transport.LocalPort(), false) ||
                !socket->Connect(kShareIp, share_transport.LocalPort())) {
                return nullptr;
            }
        } else {
            socket = std::make_unique<DSTcpSocket>();
            if (!socket->Create() || !socket->Connect(kTcpViewerIp, server->TcpPort())) {
                return nullptr;
            }
        }
        return std::make_unique<ScriptedViewer>(std::move(socket), PixelFormat::TrueColour32());
    }

    // Listening with one permitted peer, whose viewer has connected; null when it could not.
    std::unique_ptr<ScriptedViewer> ListenAndConnect(bool control) {
        if (!Listen() || AddViewerPeer(control) != DSServer::kOk) {
            return nullptr;
        }
        return Connect();
    }

    // The whole screen as the viewer decoded it equals the screen.
    ::testing::AssertionResult ViewerSeesTheScreen(ScriptedViewer& viewer) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (viewer.Pixel(x, y) != screen.Pixel(x, y)) {
                    return ::testing::AssertionFailure() << "differs at " << x << "," << y;
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    const bool udp;
    platform::MemoryDesktop screen{platform::MemoryDesktop::TrueColourLayout(kWidth, kHeight)};
    DSPunchTransport share_transport{kShareIp};
    std::vector<std::unique_ptr<DSPunchTransport>> viewer_transports;
    Events events;
    std::unique_ptr<DSServer> server = std::make_unique<DSServer>(screen, share_transport);
};

// Runs body with a rig over the UDP transport (udp) or over loopback TCP inside a private network;
// false when that network cannot be made (it needs root).
inline bool ShareOver(bool udp, const std::function<void(ShareRig&)>& body) {
    if (udp) {
        ShareRig rig(true);
        body(rig);
        return true;
    }
    return test::RunInPrivateNetwork([&] {
        ShareRig rig(false);
        body(rig);
    });
}

}  // namespace torvex::share_test
