#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/contact_store.h"
#include "core/foundation/settings.h"
#include "shell/duplicate_string.h"
#include "shell/screen.h"

namespace torvex {

// What the contact list asks of the core and of the windows. MainViewScreenCore
// (main_view_screen_factory.h) answers it for the program; tests stand in for it.
class MainViewCore {
public:
    virtual ~MainViewCore() = default;

    // --- The contact store: read only between LockContacts and UnlockContacts ---
    virtual void LockContacts() = 0;
    virtual void UnlockContacts() = 0;
    virtual const ContactStore& Contacts() = 0;
    // Exact CID; null when there is none.
    virtual const ContactRecord* FindContactByCid(std::string_view cid) = 0;
    // The LoginID of the sent invitation with that RID; empty when there is none. Locks.
    virtual std::string GetSentRequestText(std::string_view rid) = 0;
    // The ring tone chosen for the contact; empty when it has none.
    virtual std::string GetRingTone(const std::string& login) = 0;
    // Both lock: 0 fine, else the reason (see AppCore).
    virtual int32_t CheckAddGroup(std::string_view name) = 0;
    virtual int32_t CheckAddContact(std::string_view login) = 0;

    // --- The user ---
    virtual bool IsHidden() = 0;
    virtual bool HasTelephoneAccount() = 0;
    virtual std::string Setting(SettingSlot slot) = 0;
    virtual void SaveUserSettings(std::string_view name, std::string_view value) = 0;

    // --- Work queued for the core; the outcomes come back as notifications ---
    // Fields "uname", "password", "hidden".
    virtual void StartSignIn(const std::map<std::string, std::string>& fields) = 0;
    virtual void SignOut() = 0;
    virtual void NotifyPeersOfSignIn(int32_t presence) = 0;
    virtual void LoadSoundEntry(int32_t entry, std::vector<uint8_t> sound) = 0;
    virtual void AddGroup(const std::string& name) = 0;
    virtual void RenameGroup(const std::string& old_name, const std::string& new_name) = 0;
    virtual void ChangePassword(const std::string& old_password,
                                const std::string& new_password) = 0;
    virtual void AddContact(const std::string& login) = 0;
    virtual void AcceptContact(const std::string& rid) = 0;
    virtual void RejectContact(const std::string& rid) = 0;
    virtual void CancelContactRequest(const std::string& rid) = 0;
    virtual void SendSms(const std::string& cid, const std::string& text) = 0;

    // --- Windows ---
    virtual void PostSignInState(int32_t state) = 0;
    virtual void ShowScreen(const std::string& key) = 0;
    // False when nobody took it; the text is then freed here.
    virtual bool Notify(const std::string& name, uint32_t a, HeapText text) = 0;
    // The chat window with the contact opens or comes forward.
    virtual void OpenChat(const std::string& cid) = 0;
    // The call window opens and calls the contact.
    virtual void CallContact(const std::string& cid) = 0;
    // A web address in the user's browser.
    virtual void OpenLink(const std::string& url) = 0;

    // --- Addresses of outside pages, each ending in "/" ---
    virtual std::string WebSiteAddress() = 0;
    virtual std::string TrafficMapAddress() = 0;
    virtual std::string WeatherAddress() = 0;
};

enum MainPageMode : uint32_t {
    MAINPAGE_SIGNIN = 0,
    MAINPAGE_SIGNING_IN = 1,
    MAINPAGE_CONTACTS = 2,
    MAINPAGE_SIGNING_OUT = 3,
};

enum MainFormMode : uint32_t {
    MAINFORM_NONE = 0,
    MAINFORM_ADD_GROUP = 1,
    MAINFORM_RENAME_GROUP = 2,
    MAINFORM_CHANGE_PASSWORD = 3,
    MAINFORM_ADD_CONTACT = 4,
    MAINFORM_SEND_SMS = 5,
    MAINFORM_ADD_SIP_CONTACT = 6,
    MAINFORM_LIVE_TRAFFIC = 7,
    MAINFORM_WEATHER_FORECAST = 8,
};

// The contact pane of the main window ("MAINVIEW"): the sign-in form before sign-in, a progress
// page while signing in or out, then the contact view: invitations received, the groups with
// their contacts and presence, invitations sent, the quick-dial box, a banner while the user is
// hidden and at most one small form below the list. Every text from the service or a contact is
// escaped where it goes in the page.
class MainViewScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Both must outlive the screen.
    MainViewScreen(MainViewCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    void OnSubmit(const FormValues& fields) override;
    bool WantsScrollbars() override { return false; }
    void OnEnterKey() override;
    bool CloseOnCancel() override { return false; }

    uint32_t PageMode() const { return page_mode_; }
    uint32_t FormMode() const { return form_mode_; }
    const std::set<std::string>& CollapsedGroups() const { return collapsed_groups_; }
    const std::string& RememberedLogin() const { return remembered_login_; }
    bool AutoSignInUsed() const { return auto_sign_in_used_ != 0; }
    // For the link menus, which open the rename and SMS forms.
    void SetRenameGroupName(std::string name) { rename_group_name_ = std::move(name); }
    void SetFormMode(uint32_t mode) { form_mode_ = mode; }

private:
    std::string Template(std::string_view name) const;
    std::string BuildContactView();
    std::string ContactRow(const ContactRecord& contact, bool hidden);
    void OnLoginComplete(uint32_t code, uint32_t ok);
    void OnSendSmsAction(platform::Payload& payload);
    void OnShutdown(uint32_t reason);
    void OpenForm(uint32_t mode, const char* anchor);
    void CloseForm();
    void OnContactClick(const std::string& cid);
    void SubmitSignIn(const FormValues& fields);
    void SubmitSmallForm(const FormValues& fields);

    MainViewCore& core_;
    TemplateSource templates_;

    uint32_t page_mode_ = MAINPAGE_SIGNIN;
    std::string menu_target_;
    uint32_t form_mode_ = MAINFORM_NONE;
    std::string rename_group_name_;
    std::map<uint32_t, std::string> group_menu_items_;
    std::string sms_contact_name_;
    std::string sms_contact_cid_;
    std::set<std::string> collapsed_groups_;
    std::string remembered_login_;
    uint8_t auto_sign_in_used_ = 0;
    std::string hidden_banner_;
};

}  // namespace torvex
