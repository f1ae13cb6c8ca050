// Feeds datagrams of the desktop-sharing UDP transport to its reader: in clear, keyed as they
// arrive (where the check turns nearly all away), and keyed with a valid check appended, so
// that deciphering and the header's length rules see every input too.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "deskshare/ds_punch_datagram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const torvex::DSPunchCipher cipher("0123456789ABCDEF");
    std::vector<uint8_t> copy(data, data + size);
    static_cast<void>(torvex::DecodePunchDatagram(copy, nullptr));
    copy.assign(data, data + size);
    static_cast<void>(torvex::DecodePunchDatagram(copy, &cipher));

    copy.assign(data, data + size);
    const auto check = cipher.Check(copy);
    copy.insert(copy.end(), check.begin(), check.end());
    if (const auto datagram = torvex::DecodePunchDatagram(copy, &cipher)) {
        volatile uint8_t sum = 0;
        for (const uint8_t byte : datagram->payload) {
            sum = static_cast<uint8_t>(sum + byte);
        }
    }
    return 0;
}
