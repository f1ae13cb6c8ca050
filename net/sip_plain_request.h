#pragma once

#include <memory>
#include <string_view>

namespace torvex {

class SipMessage;

// A received request in the plainest form, read without oSIP's pass over the whole text: each
// header value is handed to oSIP's setter for that header, as its parser does once it has found
// the header. Taken only when everything is plain:
// - a request line "METHOD sip:user@host[:port] SIP/2.0" of another method than INVITE and ACK;
// - a head of lines ended by CR LF, none continued, up to an empty line, each "Name: value" with
//   the name spelled as below (the compact names, other cases and any other header refused),
//   each header at most once;
// - Via "SIP/2.0/UDP host[:port]" and parameters "name[=value]"; From and To "[name ]<uri>"
//   with at most a tag parameter, Contact "<uri>", the URIs as in the request line; Call-ID and
//   the tag and Via values of letters, digits and "-._~"; CSeq "number METHOD" of the request's
//   method, below 2^31; Max-Forwards up to 255; Content-Type "type/subtype" (no parameters, not
//   multipart); Allow methods joined by ", "; User-Agent of printable characters but "%"; and
//   Content-Length (blanks before the number allowed) at most the size of what follows the head,
//   the body being that many bytes of it, and a body only under a Content-Type;
// - no NUL anywhere, and no "%" in a header (where it could start an escaped NUL).
// Null for any other text, which goes to oSIP's parser and the received-message check as before.
// Where this reader takes a text, oSIP's parser reads the same message from it, and the check
// finds that message well formed.
std::unique_ptr<SipMessage> ReadPlainRequest(std::string_view text);

}  // namespace torvex
