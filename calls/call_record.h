#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "calls/media_endpoint.h"
#include "foundation/contact_records.h"
#include "foundation/date_time.h"
#include "net/media_relay_endpoint.h"

namespace torvex {

// How the log and the window name the other party of a call through the provider: the caller
// or SIP address, an at sign and the provider's domain; the SIP contact's CID when there is one,
// and the address to dial.
struct ProviderParty {
    std::string account;
    std::string text;
    std::string cid;
    std::string dial;
};

// The state of a call; no other value is ever stored.
enum CallState : int32_t {
    CALL_STATE_PENDING = 1,    // placed and not answered yet, or ringing here
    CALL_STATE_CONNECTED = 2,  // media running
    CALL_STATE_ON_HOLD = 3,    // the peer hears the hold music
};

// One call of the user, of whatever kind. The calls lock guards every field.
struct CallRecord {
    CallRecord() = default;
    ~CallRecord() {
        if (relay) {
            relay->Stop();
        }
    }

    CallRecord(const CallRecord&) = delete;
    CallRecord& operator=(const CallRecord&) = delete;

    std::string key;                      // the table's key
    std::unique_ptr<ContactRecord> peer;  // a copy of the peer contact; null for provider calls
    int32_t peer_path = 0;                // PEER_PATH_PRIVATE or PEER_PATH_PUBLIC
    CallMedia media;                      // both ends and the engine's channel
    std::string own_local_ip;             // the user's facts when the call was made
    uint32_t own_sip_port = 0;
    std::string own_nat_ip;
    uint32_t own_nat_port = 0;
    std::string own_login;
    std::string message_key;  // what the peer's messages of this call carry
    CallState state = CALL_STATE_PENDING;
    uint8_t mapped = 0;        // the public port was learned by STUN
    uint8_t call_waiting = 0;  // rang while another call was connected
    uint8_t muted = 0;
    std::string peer_id;  // the contact's CID; the number or SIP address of a provider call
    // Seconds since 1970 when the record was made; the duration once the call ended.
    int64_t start_seconds = 0;
    uint8_t conference_leg = 0;
    std::string kind;  // the provider account of a provider call; empty between users
    uint8_t incoming = 1;
    uint8_t relayed = 0;
    std::unique_ptr<MediaRelayEndpoint> relay;
    DateTime call_time;  // UTC: made, then connected
    uint8_t recorded = 0;
    std::string recording_file;
    uint8_t provider_call = 0;  // an outgoing telephone call: survives the end of all calls
    uint8_t keep = 0;           // survives the end of all calls like a provider call
    std::string party_text;     // a call through the provider: how the log names the far end
};

}  // namespace torvex
