// The network tabs: each picture by whether its tab is chosen and its network signed in, and the
// pane a click asks for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "im/ui/im_tabs_screen.h"
#include "tests/im/fake_im_display_core.h"

namespace torvex {
namespace {

class RecordedTabsScreen : public ImTabsScreen {
public:
    explicit RecordedTabsScreen(ImTabsCore& core)
        : ImTabsScreen(core, [](std::string_view name, std::string& out) {
              out = name == "IMTABS.HTM" ? "Q:QSTATE: M:MSTATE: Y:YSTATE: A:ASTATE: G:GSTATE:" : "";
          }) {}
    void Redraw() override { ++redraws; }
    int redraws = 0;
};

class ImTabsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t type = 1; type <= 4; ++type) {
            core.networks[type].state = IMSLOT_CREATED;
        }
    }
    test::FakeImDisplayCore core;
    RecordedTabsScreen tabs{core};
};

TEST_F(ImTabsScreenTest, ASignedInNetworkIsUaUntilItsTabIsChosenThenSa) {
    tabs.Render();
    EXPECT_EQ(tabs.PageText(), "QSA MUI YUI AUI GUI");
    core.networks[2].state = IMSLOT_SIGNED_IN;
    // Signing in does not count as signed in yet, so the A tab keeps its I.
    core.networks[4].state = IMSLOT_SIGNING_IN;
    tabs.Render();
    EXPECT_EQ(tabs.PageText(), "QSA MUA YUI AUI GUI");
    // No Render() follows: the click itself brings the page up to date.
    EXPECT_TRUE(tabs.OnLink("M"));
    EXPECT_EQ(tabs.PageText(), "QUA MSA YUI AUI GUI");
    EXPECT_TRUE(tabs.OnLink("A"));
    EXPECT_EQ(tabs.PageText(), "QUA MUA YUI ASI GUI");
    EXPECT_EQ(tabs.SelectedTab(), 4u);
}

TEST_F(ImTabsScreenTest, EachLinkSwitchesFromThePreviousTab) {
    // Clicking the chosen tab again is still reported, as "switch 3>3". The own network's link is
    // "TORVEX" and not its letter Q, and the letters must be capitals.
    for (const char* link : {"Y", "G", "G", "TORVEX", "M"}) {
        EXPECT_TRUE(tabs.OnLink(link)) << link;
    }
    EXPECT_EQ(core.calls, (std::vector<std::string>{"switch 0>1", "switch 1>3", "switch 3>3",
                                                    "switch 3>0", "switch 0>2"}));
    EXPECT_FALSE(tabs.OnLink("Q"));
    EXPECT_FALSE(tabs.OnLink("m"));
    EXPECT_EQ(core.calls.size(), 5u);
}

TEST_F(ImTabsScreenTest, ResetChoosesTheOwnNetworkButKeepsThePicturesUntilShown) {
    platform::Payload none;
    tabs.OnLink("Y");
    // The click has already redrawn, so only redraws from here on count against the reset.
    const int redraws = tabs.redraws;
    tabs.OnEvent("RESETIMTABS", 0, 0, none);
    EXPECT_EQ(tabs.redraws, redraws);
    EXPECT_EQ(tabs.PageText(), "QUA MUI YSI AUI GUI");
    EXPECT_EQ(tabs.SelectedTab(), 0u);
    tabs.OnEvent("SHOWIMTABS", 0, 0, none);
    EXPECT_EQ(tabs.PageText(), "QSA MUI YUI AUI GUI");
}

TEST_F(ImTabsScreenTest, OutsideASessionEveryNetworkShowsSignedOut) {
    // With no entry for a network its state falls back to I, while the own network's tab keeps its
    // A.
    core.networks.clear();
    tabs.Render();
    EXPECT_EQ(tabs.PageText(), "QSA MUI YUI AUI GUI");
}

}  // namespace
}  // namespace torvex
