#include "deskshare/share_desk.h"

#include <utility>

#include "core/commands/command_codes.h"

namespace torvex {

void ShareDesk::Reset() {
    std::unique_ptr<DSSession> session;
    {
        std::lock_guard lock(lock_);
        session = std::move(session_);
    }
    if (session) {
        session->Stop();
    }
}

bool ShareDesk::IsActive() const {
    std::lock_guard lock(lock_);
    return session_ != nullptr;
}

// TODO(scaffold): the desktop-sharing requests come with their own issue; until then no contact
// can be reached for sharing.
bool ShareDesk::CanShareWith(const std::string& /*cid*/) {
    return false;
}
void ShareDesk::Request(const std::string& /*cid*/, int32_t /*type*/, int32_t /*mode*/) {}

void ShareDesk::PostStop() {
    host_.Post(std::make_unique<CoreCommand>(CMD_STOP_DESKTOP_SHARE));
}

void ShareDesk::StopWithPeer(const std::string& /*cid*/) {
    // TODO(scaffold): the desktop sharing's own issue ends a session with the contact here.
}

void ShareDesk::Abort() {
    // TODO(scaffold): the desktop share's issue ends its session here.
}

}  // namespace torvex
