/*
 * Ties the whiteboard windows to the hub's whiteboard sessions, with a session key naming both the
 * session and its window. Accepting acts on the hub and then refreshes the window at once. Ending
 * is split in two: the hub is told immediately, and the window is closed later, when the loop
 * delivers a message this object posted to itself.
 */
#include "app/screen_cores/whiteboard_screen_core.h"

#include <utility>

#include "core/app_core.h"
#include "shell/window_manager.h"

namespace torvex {

WhiteboardScreenCore::WhiteboardScreenCore(AppCore& core, WindowManager& windows,
                                           platform::Loop& loop)
    : desks_(core.Subsystems()), windows_(windows), window_(loop, *this) {}

WBSessionFacts WhiteboardScreenCore::SessionFacts(const std::string& key) {
    WBSessionFacts facts;
    const std::string peer = desks_.whiteboards.Peer(key);
    if (peer.empty()) {
        // Facts returned early keep found as the struct's default; only the full path below sets
        // it, once both the peer and the contact record are known.
        return facts;
    }
    const std::unique_ptr<ContactRecord> contact = desks_.contacts.CopyContactByCid(peer);
    if (contact == nullptr) {
        return facts;
    }
    facts.found = true;
    facts.first_name = contact->first_name;
    facts.last_name = contact->last_name;
    facts.display_name = contact->display_name;
    facts.picture_file = contact->picture_path;
    facts.picture_id = contact->picture_id;
    // Read by a separate call after the contact lookup, so it is the state at this moment and not
    // at the time the peer was found.
    facts.state = desks_.whiteboards.State(key);
    return facts;
}

void WhiteboardScreenCore::AcceptSession(const std::string& key) {
    desks_.whiteboards.Accept(key);
    windows_.RefreshWhiteboard(key);
}

void WhiteboardScreenCore::EndSession(const std::string& key) {
    desks_.whiteboards.Reject(key);
    // The message owns its own copy of the key, because the caller's string may be gone by the
    // time the loop delivers it.
    platform::PostMessage(window_.Handle(), kCloseMessage, 0, 0,
                          platform::Payload(std::make_unique<std::string>(key)));
}

void WhiteboardScreenCore::SendData(const std::string& key, std::string_view data,
                                    uint32_t length) {
    // The peer is looked up again for each send, so the caller needs to know only the session key.
    desks_.whiteboards.SendData(key, desks_.whiteboards.Peer(key), data, length);
}

void WhiteboardScreenCore::OnMessage(platform::Message& message) {
    if (message.id != kCloseMessage) {
        return;
    }
    // Take moves the key out of the message, and it is freed at the end of this block; a message
    // without a string payload closes nothing.
    if (const std::unique_ptr<std::string> key = message.payload.Take<std::string>()) {
        windows_.CloseWhiteboard(*key);
    }
}

}  // namespace torvex
