/*
 * Turns a STUN message record into bytes and back, and supplies the random ids, ports and server
 * addresses that go with it. Encode writes a record through a Writer in one fixed order of
 * attributes and fills in the length last. Parse checks the header, then walks the attributes;
 * ReadAttribute finds the record's fields for a type and passes the value to a reader that checks
 * its size. Addresses and ports are in host order in the record and big-endian on the wire. The
 * random numbers come from one generator shared by the whole process.
 */
#include "net/stun_codec.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

#include "foundation/text_helpers.h"
#include "net/udp_datagram.h"
#include "platform/log.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace torvex {
namespace {

using Bytes = std::span<const uint8_t>;

// An attribute starts with a 16-bit type and a 16-bit length; the length covers the value alone.
constexpr std::size_t kAttributeHeader = 4;
constexpr std::size_t kAddressValue = 8;
constexpr std::size_t kIntegrityValue = 20;
constexpr std::size_t kErrorValueLimit = 262;
constexpr std::size_t kUnknownValueLimit = 18;
constexpr std::size_t kHostTextLimit = 511;
constexpr uint32_t kLoopback = 0x7F000001;

// Big-endian. The caller must have checked that at + 1 lies inside data; the bytes 0x0D 0x96 give
// 3478.
uint16_t Read16(Bytes data, std::size_t at) {
    return static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
}

uint32_t Read32(Bytes data, std::size_t at) {
    return static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
           static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3];
}

// Writes big-endian fields and remembers when the buffer ran out instead of writing past it.
class Writer {
public:
    explicit Writer(std::span<uint8_t> buffer) : buffer_(buffer) {}

    // Once the buffer is full, further bytes are dropped and at_ stays at its size. Encode can
    // therefore write without checks and ask Overflow once at the end.
    void Put8(uint8_t value) {
        if (at_ >= buffer_.size()) {
            overflow_ = true;
            return;
        }
        buffer_[at_++] = value;
    }
    void Put16(uint16_t value) {
        Put8(static_cast<uint8_t>(value >> 8));
        Put8(static_cast<uint8_t>(value));
    }
    void Put32(uint32_t value) {
        Put16(static_cast<uint16_t>(value >> 16));
        Put16(static_cast<uint16_t>(value));
    }
    void PutBytes(std::string_view bytes) {
        for (char byte : bytes) {
            Put8(static_cast<uint8_t>(byte));
        }
    }
    // Overwrites bytes already written, without moving at_; Encode uses it to fill in the message
    // length.
    void Set16(std::size_t at, uint16_t value) {
        if (at + 1 < buffer_.size()) {
            buffer_[at] = static_cast<uint8_t>(value >> 8);
            buffer_[at + 1] = static_cast<uint8_t>(value);
        }
    }

    std::size_t Length() const { return at_; }
    bool Overflow() const { return overflow_; }

private:
    std::span<uint8_t> buffer_;
    std::size_t at_ = 0;
    bool overflow_ = false;
};

// Writes 12 bytes: a 4-byte header, a zero byte, the family, the port and the address. The
// attribute's own pad and family are not used, so encoding a parsed attribute need not give back
// the same bytes.
void EncodeAddress(Writer& out, uint16_t type, const StunAddressAttribute& attribute,
                   const char* name, bool verbose) {
    if (verbose) {
        LogLine(std::string("Encoding ") + name + ": " + StunEndpointText(attribute.endpoint));
    }
    out.Put16(type);
    out.Put16(kAddressValue);
    out.Put8(0);
    out.Put8(kStunFamilyIpv4);
    out.Put16(attribute.endpoint.port);
    out.Put32(attribute.endpoint.address);
}

// No padding is added here. The caller brings a text whose length is a multiple of four if
// ReadString is to accept the result.
void EncodeString(Writer& out, uint16_t type, const std::string& text, const char* name,
                  bool verbose) {
    if (verbose) {
        LogLine(std::string("Encoding ") + name + ": " + text);
    }
    out.Put16(type);
    out.Put16(static_cast<uint16_t>(text.size()));
    out.PutBytes(text);
}

// The value checks. Each returns false after its own diagnostic; the caller adds which
// attribute failed.

bool ReadAddress(Bytes value, StunAddressAttribute& attribute) {
    // Offsets 0 to 7 are read below, so the size must be exactly 8.
    if (value.size() != kAddressValue) {
        LogLine("hdrLen wrong for Address");
        return false;
    }
    attribute.pad = value[0];
    attribute.family = value[1];
    if (attribute.family != kStunFamilyIpv4) {
        LogLine(attribute.family == 2 ? std::string("ipv6 not supported")
                                      : "bad address family: " + std::to_string(attribute.family));
        return false;
    }
    attribute.endpoint.port = Read16(value, 2);
    attribute.endpoint.address = Read32(value, 4);
    return true;
}

