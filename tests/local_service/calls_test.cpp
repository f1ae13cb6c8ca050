// Copies of the program sign in at the local service and call each other: placing, answering,
// refusing, holding, muting and ending calls, with the media running through real voice engines.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calls/call_documents.h"
#include "calls/call_events.h"
#include "core/app_core.h"
#include "foundation/text_helpers.h"
#include "net/stun_client.h"
#include "platform/headless/file_sound_device.h"
#include "platform/headless/headless_sound_system.h"
#include "platform/wav_file.h"
#include "presence/peer_events.h"
#include "service/form_body.h"
#include "service/web_operations.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/sip_udp_peer.h"
#include "tests/support/tape_sound_system.h"
#include "tests/support/tone_measure.h"

namespace torvex::test {
namespace {

constexpr char kAliceAid[] = "A11CE001-7D2E-4C1B-9F3A-5B8E2D4C6A01";
constexpr char kBobAid[] = "B0B00002-3C4D-4E5F-8A6B-7C8D9E0F1A02";
constexpr char kCarolAid[] = "CA401003-5E6F-4A7B-8C9D-0E1F2A3B4C03";
constexpr auto kDeadline = std::chrono::seconds(5);

// What a ringing call's event said.
struct Ringing {
    std::string key;
    std::string who;
    std::string name;
    std::string peer_id;
    std::vector<std::string> participants;
};

// What a copy's user interface hears of calls: each event's type and the key (or CID) it names.
class CallEvents {
public:
    explicit CallEvents(AppCore& core) : core_(core) {
        core_.SetEventSink(this, &CallEvents::OnEvent);
    }
    ~CallEvents() { core_.SetEventSink(nullptr, nullptr); }

    // True once an event of the type naming the key has come (bounded).
    bool WaitFor(uint32_t type, const std::string& key) {
        std::unique_lock hold(mutex_);
        return arrived_.wait_for(hold, kDeadline, [&] { return Has(type, key); });
    }
    bool Seen(uint32_t type, const std::string& key) {
        std::lock_guard lock(mutex_);
        return Has(type, key);
    }
    // The key of the first ringing call not taken yet; empty when none comes in time.
    std::string NextRinging() {
        std::unique_lock hold(mutex_);
        arrived_.wait_for(hold, kDeadline, [&] { return ringing_.size() > taken_; });
        return ringing_.size() > taken_ ? ringing_[taken_++].key : std::string();
    }
    Ringing RingingCall(size_t index) {
        std::lock_guard lock(mutex_);
        return ringing_.at(index);
    }
    bool WaitForChatLine() {
        std::unique_lock hold(mutex_);
        const bool came = arrived_.wait_for(hold, kDeadline, [&] { return chat_lines_ > 0; });
        chat_lines_ = 0;
        return came;
    }

private:
    bool Has(uint32_t type, const std::string& key) const {
        for (const auto& [seen_type, seen_key] : events_) {
            if (seen_type == type && seen_key == key) {
                return true;
            }
        }
        return false;
    }

    static void OnEvent(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<CallEvents*>(context);
        std::lock_guard lock(self->mutex_);
        std::string key;
        if (const auto* call = dynamic_cast<const CallKeyEvent*>(event.get())) {
            key = call->key;
        } else if (const auto* ringing = dynamic_cast<const NewCallEvent*>(event.get())) {
            key = ringing->key;
            self->ringing_.push_back({ringing->key, ringing->who, ringing->name, ringing->peer_id,
                                      ringing->participants});
        } else if (const auto* offer = dynamic_cast<const LeaveVoicemailEvent*>(event.get())) {
            key = offer->cid;
        } else if (event->GetType() == CEV_INCOMING_IM) {
            ++self->chat_lines_;
        }
        self->events_.emplace_back(event->GetType(), key);
        self->arrived_.notify_all();
    }

