/*
 * Swaps one search text for its replacement in outgoing datagrams and lets the other two hooks
 * decline by returning false.
 */
#include "net/sip_rewriter.h"

#include "foundation/text_helpers.h"

namespace torvex {

void SipRewriter::SetReplacement(const std::string& search, const std::string& replacement) {
    // Both texts change under one lock, so a datagram never gets the old search with the new
    // replacement.
    std::lock_guard lock(mutex_);
    search_ = search;
    replacement_ = replacement;
}

void SipRewriter::RewriteOutgoing(std::string& text) {
    std::lock_guard lock(mutex_);
    if (!search_.empty()) {
        ReplaceAll(text, search_, replacement_);
    }
}

bool SipRewriter::FilterIncoming(char* /*buffer*/, int32_t& /*length*/,
                                 std::string& /*source_address*/, int& /*source_port*/) {
    return false;
}

bool SipRewriter::SendOutgoing(std::string& /*text*/, int /*socket*/,
                               const std::string& /*address*/, int /*port*/) {
    return false;
}

}  // namespace torvex
