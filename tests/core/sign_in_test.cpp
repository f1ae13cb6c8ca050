#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/timer_service.h"
#include "core/app_core.h"
#include "core/sign_in_thread.h"
#include "foundation/md5.h"
#include "foundation/reg_value.h"
#include "foundation/text_helpers.h"
#include "service/http_request_registry.h"
#include "service/web_operations.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/http_stub_server.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using test::FakeCoreEnvironment;
using ::testing::Contains;
using ::testing::ElementsAre;

constexpr char kAliceAid[] = "A11CE001-7D2E-4C1B-9F3A-5B8E2D4C6A01";

const std::string kAccepted =
    std::string("<torvex><PF><AID>") + kAliceAid +
    "</AID><SID>S1</SID><FirstName>Alice</FirstName><LastName>Able</LastName>"
    "<LoginID>Alice</LoginID></PF><GP><GID>G1</GID><GroupName>Friends</GroupName></GP>"
    "<PSTN><IP>sip.test</IP><PORT>5070</PORT><USR>AliceTel</USR><PWD>pw</PWD><AR>true</AR>"
    "<DOMAIN>tel.test</DOMAIN><DIALIN>555</DIALIN><OIP>proxy.test</OIP><OPRT>5090</OPRT>"
    "<STUNIP>198.51.100.20</STUNIP><STUNPORT>3479</STUNPORT></PSTN></torvex>";

// A core signing in against a stub of the service on loopback; every report is written into the
// environment's journal, so it shows where it came among the steps of the session's start.
class SignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        stub.SetAddress("127.77.202.1");
        ASSERT_TRUE(stub.Start());
        ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
        texts.ApplyText("service_address = " + stub.BaseUrl() + "/\n");
        core.SetConfigurationTexts(texts);
        core.SetRegistryRoot("Software\\torvex");
        core.SetVersion("2, 6, 37");
        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        nat.nat_type = 1;
        nat.mapped_port = 40000;
        env.nat_answers = {nat, nat};
        core.SetResultCallback(this, &SignInTest::Report);
    }

    // The core outlives this fixture's journal and lock, and its own end may still report.
    void TearDown() override { core.SetResultCallback(nullptr, nullptr); }

    void Answer(const std::string& document) {
        stub.SetAnswer(SignInPath(), {200, "text/xml; charset=utf-8",
                                      document.empty() ? "" : test::ServiceEnvelope(document), 0});
    }

    static std::string SignInPath() { return "/" + ConfigurationTexts::BuiltIn().Plain("signin"); }

    // Keeps the sign-in's own reports: the session's first requests (the balance among them)
    // report as well, in whatever order the stub answers them.
    static void Report(void* context, uint8_t ok, int32_t code, int32_t type) {
        if (type != WEB_SIGNIN) {
            return;
        }
        auto* self = static_cast<SignInTest*>(context);
        {
            std::lock_guard lock(self->mutex_);
            self->reports.push_back(Format("(%d,%d,%d)", ok, code, type));
            self->env.Record("report " + self->reports.back());
        }
        self->reported_.notify_all();
    }

    // The reports once `count` have come (bounded wait).
    std::vector<std::string> WaitForReports(size_t count) {
        std::unique_lock lock(mutex_);
        reported_.wait_for(lock, std::chrono::seconds(20), [&] { return reports.size() >= count; });
        return reports;
    }

    std::vector<std::string> JournalFrom(const std::string& first) {
        std::lock_guard lock(mutex_);
        auto at = std::find(env.journal.begin(), env.journal.end(), first);
        return {at, env.journal.end()};
    }

    std::string UserFolder(const char* kind) {
        std::string key;
        HashName("alice", key);
        return (env.folder() / "data" / kind / key).string();
    }

    test::HttpStubServer stub;
    FakeCoreEnvironment env;
    AppCore core{env};
    std::vector<std::string> reports;

private:
    std::mutex mutex_;
    std::condition_variable reported_;
};