    AppCore& core_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::pair<uint32_t, std::string>> events_;
    std::vector<Ringing> ringing_;
    size_t taken_ = 0;
    int32_t chat_lines_ = 0;
};

bool Usable(const ContactRecord& contact) {
    return contact.presence == 1 && contact.reachability == 0;
}

constexpr int kRate = 16000;

bool HoldsTone(std::span<const int16_t> samples, double frequency, int rate) {
    return Rms(samples) > 1000 && ToneShare(samples, frequency, rate) > 0.6;
}

// A mix that holds each of the tones.
bool HoldsTones(std::span<const int16_t> samples, std::initializer_list<double> frequencies,
                int rate) {
    bool all = Rms(samples) > 500;
    for (const double frequency : frequencies) {
        all = all && ToneShare(samples, frequency, rate) > 0.15;
    }
    return all;
}

// The two channels of a recording: what the user sent (left) and what the user heard (right).
void Unweave(const std::vector<int16_t>& samples, std::vector<int16_t>& sent,
             std::vector<int16_t>& heard) {
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        sent.push_back(samples[i]);
        heard.push_back(samples[i + 1]);
    }
}

// Some stretch of `window` samples holds what the test wants: a machine under load may stall the
// media for a moment. A tenth of a second finds one syllable of a spoken tone; a mix of spoken
// tones needs half a second, which holds a syllable of each.
bool Somewhere(std::span<const int16_t> samples, size_t window,
               const std::function<bool(std::span<const int16_t>)>& holds) {
    for (size_t start = 0; start + window <= samples.size(); start += window / 4) {
        if (holds(samples.subspan(start, window))) {
            return true;
        }
    }
    return false;
}

// The names of the user's recordings, in no order.
std::vector<std::string> Recordings(AppCore& core) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(core.RecordedCallsFolder(), error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// One signed-in copy whose voice engine carries calls for real, over silent sound devices or a
// tape.
struct Caller {
    Caller(const LocalServiceProcess& service, int host, std::optional<int32_t> nat_type,
           std::unique_ptr<platform::SoundSystem> devices = nullptr)
        : sound(devices ? std::move(devices) : std::make_unique<platform::HeadlessSoundSystem>("")),
          copy(service, host) {
        copy.env.real_media_manager = true;
        copy.env.UseSoundSystem(sound.get());
        copy.env.nat_type_reported = nat_type;
    }

    // Listens in half seconds until a syllable of one holds the tone, for at most ten seconds: a
    // machine under load may stall the media for a moment.
    bool HearsTone(platform::SoundTape& tape, double frequency) {
        for (int window = 0; window < 20; ++window) {
            tape.WaitForPlayed(tape.Played().size() + kRate / 2, std::chrono::seconds(1));
            const std::vector<int16_t> played = tape.Played();
            const std::span<const int16_t> all(played);
            if (all.size() >= kRate / 2 &&
                Somewhere(all.last(kRate / 2), kRate / 10,
                          [&](auto part) { return HoldsTone(part, frequency, kRate); })) {
                return true;
            }
        }
        return false;
    }

    std::string Cid(const std::string& login) {
        std::unique_ptr<ContactRecord> contact = copy.core.CopyContactByLogin(login);
        return contact ? contact->cid : std::string();
    }
    std::optional<CallView> Call(const std::string& key) {
        for (const CallView& call : copy.core.CopyCalls()) {
            if (call.key == key) {
                return call;
            }
        }
        return std::nullopt;
    }
    CallState State(const std::string& key) {
        const std::optional<CallView> call = Call(key);
        return call ? call->state : CallState{};
    }

    std::unique_ptr<platform::SoundSystem> sound;
    ProgramCopy copy;
    CallEvents events{copy.core};
};

class CallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        ASSERT_EQ(service.AddAccount("alice", "secret1", "Alice", "Able", kAliceAid), kAliceAid);
        ASSERT_EQ(service.AddAccount("bob", "secret2", "Bob", "Baker", kBobAid), kBobAid);
        ASSERT_EQ(service.AddAccount("carol", "secret3", "Carol", "Cole", kCarolAid), kCarolAid);
        for (const char* link : {"a=alice&b=bob", "a=alice&b=carol", "a=bob&b=carol"}) {
            ASSERT_EQ(service.Control("link", link), "ok\n");
        }
    }

    // Signs the copies in, each of them as its login with the password "secret" and its number.
    void SignIn(std::optional<int32_t> alice_nat = std::nullopt,
                std::optional<int32_t> bob_nat = std::nullopt, bool with_carol = true,
                std::shared_ptr<platform::SoundTape> alice_tape = nullptr,
                std::shared_ptr<platform::SoundTape> bob_tape = nullptr,
                std::shared_ptr<platform::SoundTape> carol_tape = nullptr) {
        alice.emplace(service, 11, alice_nat, OnTape(alice_tape));
        bob.emplace(service, 12, bob_nat, OnTape(bob_tape));
        ASSERT_TRUE(alice->copy.SignIn("alice", "secret1"));
        ASSERT_TRUE(bob->copy.SignIn("bob", "secret2"));
        if (with_carol) {
            carol.emplace(service, 13, std::nullopt, OnTape(carol_tape));
            ASSERT_TRUE(carol->copy.SignIn("carol", "secret3"));
            ASSERT_TRUE(carol->copy.ContactBecomes("alice", Usable));
            ASSERT_TRUE(carol->copy.ContactBecomes("bob", Usable));
            ASSERT_TRUE(bob->copy.ContactBecomes("carol", Usable));
        }
        ASSERT_TRUE(alice->copy.ContactBecomes("bob", Usable));
        ASSERT_TRUE(bob->copy.ContactBecomes("alice", Usable));
    }

    static std::unique_ptr<platform::SoundSystem> OnTape(
        std::shared_ptr<platform::SoundTape> tape) {
        if (!tape) {
            return nullptr;
        }
        auto sound = std::make_unique<TapeSoundSystem>();
        sound->tape = std::move(tape);
        return sound;
    }

    // Places a call from one copy to another and waits until it rings there; its key.
    std::string Ring(Caller& from, Caller& to, const std::string& to_login) {
        std::string key;
        EXPECT_TRUE(from.copy.core.CallContact(key, from.Cid(to_login)));
        EXPECT_EQ(to.events.NextRinging(), key);
        return key;
    }

