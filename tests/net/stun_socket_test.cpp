/*
 * Checks two edge cases of the UDP socket helper over loopback: opening a port that is already
 * held, and receiving into a buffer that barely has room.
 */
#include "net/stun_socket.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace torvex {
namespace {

using platform::UniqueFd;

constexpr const char* kLocal = "127.0.18.1";
// kLocal in host byte order: 0x7F is 127, 0x12 is 18.
constexpr uint32_t kLocalAddress = 0x7F001201;

TEST(StunSocketTest, SecondBindOfAPortFailsWithItsDiagnostic) {
    UniqueFd first(StunSocket::Open(22000, 0, false, kLocal));
    ASSERT_TRUE(first.valid());
    ::testing::internal::CaptureStderr();
    // first has to stay open up to here, since it is what keeps the port in use.
    EXPECT_EQ(StunSocket::Open(22000, 0, false, kLocal), -1);
    EXPECT_NE(
        ::testing::internal::GetCapturedStderr().find("Port 22000 for receiving UDP is in use"),
        std::string::npos);
}

TEST(StunSocketTest, ReceiveKeepsRoomForTheClosingZeroByte) {
    UniqueFd receiver(StunSocket::Open(22002, 0, false, kLocal));
    UniqueFd sender(StunSocket::Open(22003, 0, false, kLocal));
    ASSERT_TRUE(receiver.valid() && sender.valid());

    std::array<uint8_t, 12> buffer;
    std::size_t length = 0;
    uint32_t address = 0;
    uint16_t port = 0;
    const std::vector<uint8_t> fits(10, 0x55);
    ASSERT_TRUE(StunSocket::Send(sender.get(), fits, kLocalAddress, 22002, false));
    ASSERT_TRUE(StunSocket::Receive(receiver.get(), buffer, length, address, port, false));
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(buffer[10], 0);
    EXPECT_EQ(address, kLocalAddress);
    EXPECT_EQ(port, 22003);

    // Ten bytes fit the 12-byte buffer, with the zero at index 10. Eleven are refused, although
    // eleven and a zero would come to exactly 12.
    const std::vector<uint8_t> too_large(11, 0x55);
    ASSERT_TRUE(StunSocket::Send(sender.get(), too_large, kLocalAddress, 22002, false));
    EXPECT_FALSE(StunSocket::Receive(receiver.get(), buffer, length, address, port, false));
}

}  // namespace
}  // namespace torvex
