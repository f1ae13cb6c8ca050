// The call window's commands: the words of its links, the dial pad and the keyboard.

#include <algorithm>
#include <charconv>
#include <optional>

#include "calls/ui/call_screen.h"

namespace torvex {
namespace {

constexpr int32_t kCannotCallId = 10065;
constexpr int32_t kRecordingBusyId = 10066;
constexpr int32_t kConferenceBusyId = 10067;
constexpr int32_t kHoldFirstId = 10068;
constexpr int32_t kSwitchHoldFirstId = 10069;
constexpr int32_t kVoicemailBusyId = 10070;
constexpr int32_t kMakeCallFailedId = 10075;
constexpr int32_t kEmergencyId = 10307;

// The whole text must be a number: from_chars fails on an empty string, a leading space or plus
// sign, and a value too large for int32_t, and the end check turns away trailing text such as
// "3x". OnLink replaces a failure with 0 for a line and -1 for a meter row, which LineButton and
// Level both reject as out of range.
std::optional<int32_t> ReadNumber(std::string_view text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool IsEmergencyNumber(const std::string& number) {
    return number == "911" || number == "1911" || number == "001911" || number == "00911";
}

// Tests whole words first, then prefixes ending in a colon, and hands the rest of the link to one
// command. A false result tells the caller that the word is none of this page's.
bool CallScreen::OnLink(const std::string& href) {
    // The optional tells "prefix absent" from "prefix present with nothing after it". A bare "RJ:"
    // gives an empty string, which still counts as a match, so the tests that ignore the value
    // work without an argument.
    const auto argument = [&href](std::string_view word) -> std::optional<std::string> {
        if (!href.starts_with(word)) {
            return std::nullopt;
        }
        return href.substr(word.size());
    };
    if (href == "PHONEBOOK" || href == "DIRECTORY") {
        core_.ShowScreen("PHONEBOOK");
    } else if (href == "LOGS") {
        core_.ShowScreen("CALLLOGS");
    } else if (href == "DIAL") {
        Dial(false);
    } else if (href.size() == 4 && href.starts_with("PAD") &&
               std::string_view("0123456789*#").find(href[3]) != std::string_view::npos) {
        // Goes through DialKey like a keyboard key, so a click on the pad also becomes a tone
        // during a telephone call.
        DialKey(href[3]);
    } else if (href == "GETBAL") {
        core_.RequestBalance();
    } else if (href.starts_with("PA:") || href.starts_with("RS:") || href.starts_with("RC:") ||
               href.starts_with("SR:")) {
        Recording(std::string_view(href).substr(0, 3), href.substr(3));
    } else if (argument("RE:")) {
        Redial();
    } else if (const auto line = argument("LI:")) {
        LineButton(ReadNumber(*line).value_or(0));
    } else if (const auto row = argument("S:")) {
        Level(true, ReadNumber(*row).value_or(-1));
    } else if (const auto row = argument("M:")) {
        Level(false, ReadNumber(*row).value_or(-1));
    } else if (const auto data = argument("AC:")) {
        Accept(*data);
    } else if (argument("RJ:")) {
        Reject();
    } else if (argument("E:")) {
        EndCurrent();
    } else if (href.starts_with("OH:") || href.starts_with("HO:") || href.starts_with("MU:") ||
               href.starts_with("UM:")) {
        ChangeCurrent(std::string_view(href).substr(0, 3));
    } else {
        return false;
    }
    return true;
}

// Finds the line by key, then keeps its two recording flags in step with the engine for the page
// to show. A key that no line holds, as after the call has ended, changes nothing.
void CallScreen::Recording(std::string_view word, const std::string& key) {
    // The user's own conference is the line without a key.
    const int32_t index = key.empty() ? lines_.FindConferenceHost() : lines_.FindByKey(key);
    if (index < 0) {
        return;
    }
    CallLine& line = lines_[index];
    if (word == "PA:" || word == "RS:") {
        line.recording_paused = word == "PA:";
        core_.PauseCallRecording(line.recording_paused);
    } else if (word == "RC:") {
        // The engine records one call at a time, so a second start is refused before this line's
        // flag is touched; otherwise the flag of a line already recording could be overwritten.
        if (core_.IsCallRecording()) {
            ShowWarning(kRecordingBusyId);
            return;
        }
        // A recording the engine refuses sets no flag.
        line.recording = core_.StartCallRecording(line.conference_host, key);
    } else {
        line.recording = false;
        line.recording_paused = false;
        core_.StopCallRecording(line.conference_host, key);
    }
    Render();
}

// Tries the last party as a contact first, by way of the window manager with 0 for any line, and
// falls back to Dial for a number. Without a last party it does nothing.
void CallScreen::Redial() {
    const std::string target = core_.LastCalled();
    if (target.empty()) {
        return;
    }
    if (core_.IsCallable(target)) {
        core_.ShowCallScreen(0, target);
        return;
    }
    // Only a number the user dialled is dialled again: a contact that cannot be called now is
    // never taken for a telephone number, which would cost a call to a stranger.
    bool contact = false;
    {
        // The reader holds the contact lock for its lifetime, so the inner block ends it before
        // the warning or the call below. Only the boolean leaves the block, no pointer into the
        // contact store.
        const ContactBook::Reader contacts = core_.ReadContacts();
        contact = contacts.FindContactByCid(target) != nullptr ||
                  contacts.FindSipContact(target) != nullptr;
    }
    const std::vector<std::string> dialled = core_.RecentNumbers();
    if (contact || std::find(dialled.begin(), dialled.end(), target) == dialled.end()) {
        ShowWarning(kCannotCallId);
        return;
    }
    dial_number_ = target;
    Dial(false);
}

// Takes the line number from 1, while lines_ and current_line_ count from 0. An idle line starts a
// call to a picked contact and a held line becomes the current one; a line in another state
// ignores the click.
void CallScreen::LineButton(int32_t number) {
    if (number < 1 || number > CallLines::kCount) {
        return;
    }
    if (core_.HoldsConference()) {
        ShowError(kConferenceBusyId);
        return;
    }
    const CallLine& line = lines_[number - 1];
    if (line.state == LINE_IDLE) {
        if (lines_.AnyActiveOrCalling()) {
            ShowError(kHoldFirstId);
            return;
        }
        // The picker's loop may close the call window, this screen with it.
        const LifeMark::Watch watch = LifeWatch();
        const std::optional<std::string> cid = core_.PickContactToCall(GetHostWindow());
        // Gone() has to be tested before any member is touched, since the screen may have been
        // destroyed while the picker was open. The values used here, number and cid, are locals. A
        // cancelled picker leaves the dial number as it was.
        if (!watch.Gone() && cid) {
            dial_number_.clear();
            Render();
            core_.ShowCallScreen(static_cast<uint32_t>(number), *cid);
        }
    } else if (line.state == LINE_ON_HOLD) {
        if (lines_.AnyActiveOrCalling()) {
            ShowError(kSwitchHoldFirstId);
            return;
        }
        // This only selects the line. The call stays on hold until a "HO:" link resumes it through
        // ChangeCurrent.
        current_line_ = number - 1;
        Render();
    }
}

void CallScreen::Level(bool speaker, int32_t row) {
    // Rows run from 0 to volume_rows_ - 1; the -1 that stands for an unreadable row ends here and
    // sets no volume.
    if (row < 0 || row >= volume_rows_) {
        return;
    }
    const int volume = (row + 2) * volume_scale_ / 100;
    if (speaker) {
        core_.SetSpeakerVolume(volume);
    } else {
        core_.SetMicVolume(volume);
    }
    Render();
}

void CallScreen::Accept(const std::string& data) {
    // Only the call that waits is answered, as the screen heard of it: a stale link, or a name
    // that holds the separator, changes nothing.
    if (!incoming_pending_ || data != incoming_accept_data_) {
        return;
    }
    // The waiting call moves to a local and the pending state is cleared before the engine is
    // called, so a second click on the same link finds nothing to accept.
    const Incoming call = std::move(incoming_);
    incoming_ = {};
    incoming_accept_data_.clear();
    incoming_pending_ = false;
    const int32_t index = lines_.FindFree();
    if (index < 0) {
        // With no free line the call is turned down rather than left ringing, because the page has
        // already forgotten it.
        core_.RejectCall(call.key);
        Render();
        return;
    }
    CallLine& line = lines_[index];
    // A fresh CallLine wipes what the previous call left, such as mute, hold or recording flags,
    // before the new fields are filled in.
    line = CallLine{};
    line.key = call.key;
    line.state = LINE_ACTIVE;
    line.party = call.cid;
    line.display_name = call.name;
    line.secure = !call.cid.empty();
    for (const std::string& participant : call.participants) {
        if (!participant.empty()) {
            line.participants.push_back(participant);
        }
    }
    // Participants decide whether this is a conference: one non-empty name is enough, while a list
    // of empty names leaves an ordinary call. AnswerCall receives this flag below, so it must be
    // set first.
    line.conference_member = !line.participants.empty();
    current_line_ = index;
    MakeTimer();
    StartLineTimer(index);
    core_.AnswerCall(call.key, line.conference_member);
    Render();
}

void CallScreen::Reject() {
    // Copied before incoming_ is cleared, because the engine needs the key afterwards.
    const std::string key = incoming_.key;
    incoming_ = {};
    incoming_accept_data_.clear();
    incoming_pending_ = false;
    core_.RejectCall(key);
    Render();
}

// Ends the current call at the engine first, while the line still holds its key and conference
// flag, then frees the line. The index is kept in a local because current_line_ goes back to -1
// before the line is reset.
void CallScreen::EndCurrent() {
    if (current_line_ < 0) {
        return;
    }
    const int32_t index = current_line_;
    if (lines_[index].conference_host) {
        core_.EndConference();
    } else {
        core_.EndCall(lines_[index].key);
    }
    current_line_ = -1;
    lines_.Reset(index);
    StopLineTimer(index);
    dial_number_.clear();
    Render();
}

// Each change goes to the engine first, and the line's fields follow only when it agrees. A
// refusal returns without redrawing, so the page keeps showing the state the call is really in.
void CallScreen::ChangeCurrent(std::string_view word) {
    if (current_line_ < 0) {
        return;
    }
    CallLine& line = lines_[current_line_];
    if (word == "OH:") {
        if (!core_.HoldCall(line.key)) {
            return;
        }
        line.state = LINE_ON_HOLD;
        line.held = true;
    } else if (word == "HO:") {
        // The held flag is set by "OH:" above. A line whose state is on hold without that flag is
        // not resumed from here.
        if (!line.held) {
            return;
        }
        if (core_.IsRecordingVoicemail()) {
            ShowError(kVoicemailBusyId);
            return;
        }
        if (!core_.ResumeCall(line.key)) {
            return;
        }
        line.state = LINE_ACTIVE;
        line.held = false;
        // A resumed call shows as unmuted, even if it was muted before the hold.
        line.muted = false;
    } else if (word == "MU:" || word == "UM:") {
        const bool mute = word == "MU:";
        if (!(mute ? core_.MuteCall(line.key) : core_.UnmuteCall(line.key))) {
            return;
        }
        line.muted = mute;
    }
    Render();
}

// The checks run from cheapest to last resort, and the engine is asked only when all have passed.
// The emergency warning leaves the number on the page; a refused call clears it unless
// keep_on_refusal is set; a placed or failed call clears it.
void CallScreen::Dial(bool keep_on_refusal) {
    if (dial_number_.empty()) {
        return;
    }
    if (IsEmergencyNumber(dial_number_)) {
        ShowWarning(kEmergencyId);
        return;
    }
    if (RefuseNewCall(nullptr, true, -1)) {
        if (!keep_on_refusal) {
            dial_number_.clear();
            Render();
        }
        return;
    }
    std::string key;
    if (core_.CallPstnNumber(key, dial_number_)) {
        // The number serves as both name and party and is passed by reference, so dial_number_ may
        // be cleared only after Placed has returned.
        Placed(lines_.FindFree(), key, dial_number_, dial_number_, true);
    } else {
        ShowError(kMakeCallFailedId);
    }
    dial_number_.clear();
    Render();
}

// A key has one of three fates: a tone into the current telephone call, nothing while another call
// runs or rings, or one more character on the number.
void CallScreen::DialKey(char key) {
    if (lines_.AnyActive() && current_line_ >= 0 && lines_[current_line_].telephone) {
        core_.SendDtmf(lines_[current_line_].key, key);
        return;
    }
    // Reached during a call between users too, which takes no tones; the key is dropped there
    // instead of building a number behind the call.
    if (lines_.AnyActiveOrCalling() || incoming_pending_) {
        return;
    }
    dial_number_ += key;
    Render();
}

void CallScreen::OnBackspaceKey() {
    // The empty test matters because pop_back on an empty string is undefined. While a line is
    // current the number is left alone.
    if (!dial_number_.empty() && current_line_ == -1) {
        dial_number_.pop_back();
        Render();
    }
}

}  // namespace torvex
