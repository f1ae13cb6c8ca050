#include "net/notify_uat.h"

#include <mutex>

#include "net/peer_user_agent.h"
#include "net/sip_message.h"

namespace torvex {

bool NotifyUAT::Begin() {
    std::lock_guard lock(lock_);
    return owner_.BuildRequest("NOTIFY", address_, call_id_);
}

bool NotifyUAT::Process(const SipMessage& message) {
    std::lock_guard lock(lock_);
    if (message.IsRequest()) {
        return false;
    }
    // A provisional answer only says the peer is working on it; reachability waits for the final
    // one.
    int code = message.StatusCode();
    if (code < 200) {
        return false;
    }
    // Ended before the report goes out, so that whoever hears the report finds it gone.
    End();
    owner_.OnProbeAnswered(call_id_, code == 200 ? 0 : 1);
    return true;
}

void NotifyUAT::End() {
    ended_ = true;
    owner_.RemoveTransaction(call_id_);
}

}  // namespace torvex
