/*
 * Tests how provider accounts, their contacts, the telephone account and SMS settings travel
 * between the core and a running local service. A typical test fills a command, turns it into a
 * form, posts it to the service and hands the answer text to the core's parser, then checks the
 * store and the events. The posting and the parsing are separate steps on the test's own thread,
 * so nothing in the store changes until an answer is parsed. Some tests feed handwritten answers
 * to the parsers instead, to reach cases such as a refusal halfway through.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/provider_commands.h"
#include "core/app_core.h"
#include "core/subsystem_refs.h"
#include "foundation/md5.h"
#include "net/proxy_user_agent.h"
#include "service/account_commands.h"
#include "service/contact_events.h"
#include "service/provider_desk.h"
#include "service/provider_events.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using test::Between;
using test::FakeCoreEnvironment;
using test::LocalServiceProcess;
using test::SignInBody;

// The provider agent as the answers drive it.
class RecordingAgent : public ProxyUserAgent {
public:
    // Writes the call down as one line of text and then passes it on, so that the base class still
    // holds the account and can report its registration state.
    void AddAccount(const std::string& name, const std::string& host, int32_t port,
                    const std::string& user, const std::string& password, uint8_t register_flag,
                    const std::string& domain, const std::string& spare, uint8_t early_media,
                    const std::string& dial_in) override {
        // The spare text, the early media flag and the dial-in are left out of the line, so a
        // comparison with it says nothing about them.
        calls.push_back("add " + name + " " + host + ":" + std::to_string(port) + " " + user + " " +
                        password + " " + std::to_string(register_flag) + " " + domain);
        ProxyUserAgent::AddAccount(name, host, port, user, password, register_flag, domain, spare,
                                   early_media, dial_in);
    }
    std::vector<std::string> calls;
};

// Alice signed in at the local service, with her core's stores and events at hand.
class ProviderAccountsTest : public ::testing::Test {
protected:
    // The sign-in is a bare POST, not one made by the core. Only the session id is cut out of the
    // answer; it and the account id are put into each command by hand, and the core's stores start
    // without anything from that answer.
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        aid = service.AddAccount("alice", "secret1", "Alice", "Able");
        sid = Between(
            service.Post("signin", SignInBody("alice", "secret1", service.Address(11), 51000)),
            "<SID>", "</SID>");
        ASSERT_FALSE(sid.empty());
        core.SetEventSink(this, &ProviderAccountsTest::Keep);
    }
    // The events vector is declared after core and so destroyed before it; with the sink cleared,
    // a late event cannot be pushed into a vector that is gone.
    void TearDown() override { core.SetEventSink(nullptr, nullptr); }

    // Takes ownership of each event and keeps it in order of arrival. No lock is taken, as the
    // tests cause the events and read them on the same thread.
    static void Keep(void* context, std::unique_ptr<CoreEvent> event) {
        static_cast<ProviderAccountsTest*>(context)->events.push_back(std::move(event));
    }

    // Returns the service's raw answer and leaves the core untouched; the caller gives it to
    // ParseAddProviderResponse. The provider id is fixed at "1", which a test must match if it
    // wants the provider to be known.
    std::string AddProvider(const std::string& user, const std::string& password, bool reg) {
        AddProviderCommand command;
        command.provider_id = "1";
        command.user_name = user;
        command.password = password;
        command.register_flag = reg ? 1 : 0;
        command.sid = sid;
        command.aid = aid;
        return service.Post("add_provider", AddProviderForm(command));
    }

    ContactStore& Store() { return AppCoreProbe::Store(core); }
    ProviderAnswers& Answers() { return AppCoreProbe::ProviderAnswers(core); }
    ProviderDesk& Desk() { return core.Subsystems().provider_desk; }

    LocalServiceProcess service;
    std::string aid;
    std::string sid;
    FakeCoreEnvironment env;
    AppCore core{env};
    std::vector<std::unique_ptr<CoreEvent>> events;
};

TEST_F(ProviderAccountsTest, AccountsAreAddedModifiedAndDeletedThroughTheService) {
    // The password goes as typed, percent-encoded so that "+" and "=" arrive as they are (the
    // service's answers drop "&", "<" and ">" from values).
    ASSERT_TRUE(Answers().ParseAddProviderResponse(AddProvider("ann", "p+w=1", true)));
    ASSERT_TRUE(Answers().ParseAddProviderResponse(AddProvider("bob", "pw", false)));
    ASSERT_EQ(Store().provider_accounts.size(), 2u);
    const ProviderAccount& first = *Store().provider_accounts.front();
    EXPECT_EQ(first.apid, "1");
    EXPECT_EQ(first.user_name, "ann");
    EXPECT_EQ(first.password, "p+w=1");
    EXPECT_EQ(first.connect_at_sign_in, 1);
    EXPECT_EQ(first.state, 0);
    const std::string pid = first.pid;

    // A registration start reaches every stored account of that id, and the user interface.
    core.DispatchCommand(std::make_unique<ProviderStateCommand>(pid, 1));
    // The state goes from 0 to 1 and one event comes out. The unknown id further down must leave
    // the event count at 1.
    EXPECT_EQ(Store().provider_accounts.front()->state, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(static_cast<ProviderStateEvent&>(*events[0]).pid, pid);
    core.DispatchCommand(std::make_unique<ProviderStateCommand>("no-such-account", 1));
    EXPECT_EQ(events.size(), 1u);

    ModifyProviderCommand modify;
    modify.user_name = "ann2";
    modify.password = "new";
    modify.sid = sid;
    modify.aid = aid;
    modify.account_id = pid;
    modify.register_flag = 0;
    ASSERT_TRUE(Answers().ParseModifyProviderResponse(
        service.Post("modify_provider", ModifyProviderForm(modify))));
    // The command carries neither provider id nor state, so both must survive the change: apid is
    // still "1", and state is still the 1 set by the dispatched command, not the 0 of a new
    // account.
    const ProviderAccount& changed = *Store().provider_accounts.front();
    EXPECT_EQ(changed.user_name, "ann2");
    EXPECT_EQ(changed.password, "new");
    EXPECT_EQ(changed.connect_at_sign_in, 0);
    EXPECT_EQ(changed.apid, "1");
    EXPECT_EQ(changed.state, 1);

    DeleteProviderCommand remove;
    remove.sid = sid;
    remove.aid = aid;
    remove.account_id = pid;
    ASSERT_TRUE(Answers().ParseDeleteProviderResponse(
        service.Post("delete_provider", DeleteProviderForm(remove))));
    // With ann's account gone, bob's moves up to the front, which shows that the right one of the
    // two was removed.
    ASSERT_EQ(Store().provider_accounts.size(), 1u);
    EXPECT_EQ(Store().provider_accounts.front()->user_name, "bob");
    // The service refuses to delete it twice.
    EXPECT_FALSE(Answers().ParseDeleteProviderResponse(
        service.Post("delete_provider", DeleteProviderForm(remove))));
}

TEST_F(ProviderAccountsTest, AnAddedAccountOfAKnownProviderIsGivenToTheAgentAndRegistered) {
    // The entry's id equals the APID in the answer. It must be in the store before the answer is
    // parsed, because the host, port and domain given to the agent come from it and not from the
    // answer.
    Store().provider_types.push_back(
        std::make_unique<ProviderEntry>(ProviderEntry{"1", "127.77.33.40", 5060, "voip.test", ""}));
    auto agent = std::make_unique<RecordingAgent>();
    // A plain pointer kept for looking at the calls, since ownership moves to the core on the next
    // line. It must not be used once the agent is replaced at the end of the test.
    RecordingAgent* recorded = agent.get();
    AppCoreProbe::SetProxyUserAgent(core, std::move(agent));
    const std::string answer = AddProvider("ann", "pw", true);
    ASSERT_TRUE(Answers().ParseAddProviderResponse(answer));
    const std::string pid = Store().provider_accounts.front()->pid;
    ASSERT_EQ(recorded->calls.size(), 1u);
    EXPECT_EQ(recorded->calls[0], "add " + pid + " 127.77.33.40:5060 ann pw 1 voip.test");
    // Registering it began: the agent never started, so the REGISTER waits unsent.
    EXPECT_EQ(recorded->RegistrationState(pid), 1);
    AppCoreProbe::SetProxyUserAgent(core, nullptr);
}

TEST_F(ProviderAccountsTest, AnswerEdgeCases) {
    // Without an agent neither account is registered; only "1" sets the flag.
    EXPECT_TRUE(Answers().ParseAddProviderResponse(
        "<torvex><PRV><APID>1</APID><PID>7</PID><UN>a</UN><COS>true</COS></PRV>"
        "<PRV><PID>8</PID><COS>1</COS><COS>0</COS></PRV></torvex>"));
    ASSERT_EQ(Store().provider_accounts.size(), 2u);
    EXPECT_EQ(Store().provider_accounts.front()->connect_at_sign_in, 0);
    // The second account has COS twice, first 1 and then 0: the later value wins, so the flag ends
    // at 0.
    EXPECT_EQ(Store().provider_accounts.back()->connect_at_sign_in, 0);
    // A refusal after a family element: the element took effect, the answer failed.
    EXPECT_FALSE(Answers().ParseAddProviderResponse(
        "<torvex><PRV><PID>9</PID></PRV><err>no</err><PRV><PID>10</PID></PRV></torvex>"));
    // Two accounts from before plus PID 9 make three. PID 10 stands after the err element and is
    // not added.
    EXPECT_EQ(Store().provider_accounts.size(), 3u);
    // Markup that breaks off and an empty answer both count as failures.
    EXPECT_FALSE(Answers().ParseAddProviderResponse("<torvex><PRV>"));
    EXPECT_FALSE(Answers().ParseAddProviderResponse(""));
    // A modify answer for an unknown account changes nothing.
    EXPECT_TRUE(Answers().ParseModifyProviderResponse(
        "<torvex><PRV><PID>99</PID><UN>x</UN><COS>1</COS></PRV></torvex>"));
    EXPECT_EQ(Store().provider_accounts.front()->user_name, "a");
}

TEST_F(ProviderAccountsTest, ProviderContactsAreAddedAndDeletedWithTheirEvents) {
    ASSERT_TRUE(Answers().ParseAddProviderResponse(AddProvider("ann", "pw", false)));
    const std::string pid = Store().provider_accounts.front()->pid;

    // No group is named "Other": the contact is requested with an empty group id.
    AddSipContactCommand add;
    add.sid = sid;
    add.aid = aid;
    add.account_id = pid;
    add.address = "bob@sip.test";
    EXPECT_TRUE(AddSipContactForm(add).ends_with("&gid="));
    ASSERT_TRUE(Answers().ParseAddSipContactResponse(
        service.Post("add_sip_contact", AddSipContactForm(add))));
    ASSERT_EQ(Store().provider_contacts.size(), 1u);
    const SipContact& contact = *Store().provider_contacts.front();
    EXPECT_EQ(contact.address, "bob@sip.test");
    EXPECT_EQ(contact.pid, pid);
    ASSERT_EQ(events.size(), 1u);
    // The cast is unchecked, so it relies on the addition having raised exactly this one event.
    auto& added = static_cast<SipContactAddedEvent&>(*events[0]);
    EXPECT_EQ(added.cid, contact.cid);
    EXPECT_EQ(added.address, "bob@sip.test");

    DeleteSipContactCommand remove;
    remove.sid = sid;
    remove.aid = aid;
    remove.contact_id = contact.cid;
    // Copied before the deletion: contact refers to the stored object, which is gone once the
    // answer is parsed, and the id is still needed for the event check.
    const std::string cid = contact.cid;
    ASSERT_TRUE(Answers().ParseDeleteSipContactResponse(
        service.Post("delete_sip_contact", DeleteSipContactForm(remove))));
    EXPECT_TRUE(Store().provider_contacts.empty());
    // Events pile up over the test, so the addition is still at index 0 and the deletion comes at
    // index 1.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]->GetType(), CEV_CONTACT_DELETED);
    EXPECT_EQ(static_cast<ContactDeletedEvent&>(*events[1]).cid, cid);
}

// The next sign-in answer carries the account, its contact and the telephone account a test
// gave; phone contacts are numbered apart from the users' contacts.
TEST_F(ProviderAccountsTest, TheNextSignInBringsTheAccountsContactsAndTelephoneAccount) {
    ASSERT_TRUE(Answers().ParseAddProviderResponse(AddProvider("ann", "pw", true)));
    AddSipContactCommand add;
    add.sid = sid;
    add.aid = aid;
    add.account_id = Store().provider_accounts.front()->pid;
    add.address = "farend";
    add.group_id = "7";
    ASSERT_TRUE(Answers().ParseAddSipContactResponse(
        service.Post("add_sip_contact", AddSipContactForm(add))));
    const std::string cid = Store().provider_contacts.front()->cid;
    // The first phone contact of a freshly started service; the fixture starts a new one for each
    // test, so the number is predictable.
    EXPECT_EQ(cid, "1000001");
    EXPECT_EQ(
        service.Control("telephone",
                        "login=alice&ip=127.77.86.22&port=5070&domain=lab.test&usr=ann&pwd=pw"),
        "ok\n");
    // A login without an account must be refused.
    EXPECT_NE(service.Control("telephone", "login=nobody&ip=a&port=1&domain=a&usr=a&pwd=a"),
              "ok\n");

    // Alice signs in again with the same address and port. The answer is searched as plain text,
    // so the order and spelling of the elements matter as much as their values.
    const std::string answer =
        service.Post("signin", SignInBody("alice", "secret1", service.Address(11), 51000));
    EXPECT_NE(answer.find("<PRV><APID>1</APID><PID>" + add.account_id +
                          "</PID><UN>ann</UN><PW>pw</PW><COS>1</COS></PRV>"),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find("<OCTS><PID>" + add.account_id + "</PID><CID>" + cid +
                          "</CID><CT>farend</CT><GID>7</GID></OCTS>"),
              std::string::npos);
    // AR and STUNPORT were not part of the control request; the service fills them in itself.
    EXPECT_NE(answer.find("<PSTN><IP>127.77.86.22</IP><PORT>5070</PORT><DOMAIN>lab.test</DOMAIN>"
                          "<USR>ann</USR><PWD>pw</PWD><AR>true</AR><STUNPORT>-1</STUNPORT></PSTN>"),
              std::string::npos);
}

TEST_F(ProviderAccountsTest, SmsSettingsAndMessagesGoThroughTheService) {
    SmsSettingsCommand settings;
    settings.sid = sid;
    settings.aid = aid;
    settings.allow = 1;
    settings.provider_id = -1;
    settings.cell_number = "+1 555 0100";
    settings.other_provider = "Tel + Co";
    const std::string form = SmsSettingsForm(settings);
    // The negative id must go out with its sign, not as a large unsigned number.
    EXPECT_NE(form.find("&pid=-1&"), std::string::npos);
    // The block list and password were not set, yet their keys are still sent, with empty values.
    EXPECT_TRUE(form.ends_with("&blocklist=&pwd="));
    ASSERT_TRUE(Desk().ParseSmsSettingsResponse(
        service.Post("set_sms_settings", SmsSettingsForm(settings))));
    SmsSettings stored = core.CopySmsSettings();
    EXPECT_EQ(stored.allow_sms, 1);
    EXPECT_EQ(stored.provider, -1);
    // In a form a bare "+" is read as a space, so getting the number back unchanged shows that it
    // was encoded on the way out.
    EXPECT_EQ(stored.cell_number, "+1 555 0100");
    EXPECT_EQ(stored.other_provider, "Tel + Co");

    // This answer knows only "1": "true" clears the flag. No SMS element changes nothing.
    EXPECT_TRUE(Desk().ParseSmsSettingsResponse("<torvex><SMS><ALW>true</ALW></SMS></torvex>"));
    EXPECT_EQ(core.CopySmsSettings().allow_sms, 0);
    EXPECT_TRUE(Desk().ParseSmsSettingsResponse("<torvex><X/></torvex>"));
    // Neither of the two answers above named a cell number, so the stored one stays: an element
    // that is absent does not clear its setting.
    EXPECT_EQ(core.CopySmsSettings().cell_number, "+1 555 0100");
    EXPECT_FALSE(Desk().ParseSmsSettingsResponse("<torvex><SMS><PID>4</PID></SMS><err/></torvex>"));
    // As with the provider accounts, what came before the err element has taken effect although
    // the answer as a whole failed.
    EXPECT_EQ(core.CopySmsSettings().provider, 4);

    // The message arrives at the service as written.
    SendSmsCommand sms;
    sms.sid = sid;
    sms.aid = aid;
    // Alice writes to her own account, which spares the test a second one.
    sms.contact_aid = aid;
    // Left unencoded, the "&" would end the field and "%" would start an escape, so this text
    // shows whether the form protects both.
    sms.message = "hi & bye = 100%";
    EXPECT_TRUE(ProviderDesk::ParseSendSmsResponse(service.Post("send_sms", SendSmsForm(sms))));
    EXPECT_NE(service.ControlGet("reports?kind=sms").find(aid + " hi & bye = 100%"),
              std::string::npos)
        << service.ControlGet("reports?kind=sms");
    EXPECT_FALSE(ProviderDesk::ParseSendSmsResponse("<torvex><err>x</err></torvex>"));
}

TEST_F(ProviderAccountsTest, PostersNeedAWorkerAndSmsAKnownContact) {
    // The core has not signed in itself and knows no contact "cid-1", so these four calls must
    // report failure.
    EXPECT_FALSE(core.SetSmsSettings(true, -1, "1", ""));
    EXPECT_FALSE(core.SendSms("cid-1", "hi"));
    EXPECT_FALSE(core.AddProviderAccount("1", "ann", "pw", true));
    EXPECT_FALSE(core.ModifyProviderAccount("1", "ann", "pw", true));
}

// Started with a telephone provider, the service gives every account its own account there in
// the sign-in answer: its login, and a password made from the provider's secret that the
// provider's registrar makes alike. A secret that is no such text keeps the service from starting.
TEST(TelephoneProviderTest, EveryAccountHasItsOwnAccountAtTheServicesProvider) {
    testing::TempFolder folder;
    const std::string secret = "S3cretOfTheLine0123";
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // a service reads them. The final newline must not count as part of the secret, as the
    // expected password below is made without it.
    std::ofstream(folder.Path() / "secret") << secret << "\n";
    std::ofstream(folder.Path() / "short") << "abc\n";
    LocalServiceProcess service;
    std::string registrar;
    // The options are built in a callback because they contain an address of the service itself.
    // It is also kept in registrar, for the comparison with the answers.
    ASSERT_TRUE(service.StartWithOptions([&] {
        registrar = service.Address(20);
        return std::vector<std::string>{"--telephone", registrar + ":5060", "--telephone-secret",
                                        (folder.Path() / "secret").string()};
    }));
    for (const std::string login : {"alice", "bob"}) {
        service.AddAccount(login, "secret1", login, "Able");
        std::string password;
        // The secret and the login are joined without a separator, so for bob the digest is taken
        // over the secret followed directly by "bob", and each login gets a different password.
        Md5Hex(secret + login, password);
        EXPECT_NE(service.Post("signin", SignInBody(login, "secret1", service.Address(11), 51000))
                      .find("<PSTN><IP>" + registrar + "</IP><PORT>5060</PORT><DOMAIN>" +
                            registrar + "</DOMAIN><USR>" + login + "</USR><PWD>" + password +
                            "</PWD><AR>true</AR><STUNPORT>-1</STUNPORT></PSTN>"),
                  std::string::npos)
            << login;
    }

    // A second, separate process object, as the first one is still running. Its options differ
    // from the accepted ones in the secret file, which holds just three letters.
    LocalServiceProcess refused;
    EXPECT_FALSE(refused.Start({"--telephone", "127.77.86.20:5060", "--telephone-secret",
                                (folder.Path() / "short").string()}));
}

}  // namespace
}  // namespace torvex
