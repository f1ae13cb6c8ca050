/*
 * Hands the whiteboard table's messages to the hub's peer queue, moving the body along.
 */
#include "core/hosts/whiteboard_table_host.h"

#include <utility>

#include "core/app_core.h"

namespace torvex {

void WhiteboardTableHost::QueuePeerMessage(const std::string& cid, std::string body) {
    hub_.QueuePeerMessage(cid, std::move(body));
}

}  // namespace torvex
