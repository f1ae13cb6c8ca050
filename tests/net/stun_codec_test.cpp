/*
 * Exercises StunCodec from both sides: messages built byte by byte go into Parse, and records go
 * through Encode and back. Attribute and Message put the raw messages together, with a wrong
 * header length if asked, and ParseCapturing returns the verdict together with what was logged, so
 * a refusal is checked by its reason too. The later tests cover what goes into a request (change
 * flags, user name, random id), the range of RandomPort and the reading of server texts.
 */
#include "net/stun_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {
namespace {

using Bytes = std::vector<uint8_t>;

// Type and length go out high byte first and the value follows without padding: type 0x8001 with
// five bytes gives 80 01 00 05 and then the five.
Bytes Attribute(uint16_t type, const Bytes& value) {
    Bytes out = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                 static_cast<uint8_t>(value.size() >> 8), static_cast<uint8_t>(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// A Binding Response with id 0xA0..0xAF around the given attributes; the header's length is the
// body's unless told otherwise.
Bytes Message(const std::vector<Bytes>& attributes, int header_length = -1) {
    Bytes body;
    for (const Bytes& attribute : attributes) {
        body.insert(body.end(), attribute.begin(), attribute.end());
    }
    // A header_length from 0 up is written even if it does not fit the body.
    const std::size_t length = header_length < 0 ? body.size() : header_length;
    Bytes out = {0x01, 0x01, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    for (uint8_t i = 0; i < 16; ++i) {
        out.push_back(0xA0 + i);
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The family byte is the only variable part. Even family 2 gets a four-byte address, so Parse has
// to refuse it by the family and not by the length.
Bytes Address(uint8_t family) {
    return {0, family, 0x0D, 0x96, 192, 0, 2, 1};  // port 3478, 192.0.2.1
}

struct ParseOutcome {
    bool accepted;
    std::string log;
};

// GoogleTest allows one stderr capture at a time, so the capture starts and ends here and no check
// can leave the function in between.
ParseOutcome ParseCapturing(const Bytes& data, StunRecord& record, bool verbose = false) {
    ::testing::internal::CaptureStderr();
    const bool accepted = StunCodec::Parse(data, record, verbose);
    return {accepted, ::testing::internal::GetCapturedStderr()};
}

struct RefusedCase {
    const char* name;
    Bytes data;
    // A part of the log that must appear somewhere in it. One refusal may log several lines, which
    // is why the ipv6 message is listed twice.
    const char* diagnostic;
};

TEST(StunCodecTest, RefusesMalformedMessagesWithTheirDiagnostic) {
    // Examples of the sizes: 16 body bytes make 36 with the header, while the header claims 8; the
    // attribute past the end claims 12 bytes where 8 follow; the last case lists one 16-bit type,
    // and a list must hold an even number of them.
    const RefusedCase cases[] = {
        {"nineteen bytes", Bytes(19, 0), "Bad message"},
        {"header length 8 in 36 bytes", Message({Bytes(16, 0)}, 8),
         "Message header length doesn't match message size: 8 - 36"},
        {"attribute past the end", Message({{0x00, 0x01, 0x00, 0x0C, 0, 1, 0, 0, 0, 0, 0, 0}}),
         "claims attribute is larger than size of message (attribute type=1)"},
        {"half an attribute header", Message({Attribute(0x0001, Address(1)), {0x80, 0x01}}),
         "Bad message"},
        {"mandatory unknown attribute", Message({Attribute(0x0012, {1, 2, 3, 4})}), ""},
        {"ipv6 address", Message({Attribute(0x0001, Address(2))}), "ipv6 not supported"},
        {"ipv6 address", Message({Attribute(0x0001, Address(2))}), "problem parsing MappedAddress"},
        {"other family", Message({Attribute(0x0005, Address(3))}), "bad address family: 3"},
        {"short address", Message({Attribute(0x0004, Bytes(4, 1))}), "hdrLen wrong for Address"},
        {"6-byte user name", Message({Attribute(0x0006, Bytes(6, 'u'))}), "Bad length string 6"},
        {"256-byte user name", Message({Attribute(0x0006, Bytes(256, 'u'))}),
         "String is too large"},
        {"change request of 8 bytes", Message({Attribute(0x0003, Bytes(8, 0))}),
         "Incorrect size for ChangeRequest"},
        {"integrity of 16 bytes", Message({Attribute(0x0008, Bytes(16, 0))}),
         "MessageIntegrity must be 20 bytes"},
        {"error code of 262 bytes", Message({Attribute(0x0009, Bytes(262, 0))}),
         "head on Error too large"},
        {"error code without class and number", Message({Attribute(0x0009, {0, 0})}),
         "problem parsing ErrorCode"},
        {"odd unknown-attributes list", Message({Attribute(0x000A, {0, 1})}),
         "problem parsing UnknownAttribute"},
    };
    for (const RefusedCase& c : cases) {
        StunRecord record;
        const ParseOutcome outcome = ParseCapturing(c.data, record);
        EXPECT_FALSE(outcome.accepted) << c.name;
        EXPECT_NE(outcome.log.find(c.diagnostic), std::string::npos)
            << c.name << ": " << outcome.log;
    }
}

TEST(StunCodecTest, SkipsOptionalUnknownAttributesOnly) {
    StunRecord record;
    // Types from 0x8000 up are optional. The five-byte value also shows that parsing goes on right
    // after it, without padding; otherwise the address that follows would be misread.
    const ParseOutcome optional = ParseCapturing(
        Message({Attribute(0x8001, {9, 9, 9, 9, 9}), Attribute(0x0001, Address(1))}), record, true);
    ASSERT_TRUE(optional.accepted);
    EXPECT_TRUE(record.has_mapped_address);
    EXPECT_EQ(record.mapped_address.endpoint, (StunEndpoint{3478, 0xC0000201}));
    EXPECT_NE(optional.log.find("Unknown attribute: 32769"), std::string::npos);
    EXPECT_NE(optional.log.find("MappedAddress = 192.0.2.1:3478"), std::string::npos);

    // 0x0012 is below 0x8000, so it is mandatory and is refused even with an empty value.
    EXPECT_FALSE(ParseCapturing(Message({Attribute(0x0012, {})}), record).accepted);
}

TEST(StunCodecTest, ARepeatedUnknownAttributesListReplacesTheEarlierOne) {
    // Eight types fill the 16 bytes. The three lists would add up to 18 types if they were
    // appended; only the last two types may remain.
    const Bytes eight = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
    StunRecord record;
    ASSERT_TRUE(ParseCapturing(Message({Attribute(0x000A, eight), Attribute(0x000A, eight),
                                        Attribute(0x000A, {0, 9, 0, 10})}),
                               record)
                    .accepted);
    EXPECT_EQ(record.unknown_attributes, (std::vector<uint16_t>{9, 10}));
}

TEST(StunCodecTest, EncodedRecordsParseBackUnchanged) {
    StunRecord sent;
    sent.message_type = kStunBindingResponse;
    for (uint8_t i = 0; i < 16; ++i) {
        // Gives sixteen different bytes, 0xF0 to 0xFF, so a shifted or swapped id would not
        // compare equal.
        sent.id[i] = 0xF0 ^ i;
    }
    sent.has_mapped_address = true;
    sent.mapped_address = {0, 1, {40000, 0xCB007107}};
    sent.has_source_address = true;
    sent.source_address = {0, 1, {3478, 0x7F000001}};
    sent.has_changed_address = true;
    sent.changed_address = {0, 1, {3479, 0x7F000002}};
    sent.has_change_request = true;
    sent.change_request = kStunChangeIp | kStunChangePort;
    sent.has_server_name = true;
    sent.server_name = "stun";
    sent.has_error_code = true;
    sent.error_code = {0, 4, 20, "Unknown"};
    sent.has_xor_mapped_address = true;
    sent.xor_mapped_address = {0, 1, {0x2112, 0x2112A442}};
    sent.xor_only = true;

    std::vector<uint8_t> buffer(2048);
    const int length = StunCodec::Encode(sent, buffer, "", false);
    ASSERT_GT(length, 20);
    // Parse compares the header's length with the size of the data, so the unused rest of the
    // buffer has to go first.
    buffer.resize(length);
    StunRecord got;
    ASSERT_TRUE(StunCodec::Parse(buffer, got, false));
    EXPECT_EQ(got.message_length, length - 20);
    EXPECT_EQ(got.id, sent.id);
    EXPECT_EQ(got.mapped_address.endpoint, sent.mapped_address.endpoint);
    EXPECT_EQ(got.source_address.endpoint, sent.source_address.endpoint);
    EXPECT_EQ(got.changed_address.endpoint, sent.changed_address.endpoint);
    EXPECT_EQ(got.change_request, sent.change_request);
    EXPECT_EQ(got.server_name, "stun");
    EXPECT_EQ(got.error_code.error_class, 4);
    EXPECT_EQ(got.error_code.number, 20);
    EXPECT_EQ(got.error_code.reason, "Unknown");
    EXPECT_EQ(got.xor_mapped_address.endpoint, sent.xor_mapped_address.endpoint);
    EXPECT_TRUE(got.xor_only);

    // A buffer too small for the message gets nothing.
    std::vector<uint8_t> small(static_cast<std::size_t>(length) - 1);
    EXPECT_EQ(StunCodec::Encode(sent, small, "", false), 0);
}

TEST(StunCodecTest, TestRequestsAreTwentyEightBytesWithTheirChangeFlags) {
    struct Case {
        int test;
        bool change_port;
        bool change_address;
        uint8_t flags;
    };
    // Bit 0x04 asks for another address and bit 0x02 for another port.
    for (const Case& c : {Case{1, false, false, 0x00}, Case{2, false, true, 0x04},
                          Case{3, true, false, 0x02}, Case{10, false, false, 0x00}}) {
        StunRecord request;
        StunCodec::BuildBindingRequest(request, "", c.change_port, c.change_address, c.test);
        std::vector<uint8_t> wire(2048);
        // Encode fills the 2048 bytes before resize trims them to the length it returns, here 20
        // for the header and 8 for the CHANGE-REQUEST.
        wire.resize(StunCodec::Encode(request, wire, "", false));
        ASSERT_EQ(wire.size(), 28u) << "test " << c.test;
        const Bytes header = {0x00, 0x01, 0x00, 0x08};
        EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), header);
        EXPECT_EQ(wire[4], c.test) << "byte 0 of the id";
        const Bytes change = {0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, c.flags};
        EXPECT_EQ(Bytes(wire.begin() + 20, wire.end()), change) << "test " << c.test;
        EXPECT_FALSE(request.has_username);
    }
}

TEST(StunCodecTest, UserNameAndPasswordAddTheirAttributes) {
    StunRecord request;
    StunCodec::BuildBindingRequest(request, "user", false, false, 0);
    std::vector<uint8_t> wire(2048);
    wire.resize(StunCodec::Encode(request, wire, "secret", false));
    // CHANGE-REQUEST, USERNAME of 4 bytes, then MESSAGE-INTEGRITY last.
    ASSERT_EQ(wire.size(), 20u + 8 + 8 + 24);
    // Each attribute has a 4-byte header, so USERNAME takes 8 bytes and MESSAGE-INTEGRITY 24, of
    // which the last 20 are its value.
    const std::string integrity(wire.end() - 20, wire.end());
    EXPECT_EQ(integrity, "hmac-not-implemented");
    StunRecord parsed;
    ASSERT_TRUE(StunCodec::Parse(wire, parsed, false));
    EXPECT_EQ(parsed.username, "user");
    EXPECT_TRUE(parsed.has_message_integrity);
}

TEST(StunCodecTest, TransactionIdsDifferBetweenRequests) {
    StunRecord first;
    StunRecord second;
    StunCodec::BuildBindingRequest(first, "", false, false, 1);
    StunCodec::BuildBindingRequest(second, "", false, false, 1);
    EXPECT_EQ(first.id[0], 1);
    // Byte 0 is the test number in both, so the difference has to come from the other fifteen
    // bytes.
    EXPECT_NE(first.id, second.id);
}

TEST(StunCodecTest, RandomPortStaysInItsRange) {
    int lowest = 65536;
    int highest = -1;
    // The range holds 16384 ports, so with even odds 100000 draws hit each about six times and
    // practically never miss all of the 100 ports at either end.
    for (int i = 0; i < 100000; ++i) {
        const int port = StunCodec::RandomPort();
        ASSERT_GE(port, 16384);
        ASSERT_LE(port, 32767);
        lowest = std::min(lowest, port);
        highest = std::max(highest, port);
    }
    // The whole range is reachable, not a corner of it.
    EXPECT_LT(lowest, 16384 + 100);
    EXPECT_GT(highest, 32767 - 100);
}

TEST(StunCodecTest, ServerTextsGiveAddressAndPort) {
    struct Case {
        const char* text;
        bool usable;
        uint32_t address;
        uint16_t port;
    };
    // A port that is no plain number falls back to the default of 3478, while a number outside
    // 1024 to 65534 makes the text unusable and leaves 65535 as the port.
    const Case cases[] = {
        {"203.0.113.5:70000", false, 0, 65535},  // above 65534
        {"203.0.113.5:65535", false, 0, 65535},
        {"203.0.113.5:80", false, 0, 65535},  // below 1024
        {"203.0.113.5:abc", true, 0xCB007105, 3478},
        {"203.0.113.5:5000x", true, 0xCB007105, 3478},
        {"203.0.113.5", true, 0xCB007105, 3478},
        {"203.0.113.5:19302", true, 0xCB007105, 19302},
        {"localhost:4000", true, 0x7F000001, 4000},
        {":4000", false, 0x7F000001, 65535},  // no host to resolve
    };
    for (const Case& c : cases) {
        StunEndpoint server;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(StunCodec::ParseServerAddress(c.text, server, 3478), c.usable) << c.text;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(server.port, c.port) << c.text;
        // Zero marks the rows whose address is not compared.
        if (c.address != 0) {
            EXPECT_EQ(server.address, c.address) << c.text;
        }
    }
}

}  // namespace
}  // namespace torvex