    // Rings and answers; both sides connected.
    std::string Connect(Caller& from, Caller& to, const std::string& to_login) {
        const std::string key = Ring(from, to, to_login);
        to.copy.core.AnswerCall(key, false);
        EXPECT_TRUE(to.events.WaitFor(CEV_CALLCONNECTED, key));
        EXPECT_TRUE(from.events.WaitFor(CEV_CALLCONNECTED, key));
        return key;
    }

    LocalServiceProcess service;
    std::optional<Caller> alice;
    std::optional<Caller> bob;
    std::optional<Caller> carol;
};

// Alice calls bob, who rings, answers and hears alice's media address; hold, mute and resume
// act on connected calls only, and bob hears of alice's hold and of its end; alice hangs up and
// bob's call ends with her.
TEST_F(CallsTest, ACallIsPlacedAnsweredHeldMutedAndEnded) {
    SignIn();
    const std::string key = Ring(*alice, *bob, "bob");
    const Ringing ringing = bob->events.RingingCall(0);
    EXPECT_EQ(ringing.who, "alice");
    EXPECT_EQ(ringing.name, "Alice Able");
    EXPECT_EQ(ringing.peer_id, bob->Cid("alice"));
    EXPECT_EQ(alice->State(key), CALL_STATE_PENDING);
    EXPECT_TRUE(alice->copy.core.IsInCallWith(ToUpper(alice->Cid("bob"))));

    bob->copy.core.AnswerCall(key, false);
    ASSERT_TRUE(bob->events.WaitFor(CEV_CALLCONNECTED, key));
    ASSERT_TRUE(alice->events.WaitFor(CEV_CALLCONNECTED, key));
    const CallView at_alice = *alice->Call(key);
    const CallView at_bob = *bob->Call(key);
    // Each copy shows its own public address and keeps its port, so each is offered the other's
    // NAT address and local port, without STUN and without a relay.
    EXPECT_EQ(at_alice.media.local.public_address, service.Address(11));
    EXPECT_EQ(at_alice.media.local.public_port, at_alice.media.local.rtp_port);
    EXPECT_EQ(at_bob.media.remote.address, service.Address(11));
    EXPECT_EQ(at_bob.media.remote.rtp_port, at_alice.media.local.public_port);
    EXPECT_EQ(at_alice.media.remote.address, service.Address(12));
    EXPECT_EQ(at_alice.media.remote.rtp_port, at_bob.media.local.public_port);
    EXPECT_EQ(at_alice.mapped, 0);
    EXPECT_EQ(at_alice.relay_mode, -1);
    EXPECT_EQ(at_alice.media.remote.codec, "IPCMWB");
    EXPECT_EQ(alice->copy.core.CountConnectedCalls(true), 1);

    AppCore& core = alice->copy.core;
    EXPECT_TRUE(core.HoldCall(key));
    EXPECT_FALSE(core.MuteCall(key));
    EXPECT_FALSE(core.HoldCall(key));
    EXPECT_EQ(core.CountConnectedCalls(true), 0);
    EXPECT_EQ(core.GetCallCount(), 1);
    EXPECT_TRUE(core.ResumeCall(key));
    EXPECT_FALSE(core.ResumeCall(key));
    EXPECT_TRUE(bob->events.WaitFor(CEV_CALL_HELD_BY_PEER, key));
    EXPECT_TRUE(bob->events.WaitFor(CEV_CALL_RESUMED_BY_PEER, key));
    EXPECT_TRUE(core.MuteCall(key));
    EXPECT_FALSE(core.MuteCall(key));
    EXPECT_TRUE(core.UnmuteCall(key));
    EXPECT_FALSE(core.UnmuteCall(key));

    core.HangUpCall(key);
    EXPECT_EQ(core.GetCallCount(), 0);
    ASSERT_TRUE(bob->events.WaitFor(CEV_CALLENDED, key));
    EXPECT_EQ(bob->copy.core.GetCallCount(), 0);
    // Neither side was left an unanswered call of its own.
    EXPECT_FALSE(alice->events.Seen(CEV_LEAVE_VOICEMAIL, alice->Cid("bob")));
    EXPECT_FALSE(bob->events.Seen(CEV_LEAVE_VOICEMAIL, bob->Cid("alice")));
}

// A call the peer refuses or hangs up before answering offers the caller a voice mail; hanging
// up a call that still rings at the peer ends it there.
TEST_F(CallsTest, UnansweredCallsEndOnBothSides) {
    SignIn(std::nullopt, std::nullopt, false);
    const std::function<void(const std::string&)> peer_ends[] = {
        [this](const std::string& key) { bob->copy.core.RejectCall(key); },
        [this](const std::string& key) { bob->copy.core.HangUpCall(key); },
    };
    for (const auto& end : peer_ends) {
        const std::string key = Ring(*alice, *bob, "bob");
        end(key);
        EXPECT_EQ(bob->copy.core.GetCallCount(), 0);
        ASSERT_TRUE(alice->events.WaitFor(CEV_CALLENDED, key));
        EXPECT_TRUE(alice->events.Seen(CEV_LEAVE_VOICEMAIL, alice->Cid("bob")));
        EXPECT_EQ(alice->copy.core.GetCallCount(), 0);
    }
    const std::string key = Ring(*alice, *bob, "bob");
    alice->copy.core.HangUpCall(key);
    ASSERT_TRUE(bob->events.WaitFor(CEV_CALLENDED, key));
    EXPECT_EQ(bob->copy.core.GetCallCount(), 0);
    EXPECT_FALSE(bob->events.Seen(CEV_LEAVE_VOICEMAIL, bob->Cid("alice")));
}

