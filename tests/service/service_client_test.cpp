#include "service/service_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/configuration_texts.h"
#include "service/contact_events.h"
#include "service/http_request_registry.h"
#include "tests/support/recording_host.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

// Keeps what the client asked of its core as one journal, and the commands it queued so that the
// test can play the worker.
class JournalHost : public ServiceClient::Host, public test::RecordingHost {
public:
    std::string ConfigurationText(std::string_view name) const override {
        return name == kConfigServiceAddress ? "https://svc/" : std::string(name);
    }
    bool IsProfileHidden() const override { return hidden; }
    uint32_t OwnPresence() const override { return 1; }
    std::string TelephoneAccount() const override { return telephone_account; }
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool) override {
        Note("contact " + std::string(cid));
        const auto found = contacts.find(std::string(cid));
        return found == contacts.end() ? nullptr : std::make_unique<ContactRecord>(found->second);
    }
    bool HasContact(std::string_view cid) override {
        Note("has " + std::string(cid));
        return cid == "c1";
    }
    std::string ReceivedRequestLogin(std::string_view) override { return {}; }
    std::optional<std::string> FindGroupId(std::string_view name) override {
        Note("group " + std::string(name));
        const auto found = groups.find(std::string(name));
        return found == groups.end() ? std::nullopt : std::optional(found->second);
    }
    HttpRequestRegistry& Requests() override { return requests; }
    void ResetSession() override { Note("reset"); }
    void ConfirmPresence(uint32_t presence) override {
        Note("presence " + std::to_string(presence));
    }
    void EndCallLogFetch() override { Note("call logs fetched"); }

    bool hidden = false;
    std::string telephone_account;
    HttpRequestRegistry requests;
    std::map<std::string, std::string> groups{{"Friends", "g7"}};
    std::map<std::string, ContactRecord> contacts;

private:
    std::string DescribeEvent(const CoreEvent& event) const override {
        const auto& groups_changed = dynamic_cast<const GroupsChangedEvent&>(event);
        return "groups changed " + groups_changed.gid + " " + std::to_string(groups_changed.ok);
    }
};

TEST(ServiceClientTest, AQueuedStepKeepsTheSessionOfItsMomentAndTakesTheOperationsPath) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    ServiceClient client(std::move(made_host));
    client.RenameGroup("Friends", "Pals");
    client.MoveContactToGroup("c2", "g7");
    host.hidden = true;
    client.SetPresence(1);
    // The session changes before the worker sends what was queued.
    host.session = {"S2", "A2"};
    client.SendRenameGroupRequest(host.Posted<GroupCommand>(0));
    client.SendMoveContactRequest(host.Posted<ContactCommand>(1));
    client.SendPresenceRequest(host.Posted<SetPresenceCommand>(2));

    EXPECT_THAT(
        host.journal,
        ElementsAre("post 14", "post 16", "post 3", "group Friends",
                    "start 14 https://svc/rename_group sid=S1&aid=A1&gid=g7&name=Pals", "has c2",
                    "start 16 https://svc/move_other_contact sid=S1&aid=A1&cid=c2&gid=g7",
                    "start 4 https://svc/unhide sid=S1&aid=A1&status=1&login="));
}

TEST(ServiceClientTest, ARequestThatCannotStartIsReportedAsItsOperationPrescribes) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    ServiceClient client(std::move(made_host));
    client.RenameGroup("Family", "Kin");
    client.DeleteGroup("g7");
    client.BlockContact("c1");
    host.starts = false;
    // No group of that name: nothing is sent, and the rename is reported as never started.
    client.SendRenameGroupRequest(host.Posted<GroupCommand>(0));
    // A deletion that cannot start gives the group back to the list.
    client.SendDeleteGroupRequest(host.Posted<GroupCommand>(1));
    // A request without a report of its own is dropped without a word.
    client.SendBlockContactRequest(host.Posted<ContactCommand>(2));

    EXPECT_THAT(host.journal,
                ElementsAre("post 14", "post 15", "post 17", "group Family", "report 0 999 14",
                            "start 15 https://svc/delete_group sid=S1&aid=A1&gid=g7 [g7]",
                            "groups changed g7 0",
                            "start 17 https://svc/block_contact sid=S1&aid=A1&cid=c1&flag=1"));
}

