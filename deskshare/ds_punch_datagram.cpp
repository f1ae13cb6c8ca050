#include "deskshare/ds_punch_datagram.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace torvex {
namespace {

// The chain block both ends start every enciphered part from.
constexpr Blowfish::Block kChainBlock{0x74727678, 0x70756e63};

constexpr char kCheckKeyLabel[] = "torvex punch datagram check";

using Digest = std::array<uint8_t, 32>;

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void PutWord(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t GetWord(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

std::size_t Padded(std::size_t length) {
    return (length + 7) / 8 * 8;
}

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= a[i] ^ b[i];
    }
    return difference == 0;
}

}  // namespace

DSPunchCipher::DSPunchCipher(const std::string& session_key)
    : blowfish_(session_key.data(), session_key.size(), kChainBlock),
      mac_(KeyedHmacSha256(Bytes(session_key)).Of(Bytes(kCheckKeyLabel))) {}

void DSPunchCipher::Encipher(std::span<uint8_t> blocks) const {
    if (!blocks.empty()) {
        blowfish_.Encrypt(blocks.data(), blocks.size(), CIPHER_MODE_CBC);
    }
}

void DSPunchCipher::EncipherEach(std::span<const std::span<uint8_t>> parts) const {
    blowfish_.EncryptChains(parts);
}

void DSPunchCipher::Decipher(std::span<uint8_t> blocks) const {
    if (!blocks.empty()) {
        blowfish_.Decrypt(blocks.data(), blocks.size(), CIPHER_MODE_CBC);
    }
}

std::array<uint8_t, kPunchCheckSize> DSPunchCipher::Check(std::span<const uint8_t> bytes) const {
    std::array<uint8_t, kPunchCheckSize> check{};
    try {
        const Digest digest = mac_.Of(bytes);
        std::copy_n(digest.begin(), check.size(), check.begin());
    } catch (const std::runtime_error&) {
        // A check of zeros, which no datagram's check matches but by chance.
    }
    return check;
}

namespace {

// The datagram's header, then the check when there is a cipher, around the payload that is
// already in place, padded and enciphered.
std::size_t SealAround(const DSPunchHeader& header, std::size_t sealed_length,
                       const DSPunchCipher* cipher, DSPunchWire& wire) {
    const uint32_t words[] = {header.sequence, header.seconds,        header.microseconds,
                              header.type,     header.payload_length, header.transport_id};
    for (std::size_t i = 0; i < std::size(words); ++i) {
        PutWord(wire.data() + 4 * i, words[i]);
    }
    const std::size_t length = kPunchHeaderSize + sealed_length;
    if (cipher == nullptr) {
        return length;
    }
    cipher->Encipher(std::span(wire.data(), kPunchHeaderSize));
    const auto check = cipher->Check(std::span(wire.data(), length));
    std::copy(check.begin(), check.end(), wire.begin() + static_cast<std::ptrdiff_t>(length));
    return length + check.size();
}

// Copies the payload to where it goes and pads it; its length on the wire.
std::size_t PlacePayload(std::span<const uint8_t> payload, const DSPunchCipher* cipher,
                         uint8_t* at) {
    std::copy(payload.begin(), payload.end(), at);
    if (cipher == nullptr) {
        return payload.size();
    }
    const std::size_t padded = Padded(payload.size());
    std::fill(at + payload.size(), at + padded, 0);
    return padded;
}

}  // namespace

std::size_t EncodePunchDatagram(DSPunchHeader header, std::span<const uint8_t> payload,
                                const DSPunchCipher* cipher, DSPunchWire& wire) {
    payload = payload.first(std::min(payload.size(), kPunchMaxPayload));
    header.payload_length = static_cast<uint32_t>(payload.size());
    const std::size_t sealed = PlacePayload(payload, cipher, wire.data() + kPunchHeaderSize);
    if (cipher != nullptr) {
        cipher->Encipher(std::span(wire.data() + kPunchHeaderSize, sealed));
    }
    return SealAround(header, sealed, cipher, wire);
}

void DSPunchPayloads::Prepare(std::span<const uint8_t> data, std::size_t offset,
                              const DSPunchCipher* cipher) {
    first_ = offset;
    count_ = 0;
    std::array<std::span<uint8_t>, kAhead> parts;
    for (; count_ < kAhead && offset < data.size(); ++count_, offset += kPunchMaxPayload) {
        const auto chunk = data.subspan(offset, std::min(kPunchMaxPayload, data.size() - offset));
        lengths_[count_] = chunk.size();
        uint8_t* const at = wires_[count_].data() + kPunchHeaderSize;
        parts[count_] = std::span(at, PlacePayload(chunk, cipher, at));
    }
    if (cipher != nullptr) {
        cipher->EncipherEach(std::span(parts.data(), count_));
    }
}

bool DSPunchPayloads::Holds(std::size_t offset) const {
    return offset >= first_ && offset < first_ + count_ * kPunchMaxPayload &&
           (offset - first_) % kPunchMaxPayload == 0;
}

std::span<const uint8_t> DSPunchPayloads::Seal(DSPunchHeader header, std::size_t offset,
                                               const DSPunchCipher* cipher) {
    const std::size_t index = (offset - first_) / kPunchMaxPayload;
    header.payload_length = static_cast<uint32_t>(lengths_[index]);
    const std::size_t sealed = cipher != nullptr ? Padded(lengths_[index]) : lengths_[index];
    DSPunchWire& wire = wires_[index];
    return std::span(wire).first(SealAround(header, sealed, cipher, wire));
}

std::optional<DSPunchDatagram> DecodePunchDatagram(std::span<uint8_t> received,
                                                   const DSPunchCipher* cipher) {
    std::span<uint8_t> body = received;
    if (cipher != nullptr) {
        if (received.size() < kPunchHeaderSize + kPunchCheckSize) {
            return std::nullopt;
        }
        body = received.first(received.size() - kPunchCheckSize);
        if (body.size() % 8 != 0 || body.size() > kPunchHeaderSize + kPunchMaxPayload ||
            !SameBytes(cipher->Check(body), received.last(kPunchCheckSize))) {
            return std::nullopt;
        }
        cipher->Decipher(body.first(kPunchHeaderSize));
        cipher->Decipher(body.subspan(kPunchHeaderSize));
    } else if (received.size() < kPunchHeaderSize) {
        return std::nullopt;
    }
    DSPunchDatagram datagram;
    const uint8_t* at = body.data();
    datagram.header = DSPunchHeader{GetWord(at),      GetWord(at + 4),  GetWord(at + 8),
                                    GetWord(at + 12), GetWord(at + 16), GetWord(at + 20)};
    const std::size_t carried = body.size() - kPunchHeaderSize;
    if (datagram.header.payload_length > std::min(carried, kPunchMaxPayload)) {
        return std::nullopt;
    }
    datagram.payload = body.subspan(kPunchHeaderSize, datagram.header.payload_length);
    return datagram;
}

}  // namespace torvex
