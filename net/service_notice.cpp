#include "net/service_notice.h"

#include <charconv>
#include <chrono>
#include <utility>

#include "foundation/hex_text.h"
#include "foundation/hmac_sha256.h"
#include "foundation/text_helpers.h"
#include "net/peer_seal.h"

namespace torvex {
namespace {

constexpr std::string_view kRootEnd = "</torvex>";
constexpr std::string_view kStampOpen = "<Svc><T>";
constexpr std::string_view kTimeEnd = "</T><Q>";
constexpr std::string_view kNumberEnd = "</Q><M>";
constexpr std::string_view kStampClose = "</M></Svc>";
constexpr std::size_t kCodeBytes = 16;
constexpr std::size_t kCodeDigits = 2 * kCodeBytes;
constexpr std::string_view kShutdownKind = "SHUTDOWN";
// The one sender the window keeps numbers for.
constexpr std::string_view kService = "service";

std::string DocumentKind(std::string_view method, std::string_view from_user) {
    return std::string(method) + " " + ToUpper(from_user);
}

std::string CodeOf(const ServiceKey& key, std::string_view kind, const ServiceStamp& stamp,
                   std::string_view notice) {
    std::string covered = "torvex service notice 1\n";
    covered.append(kind).append("\n");
    covered.append(std::to_string(stamp.sent_ms)).append("\n");
    covered.append(std::to_string(stamp.number)).append("\n");
    covered.append(notice);
    const std::array<uint8_t, 32> code =
        HmacSha256({reinterpret_cast<const char*>(key.data()), key.size()}, covered);
    char hex[kCodeDigits + 1];
    BytesToHex(code.data(), kCodeBytes, hex);
    return std::string(hex, kCodeDigits);
}

std::string StampText(const ServiceStamp& stamp, std::string_view code) {
    std::string text(kStampOpen);
    text.append(std::to_string(stamp.sent_ms)).append(kTimeEnd);
    text.append(std::to_string(stamp.number)).append(kNumberEnd);
    text.append(code).append(kStampClose);
    return text;
}

// Reads a number of decimal digits only, the whole text, within the type.
template <typename Number>
bool ReadDigits(std::string_view text, Number& number) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// A stamp as the text's last part, where it starts, and its code.
struct FoundStamp {
    std::size_t start = 0;
    ServiceStamp stamp;
    std::string_view code;
};

// Nullopt when the text does not end in a stamp of the exact form.
std::optional<FoundStamp> FindStamp(std::string_view text) {
    const std::size_t start = text.rfind(kStampOpen);
    if (start == std::string_view::npos || !text.ends_with(kStampClose)) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(start + kStampOpen.size());
    rest.remove_suffix(kStampClose.size());
    const std::size_t time_end = rest.find(kTimeEnd);
    const std::size_t number_end = rest.find(kNumberEnd);
    if (time_end == std::string_view::npos || number_end == std::string_view::npos ||
        number_end < time_end) {
        return std::nullopt;
    }
    FoundStamp found;
    found.start = start;
    found.code = rest.substr(number_end + kNumberEnd.size());
    const std::string_view time = rest.substr(0, time_end);
    const std::string_view number =
        rest.substr(time_end + kTimeEnd.size(), number_end - time_end - kTimeEnd.size());
    if (!ReadDigits(time, found.stamp.sent_ms) || !ReadDigits(number, found.stamp.number) ||
        found.code.size() != kCodeDigits ||
        found.code.find_first_not_of("0123456789ABCDEF") != std::string_view::npos) {
        return std::nullopt;
    }
    return found;
}

bool SameCode(std::string_view a, std::string_view b) {
    // Every digit is compared, so that the time taken tells nothing of where they differ.
    unsigned differences = a.size() ^ b.size();
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        differences |= static_cast<unsigned>(a[i] ^ b[i]);
    }
    return differences == 0;
}

}  // namespace

std::optional<ServiceKey> ReadServiceKey(std::string_view hex) {
    // Written as the pair keys are.
    return ReadPairKey(hex);
}

std::string StampServiceDocument(std::string_view document, std::string_view method,
                                 std::string_view from_user, const ServiceStamp& stamp,
                                 const ServiceKey& key) {
    if (!document.ends_with(kRootEnd)) {
        return std::string(document);
    }
    std::string stamped(document.substr(0, document.size() - kRootEnd.size()));
    stamped += StampText(stamp, CodeOf(key, DocumentKind(method, from_user), stamp, document));
    stamped += kRootEnd;
    return stamped;
}

std::string StampShutdown(std::string_view text, const ServiceStamp& stamp, const ServiceKey& key) {
    return std::string(text) + StampText(stamp, CodeOf(key, kShutdownKind, stamp, text));
}

int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ServiceNoticeCheck::ServiceNoticeCheck(std::function<int64_t()> now) : now_(std::move(now)) {}

void ServiceNoticeCheck::SetKey(std::string_view key_hex, int64_t service_now_ms) {
    const std::optional<ServiceKey> key = ReadServiceKey(key_hex);
    const int64_t offset = service_now_ms > 0 ? service_now_ms - now_() : 0;
    {
        std::lock_guard lock(mutex_);
        key_ = key;
        clock_offset_ms_ = offset;
    }
    taken_.Clear();
}

ServiceNoticeCheck::Verdict ServiceNoticeCheck::TakeFromDocument(std::string& body,
                                                                 std::string_view method,
                                                                 std::string_view from_user) {
    if (!std::string_view(body).ends_with(kRootEnd)) {
        return Verdict::kUnstamped;
    }
    return Take(body, body.size() - kRootEnd.size(), DocumentKind(method, from_user));
}

ServiceNoticeCheck::Verdict ServiceNoticeCheck::TakeFromShutdown(std::string& text) {
    return Take(text, text.size(), kShutdownKind);
}

ServiceNoticeCheck::Verdict ServiceNoticeCheck::Take(std::string& text, std::size_t end,
                                                     std::string_view kind) {
    const std::string_view stamped = std::string_view(text).substr(0, end);
    if (!stamped.ends_with(kStampClose)) {
        return Verdict::kUnstamped;
    }
    const std::optional<FoundStamp> found = FindStamp(stamped);
    std::optional<ServiceKey> key;
    int64_t offset = 0;
    {
        std::lock_guard lock(mutex_);
        key = key_;
        offset = clock_offset_ms_;
    }
    if (!found || !key) {
        return Verdict::kRefused;
    }
    // The notice as the service wrote it: the text without its stamp.
    const std::string notice = text.substr(0, found->start) + text.substr(end);
    if (!SameCode(found->code, CodeOf(*key, kind, found->stamp, notice)) ||
        !taken_.Admit(kService, found->stamp.sent_ms, found->stamp.number, now_() + offset)) {
        return Verdict::kRefused;
    }
    text = notice;
    return Verdict::kHolds;
}

}  // namespace torvex
