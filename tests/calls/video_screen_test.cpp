/*
 * Drives the video call screen with the events and links of a call, over a core and a media
 * session that write down what they are asked. Two journals result, one of requests to the core
 * and one of commands to the media, and the tests compare their entries in order. An opening event
 * tells the screen its contact and whether this side starts the call; later update events carry a
 * code that can start the media, report a failure or end the call. The page is checked through a
 * template that sets its fields between bars.
 */
#include "calls/ui/video_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "shell/duplicate_string.h"
#include "tests/support/fake_video_session.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The media, as the screen drives them.
class LoggedSession : public test::FakeVideoSession {
public:
    // The log belongs to the core, so that its entries can still be read after the session is
    // closed.
    explicit LoggedSession(std::vector<std::string>& log) : log_(log) {}

    bool StartReceiving(const std::string& ip, int32_t port, const std::string& peer) override {
        return Note("receive " + ip + ":" + std::to_string(port) + " from " + peer);
    }
    bool SetSendDestination(const std::string& ip, int32_t port) override {
        return Note("send " + ip + ":" + std::to_string(port));
    }
    void SetStreamKeys(const std::string& send, const std::string& receive) override {
        Note("keys " + send + " " + receive);
    }
    bool SetSendCodec(int32_t mode, int32_t rate, int32_t bits, int32_t value) override {
        return Note("codec " + std::to_string(mode) + " " + std::to_string(rate) + " " +
                    std::to_string(bits) + " " + std::to_string(value));
    }
    bool BuildSendGraph() override { return Note("build send"); }
    bool BuildReceiveGraph() override { return Note("build receive"); }
    bool RunSendGraph() override { return Note("run send"); }
    bool RunReceiveGraph() override { return Note("run receive"); }
    void StopSending() override { Note("stop send"); }
    // Failure is told by these two flags alone; the commands above that return a result report
    // success, whatever they are given.
    bool SendFailed() const override { return send_failed; }
    bool ReceiveFailed() const override { return receive_failed; }

    bool send_failed = false;
    bool receive_failed = false;

private:
    bool Note(std::string what) {
        log_.push_back(std::move(what));
        return true;
    }
    std::vector<std::string>& log_;
};

class FakeVideoCore : public VideoCore {
public:
    // A pending session with different addresses, ports and keys for the two directions, so that a
    // mix-up shows in the log. The brackets in the last name let a test see that the page escapes
    // it.
    FakeVideoCore() {
        contact.cid = "c-bob";
        contact.first_name = "Bob";
        contact.last_name = "<Baker>";
        contact.presence = 1;
        session.state = VIDEO_PENDING;
        session.peer_cid = "c-bob";
        session.local_ip = "10.0.0.1";
        session.local_port = 47000;
        session.remote_ip = "10.0.0.2";
        session.remote_port = 48000;
        session.send_key = "S";
        session.receive_key = "R";
    }

    VideoSessionInfo CopyVideoSession() override { return session; }
    // Gives the caller a copy, so a later change to contact is seen only when the screen asks
    // again. Another cid gets null.
    std::unique_ptr<ContactRecord> CopyContactByCid(const std::string& cid) override {
        return cid == contact.cid ? std::make_unique<ContactRecord>(contact) : nullptr;
    }
    bool IsHidden() override { return hidden; }
    std::string ConnectionSpeed() override { return speed; }
    bool PrepareVideoSession(const std::string& cid) override {
        asked.push_back("prepare " + cid);
        return prepares;
    }
    void RequestVideoSession(const std::string& cid) override { asked.push_back("request " + cid); }
    void AcceptVideoSession(const std::string& cid) override {
        asked.push_back("accept " + cid);
        session.state = VIDEO_ACTIVE;
    }
    void StopVideoSession() override { asked.push_back("stop"); }
    void ResetVideoSession() override { asked.push_back("reset"); }
    bool OpenVideoSession() override {
        asked.push_back("open");
        // Without a camera nothing is opened, which leaves it to the request without a camera to
        // create the session.
        return camera && Open();
    }
    bool OpenVideoSessionNoCamera() override {
        asked.push_back("open without camera");
        return Open();
    }
    VideoSession* OpenedVideoSession() override { return opened.get(); }
    void CloseVideoSession() override {
        asked.push_back("close media");
        opened.reset();
    }

    // Writes nothing to asked, so a test can open a session beforehand without disturbing the
    // journal. A session already open is kept.
    bool Open() {
        if (!opened) {
            opened = std::make_unique<LoggedSession>(media);
        }
        return true;
    }

    ContactRecord contact;
    VideoSessionInfo session;
    bool hidden = false;
    bool prepares = true;
    bool camera = true;
    std::string speed = "0";
    std::unique_ptr<VideoSession> opened;
    std::vector<std::string> asked;
    std::vector<std::string> media;
};