bool ReadString(Bytes value, std::string& text) {
    if (value.size() >= kStunMaxString) {
        LogLine("String is too large");
        return false;
    }
    // Parse steps by the stated length without skipping padding, so a string must end on a
    // four-byte boundary by itself. An empty value passes.
    if (value.size() % 4 != 0) {
        LogLine("Bad length string " + std::to_string(value.size()));
        return false;
    }
    text.assign(value.begin(), value.end());
    return true;
}

bool ReadChangeRequest(Bytes value, uint32_t& flags) {
    if (value.size() != 4) {
        LogLine("hdr length = " + std::to_string(value.size()) + " expecting 4");
        LogLine("Incorrect size for ChangeRequest");
        return false;
    }
    flags = Read32(value, 0);
    return true;
}

bool ReadIntegrity(Bytes value, std::array<uint8_t, 20>& integrity) {
    if (value.size() != kIntegrityValue) {
        LogLine("MessageIntegrity must be 20 bytes");
        return false;
    }
    std::copy(value.begin(), value.end(), integrity.begin());
    return true;
}

bool ReadError(Bytes value, StunErrorAttribute& error) {
    // Together with the check below this lets through 4 to 261 bytes, so the reason has 0 to 257
    // characters.
    if (value.size() >= kErrorValueLimit) {
        LogLine("head on Error too large");
        return false;
    }
    // Padding, class and number must be there before a reason can follow.
    if (value.size() < 4) {
        return false;
    }
    error.pad = Read16(value, 0);
    error.error_class = value[2];
    error.number = value[3];
    error.reason.assign(value.begin() + 4, value.end());
    return true;
}

bool ReadUnknown(Bytes value, std::vector<uint16_t>& types) {
    // Passes 0, 4, 8, 12 or 16 bytes, hence an even number of types and eight at most. It also
    // keeps the second byte of each pair read below inside the value.
    if (value.size() >= kUnknownValueLimit || value.size() % 4 != 0) {
        return false;
    }
    // A repeated attribute replaces the earlier one, as every other attribute does; appending
    // would pass the record's limit.
    types.clear();
    for (std::size_t at = 0; at < value.size(); at += 2) {
        types.push_back(Read16(value, at));
    }
    return true;
}

// kStored and kSkipped let Parse go on; kFailed ends the whole message.
enum class AttributeResult { kStored, kFailed, kSkipped };

// Names the flag and the field of a record by member pointers, so that one piece of code in
// ReadAttribute serves the seven address attributes.
struct AddressSlot {
    const char* name;
    bool StunRecord::*has;
    StunAddressAttribute StunRecord::*attribute;
    bool traced;
};

// Returns false and leaves slot alone when the type is no address; ReadAttribute then tries the
// string types.
bool FindAddressSlot(uint16_t type, AddressSlot& slot) {
    switch (type) {
        case kStunMappedAddress:
            slot = {"MappedAddress", &StunRecord::has_mapped_address, &StunRecord::mapped_address,
                    true};
            return true;
        case kStunResponseAddress:
            slot = {"ResponseAddress", &StunRecord::has_response_address,
                    &StunRecord::response_address, true};
            return true;
        case kStunSourceAddress:
            slot = {"SourceAddress", &StunRecord::has_source_address, &StunRecord::source_address,
                    true};
            return true;
        case kStunChangedAddress:
            slot = {"ChangedAddress", &StunRecord::has_changed_address,
                    &StunRecord::changed_address, true};
            return true;
        case kStunReflectedFrom:
            slot = {"ReflectedFrom", &StunRecord::has_reflected_from, &StunRecord::reflected_from,
                    false};
            return true;
        case kStunXorMappedAddress:
            // Kept as it came: nothing here undoes the XOR.
            slot = {"XorMappedAddress", &StunRecord::has_xor_mapped_address,
                    &StunRecord::xor_mapped_address, true};
            return true;
        case kStunSecondaryAddress:
            slot = {"secondaryAddress", &StunRecord::has_secondary_address,
                    &StunRecord::secondary_address, true};
            return true;
        default:
            return false;
    }
}

struct StringSlot {
    const char* name;
    bool StunRecord::*has;
    std::string StunRecord::*text;
};

