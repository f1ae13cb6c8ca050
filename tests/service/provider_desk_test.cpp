#include "service/provider_desk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/recording_host.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Keeps what the desk asked of its core as one journal, and the commands it queued so that the
// test can play the worker.
class JournalHost : public ProviderDesk::Host, public test::RecordingHost {
public:
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool) override {
        Note("contact " + std::string(cid));
        if (cid != "c1") {
            return nullptr;
        }
        auto contact = std::make_unique<ContactRecord>();
        contact->aid = "A2";
        return contact;
    }
    std::optional<std::string> FindGroupId(std::string_view name) override {
        Note("group " + std::string(name));
        return other_group;
    }
    void SendServiceRequest(WebRequestType type, std::string body) override {
        Note("send " + std::to_string(type) + " " + body);
    }
    ProxyUserAgent* ProviderAgent() override {
        Note("agent");
        return nullptr;
    }
    void ArmTimer(const char* name, uint32_t) override { Note("arm " + std::string(name)); }

    std::optional<std::string> other_group = "g9";
};

TEST(ProviderDeskTest, ContactsGoIntoTheOtherGroupAndAnSmsOnlyToAKnownContact) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    ProviderDesk desk(std::move(made_host));
    desk.AddSipContact("sip:bob@example.net", "p1");
    host.other_group.reset();
    desk.AddSipContact("sip:eve@example.net", "p1");
    EXPECT_FALSE(desk.SendSms("c5", "hi"));
    EXPECT_TRUE(desk.SendSms("c1", "hi"));
    desk.SendAddSipContactRequest(host.Posted<AddSipContactCommand>(0));
    desk.SendAddSipContactRequest(host.Posted<AddSipContactCommand>(1));
    desk.SendSmsRequest(host.Posted<SendSmsCommand>(2));
    // Without a worker nothing is queued and the caller hears so.
    host.worker_runs = false;
    EXPECT_FALSE(desk.AddProviderAccount("7", "bob", "pw", true));
    // The registration timer does nothing while no agent runs.
    desk.OnRegistrationTimer(1);

    EXPECT_THAT(
        host.journal,
        ElementsAre("group Other", "post 29", "group Other", "post 29", "contact c5", "contact c1",
                    "post 43",
                    "send 29 sid=S1&aid=A1&pid=p1&contact=sip%3abob%40example%2enet&gid=g9",
                    "send 29 sid=S1&aid=A1&pid=p1&contact=sip%3aeve%40example%2enet&gid=",
                    "send 43 sid=S1&aid=A1&caid=A2&msg=hi", "post 26 (no worker)", "agent"));
}

TEST(ProviderDeskTest, TheSignInAnswersProvidersEndWithOtherAndTheResetForgetsThem) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    ProviderDesk desk(std::move(made_host));
    ServiceAnswer answer;
    ASSERT_TRUE(
        answer.Parse("<r><SMSp><PID>3</PID><PN>A&amp;amp;T</PN></SMSp>"
                     "<SMSi><SPID>3</SPID><CN>555</CN><ALW>true</ALW></SMSi></r>"));
    answer.Root().Walk([&desk](std::string_view name, const AnswerNode& element) {
        if (name == "SMSp") {
            desk.ReadSignInSmsProvider(element);
        } else {
            desk.ReadSignInSmsSettings(element);
        }
        return true;
    });
    desk.FinishSmsProviders();
    EXPECT_THAT(desk.SmsProviders(), ElementsAre(Pair(3, "A&T"), Pair(-1, "Other")));
    EXPECT_EQ(desk.CopySmsSettings().cell_number, "555");
    EXPECT_EQ(desk.CopySmsSettings().allow_sms, 1);

    // A refused settings answer changes nothing it did not reach.
    EXPECT_FALSE(desk.ParseSmsSettingsResponse("<r><err>1</err><SMS><CN>666</CN></SMS></r>"));
    EXPECT_EQ(desk.CopySmsSettings().cell_number, "555");

    desk.Reset();
    EXPECT_TRUE(desk.SmsProviders().empty());
    EXPECT_EQ(desk.CopySmsSettings().provider, -2);
    EXPECT_TRUE(host.journal.empty());
}

}  // namespace
}  // namespace torvex
