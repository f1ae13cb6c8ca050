#include "net/sip_message_check.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "net/sip_message.h"
#include "net/sip_message_builder.h"
#include "net/sip_osip.h"
#include "net/sip_read_alike.h"
#include "net/sip_token.h"

namespace torvex {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters a URI may hold as written (RFC 3986 2.2 and 2.3), each "%" starting an escape of
// two hexadecimal digits. An escaped NUL is refused: oSIP unescapes user parts into C texts,
// where it would cut the rest off.
bool IsUriText(std::string_view text) {
    static constexpr std::string_view kOthers = "-._~:/?#[]@!$&'()*+,;=";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2]) ||
                (text[i + 1] == '0' && text[i + 2] == '0')) {
                return false;
            }
            i += 2;
        } else if (!IsAlpha(c) && !IsDigit(c) && kOthers.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool IsUriText(const char* text) {
    return text == nullptr || IsUriText(std::string_view(text));
}

// A decimal number of digits only that is at most max.
bool IsNumberUpTo(const char* text, uint64_t max) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!IsDigit(*p)) {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > max) {
            return false;
        }
    }
    return true;
}

bool ListHoldsOnlyUriText(const osip_list_t* list) {
    for (int i = 0; i < osip_list_size(list); ++i) {
        const auto* param = static_cast<const osip_uri_param_t*>(osip_list_get(list, i));
        if (!IsUriText(param->gname) || !IsUriText(param->gvalue)) {
            return false;
        }
    }
    return true;
}

bool IsHostText(const char* host) {
    if (host == nullptr || *host == '\0') {
        return false;
    }
    for (const char* p = host; *p != '\0'; ++p) {
        if (!IsAlpha(*p) && !IsDigit(*p) &&
            std::string_view("-.[]:").find(*p) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsSoundUri(const osip_uri_t* uri) {
    if (uri == nullptr || uri->scheme == nullptr || !IsAlpha(uri->scheme[0])) {
        return false;
    }
    for (const char* p = uri->scheme; *p != '\0'; ++p) {
        if (!IsAlpha(*p) && !IsDigit(*p) && *p != '+' && *p != '-' && *p != '.') {
            return false;
        }
    }
    if (uri->string != nullptr) {
        // A scheme oSIP does not know is kept whole.
        return IsUriText(uri->string);
    }
    return IsHostText(uri->host) && (uri->port == nullptr || IsNumberUpTo(uri->port, 65535)) &&
           ListHoldsOnlyUriText(&uri->url_params) && ListHoldsOnlyUriText(&uri->url_headers);
}

bool IsSoundAddress(const osip_from_t* address) {
    return address != nullptr && IsSoundUri(address->url);
}

namespace {

// The head of the message (start line and headers) split into its lines, without line ends.
std::vector<std::string_view> HeadLines(std::string_view text, size_t* body_size) {
    size_t end = text.find("\r\n\r\n");
    size_t separator = 4;
    if (end == std::string_view::npos) {
        end = text.find("\n\n");
        separator = 2;
    }
    *body_size = end == std::string_view::npos ? 0 : text.size() - end - separator;
    std::string_view head = text.substr(0, end);
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const size_t line_end = head.find('\n');
        std::string_view line = head.substr(0, line_end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 1);
    }
    return lines;
}

// Whether the name before a header's colon, blanks around it ignored, is one of names (any case).
// Read on every line of every datagram: compared where it stands, without a copy.
bool NameIsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    const size_t first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return false;
    }
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    for (std::string_view wanted : names) {
        if (EqualsNoCase(name, wanted, 1)) {
            return true;
        }
    }
    return false;
}

// The value of a header line whose name is one of names (any case); nullopt for other lines.
std::optional<std::string_view> HeaderValue(std::string_view line,
                                            std::initializer_list<std::string_view> names) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !NameIsOneOf(line.substr(0, colon), names)) {
        return std::nullopt;
    }
    return line.substr(colon + 1);
}

const char* GenericHeader(const osip_message& message, const char* name) {
    osip_header_t* header = nullptr;
    osip_message_header_get_byname(&message, name, 0, &header);
    return header != nullptr ? header->hvalue : nullptr;
}

