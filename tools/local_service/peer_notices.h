#pragma once

#include <cstdint>
#include <string>

#include "tools/local_service/operations.h"

namespace torvex::local_service {

// Queues a contact-request notice (a NOTIFY with the document as its body) for another user,
// sent by the service in `from`'s name once the operation is committed. Users who are not
// contacts learn neither the other's address nor its account id, so the service tells them of
// each other's requests, cancellations and refusals itself. The NOTIFY comes from the SIP relay,
// stamped as the service's own; its From names the relay's endpoint, so the receiver's answer goes
// there (and ends there) instead of to `from`. Nothing is queued while the receiver is offline or
// hidden: the request waits in the lists of its next sign-in or refresh.
void QueuePeerNotice(Call& call, const Account& from, int64_t to, const std::string& document);

}  // namespace torvex::local_service