TEST_F(SignInTest, TheFormCarriesTheFieldsInOrderAndThePasswordByItsLength) {
    struct Case {
        std::string password;
        bool hidden;
        std::string pwd;
        const char* hidden_field;
    };
    std::string digest16;
    Md5Hex("0123456789abcdef", digest16);
    std::string digest_empty;
    Md5Hex("", digest_empty);
    const Case cases[] = {
        {"0123456789abcdef", false, digest16, "false"},
        {"0123456789abcdefg", true, "0123456789abcdefg", "true"},
        {"", false, digest_empty, "false"},
    };
    Answer("<torvex><err>x</err></torvex>");
    size_t sent = 0;
    for (const Case& c : cases) {
        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        nat.nat_type = 1;
        nat.mapped_port = 40000;
        nat.hairpin = true;
        env.nat_answers = {nat};
        core.SignIn("a&b=c", c.password, c.hidden);
        ASSERT_TRUE(stub.WaitForRequests(++sent, 10000));
        const test::StubRequest request = stub.Requests().back();
        EXPECT_EQ(request.path, SignInPath());
        std::vector<std::string> fields;
        for (const auto& [key, value] : request.FormFields()) {
            fields.push_back(key + "=" + value);
        }
        const AddressProfile& own = core.OwnAddress();
        EXPECT_THAT(
            fields,
            ElementsAre("login=a&b=c", "pwd=" + c.pwd, "ip=127.0.0.2",
                        "port=" + std::to_string(own.local_port), "timezone=" + own.time_zone,
                        std::string("hidden=") + c.hidden_field, "dns=127.0.0.53",
                        "gateway=127.0.0.254", "domain=torvex.test", "natip=203.0.113.5",
                        "nattype=1", "natport=40000", "machinetype=1", "hairpin=1",
                        "preserveport=0", "version=2.6.37", "seals=1"));
        EXPECT_EQ(WaitForReports(sent).back(), "(0,0,1)");
    }
}

TEST_F(SignInTest, TheSignInThreadTakesTheFormsFieldsAndOnlyOneKind) {
    Answer("<torvex><err>x</err></torvex>");
    {
        SignInThread other(core, 2, {{"uname", "alice"}, {"password", "secret1"}});
        ASSERT_TRUE(other.Start());
    }
    EXPECT_TRUE(stub.Requests().empty());
    {
        SignInThread thread(core, SignInThread::kSignIn,
                            {{"uname", "alice"}, {"password", "secret1"}, {"hidden", "TRUE"}});
        ASSERT_TRUE(thread.Start());
    }
    ASSERT_TRUE(stub.WaitForRequests(1, 10000));
    EXPECT_EQ(stub.Requests()[0].FormValue("login"), "alice");
    EXPECT_EQ(stub.Requests()[0].FormValue("hidden"), "false");
    EXPECT_EQ(WaitForReports(1), (std::vector<std::string>{"(0,0,1)"}));
}

TEST_F(SignInTest, AnAcceptedSignInStartsTheSessionInOrderBeforeItIsReported) {
    core.GetSettings().SaveUserSettings("LOGIN", "alice");
    Answer(kAccepted);
    core.SignIn("alice", "secret1", false);
    ASSERT_EQ(WaitForReports(1), (std::vector<std::string>{"(1,0,1)"}));

    // The remembered password is what the form sent.
    std::string digest;
    Md5Hex("secret1", digest);
    EXPECT_EQ(core.GetSettings().Slot(SettingSlot::kRememberedPassword), digest);

    EXPECT_THAT(
        JournalFrom("step user folders"),
        ElementsAre("step user folders", "step presence and network check", "detect NAT",
                    "make proxy user agent", "proxy addresses 127.0.0.2 1 203.0.113.5 40000",
                    "proxy start", "proxy worker", "proxy name Alice Able",
                    "proxy account PSTN sip.test:5070 alicetel pw 1 tel.test 1 555",
                    "proxy outbound proxy.test:5090", "step provider agent",
                    "media manager network status 4", "step session start",
                    "step content and features", "step registration timer", "report (1,0,1)"));
    // The provider agent's port was held through its NAT detection: nobody could take it.
    EXPECT_FALSE(env.port_free_at_detection.back());
    EXPECT_EQ(core.RecordedCallsFolder(), UserFolder("recordedcalls") + "/");
    // The user's recordings and received files are the user's alone.
    // The user's spelling lexicon is kept in a file of the user's own.
    EXPECT_THAT(env.journal,
                Contains("spell checker keeps " + UserFolder("spelling") + "/userdic.tlx"));
    for (const std::string& folder : {UserFolder("recordedcalls"), UserFolder("vm"),
                                      UserFolder("spelling"), core.ReceivedFilesFolder()}) {
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << folder;
    }
    EXPECT_EQ(core.OwnPresence(), 1u);
    TimerService* timers = AppCoreProbe::Timers(core);
    for (const char* timer :
         {kTimerNetDetect, kTimerFirewall, kTimerWeather, kTimerStocks, kTimerRss}) {
        EXPECT_TRUE(timers->HasTimer(timer)) << timer;
    }

    // A first sign-in on this machine writes the per-user settings with their defaults; the
    // connection speed is the fastest on a link that tells no speed of its own.
    const std::string user_key = core.GetSettings().UserKeyPath();
    const std::pair<const char*, const char*> defaults[] = {
        {"DCCO", "0"}, {"WCSM", "1"}, {"PSCO", "1"}, {"ICOS", "4"}, {"AIMS", "0"}, {"ICAO", ""},
        {"IDSL", "0"}, {"IDST", "0"}, {"IDMN", "5"}, {"IDND", "0"}, {"RCVD", ""}};
    for (const auto& [name, value] : defaults) {
        RegValue stored(user_key + "\\" + name, env.registry);
        EXPECT_TRUE(stored.Exists()) << name;
        EXPECT_EQ(stored.ReadString(), value) << name;
    }
    EXPECT_EQ(core.GetSettings().Slot(SettingSlot::kConnectionSpeed), "4");
    EXPECT_FALSE(core.IsCallBusy());
}

