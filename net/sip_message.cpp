#include "net/sip_message.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "net/osip_allocator.h"
#include "net/sip_message_check.h"
#include "net/sip_message_writer.h"
#include "net/sip_osip.h"
#include "platform/log.h"

namespace torvex {

namespace {

void OsipTrace(const char* file, int line, osip_trace_level_t level, const char* format,
               va_list args) {
    if (level > OSIP_BUG) {
        return;
    }
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    LogLine(std::string("oSIP ") + file + ":" + std::to_string(line) + ": " + text);
}

// oSIP takes its blocks from the program's allocator from the start, before any block exists.
[[gnu::constructor]] void InstallOsipAllocatorOnLoad() {
    InstallOsipAllocator();
}

}  // namespace

void EnsureSipParser() {
    static std::once_flag once;
    std::call_once(once, [] {
        parser_init();
        // Unreadable datagrams from the network are dropped as a matter of course; oSIP would
        // otherwise print a line for each. Only its reports of its own faults are kept.
        osip_trace_initialize_func(OSIP_BUG, OsipTrace);
    });
}

char* OsipCopy(std::string_view text) {
    char* copy = static_cast<char*>(osip_malloc(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

namespace {

// Runs an oSIP "write to a new text" function and takes the text over.
template <typename T, typename Fn>
std::string ToText(const T* item, Fn to_str) {
    if (item == nullptr) {
        return {};
    }
    char* text = nullptr;
    if (to_str(item, &text) != 0 || text == nullptr) {
        return {};
    }
    std::string result(text);
    osip_free(text);
    return result;
}

// The tag parameter of a From or To header. oSIP's own accessor hands a literal to a parameter
// that is not const.
osip_generic_param_t* TagParam(osip_from_t* header) {
    osip_generic_param_t* tag = nullptr;
    osip_uri_param_get_byname(&header->gen_params, const_cast<char*>("tag"), &tag);
    return tag;
}

std::string TagOf(osip_from_t* header) {
    if (header == nullptr) {
        return {};
    }
    osip_generic_param_t* tag = TagParam(header);
    return tag ? OsipText(tag->gvalue) : std::string();
}

void SetTagOf(osip_from_t* header, std::string_view value) {
    if (header == nullptr) {
        return;
    }
    osip_generic_param_t* tag = TagParam(header);
    if (tag != nullptr) {
        osip_free(tag->gvalue);
        tag->gvalue = OsipCopy(value);
    } else {
        osip_from_set_tag(header, OsipCopy(value));
    }
}

std::string UserOf(const osip_from_t* header) {
    if (header == nullptr || header->url == nullptr) {
        return {};
    }
    return OsipText(header->url->username);
}

osip_via_t* TopVia(osip_message_t* message) {
    osip_via_t* via = nullptr;
    osip_message_get_via(message, 0, &via);
    return via;
}

osip_generic_param_t* ViaParam(osip_via_t* via, const char* name) {
    osip_generic_param_t* param = nullptr;
    if (via != nullptr) {
        osip_via_param_get_byname(via, const_cast<char*>(name), &param);
    }
    return param;
}

// Empties one of oSIP's header lists, freeing each element with its own free function.
template <typename T>
void ClearList(osip_list_t* list, void (*free_fn)(T*)) {
    while (!osip_list_eol(list, 0)) {
        auto* item = static_cast<T*>(osip_list_get(list, 0));
        osip_list_remove(list, 0);
        free_fn(item);
    }
}

}  // namespace

SipMessage::SipMessage(osip_message* message) : message_(message) {}

SipMessage::~SipMessage() {
    if (message_ != nullptr) {
        osip_message_free(message_);
    }
}

std::unique_ptr<SipMessage> SipMessage::Parse(const char* data, size_t length) {
    if (RepeatsAPartsContentType({data, length})) {
        return nullptr;
    }
    EnsureSipParser();
    osip_message_t* message = nullptr;
    if (osip_message_init(&message) != 0) {
        return nullptr;
    }
    if (osip_message_parse(message, data, length) != 0) {
        osip_message_free(message);
        return nullptr;
    }
    return std::make_unique<SipMessage>(message);
}

std::unique_ptr<SipMessage> SipMessage::Clone() const {
    osip_message_t* copy = nullptr;
    if (osip_message_clone(message_, &copy) != 0) {
        return nullptr;
    }
    auto clone = std::make_unique<SipMessage>(copy);
    clone->SetSource(source_address_, source_port_);
    return clone;
}

std::optional<std::string> SipMessage::ToString() const {
    return TextOf(message_);
}

std::optional<std::string> SipMessage::TextOf(osip_message* message) {
    if (std::optional<std::string> text = WritePlainMessage(*message)) {
        return text;
    }
    // oSIP keeps the text it parsed and would hand it back even after a header changed.
    osip_message_force_update(message);
    char* text = nullptr;
    size_t length = 0;
    if (osip_message_to_str(message, &text, &length) != 0 || text == nullptr) {
        return std::nullopt;
    }
    std::string result(text, length);
    osip_free(text);
    return result;
}

bool SipMessage::IsRequest() const {
    return MSG_IS_REQUEST(message_);
}

std::string SipMessage::Method() const {
    return OsipText(message_->sip_method);
}

int SipMessage::StatusCode() const {
    return message_->status_code;
}

std::string SipMessage::ReasonPhrase() const {
    return OsipText(message_->reason_phrase);
}

std::string SipMessage::RequestUri() const {
    return ToText(message_->req_uri, osip_uri_to_str);
}

bool SipMessage::SetRequestUri(std::string_view uri) {
    osip_uri_t* parsed = nullptr;
    if (osip_uri_init(&parsed) != 0) {
        return false;
    }
    if (osip_uri_parse(parsed, std::string(uri).c_str()) != 0) {
        osip_uri_free(parsed);
        return false;
    }
    if (message_->req_uri != nullptr) {
        osip_uri_free(message_->req_uri);
    }
    osip_message_set_uri(message_, parsed);
    return true;
}

std::string SipMessage::CallId() const {
    return ToText(message_->call_id, osip_call_id_to_str);
}

void SipMessage::SetCallId(std::string_view call_id) {
    if (message_->call_id != nullptr) {
        osip_call_id_free(message_->call_id);
        message_->call_id = nullptr;
    }
    osip_message_set_call_id(message_, std::string(call_id).c_str());
}

uint32_t SipMessage::CSeqNumber() const {
    if (message_->cseq == nullptr || message_->cseq->number == nullptr) {
        return 0;
    }
    return static_cast<uint32_t>(std::strtoul(message_->cseq->number, nullptr, 10));
}

std::string SipMessage::CSeqMethod() const {
    return message_->cseq ? OsipText(message_->cseq->method) : std::string();
}

void SipMessage::SetCSeqNumber(uint32_t number) {
    if (message_->cseq == nullptr) {
        return;
    }
    osip_free(message_->cseq->number);
    message_->cseq->number = OsipCopy(std::to_string(number));
}

std::string SipMessage::FromTag() const {
    return TagOf(message_->from);
}

void SipMessage::SetFromTag(std::string_view tag) {
    SetTagOf(message_->from, tag);
}

std::string SipMessage::ToTag() const {
    return TagOf(message_->to);
}

void SipMessage::SetToTag(std::string_view tag) {
    SetTagOf(message_->to, tag);
}

std::string SipMessage::FromUser() const {
    return UserOf(message_->from);
}

std::string SipMessage::ToUser() const {
    return UserOf(message_->to);
}

size_t SipMessage::ViaCount() const {
    return static_cast<size_t>(osip_list_size(&message_->vias));
}

std::string SipMessage::TopViaBranch() const {
    osip_generic_param_t* branch = ViaParam(TopVia(message_), "branch");
    return branch ? OsipText(branch->gvalue) : std::string();
}

void SipMessage::SetTopViaBranch(std::string_view branch) {
    osip_via_t* via = TopVia(message_);
    if (via == nullptr) {
        return;
    }
    if (osip_generic_param_t* param = ViaParam(via, "branch")) {
        osip_free(param->gvalue);
        param->gvalue = OsipCopy(branch);
    } else {
        osip_via_set_branch(via, OsipCopy(branch));
    }
}

int SipMessage::TopViaRport() const {
    osip_generic_param_t* rport = ViaParam(TopVia(message_), "rport");
    if (rport == nullptr || rport->gvalue == nullptr || rport->gvalue[0] == '\0') {
        return -1;
    }
    return std::atoi(rport->gvalue);
}

void SipMessage::SetTopViaTransport(std::string_view transport) {
    osip_via_t* via = TopVia(message_);
    if (via == nullptr) {
        return;
    }
    osip_free(via->protocol);
    via->protocol = OsipCopy(transport);
}

void SipMessage::ReplaceVias(std::string_view transport, std::string_view host, int port,
                             std::string_view branch) {
    ClearList(&message_->vias, osip_via_free);
    std::string via = "SIP/2.0/" + std::string(transport) + " " + std::string(host) + ":" +
                      std::to_string(port) + ";rport;branch=" + std::string(branch);
    osip_message_set_via(message_, via.c_str());
}

std::string SipMessage::FirstContactUri() const {
    osip_contact_t* contact = nullptr;
    osip_message_get_contact(message_, 0, &contact);
    return contact ? ToText(contact->url, osip_uri_to_str) : std::string();
}

std::vector<std::string> SipMessage::RecordRoutes() const {
    std::vector<std::string> routes;
    osip_record_route_t* route = nullptr;
    for (int i = 0; osip_message_get_record_route(message_, i, &route) >= 0; ++i) {
        routes.push_back(ToText(route, osip_record_route_to_str));
    }
    return routes;
}

void SipMessage::SetRecordRoutes(const std::vector<std::string>& routes) {
    ClearList(&message_->record_routes, osip_record_route_free);
    for (const std::string& route : routes) {
        osip_message_set_record_route(message_, route.c_str());
    }
}

void SipMessage::AddContact(std::string_view contact) {
    osip_message_set_contact(message_, std::string(contact).c_str());
}

void SipMessage::AddRoute(std::string_view route) {
    osip_message_set_route(message_, std::string(route).c_str());
}

std::string SipMessage::FromUri() const {
    return message_->from ? ToText(message_->from->url, osip_uri_to_str) : std::string();
}

std::string SipMessage::ToUri() const {
    return message_->to ? ToText(message_->to->url, osip_uri_to_str) : std::string();
}

int SipMessage::FirstContactExpires() const {
    osip_contact_t* contact = nullptr;
    osip_message_get_contact(message_, 0, &contact);
    osip_generic_param_t* expires = nullptr;
    if (contact == nullptr ||
        osip_contact_param_get_byname(contact, const_cast<char*>("expires"), &expires) != 0 ||
        expires == nullptr || expires->gvalue == nullptr) {
        return -1;
    }
    // Only plain decimal numbers of up to nine digits count; anything else is no value.
    const std::string value = expires->gvalue;
    if (value.empty() || value.size() > 9 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoi(value);
}

void SipMessage::SetHeader(std::string_view name, std::string_view value) {
    osip_message_replace_header(message_, std::string(name).c_str(), std::string(value).c_str());
}

std::string SipMessage::Header(std::string_view name) const {
    osip_header_t* header = nullptr;
    osip_message_header_get_byname(message_, std::string(name).c_str(), 0, &header);
    return header ? OsipText(header->hvalue) : std::string();
}

void SipMessage::AddAllow(std::span<const std::string_view> methods) {
    SetHeader("Allow", AllowValue(Header("Allow"), methods));
}

std::string SipMessage::BodyText() const {
    osip_body_t* body = nullptr;
    osip_message_get_body(message_, 0, &body);
    if (body == nullptr || body->body == nullptr) {
        return {};
    }
    return std::string(body->body, strnlen(body->body, body->length));
}

void SipMessage::SetBody(std::string_view body, std::string_view content_type) {
    ClearList(&message_->bodies, osip_body_free);
    if (message_->content_type != nullptr) {
        osip_content_type_free(message_->content_type);
        message_->content_type = nullptr;
    }
    // A parsed length would be written back unchanged; without one oSIP counts the body itself.
    if (message_->content_length != nullptr) {
        osip_content_length_free(message_->content_length);
        message_->content_length = nullptr;
    }
    if (body.empty()) {
        return;
    }
    osip_message_set_body(message_, body.data(), body.size());
    osip_message_set_content_type(message_, std::string(content_type).c_str());
}

void SipMessage::SetSource(std::string_view address, int port) {
    source_address_ = address;
    source_port_ = port;
}

osip_message* SipMessage::Release() {
    osip_message* message = message_;
    message_ = nullptr;
    return message;
}

std::string AllowValue(std::string_view value, std::span<const std::string_view> methods) {
    size_t size = value.size();
    for (std::string_view method : methods) {
        size += method.size() + 2;
    }
    std::string joined;
    joined.reserve(size);
    joined += value;
    for (std::string_view method : methods) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += method;
    }
    return joined;
}

std::optional<SipTarget> SipTarget::FromUri(std::string_view uri) {
    EnsureSipParser();
    osip_uri_t* parsed = nullptr;
    if (osip_uri_init(&parsed) != 0) {
        return std::nullopt;
    }
    std::optional<SipTarget> target;
    if (osip_uri_parse(parsed, std::string(uri).c_str()) == 0 && parsed->host != nullptr &&
        parsed->host[0] != '\0') {
        target = SipTarget{parsed->host, 5060};
        if (parsed->port != nullptr && parsed->port[0] != '\0') {
            target->port = std::atoi(parsed->port);
        }
    }
    osip_uri_free(parsed);
    return target;
}

}  // namespace torvex
