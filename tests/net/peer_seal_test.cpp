/*
 * Checks the seal that SealDocument puts at the end of a torvex document and that binds it to a
 * request, a pair key and a stamp. The receiving side first calls TakeSeal, which cuts the seal
 * out of the body and returns it, and then SealMatches on the body that is left. In between, a
 * relay may write the port it saw over the placeholder without breaking the seal. The tests alter
 * one thing at a time to show what the seal covers.
 */
#include "net/peer_seal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace torvex {
namespace {

// ReadPairKey takes 64 hex digits. The result is dereferenced unchecked during static
// initialization, so these texts must stay valid.
const PairKey kKey = *ReadPairKey(std::string(64, '5'));
const PairKey kOtherKey = *ReadPairKey(std::string(64, '6'));
// The mixed case of the names is deliberate: the first test checks them in the opposite case.
const SealedRequest kRequest{"NOTIFY", "bob", "ALICE", "call-1"};
const SealStamp kStamp{.sent_ms = 1766052000123, .run = 77, .number = 5};
constexpr char kDocument[] =
    "<torvex><NotifySignIn><LoginID>BOB</LoginID>"
    "<XPort>XXXXX</XPort></NotifySignIn></torvex>";

// The document as the receiving relay passes it on: the port it saw in the placeholder.
std::string WithPort(std::string text, const std::string& port) {
    // Replaces the first five-character placeholder. The text must contain one, since replace
    // throws when find returns npos.
    text.replace(text.find("XXXXX"), 5, port);
    return text;
}

TEST(PeerSealTest, ASealIsTakenOffWholeAndHoldsOnlyForWhatItWasMadeFor) {
    // The port is written after sealing, as on the real path, so the match below also shows that a
    // filled placeholder still counts as the one sealed.
    std::string body = WithPort(SealDocument(kDocument, kRequest, kKey, kStamp), "40123");
    ASSERT_TRUE(body.ends_with("</M></Seal></torvex>")) << body;
    const std::optional<std::string> seal = TakeSeal(body, 40123);
    ASSERT_TRUE(seal);
    // TakeSeal edits the body in place, leaving exactly the document with its port.
    EXPECT_EQ(body, WithPort(kDocument, "40123"));
    const std::optional<SealStamp> stamp = StampOfSeal(*seal);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->sent_ms, kStamp.sent_ms);
    EXPECT_EQ(stamp->run, kStamp.run);
    EXPECT_EQ(stamp->number, kStamp.number);
    // Sender and receiver names match regardless of case.
    EXPECT_TRUE(SealMatches(*seal, body, {"NOTIFY", "BOB", "alice", "call-1"}, kKey));

    // Each row departs from the matching call in one respect, and "the other way" swaps sender and
    // receiver, so a seal cannot be turned back on its maker.
    const struct {
        const char* name;
        SealedRequest request;
        std::string document;
        const PairKey& key;
    } others[] = {
        {"another method", {"MESSAGE", "bob", "ALICE", "call-1"}, body, kKey},
        {"another sender", {"NOTIFY", "carol", "ALICE", "call-1"}, body, kKey},
        {"another receiver", {"NOTIFY", "bob", "CAROL", "call-1"}, body, kKey},
        {"the other way", {"NOTIFY", "alice", "BOB", "call-1"}, body, kKey},
        {"another request", {"NOTIFY", "bob", "ALICE", "call-2"}, body, kKey},
        {"another document", kRequest, "<torvex><NotifySignIn/></torvex>", kKey},
        {"another pair", kRequest, body, kOtherKey},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        EXPECT_FALSE(SealMatches(*seal, other.document, other.request, other.key));
    }
}

// The stamp is covered: a copy sent again cannot pass for a later document by a changed time,
// run or number.
TEST(PeerSealTest, AChangedStampBreaksTheSeal) {
    const std::string sealed = SealDocument(kDocument, kRequest, kKey, kStamp);
    // Each change keeps the length and form of its field, so TakeSeal still accepts the seal and
    // only the match fails. The first moves the time by 100000 ms.
    for (const auto& [from, to] : {std::pair{"<T>1766052000123</T>", "<T>1766052100123</T>"},
                                   std::pair{"<R>77</R>", "<R>78</R>"},
                                   std::pair{"<Q>5</Q>", "<Q>6</Q>"}}) {
        SCOPED_TRACE(to);
        std::string body = sealed;
        ASSERT_NE(body.find(from), std::string::npos);
        body.replace(body.find(from), std::string(from).size(), to);
        const std::optional<std::string> seal = TakeSeal(body);
        ASSERT_TRUE(seal);
        EXPECT_FALSE(SealMatches(*seal, body, kRequest, kKey));
    }
}

