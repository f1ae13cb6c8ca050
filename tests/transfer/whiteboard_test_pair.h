#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "presence/contact_book.h"
#include "presence/peer_document.h"
#include "presence/peer_families.h"
#include "tests/presence/book_contacts.h"
#include "tests/support/fake_contact_book_host.h"
#include "tests/support/recording_host.h"
#include "transfer/wb_session_event.h"
#include "transfer/whiteboard_command_codes.h"
#include "transfer/whiteboard_table.h"

namespace torvex::test {

// The hub's side of one whiteboard table: the documents it queued and the events it raised (its
// journal).
class WhiteboardSideHost : public WhiteboardTable::Host, public RecordingHost {
public:
    void QueuePeerMessage(const std::string& to, std::string body) override {
        outbox.emplace_back(to, std::move(body));
    }

    std::deque<std::pair<std::string, std::string>> outbox;

private:
    std::string DescribeEvent(const CoreEvent& event) const override {
        const auto& wb = dynamic_cast<const WBSessionEvent&>(event);
        return std::to_string(wb.GetType()) + " " + wb.first + " " + wb.second + " " +
               std::to_string(wb.number);
    }
};

// One side of a whiteboard conversation: its own table over its own contacts, with the host the
// table owns.
class WhiteboardSide {
public:
    WhiteboardSide(const std::string& login, const std::string& peer_login)
        : table(std::move(made_host), book) {
        table.AddPeerFamilies(peer_families);
        host.profile.login_id = login;
        cid = "c-" + login;
        AddOnlineContact(book, peer_login, "c-" + peer_login, "A-" + peer_login);
    }

    // Reads one document as the peer-message reader does and runs its handler, as sent by the
    // contact with that CID.
    void Receive(const std::string& body, const std::string& sender_cid) {
        std::vector<PeerElement> families;
        ASSERT_TRUE(ReadPeerDocument(body, families));
        for (const PeerElement& element : families) {
            const PeerFamily* family = peer_families.Find(element.name);
            ASSERT_NE(family, nullptr);
            std::unique_ptr<PeerFollowUpCommand> command =
                peer_families.MakeFollowUp(*family, element);
            ASSERT_NE(command, nullptr);
            command->sender_cid = sender_cid;
            Run(*command);
        }
    }

    void Run(PeerFollowUpCommand& command) {
        auto& wb = static_cast<WBCommand&>(command);
        switch (command.GetType()) {
            case CMD_WB_REQUEST:
                table.OnRequest(wb);
                break;
            case CMD_WB_REJECT:
                table.OnReject(wb);
                break;
            case CMD_WB_ACCEPT:
                table.OnAccept(wb);
                break;
            case CMD_WB_DATA:
                table.OnData(static_cast<WBDataCommand&>(wb));
                break;
            case CMD_WB_REINVITE:
                table.OnReinvite(wb);
                break;
            default:
                FAIL() << "no whiteboard command " << command.GetType();
        }
    }

    // Hands every queued document to the other side.
    void DeliverTo(WhiteboardSide& other) {
        while (!outbox.empty()) {
            auto [to, body] = std::move(outbox.front());
            outbox.pop_front();
            EXPECT_EQ(to, other.cid);
            other.Receive(body, cid);
        }
    }

    std::unique_ptr<WhiteboardSideHost> made_host = std::make_unique<WhiteboardSideHost>();
    WhiteboardSideHost& host = *made_host;
    std::vector<std::string>& journal = host.journal;
    std::deque<std::pair<std::string, std::string>>& outbox = host.outbox;
    ContactBook book{std::make_unique<FakeContactBookHost>()};
    std::string cid;
    WhiteboardTable table;
    PeerFamilyTable peer_families;
};

}  // namespace torvex::test
