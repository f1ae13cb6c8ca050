/*
 * Fills eight bytes from the kernel's random source, tops up whatever it did not deliver from
 * std::random_device, and returns them as hexadecimal text.
 */
#include "foundation/session_key.h"

#include <sys/random.h>

#include <cstddef>
#include <cstdint>
#include <random>

#include "foundation/hex_text.h"

namespace torvex {

std::string NewSessionKey() {
    uint8_t bytes[8] = {};
    std::size_t filled = 0;
    while (filled < sizeof(bytes)) {
        // getrandom may deliver fewer bytes than asked for, so each call continues behind those
        // already filled.
        const ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Without the system call the library's own source of random numbers serves.
    std::random_device random;
    for (; filled < sizeof(bytes); ++filled) {
        bytes[filled] = static_cast<uint8_t>(random());
    }
    char text[sizeof(bytes) * 2 + 1] = {};
    BytesToHex(bytes, sizeof(bytes), text);
    return text;
}

}  // namespace torvex