bool FindStringSlot(uint16_t type, StringSlot& slot) {
    switch (type) {
        case kStunUsername:
            slot = {"Username", &StunRecord::has_username, &StunRecord::username};
            return true;
        case kStunPassword:
            slot = {"Password", &StunRecord::has_password, &StunRecord::password};
            return true;
        case kStunServerName:
            slot = {"ServerName", &StunRecord::has_server_name, &StunRecord::server_name};
            return true;
        default:
            return false;
    }
}

AttributeResult Failed(const char* name) {
    LogLine(std::string("problem parsing ") + name);
    return AttributeResult::kFailed;
}

// Tries the address types, then the strings, then the single cases. The has flag is set before the
// value is checked, so after a failure it can stand beside a half-filled field; the record is to
// be used only when Parse returned true.
AttributeResult ReadAttribute(uint16_t type, Bytes value, StunRecord& record, bool verbose) {
    AddressSlot address;
    if (FindAddressSlot(type, address)) {
        record.*address.has = true;
        if (!ReadAddress(value, record.*address.attribute)) {
            return Failed(address.name);
        }
        if (verbose && address.traced) {
            LogLine(std::string(address.name) + " = " +
                    StunEndpointText((record.*address.attribute).endpoint));
        }
        return AttributeResult::kStored;
    }
    StringSlot string;
    if (FindStringSlot(type, string)) {
        record.*string.has = true;
        if (!ReadString(value, record.*string.text)) {
            return Failed(string.name);
        }
        if (verbose) {
            LogLine(std::string(string.name) + " = " + record.*string.text);
        }
        return AttributeResult::kStored;
    }
    switch (type) {
        case kStunChangeRequest:
            record.has_change_request = true;
            if (!ReadChangeRequest(value, record.change_request)) {
                return Failed("ChangeRequest");
            }
            if (verbose) {
                LogLine("ChangeRequest = " + std::to_string(record.change_request));
            }
            return AttributeResult::kStored;
        case kStunMessageIntegrity:
            record.has_message_integrity = true;
            if (!ReadIntegrity(value, record.message_integrity)) {
                return Failed("MessageIntegrity");
            }
            return AttributeResult::kStored;
        case kStunErrorCode:
            record.has_error_code = true;
            if (!ReadError(value, record.error_code)) {
                return Failed("ErrorCode");
            }
            if (verbose) {
                LogLine(
                    "ErrorCode = " +
                    std::to_string(record.error_code.error_class * 100 + record.error_code.number) +
                    " " + record.error_code.reason);
            }
            return AttributeResult::kStored;
        case kStunUnknownAttributes:
            record.has_unknown_attributes = true;
            if (!ReadUnknown(value, record.unknown_attributes)) {
                return Failed("UnknownAttribute");
            }
            return AttributeResult::kStored;
        case kStunXorOnly:
            // The presence alone is the information: the value is not looked at, whatever its
            // length.
            record.xor_only = true;
            if (verbose) {
                LogLine("xorOnly = true");
            }
            return AttributeResult::kStored;
        default:
            if (verbose) {
                LogLine("Unknown attribute: " + std::to_string(type));
            }
            // Types up to 0x7FFF must be understood (RFC 3489); higher ones are optional.
            return type <= 0x7FFF ? AttributeResult::kFailed : AttributeResult::kSkipped;
    }
}

// Seeds Random. The low 32 bits are kept, the part that changes fastest.
uint32_t TimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<uint32_t>(__rdtsc());
#else
    return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

}  // namespace