// Voice mail, recorded calls, pictures and received files are the user's alone, whatever the
// umask lets other folders be.
TEST_F(SignInTest, TheDataFoldersAreOwnerOnly) {
    const mode_t saved = ::umask(022);
    core.GetSettings().SaveUserSettings("LOGIN", "alice");
    Answer(kAccepted);
    core.SignIn("alice", "secret1", false);
    ASSERT_EQ(WaitForReports(1), (std::vector<std::string>{"(1,0,1)"}));
    ::umask(saved);
    const std::filesystem::path data = env.folder() / "data";
    for (const std::filesystem::path& folder :
         {data, data / "cpics", data / "rngt", data / "vm", std::filesystem::path(UserFolder("vm")),
          data / "recordedcalls", std::filesystem::path(UserFolder("recordedcalls")),
          std::filesystem::path(core.ReceivedFilesFolder())}) {
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << folder;
    }
}

TEST_F(SignInTest, RememberedCredentialsStayEncipheredInOwnerOnlyFiles) {
    core.GetSettings().SaveUserSettings("LOGIN", "alice");
    Answer(kAccepted);
    core.SignIn("alice", "a-password-of-21-chars", false);
    ASSERT_EQ(WaitForReports(1), (std::vector<std::string>{"(1,0,1)"}));
    // A long password is remembered as typed, and stored enciphered.
    EXPECT_EQ(core.GetSettings().Slot(SettingSlot::kRememberedPassword), "a-password-of-21-chars");
    const std::string stored = RegValue("Software\\torvex\\AutoLogin", env.registry).ReadString();
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("a-password"), std::string::npos);

    core.SaveUserSettings("IMCY", Base64Encode("me@yahoo|pw|x", 13));
    core.SaveUserSettings("IMCM", Base64Encode("only-a-name", 11));
    std::string name;
    std::string password;
    core.LoadImCredentials("IMCY", name, password);
    EXPECT_EQ(name + " " + password, "me@yahoo pw");
    core.LoadImCredentials("IMCM", name, password);
    EXPECT_EQ(name + " " + password, "only-a-name ");
    core.LoadImCredentials("IMCG", name, password);
    EXPECT_EQ(name + " " + password, " ");

    std::string key;
    core.GetUserKeyName(key);
    std::string upper_key;
    HashName("ALICE", upper_key);
    EXPECT_EQ(key, upper_key);
    for (const std::string& key_path :
         {std::string("Software\\torvex"), core.GetSettings().UserKeyPath()}) {
        const auto file = env.registry.ValuesFile(key_path);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(std::filesystem::status(*file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << *file;
    }
}

TEST_F(SignInTest, AHiddenSignInGoesHiddenAndABusyUserStaysBusy) {
    std::string user_key;
    HashName("alice", user_key);
    RegValue("Software\\torvex\\" + user_key + "\\IDND", env.registry).WriteText("1");
    Answer("<torvex><PF><AID>" + std::string(kAliceAid) +
           "</AID><LoginID>alice</LoginID></PF>"
           "</torvex>");
    core.SignIn("alice", "secret1", true);
    ASSERT_EQ(WaitForReports(1), (std::vector<std::string>{"(1,0,1)"}));
    EXPECT_EQ(core.OwnPresence(), 4u);
    EXPECT_TRUE(core.IsCallBusy());
    // No telephone account: no provider agent.
    EXPECT_EQ(AppCoreProbe::ProxyAgent(core), nullptr);
}

// The provider accounts the service keeps come with the sign-in answer: the user's one account
// of an offered provider goes to the agent, which the registration timer then registers; its
// contacts are kept. With providers offered the agent runs without any account too, so that one
// added later registers at once.
class ProviderSignInTest : public SignInTest {
protected:
    // What the sign-in with those lists did with the provider agent.
    std::vector<std::string> SignInWith(const std::string& lists) {
        ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
        texts.ApplyText("service_address = " + stub.BaseUrl() + "/\n" +
                        "sip_provider = lab, 127.77.202.22, 5070, lab.test\n");
        core.SetConfigurationTexts(texts);
        Answer(std::string("<torvex><PF><AID>") + kAliceAid +
               "</AID><SID>S1</SID><LoginID>alice</LoginID></PF>" + lists + "</torvex>");
        core.SignIn("alice", "secret1", false);
        EXPECT_EQ(WaitForReports(1), (std::vector<std::string>{"(1,0,1)"}));
        std::vector<std::string> agent;
        for (const std::string& entry : JournalFrom("step user folders")) {
            if (entry.starts_with("make proxy") || entry.starts_with("proxy account") ||
                entry == "step registration timer") {
                agent.push_back(entry);
            }
        }
        return agent;
    }
};

TEST_F(ProviderSignInTest, TheAccountAndItsContactsComeWithTheSignInAnswer) {
    EXPECT_THAT(SignInWith("<PRV><APID>lab</APID><PID>7</PID><UN>ann</UN><PW>pw</PW><COS>1</COS>"
                           "</PRV><OCTS><PID>7</PID><CID>1000001</CID><CT>farend</CT>"
                           "<GID>G1</GID></OCTS>"),
                ElementsAre("make proxy user agent",
                            "proxy account 7 127.77.202.22:5070 ann pw 1 lab.test 0 ",
                            "step registration timer"));
    const ContactStore& store = AppCoreProbe::Store(core);
    ASSERT_EQ(store.provider_contacts.size(), 1u);
    EXPECT_EQ(store.provider_contacts.front()->address, "farend");
    EXPECT_EQ(store.provider_contacts.front()->pid, "7");
}

TEST_F(ProviderSignInTest, WithProvidersOfferedTheAgentRunsWithoutAnAccount) {
    EXPECT_THAT(SignInWith(""), ElementsAre("make proxy user agent", "step registration timer"));
}

TEST_F(SignInTest, ARejectedSignInStartsNothing) {
    size_t count = 0;
    for (const std::string& answer : {std::string("<torvex><err>x</err></torvex>"), std::string(""),
                                      std::string("<torvex><ForceUpgrade/></torvex>")}) {
        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        nat.nat_type = 1;
        env.nat_answers = {nat};
        Answer(answer);
        core.SignIn("alice", "wrong", false);
        ASSERT_EQ(WaitForReports(++count).size(), count);
    }
    EXPECT_EQ(reports, (std::vector<std::string>{"(0,0,1)", "(0,500,1)", "(0,600,1)"}));
    EXPECT_FALSE(AppCoreProbe::Timers(core)->HasTimer(kTimerNetDetect));
    EXPECT_FALSE(std::filesystem::exists(UserFolder("recordedcalls")));
    EXPECT_FALSE(std::filesystem::exists(UserFolder("vm")));
    EXPECT_EQ(JournalFrom("step user folders").size(), 0u);
}

TEST_F(SignInTest, AStartFailureIsReportedOnceAfterTheResetAndSilentWithoutACallback) {
    env.nat_answers.clear();  // no detection, and the public-address request cannot be made
    core.SignIn("alice", "secret1", false);
    EXPECT_EQ(reports, (std::vector<std::string>{"(0,999,1)"}));
    EXPECT_FALSE(AppCoreProbe::Requests(core)->IsOpen());  // the reset came first

    StunResult unusable;
    unusable.mapped_address = "127.0.0.1";
    unusable.nat_type = 1;
    env.nat_answers = {unusable, unusable, unusable};
    env.public_address_answer = "<torvex><NatIP>127.0.0.1</NatIP></torvex>";
    core.SignIn("alice", "secret1", false);
    EXPECT_EQ(reports, (std::vector<std::string>{"(0,999,1)", "(0,10000,1)"}));

    core.SetResultCallback(nullptr, nullptr);
    env.nat_answers.clear();
    env.public_address_answer.reset();
    core.SignIn("alice", "secret1", false);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(stub.Requests().size(), 0u);
}

// Each step of a sign-in goes to the log with the time since it began, and no secret does.
TEST_F(SignInTest, TheSignInLogsEachOfItsStepsWithItsTime) {
    Answer(kAccepted);
    ::testing::internal::CaptureStderr();
    core.SignIn("alice", "secret1", false);
    ASSERT_EQ(WaitForReports(1), (std::vector<std::string>{"(1,0,1)"}));
    const std::string log = ::testing::internal::GetCapturedStderr();
    size_t at = 0;
    for (const char* step :
         {"sign-in: begins", "sign-in: the NAT tests begin", "sign-in: the NAT tests ended",
          "sign-in: the SIP agent starts", "sign-in: the SIP agent runs on port",
          "sign-in: the sound player is ready", "sign-in: the sign-in request is sent",
          "sign-in: the service answered: accepted", "sign-in: the session has started"}) {
        SCOPED_TRACE(step);
        at = log.find(step, at);
        ASSERT_NE(at, std::string::npos) << log;
        const size_t end = log.find('\n', at);
        EXPECT_THAT(log.substr(at, end - at), ::testing::MatchesRegex(".* \\(\\+[0-9]+ ms\\)"));
    }
    EXPECT_EQ(log.find("secret1"), std::string::npos);
}

// A sign-in that has not ended by its deadline is given up: the user is told once what it was
// waiting for, what it had built goes, and nothing it started comes back later. Given up while
// the network is still being found, it sends nothing; given up waiting for the service, the
// answer that comes after is dropped.
TEST_F(SignInTest, ASignInGivenUpAtItsDeadlineSaysWhatItWasWaitingForOnce) {
    struct Case {
        uint32_t nat_detection_ms;
        uint32_t answer_delay_ms;
        const char* report;
        // The sign-in requests the service may get: given up before the request goes, none; once
        // it has gone, the one, unless the reset cancelled it before it reached the service.
        size_t most_requests;
    };
    const Case cases[] = {
        {3000, 0, "(0,10002,1)", 0},
        {0, 3000, "(0,10004,1)", 1},
    };
    // Well before the slow step ends, and well after what comes before it, even on a loaded
    // machine.
    env.sign_in_deadline_ms = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        reports.clear();
        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        nat.nat_type = 1;
        env.nat_answers = {nat};
        env.nat_detection_ms = c.nat_detection_ms;
        stub.SetAnswer(SignInPath(), {200, "text/xml; charset=utf-8",
                                      test::ServiceEnvelope(kAccepted), c.answer_delay_ms});
        const size_t sent = stub.Requests().size();
        core.SignIn("alice", "secret1", false);
        ASSERT_EQ(WaitForReports(1), (std::vector<std::string>{c.report}));
        // Longer than the slow step: whatever it would still have done is over.
        std::this_thread::sleep_for(std::chrono::milliseconds(3300));
        EXPECT_EQ(WaitForReports(1), (std::vector<std::string>{c.report}));
        EXPECT_FALSE(AppCoreProbe::Requests(core)->IsOpen());
        EXPECT_EQ(AppCoreProbe::PeerAgent(core), nullptr);
        EXPECT_LE(stub.Requests().size(), sent + c.most_requests);
    }
}

}  // namespace
}  // namespace torvex
