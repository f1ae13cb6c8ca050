#include "im/im_network_table.h"

#include <gtest/gtest.h>

namespace torvex {

TEST(ImNetworkTableTest, EachSessionStartsWithFreshSlotsAndTheStopForgetsTheLogins) {
    ImNetworkTable table;
    table.Start();
    table.SetLogin(4, "al@aol");
    table.SetLogin(9, "other");
    EXPECT_EQ(table.Login(4), "al@aol");
    EXPECT_EQ(table.Login(9), "other");
    EXPECT_EQ(table.Login(1), "");

    table.Stop();
    EXPECT_EQ(table.Login(4), "");
    table.SetLogin(4, "al@aol");
    table.Start();
    EXPECT_EQ(table.Login(4), "");
}

}  // namespace torvex
