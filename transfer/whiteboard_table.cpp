#include "transfer/whiteboard_table.h"

namespace torvex {

void WhiteboardTable::Reset() {
    std::lock_guard lock(lock_);
    sessions_.clear();
}

std::string WhiteboardTable::FindKey(std::string_view cid) const {
    std::lock_guard lock(lock_);
    for (const auto& [key, session] : sessions_) {
        if (session->peer == cid) {
            return key;
        }
    }
    return {};
}

WBSession* WhiteboardTable::Find(std::string_view key) {
    std::lock_guard lock(lock_);
    const auto found = sessions_.find(std::string(key));
    return found == sessions_.end() ? nullptr : found->second.get();
}

int32_t WhiteboardTable::State(std::string_view key) const {
    std::lock_guard lock(lock_);
    const auto found = sessions_.find(std::string(key));
    return found == sessions_.end() ? 0 : found->second->state;
}

void WhiteboardTable::SetState(std::string_view key, int32_t state) {
    std::lock_guard lock(lock_);
    if (const auto found = sessions_.find(std::string(key)); found != sessions_.end()) {
        found->second->state = state;
    }
}

void WhiteboardTable::Reject(std::string_view key) {
    // TODO(scaffold): the rejection goes to the former peer with the whiteboard's own issue.
    std::lock_guard lock(lock_);
    sessions_.erase(std::string(key));
}

void WhiteboardTable::Request(std::string_view /*key*/, const std::string& /*cid*/) {
    // TODO(scaffold): the request document and its session come with the whiteboard's own issue.
}

void WhiteboardTable::Reinvite(std::string_view /*key*/) {
    // TODO(scaffold): the re-invitation document comes with the whiteboard's own issue.
}

}  // namespace torvex
