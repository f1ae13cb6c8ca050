#pragma once

#include <string_view>

struct osip_message;
struct osip_uri;
struct osip_from;

namespace torvex {

// What to do with a received SIP message, judged from its text and oSIP's reading of it.
enum class SipCheck {
    kWellFormed,
    kBadRequest,          // a request to refuse with 400 Bad Request
    kVersionUnsupported,  // a request of another SIP version: 505 Version Not Supported
    kDrop,                // an answer that is not well formed, or a request whose answer
                          // cannot be formed: nothing is sent and nothing delivered
};

// oSIP reads much that RFC 3261 does not allow, and what it cannot hold it changes: a status code
// past 699 wraps, an escaped NUL cuts a user name, a URI of an unknown scheme with a stray ">" is
// kept and written back as it came. A message that needs such a reading is never handed on, nor
// one that oSIP would write as a text it reads otherwise. A request is refused only when its
// refusal, made of the request's From, To, Call-ID, CSeq and Vias, reads back as written; else
// it is dropped. text is the datagram as received; message is oSIP's parse of it, which keeps the
// text it is written as.
SipCheck CheckReceivedMessage(std::string_view text, osip_message& message);

// Whether oSIP would lose memory reading the text: it reads each part of a multipart body with
// headers of its own, and loses memory for every Content-Type that a part repeats (about twice
// what the datagram holds). Such a text is refused before oSIP sees it; any other multipart body,
// one Content-Type to a part, is read as usual. The rule reads more than oSIP would, never less:
// a multipart type is any Content-Type line of the text (full or compact name, any case, its
// value with the lines that continue it) that mentions "multipart", and a part's headers are any
// lines between two empty CR LF lines, split at CR, LF or CR LF, a header named Content-Type in
// any case with blanks around the name (oSIP takes no compact name inside a part).
bool RepeatsAPartsContentType(std::string_view text);

// Whether oSIP will write the URI back as a URI, with a host of a host's characters. The parts it
// unescaped (user and password) it escapes again; everything else it writes as it was read.
bool IsSoundUri(const osip_uri* uri);
// Whether the name-address is there and its URI is sound.
bool IsSoundAddress(const osip_from* address);

}  // namespace torvex
