#include "net/sip_message_builder.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <vector>

#include "net/sip_message_check.h"
#include "net/sip_osip.h"

namespace torvex {

namespace {

// The branch of every Via we write starts with the magic cookie of RFC 3261, so that peers match
// transactions by branch.
constexpr std::string_view kBranchCookie = "z9hG4bK";

std::string ViaText(const SipViaAddress& via) {
    return "SIP/2.0/UDP " + via.host + ":" + std::to_string(via.port) +
           ";rport;branch=" + std::string(kBranchCookie) + MakeSipToken(16);
}

// Whether a text for a header holds a control character other than a tab: a line break would
// begin a header line of its own, a NUL would end the text where oSIP reads it.
bool HoldsControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7f;
    });
}

// Whether a name-address text ends in this URI: it stands between the text's last "<" and the ">"
// that ends the text. Where oSIP read another URI than that, a stray "<" or ">" in a name or host
// moved it, and the request would go to an address that no one gave.
bool EndsInUri(std::string_view text, std::string_view uri) {
    const size_t open = text.rfind('<');
    return !uri.empty() && open != std::string_view::npos && text.back() == '>' &&
           text.substr(open + 1, text.size() - open - 2) == uri;
}

// A request line with To, From (tagged), Call-ID, CSeq, Max-Forwards, Via and Contact; the
// Request-URI is left to the caller. Null unless To and From are read with the URIs their texts
// hold.
std::unique_ptr<SipMessage> MakeBareRequest(std::string_view method, std::string_view to,
                                            std::string_view from, std::string_view contact,
                                            const SipViaAddress& via) {
    if (HoldsControl(to) || HoldsControl(from) || HoldsControl(contact)) {
        return nullptr;
    }
    EnsureSipParser();
    osip_message_t* raw = nullptr;
    if (osip_message_init(&raw) != 0) {
        return nullptr;
    }
    auto message = std::make_unique<SipMessage>(raw);
    osip_message_set_method(raw, OsipCopy(method));
    osip_message_set_version(raw, OsipCopy("SIP/2.0"));
    // oSIP takes an empty text as no header at all.
    if (osip_message_set_to(raw, std::string(to).c_str()) != 0 ||
        osip_message_set_from(raw, std::string(from).c_str()) != 0 || !IsSoundAddress(raw->to) ||
        !IsSoundAddress(raw->from) || !EndsInUri(to, message->ToUri()) ||
        !EndsInUri(from, message->FromUri())) {
        return nullptr;
    }
    if (contact == from) {
        // The agents' own address as both: read once, copied before the From gets its tag.
        osip_contact_t* copy = nullptr;
        if (osip_from_clone(raw->from, &copy) != 0) {
            return nullptr;
        }
        osip_list_add(&raw->contacts, copy, -1);
    } else if (!contact.empty() &&
               osip_message_set_contact(raw, std::string(contact).c_str()) != 0) {
        return nullptr;
    }
    message->SetFromTag(MakeSipToken(10));
    message->SetCallId(MakeSipToken(24));
    osip_message_set_cseq(raw, ("1 " + std::string(method)).c_str());
    osip_message_set_max_forwards(raw, "70");
    osip_message_set_via(raw, ViaText(via).c_str());
    return message;
}

// Appends clones of the elements of one oSIP header list to another.
template <typename T>
void CloneList(const osip_list_t* from, osip_list_t* to, int (*clone_fn)(const T*, T**)) {
    for (int i = 0; i < osip_list_size(from); ++i) {
        T* copy = nullptr;
        if (clone_fn(static_cast<const T*>(osip_list_get(from, i)), &copy) == 0) {
            osip_list_add(to, copy, -1);
        }
    }
}

}  // namespace

std::string MakeSipToken(size_t digits) {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::lock_guard lock(mutex);
    std::string token(digits, '0');
    for (char& c : token) {
        c = kHex[generator() & 0xF];
    }
    return token;
}

std::unique_ptr<SipMessage> MakeRequest(std::string_view method, std::string_view to,
                                        std::string_view from, std::string_view contact,
                                        const SipViaAddress& via) {
    auto message = MakeBareRequest(method, to, from, contact, via);
    if (message == nullptr) {
        return nullptr;
    }
    osip_uri_t* uri = nullptr;
    if (osip_uri_clone(message->Raw()->to->url, &uri) != 0) {
        return nullptr;
    }
    osip_message_set_uri(message->Raw(), uri);
    return message;
}

std::unique_ptr<SipMessage> MakeRegister(std::string_view request_uri, std::string_view to,
                                         std::string_view from, std::string_view contact,
                                         const SipViaAddress& via) {
    auto message = MakeBareRequest("REGISTER", to, from, contact, via);
    if (message == nullptr || HoldsControl(request_uri) || !message->SetRequestUri(request_uri) ||
        !IsSoundUri(message->Raw()->req_uri)) {
        return nullptr;
    }
    return message;
}

std::unique_ptr<SipMessage> MakeResponse(const SipMessage& request, int code,
                                         std::string_view reason) {
    const osip_message_t* in = request.Raw();
    osip_message_t* raw = nullptr;
    if (osip_message_init(&raw) != 0) {
        return nullptr;
    }
    auto response = std::make_unique<SipMessage>(raw);
    osip_message_set_version(raw, OsipCopy("SIP/2.0"));
    osip_message_set_status_code(raw, code);
    const char* phrase = osip_message_get_reason(code);
    osip_message_set_reason_phrase(raw, OsipCopy(!reason.empty() ? reason
                                                 : phrase        ? std::string_view(phrase)
                                                                 : std::string_view("Unknown")));
    CloneList(&in->vias, &raw->vias, osip_via_clone);
    if (osip_from_clone(in->from, &raw->from) != 0 || osip_to_clone(in->to, &raw->to) != 0 ||
        osip_call_id_clone(in->call_id, &raw->call_id) != 0 ||
        osip_cseq_clone(in->cseq, &raw->cseq) != 0) {
        return nullptr;
    }
    if (code > 100 && response->ToTag().empty()) {
        response->SetToTag(MakeSipToken(10));
    }
    return response;
}

std::unique_ptr<SipMessage> MakeAckFor2xx(const SipMessage& invite, const SipMessage& response,
                                          const SipViaAddress& via) {
    const osip_message_t* in = invite.Raw();
    const osip_message_t* answer = response.Raw();
    osip_message_t* raw = nullptr;
    if (osip_message_init(&raw) != 0) {
        return nullptr;
    }
    auto ack = std::make_unique<SipMessage>(raw);
    osip_message_set_method(raw, OsipCopy("ACK"));
    osip_message_set_version(raw, OsipCopy("SIP/2.0"));
    std::string target = response.FirstContactUri();
    if (!ack->SetRequestUri(target.empty() ? invite.RequestUri() : target)) {
        return nullptr;
    }
    if (osip_from_clone(in->from, &raw->from) != 0 || osip_to_clone(answer->to, &raw->to) != 0 ||
        osip_call_id_clone(in->call_id, &raw->call_id) != 0) {
        return nullptr;
    }
    osip_message_set_cseq(raw, (std::to_string(invite.CSeqNumber()) + " ACK").c_str());
    osip_message_set_max_forwards(raw, "70");
    osip_message_set_via(raw, ViaText(via).c_str());
    std::vector<std::string> routes = response.RecordRoutes();
    for (auto route = routes.rbegin(); route != routes.rend(); ++route) {
        osip_message_set_route(raw, route->c_str());
    }
    return ack;
}

}  // namespace torvex