// The address is in host order, with the first part in the top byte: 0x7F000001 gives 127.0.0.1.
std::string StunAddressText(uint32_t address) {
    return Format("%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
}

std::string StunEndpointText(const StunEndpoint& endpoint) {
    return StunAddressText(endpoint.address) + ":" + std::to_string(endpoint.port);
}

void StunCodec::BuildBindingRequest(StunRecord& record, std::string_view user_name,
                                    bool change_port, bool change_address, int test_number) {
    // Clears fields left from an earlier use, since Encode writes whatever has its flag set.
    record = StunRecord{};
    record.message_type = kStunBindingRequest;
    for (std::size_t word = 0; word < 4; ++word) {
        const uint32_t value = Random();
        for (std::size_t byte = 0; byte < 4; ++byte) {
            record.id[word * 4 + byte] = static_cast<uint8_t>(value >> (8 * byte));
        }
    }
    // Marks the id with the test, leaving 15 random bytes; 0 keeps the random first byte.
    if (test_number != 0) {
        record.id[0] = static_cast<uint8_t>(test_number);
    }
    // The attribute is sent even when neither flag is set, as in test I, where its value is 0.
    record.has_change_request = true;
    record.change_request =
        (change_address ? kStunChangeIp : 0) | (change_port ? kStunChangePort : 0);
    if (!user_name.empty()) {
        record.has_username = true;
        record.username = user_name.substr(0, kStunMaxString);
    }
}

// Returns the number of bytes written, or 0 when the buffer is too small. The record's
// message_length is ignored, since the length is counted from what was written. A request with
// nothing but a change request takes 20 + 8 = 28 bytes and states a length of 8.
int StunCodec::Encode(const StunRecord& record, std::span<uint8_t> buffer,
                      std::string_view password, bool verbose) {
    if (verbose) {
        LogLine("Encoding stun message: ");
    }
    Writer out(buffer);
    out.Put16(record.message_type);
    out.Put16(0);  // the length, known only at the end
    for (uint8_t byte : record.id) {
        out.Put8(byte);
    }

    if (record.has_mapped_address) {
        EncodeAddress(out, kStunMappedAddress, record.mapped_address, "MappedAddress", verbose);
    }
    if (record.has_response_address) {
        EncodeAddress(out, kStunResponseAddress, record.response_address, "ResponseAddress",
                      verbose);
    }
    if (record.has_change_request) {
        if (verbose) {
            LogLine("Encoding ChangeRequest: " + std::to_string(record.change_request));
        }
        out.Put16(kStunChangeRequest);
        out.Put16(4);
        out.Put32(record.change_request);
    }
    if (record.has_source_address) {
        EncodeAddress(out, kStunSourceAddress, record.source_address, "SourceAddress", verbose);
    }
    if (record.has_changed_address) {
        EncodeAddress(out, kStunChangedAddress, record.changed_address, "ChangedAddress", verbose);
    }
    if (record.has_username) {
        EncodeString(out, kStunUsername, record.username, "Username", verbose);
    }
    if (record.has_password) {
        EncodeString(out, kStunPassword, record.password, "Password", verbose);
    }
    if (record.has_error_code) {
        if (verbose) {
            LogLine("Encoding ErrorCode: " + record.error_code.reason);
        }
        out.Put16(kStunErrorCode);
        out.Put16(static_cast<uint16_t>(4 + record.error_code.reason.size()));
        out.Put16(record.error_code.pad);
        out.Put8(record.error_code.error_class);
        out.Put8(record.error_code.number);
        out.PutBytes(record.error_code.reason);
    }
    if (record.has_unknown_attributes) {
        if (verbose) {
            LogLine("Encoding UnknownAttribute");
        }
        out.Put16(kStunUnknownAttributes);
        // Two bytes for each type. ReadUnknown takes multiples of four, so Parse accepts an even
        // count.
        out.Put16(static_cast<uint16_t>(2 * record.unknown_attributes.size()));
        for (uint16_t type : record.unknown_attributes) {
            out.Put16(type);
        }
    }
    if (record.has_reflected_from) {
        EncodeAddress(out, kStunReflectedFrom, record.reflected_from, "ReflectedFrom", verbose);
    }
    if (record.has_xor_mapped_address) {
        EncodeAddress(out, kStunXorMappedAddress, record.xor_mapped_address, "XorMappedAddress",
                      verbose);
    }
    if (record.xor_only) {
        if (verbose) {
            LogLine("Encoding xorOnly");
        }
        out.Put16(kStunXorOnly);
        out.Put16(0);
    }
    if (record.has_server_name) {
        EncodeString(out, kStunServerName, record.server_name, "ServerName", verbose);
    }
    if (record.has_secondary_address) {
        EncodeAddress(out, kStunSecondaryAddress, record.secondary_address, "SecondaryAddress",
                      verbose);
    }
    if (!password.empty()) {
        // No HMAC: the servers this client talks to do not ask for one.
        if (verbose) {
            LogLine("Encoding MessageIntegrity");
        }
        out.Put16(kStunMessageIntegrity);
        out.Put16(kIntegrityValue);
        out.PutBytes("hmac-not-implemented");
    }

    // Must come before the length is worked out: a buffer shorter than the header would make the
    // subtraction wrap around.
    if (out.Overflow()) {
        return 0;
    }
    out.Set16(2, static_cast<uint16_t>(out.Length() - kStunHeaderSize));
    return static_cast<int>(out.Length());
}

// Returns true when the header and the attributes hold up. The type of the message is not judged
// here; NatTestRun compares it with what the test expects.
bool StunCodec::Parse(std::span<const uint8_t> data, StunRecord& record, bool verbose) {
    record = StunRecord{};
    if (verbose) {
        LogLine("Received stun message: " + std::to_string(data.size()) + " bytes");
    }
    if (data.size() < kStunHeaderSize) {
        LogLine("Bad message");
        return false;
    }
    record.message_type = Read16(data, 0);
    record.message_length = Read16(data, 2);
    std::copy(data.begin() + 4, data.begin() + kStunHeaderSize, record.id.begin());
    // The datagram must be exactly the header plus the stated length, so trailing bytes fail as
    // well as missing ones: 28 bytes must state 8. A bare header with length 0 passes, and the
    // walk below finds no attributes.
    if (record.message_length + kStunHeaderSize != data.size()) {
        LogLine("Message header length doesn't match message size: " +
                std::to_string(record.message_length) + " - " + std::to_string(data.size()));
        return false;
    }

    Bytes body = data.subspan(kStunHeaderSize);
    while (!body.empty()) {
        // Fewer bytes than an attribute's type and length cannot start an attribute.
        if (body.size() < kAttributeHeader) {
            LogLine("Bad message");
            return false;
        }
        const uint16_t type = Read16(body, 0);
        const std::size_t length = Read16(body, 2);
        // Checked before subspan, whose behaviour is undefined when the range runs past the end.
        if (length + kAttributeHeader > body.size()) {
            LogLine("claims attribute is larger than size of message (attribute type=" +
                    std::to_string(type) + ")");
            return false;
        }
        if (ReadAttribute(type, body.subspan(kAttributeHeader, length), record, verbose) ==
            AttributeResult::kFailed) {
            return false;
        }
        // Moves on by at least the 4 header bytes even for an empty value, so the loop ends.
        body = body.subspan(kAttributeHeader + length);
    }
    return true;
}

// Splits the text at its first colon. Text without a port, or with other characters behind the
// port's digits, gets default_port. A port out of range returns before either output is written; a
// failed lookup has already written the port.
bool StunCodec::ParseHostAddress(std::string_view text, uint32_t& address, uint16_t& port,
                                 uint16_t default_port) {
    const std::string server(text.substr(0, kHostTextLimit));
    std::string host = server;
    long number = default_port;
    if (const auto colon = server.find(':'); colon != std::string::npos) {
        host = server.substr(0, colon);
        const char* digits = server.c_str() + colon + 1;
        char* end = nullptr;
        const long value = std::strtol(digits, &end, 10);
        // After a colon with nothing behind it, strtol gives 0 with end at the terminator; that 0
        // replaces the default and fails the range check.
        if (*end == '\0') {
            number = value;
        }
    }
    // The check covers default_port as well, so a default out of range is refused too.
    if (number < 1024 || number > 65534) {
        return false;
    }
    port = static_cast<uint16_t>(number);

    // A host starting with a digit is taken as a dotted address and not looked up.
    if (!host.empty() && std::isdigit(static_cast<unsigned char>(host.front()))) {
        address = ntohl(DottedQuadToAddress(host));
        return true;
    }
    addrinfo hints{};
    // IPv4 alone, which the cast to sockaddr_in below relies on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (error != 0 || found == nullptr) {
        LogLine("error was " + std::to_string(error));
        address = kLoopback;
        return false;
    }
    address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return true;
}