// Carol knows the key of alice's call with bob: her END_CALL, REJECT_CALL and ANSWER_CALL change
// nothing, and bob still answers.
TEST_F(CallsTest, MessagesFromAnotherContactLeaveTheCallAlone) {
    SignIn();
    const std::string key = Ring(*alice, *bob, "bob");
    const std::string alice_at_carol = carol->Cid("alice");
    AppCore& intruder = carol->copy.core;
    intruder.QueuePeerMessage(alice_at_carol, WriteEndCall(key));
    intruder.QueuePeerMessage(alice_at_carol, WriteRejectCall(key));
    intruder.QueuePeerMessage(alice_at_carol,
                              "<torvex><ANSWER_CALL><Key>" + key + "</Key><SDP_IP>" +
                                  service.Address(13) +
                                  "</SDP_IP><SDP_PORT>15000</SDP_PORT><CODEC>iLBC</CODEC>"
                                  "</ANSWER_CALL></torvex>");
    // Carol's chat line comes after her call messages.
    intruder.SendIM(alice_at_carol, "after", -1);
    ASSERT_TRUE(alice->events.WaitForChatLine());
    EXPECT_EQ(alice->State(key), CALL_STATE_PENDING);
    EXPECT_FALSE(alice->events.Seen(CEV_CALLENDED, key));

    bob->copy.core.AnswerCall(key, false);
    ASSERT_TRUE(alice->events.WaitFor(CEV_CALLCONNECTED, key));
    EXPECT_EQ(alice->Call(key)->media.remote.address, service.Address(12));
}

// Bob names a third computer's socket as where his media go, in an invitation and in an answer:
// alice refuses the invitation and ends the call the answer is for, and not one datagram of her
// audio reaches that socket.
TEST_F(CallsTest, MediaGoOnlyToTheContactsOwnAddress) {
    SignIn();
    UdpPeer third(service.Address(14));
    ASSERT_NE(third.Port(), 0);
    const std::string elsewhere = "<SDP_IP>" + service.Address(14) + "</SDP_IP><SDP_PORT>" +
                                  std::to_string(third.Port()) + "</SDP_PORT><CODEC>iLBC</CODEC>";
    const std::string alice_at_bob = bob->Cid("alice");
    AppCore& bobs = bob->copy.core;
    bobs.QueuePeerMessage(alice_at_bob, "<torvex><INVITE_CALL><Key>elsewhere</Key>" + elsewhere +
                                            "<WHO>bob</WHO></INVITE_CALL></torvex>");
    // Bob's chat line comes after his invitation.
    bobs.SendIM(alice_at_bob, "after", -1);
    ASSERT_TRUE(alice->events.WaitForChatLine());
    EXPECT_FALSE(alice->events.Seen(CEV_NEWCALL, "elsewhere"));
    alice->copy.core.AnswerCall("elsewhere", false);
    EXPECT_EQ(alice->copy.core.GetCallCount(), 0);

    const std::string key = Ring(*alice, *bob, "bob");
    bobs.QueuePeerMessage(alice_at_bob, "<torvex><ANSWER_CALL><Key>" + key + "</Key>" + elsewhere +
                                            "</ANSWER_CALL></torvex>");
    ASSERT_TRUE(alice->events.WaitFor(CEV_CALLENDED, key));
    EXPECT_TRUE(bob->events.WaitFor(CEV_CALLENDED, key));
    // A started call sends a packet every 20 ms.
    EXPECT_EQ(third.Receive(1000), std::nullopt);
}

