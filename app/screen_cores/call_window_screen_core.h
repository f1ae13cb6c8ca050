/*
 * Declares the adapter through which the call window reaches the rest of the program. It
 * implements the interface that the call UI defines, so the UI code needs no knowledge of the
 * core, the window manager or the picker. It owns none of these and holds only references, and a
 * call is followed from one method to the next by its key alone.
 */
#pragma once

#include <optional>
#include <string>

#include "calls/ui/call_screen_core.h"
#include "core/subsystem_refs.h"

namespace torvex {

// Forward declarations are enough here, since these classes appear only as references; the source
// file includes the full headers.
class AppCore;
class ContactPicker;
class WindowManager;

// The call window's view of the hub, of its call engine, of the window manager and of the
// contact picker.
class CallWindowScreenCore : public CallScreenCore {
public:
    // All must outlive this.
    CallWindowScreenCore(AppCore& core, WindowManager& windows, ContactPicker& picker);

    ContactBook::Reader ReadContacts() override;
    std::string OwnLogin() override;

    // key is an out-parameter, as it is in the PSTN and SIP variants; the result says whether the
    // engine took the call.
    bool CallContact(std::string& key, const std::string& cid) override;
    void AnswerCall(const std::string& key, bool conference) override;
    void RejectCall(const std::string& key) override;
    void EndCall(const std::string& key) override;
    bool HoldCall(const std::string& key) override;
    bool ResumeCall(const std::string& key) override;
    bool MuteCall(const std::string& key) override;
    bool UnmuteCall(const std::string& key) override;
    bool HasCallWith(const std::string& cid) override;
    bool HoldsConference() override;
    bool StartConference(const std::vector<std::string>& cids) override;
    void EndConference() override;

    bool CallPstnNumber(std::string& key, const std::string& number) override;
    bool CallSipContact(std::string& key, const std::string& cid,
                        const std::string& provider_id) override;
    void SendDtmf(const std::string& key, char key_char) override;
    std::string TelephoneAccount() override;
    bool TelephoneRegistered() override;
    // False as long as the balance is unknown, so a missing answer does not count as an empty
    // account.
    bool OutOfCredit() override;
    std::string BalanceText() override;
    // Empty when the core has no web site page to offer.
    std::string FundsPage() override;
    void RequestBalance() override;

    bool IsCallRecording() override;
    bool IsRecordingVoicemail() override;
    bool StartCallRecording(bool conference, const std::string& key) override;
    void StopCallRecording(bool conference, const std::string& key) override;
    void PauseCallRecording(bool pause) override;

    int GetSpeakerVolume() override;
    int GetMicVolume() override;
    void SetSpeakerVolume(int volume) override;
    void SetMicVolume(int volume) override;

    std::string LastCalled() override;
    std::vector<std::string> RecentNumbers() override;
    void SetLastCalled(const std::string& target) override;
    bool IsCallable(const std::string& target) override;

    void PauseVoiceCommands() override;
    void ResumeVoiceCommands() override;

    void ShowCallScreen(uint32_t line, const std::string& cid) override;
    void ShowScreen(const std::string& key) override;
    // Gives at most one contact, or nullopt when nothing was chosen.
    std::optional<std::string> PickContactToCall(platform::ChildWindow* parent) override;

private:
    AppCore& core_;
    // Held by value, which is why its header is included above; it is initialised from the
    // constructor's core argument.
    SubsystemRefs desks_;
    WindowManager& windows_;
    ContactPicker& picker_;
};

}  // namespace torvex
