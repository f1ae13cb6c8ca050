#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// The state of one line of the call window (the window's own numbers, not the engine's).
enum CallLineState : int32_t {
    LINE_IDLE = -1,
    LINE_ACTIVE = 0,   // connected, or the user's own conference running
    LINE_ON_HOLD = 1,  // held
    LINE_CALLING = 3,  // placed, not yet connected
};

// One line of the call window; an empty key means the line is free.
struct CallLine {
    std::string key;
    CallLineState state = LINE_IDLE;
    std::string display_name;
    bool held = false;
    bool peer_holds = false;  // the other party holds the call: the user hears its hold music
    bool muted = false;
    std::string party;  // the other party's CID, or the dialled number
    bool conference_host = false;
    bool conference_member = false;
    bool secure = true;  // an enciphered call between users
    std::vector<std::string> participants;
    bool recording = false;
    bool recording_paused = false;
    bool telephone = false;
};

// The two lines of the call window and what the window asks of them.
class CallLines {
public:
    static constexpr int32_t kCount = 2;

    CallLine& operator[](int32_t index) { return lines_[static_cast<size_t>(index)]; }
    const CallLine& operator[](int32_t index) const { return lines_[static_cast<size_t>(index)]; }

    bool AnyActiveOrHeld() const { return Any(LINE_ACTIVE, LINE_ON_HOLD); }
    bool AnyActiveOrCalling() const { return Any(LINE_ACTIVE, LINE_CALLING); }
    bool AnyActive() const { return Any(LINE_ACTIVE, LINE_ACTIVE); }
    bool AnyCalling() const { return Any(LINE_CALLING, LINE_CALLING); }
    // Some line that is active, held or calling goes to a telephone number.
    bool HasTelephoneLine() const;
    // Neither a call nor the user's conference (which has no key) holds the line.
    bool IsFree(int32_t index) const {
        const CallLine& line = lines_[static_cast<size_t>(index)];
        return line.key.empty() && line.state == LINE_IDLE;
    }
    // The first free line, or -1.
    int32_t FindFree() const;
    // The first line with exactly that key, or -1; -1 for no key.
    int32_t FindByKey(const std::string& key) const;
    // The line of the conference the user holds, which has no key; -1 when none.
    int32_t FindConferenceHost() const;
    // Back to the idle values.
    void Reset(int32_t index) { lines_[static_cast<size_t>(index)] = CallLine{}; }

private:
    bool Any(CallLineState one, CallLineState other) const;

    std::array<CallLine, kCount> lines_{};
};

}  // namespace torvex
