#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "transfer/wb_session.h"

namespace torvex {

namespace test {
class AppCoreProbe;
}

// The whiteboard sessions of a session, by key. The whiteboard windows read them on the
// user-interface thread while the worker answers the peers, so one lock guards the map and any
// thread may call these.
//
// Lock order: a caller may hold the contact lock when it calls in (the peer messages look a
// session up under it); the table takes no other lock while it holds its own, so its lock always
// comes last.
class WhiteboardTable {
public:
    WhiteboardTable() = default;

    WhiteboardTable(const WhiteboardTable&) = delete;
    WhiteboardTable& operator=(const WhiteboardTable&) = delete;

    // Ends every session.
    void Reset();

    // The key of the session held with that contact (CID, exact); empty when none.
    std::string FindKey(std::string_view cid) const;
    // The session of the key, or null. Only whether there is one is safe to use: another thread
    // may end it as soon as this returns.
    WBSession* Find(std::string_view key);
    // The state of the session of the key; 0 when there is none.
    int32_t State(std::string_view key) const;
    // Sets the state of the session of the key when there is one; 4 marks it ended.
    void SetState(std::string_view key, int32_t state);

    // Ends the session of the key and tells its peer; nothing when there is none.
    void Reject(std::string_view key);
    // Invites the contact to a new session under the key.
    void Request(std::string_view key, const std::string& cid);
    // Invites the peer of an ended session again.
    void Reinvite(std::string_view key);

private:
    // Tests set up the sessions the peers' messages would open.
    friend class test::AppCoreProbe;

    mutable std::mutex lock_;
    std::map<std::string, std::unique_ptr<WBSession>> sessions_;
};

}  // namespace torvex