// RFC 3261 25.1: SIP-date is the RFC 1123 form, always in GMT ("Sat, 13 Nov 2010 23:29:00 GMT").
bool IsSipDate(std::string_view date) {
    static constexpr std::string_view kShape = "Aaa, 00 Aaa 0000 00:00:00 GMT";
    if (date.size() != kShape.size()) {
        return false;
    }
    for (size_t i = 0; i < kShape.size(); ++i) {
        const char want = kShape[i];
        const bool ok = want == '0'                  ? IsDigit(date[i])
                        : want == 'A' || want == 'a' ? IsAlpha(date[i])
                                                     : date[i] == want;
        if (!ok) {
            return false;
        }
    }
    return true;
}

SipCheck CheckStatusLine(std::string_view line) {
    // SIP-Version SP 3DIGIT SP Reason-Phrase; a code beyond three digits is not one.
    if (line.size() < 11 || line.substr(0, 8) != "SIP/2.0 " || !IsDigit(line[8]) ||
        !IsDigit(line[9]) || !IsDigit(line[10]) || (line.size() > 11 && line[11] != ' ')) {
        return SipCheck::kDrop;
    }
    const int code = (line[8] - '0') * 100 + (line[9] - '0') * 10 + (line[10] - '0');
    return code >= 100 && code <= 699 ? SipCheck::kWellFormed : SipCheck::kDrop;
}

bool IsSipVersionShape(std::string_view version) {
    if (version.size() < 7 || !EqualsNoCase(version.substr(0, 4), "SIP/", 1)) {
        return false;
    }
    const size_t dot = version.find('.', 4);
    if (dot == std::string_view::npos || dot == 4 || dot + 1 == version.size()) {
        return false;
    }
    for (size_t i = 4; i < version.size(); ++i) {
        if (i != dot && !IsDigit(version[i])) {
            return false;
        }
    }
    return true;
}

SipCheck CheckRequestLine(std::string_view line) {
    // Method SP Request-URI SP SIP-Version, one blank apart and none behind.
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos ||
        !IsSipToken(line.substr(0, first))) {
        return SipCheck::kBadRequest;
    }
    const std::string_view uri = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (uri.empty() || !IsUriText(uri)) {
        return SipCheck::kBadRequest;
    }
    if (!EqualsNoCase(version, "SIP/2.0", 1)) {
        return IsSipVersionShape(version) ? SipCheck::kVersionUnsupported : SipCheck::kBadRequest;
    }
    return SipCheck::kWellFormed;
}

// The headers every answer copies must be whole, or no answer can be formed.
bool CanBeAnswered(const osip_message& message) {
    return message.call_id != nullptr && message.cseq != nullptr &&
           message.cseq->number != nullptr && IsSipToken(OsipText(message.cseq->method)) &&
           IsSoundAddress(message.from) && IsSoundAddress(message.to) &&
           osip_list_size(&message.vias) > 0 && message.req_uri != nullptr &&
           message.sip_method != nullptr;
}

bool HasSoundContacts(const osip_message& message, const std::vector<std::string_view>& lines) {
    // Without angle brackets a "?" would begin the header's parameters, not the URI's headers
    // (RFC 3261 20.10): such a Contact cannot be read as meant.
    for (std::string_view line : lines) {
        std::optional<std::string_view> value = HeaderValue(line, {"Contact", "m"});
        if (value && value->find('<') == std::string_view::npos &&
            value->find('?') != std::string_view::npos) {
            return false;
        }
    }
    for (int i = 0; i < osip_list_size(&message.contacts); ++i) {
        const auto* contact =
            static_cast<const osip_contact_t*>(osip_list_get(&message.contacts, i));
        // A contact without a URI is the "*" of a REGISTER.
        if (contact->url != nullptr && !IsSoundUri(contact->url)) {
            return false;
        }
    }
    return true;
}