// The receiving relay writes the port it saw in the placeholder; nobody else may write a port
// there. Five characters count as the placeholder only when they are "XXXXX" or that port.
TEST(PeerSealTest, OnlyThePlaceholderOrThePortSeenStandsForThePlaceholder) {
    const std::string sealed = SealDocument(kDocument, kRequest, kKey, kStamp);
    const struct {
        // A port is compared as five digits with leading zeros: port 80 holds as "00080" but not
        // as "80" padded with spaces. With -1 no port was seen, so only the untouched placeholder
        // holds.
        const char* written;
        int32_t seen_port;
        bool holds;
    } cases[] = {
        {"XXXXX", 40123, true},  {"40123", 40123, true},  {"00080", 80, true},
        {"XXXXX", -1, true},     {"40124", 40123, false}, {"40123", -1, false},
        {"XXXXY", 40123, false}, {"80   ", 80, false},    {"4012\n", 40123, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.written) + " seen " + std::to_string(test.seen_port));
        std::string body = WithPort(sealed, test.written);
        const std::optional<std::string> seal = TakeSeal(body, test.seen_port);
        // A wrong port does not stop the seal from being taken off; it shows only in SealMatches,
        // which is not given the port and relies on what TakeSeal returned.
        ASSERT_TRUE(seal);
        EXPECT_EQ(SealMatches(*seal, body, kRequest, kKey), test.holds);
    }
}

TEST(PeerSealTest, OnlyADocumentIsSealedAndOnlyAWholeSealIsTaken) {
    EXPECT_EQ(SealDocument("", kRequest, kKey, kStamp), "");
    // Text that is not a torvex document comes back unchanged and unsealed, so callers cannot take
    // the result as proof of a seal.
    EXPECT_EQ(SealDocument("<NotifyHF/>", kRequest, kKey, kStamp), "<NotifyHF/>");
    // A well-formed code is 32 uppercase hex digits; the rows below include one with lowercase
    // letters and one with 31 digits.
    const std::string kCode = "<M>0123456789ABCDEF0123456789ABCDEF</M>";
    // The stamp's fields must come in this order, each a number without a sign. The row with
    // twenty nines is refused because it exceeds 64 bits.
    const std::string stamp = "<T>1</T><R>2</R><Q>3</Q>";
    for (const std::string& not_a_seal : {
             std::string("<torvex><A/></torvex>"),
             // The seal of an earlier form: a code alone.
             std::string("<torvex><Seal>0123456789ABCDEF0123456789ABCDEF</Seal></torvex>"),
             "<torvex><Seal>" + stamp + "<M>0123456789abcdef0123456789ABCDEF</M></Seal></torvex>",
             "<torvex><Seal>" + stamp + "<M>0123456789ABCDEF0123456789ABCDE</M></Seal></torvex>",
             "<torvex><Seal>" + stamp + kCode + "</Seal><A/></torvex>",
             "<torvex><Seal><T>1</T><Q>3</Q><R>2</R>" + kCode + "</Seal></torvex>",
             "<torvex><Seal><T>-1</T><R>2</R><Q>3</Q>" + kCode + "</Seal></torvex>",
             "<torvex><Seal><T></T><R>2</R><Q>3</Q>" + kCode + "</Seal></torvex>",
             "<torvex><Seal><T>1</T><R>2</R><Q>99999999999999999999</Q>" + kCode +
                 "</Seal></torvex>",
             "<torvex><Seal>" + stamp + kCode + "x</Seal></torvex>",
             // Only the receiver knows the port it saw.
             "<torvex><Seal>" + stamp + kCode + "<P>40123</P></Seal></torvex>",
             "<Seal>" + stamp + kCode + "</Seal></torvex>x",
         }) {
        SCOPED_TRACE(not_a_seal);
        std::string body = not_a_seal;
        EXPECT_FALSE(TakeSeal(body, 40123));
        // A refused seal leaves the body as it was, with nothing partly cut out.
        EXPECT_EQ(body, not_a_seal);
    }
    EXPECT_FALSE(ReadPairKey(std::string(63, 'A')));
    // This text has the right length, 64, and fails only for the G. Unlike the code in a seal, a
    // key may use lowercase digits, as the next line shows.
    EXPECT_FALSE(ReadPairKey(std::string(62, 'A') + "G0"));
    EXPECT_TRUE(ReadPairKey(std::string(64, 'a')));
}

}  // namespace
}  // namespace torvex
