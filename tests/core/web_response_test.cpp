/*
 * Drives finished web requests into the core and checks what comes out: result callbacks, events
 * and changes to the request registry. A request goes through the registry to a stub server, its
 * completion is caught by the test's worker, and the test thread then hands it to OnWebResponse,
 * so the effects can be checked on return. Callbacks turn reports and events into strings kept in
 * the fixture. Some tests use fake readers whose outcome is set beforehand, so the body hardly
 * matters; others switch to the program's readers, where the body decides the report.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/timer_service.h"
#include "core/app_core.h"
#include "core/subsystem_refs.h"
#include "core/web_answer_table.h"
#include "service/http_request_registry.h"
#include "service/web_operations.h"
#include "tests/service/web_test_worker.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/http_stub_server.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using test::FakeCoreEnvironment;

// A signed-in core whose worker only queues, fed answers that a stub service on loopback gives to
// real requests; the answers' completions reach the core from a worker of the test's own, which
// its registry is opened with.
class WebResponseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Work given to this worker stays queued, which lets a test see the end of a session as
        // one more queued job while the registry is still as the answer left it.
        env.worker_runs = false;
        core.SetConfigurationTexts(ConfigurationTexts::BuiltIn());
        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        nat.nat_type = 1;
        // Put in place before Initialise, so that a NAT query made during sign-in finds an answer.
        env.nat_answers = {nat};
        int32_t error = 0;
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a core
        // that did not sign in.
        ASSERT_TRUE(core.Initialise("alice", error));
        AppCoreProbe::Requests(core)->Open(completions.worker);
        core.SetResultCallback(this, &WebResponseTest::Report);
        core.SetEventSink(this, &WebResponseTest::Event);
        stub.SetAddress("127.77.201.1");
        ASSERT_TRUE(stub.Start());
        // Every type gets a reader that answers what the test sets next.
        for (const WebOperation& operation : WebOperations()) {
            // The lambda reads next_ok and next_value when it is called, not when it is
            // registered, so a test sets them just before Answer. An answer without site or path
            // is noted as "|".
            fake_readers.Register(operation.code, [this](const WebAnswer& answer, int32_t& value) {
                seen.push_back(answer.site + "|" + answer.path);
                value = next_value;
                return next_ok;
            });
        }
        AppCoreProbe::UseAnswerReaders(core, fake_readers);
    }

    // Sends one request of the type; the service answers `text`; the completion is handed to the
    // core as its worker would.
    void Answer(WebRequestType type, const std::string& text, const std::string& tag = "") {
        stub.SetAnswer("/answer", {200, "text/xml", text, 0});
        // Counted before the request starts, because the completion may arrive at any moment after
        // that. With 3 completions already there, the wait is for a fourth and Response(3) is the
        // new one.
        const size_t before = completions.Count();
        WebRequestSpec spec;
        spec.type = type;
        spec.url = stub.BaseUrl() + "/answer";
        spec.tag = tag;
        // A fatal assertion leaves only this helper. The calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE(AppCoreProbe::Requests(core)->Start(spec));
        ASSERT_TRUE(completions.WaitFor(before + 1, 10000));
        // Called on the test thread, so the reports and events this call makes can be read as soon
        // as Answer returns.
        core.Subsystems().service.OnWebResponse(*completions.Response(before));
    }

    // Static because the core calls it through a plain function pointer; the context is the
    // fixture given to SetResultCallback. The text is "(ok,code,type)", so a failure with code 7
    // for type 5 reads "(0,7,5)".
    static void Report(void* context, uint8_t ok, int32_t code, int32_t type) {
        static_cast<WebResponseTest*>(context)->reports.push_back("(" + std::to_string(ok) + "," +
                                                                  std::to_string(code) + "," +
                                                                  std::to_string(type) + ")");
    }
    // Owns the event, which is freed on return, so what a test needs is copied into the string.
    // Events of other kinds are noted by type number, which makes an unexpected one break the
    // comparison.
    static void Event(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<WebResponseTest*>(context);
        if (auto* groups = dynamic_cast<GroupsChangedEvent*>(event.get())) {
            self->events.push_back("groups " + groups->gid + " " + std::to_string(groups->ok));
        } else {
            self->events.push_back("event " + std::to_string(event->GetType()));
        }
    }

    // Emptying the list as it is read limits each comparison to the reports made since the last
    // one.
    std::vector<std::string> TakeReports() { return std::exchange(reports, {}); }

    // Declared first because the core is built from it: members are destroyed in reverse order, so
    // the environment outlives the core.
    FakeCoreEnvironment env;
    // Before the core, whose end cancels the requests that answer to it.
    WebTestWorker completions;
    AppCore core{env};
    test::HttpStubServer stub;
    WebAnswerTable fake_readers;
    // Stays in force until a test changes it, so a test that sets it to false must set it back
    // before it needs a success.
    bool next_ok = true;
    int32_t next_value = 0;
    // Gets one entry per call of a fake reader; an empty list proves that no fake reader ran.
    std::vector<std::string> seen;
    std::vector<std::string> reports;
    std::vector<std::string> events;
};

using Reports = std::vector<std::string>;

TEST_F(WebResponseTest, EachTypeReportsWhatItsRowSaysForEitherOutcome) {
    struct Row {
        WebRequestType type;
        bool ok;
        // What the reader hands back. Some types pass it on as the code, as WEB_SET_PRESENCE does
        // with 2 in "(1,2,3)"; others ignore it, as WEB_ACCEPT_CONTACT does with 5 in "(1,0,6)".
        int32_t value;
        // The full list in order, so silence and a second report are both checked. WEB_UNHIDE
        // makes two reports from one answer.
        Reports expected;
    };
    // The rows share one core, so their order counts: WEB_UNHIDE with 3 follows WEB_SET_PRESENCE
    // with 2, and the presence check after the loop expects 3.
    const Row rows[] = {
        {WEB_ACCEPT_CONTACT, true, 5, {"(1,0,6)"}},
        {WEB_ACCEPT_CONTACT, false, 0, {"(0,0,6)"}},
        {WEB_ADD_GROUP, false, 0, {"(0,0,13)"}},
        {WEB_SEND_VIDEOMAIL, true, 0, {"(1,0,128)"}},
        {WEB_MOVE_CONTACT, true, 0, {}},
        {WEB_GET_CONTACT, false, 0, {}},
        {WEB_GET_STATIONS, true, 0, {}},
        {WEB_SET_PRESENCE, true, 2, {"(1,2,3)"}},
        {WEB_UNHIDE, true, 3, {"(1,3,3)", "(1,0,4)"}},
        {WEB_ADD_CONTACT, false, 7, {"(0,7,5)"}},
        {WEB_GET_VOICEMAIL, false, 900, {"(0,900,51)"}},
        {WEB_SAVE_PORTFOLIO, true, 0, {"(1,0,45)"}},
        {WEB_SAVE_PORTFOLIO, true, 1, {}},  // a deletion reports on its own
        {WEB_ADD_CALL_LOG, true, 0, {"(1,0,54)"}},
        {WEB_ADD_CALL_LOG, false, 0, {}},
        {WEB_GET_CALL_LOGS, true, 0, {"(1,0,54)"}},
        {WEB_GET_CALL_LOGS, false, 0, {}},
        {WEB_DELETE_CALL_LOGS, true, 0, {"(1,0,54)"}},
        {WEB_DELETE_CALL_LOG, true, 0, {"(1,0,54)"}},
        {WEB_DELETE_CALL_LOG, false, 0, {}},
        {WEB_ADD_FEED, false, 0, {"(0,0,58)"}},
        {WEB_ADD_FEED, true, 0, {}},
        {WEB_UPLOAD_PICTURE, true, 0, {"(1,0,69)"}},
        {WEB_DELETE_PICTURE, false, 0, {"(0,0,69)"}},
        {WEB_GET_PICTURES, true, 0, {"(0,0,71)"}},
        {WEB_GET_PICTURES, false, 0, {}},
        {WEB_GET_BALANCE, true, 0, {"(1,0,80)"}},
        {WEB_GET_BALANCE, false, 0, {"(0,0,80)"}},
        {WEB_FETCH_STATION_PLAYLIST, false, 0, {"(0,0,83)"}},
        {WEB_FETCH_STATION_PLAYLIST, true, 0, {}},
        {WEB_REPORT_USAGE, true, 0, {}},
        {WEB_REPORT_CALL_END, false, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "type " << row.type << " ok " << row.ok);
        next_ok = row.ok;
        next_value = row.value;
        Answer(row.type, "<torvex/>");
        EXPECT_EQ(TakeReports(), row.expected);
        // Every answer leaves the registry.
        EXPECT_EQ(AppCoreProbe::Requests(core)->Count(), 0u);
    }
    EXPECT_EQ(core.OwnPresence(), 3u);
}

TEST_F(WebResponseTest, TheRowsOwnWorkAroundTheirReaders) {
    // A failed call-log fetch still ends the fetch.
    AppCoreProbe::SetCallLogFetch(core, 1);
    next_ok = false;
    Answer(WEB_GET_CALL_LOGS, "<torvex><err/></torvex>");
    // The fetch mark set to 1 above is back at 0 although the reader failed.
    EXPECT_EQ(AppCoreProbe::CallLogFetch(core), 0);

    // A group deletion is told as an event carrying the tag, whatever the reader said.
    Answer(WEB_DELETE_GROUP, "<torvex/>", "G7");
    // G7 was answered with next_ok still false from the call-log step, which is why its event ends
    // in 0.
    next_ok = true;
    Answer(WEB_DELETE_GROUP, "<torvex/>", "G8");
    EXPECT_EQ(events, (std::vector<std::string>{"groups G7 0", "groups G8 1"}));
    // Reports have not been taken since the test began, so this covers the failed call-log fetch
    // as well as both deletions.
    EXPECT_TRUE(TakeReports().empty());

    // A new feed's address reaches its reader split at the first "/" after the host.
    seen.clear();
    for (const char* tag : {"http://feeds.test/news/rss.xml", "feeds.test/news",
                            "http://feeds.test", "https://feeds.test/"}) {
        // The tag holds the feed's address; the request itself still goes to the stub server.
        Answer(WEB_FETCH_NEW_FEED, "<rss/>", tag);
    }
    // The dividing slash belongs to neither half. An address without a scheme, or without a slash
    // after the host, gives two empty halves, while a bare trailing slash gives the site and an
    // empty path.
    EXPECT_EQ(seen, (std::vector<std::string>{"http://feeds.test|news/rss.xml", "|", "|",
                                              "https://feeds.test|"}));
}

TEST_F(WebResponseTest, ProviderAndSmsAnswersReachTheirReaders) {
    // From here the body decides the outcome, and next_ok and next_value have no effect.
    AppCoreProbe::UseProgramAnswerReaders(core);
    struct Row {
        WebRequestType type;
        const char* answer;
        const char* report;
    };
    const Row rows[] = {
        {WEB_SEND_SMS, "<torvex/>", "(1,0,43)"},
        {WEB_SEND_SMS, "<torvex><err/></torvex>", "(0,0,43)"},
        {WEB_DELETE_SIP_CONTACT, "<torvex><err/></torvex>", "(0,0,30)"},
        {WEB_ADD_PROVIDER, "", "(0,0,26)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        Answer(row.type, row.answer);
        // The braces make a list of one entry, so a second report from the same answer would fail
        // the row.
        EXPECT_EQ(TakeReports(), Reports{row.report});
    }
}

TEST_F(WebResponseTest, ProfilePasswordAndEmailAnswersReportAsTheServiceAnswered) {
    AppCoreProbe::UseProgramAnswerReaders(core);
    struct Row {
        WebRequestType type;
        const char* answer;
        const char* report;
    };
    // A profile update reports 99 on success, and of two err elements the second gives the code. A
    // leading blank, as in " 1", and a body that is no document both end in 2. For the password,
    // OldPwdError sets code 1 and err sets failure, but an OldPwdError after err no longer counts,
    // and an unclosed document reports "(0,0,21)" whatever it held.
    const Row rows[] = {
        {WEB_UPDATE_PROFILE, "<torvex/>", "(1,99,20)"},
        {WEB_UPDATE_PROFILE, "<torvex><err>1</err><err>0</err></torvex>", "(0,0,20)"},
        {WEB_UPDATE_PROFILE, "<torvex><err>1</err></torvex>", "(0,1,20)"},
        {WEB_UPDATE_PROFILE, "<torvex><err> 1</err></torvex>", "(0,2,20)"},
        {WEB_UPDATE_PROFILE, "no document", "(0,2,20)"},
        {WEB_UPDATE_PROFILE, "", "(0,2,20)"},
        {WEB_CHANGE_PASSWORD, "<torvex><OldPwdError/></torvex>", "(1,1,21)"},
        {WEB_CHANGE_PASSWORD, "<torvex><OldPwdError/><err/></torvex>", "(0,1,21)"},
        {WEB_CHANGE_PASSWORD, "<torvex><err/><OldPwdError/></torvex>", "(0,0,21)"},
        {WEB_CHANGE_PASSWORD, "<torvex><OldPwdError/>", "(0,0,21)"},
        {WEB_CHANGE_PASSWORD, "<torvex/>", "(1,0,21)"},
        {WEB_SEND_EMAIL, "<torvex/>", "(1,0,44)"},
        {WEB_SEND_EMAIL, "<torvex><err>x</err></torvex>", "(0,0,44)"},
        {WEB_SEND_EMAIL, "", "(0,0,44)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        Answer(row.type, row.answer);
        EXPECT_EQ(TakeReports(), Reports{row.report});
    }
}

TEST_F(WebResponseTest, SessionInvalidEndsTheSessionUnreadAndUnreported) {
    // Taken first, because signing in may have queued work of its own.
    const size_t queued = core.Worker()->QueuedCount();
    next_ok = true;
    // The marker sits below another root element and beside other content, and still ends the
    // session.
    Answer(WEB_ADD_GROUP, "<x><GP/><torvex>SessionInvalid</torvex></x>");
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(TakeReports().empty());
    EXPECT_EQ(AppCoreProbe::Requests(core)->Count(), 1u);  // until the reset cancels it
    EXPECT_EQ(core.Worker()->QueuedCount(), queued + 1);   // the end of the session

    // An answer from outside the service cannot end it.
    Answer(WEB_REFETCH_NEW_FEED, "<torvex>SessionInvalid</torvex>");
    // The same text is ordinary content here and goes to the reader. The request could start at
    // all because the queued end of the session has not run, so the registry is still open.
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(core.Worker()->QueuedCount(), queued + 1);
}

TEST_F(WebResponseTest, SignOutResetsUnreadAndAStaleAnswerAfterAResetIsDropped) {
    // An answer still queued when a reset deleted its request.
    const size_t before = completions.Count();
    WebRequestSpec spec;
    spec.type = WEB_ADD_GROUP;
    spec.url = stub.BaseUrl() + "/late";
    stub.SetAnswer("/late", {200, "text/xml", "<torvex/>", 0});
    // Started by hand instead of through Answer, so that its completion is caught but not yet
    // delivered to the core.
    ASSERT_TRUE(AppCoreProbe::Requests(core)->Start(spec));
    ASSERT_TRUE(completions.WaitFor(before + 1, 10000));

    // An empty body is enough for a sign-out to be reported as a success, and no reader is asked.
    Answer(WEB_SIGNOUT, "");
    EXPECT_EQ(TakeReports(), Reports{"(1,0,2)"});
    // The reset closed the registry: what it held is gone, and nothing new starts.
    EXPECT_EQ(AppCoreProbe::Requests(core)->Count(), 0u);
    EXPECT_FALSE(AppCoreProbe::Requests(core)->IsOpen());
    EXPECT_TRUE(seen.empty());

    // The test's worker still holds this response although its request is gone; delivering it now
    // must cause neither a reading nor a report.
    core.Subsystems().service.OnWebResponse(*completions.Response(before));
    EXPECT_TRUE(TakeReports().empty());
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace torvex
