#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "net/service_notice.h"

namespace torvex {
namespace {

using Verdict = ServiceNoticeCheck::Verdict;

constexpr char kKey[] = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
constexpr char kDocument[] = "<torvex><NotifyDeny><RID>7</RID></NotifyDeny></torvex>";
constexpr int64_t kServiceNow = 1800000000000;

class ServiceNoticeTest : public ::testing::Test {
protected:
    // This machine's clock runs ten minutes behind the service's.
    void SetUp() override { check.SetKey(kKey, kServiceNow); }

    std::string Stamped(uint64_t number, int64_t sent_ms = kServiceNow,
                        std::string_view from = "bob") const {
        return StampServiceDocument(kDocument, "NOTIFY", from, {sent_ms, number}, key);
    }
    Verdict Take(std::string body, std::string_view from = "BOB") {
        taken = std::move(body);
        return check.TakeFromDocument(taken, "NOTIFY", from);
    }

    const ServiceKey key = *ReadServiceKey(kKey);
    std::atomic<int64_t> local_now{kServiceNow - 600000};
    ServiceNoticeCheck check{[this] { return local_now.load(); }};
    std::string taken;
};

// The stamp is the root's last child; a notice whose stamp holds comes without it, once.
TEST_F(ServiceNoticeTest, AStampThatHoldsIsTakenOffOnce) {
    const std::string stamped = Stamped(1);
    ASSERT_TRUE(
        stamped.starts_with("<torvex><NotifyDeny><RID>7</RID></NotifyDeny><Svc><T>"
                            "1800000000000</T><Q>1</Q><M>"));
    EXPECT_TRUE(stamped.ends_with("</M></Svc></torvex>"));
    EXPECT_EQ(Take(stamped), Verdict::kHolds);
    EXPECT_EQ(taken, kDocument);
    EXPECT_EQ(Take(stamped), Verdict::kRefused);
    EXPECT_EQ(Take(Stamped(2)), Verdict::kHolds);
    EXPECT_EQ(Take(kDocument), Verdict::kUnstamped);
    EXPECT_EQ(taken, kDocument);
}

// Whatever is changed of a stamped notice, or whoever stamps it without the session's key, it does
// not hold, and the body is left as it came.
TEST_F(ServiceNoticeTest, AnythingChangedOrStaleIsRefused) {
    ServiceKey other = key;
    other[31] ^= 0x80;
    std::string moved_time = Stamped(3);
    moved_time.replace(moved_time.find("<T>") + 3, 1, "2");
    std::string another_rid = Stamped(4);
    another_rid.replace(another_rid.find("<RID>7") + 5, 1, "8");
    std::string lower_code = Stamped(5);
    const std::size_t code = lower_code.find("<M>") + 3;
    for (std::size_t i = code; i < code + 32; ++i) {
        lower_code[i] = static_cast<char>(std::tolower(lower_code[i]));
    }
    const struct {
        const char* name;
        std::string body;
        std::string from;
    } cases[] = {
        {"under another key",
         StampServiceDocument(kDocument, "NOTIFY", "bob", {kServiceNow, 1}, other), "BOB"},
        {"in another user's name", Stamped(2), "CAROL"},
        {"another time", moved_time, "BOB"},
        {"another request", another_rid, "BOB"},
        {"a code in lower case", lower_code, "BOB"},
        {"stamped eleven minutes ago", Stamped(6, kServiceNow - 660000), "BOB"},
        {"a stamp without its number",
         "<torvex><NotifyDeny><RID>7</RID></NotifyDeny><Svc><T>1</T><M>00</M></Svc></torvex>",
         "BOB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Take(c.body, c.from), Verdict::kRefused) << c.name;
        EXPECT_EQ(taken, c.body) << c.name;
    }
    // Stale by the service's own clock, whatever this machine's says: the offset of sign-in holds.
    local_now = kServiceNow - 600000 + 60000;
    EXPECT_EQ(Take(Stamped(7)), Verdict::kHolds);
}

TEST_F(ServiceNoticeTest, WithoutAKeyNothingHolds) {
    ServiceNoticeCheck keyless([] { return kServiceNow; });
    std::string body = Stamped(1);
    EXPECT_EQ(keyless.TakeFromDocument(body, "NOTIFY", "BOB"), Verdict::kRefused);
    keyless.SetKey("not a key", kServiceNow);
    EXPECT_EQ(keyless.TakeFromDocument(body, "NOTIFY", "BOB"), Verdict::kRefused);
}

// A shutdown carries the stamp after its text; it holds once, under the session's key.
TEST_F(ServiceNoticeTest, AShutdownCarriesItsStampAfterItsText) {
    const std::string text = "SHUTDOWN6F2C1E0AG4bKS-1";
    std::string stamped = StampShutdown(text, {kServiceNow, 1}, key);
    const std::string again = stamped;
    EXPECT_EQ(check.TakeFromShutdown(stamped), Verdict::kHolds);
    EXPECT_EQ(stamped, text);
    stamped = again;
    EXPECT_EQ(check.TakeFromShutdown(stamped), Verdict::kRefused);
    // A document's stamp on the same text is no shutdown's.
    std::string as_document = StampShutdown(text, {kServiceNow, 2}, key);
    EXPECT_EQ(check.TakeFromDocument(as_document, "SHUTDOWN", ""), Verdict::kUnstamped);
    std::string plain = text;
    EXPECT_EQ(check.TakeFromShutdown(plain), Verdict::kUnstamped);
}

}  // namespace
}  // namespace torvex