// Stands in for the page templates. The fields keep a fixed order between bars, so a test can
// match neighbours by position, as in "|on|off|off|left" for the three size marks and the size.
void Templates(std::string_view name, std::string& out) {
    out =
        std::string(name) + "|:STATUS:|:NAME:|:OPTIONS:|:S_ONOFF:|:M_ONOFF:|:L_ONOFF:|:VIDEOSIZE:";
}

class VideoScreenTest : public ::testing::Test {
protected:
    // The first number is 1 for the side that starts the call and 0 for the side that answers. An
    // update carries its code in the second number instead.
    void Init(bool outgoing) {
        platform::Payload cid(DuplicateString("c-bob"));
        screen.OnEvent("VIDEOINIT", outgoing ? 1 : 0, 0, cid);
    }
    void Update(uint32_t code) {
        platform::Payload none;
        screen.OnEvent("VIDEOUPDATE", 0, code, none);
    }

    FakeVideoCore core;
    VideoScreen screen{core, &Templates};
};

TEST_F(VideoScreenTest, TheCloseBoxIsRefusedWhileASessionIsSetUpOrRuns) {
    for (const int32_t state : {VIDEO_IDLE, VIDEO_PENDING, VIDEO_ACTIVE}) {
        core.session.state = state;
        EXPECT_EQ(screen.CanClose(), state == VIDEO_IDLE) << state;
    }
}

// The starting side prepares and asks; a preparation that fails ends the session and the window
// and asks nothing.
TEST_F(VideoScreenTest, TheStartingSideAsksOnlyWhenThePreparationHolds) {
    Init(true);
    EXPECT_THAT(core.asked, ElementsAre("prepare c-bob", "request c-bob"));
    EXPECT_THAT(screen.PageText(), HasSubstr("|Bob &lt;Baker&gt;|<a href=\"END\""));

    VideoScreen second(core, &Templates);
    core.asked.clear();
    core.prepares = false;
    platform::Payload cid(DuplicateString("c-bob"));
    second.OnEvent("VIDEOINIT", 1, 0, cid);
    EXPECT_THAT(core.asked, ElementsAre("prepare c-bob", "reset", "close media"));
}

// Accepting starts the media in their order: receive where this side listens, send where the
// peer listens, with the keys and the bit rate of the connection speed.
TEST_F(VideoScreenTest, AcceptingStartsBothDirections) {
    // The third row has no camera: its log lacks the send address, the codec and the send graph,
    // while the keys are still set for both directions. Speed "3" shows as 128000 in the codec
    // entry and "1" as 96000.
    const struct {
        const char* speed;
        bool camera;
        std::vector<std::string> media;
    } cases[] = {
        {"3",
         true,
         {"receive 10.0.0.1:47000 from 10.0.0.2", "send 10.0.0.2:48000", "keys S R",
          "codec 0 15 128000 60", "build send", "build receive", "run send", "run receive"}},
        {"1",
         true,
         {"receive 10.0.0.1:47000 from 10.0.0.2", "send 10.0.0.2:48000", "keys S R",
          "codec 0 15 96000 60", "build send", "build receive", "run send", "run receive"}},
        {"0",
         false,
         {"receive 10.0.0.1:47000 from 10.0.0.2", "keys S R", "build receive", "run receive"}},
    };
    for (const auto& c : cases) {
        FakeVideoCore fresh;
        fresh.speed = c.speed;
        fresh.camera = c.camera;
        VideoScreen answering(fresh, &Templates);
        platform::Payload cid(DuplicateString("c-bob"));
        answering.OnEvent("VIDEOINIT", 0, 0, cid);
        EXPECT_THAT(answering.PageText(), HasSubstr("\"ACCEPT\""));
        // An incoming call asks nothing of the core until the user accepts.
        EXPECT_THAT(fresh.asked, IsEmpty());

        answering.OnLink("ACCEPT");
        EXPECT_EQ(fresh.media, c.media) << c.speed;
        EXPECT_THAT(answering.PageText(), Not(HasSubstr("\"ACCEPT\"")));
    }
}

// The peer's acceptance starts the starting side's media; a contact gone offline ends the
// session instead.
TEST_F(VideoScreenTest, UpdatesStartTheMediaOrEndAnUnusableSession) {
    // The fake's prepare and request open no session, so the test opens the one that the media
    // commands are to reach.
    core.Open();
    Init(true);
    // The session is still pending in the core at this point, so the code has to be what starts
    // the media.
    Update(900);
    EXPECT_THAT(core.media, ElementsAre("receive 10.0.0.1:47000 from 10.0.0.2",
                                        "send 10.0.0.2:48000", "keys S R", "codec 0 15 64000 60",
                                        "build send", "build receive", "run send", "run receive"));
    core.asked.clear();
    Update(0);
    EXPECT_THAT(core.asked, IsEmpty());
    core.contact.presence = 0;
    Update(0);
    EXPECT_THAT(core.asked, ElementsAre("stop", "close media"));
}

