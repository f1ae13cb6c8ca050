#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "net/sip_message.h"

namespace torvex {

// The host and port a request's Via names: where answers are to come back.
struct SipViaAddress {
    std::string host;
    int port = 5060;
};

// A fresh random text of lower-case hexadecimal digits, for tags, branches and Call-IDs.
std::string MakeSipToken(size_t digits);

// A new request whose Request-URI is the URI of the To address: To as given (no tag), From with a
// random tag, a random Call-ID, CSeq 1 with the method, Max-Forwards 70, one Via
// "SIP/2.0/UDP host:port;rport;branch=z9hG4bK..." and, when given, one Contact. The addresses are
// name-address texts such as "BOB <sip:BOB@10.0.0.2:5062>", each ending in its URI's ">". Null
// unless To and From are read with the URIs written in them, sound, and no text holds a control
// character (a line break, a NUL): a name or host of an outside text can never add a header line,
// move the URI or leave a header out.
std::unique_ptr<SipMessage> MakeRequest(std::string_view method, std::string_view to,
                                        std::string_view from, std::string_view contact,
                                        const SipViaAddress& via);

// The same for REGISTER, whose Request-URI (the registrar's domain) differs from To.
std::unique_ptr<SipMessage> MakeRegister(std::string_view request_uri, std::string_view to,
                                         std::string_view from, std::string_view contact,
                                         const SipViaAddress& via);

// The answer to a request: its Vias, From, To, Call-ID and CSeq copied; a final or provisional
// answer other than 100 gets a To tag when the request had none. An empty reason takes the
// standard phrase of the code.
std::unique_ptr<SipMessage> MakeResponse(const SipMessage& request, int code,
                                         std::string_view reason = {});

// The ACK of a 2xx answer to an INVITE, a transaction of its own: sent to the answer's Contact (or
// the INVITE's Request-URI), with the INVITE's From, Call-ID and CSeq number, the answer's To
// (with its tag), a new Via branch and the answer's Record-Route as Route, reversed.
std::unique_ptr<SipMessage> MakeAckFor2xx(const SipMessage& invite, const SipMessage& response,
                                          const SipViaAddress& via);

}  // namespace torvex
