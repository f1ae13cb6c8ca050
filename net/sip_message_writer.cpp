#include "net/sip_message_writer.h"

#include <array>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "net/sip_osip.h"

namespace torvex {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// oSIP right-aligns a body's length in five places; a longer one it writes otherwise.
constexpr size_t kLengthWidth = 5;
constexpr size_t kMostLength = 99999;
// What a message's text takes beside its body, most of the time.
constexpr size_t kHeadRoom = 640;

constexpr bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr bool IsOneOf(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

// The characters a text may hold to be written as it is, one entry per byte value.
using CharClass = std::array<bool, 256>;

constexpr CharClass MakeClass(bool (*allowed)(char)) {
    CharClass table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = allowed(static_cast<char>(c));
    }
    return table;
}

// What oSIP writes into a URI's user, password and parameters as it is: RFC 3986's unreserved
// characters and the marks of RFC 2396. Anything else oSIP may escape.
constexpr CharClass kUriChars =
    MakeClass([](char c) { return IsAlnum(c) || IsOneOf(c, "-_.!~*'()"); });
constexpr CharClass kHostChars = MakeClass([](char c) { return IsAlnum(c) || IsOneOf(c, "-."); });
constexpr CharClass kDigitChars = MakeClass([](char c) { return c >= '0' && c <= '9'; });
constexpr CharClass kDisplayChars =
    MakeClass([](char c) { return IsAlnum(c) || IsOneOf(c, "-_.!~*'() \""); });
// What oSIP writes as it holds it: any character but the line ends.
constexpr CharClass kLineChars = MakeClass([](char c) { return c != '\r' && c != '\n' && c; });

// The message's text as it grows; failed once a part is not plain.
class PlainText {
public:
    explicit PlainText(size_t reserve) { text_.reserve(reserve); }

    std::optional<std::string> Take() {
        return ok_ ? std::optional<std::string>(std::move(text_)) : std::nullopt;
    }
    bool ok() const { return ok_; }
    void Fail() { ok_ = false; }

