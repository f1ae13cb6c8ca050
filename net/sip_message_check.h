#pragma once

#include <string_view>

struct osip_message;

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
// kept and written back as it came. A message that needs such a reading is never handed on.
// text is the datagram as received; message is oSIP's parse of it.
SipCheck CheckReceivedMessage(std::string_view text, const osip_message& message);

}  // namespace torvex
