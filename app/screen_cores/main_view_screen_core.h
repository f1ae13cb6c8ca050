/*
 * Declares the adapter between the contact list and the rest of the program, as an implementation
 * of MainViewCore. The list asks questions, sends requests and opens windows through it without
 * knowing which subsystem answers. It owns one thing, the sign-in thread, whose lifetime shapes
 * the use of StartSignIn and the destructor; what it reaches otherwise belongs to others. Its
 * checks and its actions are separate calls, and the caller has to put them in order.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/subsystem_refs.h"
#include "presence/ui/main_view_screen.h"

namespace torvex {

class AppCore;
// Incomplete in this header although a unique_ptr to it is held below. That works because the
// destructor is defined in the source file, which includes the full type; a defaulted destructor
// written inline here would not compile for users of this header.
class SignInThread;
class WindowManager;
namespace platform {
class UiToolkit;
}

// The contact list's view of the hub and of the window manager.
class MainViewScreenCore : public MainViewCore {
public:
    // All must outlive this.
    MainViewScreenCore(AppCore& core, WindowManager& windows, platform::UiToolkit& toolkit);
    // Waits for a sign-in thread still running.
    ~MainViewScreenCore() override;

    ContactBook::Reader ReadContacts() override;
    std::string GetSentRequestText(std::string_view rid) override;
    std::string GetRingTone(const std::string& login) override;
    // Gives back the contact book's own result code. AddGroup doesn't run this check and goes
    // straight to the service, so a caller that wants it must make it first. CheckAddContact and
    // AddContact are related in the same way.
    int32_t CheckAddGroup(std::string_view name) override;
    int32_t CheckAddContact(std::string_view login) override;

    bool IsHidden() override;
    bool HasTelephoneAccount() override;
    std::string Setting(SettingSlot slot) override;
    void SaveUserSettings(std::string_view name, std::string_view value) override;

    // Call it again only after the previous sign-in has reported, because it waits for the old
    // thread before starting the new one.
    void StartSignIn(const SignInRequest& request) override;
    // Leaves the sign-in thread object in place; it is joined later, by the next StartSignIn or by
    // the destructor.
    void SignOut() override;
    void NotifyPeersOfSignIn(int32_t presence) override;
    void LoadSoundEntry(int32_t entry, std::vector<uint8_t> sound) override;
    void AddGroup(const std::string& name) override;
    void RenameGroup(const std::string& old_name, const std::string& new_name) override;
    void ChangePassword(const std::string& old_password, const std::string& new_password) override;
    void AddContact(const std::string& login) override;
    void AcceptContact(const std::string& rid) override;
    void RejectContact(const std::string& rid) override;
    void CancelContactRequest(const std::string& rid) override;
    void SendSms(const std::string& cid, const std::string& text) override;
    void AddSipContact(const std::string& address, const std::string& account_id) override;
    void DeleteSipContact(const std::string& cid) override;

    void PostSignInState(int32_t state) override;
    void ShowScreen(const std::string& key) override;
    bool Notify(const std::string& name, uint32_t a, HeapText text) override;
    void OpenChat(const std::string& cid) override;
    void CallContact(const std::string& cid) override;
    void OpenLink(const std::string& url) override;

    std::vector<std::string> RecentNumbers() override;
    uint32_t TrackMenu(const std::vector<platform::MenuItem>& items, int x, int y,
                       platform::ChildWindow* owner) override;
    std::optional<std::string> ChooseFile(platform::ChildWindow* owner, const std::string& title,
                                          const platform::FileFilter& filter) override;
    bool HasCallInProgress() override;
    void SetRingTone(const std::string& login, const std::string& file) override;
    void MoveContactToGroup(const std::string& cid, const std::string& gid) override;
    void DeleteContact(const std::string& cid) override;
    void BlockContact(const std::string& cid) override;
    void UnblockContact(const std::string& cid) override;
    void DeleteGroup(const std::string& gid) override;
    // To be asked before SendFileToContact, which passes the file on without checking.
    bool CanStartFileTransfer() override;
    void SendFileToContact(const std::string& path, const std::string& cid) override;
    bool IsDesktopShareActive() override;
    // To be asked before RequestDesktopShare, which forwards the request without checking either
    // this or IsDesktopShareActive.
    bool CanShareDesktopWith(const std::string& cid) override;
    void RequestDesktopShare(const std::string& cid, int32_t type, int32_t mode) override;
    void ShowLeaveVoicemail(const std::string& cid) override;
    void ShowEmail(const std::string& aid) override;
    bool HasVideoSession() override;
    bool OpenVideoSession() override;
    void ShowVideoScreen(const std::string& cid) override;
    bool HasScreen(std::string_view key) override;
    void ShowWhiteboard(const std::string& cid) override;

    std::string WebSiteAddress() override;
    std::string TrafficMapAddress() override;
    std::string WeatherAddress() override;

private:
    AppCore& core_;
    SubsystemRefs desks_;
    WindowManager& windows_;
    platform::UiToolkit& toolkit_;
    // The sign-in started last, null before the first one. A finished thread stays here until it
    // is replaced or this object goes away.
    std::unique_ptr<SignInThread> sign_in_;
};

}  // namespace torvex