SipCheck CheckRequestHeaders(const osip_message& message,
                             const std::vector<std::string_view>& lines, size_t body_size) {
    // oSIP has unescaped the user parts of From, To and Contact already, cut at an escaped NUL;
    // only the text still shows one.
    for (std::string_view line : lines) {
        if (line.find("%00") != std::string_view::npos) {
            return SipCheck::kBadRequest;
        }
    }
    // A Request-URI names where the request goes; URI headers have no place in it.
    if (!IsSoundUri(message.req_uri) || osip_list_size(&message.req_uri->url_headers) > 0) {
        return SipCheck::kBadRequest;
    }
    // CSeq numbers stay below 2^31 (RFC 3261 8.1.1.5) and name the request's own method.
    if (!IsNumberUpTo(message.cseq->number, 0x7FFFFFFF) ||
        OsipText(message.cseq->method) != OsipText(message.sip_method)) {
        return SipCheck::kBadRequest;
    }
    if (message.content_length != nullptr &&
        !IsNumberUpTo(message.content_length->value, body_size)) {
        return SipCheck::kBadRequest;
    }
    if (const char* hops = GenericHeader(message, "max-forwards");
        hops != nullptr && !IsNumberUpTo(hops, 255)) {
        return SipCheck::kBadRequest;
    }
    if (const char* expires = GenericHeader(message, "expires");
        expires != nullptr && !IsNumberUpTo(expires, 0xFFFFFFFF)) {
        return SipCheck::kBadRequest;
    }
    if (const char* date = GenericHeader(message, "date"); date != nullptr && !IsSipDate(date)) {
        return SipCheck::kBadRequest;
    }
    if (message.content_type != nullptr && (!IsSipToken(OsipText(message.content_type->type)) ||
                                            !IsSipToken(OsipText(message.content_type->subtype)))) {
        return SipCheck::kBadRequest;
    }
    return HasSoundContacts(message, lines) ? SipCheck::kWellFormed : SipCheck::kBadRequest;
}

// Whether oSIP reads the text it writes for the message as that message again: written, read and
// written once more, the text stays the same. oSIP reads some texts into parts it writes
// otherwise (a comment in a Via is written twice and takes the parameters behind it along).
// Writing leaves the message as it was, but for the text oSIP keeps with it. received is the text
// oSIP read the message from, if any: a written text that reads alike needs no second reading.
bool ReadsBackAsWritten(osip_message& message, std::string_view received = {}) {
    const std::optional<std::string> written = SipMessage::TextOf(&message);
    if (!written) {
        return false;
    }
    if (!received.empty() && ReadAlike(received, *written)) {
        return true;
    }
    const std::unique_ptr<SipMessage> again = SipMessage::Parse(written->data(), written->size());
    return again != nullptr && again->ToString() == written;
}

// Whether the refusal of the request, which copies its From, To, Call-ID, CSeq and Vias, reads
// back as written; otherwise nothing can be answered.
bool RefusalReadsBack(osip_message& message) {
    SipMessage borrowed(&message);
    const std::unique_ptr<SipMessage> refusal = MakeResponse(borrowed, 400);
    borrowed.Release();
    return refusal != nullptr && ReadsBackAsWritten(*refusal->Raw());
}

// Where the line that starts at begin ends: at its CR, LF or the end of the text.
size_t LineEnd(std::string_view text, size_t begin) {
    // A plain walk: find_first_of would search the two line-end bytes once for every byte.
    size_t end = begin;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
        ++end;
    }
    return end;
}

// Where the next line starts, behind the line end (CR LF, CR or LF) at end.
size_t NextLine(std::string_view text, size_t end) {
    return text.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
}

// Where the value of the header line that ends at end ends: lines that begin with a blank
// continue it.
size_t ValueEnd(std::string_view text, size_t end) {
    while (end < text.size()) {
        const size_t next = NextLine(text, end);
        if (next >= text.size() || (text[next] != ' ' && text[next] != '\t')) {
            break;
        }
        end = LineEnd(text, next);
    }
    return end;
}

// Whether "multipart" stands anywhere in the text, in any case: what a Content-Type that names it
// needs at the least. Most datagrams hold few "m"s, and the library finds them fast.
bool MentionsMultipart(std::string_view text) {
    static constexpr std::string_view kWord = "multipart";
    for (const char first : {'m', 'M'}) {
        for (size_t at = text.find(first); at != std::string_view::npos;
             at = text.find(first, at + 1)) {
            if (EqualsNoCase(text.substr(at, kWord.size()), kWord, 1)) {
                return true;
            }
        }
    }
    return false;
}

