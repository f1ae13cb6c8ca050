#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/commands/core_command.h"
#include "deskshare/ds_session.h"

namespace torvex {

// The desktop sharing of a session: the one sharing session with a contact, from its request to
// its end, and the resource number the session hands to its window. The user interface asks
// whether a session runs while the worker ends it, so one lock guards the session; the session is
// stopped outside that lock, since it may wait for threads of its own.
class ShareDesk {
public:
    // What the desk needs of the core that owns it.
    class Host {
    public:
        virtual ~Host() = default;
        // Queues a command for the worker; false when no worker exists.
        virtual bool Post(std::unique_ptr<CoreCommand> command) = 0;
    };

    explicit ShareDesk(Host& host) : host_(host) {}

    ShareDesk(const ShareDesk&) = delete;
    ShareDesk& operator=(const ShareDesk&) = delete;

    // A start-up value, kept across sessions.
    void SetResourceId(uint32_t id) { resource_id_ = id; }
    uint32_t ResourceId() const { return resource_id_; }

    // Stops and deletes the session; nothing when none runs.
    void Reset();

    bool IsActive() const;
    bool CanShareWith(const std::string& cid);
    // type and mode as the sharing menu picks them.
    void Request(const std::string& cid, int32_t type, int32_t mode);
    // Queues the end of the session for the worker (CMD_STOP_DESKTOP_SHARE); nothing without a
    // worker.
    void PostStop();
    // Ends the session held with that contact.
    void StopWithPeer(const std::string& cid);
    // Ends the session at once, without telling the peer.
    void Abort();

private:
    Host& host_;
    uint32_t resource_id_ = 0;
    mutable std::mutex lock_;
    std::unique_ptr<DSSession> session_;
};

}  // namespace torvex
