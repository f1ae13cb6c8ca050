#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "presence/contact_book.h"

namespace torvex {

namespace platform {
class ChildWindow;
}

// What the call window asks of the core, of its call engine and of the window manager.
// CallWindowScreenCore (app/screen_cores/) answers it for the program. User-interface thread.
class CallScreenCore {
public:
    virtual ~CallScreenCore() = default;

    // The contact store for reading, with the contact lock held until the guard goes.
    [[nodiscard]] virtual ContactBook::Reader ReadContacts() = 0;
    virtual std::string OwnLogin() = 0;

    // The calls between users. Placing: false, and no call, when it cannot be placed; key
    // receives the call's key. The changes: true when the call was in the state the change needs.
    virtual bool CallContact(std::string& key, const std::string& cid) = 0;
    virtual void AnswerCall(const std::string& key, bool conference) = 0;
    virtual void RejectCall(const std::string& key) = 0;
    virtual void EndCall(const std::string& key) = 0;
    virtual bool HoldCall(const std::string& key) = 0;
    virtual bool ResumeCall(const std::string& key) = 0;
    virtual bool MuteCall(const std::string& key) = 0;
    virtual bool UnmuteCall(const std::string& key) = 0;
    virtual bool HasCallWith(const std::string& cid) = 0;
    // The user's own conference: whether it runs, its start with the contacts of the list (false
    // when no invitation went out) and its end.
    virtual bool HoldsConference() = 0;
    virtual bool StartConference(const std::vector<std::string>& cids) = 0;
    virtual void EndConference() = 0;

    // Telephone numbers and SIP contacts (through the provider account provider_id): placing,
    // and a dial-pad key into such a call.
    virtual bool CallPstnNumber(std::string& key, const std::string& number) = 0;
    virtual bool CallSipContact(std::string& key, const std::string& cid,
                                const std::string& provider_id) = 0;
    virtual void SendDtmf(const std::string& key, char key_char) = 0;
    // The user's telephone account; empty without one. The balance as the page shows it.
    virtual std::string TelephoneAccount() = 0;
    // The telephone account is registered with its provider; the provider answered with a
    // balance of no credit.
    virtual bool TelephoneRegistered() = 0;
    virtual bool OutOfCredit() = 0;
    virtual std::string BalanceText() = 0;
    // The web page where the user buys credit; empty when the configuration names none.
    virtual std::string FundsPage() = 0;
    // Asks the service for the balance; the answer comes as "PSTNACCOUNTBALANCE".
    virtual void RequestBalance() = 0;

    // Recording (one at a time), and the voicemail that the audio player records.
    virtual bool IsCallRecording() = 0;
    virtual bool IsRecordingVoicemail() = 0;
    virtual bool StartCallRecording(bool conference, const std::string& key) = 0;
    virtual void StopCallRecording(bool conference, const std::string& key) = 0;
    virtual void PauseCallRecording(bool pause) = 0;

    // 0-255, or -1 without a media manager.
    virtual int GetSpeakerVolume() = 0;
    virtual int GetMicVolume() = 0;
    virtual void SetSpeakerVolume(int volume) = 0;
    virtual void SetMicVolume(int volume) = 0;

    // The party the user called last: a contact's CID or a dialled number.
    virtual std::string LastCalled() = 0;
    // The telephone numbers the user dialled through the provider, oldest first.
    virtual std::vector<std::string> RecentNumbers() = 0;
    virtual void SetLastCalled(const std::string& target) = 0;
    // A contact or provider contact that can be called.
    virtual bool IsCallable(const std::string& target) = 0;

    // Spoken commands pause while a call is placed or rings, and listen again after it.
    virtual void PauseVoiceCommands() = 0;
    virtual void ResumeVoiceCommands() = 0;

    // The window manager: the call window told to call the contact on line 1 or 2 (0: any
    // line), another screen shown, and the contact picker for a call (nothing when cancelled).
    virtual void ShowCallScreen(uint32_t line, const std::string& cid) = 0;
    virtual void ShowScreen(const std::string& key) = 0;
    virtual std::optional<std::string> PickContactToCall(platform::ChildWindow* parent) = 0;
};

}  // namespace torvex
