#include "presence/chat_desk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "presence/peer_document.h"
#include "presence/peer_message_command.h"
#include "tests/presence/book_contacts.h"
#include "tests/support/fake_contact_book_host.h"
#include "tests/support/recording_host.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps what the desk asked of its core as one journal: each queued document as its recipient,
// its family and, for a group chat, its type.
class JournalHost : public ChatDesk::Host, public test::RecordingHost {
public:
    // Asked only when a document is about to leave; no agent runs here.
    PeerUserAgent* PeerAgent() override {
        Note("send");
        return nullptr;
    }

private:
    std::string DescribeCommand(const CoreCommand& command) const override {
        const auto& message = dynamic_cast<const PeerMessageCommand&>(command);
        std::vector<PeerElement> families;
        EXPECT_TRUE(ReadPeerDocument(message.body, families));
        std::string line = "post " + message.target + " " + families.at(0).name;
        if (families.at(0).Has("Type")) {
            line += " " + families.at(0).Field("Type");
        }
        return line;
    }
};

class ChatDeskTest : public ::testing::Test {
protected:
    ChatDeskTest() {
        host.profile.login_id = "bob";
        host.profile.aid = "AID-BOB";
        host.profile.first_name = "Bob";
        host.profile.last_name = "Lee";
        Add("ann", "c-ann", "AID-ANN");
        Add("cy", "c-cy", "AID-CY");
    }

    ContactRecord& Add(const std::string& login, const std::string& cid, const std::string& aid) {
        return test::AddOnlineContact(book, login, cid, aid);
    }

    ContactBook book{std::make_unique<test::FakeContactBookHost>()};
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    ChatDesk desk{std::move(made_host), book};
};

// A group conversation is made of the contacts that exist: the invitation goes to each of them
// and names them and the user; a status or end for an unknown account reaches nobody.
TEST_F(ChatDeskTest, AGroupConversationReachesTheContactsThatExist) {
    std::string key;
    std::string participants_key;
    std::vector<std::string> aids;
    desk.CreateMultiIMSession(key, participants_key, {"c-cy", "c-gone", "c-ann"}, aids);
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(participants_key, "AID-ANNAID-BOBAID-CY");
    ASSERT_THAT(aids, ElementsAre("AID-CY", "AID-ANN"));

    desk.SendMultiIMInvite(key, participants_key, {"AID-CY", "AID-GONE", "aid-ann"});
    desk.SendMultiIMStatus(key, "AID-CY", 1, "AID-GONE");
    desk.SendMultiIMEnd(key, "aid-cy");
    desk.SendMultiIMData(key, "c-ann", "hi", -1);
    desk.SendIM("c-ann", "hello", 3);
    EXPECT_THAT(host.journal,
                ElementsAre("post c-cy MultiIM Invite", "post c-ann MultiIM Invite",
                            "post c-cy MultiIM End", "post c-ann MultiIM Data", "post c-ann IM"));
    const std::string& invite = host.Posted<PeerMessageCommand>(0).body;
    for (const char* named : {"AID-CY", "aid-ann", "AID-BOB"}) {
        EXPECT_NE(invite.find(named), std::string::npos) << named;
    }
    EXPECT_EQ(invite.find("AID-GONE"), std::string::npos);
}

// A queued document leaves only towards a contact that, as it is when the worker sends, is known,
// online, reachable and not blocked.
TEST_F(ChatDeskTest, ADocumentLeavesOnlyForAContactThatCanBeReachedNow) {
    struct Case {
        const char* what;
        void (*change)(ContactRecord&);
        bool sent;
    };
    const Case cases[] = {
        {"reachable", [](ContactRecord&) {}, true},
        {"blocked", [](ContactRecord& c) { c.blocked = 1; }, false},
        {"offline", [](ContactRecord& c) { c.presence = 0; }, false},
        {"unreachable", [](ContactRecord& c) { c.reachability = 1; }, false},
    };
    for (const Case& c : cases) {
        host.journal.clear();
        ContactRecord& contact = Add("dee", "c-dee", "AID-DEE");
        c.change(contact);
        PeerMessageCommand command("c-dee", "<torvex><IM/></torvex>");
        desk.OnSendPeerMessage(command);
        EXPECT_EQ(!host.journal.empty(), c.sent) << c.what;
        book.Write().RemoveContactByCid("c-dee");
    }
    host.journal.clear();
    PeerMessageCommand unknown("c-gone", "<torvex><IM/></torvex>");
    desk.OnSendPeerMessage(unknown);
    EXPECT_THAT(host.journal, IsEmpty());
}

}  // namespace
}  // namespace torvex
