// Two copies of the program sign in at the local service and tell each other about themselves
// directly.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "core/commands/core_event.h"
#include "service/form_body.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/support/app_core_probe.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using test::Between;
using test::LocalServiceProcess;
using test::ProgramCopy;

constexpr char kAliceAid[] = "A11CE001-7D2E-4C1B-9F3A-5B8E2D4C6A01";
constexpr char kBobAid[] = "B0B00002-3C4D-4E5F-8A6B-7C8D9E0F1A02";
constexpr char kCarolAid[] = "CA201003-5E6F-4A7B-8C9D-0E1F2A3B4C03";
constexpr auto kSeen = std::chrono::seconds(2);

// The presence events a copy's user interface would get.
class PresenceWatch {
public:
    explicit PresenceWatch(AppCore& core) : core_(core) {
        core_.SetEventSink(this, &PresenceWatch::OnEvent);
    }
    ~PresenceWatch() { core_.SetEventSink(nullptr, nullptr); }

    // True once an event told that the contact has that presence (bounded wait).
    bool Saw(const std::string& cid, uint32_t presence) {
        std::unique_lock hold(mutex_);
        return arrived_.wait_for(hold, kSeen, [&] {
            for (const auto& [seen_cid, seen_presence] : seen_) {
                if (seen_cid == cid && seen_presence == presence) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    static void OnEvent(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<PresenceWatch*>(context);
        if (const auto* presence = dynamic_cast<const PresenceEvent*>(event.get())) {
            std::lock_guard lock(self->mutex_);
            self->seen_.emplace_back(presence->cid, presence->presence);
            self->arrived_.notify_all();
        }
    }

    AppCore& core_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::pair<std::string, uint32_t>> seen_;
};

bool SignIn(ProgramCopy& copy, const std::string& login, const std::string& password) {
    copy.core.SignIn(login, password, false);
    if (!copy.WaitForType(1)) {
        return false;
    }
    const std::vector<int32_t> report = copy.Reports().front();
    if (report[0] != 1) {
        return false;
    }
    // What the contact-list page does once it hears of the sign-in.
    copy.core.NotifyPeersOfSignIn(1);
    return true;
}

std::string CidOf(AppCore& core, const std::string& login) {
    std::unique_ptr<ContactRecord> contact = core.CopyContactByLogin(login);
    return contact ? contact->cid : std::string();
}

// A copy's own view of a contact, polled until it holds (bounded).
template <typename Check>
bool Becomes(AppCore& core, const std::string& login, Check check) {
    const auto deadline = std::chrono::steady_clock::now() + kSeen;
    do {
        std::unique_ptr<ContactRecord> contact = core.CopyContactByLogin(login);
        if (contact && check(*contact)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// A condition on a copy's store, polled until it holds (bounded).
template <typename Check>
bool Eventually(AppCore& core, Check check) {
    const auto deadline = std::chrono::steady_clock::now() + kSeen;
    do {
        {
            std::lock_guard lock(core.ContactLock());
            if (check()) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

int32_t NumberIn(const std::string& text, const std::string& name) {
    return std::atoi(Between(text, "<" + name + ">", "</" + name + ">").c_str());
}

FormBody Own(AppCore& core) {
    FormBody body;
    body.Add("sid", core.OwnProfile().sid).Add("aid", core.OwnProfile().aid);
    return body;
}

class PresenceEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        ASSERT_EQ(service.AddAccount("alice", "secret1", "Alice", "Able", kAliceAid), kAliceAid);
        ASSERT_EQ(service.AddAccount("bob", "secret2", "Bob", "Baker", kBobAid), kBobAid);
        ASSERT_EQ(service.AddAccount("carol", "secret3", "Carol", "Cole", kCarolAid), kCarolAid);
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
    }

    LocalServiceProcess service;
};

TEST_F(PresenceEndToEndTest, ContactsSeeEachOtherComeGoAwayAndLeave) {
    ProgramCopy alice(service, 11);
    ProgramCopy bob(service, 12);
    PresenceWatch alice_sees(alice.core);
    ASSERT_TRUE(SignIn(alice, "alice", "secret1"));
    ASSERT_TRUE(SignIn(bob, "bob", "secret2"));

    // Bob's sign-in reaches alice directly: she shows him online and reachable.
    const std::string bob_cid = CidOf(alice.core, "bob");
    ASSERT_FALSE(bob_cid.empty());
    EXPECT_TRUE(alice_sees.Saw(bob_cid, 1));
    EXPECT_TRUE(Becomes(alice.core, "bob", [](const ContactRecord& c) {
        return c.presence == 1 && c.reachability == 0;
    }));
    // Bob knows alice is online from his sign-in answer.
    EXPECT_TRUE(Becomes(bob.core, "alice", [](const ContactRecord& c) { return c.presence == 1; }));

    if (!AppCommandTable().IsRegistered(CMD_PEER_STATE)) {
        GTEST_SKIP() << "bob takes alice as reachable only once the answers to his NOTIFYs are "
                        "read; his presence changes go to reachable contacts only";
    }
    ASSERT_TRUE(
        Becomes(bob.core, "alice", [](const ContactRecord& c) { return c.reachability == 0; }));

    // Bob goes away, then signs out.
    AppCoreProbe::OwnPresence(bob.core) = 3;
    bob.core.NotifyPeersPresence();
    EXPECT_TRUE(alice_sees.Saw(bob_cid, 3));
    bob.core.NotifyPeersSignOut();
    EXPECT_TRUE(alice_sees.Saw(bob_cid, 0));
    EXPECT_TRUE(Becomes(alice.core, "bob", [](const ContactRecord& c) { return c.presence == 0; }));
}

// Carol asks alice to become her contact and alice accepts, the two programs telling each other
// directly through the relay's allow routes. The service's answers to the request and to the
// acceptance are stored here as their readers would store them.
TEST_F(PresenceEndToEndTest, AContactRequestIsAnnouncedAndAccepted) {
    ProgramCopy alice(service, 11);
    ProgramCopy carol(service, 13);
    ASSERT_TRUE(SignIn(alice, "alice", "secret1"));
    ASSERT_TRUE(SignIn(carol, "carol", "secret3"));

    const std::string asked =
        service.Post("add_contact", Own(carol.core).Add("contact", "alice").Text());
    const std::string rid = Between(asked, "<RID>", "</RID>");
    ASSERT_FALSE(rid.empty()) << asked;
    {
        auto request = std::make_unique<ContactRequest>();
        request->rid = rid;
        request->login_id = Between(asked, "<LoginID>", "</LoginID>");
        request->ip = Between(asked, "<IP>", "</IP>");
        request->port = NumberIn(asked, "Port");
        request->nat_ip = Between(asked, "<NatIP>", "</NatIP>");
        request->nat_type = NumberIn(asked, "NATType");
        request->nat_port = NumberIn(asked, "NATPort");
        request->aid = Between(asked, "<AID>", "</AID>");
        AppCoreProbe::PeerAgent(carol.core)->SetPeerKey(request->login_id, request->aid);
        std::lock_guard lock(carol.core.ContactLock());
        AppCoreProbe::Store(carol.core).sent_requests.push_back(std::move(request));
    }
    carol.core.NotifyPeerContactAdded(rid);
    ASSERT_TRUE(Eventually(alice.core, [&] { return alice.core.HasReceivedRequest(rid); }));

    FormBody acceptance;
    acceptance.Add("sid", alice.core.OwnProfile().sid)
        .Add("rid", rid)
        .Add("aid", alice.core.OwnProfile().aid)
        .Add("contact", "carol");
    const std::string accepted = service.Post("accept_contact", acceptance.Text());
    const std::string entry = Between(accepted, "<CTT>", "</CTT>");
    ASSERT_FALSE(entry.empty()) << accepted;
    auto contact = std::make_unique<ContactRecord>();
    contact->cid = Between(entry, "<CID>", "</CID>");
    contact->login_id = Between(entry, "<LoginID>", "</LoginID>");
    contact->ip = Between(entry, "<IP>", "</IP>");
    contact->port = NumberIn(entry, "Port");
    contact->nat_ip = Between(entry, "<NatIP>", "</NatIP>");
    contact->nat_type = NumberIn(entry, "NATType");
    contact->nat_port = NumberIn(entry, "NATPort");
    contact->presence = NumberIn(entry, "Presence");
    contact->aid = Between(entry, "<AID>", "</AID>");
    const std::string carol_cid = contact->cid;
    {
        std::lock_guard lock(alice.core.ContactLock());
        AppCoreProbe::Store(alice.core).contacts.push_back(std::move(contact));
        alice.core.RemoveReceivedRequest(rid);
    }
    alice.core.NotifyPeerAllow(rid, carol_cid);
    // Carol's program drops the request it sent; it then fetches alice as its new contact.
    EXPECT_TRUE(Eventually(carol.core,
                           [&] { return AppCoreProbe::Store(carol.core).sent_requests.empty(); }));
}

}  // namespace
}  // namespace torvex
