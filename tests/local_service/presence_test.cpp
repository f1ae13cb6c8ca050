// Two copies of the program sign in at the local service and tell each other about themselves
// directly.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/core_event.h"
#include "core/app_core.h"
#include "service/web_operations.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/support/app_core_probe.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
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

std::string CidOf(AppCore& core, const std::string& login) {
    std::unique_ptr<ContactRecord> contact = core.CopyContactByLogin(login);
    return contact ? contact->cid : std::string();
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
    ASSERT_TRUE(alice.SignIn("alice", "secret1"));
    ASSERT_TRUE(bob.SignIn("bob", "secret2"));

    // Bob's sign-in reaches alice directly: she shows him online and reachable.
    const std::string bob_cid = CidOf(alice.core, "bob");
    ASSERT_FALSE(bob_cid.empty());
    EXPECT_TRUE(alice_sees.Saw(bob_cid, 1));
    EXPECT_TRUE(alice.ContactBecomes(
        "bob", [](const ContactRecord& c) { return c.presence == 1 && c.reachability == 0; }));
    // Bob knows alice is online from his sign-in answer, and takes her as reachable once she has
    // answered his sign-in notice.
    ASSERT_TRUE(bob.ContactBecomes(
        "alice", [](const ContactRecord& c) { return c.presence == 1 && c.reachability == 0; }));

    // Bob goes away through the service, which his program then tells his contacts.
    bob.core.SetPresence(3);
    EXPECT_TRUE(alice_sees.Saw(bob_cid, 3));
    EXPECT_TRUE(
        alice.ContactBecomes("bob", [](const ContactRecord& c) { return c.presence == 3; }));

    // Bob signs out: his contacts hear it first, the service after them.
    bob.core.SignOut();
    EXPECT_TRUE(alice_sees.Saw(bob_cid, 0));
    EXPECT_TRUE(
        alice.ContactBecomes("bob", [](const ContactRecord& c) { return c.presence == 0; }));
    EXPECT_TRUE(bob.WaitForType(WEB_SIGNOUT));
}

// Carol asks alice to become her contact and alice accepts, the two programs telling each other
// directly through the relay's allow routes; neither signs in again to see the other.
TEST_F(PresenceEndToEndTest, AContactRequestIsAnnouncedAndAccepted) {
    ProgramCopy alice(service, 11);
    ProgramCopy carol(service, 13);
    ASSERT_TRUE(alice.SignIn("alice", "secret1"));
    ASSERT_TRUE(carol.SignIn("carol", "secret3"));

    carol.core.AddContact("alice");
    std::string rid;
    ASSERT_TRUE(Eventually(alice.core, [&] {
        const auto& received = AppCoreProbe::Store(alice.core).received_requests;
        if (received.empty()) {
            return false;
        }
        rid = received.front()->rid;
        return received.front()->login_id == "carol";
    }));
    EXPECT_TRUE(Eventually(carol.core, [&] {
        const auto& sent = AppCoreProbe::Store(carol.core).sent_requests;
        return sent.size() == 1 && sent.front()->rid == rid;
    }));

    alice.core.AcceptContactRequest(rid);
    EXPECT_TRUE(alice.ContactBecomes(
        "carol", [](const ContactRecord& c) { return c.presence == 1 && c.reachability == 0; }));
    EXPECT_FALSE(alice.core.HasReceivedRequest(rid));
    // Carol's program drops the request it sent and fetches alice as its new contact.
    EXPECT_TRUE(carol.ContactBecomes(
        "alice", [](const ContactRecord& c) { return c.presence == 1 && c.reachability == 0; }));
    EXPECT_TRUE(Eventually(carol.core,
                           [&] { return AppCoreProbe::Store(carol.core).sent_requests.empty(); }));
}

// Carol asks alice, withdraws, asks again and is refused: the service tells the other program
// of each step at once, and each request carries where the other user is and its account id, as
// the service gives them, for the programs to tell each other too.
TEST_F(PresenceEndToEndTest, StrangersRequestsComeAndGoAtOnce) {
    ProgramCopy alice(service, 11);
    ProgramCopy carol(service, 13);
    ASSERT_TRUE(alice.SignIn("alice", "secret1"));
    ASSERT_TRUE(carol.SignIn("carol", "secret3"));
    const auto received_from_carol = [&](std::string& rid) {
        const auto& received = AppCoreProbe::Store(alice.core).received_requests;
        if (received.size() != 1 || received.front()->login_id != "carol") {
            return false;
        }
        rid = received.front()->rid;
        return true;
    };

    carol.core.AddContact("alice");
    std::string rid;
    ASSERT_TRUE(Eventually(alice.core, [&] { return received_from_carol(rid); }));
    ASSERT_TRUE(Eventually(
        carol.core, [&] { return AppCoreProbe::Store(carol.core).sent_requests.size() == 1; }));
    const auto is = [](const ContactRequest& request, AppCore& user) {
        return request.nat_ip == user.OwnAddress().nat_ip &&
               request.nat_port == user.OwnAddress().nat_port &&
               request.aid == user.OwnProfile().aid;
    };
    {
        std::lock_guard lock(alice.core.ContactLock());
        EXPECT_TRUE(is(*AppCoreProbe::Store(alice.core).received_requests.front(), carol.core));
    }
    {
        std::lock_guard lock(carol.core.ContactLock());
        EXPECT_TRUE(is(*AppCoreProbe::Store(carol.core).sent_requests.front(), alice.core));
    }

    carol.core.CancelContactRequest(rid);
    EXPECT_TRUE(Eventually(
        alice.core, [&] { return AppCoreProbe::Store(alice.core).received_requests.empty(); }));

    carol.core.AddContact("alice");
    ASSERT_TRUE(Eventually(alice.core, [&] { return received_from_carol(rid); }));
    alice.core.RejectContactRequest(rid);
    EXPECT_TRUE(Eventually(carol.core,
                           [&] { return AppCoreProbe::Store(carol.core).sent_requests.empty(); }));
}

}  // namespace
}  // namespace torvex
