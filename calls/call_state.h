#pragma once

#include <string>

namespace torvex {

// TODO(scaffold): the records of calls, video sessions, voicemail and call logs. Their own issue
// replaces these; the core's sign-in and reset only empty them.
struct CallRecord {
    std::string call_id;
};
struct VideoSessionState {
    std::string peer;
};
struct VoicemailEntry {
    std::string id;
    std::string time;  // local time text
    bool heard = false;
    std::string subject;
    std::string sender_aid;  // empty when the sender is not a contact
};
struct CallLogEntry {
    std::string id;
};

}  // namespace torvex
