#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_command.h"

namespace torvex {

// What the provider user agent tells the core. Each command carries its own copies.

// A registration of the account started (state 1).
class ProviderStateCommand : public CoreCommand {
public:
    ProviderStateCommand(std::string account, int32_t state)
        : CoreCommand(CMD_PROVIDER_STATE), account_(std::move(account)), state_(state) {}

    const std::string& GetAccount() const { return account_; }
    int32_t GetState() const { return state_; }

private:
    std::string account_;
    int32_t state_;
};

// A registration of the account ended: success 1 registered, 0 not.
class PstnCallDroppedCommand : public CoreCommand {
public:
    PstnCallDroppedCommand(std::string account, int32_t success)
        : CoreCommand(CMD_PSTN_CALL_DROPPED), account_(std::move(account)), success_(success) {}

    const std::string& GetAccount() const { return account_; }
    int32_t GetSuccess() const { return success_; }

private:
    std::string account_;
    int32_t success_;
};

// A provider call's news that names only the call: failed (33), ended by the far end or the
// agent's stop (35), confirmed after early media (86).
class PstnCallCommand : public CoreCommand {
public:
    PstnCallCommand(uint32_t type, std::string call_id)
        : CoreCommand(type), call_id_(std::move(call_id)) {}

    const std::string& GetCallId() const { return call_id_; }

private:
    std::string call_id_;
};

// The far end's SDP for a call: the answer of its first 200 (34) or of a 183 (87).
class PstnCallSdpCommand : public CoreCommand {
public:
    PstnCallSdpCommand(uint32_t type, std::string call_id, std::string sdp)
        : CoreCommand(type), call_id_(std::move(call_id)), sdp_(std::move(sdp)) {}

    const std::string& GetCallId() const { return call_id_; }
    const std::string& GetSdp() const { return sdp_; }

private:
    std::string call_id_;
    std::string sdp_;
};

// A call from the provider rings: the account it came in on, the caller's user part and the
// offer.
class PstnIncomingCallCommand : public CoreCommand {
public:
    PstnIncomingCallCommand(std::string call_id, std::string account, std::string caller,
                            std::string sdp)
        : CoreCommand(CMD_PSTN_INCOMING_CALL),
          call_id_(std::move(call_id)),
          account_(std::move(account)),
          caller_(std::move(caller)),
          sdp_(std::move(sdp)) {}

    const std::string& GetCallId() const { return call_id_; }
    const std::string& GetAccount() const { return account_; }
    const std::string& GetCaller() const { return caller_; }
    const std::string& GetSdp() const { return sdp_; }

private:
    std::string call_id_;
    std::string account_;
    std::string caller_;
    std::string sdp_;
};

// The far end is busy (486); a failure of the call follows.
class PstnBusyCommand : public CoreCommand {
public:
    PstnBusyCommand() : CoreCommand(CMD_PSTN_BUSY) {}
};

}  // namespace torvex
