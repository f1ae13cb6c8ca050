// What arrives in the service's name: a notice body and a shutdown text, their stamps taken off
// and judged under the session's key. Whatever a document is, the stamp the service makes for it
// holds on it once and no more, and comes off whole. The notices' numbers and times, read from the
// same bytes, go through the window that keeps what was taken: a notice taken is never taken again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "net/replay_window.h"
#include "net/service_notice.h"

namespace {

constexpr int64_t kNow = 1800000000000;
const std::string kKeyText(64, 'A');

int64_t Now() {
    return kNow;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace torvex;
    using Verdict = ServiceNoticeCheck::Verdict;
    static const ServiceKey kKey = *ReadServiceKey(kKeyText);
    const std::string input(reinterpret_cast<const char*>(data), size);

    ServiceNoticeCheck check(Now);
    check.SetKey(kKeyText, kNow);
    std::string body = input;
    check.TakeFromDocument(body, "NOTIFY", "BOB");
    std::string text = input;
    check.TakeFromShutdown(text);

    if (input.ends_with("</torvex>")) {
        ServiceNoticeCheck fresh(Now);
        fresh.SetKey(kKeyText, kNow);
        std::string stamped = StampServiceDocument(input, "NOTIFY", "bob", {kNow, 7}, kKey);
        const std::string again = stamped;
        if (fresh.TakeFromDocument(stamped, "NOTIFY", "BOB") != Verdict::kHolds ||
            stamped != input) {
            __builtin_trap();
        }
        stamped = again;
        if (fresh.TakeFromDocument(stamped, "NOTIFY", "BOB") != Verdict::kRefused ||
            stamped != again) {
            __builtin_trap();
        }
    }

    // Each 11 bytes: a sender of four, a time within some minutes of now, a number.
    ReplayWindow window;
    for (size_t at = 0; at + 11 <= size; at += 11) {
        const std::string sender(1, static_cast<char>('a' + data[at] % 4));
        int16_t seconds = 0;
        uint64_t number = 0;
        std::memcpy(&seconds, data + at + 1, sizeof seconds);
        std::memcpy(&number, data + at + 3, sizeof number);
        const int64_t sent = kNow + int64_t{seconds} * 1000;
        if (window.Admit(sender, sent, number, kNow) && window.Admit(sender, sent, number, kNow)) {
            __builtin_trap();
        }
    }
    return 0;
}
