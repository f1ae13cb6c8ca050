#include "net/sip_plain_request.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/text_helpers.h"
#include "net/sip_char_set.h"
#include "net/sip_message.h"
#include "net/sip_osip.h"
#include "net/sip_token.h"

namespace torvex {

namespace {
// Named apart: the SIP readers beside this one are built in the same unit and use the same names.
namespace plain {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kVersion = " SIP/2.0";
constexpr std::string_view kScheme = "sip:";
constexpr std::string_view kViaStart = "SIP/2.0/UDP ";
constexpr std::string_view kTag = ";tag=";

constexpr CharSet kDigits("0123456789");
constexpr CharSet kMethodLetters("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
// User parts, display names, Call-IDs, tags and Via parameters: letters, digits and the marks
// that no reader escapes, quotes or splits at.
constexpr CharSet kWord("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
constexpr CharSet kHost("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-.");

// The value of a number of digits only that is at most max (and at most ten digits long, so that
// it cannot overflow).
std::optional<uint64_t> NumberUpTo(std::string_view text, uint64_t max) {
    if (!kDigits.HoldsAll(text) || text.size() > 10) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value <= max ? std::optional(value) : std::nullopt;
}

bool IsNumberUpTo(std::string_view text, uint64_t max) {
    return NumberUpTo(text, max).has_value();
}

// The digits of a Content-Length value, behind the blanks oSIP's parser trims.
std::string_view LengthDigits(std::string_view value) {
    const size_t digits = value.find_first_not_of(' ');
    return digits == std::string_view::npos ? std::string_view() : value.substr(digits);
}

// "host[:port]".
bool IsHostPort(std::string_view text) {
    const size_t colon = text.find(':');
    return kHost.HoldsAll(text.substr(0, colon)) &&
           (colon == std::string_view::npos || IsNumberUpTo(text.substr(colon + 1), 65535));
}

// "sip:user@host[:port]".
bool IsPlainUri(std::string_view uri) {
    if (!uri.starts_with(kScheme)) {
        return false;
    }
    uri.remove_prefix(kScheme.size());
    const size_t at = uri.find('@');
    return at != std::string_view::npos && kWord.HoldsAll(uri.substr(0, at)) &&
           IsHostPort(uri.substr(at + 1));
}

// "[name ]<uri>", then ";tag=value" where a tag is allowed.
bool IsPlainAddress(std::string_view value, bool tag_allowed) {
    const size_t open = value.find('<');
    const size_t close = value.find('>');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
        !IsPlainUri(value.substr(open + 1, close - open - 1))) {
        return false;
    }
    if (open > 0 && (value[open - 1] != ' ' || !kWord.HoldsAll(value.substr(0, open - 1)))) {
        return false;
    }
    const std::string_view params = value.substr(close + 1);
    return params.empty() ||
           (tag_allowed && params.starts_with(kTag) && kWord.HoldsAll(params.substr(kTag.size())));
}

// "SIP/2.0/UDP host[:port]" with parameters "name[=value]".
bool IsPlainVia(std::string_view value) {
    if (!value.starts_with(kViaStart)) {
        return false;
    }
    value.remove_prefix(kViaStart.size());
    size_t end = value.find(';');
    if (!IsHostPort(value.substr(0, end))) {
        return false;
    }
    while (end != std::string_view::npos) {
        value.remove_prefix(end + 1);
        end = value.find(';');
        const std::string_view param = value.substr(0, end);
        const size_t equals = param.find('=');
        if (!kWord.HoldsAll(param.substr(0, equals)) ||
            (equals != std::string_view::npos && !kWord.HoldsAll(param.substr(equals + 1)))) {
            return false;
        }
    }
    return true;
}

// A SIP token without "%", which could start an escaped NUL that the received-message check
// refuses anywhere.
bool IsPlainToken(std::string_view text) {
    return IsSipToken(text) && text.find('%') == std::string_view::npos;
}

// "type/subtype" of any type but multipart, whose body oSIP reads into parts.
bool IsPlainContentType(std::string_view value) {
    const size_t slash = value.find('/');
    return slash != std::string_view::npos && IsPlainToken(value.substr(0, slash)) &&
           IsPlainToken(value.substr(slash + 1)) &&
           !EqualsNoCase(value.substr(0, slash), "multipart", 1);
}

// Printable characters but "%" (see IsPlainToken), not starting or ending with a blank.
bool IsPlainText(std::string_view value) {
    if (value.empty() || value.front() == ' ' || value.back() == ' ') {
        return false;
    }
    for (char c : value) {
        if (c < ' ' || c > '~' || c == '%') {
            return false;
        }
    }
    return true;
}

// Methods joined by ", ".
bool IsPlainAllow(std::string_view value) {
    for (size_t comma = value.find(','); comma != std::string_view::npos; comma = value.find(',')) {
        if (!IsPlainToken(value.substr(0, comma)) || value.substr(comma + 1, 1) != " ") {
            return false;
        }
        value.remove_prefix(comma + 2);
    }
    return IsPlainToken(value);
}

// The headers a plain request may hold, each at most once, by the name as written here.
enum Header {
    kVia,
    kFrom,
    kTo,
    kCallId,
    kCSeq,
    kContact,
    kMaxForwards,
    kContentType,
    kContentLength,
    kAllow,
    kUserAgent,
    kHeaderCount
};
constexpr std::string_view kHeaderNames[kHeaderCount] = {
    "Via",          "From",           "To",    "Call-ID",   "CSeq", "Contact", "Max-Forwards",
    "Content-Type", "Content-Length", "Allow", "User-Agent"};
// Without these no answer can be made, nor the body's end known.
constexpr Header kRequired[] = {kVia, kFrom, kTo, kCallId, kCSeq, kContentLength};

int HeaderNamed(std::string_view name) {
    for (int header = 0; header < kHeaderCount; ++header) {
        if (name == kHeaderNames[header]) {
            return header;
        }
    }
    return kHeaderCount;
}

// A request being read: the method from its request line, the headers seen so far.
class PlainRequestReader {
public:
    PlainRequestReader(osip_message_t& message, std::string_view body)
        : message_(message), body_(body) {}

    // The request line, ended by a NUL where the line ends; the URI is ended by one in place.
    bool RequestLine(char* start, size_t size) {
        const std::string_view line(start, size);
        const size_t blank = line.find(' ');
        if (blank == std::string_view::npos || !line.ends_with(kVersion) ||
            size < blank + 1 + kVersion.size()) {
            return false;
        }
        method_ = line.substr(0, blank);
        const size_t uri_end = size - kVersion.size();
        if (!kMethodLetters.HoldsAll(method_) || method_ == "INVITE" || method_ == "ACK" ||
            !IsPlainUri(line.substr(blank + 1, uri_end - blank - 1))) {
            return false;
        }
        start[uri_end] = '\0';
        osip_uri_t* uri = nullptr;
        if (osip_uri_init(&uri) != 0) {
            return false;
        }
        if (osip_uri_parse(uri, start + blank + 1) != 0) {
            osip_uri_free(uri);
            return false;
        }
        osip_message_set_uri(&message_, uri);
        osip_message_set_method(&message_, OsipCopy(method_));
        osip_message_set_version(&message_, OsipCopy(kVersion.substr(1)));
        return true;
    }

    // One header line; value is a C text that ends where the line does.
    bool HeaderLine(std::string_view name, std::string_view value) {
        const int header = HeaderNamed(name);
        if (header == kHeaderCount || seen_[header] || !Read(header, value)) {
            return false;
        }
        seen_.set(header);
        return Set(header, value) == 0;
    }

    // Once every line is read: whether every header an answer needs came, and the body, which
    // oSIP reads only under a Content-Type, is set.
    bool Finish() {
        for (Header header : kRequired) {
            if (!seen_[header]) {
                return false;
            }
        }
        if (body_.empty()) {
            return true;
        }
        return seen_[kContentType] &&
               osip_message_set_body(&message_, body_.data(), body_.size()) == 0;
    }

private:
    // Whether the value is in its plainest form; a Content-Length also says where the body ends.
    bool Read(int header, std::string_view value) {
        switch (header) {
            case kVia:
                return IsPlainVia(value);
            case kFrom:
            case kTo:
                return IsPlainAddress(value, true);
            case kContact:
                return IsPlainAddress(value, false);
            case kCallId:
                return kWord.HoldsAll(value);
            case kCSeq: {
                const size_t blank = value.find(' ');
                return blank != std::string_view::npos &&
                       IsNumberUpTo(value.substr(0, blank), 0x7FFFFFFF) &&
                       value.substr(blank + 1) == method_;
            }
            case kMaxForwards:
                return IsNumberUpTo(value, 255);
            case kContentType:
                return IsPlainContentType(value);
            case kContentLength:
                // oSIP reads as much of the datagram as the length says: a datagram deciphered
                // whole carries the cipher's padding behind.
                if (const std::optional<uint64_t> length =
                        NumberUpTo(LengthDigits(value), body_.size())) {
                    body_ = body_.substr(0, *length);
                    return true;
                }
                return false;
            case kAllow:
                return IsPlainAllow(value);
            default:
                return IsPlainText(value);
        }
    }

    int Set(int header, std::string_view value) {
        const char* text = value.data();
        switch (header) {
            case kVia:
                return osip_message_set_via(&message_, text);
            case kFrom:
                return osip_message_set_from(&message_, text);
            case kTo:
                return osip_message_set_to(&message_, text);
            case kContact:
                return osip_message_set_contact(&message_, text);
            case kCallId:
                return osip_message_set_call_id(&message_, text);
            case kCSeq:
                return osip_message_set_cseq(&message_, text);
            case kMaxForwards:
                return osip_message_set_header(&message_, "max-forwards", text);
            case kContentType:
                return osip_message_set_content_type(&message_, text);
            case kContentLength:
                return osip_message_set_content_length(&message_, LengthDigits(value).data());
            case kAllow:
                return SetAllow(value);
            default:
                return osip_message_set_header(&message_, "user-agent", text);
        }
    }

    // Each method on its own, as oSIP's parser splits the header.
    int SetAllow(std::string_view value) {
        for (;;) {
            const size_t comma = value.find(',');
            const std::string method(value.substr(0, comma));
            if (const int set = osip_message_set_allow(&message_, method.c_str()); set != 0) {
                return set;
            }
            if (comma == std::string_view::npos) {
                return 0;
            }
            value.remove_prefix(comma + 2);
        }
    }

    osip_message_t& message_;
    std::string_view body_;
    std::string_view method_;
    std::bitset<kHeaderCount> seen_;
};

}  // namespace plain
}  // namespace

std::unique_ptr<SipMessage> ReadPlainRequest(std::string_view text) {
    using plain::kHeadEnd;
    using plain::kLineEnd;
    const size_t head_end = text.find(kHeadEnd);
    if (head_end == std::string_view::npos || text.find('\0') != std::string_view::npos) {
        return nullptr;
    }
    // Each line of the head ends in a NUL in place of its CR: the setters take C texts. The copy
    // is the thread's, kept for its next request.
    thread_local std::string head;
    head.assign(text.substr(0, head_end + kLineEnd.size()));
    EnsureSipParser();
    osip_message_t* raw = nullptr;
    if (osip_message_init(&raw) != 0) {
        return nullptr;
    }
    auto message = std::make_unique<SipMessage>(raw);
    plain::PlainRequestReader reader(*raw, text.substr(head_end + kHeadEnd.size()));
    for (size_t start = 0; start < head.size();) {
        const size_t end = head.find('\r', start);
        if (head.compare(end, kLineEnd.size(), kLineEnd) != 0) {
            return nullptr;
        }
        head[end] = '\0';
        const std::string_view line(head.data() + start, end - start);
        if (line.find('\n') != std::string_view::npos) {
            return nullptr;
        }
        if (start == 0) {
            if (!reader.RequestLine(head.data(), line.size())) {
                return nullptr;
            }
        } else {
            const size_t colon = line.find(": ");
            if (colon == std::string_view::npos ||
                !reader.HeaderLine(line.substr(0, colon), line.substr(colon + 2))) {
                return nullptr;
            }
        }
        start = end + kLineEnd.size();
    }
    return reader.Finish() ? std::move(message) : nullptr;
}

}  // namespace torvex
