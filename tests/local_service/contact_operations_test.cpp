// Two cores, alice's and bob's, work their contact lists through the local service: requests,
// groups, blocks and deletions, each step's answer read as the program reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/core_event.h"
#include "commands/timer_service.h"
#include "core/app_core.h"
#include "core/web_answer_table.h"
#include "service/contact_events.h"
#include "service/form_body.h"
#include "service/http_request_registry.h"
#include "service/web_operations.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/test_certificate_authority.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using test::Between;
using test::LocalServiceProcess;
using Lines = std::vector<std::string>;

// One copy of the program on its own loopback address, writing down every report and event.
class Copy {
public:
    Copy(const LocalServiceProcess& service, int host, const std::string& more_texts = "") {
        env.real_nat_detection = true;
        env.real_peer_agent = true;
        ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
        texts.ApplyText("service_address = " + service.BaseUrl() + "/\nstun_server = " +
                        service.Address(1) + "\nrelay_server = " + service.Address(1) +
                        "\nlocal_address = " + service.Address(host) + "\n" + more_texts);
        core.SetConfigurationTexts(texts);
        core.SetRegistryRoot("Software\\torvex");
        core.SetVersion("2, 6, 37");
        core.SetResultCallback(this, &Copy::Report);
        core.SetEventSink(this, &Copy::Take);
    }
    ~Copy() {
        core.SetResultCallback(nullptr, nullptr);
        // The core's own end stops its worker before it resets, so that a reset the worker may
        // be running after a sign-out answer never meets a second one.
        core.SetEventSink(nullptr, nullptr);
    }

    // The next lines written since the last call, once that many have come (bounded wait).
    Lines Next(size_t count) {
        std::unique_lock lock(mutex_);
        written_.wait_for(lock, std::chrono::seconds(30),
                          [&] { return log_.size() >= read_ + count; });
        const size_t end = std::min(log_.size(), read_ + count);
        Lines lines(log_.begin() + static_cast<std::ptrdiff_t>(read_),
                    log_.begin() + static_cast<std::ptrdiff_t>(end));
        read_ = end;
        return lines;
    }
    // What came beyond the lines read, without waiting.
    Lines Unread() {
        std::lock_guard lock(mutex_);
        return Lines(log_.begin() + static_cast<std::ptrdiff_t>(read_), log_.end());
    }

    // Copies of the store's keys, under the contact lock.
    Lines Contacts() {
        std::lock_guard lock(core.ContactLock());
        Lines lines;
        for (const auto& contact : AppCoreProbe::Store(core).contacts) {
            lines.push_back(contact->login_id + " " + contact->gid + " b" +
                            std::to_string(contact->blocked));
        }
        return lines;
    }
    Lines Requests(bool sent) {
        std::lock_guard lock(core.ContactLock());
        Lines lines;
        const ContactStore& store = AppCoreProbe::Store(core);
        for (const auto& request : sent ? store.sent_requests : store.received_requests) {
            lines.push_back(request->login_id);
        }
        return lines;
    }
    std::string Cid(const std::string& login) {
        std::lock_guard lock(core.ContactLock());
        const ContactRecord* contact = core.FindContactByLogin(login);
        return contact ? contact->cid : "";
    }
    std::string ReceivedRid(const std::string& login) {
        std::lock_guard lock(core.ContactLock());
        for (const auto& request : AppCoreProbe::Store(core).received_requests) {
            if (request->login_id == login) {
                return request->rid;
            }
        }
        return "";
    }
    Lines Groups() {
        std::lock_guard lock(core.ContactLock());
        Lines lines;
        for (const auto& group : AppCoreProbe::Store(core).groups) {
            lines.push_back(group->group_name);
        }
        return lines;
    }
    std::string GroupId(const std::string& name) {
        std::string gid;
        core.GetGroupIdByName(name, gid);
        return gid;
    }

    test::FakeCoreEnvironment env;
    AppCore core{env};

private:
    void Write(std::string line) {
        {
            std::lock_guard lock(mutex_);
            log_.push_back(std::move(line));
        }
        written_.notify_all();
    }
    static void Report(void* context, uint8_t ok, int32_t code, int32_t type) {
        static_cast<Copy*>(context)->Write("report " + std::to_string(ok) + " " +
                                           std::to_string(code) + " " + std::to_string(type));
    }
    static void Take(void* context, std::unique_ptr<CoreEvent> event) {
        // The peers' presence notices come whenever the network brings them; the steps follow
        // what the operations' answers do.
        if (event->GetType() == CEV_PRESENCE || event->GetType() == CEV_CONTACT_UNREACHABLE) {
            return;
        }
        std::string line = "event " + std::to_string(event->GetType());
        if (auto* blocked = dynamic_cast<ContactBlockedEvent*>(event.get())) {
            line += " b" + std::to_string(blocked->blocked);
        } else if (auto* groups = dynamic_cast<GroupsChangedEvent*>(event.get())) {
            line += " ok" + std::to_string(groups->ok);
        }
        static_cast<Copy*>(context)->Write(line);
    }

