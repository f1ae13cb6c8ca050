#pragma once

namespace torvex::platform {

// Gives libsrtp its AES-128 counter mode and HMAC-SHA1 over libcrypto. Each session key's
// schedule, and HMAC's hashed key blocks, are made when libsrtp sets the key and kept for every
// packet, where the library as Debian builds it sets up a new cipher and digest context of its
// own for each one. libsrtp still does all of SRTP itself: keys, indexes, replay and packets.
// Call once, after srtp_init(). False when libsrtp refused them, having run its own tests on
// them; its own primitives then stay.
bool UseLibcryptoForSrtp();

}  // namespace torvex::platform
