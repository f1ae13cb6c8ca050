#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct osip_message;

namespace torvex {

// One SIP request or response, parsed or being built. Wraps the oSIP message so that callers never
// handle its C memory; the accessors read and change the headers the user agents work with.
class SipMessage {
public:
    // Takes over a message oSIP has built or parsed.
    explicit SipMessage(osip_message* message);
    ~SipMessage();

    SipMessage(const SipMessage&) = delete;
    SipMessage& operator=(const SipMessage&) = delete;

    // Null when the bytes are not a SIP message oSIP can read, or hold a multipart body that
    // oSIP would lose memory on, which is never handed to it (see RepeatsAPartsContentType).
    static std::unique_ptr<SipMessage> Parse(const char* data, size_t length);
    std::unique_ptr<SipMessage> Clone() const;

    // The wire text in oSIP's header order; nullopt when the message cannot be written (a missing
    // mandatory part).
    std::optional<std::string> ToString() const;
    // The same for a message oSIP holds.
    static std::optional<std::string> TextOf(osip_message* message);

    bool IsRequest() const;
    bool IsResponse() const { return !IsRequest(); }
    // Empty for a response.
    std::string Method() const;
    // 0 for a request.
    int StatusCode() const;
    std::string ReasonPhrase() const;

    std::string RequestUri() const;
    bool SetRequestUri(std::string_view uri);

    std::string CallId() const;
    void SetCallId(std::string_view call_id);

    // 0 when the message has no readable CSeq.
    uint32_t CSeqNumber() const;
    std::string CSeqMethod() const;
    void SetCSeqNumber(uint32_t number);

    // Tags are empty when absent; setting replaces an existing tag.
    std::string FromTag() const;
    void SetFromTag(std::string_view tag);
    std::string ToTag() const;
    void SetToTag(std::string_view tag);
    // The user part of the From or To address.
    std::string FromUser() const;
    std::string ToUser() const;

    size_t ViaCount() const;
    std::string TopViaBranch() const;
    void SetTopViaBranch(std::string_view branch);
    // The value of the top Via's rport parameter; -1 when it is absent or has no value.
    int TopViaRport() const;
    void SetTopViaTransport(std::string_view transport);
    // Replaces every Via by one: SIP/2.0/<transport> host:port;rport;branch=<branch>.
    void ReplaceVias(std::string_view transport, std::string_view host, int port,
                     std::string_view branch);

    // The URI of the first Contact; empty when there is none.
    std::string FirstContactUri() const;
    // Appends a Contact, e.g. "<sip:bob@192.0.2.4:5062>".
    void AddContact(std::string_view contact);

    std::vector<std::string> RecordRoutes() const;
    void SetRecordRoutes(const std::vector<std::string>& routes);
    // Appends one Route header, e.g. "<sip:proxy.example;lr>".
    void AddRoute(std::string_view route);

    // The URI of the From or To address, without display name or tag.
    std::string FromUri() const;
    std::string ToUri() const;
    // The expires parameter of the first Contact; -1 when it has none.
    int FirstContactExpires() const;

    // Sets (or replaces) a header that oSIP keeps as plain text: Expires, User-Agent, ...
    void SetHeader(std::string_view name, std::string_view value);
    // The first header of that name among the plain-text ones; empty when absent.
    std::string Header(std::string_view name) const;
    // Appends the methods to the one Allow header, comma-separated, as a single header change.
    void AddAllow(std::span<const std::string_view> methods);
    void AddAllow(std::string_view method) { AddAllow(std::span(&method, 1)); }

    // The body as a NUL-terminated text: a body holding a NUL byte ends at that byte.
    std::string BodyText() const;
    // Replaces the body; an empty text removes the body and its Content-Type.
    void SetBody(std::string_view body, std::string_view content_type);

    // Where a received message came from; "0.0.0.0" and 0 for one built here.
    const std::string& SourceAddress() const { return source_address_; }
    int SourcePort() const { return source_port_; }
    void SetSource(std::string_view address, int port);

    // The wrapped message, for the stack's own use with oSIP.
    osip_message* Raw() const { return message_; }
    // Hands the wrapped message over; this object is empty afterwards.
    osip_message* Release();

private:
    osip_message* message_;
    std::string source_address_ = "0.0.0.0";
    int source_port_ = 0;
};

// An Allow value with the methods appended, comma-separated (see SipMessage::AddAllow).
std::string AllowValue(std::string_view value, std::span<const std::string_view> methods);

// Where a message is sent: a host name or dotted address and a UDP port.
struct SipTarget {
    std::string host;
    int port = 5060;

    // From a SIP URI such as "sip:user@host:port"; the port defaults to 5060. Nullopt when the
    // text is not a SIP URI with a host.
    static std::optional<SipTarget> FromUri(std::string_view uri);
};

}  // namespace torvex
