// A datagram reaching the peer agent's transport through the relay hook: deciphered with the own
// key, its NOTIFY ports filled in and noted. The input goes in as it came and enciphered, so that
// the deciphered text is the input itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/sip_relay.h"

namespace {

constexpr char kOwnKey[] = "0123456789ABCDEF";

void Filter(torvex::SipRelay& relay, std::string datagram) {
    datagram.resize(datagram.size() - datagram.size() % 8);
    relay.FilterIncoming(datagram.data(), static_cast<int32_t>(datagram.size()), "127.77.0.2",
                         5062);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    torvex::SipRelay relay;
    relay.SetOwnKey(kOwnKey);
    relay.SetOwnLogin("ME");
    Filter(relay, text);
    Filter(relay, torvex::SipRelay::EncipherMessage(text, kOwnKey));
    torvex::SipRelay::ExtractUser(text, "From:");
    torvex::SipRelay::ExtractUser(text, "To:");
    return 0;
}
