/*
 * Drives the relay through its two hooks, one for outgoing text and one for received datagrams,
 * with loopback UDP sockets as peers and a stub as relay server. An outgoing message is enciphered
 * with a key chosen by the user it is for, then goes straight to a socket or, behind a forwarding
 * record, to the stub. A received datagram is deciphered in place, loses the relay server's stamp
 * if it has one, and may be dropped or end the session. Routes and recorded answer ports stay in a
 * relay between calls, so tests with a table of cases set up a new relay for each case. The last
 * test puts two relays under two real stacks.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "commands/command_worker.h"
#include "commands/end_session_command.h"
#include "foundation/blowfish.h"
#include "net/forwarding_header.h"
#include "net/service_notice.h"
#include "net/sip_message_builder.h"
#include "net/sip_relay.h"
#include "net/sip_resolver.h"
#include "net/sip_stack.h"
#include "platform/headless/manual_clock.h"
#include "tests/support/sip_dns_stub.h"
#include "tests/support/sip_relay_stub.h"
#include "tests/support/sip_udp_peer.h"

namespace torvex {
namespace {

using test::SipRelayStub;
using test::UdpPeer;

// The names say whose key it is from ALICE's side: she deciphers what she receives with the first
// and enciphers for BOB with the second.
constexpr char kOwnKey[] = "ALICE000KEY11111";
constexpr char kBobKey[] = "BOB00000KEY22222";
constexpr char kFallbackKey[] = "FALLBACK00000000";
// From an address range reserved for documentation. It appears in settings and records, and no
// socket here listens on it.
constexpr char kStunHost[] = "198.51.100.7";

// Works on its own copy and keeps the datagram's full length, padding included. Callers therefore
// cut the result to the length of the text, or compare it with the blanks added.
std::string Decipher(std::string bytes, std::string_view key) {
    Blowfish(key.data(), key.size()).Decrypt(bytes.data(), bytes.size(), CIPHER_MODE_CBC);
    return bytes;
}

// A request from ALICE as the peer user agent writes it.
std::string Request(const std::string& method, const std::string& to, const std::string& body,
                    const std::string& call_id = "call-1") {
    auto request = MakeRequest(method, to + " <sip:" + to + "@127.0.0.1:5062>",
                               "ALICE <sip:ALICE@127.0.0.1:5060>",
                               "ALICE <sip:ALICE@127.0.0.1:5060>", {"127.0.0.1", 5060});
    // Set by hand because the relay ties an answer to an earlier NOTIFY by Call-ID, so tests must
    // be able to name the same one twice.
    request->SetCallId(call_id);
    request->SetBody(body, "text/plain");
    return *request->ToString();
}

// ALICE's answer to a request from `from`, who wrote an address into its From header.
std::string Answer(const std::string& from, int from_port, const std::string& call_id = "call-1",
                   const std::string& from_host = "127.0.0.1") {
    // Made by answering a request that runs from the other user to ALICE. An answer keeps the
    // request's From and To, so From names the user it goes to and To names ALICE, the reverse of
    // a request she sends. The port stands in the From URI, where the relay looks for a
    // destination.
    auto request = MakeRequest(
        "NOTIFY", "ALICE <sip:ALICE@127.0.0.1:5060>",
        from + " <sip:" + from + "@" + from_host + ":" + std::to_string(from_port) + ">", "",
        {from_host, from_port});
    request->SetCallId(call_id);
    return *MakeResponse(*request, 200, "OK")->ToString();
}

// bob_ sits at the destination the stack would choose, so a message for which no route applies
// arrives there. transport_ is the socket messages leave from, which lets tests recognise a direct
// datagram by its source port.
class SipRelayTest : public ::testing::Test {
protected:
    void SetUp() override { Configure(relay_); }

    // Also used for relays that a test creates itself. It gives a key for BOB and nobody else, so
    // other receivers fall to the fallback key, and it adds no routes.
    void Configure(SipRelay& relay) {
        relay.SetMode(SBC_MODE_RELAY);
        relay.SetServers(stub_.Address(), kStunHost);
        relay.SetOwnLogin("ALICE");
        relay.SetOwnKey(kOwnKey);
        relay.SetFallbackKey(kFallbackKey);
        relay.SetPeerKey("BOB", kBobKey);
    }

    // Sends as the transport would, with bob as the stack's destination.
    void Send(SipRelay& relay, std::string text) {
        // True is expected even in the test of an unusable relay setting, where nothing goes out.
        // The result therefore does not tell that a datagram was sent.
        EXPECT_TRUE(relay.SendOutgoing(text, transport_.Socket(), "127.0.0.1", bob_.Port()));
    }

    // A datagram as a peer sends it to ALICE: enciphered with her key.
    static std::string FromPeer(const std::string& text) {
        return SipRelay::EncipherMessage(text, kOwnKey);
    }

    // The same as the relay server passes it on: behind its stamp naming where it came from.
    static std::string Stamped(const std::string& text, const std::string& address, int port) {
        // Two layers under two keys: the record in front uses the relay server's key, the message
        // behind it ALICE's. The hook has to take off the first before it can decipher the second.
        return EncodeForwardingHeader(
                   {kStunHost, kForwardingStunPort, address, static_cast<uint32_t>(port)},
                   kDefaultRelayKey) +
               FromPeer(text);
    }

    // Hands the datagram to the relay's receive hook as the transport does, from that address
    // and port; the datagram keeps what the hook left of it.
    struct Filtered {
        bool kept;
        std::string source;
        int port;
    };
    static Filtered Filter(SipRelay& relay, std::string& datagram, std::string source, int port) {
        // The length goes in as the datagram's size and comes back as what is left, which is less
        // once a stamp has been taken off. The resize then cuts the string to the bytes the stack
        // would get.
        auto length = static_cast<int32_t>(datagram.size());
        const bool kept = relay.FilterIncoming(datagram.data(), length, source, port);
        datagram.resize(static_cast<size_t>(length));
        return {kept, source, port};
    }

    // Shares the default relay key, which the fixture's relay uses as long as no other is set.
    SipRelayStub stub_{std::string(kDefaultRelayKey)};
    SipRelay relay_;
    UdpPeer transport_;
    UdpPeer bob_;
};

TEST_F(SipRelayTest, MessageIsPaddedToWholeBlocksAndEncipheredWithTheReceiversKey) {
    // The first text, with a body of one byte, measures how much the headers take. Were it 400
    // bytes long, the second would get 413 - 400 + 1 = 14 bytes of body and come to 413. The
    // assertion confirms that the longer body did not lengthen its Content-Length line.
    std::string text = Request("MESSAGE", "BOB", "x");
    text = Request("MESSAGE", "BOB", std::string(413 - text.size() + 1, 'x'));
    ASSERT_EQ(text.size(), 413u);

    Send(relay_, text);
    auto datagram = bob_.Receive(1000);
    ASSERT_TRUE(datagram);
    // 413 bytes fill 51 blocks of 8 and 5 bytes of another, so 3 blanks bring them to 52 blocks,
    // 416 bytes.
    ASSERT_EQ(datagram->bytes.size(), 416u);
    EXPECT_EQ(Decipher(datagram->bytes, kBobKey), text + "   ");
    EXPECT_EQ(datagram->port, transport_.Port());

    // With three more bytes the text fills its blocks exactly, and no further block may be added.
    std::string whole = text + "abc";
    EXPECT_EQ(SipRelay::EncipherMessage(whole, kBobKey).size(), 416u);
    EXPECT_EQ(Decipher(SipRelay::EncipherMessage(whole, kBobKey), kBobKey), whole);
}

TEST_F(SipRelayTest, KeyIsTheOtherUsersOrTheFallback) {
    // Without a key for the receiver, the fallback key: the receiver cannot read it.
    std::string to_carol = Request("MESSAGE", "CAROL", "hi");
    // The message still goes to bob_, the stack's destination; the user in To decides the key and
    // not the address.
    Send(relay_, to_carol);
    auto datagram = bob_.Receive(1000);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(Decipher(datagram->bytes, kFallbackKey).substr(0, to_carol.size()), to_carol);

    // Our own answer names us in To; it is enciphered for the requester in From.
    UdpPeer bob_source;
    // From names the port of bob_source, and the answer arrives there and not at bob_. Had the key
    // been picked by To, it would have been looked up for ALICE herself.
    std::string answer = Answer("BOB", bob_source.Port());
    Send(relay_, answer);
    datagram = bob_source.Receive(1000);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(Decipher(datagram->bytes, kBobKey).substr(0, answer.size()), answer);
}

TEST_F(SipRelayTest, ForwardedDatagramCarriesTheEncipheredRecordForTheRelayServer) {
    // Without a listening stub the waits below would just run out and tell nothing about the
    // relay.
    ASSERT_TRUE(stub_.IsListening());
    const std::string custom_key = "0123456789ABCDEF";
    SipRelayStub custom_stub(custom_key);
    ASSERT_TRUE(custom_stub.IsListening());
    // Answers for both names from within the test, so the third case resolves its settings without
    // any outside name server.
    test::DnsStub names({{"relay.torvex.test", stub_.Address()}, {"stun.torvex.test", kStunHost}});
    SipResolver resolver;
    ASSERT_TRUE(resolver.SetServers(names.Server()));

    struct Case {
        SipRelayStub* stub;
        std::string relay_setting;
        std::string stun_setting;
        std::string key;  // empty: the default setting
    };
    const Case cases[] = {
        {&stub_, stub_.Address(), kStunHost, ""},
        {&custom_stub, custom_stub.Address(), std::string(kStunHost) + ":3478", custom_key},
        {&stub_, "relay.torvex.test", "stun.torvex.test:19302", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relay_setting + " " + c.stun_setting);
        SipRelay relay;
        Configure(relay);
        relay.SetServers(c.relay_setting, c.stun_setting, &resolver);
        // Left unset in the other cases, so that these show the default key at work.
        if (!c.key.empty()) {
            relay.SetRelayKey(c.key);
        }
        // The route's address is where the relay server should pass the message on, and the stub
        // does so, which brings it to bob_ in the end.
        relay.AddRelayedPeer("BOB", "127.0.0.1", bob_.Port());
        std::string text = Request("MESSAGE", "BOB", "hello");
        Send(relay, text);

        auto forwarded = c.stub->Next(2000);
        ASSERT_TRUE(forwarded);
        EXPECT_EQ(forwarded->stun_address, kStunHost);
        // The record names port 3478 in all three cases, whether the setting gives no port, 3478
        // or 19302. The port in the setting does not reach the record.
        EXPECT_EQ(forwarded->stun_port, 3478u);
        EXPECT_EQ(forwarded->peer_address, "127.0.0.1");
        EXPECT_EQ(forwarded->peer_port, static_cast<uint32_t>(bob_.Port()));
        EXPECT_TRUE(forwarded->reserved_zero);
        // Enciphering the same text under the same key gives the same bytes, so the payload can be
        // compared without deciphering it.
        EXPECT_EQ(forwarded->payload, SipRelay::EncipherMessage(text, kBobKey));

        // The relay server passes the message on behind its stamp; the peer reads it with its
        // own key.
        auto delivered = bob_.Receive(2000);
        ASSERT_TRUE(delivered);
        // The stamp in front has a fixed size and is enciphered with another key, so it is cut off
        // before BOB's key is used on the rest.
        EXPECT_EQ(Decipher(delivered->bytes.substr(kForwardingHeaderSize), kBobKey)
                      .substr(0, text.size()),
                  text);
    }
}

TEST_F(SipRelayTest, AnUnusableRelaySettingForwardsNothing) {
    SipRelay relay;
    Configure(relay);
    relay.SetServers("no.such.host", kStunHost);  // a name, and no resolver to look it up
    relay.AddRelayedPeer("BOB", "127.0.0.1", bob_.Port());
    Send(relay, Request("MESSAGE", "BOB", "hello"));
    // The wait on the stub gives a stray datagram time to arrive, after which a look without
    // waiting is enough for bob_. The message must not fall back to the direct way either, as BOB
    // has a relayed route.
    EXPECT_FALSE(stub_.Next(200));
    EXPECT_FALSE(bob_.Receive(0));
}

// Sets up the routes, sends one message and checks that it reached one place and no other. Cases
// with two routes fix their order of precedence; the rest show which messages a route applies to
// and what remains when none does.
TEST_F(SipRelayTest, FirstApplicableRouteChoosesTheDestination) {
    UdpPeer port_peer;
    UdpPeer from_peer;
    // A socket on a host of its own, which a requester names in its From header.
    UdpPeer elsewhere("127.77.90.1");
    const int port_entry = port_peer.Port();
    // The sockets a direct message may reach, by port, so that a case can name its destination as
    // a number and the others can be checked for silence.
    std::map<int, UdpPeer*> peers{
        {bob_.Port(), &bob_}, {port_peer.Port(), &port_peer}, {from_peer.Port(), &from_peer}};

    struct Case {
        const char* name;
        std::function<void(SipRelay&)> setup;
        std::string text;
        bool forwarded;
        int port;  // the forwarding header's port, or where the datagram goes straight
    };
    // The ports 40001 to 40006 have no socket in this test. For a forwarded message the port is
    // just read from the record that arrives at the stub.
    const Case cases[] = {
        {"relayed before port",
         [&](SipRelay& r) {
             r.AddRelayedPeer("BOB", "127.0.0.1", 40001);
             r.AddPortPeer("BOB", "127.0.0.1", port_entry);
         },
         Request("MESSAGE", "BOB", "hi"), true, 40001},
        {"port", [&](SipRelay& r) { r.AddPortPeer("BOB", "127.0.0.1", port_entry); },
         Request("MESSAGE", "BOB", "hi"), false, port_entry},
        {"lookups upper-case the user",
         [&](SipRelay& r) { r.AddPortPeer("BOB", "127.0.0.1", port_entry); },
         Request("MESSAGE", "bob", "hi"), false, port_entry},
        {"port replaced",
         [&](SipRelay& r) {
             // A later port entry takes the place of the earlier one, so nothing may go to 40006.
             r.AddPortPeer("BOB", "127.0.0.1", 40006);
             r.AddPortPeer("BOB", "127.0.0.1", port_entry);
         },
         Request("MESSAGE", "BOB", "hi"), false, port_entry},
        {"removed relayed route",
         [&](SipRelay& r) {
             r.AddRelayedPeer("BOB", "127.0.0.1", 40001);
             r.RemoveRelayedPeer("BOB");
         },
         Request("MESSAGE", "BOB", "hi"), false, bob_.Port()},
        {"all routes removed",
         [&](SipRelay& r) {
             // Sent as a sign-in notification because the punch route applies to that kind alone.
             // A plain MESSAGE would reach bob_ even if the removal had forgotten that route.
             r.AddRelayedPeer("BOB", "127.0.0.1", 40001);
             r.AddPortPeer("BOB", "127.0.0.1", port_entry);
             r.AddPunchPeer("BOB", "127.0.0.1", 40004);
             r.RemoveAllRoutes("BOB");
         },
         Request("NOTIFY", "BOB", "<NotifySignIn></NotifySignIn>"), false, bob_.Port()},
        {"HF notification", [&](SipRelay& r) { r.AddHfRoute("BOB", "127.0.0.1", 40002); },
         Request("NOTIFY", "BOB", "<NotifyHF></NotifyHF>"), true, 40002},
        {"HF route keeps its first entry",
         [&](SipRelay& r) {
             // The opposite of the port route: here the first entry stays and 40005 is ignored.
             r.AddHfRoute("BOB", "127.0.0.1", 40002);
             r.AddHfRoute("BOB", "127.0.0.1", 40005);
         },
         Request("NOTIFY", "BOB", "<NotifyHF></NotifyHF>"), true, 40002},
        {"HF route only for NOTIFY", [&](SipRelay& r) { r.AddHfRoute("BOB", "127.0.0.1", 40002); },
         Request("MESSAGE", "BOB", "<NotifyHF></NotifyHF>"), false, bob_.Port()},
        {"allow notification", [&](SipRelay& r) { r.AddAllowRoute("BOB", "127.0.0.1", 40003); },
         Request("NOTIFY", "BOB", "<NotifyDeleteContact></NotifyDeleteContact>"), true, 40003},
        {"allow before port",
         [&](SipRelay& r) {
             r.AddAllowRoute("BOB", "127.0.0.1", 40003);
             r.AddPortPeer("BOB", "127.0.0.1", port_entry);
         },
         Request("NOTIFY", "BOB", "<NotifyDeleteContact></NotifyDeleteContact>"), true, 40003},
        {"punch for sign-in", [&](SipRelay& r) { r.AddPunchPeer("BOB", "127.0.0.1", 40004); },
         Request("NOTIFY", "BOB", "<NotifySignIn></NotifySignIn>"), true, 40004},
        {"punch only for sign-in", [&](SipRelay& r) { r.AddPunchPeer("BOB", "127.0.0.1", 40004); },
         Request("NOTIFY", "BOB", "<NotifyHF></NotifyHF>"), false, bob_.Port()},
        {"answer to the requester's From port", [](SipRelay&) {}, Answer("BOB", from_peer.Port()),
         false, from_peer.Port()},
        {"answer where the request came from when From names another host", [](SipRelay&) {},
         Answer("BOB", elsewhere.Port(), "call-1", elsewhere.Address()), false, bob_.Port()},
        {"answer through the requester's relayed route",
         [&](SipRelay& r) { r.AddRelayedPeer("BOB", "127.0.0.1", 40001); },
         Answer("BOB", from_peer.Port()), true, 40001},
    };

    for (const Case& c : cases) {
        // A new relay for each case, since routes left over from one case could decide the next.
        SipRelay relay;
        Configure(relay);
        c.setup(relay);
        Send(relay, c.text);
        if (c.forwarded) {
            auto forwarded = stub_.Next(2000);
            ASSERT_TRUE(forwarded) << c.name;
            EXPECT_EQ(forwarded->peer_port, static_cast<uint32_t>(c.port)) << c.name;
        } else {
            // Indexing the map with an unknown port would insert a null pointer, and the next line
            // would call through it.
            ASSERT_TRUE(peers.count(c.port)) << c.name;
            auto datagram = peers[c.port]->Receive(1000);
            ASSERT_TRUE(datagram) << c.name;
            EXPECT_EQ(datagram->port, transport_.Port()) << c.name;
        }
        // Runs after the expected datagram has been taken, so whatever is still there is a second
        // copy or a stray. It also leaves the sockets empty for the next case, which uses them
        // again.
        for (auto& [port, peer] : peers) {
            EXPECT_FALSE(peer->Receive(0)) << c.name << ": also reached port " << port;
        }
        EXPECT_FALSE(stub_.Next(0)) << c.name;
        EXPECT_FALSE(elsewhere.Receive(0)) << c.name;
    }
}

// The port is written with leading zeros to the five characters of the placeholder, 4000 as 04000.
// The text keeps its length, and with it the Content-Length stated in its header stays right.
TEST_F(SipRelayTest, NotifyPortPlaceholdersTakeTheSourcePortAndRouteTheAnswer) {
    UdpPeer requester;
    std::string notify =
        Request("NOTIFY", "ALICE", "<NotifyPC><XPort>XXXXX</XPort><YPort>XXXXX</YPort></NotifyPC>",
                "call-x");
    std::string datagram = FromPeer(notify);
    ASSERT_TRUE(Filter(relay_, datagram, "127.0.0.1", 4000).kept);
    EXPECT_NE(datagram.find("<XPort>04000</XPort><YPort>04000</YPort>"), std::string::npos);

    // A second NOTIFY records its own source port for its own Call-ID.
    std::string second = FromPeer(Request("NOTIFY", "ALICE", "<XPort>XXXXX</XPort>", "call-y"));
    // Arrives from the requester's socket under another Call-ID, so the answer below must find
    // this port and not the 4000 of the first NOTIFY.
    ASSERT_TRUE(Filter(relay_, second, "127.0.0.1", requester.Port()).kept);

    // The answer goes to the recorded port at the stack's destination address, once.
    UdpPeer from_address;
    Send(relay_, Answer("BOB", from_address.Port(), "call-y"));
    EXPECT_TRUE(requester.Receive(1000));
    EXPECT_FALSE(from_address.Receive(0));
    // The first answer used up the recorded port, so the same answer now goes by the port in its
    // From header.
    Send(relay_, Answer("BOB", from_address.Port(), "call-y"));
    EXPECT_TRUE(from_address.Receive(1000));
    EXPECT_FALSE(requester.Receive(0));
}

TEST_F(SipRelayTest, AnswerPortsExpireWithTheirTransactionAndAreCapped) {
    // Time moves here only when the test advances it, so an entry can grow old without any
    // waiting.
    platform::ManualClock clock;
    SipRelay relay(clock);
    Configure(relay);
    UdpPeer requester;
    UdpPeer from_address;
    auto record = [&](const std::string& call_id) {
        std::string datagram =
            FromPeer(Request("NOTIFY", "ALICE", "<XPort>XXXXX</XPort>", call_id));
        ASSERT_TRUE(Filter(relay, datagram, "127.0.0.1", requester.Port()).kept);
    };
    // Where the answer to the call goes: true for the recorded port.
    auto answer_reaches_requester = [&](const std::string& call_id) {
        // Looks at the recorded port first and, if nothing came, requires the message at the From
        // port. A lost answer thus fails the test and is not mistaken for an expired entry.
        Send(relay, Answer("BOB", from_address.Port(), call_id));
        if (requester.Receive(1000)) {
            return true;
        }
        EXPECT_TRUE(from_address.Receive(1000)) << call_id;
        return false;
    };

    record("expiring");
    // Advances by exactly the lifetime, so an entry of that age must already count as expired.
    clock.Advance(SipRelay::kAnswerPortLifetime);
    EXPECT_FALSE(answer_reaches_requester("expiring"));

    // The loop runs once more than the limit allows, so the last entry has to push one out. The
    // step of one millisecond gives the entries different ages and makes call-0 the oldest.
    for (size_t i = 0; i <= SipRelay::kMaxAnswerPorts; ++i) {
        record("call-" + std::to_string(i));
        clock.Advance(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(answer_reaches_requester("call-0"));  // the oldest made room
    // Shows that a single entry made room, and also that call-0 was not lost to expiry, since
    // call-1 is just one millisecond younger.
    EXPECT_TRUE(answer_reaches_requester("call-1"));
    EXPECT_TRUE(answer_reaches_requester("call-" + std::to_string(SipRelay::kMaxAnswerPorts)));
}

TEST_F(SipRelayTest, IncomingDatagramsNeedTheOwnKey) {
    // This relay has the mode but no own key, so it cannot decipher the datagram and must drop it.
    SipRelay fresh;
    fresh.SetMode(SBC_MODE_RELAY);
    std::string text = Request("NOTIFY", "ALICE", "<NotifySignIn></NotifySignIn>");
    std::string datagram = FromPeer(text);
    // The hook rewrites the bytes it is given, so the first try works on a copy and leaves the
    // original for the second.
    std::string copy = datagram;
    EXPECT_FALSE(Filter(fresh, copy, "127.0.0.1", 5000).kept);

    ASSERT_TRUE(Filter(relay_, datagram, "127.0.0.1", 5000).kept);
    // Compared up to the length of the text, as padding blanks may follow it in the datagram.
    EXPECT_EQ(datagram.substr(0, text.size()), text);
}

// What the relay server passes on names its true source in the stamp in front; the stamp comes
// off before the stack sees the datagram, and the NOTIFY's placeholders take the stamped port.
TEST_F(SipRelayTest, TheRelaysStampNamesTheSourceAndComesOff) {
    const std::string notify =
        Request("NOTIFY", "ALICE", "<NotifyPC><XPort>XXXXX</XPort></NotifyPC>", "call-s");
    std::string datagram = Stamped(notify, "198.51.100.20", 6000);
    // Handed in as coming from the relay server itself. The address and port that come back must
    // be those in the stamp, which differ from both.
    const Filtered seen = Filter(relay_, datagram, stub_.Address(), kSipRelayServerPort);
    ASSERT_TRUE(seen.kept);
    EXPECT_EQ(seen.source, "198.51.100.20");
    EXPECT_EQ(seen.port, 6000);
    // The stamp is gone as a whole, and nothing else: the length is again that of the enciphered
    // message, padding included.
    EXPECT_EQ(datagram.size(), FromPeer(notify).size());
    EXPECT_NE(datagram.find("<XPort>06000</XPort>"), std::string::npos);

    // Sent as from STUN, it comes from the relay host's port 3478.
    datagram = Stamped(notify, "198.51.100.20", 6001);
    // The datagram had to be built again, since the first pass left it deciphered.
    EXPECT_EQ(Filter(relay_, datagram, stub_.Address(), 3478).port, 6001);

    // From the relay's ports, a datagram without the stamp (or under another key) is dropped;
    // from another port of the relay host it is a peer's own.
    const std::string unstamped = FromPeer(notify);
    // Has the right layout but is enciphered with a key that is not the relay's, so it must be
    // treated like a missing stamp.
    const std::string foreign =
        EncodeForwardingHeader({kStunHost, kForwardingStunPort, "198.51.100.20", 6000},
                               "0000000000000000") +
        unstamped;
    for (const std::string& bytes : {unstamped, foreign}) {
        datagram = bytes;
        EXPECT_FALSE(Filter(relay_, datagram, stub_.Address(), kSipRelayServerPort).kept);
    }
    datagram = unstamped;
    const Filtered direct = Filter(relay_, datagram, stub_.Address(), 5000);
    EXPECT_TRUE(direct.kept);
    EXPECT_EQ(direct.port, 5000);
}

// Only the service ends the session: the text names the session and carries the service's own
// stamp under the session's key, fresh; the relay's address and stamp alone prove nothing.
TEST_F(SipRelayTest, ShutdownEndsTheSessionOnlyWithTheServicesStampAndTheSessionsId) {
    // Written by the worker's thread and read by the test's, hence the lock and the condition. It
    // is declared before the worker and so destroyed after it, which keeps the dispatcher's
    // context pointer valid for as long as the worker exists.
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<int32_t, std::string>> commands;
    } seen;
    CommandWorker worker;
    // The state comes in through the context pointer, because a lambda that captured it could not
    // be passed as a plain function.
    worker.SetDispatcher(&seen, [](void* context, std::unique_ptr<CoreCommand> command) {
        auto* seen = static_cast<Seen*>(context);
        if (command->GetType() == CMD_END_SESSION) {
            auto* end = static_cast<EndSessionCommand*>(command.get());
            std::lock_guard lock(seen->mutex);
            seen->commands.emplace_back(end->Reason(), end->Text());
            seen->changed.notify_all();
        }
    });
    ASSERT_TRUE(worker.Start());

    constexpr char kSessionKey[] =
        "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
    const ServiceKey key = *ReadServiceKey(kSessionKey);
    constexpr int64_t kNow = 1800000000000;
    // The clock stands still at the time the stamps carry, so none of the refusals below can be
    // due to a stale stamp.
    auto check = std::make_shared<ServiceNoticeCheck>([] { return kNow; });
    check->SetKey(kSessionKey, kNow);
    const std::string aid = "6f2c1e0a";
    const std::string text = SipRelay::ShutdownText(aid, "S-1");
    // The number goes into the stamp. Each message below gets one of its own, from 1 to 7, so that
    // a refusal cannot come from a number already seen.
    const auto stamped = [&](const std::string& shutdown, uint64_t number,
                             const ServiceKey& under) {
        return StampShutdown(shutdown, {kNow, number}, under);
    };
    const std::string service = stub_.Address();
    const int relay_port = kSipRelayServerPort;
    std::string datagram = Stamped(stamped(text, 1, key), service, relay_port);
    // Not kept even with no worker to act on it: a shutdown text is not passed on to the stack.
    EXPECT_FALSE(Filter(relay_, datagram, service, relay_port).kept);  // no worker yet

    relay_.SetCommandWorker(&worker);
    relay_.SetSessionId("S-1");
    relay_.SetServiceCheck(check);
    // Differs from the session's key in a single bit, which must be enough for the stamp to fail.
    ServiceKey other = key;
    other[0] ^= 1;
    struct Case {
        const char* name;
        std::string bytes;
        std::string source;
        int port;
    };
    // Each entry departs from the accepted datagram in one respect: the stamp, its key, the way it
    // came, the source named by the relay, or the session. The filter returns false for the
    // accepted one as well, so just the count of commands at the end tells them apart.
    const Case ignored[] = {
        {"without the service's stamp", Stamped(text, service, relay_port), service, relay_port},
        {"stamped under another key", Stamped(stamped(text, 2, other), service, relay_port),
         service, relay_port},
        {"from a peer", FromPeer(stamped(text, 3, key)), "127.0.0.1", 5000},
        {"from another port of the relay host", FromPeer(stamped(text, 4, key)), service, 5000},
        {"stamped as from a user", Stamped(stamped(text, 5, key), "127.0.0.1", 5000), service,
         relay_port},
        {"another session",
         Stamped(stamped(SipRelay::ShutdownText(aid, "S-2"), 6, key), service, relay_port), service,
         relay_port},
    };
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes;
        EXPECT_FALSE(Filter(relay_, bytes, c.source, c.port).kept);
    }
    // Kept apart from the datagram because the hook changes what it is given, and the repetition
    // needs the same bytes and the same number again.
    const std::string right = Stamped(stamped(text, 7, key), service, relay_port);
    datagram = right;
    EXPECT_FALSE(Filter(relay_, datagram, service, relay_port).kept);
    // The same datagram again ends nothing more.
    datagram = right;
    EXPECT_FALSE(Filter(relay_, datagram, service, relay_port).kept);
    std::unique_lock<std::mutex> hold(seen.mutex);
    // The predicate is checked before waiting, so a command that arrived earlier is not missed,
    // and an early wake-up without a command does not end the wait.
    ASSERT_TRUE(seen.changed.wait_for(hold, std::chrono::seconds(2),
                                      [&] { return !seen.commands.empty(); }));
    // Released before the worker is stopped, because the dispatcher takes the same lock and would
    // otherwise be stuck on it.
    hold.unlock();
    worker.Stop();
    // Covers the whole test at once: the refused messages, the early one sent before there was a
    // worker and the repeated one must have added nothing. The list is read without the lock,
    // which relies on the worker having stopped.
    ASSERT_EQ(seen.commands.size(), 1u);
    EXPECT_EQ(seen.commands[0].first, 2);
    // The text is put together from SHUTDOWN, the aid in upper case, G4bK and the session id.
    // Neither the service's stamp nor any padding is left in it.
    EXPECT_EQ(seen.commands[0].second, "SHUTDOWN6F2C1E0AG4bKS-1");
}

// Sends a notification that may drop BOB's routes, then a MESSAGE whose arrival shows whether the
// port route survived: at port_peer if it did, at bob_ if not.
TEST_F(SipRelayTest, OfflinePresenceDropsTheRoutesOfTheContactItNames) {
    UdpPeer port_peer;
    struct Case {
        const char* name;
        std::string notify;
        bool allow_route;  // the notification itself leaves through the allow route
        bool dropped;
    };
    // The first case names the contact in lower case and must still find the route stored for BOB.
    // A presence of 1, or a notification of another kind with 0, leaves the routes alone, and so
    // does a deleted contact that left through the allow route.
    const Case cases[] = {
        {"offline presence",
         Request("NOTIFY", "BOB", "<NotifyChangePresence><Who>bob</Who><P>0</P>"), false, true},
        {"online presence",
         Request("NOTIFY", "BOB", "<NotifyChangePresence><Who>BOB</Who><P>1</P>"), false, false},
        {"deleted contact", Request("NOTIFY", "BOB", "<NotifyDeleteContact><Who>BOB</Who><P>0</P>"),
         false, true},
        {"deleted contact sent on the allow route",
         Request("NOTIFY", "BOB", "<NotifyDeleteContact><Who>BOB</Who><P>0</P>"), true, false},
        {"other notification", Request("NOTIFY", "BOB", "<NotifyHF><Who>BOB</Who><P>0</P>"), false,
         false},
    };
    for (const Case& c : cases) {
        SipRelay relay;
        Configure(relay);
        relay.AddPortPeer("BOB", "127.0.0.1", port_peer.Port());
        if (c.allow_route) {
            relay.AddAllowRoute("BOB", "127.0.0.1", 40003);
        }
        Send(relay, c.notify);
        // Takes the notification itself from wherever it went, so that the next arrival can be
        // nothing but the MESSAGE. The wait on the first socket gives it time to come in.
        while (port_peer.Receive(100) || stub_.Next(0)) {
        }

        Send(relay, Request("MESSAGE", "BOB", "after"));
        UdpPeer& expected = c.dropped ? bob_ : port_peer;
        EXPECT_TRUE(expected.Receive(1000)) << c.name;
        // Where the routes were dropped, the MESSAGE has already been taken from bob_, so a
        // further datagram would be the notification gone astray. In the other cases bob_ must
        // have received nothing at all.
        EXPECT_FALSE(bob_.Receive(0)) << c.name;
    }
}

}  // namespace
}  // namespace torvex

namespace torvex {
namespace {

// Runs both stacks until one of them has a message for its agent.
std::unique_ptr<SipMessage> Pump(SipStack& a, SipStack& b, SipStack& wanted) {
    // Both stacks run in turn on this one thread, since an exchange needs the sender's as well as
    // the receiver's to work. The deadline turns a lost message into a null result that the caller
    // asserts on, and the steady clock keeps it unaffected by changes of the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        a.Process(10);
        b.Process(10);
        if (auto message = wanted.Receive()) {
            return message;
        }
    }
    return nullptr;
}

// Neither relay gets servers or routes, so the datagrams go straight between the stacks,
// enciphered by one and deciphered by the other.
TEST(SipRelayStackTest, TwoUsersExchangeAMessageAndItsAnswerEnciphered) {
    SipStack alice_stack(SipTimers{50, 100});
    SipStack bob_stack(SipTimers{50, 100});
    // Port 0 lets the system choose a free one. The addresses below can therefore be put together
    // only after this, from LocalPort().
    ASSERT_TRUE(alice_stack.AddTransport("127.0.0.1", 0));
    ASSERT_TRUE(bob_stack.AddTransport("127.0.0.1", 0));
    SipRelay alice;
    SipRelay bob;
    // The keys are crossed: what one relay holds as its own key, the other holds as its peer's.
    // Were a pair to differ, the receiver could not read the message.
    for (auto [relay, login, own, peer, peer_key] :
         {std::tuple{&alice, "ALICE", kOwnKey, "BOB", kBobKey},
          std::tuple{&bob, "BOB", kBobKey, "ALICE", kOwnKey}}) {
        relay->SetMode(SBC_MODE_RELAY);
        relay->SetOwnLogin(login);
        relay->SetOwnKey(own);
        relay->SetFallbackKey(kFallbackKey);
        relay->SetPeerKey(peer, peer_key);
    }
    alice_stack.SetSbc(&alice, "127.0.0.1", alice_stack.LocalPort());
    bob_stack.SetSbc(&bob, "127.0.0.1", bob_stack.LocalPort());

    std::string bob_address = "127.0.0.1:" + std::to_string(bob_stack.LocalPort());
    std::string alice_address = "127.0.0.1:" + std::to_string(alice_stack.LocalPort());
    auto message = MakeRequest("MESSAGE", "BOB <sip:BOB@" + bob_address + ">",
                               "ALICE <sip:ALICE@" + alice_address + ">",
                               "ALICE <sip:ALICE@" + alice_address + ">", alice_stack.Via());
    message->SetBody("<torvex>hello</torvex>", "text/plain");
    alice_stack.Send(std::move(message), {"127.0.0.1", bob_stack.LocalPort()});

    auto received = Pump(alice_stack, bob_stack, bob_stack);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->Method(), "MESSAGE");
    // Padding added for the cipher must not show up in the body.
    EXPECT_EQ(received->BodyText(), "<torvex>hello</torvex>");

    // Goes back to where the request came from, as the receiving stack recorded it, and is
    // enciphered for ALICE, who is named in its From.
    bob_stack.Send(MakeResponse(*received, 200, "OK"),
                   {received->SourceAddress(), received->SourcePort()});
    auto answer = Pump(alice_stack, bob_stack, alice_stack);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->StatusCode(), 200);
    EXPECT_EQ(answer->CallId(), received->CallId());

    // The relays are declared after the stacks and so are destroyed before them. Taking them out
    // here keeps a stack from holding a pointer to a relay that is gone.
    alice_stack.SetSbc(nullptr, "127.0.0.1", alice_stack.LocalPort());
    bob_stack.SetSbc(nullptr, "127.0.0.1", bob_stack.LocalPort());
}

}  // namespace
}  // namespace torvex
