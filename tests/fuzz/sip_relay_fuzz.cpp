// A datagram reaching the peer agent's transport through the relay hook: its stamp taken off when
// it comes from the relay server, deciphered with the own key, its NOTIFY ports filled in and
// noted. The input goes in as it came and enciphered, so that the deciphered text is the input
// itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/sip_relay.h"

namespace {

constexpr char kOwnKey[] = "0123456789ABCDEF";

void Filter(torvex::SipRelay& relay, std::string datagram, int port) {
    datagram.resize(datagram.size() - datagram.size() % 8);
    auto length = static_cast<int32_t>(datagram.size());
    std::string source = "127.77.0.1";
    relay.FilterIncoming(datagram.data(), length, source, port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    torvex::SipRelay relay;
    relay.SetServers("127.77.0.1", "127.77.0.1");
    relay.SetOwnKey(kOwnKey);
    relay.SetOwnLogin("ME");
    relay.SetSessionId("S");
    // From a peer, and from the relay server behind a stamp of the relay key.
    for (int port : {5062, torvex::kSipRelayServerPort}) {
        Filter(relay, text, port);
        Filter(relay, torvex::SipRelay::EncipherMessage(text, kOwnKey), port);
        Filter(relay,
               torvex::SipRelay::EncipherMessage(text.substr(0, 24), torvex::kDefaultRelayKey) +
                   torvex::SipRelay::EncipherMessage(text, kOwnKey),
               port);
    }
    torvex::SipRelay::ExtractUser(text, "From:");
    torvex::SipRelay::ExtractUser(text, "To:");
    return 0;
}
