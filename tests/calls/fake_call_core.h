#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calls/ui/call_screen.h"
#include "presence/contact_book.h"
#include "tests/presence/book_contacts.h"
#include "tests/support/fake_contact_book_host.h"

namespace torvex::test {

// The engine and the window manager as the screen sees them; every request is kept.
class FakeCallCore : public CallScreenCore {
public:
    FakeCallCore() {
        AddOnlineContact(book, "bob", "c-bob", "A-bob");
        ContactRecord& odd = AddOnlineContact(book, "eve", "c-eve", "A-eve");
        odd.first_name = "<b>Eve";
        odd.last_name = "& Co</b>";
        ContactRecord& bob = *book.Write().FindContactByCid("c-bob");
        bob.first_name = "Bob";
        bob.last_name = "Baker";
    }

    ContactBook::Reader ReadContacts() override { return book.Read(); }
    std::string OwnLogin() override { return "alice"; }
    bool CallContact(std::string& key, const std::string& cid) override {
        asked.push_back("call " + cid);
        key = "k-" + cid;
        return place_ok;
    }
    void AnswerCall(const std::string& key, bool conference) override {
        asked.push_back("answer " + key + (conference ? " conference" : ""));
    }
    void RejectCall(const std::string& key) override { asked.push_back("reject " + key); }
    void EndCall(const std::string& key) override { asked.push_back("end " + key); }
    bool HoldCall(const std::string& key) override { return Change("hold", key); }
    bool ResumeCall(const std::string& key) override { return Change("resume", key); }
    bool MuteCall(const std::string& key) override { return Change("mute", key); }
    bool UnmuteCall(const std::string& key) override { return Change("unmute", key); }
    bool HasCallWith(const std::string& cid) override { return cid == in_call_with; }
    bool HoldsConference() override { return conference; }
    bool StartConference(const std::vector<std::string>& cids) override {
        std::string list;
        for (const std::string& cid : cids) {
            list += " " + cid;
        }
        asked.push_back("conference" + list);
        conference = place_ok;
        return place_ok;
    }
    void EndConference() override {
        asked.push_back("end conference");
        conference = false;
    }
    bool CallPstnNumber(std::string& key, const std::string& number) override {
        asked.push_back("dial " + number);
        key = "k-" + number;
        return place_ok;
    }
    bool CallSipContact(std::string& key, const std::string& cid,
                        const std::string& provider_id) override {
        asked.push_back("call " + cid + " through " + provider_id);
        key = "k-" + cid;
        return place_ok;
    }
    void SendDtmf(const std::string& key, char c) override {
        asked.push_back("dtmf " + key + " " + c);
    }
    std::string TelephoneAccount() override { return telephone_account; }
    bool TelephoneRegistered() override { return telephone_registered; }
    bool OutOfCredit() override { return out_of_credit; }
    std::string BalanceText() override { return "0.00"; }
    std::string FundsPage() override { return funds_page; }
    void RequestBalance() override { asked.push_back("balance"); }
    bool IsCallRecording() override { return recording; }
    bool IsRecordingVoicemail() override { return voicemail; }
    bool StartCallRecording(bool conference, const std::string& key) override {
        asked.push_back(conference ? "record conference" : "record " + key);
        return true;
    }
    void StopCallRecording(bool conference, const std::string& key) override {
        asked.push_back(conference ? "stop recording conference" : "stop recording " + key);
    }
    void PauseCallRecording(bool pause) override {
        asked.push_back(pause ? "pause recording" : "resume recording");
    }
    int GetSpeakerVolume() override { return speaker; }
    int GetMicVolume() override { return -1; }
    void SetSpeakerVolume(int volume) override { speaker = volume; }
    void SetMicVolume(int volume) override { asked.push_back("mic " + std::to_string(volume)); }
    std::string LastCalled() override { return last_called; }
    std::vector<std::string> RecentNumbers() override { return recent_numbers; }
    void SetLastCalled(const std::string& target) override { last_called = target; }
    bool IsCallable(const std::string& target) override {
        return book.Read().FindContactByCid(target) != nullptr && target != offline;
    }
    void PauseVoiceCommands() override {}
    void ResumeVoiceCommands() override {}
    void ShowCallScreen(uint32_t line, const std::string& cid) override {
        asked.push_back("show call " + std::to_string(line) + " " + cid);
    }
    void ShowScreen(const std::string& key) override { asked.push_back("show " + key); }
    std::optional<std::string> PickContactToCall(platform::ChildWindow*) override {
        asked.push_back("pick");
        return "c-bob";
    }

    bool Change(const std::string& what, const std::string& key) {
        asked.push_back(what + " " + key);
        return change_ok;
    }

    ContactBook book{std::make_unique<FakeContactBookHost>()};
    bool place_ok = true;
    std::string telephone_account;
    bool telephone_registered = true;
    bool out_of_credit = false;
    bool conference = false;
    bool change_ok = true;
    bool recording = false;
    bool voicemail = false;
    std::string in_call_with;
    int speaker = -1;
    std::string last_called;
    std::string offline;  // a contact that cannot be called
    std::vector<std::string> recent_numbers;
    std::string funds_page = "https://site.test/account/buycredit.aspx?a=1&b=2";
    std::vector<std::string> asked;
};

}  // namespace torvex::test
