/*
 * Drives the video conference screen against a fake core and checks the page text it produces.
 * Each test sets the fake's session record and media, lets the screen draw through a render, a
 * link or a timer tick, then cuts single seats out of the page by the marks of a tiny template.
 * The screen and the test share that one fake core, so a change made there shows up only after the
 * screen draws again. Requests made through links come back as an ordered list of words in the
 * fake.
 */
#include "calls/ui/video_conf_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "tests/support/fake_video_session.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A media session whose camera, failure flag and frame count are plain fields, so a test can
// change them between two draws. A null send picture stands for a camera that is not sending; the
// failure flag is separate, which lets a case tell a camera that is off from one that stopped.
class CountingSession : public test::FakeVideoSession {
public:
    platform::ChildWindow* SendPicture() override { return sending ? &window_ : nullptr; }
    int64_t FramesReceived() const override { return frames; }
    bool SendFailed() const override { return send_failed; }

    bool sending = true;
    bool send_failed = false;
    int64_t frames = 0;

private:
    // Gives SendPicture a non-null window to return. It is a member, so the pointer lasts only as
    // long as the session.
    class Window : public platform::ChildWindow {
    public:
        void Show(bool) override {}
        bool IsShown() const override { return true; }
    } window_;
};

class FakeConfCore : public VideoConfCore {
public:
    FakeConfCore() {
        contact.cid = "c-bob";
        contact.first_name = "Bob";
        // The angle brackets are there to show that contact names are escaped before they reach
        // the page.
        contact.last_name = "<Baker>";
    }

    VideoSessionInfo CopyVideoSession() override { return session; }
    // Hands out a fresh copy, or null for any other cid, which is how the test with an unknown
    // contact gets its missing peer.
    std::unique_ptr<ContactRecord> CopyContactByCid(const std::string& cid) override {
        return cid == contact.cid ? std::make_unique<ContactRecord>(contact) : nullptr;
    }
    // The fake keeps ownership: the pointer dangles once the media is reset, as happens between
    // cases and when the session ends.
    VideoSession* OpenedVideoSession() override { return media.get(); }
    void StartVideoSession() override { asked.push_back("start"); }
    void ShowVideoWindow() override { asked.push_back("show"); }
    void EndVideoSession() override {
        asked.push_back("end");
        // Clearing the record and the media here, before returning, lets a draw right after the
        // end find an idle session.
        session = VideoSessionInfo{};
        media.reset();
    }

    ContactRecord contact;
    VideoSessionInfo session;
    std::unique_ptr<CountingSession> media;
    std::vector<std::string> asked;
};

// The four seats in order, each as the template shows it, and the status and options.
void Templates(std::string_view, std::string& out) {
    // The same text serves whatever template is asked for. The bracket and space after each mark
    // are what SeatText cuts on, so both must change together.
    out = "S[:STATUS:] 1[:P1:] 2[:P2:] 3[:P3:] 4[:P4:] O[:OPTIONS:]";
}

// The seat the template shows between its marks.
std::string SeatText(const std::string& page, char seat) {
    // Seat '1' yields the text from its opening mark up to the next closing bracket and space. The
    // options come last with no space after them, so the end is npos and substr returns the rest
    // of the page.
    const size_t start = page.find(std::string(1, seat) + "[");
    const size_t end = page.find("] ", start);
    return page.substr(start, end - start);
}

class VideoConfScreenTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture is built, so the strings are loaded before any screen
    // exists.
    static void SetUpTestSuite() { LoadStrings(); }

    // Must stay declared before the screen, which is constructed with it.
    FakeConfCore core;
    VideoConfScreen screen{core, &Templates};
};

TEST_F(VideoConfScreenTest, KeepsItsFrameAndSubscriptions) {
    EXPECT_EQ(screen.Width(), 575u);
    EXPECT_EQ(screen.Height(), 620u);
    EXPECT_THAT(screen.Subscriptions(),
                ElementsAre("VCONFENDED", "VCONFJOIN", "VIDEOCONFJOINED", "VIDEOCONFREMOTE"));
    EXPECT_FALSE(screen.WantsScrollbars());
    EXPECT_TRUE(screen.CanClose());
}