// Bob refuses alice's invitation while he does not want to be disturbed, while he has two calls,
// and while he records a call: alice's call ends with the voice-mail offer, and bob keeps no call
// of hers.
TEST_F(CallsTest, RefusedInvitationsAnswerRejectAndLeaveNoCall) {
    SignIn();
    struct Case {
        const char* name;
        std::function<std::vector<std::string>()> setup;
    };
    const Case cases[] = {
        {"do not disturb",
         [this] {
             bob->copy.core.SetCallBusy(true);
             return std::vector<std::string>();
         }},
        {"the call limit",
         [this] {
             return std::vector<std::string>{Ring(*bob, *carol, "carol"),
                                             Ring(*bob, *carol, "carol")};
         }},
        {"a recording",
         [this] {
             const std::string key = Connect(*bob, *carol, "carol");
             EXPECT_TRUE(bob->copy.core.StartCallRecording(false, key));
             return std::vector<std::string>{key};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> bobs_calls = c.setup();
        std::string key;
        ASSERT_TRUE(alice->copy.core.CallContact(key, alice->Cid("bob")));
        ASSERT_TRUE(alice->events.WaitFor(CEV_CALLENDED, key));
        EXPECT_TRUE(alice->events.Seen(CEV_LEAVE_VOICEMAIL, alice->Cid("bob")));
        EXPECT_EQ(alice->copy.core.GetCallCount(), 0);
        // Bob answered the invitation after handling it.
        EXPECT_FALSE(bob->events.Seen(CEV_NEWCALL, key));
        EXPECT_EQ(bob->copy.core.GetCallCount(), static_cast<int32_t>(bobs_calls.size()));
        bob->copy.core.SetCallBusy(false);
        for (const std::string& call : bobs_calls) {
            bob->copy.core.HangUpCall(call);
        }
        EXPECT_FALSE(bob->copy.core.IsCallRecording());
    }
}

// A second call rings while one is connected; answering it holds the first, which cannot be
// resumed while the second is connected.
TEST_F(CallsTest, AnsweringASecondCallHoldsTheFirst) {
    SignIn();
    const std::string first = Connect(*alice, *bob, "bob");
    const std::string second = Ring(*carol, *bob, "bob");
    bob->copy.core.AnswerCall(second, false);
    ASSERT_TRUE(bob->events.WaitFor(CEV_CALLONHOLD, first));
    ASSERT_TRUE(carol->events.WaitFor(CEV_CALLCONNECTED, second));
    EXPECT_EQ(bob->State(first), CALL_STATE_ON_HOLD);
    EXPECT_EQ(bob->State(second), CALL_STATE_CONNECTED);
    EXPECT_FALSE(bob->copy.core.ResumeCall(first));
    EXPECT_TRUE(bob->copy.core.HoldCall(second));
    EXPECT_TRUE(bob->copy.core.ResumeCall(first));
    EXPECT_EQ(bob->State(first), CALL_STATE_CONNECTED);
}

// Which NATs put a media-relay endpoint in front of the engine: both symmetric, the relay (mode
// 1); an open NAT calling a symmetric one, a direct endpoint (mode 0) on the caller's side only;
// open NATs, none. Every call connects.
TEST_F(CallsTest, TheNatsChooseTheMediaRelay) {
    struct Case {
        int32_t alice_nat;
        int32_t bob_nat;
        int32_t alice_mode;
        int32_t bob_mode;
    };
    const Case cases[] = {
        {NAT_SYMMETRIC, NAT_SYMMETRIC, 1, 1},
        {NAT_FULL_CONE, NAT_SYMMETRIC, 0, -1},
        {NAT_OPEN, NAT_OPEN, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.alice_nat) + " " + std::to_string(c.bob_nat));
        alice.reset();
        bob.reset();
        SignIn(c.alice_nat, c.bob_nat, false);
        ASSERT_TRUE(alice->copy.ContactBecomes("bob", [&](const ContactRecord& bob_record) {
            return bob_record.nat_type == c.bob_nat;
        }));
        ASSERT_TRUE(bob->copy.ContactBecomes("alice", [&](const ContactRecord& alice_record) {
            return alice_record.nat_type == c.alice_nat;
        }));
        const std::string key = Connect(*alice, *bob, "bob");
        ASSERT_TRUE(alice->Call(key) && bob->Call(key));
        EXPECT_EQ(alice->Call(key)->relay_mode, c.alice_mode);
        EXPECT_EQ(bob->Call(key)->relay_mode, c.bob_mode);
        const bool relayed = c.alice_mode == 1;
        EXPECT_EQ(alice->copy.core.MediaRelayPorts().size(), relayed ? 1u : 0u);
        alice->copy.core.HangUpCall(key);
        ASSERT_TRUE(bob->events.WaitFor(CEV_CALLENDED, key));
        EXPECT_TRUE(alice->copy.core.MediaRelayPorts().empty());
    }
}

// Without port preservation the announced port is the one STUN maps; on loopback that is the
// local port itself.
TEST_F(CallsTest, WithoutPortPreservationStunMapsThePort) {
    SignIn(std::nullopt, std::nullopt, false);
    AppCoreProbe::OwnAddress(alice->copy.core).preserve_port = 0;
    const std::string key = Connect(*alice, *bob, "bob");
    const CallView call = *alice->Call(key);
    EXPECT_EQ(call.mapped, 1);
    EXPECT_EQ(call.media.local.public_address, service.Address(11));
    EXPECT_EQ(call.media.local.public_port, call.media.local.rtp_port);
}

// Usage minutes and logged durations count from the connection: 59 seconds give no minute, 60
// give one. The add-log request carries the connection time in UTC, the party and the type.
TEST_F(CallsTest, UsageAndCallLogsCountFromTheConnection) {
    SignIn(std::nullopt, std::nullopt, false);
    // 2 March 2007, 13:05:09 UTC.
    const auto start = std::chrono::system_clock::from_time_t(1172840709);
    std::atomic<int64_t> offset{0};
    alice->copy.core.SetCallClock([&] { return start + std::chrono::seconds(offset.load()); });
    const auto usage_reports = [this] { return service.ControlGet("reports?kind=usage"); };
    for (const int64_t seconds : {59, 60}) {
        offset = 0;
        const std::string key = Ring(*alice, *bob, "bob");
        // The ringing does not count.
        offset = 30;
        const auto connected_at = offset.load();
        bob->copy.core.AnswerCall(key, false);
        ASSERT_TRUE(alice->events.WaitFor(CEV_CALLCONNECTED, key));
        offset = connected_at + seconds;
        alice->copy.core.HangUpCall(key);
        ASSERT_TRUE(bob->events.WaitFor(CEV_CALLENDED, key));
    }
    // Bob reports his minutes too. Each report is a request of its own, and a busy machine may
    // answer the second first.
    const auto alices = [&usage_reports] {
        std::vector<std::string> lines;
        std::istringstream reports(usage_reports());
        for (std::string line; std::getline(reports, line);) {
            if (line.starts_with("alice ")) {
                lines.push_back(line);
            }
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const std::vector<std::string> expected = {"alice 0", "alice 1"};
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (alices() != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(alices(), expected);

    const AccountProfile& profile = AppCoreProbe::Profile(alice->copy.core);
    std::string logs;
    const auto both_logged = [&] {
        logs = service.Post("get_call_logs",
                            FormBody().Add("sid", profile.sid).Add("aid", profile.aid).Text());
        return logs.find("<D>60</D>") != std::string::npos;
    };
    const auto log_deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!both_logged() && std::chrono::steady_clock::now() < log_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(logs.find("<M>03/02/2007 13:05:39</M><W>bob</W><T>0</T><D>59</D>"), std::string::npos)
        << logs;
    // The logged party is called back in any letter case.
    std::string target;
    EXPECT_TRUE(alice->copy.core.ResolveCallLogParty("BOB", target));
    EXPECT_EQ(target, alice->Cid("bob"));
    EXPECT_FALSE(alice->copy.core.ResolveCallLogParty("nobody", target));
}

// A recording goes into the user's recordings folder under a name of the two logins and the
// time; it ends with the call, after which another may start.
TEST_F(CallsTest, ARecordingEndsWithItsCall) {
    SignIn(std::nullopt, std::nullopt, false);
    const std::string key = Connect(*alice, *bob, "bob");
    AppCore& core = alice->copy.core;
    EXPECT_FALSE(core.StartCallRecording(false, "no such call"));
    // Without a conference there is no conference to record.
    EXPECT_FALSE(core.StartCallRecording(true, key));
    EXPECT_FALSE(core.IsCallRecording());
    ASSERT_TRUE(core.StartCallRecording(false, key));
    EXPECT_TRUE(core.IsCallRecording());
    EXPECT_FALSE(core.StartCallRecording(false, key));
    const std::string file = alice->Call(key)->recording_file;
    EXPECT_EQ(file.rfind(core.RecordedCallsFolder() + "RecordedCall_alice_bob_", 0), 0u) << file;
    EXPECT_EQ(file.size(), core.RecordedCallsFolder().size() + 23 + 15 + 4) << file;

    bob->copy.core.HangUpCall(key);
    ASSERT_TRUE(alice->events.WaitFor(CEV_CALLENDED, key));
    EXPECT_FALSE(core.IsCallRecording());
    EXPECT_TRUE(std::filesystem::exists(file));
    const std::string next = Connect(*alice, *bob, "bob");
    EXPECT_TRUE(core.StartCallRecording(false, next));
}

// Alice's microphone plays a 1 kHz tone and bob's a 700 Hz one (the same tone both ways would
// be taken for echo and cancelled); each hears the other's over SRTP, directly and through the
// media relay between symmetric NATs, and the recording of the call holds the tone alice sent
// (left) and the one she heard (right).
TEST_F(CallsTest, TonesCrossTheCallBothWaysAndIntoItsRecording) {
    constexpr double kAliceTone = 1000;
    constexpr double kBobTone = 700;
    for (const std::optional<int32_t> nat :
         {std::optional<int32_t>(), std::optional<int32_t>(NAT_SYMMETRIC)}) {
        SCOPED_TRACE(nat ? "relayed" : "direct");
        alice.reset();
        bob.reset();
        auto alice_tape = std::make_shared<platform::SoundTape>();
        auto bob_tape = std::make_shared<platform::SoundTape>();
        alice_tape->SetInput(SpokenTone(kAliceTone, kRate, kRate), true);
        bob_tape->SetInput(SpokenTone(kBobTone, kRate, kRate), true);
        SignIn(nat, nat, false, alice_tape, bob_tape);
        const auto symmetric = [](const ContactRecord& contact) {
            return contact.nat_type == NAT_SYMMETRIC;
        };
        if (nat) {
            ASSERT_TRUE(alice->copy.ContactBecomes("bob", symmetric));
            ASSERT_TRUE(bob->copy.ContactBecomes("alice", symmetric));
        }
        const std::string key = Connect(*alice, *bob, "bob");
        ASSERT_TRUE(alice->Call(key));
        EXPECT_EQ(alice->Call(key)->relay_mode, nat ? 1 : -1);
        // Both ends carry key texts, so the engine speaks SRTP.
        EXPECT_FALSE(alice->Call(key)->media.local.key_text.empty());
        EXPECT_FALSE(alice->Call(key)->media.remote.key_text.empty());
        ASSERT_TRUE(alice->copy.core.StartCallRecording(false, key));
        const std::string file = alice->Call(key)->recording_file;

        EXPECT_TRUE(alice->HearsTone(*alice_tape, kBobTone));
        EXPECT_TRUE(bob->HearsTone(*bob_tape, kAliceTone));
        alice->copy.core.StopCallRecording(false, key);
        alice->copy.core.HangUpCall(key);

        const std::optional<platform::WavData> recorded = platform::ReadWav(file);
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->rate, 8000);
        ASSERT_EQ(recorded->channels, 2);
        std::vector<int16_t> sent;
        std::vector<int16_t> heard;
        Unweave(recorded->samples, sent, heard);
        EXPECT_TRUE(
            Somewhere(sent, 800, [&](auto part) { return HoldsTone(part, kAliceTone, 8000); }));
        EXPECT_TRUE(
            Somewhere(heard, 800, [&](auto part) { return HoldsTone(part, kBobTone, 8000); }));
    }
}

// Listens in half seconds until one holds each of the tones, for at most ten seconds.
bool HearsTones(platform::SoundTape& tape, std::initializer_list<double> frequencies) {
    for (int window = 0; window < 20; ++window) {
        tape.WaitForPlayed(tape.Played().size() + kRate / 2, std::chrono::seconds(1));
        const std::vector<int16_t> played = tape.Played();
        if (played.size() < kRate / 2) {
            continue;
        }
        if (HoldsTones(std::span<const int16_t>(played).last(kRate / 2), frequencies, kRate)) {
            return true;
        }
    }
    return false;
}

// Alice holds a conference with bob and carol: each invitation names the host and the other
// party, each party hears the other two through alice's mix, and her end ends every leg.
TEST_F(CallsTest, AConferenceMixesEveryPartyAndItsEndEndsEveryLeg) {
    constexpr double kAliceTone = 1000;
    constexpr double kBobTone = 700;
    constexpr double kCarolTone = 450;
    auto alice_tape = std::make_shared<platform::SoundTape>();
    auto bob_tape = std::make_shared<platform::SoundTape>();
    auto carol_tape = std::make_shared<platform::SoundTape>();
    alice_tape->SetInput(SpokenTone(kAliceTone, kRate, kRate), true);
    bob_tape->SetInput(SpokenTone(kBobTone, kRate, kRate), true);
    carol_tape->SetInput(SpokenTone(kCarolTone, kRate, kRate), true);
    SignIn(std::nullopt, std::nullopt, true, alice_tape, bob_tape, carol_tape);
    ASSERT_TRUE(alice->copy.ContactBecomes("carol", Usable));

    ASSERT_TRUE(alice->copy.core.StartConference({alice->Cid("bob"), alice->Cid("carol")}));
    EXPECT_TRUE(alice->copy.core.HoldsConference());
    // A second conference cannot start beside it.
    EXPECT_FALSE(alice->copy.core.StartConference({alice->Cid("bob")}));
    const std::string bob_key = bob->events.NextRinging();
    const std::string carol_key = carol->events.NextRinging();
    ASSERT_FALSE(bob_key.empty());
    ASSERT_FALSE(carol_key.empty());
    EXPECT_EQ(bob->events.RingingCall(0).participants,
              (std::vector<std::string>{"Alice Able", "Carol Cole"}));
    EXPECT_EQ(carol->events.RingingCall(0).participants,
              (std::vector<std::string>{"Alice Able", "Bob Baker"}));
    // One key for every leg, sixteen hexadecimal digits.
    const std::string key_text = bob->Call(bob_key)->media.local.key_text;
    EXPECT_EQ(key_text.size(), 16u);
    EXPECT_EQ(carol->Call(carol_key)->media.local.key_text, key_text);
    EXPECT_EQ(alice->Call(bob_key)->media.remote.key_text, key_text);

    bob->copy.core.AnswerCall(bob_key, true);
    carol->copy.core.AnswerCall(carol_key, true);
    EXPECT_TRUE(alice->events.WaitFor(CEV_CALLCONNECTED, bob_key));
    EXPECT_TRUE(alice->events.WaitFor(CEV_CALLCONNECTED, carol_key));
    // Alice records the conference: her own voice and the mix of both guests.
    ASSERT_TRUE(alice->copy.core.StartCallRecording(true, ""));
    EXPECT_FALSE(alice->copy.core.StartCallRecording(true, ""));
    EXPECT_TRUE(HearsTones(*alice_tape, {kBobTone, kCarolTone}));
    EXPECT_TRUE(HearsTones(*bob_tape, {kAliceTone, kCarolTone}));
    EXPECT_TRUE(HearsTones(*carol_tape, {kAliceTone, kBobTone}));

    alice->copy.core.EndConference();
    EXPECT_FALSE(alice->copy.core.HoldsConference());
    EXPECT_TRUE(alice->copy.core.CopyCalls().empty());
    EXPECT_FALSE(alice->copy.core.IsCallRecording());
    const std::vector<std::string> files = Recordings(alice->copy.core);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].starts_with("RecordedCall_alice_Conference_")) << files[0];
    const std::optional<platform::WavData> recorded =
        platform::ReadWav(alice->copy.core.RecordedCallsFolder() + files[0]);
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->channels, 2);
    std::vector<int16_t> sent;
    std::vector<int16_t> heard;
    Unweave(recorded->samples, sent, heard);
    EXPECT_TRUE(Somewhere(sent, 800, [&](auto part) { return HoldsTone(part, kAliceTone, 8000); }));
    EXPECT_TRUE(Somewhere(heard, 4000, [&](auto part) {
        return HoldsTones(part, {kBobTone, kCarolTone}, 8000);
    }));
    EXPECT_TRUE(bob->events.WaitFor(CEV_CALLENDED, bob_key));
    EXPECT_TRUE(carol->events.WaitFor(CEV_CALLENDED, carol_key));
}

