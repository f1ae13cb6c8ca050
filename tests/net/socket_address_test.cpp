/*
 * Checks that only a plain dotted quad passes as an address, and that other text is turned into
 * 0.0.0.0.
 */
#include "net/socket_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvex {
namespace {

TEST(NumericIpv4Test, OnlyFourDecimalPartsUpTo255AreAnAddress) {
    for (const std::string text : {"0.0.0.0", "127.77.0.12", "255.255.255.255", "10.0.0.1"}) {
        EXPECT_TRUE(IsNumericIpv4(text)) << text;
        EXPECT_EQ(NumericIpv4OrNone(text), text);
    }
    // The last text carries a NUL as its eighth byte, which the explicit length keeps in the
    // string.
    for (const std::string& text : std::vector<std::string>{
             "", "256.1.1.1", "1.2.3.1000", "01.2.3.4", "1.2.3", "1.2.3.4.5", "1.2.3.4.", "1..2.3",
             " 1.2.3.4", "1.2.3.4 ", "1.2.3.4:5060", "0x7f.0.0.1", "1.2.3.-4", "::1", "localhost",
             std::string("1.2.3.4\0", 8)}) {
        EXPECT_FALSE(IsNumericIpv4(text)) << text;
        EXPECT_EQ(NumericIpv4OrNone(text), "0.0.0.0");
    }
}

}  // namespace
}  // namespace torvex
