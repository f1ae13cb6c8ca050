#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "foundation/blowfish.h"
#include "foundation/keyed_hmac_sha256.h"

namespace torvex {

enum DSPunchType : uint32_t {
    PUNCH_ACK = 199,
    PUNCH_DATA = 200,
    PUNCH_PUNCH = 201,
    PUNCH_CLOSE = 202,
    PUNCH_CONNECT = 203,
    PUNCH_WAKE = 204,
};

// The header of every datagram of the hole-punching transport: six 32-bit little-endian words.
struct DSPunchHeader {
    uint32_t sequence = 0;
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    uint32_t type = 0;
    uint32_t payload_length = 0;
    uint32_t transport_id = 0;
};

constexpr std::size_t kPunchHeaderSize = 24;
constexpr std::size_t kPunchMaxPayload = 1416;
// The keyed check that follows every enciphered datagram.
constexpr std::size_t kPunchCheckSize = 16;
// The longest datagram either end sends: an enciphered full chunk and its check.
constexpr std::size_t kPunchMaxWire = kPunchHeaderSize + kPunchMaxPayload + kPunchCheckSize;

using DSPunchWire = std::array<uint8_t, kPunchMaxWire>;

// The session key's two uses on the transport: Blowfish in CBC mode for the header and the
// payload, and an HMAC-SHA-256 check (cut to 16 bytes) over everything enciphered, under a key
// derived from the session key. Only a datagram whose check holds is believed. Both keys'
// schedules are made once, with the cipher; the check is libcrypto's SHA-256. Any thread.
class DSPunchCipher {
public:
    // Throws BlowfishError for an empty key, std::runtime_error when libcrypto fails.
    explicit DSPunchCipher(const std::string& session_key);

    void Encipher(std::span<uint8_t> blocks) const;
    // Each part on a chain of its own, as Encipher does, several side by side.
    void EncipherEach(std::span<const std::span<uint8_t>> parts) const;
    void Decipher(std::span<uint8_t> blocks) const;
    std::array<uint8_t, kPunchCheckSize> Check(std::span<const uint8_t> bytes) const;

private:
    Blowfish blowfish_;
    KeyedHmacSha256 mac_;
};

// A datagram as received: its header and a view of its payload inside the receive buffer.
struct DSPunchDatagram {
    DSPunchHeader header;
    std::span<const uint8_t> payload;
};

// Writes a datagram into wire and returns its length. With a cipher the payload is padded to
// a multiple of 8, header and payload are enciphered separately and the check follows. The
// payload must not exceed kPunchMaxPayload; its length goes into the header.
std::size_t EncodePunchDatagram(DSPunchHeader header, std::span<const uint8_t> payload,
                                const DSPunchCipher* cipher, DSPunchWire& wire);

// The payloads of a few consecutive chunks of a send, padded and enciphered in place in their
// datagrams before these go: the cipher then works on several chains at once, and a chunk sent
// again is neither enciphered nor copied again.
class DSPunchPayloads {
public:
    static constexpr std::size_t kAhead = 4;

    // The chunks of kPunchMaxPayload bytes of data from offset on (offset is one's start), up
    // to kAhead of them, ready to go.
    void Prepare(std::span<const uint8_t> data, std::size_t offset, const DSPunchCipher* cipher);
    bool Holds(std::size_t offset) const;
    // The datagram of the prepared chunk at offset under header, as EncodePunchDatagram writes
    // it; valid until the next Seal of that chunk or the next Prepare.
    std::span<const uint8_t> Seal(DSPunchHeader header, std::size_t offset,
                                  const DSPunchCipher* cipher);

private:
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    std::array<std::size_t, kAhead> lengths_{};
    std::array<DSPunchWire, kAhead> wires_;
};

// Reads a received datagram, deciphering it in place. Nothing when it is shorter than a
// header, fails its check, cannot be deciphered, or claims more payload than it carries or
// than a chunk holds.
std::optional<DSPunchDatagram> DecodePunchDatagram(std::span<uint8_t> received,
                                                   const DSPunchCipher* cipher);

}  // namespace torvex
