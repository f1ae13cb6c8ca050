#include "core/app_core.h"

namespace torvex {

// The whiteboard sessions are guarded by the contact lock until they have a class of their own.

void AppCore::FindWBSessionKey(std::string_view cid, std::string& key) {
    const ContactBook::Writer guard = contacts_.Write();
    key.clear();
    for (const auto& [session_key, session] : wb_sessions_) {
        if (session->peer == cid) {
            key = session_key;
            return;
        }
    }
}

void AppCore::SetWBSessionState(std::string_view key, int32_t state) {
    const ContactBook::Writer guard = contacts_.Write();
    if (const auto found = wb_sessions_.find(std::string(key)); found != wb_sessions_.end()) {
        found->second->state = state;
    }
}

void AppCore::SendWBReject(std::string_view key) {
    const ContactBook::Writer guard = contacts_.Write();
    // TODO(scaffold): the rejection goes to the former peer with the whiteboard's own issue.
    wb_sessions_.erase(std::string(key));
}

int32_t AppCore::GetWBSessionState(std::string_view key) {
    const ContactBook::Writer guard = contacts_.Write();
    const WBSession* session = FindWBSession(key);
    return session != nullptr ? session->state : 0;
}

void AppCore::SendWBRequest(std::string_view /*key*/, const std::string& /*cid*/) {
    // TODO(scaffold): the request document and its session come with the whiteboard's own issue.
}

void AppCore::SendWBReinvite(std::string_view /*key*/) {
    // TODO(scaffold): the re-invitation document comes with the whiteboard's own issue.
}

WBSession* AppCore::FindWBSession(std::string_view key) {
    const auto found = wb_sessions_.find(std::string(key));
    return found == wb_sessions_.end() ? nullptr : found->second.get();
}

}  // namespace torvex
