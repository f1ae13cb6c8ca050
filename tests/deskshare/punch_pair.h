#pragma once

#include <memory>
#include <string>

#include "deskshare/ds_listener.h"
#include "deskshare/ds_punch_transport.h"
#include "deskshare/ds_udp_socket.h"
#include "tests/deskshare/ds_test_server.h"
#include "tests/support/shuffling_udp_relay.h"

namespace torvex::test {

// The two ends of a desktop share over the hole-punching transport, on loopback: the viewer's
// transport on 127.77.44.1 with its outgoing socket, the sharing side's on 127.77.44.2 with its
// listener and the peer socket that the viewer's connect turns into a connection. With a policy
// every datagram passes a relay on 127.77.44.3 that applies it.
struct PunchPair {
    static constexpr const char* kKey = "k3y-of-16-chars!";
    static constexpr const char* kViewerIp = "127.77.44.1";
    static constexpr const char* kShareIp = "127.77.44.2";
    static constexpr const char* kRelayIp = "127.77.44.3";

    // Declared first, gone last: the transports may still send through it while they stop.
    std::unique_ptr<ShufflingUdpRelay> relay;
    DSPunchTransport viewer_transport{kViewerIp};
    DSPunchTransport share_transport{kShareIp};
    RecordingServer server;
    std::unique_ptr<DSListener> listener;
    std::unique_ptr<DSUdpSocket> share_socket;
    std::unique_ptr<DSUdpSocket> viewer_socket;

    // Both transports running and keyed, the sharing side listening and expecting the viewer;
    // false when any of it fails.
    bool Prepare(ShufflingUdpRelay::Policy policy = nullptr) {
        viewer_transport.SetCipherKey(kKey);
        share_transport.SetCipherKey(kKey);
        listener = std::make_unique<DSListener>(1, 0, share_transport);
        if (!viewer_transport.Start(0, 0) || !listener->Start(server, 0)) {
            return false;
        }
        std::string share_sees = kViewerIp;
        uint16_t share_sees_port = viewer_transport.LocalPort();
        viewer_sees = kShareIp;
        viewer_sees_port = share_transport.LocalPort();
        if (policy) {
            relay = std::make_unique<ShufflingUdpRelay>(kRelayIp, kViewerIp,
                                                        viewer_transport.LocalPort(), kShareIp,
                                                        share_transport.LocalPort(), policy);
            if (!relay->IsOpen()) {
                return false;
            }
            share_sees = viewer_sees = kRelayIp;
            share_sees_port = relay->PortFacingB();
            viewer_sees_port = relay->PortFacingA();
        }
        share_socket =
            std::make_unique<DSUdpSocket>(share_transport, share_sees, share_sees_port, 0, 0);
        viewer_socket = std::make_unique<DSUdpSocket>(viewer_transport, 0, 0);
        return viewer_socket->Bind(viewer_transport.LocalPort(), false);
    }

    // Prepare, then the viewer connects and the server receives the sharing side's socket.
    bool Connect(ShufflingUdpRelay::Policy policy = nullptr) {
        return Prepare(std::move(policy)) &&
               viewer_socket->Connect(viewer_sees, viewer_sees_port) &&
               server.WaitForConnection(0) == share_socket.get();
    }

    std::string viewer_sees;
    uint16_t viewer_sees_port = 0;
};

}  // namespace torvex::test