// A busy contact's answer to the starting side's request lets the camera go and keeps the window
// to say so, with Close ending it; the answering side ignores the code.
TEST_F(VideoScreenTest, ABusyContactIsNamedInTheWindowThatAsked) {
    LoadStrings();
    core.Open();
    Init(true);
    core.asked.clear();
    // The session details are gone by the time the answer comes, so the page has to name the
    // contact from what the screen itself remembers.
    core.session = VideoSessionInfo{};
    Update(kVideoPeerBusyCode);
    EXPECT_THAT(core.asked, ElementsAre("close media"));
    EXPECT_THAT(screen.PageText(),
                HasSubstr("|In another video session: try again later|Bob &lt;Baker&gt;|"
                          "<a href=\"END\" title=\"Close this window\">Close</a>"));
    screen.OnLink("END");
    // The journal was not cleared, so its first entry is still from the busy answer; Close adds a
    // stop and a second close.
    EXPECT_THAT(core.asked, ElementsAre("close media", "stop", "close media"));

    VideoScreen answering(core, &Templates);
    platform::Payload cid(DuplicateString("c-bob"));
    answering.OnEvent("VIDEOINIT", 0, 0, cid);
    platform::Payload none;
    answering.OnEvent("VIDEOUPDATE", 0, kVideoPeerBusyCode, none);
    EXPECT_THAT(answering.PageText(), Not(HasSubstr("another video session")));
}

// A graph that stopped on an error is acted on only when the open session says so: without the
// camera the peer's pictures go on and the page says why; without the peer's pictures the
// session ends. A report that no direction's failure backs is ignored.
TEST_F(VideoScreenTest, AFailedGraphFallsBackToReceivingOrEndsTheSession) {
    LoadStrings();
    // The flags decide, not the code alone: in the third row the code names sending, yet both
    // directions failed and the session ends. In the first row sending stops and the call goes on.
    // Rows with neither flag set expect both journals to stay empty.
    const struct {
        bool send_failed;
        bool receive_failed;
        uint32_t code;
        std::vector<std::string> asked;
        std::vector<std::string> media;
    } cases[] = {
        {true, false, kVideoSendFailedCode, {}, {"stop send"}},
        {false, true, kVideoReceiveFailedCode, {"stop", "close media"}, {}},
        {true, true, kVideoSendFailedCode, {"stop", "close media"}, {}},
        {false, false, kVideoSendFailedCode, {}, {}},
        {false, false, kVideoReceiveFailedCode, {}, {}},
    };
    for (const auto& c : cases) {
        FakeVideoCore fresh;
        fresh.session.state = VIDEO_ACTIVE;
        fresh.Open();
        VideoScreen screen(fresh, &Templates);
        platform::Payload cid(DuplicateString("c-bob"));
        screen.OnEvent("VIDEOINIT", 0, 0, cid);
        // Drops whatever the opening event may have logged, so that media holds just the reaction
        // to the reports.
        fresh.media.clear();
        // The reference lasts only until the screen closes the session, since CloseVideoSession
        // destroys the object; the flags are therefore set before the first report.
        auto& session = static_cast<LoggedSession&>(*fresh.opened);
        session.send_failed = c.send_failed;
        session.receive_failed = c.receive_failed;
        platform::Payload none;
        screen.OnEvent("VIDEOUPDATE", 0, c.code, none);
        // A second report of the same failure changes nothing more.
        screen.OnEvent("VIDEOUPDATE", 0, c.code, none);
        // The expected lists hold one reaction for two reports, so a repeated stop would fail
        // here.
        EXPECT_EQ(fresh.asked, c.asked) << c.code << c.send_failed << c.receive_failed;
        EXPECT_EQ(fresh.media, c.media) << c.code << c.send_failed << c.receive_failed;
        if (c.send_failed && !c.receive_failed) {
            EXPECT_THAT(screen.PageText(), HasSubstr("Your camera stopped"));
        }
    }
}

TEST_F(VideoScreenTest, ChoosingAnotherSizeRendersTheRadioChoice) {
    Init(false);
    // The first of the three marks is on at the start. Choosing another size has to turn the old
    // mark off as well as the new one on, so the whole group is compared.
    EXPECT_THAT(screen.PageText(), HasSubstr("|on|off|off|left"));
    screen.OnLink("LARGE");
    EXPECT_EQ(screen.VideoSize(), 2u);
    EXPECT_THAT(screen.PageText(), HasSubstr("|off|off|on|large"));
    screen.OnLink("MEDIUM");
    EXPECT_THAT(screen.PageText(), HasSubstr("|off|on|off|medium"));
}

}  // namespace
}  // namespace torvex
