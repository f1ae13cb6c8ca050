#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frame.h"
#include "platform/headless/recording_opener.h"
#include "platform/headless/scripted_message_box.h"
#include "platform/opener.h"

namespace torvex::platform {
namespace {

TEST(CenteredOnTest, CentresWithHalvesRoundedTowardsZero) {
    struct Case {
        Rect desktop;
        int width;
        int height;
        int left;
        int top;
    };
    const Case cases[] = {
        {{0, 0, 1280, 1024}, 500, 250, 390, 387},
        {{0, 0, 1280, 1024}, 501, 251, 390, 387},
        // A desktop left of and above the origin: -1281 / 2 is -640, not -641.
        {{-1281, -3, 0, -1}, 0, 0, -640, -2},
        {{0, 0, 800, 600}, 1000, 700, -100, -50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CenteredOn(c.desktop, c.width, c.height),
                  (Rect{c.left, c.top, c.left + c.width, c.top + c.height}))
            << c.desktop.left << "," << c.desktop.top << " " << c.width << "x" << c.height;
    }
}

TEST(OpenerTest, OnlyWebAndMailAddressesReachTheOpener) {
    const std::vector<std::string> openable = {"https://example.com/a?b=1", "http://x",
                                               "HTTPS://EXAMPLE.COM", "mailto:a@example.com"};
    const std::vector<std::string> refused = {
        "file:///etc/passwd",   "/usr/bin/xterm",    "C:\\Windows\\calc.exe",
        "javascript:alert(1)",  "CHANGEDISPLAY",     "https",
        " https://example.com", "ftp://example.com", ""};
    RecordingOpener opener;
    for (const std::string& link : openable) {
        EXPECT_TRUE(opener.Open(link)) << link;
    }
    for (const std::string& link : refused) {
        EXPECT_FALSE(opener.Open(link)) << link;
    }
    EXPECT_EQ(opener.opened, openable);
}

TEST(ScriptedMessageBoxTest, AnswersFromTheScriptThenMinusOne) {
    ScriptedMessageBox box;
    box.answers = {kAnswerYes};
    EXPECT_EQ(box.Show(nullptr, "torvex", "Sure?", MessageIcon::kQuestion, MessageButtons::kYesNo),
              kAnswerYes);
    EXPECT_EQ(box.Show(nullptr, "torvex", "Failed", MessageIcon::kError, MessageButtons::kOk), -1);
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[1].text, "Failed");
    EXPECT_EQ(box.shown[1].icon, MessageIcon::kError);
}

}  // namespace
}  // namespace torvex::platform
