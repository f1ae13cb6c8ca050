#include "deskshare/share_desk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "deskshare/share_commands.h"
#include "deskshare/share_peer_messages.h"
#include "net/port_table.h"
#include "net/stun_client.h"
#include "tests/presence/book_contacts.h"
#include "tests/support/fake_contact_book_host.h"
#include "tests/support/recording_host.h"
#include "tests/transfer/xfer_test_support.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// The core as the desk sees it: what it posts, sends and reports is kept as one journal; the
// shared desktop is none, so a started sharing session ends at once by itself.
class JournalHost : public ShareDesk::Host, public test::RecordingHost {
public:
    JournalHost() : ports(net.Host(1)) {
        address.local_ip = net.Host(1);
        address.nat_ip = "198.51.100.1";
        address.preserve_port = 1;
        profile.login_id = "alice";
    }

    PortTable* Ports() override { return &ports; }
    std::optional<PublicMapping> MapPublicPort(const std::string&, int32_t) override {
        return PublicMapping{"203.0.113.9", 61234};
    }
    void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) override {
        Note("to " + contact.cid + " " + body);
    }
    void AnnounceShareWindow(const std::string& login_id, platform::WindowHandle) override {
        Note("window of " + login_id);
    }
    std::unique_ptr<platform::Desktop> MakeSharedDesktop() override { return nullptr; }
    platform::SharingSettings SharingDisplaySettings() override { return {}; }
    std::unique_ptr<platform::ViewerWindow> MakeViewerWindow(platform::ViewerWindow::Listener&,
                                                             platform::ViewerFrame&) override {
        return nullptr;
    }

    // The journal so far, taken, less the sessions' own ends, which come when their threads get
    // to it.
    std::vector<std::string> Lines() {
        std::vector<std::string> kept;
        for (std::string& line : Take()) {
            if (line != "post 114") {
                kept.push_back(std::move(line));
            }
        }
        return kept;
    }

    // The session's own end, once it has come (bounded wait); null when it does not.
    std::unique_ptr<DesktopShareClosedCommand> WaitForClosed() {
        std::unique_ptr<CoreCommand> command = TakeLastPosted();
        auto* closed = dynamic_cast<DesktopShareClosedCommand*>(command.get());
        if (closed != nullptr) {
            command.release();
        }
        return std::unique_ptr<DesktopShareClosedCommand>(closed);
    }

    test::TestNet net;
    PortTable ports;
};

constexpr char kKey[] = "0A1B2C3D4E5F6789";

class ShareDeskTest : public ::testing::Test {
protected:
    ShareDeskTest() {
        for (const char* name : {"bob", "carol"}) {
            ContactRecord& contact = test::AddOnlineContact(book, name, std::string("c-") + name,
                                                            std::string("A-") + name);
            contact.ip = "10.0.0.2";
            contact.nat_ip = "192.0.2.7";
        }
    }

    ContactRecord& Contact(const std::string& login) {
        return *book.Write().FindContactByLogin(login);
    }

    std::unique_ptr<DesktopShareOfferCommand> OfferFrom(const std::string& login, int32_t type) {
        auto offer = std::make_unique<DesktopShareOfferCommand>();
        offer->login_id = login;
        offer->sender_cid = "c-" + login;
        offer->ip = "192.0.2.7";
        offer->port = 47000;
        offer->type = type;
        offer->key = kKey;
        return offer;
    }

    template <class Command>
    std::unique_ptr<Command> From(const std::string& login) {
        auto command = std::make_unique<Command>();
        command->login_id = login;
        command->sender_cid = "c-" + login;
        return command;
    }

    // Alice asks bob, who answers with his address.
    void RequestOfBob(int32_t type) {
        desk.OnRequest(RequestDesktopShareCommand("c-bob", type, DS_CHOICE_SHAREMODE));
        auto update = From<DesktopShareUpdateCommand>("bob");
        update->ip = "192.0.2.7";
        update->port = 47000;
        desk.OnUpdate(*update);
    }

    ContactBook book{std::make_unique<test::FakeContactBookHost>()};
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    ShareDesk desk{std::move(made_host), book};
};

TEST_F(ShareDeskTest, TheStopGoesToTheWorkerAndAResetWithoutASessionIsHarmless) {
    desk.PostStop();
    host.worker_runs = false;
    desk.PostStop();

    EXPECT_FALSE(desk.IsActive());
    // A reset without a session, as at every sign-out, is harmless.
    desk.Reset();
    EXPECT_FALSE(desk.IsActive());
    EXPECT_THAT(host.Lines(), ElementsAre("post 106", "post 106 (no worker)"));
}

