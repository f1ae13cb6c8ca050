#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "presence/ui/main_view_screen.h"

namespace torvex {

class AppCore;
class ScreenRegistry;
class SignInThread;
class WindowManager;
namespace platform {
class Opener;
}

// The contact list's view of AppCore and of the window manager.
class MainViewScreenCore : public MainViewCore {
public:
    // All must outlive this.
    MainViewScreenCore(AppCore& core, WindowManager& windows, platform::Opener& opener);
    // Waits for a sign-in thread still running.
    ~MainViewScreenCore() override;

    void LockContacts() override;
    void UnlockContacts() override;
    const ContactStore& Contacts() override;
    const ContactRecord* FindContactByCid(std::string_view cid) override;
    std::string GetSentRequestText(std::string_view rid) override;
    std::string GetRingTone(const std::string& login) override;
    int32_t CheckAddGroup(std::string_view name) override;
    int32_t CheckAddContact(std::string_view login) override;

    bool IsHidden() override;
    bool HasTelephoneAccount() override;
    std::string Setting(SettingSlot slot) override;
    void SaveUserSettings(std::string_view name, std::string_view value) override;

    void StartSignIn(const std::map<std::string, std::string>& fields) override;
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

    void PostSignInState(int32_t state) override;
    void ShowScreen(const std::string& key) override;
    bool Notify(const std::string& name, uint32_t a, HeapText text) override;
    void OpenChat(const std::string& cid) override;
    void CallContact(const std::string& cid) override;
    void OpenLink(const std::string& url) override;

    std::string WebSiteAddress() override;
    std::string TrafficMapAddress() override;
    std::string WeatherAddress() override;

private:
    AppCore& core_;
    WindowManager& windows_;
    platform::Opener& opener_;
    std::unique_ptr<SignInThread> sign_in_;
};

// Registers the "MAINVIEW" screen. The core, the manager and the opener must outlive the registry
// and its screens.
void RegisterMainViewScreen(ScreenRegistry& registry, AppCore& core, WindowManager& windows,
                            platform::Opener& opener, MainViewScreen::TemplateSource templates);

}  // namespace torvex