    void Add(std::string_view text) { text_ += text; }
    void Add(char c) { text_ += c; }
    // A text that must be there, not empty, and hold only characters of the class.
    void AddChecked(std::string_view text, const CharClass& allowed) {
        if (text.empty()) {
            ok_ = false;
            return;
        }
        for (char c : text) {
            if (!allowed[static_cast<unsigned char>(c)]) {
                ok_ = false;
                return;
            }
        }
        text_ += text;
    }
    void AddChecked(const char* text, const CharClass& allowed) {
        if (text == nullptr) {
            ok_ = false;
            return;
        }
        AddChecked(std::string_view(text), allowed);
    }
    // A number, right-aligned in that many places.
    void AddNumber(size_t value, size_t width = 0) {
        char digits[24];
        char* first = std::end(digits);
        do {
            *--first = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        const auto length = static_cast<size_t>(std::end(digits) - first);
        if (length < width) {
            text_.append(width - length, ' ');
        }
        text_.append(first, length);
    }

private:
    std::string text_;
    bool ok_ = true;
};

// A tag that an answer's To takes: in place of the value of the tag parameter it has, or behind
// its parameters when it has none (as SipMessage::SetToTag sets it).
struct GivenTag {
    const osip_generic_param_t* param;
    std::string_view value;
};

// ";name=value" for each parameter, ";name" for one without a value where that may stand.
void AddParams(PlainText& out, const osip_list_t& params, std::string_view separator,
               bool needs_value = false, const GivenTag* tag = nullptr) {
    for (int i = 0; i < osip_list_size(&params); ++i) {
        const auto* param = static_cast<const osip_generic_param_t*>(osip_list_get(&params, i));
        out.Add(separator);
        out.AddChecked(param->gname, kUriChars);
        if (tag != nullptr && param == tag->param) {
            out.Add('=');
            out.AddChecked(tag->value, kUriChars);
        } else if (needs_value && param->gvalue == nullptr) {
            out.Fail();
        } else if (param->gvalue != nullptr) {
            out.Add('=');
            out.AddChecked(param->gvalue, kUriChars);
        }
    }
    if (tag != nullptr && tag->param == nullptr) {
        out.Add(";tag=");
        out.AddChecked(tag->value, kUriChars);
    }
}

void AddUri(PlainText& out, const osip_uri_t* uri) {
    if (uri == nullptr || uri->string != nullptr || osip_list_size(&uri->url_headers) > 0) {
        out.Fail();
        return;
    }
    out.AddChecked(uri->scheme, kUriChars);
    out.Add(':');
    if (uri->username != nullptr) {
        out.AddChecked(uri->username, kUriChars);
        if (uri->password != nullptr) {
            out.Add(':');
            out.AddChecked(uri->password, kUriChars);
        }
        out.Add('@');
    } else if (uri->password != nullptr) {
        out.Fail();
    }
    out.AddChecked(uri->host, kHostChars);
    if (uri->port != nullptr) {
        out.Add(':');
        out.AddChecked(uri->port, kDigitChars);
    }
    AddParams(out, uri->url_params, ";");
}

// A From, To or Contact address: the display name, the URI in angle brackets, the parameters.
void AddAddress(PlainText& out, std::string_view name, const osip_from_t* address,
                const GivenTag* tag = nullptr) {
    if (address == nullptr) {
        out.Fail();
        return;
    }
    out.Add(name);
    if (address->displayname != nullptr) {
        out.AddChecked(address->displayname, kDisplayChars);
        out.Add(' ');
    }
    out.Add('<');
    AddUri(out, address->url);
    out.Add('>');
    AddParams(out, address->gen_params, ";", false, tag);
    out.Add(kCrLf);
}

void AddVia(PlainText& out, const osip_via_t* via) {
    if (via->comment != nullptr) {
        out.Fail();
        return;
    }
    out.Add("Via: SIP/");
    out.AddChecked(via->version, kUriChars);
    out.Add('/');
    out.AddChecked(via->protocol, kUriChars);
    out.Add(' ');
    out.AddChecked(via->host, kHostChars);
    if (via->port != nullptr) {
        out.Add(':');
        out.AddChecked(via->port, kDigitChars);
    }
    AddParams(out, via->via_params, ";");
    out.Add(kCrLf);
}

template <typename T>
void AddEach(PlainText& out, const osip_list_t& list, void (*add)(PlainText&, const T*)) {
    for (int i = 0; i < osip_list_size(&list) && out.ok(); ++i) {
        add(out, static_cast<const T*>(osip_list_get(&list, i)));
    }
}

void AddStartLine(PlainText& out, const osip_message& message) {
    if (message.sip_method != nullptr) {
        out.AddChecked(message.sip_method, kLineChars);
        out.Add(' ');
        AddUri(out, message.req_uri);
        out.Add(' ');
        out.AddChecked(message.sip_version, kLineChars);
    } else if (message.status_code < 100 || message.status_code > 699) {
        out.Fail();
    } else {
        out.AddChecked(message.sip_version, kLineChars);
        out.Add(' ');
        out.AddNumber(static_cast<size_t>(message.status_code));
        out.Add(' ');
        out.AddChecked(message.reason_phrase, kLineChars);
    }
    out.Add(kCrLf);
}

// The parts oSIP holds in lists of their own that this writer leaves to oSIP.
bool HoldsOtherParts(const osip_message& message) {
    for (const osip_list_t* list :
         {&message.accepts, &message.accept_encodings, &message.accept_languages,
          &message.alert_infos, &message.authentication_infos, &message.authorizations,
          &message.call_infos, &message.content_encodings, &message.error_infos,
          &message.proxy_authenticates, &message.proxy_authentication_infos,
          &message.proxy_authorizations, &message.www_authenticates}) {
        if (osip_list_size(list) > 0) {
            return true;
        }
    }
    return false;
}

void AddCallIdAndCSeq(PlainText& out, const osip_message& message) {
    if (message.call_id == nullptr || message.cseq == nullptr) {
        out.Fail();
        return;
    }
    out.Add("Call-ID: ");
    out.AddChecked(message.call_id->number, kLineChars);
    if (message.call_id->host != nullptr) {
        out.Add('@');
        out.AddChecked(message.call_id->host, kLineChars);
    }
    out.Add(kCrLf);
    out.Add("CSeq: ");
    out.AddChecked(message.cseq->number, kLineChars);
    out.Add(' ');
    out.AddChecked(message.cseq->method, kLineChars);
    out.Add(kCrLf);
}

// A plain header as oSIP writes it: the name's first letter in upper case, the rest as held.
void AddPlainHeader(PlainText& out, std::string_view name, std::string_view value) {
    if (name.empty()) {
        out.Fail();
        return;
    }
    const char first = name[0];
    out.Add(first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first);
    out.AddChecked(name.substr(1), kLineChars);
    out.Add(": ");
    if (!value.empty()) {
        out.AddChecked(value, kLineChars);
    }
    out.Add(kCrLf);
}

void AddHeaders(PlainText& out, const osip_message& message) {
    AddEach<osip_via_t>(out, message.vias, AddVia);
    AddEach<osip_from_t>(out, message.record_routes, [](PlainText& o, const osip_from_t* route) {
        AddAddress(o, "Record-Route: ", route);
    });
    AddEach<osip_from_t>(out, message.routes, [](PlainText& o, const osip_from_t* route) {
        AddAddress(o, "Route: ", route);
    });
    AddAddress(out, "From: ", message.from);
    AddAddress(out, "To: ", message.to);
    AddCallIdAndCSeq(out, message);
    AddEach<osip_contact_t>(out, message.contacts, [](PlainText& o, const osip_contact_t* contact) {
        AddAddress(o, "Contact: ", contact);
    });
    if (const osip_content_type_t* type = message.content_type) {
        out.Add("Content-Type: ");
        out.AddChecked(type->type, kLineChars);
        out.Add('/');
        out.AddChecked(type->subtype, kLineChars);
        AddParams(out, type->gen_params, "; ", true);
        out.Add(kCrLf);
    }
    if (message.mime_version != nullptr) {
        out.Add("Mime-Version: ");
        out.AddChecked(message.mime_version->value, kLineChars);
        out.Add(kCrLf);
    }
    AddEach<osip_allow_t>(out, message.allows, [](PlainText& o, const osip_allow_t* allow) {
        o.Add("Allow: ");
        o.AddChecked(allow->value, kLineChars);
        o.Add(kCrLf);
    });
    AddEach<osip_header_t>(out, message.headers, [](PlainText& o, const osip_header_t* header) {
        if (header->hname == nullptr || header->hvalue == nullptr) {
            o.Fail();
            return;
        }
        AddPlainHeader(o, header->hname, header->hvalue);
    });
}

// The body oSIP writes: the one body of a message with a type, none without a type; nullopt when
// oSIP would write the bodies otherwise (several, or parts with headers of their own).
std::optional<const osip_body_t*> PlainBody(const osip_message& message) {
    if (message.content_type == nullptr || osip_list_size(&message.bodies) == 0) {
        return nullptr;
    }
    const auto* body = static_cast<const osip_body_t*>(osip_list_get(&message.bodies, 0));
    if (osip_list_size(&message.bodies) > 1 || body->body == nullptr ||
        body->length > kMostLength || body->content_type != nullptr ||
        (body->headers != nullptr && osip_list_size(body->headers) > 0) ||
        osip_strcasecmp(OsipText(message.content_type->type).c_str(), "multipart") == 0) {
        return std::nullopt;
    }
    return body;
}

}  // namespace

std::optional<std::string> WritePlainMessage(const osip_message& message) {
    if (HoldsOtherParts(message)) {
        return std::nullopt;
    }
    const std::optional<const osip_body_t*> plain_body = PlainBody(message);
    if (!plain_body) {
        return std::nullopt;
    }
    const osip_body_t* body = *plain_body;
    PlainText out(kHeadRoom + (body != nullptr ? body->length : 0));
    AddStartLine(out, message);
    AddHeaders(out, message);
    if (body != nullptr) {
        out.Add("Content-Length: ");
        out.AddNumber(body->length, kLengthWidth);
        out.Add("\r\n\r\n");
        out.Add(std::string_view(body->body, body->length));
    } else {
        out.Add("Content-Length: 0\r\n\r\n");
    }
    return out.Take();
}

std::optional<std::string> WritePlainAnswer(const osip_message& request, int status,
                                            std::string_view reason, std::string_view to_tag,
                                            std::span<const PlainHeader> headers) {
    if (status < 100 || status > 699 || request.to == nullptr) {
        return std::nullopt;
    }
    PlainText out(kHeadRoom);
    out.Add("SIP/2.0 ");
    out.AddNumber(static_cast<size_t>(status));
    out.Add(' ');
    out.AddChecked(reason, kLineChars);
    out.Add(kCrLf);
    AddEach<osip_via_t>(out, request.vias, AddVia);
    AddAddress(out, "From: ", request.from);
    // The tag that SipMessage::ToTag reads, and SetToTag sets.
    osip_generic_param_t* tag = nullptr;
    osip_uri_param_get_byname(const_cast<osip_list_t*>(&request.to->gen_params),
                              const_cast<char*>("tag"), &tag);
    const bool tagged = tag != nullptr && tag->gvalue != nullptr && tag->gvalue[0] != '\0';
    const GivenTag given{tag, to_tag};
    AddAddress(out, "To: ", request.to, status > 100 && !tagged ? &given : nullptr);
    AddCallIdAndCSeq(out, request);
    for (const PlainHeader& header : headers) {
        AddPlainHeader(out, header.name, header.value);
    }
    out.Add("Content-Length: 0\r\n\r\n");
    return out.Take();
}

}  // namespace torvex