// The request names alice in upper case, her announced address and port, the type and a key of
// 16 upper-case hexadecimal digits; each session has a key of its own.
TEST_F(ShareDeskTest, ARequestCarriesTheAnnouncedAddressAndAFreshKey) {
    std::vector<std::string> keys;
    for (int round = 0; round < 2; ++round) {
        desk.OnRequest(RequestDesktopShareCommand("c-bob", 2, DS_CHOICE_VIEWONLY));
        const std::string key = desk.Key();
        EXPECT_THAT(key, MatchesRegex("[0-9A-F]{16}"));
        const std::vector<std::string> journal = host.Lines();
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_THAT(journal[0], MatchesRegex("to c-bob <torvex><DSREQUEST><LoginID>ALICE</LoginID>"
                                             "<IP>198\\.51\\.100\\.1</IP><Port>[0-9]+</Port>"
                                             "<Type>2</Type><Key>" +
                                             key + "</Key></DSREQUEST></torvex>"));
        EXPECT_EQ(desk.View().mode, DS_MODE_SHARE);
        EXPECT_EQ(desk.View().peer, "c-bob");
        keys.push_back(key);
        desk.OnStop();
        EXPECT_THAT(
            host.Lines(),
            ElementsAre("to c-bob <torvex><DSSTOP><LoginID>ALICE</LoginID></DSSTOP></torvex>"));
        EXPECT_FALSE(desk.IsActive());
    }
    EXPECT_NE(keys[0], keys[1]);
}

