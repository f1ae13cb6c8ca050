/*
 * Gives the call window one interface over several parts of the program. Most requests go straight
 * to the call engine, which knows each call by its key; account and balance questions go to the
 * provider and service desks, and opening windows goes to the window manager. No call state is
 * kept here, so every answer is as fresh as the subsystem behind it. The few methods with logic of
 * their own judge the balance, build the funds page and narrow a contact choice to one.
 */
#include "app/screen_cores/call_window_screen_core.h"

#include <cstdlib>
#include <list>
#include <vector>

#include "core/app_core.h"
#include "shell/contact_picker.h"
#include "shell/window_manager.h"

namespace torvex {

// The subsystem references are taken from the core once, here. The core itself is kept as well,
// because the own profile, SIP calls, web pages and the callable check are asked of it directly.
CallWindowScreenCore::CallWindowScreenCore(AppCore& core, WindowManager& windows,
                                           ContactPicker& picker)
    : core_(core), desks_(core.Subsystems()), windows_(windows), picker_(picker) {}

ContactBook::Reader CallWindowScreenCore::ReadContacts() {
    return desks_.contacts.Read();
}

std::string CallWindowScreenCore::OwnLogin() {
    return core_.OwnProfile().login_id;
}

// The engine receives key by reference and can fill it in; the methods below that answer, hold,
// mute or end a call take such a key to say which call they mean.
bool CallWindowScreenCore::CallContact(std::string& key, const std::string& cid) {
    return desks_.calls.CallContact(key, cid);
}

void CallWindowScreenCore::AnswerCall(const std::string& key, bool conference) {
    desks_.calls.AnswerCall(key, conference);
}

void CallWindowScreenCore::RejectCall(const std::string& key) {
    desks_.calls.Reject(key);
}

void CallWindowScreenCore::EndCall(const std::string& key) {
    desks_.calls.HangUp(key);
}

bool CallWindowScreenCore::HoldCall(const std::string& key) {
    return desks_.calls.Hold(key);
}

bool CallWindowScreenCore::ResumeCall(const std::string& key) {
    return desks_.calls.Resume(key);
}

bool CallWindowScreenCore::MuteCall(const std::string& key) {
    return desks_.calls.Mute(key);
}

bool CallWindowScreenCore::UnmuteCall(const std::string& key) {
    return desks_.calls.Unmute(key);
}

bool CallWindowScreenCore::HasCallWith(const std::string& cid) {
    return desks_.calls.IsInCallWith(cid);
}

bool CallWindowScreenCore::HoldsConference() {
    return desks_.calls.HoldsConference();
}

bool CallWindowScreenCore::StartConference(const std::vector<std::string>& cids) {
    return desks_.calls.StartConference(cids);
}

void CallWindowScreenCore::EndConference() {
    desks_.calls.EndConference();
}

bool CallWindowScreenCore::CallPstnNumber(std::string& key, const std::string& number) {
    return desks_.calls.CallPstnNumber(key, number);
}

// Unlike the contact and PSTN calls, this one goes through the core and not straight to the call
// engine, as it also has a provider to deal with.
bool CallWindowScreenCore::CallSipContact(std::string& key, const std::string& cid,
                                          const std::string& provider_id) {
    return core_.CallSipContact(key, cid, provider_id);
}

void CallWindowScreenCore::SendDtmf(const std::string& key, char key_char) {
    desks_.calls.SendDtmf(key, key_char);
}

std::string CallWindowScreenCore::TelephoneAccount() {
    return desks_.provider_desk.TelephoneAccount();
}

bool CallWindowScreenCore::TelephoneRegistered() {
    return desks_.provider_desk.TelephoneRegistered();
}

bool CallWindowScreenCore::OutOfCredit() {
    // Nothing is known of a balance the provider has not answered yet.
    const std::string balance = desks_.service.CopyBalance();
    // The balance is text, so strtod reads its leading number: "2.50" gives 2.5 and is in credit,
    // while "0.00" and "-1.20" count as out of credit. The empty check must come first, because
    // strtod gives 0 for empty text and an unknown balance would then pass for a spent one.
    return !balance.empty() && std::strtod(balance.c_str(), nullptr) <= 0;
}

std::string CallWindowScreenCore::BalanceText() {
    return desks_.service.BalanceText();
}

// An empty page for the bare site means there is no site to build on, so the result is empty too
// and the caller can tell that there is no funds page to open.
std::string CallWindowScreenCore::FundsPage() {
    // The top band's Add Funds opens the same page.
    return core_.WebSitePage("").empty() ? std::string()
                                         : core_.WebSitePage("account/buycredit.aspx");
}

void CallWindowScreenCore::RequestBalance() {
    desks_.service.RequestBalance();
}

bool CallWindowScreenCore::IsCallRecording() {
    return desks_.calls.IsRecording();
}

// Voicemail recording belongs to another subsystem than call recording, so neither of the two
// answers covers the other.
bool CallWindowScreenCore::IsRecordingVoicemail() {
    return desks_.voicemails.IsRecording();
}

bool CallWindowScreenCore::StartCallRecording(bool conference, const std::string& key) {
    return desks_.calls.StartRecording(conference, key);
}

void CallWindowScreenCore::StopCallRecording(bool conference, const std::string& key) {
    desks_.calls.StopRecording(conference, key);
}

void CallWindowScreenCore::PauseCallRecording(bool pause) {
    desks_.calls.PauseRecording(pause);
}

int CallWindowScreenCore::GetSpeakerVolume() {
    return desks_.calls.SpeakerVolume();
}

int CallWindowScreenCore::GetMicVolume() {
    return desks_.calls.MicVolume();
}

void CallWindowScreenCore::SetSpeakerVolume(int volume) {
    desks_.calls.SetSpeakerVolume(volume);
}

void CallWindowScreenCore::SetMicVolume(int volume) {
    desks_.calls.SetMicVolume(volume);
}

std::string CallWindowScreenCore::LastCalled() {
    return desks_.calls.LastCalled();
}

std::vector<std::string> CallWindowScreenCore::RecentNumbers() {
    // The list is held in a local so that both iterators come from the same copy; the vector keeps
    // its order.
    const std::list<std::string> numbers = desks_.calls.LastNumbers();
    return {numbers.begin(), numbers.end()};
}

void CallWindowScreenCore::SetLastCalled(const std::string& target) {
    desks_.calls.SetLastCalled(target);
}

bool CallWindowScreenCore::IsCallable(const std::string& target) {
    return core_.CanCallParty(target);
}

void CallWindowScreenCore::PauseVoiceCommands() {
    desks_.voice_commands.PostPauseForCall();
}

void CallWindowScreenCore::ResumeVoiceCommands() {
    desks_.voice_commands.PostResume();
}

void CallWindowScreenCore::ShowCallScreen(uint32_t line, const std::string& cid) {
    windows_.ShowCallScreen(line, cid);
}

void CallWindowScreenCore::ShowScreen(const std::string& key) {
    windows_.ShowScreen(key, true);
}

std::optional<std::string> CallWindowScreenCore::PickContactToCall(platform::ChildWindow* parent) {
    // The picker can return several contacts but a call is placed to one, so only the first is
    // used: a choice of "a" and "b" gives "a". No choice and an empty choice both become nullopt,
    // which also keeps front() from being called on an empty vector.
    std::optional<std::vector<std::string>> chosen = picker_.Pick(PickerPurpose::kCall, parent);
    if (!chosen || chosen->empty()) {
        return std::nullopt;
    }
    return chosen->front();
}

}  // namespace torvex