// Alice records a conference with bob and carol and goes hidden: the conference, its legs and its
// recording end with her calls. Back again, bob's call rings for her and she holds a new
// conference.
TEST_F(CallsTest, GoingHiddenEndsTheRecordedConferenceAndTheNextCallsWork) {
    SignIn();
    ASSERT_TRUE(alice->copy.ContactBecomes("carol", Usable));
    AppCore& core = alice->copy.core;
    const std::vector<std::string> parties = {alice->Cid("bob"), alice->Cid("carol")};
    ASSERT_TRUE(core.StartConference(parties));
    const std::string bob_key = bob->events.NextRinging();
    const std::string carol_key = carol->events.NextRinging();
    bob->copy.core.AnswerCall(bob_key, true);
    carol->copy.core.AnswerCall(carol_key, true);
    ASSERT_TRUE(alice->events.WaitFor(CEV_CALLCONNECTED, bob_key));
    ASSERT_TRUE(alice->events.WaitFor(CEV_CALLCONNECTED, carol_key));
    ASSERT_TRUE(core.StartCallRecording(true, ""));

    constexpr int32_t kHidden = 4;
    core.SetPresence(kHidden);
    ASSERT_TRUE(alice->events.WaitFor(CEV_CONFCALLENDED, ""));
    EXPECT_FALSE(core.HoldsConference());
    EXPECT_FALSE(core.IsCallRecording());
    EXPECT_TRUE(core.CopyCalls().empty());
    EXPECT_TRUE(bob->events.WaitFor(CEV_CALLENDED, bob_key));
    EXPECT_TRUE(carol->events.WaitFor(CEV_CALLENDED, carol_key));
    const auto offline = [](const ContactRecord& contact) { return contact.presence == 0; };
    ASSERT_TRUE(bob->copy.ContactBecomes("alice", offline));

    core.SetPresence(1);
    ASSERT_TRUE(bob->copy.ContactBecomes("alice", Usable));
    ASSERT_TRUE(carol->copy.ContactBecomes("alice", Usable));
    const std::string call = Ring(*bob, *alice, "alice");
    bob->copy.core.HangUpCall(call);
    ASSERT_TRUE(alice->events.WaitFor(CEV_CALLENDED, call));
    ASSERT_TRUE(core.StartConference(parties));
    EXPECT_FALSE(bob->events.NextRinging().empty());
    EXPECT_FALSE(carol->events.NextRinging().empty());
}