// Whether a Content-Type line of the text mentions "multipart" (see RepeatsAPartsContentType).
bool NamesMultipartBody(std::string_view text) {
    if (!MentionsMultipart(text)) {
        return false;
    }
    for (size_t line = 0; line < text.size();) {
        const size_t end = LineEnd(text, line);
        const size_t colon = text.substr(line, end - line).find(':');
        if (colon != std::string_view::npos &&
            NameIsOneOf(text.substr(line, colon), {"Content-Type", "c"})) {
            const size_t value = line + colon + 1;
            const std::string type = ToLower(text.substr(value, ValueEnd(text, end) - value));
            if (type.find("multipart") != std::string::npos) {
                return true;
            }
        }
        line = end < text.size() ? NextLine(text, end) : end;
    }
    return false;
}

// Whether a part's header name is read as Content-Type by the SIP library, which compares only
// as many letters as "Content-Type" has: "content-typeX" is one too.
bool ReadsAsContentType(std::string_view name) {
    constexpr std::string_view kContentType = "Content-Type";
    const size_t first = name.find_first_not_of(" \t");
    return first != std::string_view::npos && name.size() - first >= kContentType.size() &&
           EqualsNoCase(name.substr(first, kContentType.size()), kContentType, 1);
}

// Whether one run of lines between empty CR LF lines holds two headers read as Content-Type.
bool RepeatsContentTypeInABlock(std::string_view text) {
    for (size_t block = 0; block < text.size();) {
        const size_t found = text.find("\r\n\r\n", block);
        const size_t block_end = found == std::string_view::npos ? text.size() : found;
        const std::string_view lines = text.substr(block, block_end - block);
        int content_types = 0;
        for (size_t line = 0; line < lines.size();) {
            const size_t end = LineEnd(lines, line);
            const size_t colon = lines.substr(line, end - line).find(':');
            if (colon != std::string_view::npos &&
                ReadsAsContentType(lines.substr(line, colon)) && ++content_types > 1) {
                return true;
            }
            line = end < lines.size() ? NextLine(lines, end) : end;
        }
        block = found == std::string_view::npos ? text.size() : found + 4;
    }
    return false;
}

SipCheck CheckRequest(std::string_view text, osip_message& message,
                      const std::vector<std::string_view>& lines, size_t body_size) {
    const SipCheck start = CheckRequestLine(lines.front());
    if (start != SipCheck::kWellFormed) {
        return start;
    }
    const SipCheck headers = CheckRequestHeaders(message, lines, body_size);
    if (headers != SipCheck::kWellFormed) {
        return headers;
    }
    return ReadsBackAsWritten(message, text) ? SipCheck::kWellFormed : SipCheck::kBadRequest;
}

}  // namespace

bool RepeatsAPartsContentType(std::string_view text) {
    return NamesMultipartBody(text) && RepeatsContentTypeInABlock(text);
}

SipCheck CheckReceivedMessage(std::string_view text, osip_message& message) {
    size_t body_size = 0;
    const std::vector<std::string_view> lines = HeadLines(text, &body_size);
    if (lines.empty()) {
        return SipCheck::kDrop;
    }
    if (MSG_IS_RESPONSE(&message)) {
        // An answer nobody can be told about: a broken one is dropped whatever is wrong.
        const bool whole = message.call_id != nullptr && message.cseq != nullptr &&
                           message.from != nullptr && message.to != nullptr &&
                           osip_list_size(&message.vias) > 0 && ReadsBackAsWritten(message, text);
        return whole ? CheckStatusLine(lines.front()) : SipCheck::kDrop;
    }
    if (!CanBeAnswered(message)) {
        return SipCheck::kDrop;
    }
    const SipCheck check = CheckRequest(text, message, lines, body_size);
    return check == SipCheck::kWellFormed || RefusalReadsBack(message) ? check : SipCheck::kDrop;
}

}  // namespace torvex