// A contact that cannot take part now gets no request, and no session is made.
TEST_F(ShareDeskTest, NoRequestGoesToAContactThatCannotTakePart) {
    const struct {
        const char* what;
        void (*spoil)(ContactRecord&);
    } cases[] = {
        {"offline", [](ContactRecord& c) { c.presence = 0; }},
        {"blocked", [](ContactRecord& c) { c.blocked = 1; }},
        {"unreachable", [](ContactRecord& c) { c.reachability = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ContactRecord& bob = Contact("bob");
        const ContactRecord kept = bob;
        c.spoil(bob);
        desk.OnRequest(RequestDesktopShareCommand("c-bob", 2, 1));
        EXPECT_FALSE(desk.IsActive());
        EXPECT_THAT(host.Lines(), IsEmpty());
        bob.presence = kept.presence;
        bob.blocked = kept.blocked;
        bob.reachability = kept.reachability;
    }
    desk.OnRequest(RequestDesktopShareCommand("c-nobody", 2, 1));
    desk.OnRequest(RequestDesktopShareCommand("c-bob", 3, 1));
    EXPECT_FALSE(desk.IsActive());
}

// Bob asks alice: her side answers with its address and shows the offer; her acceptance starts
// her side and tells bob. Type 2 (bob shows) makes her the viewer, type 1 the sharer, who alone
// is told that her desktop is shared (111).
TEST_F(ShareDeskTest, AnAcceptedOfferAnswersAndStarts) {
    const struct {
        int32_t type;
        int32_t mode;
        std::vector<std::string> accepted;
    } cases[] = {
        {2,
         DS_MODE_VIEW,
         {"to c-bob <torvex><DSSTART><LoginID>ALICE</LoginID></DSSTART></torvex>"}},
        {1,
         DS_MODE_SHARE,
         {"to c-bob <torvex><DSSTART><LoginID>ALICE</LoginID></DSSTART></torvex>",
          "report 1 0 111"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        desk.OnOffer(*OfferFrom("bob", c.type));
        EXPECT_EQ(desk.View().mode, c.mode);
        EXPECT_EQ(desk.Key(), kKey);
        std::vector<std::string> journal = host.Lines();
        ASSERT_EQ(journal.size(), 2u);
        EXPECT_THAT(journal[0], MatchesRegex("to c-bob <torvex><DSUPDATE><LoginID>ALICE</LoginID>"
                                             "<IP>198\\.51\\.100\\.1</IP><Port>[0-9]+</Port>"
                                             "</DSUPDATE></torvex>"));
        EXPECT_EQ(journal[1], "report 1 0 107");

        desk.OnStart(StartDesktopShareCommand(DS_CHOICE_SHAREMODE));
        EXPECT_EQ(host.Lines(), c.accepted);
        desk.Reset();
        host.Lines();
    }
}

TEST_F(ShareDeskTest, ABusySideAnswersAbortAndKeepsItsShare) {
    desk.OnOffer(*OfferFrom("bob", 2));
    host.Lines();
    desk.OnOffer(*OfferFrom("carol", 1));
    EXPECT_THAT(
        host.Lines(),
        ElementsAre("to c-carol <torvex><DSABORT><LoginID>ALICE</LoginID></DSABORT></torvex>"));
    EXPECT_EQ(desk.View().peer, "c-bob");
    EXPECT_EQ(desk.Key(), kKey);
}

// An offer is taken only from the contact who sent it, pointing at that contact's computer,
// with a key of the agreed form and a type that gives this side a role.
TEST_F(ShareDeskTest, AnOfferThatDoesNotHoldTogetherIsIgnored) {
    const struct {
        const char* what;
        void (*spoil)(DesktopShareOfferCommand&);
    } cases[] = {
        {"sent by another contact", [](DesktopShareOfferCommand& o) { o.sender_cid = "c-carol"; }},
        {"sent by no contact", [](DesktopShareOfferCommand& o) { o.sender_cid.clear(); }},
        {"unknown login", [](DesktopShareOfferCommand& o) { o.login_id = "mallory"; }},
        {"another computer", [](DesktopShareOfferCommand& o) { o.ip = "203.0.113.66"; }},
        {"port 0", [](DesktopShareOfferCommand& o) { o.port = 0; }},
        {"port past 65535", [](DesktopShareOfferCommand& o) { o.port = 70000; }},
        {"short key", [](DesktopShareOfferCommand& o) { o.key = "0A1B"; }},
        {"lower-case key", [](DesktopShareOfferCommand& o) { o.key = "0a1b2c3d4e5f6789"; }},
        // No role fits a type but 1 (this side shows) and 2 (this side watches).
        {"type 7", [](DesktopShareOfferCommand& o) { o.type = 7; }},
        {"type 0", [](DesktopShareOfferCommand& o) { o.type = 0; }},
        {"type -2", [](DesktopShareOfferCommand& o) { o.type = -2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto offer = OfferFrom("bob", 2);
        c.spoil(*offer);
        desk.OnOffer(*offer);
        EXPECT_FALSE(desk.IsActive());
        EXPECT_THAT(host.Lines(), IsEmpty());
    }
    // The next offer that holds together is taken.
    desk.OnOffer(*OfferFrom("bob", 2));
    EXPECT_EQ(desk.View().mode, DS_MODE_VIEW);
}

// Carol's documents about alice's share with bob change nothing, and bob's DSSTART cannot start
// the side that waits for its own user's acceptance.
TEST_F(ShareDeskTest, OnlyThePeerEndsTheShareAndNoPeerStartsTheAnsweringSide) {
    desk.OnOffer(*OfferFrom("bob", 1));
    host.Lines();
    desk.OnStopped(*From<DesktopShareStoppedCommand>("carol"));
    desk.OnAborted(*From<DesktopShareAbortedCommand>("carol"));
    desk.OnStarted(*From<DesktopShareStartedCommand>("carol"));
    desk.OnStarted(*From<DesktopShareStartedCommand>("bob"));
    auto update = From<DesktopShareUpdateCommand>("carol");
    update->ip = "192.0.2.7";
    update->port = 1234;
    desk.OnUpdate(*update);
    EXPECT_THAT(host.Lines(), IsEmpty());
    EXPECT_EQ(desk.View().peer, "c-bob");

    desk.OnStopped(*From<DesktopShareStoppedCommand>("bob"));
    EXPECT_FALSE(desk.IsActive());
    EXPECT_THAT(host.Lines(), ElementsAre("report 1 0 108"));
    // Without a share the peer's stop still closes the screens.
    desk.OnAborted(*From<DesktopShareAbortedCommand>("bob"));
    EXPECT_THAT(host.Lines(), ElementsAre("report 1 0 109"));
}

// The requester starts on the peer's DSSTART; a session's own end stops it and tells the peer,
// but the end of an earlier session leaves a new one alone.
TEST_F(ShareDeskTest, TheRequesterStartsOnThePeersWordAndOnlyItsOwnEndStopsIt) {
    RequestOfBob(1);
    host.Lines();
    desk.OnStarted(*From<DesktopShareStartedCommand>("bob"));
    desk.OnStarted(*From<DesktopShareStartedCommand>("bob"));
    EXPECT_THAT(host.Lines(), ElementsAre("report 1 0 112"));

    desk.OnClosed(DesktopShareClosedCommand("c-bob", 999));
    EXPECT_THAT(host.Lines(), IsEmpty());
    EXPECT_TRUE(desk.IsActive());

    // A sharing request's session, started without a desktop, reports its own end. Once it
    // starts, the user who offered the desktop is told that it is shared.
    desk.Reset();
    RequestOfBob(2);
    host.Lines();
    desk.OnStarted(*From<DesktopShareStartedCommand>("bob"));
    const std::unique_ptr<DesktopShareClosedCommand> closed = host.WaitForClosed();
    ASSERT_NE(closed, nullptr);
    std::vector<std::string> reports = host.Lines();
    std::erase_if(reports, [](const std::string& entry) { return !entry.starts_with("report"); });
    EXPECT_THAT(reports, ElementsAre("report 1 0 112", "report 1 0 111"));
    desk.OnClosed(*closed);
    EXPECT_THAT(host.Lines(), ElementsAre("post 106", "report 1 0 108"));
    // A viewer whose reader fails tells of the end twice; it is told once.
    desk.OnClosed(*closed);
    EXPECT_THAT(host.Lines(), IsEmpty());
}

// The peer's stop that crossed this side's own end belongs to the share that ended: it is not
// reported and leaves a share asked for since alone while the peer has not answered it; the next
// stop ends it.
TEST_F(ShareDeskTest, APeersStopThatCrossedOursLeavesAShareItHasNotAnsweredAlone) {
    desk.OnOffer(*OfferFrom("bob", 1));
    desk.OnStop();
    desk.OnRequest(RequestDesktopShareCommand("c-bob", 1, DS_CHOICE_SHAREMODE));
    host.Lines();
    desk.OnStopped(*From<DesktopShareStoppedCommand>("bob"));
    EXPECT_TRUE(desk.IsActive());
    EXPECT_THAT(host.Lines(), IsEmpty());

    desk.OnStopped(*From<DesktopShareStoppedCommand>("bob"));
    EXPECT_FALSE(desk.IsActive());
    EXPECT_THAT(host.Lines(), ElementsAre("report 1 0 108"));
}

// Once the peer has spoken of a new share, within moments of the last one's end, its stop ends
// that share: a desktop left shown after the viewer ended it, or a request left waiting after the
// peer declined it, would be the user's to find.
TEST_F(ShareDeskTest, APeersStopAfterItsWordAboutTheNextShareEndsThatShare) {
    const struct {
        const char* what;
        std::function<void()> next_share;
    } cases[] = {
        {"the peer asks again", [&] { desk.OnOffer(*OfferFrom("bob", 1)); }},
        {"this side asks again and the peer answers", [&] { RequestOfBob(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desk.OnOffer(*OfferFrom("bob", 1));
        desk.OnStop();
        c.next_share();
        host.Lines();
        desk.OnStopped(*From<DesktopShareStoppedCommand>("bob"));
        EXPECT_FALSE(desk.IsActive());
        EXPECT_THAT(host.Lines(), ElementsAre("report 1 0 108"));
    }
}

TEST_F(ShareDeskTest, AShareNeedsAPathBetweenTheTwoNats) {
    const struct {
        const char* what;
        bool same_public_address;
        int32_t own_nat;
        int32_t contact_nat;
        bool can;
    } cases[] = {
        {"both symmetric, same site", true, NAT_SYMMETRIC, NAT_SYMMETRIC, true},
        {"both symmetric", false, NAT_SYMMETRIC, NAT_SYMMETRIC, false},
        {"own symmetric", false, NAT_SYMMETRIC, NAT_FULL_CONE, true},
        {"contact symmetric", false, NAT_FULL_CONE, NAT_SYMMETRIC, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.address.nat_type = c.own_nat;
        Contact("bob").nat_type = c.contact_nat;
        Contact("bob").nat_ip = c.same_public_address ? host.address.nat_ip : "192.0.2.7";
        EXPECT_EQ(desk.CanShareWith("c-bob"), c.can);
    }
    EXPECT_FALSE(desk.CanShareWith("c-nobody"));
}

}  // namespace
}  // namespace torvex