// The conference ends by itself when its last leg has gone.
TEST_F(CallsTest, AConferenceEndsWhenItsLastPartyLeaves) {
    SignIn();
    ASSERT_TRUE(alice->copy.ContactBecomes("carol", Usable));
    ASSERT_TRUE(alice->copy.core.StartConference({alice->Cid("bob"), alice->Cid("carol")}));
    const std::string bob_key = bob->events.NextRinging();
    const std::string carol_key = carol->events.NextRinging();
    bob->copy.core.RejectCall(bob_key);
    EXPECT_TRUE(alice->events.WaitFor(CEV_CALLENDED, bob_key));
    EXPECT_TRUE(alice->copy.core.HoldsConference());
    carol->copy.core.AnswerCall(carol_key, true);
    EXPECT_TRUE(alice->events.WaitFor(CEV_CALLCONNECTED, carol_key));
    ASSERT_TRUE(alice->copy.core.StartCallRecording(true, ""));
    carol->copy.core.HangUpCall(carol_key);
    EXPECT_TRUE(alice->events.WaitFor(CEV_CONFCALLENDED, ""));
    EXPECT_FALSE(alice->copy.core.HoldsConference());
    // Its recording ended with it.
    EXPECT_FALSE(alice->copy.core.IsCallRecording());
    EXPECT_EQ(Recordings(alice->copy.core).size(), 1u);
}

}  // namespace
}  // namespace torvex::test