TEST(ServiceClientTest, AContactTakesAnOfflineMessageOnlyWhenUnblockedAndOfflineOrUnreachable) {
    struct Case {
        int32_t presence;
        uint8_t reachability;
        uint8_t blocked;
        bool taken;
    };
    const Case cases[] = {
        {0, 0, 0, true},  {1, 1, 0, true},  {3, 1, 0, true},  {1, 0, 0, false},
        {2, 0, 0, false}, {0, 0, 1, false}, {1, 1, 1, false}, {0, 1, 1, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
        JournalHost& host = *made_host;
        ContactRecord& bob = host.contacts["c-bob"];
        bob.aid = "ABOB";
        bob.presence = c.presence;
        bob.reachability = c.reachability;
        bob.blocked = c.blocked;
        ServiceClient client(std::move(made_host));
        EXPECT_EQ(client.PostOfflineMessage("c-bob", "hi"), c.taken)
            << c.presence << " " << int(c.reachability) << " " << int(c.blocked);
        EXPECT_EQ(host.posted.size(), c.taken ? 1u : 0u);
    }
    // A contact the store does not hold takes none; nor does any when no worker runs.
    ServiceClient client(std::make_unique<JournalHost>());
    EXPECT_FALSE(client.PostOfflineMessage("c-nobody", "hi"));
}

TEST(ServiceClientTest, OfflineMessageRequestsCarryTheirFormsOnTheirPaths) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    host.contacts["c-bob"].aid = "ABOB";
    ServiceClient client(std::move(made_host));
    // "\xfb\xff" is "+/8=" in base64: the form carries it percent-encoded, so it arrives whole.
    ASSERT_TRUE(client.PostOfflineMessage("c-bob", "\xfb\xff"));
    client.PostDeleteOfflineMessage("M7");
    client.PostDeleteOfflineMessage("");
    host.session = {"S2", "A2"};
    client.SendOfflineMessage(host.Posted<OfflineMessageCommand>(0));
    client.DeleteOfflineMessage(host.Posted<DeleteOfflineMessageCommand>(1));
    client.DeleteOfflineMessage(host.Posted<DeleteOfflineMessageCommand>(2));
    host.starts = false;
    client.SendOfflineMessage(host.Posted<OfflineMessageCommand>(0));
    client.DeleteOfflineMessage(host.Posted<DeleteOfflineMessageCommand>(2));

    EXPECT_THAT(host.journal,
                ElementsAre("contact c-bob", "post 40", "post 41", "post 41",
                            "start 40 https://svc/send_offline_message "
                            "sid=S1&aid=A1&caid=ABOB&msgdata=%2b%2f8%3d",
                            "start 41 https://svc/delete_offline_message sid=S1&msgid=M7",
                            "start 41 https://svc/delete_all_offline_messages sid=S1&aid=A1 [all]",
                            "start 40 https://svc/send_offline_message "
                            "sid=S1&aid=A1&caid=ABOB&msgdata=%2b%2f8%3d",
                            "report 0 999 40",
                            "start 41 https://svc/delete_all_offline_messages sid=S1&aid=A1 [all]",
                            "report 0 999 41"));
}

TEST(ServiceClientTest, TheCreditIsAskedOnlyForATelephoneAccountAndReadsAsZeroUntilAnswered) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    ServiceClient client(std::move(made_host));
    client.RequestBalance();
    EXPECT_EQ(client.BalanceText(), "0.00");
    host.telephone_account = "Tel-7";
    client.RequestBalance();
    client.ParseBalanceResponse(" 12.50\r\n");
    EXPECT_EQ(client.CopyBalance(), "12.50");
    client.Reset();
    EXPECT_EQ(client.CopyBalance(), "");
    EXPECT_EQ(client.BalanceText(), "0.00");

    EXPECT_THAT(host.journal, ElementsAre("post 80"));
}

TEST(ServiceClientTest, OnlyTheServicesAnswerEndsTheSessionAndNotOnceTheSignOutIsSent) {
    ServiceClient client(std::make_unique<JournalHost>());
    const std::string invalid = "<torvex>SessionInvalid</torvex>";
    EXPECT_TRUE(client.EndsSession(FindWebOperation(WEB_ADD_GROUP), invalid));
    EXPECT_FALSE(client.EndsSession(FindWebOperation(WEB_REFETCH_NEW_FEED), invalid));
    EXPECT_FALSE(client.EndsSession(nullptr, invalid));

    // A request still under way when the sign-out went is answered so: that is the sign-out.
    SignOutCommand sign_out;
    client.SendSignOutRequest(sign_out);
    EXPECT_FALSE(client.EndsSession(FindWebOperation(WEB_ADD_GROUP), invalid));
    client.Reset();
    EXPECT_TRUE(client.EndsSession(FindWebOperation(WEB_ADD_GROUP), invalid));
}

}  // namespace
}  // namespace torvex
