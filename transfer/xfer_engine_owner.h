#pragma once

#include <cstdint>

namespace torvex {

// What the transfer engines tell their owner.
enum XferEngineEvent : int32_t {
    XFER_EVT_STARTED = 0,       // sender: the data phase begins
    XFER_EVT_SETUP_FAILED = 1,  // sender: Start failed, or the engine failed with no host event
    XFER_EVT_SENT = 2,          // sender: ends done
    XFER_EVT_HOST_TIMEOUT = 3,  // sender: a host never registered or stopped answering
    XFER_EVT_HOST_ABORTED = 4,  // sender: a host sent XFER_ABORT
    XFER_EVT_HOST_DONE = 5,     // sender: at the end of the data phase, per finished host
    XFER_EVT_RECEIVING = 6,     // receiver: the first data packet arrived
    XFER_EVT_RECEIVE_FAILED = 7,
    XFER_EVT_RECEIVED = 8,
};

// The owner of a transfer engine. Events arrive on the engine's thread (on the caller's thread
// when a Start fails); the owner only hands them on and does no work there.
class XferEngineOwner {
public:
    virtual ~XferEngineOwner() = default;
    virtual void OnEngineEvent(int32_t code) = 0;
};

}  // namespace torvex