// The seats follow the session: alone with free seats and a way to start one; then the peer on
// the second seat with its state, escaped, and the pictures received, marked live once the session
// is active and pictures arrive, and the camera's state on the user's own seat.
TEST_F(VideoConfScreenTest, TheSeatsFollowTheSession) {
    // Two pending rows differ by remote port: 0 reads as establishing, 48000 without media as
    // incoming. The first of them has media with 42 frames yet is not live, so frames alone are
    // not enough. The last row stays live although sending failed, since the mark concerns the
    // peer's pictures.
    const struct {
        int32_t state;
        int32_t remote_port;
        bool media;
        bool sending;
        bool send_failed;
        const char* status;
        const char* own;
        const char* peer;
        const char* option;
        bool live;
    } cases[] = {
        {VIDEO_IDLE, 0, false, false, false, "No video session", "Camera off", "Free seat",
         "\"INVITE\"", false},
        {VIDEO_PENDING, 0, true, false, false, "Establishing", "Camera off", "Bob &lt;Baker&gt;",
         "\"END\"", false},
        {VIDEO_PENDING, 48000, false, false, false, "Incoming", "Camera off", "Bob &lt;Baker&gt;",
         "\"SHOW\"", false},
        {VIDEO_ACTIVE, 48000, true, true, false, "Video Session Active", "Sending your camera",
         "Pictures received: 42", "\"END\"", true},
        {VIDEO_ACTIVE, 48000, true, false, true, "Video Session Active", "Camera stopped",
         "Pictures received: 42", "\"SHOW\"", true},
    };
    for (const auto& c : cases) {
        // Starts each case from an empty record, so nothing from the previous row carries over.
        core.session = VideoSessionInfo{};
        core.session.state = c.state;
        core.session.peer_cid = c.state == VIDEO_IDLE ? "" : "c-bob";
        core.session.remote_port = c.remote_port;
        core.media.reset();
        if (c.media) {
            core.media = std::make_unique<CountingSession>();
            core.media->sending = c.sending;
            core.media->send_failed = c.send_failed;
            core.media->frames = 42;
        }
        screen.Render();
        const std::string& page = screen.PageText();
        EXPECT_THAT(SeatText(page, 'S'), HasSubstr(c.status)) << c.status;
        EXPECT_THAT(SeatText(page, '1'), HasSubstr(c.own)) << c.status;
        EXPECT_THAT(SeatText(page, '2'), HasSubstr(c.peer)) << c.status;
        EXPECT_THAT(SeatText(page, '3'), HasSubstr("Free seat"));
        EXPECT_THAT(SeatText(page, '4'), HasSubstr("Free seat"));
        EXPECT_THAT(SeatText(page, 'O'), HasSubstr(c.option)) << c.status;
        EXPECT_EQ(SeatText(page, '2').find("live") != std::string::npos, c.live) << c.status;
        // Everything before the second seat is the status and the user's own seat, which must not
        // carry the live mark.
        EXPECT_THAT(page.substr(0, page.find("2[")), Not(HasSubstr("live"))) << c.status;
        EXPECT_THAT(page, Not(HasSubstr("<Baker>")));
    }
}

// A session whose contact is gone shows no one on the second seat.
TEST_F(VideoConfScreenTest, ASessionWithAnUnknownContactLeavesTheSeatFree) {
    core.session.state = VIDEO_ACTIVE;
    // The fake knows only c-bob, so the lookup gives null; the screen then offers a new session
    // even though the state is active.
    core.session.peer_cid = "c-gone";
    screen.Render();
    EXPECT_THAT(SeatText(screen.PageText(), '2'), HasSubstr("Free seat"));
    EXPECT_THAT(SeatText(screen.PageText(), 'O'), HasSubstr("\"INVITE\""));
}

TEST_F(VideoConfScreenTest, LinksStartShowOrEndTheSession) {
    EXPECT_TRUE(screen.OnLink("INVITE"));
    EXPECT_TRUE(screen.OnLink("SHOW"));
    // Without an active session here, the final status check would pass even if ending reset
    // nothing.
    core.session.state = VIDEO_ACTIVE;
    core.session.peer_cid = "c-bob";
    EXPECT_TRUE(screen.OnLink("END"));
    // An unknown link is refused, and the list below shows it reached the core as no request.
    EXPECT_FALSE(screen.OnLink("javascript:alert(1)"));
    EXPECT_THAT(core.asked, ElementsAre("start", "show", "end"));
    // Ending shows the session gone at once.
    EXPECT_THAT(SeatText(screen.PageText(), 'S'), HasSubstr("No video session"));
}

// The page changes only when the session has: a refresh of an unchanged session redraws nothing.
TEST_F(VideoConfScreenTest, TheRefreshFollowsThePicturesReceived) {
    core.session.state = VIDEO_ACTIVE;
    core.session.peer_cid = "c-bob";
    core.media = std::make_unique<CountingSession>();
    screen.Render();
    EXPECT_THAT(screen.PageText(), HasSubstr("Pictures received: 0"));
    EXPECT_THAT(SeatText(screen.PageText(), '2'), Not(HasSubstr("live")));
    core.media->frames = 15;
    // No Render call comes between the new count and the check, so the 15 can only come from the
    // timer's refresh.
    screen.OnTimer(screen.TimerId());
    EXPECT_THAT(screen.PageText(), HasSubstr("Pictures received: 15"));
    EXPECT_THAT(SeatText(screen.PageText(), '2'), HasSubstr("seat live"));
    EXPECT_THAT(core.asked, IsEmpty());
}

}  // namespace
}  // namespace torvex