bool StunCodec::ParseServerAddress(std::string_view text, StunEndpoint& endpoint,
                                   uint16_t default_port) {
    uint16_t port = 0;
    const bool usable = ParseHostAddress(text, endpoint.address, port, default_port);
    // 65535 is a port that ParseHostAddress does not accept, so a failure can be told from a real
    // result.
    endpoint.port = usable ? port : 65535;
    return usable;
}

// Joins two 15-bit draws into one number, so bits 15 and 31 are 0. From a state of 0 the draws are
// 38 and 7719, giving 38 * 65536 + 7719 = 2498087.
uint32_t StunCodec::Random() {
    // A 15-bit linear congruential generator, as C libraries' rand() commonly is.
    static std::mutex mutex;
    static bool seeded = false;
    static uint32_t state = 0;
    // Guards the seeding and the state, which all callers share; the two draws of a call stay
    // together.
    std::lock_guard lock(mutex);
    if (!seeded) {
        state = TimeStampCounter();
        seeded = true;
    }
    auto next = [] {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    };
    // Drawn in its own statement because the order of two calls within one expression is not
    // fixed.
    const uint32_t high = next();
    return (high << 16) + next();
}

// Keeps 14 random bits and sets bit 14, giving 16384 to 32767. The port above it is 32768 at most,
// so both ports of a NAT test are valid.
uint16_t StunCodec::RandomPort() {
    return static_cast<uint16_t>((Random() & 0x3FFF) | 0x4000);
}

}  // namespace torvex
