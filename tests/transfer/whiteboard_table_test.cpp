#include "transfer/whiteboard_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/app_core_probe.h"

namespace torvex {
namespace {

using test::AppCoreProbe;

TEST(WhiteboardTableTest, ASessionIsFoundByItsPeerChangedByItsKeyAndGoneOnceRejected) {
    WhiteboardTable table;
    auto session = std::make_unique<WBSession>();
    session->peer = "cid-bob";
    session->state = 2;
    AppCoreProbe::Whiteboards(table)["w1"] = std::move(session);

    EXPECT_EQ(table.FindKey("cid-bob"), "w1");
    // The CID compares exactly.
    EXPECT_EQ(table.FindKey("CID-BOB"), "");
    table.SetState("w1", 4);
    EXPECT_EQ(table.State("w1"), 4);

    // Unknown keys change nothing.
    table.SetState("w9", 3);
    table.Reject("w9");
    EXPECT_EQ(table.State("w9"), 0);
    EXPECT_NE(table.Find("w1"), nullptr);

    table.Reject("w1");
    EXPECT_EQ(table.Find("w1"), nullptr);
    EXPECT_EQ(table.State("w1"), 0);
    EXPECT_EQ(table.FindKey("cid-bob"), "");
}

}  // namespace
}  // namespace torvex