    std::mutex mutex_;
    std::condition_variable written_;
    Lines log_;
    size_t read_ = 0;
};

class ContactOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        for (const char* login : {"alice", "bob", "carol"}) {
            ASSERT_FALSE(
                service.AddAccount(login, std::string("pw-") + login, login, "Test").empty());
        }
    }

    LocalServiceProcess service;
};

TEST_F(ContactOperationsTest, AliceAndBobWorkTheirListsStepByStep) {
    Copy alice(service, 11);
    Copy bob(service, 12);
    alice.core.SignIn("alice", "pw-alice", false);
    ASSERT_EQ(alice.Next(1), Lines{"report 1 0 1"});
    bob.core.SignIn("bob", "pw-bob", true);
    ASSERT_EQ(bob.Next(1), Lines{"report 1 0 1"});

    struct Step {
        const char* what;
        std::function<void()> act;
        Lines alice_lines;
        Lines bob_lines;
        std::function<void()> check;
    };
    const std::vector<Step> steps = {
        {"alice asks carol, who is offline, and bob",
         [&] {
             alice.core.AddContact("carol");
             alice.core.AddContact("bob");
         },
         {"report 1 0 5", "report 1 0 5"},
         {},
         [&] {
             // The two requests run side by side, so either may be answered first.
             Lines sent = alice.Requests(true);
             std::sort(sent.begin(), sent.end());
             EXPECT_EQ(sent, (Lines{"bob", "carol"}));
         }},
        {"bob leaves hidden and his refreshed list holds alice's request",
         [&] { bob.core.SetPresence(1); },
         {},
         {"report 1 1 3", "report 1 0 4"},
         [&] {
             EXPECT_EQ(bob.Requests(false), Lines{"alice"});
             EXPECT_EQ(bob.core.OwnProfile().hidden, 0);
             EXPECT_EQ(bob.core.OwnPresence(), 1u);
         }},
        {"bob accepts, and his notice has alice drop her request and fetch him",
         [&] { bob.core.AcceptContactRequest(bob.ReceivedRid("alice")); },
         {"event 2", "event 3"},
         {"event 3", "report 1 0 6"},
         [&] {
             EXPECT_EQ(bob.Requests(false), Lines{});
             ASSERT_EQ(bob.Contacts().size(), 1u);
             EXPECT_EQ(bob.Contacts()[0].substr(0, 6), "alice ");
             EXPECT_EQ(alice.Contacts().size(), 1u);
         }},
        {"alice withdraws her request to carol",
         [&] {
             std::string rid;
             {
                 std::lock_guard lock(alice.core.ContactLock());
                 rid = AppCoreProbe::Store(alice.core).sent_requests.front()->rid;
             }
             alice.core.CancelContactRequest(rid);
         },
         {"report 1 0 93"},
         {},
         [&] { EXPECT_EQ(alice.Requests(true), Lines{}); }},
        {"carol asks alice, and the service tells her at once",
         [&] {
             const std::string carol = service.Post(
                 "signin", test::SignInBody("carol", "pw-carol", service.Address(13), 51000));
             service.Post("add_contact", FormBody()
                                             .Add("sid", Between(carol, "<SID>", "</SID>"))
                                             .Add("aid", Between(carol, "<AID>", "</AID>"))
                                             .Add("contact", "alice")
                                             .Text());
         },
         {"event 1"},
         {},
         [&] { EXPECT_EQ(alice.Requests(false), Lines{"carol"}); }},
        {"alice hides and comes back to see it",
         [&] { alice.core.SetPresence(4); },
         // Hiding stops a desktop share at once and ends the file transfers with everyone as a
         // later command.
         {"report 1 0 108", "report 1 4 3", "report 1 1 73"},
         {},
         [&] { EXPECT_EQ(alice.core.OwnProfile().hidden, 1); }},
        {"alice is back",
         [&] { alice.core.SetPresence(1); },
         {"report 1 1 3", "report 1 0 4"},
         {},
         [&] {
             // Carol asked alice meanwhile, and bob's acceptance took hers to bob away.
             EXPECT_EQ(alice.Requests(false), Lines{"carol"});
             EXPECT_EQ(alice.Requests(true), Lines{});
         }},
        {"alice rejects carol",
         [&] { alice.core.RejectContactRequest(alice.ReceivedRid("carol")); },
         {"report 1 0 7"},
         {},
         [&] { EXPECT_EQ(alice.Requests(false), Lines{}); }},
        {"alice blocks bob",
         [&] { alice.core.BlockContact(alice.Cid("bob")); },
         // Blocking ends the file transfers with him too.
         {"event 12 b1", "report 1 1 73"},
         {},
         [&] { EXPECT_EQ(alice.Contacts()[0].substr(alice.Contacts()[0].size() - 2), "b1"); }},
        {"alice unblocks bob",
         [&] { alice.core.UnblockContact(alice.Cid("bob")); },
         {"event 12 b0", "event 14"},
         {},
         [&] { EXPECT_EQ(alice.Contacts()[0].substr(alice.Contacts()[0].size() - 2), "b0"); }},
        {"alice adds a group",
         [&] { alice.core.AddGroup("Team"); },
         {"report 1 0 13"},
         {},
         [&] { EXPECT_EQ(alice.Groups().back(), "Team"); }},
        {"alice renames it, naming it in other letters",
         [&] { alice.core.RenameGroup("tEAM", "Crew"); },
         {"report 1 0 14"},
         {},
         [&] { EXPECT_EQ(alice.Groups().back(), "Crew"); }},
        {"alice moves bob into it",
         [&] { alice.core.MoveContactToGroup(alice.Cid("bob"), alice.GroupId("Crew")); },
         {"event 9"},
         {},
         [&] { EXPECT_EQ(alice.Contacts()[0], "bob " + alice.GroupId("Crew") + " b0"); }},
        {"alice deletes the group",
         [&] { alice.core.DeleteGroup(alice.GroupId("Crew")); },
         {"event 8 ok1"},
         {},
         [&] {
             EXPECT_EQ(alice.GroupId("Crew"), "");
             // Bob went with it to the first group, where the service put him too.
             EXPECT_EQ(alice.Contacts()[0], "bob " + alice.GroupId(alice.Groups().front()) + " b0");
         }},
        {"renaming a group that is gone is refused before any request",
         [&] { alice.core.RenameGroup("Crew", "Other"); },
         {"report 0 999 14"},
         {},
         nullptr},
        {"alice deletes bob",
         [&] { alice.core.DeleteContact(alice.Cid("bob")); },
         {"event 13", "report 1 0 19"},
         {},
         [&] { EXPECT_EQ(alice.Contacts(), Lines{}); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(alice.Next(step.alice_lines.size()), step.alice_lines);
        EXPECT_EQ(bob.Next(step.bob_lines.size()), step.bob_lines);
        if (step.check) {
            step.check();
        }
    }
}

TEST_F(ContactOperationsTest, SignOutEndsTheSessionAlsoWithoutTheService) {
    for (const bool service_gone : {false, true}) {
        SCOPED_TRACE(service_gone);
        Copy alice(service, 11);
        alice.core.SignIn("alice", "pw-alice", service_gone);
        ASSERT_EQ(alice.Next(1), Lines{"report 1 0 1"});
        ASSERT_TRUE(AppCoreProbe::Timers(alice.core)->HasTimer(kTimerNetDetect));
        if (service_gone) {
            service.Kill();
        }
        alice.core.SignOut();
        EXPECT_EQ(alice.Next(1), Lines{"report 1 0 2"});
        EXPECT_FALSE(AppCoreProbe::Requests(alice.core)->IsOpen());
        EXPECT_EQ(AppCoreProbe::PeerAgent(alice.core), nullptr);
        if (!service_gone) {
            EXPECT_EQ(service.ControlGet("session?login=alice"), "0 ");
        }
    }
}

TEST_F(ContactOperationsTest, APresenceCountsOnlyFromTheAnswersOwnPresenceElement) {
    Copy alice(service, 11);
    alice.core.SignIn("alice", "pw-alice", true);
    ASSERT_EQ(alice.Next(1), Lines{"report 1 0 1"});
    const auto queue = [&](const char* operation, const std::string& document) {
        ASSERT_EQ(
            service.Control(
                "queue",
                FormBody().Add("operation", operation).Add("answer", "answer:" + document).Text()),
            "ok\n");
    };
    struct Step {
        const char* what;
        const char* operation;
        std::string document;
        int32_t presence;
        Lines lines;
        uint32_t presence_after;
    };
    const Step steps[] = {
        {"an offline message's text is no presence of the refresh",
         "unhide",
         "<torvex><OM><MID>9</MID><DATA><![CDATA[<P>4</P>]]></DATA></OM><P>2</P></torvex>",
         2,
         {"report 1 2 3", "report 1 0 4"},
         2},
        {"a presence answer that names none changes nothing",
         "set_presence",
         "<torvex><ST></ST></torvex>",
         3,
         {"report 0 0 3"},
         2},
        {"nor does one with an empty value",
         "set_presence",
         "<torvex><ST><P/></ST></torvex>",
         3,
         {"report 0 0 3"},
         2},
        {"the service's own answer is read as ever", "", "", 3, {"report 1 3 3"}, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.document.empty()) {
            queue(step.operation, step.document);
        }
        alice.core.SetPresence(step.presence);
        EXPECT_EQ(alice.Next(step.lines.size()), step.lines);
        EXPECT_EQ(alice.core.OwnPresence(), step.presence_after);
        EXPECT_EQ(alice.core.OwnProfile().hidden, 0);
    }
}

TEST_F(ContactOperationsTest, AContactWhoseAccountIdCannotKeyTheRelayIsSkippedAndLogged) {
    ASSERT_EQ(service.AddAccount("dave", "pw-dave", "dave", "Test", "D4VE"), "D4VE");
    ASSERT_EQ(service.Control("link", "a=alice&b=dave"), "ok\n");
    ASSERT_EQ(service.Control("link", "a=alice&b=carol"), "ok\n");
    Copy alice(service, 11);
    ::testing::internal::CaptureStderr();
    // Signed in hidden, so that leaving Hidden brings the list once more.
    alice.core.SignIn("alice", "pw-alice", true);
    const Lines signed_in = alice.Next(1);
    alice.core.SetPresence(1);
    const Lines refreshed = alice.Next(2);
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(signed_in, Lines{"report 1 0 1"});
    EXPECT_EQ(refreshed, (Lines{"report 1 1 3", "report 1 0 4"}));
    ASSERT_EQ(alice.Contacts().size(), 1u);
    EXPECT_EQ(alice.Contacts()[0].substr(0, 6), "carol ");
    EXPECT_EQ(alice.core.OwnPresence(), 1u);
    EXPECT_NE(log.find("sign-in answer: one CT entry skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("contact-list refresh: one CT entry skipped"), std::string::npos) << log;
}

TEST_F(ContactOperationsTest, TheBalanceComesOverVerifiedHttpsAndAFailedFetchSaysSo) {
    service.Stop();
    test::TestCertificateAuthority authority(service.Address(1));
    ASSERT_TRUE(service.Start(
        {"--tls-cert", authority.ServerCertFile(), "--tls-key", authority.ServerKeyFile()}));
    const std::string credit = "credit_address = https://" + service.Address(1) + ":18443\n";
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted);
        Copy alice(service, 11,
                   credit + (trusted ? "credit_authorities = " + authority.CaFile() + "\n" : ""));
        alice.core.SignIn("alice", "pw-alice", false);
        ASSERT_EQ(alice.Next(1), Lines{"report 1 0 1"});
        alice.core.RequestBalance();  // no telephone account: nothing is asked
        AppCoreProbe::SetTelephoneAccount(alice.core, "ALICE");
        alice.core.RequestBalance();
        if (!trusted) {
            // An untrusted partner gives no answer: no credit is known, and the band says so.
            EXPECT_EQ(alice.Next(1), Lines{"report 0 0 80"});
            EXPECT_EQ(alice.core.BalanceText(), "? (update failed)");
            continue;
        }
        EXPECT_EQ(alice.Next(1), Lines{"report 1 0 80"});
        EXPECT_EQ(alice.core.BalanceText(), "12.50");
        // The partner gone, the next fetch fails and the credit it gave stays.
        service.Kill();
        alice.core.RequestBalance();
        EXPECT_EQ(alice.Next(1), Lines{"report 0 0 80"});
        EXPECT_EQ(alice.core.CopyBalance(), "12.50");
        EXPECT_EQ(alice.core.BalanceText(), "12.50 (update failed)");
        EXPECT_EQ(alice.Unread(), Lines{});
    }
}

}  // namespace
}  // namespace torvex
