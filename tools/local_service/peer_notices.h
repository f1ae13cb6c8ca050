#pragma once

#include <cstdint>
#include <string>

#include "tools/local_service/operations.h"

namespace torvex::local_service {

// Queues a contact-request notice (a NOTIFY with the document as its body) for another user,
// sent by the service in `from`'s name once the operation is committed. The users' programs tell
// each other too, but what they say of the service's state is only a hint to the receiver: the
// service's own notice, stamped under the key that only the receiving session holds, with a
// number of that session's own (net/service_notice.h), is what changes the receiver's lists. The
// NOTIFY comes from the SIP relay; its From names the relay's endpoint, so the receiver's answer
// goes there (and ends there) instead of to `from`. Nothing is queued while the receiver is
// offline or hidden: the request waits in the lists of its next sign-in or refresh.
void QueuePeerNotice(Call& call, const Account& from, int64_t to, const std::string& document);

// The next number of a session's notices from the service; its account's session must exist.
uint64_t NextNoticeNumber(Database& db, int64_t account);

}  // namespace torvex::local_service
