#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calls/ui/call_lines.h"
#include "calls/ui/call_screen_core.h"
#include "calls/ui/duration_display.h"
#include "shell/screen.h"

namespace torvex {

class CoreEvent;
namespace platform {
class Loop;
class UiToolkit;
}  // namespace platform

// The call window ("CALL"): two call lines, one of them shown in detail; the incoming call that
// waits to be accepted; the dial pad with the number it builds; the speaker and microphone
// meters; the balance; the last party called; and the call timer in segment digits over the
// page. It drives the call engine directly and hears of calls through its notifications. Every
// name on the page is escaped.
class CallScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Where the call timer sits over the page.
    static constexpr platform::Rect kTimerRect{10, 167, 90, 207};

    // All must outlive the screen.
    CallScreen(CallScreenCore& core, TemplateSource templates, platform::Loop& loop,
               platform::UiToolkit& toolkit);
    ~CallScreen() override;

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    void OnSubmit(const FormValues& fields) override;
    bool WantsScrollbars() override { return false; }
    bool CanClose() override { return !lines_.AnyActiveOrCalling(); }
    void OnDialKey(char key) override { DialKey(key); }
    void OnBackspaceKey() override;

    // One dial-pad key: into a telephone call as a tone, else onto the number while no call
    // runs or rings.
    void DialKey(char key);

    // For tests: the lines, the current line (-1 none), the number and the timer.
    const CallLines& Lines() const { return lines_; }
    int32_t CurrentLine() const { return current_line_; }
    const std::string& DialNumber() const { return dial_number_; }
    bool IncomingPending() const { return incoming_pending_; }
    DurationDisplay* Timer() const { return timer_.get(); }

private:
    // The call that waits to be accepted.
    struct Incoming {
        std::string key;
        std::string cid;
        std::string name;
        std::vector<std::string> participants;
    };

    // Page parts (call_screen.cpp).
    std::string Template(std::string_view name) const;
    void MakeTimer();
    std::string MeterRows(int volume, const char* target, const char* lit_image,
                          const char* unlit_image, int left_width, int right_width) const;
    std::string IncomingBlock() const;
    std::string LastCalledName() const;
    std::string PartyPicture(std::string& transparency, std::string& size) const;
    void StartLineTimer(int32_t line);
    void StopLineTimer(int32_t line);

    // Notifications (call_screen.cpp).
    void MakeCall(uint32_t line, const std::string& cid);
    // A call placed to the party shows on the line of that index as calling, and becomes the
    // current line and the party to redial.
    void Placed(int32_t index, const std::string& key, const std::string& name,
                const std::string& party, bool telephone);
    void CallPstn(const std::string& number);
    // The user's conference with the contacts of the list, on the first free line; its end.
    void StartConference(const std::vector<std::string>& cids);
    void ConferenceEnded();
    void NewCall(CoreEvent& event);
    void CallConnected(const std::string& key);
    void CallOnHold(const std::string& key);
    void CallEnded(const std::string& key);

    // Commands (call_screen_commands.cpp).
    void Recording(std::string_view word, const std::string& key);
    void Redial();
    void LineButton(int32_t number);
    void Level(bool speaker, int32_t row);
    void Accept(const std::string& data);
    void Reject();
    void EndCurrent();
    void ChangeCurrent(std::string_view word);
    // Places a telephone call to the dial number; with keep_on_refusal a refusal keeps the
    // number and the page as they were.
    void Dial(bool keep_on_refusal);
    // The message that says why a telephone call could not be placed.
    int32_t TelephoneRefusal();
    // The refusal of a new call (to that contact, when one is named; to a telephone number)
    // onto the line of that index, or onto any free line for -1, shown; false when none applies.
    bool RefuseNewCall(const std::string* cid, bool telephone, int32_t line);

    CallScreenCore& core_;
    TemplateSource templates_;
    platform::Loop& loop_;
    platform::UiToolkit& toolkit_;
    CallLines lines_;
    int32_t current_line_ = -1;
    bool incoming_pending_ = false;
    Incoming incoming_;
    std::string incoming_accept_data_;
    bool dial_requested_ = false;
    std::string dial_number_;
    int32_t volume_scale_ = 2833;
    int32_t volume_rows_ = 9;
    std::unique_ptr<DurationDisplay> timer_;
};

// The emergency numbers, which this program does not call.
bool IsEmergencyNumber(const std::string& number);

}  // namespace torvex
