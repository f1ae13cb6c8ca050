#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "net/isbc.h"

namespace torvex {

// The provider agent's datagram hook: replaces one text in every outgoing datagram. The agent
// builds SDP bodies as plain text and lets this turn their content type into SDP on the wire.
// Received datagrams pass untouched.
class SipRewriter : public ISBC {
public:
    SipRewriter() { SetMode(SBC_MODE_REWRITE); }

    // An empty search text rewrites nothing.
    void SetReplacement(const std::string& search, const std::string& replacement);

    void RewriteOutgoing(std::string& text) override;
    bool FilterIncoming(char* buffer, int32_t& length, std::string& source_address,
                        int& source_port) override;
    bool SendOutgoing(std::string& text, int socket, const std::string& address, int port) override;

private:
    std::mutex mutex_;
    std::string search_;
    std::string replacement_;
};

}  // namespace torvex
